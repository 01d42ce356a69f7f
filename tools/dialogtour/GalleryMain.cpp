// dialoggallery PROGRAM OUTDIR: takes the tour of a program (USBVantix,
// UsbQuorbel or USBDravo) and writes a PNG of every window it shows into
// OUTDIR ("PROGRAM-<dialog id>-<caption>.png"), with "PROGRAM.txt" listing
// each picture's caption, the way the user opened it and what the layout
// check found. The program's settings go to a throwaway folder (the caller
// sets XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR;
// scripts/dialog-gallery does).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include "platform/core/Folders.h"
#include "platform/ui/QtSupport.h"
#include "tools/dialogtour/LayoutCheck.h"
#include "tools/dialogtour/Programs.h"
#include "tools/dialogtour/Tour.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: dialoggallery USBVantix|UsbQuorbel|USBDravo OUTDIR\n";
    return 2;
  }
  const std::string program = argv[1];
  const std::filesystem::path out = argv[2];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (!std::filesystem::is_directory(out)) {
    std::cerr << "dialoggallery: cannot make " << out << "\n";
    return 1;
  }
  platform::EnsureQtApplication(argc, argv);
  std::ofstream index(out / (program + ".txt"));
  int faults = 0;
  dialogtour::Tour::Visitor visit = [&](const dialogtour::Window& window) {
    const std::filesystem::path picture = out / (program + "-" + window.key + ".png");
    window.widget->grab().save(QString::fromStdString(picture.string()));
    index << picture.filename().string() << "\n  " << window.title << " (" << window.widget->width() << "x"
          << window.widget->height() << ")\n  opened by: " << window.route << "\n";
    for (const std::string& fault : dialogtour::CheckLayout(window.widget, window.pane ? QSize() : dialogtour::kLargestWindow)) {
      index << "  FAULT " << fault << "\n";
      ++faults;
    }
    index.flush();
  };
  const std::filesystem::path work = std::filesystem::path(platform::RuntimeFolder()) / ("gallery-" + program);
  std::filesystem::remove_all(work, ec);
  std::filesystem::create_directories(work, ec);
  std::string error;
  std::vector<std::string> missing, tourFaults;
  const bool ok = dialogtour::RunProgramTour(program, work.string(), visit, &missing, &tourFaults, &error);
  if (!ok) {
    std::cerr << "dialoggallery: " << error << "\n";
    return 1;
  }
  for (const std::string& m : missing) index << "NOT OPENED: dialog " << m << "\n";
  for (const std::string& f : tourFaults) index << "FAULT tour: " << f << "\n";
  faults += static_cast<int>(tourFaults.size());
  std::cout << program << ": pictures in " << out.string() << ", " << faults << " layout faults, "
            << missing.size() << " dialogs not opened (see " << (out / (program + ".txt")).string() << ")\n";
  std::filesystem::remove_all(work, ec);
  return 0;
}
