// The rows that USB trace documents make for their trace views: a packet
// row over its own record reader for a packet or bus condition (level 0), a
// transaction-level row for an item of any other level, each with the
// item's marker flag and channel. The documents' library cannot make rows
// (they are window objects), so it calls the factory installed here.
// User-interface thread.
#pragma once

#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CTraceLine;

CTraceLine* CreateUsbTraceRow(CAnalyzerDoc& document, LevelItemId item);
// Makes CreateUsbTraceRow the documents' row factory.
void InstallUsbTraceRowFactory();
