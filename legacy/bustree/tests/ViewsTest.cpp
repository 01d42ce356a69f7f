// The bus tree views: glyph columns, boxes and labels, clicks and menus,
// PHY packets, the details panel and printing.
#include <fstream>
#include <regex>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "device/DravoUSB.h"
#include "documents/CommandIds.h"
#include "legacy/LegacyIds.h"
#include "legacy/bustree/BusTreeViews.h"
#include "legacy/bustree/ConfigRom.h"
#include "legacy/bustree/RuntimeClasses.h"
#include "legacy/bustree/tests/BusTreeTestSupport.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;
using namespace bustree_test;

namespace {

// Walks the tree from the root and compares PHY IDs; null when no node has that ID. The tests
// dereference the result unchecked, so they may ask for IDs 0 to 4 alone. The static cast relies
// on the document's tree holding CBTNode objects.
CBTNode* Find(CBTDoc& doc, int phy) {
  CTreeNodeIterator walk(doc.Root(), true);
  for (CTreeNode* n = walk.Current(); n != nullptr; n = walk.Next() ? walk.Current() : nullptr)
    if (static_cast<CBTNode*>(n)->info->phyId == phy) return static_cast<CBTNode*>(n);
  return nullptr;
}

// Gives a test the same five-node tree, already painted once. Boxes, labels, glyphs, port hits and
// tips are read from the view as the last paint left them, so a test that changes a node calls
// Paint() again before it looks at them.
class ViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Node 3 is the unit's own node in these tests, matching the low bits of 0x8003. Node 4 is the
    // root, with nodes 2 and 3 on its ports 0 and 1; nodes 0 and 1 hang on node 2.
    doc_.TakeSelfIds(FiveNodes(), 0x8003, false);
    view_.SetDocument(&doc_);
    view_.SetOptions(&options_);
    options_.zoom = 0;
    Paint();
  }
  // The picture itself is thrown away; the lists OnDraw leaves in the view are what the tests
  // need. The painter is declared after the image so that it ends first, as Qt requires of a
  // painter on a paint device.
  void Paint() {
    QImage image(800, 800, QImage::Format_RGB32);
    QPainter p(&image);
    view_.OnDraw(p, false);
  }
  // Relies on Labels() running parallel to Boxes(): the index of the node's box is the index of
  // its label. Null when the node has no box, for instance below a collapsed one. Look the label
  // up anew after a Paint().
  const CBTView::Label* LabelOf(int phy) {
    for (std::size_t i = 0; i < view_.Boxes().size(); ++i)
      if (view_.Boxes()[i].node->info->phyId == phy) return &view_.Labels()[i];
    return nullptr;
  }
  // Returns a copy, so a rectangle taken before a click or a repaint stays usable. A node that is
  // not drawn gives an empty rectangle.
  QRect BoxOf(int phy) {
    for (const auto& b : view_.Boxes())
      if (b.node->info->phyId == phy) return b.rect;
    return {};
  }
  // The view keeps pointers to the document and the options. Members go in reverse order of
  // declaration, so the view has to stay last here to be destroyed before what it points to.
  CBTDoc doc_;
  ViewDisplayOptions options_;
  CBTView view_;
};

TEST_F(ViewFixture, PrefixesAndColumns) {
  std::string prefix;
  int n = 0;
  // The root has a row but no glyph columns: the call succeeds with a count of 0.
  ASSERT_TRUE(doc_.Root()->BuildPrefix(prefix, n));
  EXPECT_EQ(n, 0);
  // Node 3 hangs on the root's port 1; port 0 leads to node 2, drawn as a bar.
  CBTNode* three = Find(doc_, 3);
  // The prefix is built outwards from the node: its own marker comes first and the column nearest
  // the root last. Column numbers follow the same order, so column 0 is node 3 itself and column 1
  // is its sibling node 2; past that there is no node.
  ASSERT_TRUE(three->BuildPrefix(prefix, n));
  EXPECT_EQ(prefix, std::string("-") + kPrefixBar);
  EXPECT_EQ(three->ColumnCount(), 1);
  EXPECT_EQ(three->NodeAtColumn(0), three);
  EXPECT_EQ(three->NodeAtColumn(1), Find(doc_, 2));
  EXPECT_EQ(three->NodeAtColumn(2), nullptr);
  // Node 1: its own marker, the bar of node 0, then the ancestor's blank.
  CBTNode* one = Find(doc_, 1);
  ASSERT_TRUE(one->BuildPrefix(prefix, n));
  EXPECT_EQ(prefix, std::string("-") + kPrefixBar + " ");
  // A blank column belongs to no node, so it answers null although the prefix has a character
  // there.
  EXPECT_EQ(one->NodeAtColumn(2), nullptr);
}

TEST_F(ViewFixture, CollapsedSiblingShowsAPlusInTheLastChildsRow) {
  CBTNode* two = Find(doc_, 2);
  // Collapsing node 2 takes away its own box as well as those of nodes 0 and 1, which leaves two
  // of the five.
  two->expanded = 0;
  std::string prefix;
  int n = 0;
  EXPECT_FALSE(two->BuildPrefix(prefix, n));  // it has a next sibling: no row
  // A node without a row reports -1, which tells it apart from the root's valid count of 0.
  EXPECT_EQ(n, -1);
  CBTNode* three = Find(doc_, 3);
  ASSERT_TRUE(three->BuildPrefix(prefix, n));
  // Node 2 has lost its row, so its plus stands in the row of node 3, the last child: first node
  // 3's own marker, then the plus in column 1.
  EXPECT_EQ(prefix, "-+");
  EXPECT_EQ(three->NodeAtColumn(1), two);
  Paint();
  EXPECT_EQ(view_.Boxes().size(), 2u);  // root and node 3
  const CBTView::GlyphHit* plus = nullptr;
  for (const auto& g : view_.GlyphHits())
    if (g.node == two) plus = &g;
  ASSERT_NE(plus, nullptr);
  EXPECT_EQ(plus->rect.left(), CBTView::kLeftMargin);  // the leftmost column: the root's port 0
  // The click changes the node at once, but the boxes come back with the next Paint().
  view_.OnLButtonDown(plus->rect.center());
  EXPECT_EQ(two->expanded, 1);
  Paint();
  EXPECT_EQ(view_.Boxes().size(), 5u);
  // A collapsed root shows only its box; it has no glyph to click.
  doc_.Root()->expanded = 0;
  Paint();
  EXPECT_EQ(view_.Boxes().size(), 1u);
  EXPECT_TRUE(view_.GlyphHits().empty());
}

TEST_F(ViewFixture, LabelsBoxesAndPorts) {
  const CBTView::Label* plain = LabelOf(2);
  ASSERT_NE(plain, nullptr);
  // The label of a foreign node is its vendor ID in hex without leading zeros. The vendor info
  // test below sees it turn into 0xABCD once a ROM has been read.
  EXPECT_EQ(plain->text, "0x499602D2");
  EXPECT_FALSE(plain->bold);
  const CBTView::Label* own = LabelOf(3);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->text, "ZEDA");
  EXPECT_TRUE(own->bold);
  // The own node's box is three box heights wide at least.
  const int h = BusTreeZoomAt(0).nodeBoxHeight;
  EXPECT_GE(BoxOf(3).width(), 3 * h);
  // Node 2: {child, child, parent, unconnected}.
  std::vector<std::string> tips;
  // Ports sit on the box's edges, so the box is widened by 20 pixels to each side to catch their
  // tips. Tips of a neighbour may fall in too, which is why the test looks for texts and does not
  // count them.
  for (const auto& t : view_.Tips())
    if (t.rect.intersects(BoxOf(2).adjusted(-20, -20, 20, 20))) tips.push_back(t.text);
  EXPECT_NE(std::find(tips.begin(), tips.end(), "port # 2, parent"), tips.end());
  EXPECT_NE(std::find(tips.begin(), tips.end(), "port # 3, unconnected"), tips.end());
  // Node 1 {parent, unconnected}: the parent port on the left edge, the
  // unconnected one the first bottom port.
  QRect parentTip, bottomTip;
  // The conditional picks which of the two rectangles is assigned: port 0 goes to parentTip, the
  // other port to bottomTip.
  for (const auto& hit : view_.PortHits())
    if (hit.node->info->phyId == 1) (hit.port == 0 ? parentTip : bottomTip) = hit.rect;
  EXPECT_LT(parentTip.center().x(), BoxOf(1).left() + 5);
  // The first bottom port is centred in the first column, half a column width in from the box's
  // left edge.
  EXPECT_EQ(bottomTip.center().x(), BoxOf(1).left() + BusTreeZoomAt(0).columnWidth / 2);
}

TEST_F(ViewFixture, ClicksSelectAndOpenMenus) {
  std::vector<std::vector<BusTreeMenuEntry>> menus;
  // Stands in for the popup menu: it records the entries and returns 0, so no command is chosen.
  // It holds a reference to the local list and therefore has to be replaced by the previous runner
  // before the test ends.
  auto previous = CBTView::SetMenuRunner([&menus](const std::vector<BusTreeMenuEntry>& m, const QPoint&) {
    menus.push_back(m);
    return 0;
  });
  const QRect box0 = BoxOf(0);
  // The same point is clicked twice. The first click selects the node and opens nothing; the
  // second finds it already selected and opens its menu.
  view_.OnLButtonDown(QPoint(box0.center().x() + 5, box0.top() + 3));
  EXPECT_EQ(doc_.Selected(), Find(doc_, 0));
  EXPECT_TRUE(menus.empty());
  view_.OnLButtonDown(QPoint(box0.center().x() + 5, box0.top() + 3));
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0][0].text, "Node 0");
  EXPECT_TRUE(menus[0][0].grayed);
  EXPECT_EQ(menus[0][2].text, "&Ping This Node");
  EXPECT_EQ(menus[0][3].id, kCmdReadConfigRom);
  const CBTNode* own = Find(doc_, 3);
  // The own node gets a shorter menu: its third entry is the unit's configuration ROM, where
  // another node has the ping.
  EXPECT_EQ(view_.NodeMenu(own)[2].text, "&ZEDA Configuration ROM");
  EXPECT_EQ(view_.NodeMenu(own).size(), 3u);
  // Port menus by the port's state.
  auto texts = [this](int state) {
    CBTNode* node = Find(doc_, 1);
    // Writes the state into the document itself, so the last call leaves the port disabled. The
    // test sets it back to 1 before it clicks the port.
    node->currentPorts[1] = state;
    std::string all;
    for (const auto& e : view_.PortMenu(node, 1)) all += e.text + "|";
    return all;
  };
  // An entry without text shows as two bars in a row. Against this plain state, a suspended port
  // swaps Suspend for Resume, and a disabled one swaps Disable for Enable.
  EXPECT_EQ(texts(1), "Node 1, port 1||Read &Port Status|&Suspend Port|&Disable Port|");
  EXPECT_EQ(texts(kPortSuspended), "Node 1, port 1||Read &Port Status|&Resume Port|&Disable Port|");
  EXPECT_EQ(texts(kPortDisabled), "Node 1, port 1||Read &Port Status|&Suspend Port|&Enable Port|");
  // Clicking a port opens its menu; without a confirmation the port keeps its state.
  Find(doc_, 1)->currentPorts[1] = 1;
  Paint();
  for (const auto& hit : view_.PortHits())
    if (hit.node->info->phyId == 1 && hit.port == 1) view_.OnLButtonDown(hit.rect.center());
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[1][0].text, "Node 1, port 1");
  // The command carries no port number, so the view has to remember the port clicked last. True
  // says that the command was taken, not that the port was suspended.
  EXPECT_TRUE(view_.OnCommand(kCmdSuspendPort));
  EXPECT_EQ(Find(doc_, 1)->currentPorts[1], 1);
  CBTView::SetMenuRunner(previous);
}

TEST(PhyPackets, QuadletsOfTheCommands) {
  // The node goes in from bit 24 and the port from bit 11: 5 << 24 is 0x05000000, 2 << 11 is
  // 0x1000, and 0x00200000 marks a port command. The lowest bits select the action: 0 read status,
  // 1 disable, 2 suspend, 5 enable, 6 resume. A ping has the node alone.
  EXPECT_EQ(PhyPacketQuadlet(kCmdReadPortStatus, 5, 2), 0x05201000u);
  EXPECT_EQ(PhyPacketQuadlet(kCmdSuspendPort, 5, 2), 0x05201002u);
  EXPECT_EQ(PhyPacketQuadlet(kCmdResumePort, 5, 2), 0x05201006u);
  EXPECT_EQ(PhyPacketQuadlet(kCmdDisablePort, 5, 2), 0x05201001u);
  EXPECT_EQ(PhyPacketQuadlet(kCmdEnablePort, 5, 2), 0x05201005u);
  EXPECT_EQ(PhyPacketQuadlet(kCmdPingNode, 5, 0), 0x05000000u);
  EXPECT_EQ(SendPhyPacket(0x05000000u), 0u);
}

TEST_F(ViewFixture, GatherVendorInfoSkipsTheOwnNode) {
  testsupport::TestFolder folder;
  UnitGuard unit(folder / "unit", {});
  dravo_usb::ResetDevice(0, true);
  std::vector<std::uint32_t> rom(256, 0);
  // The top byte of the first quadlet gives the length of the bus information block, four
  // quadlets. Quadlet 3 holds the vendor ID in its upper 24 bits and the chip ID's high byte
  // below, so 0x00ABCDEF splits into 0x00ABCD and 0xEF.
  rom[0] = 4u << 24;
  rom[3] = 0x00ABCDEF;
  SimulatedRomNode node(2, rom);
  SetAsyncTransmitter(&node);
  EXPECT_TRUE(view_.OnCommand(kCmdGatherVendorInfo));
  // The transmitter is a local object, so it is taken out again before it goes out of scope.
  SetAsyncTransmitter(nullptr);
  dravo_usb::SetUnitIdentityValid(false);
  EXPECT_EQ(Find(doc_, 2)->info->nodeVendorId, 0x00ABCDu);
  EXPECT_EQ(Find(doc_, 2)->info->chipIdHi, 0xEFu);
  EXPECT_EQ(Find(doc_, 4)->info->nodeVendorId, 0u);  // no ROM there: all zeros
  // The own node keeps the value it had, while node 4, which was asked and did not answer, was
  // overwritten with zeros.
  EXPECT_EQ(Find(doc_, 3)->info->nodeVendorId, 0x499602D2u);
  Paint();
  EXPECT_EQ(LabelOf(2)->text, "0xABCD");
}

TEST_F(ViewFixture, DetailsOfTheSelectedNode) {
  CBTNodeView details;
  details.SetDocument(&doc_);
  doc_.Select(Find(doc_, 2));
  const auto lines = details.DetailLines();
  // A label that is missing gives "?". The check on "Unpresent ports:" below therefore says that
  // the line is left out, not that it has this value.
  auto value = [&lines](const std::string& label) {
    for (const auto& l : lines)
      if (l.label == label) return l.value;
    return std::string("?");
  };
  EXPECT_EQ(value("Total ports:"), "4");
  EXPECT_EQ(value("Child ports:"), "2");
  EXPECT_EQ(value("Speed capabilities:"), "98.304, 196.608, 393.216, 786.43 and 1,57.864 Mbits/s");
  EXPECT_EQ(value("Delay jitter:"), "60 ns");
  EXPECT_EQ(value("Delay:"), "244 ns");
  EXPECT_EQ(value("Unpresent ports:"), "?");
  doc_.Select(Find(doc_, 1));
  EXPECT_EQ(details.DetailLines()[4].label, "This node initiated a bus reset during this tree acquisition.");
  EXPECT_EQ(details.DetailLines()[5].label,
            "1 quadlets of unexpected data were sent following this node's self-ID packet.");
  doc_.Select(Find(doc_, 3));
  EXPECT_EQ(details.DetailLines()[0].label, "This node is ZEDA USB Dravo");
  Find(doc_, 4)->expanded = 0;  // the selected node is not shown
  EXPECT_TRUE(details.DetailLines().empty());
}

TEST(BusTreeDetails, LinesStandWhereTheLayoutPutsThem) {
  // One node, its port 0 absent below an unconnected port 1: the own-node
  // note, an "Unpresent ports:" line and the two power lines.
  CBTDoc doc;
  std::vector<std::uint32_t> b;
  Pair(b, Packet0(7, 0, 1));
  doc.TakeSelfIds(b, 0, false);
  ViewDisplayOptions options;
  options.zoom = 0;  // line pitch 9
  CBTNodeView details;
  details.SetDocument(&doc);
  details.SetOptions(&options);
  // Lines follow each other by 9 within a group, and by 13 where a new group starts: 20 to 33
  // after the note, 69 to 82 after the port counts. The power class's second line comes 6 below
  // the first, and the packet integrity 12 below that.
  const std::vector<std::pair<std::string, int>> expected{
      {"This node is ZEDA USB Dravo", 20}, {"Total ports:", 33},  {"Child ports:", 42},
      {"Parent ports:", 51},               {"Unconnected ports:", 60}, {"Unpresent ports:", 69},
      {"Physical ID:", 82},                {"LPS:", 91},          {"Gap count:", 100},
      {"Speed capabilities:", 109},        {"Contender:", 118},   {"Power class:", 127},
      {"", 133},                           {"Packet integrity:", 145}};
  const auto lines = details.DetailLines();
  // Stops the test on a difference in length, since the loop below indexes both lists.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].label, expected[i].first);
    EXPECT_EQ(lines[i].y, expected[i].second) << expected[i].first;
  }
  // The physical ID's value is blue, its label is not.
  details.resize(600, 400);
  const QImage image = details.viewport()->grab().toImage();
  int blueInLabel = 0, blueInValue = 0;
  // Counts clearly blue pixels in the line's strip, split at x = 100 into label and value. The
  // limits on red and green rule out white, the one on blue rules out black.
  for (int y = 82; y < 82 + 12; ++y)
    for (int x = 0; x < 300; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.blue() > 150 && c.red() < 100 && c.green() < 100) ++(x < 20 + 80 ? blueInLabel : blueInValue);
    }
  EXPECT_EQ(blueInLabel, 0);
  EXPECT_GT(blueInValue, 0);
}

TEST_F(ViewFixture, PrintingScalesAndWritesTheHeader) {
  EXPECT_EQ(BusTreePrintScale(4800), 7);
  EXPECT_EQ(BusTreePrintScale(700), 1);
  testsupport::TestFolder folder;
  view_.PrintToPdf(folder / "tree.pdf");
  EXPECT_EQ(view_.PrintHeader(), "     File " + doc_.Path());
  // The larger scale used for the printer must not stay on: the view is back at 1 for the screen.
  EXPECT_EQ(view_.Scale(), 1);
  std::ifstream in(folder / "tree.pdf", std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // The character after "Page" must not be an s, which keeps the "/Type /Pages" tree object from
  // being counted as a page.
  const std::regex page("/Type /Page[^s]");
  EXPECT_EQ(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()), 1);
  // The confirmation comes first; Cancel prints nothing.
  auto previous = platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Print Topology Tree");
    return platform::IDCANCEL;
  });
  EXPECT_FALSE(view_.OnPreparePrinting(false));
  platform::Dialog::SetModalHandler(previous);
  EXPECT_TRUE(view_.OnPreparePrinting(true));
  // Print into a PDF file that cannot be written: the file's error is told.
  const std::string unwritten = folder / "no such folder/tree.pdf";
  previous = platform::Dialog::SetModalHandler([](platform::Dialog&) { return platform::IDOK; });
  auto files = platform::SetFileDialogHandler([&](platform::FileDialogRequest&) {
    return std::vector<std::string>{unwritten};
  });
  {
    // The recorder lives in a block of its own, so it is gone before the next print. The command
    // returns true although the print failed: the failure is told in the box, not by the return
    // value.
    platform::RecordingMessageBoxes boxes;
    EXPECT_TRUE(view_.OnCommand(static_cast<int>(kCmdFilePrint)));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{unwritten + " was not found. (No such file or directory)"});
  }
  platform::SetFileDialogHandler(files);
  // One that may not be replaced (read-only, on a full disk) stays as it was.
  const std::string kept = folder / "kept.pdf";
  files = platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{kept}; });
  // The obstacle is not looked at, as the print is the same whichever is set up. The callback
  // hands back the texts shown to the user, joined into one.
  testsupport::ExpectOldFileKept(kept, [&](testsupport::WriteObstacle) {
    platform::RecordingMessageBoxes boxes;
    EXPECT_TRUE(view_.OnCommand(static_cast<int>(kCmdFilePrint)));
    return testsupport::Joined(boxes.Texts());
  });
  // The handlers refer to local variables, so both are put back before the test ends.
  platform::SetFileDialogHandler(files);
  platform::Dialog::SetModalHandler(previous);
}

TEST(BusTreeFrame, SplitsTheTreeAndTheDetails) {
  // The document is made by its class name, so the cast is checked before use. It is declared
  // ahead of the frame and so outlives it.
  auto doc = CreateRuntimeObject("CBTDoc");
  auto* tree = qobject_cast<CBTDoc*>(doc.get());
  ASSERT_NE(tree, nullptr);
  tree->TakeSelfIds(FiveNodes(), 0x8003, false);
  CBTFrame frame(tree, ViewDisplayOptions{}, nullptr, 1200);
  frame.show();
  EXPECT_NEAR(frame.TreeView()->width(), 500, 10);
  EXPECT_EQ(frame.ActivePane(), 0);
  // Activating the details does not make them the active pane: it stays with the tree, pane 0.
  frame.NodeView()->onActivate();
  EXPECT_EQ(frame.ActivePane(), 0);
  EXPECT_EQ(frame.TreeView()->windowTitle().toStdString(), "Tree View");
}

}  // namespace
