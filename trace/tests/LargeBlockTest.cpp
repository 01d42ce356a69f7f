#include "trace/LargeBlock.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARGEBLOCK_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(LARGEBLOCK_TEST_ASAN)
#define LARGEBLOCK_TEST_ASAN 1
#endif
#ifdef LARGEBLOCK_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "trace/LargeBlock_p.h"
#include "trace/tests/CTraPoolTestEnv.h"

namespace {

class LargeBlockTest : public StoreTestEnv {};

TEST_F(LargeBlockTest, SmallestBlockHoldsOnePageLessItsHeader) {
  LargeBlock* block = CreateLargeBlock(0);
  EXPECT_EQ(block->reserved, 4096u);
  EXPECT_EQ(block->committed, 4096u);
  auto* first = static_cast<std::uint8_t*>(LargeBlockAppend(block, 0));
  EXPECT_EQ(first, LargeBlockData(block));
  EXPECT_EQ(LargeBlockAppend(block, 0), first);  // appending nothing changes nothing

  auto* all = static_cast<std::uint8_t*>(LargeBlockAppend(block, 4096 - kLargeBlockHeaderSize));
  ASSERT_EQ(all, first);
  all[4096 - kLargeBlockHeaderSize - 1] = 0x5A;
  EXPECT_EQ(LargeBlockAppend(block, 1), nullptr);
  EXPECT_EQ(LargeBlockAppend(block, -1), nullptr);
  EXPECT_EQ(LargeBlockAppend(nullptr, 1), nullptr);
  EXPECT_EQ(ReleaseLargeBlock(block), 0);
  EXPECT_EQ(ReleaseLargeBlock(nullptr), 0);
}

TEST_F(LargeBlockTest, GrowsPageByPageAndGivesBackOnlyLargeShrinks) {
  LargeBlock* block = CreateLargeBlock(64);  // 65 pages reserved
  auto* bytes = static_cast<std::uint8_t*>(LargeBlockAppend(block, 200000));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(block->committed, 200704u);  // 49 pages cover header + 200000 bytes
  EXPECT_EQ(bytes[199999], 0);           // fresh pages read as zero
  bytes[199999] = 1;

  EXPECT_EQ(LargeBlockShrink(block, 65536), 0u);  // moves the top only
  EXPECT_EQ(LargeBlockUsedBytes(block), 200000u - 65536u);
  EXPECT_EQ(block->committed, 200704u);
  EXPECT_EQ(LargeBlockShrink(block, 65537), 200704u - 65536u);
  EXPECT_EQ(block->committed, 200704u - 65536u);
  EXPECT_EQ(LargeBlockUsedBytes(block), 200000u - 65536u - 65537u);
  // Growing again commits what is missing.
  ASSERT_NE(LargeBlockAppend(block, 131073), nullptr);
  EXPECT_EQ(LargeBlockUsedBytes(block), 200000u);
  ReleaseLargeBlock(block);
}

TEST_F(LargeBlockTest, CommitsAheadInStepsWithinTheReservationWithoutMovingTheTop) {
  LargeBlock* block = CreateLargeBlock(20);  // 21 pages reserved
  auto* first = static_cast<std::uint8_t*>(LargeBlockAppend(block, 100));
  LargeBlockCommitAhead(block, 10, 65536);  // already committed: nothing to do
  EXPECT_EQ(block->committed, 4096u);
  LargeBlockCommitAhead(block, 5000, 16384);  // a step of 4 pages covers it
  EXPECT_EQ(block->committed, 4096u + 16384u);
  EXPECT_EQ(LargeBlockUsedBytes(block), 100u);
  LargeBlockCommitAhead(block, 30000, 4096);  // more than a step: what is needed
  EXPECT_EQ(block->committed, 32768u);
  LargeBlockCommitAhead(block, 40000, 1 << 20);  // never past the reservation
  EXPECT_EQ(block->committed, block->reserved);
  LargeBlockCommitAhead(block, 1 << 20, 1 << 20);
  EXPECT_EQ(block->committed, block->reserved);
  // Appends go on from the top and read zero; the last reserved byte is usable.
  auto* more = static_cast<std::uint8_t*>(LargeBlockAppend(block, 21 * 4096 - 100 - kLargeBlockHeaderSize));
  ASSERT_EQ(more, first + 100);
  EXPECT_EQ(more[21 * 4096 - 101 - kLargeBlockHeaderSize], 0);
  EXPECT_EQ(LargeBlockAppend(block, 1), nullptr);
  LargeBlockCommitAhead(nullptr, 1, 4096);
  ReleaseLargeBlock(block);
}

// A block that will grow large is placed with its data past the first page
// on a 2 MB boundary and committed ahead to such boundaries, so it comes in
// whole 2 MB pages; a small one is an ordinary block. Both read as zero, use
// their last reserved byte and are given back whole.
TEST_F(LargeBlockTest, ALargePageBlockIsCommittedAheadToTwoMegabyteBoundaries) {
  constexpr std::size_t kTwoMb = std::size_t{2} << 20;
  LargeBlock* block = CreateLargePageBlock(1025);  // 4 MB + 8 KB reserved
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->reserved, 1026u * 4096u);
  EXPECT_EQ(block->committed, 4096u);
  EXPECT_EQ((reinterpret_cast<std::uintptr_t>(block) + 4096) % kTwoMb, 0u);
  auto* first = static_cast<std::uint8_t*>(LargeBlockAppend(block, 100));
  LargeBlockCommitAhead(block, 5000, 65536);  // the first 2 MB page past the header page
  EXPECT_EQ(block->committed, 4096u + kTwoMb);
  // Boundaries lie 4 KB + 2 MB and 4 KB + 4 MB from the block's start; the
  // top is 132 bytes in.
  const std::size_t room = kTwoMb + 4096 - 132;
  LargeBlockCommitAhead(block, room, 65536);  // still within the first
  EXPECT_EQ(block->committed, 4096u + kTwoMb);
  LargeBlockCommitAhead(block, room + 1, 65536);  // one byte past: the next one
  EXPECT_EQ(block->committed, 4096u + 2 * kTwoMb);
  LargeBlockCommitAhead(block, room + kTwoMb, 65536);
  EXPECT_EQ(block->committed, 4096u + 2 * kTwoMb);
  LargeBlockCommitAhead(block, room + kTwoMb + 1, 65536);  // never past the reservation
  EXPECT_EQ(block->committed, block->reserved);
  const std::size_t rest = block->reserved - kLargeBlockHeaderSize - 100;
  auto* more = static_cast<std::uint8_t*>(LargeBlockAppend(block, static_cast<std::int64_t>(rest)));
  ASSERT_EQ(more, first + 100);
  EXPECT_EQ(more[kTwoMb], 0);
  EXPECT_EQ(more[rest - 1], 0);
  more[rest - 1] = 1;
  EXPECT_EQ(LargeBlockAppend(block, 1), nullptr);
  EXPECT_EQ(ReleaseLargeBlock(block), 0);

  LargeBlock* small = CreateLargePageBlock(20);
  EXPECT_EQ(small->reserved, 21u * 4096u);
  LargeBlockCommitAhead(small, 5000, 16384);
  EXPECT_EQ(small->committed, 4096u + 16384u);
  ReleaseLargeBlock(small);
}

TEST_F(LargeBlockTest, ReferencesCountDown) {
  LargeBlock* block = CreateLargeBlock(1);
  block->references = 2;  // an owner that shares the block
  EXPECT_EQ(ReleaseLargeBlock(block), 1);
  EXPECT_EQ(ReleaseLargeBlock(block), 0);

  void* allocation = AllocFromNewLargeBlock(100, 1);
  ASSERT_NE(allocation, nullptr);
  FreeLargeBlockAllocation(allocation);
  FreeLargeBlockAllocation(nullptr);
}

TEST_F(LargeBlockTest, ABlockMadeAfterOneIsFreedReadsAsNew) {
  // Whether or not the freed block's memory is handed out again, the new
  // block starts with one page committed and every byte it grows to reads
  // zero, also past a shrink that gave pages back.
  for (const bool shrink : {false, true}) {
    LargeBlock* old = CreateLargeBlock(40);
    const std::size_t all = old->reserved - kLargeBlockHeaderSize;
    auto* bytes = static_cast<std::uint8_t*>(LargeBlockAppend(old, static_cast<std::int64_t>(all)));
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 0xAB, all);
    if (shrink) {
      LargeBlockShrink(old, 100000);
      std::memset(bytes, 0xCD, LargeBlockUsedBytes(old) + 1000);  // dirty past the top too
    }
    ReleaseLargeBlock(old);

    LargeBlock* block = CreateLargeBlock(40);
    EXPECT_EQ(block->committed, 4096u);
    EXPECT_EQ(block->references, 1);
    EXPECT_EQ(LargeBlockUsedBytes(block), 0u);
    auto* fresh = static_cast<std::uint8_t*>(LargeBlockAppend(block, 10));
    ASSERT_NE(fresh, nullptr);
    LargeBlockCommitAhead(block, 50000, 16384);
    ASSERT_NE(LargeBlockAppend(block, static_cast<std::int64_t>(all - 10)), nullptr);
    EXPECT_EQ(block->committed, block->reserved);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < all; ++i) nonZero += fresh[i] != 0;
    EXPECT_EQ(nonZero, 0u) << (shrink ? "after a shrink" : "");
    ReleaseLargeBlock(block);
  }
}

TEST_F(LargeBlockTest, AReusedBlockGivenBackLeavesItsAddressesClean) {
  // A freed block is kept and handed out again; its pages past the first
  // stay unusable until committed. When such a block is given back to the
  // system, whatever maps those addresses next must be usable in full.
  LargeBlock* first = CreateLargeBlock(20);
  ASSERT_NE(LargeBlockAppend(first, 40000), nullptr);
  ReleaseLargeBlock(first);
  LargeBlock* block = CreateLargeBlock(20);
  EXPECT_EQ(block->committed, 4096u);
  auto* bytes = static_cast<std::uint8_t*>(LargeBlockAppend(block, 100));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[99], 0);
  // Enough small blocks freed that the next one freed is not kept.
  std::vector<LargeBlock*> others;
  for (int i = 0; i < 64; ++i) others.push_back(CreateLargeBlock(0));
  for (LargeBlock* other : others) ReleaseLargeBlock(other);
  const std::size_t size = block->reserved;
  void* const address = block;
  ReleaseLargeBlock(block);

  void* mapped = mmap(address, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  if (mapped != address) {
    munmap(mapped, size);
    GTEST_SKIP() << "the addresses were taken again";
  }
#ifdef LARGEBLOCK_TEST_ASAN
  EXPECT_EQ(__asan_region_is_poisoned(mapped, size), nullptr);
#endif
  auto* fresh = static_cast<std::uint8_t*>(mapped);
  for (std::size_t at = 0; at < size; at += kLargeBlockPageSize) fresh[at] = 1;
  munmap(mapped, size);
}

TEST_F(LargeBlockTest, RefusedMemoryShowsTheFatalMessageAndThrows) {
  platform::RecordingMessageBoxes boxes;
  EXPECT_THROW(TracedVirtualAlloc(nullptr, std::size_t{1} << 62, kMemReserve), std::bad_alloc);
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].icon(), platform::MB_ICONERROR);
  const std::string& text = shown[0].text;
  EXPECT_EQ(text.rfind("Application Memory Allocation Error:\n\n", 0), 0u);
  EXPECT_NE(text.find("\n\nApplication will now be closed"), std::string::npos);
  EXPECT_GT(text.size(), std::string("Application Memory Allocation Error:\n\n\n\nApplication will now be closed").size());
}

TEST_F(LargeBlockTest, MemoryMapRecordsPagesAndWritesBitmapsEveryNChanges) {
  Settings().WriteInt("Misc", "MemMap", 1);
  Settings().WriteInt("Misc", "MemMapOutputBmpEvery", 10);
  InitMemoryMapTrace();
  ASSERT_TRUE(IsMemoryMapTraceOn());
  const std::string bin = MakeProgramFolderPath("memmap.bin");
  ASSERT_TRUE(platform::FileExists(bin));
  EXPECT_EQ(std::filesystem::file_size(bin), 0x7FFFFu);

  // Change 1 was the map's own pages; each block makes two (reserve, commit).
  LargeBlock* a = CreateLargeBlock(3);  // changes 2, 3
  EXPECT_EQ(largeblock_detail::EntryOf(a), 2);
  EXPECT_EQ(largeblock_detail::EntryOf(reinterpret_cast<std::uint8_t*>(a) + 8192), 1);
  LargeBlock* b = CreateLargeBlock(3);  // 4, 5
  LargeBlock* c = CreateLargeBlock(3);  // 6, 7
  LargeBlock* d = CreateLargeBlock(3);  // 8, 9
  EXPECT_FALSE(platform::FileExists(MakeProgramFolderPath("memmap_001.bmp")));
  LargeBlockAppend(a, 6000);  // 10
  EXPECT_TRUE(platform::FileExists(MakeProgramFolderPath("memmap_001.bmp")));
  EXPECT_FALSE(platform::FileExists(MakeProgramFolderPath("memmap_002.bmp")));
  {
    platform::File bmp(MakeProgramFolderPath("memmap_001.bmp"), platform::File::modeRead);
    EXPECT_EQ(bmp.GetLength(), 54u + 1024u * 512u * 3u);
    char magic[2];
    bmp.Read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "BM");
  }
  ReleaseLargeBlock(d);
  EXPECT_EQ(largeblock_detail::EntryOf(d), 3);
  ReleaseLargeBlock(c);
  ReleaseLargeBlock(b);
  ReleaseLargeBlock(a);

  WriteMemoryMapSnapshot("memmap.bmp");
  EXPECT_TRUE(platform::FileExists(MakeProgramFolderPath("memmap.bmp")));
  ShutdownMemoryMapTrace();
  EXPECT_FALSE(IsMemoryMapTraceOn());
}

TEST(MemoryMapBitmap, EntriesFromTheTopLeftInTheColoursOfTheirValues) {
  std::vector<std::uint8_t> map(0x7FFFF, 0);
  map[0] = 0x02;          // entry 0: committed, entry 1: untouched
  map[512] = 0xF0;        // entry 1025 (row 1, column 1): the map's own pages
  const DibBitmap bitmap = largeblock_detail::MemoryMapBitmap(map.data());
  ASSERT_EQ(bitmap.width, 1024);
  ASSERT_EQ(bitmap.height, 512);
  const std::size_t row = DibBitmap::RowBytes(1024, 24);
  // Rows are stored bottom up, pixels as blue, green, red.
  auto pixel = [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = bitmap.bits.data() + (511 - y) * row + x * 3;
    return std::vector<int>{p[2], p[1], p[0]};
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{128, 37, 0}));
  EXPECT_EQ(pixel(1, 0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(pixel(1, 1), (std::vector<int>{0, 192, 36}));
}

TEST_F(LargeBlockTest, AMemoryMapSnapshotThatCannotBeWrittenKeepsTheOldFile) {
  Settings().WriteInt("Misc", "MemMap", 1);
  InitMemoryMapTrace();
  ASSERT_TRUE(IsMemoryMapTraceOn());
  const std::string path = MakeProgramFolderPath("memmap.bmp");
  platform::ReplaceFileAtomically(path, "old", 3);
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  platform::RecordingMessageBoxes boxes;
  WriteMemoryMapSnapshot("memmap.bmp");
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"CreateFile\n\nAccess to " + path + " was denied. (Permission denied)"}));
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  ShutdownMemoryMapTrace();
}

}  // namespace
