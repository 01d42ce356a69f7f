/*
 * Keeps the fixed directory block and the working state of the segment being written. AddSegment
 * opens an entry that Current then returns, and Read and Write move the whole block in one field
 * order, which must stay the same in both. The block is 4 + 32 * 28 + 8 = 908 bytes.
 */
#include "documents/SegmentDirectory.h"

#include "documents/SectionStream.h"
#include "platform/core/File.h"
#include "trace/CLevelDescriptor.h"

bool SegmentDirectory::AddSegment(int level) {
  // Tested first, so a full directory is left unchanged.
  if (count >= kMaxSegments) return false;
  currentLevel = level;
  links.clear();
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
  programNames.BuildFromDescriptor(descriptor);
  fileNames.FindOrAdd(descriptor.shortNames[0], true, 0);
  fileNames.FindOrAdd(descriptor.shortNames[static_cast<std::size_t>(level)], true, count + 1);
  // Needs both name tables complete, so it follows the two additions.
  map.Build(programNames, fileNames);
  entries[static_cast<std::size_t>(count)] = SegmentEntry{};
  ++count;
  return true;
}

void SegmentDirectory::Read(platform::File& file) {
  SectionReader in(file, file.GetPosition() + kBlockSize);
  // Rejects a short block as invalidFile before any field changes.
  in.Require(1, kBlockSize);
  count = in.I32();
  if (count < 0 || count > kMaxSegments) in.Fail();
  // Unused entries are read too, since the name table fields follow all 32.
  for (SegmentEntry& e : entries) {
    e.itemCount = in.I32();
    e.recordOffset = in.I32();
    e.recordLength = in.I32();
    e.sizeTableOffset = in.I32();
    e.sizeTableLength = in.I32();
    e.linkOffset = in.I32();
    e.linkLength = in.I32();
  }
  nameTableOffset = in.I32();
  nameTableLength = in.I32();
}

void SegmentDirectory::Write(platform::File& file) const {
  SectionWriter out(file);
  out.I32(count);
  for (const SegmentEntry& e : entries) {
    out.I32(e.itemCount);
    out.I32(e.recordOffset);
    out.I32(e.recordLength);
    out.I32(e.sizeTableOffset);
    out.I32(e.sizeTableLength);
    out.I32(e.linkOffset);
    out.I32(e.linkLength);
  }
  out.I32(nameTableOffset);
  out.I32(nameTableLength);
  out.Flush();
}

void SegmentDirectory::Reset() {
  count = 0;
  entries.fill(SegmentEntry{});
  nameTableOffset = nameTableLength = 0;
  fileNames.RemoveAll();
  programNames.RemoveAll();
  map = LevelSegmentMap{};
  currentLevel = -1;
  links.clear();
}
