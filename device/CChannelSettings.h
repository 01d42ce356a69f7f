// The channel configuration a trace view reads of a document: the number of
// channels, a word that rows test for zero, and a bus-speed word per channel
// (1: a full-speed branch). Recording options of this program carry none,
// so documents answer none; the type is what the views are written against.
#pragma once

#include <array>
#include <cstdint>

class CChannelSettings {
 public:
  std::int32_t channelCount = 0;
  std::int32_t flags = 0;
  std::array<std::int32_t, 4> busSpeed{};
};
