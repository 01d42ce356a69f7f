// A transaction-decoder script over the transactions of an ordinary trace,
// whose transfers are built as always: the script level holds an item for
// every transaction the script accepts, inside transfers and outside them,
// while the transfers keep their transactions. Seen as a user sees it: the
// level's rows with the script's cells, a script-field search with Find
// Next and Find All, hiding by the field, the transfers' rows, and a second
// script level over the same transactions.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "app/tests/ScriptFieldFind_p.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "search/CSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceLine.h"
#include "traceview/CUsbTraceView.h"

// A namespace of its own: the unity build puts this file beside other
// script-level tests with names of their own.
namespace script_level_over_transactions {

using Texts = std::vector<std::string>;

// Level 7 over transactions: field "Kind" is the first data byte, shown as
// a cell; kind 1 also reads and shows field "Payload"; kind 0xFF is
// rejected.
const char kFieldsScript[] =
    "set ModuleType = \"Transaction Decoder\";\n"
    "set OutputType = \"Trans 7\";\n"
    "set InputType = \"Transaction\";\n"
    "set LevelName = \"Txn Fields\";\n"
    "ProcessData() {\n"
    "  kind = NextNBits(8, \"Kind\");\n"
    "  if (kind == 255) return Reject();\n"
    "  AddCell(\"Kind\", Format(\"%02X\", kind));\n"
    "  if (kind == 1) AddCell(\"Payload\", Format(\"%02X\", NextNBits(8, \"Payload\")));\n"
    "  return Complete();\n"
    "}\n";

// Level 8 over the same transactions: kinds 2 and 3 only.
const char kSecondScript[] =
    "set ModuleType = \"Transaction Decoder\";\n"
    "set OutputType = \"Trans 8\";\n"
    "set InputType = \"Transaction\";\n"
    "ProcessData() {\n"
    "  kind = NextNBits(8, \"Kind\");\n"
    "  if (kind != 2 && kind != 3) return Reject();\n"
    "  return Complete();\n"
    "}\n";

// Five OUT transactions with data 01 AA, 02 BB, FF, 01 CC and 03: the first
// four each make a transfer; the last one's transfer is still open when the
// trace ends, so that transaction is in no transfer.
const char kTrace[] =
    "OUT 1 1\nDATA0 01 AA\nACK\n"
    "OUT 2 1\nDATA0 02 BB\nACK\n"
    "OUT 3 1\nDATA0 FF\nACK\n"
    "OUT 4 1\nDATA0 01 CC\nACK\n"
    "OUT 5 1\nDATA0 03\nACK\n";

constexpr int kFieldsLevel = 7;
constexpr int kPayloadField = 1;

LevelItemId Transaction(std::uint32_t i) { return MakeItemId(1, i); }
LevelItemId Transfer(std::uint32_t i) { return MakeItemId(3, i); }
LevelItemId Fields(std::uint32_t i) { return MakeItemId(kFieldsLevel, i); }

class ScriptLevelOverTransactionsTest : public apptest::UserScriptsTest {
 protected:
  void SetUp() override {
    apptest::UserScriptsTest::SetUp();
    std::ofstream(scripts_ / "fields.dec") << kFieldsScript;
  }
  void TearDown() override {
    app_.reset();
    apptest::UserScriptsTest::TearDown();
  }
  // Starts the program with the scripts written so far and opens the trace
  // with its built-in levels.
  bool StartAndOpen() {
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    if (!app_->InitInstance()) return false;
    frame_ = app_->Frame();
    if (frame_ == nullptr || app_->OpenDocumentFile(apptest::MakeTrace("txn.usb", kTrace)) == nullptr) return false;
    child_ = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    if (child_ == nullptr) return false;
    Settle();
    view_ = dynamic_cast<CUsbTraceView*>(child_->GetTraceView());
    return view_ != nullptr;
  }
  void Settle() { apptest::SettleChildFrame(child_); }
  // A level button, as a click sends it.
  void Press(int level) {
    frame_->OnCommand(kCmdFirstLevel + static_cast<std::uint32_t>(level));
    Settle();
  }
  CTraPool& Store() { return *child_->GetAnalyzerDoc()->GetTraPool(); }
  LevelMask Shown() { return child_->GetViewSettings()->GetShownLevels(); }

  // The rows the view holds from the top: "<level short name> <index>" and
  // the row's cells "Caption=Value" of the captions asked for.
  Texts Rows(const Texts& captions) {
    Texts rows;
    for (int i = 0; i < view_->GetRowCount(); ++i) {
      CTraceLine* row = view_->GetRow(i);
      std::string text = GetActiveLevelDescriptor().shortNames[static_cast<std::size_t>(ItemLevel(row->GetItem()))] +
                         " " + std::to_string(ItemIndex(row->GetItem()));
      row->ForEachCell([&](CCell& cell) {
        std::string value;
        cell.GetValueText(value);
        for (const std::string& caption : captions)
          if (cell.CaptionText() == caption) text += " " + caption + "=" + value;
      });
      rows.push_back(text);
    }
    return rows;
  }
  // Every cell of the rows of the given level, "Caption=Value".
  Texts CellsOfLevel(int level) {
    Texts cells;
    for (int i = 0; i < view_->GetRowCount(); ++i) {
      CTraceLine* row = view_->GetRow(i);
      if (ItemLevel(row->GetItem()) != level) continue;
      row->ForEachCell([&](CCell& cell) {
        std::string value;
        cell.GetValueText(value);
        cells.push_back(std::to_string(ItemIndex(row->GetItem())) + ":" + cell.CaptionText() + "=" + value);
      });
    }
    return cells;
  }
  void Find(bool findAll) {
    apptest::FindScriptField(*frame_, kPayloadField, kFieldsLevel, findAll);
    Settle();
  }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CUsbMainFrame* frame_ = nullptr;
  CChildFrame* child_ = nullptr;
  CUsbTraceView* view_ = nullptr;
};

TEST_F(ScriptLevelOverTransactionsTest, EveryAcceptedTransactionGetsAnItemAndTheTransfersStayWhole) {
  ASSERT_TRUE(StartAndOpen());
  // The transfers shown, then the script level beside them.
  if (!Shown().Has(3)) Press(3);
  const Texts transfersBefore = CellsOfLevel(3);
  ASSERT_FALSE(transfersBefore.empty());
  Press(kFieldsLevel);
  ASSERT_TRUE(Shown().Has(kFieldsLevel));
  ASSERT_TRUE(Shown().Has(3));
  CTraPool& store = Store();
  ASSERT_TRUE(store.IsComplete(kFieldsLevel));
  // Transactions 0, 1 and 3 in transfers 0, 1 and 3, transaction 4 in no
  // transfer; transaction 2 is rejected. Kind is field 0 (bit 4), Payload
  // field 1 (bit 5).
  ASSERT_EQ(store.GetItemCount(kFieldsLevel), 4u);
  const struct {
    std::uint32_t transaction;
    std::uint8_t record;
  } items[] = {{0, 0x30}, {1, 0x10}, {3, 0x30}, {4, 0x10}};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(store.GetFirstChild(Fields(i)), Transaction(items[i].transaction)) << i;
    const std::uint8_t* record = store.GetRecordAddress(Fields(i));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[0], items[i].record) << i;
    EXPECT_EQ(store.GetAncestorOrSelf(Transaction(items[i].transaction), kFieldsLevel), Fields(i)) << i;
  }
  // The transfers hold their transactions as before.
  ASSERT_EQ(store.GetItemCount(3), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(store.GetFirstChild(Transfer(i)), Transaction(i)) << i;
    EXPECT_EQ(store.GetParent(Transaction(i)), Transfer(i)) << i;
  }
  EXPECT_EQ(store.GetParent(Transaction(4)), kNoItem);
  EXPECT_EQ(CellsOfLevel(3), transfersBefore);
}

TEST_F(ScriptLevelOverTransactionsTest, TheLevelsRowsShowTheScriptsCells) {
  ASSERT_TRUE(StartAndOpen());
  Press(kFieldsLevel);
  // The transfers are not shown: every transaction the script accepted
  // shows under its item (with the transfers shown, a transaction shows
  // in its transfer).
  ASSERT_FALSE(Shown().Has(3));
  ASSERT_TRUE(Shown().Has(kFieldsLevel));
  const Texts rows = Rows({"Kind", "Payload"});
  Texts scriptRows;
  for (const std::string& row : rows)
    if (row.rfind("Trans 7 ", 0) == 0) scriptRows.push_back(row);
  EXPECT_EQ(scriptRows, (Texts{"Trans 7 0 Kind=01 Payload=AA", "Trans 7 1 Kind=02", "Trans 7 2 Kind=01 Payload=CC",
                               "Trans 7 3 Kind=03"}))
      << ::testing::PrintToString(rows);
  // The rejected transaction stands alone among them, at the top of the
  // tree; an accepted one is drawn one step in, under its item.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Transaction 2"), rows.end()) << ::testing::PrintToString(rows);
  CViewSettings* model = child_->GetViewSettings();
  EXPECT_EQ(model->GetDepth(Transaction(2)), 0);
  EXPECT_EQ(model->GetDepth(Transaction(3)), 1);
}

TEST_F(ScriptLevelOverTransactionsTest, FindNextAndFindAllReachItemsInsideTransfers) {
  ASSERT_TRUE(StartAndOpen());
  Press(kFieldsLevel);
  platform::RecordingMessageBoxes boxes;
  Find(false);
  EXPECT_EQ(view_->GetTopItem(), Fields(0));
  frame_->OnCommand(kCmdFindNext);
  Settle();
  EXPECT_EQ(view_->GetTopItem(), Fields(2));  // transaction 3, inside transfer 3
  boxes.QueueAnswer(platform::IDNO);
  frame_->OnCommand(kCmdFindNext);
  Settle();
  EXPECT_EQ(view_->GetTopItem(), Fields(2));
  ASSERT_FALSE(boxes.Texts().empty());
  EXPECT_EQ(boxes.Texts().back(), "Finished searching the trace.");

  Find(true);
  auto* results = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  ASSERT_NE(results, nullptr);
  ASSERT_NE(results, child_);
  child_ = results;
  Settle();
  Texts shown;
  for (std::uint32_t i = 0; i < 4; ++i)
    if ((results->GetViewSettings()->GetFlags(Fields(i)) &
         (ViewFlag::kHidFindAll | ViewFlag::kHidExpl | ViewFlag::kHidHid)) == 0)
      shown.push_back(std::to_string(i));
  EXPECT_EQ(shown, (Texts{"0", "2"}));
}

TEST_F(ScriptLevelOverTransactionsTest, HidingByTheFieldHidesTheItemsThatReadIt) {
  ASSERT_TRUE(StartAndOpen());
  Press(kFieldsLevel);
  // The view's hiding criteria get the field, and the hiding is applied
  // again as the Display Options sheet's OK does.
  CSearchOptions* criteria = view_->GetHideItems();
  ASSERT_NE(criteria, nullptr);
  apptest::SetScriptFieldSearch(*criteria, kPayloadField, kFieldsLevel, false);
  CViewSettings* model = child_->GetViewSettings();
  child_->GetAnalyzerDoc()->ApplyHiding(criteria, model, 0);
  Settle();
  view_->GoToItem(view_->GetTopItem(), false);
  Settle();
  Texts hidden;
  for (std::uint32_t i = 0; i < 4; ++i)
    if ((model->GetFlags(Fields(i)) & ViewFlag::kHidExpl) != 0) hidden.push_back(std::to_string(i));
  EXPECT_EQ(hidden, (Texts{"0", "2"}));
  // The transactions they hold keep their own flags.
  EXPECT_EQ(model->GetFlags(Transaction(3)) & ViewFlag::kHidExpl, 0u);
  Texts scriptRows;
  for (const std::string& row : Rows({}))
    if (row.rfind("Trans 7 ", 0) == 0) scriptRows.push_back(row);
  EXPECT_EQ(scriptRows, (Texts{"Trans 7 1", "Trans 7 3"}));
}

TEST_F(ScriptLevelOverTransactionsTest, FindAllOfTransactionsKeepsTheScriptItemsTheyShowUnder) {
  ASSERT_TRUE(StartAndOpen());
  Press(kFieldsLevel);
  // Every ACKed OUT transaction matches: each stays, and with it the item
  // it shows under, in a transfer or not.
  CSearchOptions criteria;
  criteria.AddSearchableThing(new CUsbTra0AckSearchableThing(7, 11));
  criteria.LevelMask = 1u << 1;
  CViewSettings* model = child_->GetViewSettings();
  child_->GetAnalyzerDoc()->HideJob(criteria, model, nullptr);
  Settle();
  Texts shown;
  for (std::uint32_t i = 0; i < 4; ++i)
    if ((model->GetFlags(Fields(i)) & ViewFlag::kHidFindAll) == 0) shown.push_back(std::to_string(i));
  EXPECT_EQ(shown, (Texts{"0", "1", "2", "3"}));
  EXPECT_EQ(model->GetFlags(Transaction(3)) & ViewFlag::kHidFindAll, 0u);
}

TEST_F(ScriptLevelOverTransactionsTest, TwoScriptLevelsOverTheSameTransactionsBothComplete) {
  std::ofstream(scripts_ / "second.dec") << kSecondScript;
  ASSERT_TRUE(StartAndOpen());
  Press(kFieldsLevel);
  Press(8);
  ASSERT_TRUE(Shown().Has(kFieldsLevel));
  ASSERT_TRUE(Shown().Has(8));
  CTraPool& store = Store();
  ASSERT_TRUE(store.IsComplete(kFieldsLevel));
  ASSERT_TRUE(store.IsComplete(8));
  EXPECT_EQ(store.GetItemCount(kFieldsLevel), 4u);
  ASSERT_EQ(store.GetItemCount(8), 2u);
  EXPECT_EQ(store.GetFirstChild(MakeItemId(8, 0)), Transaction(1));
  EXPECT_EQ(store.GetFirstChild(MakeItemId(8, 1)), Transaction(4));
  EXPECT_EQ(store.GetAncestorOrSelf(Transaction(1), kFieldsLevel), Fields(1));
  EXPECT_EQ(store.GetAncestorOrSelf(Transaction(1), 8), MakeItemId(8, 0));
  EXPECT_EQ(store.GetParent(Transaction(1)), Transfer(1));
}

// A script's data cell of a cell block that the item has not expanded
// cannot expand: its menu's "&Expand Data" stays grey while the commands
// it can run are offered.
TEST_F(ScriptLevelOverTransactionsTest, ADataCellMenuKeepsTheEntriesItCannotRunGrey) {
  std::ofstream(scripts_ / "block.dec") << "set ModuleType = \"Transaction Decoder\";\n"
                                           "set OutputType = \"Trans 8\";\n"
                                           "set InputType = \"Transaction\";\n"
                                           "ProcessData() {\n"
                                           "  kind = NextNBits(8, \"Kind\");\n"
                                           "  AddDataCell([1, 2, 3], [_BLOCKID, 1]);\n"
                                           "  return Complete();\n"
                                           "}\n";
  ASSERT_TRUE(StartAndOpen());
  Press(8);
  ASSERT_TRUE(Shown().Has(8));
  view_->GoToItem(MakeItemId(8, 0), true);
  view_->Grab();
  CCell* data = nullptr;
  for (int r = 0; r < view_->GetRowCount() && data == nullptr; ++r)
    if (view_->GetRow(r)->GetItem() == MakeItemId(8, 0))
      view_->GetRow(r)->ForEachCell([&](CCell& cell) {
        if (data == nullptr && cell.GetCaptionKind() == CellKind::kData) data = &cell;
      });
  ASSERT_NE(data, nullptr);
  const platform::Rect& caption = data->CaptionRect();
  const int x = (caption.left + caption.right) / 2 - view_->GetHorizontalScrollPosition();
  const int y = (caption.top + caption.bottom) / 2;
  Texts entries;
  auto previous = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
    for (QAction* a : menu.actions())
      if (MenuCommandId(a) != 0) entries.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
    return nullptr;
  });
  view_->OnLButtonDown(0, x, y);
  view_->OnLButtonUp(0, x, y);
  CTraceView::SetPopupMenuHandler(previous);
  EXPECT_EQ(entries, (Texts{"&View Data Block", "&Expand Data (grey)", "E&xpand All Data Fields",
                            "C&ollapse All Data Fields", "Color", "Hide"}));
}

}  // namespace script_level_over_transactions
