// The older program's ".opt" file: its bytes as the format lays them out,
// reading older schemas and damaged files, copying, and the hide filter
// built from a stored pattern.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "legacy/OlderRecord.h"
#include "legacy/view/DisplayOptions.h"
#include "platform/core/System.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

namespace {

using legacy::ViewDisplayOptions;
using Bytes = std::vector<std::uint8_t>;

// Checks how ViewDisplayOptions travels to and from its file, and the hide filter built from it.
// The file tests save options, look at or patch the bytes at known offsets, and load the result
// into a fresh object. Offsets before the embedded search definition count from the start of the
// file; those of the closing 52 bytes count from its end, because the definition between them
// varies in length. Program-wide options and the beep handler are shared state, which the fixture
// clears after each test. The remaining tests work on options and mask elements in memory or run
// the tool's opt command.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Binary mode keeps bytes of value 10 from being expanded on Windows, and leaving the function
// closes the file before it is loaded.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// Reads the lowest byte first. The top byte is made unsigned before the shift, since a value from
// 0x80 up would otherwise reach the sign bit of an int. There is no bounds check: four bytes must
// exist from the offset on.
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Overwrites four existing bytes, lowest first, and never lengthens the buffer, so later offsets
// stay valid.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Gives each test a folder of its own and helpers that pass options through real files, as
// SaveToFile and LoadFromFile work on paths.
class OptFileTest : public ::testing::Test {
 protected:
  // Tests register the address of a local options object and a handler that refers to a local
  // counter. Both must be dropped here, or a later test would reach objects that no longer exist.
  void TearDown() override {
    legacy::SetProgramDisplayOptions(nullptr);
    platform::SetBeepHandler(nullptr);
  }
  std::string Path(const std::string& name) const { return folder_ / name; }
  // The bytes of options saved with the name "default" (block B at 35).
  Bytes Saved(const ViewDisplayOptions& options) {
    const std::string path = Path("saved.opt");
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns bytes.
    EXPECT_EQ(options.SaveToFile(path), 1);
    return ReadBytes(path);
  }
  // Returns LoadFromFile's own result, so a test can expect a refusal. The file is overwritten on
  // each call.
  int Load(ViewDisplayOptions& options, const Bytes& bytes, std::string* error = nullptr) {
    const std::string path = Path("load.opt");
    WriteBytes(path, bytes);
    return options.LoadFromFile(path, error);
  }
  // Six bytes of class header, 14 of class name, 1 + 7 for "default" and 1 + 6 for the signature
  // make 35. A name of another length moves everything behind it.
  static constexpr std::size_t kB = 35;                 // after "default" and the signature
  static constexpr std::size_t kPattern = kB + 332;     // the embedded search definition
  testsupport::TestFolder folder_;
};

TEST_F(OptFileTest, DefaultsAreWrittenInTheFileLayout) {
  const Bytes b = Saved(ViewDisplayOptions());
  // 0xFFFF is followed by the schema, 19, and the length of the class name, 14, each in two bytes.
  // The name and signature each have a single length byte.
  const Bytes head = {0xFF, 0xFF, 19, 0, 14, 0, 'D', 'i', 's', 'p', 'l', 'a', 'y', 'O', 'p', 't', 'i', 'o', 'n', 's',
                      7, 'd', 'e', 'f', 'a', 'u', 'l', 't', 6, 'D', 'r', 'a', 'v', 'o', '!'};
  ASSERT_GT(b.size(), kPattern);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + kB), head);
  // The count is followed by 29 colours of four bytes, so the last one stands at 4 + 28 * 4 = 116
  // and the next field at 120.
  EXPECT_EQ(U32(b, kB), 29u);
  EXPECT_EQ(U32(b, kB + 4), 0xFFFFFFu);
  EXPECT_EQ(U32(b, kB + 4 + 28 * 4), 0x0000FFu);
  EXPECT_EQ(U32(b, kB + 184), 5u);   // zoom
  EXPECT_EQ(U32(b, kB + 188), 1u);   // idle time
  EXPECT_EQ(U32(b, kB + 196), 1u);   // tips
  EXPECT_EQ(U32(b, kB + 200), 2u);   // Sync in binary
  EXPECT_EQ(U32(b, kB + 264), 0u);   // Sync bit order
  EXPECT_EQ(U32(b, kB + 268), 1u);
  const Bytes marker = {0xDE, 0xAD, 0xBA, 0xBE};
  EXPECT_EQ(Bytes(b.begin() + kB + 296, b.begin() + kB + 300), marker);
  EXPECT_EQ(U32(b, kB + 312), 1u);   // wrap
  const Bytes cls = {0xFF, 0xFF, 7, 0, 14, 0, 'C', 'S', 'e', 'a', 'r', 'c', 'h', 'O', 'p', 't', 'i', 'o', 'n', 's'};
  EXPECT_EQ(Bytes(b.begin() + kPattern, b.begin() + kPattern + 20), cls);
  // Block C: primary, secondary, reserved, flavour, EOF1 32, EOF2 10, error
  // scan, show transfers, five zero words.
  const std::size_t c = b.size() - 52;
  // Thirteen words of four bytes make up the 52. The EOF values are words 4 and 5, at c + 16 and c
  // + 20, which is 36 and 32 bytes before the end of the file.
  const std::uint32_t tail[13] = {0, 0, 0, 0, 32, 10, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(U32(b, c + 4 * static_cast<std::size_t>(i)), tail[i]) << i;
}

// The values differ from the defaults on purpose: a stored field that loading drops would fall
// back to its default and change the bytes of the second save.
TEST_F(OptFileTest, ValuesOffTheirDefaultsComeBackAndTheFileRepeats) {
  ViewDisplayOptions o;
  o.name = "mine";
  o.fieldColors[3] = 0x123456;
  o.zoom = 9;
  o.hideSof = o.hideCrc5 = o.hideSecondary = o.userHide = o.showTransfers = o.showTransactions = true;
  o.wrap = false;
  o.timePresentation = 2;
  o.formats[5] = 3;
  o.msbFirst[0] = 1;
  o.diagnosticFlags = 0x11;
  o.programFlavour = 1;
  o.errorScanOnOpen = true;
  o.hideFilter.pidOn = 1;
  o.hideFilter.exclusion = 1;
  o.hideFilter.errorOn[legacy::err::kBadToggle] = 1;
  legacy::CMaskMatch pid;
  pid.mask = 0xFF;
  pid.value = 0x69;
  o.hideFilter.pidList.items.push_back(pid);
  legacy::CMaskMatch token;
  // The value is given high byte first and kept in record order: 0x0400 under 0xFE00 becomes
  // 0x0004 under 0x00FE, so byte 10 is compared without its lowest bit.
  token.SetValueAndMask(2, 0xFE00, 0x0400, 10);
  o.hideFilter.tokenList.items.push_back(token);
  o.hideFilter.tokenKinds = 1;
  const Bytes first = Saved(o);

  ViewDisplayOptions back;
  ASSERT_EQ(Load(back, first), 1);
  EXPECT_EQ(back.name, "mine");
  EXPECT_EQ(back.fieldColors, o.fieldColors);
  EXPECT_EQ(back.zoom, 9);
  EXPECT_TRUE(back.hideSof && back.hideCrc5 && back.hideSecondary && back.userHide && back.showTransfers);
  EXPECT_FALSE(back.wrap);
  EXPECT_EQ(back.formats, o.formats);
  EXPECT_EQ(back.msbFirst, o.msbFirst);
  EXPECT_EQ(back.programFlavour, 1);
  // Read through the program-wide getter, not from the loaded object.
  EXPECT_EQ(legacy::GetDiagnosticFlags(), 0x11u);
  EXPECT_EQ(back.hideFilter.errorOn, o.hideFilter.errorOn);
  ASSERT_EQ(back.hideFilter.pidList.items.size(), 1u);
  EXPECT_EQ(back.hideFilter.pidList.items[0], pid);
  // A multi-byte element keeps its offset; its mask and value are not stored.
  ASSERT_EQ(back.hideFilter.tokenList.items.size(), 1u);
  EXPECT_EQ(back.hideFilter.tokenList.items[0].offset, 10);
  EXPECT_EQ(back.hideFilter.tokenList.items[0].wideMask, 0u);
  EXPECT_EQ(back.hideFilter.tokenList.items[0].wideValue, 0u);
  // Comparing whole files also covers stored fields that have no expectation of their own above.
  EXPECT_EQ(Saved(back), first);
}

TEST_F(OptFileTest, OlderAndDamagedFilesAreReadByTheirRules) {
  ViewDisplayOptions changed;
  changed.hidePrimary = changed.hideSecondary = changed.errorScanOnOpen = changed.showTransfers = true;
  changed.programFlavour = 1;
  changed.reservedWord = 7;
  changed.eof1 = 30;
  changed.eof2 = 5;
  const Bytes full = Saved(changed);
  const std::size_t c = full.size() - 52;

  {  // schema 16: nothing after the pattern is read
    Bytes b = full;
    // Low byte of the schema word, behind the 0xFFFF. Every value changed above then has to stay
    // at its default, although its bytes are still in the file.
    b[2] = 16;
    ViewDisplayOptions o;
    ASSERT_EQ(Load(o, b), 1);
    EXPECT_FALSE(o.hidePrimary || o.hideSecondary || o.errorScanOnOpen || o.showTransfers);
    EXPECT_EQ(o.programFlavour, 0);
    EXPECT_EQ(o.reservedWord, 0);
    EXPECT_EQ(o.eof1, 32);
    EXPECT_EQ(o.eof2, 10);
  }
  {  // EOF values out of their ranges
    Bytes b = full;
    // Both values are replaced by their defaults, 32 and 10. The show transfers word behind them
    // is still read, so a bad value does not end the loading.
    PutU32(b, c + 16, 42);
    PutU32(b, c + 20, 0);
    ViewDisplayOptions o;
    ASSERT_EQ(Load(o, b), 1);
    EXPECT_EQ(o.eof1, 32);
    EXPECT_EQ(o.eof2, 10);
    EXPECT_TRUE(o.showTransfers);
  }
  {  // 20 colours, some red: red reads as white, the rest keep the defaults
    // Keeps the 35 bytes before the colours, then puts in a shorter table of one count word and 80
    // bytes.
    Bytes b(full.begin(), full.begin() + kB);
    Bytes count = {20, 0, 0, 0};
    b.insert(b.end(), count.begin(), count.end());
    for (int i = 0; i < 20; ++i) {
      const std::uint32_t color = i % 5 == 0 ? 0x0000FF : 0x010203;
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(color >> (8 * k)));
    }
    // Continues behind the original count word and 29 colours, 4 + 116 = 120 bytes. The
    // hidePrimary check below holds only if loading consumed exactly the shorter table.
    b.insert(b.end(), full.begin() + kB + 120, full.end());
    ViewDisplayOptions o;
    ASSERT_EQ(Load(o, b), 1);
    EXPECT_EQ(o.fieldColors[0], 0xFFFFFFu);
    EXPECT_EQ(o.fieldColors[1], 0x010203u);
    EXPECT_EQ(o.fieldColors[19], 0x010203u);
    EXPECT_EQ(o.fieldColors[20], 0xFFFFFFu);
    // Red becomes white only in entries read from the file; entry 28 is not in this table and
    // keeps its red default.
    EXPECT_EQ(o.fieldColors[28], 0x0000FFu);
    EXPECT_TRUE(o.hidePrimary);
  }
  {  // 31 colours: 29 read, the two extra skipped
    Bytes b(full.begin(), full.begin() + kB);
    Bytes count = {31, 0, 0, 0};
    b.insert(b.end(), count.begin(), count.end());
    for (int i = 0; i < 31; ++i) {
      const std::uint32_t color = 0x000100u + static_cast<std::uint32_t>(i);
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(color >> (8 * k)));
    }
    b.insert(b.end(), full.begin() + kB + 120, full.end());
    ViewDisplayOptions o;
    ASSERT_EQ(Load(o, b), 1);
    // Entry 27 is 0x000100 + 27 = 0x00011B. Entry 28 ends as 0x0000FF although the file holds
    // 0x00011C for it.
    EXPECT_EQ(o.fieldColors[27], 0x00011Bu);
    EXPECT_EQ(o.fieldColors[28], 0x0000FFu);
    // Unless the eight bytes of the two extra colours are skipped, every later field would be read
    // from the wrong place.
    EXPECT_TRUE(o.hidePrimary && o.showTransfers);
  }
}

TEST_F(OptFileTest, WrongSignatureKeepsOnlyTheNameAndBeeps) {
  ViewDisplayOptions source;
  source.name = "other";
  source.zoom = 2;
  Bytes b = Saved(source);
  // Six header bytes, 14 of class name, 1 + 5 for "other" and one length byte lead to index 27,
  // the first letter of the signature.
  b[6 + 14 + 1 + 5 + 1] = 'X';  // "Dravo!" becomes "Xravo!"
  int beeps = 0;
  platform::SetBeepHandler([&beeps] { ++beeps; });
  ViewDisplayOptions o;
  // The load still returns 1, so the result alone does not show that the settings were left out;
  // the stored zoom of 2 is not taken.
  ASSERT_EQ(Load(o, b), 1);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(o.name, "other");
  EXPECT_EQ(o.zoom, 5);
  EXPECT_EQ(o.signature, "Dravo!");
}

// The configuration name is stored in the 8-bit code page of stored texts.
TEST_F(OptFileTest, NameIsStoredInTheCodePage) {
  ViewDisplayOptions o;
  o.name = "Caf\u00e9";
  const Bytes b = Saved(o);
  const Bytes stored = {4, 'C', 'a', 'f', 0xE9, 6, 'D'};
  // Byte 20 follows the class name. The length byte counts stored bytes, 4 here, although the
  // accented letter takes two bytes in UTF-8.
  EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 27), stored);
  ViewDisplayOptions back;
  ASSERT_EQ(Load(back, b), 1);
  EXPECT_EQ(back.name, "Caf\u00e9");
}

TEST_F(OptFileTest, DamagedOrMissingFilesChangeNothingAndSayWhy) {
  ViewDisplayOptions source;
  source.zoom = 1;
  const Bytes full = Saved(source);
  ViewDisplayOptions o;
  o.name = "kept";
  std::string error;
  // Byte 100 lies inside the colour table, behind the stored name. The name "kept" must survive,
  // so nothing may be applied before the whole file has been read.
  EXPECT_EQ(Load(o, Bytes(full.begin(), full.begin() + 100), &error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(o.name, "kept");
  EXPECT_EQ(o.zoom, 5);

  Bytes foreign = full;
  // A wrong class name makes the load fail with 0, unlike a wrong signature, which returns 1 and
  // keeps the name.
  foreign[6] = 'X';  // another class name
  error.clear();
  EXPECT_EQ(Load(o, foreign, &error), 0);
  EXPECT_FALSE(error.empty());

  error.clear();
  EXPECT_EQ(o.LoadFromFile(Path("missing.opt"), &error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(o.SaveToFile(Path("no/such/folder/x.opt"), &error), 0);
  EXPECT_EQ(o.name, "kept");
}

TEST_F(OptFileTest, ProgramDefaultsCarryTheEofValues) {
  ViewDisplayOptions defaults;
  // The program keeps the address, not a copy: the values set on the next lines are the ones the
  // save writes.
  legacy::SetProgramDisplayOptions(&defaults);
  defaults.eof1 = 25;
  defaults.eof2 = 3;
  ViewDisplayOptions own;
  own.eof1 = 40;  // not what travels: the program's values are written
  const Bytes b = Saved(own);
  EXPECT_EQ(U32(b, b.size() - 36), 25u);
  EXPECT_EQ(U32(b, b.size() - 32), 3u);

  Bytes other = b;
  PutU32(other, other.size() - 36, 30);
  ViewDisplayOptions frame;
  ASSERT_EQ(Load(frame, other), 1);
  EXPECT_EQ(defaults.eof1, 30);  // loading moves the program's values
  EXPECT_EQ(frame.eof1, 30);
}

TEST(DisplayOptionsCopy, SelfCopyAndWhatIsNotCopied) {
  ViewDisplayOptions a;
  a.name = "a";
  a.hideFilter.pidOn = 1;
  // Copying an object onto itself must not empty its name or filter first.
  a.CopyFrom(a);
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.hideFilter.pidOn, 1);

  ViewDisplayOptions b;
  b.signature = "kept";
  b.deviceColors[0] = 1;
  b.hideCycleStarts = true;
  // Signature, device colours and the cycle start switch stay as they were in the target, so a
  // caller that needs them has to set them separately.
  b.CopyFrom(a);
  EXPECT_EQ(b.name, "a");
  EXPECT_EQ(b.signature, "kept");
  EXPECT_EQ(b.deviceColors[0], 1u);
  EXPECT_TRUE(b.hideCycleStarts);

  EXPECT_EQ(legacy::DefaultDeviceColor(0), 0x5C820Fu);
  EXPECT_EQ(legacy::DefaultDeviceColor(1), 0x7AE53Cu);
  EXPECT_EQ(legacy::DefaultDeviceColor(22), 0xB90B8Du);
  EXPECT_EQ(ViewDisplayOptions().deviceColors[1], 0x7AE53Cu);
}

// HidingChanged compares the current switches with those of the last SnapshotHiding, so a change
// is reported until a new snapshot is taken.
TEST(DisplayOptionsHiding, ChangeIsSeenAgainstTheSnapshot) {
  ViewDisplayOptions o;
  o.SnapshotHiding();
  EXPECT_EQ(o.HidingChanged(), 0);
  o.fieldColors[0] = 0;  // colours are not hiding
  o.hideCrc5 = true;     // neither are fields
  EXPECT_EQ(o.HidingChanged(), 0);
  o.hideSof = true;
  EXPECT_EQ(o.HidingChanged(), 1);
  o.SnapshotHiding();
  EXPECT_EQ(o.HidingChanged(), 0);
  o.userHide = true;  // on now or at the snapshot counts as a change
  EXPECT_EQ(o.HidingChanged(), 1);
}

// A token element read from a file has no mask: it must not hide every
// token of its kind.
TEST_F(OptFileTest, StoredMultiByteElementHidesNothing) {
  ViewDisplayOptions o;
  o.userHide = true;
  o.hideFilter.tokenKinds = 1;
  legacy::CMaskMatch token;
  token.SetValueAndMask(2, 0xFE00, 0x0400, 10);
  o.hideFilter.tokenList.items.push_back(token);
  // An IN token whose stored byte 10 is the element's 0x04.
  std::uint8_t in[12] = {0, 0x18, 0, 0, 0, 0, 0, 0, 0x01, 0x96, 0x04, 0x00};
  std::uint32_t marks = 0;
  legacy::CSearchOptions built = o.BuildHideFilter();
  // Byte 10 is 0x04, and 0x04 & 0xFE equals the element's 0x04. This match shows that the later
  // miss comes from the file and not from the record.
  EXPECT_EQ(built.MatchPacket(in, 12, 8, 0, &marks), 1);  // built in memory: it matches

  ViewDisplayOptions back;
  ASSERT_EQ(Load(back, Saved(o)), 1);
  legacy::CSearchOptions filter = back.BuildHideFilter();
  ASSERT_EQ(filter.tokenList.items.size(), 1u);
  EXPECT_EQ(filter.tokenList.items[0].wideMask, 0u);
  // With mask and value both 0 a plain masked comparison would hold for any record, so such an
  // element has to count as no match.
  EXPECT_EQ(filter.MatchPacket(in, 12, 8, 0, &marks), 0);
}

// A value given most significant byte first lands in record memory order;
// widths beyond 1 to 4 are taken as the nearest of them.
TEST(MaskMatchElement, ValueAndMaskInRecordOrder) {
  // Bytes are reversed within the width only: three bytes turn 0xA5FFE0 into 0xE0FFA5. Width 1
  // keeps just the low byte, 0x1A5 giving 0xA5; width 0 acts as 1 and width 5 as 4.
  const struct {
    int width;
    std::uint32_t mask, value, wideMask, wideValue;
  } cases[] = {
      {1, 0x1FF, 0x1A5, 0xFF, 0xA5},
      {2, 0xFE00, 0x0400, 0x00FE, 0x0004},
      {3, 0xE0FFFF, 0xA5FFE0, 0xFFFFE0, 0xE0FFA5},
      {4, 0x11223344, 0x55667788, 0x44332211, 0x88776655},
      {5, 0x11223344, 0x55667788, 0x44332211, 0x88776655},
      {0, 0x1FF, 0x1A5, 0xFF, 0xA5},
  };
  for (const auto& c : cases) {
    legacy::CMaskMatch m;
    m.SetValueAndMask(c.width, c.mask, c.value, 9);
    EXPECT_EQ(m.wideMask, c.wideMask) << c.width;
    EXPECT_EQ(m.wideValue, c.wideValue) << c.width;
    EXPECT_EQ(m.offset, 9);
  }
}

// Without hiding switches the built filter has no PID element. With hideSof it gains one for 0xA5,
// the SOF packet identifier, and its PID test is switched on.
TEST(DisplayOptionsHiding, SofHidingPutsTheSofTestFirst) {
  ViewDisplayOptions o;
  EXPECT_TRUE(o.BuildHideFilter().pidList.items.empty());
  o.hideSof = true;
  legacy::CSearchOptions f = o.BuildHideFilter();
  EXPECT_EQ(f.pidOn, 1);
  EXPECT_EQ(f.intersection, 0);  // an alternative beside hidden devices
  ASSERT_EQ(f.pidList.items.size(), 1u);
  EXPECT_EQ(f.pidList.items[0].value, 0xA5);
}

TEST(DravoToolOpt, DefaultsAndReloadedFilesAreWrittenAlike) {
  testsupport::TestFolder folder;
  std::ostringstream out, err;
  const std::string a = folder / "a.opt", b = folder / "b.opt";
  ASSERT_EQ(RunDravoToolWithView({"opt", "--defaults", "-o", a}, out, err), 0) << err.str();
  ASSERT_EQ(RunDravoToolWithView({"opt", a, "-o", b}, out, err), 0) << err.str();
  // Two missing files would also compare equal as empty, so the ASSERTs on both exit codes above
  // are needed.
  EXPECT_EQ(ReadBytes(a), ReadBytes(b));
  // An input file that does not exist returns 1, while leaving out the output option returns 2.
  EXPECT_EQ(RunDravoToolWithView({"opt", folder / "none.opt", "-o", b}, out, err), 1);
  EXPECT_EQ(RunDravoToolWithView({"opt", a}, out, err), 2);
}

}  // namespace
