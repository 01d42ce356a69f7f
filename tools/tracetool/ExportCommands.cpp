#include "tools/tracetool/ExportCommands.h"

#include <cstdlib>
#include <memory>

#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CCsvRowWriter.h"
#include "documents/CUsbTraceFile.h"
#include "documents/UsbDataExport.h"
#include "packetkinds/CFieldNameTable.h"
#include "packetkinds/UsbFieldNameData.h"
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

bool ParseItem(const std::string& text, LevelItemId& item) {
  const std::size_t colon = text.find(':');
  const std::string levelText = colon == std::string::npos ? "0" : text.substr(0, colon);
  const std::string indexText = colon == std::string::npos ? text : text.substr(colon + 1);
  char* end = nullptr;
  const long level = std::strtol(levelText.c_str(), &end, 10);
  if (levelText.empty() || *end != '\0' || level < 0 || level > 29) return false;
  const unsigned long index = std::strtoul(indexText.c_str(), &end, 10);
  if (indexText.empty() || *end != '\0' || indexText[0] == '-' || index > kItemIndexMask) return false;
  item = MakeItemId(static_cast<int>(level), static_cast<std::uint32_t>(index));
  return true;
}

// The rows of a trace as a view with the default display options builds
// them, without a window: nothing hidden, every block expanded.
class ExportRowHost : public CTraceRowHost, public CUsbRowHost {
 public:
  ExportRowHost(CAnalyzerDoc& doc, CUsbTraceData& usb) : rowDocument_(doc, usb), doc_(doc) {}
  CTraceRowDocument* GetRowDocument() override { return &rowDocument_; }
  CDisplayOptions* GetDisplayOptions() override { return &options_; }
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
  ExportRowHost host(*doc, *usb);
  std::FILE* file = std::fopen(output.c_str(), "wb");
  if (file == nullptr) {
    err << "File " << output << " cannot be created\n";
    return 1;
  }
  if (transactions) {
    // Transaction rows with the transaction columns.
    CTraPool* store = doc->GetStore();
    const std::uint32_t count = store ? store->GetItemCount(1) : 0;
    std::uint32_t a = 0, b = count ? count - 1 : 0;
    if (from != kNoItem) {
      if (ItemLevel(from) != 1 || ItemLevel(to) != 1) {
        std::fclose(file);
        return Usage(err);
      }
      a = ItemIndex(from);
      b = std::min<std::uint32_t>(ItemIndex(to), b);
    }
    CCsvRowWriter writer(CCsvRowWriter::TransactionColumns());
    writer.ResetValuesToCaptions();
    writer.WriteRow(file);
    for (std::uint32_t i = a; count != 0 && i <= b; ++i) {
      std::unique_ptr<CTraceLine> row = host.MakeRow(MakeItemId(1, i));
      if (!row) continue;
      writer.ClearValues();
      FillCsvColumns(writer, *row);
      writer.WriteRow(file);
    }
  } else {
    std::int64_t first = 0, last = static_cast<std::int64_t>(packets) - 1;
    if (from != kNoItem && !PacketRangeOf(doc->GetStore(), from, to, &first, &last)) {
      std::fclose(file);
      err << "Specified range is empty\n";
      return 1;
    }
    last = std::min<std::int64_t>(last, static_cast<std::int64_t>(packets) - 1);
    CExportPacketRecords records(*doc, first, last);
    WritePacketRowsCsv(
        file, first, last, [&host, &records](LevelItemId item) { return host.MakePacketRow(item, records); }, {},
        nullptr);
  }
  return std::fclose(file) == 0 ? 0 : 1;
}

int ExportText(const std::vector<std::string>& args, std::ostream& err) {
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
  std::FILE* file = std::fopen(args[3].c_str(), "wb");
  if (file == nullptr) {
    err << "File " << args[3] << " cannot be created\n";
    return 1;
  }
  const LevelItemId first = MakeItemId(0, 0);
  const LevelItemId last = MakeItemId(0, packets ? packets - 1 : 0);
  if (packets != 0)
    WriteRowsText(
        file, doc->GetPathName(), first, last, first, last,
        [packets](LevelItemId item) {
          return ItemIndex(item) + 1 < packets ? MakeItemId(0, ItemIndex(item) + 1) : kNoItem;
        },
        [&host](LevelItemId item) { return host.MakeRow(item); }, nullptr);
  return std::fclose(file) == 0 ? 0 : 1;
}

// The data export of a transfer range: hex text with header lines on the
// output stream (or in a text file), or the bytes into a binary file.
int ExportDataCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string trace, output;
  LevelItemId from = kNoItem, to = kNoItem;
  UsbExportOptions options;
  options.address = 0;
  options.endpoint = 128;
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
  if (trace.empty() || from == kNoItem || to == kNoItem || (options.binary != 0 && output.empty())) return Usage(err);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(trace);
  if (!doc) return 1;
  if (!DecodeUsbLevels(*doc, 3)) {
    err << "The decoded levels could not be built\n";
    return 1;
  }
  if (ItemLevel(from) == ItemLevel(to) && ItemIndex(from) > ItemIndex(to)) std::swap(from, to);
  std::FILE* file = nullptr;
  if (!output.empty()) {
    file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
      err << "File " << output << " cannot be created\n";
      return 1;
    }
    (options.binary != 0 ? options.binaryFile : options.textFile) = file;
  } else {
    options.append = 1;
  }
  std::string text;
  const bool done = doc->ExportData(from, to, options, text);
  out << text;
  if (file != nullptr && std::fclose(file) != 0) {
    err << "File " << output << " cannot be written\n";
    return 1;
  }
  return done ? 0 : 1;
}

}  // namespace

bool IsExportCommand(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "csv" || args[0] == "export-text" || args[0] == "export-data");
}

int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
  if (args[0] == "csv") return Csv(args, err);
  if (args[0] == "export-text") return ExportText(args, err);
  if (args[0] == "export-data") return ExportDataCommand(args, out, err);
  return Usage(err);
}
