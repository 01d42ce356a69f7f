#include "documents/UsbInfoBlock.h"

#include <cstring>

namespace {

void Put(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}

}  // namespace

UsbInfoBlock UsbInfoBlock::Defaults() {
  UsbInfoBlock b;
  b.version = kCurrentVersion;
  b.legacySpeed = 3;
  b.origin = 3;
  for (auto& s : b.channelSpeed) s = 3;
  b.externalInputCount = 2;
  return b;
}

std::uint32_t UsbInfoBlock::DaughterboardMode() const { return Get(trailing.data()); }
void UsbInfoBlock::SetDaughterboardMode(std::uint32_t mode) { Put(trailing.data(), mode); }

std::uint32_t UsbInfoBlock::ComputeSpeedCombination() const {
  return (channelSpeed[0] == channelSpeed[1] || (channelSpeed[0] != 0 && channelSpeed[1] != 0)) ? 3 : 1;
}

void UsbInfoBlock::TakeUnrecordedSpeedsFrom(const UsbInfoBlock& other) {
  bool taken = false;
  for (int c = 0; c < 4; ++c) {
    if (channelSpeed[c] != 3 || other.channelSpeed[c] == 3) continue;
    channelSpeed[c] = other.channelSpeed[c];
    taken = true;
  }
  if (taken) speedCombination = ComputeSpeedCombination();
}

std::array<std::uint8_t, UsbInfoBlock::kSize> UsbInfoBlock::ToBytes() const {
  std::array<std::uint8_t, kSize> out{};
  std::uint8_t* p = out.data();
  const std::uint32_t words[] = {version, legacySpeed, origin, channelSpeed[0], channelSpeed[1], channelSpeed[2],
                                 channelSpeed[3], speedCombination, timingUnchecked, reservedA, reservedB,
                                 externalInputCount, hiSpeedBoard, daughterboardId};
  for (std::uint32_t w : words) {
    Put(p, w);
    p += 4;
  }
  std::memcpy(p, trailing.data(), trailing.size());
  return out;
}

UsbInfoBlock UsbInfoBlock::FromBytes(const std::uint8_t* bytes) {
  UsbInfoBlock b;
  std::uint32_t* words[] = {&b.version, &b.legacySpeed, &b.origin, &b.channelSpeed[0], &b.channelSpeed[1],
                            &b.channelSpeed[2], &b.channelSpeed[3], &b.speedCombination, &b.timingUnchecked,
                            &b.reservedA, &b.reservedB, &b.externalInputCount, &b.hiSpeedBoard,
                            &b.daughterboardId};
  const std::uint8_t* p = bytes;
  for (std::uint32_t* w : words) {
    *w = Get(p);
    p += 4;
  }
  std::memcpy(b.trailing.data(), p, b.trailing.size());
  return b;
}
