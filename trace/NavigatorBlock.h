// The navigator block: the stored form of a trace's navigator (panes of
// 3000 samples, each sample a mask of the event groups found there) inside
// the trace file's navigator section. This file only reads and writes the
// bytes; it has no other dependency so that the thumbnailer of the desktop
// shell can read the block without the rest of the program.
//
// Layout (little-endian): int32 version, int32 pane count, the pane records
// in ascending key order, then, from version 2 on, 3000 u32 sample masks
// per pane in the same order. Pane record: int32 key, int32 value, int32
// name length + name, int32 description length + description (0: none),
// int32 shown, int32 group count, the group records (u8 id, int32 colour
// id, u32 colour, int32 priority, int32 name length + name, 0: none) and
// 3000 bytes, the top group of each sample (255: none).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace navblock {

constexpr int kSamples = 3000;
constexpr std::int32_t kVersion = 2;
constexpr std::uint8_t kNoGroup = 255;
// A group is one bit of a 32-bit sample mask.
constexpr int kMaxGroupId = 31;

struct Group {
  std::uint8_t id = 0;
  std::int32_t colorId = -1;
  std::uint32_t color = 0xFFFFFFFFu;
  std::int32_t priority = -1;
  std::optional<std::string> name;
};

struct Pane {
  std::int32_t key = 0;
  std::int32_t value = -1;
  std::string name;
  std::optional<std::string> description;
  std::int32_t shown = 1;
  std::vector<Group> groups;  // ascending id, unique
  std::array<std::uint32_t, kSamples> masks{};
};

struct Block {
  std::int32_t version = kVersion;
  std::vector<Pane> panes;  // ascending key, unique
};

enum class ReadResult {
  kIgnored,    // shorter than 8 bytes or a version above 10: nothing read
  kComplete,   // every pane and mask read
  kTruncated,  // the block ended early or held impossible counts: the
               // panes read whole are kept
};

// Reads a block of size bytes. Every length and count is bounded by the
// bytes left; a duplicated key or group id keeps the first one; group ids
// above 31 are skipped, and so are top-group bytes naming them. Versions 0
// and 1 have no masks: each sample gets the bit of its top group.
ReadResult Read(const std::uint8_t* data, std::size_t size, Block& block);

// The id of the top group of a mask: scanning groups by ascending id, the
// first set one, replaced only by a later one of strictly higher priority;
// kNoGroup when no bit of a listed group is set.
std::uint8_t TopGroup(const Pane& pane, std::uint32_t mask);

// The bytes of a block (always written as version 2).
std::vector<std::uint8_t> Write(const Block& block);

}  // namespace navblock
