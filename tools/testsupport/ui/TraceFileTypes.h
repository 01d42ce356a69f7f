// The desktop's file types as a machine with the suite installed has them:
// the user's MIME database holds this program's trace type and the older
// program's, both claiming "*.usb" and told apart only by their first
// bytes (as USBVantix's start writes them). Header only; needs a
// QCoreApplication.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "tools/testsupport/FileOpens.h"

namespace testsupport {

// Installs the two trace types in $XDG_DATA_HOME/mime; true when this
// process's MIME database names both for "t.usb" (it reads the database
// once: a test calls this before anything looks a type up).
inline bool InstallTwoTraceFileTypes() {
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home == nullptr || *home == '\0') return false;
  const std::filesystem::path mime = std::filesystem::path(home) / "mime";
  std::filesystem::create_directories(mime / "packages");
  std::ofstream(mime / "packages" / "two-trace-types.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"application/x-zeda-trace\">\n"
         "    <comment>Varnel USB trace file</comment>\n"
         "    <magic priority=\"80\"><match type=\"string\" offset=\"0\" value=\"ZEDA Analyzer Trace File\"/></magic>\n"
         "    <glob pattern=\"*.usb\"/>\n"
         "  </mime-type>\n"
         "  <mime-type type=\"application/x-zeda-dravo-trace\">\n"
         "    <comment>Varnel USB trace file of the older analyzer program</comment>\n"
         "    <magic priority=\"80\"><match type=\"string\" offset=\"0\" value=\"\\x15ZEDAUSBDravoScrulFile\"/></magic>\n"
         "    <glob pattern=\"*.usb\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
  const QString update = QStandardPaths::findExecutable("update-mime-database");
  if (!update.isEmpty()) QProcess::execute(update, {QString::fromStdString(mime.string())});
  return QMimeDatabase().mimeTypesForFileName("t.usb").size() >= 2;
}

// What the File > Open chooser of a program's main window shows for a
// ".usb" file in its first folder (the working folder): the type in its
// list's Type column, as a user reads it there, and the files of the folder
// that were opened meanwhile (none: a chooser reads no file to name it).
// The file, "t.usb" in `folder`, holds `firstBytes`; Ctrl+O brings the
// chooser up on `window`, Escape closes it. The type is empty when no
// chooser came or it named none.
struct ListedTrace {
  std::string type;
  std::set<std::string> opened;
};
inline ListedTrace ListTraceInOpenChooser(QWidget* window, const std::string& folder, const std::string& firstBytes) {
  const std::string path = folder + "/t.usb";
  std::ofstream(path, std::ios::binary) << firstBytes;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  FileOpens opens(folder);
  ListedTrace listed;
  bool seen = false;
  QTimer poll;
  poll.callOnTimeout([&] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (chooser == nullptr || seen) return;
    seen = true;
    poll.stop();
    const QString file = QString::fromStdString(path);
    if (auto* model = chooser->findChild<QFileSystemModel*>(); model != nullptr) {
      const auto shown = [&] { return model->index(file).siblingAtColumn(2).data().toString(); };
      (void)QTest::qWaitFor([&] { return !shown().isEmpty(); }, 20000);
      listed.type = shown().toStdString();
    }
    QTest::keyClick(chooser, Qt::Key_Escape);
  });
  poll.start(20);
  QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
  (void)QTest::qWaitFor([&] { return seen && QApplication::activeModalWidget() == nullptr; }, 30000);
  std::filesystem::current_path(previous);
  listed.opened = opens.Opened();
  // Not watched, no read could be seen: said as a file read, so that the
  // check cannot pass unseen.
  if (!opens.Watching()) listed.opened.insert("(the folder could not be watched)");
  return listed;
}

}  // namespace testsupport
