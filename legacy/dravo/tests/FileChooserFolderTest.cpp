// The older program's file choosers as the user meets them through the
// menus: the folder they start in (a file opened makes its folder the
// current one; a chooser that keeps the current folder, the engine file's or
// the packet exports', or one that is cancelled leaves the next one where it
// was), and the type they name a trace by.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "legacy/LegacyIds.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/TraceFileTypes.h"
#include "tools/testsupport/ui/Input.h"

using namespace legacy;

namespace {

QString Canonical(const QString& folder) { return QDir(folder).canonicalPath(); }

// Answers the modal windows as they come up, one step each: a chooser's
// first folder is written down before the step types into it.
class ModalSteps {
 public:
  using Step = std::function<void(QWidget&)>;
  explicit ModalSteps(std::vector<Step> steps) : steps_(std::move(steps)) {
    timer_.callOnTimeout([this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible() || modal->property("stepped").toBool() || next_ >= steps_.size())
        return;
      modal->setProperty("stepped", true);
      if (auto* chooser = qobject_cast<QFileDialog*>(modal))
        firstFolders.push_back((chooser->windowTitle() + ": " + Canonical(chooser->directory().absolutePath())).toStdString());
      // Run from a timer of its own: a step that opens a modal window waits
      // in it, and this timer must go on to answer that window.
      // The keys go to the window once it is the active one.
      QTimer::singleShot(0, modal, [step = steps_[next_++], modal] {
        QTest::qWaitFor([modal] { return QApplication::activeWindow() == modal; }, 5000);
        step(*modal);
      });
    });
    timer_.start(50);
  }
  bool Done() const { return next_ == steps_.size(); }
  std::vector<std::string> firstFolders;  // "title: folder" of each chooser

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QTimer timer_;
};

void Escape(QWidget& window) { QTest::keyClick(&window, Qt::Key_Escape); }
void Enter(QWidget& window) { QTest::keyClick(&window, Qt::Key_Return); }
// Types a path into the chooser's file name and presses Return.
ModalSteps::Step Type(const std::string& path) {
  return [path](QWidget& window) {
    auto* name = window.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, QString::fromStdString(path));
    QTest::keyClick(name, Qt::Key_Return);
  };
}

// File > Export > Packets to Text ( Generator Text File Format ), by the keys.
bool ExportGeneratorTextByKeys(CMainFrame& frame) {
  frame.activateWindow();
  if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &frame; }, 5000)) return false;
  QMenu* file = testsupport::OpenMenuByKey(&frame, Qt::Key_F);
  if (file == nullptr) return false;
  // Down to "&Export" ("&Edit Comment..." shares its key), Return opens it.
  for (int i = 0; i < file->actions().size() && (file->activeAction() == nullptr || file->activeAction()->menu() == nullptr);
       ++i)
    QTest::keyClick(file, Qt::Key_Down);
  QTest::keyClick(file, Qt::Key_Return);
  QMenu* exportMenu = nullptr;
  QTest::qWaitFor([&] {
    exportMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return exportMenu != nullptr && exportMenu != file;
  }, 2000);
  if (exportMenu == nullptr || exportMenu == file) return false;
  QTest::keyClick(exportMenu, Qt::Key_G);
  QTest::qWait(50);
  return true;
}

TEST(DravoFileChoosers, KeepingOrCancellingLeavesTheNextChooserInTheCurrentFolder) {
  testsupport::TestFolder folder;
  std::filesystem::create_directories(folder / "elsewhere");
  // The folder Qt's own choosers (of any Qt program of the user) last
  // visited is not where this program's first chooser starts.
  QSettings(QSettings::UserScope, "QtProject")
      .setValue("FileDialog/lastVisited", QUrl::fromLocalFile(QString::fromStdString(folder / "elsewhere")));
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 1 1\nNAK\nSOF 2\nIN 1 1\nNAK\n", folder / "a.usb", -1, &error)) << error;
  platform::RecordingMessageBoxes boxes;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  frame->activateWindow();

  // The current folder start-up chose.
  const std::string current = Canonical(QDir::currentPath()).toStdString();
  const std::string here = Canonical(QString::fromStdString(folder.path())).toStdString();
  const std::string program = Canonical(QString::fromStdString(platform::ProgramFolder())).toStdString();
  const std::string exportTitle = "Save packets 0 to 5 in Generator Text File format";
  ModalSteps steps({
      Type(folder / "a.usb"),  // File > Open: the trace
      Enter,                   // "Export to Generator Text": OK
      Escape,                  // its Save chooser, cancelled
      [](QWidget& setup) {     // "Analyzer Setup": "Update &Kestralon" clicked
        auto* update = setup.findChild<QPushButton*>("control1006");
        ASSERT_NE(update, nullptr);
        QTest::mouseClick(update, Qt::LeftButton);
        Escape(setup);
      },
      Escape,                  // the engine file chooser, cancelled
      Enter,
      Escape,                  // the export's chooser again
      [&](QWidget& open) {     // File > Open: browses to another folder, cancelled
        Type(folder / "elsewhere")(open);
        Escape(open);
      },
      Enter,
      Escape,                  // the export's chooser once more
  });
  QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->ActiveChild() != nullptr; }, 30000));
  ASSERT_TRUE(ExportGeneratorTextByKeys(*frame));
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == frame; }, 5000));
  ASSERT_TRUE(testsupport::ChooseMenuItemByKeys(frame, Qt::Key_S, frame->Action(kCmdAnalyzerSetup)));
  ASSERT_TRUE(ExportGeneratorTextByKeys(*frame));
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == frame; }, 5000));
  QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(ExportGeneratorTextByKeys(*frame));
  ASSERT_TRUE(QTest::qWaitFor([&] { return steps.Done() && QApplication::activeModalWidget() == nullptr; }, 30000));

  ASSERT_EQ(steps.firstFolders.size(), 6u);
  EXPECT_EQ(steps.firstFolders[0], "Open: " + current);
  // The export starts where the trace was opened; the engine file chooser in
  // the program's folder, with its engine file.
  EXPECT_EQ(steps.firstFolders[1], exportTitle + ": " + here);
  EXPECT_EQ(steps.firstFolders[2], "Select the engine file to download: " + program);
  // Neither the engine chooser nor a cancelled Open moved the current folder.
  EXPECT_EQ(steps.firstFolders[3], exportTitle + ": " + here);
  EXPECT_EQ(steps.firstFolders[4], "Open: " + here);
  EXPECT_EQ(steps.firstFolders[5], exportTitle + ": " + here);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

// On a desktop whose MIME database holds the newer program's trace type and
// this program's, both claiming "*.usb", a ".usb" File > Open lists is this
// program's own "USB Dravo Document", named from its extension alone (its
// first bytes are the newer program's; no chooser reads them).
TEST(DravoFileChoosers, AUsbFileIsTheProgramsOwnDocument) {
  if (!testsupport::InstallTwoTraceFileTypes())
    GTEST_SKIP() << "this process's MIME database was read before the trace types were installed";
  testsupport::TestFolder folder;
  platform::RecordingMessageBoxes boxes;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  const testsupport::ListedTrace listed =
      testsupport::ListTraceInOpenChooser(frame, folder.path(), "ZEDA Analyzer Trace File     ");
  EXPECT_EQ(listed.type, "USB Dravo Document");
  EXPECT_EQ(listed.opened, std::set<std::string>{});
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

}  // namespace
