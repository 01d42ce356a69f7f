// What a record accessor needs of the document that holds its records: the
// record bytes and size-table word of an item, and the trace facts that
// decide how a USB record is laid out and timed. The trace document
// implements it; tests and the trace builder feed it from memory. Called on
// whichever thread uses the accessor: implementations guard their own file.
#pragma once

#include <cstdint>

#include "trace/CBusTimeStamp.h"
#include "trace/LevelItemId.h"

class CTraceRecordSource {
 public:  // any thread that reads records
  virtual ~CTraceRecordSource() = default;

  // The record size table of the item's level: the record's length in bytes
  // and the word's bits beyond the size (channel in bits 13-14, the
  // has-errors mark in bit 12). 0 for an item the table does not hold.
  virtual std::uint32_t GetRecordLength(LevelItemId item) = 0;
  virtual std::uint16_t GetRecordWordBits(LevelItemId item) = 0;
  // Reads count bytes from the record's place in the level's data: the
  // record and what follows it (the next record's header). Returns the bytes
  // read; the accessor clears what could not be read.
  virtual std::uint32_t ReadRecordBytes(LevelItemId item, std::uint8_t* buffer, std::uint32_t count) = 0;

  // The channel of an item as its size-table word holds it.
  virtual int GetItemChannel(LevelItemId item);

  // Facts of the trace (file header and USB information block).
  virtual std::uint8_t GetHeaderVersion() { return 4; }          // file header version byte
  virtual BusPosition GetTimeOffset() { return {}; }             // added to every record time
  virtual std::uint32_t GetRecordedChannels() { return 1; }      // mask of older traces
  virtual int GetHardwareFamily() { return 2; }                  // 0-4 from the product type
  virtual int GetSlowClockDivider() { return 0; }                // 0: the slow clock was off
  virtual int GetOrigin() { return 0; }                          // 2: converted older product
  virtual int GetChannelSpeed(int channel) { return 3; }         // 0 high, 1 full, 2 low, 3 none
  virtual int GetExternalInputCount() { return 2; }              // inputs per sample
  virtual std::uint32_t GetDaughterboardId() { return 0x40; }
  virtual std::uint32_t GetDaughterboardMode() { return 0; }

  // Moves the 6-byte time stamp in bytes 4-9 of a record by the offset
  // (OffsetRecordBusPosition).
  virtual void OffsetBusPosition(std::uint8_t* record, std::uint32_t length, const CBusTimeStamp& offset);
};

// Adds a signed offset (its position's sign bit) to the time stamp in bytes
// 4-9 of a record: ticks carry into the microframe at 7500, microframes into
// the seconds at 8000; a result below zero is stored as its magnitude.
void OffsetRecordBusPosition(std::uint8_t* record, const BusPosition& offset);
// The position of a record time stamp moved by a signed offset, by the same
// rule, normalised (seconds of 2^19 and more in the high part).
BusPosition AddBusPositionOffset(std::uint16_t ticks, std::uint32_t secondsWord, const BusPosition& offset);
