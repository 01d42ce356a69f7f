/*
 * Builds a trace's summary report or its error report file after decoding the trace up to level 3.
 * For the summary, the packet range is fitted to the trace, the document fills the report's
 * tables, and these are printed as tab-separated rows and, if asked for, saved as HTML too. Here
 * args[0] is the command's name and selects between the two.
 */
#include "tools/tracetool/ReportCommands.h"

#include <charconv>
#include <memory>

#include "documents/CReport.h"
#include "documents/CUsbTraceFile.h"
#include "platform/core/File.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

const char kReportUsage[] =
    "usage: tracetool report TRACE [--from P --to Q] [--html OUT.html]\n"
    "       tracetool error-report TRACE -o OUT.txt\n";

// Accepts the whole text or nothing: "12x", "+5", "-5" and numbers beyond 32 bits are refused. A
// refused text may still have changed value, so callers must give up on false.
bool ParseIndex(const std::string& text, std::int32_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

void PrintRow(std::ostream& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) out << (i ? "\t" : "") << cells[i];
  out << "\n";
}

int PrintReport(const std::string& path, std::int32_t from, std::int32_t to, const std::string& html,
                std::ostream& out, std::ostream& err) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return 1;
  if (!DecodeUsbLevels(*doc, 3)) {
    err << "The decoded levels could not be built\n";
    return 1;
  }
  const std::int32_t packets = static_cast<std::int32_t>(doc->GetLevelItemCount(0));
  // A negative bound means not given. With 100 packets, a last packet of 250 becomes 99, while a
  // first packet of 120 then leaves an empty range and is refused. A trace without packets passes,
  // so its tables are still printed.
  if (from < 0) from = 0;
  if (to < 0 || to >= packets) to = packets - 1;
  if (from > to && packets > 0) {
    err << "The range is empty\n";
    return 1;
  }
  // As the trace report frame builds it: the errors, then the traffic
  // summary; every table filled; shown in id order.
  CReport report(doc->GetTitle(), 512);
  doc->FillErrorSummary(report, from, to, nullptr);
  doc->BuildTrafficSummaryTables(report);
  report.SortById();
  for (CReportTable* table : report.GetTables()) {
    // Tables that already have rows are left alone, so none is filled twice.
    if (table->rows.empty()) doc->FillTrafficSummaryTable(table->id, report, from, to, nullptr);
  }
  for (const CReportTable* table : report.GetTables()) {
    out << "table\t" << table->id << "\t" << table->GetFullName() << "\n";
    // Without a caption row the table's message stands in for the whole table.
    if (table->captionRow == nullptr) {
      out << table->emptyMessage << "\n";
      continue;
    }
    std::vector<std::string> cells;
    for (const CReportCaptionCell* cell : table->captionRow->cells) cells.push_back(cell->text);
    PrintRow(out, cells);
    for (const CReportRow* row : table->rows) {
      cells.clear();
      for (const CReportCell* cell : row->cells) cells.push_back(cell->text);
      PrintRow(out, cells);
    }
  }
  // An empty result counts as failure; the tables have been printed by then.
  if (!html.empty() && report.SaveToTempFile(html).empty()) return 1;
  return 0;
}

int WriteErrorReportFile(const std::string& path, const std::string& target, std::ostream& err) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return 1;
  DecodeUsbLevels(*doc, 3);
  try {
    doc->WriteErrorReport(target);
  } catch (const platform::FileException&) {
    err << "Unable to save Error Report\n";
    return 1;
  }
  return 0;
}

}  // namespace

int RunReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) {
    err << kReportUsage;
    return 2;
  }
  const std::string& trace = args[1];
  if (args[0] == "error-report") {
    if (args.size() != 4 || args[2] != "-o") {
      err << kReportUsage;
      return 2;
    }
    return WriteErrorReportFile(trace, args[3], err);
  }
  std::int32_t from = -1, to = -1;
  bool haveFrom = false, haveTo = false;
  std::string html;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    // The value is parsed within the condition, so a bad number falls through to the usage message
    // like an unknown option.
    if (args[i] == "--from" && hasValue && ParseIndex(args[i + 1], from)) {
      haveFrom = true;
      ++i;
    } else if (args[i] == "--to" && hasValue && ParseIndex(args[i + 1], to)) {
      haveTo = true;
      ++i;
    } else if (args[i] == "--html" && hasValue) {
      html = args[++i];
    } else {
      err << kReportUsage;
      return 2;
    }
  }
  // The bounds come as a pair or not at all.
  if (haveFrom != haveTo) {
    err << kReportUsage;
    return 2;
  }
  return PrintReport(trace, from, to, html, out, err);
}
