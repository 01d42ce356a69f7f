// A trace window's packet rows drawn while the document's decode job finds
// the trace's data-toggle errors: each row looks its packet up in the error
// index the job is adding to, reading only the entries the job has finished,
// and once the decoding is done the rows show what the index lists.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <QTest>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CErrorIndex.h"
#include "documents/TaskProgressBridge.h"
#include "platform/ui/ModalLoop.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/ProgressReporter.h"
#include "traceview/CChildFrame.h"
#include "traceview/CPacketLine.h"
#include "traceview/CTraceView.h"

namespace {

// Pages the test has turned so far.
std::atomic<int> g_pagesTurned{0};

// The transactions' analysis, which finds the toggle errors, goes slowly, as
// on a large trace: the user pages through the rows meanwhile. It waits for
// the first two pages (10 s at most), so that a machine slow to open the
// window cannot let it end before the user pages.
class SlowAnalysis : public ProgressReporter {
 public:
  void Begin(const std::string& caption, bool, std::uint32_t, CJobThread*) override {
    slow_ = caption == "Analyzing Transactions...";
  }
  int Advance(std::uint32_t) override {
    if (!slow_) return 0;
    for (int i = 0; i < 10000 && g_pagesTurned < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return 0;
  }
  void End() override {}
  int IsCancelled() const override { return 0; }

 private:
  bool slow_ = false;
};
std::unique_ptr<ProgressReporter> MakeSlowAnalysis() { return std::make_unique<SlowAnalysis>(); }

// The packet rows on the page whose toggle error shows, and those whose
// showing differs from what the document's error index lists.
struct PageErrors {
  int toggles = 0;
  int unlike = 0;
};
PageErrors ToggleErrorsOnThePage(CTraceView& view, const CErrorIndex& index) {
  PageErrors page;
  for (int r = 0; r < view.GetRowCount(); ++r) {
    auto* row = dynamic_cast<CPacketLine*>(view.GetRow(r));
    if (row == nullptr) continue;
    row->EnsureCells();
    const bool shown = (row->GetErrorTypes() & UsbErrorBit::kBadDataToggle) != 0;
    if (shown) ++page.toggles;
    if (shown != index.ContainsItem(UsbErrorBit::kBadDataToggle, row->GetItem())) ++page.unlike;
  }
  return page;
}

using ErrorRowsWhileDecoding = apptest::ProgramSettingsTest;

TEST_F(ErrorRowsWhileDecoding, PacketRowsDrawnDuringTheDecodingShowTheToggleErrorsFound) {
  // Every transaction sends DATA0: data packets repeat the toggle the device
  // acknowledged last.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "IN 1 1\nDATA0 01 02\nACK\n";
  const std::string trace = apptest::MakeTrace("toggles.usb", text);
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  InstallTaskProgressReporter();  // the program's own (a document installs it once), replaced here
  const ProgressReporterFactory previous = SetProgressReporterFactory(&MakeSlowAnalysis);
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  ASSERT_NE(app.OpenDocumentFile(trace), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  CAnalyzerDoc* document = child->GetAnalyzerDoc();
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  view->setFocus();

  // Page Down, page after page, while the analysis runs: each page builds
  // rows that look their packets up in the index it adds to.
  auto decoded = [&] { return document->GetTraPool() != nullptr && document->GetTraPool()->IsComplete(1); };
  int pagesWhileDecoding = 0;
  g_pagesTurned = 0;
  for (int i = 0; i < 2000 && !decoded(); ++i) {
    QTest::keyClick(view, Qt::Key_PageDown);
    view->repaint();
    platform::PumpUiEvents();
    ++pagesWhileDecoding;
    ++g_pagesTurned;
  }
  g_pagesTurned = 2;  // an analysis that never began waits no longer
  apptest::SettleChildFrame(child);
  SetProgressReporterFactory(previous);
  EXPECT_GT(pagesWhileDecoding, 1);
  ASSERT_TRUE(decoded());
  const CErrorIndex* index = document->GetErrorIndex();
  ASSERT_NE(index, nullptr);

  // The page reached during the decoding, and the first page, show the
  // errors the index lists.
  view->repaint();
  EXPECT_EQ(ToggleErrorsOnThePage(*view, *index).unlike, 0);
  QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
  view->repaint();
  platform::PumpUiEvents();
  const PageErrors first = ToggleErrorsOnThePage(*view, *index);
  EXPECT_EQ(first.unlike, 0);
  EXPECT_GT(first.toggles, 0);
}

}  // namespace
