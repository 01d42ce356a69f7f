// File > Print on a machine without a printer, as a user meets it on a
// real X server (the suite runs under tools/testsupport/on-xvfb): the keys
// are typed on the server (xdotool) into the windows that have them, Enter
// in the range dialog, the PDF file's name and Enter in the file dialog. The
// name is taken as typed and the print goes into that file, also when a file
// of that name is there already (its name then shows in the name field's
// completion list when Enter is pressed, and the dialog asks before it
// replaces the file).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CommandIds.h"
#include "tools/testsupport/TestFolder.h"
#include "platform/ui/View.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "traceview/CChildFrame.h"

namespace {

// Keys typed on the X server as a keyboard types them.
void Type(const QString& text) { ASSERT_TRUE(testsupport::Xdotool({"type", "--delay", "30", text})); }
void Key(const QString& key) { ASSERT_TRUE(testsupport::Xdotool({"key", key})); }

class PrintFileNameOnXServer : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run by on-xvfb)";
    apptest::ProgramSettingsTest::SetUp();
    // The file dialog starts in the working folder: the test's own.
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    ASSERT_TRUE(app_->InitInstance());
    frame_ = app_->Frame();
    frame_->move(0, 0);
    frame_->resize(1000, 760);
    frame_->show();
    ASSERT_NE(app_->OpenDocumentFile(apptest::MakeSampleTrace()), nullptr);
    auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    ASSERT_NE(child, nullptr);
    apptest::SettleChildFrame(child);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_, 60000));
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
    view_ = child->GetTraceView();
  }
  void TearDown() override {
    app_.reset();
    if (!previousFolder_.empty()) std::filesystem::current_path(previousFolder_);
    apptest::ProgramSettingsTest::TearDown();
  }

  // File > Print..., Enter in the range dialog, the name and Enter in the file
  // dialog, "Y" when it asks; what the file dialog's name field showed after
  // the typing, what it asked, and whether it was still open after Enter.
  struct Outcome {
    std::string typed;
    std::string asked;
    bool stayedOpen = false;
  };
  Outcome Print(const QString& name) {
    Outcome outcome;
    int step = 0;
    QTimer driver;
    // Each window is served when it is the active one, from the program's
    // own event loop (the file dialog's question runs its own loop under
    // the file dialog's Enter).
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isActiveWindow()) return;
      if (auto* question = qobject_cast<QMessageBox*>(modal); question != nullptr && step == 2) {
        step = 3;
        outcome.asked = question->text().toStdString();
        Key("y");
      } else if (step == 0 && qobject_cast<QFileDialog*>(modal) == nullptr) {
        step = 1;
        Key("Return");  // the range dialog's OK
      } else if (step <= 1 && qobject_cast<QFileDialog*>(modal) != nullptr) {
        step = 2;
        auto* edit = modal->findChild<QLineEdit*>("fileNameEdit");
        if (edit == nullptr || !QTest::qWaitFor([edit] { return edit->hasFocus(); }, 60000)) return;
        Type(name);
        // The name shows once every key typed was handled (a name the
        // dialog changes as it is typed never does: the wait ends then).
        (void)QTest::qWaitFor([&] { return edit->text() == name; }, 30000);
        outcome.typed = edit->text().toStdString();
        Key("Return");
      }
    });
    driver.start(50);
    // A click into the trace view's empty right part, then File > Print...
    // by its shortcut.
    const QPoint at = view_->mapToGlobal(QPoint(view_->width() - 40, view_->height() / 2));
    EXPECT_TRUE(testsupport::Xdotool(testsupport::PointerAt(at) << "click" << "1"));
    // The shortcut works once the program's idle pass has enabled the item.
    QAction* print = nullptr;
    for (QAction* action : frame_->findChildren<QAction*>())
      if (platform::FrameWnd::CommandIdOf(action) == kCmdFilePrint && !action->shortcut().isEmpty()) print = action;
    EXPECT_NE(print, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view_->hasFocus() && print != nullptr && print->isEnabled(); }, 60000));
    Key("ctrl+p");
    // Done when no window is left over the program, or when the file dialog
    // stays after its Enter.
    const bool done = QTest::qWaitFor([&] { return step >= 2 && QApplication::activeModalWidget() == nullptr; }, 60000);
    driver.stop();
    if (auto* left = done ? nullptr : qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      outcome.stayedOpen = qobject_cast<QFileDialog*>(left) != nullptr;
      left->reject();
    }
    return outcome;
  }

  testsupport::TestFolder folder_;
  std::filesystem::path previousFolder_;
  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CUsbMainFrame* frame_ = nullptr;
  QWidget* view_ = nullptr;
};

TEST_F(PrintFileNameOnXServer, TheTypedNameIsTheFileThePrintGoesInto) {
  // A name with the extension, one without (which gets it), and the first
  // name again: the file is there now.
  const struct {
    const char* typed;
    const char* file;
    const char* asked;
  } cases[] = {{"t.pdf", "t.pdf", ""},
               {"u", "u.pdf", ""},
               {"t.pdf", "t.pdf", "t.pdf already exists.\nDo you want to replace it?"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto before = std::filesystem::exists(folder_ / c.file) ? std::filesystem::last_write_time(folder_ / c.file)
                                                                  : std::filesystem::file_time_type::min();
    const Outcome outcome = Print(c.typed);
    EXPECT_EQ(outcome.typed, c.typed);
    EXPECT_EQ(outcome.asked, c.asked);
    EXPECT_FALSE(outcome.stayedOpen);
    ASSERT_TRUE(std::filesystem::exists(folder_ / c.file));
    EXPECT_GT(std::filesystem::last_write_time(folder_ / c.file), before);
    EXPECT_FALSE(std::filesystem::exists(folder_ / (std::string(c.file) + ".pdf")));
  }
}

}  // namespace
