// The segment directory of a trace file (entry 13): the saved records of
// higher levels, one segment per level, each with its record size table and
// the display-order links that place its items among the others, followed
// by the file's level-name table. The 908-byte block at the start of the
// entry and what the document keeps with it while a segment is written or
// after the directory was read. Used under the document's file lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trace/CLevelNameTable.h"
#include "trace/LevelItemId.h"
#include "trace/LevelSegmentMap.h"

namespace platform {
class File;
}

// Where one segment's parts lie in the file.
struct SegmentEntry {
  std::int32_t itemCount = 0;
  std::int32_t recordOffset = 0;
  std::int32_t recordLength = 0;
  std::int32_t sizeTableOffset = 0;
  std::int32_t sizeTableLength = 0;
  std::int32_t linkOffset = 0;
  std::int32_t linkLength = 0;  // 4 bytes per item
};

// The item handles of the links of the segment being written.
using CItemIdArray = std::vector<LevelItemId>;

class SegmentDirectory {
 public:
  static constexpr int kMaxSegments = 32;
  static constexpr std::uint32_t kBlockSize = 908;

  // Starts the segment of a program level: remembers the level, empties
  // the link array, rebuilds the program's level-name table from the active
  // level descriptor, enters level 0 and the level into the file's table
  // (ids in order of first appearance) and builds the map. False when the
  // block has no room for another segment.
  bool AddSegment(int level);
  // The segment being written is finished: no level is current.
  void EndSegment() { currentLevel = -1; }
  // Reads the 908-byte block at the file's position. Throws
  // platform::FileException (invalidFile) for a count outside 0..32.
  void Read(platform::File& file);
  // Writes the 908-byte block at the file's position.
  void Write(platform::File& file) const;
  // Empties everything (no segments).
  void Reset();

  SegmentEntry& Current() { return entries[static_cast<std::size_t>(count - 1)]; }

  // The block.
  std::int32_t count = 0;
  std::array<SegmentEntry, kMaxSegments> entries{};
  std::int32_t nameTableOffset = 0;
  std::int32_t nameTableLength = 0;

  // What the document keeps with it.
  CLevelNameTable fileNames;     // the file's level-name table
  CLevelNameTable programNames;  // the running program's
  LevelSegmentMap map;           // program level <-> file id
  int currentLevel = -1;         // the level of the segment being written
  CItemIdArray links;            // the links of the segment being written
};
