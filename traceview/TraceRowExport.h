// The exports of a range of trace rows: CSV lines of packet rows (one row
// per packet, hidden packets left out, cells matched to the columns by
// caption) and the text of the shown rows in the layout of the screen. The
// rows are built one at a time by the caller's row maker (a view's rows, or
// rows of a headless host for the developer tool). User-interface thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CRecordReadCache;
class CTraPool;
class CTraceEntity;
class CTraceLine;
class ProgressReporter;

class CCsvRowWriter;

using ExportRowMaker = std::function<std::unique_ptr<CTraceLine>(LevelItemId)>;

// The packets of an export, read in runs through the read cache (one file
// read a run instead of one a row) and handed out in ascending order.
class CExportPacketRecords {
 public:
  CExportPacketRecords(CAnalyzerDoc& document, std::int64_t firstPacket, std::int64_t lastPacket);
  ~CExportPacketRecords();
  // A reader on the packet's record where the run holds it: valid until
  // the next call. Null for a packet outside the range or before one
  // asked for already (the caller then reads it on its own).
  std::unique_ptr<CTraceEntity> ReaderOf(LevelItemId packet);

 private:
  CAnalyzerDoc& document_;
  std::int32_t last_;
  std::unique_ptr<CRecordReadCache> cache_;
};

// Lets every cell of the row fill the writer's column of its caption (the
// short caption where the cell has one).
void FillCsvColumns(CCsvRowWriter& writer, CTraceLine& row);

// The separator line after every row of the text export.
extern const char kTextExportSeparator[];

// The packet range of an item range: the first packet of first and the last
// leaf of last (a store is needed above the packet level).
bool PacketRangeOf(const CTraPool* store, LevelItemId first, LevelItemId last, std::int64_t* firstPacket,
                   std::int64_t* lastPacket);

// Writes the header line of the packet columns and one line per packet of
// the range that hidden() does not refuse; stops when the progress reporter
// is cancelled (the caller keeps or drops what was written). Returns the rows written.
std::int64_t WritePacketRowsCsv(std::FILE* out, std::int64_t firstPacket, std::int64_t lastPacket,
                                const ExportRowMaker& makeRow, const std::function<bool(LevelItemId)>& hidden,
                                ProgressReporter* progress);

// With transactions shown: the header line of the transaction columns, then
// per packet of the range, the row of its transaction at the transaction's
// first packet (or at the first packet of the range, so that a range that
// starts inside a transaction writes it once), or the packet's own row when
// it belongs to no transaction. hidden() refuses rows as above.
std::int64_t WriteTransactionRowsCsv(std::FILE* out, const CTraPool& store, std::int64_t firstPacket,
                                     std::int64_t lastPacket, const ExportRowMaker& makeRow,
                                     const std::function<bool(LevelItemId)>& hidden, ProgressReporter* progress);

// Writes the header of the text export of the document at path over
// first..last, then the rows of the units that nextUnit walks from start up
// to and with end (nextUnit answers kNoItem past the last), one progress
// unit a row; stops when the progress says the user cancelled. Returns the
// rows written.
std::int64_t WriteRowsText(std::FILE* out, const std::string& path, LevelItemId first, LevelItemId last,
                           LevelItemId start, LevelItemId end, const std::function<LevelItemId(LevelItemId)>& nextUnit,
                           const ExportRowMaker& makeRow, ProgressReporter* progress,
                           const std::function<void()>& betweenRows = {});

// The base unit of printed rows for a printer's horizontal resolution (dots
// across) and the display options' zoom level.
int PrintBaseUnit(int horizontalResolution, int zoom);
