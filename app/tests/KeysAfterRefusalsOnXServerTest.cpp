// The keyboard after a dialog refused what was typed, on a real X server
// with a window manager (the CTest test AppWindowManagerOnXServer), typed
// and clicked with xdotool: after OK on the program's message the keyboard
// is back in the field the message names, its text selected, so the next
// try is typed straight in.
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/CGenRepeatModeDlg.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "device/CUsbRecOptions.h"
#include "device/dialogs/CCoreRecOptsGeneralPage.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/QtSupport.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/testsupport/ui/OtherProgram.h"

namespace {

using testsupport::PointerAt;

void Wait(int ms) { platform::PumpingWaitUntil([] { return false; }, ms); }

void Xdotool(const QStringList& arguments) {
  EXPECT_TRUE(testsupport::Xdotool(arguments)) << arguments.join(' ').toStdString();
  Wait(150);
}
void Key(const char* key) { Xdotool({"key", key}); }
void Click(QWidget& w) { Xdotool(PointerAt(w.mapToGlobal(w.rect().center())) << "click" << "1"); }

class RefusalsWindowManagerOnXServer : public apptest::OnXServerTest {
 protected:
  void SetUp() override {
    apptest::OnXServerTest::SetUp();
    if (!IsSkipped() && !testsupport::OtherProgram::WindowManagerRuns())
      GTEST_SKIP() << "needs a window manager (run by AppWindowManagerOnXServer)";
  }
  // The program's window at the screen's corner, shown and active.
  static bool ShowActive(CUsbMainFrame* frame) {
    frame->move(0, 0);
    frame->show();
    if (!QTest::qWaitForWindowExposed(frame, 60000)) return false;
    Xdotool({"windowactivate", "--sync", QString::number(frame->winId())});
    return true;
  }
};

// "Generation repeat mode" with "Run": a count outside 1..16382, or none,
// typed in the count and OK clicked. After Enter on the message the count
// has the keyboard with its text selected: "7" typed replaces it, and
// Enter closes the dialog with 7 times.
TEST_F(RefusalsWindowManagerOnXServer, AfterTheRepeatCountsMessageTheKeyboardIsInTheCount) {
  const platform::MessageBoxHandler previous = platform::InstallQtMessageBoxes("USBVantix");
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  ASSERT_TRUE(ShowActive(frame));

  const struct {
    const char* typed;  // xdotool keys after the count's text was selected
    const char* message;
  } cases[] = {
      {"0", "Please enter an integer between 1 and 16382."},
      {"1 6 3 8 3", "Please enter an integer between 1 and 16382."},
      {"BackSpace", "Please enter an integer."},
      {"x 2", "Please enter an integer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    CGenRepeatModeDlg dlg(1, 0, 5, frame);
    std::string message, focusAfter = "not reached";
    int step = 0;
    QTimer driver;
    // Each window is served once it is the active one, from the loop that
    // runs it.
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isActiveWindow()) return;
      auto* count = qobject_cast<QLineEdit*>(dlg.GetDlgItem(CGenRepeatModeDlg::kCountEdit));
      if (step == 0 && modal == &dlg && count != nullptr) {
        step = 1;
        // Typed from a turn of its own: the message runs its loop under
        // the click on OK, where the driver serves it.
        QTimer::singleShot(0, &dlg, [&dlg, count, typed = c.typed] {
          Click(*count);
          Key("ctrl+a");
          Xdotool(QStringList{"key"} << QString(typed).split(' '));
          Click(*dlg.GetDlgItem(platform::IDOK));
        });
      } else if (step == 1) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) return;
        step = 2;
        message = box->text().toStdString();
        Key("Return");
      } else if (step == 2 && modal == &dlg) {
        step = 3;
        Wait(300);
        QWidget* focus = QApplication::focusWidget();
        focusAfter = focus == count ? "the count" : focus != nullptr ? focus->metaObject()->className() : "none";
        QTimer::singleShot(0, &dlg, [&step] {
          Key("7");
          step = 4;
          Key("Return");
        });
      } else if (step == 4 && qobject_cast<QMessageBox*>(modal) != nullptr) {
        // Refused again: the message is answered and the dialog closed.
        step = 5;
        Key("Return");
      } else if (step == 5 && modal == &dlg) {
        dlg.EndDialog(platform::IDCANCEL);
      }
    });
    driver.start(50);
    const int result = dlg.DoModal();
    driver.stop();
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(focusAfter, "the count");
    EXPECT_EQ(result, platform::IDOK);
    int repeat = 0, infinite = 0, times = 0;
    dlg.GetValues(&repeat, &infinite, &times);
    EXPECT_EQ(times, 7);
    EXPECT_EQ(repeat, 1);
  }
  platform::SetMessageBoxHandler(previous);
}

// The recording options' truncation length, refused with the standard
// messages while the page is kept (an over-long options name refuses to
// leave it): after Enter on the messages the length has the keyboard, its
// text selected, as the check left it.
TEST_F(RefusalsWindowManagerOnXServer, AfterTheTruncationLengthsMessageTheKeyboardIsInTheLength) {
  const platform::MessageBoxHandler previous = platform::InstallQtMessageBoxes("USBVantix");
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  ASSERT_TRUE(ShowActive(frame));

  const struct {
    const char* typed;  // xdotool keys after the length's text was selected
    const char* message;
    const char* selected;  // the length's selected text after the messages
  } cases[] = {
      {"3 0 0", "Please enter an integer between 1 and 245.", "300"},
      {"0", "Please enter an integer between 1 and 245.", "0"},
      {"x", "Please enter an integer.", "x"},
  };
  using P = CRecOptionsGeneralPanel;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    RecOptionsWorkingCopy working{std::make_unique<CUsbRecOptions>()};
    working.get()->Set(CCoreRecOptions::kTruncation, 1);
    CCoreRecOptsGeneralPage page(working, 15);
    CCoreRecOptsSheet sheet("Recording Options", working, frame, 0);
    sheet.AddPage(&page);
    std::vector<std::string> messages;
    std::string focusAfter = "not reached", selectedAfter;
    QWidget* lastBox = nullptr;
    int step = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isActiveWindow()) return;
      auto* length = page.Panel() != nullptr ? qobject_cast<QLineEdit*>(page.Panel()->GetDlgItem(P::kLength)) : nullptr;
      if (step == 0 && modal == &sheet && length != nullptr && length->isVisible()) {
        step = 1;
        // The name is one character too long, so the page stays.
        page.SetDlgItemText(CCoreRecOptsGeneralPage::kName, std::string(100, 'n'));
        QTimer::singleShot(0, &sheet, [&sheet, length, typed = c.typed] {
          Click(*length);
          Key("ctrl+a");
          Xdotool(QStringList{"key"} << QString(typed).split(' '));
          Click(*sheet.GetDlgItem(platform::IDOK));
        });
      } else if (step == 1) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr || box == lastBox) return;
        lastBox = box;
        messages.push_back(box->text().toStdString());
        Key("Return");
        if (messages.size() == 2) step = 2;
      } else if (step == 2 && modal == &sheet) {
        step = 3;
        Wait(300);
        QWidget* focus = QApplication::focusWidget();
        focusAfter = focus == length ? "the length" : focus != nullptr ? focus->metaObject()->className() : "none";
        if (length != nullptr) selectedAfter = length->selectedText().toStdString();
        sheet.EndDialog(platform::IDCANCEL);
      }
    });
    driver.start(50);
    sheet.DoModal();
    driver.stop();
    EXPECT_EQ(messages, (std::vector<std::string>{c.message, "Options Name is too long"}));
    EXPECT_EQ(focusAfter, "the length");
    EXPECT_EQ(selectedAfter, c.selected);
  }
  platform::SetMessageBoxHandler(previous);
}

}  // namespace
