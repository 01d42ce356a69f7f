/*
 * Writes ranges of trace rows as CSV or plain text and works out the base unit for printing. The
 * row writers walk a range, have makeRow build one row at a time, count what they write and stop
 * on a cancel. PacketRangeOf turns items of higher levels into the packet numbers the CSV writers
 * take. CExportPacketRecords reads through a cache that moves forwards, so packets have to be
 * asked for in ascending order.
 */
#include "traceview/TraceRowExport.h"

#include "documents/CAnalyzerDoc.h"
#include "documents/CCsvRowWriter.h"
#include "platform/core/Text.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CRecordReadCache.h"
#include "trace/CTraPool.h"
#include "trace/CTraceEntity.h"
#include "trace/ProgressReporter.h"
#include "traceview/CCell.h"
#include "traceview/CTraceLine.h"

const char kTextExportSeparator[] = "\n_______|_______________________________________________________________________";

namespace {

void Put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// Lines of a text export end as a text-mode file ends them.
std::string CrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A break that already has its carriage return stays as it is: "a\nb\r\nc" becomes
    // "a\r\nb\r\nc". The look back reads the input, and i == 0 keeps it off the front of the
    // string.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

CExportPacketRecords::CExportPacketRecords(CAnalyzerDoc& document, std::int64_t firstPacket, std::int64_t lastPacket)
    : document_(document), last_(static_cast<std::int32_t>(lastPacket)) {
  // A negative or reversed range leaves cache_ null, and ReaderOf then answers null for each
  // packet.
  if (firstPacket >= 0 && firstPacket <= lastPacket) {
    cache_ = std::make_unique<CRecordReadCache>(&document_, static_cast<std::int32_t>(firstPacket), last_, 0);
  }
}

CExportPacketRecords::~CExportPacketRecords() = default;

std::unique_ptr<CTraceEntity> CExportPacketRecords::ReaderOf(LevelItemId packet) {
  if (cache_ == nullptr || ItemLevel(packet) != 0) return nullptr;
  const auto index = static_cast<std::int32_t>(ItemIndex(packet));
  // Checked before the loop: a packet past the range would otherwise run the cache to its end and
  // lose the packets still to come.
  if (index > last_) return nullptr;
  // Forwards to the packet, run after run (hidden packets are passed over).
  while (!cache_->IsExhausted() && cache_->GetCurrentRecord() != nullptr &&
         static_cast<std::int32_t>(ItemIndex(cache_->GetCurrentHandle())) < index) {
    if (cache_->Advance() == 0) {
      // The next run goes into the same buffer.
      auto next = std::make_unique<CRecordReadCache>(nullptr, 0, 0, 0);
      // Has to come before the assignment, which destroys the old cache that the next run
      // continues from.
      next->ContinueFrom(*cache_);
      cache_ = std::move(next);
    }
  }
  // The cursor may stand beyond the packet asked for. If packet 7 is passed over, it stops at 8:
  // the call for 7 answers null, and a later call for 8 still finds its record.
  const std::uint8_t* record = cache_->IsExhausted() ? nullptr : cache_->GetCurrentRecord();
  if (record == nullptr || cache_->GetCurrentHandle() != packet) return nullptr;
  std::unique_ptr<CTraceEntity> reader = document_.CreateLevelReader(0);
  // The run holds the next record's header behind this one, as a reader's
  // own read would.
  if (reader != nullptr) reader->AttachRecord(record, cache_->GetCurrentLength(), packet);
  return reader;
}

void FillCsvColumns(CCsvRowWriter& writer, CTraceLine& row) {
  std::string caption, value;
  row.ForEachCell([&](CCell& cell) {
    cell.GetCaption(caption);
    cell.GetValueText(value);
    writer.SetValueFromCell(caption, value);
  });
}

bool PacketRangeOf(const CTraPool* store, LevelItemId first, LevelItemId last, std::int64_t* firstPacket,
                   std::int64_t* lastPacket) {
  if (first == kNoItem || last == kNoItem) return false;
  // A packet is its own first and last leaf, so a range of packets needs no store.
  LevelItemId a = first, b = last;
  if (ItemLevel(first) != 0) {
    if (store == nullptr) return false;
    a = GetFirstLeafOfItem(*store, first);
  }
  if (ItemLevel(last) != 0) {
    if (store == nullptr) return false;
    b = store->GetLastLeaf(last);
  }
  if (a == kNoItem || b == kNoItem) return false;
  *firstPacket = ItemIndex(a);
  *lastPacket = ItemIndex(b);
  return *firstPacket <= *lastPacket;
}

std::int64_t WritePacketRowsCsv(std::FILE* out, std::int64_t firstPacket, std::int64_t lastPacket,
                                const ExportRowMaker& makeRow, const std::function<bool(LevelItemId)>& hidden,
                                ProgressReporter* progress) {
  CCsvRowWriter writer(CCsvRowWriter::PacketColumns());
  // The captions go in as values, so the header line passes through the same WriteRow as the rows.
  writer.ResetValuesToCaptions();
  writer.WriteRow(out);
  if (progress)
    progress->Begin("Exporting to text...", true, static_cast<std::uint32_t>(lastPacket - firstPacket), nullptr);
  std::int64_t rows = 0;
  for (std::int64_t i = firstPacket; i <= lastPacket; ++i) {
    const LevelItemId item = MakeItemId(0, static_cast<std::uint32_t>(i));
    // Asked before makeRow, so no row is built for a hidden packet; an empty function hides
    // nothing.
    if (!hidden || !hidden(item)) {
      if (std::unique_ptr<CTraceLine> row = makeRow(item)) {
        writer.ClearValues();
        FillCsvColumns(writer, *row);
        writer.WriteRow(out);
        ++rows;
      }
    }
    if (progress && progress->Advance(1)) break;  // cancelled
  }
  if (progress) progress->End();
  return rows;
}

std::int64_t WriteTransactionRowsCsv(std::FILE* out, const CTraPool& store, std::int64_t firstPacket,
                                     std::int64_t lastPacket, const ExportRowMaker& makeRow,
                                     const std::function<bool(LevelItemId)>& hidden, ProgressReporter* progress) {
  CCsvRowWriter writer(CCsvRowWriter::TransactionColumns());
  writer.ResetValuesToCaptions();
  writer.WriteRow(out);
  if (progress)
    progress->Begin("Exporting to text...", true, static_cast<std::uint32_t>(lastPacket - firstPacket), nullptr);
  std::int64_t rows = 0;
  auto write = [&](LevelItemId item) {
    if (hidden && hidden(item)) return;
    if (std::unique_ptr<CTraceLine> row = makeRow(item)) {
      writer.ClearValues();
      FillCsvColumns(writer, *row);
      writer.WriteRow(out);
      ++rows;
    }
  };
  for (std::int64_t i = firstPacket; i <= lastPacket; ++i) {
    const LevelItemId packet = MakeItemId(0, static_cast<std::uint32_t>(i));
    // If packets 5 to 7 form a transaction and the range starts at 6, packet 6 writes it through i
    // == firstPacket, while 7 matches neither test and writes nothing. A range from 5 writes it
    // once, at 5.
    const LevelItemId parent = store.GetParent(packet);
    if (parent == kNoItem) {
      write(packet);
    } else if (ItemLevel(parent) == 1 && (GetFirstLeafOfItem(store, parent) == packet || i == firstPacket)) {
      write(parent);
    }
    if (progress && progress->Advance(1)) break;  // cancelled
  }
  if (progress) progress->End();
  return rows;
}

std::int64_t WriteRowsText(std::FILE* out, const std::string& path, LevelItemId first, LevelItemId last,
                           LevelItemId start, LevelItemId end, const std::function<LevelItemId(LevelItemId)>& nextUnit,
                           const ExportRowMaker& makeRow, ProgressReporter* progress,
                           const std::function<void()>& betweenRows) {
  const CLevelDescriptor& levels = GetActiveLevelDescriptor();
  std::string head = platform::StrFormat("  File %s.\n", path.c_str());
  head += platform::StrFormat("  From %s #%i to %s #%i.\n\n", levels.GetLevelName(ItemLevel(first)).c_str(),
                              ItemIndex(first), levels.GetLevelName(ItemLevel(last)).c_str(), ItemIndex(last));
  head += levels.GetLevelName(0) + "#" + kTextExportSeparator;
  Put(out, CrLf(head));
  std::int64_t rows = 0;
  for (LevelItemId item = start; item != kNoItem; item = nextUnit(item)) {
    if (std::unique_ptr<CTraceLine> row = makeRow(item)) {
      std::string text;
      row->WriteText(text);
      text += kTextExportSeparator;
      Put(out, CrLf(text));
      ++rows;
    }
    // Tested after the row is written, so end itself is included, and neither betweenRows nor
    // nextUnit runs after it.
    if (item == end) break;
    if (betweenRows) betweenRows();
    if (progress && progress->Advance(1) != 0) break;  // cancelled
  }
  return rows;
}

// The term 4 * d takes off what ComputeZoomMetrics adds when printing, 4 per level, at the top
// level of each zoom band (1, 4, 8, 10). With 4800 dots at zoom 4, w is 4729, c 16 and d 4: 18916
// / 282 is 67.08, less 4 and 16 is 47.08, cut to 47.
int PrintBaseUnit(int horizontalResolution, int zoom) {
  const int w = horizontalResolution - 71;
  const int c = zoom < 2 ? 24 : zoom <= 4 ? 16 : zoom <= 8 ? 8 : 4;
  const int d = zoom < 2 ? 1 : zoom <= 4 ? 4 : zoom <= 8 ? 8 : 10;
  return static_cast<int>(w * 4.0 / (15 * c + 42) - 4.0 - 4 * d);
}
