/*
 * Checks that a navigator model survives being saved to a block and read back, that odd or damaged
 * blocks are read within bounds, and that panes and legend rows rank their groups as expected.
 * Most block tests save a model and load the bytes into a fresh one; others write a block by hand.
 * A sample is a mask with one bit per group id, and priorities decide which group wins. Switched
 * off is coded inside the priority as the value less 1000, hence the negative numbers.
 */
#include "graphs/CNavModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/core/Profile.h"
#include "trace/NavigatorBlock.h"

namespace {

// A model of two panes: key 3 with two groups and no description, key 10
// with a named description and a hidden flag.
void TwoPanes(CNavModel& model) {
  auto a = std::make_unique<CNavPane>("Alpha", 0, std::nullopt, true);
  a->SetGroup(0, std::make_unique<CNavGroup>(107, 0, "Low"));
  a->SetGroup(5, std::make_unique<CNavGroup>(108, 7, "High"));
  a->FindGroup(5)->color = 0x0000FF;
  // Bit n of a sample stands for group n. Sample 1 holds both groups, and 2999 is the last index,
  // so a loop that stops one short is noticed.
  a->samples[0] = 1u;
  a->samples[1] = 1u | (1u << 5);
  a->samples[2999] = 1u << 5;
  model.SetPane(3, std::move(a));
  auto b = std::make_unique<CNavPane>("Beta", 0, std::string("about beta"), false);
  b->SetGroup(31, std::make_unique<CNavGroup>(-1, -1001, std::nullopt));
  b->samples[1500] = 1u << 31;
  model.SetPane(10, std::move(b));
}

// Appends the value low byte first, as the block stores it. Going through unsigned makes the
// shifts plain bit moves for negative values too: -5 becomes FB FF FF FF.
void PutI32(std::vector<std::uint8_t>& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

TEST(CNavModel, ABlockReadBackGivesTheSameModel) {
  CNavModel model;
  TwoPanes(model);
  std::vector<std::uint8_t> bytes = model.SaveToBytes();
  CNavModel back;
  back.LoadFromBytes(bytes.data(), bytes.size());
  ASSERT_EQ(back.Panes().size(), 2u);
  const CNavPane* a = back.FindPane(3);
  const CNavPane* b = back.FindPane(10);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name, "Alpha");
  EXPECT_FALSE(a->description.has_value());
  EXPECT_TRUE(a->shown);
  EXPECT_EQ(b->description, "about beta");
  EXPECT_FALSE(b->shown);
  // The block holds one shown flag per pane and one priority per group, and reading fills the
  // defaults from the same values.
  EXPECT_FALSE(b->defaultShown);
  ASSERT_EQ(a->Groups().size(), 2u);
  EXPECT_EQ(a->FindGroup(5)->name, "High");
  EXPECT_EQ(a->FindGroup(5)->colorId, 108);
  EXPECT_EQ(a->FindGroup(5)->color, 0x0000FFu);
  EXPECT_EQ(a->FindGroup(0)->color, CNavGroup::kNoColor);
  EXPECT_EQ(a->FindGroup(5)->priority, 7);
  EXPECT_EQ(a->FindGroup(5)->defaultPriority, 7);
  EXPECT_FALSE(b->FindGroup(31)->name.has_value());
  EXPECT_EQ(b->FindGroup(31)->priority, -1001);
  EXPECT_EQ(a->samples, model.FindPane(3)->samples);
  EXPECT_EQ(b->samples, model.FindPane(10)->samples);
  // The layout: version 2, two panes, the first pane record from byte 8.
  std::int32_t head[4];
  std::memcpy(head, bytes.data(), sizeof head);
  EXPECT_EQ(head[0], 2);
  EXPECT_EQ(head[1], 2);
  EXPECT_EQ(head[2], 3);
  // A pane takes six int32, its texts, 17 bytes plus the name for each group (an id byte and four
  // int32) and 3000 top-group bytes; the four-byte masks follow after the last pane. That is 8 +
  // 3070 + 3055 + 24000 = 30133 bytes.
  EXPECT_EQ(bytes.size(), 8 + (4 * 6 + 5 + 17 + 3 + 17 + 4 + 3000) + (4 * 6 + 4 + 10 + 17 + 3000) + 2 * 12000u);
}

TEST(CNavModel, TheTopGroupByteTakesTheHigherPriorityAndTiesTheLowerId) {
  navblock::Pane pane;
  // The first value is the id and the fourth the priority. Only groups whose bit is in the mask
  // compete, so 2 wins its tie with 4 although group 6 has the higher priority 9.
  pane.groups = {{2, -1, 0, 4, {}}, {4, -1, 0, 4, {}}, {6, -1, 0, 9, {}}, {7, -1, 0, -1001, {}}};
  EXPECT_EQ(navblock::TopGroup(pane, (1u << 2) | (1u << 4)), 2);
  EXPECT_EQ(navblock::TopGroup(pane, (1u << 4) | (1u << 6)), 6);
  // A switched-off group is still stored as the top group.
  EXPECT_EQ(navblock::TopGroup(pane, 1u << 7), 7);
  EXPECT_EQ(navblock::TopGroup(pane, 1u << 3), navblock::kNoGroup);
  EXPECT_EQ(navblock::TopGroup(pane, 0), navblock::kNoGroup);
}

TEST(CNavModel, AVersionOneBlockGivesEachSampleTheBitOfItsTopGroup) {
  CNavModel model;
  TwoPanes(model);
  std::vector<std::uint8_t> bytes = model.SaveToBytes();
  // The version is a little-endian int32, so its first byte alone turns 2 into 1. Version 1 ends
  // after the pane records, so the masks are cut off as well.
  bytes[0] = 1;
  bytes.resize(bytes.size() - 2 * 12000);  // no trailing masks
  CNavModel back;
  back.LoadFromBytes(bytes.data(), bytes.size());
  EXPECT_EQ(back.version, 1);
  const CNavPane* a = back.FindPane(3);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->samples[0], 1u);
  EXPECT_EQ(a->samples[1], 1u << 5);  // only the top group survives
  EXPECT_EQ(a->samples[2], 0u);
  EXPECT_EQ(a->samples[2999], 1u << 5);
  EXPECT_EQ(back.FindPane(10)->samples[1500], 1u << 31);
}

TEST(CNavModel, ShortAndNewerBlocksLeaveTheModelAsItWas) {
  CNavModel original;
  TwoPanes(original);
  std::vector<std::uint8_t> bytes = original.SaveToBytes();
  CNavModel model;
  TwoPanes(model);
  // Both models start equal, so without this new name a block applied by mistake would go
  // unnoticed.
  model.FindPane(3)->name = "kept";
  model.LoadFromBytes(bytes.data(), 7);
  EXPECT_EQ(model.FindPane(3)->name, "kept");
  bytes[0] = 11;
  model.LoadFromBytes(bytes.data(), bytes.size());
  EXPECT_EQ(model.FindPane(3)->name, "kept");
  EXPECT_EQ(model.version, 11);
}

// The thumbnailer reads blocks from outside: lengths and counts that point
// past the section end the read without touching memory beyond it.
TEST(CNavModel, ADamagedBlockIsReadOnlyWithinItsSection) {
  struct Case {
    const char* what;
    std::int32_t count;
    std::int32_t nameLength;
    std::int32_t groupCount;
    std::size_t kept;  // panes read whole before the block ran out
  };
  // The first row has one whole pane before the data ends, and that pane is kept. The huge lengths
  // would wrap in 32-bit arithmetic: the name starts at offset 20, and 0x7FFFFFF0 + 20 passes the
  // signed range; 2^30 groups of 17 bytes wrap to 2^30.
  const Case cases[] = {
      {"pane count beyond the block", 1000000, 1, 0, 1},
      {"negative pane count", -5, 1, 0, 0},
      {"name length beyond the block", 1, 0x7FFFFFF0, 0, 0},
      {"group count beyond the block", 1, 1, 1 << 30, 0},
      {"negative group count", 1, 1, -1, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    PutI32(bytes, 2);
    PutI32(bytes, c.count);
    PutI32(bytes, 4);  // key
    PutI32(bytes, 0);  // value
    PutI32(bytes, c.nameLength);
    bytes.push_back('n');
    PutI32(bytes, 0);
    PutI32(bytes, 1);
    PutI32(bytes, c.groupCount);
    bytes.resize(bytes.size() + 3000, 255);
    navblock::Block block;
    EXPECT_EQ(navblock::Read(bytes.data(), bytes.size(), block), navblock::ReadResult::kTruncated) << c.what;
    EXPECT_EQ(block.panes.size(), c.kept) << c.what;
  }
}

// The smallest pane record is six int32 and the 3000 top-group bytes: a
// block of such panes is whole and every pane is read.
TEST(CNavModel, PanesWithoutNameOrGroupsAreAllRead) {
  // Each pane takes 3024 bytes here, so five make 8 + 15120. A limit on the pane count that
  // assumed more bytes per pane would refuse the last ones.
  for (std::int32_t panes : {1, 2, 5}) {
    std::vector<std::uint8_t> bytes;
    PutI32(bytes, 1);
    PutI32(bytes, panes);
    for (std::int32_t key = 0; key < panes; ++key) {
      PutI32(bytes, key);
      PutI32(bytes, 0);  // value
      PutI32(bytes, 0);  // no name
      PutI32(bytes, 0);  // no description
      PutI32(bytes, 1);  // shown
      PutI32(bytes, 0);  // no groups
      bytes.resize(bytes.size() + 3000, 255);
    }
    navblock::Block block;
    EXPECT_EQ(navblock::Read(bytes.data(), bytes.size(), block), navblock::ReadResult::kComplete) << panes;
    EXPECT_EQ(block.panes.size(), static_cast<std::size_t>(panes));
  }
}

// Id 40 has no bit in a 32-bit mask, but its 17-byte record must still be stepped over, or the
// records after it would be read from the wrong offset.
TEST(CNavModel, GroupIdsOfThirtyTwoAndMoreAreSkipped) {
  std::vector<std::uint8_t> bytes;
  PutI32(bytes, 1);
  PutI32(bytes, 1);
  PutI32(bytes, 0);  // key
  PutI32(bytes, 0);  // value
  PutI32(bytes, 0);  // no name
  PutI32(bytes, 0);  // no description
  PutI32(bytes, 1);
  PutI32(bytes, 3);
  for (std::uint8_t id : {std::uint8_t{40}, std::uint8_t{3}, std::uint8_t{3}}) {
    bytes.push_back(id);
    PutI32(bytes, 1);
    PutI32(bytes, -1);
    PutI32(bytes, id);
    PutI32(bytes, 0);
  }
  bytes.resize(bytes.size() + 3000, 40);  // top groups naming the skipped id
  bytes[bytes.size() - 1] = 3;
  CNavModel model;
  model.LoadFromBytes(bytes.data(), bytes.size());
  const CNavPane* pane = model.FindPane(0);
  ASSERT_TRUE(pane);
  ASSERT_EQ(pane->Groups().size(), 1u);
  EXPECT_EQ(pane->FindGroup(3)->priority, 3);  // the first of the two
  EXPECT_EQ(pane->samples[0], 0u);
  EXPECT_EQ(pane->samples[2999], 1u << 3);
}

TEST(CNavPane, ResamplingOrsTheSamplesOfEachPixel) {
  CNavPane pane("p", 0, std::nullopt, true);
  // Bits 0 to 2 take turns, so three neighbouring samples give 7. Bit 9 is in the last sample
  // only: a single pixel over everything gives 7 | 0x200 = 0x207, which shows that the last sample
  // is included.
  for (int s = 0; s < CNavPane::kSamples; ++s) pane.samples[s] = 1u << (s % 3);
  pane.samples[2999] = 1u << 9;
  pane.ResampleToPixels(1);
  EXPECT_EQ(pane.PixelMask(0), 0x207u);
  pane.ResampleToPixels(3000);
  for (int s = 0; s < CNavPane::kSamples; ++s) ASSERT_EQ(pane.PixelMask(s), pane.samples[s]) << s;
  pane.ResampleToPixels(7);
  // Pixel 1 covers samples 428..856.
  EXPECT_EQ(pane.PixelMask(1), 7u);
}

TEST(CNavPane, ASwitchedOffGroupIsNeverDrawn) {
  CNavPane pane("p", 0, std::nullopt, true);
  pane.SetGroup(0, std::make_unique<CNavGroup>(1, 2, "a"));
  pane.SetGroup(1, std::make_unique<CNavGroup>(1, 2, "b"));
  // Stored as 9 - 1000 = -991. Drawing passes over the group even where its bit is set, unlike the
  // top-group byte of a block, which may name it.
  pane.SetGroup(2, std::make_unique<CNavGroup>(1, 9 - CNavGroup::kSwitchedOff, "off"));
  EXPECT_EQ(pane.DrawnGroup(7u), pane.FindGroup(0));  // tie: the lower id
  EXPECT_EQ(pane.DrawnGroup(4u), nullptr);
  EXPECT_EQ(pane.DrawnGroup(6u), pane.FindGroup(1));
}

// The sample is record * 3000 / total, rounded, so record 1 of 8 gives 375. With no records there
// is no sample, hence -1. In the last case the product is about 3e10, beyond 32 bits.
TEST(CNavPane, RecordsFallInTheNearestSampleButNeverPastTheLast) {
  EXPECT_EQ(CNavPane::SampleOf(0, 0), -1);
  EXPECT_EQ(CNavPane::SampleOf(1, 8), 375);
  EXPECT_EQ(CNavPane::SampleOf(2, 7), 857);      // 857.14
  EXPECT_EQ(CNavPane::SampleOf(6999, 7000), 2999);  // 2999.57 would round to 3000
  EXPECT_EQ(CNavPane::SampleOf(9999999, 10000000), 2999);
}

TEST(CNavModel, CopyingKeepsTheShownFlagAsTheDefault) {
  CNavModel source;
  TwoPanes(source);
  source.FindPane(3)->FindGroup(5)->priority = 1;
  source.saved = false;
  CNavModel copy;
  copy.SetPane(99, std::make_unique<CNavPane>("only here", 0, std::nullopt, true));
  // Current values of the source become the defaults of the copy: group 5 has default 7 in the
  // source but 1 in the copy. Panes the source lacks stay in place.
  copy.CopyFrom(source);
  EXPECT_NE(copy.FindPane(99), nullptr);
  EXPECT_FALSE(copy.FindPane(10)->defaultShown);
  EXPECT_EQ(copy.FindPane(3)->FindGroup(5)->defaultPriority, 1);
  EXPECT_FALSE(copy.saved);
  copy.FindPane(10)->shown = true;
  copy.FindPane(3)->FindGroup(5)->priority = 4;
  copy.ResetToDefaults();
  EXPECT_FALSE(copy.FindPane(10)->shown);
  EXPECT_EQ(copy.FindPane(3)->FindGroup(5)->priority, 1);
}

TEST(CNavModel, PrioritiesGoToTheNavigatorSection) {
  const std::string path = (std::filesystem::temp_directory_path() / "navmodel-test-profile.ini").string();
  // A file left by an earlier run could satisfy the checks without anything being saved.
  std::filesystem::remove(path);
  platform::Profile::User().SetFilePath(path);
  CNavModel model;
  TwoPanes(model);
  model.FindPane(3)->FindGroup(5)->priority = 7 - CNavGroup::kSwitchedOff;
  model.SavePriorities();
  platform::Profile& profile = platform::Profile::User();
  // The fallbacks differ from the expected values, so a key that was never written fails the
  // check.
  EXPECT_EQ(profile.GetInt("Navigator", "pane10", -7), 0);
  EXPECT_EQ(profile.GetInt("Navigator", "pane3group5", 0), -993);
  CNavModel other;
  TwoPanes(other);
  other.LoadPriorities();
  EXPECT_EQ(other.FindPane(3)->FindGroup(5)->priority, -993);
  EXPECT_FALSE(other.FindPane(10)->shown);
  std::filesystem::remove(path);
}

}  // namespace

#include "graphs/CNavLegend.h"

namespace {

TEST(CNavLegend, GroupsListInDrawingOrderAndMoveBySwappingPriorities) {
  CNavPane pane("p", 0, std::nullopt, true);
  pane.SetGroup(0, std::make_unique<CNavGroup>(1, 3, "a"));
  pane.SetGroup(1, std::make_unique<CNavGroup>(1, 3, "b"));
  pane.SetGroup(2, std::make_unique<CNavGroup>(1, 5 - CNavGroup::kSwitchedOff, "off"));
  CNavLegendRow row(pane);
  // Switched off shows at its old place, unchecked; ties to the lower id.
  ASSERT_EQ(row.Items().size(), 3u);
  EXPECT_EQ(row.Items()[0].id, 2);
  EXPECT_FALSE(row.Items()[0].enabled);
  EXPECT_EQ(row.Items()[0].priority, 5);
  EXPECT_EQ(row.Items()[1].id, 0);
  EXPECT_EQ(row.Items()[2].id, 1);
  EXPECT_FALSE(row.MoveUp(0));
  EXPECT_FALSE(row.MoveDown(2));
  // Moves take list positions, not group ids. The swap gives "a" 5 and "off" 3, and the new order
  // is a, b, off, which the positions below refer to.
  EXPECT_TRUE(row.MoveUp(1));  // "a" above "off"
  EXPECT_EQ(row.Items()[0].id, 0);
  EXPECT_EQ(row.Items()[1].id, 1);  // "b" and "off" tie at 3: the lower id first
  row.ToggleEnabled(2);        // "off" on again
  row.ToggleEnabled(0);        // "a" off
  row.shown = false;
  // Writes the row to the pane and takes 1000 off the unchecked group: "a" ends at 5 - 1000 =
  // -995.
  row.Apply();
  EXPECT_FALSE(pane.shown);
  EXPECT_EQ(pane.FindGroup(0)->priority, 5 - CNavGroup::kSwitchedOff);
  EXPECT_EQ(pane.FindGroup(2)->priority, 3);
  EXPECT_EQ(pane.DrawnGroup(7u), pane.FindGroup(1));  // b and off tie at 3: b has the lower id
}

TEST(CNavLegend, RestoringFactoryPresetsActsOnTheModelAtOnce) {
  CNavModel model;
  TwoPanes(model);
  model.FindPane(3)->FindGroup(5)->defaultPriority = 1;
  model.FindPane(3)->defaultShown = false;
  std::vector<CNavLegendRow> rows = MakeLegendRows(model);
  model.ResetToDefaults();
  // The rows were made before the reset and need to read their pane again. Group 5 still leads,
  // now with 1 against 0.
  rows[0].Fill();
  EXPECT_FALSE(model.FindPane(3)->shown);
  EXPECT_EQ(model.FindPane(3)->FindGroup(5)->priority, 1);
  EXPECT_FALSE(rows[0].shown);
  EXPECT_EQ(rows[0].Items()[0].id, 5);
  EXPECT_EQ(rows[0].Items()[0].priority, 1);
}

}  // namespace
