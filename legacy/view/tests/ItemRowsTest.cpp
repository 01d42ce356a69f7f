// The rows of decoded transactions and transfers: the completeness texts,
// the cells hidden with "PID", the request cells of control transfers, the
// relative time between item rows, and item rows in the view with one
// expanded.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include "legacy/CDecodedItemList.h"
#include "legacy/DravoDefinitions.h"
#include "legacy/LegacyIds.h"
#include "legacy/view/CItemViewLine.h"
#include "legacy/view/CScrutanelView.h"
#include "legacy/view/CViewCell.h"
#include "legacy/view/DecodeMenus.h"
#include "legacy/view/tests/ViewTestSupport.h"

using namespace legacy;
using viewtest::Host;

namespace {

const CViewCell* CaptionCell(const CViewLine& row, const std::string& caption) {
  for (const auto& cell : row.Cells())
    if (cell->Caption() == caption) return cell.get();
  return nullptr;
}

const CViewCell* IdCell(const CViewLine& row, unsigned id) {
  for (const auto& cell : row.Cells())
    if (cell->CaptionId() == id) return cell.get();
  return nullptr;
}

struct Levels {
  explicit Levels(const std::string& traffic) : doc(viewtest::Doc(traffic)) {
    LegacyDisplayOptions options;
    options.showTransactions = true;
    doc->LayOutDecodingLevel(2, view, options);
  }
  std::unique_ptr<CItemViewLine> Row(Host& host, int kind, std::size_t index) {
    const CDecodedItemList* list = kind == 2 ? doc->Transfers() : doc->Transactions();
    auto row = std::make_unique<CItemViewLine>(*doc, *list, index);
    row->SetHost(&host);
    row->BuildCells();
    return row;
  }
  std::unique_ptr<CScrutanelDoc> doc;
  TraceViewState view;
};

}  // namespace

// The completeness cell of a transaction and its tip.
TEST(ItemRows, IncompleteTransactionTexts) {
  struct Case {
    const char* traffic;
    const char* tip;  // null: no completeness cell
  };
  const Case cases[] = {
      {"OUT 2 1\nACK\n", "Transaction is not complete: "},
      {"SETUP 2 0\nACK\n", "Transaction is not complete: "},
      {"IN 2 1\nACK\n", "Transaction is not complete: No Data, Device is on a different branch of USB"},
      {"IN 2 1\nNAK\n", nullptr},
      {"OUT 2 1\n", "Transaction is not complete: No Data, No Handshake"},
      {"OUT 2 1\nDATA1 01\n",
       "Transaction is not complete: No Handshake from the Device. Time-out or Device is on a different branch of USB"},
      {"IN 2 1\nDATA1 01\n", "Transaction is not complete: No Handshake from the Host"},
      {"SOF 1\nIN 2 3\nDATA0 01 02\nSOF 2\n", nullptr},  // isochronous with data
  };
  for (const Case& c : cases) {
    Levels levels(c.traffic);
    Host host(levels.doc.get());
    ASSERT_GE(levels.doc->Transactions()->Count(), 1u) << c.traffic;
    auto row = levels.Row(host, 1, 0);
    const CViewCell* cell = CaptionCell(*row, "Cplt");
    if (!c.tip) {
      EXPECT_EQ(cell, nullptr) << c.traffic;
    } else {
      ASSERT_NE(cell, nullptr) << c.traffic;
      EXPECT_EQ(cell->Value(), "NO");
      EXPECT_EQ(cell->Tip(), c.tip) << c.traffic;
    }
  }
}

// With "PID" hidden a transaction shows neither its token nor its handshake
// nor the separator before the handshake.
TEST(ItemRows, HiddenPidLeavesOutTokenHandshakeAndSeparator) {
  Levels levels("IN 2 1\nNAK\n");
  Host host(levels.doc.get());
  auto shown = levels.Row(host, 1, 0);
  host.options.hidePid = true;
  auto hidden = levels.Row(host, 1, 0);
  int pids = 0;
  for (const auto& cell : shown->Cells()) pids += dynamic_cast<const CPidCell*>(cell.get()) != nullptr;
  EXPECT_EQ(pids, 2);
  for (const auto& cell : hidden->Cells()) EXPECT_EQ(dynamic_cast<const CPidCell*>(cell.get()), nullptr);
  EXPECT_EQ(hidden->Cells().size(), shown->Cells().size() - 3);
  EXPECT_EQ(dynamic_cast<const CSpacerViewCell*>(hidden->Cells().back().get()), nullptr);
}

// Transfer rows: an incomplete isochronous transfer's text, its length
// usage; a control transfer whose SETUP had no data packet has no request
// cells; a control transfer's data collected in order.
TEST(ItemRows, TransferCells) {
  Levels iso("SOF 1\nIN 2 3\nDATA0 01 02 03\nSOF 2\nIN 2 3\nDATA0 04 05 06\nSOF 3\n");
  Host host(iso.doc.get());
  ASSERT_EQ(iso.doc->Transfers()->Count(), 1u);
  auto row = iso.Row(host, 2, 0);
  const CViewCell* cplt = CaptionCell(*row, "Cplt");
  ASSERT_NE(cplt, nullptr);
  EXPECT_EQ(cplt->Tip(), "Transfer is not complete (it was still in progress when recording stopped)");
  const CViewCell* usage = CaptionCell(*row, "Length 3");
  ASSERT_NE(usage, nullptr);
  EXPECT_EQ(usage->Value(), "Used 2 times");

  Levels bare("SETUP 2 0\nACK\nIN 2 0\nDATA1 01\nACK\n");
  Host bareHost(bare.doc.get());
  ASSERT_EQ(bare.doc->Transfers()->Count(), 1u);
  auto control = bare.Row(bareHost, 2, 0);
  EXPECT_EQ(IdCell(*control, 906), nullptr);
  EXPECT_EQ(IdCell(*control, 907), nullptr);

  Levels read("SETUP 2 0\nDATA0 80 00 00 00 00 00 04 00\nACK\nIN 2 0\nDATA1 01 02\nACK\nIN 2 0\nDATA0 03 04\nACK\n"
              "OUT 2 0\nDATA1\nACK\n");
  EXPECT_EQ(CItemViewLine::CollectData(*read.doc, *read.doc->Transfers(), 0), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// Item rows in the view: collapsed transactions stand at their first
// packets with the time to the next item; expanding one shows its head row
// and then its packets (the head row has no time cell, as a packet row
// follows it); the time stamp switch removes the time cells.
TEST(ItemRows, ViewShowsItemRowsAndExpandsOne) {
  auto doc = viewtest::Doc("SOF 1\nIN 2 1\nNAK\nIN 2 1\nNAK\nIN 2 1\nNAK\nSOF 2\n");
  ViewDisplayOptions options;
  options.showTransactions = true;
  CScrutanelView view(doc.get(), &options, nullptr, 768);
  view.resize(800, 600);
  view.OnInitialUpdate();
  doc->LayOutDecodingLevel(1, view.State(), options);
  view.GoToPacket(0, true);
  auto kinds = [&] {
    std::vector<int> k;
    for (const auto& line : view.Lines()) k.push_back(line->CViewLine::Kind());
    return k;
  };
  EXPECT_EQ(kinds(), (std::vector<int>{1, 2, 2, 2, 1}));
  auto timeCell = [](const CViewLine& line) {
    for (const auto& cell : line.Cells())
      if (cell->Caption() == "Time") return true;
    return false;
  };
  const auto& lines = view.Lines();
  for (const auto& line : lines) line->BuildCells();
  EXPECT_TRUE(timeCell(*lines[1]));
  EXPECT_TRUE(timeCell(*lines[2]));
  EXPECT_FALSE(timeCell(*lines[3]));  // the next row is a packet row
  ASSERT_TRUE(view.ToggleItemAt(3));  // the second transaction
  EXPECT_EQ(kinds(), (std::vector<int>{1, 2, 2, 1, 1, 2, 1}));
  for (const auto& line : view.Lines()) line->BuildCells();
  EXPECT_TRUE(timeCell(*view.Lines()[1]));
  EXPECT_FALSE(timeCell(*view.Lines()[2]));
  ASSERT_TRUE(view.ToggleItemAt(3));  // collapses again
  EXPECT_EQ(kinds(), (std::vector<int>{1, 2, 2, 2, 1}));
  options.hideTime = true;
  view.GoToPacket(0, true);
  for (const auto& line : view.Lines()) {
    line->BuildCells();
    EXPECT_FALSE(timeCell(*line));
  }
}

// The SETUP cell of a request's row offers the request decoders; an IN
// token's cell the endpoint decoders and the association item, before its
// search and export items.
TEST(ItemRows, TokenCellsOfferTheDecoders) {
  CDravoDefinitions definitions({std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/"});
  SetDravoDefinitions(&definitions);
  auto doc = viewtest::Doc("SETUP 2 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 2 1\nDATA0 01\nACK\n");
  TraceViewState view;
  LegacyDisplayOptions options;
  options.showTransactions = true;
  doc->LayOutDecodingLevel(1, view, options);
  Host host(doc.get());
  auto menuOf = [&](std::int64_t packet, std::size_t index) {
    CItemRowLine row(*doc, packet, view.flags[static_cast<std::size_t>(packet)], *doc->Transactions(), index, -1);
    row.SetHost(&host);
    row.BuildCells();
    std::vector<std::string> texts;
    for (const auto& cell : row.Cells()) {
      if (!dynamic_cast<const CPidCell*>(cell.get())) continue;
      std::vector<MenuItem> menu;
      cell->AppendContextMenu(menu);
      for (const MenuItem& item : menu)
        texts.push_back(item.separator ? "-" : item.text + " " + std::to_string(item.command) + (item.grayed ? " grey" : ""));
      break;
    }
    return texts;
  };
  const auto setup = menuOf(0, 0);
  ASSERT_GE(setup.size(), 3u);
  EXPECT_EQ(setup[0], "USB Device Request 1999 grey");
  EXPECT_EQ(setup[1], "-");
  EXPECT_EQ(setup[2], "&Decode Standard Request 2500");
  // The endpoint's items lead; the search and the export follow them.
  EXPECT_EQ(menuOf(3, 1), (std::vector<std::string>{"&Request Recipients to Class/Vendor Decoding 2499", "-",
                                                     "&Search for the next IN Packet Identifier 32867",
                                                     "Ex&port Data 2011"}));
  SetDravoDefinitions(nullptr);
  GlobalDescriptorList().clear();
}

// The descriptors of a GET_DESCRIPTOR data stage: one is shown by its
// name; several by their count, with the first in the tip and a mark for
// the rest.
TEST(ItemRows, DescriptorsCellCountsTheDescriptors) {
  CDravoDefinitions definitions({std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/"});
  SetDravoDefinitions(&definitions);
  const std::string configuration =
      "SETUP 2 0\nDATA0 80 06 00 02 00 00 19 00\nACK\n"
      "IN 2 0\nDATA1 09 02 19 00 01 01 00 80\nACK\nIN 2 0\nDATA0 32 09 04 00 00 01 03 01\nACK\n"
      "IN 2 0\nDATA1 01 00 07 05 81 03 08 00\nACK\nIN 2 0\nDATA0 0A\nACK\nOUT 2 0\nDATA1\nACK\nSOF 1\n";
  const std::string device =
      "SETUP 2 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
      "IN 2 0\nDATA1 12 01 00 02 00 00 00 40\nACK\nIN 2 0\nDATA0 34 12 78 56 00 01 01 02\nACK\n"
      "IN 2 0\nDATA1 03 01\nACK\nOUT 2 0\nDATA1\nACK\nSOF 1\n";
  for (const auto& [traffic, several] : {std::pair{configuration, true}, std::pair{device, false}}) {
    Levels levels(traffic);
    Host host(levels.doc.get());
    ASSERT_EQ(levels.doc->Transfers()->Count(), 1u);
    auto row = levels.Row(host, 2, 0);
    const CViewCell* cell = CaptionCell(*row, "Descriptors");
    ASSERT_NE(cell, nullptr) << several;
    const std::string& tip = cell->Tip();
    const std::string mark = "\n  ...\n";
    if (several) {
      EXPECT_EQ(cell->Value(), "3 descriptors");
      ASSERT_GT(tip.size(), mark.size());
      EXPECT_EQ(tip.substr(tip.size() - mark.size()), mark);
    } else {
      EXPECT_NE(cell->Value(), "1 descriptors");
      EXPECT_EQ(tip.find("..."), std::string::npos) << tip;
    }
  }
  SetDravoDefinitions(nullptr);
  GlobalDescriptorList().clear();
}

// Decode menus keep their pop-ups as sub-menus, down to the Qt menu.
TEST(ItemRows, DecodeMenuPopupsBecomeSubMenus) {
  const std::vector<DravoMenuItem> items{{2600, "&Decode USB Request"},
                                         {0, "Decode Vendor Request", false, {{2501, "Alpha"}, {2502, "Beta"}}},
                                         {},
                                         {2499, "&Request Recipients to Class/Vendor Decoding"}};
  std::vector<MenuItem> menu;
  FlattenDecodeMenu(items, menu);
  ASSERT_EQ(menu.size(), 4u);
  ASSERT_EQ(menu[1].popup.size(), 2u);
  EXPECT_EQ(menu[1].text, "Decode Vendor Request");
  EXPECT_EQ(menu[1].popup[1].text, "Beta");
  EXPECT_EQ(menu[1].popup[1].command, 2502);
  EXPECT_TRUE(menu[2].separator);
  QMenu qmenu;
  FillMenu(qmenu, menu);
  const QList<QAction*> actions = qmenu.actions();
  ASSERT_EQ(actions.size(), 4);
  ASSERT_NE(actions[1]->menu(), nullptr);
  EXPECT_EQ(actions[1]->text().toStdString(), "Decode Vendor Request");
  ASSERT_EQ(actions[1]->menu()->actions().size(), 2);
  EXPECT_EQ(actions[1]->menu()->actions()[0]->data().toInt(), 2501);
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_TRUE(actions[3]->isEnabled());
  EXPECT_EQ(actions[3]->data().toInt(), 2499);
}

namespace {

// A row as a user reads it: its level letter (X transfer, T transaction, P
// packet), its packet and the values of its cells.
std::string SeenRowText(CViewLine& line) {
  line.BuildCells();
  const int level = line.CViewLine::Kind() - 1;
  std::string text = std::string(1, "PTX"[std::clamp(level, 0, 2)]) + std::to_string(line.GetNumber());
  for (const auto& cell : line.Cells())
    if (!cell->Value().empty() && cell->Caption() != "Time") text += " " + cell->Value();
  return text;
}

std::vector<std::string> SeenRowTexts(const CScrutanelView& view, std::size_t count) {
  std::vector<std::string> rows;
  for (const auto& line : view.Lines()) {
    if (rows.size() == count) break;
    rows.push_back(SeenRowText(*line));
  }
  return rows;
}

// A control transfer reading a device descriptor and two bulk IN
// transfers, decoded into transactions and transfers in a view.
struct DecodedTransferView {
  // Without transfers: the transactions only.
  explicit DecodedTransferView(bool transfers = true)
      : doc(viewtest::Doc("SETUP 2 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
                          "IN 2 0\nDATA1 12 01 00 02 00 00 00 40\nACK\n"
                          "OUT 2 0\nDATA1\nACK\n"
                          "IN 2 1\nDATA1 01 02\nACK\n"
                          "IN 2 1\nDATA0 03\nACK\n")),
        view(doc.get(), &options, nullptr, 768) {
    options.showTransactions = true;
    options.showTransfers = transfers;
    options.hideTime = true;
    view.resize(800, 600);
    view.OnInitialUpdate();
    doc->LayOutDecodingLevel(transfers ? 2 : 1, view.State(), options);
    view.RecountRows();
    view.GoToPacket(0, true);
  }
  std::unique_ptr<CScrutanelDoc> doc;
  ViewDisplayOptions options;
  CScrutanelView view;
};

}  // namespace

// Line, page, thumb and keyboard steps go through the rows: a collapsed
// transfer is one row; an expanded transfer's head row and its first
// transaction's row are two rows, each a step apart.
TEST(ItemRows, ViewStepsRowByRow) {
  DecodedTransferView t;
  CScrutanelView& view = t.view;
  // The level and packet of each row from the top.
  auto rows = [&view] {
    std::vector<std::string> r;
    for (const std::string& text : SeenRowTexts(view, 30)) r.push_back(text.substr(0, text.find(' ')));
    return r;
  };
  auto press = [&view](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&view, &event);
    return SeenRowText(*view.Lines().front());
  };
  EXPECT_EQ(rows(), (std::vector<std::string>{"X0", "X9", "X12"}));
  EXPECT_EQ(view.RowCount(), 3u);
  // The control transfer's row shows its request; the bulk rows their bytes.
  EXPECT_EQ(SeenRowTexts(view, 3), (std::vector<std::string>{"X0 0 S GET 0x02 0x0 0x06 0x0100 0x0000 12 01 00 02 00 00 00 40 ", "X9 1 S IN 0x02 0x1 2", "X12 2 S IN 0x02 0x1 1"}));
  ASSERT_TRUE(view.ToggleItemAt(0));  // the control transfer
  EXPECT_EQ(view.RowCount(), 6u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"X0", "T0", "T3", "T6", "X9", "X12"}));
  EXPECT_EQ(SeenRowTexts(view, 4), (std::vector<std::string>{"X0 0 S GET 0x02 0x0 0x06 0x0100 0x0000 12 01 00 02 00 00 00 40 ", "T0 0 S 0x2D 0x02 0x0 D->H S D 0x06 0x0100 0x0000 18 0xD2", "T3 1 S 0x69 0x02 0x0 1 12 01 00 02 00 00 00 40  0xD2", "T6 2 S 0xE1 0x02 0x0 1 0xD2"}));
  // Line steps, by key.
  EXPECT_EQ(press(Qt::Key_Down), "T0 0 S 0x2D 0x02 0x0 D->H S D 0x06 0x0100 0x0000 18 0xD2");
  EXPECT_EQ(view.TopIndex(), 1u);
  EXPECT_EQ(press(Qt::Key_Down), "T3 1 S 0x69 0x02 0x0 1 12 01 00 02 00 00 00 40  0xD2");
  EXPECT_EQ(view.TopIndex(), 2u);
  EXPECT_EQ(press(Qt::Key_Up), "T0 0 S 0x2D 0x02 0x0 D->H S D 0x06 0x0100 0x0000 18 0xD2");
  EXPECT_EQ(press(Qt::Key_Up), "X0 0 S GET 0x02 0x0 0x06 0x0100 0x0000 12 01 00 02 00 00 00 40 ");
  EXPECT_EQ(view.TopIndex(), 0u);
  EXPECT_FALSE(view.StepLine(true));
  // The thumb at row 3, a page of three rows down, both ends by key.
  view.ScrollBy(5, 3);
  EXPECT_EQ(rows().front(), "T6");
  EXPECT_EQ(view.TopIndex(), 3u);
  view.SetVisibleLines(3);
  view.ScrollBy(34);
  EXPECT_EQ(rows().front(), "X12");
  EXPECT_EQ(view.TopIndex(), 5u);
  EXPECT_EQ(press(Qt::Key_Home, Qt::ControlModifier), "X0 0 S GET 0x02 0x0 0x06 0x0100 0x0000 12 01 00 02 00 00 00 40 ");
  EXPECT_EQ(view.TopIndex(), 0u);
  EXPECT_EQ(press(Qt::Key_End, Qt::ControlModifier), "X12 2 S IN 0x02 0x1 1");
  EXPECT_EQ(view.TopIndex(), 5u);
  view.ScrollBy(33);  // a screenful back
  EXPECT_EQ(rows().front(), "X0");
  // A transaction of the expanded transfer expanded too: its packets.
  ASSERT_TRUE(view.ToggleRow({3, 1}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"X0", "T0", "T3", "P3", "P4", "P5", "T6", "X9", "X12"}));
  EXPECT_EQ(view.RowCount(), 9u);
  // The head row collapses the transfer again: one row.
  ASSERT_TRUE(view.ToggleItemAt(0));
  EXPECT_EQ(rows(), (std::vector<std::string>{"X0", "X9", "X12"}));
}

// The rows a user sees, each with how far its first cell stands right of
// the first row's, in levels of two line heights ("?" when not a whole
// level).
std::vector<std::string> IndentedRows(CScrutanelView& view) {
  view.grab();
  std::vector<std::string> rows;
  const int base = view.Lines().front()->Cells().front()->CaptionRect().left;
  const int level = 2 * view.LineHeight();
  for (const auto& line : view.Lines()) {
    const int offset = line->Cells().front()->CaptionRect().left - base;
    const std::string text = SeenRowText(*line);
    rows.push_back(text.substr(0, text.find(' ')) + " " + (offset % level ? "?" : std::to_string(offset / level)));
  }
  return rows;
}

// Rows stand indented by the decoded items they are inside: a transfer's
// transactions by one level, their packets by two; without transfers a
// transaction's packets by one.
TEST(ItemRows, RowsAreIndentedByTheirLevel) {
  DecodedTransferView t;
  ASSERT_TRUE(t.view.ToggleItemAt(0));     // the control transfer
  ASSERT_TRUE(t.view.ToggleRow({3, 1}));  // its data stage
  EXPECT_EQ(IndentedRows(t.view),
            (std::vector<std::string>{"X0 0", "T0 1", "T3 1", "P3 2", "P4 2", "P5 2", "T6 1", "X9 0", "X12 0"}));

  DecodedTransferView transactions(false);
  ASSERT_TRUE(transactions.view.ToggleItemAt(3));
  EXPECT_EQ(IndentedRows(transactions.view),
            (std::vector<std::string>{"T0 0", "T3 0", "P3 1", "P4 1", "P5 1", "T6 0", "T9 0", "T12 0"}));
}

// Rows built before the decoded lists changed name items of lists that
// are gone (a new list may even take the old one's address): the lines are
// built again at the next step or paint, before the document's update hint
// arrives.
TEST(ItemRows, RowsBuiltBeforeTheListsChangedAreRebuilt) {
  DecodedTransferView t;
  auto levels = [&t] {
    std::vector<int> l;
    for (const auto& line : t.view.Lines()) l.push_back(line->CViewLine::Kind() - 1);
    return l;
  };
  ASSERT_EQ(levels(), (std::vector<int>{2, 2, 2}));
  // Transfers off, as the frame does it; the hint waits in the queue.
  t.options.showTransfers = false;
  t.doc->UpdateAllViews(kHintLevelsRebuilding);
  t.doc->DropDecodedLists(2);
  t.doc->MarkDecodedLevels(t.options, t.view.State(), true, true);
  t.doc->UpdateAllViews(kHintDisplayRecomputed);
  ASSERT_FALSE(t.view.State().hints.empty());
  EXPECT_TRUE(t.view.StepLine(false));
  ASSERT_EQ(levels(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(SeenRowTexts(t.view, 4), (std::vector<std::string>{"T3 1 S 0x69 0x02 0x0 1 12 01 00 02 00 00 00 40  0xD2", "T6 2 S 0xE1 0x02 0x0 1 0xD2", "T9 3 S 0x69 0x02 0x1 1 01 02  0xD2",
                                                                "T12 4 S 0x69 0x02 0x1 0 03  0xD2"}));
  // Transfers on again: a new list; a paint draws its rows, from the
  // collapsed transfer that holds the transaction on top.
  t.options.showTransfers = true;
  t.doc->LayOutDecodingLevel(2, t.view.State(), t.options);
  t.view.grab();
  ASSERT_EQ(levels(), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(SeenRowTexts(t.view, 3), (std::vector<std::string>{"X0 0 S GET 0x02 0x0 0x06 0x0100 0x0000 12 01 00 02 00 00 00 40 ", "X9 1 S IN 0x02 0x1 2", "X12 2 S IN 0x02 0x1 1"}));
}

// A packet past the last row (inside the last collapsed transfer) shows the
// last row at the top, not the first row of the trace.
TEST(ItemRows, GoingPastTheLastRowShowsTheLastRow) {
  DecodedTransferView t;
  for (std::int64_t packet : {13, 14}) {
    t.view.GoToPacket(0, true);
    t.view.GoToPacket(packet, true);
    ASSERT_FALSE(t.view.Lines().empty());
    EXPECT_EQ(SeenRowText(*t.view.Lines().front()), "X12 2 S IN 0x02 0x1 1") << packet;
    EXPECT_EQ(t.view.TopIndex(), 2u) << packet;
    EXPECT_FALSE(t.view.StepLine(false)) << packet;
  }
}

// The item numbers of a two-channel trace: the secondary channel's count
// from its first item and end with " S"; transfer rows say "Transfer".
TEST(ItemRows, SecondaryItemsCountFromTheirChannelsFirstItem) {
  auto doc = viewtest::Doc("IN 1 1\nDATA0 01\nACK\nIN 1 1\nDATA1 02\nACK\nIN 1 1\nDATA0 03\nACK\n"
                           "channel 1\nIN 2 1\nDATA0 04\nACK\nIN 2 1\nDATA1 05\nACK\n");
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->TwoChannels());
  ViewDisplayOptions options;
  CScrutanelView view(doc.get(), &options, nullptr, 768);
  view.resize(800, 600);
  view.OnInitialUpdate();
  auto numbers = [&](int level) {
    doc->LayOutDecodingLevel(level, view.State(), options);
    view.RecountRows();
    view.GoToPacket(0, true);
    std::multiset<std::string> seen;
    for (const auto& line : view.Lines()) {
      line->BuildCells();
      for (const auto& cell : line->Cells())
        if (cell->Caption() == (level == 2 ? "Transfer" : "Transaction")) seen.insert(cell->Value());
    }
    return seen;
  };
  options.showTransactions = true;
  EXPECT_EQ(numbers(1), (std::multiset<std::string>{"0", "1", "2", "0 S", "1 S"}));
  // Each short IN ends its transfer: one transfer per transaction.
  options.showTransfers = true;
  EXPECT_EQ(numbers(2), (std::multiset<std::string>{"0", "1", "2", "0 S", "1 S"}));
}
