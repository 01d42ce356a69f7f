// The recording options: the ".rec" form byte for byte, what a damaged
// form is refused for, copying, paths and the buffer-size scale.
#include <utility>

#include <gtest/gtest.h>

#include <limits>

#include <cstring>
#include <fstream>

#include "device/CUsbRecOptions.h"
#include "device/RecOptionsArchive.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Folders.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// Writes recording options to memory, patches or cuts the bytes at known offsets, and reads them
// into fresh objects to pin the file form and how damage is handled. The form runs in a fixed
// order: a 64-byte signature, a 472-byte record, the event sequences, and a 120-byte USB block at
// the end. Event lookups work on the current sequence, so tests select one before touching events
// and select it again after reading. Other tests check copying, paths, buffer sizes and the
// summary text on the objects themselves.
std::vector<std::uint8_t> Save(CCoreRecOptions& o) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(o.SaveToMemory(bytes));
  return bytes;
}

// Copies the bytes because a field may lie at an unaligned offset. There is no range check, so
// four bytes must exist from the given position.
std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Overwrites in place without growing the buffer, so the rest of the form keeps its offsets.
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The record begins right after the 64-byte signature.
constexpr std::size_t kRecord = 64;
// The sequences begin after the 472-byte record, at offset 536.
constexpr std::size_t kSequences = 64 + 472;

// Returns the ids in stored order, which is also the order the events take in the file.
std::vector<int> EventIds(const CCoreRecOptions& o, int sequence) {
  std::vector<int> ids;
  for (const CRecEvent& e : o.Events(sequence)) ids.push_back(e.GetId());
  return ids;
}

}  // namespace

TEST(RecOptions, DefaultsWriteTheirLayoutAndReadBackUnchanged) {
  CUsbRecOptions o;
  std::vector<std::uint8_t> bytes = Save(o);
  ASSERT_EQ(bytes.size(), 5136u);
  // The string ends at the first zero byte, and the next check makes sure that the last byte of
  // the 64-byte field is zero, so the title lies inside it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "USBVantix Recording Options");
  EXPECT_EQ(bytes[63], 0);
  EXPECT_EQ(U32At(bytes, kRecord + 0), 472u);
  EXPECT_EQ(U32At(bytes, kRecord + 4), 6u);
  EXPECT_EQ(U32At(bytes, kRecord + 12), 10u);               // buffer-size step
  // Just the low 16 bits carry the marker being checked; the upper half is left open.
  EXPECT_EQ(U32At(bytes, kRecord + 416) & 0xFFFF, 0x0400u);  // sequences follow
  EXPECT_EQ(U32At(bytes, kRecord + 408), 2u);
  EXPECT_EQ(U32At(bytes, kRecord + 432), 45296u);
  EXPECT_EQ(o.GetTracePath(), platform::UserDataFolder() + "data.usb");
  // The first sequence: 21 events, counter 1010 first with its value high
  // byte first.
  EXPECT_EQ(U32At(bytes, kSequences), 21u);
  // A sequence starts with a four-byte count. The first event record follows at offset 540 with
  // its id 8 bytes in.
  EXPECT_EQ(U32At(bytes, kSequences + 4 + 8), 1010u);
  EXPECT_EQ(bytes[kSequences + 4 + 100], 0xFF);
  EXPECT_EQ(U32At(bytes, 5136 - 120), 120u);  // USB block size
  EXPECT_EQ(U32At(bytes, 5136 - 116), 2u);    // and version
  EXPECT_EQ(EventIds(o, 0), (std::vector<int>{1010, 1011, 1, 4, 5, 6, 8, 9, 10, 11, 16, 2, 3, 25, 26, 27, 12, 13,
                                              28, 14, 29}));

  CUsbRecOptions back;
  ASSERT_TRUE(back.LoadFromMemory(bytes.data(), bytes.size()));
  // Comparing a second save with the first covers every stored field, including those without a
  // check of their own.
  EXPECT_EQ(Save(back), bytes);
  EXPECT_EQ(back.GetCounterValue(1010), 0xFFFF);
  EXPECT_EQ(back.GetCounterValue(1011), 0xFFFF);
}

TEST(RecOptions, ChangedSettingsSurviveTheFile) {
  CUsbRecOptions o;
  o.SetMode(CCoreRecOptions::kEventTrigger);
  o.SetPathField("/traces/bus.usb");
  o.SetSpeed(1, 2);
  o.SetSlowClock(true);
  o.SetSlowClockDivisor(160);
  // The event is changed in sequence 1 alone, so the checks at the end can show that the file
  // keeps the sequences apart.
  o.SetCurrentSequence(1);
  CRecEvent* token = o.FindEvent(8);
  token->SetEnabled(true);
  token->SetAction(2);
  token->Second()[3] = 0x69;
  o.SetCounterValue(1011, 0x12345);  // kept whole, stored as its low 16 bits
  EXPECT_EQ(o.GetCounterValue(1011), 0x12345);
  o.SetCurrentSequence(0);
  std::vector<std::uint8_t> bytes = Save(o);

  CUsbRecOptions back;
  ASSERT_TRUE(back.LoadFromMemory(bytes.data(), bytes.size()));
  EXPECT_EQ(back.GetMode(), CCoreRecOptions::kEventTrigger);
  EXPECT_EQ(back.GetTracePath(), "/traces/bus.usb");
  EXPECT_EQ(back.GetSpeed(1), 2);
  // The divisor is set together with the slow clock, and the value read back depends on both
  // having survived.
  EXPECT_EQ(back.GetEffectiveDivisor(), 160);
  back.SetCurrentSequence(1);
  ASSERT_TRUE(back.FindEvent(8)->IsEnabled());
  EXPECT_EQ(back.FindEvent(8)->Second()[3], 0x69);
  // 0x12345 loses its upper bits on the way through the file and comes back as 0x2345. It is read
  // while sequence 1 is selected, where it was set.
  EXPECT_EQ(back.GetCounterValue(1011), 0x2345);
  back.SetCurrentSequence(0);
  EXPECT_FALSE(back.FindEvent(8)->IsEnabled());
}

TEST(RecOptions, AVersionFourFileHoldsOneSequenceForTheActiveOne) {
  CUsbRecOptions writer;
  // This sets the stored number of the active sequence and does not select it for editing: event 9
  // below still lands in the first sequence written.
  writer.SetActiveSequence(1);
  CRecEvent* token = writer.FindEvent(9);
  token->SetEnabled(true);
  token->Second()[2] = 0x05;
  std::vector<std::uint8_t> full = Save(writer);
  // Keep the signature, the record and the first sequence only; mark the
  // record version 4 and the sequence marker as an older program left it.
  const std::size_t firstSequenceEnd = [&] {
    // Event records vary in length, so the end of the first sequence is found by reading through
    // it and not by multiplying a size.
    RecOptionsReader in(full.data() + kSequences, full.size() - kSequences);
    std::uint32_t n = in.U32();
    // The events read are thrown away; what matters is how far the reader has moved.
    for (std::uint32_t i = 0; i < n; ++i) CRecEvent().Read(in);
    return kSequences + in.Position();
  }();
  std::vector<std::uint8_t> v4(full.begin(), full.begin() + static_cast<long>(firstSequenceEnd));
  // The USB block belongs at the end of the older form too, so the last 120 bytes are put directly
  // after the single sequence.
  v4.insert(v4.end(), full.end() - 120, full.end());
  PutU32(v4, kRecord + 4, 4);
  // A marker of 0 in place of 0x0400 says that the full set of sequences does not follow.
  PutU32(v4, kRecord + 416, 0);

  CUsbRecOptions o;
  o.SetCurrentSequence(0);
  // The unusual owner is a tag: finding it again after the load proves that sequence 0 was neither
  // replaced nor reset.
  o.FindEvent(9)->SetOwner(7);  // the other sequence keeps its events
  ASSERT_TRUE(o.LoadFromMemory(v4.data(), v4.size()));
  // The load also selects the sequence it filled, which is the active one named in the file.
  EXPECT_EQ(o.GetCurrentSequence(), 1);
  EXPECT_TRUE(o.FindEvent(9)->IsEnabled());
  EXPECT_EQ(o.FindEvent(9)->Second()[2], 0x05);
  o.SetCurrentSequence(0);
  EXPECT_FALSE(o.FindEvent(9)->IsEnabled());
  EXPECT_EQ(o.FindEvent(9)->GetOwner(), 7);
}

TEST(RecOptions, AnOutOfRangeActiveSequenceWithoutSequencesWritesAFormThatReadsBack) {
  // A damaged older record (version -2042) whose marker says no sequences
  // follow, with an active sequence no options have: it reads, and what it
  // writes reads again.
  std::ifstream in(std::string(ANALYZER_SOURCE_DIR) + "/fuzz/corpus/rec/active-out-of-range.rec", std::ios::binary);
  // The extra parentheses around the first iterator keep the compiler from taking this line for a
  // function declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that fails to open would give an empty vector, so the exact size guards against testing
  // nothing.
  ASSERT_EQ(bytes.size(), 1048u);
  CUsbRecOptions o;
  // Set before reading and set the same on the second object, because writing under product type 1
  // changes some settings and the two saves are compared.
  o.SetProductType(1);
  ASSERT_TRUE(o.LoadFromMemory(bytes.data(), bytes.size()));
  // The impossible number is replaced by the default instead of being carried into the next file.
  EXPECT_EQ(o.GetActiveSequence(), CUsbRecOptions().GetActiveSequence());
  const std::vector<std::uint8_t> written = Save(o);
  CUsbRecOptions again;
  again.SetProductType(1);
  EXPECT_TRUE(again.LoadFromMemory(written.data(), written.size()));
  EXPECT_EQ(Save(again), written);
}

TEST(RecOptions, DamagedFormsAreRefusedWithoutReadingPastTheirLimits) {
  CUsbRecOptions good;
  const std::vector<std::uint8_t> base = Save(good);
  // Offset 540: the event count takes the first four bytes of the sequences.
  const std::size_t firstEvent = kSequences + 4;
  const std::size_t block = base.size() - 120;
  // Each case patches one field in a fresh copy of a good form, so a refusal can have just that
  // cause. Several values sit one past a limit, such as 473 for the 472-byte record and 121 for
  // the 120-byte block. 0xFFFFFFFF tries sizes and counts that become -1 when read as signed.
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  } cases[] = {
      {"record size 7", kRecord, 7},
      {"record size 473", kRecord, 473},
      {"five sequences", kRecord + 408, 5},
      {"negative sequence count", kRecord + 408, 0xFFFFFFFF},
      {"event record of 4 bytes", firstEvent, 4},
      {"event buffer of 257 bytes", firstEvent + 20, 257},
      {"event buffer of 4 GB", firstEvent + 20, 0xFFFFFFFF},
      {"USB block of 7 bytes", block, 7},
      {"USB block of 121 bytes", block, 121},
      {"an event count past the end", kSequences, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = base;
    PutU32(bytes, c.at, c.value);
    CUsbRecOptions o;
    EXPECT_FALSE(o.LoadFromMemory(bytes.data(), bytes.size()));
  }
  // The cuts fall at an empty input, one byte short of the signature, inside the record, inside
  // the first event count, in the middle of the form and one byte before its end.
  for (std::size_t cut : {std::size_t{0}, std::size_t{63}, std::size_t{100}, kSequences + 2, base.size() / 2,
                          base.size() - 1}) {
    SCOPED_TRACE(cut);
    CUsbRecOptions o;
    EXPECT_FALSE(o.LoadFromMemory(base.data(), cut));
  }
}

TEST(RecOptions, TheUsbBlockSizeLimitAndItsMessage) {
  CUsbRecOptions good;
  std::vector<std::uint8_t> bytes = Save(good);
  CUsbRecOptions o;
  ASSERT_TRUE(o.LoadFromMemory(bytes.data(), bytes.size()));
  EXPECT_TRUE(o.GetReadError().empty());
  PutU32(bytes, bytes.size() - 120, 121);
  // The extra byte makes the claimed 121 bytes really present, so the refusal comes from the size
  // limit and not from running out of data.
  bytes.push_back(0);
  // Created after the good load, so the one box counted below belongs to the refused load.
  platform::RecordingMessageBoxes boxes;
  EXPECT_FALSE(o.LoadFromMemory(bytes.data(), bytes.size()));
  const std::string text =
      "Incompatible Recording Options Record.\nSize of Recording optionsrecord\non disk is larger than current "
      "record definition.\nCannot continue.";
  EXPECT_EQ(o.GetReadError(), text);
  // The reading shows it, with the stop icon.
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, text);
  EXPECT_EQ(boxes.Shown()[0].icon(), platform::MB_ICONERROR);
}

TEST(RecOptions, SignaturesOfTheFamilyAreAcceptedOthersChangeNothing) {
  CUsbRecOptions good;
  good.SetMode(CCoreRecOptions::kManualTrigger);
  std::vector<std::uint8_t> bytes = Save(good);
  for (const char* title : {"USB Quorbel Recording Options", "USBNimbraHS Recording Options"}) {
    std::vector<std::uint8_t> other = bytes;
    // The copy that follows brings no closing zero, so the cleared field supplies it and removes
    // what is left of the old title.
    std::memset(other.data(), 0, 64);
    std::memcpy(other.data(), title, std::strlen(title));
    CUsbRecOptions o;
    EXPECT_TRUE(o.LoadFromMemory(other.data(), other.size())) << title;
    EXPECT_EQ(o.GetMode(), CCoreRecOptions::kManualTrigger);
  }
  // Eight bytes are replaced and the rest of the title stays, so the form is refused for the start
  // of its signature alone.
  std::memcpy(bytes.data(), "USBFancy", 8);
  CUsbRecOptions o;
  // The full saved form serves as a snapshot: if it is equal after the refusal, no stored setting
  // was touched.
  const std::vector<std::uint8_t> before = Save(o);
  EXPECT_FALSE(o.LoadFromMemory(bytes.data(), bytes.size()));
  EXPECT_EQ(Save(o), before);
}

TEST(RecOptions, OlderBlocksAndProductDefaults) {
  CUsbRecOptions o;
  std::vector<std::uint8_t> bytes = Save(o);
  PutU32(bytes, bytes.size() - 116, 1);  // block version 1
  // The buffer step in this form is 10, so the limit of 50 is cut to 10 on reading.
  PutU32(bytes, kRecord + 460, 50);      // upload limit above the buffer step
  CUsbRecOptions v1;
  ASSERT_TRUE(v1.LoadFromMemory(bytes.data(), bytes.size()));
  // A version 1 block makes the reader apply the defaults of product type 1: automatic speed off
  // on both channels, speed 0 on the first and speed 1 on the second.
  EXPECT_EQ(v1.GetDefaultsProductType(), 1);
  EXPECT_FALSE(v1.GetAutoSpeed(0));
  EXPECT_FALSE(v1.GetAutoSpeed(1));
  EXPECT_EQ(v1.GetSpeed(0), 0);
  EXPECT_EQ(v1.GetSpeed(1), 1);
  EXPECT_EQ(v1.Get(CCoreRecOptions::kUploadLimitStep), 10);

  CUsbRecOptions b;
  b.SetProductType(1);
  b.SetOtgSrp(true);
  b.SetTwoDrds(true);
  // Eight characters are kept of the thirteen given.
  b.SetDeviceName(0, "HOSTSIDE13CHR");
  EXPECT_EQ(b.GetDeviceName(0), "HOSTSIDE");
  b.SetDeviceName(1, "dev");
  EXPECT_EQ(b.GetDeviceName(1), "dev");
  // The shorter name is closed by a zero right after its three characters.
  EXPECT_EQ(b.Block()[CUsbRecOptions::kNameB + 3], 0);
  // An index beyond the two channels gives a placeholder text and no access past the stored names.
  EXPECT_EQ(b.GetDeviceName(2), "??");
  // Saving changes the object itself, which is why Save takes it by a reference that is not const.
  // The names and the speed checked below are overwritten too.
  Save(b);  // writing under product type 1 resets the On-The-Go settings
  EXPECT_FALSE(b.GetOtgSrp());
  EXPECT_EQ(b.GetDeviceName(0), "A");
  EXPECT_EQ(b.GetDeviceName(1), "B");
  EXPECT_EQ(b.GetSpeed(1), 1);
}

TEST(RecOptions, CopyTakesTheSequencesInUse) {
  CUsbRecOptions from;
  // One sequence is declared in use although both are filled, so the copy has something it must
  // leave behind.
  from.Set(CCoreRecOptions::kSequenceCount, 1);
  for (int s : {0, 1}) {
    from.SetCurrentSequence(s);
    from.FindEvent(16)->SetEnabled(true);
    from.FindEvent(16)->First()[0] = 0xAA;
  }
  from.SetCurrentSequence(0);
  from.SetCounterValue(1010, 7);
  from.SetOtgSrp(true);
  CUsbRecOptions to;
  to.CopyFrom(from);
  EXPECT_EQ(to.GetSequenceCount(), 1);
  EXPECT_TRUE(to.FindEvent(16)->IsEnabled());
  EXPECT_EQ(to.FindEvent(16)->First()[0], 0xAA);
  EXPECT_EQ(to.GetCounterValue(1010), 7);
  EXPECT_TRUE(to.GetOtgSrp());
  to.SetCurrentSequence(1);
  // Sequence 1 of the target keeps its default state, since it lies beyond the count of the
  // source.
  EXPECT_FALSE(to.FindEvent(16)->IsEnabled());
}

TEST(RecOptions, TracePaths) {
  // An absolute path is kept. A path with a drive letter is reduced to its file name and placed in
  // the user's data folder, as is a bare file name.
  struct Case {
    const char* field;
    std::string path;
  } cases[] = {
      {"/srv/traces/bus.usb", "/srv/traces/bus.usb"},
      {"C:\\traces\\bus.usb", platform::UserDataFolder() + "bus.usb"},
      {"bus.usb", platform::UserDataFolder() + "bus.usb"},
  };
  for (const Case& c : cases) {
    CUsbRecOptions o;
    o.SetPathField(c.field);
    std::vector<std::uint8_t> bytes = Save(o);
    CUsbRecOptions back;
    ASSERT_TRUE(back.LoadFromMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(back.GetTracePath(), c.path) << c.field;
    // The stored field stays as written even where the usable path differs, so saving again does
    // not lose the original text.
    EXPECT_EQ(back.GetStoredPath(), c.field);
  }
}

TEST(RecOptions, BufferSizeScaleWithoutAUnit) {
  CUsbRecOptions o;
  // The default step is 10, and without a unit its size comes from the built-in full scale divided
  // by 128.
  EXPECT_EQ(o.GetBufferUnits(), 0xFFFFFFu / 128);
  o.SetBufferStep(0);
  EXPECT_EQ(o.GetBufferUnits(), 0u);
  o.SetBufferStep(70);
  EXPECT_EQ(o.GetBufferUnits(), 0xFFFFFFu / 2);
  o.SetBufferSizeBytes(1e12);
  // A request far beyond the memory ends at step 80, where the size is the memory less 0x4000, in
  // units of 8.
  EXPECT_EQ(o.GetBufferStep(), 80);
  EXPECT_EQ(o.GetBufferUnits(), (0x8000000u - 0x4000) / 8);
  o.SetBufferSizeBytes(1048576);  // the first step above 1 MB
  EXPECT_GT(o.GetBufferSizeMB(), 1.0);
  // One step lower must be at or below 1 MB, which proves that the chosen step is the first one
  // above it.
  o.SetBufferStep(o.GetBufferStep() - 1);
  EXPECT_LE(o.GetBufferSizeMB(), 1.0);
  // Steps a damaged file holds, far past the table either way: the memory
  // bounds the size (a step whose size is no number among them).
  const std::uint32_t most = (0x8000000u - 0x4000) / 8;
  for (int step : {20000, 1000000, std::numeric_limits<int>::max()}) {
    o.SetBufferStep(step);
    EXPECT_EQ(o.GetBufferUnits(), most) << step;
  }
  // For negative steps just the upper bound is required; which size they give is left open.
  for (int step : {-1, -70, std::numeric_limits<int>::min()}) {
    o.SetBufferStep(step);
    EXPECT_LE(o.GetBufferUnits(), most) << step;
  }
}

TEST(RecOptions, EventNames) {
  CUsbRecOptions o;
  o.FindEvent(4)->Second()[1] = 0x69;  // IN
  o.FindEvent(5)->Second()[1] = 0x12;  // not a PID byte
  // The mask of the low frame byte is set, so the name shows a number: match bytes 0x03 and 0x21
  // make frame 321.
  o.FindEvent(11)->First()[2] = 0xFF;
  o.FindEvent(11)->Second()[1] = 0x03;
  o.FindEvent(11)->Second()[2] = 0x21;
  EXPECT_EQ(o.GetEventName(4), "PID1(IN)");
  EXPECT_EQ(o.GetEventName(5), "PID2");
  EXPECT_EQ(o.GetEventName(11), "Frm:321");
  EXPECT_EQ(o.GetEventName(26), "Trans2");
  // Counters have no display name.
  EXPECT_EQ(o.GetEventName(1010), "");
}

TEST(RecOptions, SummaryText) {
  CUsbRecOptions o;
  o.SetPathField("/traces/bus.usb");
  o.SetMode(CCoreRecOptions::kEventTrigger);
  o.Set(CCoreRecOptions::kTruncation, 1);
  o.Set(CCoreRecOptions::kTruncationLength, 16);
  o.SetAutoSpeed(1, false);
  o.SetSpeed(1, 1);
  o.SetCurrentSequence(0);
  CRecEvent* token = o.FindEvent(9);
  // The owner decides where the event is described: with owner 2 it is listed as token 2, while
  // the next test gives it owner 9 and finds it inside a transaction.
  token->SetOwner(2);
  token->SetEnabled(true);
  token->SetAction(2);
  // First holds the mask and Second the match. A mask of 0xFF compares the whole PID byte, and
  // 0x7F below compares seven address bits, which gives address 0x005.
  token->First()[3] = 0xFF;
  token->Second()[3] = 0x69;  // IN
  token->First()[2] = 0x7F;
  token->Second()[2] = 0x05;
  o.SetDeviceEmulationMode(1);
  o.SetUseGeneratorFileAddress(false);
  std::vector<std::uint8_t> bytes = Save(o);
  // The summary is taken from a copy that went through the file form, so the settings it describes
  // must have survived saving.
  CUsbRecOptions back;
  ASSERT_TRUE(back.LoadFromMemory(bytes.data(), bytes.size()));
  std::string text;
  back.GetSummaryText(text);
  EXPECT_EQ(text,
            "Recording Options :\r\n"
            "  Options Name : Default\r\n"
            "  Recording Mode : Event trigger\r\n"
            "  Buffer Size : 1.000 MB\r\n"
            "  Post-trigger position : 50%\r\n"
            "  Base filename & path : /traces/bus.usb\r\n"
            "  Save External Signals : No\r\n"
            "  Auto-Merge :  No\r\n"
            "  Truncate Data :  16 byte(s)\r\n"
            "\r\n  Channel 0 Trace Speed Recording Mode : Auto Detect\r\n"
            "  Channel 0 Recording Events :\r\n"
            "  Tokens:\r\n"
            "      Token #2:  PID:IN Addr:0x005  (Trigger) \r\n"
            "\r\n  Channel 1 Trace Speed Recording Mode : Full Speed Only\r\n"
            "  Channel 1 Recording Events :\r\n"
            "  Generator Options/Parameters during this Trace:\r\n"
            "    (These can be ignored if no Host or Device emulation\r\n"
            "    was being done at time of trace.)\r\n"
            "    Device Emulation Mode\r\n"
            "    Host responsible for Resuming\r\n"
            "    Device address is 0x01 with a mask of 0x7F\r\n"
            "<a href=\"app:recoptions_show\"><b>Open Recording Options in a dialog</b></a>\r\n"
            "\r\n");
}

// Every kind of event a sequence can hold, each described in its section
// and the sections in their order.
TEST(RecOptions, SummaryTextDescribesEachSectionOfASequence) {
  CUsbRecOptions o;
  o.SetCurrentSequence(0);
  // Fills in one event by id. The mask pairs go to First and the match pairs to Second, each pair
  // being an index and a byte.
  auto set = [&o](int id, int owner, int action, std::initializer_list<std::pair<int, int>> mask,
                  std::initializer_list<std::pair<int, int>> match) {
    CRecEvent* e = o.FindEvent(id);
    // A failed assertion leaves the lambda and not the test, so the calls after it still run.
    ASSERT_NE(e, nullptr) << id;
    e->SetOwner(owner);
    e->SetEnabled(true);
    e->SetAction(action);
    // The checked access throws on an index outside the event's buffer, so a wrong table entry
    // cannot write past it.
    for (auto [i, v] : mask) e->First().at(static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v);
    for (auto [i, v] : match) e->Second().at(static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v);
  };
  set(4, 1, 2, {}, {{1, 0xD2}});                                             // PID #1: ACK
  set(11, 11, 3, {{1, 7}, {2, 0xFF}, {3, 0xFF}}, {{1, 7}, {2, 0xFF}, {3, 0xA5}});  // frame 7FF
  set(12, 6, 2, {{7, 0xFF}}, {{7, 0x80}});                                  // request #1: 80 ...
  set(16, 4, 2, {{0, 0xFF}, {1, 0xFF}}, {{0, 0x02}, {1, 0x01}});            // data 0102
  set(1, 0, 2, {{1, 0x05}}, {});                                            // reset, suspend
  set(2, 0, 2, {{0, 0x01}, {1, 0x80}}, {{0, 0x13}, {1, 0x85}, {6, 0x01}, {7, 0x23}});
  set(3, 0, 2, {{1, 0x05}}, {});                                            // inputs 0 and 2
  set(29, 0, 2, {{1, 0x0F}}, {{1, 0x05}});
  set(9, 9, -1, {{3, 0xFF}}, {{3, 0xE1}});                                  // transaction #2: OUT
  set(5, 9, -1, {}, {{1, 0x5A}});                                           // ... NAK
  set(26, 9, 2, {}, {});
  set(28, 0, 2, {}, {{0, 0x08}, {1, 0x40}});                                // less than 64 bytes
  set(14, 14, 2, {{0, 0x07}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}}, {{0, 0x02}, {1, 0x83}, {2, 0x02}, {3, 0x78}});
  // Events 9, 5 and 26 share owner 9 and are joined into one transaction line; its trigger mark
  // comes from event 26, as the other two have action -1. Action 2 is shown as Trigger and action
  // 3 as Filter. The turnaround time is made from match bytes 0x01 and 0x23 of event 2: 0x0123 is
  // 291 clocks.
  EXPECT_EQ(o.DescribeEvents(0),
            "  Packet Identifiers:\r\n"
            "      PID #1: ACK (Trigger) \r\n"
            "  Frames: (Filter) \r\n"
            "      #7FF\r\n"
            "  Setup:\r\n"
            "      Request #1 Mask&Match:80XXXXXXXXXXXXXX (Trigger) \r\n"
            "  Data: (Trigger) \r\n"
            "      Mask&Match:0102\r\n"
            "  Bus conditions: (Trigger) \r\n"
            "      USB Reset\r\n"
            "      Suspend\r\n"
            "  Errors: (Trigger) \r\n"
            "      Time-out or Turn-around Violation ( Turn around time:291 clocks )\r\n"
            "      Bad Data Toggle ( Addr:0x005 Endp:0x03 Incl.Reset:Yes Bulk:OUT )\r\n"
            "  External input signals:  (Trigger) \r\n"
            "      Input 0 ( TRIGGER IN 0 ) Input 2 ( BNC IN (Ext 1.) ) \r\n"
            "  Breakout Board Data7-Data0: (Trigger) \r\n"
            " Match=0x 5  Mask=0x F  "
            "  Transactions:\r\n"
            "      Trans #2:  Token:OUT PID:NAK (Trigger) \r\n"
            "  Data Length: (Trigger) \r\n"
            " Less than 64 Bytes"
            "  Split: (Trigger) \r\n"
            "      Start-Split  Hub:2  Port:3  \r\n"
            "      EndpType:Isochronous  IsocOutVal:Begin  S:1  E:0  \r\n");
}

TEST(RecOptions, LoadingAFileChangesTheOptionsOnlyWhenItReadsWhole) {
  testsupport::TestFolder folder;
  CUsbRecOptions written;
  written.SetMode(CCoreRecOptions::kManualTrigger);
  ASSERT_TRUE(written.SaveFile(folder / "good.rec"));
  std::vector<std::uint8_t> bad = Save(written);
  PutU32(bad, bad.size() - 120, 121);
  // Supplies the 121st byte, so the file is refused for its block size and not reported as cut
  // short.
  bad.push_back(0);
  {
    // The inner block closes the stream and flushes it before the file is read.
    std::ofstream out(folder / "bad.rec", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
  }
  CUsbRecOptions o;
  std::string message;
  EXPECT_FALSE(LoadRecordingOptionsFile(o, folder / "bad.rec", &message));
  EXPECT_EQ(message, CUsbRecOptions::kIncompatibleBlockText);
  // The mode is still the default, although the refused file held manual trigger in its intact
  // record.
  EXPECT_EQ(o.GetMode(), CCoreRecOptions::kSnapshot);
  EXPECT_FALSE(LoadRecordingOptionsFile(o, folder / "missing.rec", &message));
  // The text left by the previous failure must be cleared, or a missing file would seem to have an
  // incompatible block.
  EXPECT_EQ(message, "");
  // A file cut short anywhere after its signature is named and said to be
  // short; one too short to hold the signature is of another kind.
  const std::vector<std::uint8_t> whole = Save(written);
  const std::string cutShort = folder / "cut.rec" + ": the file is shorter than the recording options it holds.";
  const std::size_t signature = CCoreRecOptions::kSignatureSize;
  // The boundary is the signature size: one byte less gives an empty message, while exactly that
  // many bytes already count as a file of this kind that was cut short.
  const std::pair<std::size_t, std::string> cuts[] = {
      {3, ""}, {signature - 1, ""}, {signature, cutShort}, {signature + 2, cutShort},
      {whole.size() / 2, cutShort}, {whole.size() - 1, cutShort}};
  for (const auto& [cut, text] : cuts) {
    {
      // Opening for output empties the file first, so a case does not inherit bytes from the one
      // before.
      std::ofstream out(folder / "cut.rec", std::ios::binary);
      out.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(cut));
    }
    EXPECT_FALSE(LoadRecordingOptionsFile(o, folder / "cut.rec", &message)) << cut;
    EXPECT_EQ(message, text) << cut;
    // Checked after each cut, because the same object is used throughout and one partial load
    // would carry into the later cases.
    EXPECT_EQ(o.GetMode(), CCoreRecOptions::kSnapshot) << cut;
  }
  // The object that refused all the damaged files still accepts a good one, so no error state
  // stays behind.
  EXPECT_TRUE(LoadRecordingOptionsFile(o, folder / "good.rec", &message));
  EXPECT_EQ(o.GetMode(), CCoreRecOptions::kManualTrigger);
  // The same bytes in hand load the same way.
  CUsbRecOptions fromBytes;
  // Loading from bytes follows the same rule as loading from a file: the message is passed out and
  // the options keep their default mode.
  EXPECT_FALSE(LoadRecordingOptionsBytes(fromBytes, bad.data(), bad.size(), &message));
  EXPECT_EQ(message, CUsbRecOptions::kIncompatibleBlockText);
  EXPECT_EQ(fromBytes.GetMode(), CCoreRecOptions::kSnapshot);
  const std::vector<std::uint8_t> good = Save(written);
  EXPECT_TRUE(LoadRecordingOptionsBytes(fromBytes, good.data(), good.size(), &message));
  EXPECT_EQ(fromBytes.GetMode(), CCoreRecOptions::kManualTrigger);
}
