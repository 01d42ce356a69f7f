// The item data readers of the USB document layer: the data bytes behind a
// transaction, split transaction or transfer (as stored, in recorded bit
// order), the setup and data-stage bytes of the request around a packet (in
// bus order), and the packet-record header filled from raw recording words.
// The USB documents' CUsbTraceData operations call them. They read levels
// that are complete; GetRequestData waits for them (user-interface thread,
// pumping messages); the others run on any thread that may read the levels.
#pragma once

#include <cstdint>

#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CTraPool;
class CTraceEntity;
class CTraceRecordSource;
struct UsbRequestData;

namespace UsbItemData {

// Positions reader on the first child packet of the transaction that
// carries the data-packet mark (bit 31 of its unit-start mask); false when
// there is none.
bool FindDataPacket(const CTraPool& store, LevelItemId transaction, CTraceEntity* reader);

// Appends the data of the packet under reader, as the transaction record
// gives its length (at most 8 for a SETUP), at destination + offset; takes
// only limit - offset bytes when more would pass the limit and then answers
// true. offset grows by the bytes taken, which length receives.
bool ReadTransactionData(CTraceEntity* reader, std::uint8_t* destination, const std::uint8_t* record,
                         std::int32_t& offset, std::int32_t limit, std::int32_t& length);

// The data bytes of a transaction (all its data packet holds is answered,
// at most maximum copied), a split transaction (its high-speed
// transactions) or a transfer (its accepted and SETUP transactions, every
// transaction with all set); 0 for other levels.
std::int32_t ReadItemData(const CTraPool& store, CTraceRecordSource* source, LevelItemId item,
                          std::uint8_t* destination, std::int32_t maximum, bool all);

// The request around a packet: the data stage of its transfer (mode 0) or
// the setup of its transaction; false when there is none.
bool GetRequestData(CAnalyzerDoc& doc, UsbRequestData& request);

// Fills the flag byte and the time stamp of a packet record from two raw
// recording words.
void SetRecordHeader(std::uint8_t* record, std::uint32_t a, std::uint32_t b);

}  // namespace UsbItemData
