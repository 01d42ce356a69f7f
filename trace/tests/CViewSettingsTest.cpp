#include "trace/CViewSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "trace/tests/CTraPoolTestEnv.h"
#include "trace/tests/CViewSettingsTestSupport_p.h"

using namespace viewsettings_test;
using Names = std::vector<std::string>;

namespace {

// A model over a store, with the fake document, options and frame.
class ViewSettingsTest : public StoreTestEnv {
 protected:
  void Make(std::uint32_t packets) {
    store_ = std::make_unique<CTraPool>(&owner_, packets);
    document_ = std::make_unique<FakeDocument>(store_.get());
    model_ = std::make_unique<CViewSettings>(&frame_, &options_);
    model_->Attach(document_.get());
    model_->Start();
  }
  // Rebuilds for the levels and waits for the model's job.
  void Show(std::uint32_t levels) {
    model_->Rebuild(LevelMask(levels));
    Idle();
  }
  void Idle() { ASSERT_TRUE(model_->GetSlot(0).WaitIdle(10000)); }

  // Twelve packets; T0 = P0-P2, T1 = P3-P4, T2 = P5-P7, T3 = P9-P10 (P8 and
  // P11 stand alone); S0 = T1, T2; X0 = T0, S0 and X1 = T3.
  void MakeFourLevels() {
    Make(12);
    BuildLevel(*store_, 1, LevelMask(0b1), {{P(0), P(1), P(2)}, {P(3), P(4)}, {P(5), P(6), P(7)}, {P(9), P(10)}});
    BuildLevel(*store_, 2, LevelMask(0b10), {{T(1), T(2)}});
    BuildLevel(*store_, 3, LevelMask(0b110), {{T(0), S(0)}, {T(3)}});
  }

  Owner owner_;
  FakeOptions options_;
  RecordingFrame frame_;
  std::unique_ptr<CTraPool> store_;
  std::unique_ptr<FakeDocument> document_;
  std::unique_ptr<CViewSettings> model_;
};

TEST_F(ViewSettingsTest, OneTransactionExpandedThenCollapsed) {
  Make(4);
  BuildLevel(*store_, 1, LevelMask(0b1), {{P(0), P(1), P(2)}});
  options_.expandByDefault[1] = true;
  Show(0b11);
  EXPECT_EQ(Rows(*model_), (Names{"T0", "P0", "P1", "P2", "P3"}));
  EXPECT_EQ(RowsBackwards(*model_), Rows(*model_));
  EXPECT_EQ(model_->GetShownCount(), 5);

  model_->RequestCollapse(T(0));
  Idle();
  EXPECT_EQ(Rows(*model_), (Names{"T0", "P3"}));
  EXPECT_EQ(RowsBackwards(*model_), (Names{"T0", "P3"}));
  for (std::uint32_t p = 0; p < 3; ++p) EXPECT_TRUE(model_->IsItemFlagged(P(p), ViewFlag::kHidColl)) << p;
  EXPECT_EQ(model_->GetShownCount(), 2);

  model_->RequestExpand(T(0));
  Idle();
  EXPECT_EQ(Rows(*model_), (Names{"T0", "P0", "P1", "P2", "P3"}));
}

// The shown rows of a small trace as levels are shown and hidden and items
// collapsed, expanded, hidden and shown again.
TEST_F(ViewSettingsTest, RowsFollowLevelsCollapseExpandAndHiding) {
  MakeFourLevels();
  struct Step {
    const char* what;
    std::function<void()> action;
    Names rows;
  };
  const std::vector<Step> steps = {
      {"packets only", [&] { Show(0b1); },
       {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "P11"}},
      {"transactions join collapsed", [&] { Show(0b11); }, {"T0", "T1", "T2", "P8", "T3", "P11"}},
      {"expand T1", [&] { model_->RequestExpand(T(1)); }, {"T0", "T1", "P3", "P4", "T2", "P8", "T3", "P11"}},
      {"splits and transfers join collapsed", [&] { Show(0b1111); }, {"X0", "P8", "X1", "P11"}},
      {"expand X0", [&] { model_->RequestExpand(X(0)); }, {"X0", "T0", "S0", "P8", "X1", "P11"}},
      {"expand S0: T1 opens as it was", [&] { model_->RequestExpand(S(0)); },
       {"X0", "T0", "S0", "T1", "P3", "P4", "T2", "P8", "X1", "P11"}},
      {"hide T1 with its packets", [&] { model_->RequestHide(T(1)); }, {"X0", "T0", "S0", "T2", "P8", "X1", "P11"}},
      {"show T1 again", [&] { model_->RequestUnhide(T(1)); },
       {"X0", "T0", "S0", "T1", "P3", "P4", "T2", "P8", "X1", "P11"}},
      {"collapse X0", [&] { model_->RequestCollapse(X(0)); }, {"X0", "P8", "X1", "P11"}},
      {"splits and transfers leave: their items open", [&] { Show(0b11); },
       {"T0", "T1", "P3", "P4", "T2", "P8", "T3", "P11"}},
      {"collapse the transaction level", [&] { model_->SetLevelHidden(1, false, true); model_->RequestRebuild(); },
       {"T0", "T1", "T2", "P8", "T3", "P11"}},
      {"expand the transaction level", [&] { model_->SetLevelHidden(1, true, true); model_->RequestRebuild(); },
       {"T0", "P0", "P1", "P2", "T1", "P3", "P4", "T2", "P5", "P6", "P7", "P8", "T3", "P9", "P10", "P11"}},
      {"transactions leave", [&] { Show(0b1); },
       {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "P11"}},
  };
  for (const Step& step : steps) {
    step.action();
    Idle();
    EXPECT_EQ(Rows(*model_), step.rows) << step.what;
    EXPECT_EQ(RowsBackwards(*model_), step.rows) << step.what;
    EXPECT_EQ(model_->GetShownCount(), static_cast<std::int64_t>(step.rows.size())) << step.what;
  }
  EXPECT_TRUE(options_.expandByDefault[1]);
}

TEST_F(ViewSettingsTest, ExpandingUnderACollapsedParentWaitsForTheParent) {
  MakeFourLevels();
  Show(0b1111);
  const Names collapsed = {"X0", "P8", "X1", "P11"};
  model_->RequestExpand(T(0));
  Idle();
  EXPECT_EQ(Rows(*model_), collapsed);
  EXPECT_TRUE(model_->IsItemFlagged(T(0), ViewFlag::kExpand));
  model_->RequestExpand(X(0));
  Idle();
  EXPECT_EQ(Rows(*model_), (Names{"X0", "T0", "P0", "P1", "P2", "S0", "P8", "X1", "P11"}));
}

TEST_F(ViewSettingsTest, UnhidingKeepsADescendantThatWasHiddenByItself) {
  MakeFourLevels();
  options_.expandByDefault[1] = true;
  Show(0b11);
  model_->HideItem(P(1), ViewFlag::kHidExpl);
  model_->HideItem(T(0), ViewFlag::kHidExpl);
  EXPECT_TRUE(model_->IsItemFlagged(P(0), ViewFlag::kHidHid));
  EXPECT_FALSE(model_->IsItemFlagged(P(1), ViewFlag::kHidHid));
  model_->UnhideItem(T(0), ViewFlag::kHidExpl);
  model_->RequestRebuild();
  Idle();
  EXPECT_EQ(Rows(*model_), (Names{"T0", "P0", "P2", "T1", "P3", "P4", "T2", "P5", "P6", "P7", "P8", "T3", "P9", "P10",
                                  "P11"}));
  EXPECT_EQ(model_->GetFlags(P(1)), ViewFlag::kHidExpl);
}

// A packet hidden by itself inside a hidden transaction keeps its mark of the
// hidden parent when the transaction is shown again (by the Unhide command
// or by going to one of its packets); stepping back over the transaction
// still meets its other packets.
TEST_F(ViewSettingsTest, SteppingBackPassesOnlyThePacketsThatStayHidden) {
  MakeFourLevels();
  options_.expandByDefault[1] = true;
  Show(0b11);
  const Names all = {"T0", "P0", "P1", "P2", "T1", "P3", "P4", "T2", "P5", "P6", "P7", "P8", "T3", "P9", "P10", "P11"};
  ASSERT_EQ(Rows(*model_), all);
  struct Case {
    const char* what;
    std::function<void()> showAgain;
  };
  const std::vector<Case> cases = {
      {"unhide", [&] { model_->RequestUnhide(T(0)); }},
      {"go to a packet", [&] { EXPECT_EQ(model_->MakeItemVisible(P(1), true), 1); }},
  };
  for (const Case& c : cases) {
    model_->HideItem(T(0), ViewFlag::kHidExpl);
    model_->HideItem(P(2), ViewFlag::kHidExpl);  // a hiding rule
    model_->HideItem(P(10), ViewFlag::kHidExpl);
    model_->HideItem(T(3), ViewFlag::kHidExpl);
    c.showAgain();
    model_->RequestUnhide(T(3));
    Idle();
    const Names rows = {"T0", "P0", "P1", "T1", "P3", "P4", "T2", "P5", "P6", "P7", "P8", "T3", "P9", "P11"};
    EXPECT_EQ(Rows(*model_), rows) << c.what;
    EXPECT_EQ(RowsBackwards(*model_), rows) << c.what;
    EXPECT_EQ(Name(model_->GetPrevShown(T(1))), "P1") << c.what;
    EXPECT_EQ(Name(model_->GetShownOrPrev(P(2))), "P1") << c.what;
    EXPECT_EQ(model_->GetShownCount(), static_cast<std::int64_t>(rows.size())) << c.what;
    model_->RequestUnhide(P(2));
    model_->RequestUnhide(P(10));
    Idle();
    ASSERT_EQ(Rows(*model_), all) << c.what;
  }
}

TEST_F(ViewSettingsTest, AddInfoHidesTransactionsWhosePacketsAreAllHidden) {
  MakeFourLevels();
  options_.expandByDefault[1] = true;
  Show(0b11);
  // T0's packets are hidden by the rules; T1 is only collapsed.
  for (std::uint32_t p = 0; p < 3; ++p) model_->HideItem(P(p), ViewFlag::kHidExpl);
  model_->Collapse(T(1), ViewFlag::kExpand);
  model_->ShowAllAtLevels(LevelMask(0b10));
  model_->RequestRebuild();
  Idle();
  EXPECT_TRUE(model_->IsItemFlagged(T(0), ViewFlag::kAddInfo));
  EXPECT_FALSE(model_->IsItemFlagged(T(1), ViewFlag::kAddInfo));
  EXPECT_EQ(Rows(*model_), (Names{"T1", "T2", "P5", "P6", "P7", "P8", "T3", "P9", "P10", "P11"}));
}

// An item past the end of its level (a packet number beyond the trace, the
// trigger of a damaged file) comes after the level's last item: the row
// before it is the last one up to that item, never an item that does not
// exist.
TEST_F(ViewSettingsTest, TheRowBeforeAnItemPastTheEndIsTheLastRowOfItsLevel) {
  MakeFourLevels();
  options_.expandByDefault[1] = true;
  Show(0b1);
  EXPECT_EQ(Name(model_->GetPrevShown(P(500))), "P11");
  EXPECT_EQ(Name(model_->GetPrevShown(P(12))), "P11");
  EXPECT_EQ(Name(model_->GetShownOrPrev(P(500))), "P11");
  model_->HideItem(P(11), ViewFlag::kHidExpl);
  model_->RequestRebuild();
  Idle();
  EXPECT_EQ(Name(model_->GetPrevShown(P(500))), "P10");
  CDunIterationState state;
  EXPECT_EQ(Name(model_->GetPrevShownEx(P(500), state)), "P10");

  // In a tree the last packet's collapsed transaction stands for it; a
  // transaction past the end is followed by the last one.
  model_->UnhideItem(P(11), ViewFlag::kHidExpl);
  Show(0b11);
  model_->RequestCollapse(T(3));
  Idle();
  EXPECT_EQ(Name(model_->GetPrevShown(P(500))), "P11");
  EXPECT_EQ(Name(model_->GetPrevShown(T(40))), "T3");
  model_->HideItem(P(11), ViewFlag::kHidExpl);
  model_->RequestRebuild();
  Idle();
  EXPECT_EQ(Name(model_->GetPrevShown(P(500))), "T3");
  EXPECT_EQ(Name(model_->GetPrevShown(MakeItemId(5, 3))), "-");  // a level without items
}

TEST_F(ViewSettingsTest, TreeLines) {
  MakeFourLevels();
  options_.expandByDefault[1] = options_.expandByDefault[2] = options_.expandByDefault[3] = true;
  Show(0b1111);
  // P9 has a later sibling (P10); its parent T3 is the last child of X1.
  EXPECT_EQ(model_->BuildTreeLines(P(9)), std::string("\x20\xC3"));
  EXPECT_EQ(model_->BuildTreeLines(P(10)), std::string("\x20\xC0"));
  // P3 in T1, which S0 follows with T2, inside X0.
  EXPECT_EQ(model_->BuildTreeLines(P(3)), std::string("\x20\xB3\xC3"));
  EXPECT_EQ(model_->BuildTreeLines(P(8)), std::string());
  EXPECT_EQ(model_->GetDepth(P(3)), 3);
  // A later sibling that is hidden does not count.
  model_->HideItem(P(10), ViewFlag::kHidExpl);
  EXPECT_EQ(model_->BuildTreeLines(P(9)), std::string("\x20\xC0"));
  Show(0b1);
  EXPECT_EQ(model_->BuildTreeLines(P(9)), std::string());
}

TEST_F(ViewSettingsTest, ViewRange) {
  MakeFourLevels();
  options_.expandByDefault[1] = true;
  Show(0b11);
  model_->SetRange(P(3), P(7));
  model_->RequestRebuild();
  Idle();
  EXPECT_EQ(Rows(*model_), (Names{"T1", "P3", "P4", "T2", "P5", "P6", "P7"}));
  LevelItemId first = 0, last = 0;
  model_->GetRange(first, last);
  EXPECT_EQ(first, P(3));
  EXPECT_EQ(last, P(7));
  // The whole trace is no range at all.
  model_->SetRange(P(0), P(11));
  model_->GetRange(first, last);
  EXPECT_EQ(first, kNoItem);
  EXPECT_EQ(last, kNoItem);
  for (std::uint32_t p = 0; p < 12; ++p) EXPECT_FALSE(model_->IsItemFlagged(P(p), ViewFlag::kHidRange)) << p;
  EXPECT_FALSE(model_->IsItemFlagged(T(0), ViewFlag::kHidRange));
}

TEST_F(ViewSettingsTest, MakeItemVisibleOpensCollapsedAncestorsOnly) {
  MakeFourLevels();
  Show(0b1111);
  EXPECT_EQ(model_->MakeItemVisible(P(4), false), 1);
  Idle();
  EXPECT_EQ(Rows(*model_), (Names{"X0", "T0", "S0", "T1", "P3", "P4", "T2", "P8", "X1", "P11"}));
  // Hidden by itself: only a forced call shows it.
  model_->HideItem(P(9), ViewFlag::kHidExpl);
  EXPECT_EQ(model_->MakeItemVisible(P(9), false), 0);
  EXPECT_EQ(model_->MakeItemVisible(P(8), false), 0);  // shown already
  EXPECT_EQ(model_->MakeItemVisible(P(9), true), 1);
  Idle();
  EXPECT_EQ(Rows(*model_), (Names{"X0", "T0", "S0", "T1", "P3", "P4", "T2", "P8", "X1", "T3", "P9", "P10", "P11"}));
}

TEST_F(ViewSettingsTest, RebuildAsksForLevelsAndWaitsForThem) {
  Make(6);
  Show(0b11);
  // Transactions (and by default splits and transfers) go to the document's
  // decoding job; the view shows packets until they are built.
  ASSERT_EQ(document_->decodeRequests.size(), 1u);
  EXPECT_EQ(document_->decodeRequests[0], 0b1110u);
  EXPECT_EQ(model_->GetViewLevels().Bits(), 0b1u);
  EXPECT_EQ(model_->GetPendingLevels().Bits(), 0b10u);
  EXPECT_EQ(model_->GetShownLevels().Bits(), 0b11u);
  EXPECT_EQ(document_->navigatorJobs, 1);

  BuildLevel(*store_, 1, LevelMask(0b1), {{P(0), P(1)}, {P(2), P(3)}});
  Show(0b11);
  EXPECT_EQ(model_->GetViewLevels().Bits(), 0b11u);
  EXPECT_EQ(model_->GetPendingLevels().Bits(), 0u);
  EXPECT_EQ(document_->hidingPasses, 2);  // packets, then transactions joined the view
  EXPECT_EQ(Rows(*model_), (Names{"T0", "T1", "P4", "P5"}));
  EXPECT_EQ(store_->GetActiveLevels().Bits(), 0b11u);

  // Options that do not build the decoder levels by default.
  options_.flagWord = 0x10;
  document_->decodeRequests.clear();
  Show(0b1);
  EXPECT_TRUE(document_->decodeRequests.empty());
}

TEST_F(ViewSettingsTest, BroadcastsOfRequestsAndOfLevelChanges) {
  Make(4);
  Show(0b1);
  ASSERT_TRUE(frame_.WaitPosted(1));
  frame_.TakeSent();
  frame_.TakePosted();

  model_->RequestRebuild();
  Idle();
  EXPECT_EQ(frame_.TakeSent(), (Names{"0x800D:0:0", "0x8004:0:1"}));
  ASSERT_TRUE(frame_.WaitPosted(1));
  EXPECT_EQ(frame_.TakePosted(), (Names{"0x8004:0:0"}));
  // A posted broadcast's record went with its message, dropped unhandled.
  EXPECT_TRUE(frame_.PostedRecordsFreed());

  options_.flagWord = 0x10;
  model_->ApplyLevelMask(LevelMask(0b1));
  Idle();
  EXPECT_EQ(frame_.TakeSent(),
            (Names{"0x800D:0:0", "0x8004:0:1", "0x8006:0:0", "0x8001:0:0", "0x8007:0:0", "0x0363:0:0"}));
  EXPECT_EQ(options_.visibleLevels, 1u);
}

TEST_F(ViewSettingsTest, FlagsOfLevelsAndDisplayFlags) {
  MakeFourLevels();
  Show(0b11);
  model_->SetLevelDisplayFlags(1, true);
  EXPECT_TRUE(options_.displayFlag[1]);
  EXPECT_TRUE(model_->IsItemFlagged(T(3), ViewFlag::kDataBlockUndef));
  EXPECT_EQ(model_->GetFlagArray(1).GetShownCount(), 4u);  // the mark hides nothing
  model_->SetMatchFlag(T(3), false);
  EXPECT_FALSE(model_->IsItemFlagged(T(3), ViewFlag::kDataBlockUndef));
  EXPECT_TRUE(model_->IsLevelFlaggedInDocument(3, 7));
  EXPECT_FALSE(model_->IsLevelFlaggedInDocument(1, 7));

  model_->SetFlagsAllArrays(ViewFlag::kHidFindAll);
  EXPECT_EQ(model_->GetFlagArray(0).GetShownCount(), 0u);
  model_->ClearFlagsDecodedLevels(ViewFlag::kHidFindAll);
  EXPECT_FALSE(model_->IsItemFlagged(T(0), ViewFlag::kHidFindAll));
  EXPECT_TRUE(model_->IsItemFlagged(P(8), ViewFlag::kHidFindAll));
  model_->ClearFlagsBaseLevels(ViewFlag::kHidFindAll);
  EXPECT_EQ(model_->GetFlagArray(0).GetShownCount(), 2u);  // P8, P11; the rest collapsed

  CViewSettings other(nullptr, &options_);
  other.Attach(document_.get());
  other.HideItem(P(8), ViewFlag::kHidExpl);
  model_->OrFlagsFrom(other, ViewFlag::kHidExpl, ViewFlag::kHidFindAll);
  EXPECT_TRUE(model_->IsItemFlagged(P(8), ViewFlag::kHidFindAll));
  EXPECT_FALSE(model_->IsItemFlagged(P(11), ViewFlag::kHidFindAll));
}

// A level's flags, small (from the heap) and of a million items (zeroed
// pages of a map of their own), through every change of the words' owner:
// initialised again, moved to another array, released. Each block is given
// back the way it was taken, or the program aborts.
TEST(LevelFlagArray, FlagsOfSmallAndLargeLevelsThroughInitMoveAndRelease) {
  for (const std::uint32_t count : {1000u, 1000000u}) {
    for (const std::uint32_t initial : {0u, ViewFlag::kHidColl}) {
      SCOPED_TRACE(std::to_string(count) + " items, flags " + std::to_string(initial));
      CLevelFlagArray array;
      array.Init(count, initial);
      EXPECT_EQ(array.GetShownCount(), initial == 0 ? count : 0u);
      EXPECT_EQ(array.Get(count - 1), initial);
      array.SetFlags(count - 1, ViewFlag::kHidExpl);
      EXPECT_EQ(array.Get(count - 1), initial | ViewFlag::kHidExpl);
      array.Init(count / 2, initial);  // the first words given back
      EXPECT_EQ(array.Get(count / 2 - 1), initial);

      CLevelFlagArray moved = std::move(array);
      EXPECT_EQ(moved.GetCount(), count / 2);
      moved.ClearFlagsAll(ViewFlag::kHidColl);
      EXPECT_EQ(moved.Recount(nullptr), count / 2);
      CLevelFlagArray other;
      other.Init(10, ViewFlag::kHidExpl);
      other = std::move(moved);  // its own ten words given back
      EXPECT_EQ(other.Get(count / 2 - 1), 0u);
      other.Release();
      EXPECT_FALSE(other.IsAllocated());
    }
  }
}

TEST_F(ViewSettingsTest, WithoutAStoreRowsAreShownPackets) {
  document_ = std::make_unique<FakeDocument>(nullptr);
  document_->packets = 6;
  options_.flagWord = 0x10;
  model_ = std::make_unique<CViewSettings>(&frame_, &options_);
  model_->Attach(document_.get());
  model_->HideItem(P(2), ViewFlag::kHidExpl);
  Show(0b1);
  EXPECT_EQ(Rows(*model_), (Names{"P0", "P1", "P3", "P4", "P5"}));
  EXPECT_EQ(RowsBackwards(*model_), (Names{"P0", "P1", "P3", "P4", "P5"}));
  EXPECT_EQ(model_->StepShown(P(1), true, false), P(3));
  EXPECT_EQ(model_->StepShown(P(3), false, false), P(1));
  EXPECT_EQ(model_->StepShown(P(5), true, false), kNoItem);
  EXPECT_EQ(model_->StepShown(kNoItem, true, false), kNoItem);
  EXPECT_EQ(model_->GetPrevShown(P(60)), P(5));
  EXPECT_EQ(model_->CompareRows(P(1), P(4)), -1);
  EXPECT_EQ(model_->CompareRows(kNoItem, P(4)), -1);
  EXPECT_EQ(model_->CompareRows(P(4), kNoItem), 1);
}

}  // namespace
