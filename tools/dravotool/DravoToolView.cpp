// The dravotool commands that need the trace view's rows: "rows" writes
// each row's text form, "print" prints a range as File > Print does.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "legacy/CDecodedItemList.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/view/CItemViewLine.h"
#include "legacy/view/CScrutanelView.h"
#include "legacy/view/CViewLine.h"
#include "legacy/view/DisplayOptions.h"
#include "legacy/view/PacketExport.h"
#include "legacy/view/RowHost.h"
#include "legacy/view/ViewDisplayOptions.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "tools/dravotool/DravoTool.h"
#include "platform/ui/QtSupport.h"

namespace {

// Rows without a window: written as the view's text export writes them
// (mode 0, 1), or with the values the view shows (mode -1).
class TextRowHost : public legacy::RowHost {
 public:
  TextRowHost(legacy::CScrutanelDoc* doc, int mode) : doc_(doc), mode_(mode) {}
  const legacy::ViewDisplayOptions* GetDisplayOptions() const override { return &options_; }
  legacy::CScrutanelDoc* GetDocument() const override { return doc_; }
  int LineHeight() const override { return 20; }
  int ExportMode() const override { return mode_; }
  // The secondary channel's items are counted as the view counts them.
  int FirstSecondaryItem(int kind) const override {
    const legacy::CDecodedItemList* list = kind == 1 ? doc_->Transactions() : kind == 2 ? doc_->Transfers() : nullptr;
    return list ? legacy::FirstSecondaryItemOf(*doc_, *list) : 0;
  }

 private:
  legacy::ViewDisplayOptions options_;
  legacy::CScrutanelDoc* doc_;
  int mode_;
};

bool Value(const std::vector<std::string>& args, const char* name, std::string& value) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) {
      value = args[i + 1];
      return true;
    }
  return false;
}

bool Has(const std::vector<std::string>& args, const char* name) {
  for (const std::string& a : args)
    if (a == name) return true;
  return false;
}

bool ToNumber(const std::string& text, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0';
}

// A QApplication for the view's widgets, offscreen unless a platform is set.
void EnsureApplication() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "dravotool";
  static char* argv[] = {name, nullptr};
  // Left to the end of the process, as the program leaves its own: a
  // QApplication destroyed among the static objects at exit would warn
  // about the thread storage Qt has already freed.
  platform::EnsureQtApplication(argc, argv);
}

constexpr const char* kRule = "_______|_______________________________________________________________________";

}  // namespace

int RunDravoViewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The trace comes first, before any option.
  if (args.size() < 2 || args[1].rfind("-", 0) == 0) return DravoUsage(err);
  const std::string& command = args[0];
  const std::string& input = args[1];
  std::string text;
  long from = 0, to = -1, zoom = 5;
  const bool hasFrom = Value(args, "--from", text);
  if (hasFrom && !ToNumber(text, from)) return DravoUsage(err);
  const bool hasTo = Value(args, "--to", text);
  if (hasTo && !ToNumber(text, to)) return DravoUsage(err);
  const bool hasZoom = Value(args, "--zoom", text);
  if (hasZoom && (!ToNumber(text, zoom) || zoom < 0 || zoom > 10)) return DravoUsage(err);
  std::string output;
  Value(args, "-o", output);
  if ((command == "print" || command == "export") && (output.empty() || !hasFrom || !hasTo)) return DravoUsage(err);
  const bool generator = Has(args, "--generator");
  if (command == "export" && generator == Has(args, "--text")) return DravoUsage(err);

  auto doc = OpenDravoTrace(input, err);
  if (!doc) return 1;
  const long count = static_cast<long>(doc->GetPacketCount());
  if (count == 0) {
    if (command != "export") return 0;
    err << "The trace holds no packets\n";
    return 1;
  }
  if (from < 0 || from >= count || (hasTo && (to < 0 || to >= count))) {
    err << "packet range outside the trace (0 - " << count - 1 << ")\n";
    return 1;
  }
  if (!hasTo) to = count - 1;

  if (command == "export") {
    // As automation runs the writer: quietly, with default display options.
    TextRowHost host(doc.get(), generator ? 1 : 0);
    legacy::PacketExportArgs a;
    a.mode = generator ? 1 : 0;
    a.path = output;
    a.first = static_cast<std::uint32_t>(from);
    a.last = static_cast<std::uint32_t>(to);
    if (doc->IsBefore(a.last, a.first)) std::swap(a.first, a.last);
    // As the program and its automation: a range of one packet is no
    // range, and nothing is written.
    if (a.first == a.last) {
      err << "From and To are the same packet (" << a.first << "): nothing is written\n";
      return 1;
    }
    a.autoFrames = !Has(args, "--keep-frames");
    a.leaveOutNaks = !Has(args, "--include-naks");
    a.leaveOutDeviceSide = !Has(args, "--include-device");
    const int result = legacy::WritePacketExportFile(*doc, host, nullptr, a);
    if (result == legacy::exportresult::kWritten) return 0;
    err << (result == legacy::exportresult::kNoPackets ? "The trace holds no packets\n"
                                                       : "Unable to save packets in text format\n");
    return 1;
  }

  if (command == "rows") {
    TextRowHost host(doc.get(), Has(args, "--generator") ? 1 : 0);
    for (std::int64_t p = from; p >= 0; p = doc->NextPacket(p)) {
      auto line = legacy::MakePacketLine(*doc, p, 0);
      if (!line) break;
      std::string row;
      line->WriteText(&host, row, 80, 0);
      out << row << "\n" << kRule << "\n";
      if (p == to) break;
    }
    return 0;
  }

  // The trace in the program's trace window, with the program's default
  // display options ("default.opt"), printed as File > Print prints it
  // into a PDF file.
  EnsureApplication();
  legacy::ViewDisplayOptions options;
  legacy::ViewDisplayOptions* previous = legacy::ProgramDisplayOptions();
  legacy::SetProgramDisplayOptions(&options);
  const std::string defaults = platform::FindDataFile(legacy::kDefaultOptionsFile);
  if (!defaults.empty()) options.LoadFromFile(defaults);
  if (hasZoom) options.zoom = static_cast<int>(zoom);
  int result = 0;
  {
    legacy::CChildFrame frame(std::shared_ptr<legacy::CScrutanelDoc>(std::move(doc)), options);
    frame.resize(1000, 700);
    legacy::CScrutanelView* view = frame.View();
    try {
      view->PrintToPdf(output, view->PreparePrintRange(from, to));
    } catch (const platform::FileException& e) {
      err << "File " << output << " cannot be created: " << e.what() << "\n";
      result = 1;
    }
  }
  legacy::SetProgramDisplayOptions(previous);
  return result;
}

namespace {

// Loads a ".opt" file as start-up loads "default.opt" (into the program's
// default display options) and saves those; "--defaults" saves
// default-constructed options.
int RunOptCommand(const std::string& input, const std::string& output, std::ostream& err) {
  legacy::ViewDisplayOptions defaults;
  legacy::ViewDisplayOptions* previous = legacy::ProgramDisplayOptions();
  legacy::SetProgramDisplayOptions(&defaults);
  int result = 0;
  std::string error;
  if (input != "--defaults" && !defaults.LoadFromFile(input, &error)) {
    err << error << "\n";
    result = 1;
  } else if (!defaults.SaveToFile(output, &error)) {
    err << error << "\n";
    result = 1;
  }
  legacy::SetProgramDisplayOptions(previous);
  return result;
}

}  // namespace

int RunDravoToolWithView(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && args[0] == "decode") {
    // Each cell of the item's row as [caption|value|tip], as the trace
    // view shows it under default display options.
    return RunDravoDecode(args, out, err,
                          [](legacy::CScrutanelDoc& doc, const legacy::CDecodedItemList& list, std::size_t i,
                             std::ostream& stream) {
                            TextRowHost host(&doc, -1);
                            legacy::CItemViewLine row(doc, list, i);
                            row.SetHost(&host);
                            row.BuildCells();
                            for (const auto& cell : row.Cells())
                              stream << "\t[" << cell->Caption() << "|" << cell->Value() << "|" << cell->Tip() << "]";
                          });
  }
  if (!args.empty() && (args[0] == "rows" || args[0] == "print" || args[0] == "export"))
    return RunDravoViewCommand(args, out, err);
  if (!args.empty() && args[0] == "opt") {
    std::string output;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-o") output = args[i + 1];
    if (args.size() != 4 || output.empty() || args[1] == "-o") return DravoUsage(err);
    return RunOptCommand(args[1], output, err);
  }
  return RunDravoTool(args, out, err);
}
