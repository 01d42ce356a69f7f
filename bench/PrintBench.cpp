// Printing a trace window's rows into a PDF file (File > Print on a machine
// without a printer): pages a second over a range of packets at the start,
// the middle and the end of a USB trace of one million packets, opened in
// the program's trace window (offscreen) with the default display options,
// and of File > Print itself, whose progress window the print keeps
// answering.
// The trace is a block of full-speed frames (SOF, bulk IN with a NAK, bulk
// OUT, a control request) repeated with its times moved on, written once to
// a temporary file by the program's writer and kept for later runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QTimer>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CommandIds.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/Printing.h"
#include "platform/ui/QtSupport.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/PdfText.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "traceview/CChildFrame.h"
#include "traceview/CRangeDlg.h"
#include "traceview/CTraceItemPicker.h"
#include "traceview/CUsbTraceView.h"

namespace {

constexpr std::uint32_t kPackets = 1'000'000;
// The packets each run prints (about 350 pages).
constexpr std::uint32_t kRange = 10'000;

std::string BlockText() {
  std::string text = "speed fs\n";
  for (int f = 0; f < 100; ++f) {
    text += "gap 940us\nSOF " + std::to_string(f) + "\n";
    text += "IN 3 1\nNAK\nIN 3 1\nDATA1 00 01 02 03 04 05 06 07\nACK\n";
    text += "OUT 3 2\nDATA0 00 01 02 03\nACK\nSETUP 3 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n";
  }
  return text;
}

struct Program {
  std::unique_ptr<apptest::TestAnalyzerApp> app;
  CUsbTraceView* view = nullptr;
};

Program& TheProgram() {
  static Program* program = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testsupport::IsolateProgramFolders("USBVantix");
    platform::MarkUiThread();
    platform::EnsureQtApplication();
    const std::string path = (std::filesystem::temp_directory_path() / "PrintBench-1M.usb").string();
    if (!std::filesystem::exists(path)) {
      std::string error;
      if (!WriteRepeatedUsbSynthTrace(BlockText(), kPackets, path + ".part", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
      }
      std::filesystem::rename(path + ".part", path);
    }
    auto* p = new Program;  // lives to the end of the process
    p->app = std::make_unique<apptest::TestAnalyzerApp>();
    if (!p->app->InitInstance()) std::abort();
    p->app->Frame()->show();
    if (p->app->OpenDocumentFile(path) == nullptr) std::abort();
    auto* child = dynamic_cast<CChildFrame*>(p->app->Frame()->MDIGetActive());
    if (child == nullptr) std::abort();
    apptest::SettleChildFrame(child);
    p->view = dynamic_cast<CUsbTraceView*>(child->GetTraceView());
    if (p->view == nullptr) std::abort();
    return p;
  }();
  return *program;
}

// Prints kRange packets from `first` on; pages a second.
void PrintFrom(benchmark::State& state, std::uint32_t first) {
  Program& p = TheProgram();
  const std::string pdf = testsupport::ProcessPath("printed.pdf");
  std::int64_t pages = 0;
  for (auto _ : state) {
    pages += p.view->PrintToPdf(pdf, MakeItemId(0, first), MakeItemId(0, first + kRange - 1));
  }
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  state.counters["pages"] = static_cast<double>(pages) / static_cast<double>(state.iterations());
}

// File > Print as a user runs it: from the event loop, the range dialog's
// OK and the file named, under the print's progress window (which the
// print keeps answering between rows).
void BM_PrintCommand(benchmark::State& state) {
  Program& p = TheProgram();
  const std::string pdf = testsupport::ProcessPath("command.pdf");
  const testsupport::HookGuard range(platform::Dialog::SetModalHandler, [](platform::Dialog& dialog) {
    if (auto* picked = dynamic_cast<CRangeDlg*>(&dialog)) {
      picked->FromPicker()->SetItem(MakeItemId(0, 0));
      picked->ToPicker()->SetItem(MakeItemId(0, kRange - 1));
    }
    dialog.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  const testsupport::HookGuard printers(platform::SetDefaultPrinterLookup, [] { return std::string(); });
  const testsupport::HookGuard chooser(platform::SetFileDialogHandler,
                                       [&](platform::FileDialogRequest&) { return std::vector<std::string>{pdf}; });
  CUsbMainFrame* frame = p.app->Frame();
  for (auto _ : state) {
    bool done = false;
    QTimer::singleShot(0, frame, [&] {
      frame->OnCommand(kCmdFilePrint);
      done = true;
    });
    platform::PumpingWaitUntil([&] { return done; }, 3600000);
  }
  const double pages = static_cast<double>(testsupport::PdfPageTexts(pdf).size());
  state.counters["pages_per_s"] =
      benchmark::Counter(pages * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["pages"] = pages;
}

void BM_PrintAtStart(benchmark::State& state) { PrintFrom(state, 0); }
void BM_PrintAtMiddle(benchmark::State& state) { PrintFrom(state, kPackets / 2); }
void BM_PrintAtEnd(benchmark::State& state) { PrintFrom(state, kPackets - kRange); }

BENCHMARK(BM_PrintAtStart)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PrintAtMiddle)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PrintAtEnd)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PrintCommand)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
