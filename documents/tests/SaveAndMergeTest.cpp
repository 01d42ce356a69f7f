// Saving a trace: the whole-file save, saved ranges, the merge of two
// channel traces and the rewrite permission, checked on the files written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "documents/CUsbTraceFile.h"
#include "documents/TraceMerge.h"
#include "graphs/CNavModel.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/TraceTexts.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"
#include "trace/ProgressReporter.h"

using namespace TraceHeaderField;

namespace {

// Ten packets on channel 0 (or the channel given), 1 µs apart.
std::string TenPackets(int channel = 0) {
  // The gap line comes before its SOF, so even packet 0 has a gap ahead of it. The SOF numbers run
  // from 100 to 109, which makes the records differ from one another and lets a test tell which
  // source packet ended up at which place.
  std::string text = "channel " + std::to_string(channel) + "\n";
  for (int i = 0; i < 10; ++i) text += "gap 1us\nSOF " + std::to_string(100 + i) + "\n";
  return text;
}

// Builds a trace file from synth text and returns its path. The check is an EXPECT because an
// ASSERT cannot be used in a function that returns a value; when writing fails, the path is still
// returned and the caller's own ASSERT on the opened document stops the test. Merge tests must
// pass the same recordingId for both files, since different ones are refused.
std::string WriteTrace(const testsupport::TestFolder& folder, const std::string& name, const std::string& text,
                       std::uint32_t recordingId = 0) {
  const std::string path = folder / name;
  std::string error;
  EXPECT_TRUE(WriteUsbSynthTrace(text, path, 0, &error, recordingId)) << error;
  return path;
}

// Reads the file in binary mode through stream buffer iterators, which skip no white space, so the
// result is the exact content. A file that cannot be opened gives an empty string, not an error.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fetches the raw bytes of a level 0 item, that is a packet, in two steps: the length is asked
// first because the buffer must have its full size before ReadItemBytes fills it. Comparing two
// such vectors compares whole records, time stamps included.
std::vector<std::uint8_t> Record(CAnalyzerDoc& doc, std::uint32_t index) {
  const LevelItemId item = MakeItemId(0, index);
  std::vector<std::uint8_t> bytes(doc.GetRecordLength(item));
  doc.ReadItemBytes(item, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

// Decodes the bus position held in the six bytes from offset 4 of the record and converts it to a
// time, so the record must have at least ten bytes. The result is in units of 0.01 ns.
std::int64_t TimeOf(CAnalyzerDoc& doc, std::uint32_t index) {
  std::vector<std::uint8_t> r = Record(doc, index);
  BusPosition p = BusPosition::FromBytes(r.data() + 4, 6);
  return BusPositionToTime(p);
}

TEST(SaveRange, HeaderFieldsRecordsAndMarkersOfTheRange) {
  testsupport::TestFolder folder;
  const std::string source = WriteTrace(folder, "source.usb", TenPackets(), 7);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(source);
  ASSERT_TRUE(doc);
  // The comment and the markers are set after opening, so the save has to take them from the open
  // document. Packet 3 lies inside the range 2 to 6 and packet 8 outside it, so one marker must
  // survive and one must be dropped.
  doc->GetHeader()->SetText(kComment, 128, "bench run");
  doc->AddMarker(MakeItemId(0, 3), "three", 0);
  doc->AddMarker(MakeItemId(0, 8), "outside", 0);
  const std::string out = folder / "range.usb";
  // Both ends belong to the range: 2 to 6 gives 6 - 2 + 1 = 5 packets. A return value of 1 means
  // the file was written; refused saves return 0.
  ASSERT_EQ(doc->SaveRangeAsNewDocument(out, MakeItemId(0, 2), MakeItemId(0, 6), MakeItemId(0, 6), false, nullptr), 1);

  std::unique_ptr<CUsbTraceFile> saved = OpenUsbTrace(out);
  ASSERT_TRUE(saved) << "the saved range opens and its signature verifies";
  const TraceFileHeader& h = *saved->GetHeader();
  EXPECT_EQ(h.GetTraceKind(), 3);
  EXPECT_EQ(h.GetItemCount(), 5u);
  EXPECT_EQ(h.GetText(kSourceName, 64), "source.usb");
  EXPECT_EQ(h.GetU32(kSourceItemCount), 10u);
  EXPECT_EQ(h.GetU32(kSavedFirst), 2u);
  EXPECT_EQ(h.GetU32(kSavedLast), 6u);
  EXPECT_EQ(h.GetU8(kSavedHidden), 0);
  EXPECT_EQ(h.GetI32(kSavedHandleA), 2);
  EXPECT_EQ(h.GetI32(kSavedHandleB), 6);
  EXPECT_EQ(h.GetU32(kRecordingId), 7u);
  EXPECT_EQ(h.GetText(kComment, 128), "bench run");
  EXPECT_EQ(h.GetTriggerItem(), -1);
  // Saved packet i must equal source packet i + 2 byte for byte. This includes the time stamps, so
  // it holds only while the ZeroTimeStampWhenSavePortion setting is off.
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Record(*saved, i), Record(*doc, i + 2)) << i;
  ASSERT_EQ(saved->GetMarkerList().GetCount(), 1u);
  // Marker items are renumbered to the saved file: source packet 3 becomes 3 - 2 = 1.
  EXPECT_EQ(saved->GetMarkerList().GetMarker(0).item, MakeItemId(0, 1));
  EXPECT_EQ(saved->GetMarkerList().GetMarker(0).text, "three");
}

TEST(SaveRange, TriggerOfTheSavedRange) {
  // Range 3..6 of ten packets.
  const struct {
    // A trigger inside the range moves with it, so 5 becomes 5 - 3 = 2 and 6 becomes 3. A trigger
    // before the range, such as 1, is placed on the first saved packet, 0. A trigger after the
    // range, such as 8, and a source without a trigger both give -1.
    std::int32_t sourceTrigger;
    std::int32_t expected;
  } cases[] = {{-1, -1}, {1, 0}, {3, 0}, {5, 2}, {6, 3}, {8, -1}};
  testsupport::TestFolder folder;
  const std::string source = WriteTrace(folder, "trigger.usb", TenPackets());
  for (const auto& c : cases) {
    // The source is opened afresh for each case and closed again before the saved file is opened,
    // so a case starts from its own document and its own trigger setting.
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(source);
    ASSERT_TRUE(doc);
    doc->GetHeader()->SetTriggerItem(c.sourceTrigger);
    // Adding one keeps the minus sign out of the name: trigger -1 writes t0.usb and trigger 8
    // writes t9.usb.
    const std::string out = folder / ("t" + std::to_string(c.sourceTrigger + 1) + ".usb");
    ASSERT_EQ(doc->SaveRangeAsNewDocument(out, MakeItemId(0, 3), MakeItemId(0, 6), MakeItemId(0, 6), false, nullptr),
              1);
    doc.reset();
    std::unique_ptr<CUsbTraceFile> saved = OpenUsbTrace(out);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetHeader()->GetTriggerItem(), c.expected) << "source trigger " << c.sourceTrigger;
  }
}

// A view's level model over the packets of a trace without decoded levels.
class PacketModel : public CViewSettingsDocument, public CViewSettingsOptions {
 public:
  // The model is declared before packets_, so it is constructed while the count is not yet set.
  // Attaching in the constructor body comes after both members are initialised, and GetPacketCount
  // gives the right number from then on.
  explicit PacketModel(std::uint32_t packets) : packets_(packets) { model.Attach(this); }
  // With a null store the model has packets and nothing above them. StoreModel overrides this pair
  // to offer the decoded levels.
  CTraPool* GetStore() override { return nullptr; }
  CTraPool* EnsureStore() override { return nullptr; }
  std::uint32_t GetPacketCount() override { return packets_; }
  // The jobs and builds a view could ask for do nothing here, so a test sees just the flags that
  // it or the called document method has set.
  void PostDecodeJob(LevelMask) override {}
  void BuildLevelsNow(LevelMask) override {}
  void ApplyHiding(CSearchOptions*, CViewSettings&) override {}
  void PostNavigatorJob() override {}
  LevelItemId GetFirstShownItem() override { return MakeItemId(0, 0); }
  // Needs at least one packet, because packets_ is unsigned and 0 - 1 would wrap to the largest
  // index.
  LevelItemId GetLastShownItem() override { return MakeItemId(0, packets_ - 1); }
  std::uint32_t GetFlagWord() const override { return 0x10; }
  std::uint32_t GetInitialLevelFlags(int) const override { return 0; }
  bool IsLevelExpandedByDefault(int) const override { return true; }
  void SetLevelExpandOption(int, bool) override {}
  void SetLevelDisplayFlag(int, bool) override {}
  bool IsLevelFlagged(int, int) const override { return false; }
  void SetVisibleLevels(LevelMask) override {}
  CSearchOptions* GetHidingCriteria() const override { return nullptr; }

  // Public, so that tests can hide items in it directly and pass its address to the document's
  // save, search and hiding methods. It keeps a pointer to the object around it, so a PacketModel
  // must stay where it was built.
  CViewSettings model{nullptr, this};

 private:
  std::uint32_t packets_;
};

TEST(SaveRange, HiddenPacketsLeftOutAndNoted) {
  testsupport::TestFolder folder;
  const std::string source = WriteTrace(folder, "hidden.usb", TenPackets());
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(source);
  ASSERT_TRUE(doc);
  doc->GetHeader()->SetTriggerItem(3);
  PacketModel view(10);
  // Packets 3 and 5 are hidden in the view, not in the trace. The save learns of them through the
  // model it is given, and packet 3 is also the trigger.
  view.model.HideItem(MakeItemId(0, 3), ViewFlag::kHidExpl);
  view.model.HideItem(MakeItemId(0, 5), ViewFlag::kHidExpl);
  // The first case drops 3 and 5 and keeps 2, 4 and 6, so the trigger lands on packet 4, which is
  // saved as index 1. The second ignores the hiding and the trigger is plainly 3 - 2 = 1. In the
  // third, nothing remains: the save still succeeds and writes a trace of no packets and no
  // trigger. In the fourth, the trigger lies before the range and becomes 0.
  const struct {
    bool exclude;
    std::uint32_t first, last;
    std::vector<std::uint32_t> kept;
    // Expected value of the header's hidden mark. It tells whether packets were really left out,
    // not whether leaving them out was asked for: the range 4 to 4 is saved with exclude set and
    // still gives 0, as packet 4 is not hidden.
    int someHidden;
    std::int32_t trigger;
  } cases[] = {
      {true, 2, 6, {2, 4, 6}, 1, 1},  // the hidden trigger passes to the next saved packet
      {false, 2, 6, {2, 3, 4, 5, 6}, 0, 1},
      {true, 3, 3, {}, 1, -1},
      {true, 4, 4, {4}, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string out = folder / ("h" + std::to_string(n++) + ".usb");
    ASSERT_EQ(doc->SaveRangeAsNewDocument(out, MakeItemId(0, c.first), MakeItemId(0, c.last), MakeItemId(0, c.last),
                                          c.exclude, &view.model),
              1);
    std::unique_ptr<CUsbTraceFile> saved = OpenUsbTrace(out);
    ASSERT_TRUE(saved) << out;
    EXPECT_EQ(saved->GetHeader()->GetU8(kSavedHidden), c.someHidden) << out;
    EXPECT_EQ(saved->GetHeader()->GetTriggerItem(), c.trigger) << out;
    ASSERT_EQ(saved->GetHeader()->GetItemCount(), c.kept.size()) << out;
    for (std::size_t i = 0; i < c.kept.size(); ++i)
      EXPECT_EQ(Record(*saved, static_cast<std::uint32_t>(i)), Record(*doc, c.kept[i])) << out << " " << i;
  }
}

TEST(FindAll, MatchesStayShownAndTheSourceViewsHiddenItemsStayHidden) {
  testsupport::TestFolder folder;
  // These lines make eight packets, 0 to 7. The two IN tokens are packets 1 and 6, and they are
  // the matches looked for below.
  const std::string path = WriteTrace(folder, "find.usb", "SOF 1\nIN 1 1\nNAK\nOUT 1 1\nDATA0 00\nACK\nIN 2 1\nNAK\n");
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  CUsbSearchOptions criteria;
  // One bit per level: 1 searches the packets, level 0.
  criteria.LevelMask = 1;
  auto* pids = new CMethodListCMM_BYTE;
  // The IN token's PID byte is 0x69 in the USB standard; the stored form has its two halves
  // swapped, hence 0x96.
  pids->Add(new CMMBYTE(0xFF, 0x96, 0));  // IN, as stored
  criteria.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));
  // Two views take part. This one stands for the view the search is started from and hides packet
  // 6; the view made in the loop receives the result.
  PacketModel source(8);
  source.model.HideItem(MakeItemId(0, 6), ViewFlag::kHidExpl);

  for (int inHidden : {0, 1}) {
    criteria.SearchInHidden = inHidden;
    // A new view for each round, so that flags set by the first search cannot be counted in the
    // second.
    PacketModel view(8);
    // The items that do not match get the kHidFindAll flag in the first model, and the second
    // model decides what counts as hidden for the search. With SearchInHidden at 0, the match at
    // packet 6 is passed over and is flagged like a packet that does not match.
    doc->HideJob(criteria, &view.model, &source.model);
    std::string shown;
    // Collects the indices of the unflagged packets as digits in a row, so "16" below means
    // packets 1 and 6. This works because the indices stay below ten.
    for (std::uint32_t i = 0; i < 8; ++i)
      if ((view.model.GetFlags(MakeItemId(0, i)) & ViewFlag::kHidFindAll) == 0) shown += std::to_string(i);
    EXPECT_EQ(shown, inHidden ? "16" : "1") << "search in hidden " << inHidden;
  }
}

// The level model over a decoded trace's record store, packets and
// transactions viewed.
class StoreModel : public PacketModel {
 public:
  // The document must be decoded before this runs, because its store is fetched once, here, and it
  // must outlive the model that keeps the pointer.
  explicit StoreModel(CUsbTraceFile& doc) : PacketModel(doc.GetLevelItemCount(0)), store_(doc.GetStore()) {
    // The base constructor has already attached the model, but at that time virtual calls still
    // reached PacketModel's versions, which return a null store. Attaching again and rebuilding
    // once store_ is set lets the model see the decoded transactions. The mask 3 has the bits of
    // levels 0 and 1.
    model.Attach(this);
    model.Rebuild(LevelMask(3));
  }
  CTraPool* GetStore() override { return store_; }
  CTraPool* EnsureStore() override { return store_; }

 private:
  CTraPool* store_;
};

TEST(FindAll, AMatchKeepsItsAncestorsShown) {
  testsupport::TestFolder folder;
  const std::string path = WriteTrace(folder, "tree.usb", "SOF 1\nIN 1 1\nNAK\nOUT 1 1\nDATA0 00\nACK\nIN 2 1\nNAK\n");
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  // Decoding must come before the view is made. The three transactions are IN and NAK (packets 1
  // and 2), OUT, DATA0 and ACK (3 to 5), and IN and NAK (6 and 7); the SOF belongs to none of
  // them.
  ASSERT_TRUE(DecodeUsbLevels(*doc, 1));
  ASSERT_EQ(doc->GetStore()->GetItemCount(1), 3u);
  CUsbSearchOptions criteria;
  criteria.LevelMask = 1;
  auto* pids = new CMethodListCMM_BYTE;
  pids->Add(new CMMBYTE(0xFF, 0x96, 0));  // IN, as stored
  criteria.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));
  StoreModel view(*doc);
  // No source view is given here, so there are no hidden items to take over and both IN packets
  // count as matches.
  doc->HideJob(criteria, &view.model, nullptr);
  auto shown = [&](int level, std::uint32_t n) {
    std::string text;
    for (std::uint32_t i = 0; i < n; ++i)
      if ((view.model.GetFlags(MakeItemId(level, i)) & ViewFlag::kHidFindAll) == 0) text += std::to_string(i);
    return text;
  };
  // The search mask names the packets alone, yet the flags are set on the transactions too.
  // Transactions 0 and 2 contain packets 1 and 6 and stay shown, while transaction 1, the OUT, has
  // no match inside and is flagged.
  EXPECT_EQ(shown(0, 8), "16");
  EXPECT_EQ(shown(1, 3), "02") << "the IN transactions hold the matches";
}

TEST(Hiding, PacketsOutsideEveryTransactionStayHiddenWithHideUncontained) {
  testsupport::TestFolder folder;
  // Seven packets, of which the two SOFs, 0 and 3, lie outside the transactions.
  const std::string path = WriteTrace(folder, "outside.usb", "SOF 1\nIN 1 1\nNAK\nSOF 2\nOUT 1 1\nDATA0 00\nACK\n");
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(DecodeUsbLevels(*doc, 1));
  CUsbSearchOptions criteria;
  for (int uncontained : {0, 1}) {
    // This option is the one thing that differs between the rounds. The criteria contain nothing
    // to search for, so with 0 no packet is hidden, and with 1 the two SOFs are.
    criteria.OptionWord9 = uncontained;
    StoreModel view(*doc);
    doc->ApplyHiding(&criteria, &view.model, 0);
    std::string hidden;
    // Tests kHidHid, the flag of hiding by criteria. It is separate from the flags for items
    // hidden by hand and for items left out by a find-all.
    for (std::uint32_t i = 0; i < 7; ++i)
      if ((view.model.GetFlags(MakeItemId(0, i)) & ViewFlag::kHidHid) != 0) hidden += std::to_string(i);
    EXPECT_EQ(hidden, uncontained ? "03" : "") << "hide uncontained " << uncontained;
  }
}

TEST(Search, CountHiddenCounterAndTheSingleResumeQuestion) {
  testsupport::TestFolder folder;
  // Nine packets: the SOF is 0, the IN tokens are 1, 3, 5 and 7, and a NAK follows each of them.
  // Packet 3 is hidden below, which leaves 1, 5 and 7 as matches that count.
  const std::string path =
      WriteTrace(folder, "search.usb", "SOF 1\nIN 1 1\nNAK\nIN 1 1\nNAK\nIN 1 1\nNAK\nIN 1 1\nNAK\n");
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  CUsbSearchOptions criteria;
  criteria.LevelMask = 1;
  auto* pids = new CMethodListCMM_BYTE;
  pids->Add(new CMMBYTE(0xFF, 0x96, 0));  // IN, as stored
  criteria.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));
  PacketModel view(9);
  view.model.HideItem(MakeItemId(0, 3), ViewFlag::kHidExpl);

  // From the scope's start: the third counted match; the hidden one only
  // raises the counter.
  criteria.Origin = 3;
  std::int32_t hiddenMatches = 0;
  // The search asks for the third match. Packets 1, 5 and 7 are counted in turn and packet 3 goes
  // to hiddenMatches, so the result is packet 7. Counting the hidden one would have ended the
  // search at packet 5.
  EXPECT_EQ(doc->SearchJob(kNoItem, -1, criteria, &view.model, 3, &hiddenMatches), MakeItemId(0, 7));
  EXPECT_EQ(hiddenMatches, 1);

  // From the last packet forward: the end is reached at once, the question
  // is asked once, and Yes searches from the beginning.
  criteria.Origin = 1;
  // The wrap state lives in the criteria, which the searches of this test share. It is put back to
  // 0 before a new search so that the question can be asked again.
  criteria.WrapState = 0;
  {
    platform::RecordingMessageBoxes boxes;
    // The answer must be queued before the search, since the question is answered while SearchJob
    // runs. Packet 8 is the last one, so after Yes the first match from the beginning is packet 1.
    boxes.QueueAnswer(platform::IDYES);
    EXPECT_EQ(doc->SearchJob(MakeItemId(0, 8), -1, criteria, &view.model, 1, nullptr), MakeItemId(0, 1));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The search has reached the end of the file.  Do you want to "
                                                      "resume from the beginning of the file?"});
  }
  // No match anywhere: the wrapped search stops where it began.
  criteria.WrapState = 0;
  // Together with packet 3, hidden earlier, this hides the four IN tokens, so nothing is left that
  // counts as a match.
  view.model.HideItem(MakeItemId(0, 1), ViewFlag::kHidExpl);
  view.model.HideItem(MakeItemId(0, 5), ViewFlag::kHidExpl);
  view.model.HideItem(MakeItemId(0, 7), ViewFlag::kHidExpl);
  {
    platform::RecordingMessageBoxes boxes;
    // Two answers are queued though one question is expected. A search that asked a second time
    // would get its answer and show up as a second text below.
    boxes.QueueAnswer(platform::IDYES);
    boxes.QueueAnswer(platform::IDYES);
    EXPECT_EQ(doc->SearchJob(MakeItemId(0, 4), -1, criteria, &view.model, 1, nullptr), kNoItem);
    EXPECT_EQ(boxes.Texts().size(), 1u);
  }
}

TEST(RecentDecodings, KeptInTheUserDataFolderUnlessTheTraceHasItsOwn) {
  testsupport::TestFolder folder;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(WriteTrace(folder, "dec.usb", TenPackets()));
  ASSERT_TRUE(doc);
  // This file lies in the user data folder, not in the test's own folder, so it is removed before
  // the test to start from a known state and again at the end.
  const std::string path = platform::UserDataPath("MostRecentDecodings.dat");
  platform::RemoveFile(path);
  // The case needs a trace with a decoding section of its own. For such a trace, passing false
  // writes nothing, while passing true writes the user's file all the same.
  ASSERT_NE(doc->GetHeader()->GetSection(TraceSection::kDecodingAssociations).length, 0);
  doc->SaveRecentDecodings(false);
  EXPECT_FALSE(platform::FileExists(path));
  doc->SaveRecentDecodings(true);
  EXPECT_GT(platform::FileSize(path), 0u);
  platform::RemoveFile(path);
}

TEST(SaveRange, ZeroTimeSettingMovesTheRangeToTimeZero) {
  testsupport::TestFolder folder;
  const std::string source = WriteTrace(folder, "times.usb", TenPackets());
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(source);
  ASSERT_TRUE(doc);
  for (int zero : {0, 1}) {
    // The setting is stored in the user profile, outside the document, and is read when the range
    // is saved. It is set back to 0 at the end because tests that compare saved records byte for
    // byte rely on unshifted times.
    platform::Profile::User().WriteInt("Misc", "ZeroTimeStampWhenSavePortion", zero);
    const std::string out = folder / ("zero" + std::to_string(zero) + ".usb");
    ASSERT_EQ(doc->SaveRangeAsNewDocument(out, MakeItemId(0, 4), MakeItemId(0, 7), MakeItemId(0, 7), false, nullptr),
              1);
    std::unique_ptr<CUsbTraceFile> saved = OpenUsbTrace(out);
    ASSERT_TRUE(saved);
    const std::int64_t shift = zero ? TimeOf(*doc, 4) : 0;
    // If source packet 4 were already at time zero, the shifted and the unshifted save would look
    // the same and the loop would prove nothing.
    ASSERT_NE(TimeOf(*doc, 4), 0);
    // Times are whole 60 MHz ticks; their 0.01 ns forms round apart by one.
    if (zero) EXPECT_EQ(TimeOf(*saved, 0), 0);
    // A tick is 1666.67 units of 0.01 ns, so the difference of two rounded times can be one off
    // the rounded difference. Ticks 2 and 1, for example, round to 3333 and 1667, which are 1666
    // apart, while a single tick rounds to 1667.
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(TimeOf(*saved, i), TimeOf(*doc, i + 4) - shift, 1) << zero << i;
  }
  platform::Profile::User().WriteInt("Misc", "ZeroTimeStampWhenSavePortion", 0);
}

TEST(SaveRange, AHeldTargetIsRefusedAndLeftUntouched) {
  testsupport::TestFolder folder;
  const std::string source = WriteTrace(folder, "held.usb", TenPackets());
  const std::string other = WriteTrace(folder, "other.usb", TenPackets());
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(source);
  // Two ways for a target to be in use: source is held by the document that saves, and other by a
  // second document. The holder has to stay open through the loop for the second case to be
  // refused.
  std::unique_ptr<CUsbTraceFile> holder = OpenUsbTrace(other);
  ASSERT_TRUE(doc && holder);
  const std::string sourceBytes = Bytes(source), otherBytes = Bytes(other);
  for (const std::string& target : {source, other}) {
    platform::RecordingMessageBoxes boxes;
    // The range save, the whole-file save and the copy are tried in turn on the same target. Each
    // must fail with one message of its own, which is why three equal texts are expected.
    EXPECT_EQ(doc->SaveRangeAsNewDocument(target, MakeItemId(0, 0), MakeItemId(0, 2), MakeItemId(0, 2), false,
                                          nullptr),
              0);
    EXPECT_FALSE(doc->OnSaveDocument(target));
    EXPECT_FALSE(doc->CopyFileTo(target));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>(3, "File " + target + " cannot be removed"));
  }
  EXPECT_EQ(Bytes(source), sourceBytes);
  EXPECT_EQ(Bytes(other), otherBytes);
  // After a refused save the document still belongs to its old file. Taking the target's path
  // before the save succeeded would break this.
  EXPECT_EQ(doc->GetPathName(), platform::AbsolutePath(source));
}

TEST(SaveDocument, CopyOrMoveTheWorkingFileAndTakeTheNewPath) {
  testsupport::TestFolder folder;
  // With copy set, the source must remain beside the target; without it, the working file is moved
  // and the source name must be gone. In both cases the target holds the same bytes and the
  // document goes on with the new path.
  for (bool copy : {true, false}) {
    const std::string source = WriteTrace(folder, copy ? "copy.usb" : "move.usb", TenPackets());
    const std::string bytes = Bytes(source);
    const std::string target = folder / (copy ? "copied.usb" : "moved.usb");
    { std::ofstream(target) << "an old file that the save replaces"; }
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(source);
    ASSERT_TRUE(doc);
    doc->SetCopyOnSave(copy);
    ASSERT_TRUE(doc->OnSaveDocument(target));
    EXPECT_EQ(doc->GetPathName(), platform::AbsolutePath(target));
    EXPECT_EQ(Bytes(target), bytes);
    EXPECT_EQ(platform::FileExists(source), copy);
    // The document must have let go of the old file and opened the new one, so that later reads
    // such as the one below come from the target.
    EXPECT_TRUE(platform::IsPathOpen(target)) << "the document holds its new file";
    EXPECT_EQ(Record(*doc, 9).size(), doc->GetRecordLength(MakeItemId(0, 9)));
  }
}

TEST(SaveDocument, WithoutARenameChoiceTheOpenedFileStays) {
  // File > Save As of a trace opened from disk offers no "Rename original
  // file" choice: the save copies, and the file the user opened is kept.
  testsupport::TestFolder folder;
  const std::string source = WriteTrace(folder, "opened.usb", TenPackets());
  const std::string bytes = Bytes(source);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(source);
  // SetCopyOnSave is not called in this test, so the save runs with the document's default, which
  // has to be copying.
  ASSERT_TRUE(doc);
  const std::string target = folder / "saved-as.usb";
  ASSERT_TRUE(doc->OnSaveDocument(target));
  // Comparing with == inside EXPECT_TRUE keeps a failure short: EXPECT_EQ would print the binary
  // content of both files.
  EXPECT_TRUE(Bytes(source) == bytes) << "the opened file is still there, unchanged";
  EXPECT_TRUE(Bytes(target) == bytes);
  EXPECT_EQ(doc->GetPathName(), platform::AbsolutePath(target));
}

TEST(Merge, PacketsInTimeOrderFirstChannelFirstOnEqualTimes) {
  testsupport::TestFolder folder;
  const std::string a = WriteTrace(folder, "ch0.usb", TenPackets(0), 5);
  // The second channel gets an eleventh packet, one gap later than the tenth. It has no partner in
  // the first file, so the merge must carry on with one trace after the other has ended.
  const std::string b = WriteTrace(folder, "ch1.usb", TenPackets(1) + "gap 1us\nSOF 200\n", 5);
  // Works on the two paths with an empty document, before the traces are opened; 1 means that they
  // can be merged.
  EXPECT_EQ(CUsbTraceFile().CompareForMerge(a, b), 1);
  std::unique_ptr<CUsbTraceFile> first = OpenUsbTrace(a);
  std::unique_ptr<CUsbTraceFile> second = OpenUsbTrace(b);
  ASSERT_TRUE(first && second);
  first->GetHeader()->SetTriggerItem(10);
  second->GetHeader()->SetTriggerItem(20);
  const std::string out = folder / "merged.usb";
  ASSERT_EQ(first->MergeWith(out, *second), 1);

  std::unique_ptr<CUsbTraceFile> merged = OpenUsbTrace(out);
  ASSERT_TRUE(merged);
  const TraceFileHeader& h = *merged->GetHeader();
  ASSERT_EQ(h.GetItemCount(), 21u);
  EXPECT_EQ(h.GetU8(kChannel), 255);
  // The trigger expected in the merged trace is the sum of the two source triggers, 10 + 20.
  EXPECT_EQ(h.GetTriggerItem(), 30);
  EXPECT_EQ(h.GetU32(kRecordingId), 4u);
  EXPECT_EQ(h.GetText(kSourceName, 64), "ch0.usb");
  EXPECT_EQ(h.GetText(kSource1Name, 64), "ch1.usb");
  EXPECT_EQ(h.GetU32(kSource1ItemCount), 11u);
  // A bit for each channel: 1 for channel 0 and 2 for channel 1 make 3. The single channel field
  // above holds 255 instead of naming one of them.
  EXPECT_EQ(h.GetU32(kChannelsPresent), 3u);
  // Equal times alternate, the first channel's packet before the second's;
  // the second's last SOF ends the file.
  for (std::uint32_t i = 0; i < 21; ++i) {
    if (i > 0) EXPECT_LE(TimeOf(*merged, i - 1), TimeOf(*merged, i)) << i;
    // Of the first twenty packets, the even ones come from channel 0 and the odd ones from channel
    // 1. Merged packet 3 is therefore the second trace's packet 1, and packet 20 is its packet 10,
    // as the record checks below confirm.
    EXPECT_EQ(merged->GetItemChannel(MakeItemId(0, i)), i < 20 ? static_cast<int>(i % 2) : 1) << i;
  }
  EXPECT_EQ(Record(*merged, 0), Record(*first, 0));
  EXPECT_EQ(Record(*merged, 3), Record(*second, 1));
  EXPECT_EQ(Record(*merged, 20), Record(*second, 10));
}

TEST(Merge, DifferentTimeOffsetsAreRefusedWithAMessage) {
  testsupport::TestFolder folder;
  std::unique_ptr<CUsbTraceFile> first = OpenUsbTrace(WriteTrace(folder, "a.usb", TenPackets(0), 5));
  std::unique_ptr<CUsbTraceFile> second = OpenUsbTrace(WriteTrace(folder, "b.usb", TenPackets(1), 5));
  ASSERT_TRUE(first && second);
  // Both files carry recording id 5, so it is the changed time offset alone that makes this pair
  // unmergeable. MergeWith must notice it before it creates the output file.
  second->GetHeader()->SetU8(kTimeOffset + 2, 1);
  platform::RecordingMessageBoxes boxes;
  const std::string out = folder / "merged.usb";
  EXPECT_EQ(first->MergeWith(out, *second), 0);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                               "Unmergable Files.\n\n\nThe 2 files were not recorded simultaneously. \nCannot Merge."});
  EXPECT_FALSE(platform::FileExists(out));
}

TEST(RewritePermission, KindsAndMarkerSectionVersion) {
  testsupport::TestFolder folder;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(WriteTrace(folder, "r.usb", TenPackets()));
  ASSERT_TRUE(doc);
  for (int kind : {1, 2, 3, 4, 9, 10, 11, 12, 13, 19}) EXPECT_TRUE(doc->IsRewriteCompatible(kind)) << kind;
  // A navigator block read in an older form: from its kind on, no rewrite
  // without asking; the sections after it still may.
  if (doc->GetNavModel() == nullptr) doc->CreateNavModel();
  // One below the current version makes the block count as read in an older form. The version is
  // put back afterwards, and kind 16 must then be allowed again, which shows that the answer
  // follows the present value.
  doc->GetNavModel()->version = doc->GetNavModel()->GetVersion() - 1;
  for (int kind : {15, 16}) EXPECT_FALSE(doc->IsRewriteCompatible(kind)) << kind;
  for (int kind : {17, 18, 19}) EXPECT_TRUE(doc->IsRewriteCompatible(kind)) << kind;
  doc->GetNavModel()->version = doc->GetNavModel()->GetVersion();
  EXPECT_TRUE(doc->IsRewriteCompatible(16));
  // An older header version blocks the rewrite for the kinds tried here, including 19, which an
  // old navigator block leaves allowed. This step comes last because the header is not set back.
  doc->GetHeader()->SetU8(kHeaderVersion, 3);
  for (int kind : {1, 4, 9, 13, 19}) EXPECT_FALSE(doc->IsRewriteCompatible(kind)) << kind;
}

}  // namespace

namespace {

// Runs the trace tool inside the test process and returns its exit code. Both strings are replaced
// on each call, so a message must be checked before the next call overwrites it.
int Tool(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  const int rc = RunTraceTool(args, o, e);
  out = o.str();
  err = e.str();
  return rc;
}

TEST(TraceToolSaving, SaveRangeMergeAndMarkers) {
  testsupport::TestFolder folder;
  const std::string a = folder / "a.usb", b = folder / "b.usb";
  { std::ofstream(folder / "a.txt") << TenPackets(0); }
  { std::ofstream(folder / "b.txt") << TenPackets(1); }
  std::string out, err;
  ASSERT_EQ(Tool({"synth", folder / "a.txt", "-o", a, "--recording-id", "9"}, out, err), 0) << err;
  ASSERT_EQ(Tool({"synth", folder / "b.txt", "-o", b, "--recording-id", "9"}, out, err), 0) << err;
  std::unique_ptr<CUsbTraceFile> second = OpenUsbTrace(b);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetHeader()->GetU8(kChannel), 1) << "the channel comes from the packets";
  EXPECT_EQ(second->GetHeader()->GetU32(kRecordingId), 9u);
  second.reset();

  // Items are written as level:index and both ends are saved, so 0:2 to 0:4 gives three packets.
  ASSERT_EQ(Tool({"save-range", a, "-o", folder / "r.usb", "--from", "0:2", "--to", "0:4"}, out, err), 0) << err;
  std::unique_ptr<CUsbTraceFile> range = OpenUsbTrace(folder / "r.usb");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->GetHeader()->GetItemCount(), 3u);
  EXPECT_EQ(range->GetHeader()->GetU32(kSavedFirst), 2u);

  // Saving everything is a plain copy of the file, equal byte for byte, unlike a range, which gets
  // a header of its own.
  ASSERT_EQ(Tool({"save-range", a, "-o", folder / "all.usb", "--all"}, out, err), 0) << err;
  EXPECT_EQ(Bytes(folder / "all.usb"), Bytes(a));

  ASSERT_EQ(Tool({"merge", a, b, "-o", folder / "m.usb"}, out, err), 0) << err;
  std::unique_ptr<CUsbTraceFile> merged = OpenUsbTrace(folder / "m.usb");
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->GetHeader()->GetItemCount(), 20u);
  EXPECT_EQ(merged->GetHeader()->GetU8(kChannel), 255);

  // A file merged with itself has matching recording ids, so the refusal comes from the equal
  // channels. The pair tried next has different channels but the ids 9 and 10, and is refused as
  // not simultaneous.
  EXPECT_EQ(Tool({"merge", a, a, "-o", folder / "same.usb"}, out, err), 1);
  EXPECT_FALSE(platform::FileExists(folder / "same.usb"));
  // A refusal in the program's words.
  EXPECT_EQ(err, "Unmergable Files.\n\n\nThe 2 files appear to be \nfrom the same channel.\nCannot Merge.\n");
  ASSERT_EQ(Tool({"synth", folder / "b.txt", "-o", folder / "c.usb", "--recording-id", "10"}, out, err), 0) << err;
  EXPECT_EQ(Tool({"merge", a, folder / "c.usb", "-o", folder / "apart.usb"}, out, err), 1);
  EXPECT_EQ(err, "Unmergable Files.\n\n\nThe 2 files were not recorded simultaneously. \nCannot Merge.\n");

  // A save onto the open source is refused and leaves it as it was.
  const std::string before = Bytes(a);
  EXPECT_EQ(Tool({"save-range", a, "-o", a, "--from", "0:0", "--to", "0:1"}, out, err), 1);
  EXPECT_EQ(err, "File " + a + " cannot be removed\n");
  EXPECT_EQ(Tool({"save-range", a, "-o", a, "--all"}, out, err), 1);
  EXPECT_EQ(Bytes(a), before);

  // Code 2 stands for a command line that cannot be used: no range given, --all together with a
  // range, an index that is not a number, or a merge of one file. Code 1 stands for a proper
  // command that fails on the trace, here an end at packet 99 of ten.
  const struct {
    std::vector<std::string> args;
    int rc;
  } wrong[] = {
      {{"save-range", a, "-o", folder / "x.usb"}, 2},
      {{"save-range", a, "-o", folder / "x.usb", "--all", "--from", "0:1", "--to", "0:2"}, 2},
      {{"save-range", a, "-o", folder / "x.usb", "--from", "0:x", "--to", "0:2"}, 2},
      {{"save-range", a, "-o", folder / "x.usb", "--from", "0:3", "--to", "0:99"}, 1},
      {{"merge", a, "-o", folder / "x.usb"}, 2},
  };
  for (const auto& w : wrong) EXPECT_EQ(Tool(w.args, out, err), w.rc) << w.args[4];

  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(a);
  doc->AddMarker(MakeItemId(0, 4), "Marker #1", 0);
  // Closing the document before the tool runs means that the marker must be found in the file
  // itself.
  doc.reset();
  ASSERT_EQ(Tool({"markers", a}, out, err), 0) << err;
  EXPECT_EQ(out, "0\t0:4\t0\t0\t0\tMarker #1\n");
}

// The two channel files of one recording of two busy full-speed channels,
// and their merge, written by the tool in folder.
struct MergedChannels {
  std::string first, second, merged;
};
// Both channels get recording id 9, without which the merge would be refused. Failures are noted
// with EXPECT, since the function returns a value, and the paths are valid as long as the caller's
// folder exists.
MergedChannels MergeBusyChannels(const testsupport::TestFolder& folder) {
  MergedChannels files{folder / "ch0.usb", folder / "ch1.usb", folder / "merged.usb"};
  { std::ofstream(folder / "a.txt") << testsupport::BusyFullSpeedChannel(0); }
  { std::ofstream(folder / "b.txt") << testsupport::BusyFullSpeedChannel(1); }
  std::string out, err;
  EXPECT_EQ(Tool({"synth", folder / "a.txt", "-o", files.first, "--recording-id", "9"}, out, err), 0) << err;
  EXPECT_EQ(Tool({"synth", folder / "b.txt", "-o", files.second, "--recording-id", "9"}, out, err), 0) << err;
  EXPECT_EQ(Tool({"merge", files.first, files.second, "-o", files.merged}, out, err), 0) << err;
  return files;
}

// The merged file keeps the second channel's speed: its information names
// both, and the real-time bus usage reads that channel as full speed (not
// as high speed, which would show it nearly idle).
TEST(TraceToolSaving, AMergedTraceKeepsTheSpeedOfBothChannels) {
  testsupport::TestFolder folder;
  const MergedChannels files = MergeBusyChannels(folder);
  std::string out, err;
  ASSERT_EQ(Tool({"info", files.merged}, out, err), 0) << err;
  EXPECT_NE(out.find("\nChannel 0  is Full Speed.\nChannel 1  is Full Speed.\n"), std::string::npos) << out;
  // The last interval's bus usage of each channel.
  auto usage = [&](const std::string& trace) {
    // Rows come interval by interval and a later one overwrites the earlier entry of the same
    // name, so the map ends up with the last interval's values.
    std::map<std::string, std::string> last;
    EXPECT_EQ(Tool({"rtstats", trace}, out, err), 0) << err;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // A row has its name between the first two tabs and its value after the second. The name,
      // such as "Bus Usage Ch. 1", becomes the key, and the value stays text so that the
      // comparisons below are exact.
      const std::size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
      if (line.find("\tBus Usage Ch. ") != std::string::npos) last[line.substr(tab + 1, tab2 - tab - 1)] = line.substr(tab2 + 1);
    }
    return last;
  };
  const std::map<std::string, std::string> merged = usage(files.merged), first = usage(files.first),
                                           second = usage(files.second);
  EXPECT_EQ(merged.at("Bus Usage Ch. 0"), first.at("Bus Usage Ch. 0"));
  EXPECT_EQ(merged.at("Bus Usage Ch. 1"), second.at("Bus Usage Ch. 1"));
  // Equality alone would also hold if both figures were near zero; this makes sure that the
  // channel is really shown as busy.
  EXPECT_GT(std::stod(merged.at("Bus Usage Ch. 1")), 90.0);
}

// Each channel's bus is busy about 97 % of the time: the merged trace's
// rows are a share of the two buses' time (not 194 %), its bandwidth the
// bits of both over the elapsed time; one channel's figures are as before.
TEST(TraceToolSaving, BusUtilizationOfAMergedTraceIsAShareOfBothBuses) {
  testsupport::TestFolder folder;
  const MergedChannels files = MergeBusyChannels(folder);
  std::string out, err;
  auto rows = [&](const std::string& trace, const std::string& to) {
    std::vector<std::string> shown;
    EXPECT_EQ(Tool({"busutil", trace, "--from", "0", "--to", to}, out, err), 0) << err;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      shown.push_back(line);
      const std::size_t tab = line.find('\t');
      // The check skips the total row, which has no percent sign. In "0\t97.139 %\t11.657 Mb/s"
      // the number after the first tab is read and std::stod stops at the space, giving 97.139.
      if (line.find(" %") != std::string::npos) EXPECT_LE(std::stod(line.substr(tab + 1)), 100.0) << line;
    }
    return shown;
  };
  EXPECT_EQ(rows(files.first, "59"), (std::vector<std::string>{"total\t1031250", "0\t97.139 %\t11.657 Mb/s",
                                                                 "1\t0.000 %\t0.000 Mb/s", "2\t97.139 %\t11.657 Mb/s",
                                                                 "3\t0.000 %\t0.000 Mb/s", "4\t0.000 %\t0.000 Mb/s",
                                                                 "5\t97.139 %\t11.657 Mb/s"}));
  // The total is the same 1031250 as for one channel, because the two were recorded over the same
  // time. The share stays near 97 %, the mean of both buses, while the bandwidth adds up: 11.657
  // Mb/s for one channel becomes 23.332 Mb/s for two.
  EXPECT_EQ(rows(files.merged, "119"), (std::vector<std::string>{"total\t1031250", "0\t97.216 %\t23.332 Mb/s",
                                                                   "1\t0.000 %\t0.000 Mb/s", "2\t97.216 %\t23.332 Mb/s",
                                                                   "3\t0.000 %\t0.000 Mb/s", "4\t0.000 %\t0.000 Mb/s",
                                                                   "5\t97.216 %\t23.332 Mb/s"}));
}

// Every save refuses a read-only target before writing, and a full disk
// leaves the old file: the tool says why and ends with 1.
TEST(TraceToolSaving, ReadOnlyTargetsAndAFullDiskKeepTheOldFiles) {
  testsupport::TestFolder folder;
  const std::string a = WriteTrace(folder, "a.usb", TenPackets(0), 5);
  const std::string b = WriteTrace(folder, "b.usb", TenPackets(1), 5);
  const std::string old = "a trace saved earlier";
  const std::string readOnly = folder / "readonly.usb", full = folder / "full.usb";
  std::ofstream(readOnly) << old;
  std::ofstream(full) << old;
  // The old text must be written first, as the file takes no more writing after this. The stream
  // above is a temporary and is closed by the end of its statement.
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
  auto commands = [&](const std::string& out) {
    return std::vector<std::vector<std::string>>{
        {"save-range", a, "-o", out, "--all"},
        {"save-range", a, "-o", out, "--from", "0:1", "--to", "0:3"},
        {"merge", a, b, "-o", out},
    };
  };
  std::string out, err;
  for (const auto& args : commands(readOnly)) {
    SCOPED_TRACE(args[0] + " " + args[4]);
    // The limit is 2^63 - 1 bytes, far more than a save can reach, so this object serves purely to
    // count what is written in the folder.
    platform::SimulatedFullDisk watch(folder.path(), ~std::uint64_t{0} >> 1);
    EXPECT_EQ(Tool(args, out, err), 1);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(watch.Written(), 0u);  // refused before anything was written
    EXPECT_EQ(Bytes(readOnly), old);
  }
  for (const auto& args : commands(full)) {
    SCOPED_TRACE(args[0] + " " + args[4]);
    // 600 bytes are too few for any of the three commands, so each one runs out of space after it
    // has started. The old file must survive, which means it may not be replaced until the new
    // content is complete.
    platform::SimulatedFullDisk disk(folder.path(), 600);
    EXPECT_EQ(Tool(args, out, err), 1);
    if (args[4] != "--all") {
      // rfind with position 0 looks at the start of the text only, so this checks that the message
      // begins with these words.
      EXPECT_EQ(err.rfind("The disk is full while accessing " + full, 0), 0u) << err;
    }
    EXPECT_EQ(Bytes(full), old);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Just the two sources and the two targets may remain, so a failed save must also clear away
  // what it had written so far. The names are sorted because a directory is listed in no fixed
  // order.
  EXPECT_EQ(names, (std::vector<std::string>{"a.usb", "b.usb", "full.usb", "readonly.usb"}));
}

// A saved range shows "Saving File" (a merge "Merging Files") over the
// packets it writes, so that the window keeps painting.
TEST(SaveRange, TheSaveAndTheMergeShowTheirProgress) {
  struct Task {
    std::string caption;
    std::uint32_t total = 0, done = 0;
    bool ended = false;
  };
  // Static because the factory below is a plain function pointer and can capture nothing, and
  // because a local class cannot use the automatic variables of the function around it.
  static std::vector<Task>* tasks = nullptr;
  class Recorder : public ProgressReporter {
   public:
    void Begin(const std::string& caption, bool, std::uint32_t total, CJobThread*) override {
      tasks->push_back({caption, total, 0, false});
      // The reporter remembers its place by index, not by address: a later Begin may make the
      // vector grow and move its elements.
      mine_ = tasks->size() - 1;
    }
    int Advance(std::uint32_t units) override {
      (*tasks)[mine_].done += units;
      return 0;
    }
    void End() override { (*tasks)[mine_].ended = true; }
    int IsCancelled() const override { return 0; }

   private:
    std::size_t mine_ = 0;
  };
  testsupport::TestFolder folder;
  std::unique_ptr<CUsbTraceFile> first = OpenUsbTrace(WriteTrace(folder, "ch0.usb", TenPackets(0), 5));
  std::unique_ptr<CUsbTraceFile> second = OpenUsbTrace(WriteTrace(folder, "ch1.usb", TenPackets(1), 5));
  ASSERT_TRUE(first && second);
  // Hooked once a trace document is made: the first one installs the
  // program's own progress (whatever test ran before).
  std::vector<Task> seen;
  // The list must be in place before the factory is hooked, since a Recorder writes through this
  // pointer as soon as a task begins.
  tasks = &seen;
  testsupport::HookGuard guard(&SetProgressReporterFactory,
                               +[]() -> std::unique_ptr<ProgressReporter> { return std::make_unique<Recorder>(); });
  ASSERT_EQ(first->SaveRangeAsNewDocument(folder / "r.usb", MakeItemId(0, 2), MakeItemId(0, 8), MakeItemId(0, 8), false,
                                          nullptr),
            1);
  ASSERT_EQ(first->MergeWith(folder / "m.usb", *second), 1);
  std::vector<std::string> captions;
  // Other tasks may report progress as well, so just the two captions of interest are looked at.
  // Their progress must reach the total exactly and be ended: 7 for packets 2 to 8, and 20 for two
  // traces of ten.
  for (const Task& t : seen)
    if (t.caption == "Saving File" || t.caption == "Merging Files") {
      captions.push_back(t.caption);
      EXPECT_EQ(t.done, t.total) << t.caption;
      EXPECT_TRUE(t.ended) << t.caption;
      // The saved packets; the packets of both traces merged.
      EXPECT_EQ(t.total, t.caption == "Saving File" ? 7u : 20u);
    }
  EXPECT_EQ(captions, (std::vector<std::string>{"Saving File", "Merging Files"}));
  tasks = nullptr;
}

}  // namespace

TEST(MergeTraceFiles, ProposedNames) {
  struct Case {
    const char* first;
    const char* partner;
    const char* merged;
    bool swap;
  } cases[] = {
      {"/t/rec_classic.usb", "/t/rec.usb", "/t/rec_merged.usb", true},
      {"/t/rec_0.usb", "/t/rec_1.usb", "/t/rec_merged.usb", false},
      {"/t/rec_1.usb", "/t/rec_0.usb", "/t/rec_merged.usb", true},
      {"/t/rec.USB", "/t/rec_classic.usb", "/t/rec_merged.usb", false},
  };
  for (const Case& c : cases) {
    // The names are worked out from the text of the path; no such files exist. A name ending in _1
    // or _classic is the second of its pair, so swap is set and the partner goes first. The merged
    // name drops the ending and adds _merged, and the .USB case shows that the extension's case
    // does not matter.
    const MergeNames n = ProposeMergeNames(c.first);
    EXPECT_EQ(n.partner, c.partner) << c.first;
    EXPECT_EQ(n.merged, c.merged) << c.first;
    EXPECT_EQ(n.swap, c.swap) << c.first;
  }
}

TEST(MergeTraceFiles, RefusalsInTheProgramsWords) {
  testsupport::TestFolder folder;
  platform::RecordingMessageBoxes boxes;
  const std::string a = WriteTrace(folder, "a_0.usb", TenPackets(0), 7);
  const std::string b = WriteTrace(folder, "a_1.usb", TenPackets(1), 7);
  const std::string other = WriteTrace(folder, "other_1.usb", TenPackets(1), 8);
  const std::string same = WriteTrace(folder, "same.usb", TenPackets(0), 7);
  // This file is never created, yet the expected message complains about its extension, so the
  // name is checked before the file is looked for.
  const std::string text = folder / "notes.txt";
  const std::string old = folder / "old.usb";
  std::ofstream(old) << "ZEDAUSBKQ1.5,0,000 older trace";
  // Each pair fails for one reason: wrong extension, missing file, unreadable format, recording
  // ids 7 and 8, or the same channel with equal ids.
  struct Case {
    std::string first, second, message;
  } cases[] = {
      {text, b, "File Not Found.\n\n\nFile:\n\n     " + text + "\n\nis not a .usb file. \nCannot Merge."},
      {a, folder / "gone.usb", "File Not Found.\n\n\nFile:\n\n     " + folder / "gone.usb" + "\n\ncannot be found. \nCannot Merge."},
      {a, old, "Old File Format\n\n\nFile:\n\n     " + old + "\n\n is not an Quorbel trace file.\nThis trace file was "
               "recorded using \nan earlier version of Varnel analyzer. \nCannot Merge."},
      {a, other, "Unmergable Files.\n\n\nThe 2 files were not recorded simultaneously. \nCannot Merge."},
      {a, same, "Unmergable Files.\n\n\nThe 2 files appear to be \nfrom the same channel.\nCannot Merge."},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that exactly one message, the one belonging to this pair, is
    // accepted.
    boxes.Clear();
    EXPECT_EQ(MergeTraceFiles(c.first, c.second, folder / "m.usb", 2), 0) << c.message;
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(platform::FileExists(folder / "m.usb"));
  }
  boxes.Clear();
  // The same a and b were used in the refused pairs, so their success here shows that the refusals
  // came from the other file.
  EXPECT_NE(MergeTraceFiles(a, b, folder / "a_merged.usb", 2), 0);
  // The text after << is evaluated only when the check fails, and then the list has at least one
  // entry to show.
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  std::unique_ptr<CUsbTraceFile> merged = OpenUsbTrace(folder / "a_merged.usb");
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->GetHeader()->GetItemCount(), 20u);
}
