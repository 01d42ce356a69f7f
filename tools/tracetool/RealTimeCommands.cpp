/*
 * Runs two commands over an opened trace, with no display. The first moves a simulated clock on in
 * fixed steps; on each tick the graph manager computes samples from the playback counters, the new
 * samples are printed and the counters go into the accumulation form, whose fields are printed at
 * the end. The second decodes the trace, computes the graphs of the visible areas, divides the
 * picture's height among them and saves them in the format that the output path selects. Both read
 * args from index 0, so the command's name must already have been taken off.
 */
#include "tools/tracetool/RealTimeCommands.h"

#include <QGuiApplication>
#include <QPrinter>
#include <cstdio>
#include <memory>

#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbTraceFile.h"
#include "graphs/CBUFrame.h"
#include "graphs/CBUView.h"
#include "graphs/CGraphLayoutBlock.h"
#include "graphs/GraphIds.h"
#include "graphs/draw/GraphSave.h"
#include "graphs/usb/CAnalyzerRTGraphManager.h"
#include "graphs/usb/CTraceBUGraphManager.h"
#include "graphs/usb/TracePlaybackCounters.h"
#include "graphs/usb/UsbGraphRegistration.h"
#include "platform/core/File.h"
#include "platform/core/Text.h"
#include "platform/ui/Printing.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"

namespace {

const char kRtStatsUsage[] = "usage: tracetool rtstats TRACE [--interval MS]\n";
const char kGraphSaveUsage[] = "usage: tracetool graph-save TRACE -o OUT.bmp|.svg|.pdf [--size WxH]\n";

std::string Fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

// Painting needs a GUI application; none needs a display.
std::unique_ptr<QGuiApplication> EnsureGuiApplication() {
  // Null means that an application already exists and belongs to someone else; otherwise the
  // caller owns the new one and must keep it while it paints.
  if (QGuiApplication::instance() != nullptr) return nullptr;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt keeps references to argc and argv for the application's whole life, so they are static and
  // not locals.
  static int argc = 1;
  static char name[] = "tracetool";
  static char* argv[] = {name, nullptr};
  auto app = std::make_unique<QGuiApplication>(argc, argv);
  // Must follow the constructor: on Unix, Qt sets the process's locale from the environment there,
  // which could change the decimal point that snprintf writes.
  platform::KeepCLocaleTexts();
  return app;
}

bool ParseUnsigned(const std::string& text, long max, long& value) {
  // At most nine digits keep stol within a 32-bit long, and the digits-only test rules out signs,
  // blanks and the exception stol throws for other text.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stol(text);
  // Zero is refused because an interval of 0 would leave the clock standing still in the playback
  // loop.
  return value >= 1 && value <= max;
}

}  // namespace

int RunRtStatsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string trace;
  long interval = 100;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--interval" && i + 1 < args.size()) {
      if (!ParseUnsigned(args[++i], 3600000, interval)) {
        err << kRtStatsUsage;
        return 2;
      }
    } else if (trace.empty() && !args[i].empty() && args[i][0] != '-') {
      trace = args[i];
    } else {
      err << kRtStatsUsage;
      return 2;
    }
  }
  if (trace.empty()) {
    err << kRtStatsUsage;
    return 2;
  }
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(trace);
  if (!doc) return 1;

  // Both lambdas below hold this variable by reference, so the unit and the graph manager see the
  // same time, and the output does not depend on how fast the machine runs.
  std::int64_t clockMs = 0;
  TracePlaybackCounters unit(*doc, [&clockMs] { return static_cast<double>(clockMs); });
  CBUFrame frame;
  frame.profileSection = "RT";
  auto owned = std::make_unique<CAnalyzerRTGraphManager>(&unit, [&clockMs] { return static_cast<std::uint32_t>(clockMs); });
  // Ownership moves into the frame below; this plain pointer keeps the derived type at hand for
  // Start and Compute.
  CAnalyzerRTGraphManager* manager = owned.get();
  frame.SetGraphManager(std::move(owned));
  SetUpRealTimeGraphs(frame, unit.GetChannelCount(), 0x00C000, 0xC00000);
  GraphList all;
  for (const auto& area : frame.Areas())
    for (const auto& g : area->Graphs()) all.push_back(g.get());
  for (const auto& area : frame.Areas()) area->SetLive(true);

  CRTAccumulation form(unit.GetChannelCount());
  form.Restart(0);
  if (manager->Start() == 0) return 1;
  const auto tick = [&](int mode) {
    // Remembers how many samples each graph had, so that only those added by this Compute are
    // printed: with 5 before and 7 after, samples 5 and 6. The output runs graph by graph within a
    // tick.
    std::vector<std::int64_t> before;
    for (const CBUGraph* g : all) before.push_back(g->GetSampleCount());
    if (manager->Compute(all, mode) == 0) return false;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const CBUGraph* g = all[i];
      for (std::int64_t n = before[i]; n < g->GetSampleCount(); ++n) {
        SampleExtent e;
        g->GetExtent(n, e);
        out << Fixed(e.x) << "\t" << g->name << "\t" << (e.y == kIdleSampleY ? std::string("idle") : Fixed(e.y))
            << "\n";
      }
    }
    form.AddCounters(unit);
    return true;
  };
  // The first tick runs at clock 0 with mode 2; the later ones use mode 0, each after the clock
  // has moved on.
  if (!tick(2)) return 1;
  while (!unit.AllCounted()) {
    clockMs += interval;
    if (!tick(0)) return 1;
  }
  // The form takes whole seconds, rounded down: a clock stopped at 2500 ms gives 2.
  for (int id = kIdcRtDataPackets0; id <= kIdcRtTimeFromStart; ++id)
    out << id << "\t" << form.FieldText(id, clockMs / 1000) << "\n";
  return 0;
}

int RunGraphSaveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string trace, output;
  int width = 1280, height = 720;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      if (std::sscanf(args[++i].c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
          width > 16384 || height > 16384) {
        err << kGraphSaveUsage;
        return 2;
      }
    } else if (trace.empty()) {
      trace = args[i];
    } else {
      err << kGraphSaveUsage;
      return 2;
    }
  }
  if (trace.empty() || output.empty()) {
    err << kGraphSaveUsage;
    return 2;
  }
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(trace);
  if (!doc) return 1;
  DecodeUsbLevels(*doc, 1);
  // Activates just the levels that the store reports as complete after the decoding above.
  if (CTraPool* store = doc->GetTraPool()) store->SetActiveLevels(store->GetCompleteLevels());
  // Declared after the trace and before the frame: locals are destroyed in reverse order, so the
  // frame goes first, then the application, and last the trace that the graph manager was given by
  // reference.
  auto app = EnsureGuiApplication();

  CBUFrame frame;
  frame.profileSection = kTraceGraphProfileSection;
  frame.SetGraphManager(std::make_unique<CTraceBUGraphManager>(*doc));
  RegisterGraphs(*doc, frame);
  // The trace's stored layout, when it has one.
  if (!doc->GetGraphLayout().GetData().empty()) frame.LoadLayoutFromBlock(doc->GetGraphLayout());
  // Takes the graphs of visible areas only, the same choice as for the picture below, and after
  // the stored layout has been loaded.
  GraphList all;
  for (const auto& area : frame.Areas())
    if (area->visible)
      for (const auto& g : area->Graphs()) all.push_back(g.get());
  CBUGraphManager* manager = frame.GetGraphManager();
  // Prepare has to succeed before Compute is tried; with no graphs at all both are skipped and
  // that is no error.
  if (!all.empty() && (manager->Prepare(all) == 0 || manager->Compute(all, 0) == 0)) {
    err << "The graphs of " << trace << " cannot be computed\n";
    return 1;
  }
  std::vector<GraphPictureArea> areas;
  for (const auto& area : frame.Areas()) {
    if (!area->visible) continue;
    area->UpdateExtents();
    area->RebuildMarkers();
    areas.push_back({area.get(), width, 0});
  }
  // The container's rows: height / n each, the last to the bottom.
  for (std::size_t i = 0; i < areas.size(); ++i) {
    // The last row takes the remainder of the division: 720 over 7 areas gives six rows of 102 and
    // a last one of 108. Without areas the loop does not run, so nothing is divided by zero.
    const int row = height / static_cast<int>(areas.size());
    areas[i].height = i + 1 == areas.size() ? height - row * static_cast<int>(i) : row;
  }
  bool ok = false;
  // A format without a case here leaves ok false and ends in the error below.
  switch (GraphFormatForPath(output)) {
    case GraphFileFormat::kBitmap: ok = SaveGraphAsBitmap(output, areas, frame.tile); break;
    case GraphFileFormat::kSvg: ok = SaveGraphAsSvg(output, areas, frame.tile); break;
    case GraphFileFormat::kPdf: {
      // Printed into a new file that replaces the old one once complete.
      try {
        QPrinter printer(QPrinter::HighResolution);
        platform::PrintToPdfFile(printer, output, [&](QPrinter& pdf) { return PrintGraphAreas(pdf, areas); });
        ok = true;
      } catch (const platform::FileException& e) {
        // A failed PDF gives two lines on err: the exception's text here and the general message
        // after the switch.
        err << e.what() << "\n";
        ok = false;
      }
      break;
    }
  }
  if (!ok) {
    err << "Cannot write " << output << "\n";
    return 1;
  }
  out << areas.size() << " areas\n";
  return 0;
}
