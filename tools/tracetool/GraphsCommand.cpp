/*
 * Computes the graphs of a trace without a window and prints their samples, with an optional
 * picture. The trace is opened and decoded, a frame is filled with graphs, and the graph manager
 * prepares and computes them in one list. Text output and painting both read that same frame, so
 * they must follow the computation.
 */
#include "tools/tracetool/GraphsCommand.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "documents/CUsbTraceFile.h"
#include "graphs/CBUFrame.h"
#include "graphs/CBUView.h"
#include "graphs/GraphIds.h"
#include "graphs/draw/GraphDraw.h"
#include "graphs/usb/CTraceBUGraphManager.h"
#include "graphs/usb/UsbGraphRegistration.h"
#include "platform/core/File.h"
#include "platform/core/Text.h"
#include "platform/ui/ImageFile.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"

namespace {

const char kGraphsUsage[] = "usage: tracetool graphs TRACE [--png OUT.png --size WxH]\n";

// Three decimals whatever the size of the value: 0.5 gives 0.500.
std::string Fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

}  // namespace

int RunGraphsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string trace, png;
  int width = 1280, height = 720;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--png" && i + 1 < args.size()) {
      png = args[++i];
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      // Both numbers must convert: 640x480 passes, while 640 alone converts one and is refused.
      // 16384 itself is still allowed.
      if (std::sscanf(args[++i].c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
          width > 16384 || height > 16384) {
        err << kGraphsUsage;
        return 2;
      }
    } else if (trace.empty()) {
      trace = args[i];
    } else {
      err << kGraphsUsage;
      return 2;
    }
  }
  if (trace.empty()) {
    err << kGraphsUsage;
    return 2;
  }
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(trace);
  if (!doc) return 1;
  // The decoders enter their errors (the legend's error key) with the
  // transactions.
  DecodeUsbLevels(*doc, 1);
  // As a view showing the decoded levels leaves the record store.
  if (CTraPool* store = doc->GetTraPool()) store->SetActiveLevels(store->GetCompleteLevels());

  // Declared after the document, so it is destroyed first; its graph manager was built on a
  // reference to that document.
  CBUFrame frame;
  frame.profileSection = kTraceGraphProfileSection;
  frame.SetGraphManager(std::make_unique<CTraceBUGraphManager>(*doc));
  RegisterGraphs(*doc, frame);
  // Plain pointers into the frame's areas, which keep ownership.
  GraphList all;
  for (const auto& area : frame.Areas())
    for (const auto& g : area->Graphs()) all.push_back(g.get());
  CBUGraphManager* manager = frame.GetGraphManager();
  // Compute runs only when Prepare returned nonzero; a zero from either refuses the trace.
  if (manager->Prepare(all) == 0 || manager->Compute(all, 0) == 0) {
    err << "The graphs of " << trace << " cannot be computed\n";
    return 1;
  }
  // Extents and markers are refreshed once the samples exist, before anything is printed or
  // painted.
  for (const auto& area : frame.Areas()) {
    area->UpdateExtents();
    area->RebuildMarkers();
  }
  for (const auto& area : frame.Areas()) {
    for (const auto& g : area->Graphs()) {
      out << "graph\t" << area->GetTitle() << "\t" << g->name << "\t" << g->GetBuilder()->GetName() << "\t"
          << g->GetSampleCount() << "\n";
      for (std::int64_t n = 0; n < g->GetSampleCount(); ++n) {
        SampleExtent e;
        g->GetExtent(n, e);
        out << e.item << "\t" << Fixed(e.x) << "\t" << Fixed(e.width) << "\t" << Fixed(e.y) << "\t"
            << static_cast<int>(e.key) << "\n";
      }
    }
  }
  if (!png.empty()) {
    // Painting needs a GUI application; none needs a display.
    std::unique_ptr<QGuiApplication> app;
    // Qt allows one application object per process, so an existing one is used as it is.
    if (QGuiApplication::instance() == nullptr) {
      // Must be set before the application is constructed, when Qt chooses its platform plugin.
      qputenv("QT_QPA_PLATFORM", "offscreen");
      // Static because Qt keeps references to argc and argv for as long as the application lives.
      static int argc = 1;
      static char name[] = "tracetool";
      static char* argv[] = {name, nullptr};
      app = std::make_unique<QGuiApplication>(argc, argv);
      platform::KeepCLocaleTexts();
    }
    try {
      // A failed write gives 1 although the graph lines are already out.
      platform::SaveImageFile(RenderFrame(frame, width, height), png);
    } catch (const platform::FileException& e) {
      err << "Cannot write " << png << ": " << e.what() << "\n";
      return 1;
    }
  }
  return 0;
}
