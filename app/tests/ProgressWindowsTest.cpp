// Long work shows its progress window when a user starts it from the
// program: the compile of Check Syntax (on a job thread of its own), the
// export of a trace range as a generator script, and the first reading of
// the request and descriptor definition files. Cancel, where the window
// has one, ends the work with nothing written.
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "appservices/CTaskProgress.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/View.h"
#include "tools/testsupport/HookGuard.h"
#include "search/dialogs/CFindDlg.h"
#include "search/dialogs/CUsbFindDlg.h"
#include "search/dialogs/CUsbSearchPages.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceView.h"

namespace progress_windows_test {

// The progress windows as a user sees them: caption, Cancel button, bar
// range and last position, the steps shown, whether the window went away,
// and the thread that drove it. Cancel is pressed when a window has shown
// `cancelAt` steps.
class SeenWindow : public TaskProgressWindow {
 public:
  struct Seen {
    std::string caption;
    bool cancellable = false;
    int maximum = 0;
    int position = 0;
    int steps = 0;
    bool hidden = false;
    std::thread::id thread;
  };
  static std::vector<Seen> Windows() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // The windows with a caption.
  static std::vector<Seen> Captioned(const std::string& caption) {
    std::vector<Seen> found;
    for (const Seen& s : Windows())
      if (s.caption == caption) found.push_back(s);
    return found;
  }
  static void Reset(int cancelAt) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
    cancelAt_ = cancelAt;
  }

  SeenWindow() {
    std::lock_guard<std::mutex> lock(mutex_);
    index_ = seen_.size();
    seen_.emplace_back();
  }

 protected:
  bool HasWindow() const override { return created_; }
  void CreateWindow() override { created_ = true; }
  void ShowWindow(const std::string& caption, bool cancellable) override {
    Change([&](Seen& s) {
      s.caption = caption;
      s.cancellable = cancellable;
      s.thread = std::this_thread::get_id();
    });
  }
  void SetWindowBar(std::int32_t maximum, std::int32_t, std::int32_t position) override {
    Change([&](Seen& s) {
      s.maximum = maximum;
      s.position = position;
    });
  }
  void SetWindowBarPosition(std::int32_t position) override {
    Change([&](Seen& s) { s.position = position; });
  }
  void PumpWindow() override {
    if (onPump) onPump();
    bool cancel = false;
    Change([&](Seen& s) { cancel = ++s.steps == cancelAt_; });
    if (cancel) CancelFlag()->store(true);
  }
  void HideWindow() override {
    Change([](Seen& s) { s.hidden = true; });
  }

 private:
  template <class F>
  void Change(F change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(seen_[index_]);
  }

 public:
  // Runs at each step of every window (the thread that drives it).
  static inline std::function<void()> onPump;

 private:
  static inline std::mutex mutex_;
  static inline std::vector<Seen> seen_;
  static inline int cancelAt_ = -1;
  std::size_t index_ = 0;
  bool created_ = false;
};

class ProgressWindowsTest : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    apptest::ProgramSettingsTest::SetUp();
    SeenWindow::Reset(-1);
  }
  void TearDown() override {
    SeenWindow::onPump = nullptr;
    windows_.reset();
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }
  bool Start() {
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    if (!app_->InitInstance()) return false;
    frame_ = app_->Frame();
    // The program's windows are watched from here on.
    windows_ = std::make_unique<testsupport::HookGuard>(
        &SetTaskProgressWindowFactory, [] { return std::unique_ptr<TaskProgressWindow>(new SeenWindow); });
    return frame_ != nullptr;
  }
  CChildFrame* Open(const std::string& path) {
    if (app_->OpenDocumentFile(path) == nullptr) return nullptr;
    auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    if (child != nullptr) apptest::SettleChildFrame(child);
    return child;
  }
  static std::string Folder() { return std::getenv("XDG_RUNTIME_DIR"); }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  std::unique_ptr<testsupport::HookGuard> windows_;
  CUsbMainFrame* frame_ = nullptr;
};

// Check Syntax compiles on a thread of its own under "Parsing .utg
// file...", 200 steps over the script's lines; its Cancel fails the check.
TEST_F(ProgressWindowsTest, CheckSyntaxCompilesOnAJobThreadUnderItsProgressWindow) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  std::string script = "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\n";
  for (int i = 0; i < 300; ++i) script += "pid=OUT addr=1 endp=2\n";
  const std::string path = Folder() + "/lines.utg";
  std::ofstream(path) << script;
  ASSERT_NE(Open(path), nullptr);

  frame_->OnCommand(kCmdCheckSyntax);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Syntax Checked."}));
  std::vector<SeenWindow::Seen> parsing = SeenWindow::Captioned("Parsing .utg file...");
  ASSERT_EQ(parsing.size(), 1u);
  EXPECT_TRUE(parsing[0].cancellable);
  EXPECT_EQ(parsing[0].maximum, 200);
  EXPECT_EQ(parsing[0].position, 200);
  EXPECT_TRUE(parsing[0].hidden);
  EXPECT_NE(parsing[0].thread, std::this_thread::get_id());

  SeenWindow::Reset(10);
  boxes.Clear();
  frame_->OnCommand(kCmdCheckSyntax);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Download Cancelled by User.",
                                                     "Please fix the errors before attempting to download."}));
  parsing = SeenWindow::Captioned("Parsing .utg file...");
  ASSERT_EQ(parsing.size(), 1u);
  EXPECT_EQ(parsing[0].steps, 10);
  EXPECT_TRUE(parsing[0].hidden);
}

// File > Export > Packets to Host Traffic Generator: the walk over the
// range shows "Exporting to Generator Text File..."; its Cancel writes no
// file and reports no completion.
TEST_F(ProgressWindowsTest, ExportOfARangeShowsItsProgressAndItsCancelWritesNothing) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  std::string text = "speed fs\n";
  for (int i = 0; i < 10; ++i) text += "SOF " + std::to_string(100 + i) + "\nOUT 1 2\nDATA0 01 02\nACK\ngap 900us\n";
  std::ofstream(Folder() + "/range.txt") << text;
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"synth", Folder() + "/range.txt", "-o", Folder() + "/range.usb"}, out, err), 0) << err.str();
  ASSERT_NE(Open(Folder() + "/range.usb"), nullptr);
  const std::string script = Folder() + "/range.utg";
  std::filesystem::remove(script);
  testsupport::HookGuard options(&platform::Dialog::SetModalHandler, [](platform::Dialog& dialog) {
    dialog.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  testsupport::HookGuard saveAs(&platform::SetFileDialogHandler,
                                [&](platform::FileDialogRequest&) { return std::vector<std::string>{script}; });

  SeenWindow::Reset(1);
  frame_->OnCommand(kCmdExportHostUtg);
  std::vector<SeenWindow::Seen> walks = SeenWindow::Captioned("Exporting to Generator Text File...");
  ASSERT_EQ(walks.size(), 1u);
  EXPECT_TRUE(walks[0].cancellable);
  EXPECT_TRUE(walks[0].hidden);
  EXPECT_FALSE(std::filesystem::exists(script));
  const std::string note = "This will export only Packets, NOT Transactions.";
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{note}));

  SeenWindow::Reset(-1);
  boxes.Clear();
  frame_->OnCommand(kCmdExportHostUtg);
  walks = SeenWindow::Captioned("Exporting to Generator Text File...");
  ASSERT_EQ(walks.size(), 1u);
  // Every packet of the range, twice: the pass that gathers the endpoint
  // configuration and the pass that writes the statements.
  EXPECT_EQ(walks[0].position, walks[0].maximum);
  EXPECT_EQ(walks[0].maximum, 80);
  EXPECT_TRUE(std::filesystem::exists(script));
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{note, "Export to Generator File (.utg) Completed."}));
}

// The first request shown reads the definition files under "Reading
// Request/Descriptor definition files...": four steps, no Cancel; later
// requests read nothing again.
TEST_F(ProgressWindowsTest, DefinitionFilesAreReadOnceUnderTheirProgressWindow) {
  ASSERT_TRUE(Start());
  platform::RecordingMessageBoxes boxes;
  CChildFrame* child = Open(apptest::MakeTrace("request.usb", "speed hs\nSOF 100\ngap 2us\n"
                                                                "SETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n"
                                                                "IN 0 0\nDATA1 12 01\nACK\nOUT 0 0\nDATA1\nACK\n"));
  ASSERT_NE(child, nullptr);
  const std::string caption = "Reading Request/Descriptor definition files...";
  EXPECT_TRUE(SeenWindow::Captioned(caption).empty());
  // The transaction rows show the request.
  frame_->OnCommand(kCmdFirstLevel + 1);
  apptest::SettleChildFrame(child);
  child->GetTraceView()->grab();
  std::vector<SeenWindow::Seen> reads = SeenWindow::Captioned(caption);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_FALSE(reads[0].cancellable);
  EXPECT_EQ(reads[0].maximum, 4);
  EXPECT_EQ(reads[0].position, 4);
  EXPECT_TRUE(reads[0].hidden);
  frame_->OnCommand(kCmdFirstLevel + 3);
  apptest::SettleChildFrame(child);
  child->GetTraceView()->grab();
  EXPECT_EQ(SeenWindow::Captioned(caption).size(), 1u);
}

// Find All on a trace long enough to show its progress ("Hiding
// Packets...") opens its results window with an empty list while the pass
// runs (every item starts hidden); the matches show once it has ended.
TEST_F(ProgressWindowsTest, FindAllListsNothingUntilItsPassHasFoundTheMatches) {
  ASSERT_TRUE(Start());
  frame_->show();
  std::string text = "speed fs\n";
  for (int i = 0; i < 1500; ++i) text += i % 500 == 250 ? "OUT 1 2\nDATA0 01\nACK\n" : "IN 1 1\nNAK\n";
  CChildFrame* source = Open(apptest::MakeTrace("findall.usb", text));
  ASSERT_NE(source, nullptr);
  const auto results = [&]() -> CChildFrame* {
    for (platform::MdiChildWnd* w : frame_->ChildFrames())
      if (auto* child = dynamic_cast<CChildFrame*>(w); child != nullptr && child->IsFindAllResults()) return child;
    return nullptr;
  };
  std::vector<int> rowsDuringPass;
  SeenWindow::onPump = [&] {
    CChildFrame* child = results();
    auto* view = child != nullptr ? dynamic_cast<CTraceView*>(child->GetTraceView()) : nullptr;
    if (view == nullptr) return;
    view->grab();
    rowsDuringPass.push_back(view->GetPaintedRows());
  };
  // Find... with Packets > Packet Identifiers > OUT and "Find &All".
  testsupport::HookGuard find(&platform::Dialog::SetModalHandler, [](platform::Dialog& d) {
    auto* dialog = dynamic_cast<CUsbFindDlg*>(&d);
    if (dialog == nullptr) return static_cast<int>(platform::IDCANCEL);
    qobject_cast<CCustomListBox*>(dialog->GetList())->setCurrentRow(0);
    CUsbLevelSearchPage& packets = dialog->LevelPage(0);
    packets.GetList()->setCurrentRow(4);
    auto* page = dynamic_cast<CUsbPidSearchDlg*>(packets.Page(4));
    for (int i = 0; page != nullptr && i < page->List().count(); ++i)
      if (page->List().item(i)->text().startsWith("OUT")) page->List().item(i)->setSelected(true);
    dialog->DirectionPage().ClickButton(CFindDirectionDlg::kFindAll);
    d.ClickButton(platform::IDOK);
    return static_cast<int>(platform::IDOK);
  });
  frame_->OnCommand(kCmdFind);
  CChildFrame* found = results();
  ASSERT_NE(found, nullptr);
  apptest::SettleChildFrame(found);
  ASSERT_EQ(SeenWindow::Captioned("Hiding Packets...").size(), 1u);
  ASSERT_FALSE(rowsDuringPass.empty());
  for (int rows : rowsDuringPass) EXPECT_EQ(rows, 0);
  auto* view = dynamic_cast<CTraceView*>(found->GetTraceView());
  ASSERT_NE(view, nullptr);
  view->grab();
  EXPECT_EQ(view->GetPaintedRows(), 3);
}

// The box that tells the result of Check Syntax comes once the compile's
// progress window has gone: a box owned by that window would go with it
// (the window is deleted as the box waits for its answer).
TEST_F(ProgressWindowsTest, CheckSyntaxAnswersOnceItsProgressWindowHasGone) {
  ASSERT_TRUE(Start());
  windows_.reset();  // the program's own windows
  frame_->show();
  std::string script = "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\n";
  for (int i = 0; i < 300; ++i) script += "pid=OUT addr=1 endp=2\n";
  const std::string path = Folder() + "/answer.utg";
  std::ofstream(path) << script;
  ASSERT_NE(Open(path), nullptr);
  std::vector<std::string> owners;
  testsupport::HookGuard boxes(&platform::SetMessageBoxHandler, [&](const platform::MessageBoxRequest& r) {
    QWidget* modal = QApplication::activeModalWidget();
    owners.push_back(r.text + (modal != nullptr ? " over " + modal->windowTitle().toStdString() : ""));
    return platform::IDOK;
  });
  frame_->OnCommand(kCmdCheckSyntax);
  EXPECT_EQ(owners, (std::vector<std::string>{"Syntax Checked."}));
}

}  // namespace progress_windows_test
