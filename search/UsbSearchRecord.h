// The search's view of the record a USB record accessor has loaded: what the
// walk hands the search options for each packet. The owner's thread.
#pragma once

#include "search/SearchTrace.h"

class CUsbPacketEntity;

// The accessor's loaded record as a SearchRecord of that trace (the payload
// is missing when the record has none).
SearchRecord MakeSearchRecord(CUsbPacketEntity& entity, SearchTrace* trace);
