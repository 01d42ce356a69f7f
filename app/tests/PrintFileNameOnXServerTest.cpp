// File > Print on a machine without a printer, as a user meets it on a
// real X server (the suites run under tools/testsupport/on-xvfb): the keys
// are typed on the server (xdotool) into the windows that have them, Enter
// in the range dialog, the PDF file's name and Enter in the file dialog.
// - The name is taken as typed and the print goes into that file, also when
//   a file of that name is there already (its name then shows in the name
//   field's completion list when Enter is pressed, and the dialog asks
//   before it replaces the file).
// - A long print (under a window manager) shows its progress window, the
//   page being printed, and its Cancel, clicked with the mouse, stops the
//   print: the older file of that name stays as it was, the trace window
//   (resized while it printed) shows its rows again, and it takes keys.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CommandIds.h"
#include "tools/testsupport/HangGuard.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"
#include "platform/ui/View.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceView.h"

namespace {

// Keys typed on the X server as a keyboard types them.
void Type(const QString& text) { ASSERT_TRUE(testsupport::Xdotool({"type", "--delay", "30", text})); }
void Key(const QString& key) { ASSERT_TRUE(testsupport::Xdotool({"key", key})); }

// The program with a trace open, its window on the X server.
class PrintOnXServer : public apptest::ProgramSettingsTest {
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
  }
  void TearDown() override {
    app_.reset();
    if (!previousFolder_.empty()) std::filesystem::current_path(previousFolder_);
    apptest::ProgramSettingsTest::TearDown();
  }

  void Open(const std::string& trace) {
    ASSERT_NE(app_->OpenDocumentFile(trace), nullptr);
    child_ = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    ASSERT_NE(child_, nullptr);
    apptest::SettleChildFrame(child_);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_, 60000));
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
    view_ = child_->GetTraceView();
  }

  // A click into the trace view's empty right part, then File > Print...
  // by its shortcut, once the program's idle pass has enabled the item.
  void PressPrintKeys() {
    const QPoint at = view_->mapToGlobal(QPoint(view_->width() - 40, view_->height() / 2));
    EXPECT_TRUE(testsupport::Xdotool(testsupport::PointerAt(at) << "click" << "1"));
    QAction* print = nullptr;
    for (QAction* action : frame_->findChildren<QAction*>())
      if (platform::FrameWnd::CommandIdOf(action) == kCmdFilePrint && !action->shortcut().isEmpty()) print = action;
    EXPECT_NE(print, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view_->hasFocus() && print != nullptr && print->isEnabled(); }, 60000));
    Key("ctrl+p");
  }

  testsupport::TestFolder folder_;
  std::filesystem::path previousFolder_;
  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CUsbMainFrame* frame_ = nullptr;
  CChildFrame* child_ = nullptr;
  QWidget* view_ = nullptr;
};

class PrintFileNameOnXServer : public PrintOnXServer {
 protected:
  void SetUp() override {
    PrintOnXServer::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) Open(apptest::MakeSampleTrace());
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
    PressPrintKeys();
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

// A long print, under a window manager.
class PrintCancelWindowManagerOnXServer : public PrintOnXServer {};

// The progress window of the print as the X server shows it.
struct ProgressSeen {
  QPointer<QWidget> window;
  QPointer<QAbstractButton> cancel;
  std::vector<std::string> lines;  // its texts, top to bottom
  std::string page;                // "Page N"
};

ProgressSeen FindProgressWindow() {
  ProgressSeen seen;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w->windowTitle() != "Printing") continue;
    seen.window = w;
    for (QAbstractButton* button : w->findChildren<QAbstractButton*>())
      if (button->text() == "Cancel") seen.cancel = button;
    QList<QLabel*> labels = w->findChildren<QLabel*>();
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    for (QLabel* label : labels) {
      seen.lines.push_back(label->text().toStdString());
      if (label->text().startsWith("Page ")) seen.page = label->text().toStdString();
    }
  }
  return seen;
}

// The window's pixels as the X server has them.
QImage OnScreen(QWidget* window) {
  const QRect frame = window->frameGeometry();
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .toImage();
}

// N of "Page N".
int PageNumber(const std::string& page) { return page.size() > 5 ? std::atoi(page.c_str() + 5) : 0; }

// The pixels of an area of the screen as the X server has them.
QImage OnScreen(const QRect& area) {
  return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

TEST_F(PrintCancelWindowManagerOnXServer, CancelStopsALongPrintAndKeepsTheOlderFile) {
  // About a minute of printing: longer than finding the progress window and
  // clicking its Cancel takes, also on a loaded machine.
  const std::string trace = apptest::MakeLongTrace("long.usb", 60000);
  Open(trace);
  ASSERT_FALSE(HasFatalFailure());
  auto* rows = dynamic_cast<CTraceView*>(view_);
  ASSERT_NE(rows, nullptr);
  const LevelItemId top = rows->GetTopItem();

  const std::filesystem::path pdf = folder_ / "long.pdf";
  const std::string older = "%PDF-1.4\n% printed before\n%%EOF\n";
  std::ofstream(pdf, std::ios::binary) << older;
  // The file dialog comes with the name filled in; Enter takes it.
  const testsupport::HookGuard chooser(platform::SetFileDialogHandler, [&](platform::FileDialogRequest& request) {
    request.fileName = pdf.string();
    return platform::ShowQtFileDialog(request);
  });
  // On a print that cannot be stopped the test ends here, failed.
  const testsupport::HangGuard guard("A print cancelled from its progress window", std::chrono::seconds(100));

  enum Step { kRange, kFile, kQuestion, kProgress, kRepaint, kResized, kCancelled } step = kRange;
  std::string asked;
  ProgressSeen first, later;
  QImage firstPicture;
  bool repainted = false;
  const QSize sizeBefore = view_->size();
  std::string resizedAtPage;
  QTimer driver;
  // Each window is served when it is the active one, from the program's own
  // event loop: the dialogs' loops, and the print's turns of it.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    const bool active = modal != nullptr && modal->isActiveWindow();
    if (step == kRange && active && modal->windowTitle() == "Print Packets/Transactions/Transfers") {
      step = kFile;
      Key("Return");  // the range dialog's OK
    } else if (step == kFile && active && qobject_cast<QFileDialog*>(modal) != nullptr) {
      step = kQuestion;
      Key("Return");
    } else if (step == kQuestion && active && qobject_cast<QMessageBox*>(modal) != nullptr) {
      asked = qobject_cast<QMessageBox*>(modal)->text().toStdString();
      step = kProgress;
      Key("y");
    } else if (step == kProgress) {
      // Drawn on the screen, above the program's window.
      ProgressSeen seen = FindProgressWindow();
      if (seen.cancel == nullptr || !seen.window->windowHandle()->isExposed() ||
          !testsupport::IsOnTopAt(*seen.cancel, seen.cancel->mapToGlobal(seen.cancel->rect().center())))
        return;
      first = seen;
      firstPicture = OnScreen(seen.window);
      step = kRepaint;
    } else if (step == kRepaint) {
      // The print goes on, and the window shows its later pages.
      later = FindProgressWindow();
      if (later.window == nullptr || later.page == first.page) return;
      repainted = OnScreen(later.window) != firstPicture;
      if (!repainted) return;
      // The user makes the program's window smaller while it prints.
      step = kResized;
      frame_->resize(frame_->size() - QSize(120, 80));
    } else if (step == kResized) {
      // The print goes on at the new size for some pages.
      const ProgressSeen now = FindProgressWindow();
      if (now.window == nullptr || view_->size() == sizeBefore) return;
      if (resizedAtPage.empty()) resizedAtPage = now.page;
      if (PageNumber(now.page) < PageNumber(resizedAtPage) + 10) return;
      step = kCancelled;
      const QPoint cancel = now.cancel->mapToGlobal(now.cancel->rect().center());
      testsupport::Xdotool(testsupport::PointerAt(cancel) << "click" << "1");
    }
  });
  driver.start(50);
  // The first rows of the trace window as the screen shows them, once
  // they are painted there.
  const QRect firstRows(view_->mapToGlobal(QPoint(0, 0)),
                        QSize(std::min(400, view_->width() / 2), std::min(300, view_->height() / 2)));
  QImage rowsBefore;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        rowsBefore = OnScreen(firstRows);
        return rows->GetPaintedRows() > 0 && OnScreen(firstRows) == rowsBefore;
      },
      30000));
  PressPrintKeys();
  // The print has returned once its window has gone.
  const bool ended = QTest::qWaitFor(
      [&] {
        return step == kCancelled && FindProgressWindow().window == nullptr &&
               QApplication::activeModalWidget() == nullptr;
      },
      90000);
  driver.stop();
  EXPECT_TRUE(ended) << "step " << step;
  testsupport::CloseMenusAndDialogs();

  EXPECT_EQ(asked, "long.pdf already exists.\nDo you want to replace it?");
  EXPECT_EQ(first.lines, (std::vector<std::string>{"long.usb", first.page}));
  EXPECT_TRUE(first.page.starts_with("Page ")) << first.page;
  EXPECT_TRUE(repainted) << "the progress window stayed at " << first.page << " on the screen";
  // Stopped, with the older file as it was and nothing left beside it.
  EXPECT_EQ(apptest::ReadFile(pdf.string()), older);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"long.pdf"});
  // The trace window shows its first rows again as before the print, at
  // its new size (not an empty or an undrawn picture).
  EXPECT_TRUE(QTest::qWaitFor([&] { return OnScreen(firstRows) == rowsBefore; }, 10000))
      << "the trace window does not show its rows after the print";
  // The trace window takes keys again: Page Down scrolls it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return view_->hasFocus(); }, 30000));
  Key("Next");
  EXPECT_TRUE(QTest::qWaitFor([&] { return rows->GetTopItem() != top; }, 30000)) << "Page Down did not scroll";
}

}  // namespace
