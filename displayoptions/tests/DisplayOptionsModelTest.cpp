// The display-options model: factory defaults, copies, cell kinds and their
// groups, view flags, header fields and the step function.
#include <gtest/gtest.h>

#include <stdexcept>

#include "displayoptions/CUsbDisplayOptions.h"
#include "displayoptions/DisplayOptionsServices.h"
#include "platform/core/MessageBox.h"
#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CUsbSearchOptions.h"
#include "tools/testsupport/HookGuard.h"

// The setters never reject a value: a name that is too long is cut to 50 characters, and a mode
// out of range is replaced by 1. The caller gets no error in either case.
TEST(DisplayOptions, SettersKeepTheirInvariants) {
  CUsbDisplayOptions options;
  options.SetConfigName(std::string(51, 'x'));
  EXPECT_EQ(options.GetConfigName(), std::string(50, 'x'));
  options.SetConfigName(std::string(50, 'y'));
  EXPECT_EQ(options.GetConfigName(), std::string(50, 'y'));
  // The first two bytes are one character in UTF-8, so the name has 61 characters. The 50 that are
  // kept are this one and 49 times "e", 51 bytes in all; a cut at 50 bytes would lose the last
  // "e".
  options.SetConfigName("\xC3\xA9" + std::string(60, 'e'));  // cut by characters, not bytes
  EXPECT_EQ(options.GetConfigName(), "\xC3\xA9" + std::string(49, 'e'));
  // The setter returns its argument as it came, even where it stores 1 instead. With 0 it returns
  // 0 while GetIdleTimeMode gives 1, so the result must not be taken for the mode now in force.
  for (int mode : {0, 3}) {
    EXPECT_EQ(options.SetIdleTimeMode(mode), mode);
    EXPECT_EQ(options.GetIdleTimeMode(), 1);
  }
  options.SetIdleTimeMode(2);
  EXPECT_EQ(options.GetIdleTimeMode(), 2);
  options.SetEopTimeMode(7);
  EXPECT_EQ(options.EopTimeMode, 1);
}

// The constructor alone must give these values, with no file read. The hand-laid bytes in
// OptFileTest state several of them again (zoom 5, the two fonts, 32 and 10), so a changed default
// has to be changed in both places.
TEST(DisplayOptions, FactoryDefaults) {
  CUsbDisplayOptions options;
  EXPECT_EQ(options.GetConfigName(), "Varnel default");
  EXPECT_EQ(options.GetZoomLevel(), 5);
  EXPECT_EQ(options.GetVisibleLevels(), 1u);
  EXPECT_EQ(options.FieldsFont->FaceName, "Arial");
  EXPECT_EQ(options.DataFont->FaceName, "Courier New");
  EXPECT_EQ(options.BusTag, "USB 2.0");
  EXPECT_EQ(options.TraceParameterP, 32);
  EXPECT_EQ(options.TraceParameterQ, 10);
  ASSERT_NE(dynamic_cast<CUsbSearchOptions*>(options.GetHidingCriteria()), nullptr);
  // The general accessor returns the address of the embedded member, so a change made through
  // either one is seen through the other.
  EXPECT_EQ(options.GetCellOptions(), &options.UsbCellOptions);
}

// Three ways to copy are told apart: CopyFrom takes nearly everything, CopyFrom with KeepOwnHiding
// set leaves the hiding alone, and ApplySettingsKeepLocal also leaves pane states and analysis
// words as they are.
TEST(DisplayOptions, CopiesKeepBusTagAndOwnHidingWhenAsked) {
  CUsbDisplayOptions source;
  source.SetConfigName("source");
  source.BusTag = "other";
  source.OtgSearchNoticeShown = 1;
  source.SetHidingGroupState(1017, 1);
  source.GetHidingCriteria()->AddSearchableThing(new CPacketSearchableThing(1, new CMethodListCMM_BYTE));

  CUsbDisplayOptions target;
  target.CopyFrom(target);  // onto itself: nothing
  EXPECT_EQ(target.GetConfigName(), "Varnel default");
  target.CopyFrom(source);
  EXPECT_EQ(target.GetConfigName(), "source");
  // The source said "other". The tag names the bus an object belongs to, so it stays with the
  // target while the settings around it are replaced.
  EXPECT_EQ(target.BusTag, "USB 2.0");
  EXPECT_EQ(target.OtgSearchNoticeShown, 1);
  EXPECT_EQ(target.GetCellHidingState(2022), 1);
  EXPECT_TRUE(target.GetHidingCriteria()->HasPacketItems(0));
  // The cell options point back to the object that holds them. Copied along with the rest, this
  // pointer would lead to the source and dangle once the source is gone.
  EXPECT_EQ(target.UsbCellOptions.Owner, &target);

  CUsbDisplayOptions keeper;
  // The flag is read from the target and is not overwritten by the source's own. It covers both
  // halves of the hiding: the criteria stay empty, and group 1002 stays set while the source's
  // group 1017 does not come over.
  keeper.KeepOwnHiding = 1;
  keeper.SetHidingGroupState(1002, 1);
  keeper.CopyFrom(source);
  EXPECT_EQ(keeper.KeepOwnHiding, 1);
  EXPECT_FALSE(keeper.GetHidingCriteria()->HasPacketItems(0));
  EXPECT_EQ(keeper.GetCellHidingState(2022), 0);
  EXPECT_EQ(keeper.GetCellHidingState(2002), 1);

  // Each value to be kept differs from the source's, so a plain copy would show: the navigator is
  // 1 against 0, and the criteria hold thing 8192 against the source's packet thing.
  CUsbDisplayOptions local;
  local.NavigatorPane = 1;
  local.AnalysisWord2 = 7;
  local.GetHidingCriteria()->AddSearchableThing(new CTraSearchableThing(8192, nullptr));
  source.NavigatorPane = 0;
  local.ApplySettingsKeepLocal(source);
  EXPECT_EQ(local.GetConfigName(), "source");
  EXPECT_EQ(local.NavigatorPane, 1);
  EXPECT_EQ(local.AnalysisWord2, 7);
  EXPECT_FALSE(local.GetHidingCriteria()->HasPacketItems(0));
  EXPECT_NE(local.GetHidingCriteria()->FindTraThing(8192), nullptr);

  CUsbDisplayOptions copied(&source);
  EXPECT_EQ(copied.GetConfigName(), "source");
}

// A cell kind has no values of its own. Each question first maps the cell to a group, separately
// for colour, format, hiding and field, and then asks that group, so a set on one cell changes all
// the cells of its group.
TEST(DisplayOptions, CellKindsAnswerThroughTheirGroups) {
  CUsbDisplayOptions options;
  EXPECT_EQ(options.GetCellColor(100), 0x141446u);  // colour group 101 "SEPARATOR"
  EXPECT_EQ(options.GetCellColor(143), 0xC8321Eu);  // colour group 100
  EXPECT_EQ(options.GetCellColor(2078), 0xC8321Eu);
  EXPECT_EQ(options.GetCellColor(149), 0xC8321Eu);
  EXPECT_EQ(options.GetCellFormat(2078), 0);
  EXPECT_EQ(options.GetCellHidingGroup(149), 0);
  EXPECT_EQ(options.GetCellColorGroup(5000), 100);
  // Colour groups run from 100 to 178 and from 1000 to 1069. 99 and 1070 lie just outside and get
  // a fixed colour instead of an error; an unknown cell such as 5000 falls back to group 100.
  EXPECT_EQ(options.GetGroupColor(99), 0xFF00FFu);
  EXPECT_EQ(options.GetGroupColor(1070), 0xFF00FFu);
  EXPECT_EQ(options.IsCellColored(145), 1);
  EXPECT_EQ(options.IsCellColored(143), 0);
  options.SetCellColor(2000, 0x010101);
  EXPECT_EQ(options.GetGroupColor(1000), 0x010101u);
  // Cell 143 belongs to no settable colour group: the set is ignored and the fixed colour still
  // comes back, unlike cell 2000 above, whose set reached group 1000.
  options.SetCellColor(143, 0x020202);
  EXPECT_EQ(options.GetCellColor(143), 0xC8321Eu);
  // Cells 2004 and 2005 share a hiding group, so hiding one hides the other.
  options.SetCellHidingState(2004, 1);
  EXPECT_EQ(options.GetCellHidingState(2005), 1);
  EXPECT_EQ(options.GetCellFormatGroup(2004), 1003);
  EXPECT_EQ(options.GetCellFieldGroup(106), 102);
  EXPECT_EQ(options.GetCellFieldGroup(2072), 104);
  EXPECT_EQ(options.GetCellBitOrder(2012), 2);  // PID: LSB first
  EXPECT_EQ(options.GetCellAllowedFormats(2012), 3);
  // Each family numbers its own groups. "Packet #" is 107 among the colours and 102 among the
  // formats, while colour group 102 is "ERROR", so an id means nothing without its family.
  EXPECT_EQ(options.UsbCellOptions.ColorGroups->GetCaption(107), "Packet #");
  EXPECT_EQ(options.UsbCellOptions.FormatGroups->GetCaption(102), "Packet #");
  EXPECT_EQ(CFormatGroupsDisplayOptions::GetFormatName(4), "ASCII");
  EXPECT_EQ(CFormatGroupsDisplayOptions::GetBitOrderName(2), "LSB to MSB");
}

TEST(DisplayOptions, NextHiddenGroupWalksBothRanges) {
  CUsbDisplayOptions options;
  options.SetHidingGroupState(103, 1);
  options.SetHidingGroupState(1005, 1);
  // The position is both input and output. It starts at 0 and is left one past the id just
  // returned, so the same variable must be passed on unchanged. After 103 it is 104, and the next
  // call crosses the gap to 1005; null ends the walk.
  int position = 0;
  const HidingGroupDesc* group = options.GetNextHiddenGroup(&position);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->id, 103);
  EXPECT_EQ(position, 104);
  group = options.GetNextHiddenGroup(&position);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->id, 1005);
  EXPECT_EQ(position, 1006);
  EXPECT_EQ(options.GetNextHiddenGroup(&position), nullptr);
}

// The result is the flag's bit, not its number. Level 1 has bit 8 free and gives 256; on level 3
// the scripted transfer flag already holds 256, so the next one is 512.
TEST(ViewFlags, CellTypesTakeFreeSlotsAndTypeIds) {
  CViewFlagsAllocator flags;
  EXPECT_EQ(flags.AllocateCellType(1, "Block", 0, 0, 1, 1), 256u);
  const std::uint32_t bit = flags.AllocateCellType(3, "Data", 0, 1, 1, 1);
  EXPECT_EQ(bit, 512u);
  ASSERT_NE(flags.GetDescriptor(3, bit), nullptr);
  EXPECT_EQ(flags.GetDescriptor(3, bit)->typeId, 1);  // "DataBlockUndef" holds type 0
  // Both lookups must reach the same descriptor, one by type id and one by bit. The slot asked for
  // below is the bit number: 512 is bit 9.
  EXPECT_EQ(flags.GetTypeFlag(3, 1), flags.GetDescriptor(3, bit));
  EXPECT_EQ(flags.IsCellTypeSlot(3, 9), 1);
  EXPECT_EQ(flags.LookupFlag(3, "Script-Based Decoded Transfer")->bit, 256u);

  // The argument is a mask of levels, here 1 and 3. Only types added by AllocateCellType go; the
  // standard flags stay, even the one at 256 that lies in the same range of bits as the added
  // ones.
  flags.FreeLevelTypes(0b1010);
  EXPECT_EQ(flags.GetDescriptor(3, 512), nullptr);
  EXPECT_EQ(flags.GetTypeFlag(3, 1), nullptr);
  EXPECT_NE(flags.LookupFlag(3, "Script-Based Decoded Transfer"), nullptr);
  EXPECT_NE(flags.LookupFlag(1, "Expand"), nullptr);
}

TEST(ViewFlags, FullLevelRefusesWithMessage) {
  platform::RecordingMessageBoxes boxes;
  CViewFlagsAllocator flags;
  // Bits 8 to 31 are free on this level, so 24 allocations succeed and the 25th finds no slot. The
  // counter is not passed on; it only sets the number of rounds.
  for (int i = 8; i < 32; ++i) ASSERT_NE(flags.AllocateCellType(2, "T", 0, 0, 1, 0), 0u);
  EXPECT_EQ(flags.AllocateCellType(2, "T", 0, 0, 1, 0), 0u);
  // The fourth argument only changes the wording here: 0 asks for a block of cells, 1 for a data
  // cell, and both draw on the same 32 bits. A refusal returns 0, which is no valid bit.
  EXPECT_EQ(flags.AllocateCellType(2, "T", 0, 1, 1, 0), 0u);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Error: too many types of blocks of cells in Split Transaction decoder",
                                                     "Error: too many types of data cells in Split Transaction decoder"}));
}

TEST(ViewFlags, OnlySavedFlagsPersist) {
  CUsbDisplayOptions options;
  options.SetLevelViewFlags(2, 128 | 32, 1);  // "HidRange" and "Expand"
  EXPECT_EQ(options.ViewFlags.GetLevelFlagMask(2), 160u);
  // This mask counts type ids, not flag bits. Its bit 0 is type 0, whose flag is 8 on the level,
  // so 160 grows to 168.
  options.SetLevelCellTypeFlags(2, 1);  // "DataBlockUndef"
  EXPECT_EQ(options.ViewFlags.GetLevelFlagMask(2), 168u);
  CUsbDisplayOptions back;
  std::vector<std::uint8_t> bytes = options.ToBytes();
  platform::MemoryArchiveStream stream(&bytes);
  platform::Archive ar(platform::Archive::load, &stream);
  std::unique_ptr<platform::Serializable> read(ar.ReadObject(&CUsbDisplayOptions::kSerialClass));
  back.CopyFrom(*static_cast<CUsbDisplayOptions*>(read.get()));
  // Of 128, 32 and 8 only the last two are written to the archive: 32 + 8 = 40. The value also
  // passes through CopyFrom, so the copy must keep it too.
  EXPECT_EQ(back.ViewFlags.GetLevelFlagMask(2), 40u);
}

namespace {

// Gives level 2 a name chosen by the test and can fail on one level. With failAt at -1 no level
// matches, and the other levels keep their usual names.
class RenamingServices : public DisplayOptionsServices {
 public:
  std::string GetLevelName(int level) const override {
    if (level == failAt) throw std::runtime_error("no level name");
    return level == 2 ? renamed : DisplayOptionsServices::GetLevelName(level);
  }
  std::string renamed;
  int failAt = -1;  // the level whose name cannot be had
};

std::vector<std::string> SavedLevelNames(const CViewFlagsAllocator& flags) {
  std::vector<std::string> names;
  for (const auto& record : flags.SavedValues()) names.push_back(record->LevelName);
  return names;
}

}  // namespace

// The standard flags are recorded under the level names current when the
// allocator is made, also after another name set was in use.
TEST(ViewFlags, StandardSetFollowsTheLevelNames) {
  // Made before the hook is set, so it serves as the reference for both the names and the flag
  // values.
  const CViewFlagsAllocator before;
  const std::vector<std::string> standard = SavedLevelNames(before);
  ASSERT_GT(standard.size(), 3u);
  EXPECT_EQ(standard[2], "Split Transaction");
  {
    RenamingServices services;
    // The services are declared before the guard and so outlive it: the hook is never left
    // pointing at a destroyed object. After the block the usual names must be back.
    testsupport::HookGuard servicesHook(SetDisplayOptionsServices, &services, nullptr);
    // Two names in turn, since a set kept from the first round would pass with "Split A" and show
    // only with "Split B".
    for (const char* name : {"Split A", "Split B"}) {
      services.renamed = name;
      const CViewFlagsAllocator flags;
      std::vector<std::string> expected = standard;
      expected[2] = name;
      EXPECT_EQ(SavedLevelNames(flags), expected);
      EXPECT_EQ(flags.SavedValues()[2]->Values, before.SavedValues()[2]->Values);
    }
  }
  EXPECT_EQ(SavedLevelNames(CViewFlagsAllocator()), standard);
}

// An allocator whose level names cannot all be read is not made, and the
// next one made under those names records them, not the names before.
TEST(ViewFlags, AFailedStandardSetIsNotCopiedLater) {
  const CViewFlagsAllocator before;
  RenamingServices services;
  testsupport::HookGuard servicesHook(SetDisplayOptionsServices, &services, nullptr);
  services.renamed = "Split C";
  // Level 5 comes after the renamed level 2, so "Split C" may already be recorded when the
  // exception comes. Nothing half made may be reused by the next allocator.
  services.failAt = 5;
  EXPECT_THROW(CViewFlagsAllocator(), std::runtime_error);
  services.failAt = -1;
  const CViewFlagsAllocator flags;
  ASSERT_GT(flags.SavedValues().size(), 3u);
  EXPECT_EQ(SavedLevelNames(flags)[2], "Split C");
}

TEST(StepFunction, StandardTable) {
  const CStepFunction& f = CStepFunction::Standard();
  struct Case {
    std::int64_t length;
    double scale;
    double value;
  } cases[] = {{0, 1, 8}, {1, 1, 16}, {48, 1, 16}, {49, 1, 32}, {5000, 1, 256}, {100, 2, 64}, {96, 2, 32}};
  // The length is divided by the scale, the last step that starts strictly below it is taken, and
  // its value is multiplied by the scale. 48 is not above the step at 48 and gives 16, 49 gives
  // 32; 100 at scale 2 looks up 50 and gives 32 x 2 = 64.
  for (const Case& c : cases) EXPECT_EQ(f.ValueAt(c.length, c.scale), c.value) << c.length << " x" << c.scale;

  // Standard() hands out a constant reference, so the fitting is done on a copy.
  CStepFunction fitted(f);
  fitted.FitToRange(100, 300, 1000, 1);
  EXPECT_EQ(fitted.ValueAt(100, 1), 256);
  fitted.FitToRange(5000, 0, 100, 1);
  EXPECT_EQ(fitted.ValueAt(5000, 1), 96);
  fitted.FitToRange(100, 0, 1000, 1);  // starts again from the saved table
  EXPECT_EQ(fitted.ValueAt(100, 1), 32);
}

namespace {

class RegistryServices : public DisplayOptionsServices {
 public:
  RegistryServices() {
    HeaderKindRecord a;
    a.kind = 0;
    a.name = "Token";
    // The first number is the field id and the second its state: 1 is shown, 3 is hidden. Fields
    // 11 and 12 are hidden between two shown ones, which is what the moves below have to step
    // over.
    a.defaults = {{10, 1, 0}, {11, 3, 1}, {12, 3, 2}, {13, 1, 3}};
    a.signature = 7;
    kinds.push_back(a);
  }
  const std::vector<HeaderKindRecord>* GetHeaderKinds() const override { return &kinds; }
  std::vector<HeaderKindRecord> kinds;
};

}  // namespace

TEST(HeaderFields, MovesCursorsAndSignatures) {
  RegistryServices services;
  testsupport::HookGuard servicesHook(SetDisplayOptionsServices, &services, nullptr);
  {
    // The header sets are built from the services' kinds, so the hook must be in place before the
    // options are made. The inner block ends the options before the guard and the services go.
    CUsbDisplayOptions options;
    CHeaderFieldSet* set = options.HeaderFields.FindSet(0);
    ASSERT_NE(set, nullptr);
    // From index 0 the search passes the hidden fields 11 and 12 and stops at index 3. In the
    // other direction there is no shown field, and the start index itself comes back.
    EXPECT_EQ(set->FindNextShownField(false, 0), 3);
    EXPECT_EQ(set->FindNextShownField(true, 0), 0);
    set->MoveField(false, 0, true);  // over the two hidden fields
    // The order is now 11, 12, 13, 10: field 10 has passed the next shown field, not just its
    // direct neighbour, so the move is visible on screen.
    ASSERT_EQ(set->Entries.size(), 4u);
    EXPECT_EQ(set->Entries[3].fieldId, 10);
    EXPECT_EQ(set->Entries[2].fieldId, 13);

    CHeaderFieldSet::Cursor shown(set, true);
    std::vector<int> ids;
    for (; shown.IsValid(); shown.Next()) ids.push_back(shown.FieldId());
    EXPECT_EQ(ids, (std::vector<int>{13, 10}));

    for (auto& entry : set->Entries) entry.state = 3;
    // With every field hidden, a cursor over shown fields is invalid from the start. A cursor
    // without a set can still be asked and answers 100, which is no field of this kind.
    EXPECT_FALSE(CHeaderFieldSet::Cursor(set, true).IsValid());
    EXPECT_EQ(CHeaderFieldSet::Cursor(nullptr, false).FieldId(), 100);
    set->Entries[0].state = 1;

    // Stored and read back while the signature holds: the stored layout.
    std::vector<std::uint8_t> bytes = options.ToBytes();
    // Each call reads the same stored bytes into a new object, so only the signature in the
    // services differs between the two checks. The object dies at the end of the expression that
    // called it.
    auto read = [&bytes] {
      platform::MemoryArchiveStream stream(&bytes);
      platform::Archive ar(platform::Archive::load, &stream);
      return std::unique_ptr<CUsbDisplayOptions>(ar.ReadObjectAs<CUsbDisplayOptions>());
    };
    EXPECT_EQ(read()->HeaderFields.FindSet(0)->Entries[0].fieldId, 11);
    // A changed layout of the kind: the defaults.
    services.kinds[0].signature = 8;
    // The bytes were stored under signature 7. With 8 the saved order 11, 12, 13, 10 no longer
    // counts and the set starts with 10 again.
    EXPECT_EQ(read()->HeaderFields.FindSet(0)->Entries[0].fieldId, 10);
  }
}
