// The trace document's descriptions of itself: the file information text,
// the "Errors" table of the trace report, the error report file and the
// error-type queries of the trace view and the graphs.
#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "device/CCoreRecOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CHardwareDescription.h"
#include "documents/CDocJobThread.h"
#include "documents/CErrorIndex.h"
#include "documents/CReport.h"
#include "documents/CReportCellEvents.h"
#include "documents/CTraceFile.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/Text.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"

namespace {

constexpr std::int32_t kErrorsTableId = 32000;
constexpr std::int32_t kErrorsColorId = 102;
constexpr std::int32_t kErrorsIcon = 274;
// Limit in bytes for the information text. ShowFileInformation applies it once, at its end, so
// what was appended last is lost first.
constexpr std::size_t kInfoTextLimit = 16383;
// The bar stands after seven underscores, in the same column as in the lines WriteErrorSection
// builds, so rules and level lines join up.
constexpr const char* kRule = "\n_______|_______________________________________________________________________\n";

std::string ApplicationName() {
  const std::string& name = platform::ProgramName();
  return name.empty() ? std::string("USBVantix") : name;
}

// The stored entries of a row as item handles.
std::vector<LevelItemId> EntriesOf(const CGrowableIntBlock& block) {
  std::vector<LevelItemId> out;
  out.reserve(block.Count());
  for (std::uint32_t i = 0; i < block.Count(); ++i) out.push_back(static_cast<LevelItemId>(block[i]));
  return out;
}

}  // namespace

// ---- file information ---------------------------------------------------------------

void CAnalyzerDoc::ShowFileInformation(std::string& text) {
  // An assignment, not an append: whatever the caller had in the string is dropped.
  text = platform::StrFormat("File name :   %s\r\n", GetTitle().c_str());
  if (header_ && header_->GetTraceKind() == 2) text += GetConversionOriginText();
  // Zero stands for "no recording time" and also covers a document without a header; the line is
  // then left out.
  const std::uint32_t recorded = header_ ? header_->GetU32(TraceHeaderField::kRecordingTime) : 0;
  if (recorded != 0) {
    const std::time_t t = static_cast<std::time_t>(recorded);
    std::tm local{};
    localtime_r(&t, &local);
    char when[128] = {};
    std::strftime(when, sizeof when, "%A, %B %d, %Y  %H:%M:%S", &local);
    text += platform::StrFormat("Trace occurred :   %s\r\n", when);
  }
  if (header_) {
    const std::string itemWord = platform::ToLower(GetActiveLevelDescriptor().shortNames[0]);
    // The item word falls back to "packet" when the active level descriptor has no short name for
    // its first level.
    CTraceFile::FormatHeaderInfo(*header_, text, itemWord.empty() ? "packet" : itemWord, true, hardware_ != nullptr);
  }
  // A system of several units describes itself in place of the header's
  // analyzer lines.
  if (hardware_) text += hardware_->GetInfoText();
  AppendRunInfoText(text);
  text += platform::StrFormat("\r\nNumber of markers :   %d\r\n\r\n", GetMarkerCount());
  // Without a header the kind is 0, so the recording options are still summarised if there are
  // any. Kind 2 gets neither sentence nor summary here, having had its conversion text near the
  // top.
  const int kind = header_ ? header_->GetTraceKind() : 0;
  if (kind == 1) {
    text += IsGeneratorDocument() ? "This is a " + ApplicationName() + " Generator Text File."
                                  : "This file was converted from " + ApplicationName() + " Generator Text File.";
  } else if (kind != 2 && recordingOptions_) {
    recordingOptions_->GetSummaryText(text);
  }
  text += GetFileInfoText();
  if (text.size() > kInfoTextLimit) text.resize(kInfoTextLimit);
}

// ---- the comment -----------------------------------------------------------------------

std::string CAnalyzerDoc::GetComment() const {
  if (!header_) return {};
  // Only trailing blanks and tabs are stripped below; leading ones and line breaks stay.
  std::string text = header_->GetText(TraceHeaderField::kComment, 128);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

void CAnalyzerDoc::SetComment(const std::string& text) {
  if (!header_) return;
  // The field keeps its terminating zero; a character is never cut in two.
  std::size_t n = std::min<std::size_t>(text.size(), 127);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // With 130 bytes of text and a two-byte character at offsets 126 and 127, n starts at 127, finds
  // a continuation byte there and steps back to 126, so the whole character is dropped.
  header_->SetText(TraceHeaderField::kComment, 128, text.substr(0, n));
  WriteHeader(false);
}

// ---- the error types of an item -------------------------------------------------------

std::string CAnalyzerDoc::GetErrorTypeNames(LevelItemId item) const {
  std::string names;
  if (!errorIndex_ || errorIndex_->GetTypeTable() == nullptr) return names;
  const ErrorTypeTable& types = *errorIndex_->GetTypeTable();
  // The table and the type count may differ, so the smaller one bounds the loop. A zero key is
  // skipped here, whereas the report loops below stop at the first one.
  const std::size_t n = std::min<std::size_t>(types.size(), static_cast<std::size_t>(errorIndex_->GetTypeCount()));
  for (std::size_t i = 0; i < n; ++i) {
    if (types[i].key != 0 && errorIndex_->ContainsItem(types[i].key, item)) names += types[i].name;
  }
  return names;
}

// ---- the "Errors" table ------------------------------------------------------------------

int CAnalyzerDoc::FillErrorSummary(CReport& report, std::int32_t, std::int32_t, const void*) {
  // These tests come before anything is added, so a return of 0 leaves the report untouched, and
  // the index and its type table can be used freely below.
  if (CountItemsInAppLevels() == 0 || !errorIndex_ || errorIndex_->GetTypeTable() == nullptr) return 0;
  CReportTable* table = CReportTable::WithColorId(kErrorsTableId, 1, "Errors", 0, kErrorsColorId, 0);
  table->icon = kErrorsIcon;
  report.AddTable(table);

  // Captions and row cells must match in number. Three channels give Type, three channel columns
  // and Total, five in all. A single channel gets no column of its own: its one cell lands under
  // Total, and the extra total cell is left out.
  const int channels = GetChannelCount();
  auto* caption = new CReportCaptionRow;
  caption->AddCell(new CReportCaptionCell("Type", CReportCaptionCell::kAscending, CReportCaptionCell::kLeft, 0));
  if (channels > 1) {
    for (int c = 0; c < channels; ++c) {
      caption->AddCell(
          new CReportCaptionCell(GetChannelName(c), CReportCaptionCell::kAscending, CReportCaptionCell::kRight, 0));
    }
  }
  caption->AddCell(new CReportCaptionCell("Total", CReportCaptionCell::kAscending, CReportCaptionCell::kRight, 1));
  table->SetCaptionRow(caption);

  ReportEventView* view = report.GetEventView();
  const LevelMask complete = GetCompleteLevels();
  const ErrorTypeTable& types = *errorIndex_->GetTypeTable();
  CDocJobThread* jobs = GetJobThread();
  JobStatus decodeStatus;
  // Decoding counts as running only if job slot 0 delivers a status and its value is below 100. It
  // affects nothing but the wording of cells without a count.
  const bool decoding = jobs != nullptr && jobs->GetSlotCount() > 0 && jobs->GetSlot(0).GetStatus(decodeStatus) &&
                        decodeStatus.value < 100;
  std::int32_t order = 0;
  for (const ErrorTypeInfo& type : types) {
    if (type.key == 0) break;
    auto* row = new CReportRow;
    row->AddCell(new CReportCell(type.name, order++, nullptr, 0));
    std::int64_t total = 0;
    // Gathers the entry lists of the channels for the Total cell. It ends up either in that cell
    // or deleted further down.
    CReportCellListEvents* totalFinder = channels > 1 ? new CReportCellListEvents(view, this) : nullptr;
    bool totalKnown = true;
    for (int c = 0; c < channels; ++c) {
      const int r = GetErrorChannelIndex(c);
      if (r < 0) {
        // A channel without a row in the index still gets a cell, otherwise later columns would
        // shift left.
        row->AddCell(new CReportCell(0, nullptr, 0));
        continue;
      }
      const ErrorIndexRow* w = nullptr;
      // Rows are matched by key, not by the type's position in the table; if several match, the
      // last one wins.
      for (int t = 0; t < errorIndex_->GetTypeCount(); ++t) {
        const ErrorIndexRow* candidate = errorIndex_->GetRow(t, r);
        if (candidate != nullptr && candidate->typeKey == type.key) w = candidate;
      }
      // What remains are the levels of this type on this channel that are not yet complete. None
      // left: count and navigation. Some left but occurrences is not -1: the count alone.
      // Otherwise, or with no row at all, a text replaces the number.
      LevelMask pending = errorIndex_->GetTypeLevelMask(type.key, r);
      pending.Exclude(complete);
      if (w != nullptr && (pending.IsEmpty() || w->occurrences != -1)) {
        // The stored entries, which the finder walks (an error type that
        // occurred more often than the index keeps shows what it keeps).
        const auto count = static_cast<std::int32_t>(w->Entries().Count());
        CReportEventFinder* finder = nullptr;
        if (pending.IsEmpty()) {
          // A copy of the entries, shared by the channel's finder and the total's finder, so
          // neither depends on the other's lifetime.
          auto list = std::make_shared<const std::vector<LevelItemId>>(EntriesOf(w->Entries()));
          if (totalFinder != nullptr) totalFinder->AddEventList(list);
          finder = new CReportCellDataEvents(view, this, list);
        }
        row->AddCell(new CReportCell(count, finder, 0));
        total += count;
      } else {
        totalKnown = false;
        // Tests bits 1 to 3 of the type's level mask. A type with only bit 0 set never shows the
        // decoding text.
        const bool decodedLevels = (type.levels.Bits() & 0xE) != 0;
        row->AddCell(new CReportCell(decoding && decodedLevels ? "Decoding, please wait" : "Enable level to view errors",
                                     -1, nullptr, 0));
      }
    }
    if (channels > 1) {
      std::string navigation;
      // Channels counted without a finder add to the total but not to the finder. With a total of
      // 10 and 7 events in the finder, the cell carries "of 7".
      if (totalFinder != nullptr && totalFinder->GetEventCount() < total)
        navigation = platform::StrFormat("of %ld", static_cast<long>(totalFinder->GetEventCount()));
      CReportEventFinder* finder = totalFinder;
      // An empty finder would offer navigation that leads nowhere, so it is deleted and the cell
      // gets none.
      if (totalFinder != nullptr && totalFinder->GetEventCount() == 0) {
        delete totalFinder;
        finder = nullptr;
      }
      (void)totalKnown;
      row->AddCell(new CReportCell(static_cast<std::int32_t>(total), finder, 0, navigation));
    }
    table->AddRow(row);
  }
  return 1;
}

// ---- the error report ------------------------------------------------------------------------

void CAnalyzerDoc::WriteErrorSection(std::string& out, const std::string& title,
                                     const std::vector<LevelItemId>& entries, LevelMask levels) {
  out += kRule;
  // The number covers all entries, including those whose level is not in the mask and which are
  // therefore not listed below.
  out += platform::StrFormat("%s (%d):", title.c_str(), static_cast<int>(entries.size()));
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
  for (LevelMaskIterator it(levels, false); it.level != -1; LevelMaskNext(it)) {
    const std::string levelText = platform::StrFormat(" %s: ", descriptor.GetPluralName(it.level).c_str());
    out += "\n_______|" + levelText;
    // Tracks the current column: 8 is the length of the underscores and bar, without the line
    // break.
    std::size_t k = 8 + levelText.size();
    for (LevelItemId item : entries) {
      // The whole list is scanned once per level. An entry equal to kNoItem has no level of its
      // own; it is listed under level 0, with index -1.
      if (item == kNoItem ? it.level != 0 : static_cast<int>(ItemLevel(item)) != it.level) continue;
      const long index = item == kNoItem ? -1L : static_cast<long>(ItemIndex(item));
      const std::string s = platform::StrFormat(" %ld,", index);
      // Lines hold at most 79 characters. At k = 76 the piece " 12," would reach 80, so a new line
      // starts with k = 10, the bar plus two blanks, and k becomes 14.
      if (k + s.size() > 79) {
        out += "\n_______|  ";
        k = 10;
      }
      out += s;
      k += s.size();
    }
  }
}

// Builds the text with bare line feeds; WriteErrorReport turns them into CR LF pairs.
std::string CAnalyzerDoc::FormatErrorReport() {
  std::string out = "\n   Error report for " + GetTraceFileName() + " recording file.\n";
  if (errorIndex_ && errorIndex_->GetTypeTable() != nullptr) {
    const int channels = GetChannelCount();
    for (const ErrorTypeInfo& type : *errorIndex_->GetTypeTable()) {
      if (type.key == 0) break;
      for (int c = 0; c < channels; ++c) {
        const int r = GetErrorChannelIndex(c);
        // Unlike the table, which shows 0, the report leaves out a channel that has no index row.
        if (r < 0) continue;
        std::string title = type.name;
        const std::string channelName = GetChannelName(c);
        if (!channelName.empty()) title += " on channel " + channelName;
        // Entries are not tested for being empty, so a type without any still gets its heading
        // with "(0):".
        WriteErrorSection(out, title, EntriesOf(errorIndex_->FindEntry(type.key, r)),
                          errorIndex_->GetTypeLevelMask(type.key, r));
      }
    }
  }
  out += kRule;
  return out;
}

void CAnalyzerDoc::WriteErrorReport(const std::string& path) {
  // The target is checked before the report is made; the old file stays
  // until the new one is complete.
  platform::FileReplacement file(path);
  std::string text = FormatErrorReport();
  std::string crlf;
  // Reserves room for about one line break per 40 characters. This is only an estimate; the string
  // grows if there are more.
  crlf.reserve(text.size() + text.size() / 40);
  for (char c : text) {
    // Relies on the text having no carriage returns before its line feeds, since each line feed
    // gets one here.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  file.Write(crlf);
  file.Commit();
}
