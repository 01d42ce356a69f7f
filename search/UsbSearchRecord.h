// The search's view of the record a record accessor has loaded: what the
// search and hiding walks hand the search options for each packet. The
// owner's thread.
#pragma once

#include "search/SearchTrace.h"

class CTraceEntity;

// The accessor's loaded record as a SearchRecord of that trace: the payload
// from byte 10 on, never past the record (missing when the record has none),
// and the record's channel (0 or 1, asked of the accessor when a test reads
// it: the record is used while the accessor holds it).
SearchRecord MakeSearchRecord(CTraceEntity& entity, SearchTrace* trace);
