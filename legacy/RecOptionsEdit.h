// What the recording-options sheet and the breakout-board dialog compute on
// the older program's recording options: output pins of events, pattern
// texts of the device request and data pattern, and the post-trigger
// amount in words. Any thread (one options object per thread).
#pragma once

#include <cstdint>
#include <string>

#include "documents/RecordingOptions.h"

namespace legacy {

// Pin of an event's external output (0-5), -1 when it has none.
int OutputPinOfEvent(int event);
// The event's output-enable bit in byte 0 of the external inputs' value.
bool IsOutputEnabled(const RecordingOptions& options, int event);
void SetOutputEnabled(RecordingOptions& options, int event);
// True when an enabled event filters (filter) or triggers (!filter).
bool HasTriggerOrFilterEvent(const RecordingOptions& options, bool filter);

// Bits of a byte in reverse order (normal <-> wire order).
std::uint8_t Rev8(std::uint8_t b);

// Fills the last n of the 8 mask and value bytes (wire order) from a text
// of hex pairs in normal order: "X" a nibble that takes no part, "?" a
// nibble left as it is. Nothing for n outside 1..8.
void PatternToBytes(const std::string& text, int n, std::uint8_t* mask, std::uint8_t* value);
// The pattern text of 8 mask and value bytes.
std::string BytesToPatternText(const std::uint8_t* mask, const std::uint8_t* value);
// A page's pattern text into the block: the pattern takes the last
// (length + 1) / 2 bytes, the bytes before it are cleared; an odd text is
// taken with an "X" in front.
void PatternTextToBlock(const std::string& text, RecEventBlock& block);


}  // namespace legacy
