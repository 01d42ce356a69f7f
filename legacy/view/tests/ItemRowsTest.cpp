// The rows of decoded transactions and transfers: the completeness texts,
// the cells hidden with "PID", the request cells of control transfers, the
// relative time between item rows, and item rows in the view with one
// expanded.
#include <gtest/gtest.h>

#include <QMenu>

#include "legacy/CDecodedItemList.h"
#include "legacy/DravoDefinitions.h"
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
// packets with the time to the next item; expanding one shows its packets
// (the row before them then has no time cell); the time stamp switch
// removes the time cells.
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
  EXPECT_EQ(kinds(), (std::vector<int>{1, 2, 1, 1, 2, 1}));
  for (const auto& line : view.Lines()) line->BuildCells();
  EXPECT_FALSE(timeCell(*view.Lines()[1]));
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
// token's cell the endpoint decoders, then the association item.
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
  const auto in = menuOf(3, 1);
  EXPECT_EQ(in.back(), "&Request Recipients to Class/Vendor Decoding 2499");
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
