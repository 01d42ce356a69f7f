// File > Print on a machine without a printer, as a user meets it on a
// real X server (the suite runs under tools/testsupport/on-xvfb): the keys
// are typed on the server (xdotool) into the windows that have them, Enter
// in the range dialog, the PDF file's name and Enter in the file dialog. The name is taken as typed and the print goes
// into that file.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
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
#include "traceview/CChildFrame.h"

namespace {

// Keys typed on the X server as a keyboard types them.
void Type(const QString& text) { ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "30", text}), 0); }
void Key(const QString& key) { ASSERT_EQ(QProcess::execute("xdotool", {"key", key}), 0); }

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
    child->GetTraceView()->setFocus();
  }
  void TearDown() override {
    app_.reset();
    if (!previousFolder_.empty()) std::filesystem::current_path(previousFolder_);
    apptest::ProgramSettingsTest::TearDown();
  }

  // File > Print..., Enter in the range dialog, the name and Enter in the file
  // dialog; what the file dialog's name field showed after the typing, and
  // whether the file dialog was still open after Enter.
  struct Outcome {
    std::string typed;
    bool stayedOpen = false;
  };
  Outcome Print(const QString& name) {
    Outcome outcome;
    int step = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isActiveWindow()) return;
      if (step == 0 && qobject_cast<QFileDialog*>(modal) == nullptr) {
        step = 1;
        Key("Return");  // the range dialog's OK
      } else if (step <= 1 && qobject_cast<QFileDialog*>(modal) != nullptr) {
        step = 2;
        auto* edit = modal->findChild<QLineEdit*>("fileNameEdit");
        if (edit == nullptr || !QTest::qWaitFor([edit] { return edit->hasFocus(); })) return;
        Type(name);
        QTest::qWait(200);
        outcome.typed = edit->text().toStdString();
        Key("Return");
        QTest::qWait(500);
        outcome.stayedOpen = modal->isVisible();
        if (outcome.stayedOpen) static_cast<QDialog*>(modal)->reject();
      }
    });
    driver.start(50);
    // File > Print... as its menu item sends it.
    QTimer::singleShot(0, &driver, [this] { frame_->OnCommand(kCmdFilePrint); });
    QTest::qWaitFor([&] { return step == 2 && QApplication::activeModalWidget() == nullptr; }, 20000);
    driver.stop();
    return outcome;
  }

  testsupport::TestFolder folder_;
  std::filesystem::path previousFolder_;
  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CUsbMainFrame* frame_ = nullptr;
};

TEST_F(PrintFileNameOnXServer, TheTypedNameIsTheFileThePrintGoesInto) {
  // A name with the extension, and one without (which gets it).
  const struct {
    const char* typed;
    const char* file;
  } cases[] = {{"t.pdf", "t.pdf"}, {"u", "u.pdf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const Outcome outcome = Print(c.typed);
    EXPECT_EQ(outcome.typed, c.typed);
    EXPECT_FALSE(outcome.stayedOpen);
    EXPECT_TRUE(std::filesystem::exists(folder_ / c.file));
    EXPECT_FALSE(std::filesystem::exists(folder_ / (std::string(c.file) + ".pdf")));
  }
}

}  // namespace
