// The USB information block of a USB document (directory entry 1 of a trace
// file): a versioned little-endian block of at most 96 bytes with the
// origin of the trace, the speed code of each channel, the external-input
// count and the identity of the recording unit. In memory the document
// holds the full 96-byte form. A plain value: one thread at a time.
#pragma once

#include <array>
#include <cstdint>

class TraceFileHeader;
namespace platform {
class File;
}

struct UsbInfoBlock {
  static constexpr int kSize = 96;
  static constexpr std::uint32_t kCurrentVersion = 11;

  std::uint32_t version = 0;
  std::uint32_t legacySpeed = 0;
  std::uint32_t origin = 0;            // 0-2 older products, 3 this analyzer, 4 VCD import
  std::uint32_t channelSpeed[4] = {};  // 0 high, 1 full, 2 low, 3 not recorded
  std::uint32_t speedCombination = 0;
  std::uint32_t timingUnchecked = 0;
  std::uint32_t reservedA = 0;
  std::uint32_t reservedB = 0;
  std::uint32_t externalInputCount = 0;
  std::uint32_t hiSpeedBoard = 0;
  std::uint32_t daughterboardId = 0;
  std::array<std::uint8_t, 40> trailing{};  // first word: daughterboard mode

  // All zero, then version 11, legacy speed, origin and the channel speeds
  // 3, external inputs 2.
  static UsbInfoBlock Defaults();

  std::uint32_t DaughterboardMode() const;
  void SetDaughterboardMode(std::uint32_t mode);
  // 3 when the speeds of channels 0 and 1 are equal or both non-zero, else 1.
  std::uint32_t ComputeSpeedCombination() const;
  // Every channel this block has not recorded (speed 3) takes the other
  // block's speed; the speed combination follows when one did.
  void TakeUnrecordedSpeedsFrom(const UsbInfoBlock& other);

  // The 96-byte stored form and back.
  std::array<std::uint8_t, kSize> ToBytes() const;
  static UsbInfoBlock FromBytes(const std::uint8_t* bytes);
};

// Reads directory entry 1 of a trace file (which must not be empty) as its
// version stored it: fields an older block lacks take their old values,
// and blocks before version 3 take the channel speeds from the first
// packet record and the recorded channels. The caller holds the file lock.
// Throws platform::FileException when the file ends inside the block.
UsbInfoBlock ReadStoredUsbInfoBlock(platform::File& file, const TraceFileHeader& header,
                                    std::uint32_t recordedChannels);
