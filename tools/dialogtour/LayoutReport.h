// What the layout tests of the programs share: a tour visitor that checks
// every window it is shown and keeps the faults, one line each with the
// window's caption and the way it was opened, and the faults of the tour
// itself (a grey button it needed).
#pragma once

#include <string>
#include <vector>

#include "tools/dialogtour/LayoutCheck.h"
#include "tools/dialogtour/Tour.h"

namespace dialogtour {

class LayoutReport {
 public:
  Tour::Visitor Visitor() {
    return [this](const Window& window) {
      ++windows;
      for (const std::string& fault : CheckLayout(window.widget, window.pane ? QSize() : kLargestWindow))
        faults.push_back(window.title + " (" + window.route + "): " + fault);
    };
  }
  void AddTourFaults(const Tour& tour) {
    for (const std::string& fault : tour.Faults()) faults.push_back("tour: " + fault);
  }
  std::string Text() const {
    std::string text;
    for (const std::string& f : faults) text += "\n  " + f;
    return text;
  }

  int windows = 0;
  std::vector<std::string> faults;
};

}  // namespace dialogtour
