// The rows that USB trace documents make for their trace views: a packet
// row over its own record reader for a packet or bus condition (level 0), a
// transaction-level row for an item of any other level, each with the
// item's marker flag and channel. The documents' library cannot make rows
// (they are window objects), so it calls the factory installed here.
// User-interface thread.
#pragma once

#include <memory>

#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CTraceEntity;
class CTraceLine;

CTraceLine* CreateUsbTraceRow(CAnalyzerDoc& document, LevelItemId item);
// The row of a packet (level 0) over a reader already on its record, which
// the row takes; without a reader, or for a generator document, the row
// CreateUsbTraceRow makes.
CTraceLine* CreateUsbPacketRow(CAnalyzerDoc& document, LevelItemId item, std::unique_ptr<CTraceEntity> reader);
// Makes CreateUsbTraceRow the documents' row factory.
void InstallUsbTraceRowFactory();
