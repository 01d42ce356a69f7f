/*
 * Checks how decode levels are described, named and matched between a program and a file. The
 * built-in USB values fill a descriptor, a name table is built from that descriptor, and a segment
 * map pairs the ids of two such tables by name. The active descriptor is state shared by the whole
 * process, so the test that replaces it does so under a guard. The later tests take the name table
 * through its binary form, byte for byte, including blocks that reading must refuse.
 */
#include "trace/CLevelDescriptor.h"

#include <gtest/gtest.h>

#include "trace/CLevelNameTable.h"
#include "trace/LevelSegmentMap.h"
#include "tools/testsupport/HookGuard.h"

namespace {

CLevelDescriptor UsbDescriptor() {
  CLevelDescriptor d;
  ApplyUsbLevelValues(d);
  return d;
}

TEST(CLevelDescriptor, StartsEmptyWithBaseLevelZero) {
  CLevelDescriptor d;
  EXPECT_EQ(d.baseLevels, LevelMask::OfLevel(0));
  EXPECT_TRUE(d.sourceLevels[5].IsEmpty());
  EXPECT_EQ(d.colorIds[7], 100);
  EXPECT_EQ(d.colors[7], 0xFFFFFFu);
  EXPECT_TRUE(d.names[0].empty());
}

// Short and long names are kept apart: level 2 is "Split Trans" in one and "Split Transaction" in
// the other. A plural is the name plus "s", even where that gives "Split Transs".
TEST(CLevelDescriptor, UsbValues) {
  const CLevelDescriptor d = UsbDescriptor();
  EXPECT_EQ(d.shortNames[2], "Split Trans");
  EXPECT_EQ(d.GetLevelName(2), "Split Transaction");
  EXPECT_EQ(d.shortNames[17], "Trans 17");
  EXPECT_EQ(d.colorIds[0], 107);
  EXPECT_EQ(d.colorIds[3], 1067);
  EXPECT_EQ(d.derivedLevels[0], LevelMask::OfLevel(1));
  EXPECT_EQ(d.derivedLevels[1], LevelMask(0b1100));
  EXPECT_EQ(d.GetPluralName(3), "Transfers");
  EXPECT_EQ(d.GetPluralShortName(2), "Split Transs");
}

// The flag says whether the starting levels count as part of the answer. A starting level still
// appears without it when another one needs it: from levels 1 and 2 (0b0110) the sources are
// 0b0011, since level 1 is a source of level 2.
TEST(CLevelDescriptor, SourceAndDerivedClosures) {
  const CLevelDescriptor d = UsbDescriptor();
  EXPECT_EQ(d.GetSourceLevelsOf(3, true), LevelMask(0b1111));
  EXPECT_EQ(d.GetSourceLevelsOf(3, false), LevelMask(0b0111));
  EXPECT_EQ(d.GetSourceLevelsOf(0, false), LevelMask());
  EXPECT_EQ(d.GetSourceLevelsOf(0, true), LevelMask(1));
  EXPECT_EQ(d.GetDerivedLevelsOf(0, false), LevelMask(0b1110));
  EXPECT_EQ(d.GetDerivedLevelsOfMask(LevelMask(0b0100), true), LevelMask(0b1100));
  EXPECT_EQ(d.GetSourceLevelsOfMask(LevelMask(0b0110), false), LevelMask(0b0011));
  EXPECT_EQ(d.ExpandWithDerivedLevels(), LevelMask(0b1111));

  CLevelDescriptor withScript = UsbDescriptor();
  // Level 6 reaches levels 0 to 2 through level 3, so its sources are 0b1111. Levels 4 and 5 have
  // no sources and stay out of the expanded mask.
  withScript.SetLevelSources(6, LevelMask::OfLevel(3));
  EXPECT_EQ(withScript.ExpandWithDerivedLevels(), LevelMask(0b1001111));
  EXPECT_EQ(withScript.GetSourceLevelsOf(6, false), LevelMask(0b1111));
}

TEST(CLevelNameTable, BuildsFromDescriptorAndFindsNamesAndAliases) {
  CLevelDescriptor d = UsbDescriptor();
  // The pair holds the level's name first and its alias second.
  d.namePairs.push_back({"Transaction", "Trans"});
  CLevelNameTable table;
  table.BuildFromDescriptor(d);
  ASSERT_EQ(table.Pairs().size(), 4u);
  // The table takes the short names of the descriptor, not the long ones.
  EXPECT_EQ(table.Pairs()[2].id, 2);
  EXPECT_EQ(table.Pairs()[2].name, "Split Trans");

  EXPECT_EQ(table.FindOrAdd("Transaction", false, -1), 1);
  EXPECT_EQ(table.FindOrAdd("transaction", false, -1), -1);  // case-sensitive
  EXPECT_EQ(table.FindOrAdd("Missing", false, -1), -1);
  // An alias resolves to the level bearing the name and is never added.
  EXPECT_EQ(table.FindOrAdd("Trans", true, -1), 1);
  EXPECT_EQ(table.Pairs().size(), 4u);
}

TEST(CLevelNameTable, AddsAtFirstFreeIdOrAtTheGivenId) {
  CLevelNameTable empty;
  EXPECT_EQ(empty.FirstFreeId(), 0);
  // A program whose traces have levels 0, 1, 2, 3 and 5.
  CLevelDescriptor d = UsbDescriptor();
  // Leaves a gap at id 4. The built table then holds five pairs, with id 5 at position 4, so a
  // position is not always an id.
  d.SetLevelSources(5, LevelMask::OfLevel(3));
  d.shortNames[5] = "L5";
  CLevelNameTable table;
  table.BuildFromDescriptor(d);
  ASSERT_EQ(table.Pairs().size(), 5u);
  EXPECT_EQ(table.FirstFreeId(), 4);
  EXPECT_EQ(table.FindOrAdd("New", true, -1), 4);
  // The new pair goes in at its place in id order and moves id 5 to position 5.
  EXPECT_EQ(table.Pairs()[4].name, "New");
  EXPECT_EQ(table.Pairs()[5].id, 5);
  // An id already present is answered as it is.
  EXPECT_EQ(table.FindOrAdd("Other", true, 2), 2);
  // The id decides here: level 2 keeps its name and the one passed in is dropped.
  EXPECT_EQ(table.Find("Other"), -1);

  // An id beyond the end grows the array with default pairs.
  CLevelNameTable sparse;
  EXPECT_EQ(sparse.FindOrAdd("Far", true, 3), 3);
  ASSERT_EQ(sparse.Pairs().size(), 4u);
  // Positions 0 to 2 are fillers with id -1, so code walking the pairs has to check the id.
  EXPECT_EQ(sparse.Pairs()[0].id, -1);
  EXPECT_EQ(sparse.Pairs()[3].name, "Far");
}

TEST(CLevelNameTable, AliasCycleEnds) {
  CLevelDescriptor d;
  // Without a base level no level bears either name, so the lookup goes from A to B and back and
  // must give up with -1.
  d.baseLevels = LevelMask();
  d.namePairs = {{"A", "B"}, {"B", "A"}};
  CLevelNameTable table;
  table.BuildFromDescriptor(d);
  EXPECT_EQ(table.FindOrAdd("A", false, -1), -1);
}

// GetAt takes a program id and gives the file's id; GetReverseAt goes the other way. Transfer is 3
// in the program and 1 in the file, and a name known to one side only maps to -1.
TEST(LevelSegmentMap, MapsIdsByNameBothWays) {
  CLevelNameTable program;
  program.BuildFromDescriptor(UsbDescriptor());  // 0 Packet, 1 Transaction, 2 Split Trans, 3 Transfer
  CLevelNameTable file;
  file.FindOrAdd("Packet", true, -1);    // 0
  file.FindOrAdd("Transfer", true, -1);  // 1
  file.FindOrAdd("Gone", true, -1);      // 2

  LevelSegmentMap map;
  map.Build(program, file);
  ASSERT_EQ(map.GetCount(), 4);
  EXPECT_EQ(map.GetAt(0), 0);
  EXPECT_EQ(map.GetAt(1), -1);
  EXPECT_EQ(map.GetAt(3), 1);
  ASSERT_EQ(map.GetReverseCount(), 3);
  EXPECT_EQ(map.GetReverseAt(1), 3);
  EXPECT_EQ(map.GetReverseAt(2), -1);

  CLevelNameTable empty;
  map.Build(empty, file);
  // An empty program table gives a count of -1, not 0, while the reverse side still has one entry
  // for each file id.
  EXPECT_EQ(map.GetCount(), -1);
  EXPECT_EQ(map.GetReverseCount(), 3);
  EXPECT_EQ(map.GetReverseAt(0), -1);
}

TEST(ActiveLevelDescriptor, BuiltInUntilTheProgramRegistersOne) {
  EXPECT_EQ(GetActiveLevelDescriptor().shortNames[1], "Transaction");
  CLevelDescriptor own;
  own.baseLevels = LevelMask(0b11);
  {
    // The descriptor is registered by address, so it has to outlive the guard, whose end takes it
    // out again.
    testsupport::HookGuard levelsHook(SetActiveLevelDescriptor, &own, nullptr);
    EXPECT_EQ(&GetActiveLevelDescriptor(), &own);
    LevelMaskIterator it(LevelMask(0b111), true);
    EXPECT_EQ(it.level, 2);
  }
  EXPECT_NE(&GetActiveLevelDescriptor(), &own);
}

}  // namespace

#include <fstream>
#include <iterator>

#include "platform/core/File.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// A file that cannot be opened gives an empty vector, so the comparison fails instead of an
// exception being thrown.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier contents and closes the file on return, so one name can serve several cases in
// turn.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(CLevelNameTableFile, WritesTheBlockAndReadsItBack) {
  testsupport::TestFolder folder;
  CLevelNameTable table;
  table.FindOrAdd("Packet", true, 0);
  table.FindOrAdd("Transfer", true, 1);
  {
    platform::File file(folder / "names.bin", platform::File::modeCreate | platform::File::modeWrite);
    // The leading word and the end mark take 8 bytes. Each entry has 4 bytes of id, 4 of length
    // and the name with its closing zero, which the length counts: 7 for "Packet".
    EXPECT_EQ(table.Write(file), 8u + (8 + 7) + (8 + 9));
  }
  const std::vector<std::uint8_t> expected = {
      0, 0, 0, 0,                                                   // leading word
      0, 0, 0, 0, 7, 0, 0, 0, 'P', 'a', 'c', 'k', 'e', 't', 0,      // id 0
      1, 0, 0, 0, 9, 0, 0, 0, 'T', 'r', 'a', 'n', 's', 'f', 'e', 'r', 0,
      0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(ReadBytes(folder / "names.bin"), expected);

  CLevelNameTable back;
  // Reading replaces what the table held, so this name must be gone afterwards.
  back.FindOrAdd("Old", true, -1);
  platform::File file(folder / "names.bin", platform::File::modeRead);
  back.Read(file);
  ASSERT_EQ(back.Pairs().size(), 2u);
  EXPECT_EQ(back.Pairs()[1].id, 1);
  EXPECT_EQ(back.Pairs()[1].name, "Transfer");
}

TEST(CLevelNameTableFile, EmptyNamesGiveTheEightByteBlock) {
  testsupport::TestFolder folder;
  CLevelNameTable empties;
  empties.FindOrAdd("", true, 2);  // default pairs and one empty name
  // Two fillers and the unnamed id 2; pairs with empty names are not written.
  ASSERT_EQ(empties.Pairs().size(), 3u);
  platform::File file(folder / "empty.bin", platform::File::modeCreate | platform::File::modeWrite);
  EXPECT_EQ(empties.Write(file), 8u);
  file.Close();
  EXPECT_EQ(ReadBytes(folder / "empty.bin"), (std::vector<std::uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// A length of 0x012D is 301, one over the limit. The negative id is -2, because -1 is the end
// mark. Bad values are reported as invalidFile, and data that stops too early as endOfFile.
TEST(CLevelNameTableFile, DamagedBlocksAreRefused) {
  testsupport::TestFolder folder;
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    platform::FileException::Cause cause;
  } cases[] = {
      {"name longer than 300 bytes", {0, 0, 0, 0, 1, 0, 0, 0, 0x2D, 0x01, 0, 0}, platform::FileException::invalidFile},
      {"negative id", {0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'A', 0}, platform::FileException::invalidFile},
      {"huge id", {0, 0, 0, 0, 0, 0, 0, 0x10, 2, 0, 0, 0, 'A', 0}, platform::FileException::invalidFile},
      {"no end mark", {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'A', 0}, platform::FileException::endOfFile},
      {"cut name", {0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 'A'}, platform::FileException::endOfFile},
  };
  for (const auto& c : cases) {
    WriteBytes(folder / "bad.bin", c.bytes);
    platform::File file(folder / "bad.bin", platform::File::modeRead);
    CLevelNameTable table;
    try {
      table.Read(file);
      ADD_FAILURE() << c.what;
    } catch (const platform::FileException& e) {
      EXPECT_EQ(e.cause(), c.cause) << c.what;
    }
  }
  // Exactly 300 bytes is still accepted.
  std::vector<std::uint8_t> longest = {0, 0, 0, 0, 3, 0, 0, 0, 0x2C, 0x01, 0, 0};
  // The length 0x012C is 300 and includes the closing zero, which leaves 299 characters.
  longest.insert(longest.end(), 299, 'n');
  longest.insert(longest.end(), {0, 0xFF, 0xFF, 0xFF, 0xFF});
  WriteBytes(folder / "long.bin", longest);
  platform::File file(folder / "long.bin", platform::File::modeRead);
  CLevelNameTable table;
  table.Read(file);
  // Reading adds no fillers: id 3 is the only pair, whereas FindOrAdd with id 3 on an empty table
  // makes four.
  ASSERT_EQ(table.Pairs().size(), 1u);
  EXPECT_EQ(table.Pairs()[0].name.size(), 299u);
}

}  // namespace
