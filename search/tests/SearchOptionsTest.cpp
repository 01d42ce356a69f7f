// The matching rule of the search options and the framework's things.
#include <gtest/gtest.h>

#include "search/tests/ArchiveBytes.h"
#include "platform/core/MessageBox.h"
#include "search/CComplexSearchableThing.h"
#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CNoPacketsSearchableThing.h"
#include "search/CProtocolSearchableThing.h"
#include "search/CSearchOptions.h"
#include "search/CSearchTwoPacketsInARow.h"
#include "search/tests/SearchTestSupport.h"

namespace {

// A packet criterion whose answer is set by the test.
class FixedThing : public CPacketSearchableThing {
 public:
  // The answer is fixed at construction, so a test can put an exact yes or no at a known place in
  // the criteria list.
  explicit FixedThing(int answer) : answer_(answer) {}
  // The record and data field are ignored. The call is counted before it answers, so a test can
  // tell a thing that said no from one that was not asked.
  int MatchPacket(const SearchRecord&, const PacketDataField*) override {
    ++asked;
    return answer_;
  }
  // Calls so far. Zero after a match means the decision fell before the search reached this thing.
  int asked = 0;

 private:
  int answer_;
};

// A criterion on one payload byte value.
CPacketSearchableThing* PidThing(std::uint8_t storedPid) {
  // One test with a full mask at payload position 0, where the PID byte sits. The value is
  // compared in stored form, so ACK is 0x4B here. The thing keeps the list as its method, and the
  // caller is expected to pass the thing on to an options object.
  auto* list = new CMethodListCMM_BYTE;
  list->Add(new CMMBYTE(0xFF, storedPid, 0));
  return new CPacketSearchableThing(1, list);
}

}  // namespace

// Runs both combination words against both answers, sixteen cases in all. Options and things are
// built anew in each case, so the call counters start at zero and no deciding thing carries over.
TEST(MatchingRule, TruthTable) {
  const TestRecord record = TestRecord::Packet(3, {0xC3});
  for (int intersection : {0, 1})
    for (int exclusion : {0, 1})
      for (int a : {0, 1})
        for (int b : {0, 1}) {
          CSearchOptions options;
          options.Intersection = intersection;
          options.Exclusion = exclusion;
          auto* first = new FixedThing(a);
          auto* second = new FixedThing(b);
          options.AddSearchableThing(first);
          options.AddSearchableThing(second);
          std::int32_t index = 3;
          // The combination is worked out first and inverted after. With intersection 1, exclusion
          // 1 and answers 1 and 0, combined is 0 and the match returns 1 ^ 0 = 1.
          const int combined = intersection ? (a && b) : (a || b);
          EXPECT_EQ(options.MatchPacketRecord(&index, record.View(), nullptr), static_cast<std::uint32_t>(exclusion ^ combined))
              << "intersection " << intersection << " exclusion " << exclusion << " answers " << a << b;
          // The first answer that differs from the combination word decides; no later thing is asked.
          const bool firstDecides = a != intersection;
          EXPECT_EQ(second->asked, firstDecides ? 0 : 1);
          // When both answers equal the combination word, no thing decides and the pointer is
          // expected to be null. Under union with answers 0 and 0, both are asked and the result
          // is simply the word itself, 0, before inversion.
          CSearchableThing* decider = firstDecides ? first : (b != intersection ? second : nullptr);
          EXPECT_EQ(options.DecidingThing, decider);
        }
}

// With no thing to differ from the combination word, the word itself is the answer, then inverted
// by Exclusion: intersection 1 gives 1, or 0 when excluded; union gives 0, or 1 when excluded.
// Packets and transactions must agree on this.
TEST(MatchingRule, EmptyListsMatchAllUnderIntersectionAndNothingUnderUnion) {
  const TestRecord record = TestRecord::Packet(0, {0xC3});
  FakeTrace trace;
  trace.items[MakeItemId(1, 0)] = std::vector<std::uint8_t>(10, 0);
  for (int intersection : {0, 1})
    for (int exclusion : {0, 1}) {
      CSearchOptions options;
      options.Intersection = intersection;
      options.Exclusion = exclusion;
      std::int32_t index = 0;
      EXPECT_EQ(options.MatchPacketRecord(&index, record.View(), nullptr), static_cast<std::uint32_t>(intersection ^ exclusion));
      EXPECT_EQ(options.MatchTransaction(&trace, MakeItemId(1, 0)), static_cast<std::uint32_t>(intersection ^ exclusion));
    }
}

TEST(MatchingRule, PacketMatchSetsLastMatch) {
  CSearchOptions options;
  options.AddSearchableThing(PidThing(0xA5));
  const TestRecord sof = TestRecord::Packet(41, {0xA5, 0x00, 0x00});
  const TestRecord ack = TestRecord::Packet(42, {0x4B});
  std::int32_t index = 41;
  EXPECT_EQ(options.MatchPacketRecord(&index, sof.View(), nullptr), 1u);
  // The handle is made from level 0, the packet level, and the index passed in; -1 fills the
  // second half of the pair.
  EXPECT_EQ(options.LastMatch, (SearchHandlePair{MakeItemId(0, 41), -1}));
  index = 42;
  EXPECT_EQ(options.MatchPacketRecord(&index, ack.View(), nullptr), 0u);
  // A packet that fails leaves the previous match in place, so LastMatch still names packet 41
  // after packet 42 was tried.
  EXPECT_EQ(options.LastMatch.handle, MakeItemId(0, 41));
}

TEST(MatchingRule, TransactionThingOutsideItsLevelsAnswersNo) {
  FakeTrace trace;
  const ItemHandle transfer = MakeItemId(3, 2);
  trace.items[transfer] = std::vector<std::uint8_t>(13, 0);
  CSearchOptions options;
  auto* protocol = new CProtocolSearchableThing(3);  // matches level 3 items
  options.AddSearchableThing(protocol);
  EXPECT_EQ(options.MatchTransaction(&trace, transfer), 1u);
  EXPECT_EQ(options.LastMatch.handle, transfer);
  auto* onlyLevel1 = new CProtocolSearchableThing(1);
  options.AddSearchableThing(onlyLevel1);
  // Being outside the thing's levels counts as an answer of 0. Under intersection that differs
  // from the word 1, so this thing becomes the decider although the level-3 thing said yes.
  EXPECT_EQ(options.MatchTransaction(&trace, transfer), 0u);  // the level-1 thing is not asked: 0 decides
  EXPECT_EQ(options.DecidingThing, onlyLevel1);
  // Under union the yes of the level-3 thing settles the match, and the level-1 thing no longer
  // matters.
  options.Intersection = 0;
  EXPECT_EQ(options.MatchTransaction(&trace, transfer), 1u);
}

TEST(TwoPacketsInARow, PairModeOneReportsTheEarlierOfEachPair) {
  FakeTrace trace;
  trace.channels = {0, 0, 0, 0};
  CSearchOptions options;
  options.Intersection = 0;  // the pair thing decides the match (and names its position) under union
  // Mode 1 wants two matching packets in a row. Since the empty array takes every packet, the
  // first call has no partner yet, the second reports 0 and the third reports 1.
  auto* thing = new CSearchTwoPacketsInARow(128, new CMMArrayOnRecordBYTE, 1);  // an empty array matches all
  options.AddSearchableThing(thing);
  CSearchOptions run;
  run.CopySettings(options);  // a search starts from a copy
  std::vector<std::int32_t> reported;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const TestRecord r = TestRecord::Packet(i, {0xA5, 0, 0});
    std::int32_t index = static_cast<std::int32_t>(i);
    // The index is read after the call because the match moves it back to the earlier packet of
    // the pair; pushing i instead would give 1 and 2.
    if (run.MatchPacketRecord(&index, r.View(&trace), nullptr)) reported.push_back(index);
  }
  EXPECT_EQ(reported, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(run.LastMatch.handle, MakeItemId(0, 1));
}

TEST(TwoPacketsInARow, PairModeZeroReportsAMatchWhoseNextPacketDoesNot) {
  FakeTrace trace;
  trace.channels = {0, 0};
  CSearchOptions options;
  options.Intersection = 0;
  auto* sofs = new CMMArrayOnRecordBYTE;
  const std::uint8_t mask = 0xFF, value = 0xA5;
  // Positions of this array count from the start of the record, not of the payload. The header
  // takes ten bytes, so 10 is the first payload byte, the one PidThing reaches as position 0.
  const std::int32_t position = 10;
  sofs->SetTests(1, &mask, &value, &position);
  options.AddSearchableThing(new CSearchTwoPacketsInARow(128, sofs, 0));
  CSearchOptions run;
  run.CopySettings(options);
  const TestRecord a = TestRecord::Packet(0, {0xA5, 0, 0});
  const TestRecord b = TestRecord::Packet(1, {0x2D, 0, 0});
  std::int32_t index = 0;
  // Packet 0 passes the byte test, but whether it counts depends on its successor, so the answer
  // has to wait for the next call. Packets must therefore be fed in order to the same options
  // object.
  EXPECT_EQ(run.MatchPacketRecord(&index, a.View(&trace), nullptr), 0u);
  index = 1;
  // Packet 1 fails the byte test, which completes the condition for packet 0. The call says yes
  // while looking at packet 1 and sets the index back to 0.
  EXPECT_EQ(run.MatchPacketRecord(&index, b.View(&trace), nullptr), 1u);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(run.LastMatch.handle, MakeItemId(0, 0));
}

TEST(OnMatchFound, HandsThePatternSpanToTheView) {
  FakeTrace trace;
  FakeViewSettings view;
  CSearchOptions options;
  const std::uint8_t masks[] = {0xFF, 0xFF}, values[] = {0x12, 0x34};
  auto* pattern = new CMMDataPatternBYTE(2, masks, values, nullptr);
  options.AddSearchableThing(new CPacketSearchableThing(0x1000000, pattern));
  // The data field starts after the PID and ends before the two closing CRC bytes, leaving 00 12
  // 34. The pattern sits at offsets 1 to 2 of that field; counted from the payload start it would
  // be 2 to 3.
  const TestRecord data = TestRecord::Packet(7, {0xC3, 0x00, 0x12, 0x34, 0xAA, 0xBB});
  std::int32_t index = 7;
  ASSERT_EQ(options.MatchPacketRecord(&index, data.View(&trace), nullptr), 1u);
  // Called after a successful match and given the matched handle. It passes the item and the span
  // to the view, flags the item there and records the first match of the run.
  options.OnMatchFound(MakeItemId(0, 7), -1, &trace, &view);
  EXPECT_EQ(view.lastItem, MakeItemId(0, 7));
  EXPECT_EQ(view.lastFirst, 1);
  EXPECT_EQ(view.lastLast, 2);
  EXPECT_EQ(view.flagged[MakeItemId(0, 7)], 1);
  EXPECT_EQ(options.FirstMatch, (SearchHandlePair{MakeItemId(0, 7), -1}));
}

TEST(OnMatchFound, PacketsOutsideItemsHandNoSpanButStartTheRun) {
  FakeTrace trace;
  FakeViewSettings view;
  std::vector<std::uint8_t> bytes;
  {
    ArchiveBytes b;
    b.Object("CSearchOptions", 6);
    for (std::int32_t w : {1, 1, 1, 0, 0, 0, 1, -1, 0, 0}) b.I32(w);
    // One packet thing follows: its second word is the criterion id, the same one the data pattern
    // uses, and its method comes as a nested object with its own flag word.
    b.U32(1).Object("CNoPacketsSearchableThing", 1).I32(1).I32(0x1000000).Object("CNoPacketSearchMethod", 1).U32(0x40010000);
    b.U32(0);
    for (std::int32_t w : {-1, -1, -1, -1, 0}) b.I32(w);
    bytes = b.bytes;
  }
  auto options = LoadOptions(bytes);
  ASSERT_NE(options, nullptr);
  // Packet 1 belongs to an item and packet 2 does not, so the criterion rejects the first and
  // takes the second.
  trace.linked = {1};
  const TestRecord inside = TestRecord::Packet(1, {0xC3});
  const TestRecord outside = TestRecord::Packet(2, {0xC3});
  std::int32_t index = 1;
  EXPECT_EQ(options->MatchPacketRecord(&index, inside.View(&trace), nullptr), 0u);
  index = 2;
  EXPECT_EQ(options->MatchPacketRecord(&index, outside.View(&trace), nullptr), 1u);
  options->OnMatchFound(MakeItemId(0, 2), -1, &trace, &view);
  // The view is left without an item, yet FirstMatch is set: the run must know where it began even
  // if nothing is highlighted.
  EXPECT_EQ(view.lastItem, kNoItem);
  EXPECT_EQ(options->FirstMatch.handle, MakeItemId(0, 2));
}

TEST(SearchOptions, ListsAndCopies) {
  CSearchOptions options;
  auto* a = PidThing(0xA5);
  auto* b = PidThing(0x4B);
  // Carries the same id as the two packet things. The kinds are kept in separate lists, so looking
  // up id 1 gives a different thing in each.
  auto* c = new CTraSearchableThing(1, nullptr);
  options.AddSearchableThing(a);
  options.AddSearchableThing(b);
  options.AddSearchableThing(c);
  EXPECT_EQ(options.FindPacketThing(1), a);
  // The second argument is the thing to continue after, which is how several things with one id
  // are walked; after the last one the result is null.
  EXPECT_EQ(options.FindPacketThing(1, a), b);
  EXPECT_EQ(options.FindPacketThing(1, b), nullptr);
  EXPECT_EQ(options.FindPacketThing(1, c), nullptr);  // not in the list
  EXPECT_EQ(options.FindTraThing(1), c);
  EXPECT_TRUE(options.HasPacketItems(0));
  EXPECT_TRUE(options.HasTraItems(2));
  // The argument names ids to leave out of account. Thing 1 is the whole transaction list, so
  // leaving out 1 finds nothing while leaving out 2 still finds it.
  EXPECT_FALSE(options.HasTraItems(1));
  EXPECT_EQ(options.GetPacketItemFlags(), 1u);
  // The two flag words are built differently: two packet things of id 1 give just bit 0, while the
  // transaction thing gives all bits except bit 0.
  EXPECT_EQ(options.GetTraItemFlags(), ~1u);

  // Copying replaces the target's lists, so a copy onto itself must not empty them before reading
  // them.
  options.CopySettings(options);  // itself: nothing changes
  EXPECT_EQ(options.PacketThings().size(), 2u);

  CSearchOptions copy;
  copy.AddPendingThing(PidThing(0x5A));
  // Things still pending in the target are dropped, and the source's things are cloned in order.
  // The clones have their own methods, so editing one object's criteria leaves the other's alone.
  copy.CopySettings(options);
  EXPECT_TRUE(copy.PendingPacketThings().empty());
  ASSERT_EQ(copy.PacketThings().size(), 2u);
  EXPECT_NE(copy.PacketThings()[0].get(), a);
  auto* method = dynamic_cast<CMethodListCMM_BYTE*>(copy.PacketThings()[1]->Method);
  ASSERT_NE(method, nullptr);
  ASSERT_EQ(method->Items.size(), 1u);
  EXPECT_EQ(method->Items[0]->Value, 0x4B);
  EXPECT_EQ(Clone(static_cast<CSearchableThing*>(nullptr)), nullptr);

  copy.AddPendingThing(PidThing(0x5A));
  // Committing moves the pending thing into the packet list, 2 + 1 = 3; until then it is kept
  // apart from the things in force.
  copy.CommitPending();
  EXPECT_EQ(copy.PacketThings().size(), 3u);
  copy.RemoveSearchableThing(copy.PacketThings()[0].get());
  EXPECT_EQ(copy.PacketThings().size(), 2u);
  copy.ResetState(1);
  EXPECT_FALSE(copy.HasPacketItems(0));
  EXPECT_EQ(copy.NeedsPacketView, 0);
}

TEST(SearchOptions, RunStateAndWrapQuestion) {
  platform::RecordingMessageBoxes boxes;
  // The answer has to be queued before the question is asked, since the recorder replies in place
  // of a user.
  boxes.QueueAnswer(platform::IDYES);
  CSearchOptions options;
  options.Direction = 0;
  EXPECT_EQ(options.AskResumeAtOtherEnd(), platform::IDYES);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text,
            "The search has reached the beginning of the file.  Do you want to resume from the end of the file?");
  EXPECT_EQ(boxes.Shown()[0].type, platform::MB_YESNO | platform::MB_ICONQUESTION);

  options.Direction = 1;
  options.WrapState = 1;
  // With WrapState set, this update takes item 5 as the first match of the run and clears the
  // state.
  options.UpdateLastMatch(MakeItemId(0, 5), -1, MakeItemId(0, 5), -1);
  EXPECT_EQ(options.FirstMatch.handle, MakeItemId(0, 5));
  EXPECT_EQ(options.WrapState, 0);
  // Continuing makes the next update keep the earlier first match, so item 9 does not replace item
  // 5. The flag is used up by that one update.
  options.Continuing = 1;
  options.Origin = 2;
  options.UpdateLastMatch(MakeItemId(0, 9), -1, MakeItemId(0, 9), -1);
  EXPECT_EQ(options.FirstMatch.handle, MakeItemId(0, 5));  // the run goes on
  EXPECT_EQ(options.Continuing, 0);

  options.Origin = 4;
  options.NormalizeOrigin();
  EXPECT_EQ(options.Origin, 1);
  options.Exclusion = 1;
  // No thing was added in this test, yet with Exclusion set the search counts as defined.
  EXPECT_EQ(options.IsSearchDefined(0), 1u);
}

TEST(StoredCriteria, RoundTripAndOlderRanges) {
  CSearchOptions options;
  options.Exclusion = 1;
  options.OptionWord9 = 3;
  options.RangeStart = {MakeItemId(1, 5), -1};
  options.Scope = 1;
  options.AddSearchableThing(PidThing(0xA5));
  options.AddSearchableThing(new CProtocolSearchableThing(2));
  // A complex thing holds a whole options object of its own, so storing and loading must recurse.
  // It goes into the packet list, which is why two packet things and one transaction thing are
  // expected back.
  auto* complex = new CPacketComplexSearchableThing;
  complex->Nested = std::make_unique<CSearchOptions>();
  complex->Nested->AddSearchableThing(PidThing(0x4B));
  options.AddSearchableThing(complex);
  const auto bytes = StoreOptions(options);
  auto back = LoadOptions(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Exclusion, 1);
  EXPECT_EQ(back->OptionWord9, 3);
  EXPECT_EQ(back->RangeStart, (SearchHandlePair{MakeItemId(1, 5), -1}));
  EXPECT_EQ(back->Scope, 1);
  ASSERT_EQ(back->PacketThings().size(), 2u);
  ASSERT_EQ(back->TraThings().size(), 1u);
  // The level is kept as a bit mask: level 2 gives 1 << 2 = 4.
  EXPECT_EQ(back->TraThings()[0]->ThingLevelMask, 4u);
  auto* nested = dynamic_cast<CPacketComplexSearchableThing*>(back->PacketThings()[1].get());
  ASSERT_NE(nested, nullptr);
  ASSERT_NE(nested->Nested, nullptr);
  EXPECT_NE(nested->Nested->FindPacketThing(1), nullptr);
  // Storing the loaded object again must give identical bytes, which also covers the stored fields
  // not compared one by one above.
  EXPECT_EQ(StoreOptions(*back), bytes);

  // Schema 4 keeps its ranges as (level, index) pairs; a protocol thing of
  // schema 1 carries one more word.
  ArchiveBytes old;
  old.Object("CSearchOptions", 4);
  for (std::int32_t w : {1, 1, 1, 0, 0, 0, 1, -1, 7, 8}) old.I32(w);
  // No packet things, then one transaction thing. The closing 99 is the extra word of schema 1 and
  // must be read past; left in the stream, it would shift the ranges that follow by one word.
  old.U32(0).U32(1).Object("CProtocolSearchableThing", 1).I32(2).I32(0x2000000).Null().I32(1).I32(99);
  // Two pairs, (1, 5) and (3, 9), each turned into an item handle with -1 as its second half. No
  // scope word follows, so Scope is expected to be 0.
  old.I32(1).I32(5).I32(3).I32(9);
  auto older = LoadOptions(old.bytes);
  ASSERT_NE(older, nullptr);
  EXPECT_EQ(older->OptionWord10, 8);
  EXPECT_EQ(older->RangeStart, (SearchHandlePair{MakeItemId(1, 5), -1}));
  EXPECT_EQ(older->RangeEnd, (SearchHandlePair{MakeItemId(3, 9), -1}));
  EXPECT_EQ(older->Scope, 0);
  ASSERT_EQ(older->TraThings().size(), 1u);
  EXPECT_EQ(older->TraThings()[0]->ThingLevelMask, 2u);
}

TEST(StoredCriteria, DamagedCriteriaAreRefused) {
  // Writes the common start of a stream: ten option words, then the number of packet things
  // announced. Each case appends its own things, so the damage stays in one known place.
  auto header = [](ArchiveBytes& b, std::uint32_t packetCount) {
    b.Object("CSearchOptions", 6);
    for (std::int32_t w : {1, 1, 1, 0, 0, 0, 1, -1, 0, 0}) b.I32(w);
    b.U32(packetCount);
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    platform::ArchiveException::Cause cause;
  };
  std::vector<Case> cases;
  {
    ArchiveBytes b;
    header(b, 2);
    b.Object("CPacketSearchableThing", 1).I32(1).I32(1).Null();
    // A tag of 2 refers back to an object already read instead of bringing a new one. Things are
    // owned by their list, so accepting it would give one object two owners.
    b.U16(2);  // the object read first, again
    cases.push_back({"reference to an earlier object", b.bytes, platform::ArchiveException::badIndex});
  }
  {
    ArchiveBytes b;
    // The expected cause is a bad index, so the count has to be refused for its own size and not
    // because the stream runs out of things.
    header(b, 0x7FFFFFFF);
    cases.push_back({"count beyond bounds", b.bytes, platform::ArchiveException::badIndex});
  }
  {
    ArchiveBytes b;
    header(b, 1);
    // One byte test with mask 0xFF, value 0 and position -3. The rest of the stream is complete,
    // which leaves the position as the reason for refusal.
    b.Object("CPacketSearchableThing", 1).I32(1).I32(1).Object("CMMArrayBYTE", 1).U32(0x2000001).U32(1).U8(0xFF).U8(0).I32(-3);
    b.U32(0);
    for (std::int32_t w : {-1, -1, -1, -1, 0}) b.I32(w);
    cases.push_back({"negative position", b.bytes, platform::ArchiveException::badIndex});
  }
  {
    ArchiveBytes b;
    header(b, 1);
    b.Object("CPacketSearchableThing", 1).I32(1).I32(0x1000000).Object("CMMDataPatternBYTE", 1).U32(0x4000001).U32(0).U32(0).U32(0);
    cases.push_back({"pattern of no elements", b.bytes, platform::ArchiveException::badIndex});
  }
  {
    ArchiveBytes b;
    header(b, 1);
    // The class is known and may be loaded elsewhere, but it is not a match method. The reader has
    // to check the kind of object against the place it is read for.
    b.Object("CPacketSearchableThing", 1).I32(1).I32(1).Object("CSearchOptions", 6);
    cases.push_back({"options where a method belongs", b.bytes, platform::ArchiveException::badClass});
  }
  {
    // Complex things nested far deeper than any dialog builds.
    ArchiveBytes b;
    header(b, 1);
    // Each round opens one more complex thing with no method, then the ten words of its nested
    // options and a count of 1 that calls for the next round. Loading recurses once per level, so
    // the depth needs a limit of its own to spare the stack.
    for (int depth = 0; depth < 200; ++depth) {
      b.Object("CPacketComplexSearchableThing", 1).I32(1).I32(0x3000000).Null();
      for (std::int32_t w : {1, 1, 1, 0, 0, 0, 1, -1, 0, 0}) b.I32(w);
      b.U32(1);
    }
    cases.push_back({"nesting too deep", b.bytes, platform::ArchiveException::badIndex});
  }
  for (const Case& c : cases) {
    try {
      LoadOptions(c.bytes);
      // Records the failure without leaving the loop, so one accepted stream does not hide the
      // results of the cases after it.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const platform::ArchiveException& e) {
      // The cause is compared too, because a stream refused for some other reason would not show
      // that the intended check works.
      EXPECT_EQ(e.cause(), c.cause) << c.what;
    }
  }
}
