// The work of the level model's thread: the skip list of long hidden runs,
// its patches after a collapse or an expand, and the scroll map.
#include "trace/CViewSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trace/tests/CTraPoolTestEnv.h"
#include "trace/tests/CViewSettingsTestSupport_p.h"

using namespace viewsettings_test;

namespace {

// Checks what the model's job leaves behind, using stores of bare packets or of hand-built
// transactions. A test makes the store and model, sets options, hides or collapses items, and
// waits for the job before it reads any result. Skip records and scroll map entries are then held
// against literal expectations, the rows met by walking the view, or the outcome of a fresh
// rebuild.
class ViewSettingsJobTest : public StoreTestEnv {
 protected:
  void Make(std::uint32_t packets) {
    store_ = std::make_unique<CTraPool>(&owner_, packets);
    document_ = std::make_unique<FakeDocument>(store_.get());
    model_ = std::make_unique<CViewSettings>(&frame_, &options_);
    model_->Attach(document_.get());
  }
  void Show(std::uint32_t levels) {
    model_->Rebuild(LevelMask(levels));
    Idle();
  }
  void Idle() { ASSERT_TRUE(model_->GetSlot(0).WaitIdle(10000)); }
  // Only sets flags; the skip list, row count and scroll map are read after a following Show or
  // RequestRebuild has run the job.
  void HidePackets(std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t p = first; p < first + count; ++p) model_->HideItem(P(p), ViewFlag::kHidExpl);
  }
  // The skip list as (from, to, steps) names.
  std::vector<std::string> Records() const {
    std::vector<std::string> out;
    // No list at all reads the same as an empty one. A record at either end of the trace shows its
    // missing row as "-".
    if (auto list = model_->GetSkipList())
      for (const CViewSkipRecord& r : *list) out.push_back(Name(r.from) + ">" + Name(r.to) + ":" + std::to_string(r.steps));
    return out;
  }
  std::vector<LevelItemId> RowItems() const {
    std::vector<LevelItemId> rows;
    LevelItemId item = model_->GetFirstShown();
    // State, cursor and pending list carry the walk's position from one call to the next, so one
    // set serves the whole loop and is seeded from the first row only.
    CDunIterationState state;
    if (item != kNoItem) store_->InitDunIterationState(item, state);
    CViewSkipCursor cursor;
    CDunPendingList pending;
    for (; item != kNoItem; item = model_->GetNextDunEx(item, state, cursor, pending)) rows.push_back(item);
    return rows;
  }

  // Members are destroyed in reverse order, so at the end of a test the model goes before the
  // document, store, frame and options it was given.
  Owner owner_;
  FakeOptions options_;
  RecordingFrame frame_;
  std::unique_ptr<CTraPool> store_;
  std::unique_ptr<FakeDocument> document_;
  std::unique_ptr<CViewSettings> model_;
};

TEST_F(ViewSettingsJobTest, HiddenRunsOf999UnitsAreSkippedAndShorterOnesWalked) {
  // With this flag, showing packets alone sends the document no decode request.
  options_.flagWord = 0x10;
  struct Case {
    const char* what;
    std::uint32_t packets;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hidden;  // first, count
    std::vector<std::string> records;
    std::vector<std::string> rows;
  };
  // Steps count the hidden packets plus the step onto the next row: 999 hidden give 1000, while
  // 998 give 999 and no record. A run at the end has no row to step onto, so its 1000 hidden
  // packets count as 1000.
  const std::vector<Case> cases = {
      {"999 hidden between two rows", 1001, {{1, 999}}, {"P0>P1000:1000"}, {"P0", "P1000"}},
      {"998 hidden between two rows", 1000, {{1, 998}}, {}, {"P0", "P999"}},
      {"a run that starts the trace", 1001, {{0, 999}}, {"->P999:1000", }, {"P999", "P1000"}},
      {"a run that ends the trace", 1001, {{1, 1000}}, {"P0>-:1000"}, {"P0"}},
      {"two runs", 2503, {{1, 1200}, {1202, 1300}}, {"P0>P1201:1201", "P1201>P2502:1301"},
       {"P0", "P1201", "P2502"}},
  };
  for (const Case& c : cases) {
    Make(c.packets);
    for (const auto& [first, count] : c.hidden) HidePackets(first, count);
    Show(0b1);
    EXPECT_EQ(Records(), c.records) << c.what;
    std::vector<std::string> rows;
    for (LevelItemId item : RowItems()) rows.push_back(Name(item));
    EXPECT_EQ(rows, c.rows) << c.what;
    std::vector<std::string> backwards;
    // The backward walk takes no cursor or state, so it checks the same rows independently of the
    // forward one.
    for (LevelItemId item = model_->GetLastShown(); item != kNoItem; item = model_->GetPrevShown(item))
      backwards.insert(backwards.begin(), Name(item));
    EXPECT_EQ(backwards, c.rows) << c.what;
    EXPECT_EQ(model_->GetShownCount(), static_cast<std::int64_t>(c.rows.size())) << c.what;
  }
}

TEST_F(ViewSettingsJobTest, ScrollMapBuckets) {
  options_.flagWord = 0x10;
  for (std::uint32_t rows : {1u, 255u, 256u, 257u, 3000u}) {
    // Hiding packets 2, 5, 8 and so on leaves exactly the wanted number of rows: for 255, 382
    // packets are made and 127 hidden.
    Make(rows + rows / 2);
    // Every third packet hidden.
    for (std::uint32_t p = 2; p < rows + rows / 2; p += 3) model_->HideItem(P(p), ViewFlag::kHidExpl);
    Show(0b1);
    const CViewScrollMap map = model_->GetScrollMapCopy();
    const std::vector<LevelItemId> items = RowItems();
    ASSERT_EQ(static_cast<std::int64_t>(items.size()), model_->GetShownCount());
    const std::size_t count = items.size();
    EXPECT_EQ(map.rowCount, static_cast<std::int64_t>(count));
    EXPECT_EQ(map.buckets.size(), std::min<std::size_t>(count, 256)) << count;
    EXPECT_DOUBLE_EQ(map.step, count <= 256 ? 1.0 : count / 256.0) << count;
    for (std::size_t k = 0; k < map.buckets.size(); ++k) {
      const std::int64_t row = map.buckets[k].row;
      // With 3000 rows the step is 11.71875, so buckets 0, 1 and 2 start at rows 0, 12 and 24.
      EXPECT_EQ(row, static_cast<std::int64_t>(std::ceil(k * map.step))) << count << " bucket " << k;
      EXPECT_EQ(map.buckets[k].item, items[static_cast<std::size_t>(row)]) << count << " bucket " << k;
    }
    // Rows to items and back.
    for (std::size_t r = 0; r < count; r += std::max<std::size_t>(1, count / 97)) {
      EXPECT_EQ(model_->GetShownAt(static_cast<std::int64_t>(r)), items[r]) << count << " row " << r;
      // The row found may lie before the real one, but by less than a step. Up to 256 rows the
      // step is 1 and the answer must be exact; for row 30 of 3000, anything from 19 to 30 passes,
      // which admits bucket 2's row 24.
      const std::int64_t found = model_->FindShown(items[r]);
      EXPECT_LE(found, static_cast<std::int64_t>(r)) << count << " row " << r;
      EXPECT_GT(found + map.step, static_cast<double>(r)) << count << " row " << r;
      const LevelItemId bucketItem = model_->RowToItem(static_cast<std::int64_t>(r));
      EXPECT_EQ(bucketItem, items[static_cast<std::size_t>(found)]) << count << " row " << r;
    }
    EXPECT_EQ(model_->GetShownAt(static_cast<std::int64_t>(count)), kNoItem);
  }
}

TEST_F(ViewSettingsJobTest, SmallRowCountChangesRebuildTheMapLargeOnesOnlyBeyondAStep) {
  options_.flagWord = 0x10;
  Make(3000);
  Show(0b1);
  EXPECT_EQ(model_->GetScrollMapCopy().rowCount, 3000);
  // One row less in 3000: within one step (11.7 rows), the map stays.
  model_->RequestHide(P(5));
  Idle();
  EXPECT_EQ(model_->GetScrollMapCopy().rowCount, 3000);
  EXPECT_EQ(model_->GetShownCount(), 2999);
  // P5 is outside this range, so 2999 rows drop by 20 to 2979, more than one step away from the
  // map's 3000.
  HidePackets(100, 20);
  model_->RequestRebuild();
  Idle();
  EXPECT_EQ(model_->GetScrollMapCopy().rowCount, 2979);
}

TEST_F(ViewSettingsJobTest, CollapseAndExpandPatchTheSkipListAsAFullWalkWould) {
  // Six transactions of 1500 packets, expanded; inside T1 a run of 1200
  // hidden packets, inside T4 one of 999.
  constexpr std::uint32_t kSize = 1500;
  // The extra packet, P9000, belongs to no transaction, so a row still follows the last one, T5.
  Make(6 * kSize + 1);
  std::vector<std::vector<LevelItemId>> transactions;
  for (std::uint32_t t = 0; t < 6; ++t) {
    std::vector<LevelItemId> children;
    for (std::uint32_t p = 0; p < kSize; ++p) children.push_back(P(t * kSize + p));
    transactions.push_back(children);
  }
  BuildLevel(*store_, 1, LevelMask(0b1), transactions);
  options_.flagWord = 0x10;
  options_.expandByDefault[1] = true;
  Show(0b11);
  HidePackets(kSize + 100, 1200);
  HidePackets(4 * kSize + 10, 999);
  model_->RequestRebuild();
  Idle();
  // Both runs must have records before the patches start, including T4's 999 packets, which just
  // reach the limit.
  ASSERT_EQ(Records().size(), 2u);

  // The patched results must be copied before the rebuild replaces them. The rebuild also means
  // that each later command starts from a freshly built list.
  const auto check = [&](const char* what) {
    const std::vector<std::string> patched = Records();
    const std::vector<LevelItemId> rows = RowItems();
    const std::int64_t shown = model_->GetShownCount();
    model_->RequestRebuild();
    Idle();
    EXPECT_EQ(patched, Records()) << what;
    EXPECT_EQ(rows, RowItems()) << what;
    EXPECT_EQ(static_cast<std::int64_t>(rows.size()), shown) << what;
  };
  model_->RequestCollapse(T(1));
  Idle();
  check("T1 collapsed");
  model_->RequestCollapse(T(2));
  Idle();
  check("T2 collapsed after T1");
  // T1's 1200 packets were hidden by themselves, so their run must come back while T2 beside it is
  // still collapsed.
  model_->RequestExpand(T(1));
  Idle();
  check("T1 expanded");
  model_->RequestCollapse(T(4));
  Idle();
  check("T4 collapsed");
  model_->RequestExpand(T(2));
  Idle();
  check("T2 expanded");
  model_->RequestCollapse(T(5));
  Idle();
  check("the last transaction collapsed");
  model_->RequestExpand(T(5));
  Idle();
  check("the last transaction expanded");
}

}  // namespace
