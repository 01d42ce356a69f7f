// The layout check finds each kind of fault a person would see, and none
// in a window laid out by its layouts.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/Dialog.h"
#include "tools/dialogtour/LayoutCheck.h"

namespace {

std::string Joined(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  return text;
}

TEST(LayoutCheck, FindsEachPlantedFaultAndNoneInALaidOutWindow) {
  {
    QDialog fine;
    auto* column = new QVBoxLayout(&fine);
    column->addWidget(new QLabel("Per line:"));
    column->addWidget(new QComboBox);
    column->addWidget(new platform::PushButton("Reset Range to Whole Trace"));
    fine.show();
    EXPECT_TRUE(dialogtour::CheckLayout(&fine).empty()) << Joined(dialogtour::CheckLayout(&fine));
  }
  struct Case {
    const char* what;
    const char* fault;
  };
  const Case cases[] = {{"clipped", "text needs"},   {"squashed", "squashed"}, {"outside", "lies outside"},
                        {"overlap", "covers"},        {"tall", "larger than"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDialog d;
    d.resize(300, 200);
    const std::string what = c.what;
    if (what == "clipped") (new QPushButton("Reset Range to Whole Trace", &d))->setGeometry(10, 10, 60, 24);
    if (what == "squashed") (new QLineEdit(&d))->setGeometry(10, 10, 120, 2);
    if (what == "outside") (new QPushButton("OK", &d))->setGeometry(260, 180, 80, 24);
    if (what == "overlap") {
      (new QLabel("Per line:", &d))->setGeometry(10, 10, 80, 20);
      (new QComboBox(&d))->setGeometry(40, 8, 80, 24);
    }
    if (what == "tall") d.resize(314, 1583);
    d.show();
    const std::vector<std::string> faults = dialogtour::CheckLayout(&d);
    EXPECT_NE(Joined(faults).find(c.fault), std::string::npos) << Joined(faults);
  }
}

}  // namespace
