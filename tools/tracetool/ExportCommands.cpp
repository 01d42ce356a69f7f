/*
 * Writes a trace out as CSV, as text rows or as the raw data of a transfer range. RunExportCommand
 * picks the handler by args[0]; the handler checks its arguments, opens the trace and decodes its
 * levels before it creates an output file. CSV and text take their rows from ExportRowHost, which
 * plays the part of the view, while the data export is done by the document itself. File output
 * goes through CreateOutput and takes the target's place only in CommitOutput, so a return between
 * the two leaves the target as it was.
 */
#include "tools/tracetool/ExportCommands.h"

#include <cstdlib>
#include <memory>

#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CCsvRowWriter.h"
#include "documents/CUsbTraceFile.h"
#include "documents/UsbDataExport.h"
#include "packetkinds/CFieldNameTable.h"
#include "packetkinds/UsbFieldNameData.h"
#include "platform/core/File.h"
#include "tools/tracetool/ItemArgument.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"
#include "traceview/COutlineTracker.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceRowHost.h"
#include "traceview/CTraceViewRowFactory.h"
#include "traceview/CUsbRowHost.h"
#include "traceview/CUsbTraceView_p.h"
#include "traceview/TraceRowExport.h"
#include "traceview/CCell.h"

namespace {

const char kExportUsage[] =
    "usage: tracetool csv TRACE -o OUT.csv [--transactions] [--from ITEM --to ITEM]\n"
    "       tracetool export-text TRACE -o OUT.txt\n"
    "       tracetool export-data TRACE --from ITEM --to ITEM [--address N] [--endpoint N]\n"
    "                 [--direction either|out|in] [--binary] [-o FILE]\n"
    "ITEM is LEVEL:INDEX\n";

int Usage(std::ostream& err) {
  err << kExportUsage;
  return 2;
}

bool ParseItem(const std::string& text, LevelItemId& item) { return ParseItemArgument(text, item, 29); }

// An export's output: written beside the target and renamed over it by
// CommitOutput, so a failure leaves the old file (or none). Null, with the
// reason told, when the target is refused or cannot be made.
std::unique_ptr<platform::FileReplacement> CreateOutput(const std::string& path, std::ostream& err) {
  try {
    auto file = std::make_unique<platform::FileReplacement>(path);
    // The returned object owns the stream. Callers keep it until CommitOutput and do not close the
    // stream themselves.
    if (file->Stream() != nullptr) return file;
    err << "File " << path << " cannot be created\n";
  } catch (const platform::FileException& e) {
    err << "File " << path << " cannot be created: " << e.what() << "\n";
  }
  return nullptr;
}

// 0 once the output is in place; 1 after telling why it is not.
int CommitOutput(platform::FileReplacement& file, std::ostream& err) {
  try {
    file.Commit();
    return 0;
  } catch (const platform::FileException& e) {
    err << e.what() << "\n";
    return 1;
  }
}

// The rows of a trace as a view with the program's default display options
// (the user's saved "default.opt", as a new trace window starts with them)
// builds them, without a window: nothing hidden, every block expanded.
class ExportRowHost : public CTraceRowHost, public CUsbRowHost {
 public:
  // The options are loaded before a row can be made, since rows reach them through
  // GetDisplayOptions.
  ExportRowHost(CAnalyzerDoc& doc, CUsbTraceData& usb) : rowDocument_(doc, usb), doc_(doc) { options_.LoadDefault(); }
  CTraceRowDocument* GetRowDocument() override { return &rowDocument_; }
  CDisplayOptions* GetDisplayOptions() override { return &options_; }
  // From here on come fixed answers for a view that has no window: no tree, no scrolling, nothing
  // visible, and a nominal row height and area.
  bool HasLevelModel() override { return false; }
  std::uint8_t GetItemViewFlags(LevelItemId) override { return 0; }
  int GetItemDepth(LevelItemId) override { return 0; }
  std::string GetTreePrefix(LevelItemId) override { return {}; }
  int GetRowHeight() override { return 18; }
  platform::Rect GetTraceArea() override { return {0, 0, 800, 600}; }
  int GetHorizontalScrollPosition() override { return 0; }
  bool IsRectVisible(const platform::Rect&) override { return false; }
  void AddTipTool(CInfoTipWnd*, const std::string&, const platform::Rect&) override {}
  bool IsSearchForward() override { return true; }
  bool IsDebugMode() override { return false; }
  COutlineTracker* GetOutlineTracker() override { return &tracker_; }
  platform::FontDesc GetRowFont() override { return {}; }
  COLORREF GetTraceColorAt(int, int) override { return 0xFFFFFF; }

  // Builds the row of an item and ties it to this host, which must therefore outlive it. Null when
  // the factory makes no row for the item.
  std::unique_ptr<CTraceLine> MakeRow(LevelItemId item) {
    std::unique_ptr<CTraceLine> row(CreateUsbTraceRow(doc_, item));
    if (row) row->SetView(this);
    return row;
  }
  // A packet's row over its record as the export's read cache holds it.
  std::unique_ptr<CTraceLine> MakePacketRow(LevelItemId item, CExportPacketRecords& records) {
    std::unique_ptr<CTraceLine> row(CreateUsbPacketRow(doc_, item, records.ReaderOf(item)));
    if (row) row->SetView(this);
    return row;
  }

 private:
  UsbTraceRowDocument rowDocument_;
  CAnalyzerDoc& doc_;
  CUsbDisplayOptions options_;
  COutlineTracker tracker_{this};
};

// Writes one CSV row a packet, or one a transaction with --transactions, for the whole trace or
// for the range from --from to --to.
int Csv(const std::vector<std::string>& args, std::ostream& err) {
  std::string trace, output;
  LevelItemId from = kNoItem, to = kNoItem;
  bool transactions = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
    else if (args[i] == "--transactions") transactions = true;
    else if (args[i] == "--from" && i + 1 < args.size()) {
      if (!ParseItem(args[++i], from)) return Usage(err);
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      if (!ParseItem(args[++i], to)) return Usage(err);
    } else if (trace.empty()) trace = args[i];
    else return Usage(err);
  }
  // A range needs both ends: the two comparisons differ exactly when one of --from and --to is
  // missing.
  if (trace.empty() || output.empty() || (from == kNoItem) != (to == kNoItem)) return Usage(err);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(trace);
  if (!doc) return 1;
  const std::uint32_t packets = doc->GetHeader()->GetItemCount();
  // The packet rows show what the transaction decoding tells of each packet.
  if (!DecodeUsbLevels(*doc, 1)) {
    err << "The decoded levels could not be built\n";
    return 1;
  }
  auto* usb = dynamic_cast<CUsbTraceData*>(doc.get());
  if (usb == nullptr) return 1;
  // The cells take their captions from the field-name table the program
  // installs: the CSV's columns are found by them (without it the Sync and
  // EOP columns, among others, stayed empty).
  if (GetFieldNameTable() == nullptr) SetFieldNameTable(&UsbFieldNameTable());
  ExportRowHost host(*doc, *usb);
  const std::unique_ptr<platform::FileReplacement> replacement = CreateOutput(output, err);
  if (replacement == nullptr) return 1;
  std::FILE* file = replacement->Stream();
  if (transactions) {
    // Transaction rows with the transaction columns.
    CTraPool* store = doc->GetStore();
    // The store may be null, which counts as no transactions. The file then holds the caption row
    // alone.
    const std::uint32_t count = store ? store->GetItemCount(1) : 0;
    std::uint32_t a = 0, b = count ? count - 1 : 0;
    if (from != kNoItem) {
      // Transaction rows are picked by their index, so both ends must be items of level 1. The
      // output is not committed on this return.
      if (ItemLevel(from) != 1 || ItemLevel(to) != 1) return Usage(err);
      a = ItemIndex(from);
      // An end beyond the last transaction is cut to it. With 5 transactions, "--from 1:2 --to
      // 1:9" gives a = 2 and b = 4, so rows 2, 3 and 4.
      b = std::min<std::uint32_t>(ItemIndex(to), b);
    }
    CCsvRowWriter writer(CCsvRowWriter::TransactionColumns());
    // The first row written holds the captions as its values.
    writer.ResetValuesToCaptions();
    writer.WriteRow(file);
    // With no transactions b is 0, not -1, so the test of count is what keeps the loop from asking
    // for item 0.
    for (std::uint32_t i = a; count != 0 && i <= b; ++i) {
      std::unique_ptr<CTraceLine> row = host.MakeRow(MakeItemId(1, i));
      if (!row) continue;
      // The writer is shared by the rows; without clearing, a column that this row does not fill
      // would repeat the value of the row before.
      writer.ClearValues();
      FillCsvColumns(writer, *row);
      writer.WriteRow(file);
    }
  } else {
    // Signed 64-bit numbers let an empty trace give last = -1, where the unsigned count minus 1
    // would wrap to the largest value.
    std::int64_t first = 0, last = static_cast<std::int64_t>(packets) - 1;
    // The ends may be items of a higher level, which PacketRangeOf turns into the packets they
    // cover. Its result is then cut to the packets of the trace.
    if (from != kNoItem && !PacketRangeOf(doc->GetStore(), from, to, &first, &last)) {
      err << "Specified range is empty\n";
      return 1;
    }
    last = std::min<std::int64_t>(last, static_cast<std::int64_t>(packets) - 1);
    if (from != kNoItem && first > last) {
      err << "Specified range is empty\n";
      return 1;
    }
    // Holds the packet records of the range for MakePacketRow, so it has to live until the rows
    // are written.
    CExportPacketRecords records(*doc, first, last);
    WritePacketRowsCsv(
        file, first, last, [&host, &records](LevelItemId item) { return host.MakePacketRow(item, records); }, {},
        nullptr);
  }
  return CommitOutput(*replacement, err);
}

int ExportText(const std::vector<std::string>& args, std::ostream& err) {
  // The order is fixed here: the trace, "-o", then the output, and nothing else.
  if (args.size() != 4 || args[2] != "-o") return Usage(err);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(args[1]);
  if (!doc) return 1;
  auto* usb = dynamic_cast<CUsbTraceData*>(doc.get());
  if (usb == nullptr) return 1;
  if (!DecodeUsbLevels(*doc, 1)) {
    err << "The decoded levels could not be built\n";
    return 1;
  }
  const std::uint32_t packets = doc->GetHeader()->GetItemCount();
  // The cells take their captions from the field-name table the program
  // installs; a cell without a caption writes nothing.
  if (GetFieldNameTable() == nullptr) SetFieldNameTable(&UsbFieldNameTable());
  ExportRowHost host(*doc, *usb);
  const std::unique_ptr<platform::FileReplacement> replacement = CreateOutput(args[3], err);
  if (replacement == nullptr) return 1;
  std::FILE* file = replacement->Stream();
  const LevelItemId first = MakeItemId(0, 0);
  const LevelItemId last = MakeItemId(0, packets ? packets - 1 : 0);
  // An empty trace has no item 0 to start from. Nothing is written then, and an empty file is
  // committed.
  if (packets != 0)
    WriteRowsText(
        file, doc->GetPathName(), first, last, first, last,
        [packets](LevelItemId item) {
          // Steps to the next packet until none is left: with 3 packets the rows run 0, 1, 2, and
          // then kNoItem ends the walk.
          return ItemIndex(item) + 1 < packets ? MakeItemId(0, ItemIndex(item) + 1) : kNoItem;
        },
        [&host](LevelItemId item) { return host.MakeRow(item); }, nullptr);
  return CommitOutput(*replacement, err);
}

// The data export of a transfer range: hex text with header lines on the
// output stream (or in a text file), or the bytes into a binary file.
int ExportDataCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string trace, output;
  LevelItemId from = kNoItem, to = kNoItem;
  UsbExportOptions options;
  options.address = 0;
  // The default 128 lies outside the 0-15 that --endpoint accepts, so it cannot be mistaken for an
  // endpoint the user chose.
  options.endpoint = 128;
  // Accepts a whole decimal number from 0 to high. Empty text is refused separately, because
  // strtol would return 0 for it with nothing left over.
  auto number = [](const std::string& text, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= 0 && value <= high;
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    long value = 0;
    const bool more = i + 1 < args.size();
    if (args[i] == "-o" && more) output = args[++i];
    else if (args[i] == "--binary") options.binary = 1;
    else if (args[i] == "--from" && more) {
      if (!ParseItem(args[++i], from)) return Usage(err);
    } else if (args[i] == "--to" && more) {
      if (!ParseItem(args[++i], to)) return Usage(err);
    } else if (args[i] == "--address" && more) {
      if (!number(args[++i], 127, value)) return Usage(err);
      options.address = static_cast<std::uint16_t>(value);
    } else if (args[i] == "--endpoint" && more) {
      if (!number(args[++i], 15, value)) return Usage(err);
      options.endpoint = static_cast<std::uint16_t>(value);
    } else if (args[i] == "--direction" && more) {
      const std::string d = args[++i];
      if (d == "either") options.direction = 1;
      else if (d == "out") options.direction = 2;
      else if (d == "in") options.direction = 3;
      else return Usage(err);
    } else if (trace.empty() && args[i].rfind("--", 0) != 0) trace = args[i];
    else return Usage(err);
  }
  // Both ends of the range are required here, unlike in Csv, and binary output needs a file
  // because the output stream gets only text.
  if (trace.empty() || from == kNoItem || to == kNoItem || (options.binary != 0 && output.empty())) return Usage(err);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(trace);
  if (!doc) return 1;
  if (!DecodeUsbLevels(*doc, 3)) {
    err << "The decoded levels could not be built\n";
    return 1;
  }
  // Ends given in reverse are put in order, so "--from 2:7 --to 2:3" exports 2:3 to 2:7. Indexes
  // of different levels count different things and cannot be compared, so such a pair stays as
  // given.
  if (ItemLevel(from) == ItemLevel(to) && ItemIndex(from) > ItemIndex(to)) std::swap(from, to);
  std::unique_ptr<platform::FileReplacement> replacement;
  // With -o the stream is set as either the binary or the text file of the options, never both.
  // Without it, append is set and the export comes back in text.
  if (!output.empty()) {
    replacement = CreateOutput(output, err);
    if (replacement == nullptr) return 1;
    (options.binary != 0 ? options.binaryFile : options.textFile) = replacement->Stream();
  } else {
    options.append = 1;
  }
  std::string text;
  const bool done = doc->ExportData(from, to, options, text);
  // Printed before the result is looked at, so text that the export left on failure still reaches
  // the user.
  out << text;
  // Nothing exported leaves the old file (or none) as it was.
  if (!done) return 1;
  // Reached only after a successful export; without -o there is no file to put in place.
  return replacement != nullptr ? CommitOutput(*replacement, err) : 0;
}

}  // namespace

bool IsExportCommand(const std::vector<std::string>& args) {
  // These names must stay in step with the branches of RunExportCommand, which answers a name it
  // does not know with the usage text.
  return !args.empty() && (args[0] == "csv" || args[0] == "export-text" || args[0] == "export-data");
}

int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
  if (args[0] == "csv") return Csv(args, err);
  if (args[0] == "export-text") return ExportText(args, err);
  if (args[0] == "export-data") return ExportDataCommand(args, out, err);
  return Usage(err);
}
