// The self-ID runs, the decoded node information, tree building, the own
// node, the ".tsf" file and a new document read from a simulated unit.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "device/DravoUSB.h"
#include "legacy/bustree/BusTree.h"
#include "legacy/bustree/tests/BusTreeTestSupport.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;
using namespace bustree_test;

namespace {

std::vector<int> ChildIds(const CBTNode* node) {
  std::vector<int> ids;
  for (const CTreeNode* c = node->firstChild; c != nullptr; c = c->nextSibling)
    ids.push_back(static_cast<const CBTNode*>(c)->info->phyId);
  return ids;
}

// Next returns false at the end, which turns n into null and stops the loop. An ID not in the tree
// gives null, so a test that dereferences the result at once relies on the node being there.
const CBTNode* Find(const CBTDoc& doc, int phy) {
  CTreeNodeIterator walk(doc.Root(), true);
  for (CTreeNode* n = walk.Current(); n != nullptr; n = walk.Next() ? walk.Current() : nullptr)
    if (static_cast<CBTNode*>(n)->info->phyId == phy) return static_cast<CBTNode*>(n);
  return nullptr;
}

// The single port has status 1, present but not connected, so it counts in portsPresent and gives
// no child. The word passed in is 0, without the bit 0x8000, and the root then becomes the own
// node: 0x8000 | 5 is 0x8005.
TEST(BusTreeModel, SingleNodeIsTheRootAndTheOwnNode) {
  CBTDoc doc;
  std::vector<std::uint32_t> b;
  Pair(b, Packet0(5, 1));
  doc.TakeSelfIds(b, 0, false);
  ASSERT_NE(doc.Root(), nullptr);
  EXPECT_EQ(doc.Root()->info->phyId, 5);
  EXPECT_EQ(doc.Root()->firstChild, nullptr);
  EXPECT_EQ(doc.OwnNodeWord(), 0x8005);
  EXPECT_EQ(doc.Selected(), doc.Root());
  EXPECT_EQ(doc.Root()->info->portsPresent, 1);
}

TEST(BusTreeModel, StraysAndGapsSplitTheRuns) {
  CBTDoc doc;
  std::vector<std::uint32_t> b{0x11111111, 0};  // strays before the first packet 0
  Pair(b, Packet0(0, 2));
  // Bits 16 and 17 hold the first port of an extended packet, port 3 for n = 0 and port 11 for n =
  // 1. Status 1 on port 3 raises the port count to 4.
  Pair(b, Extended(0, 0, 1u << 16));
  b.push_back(Extended(0, 1, 0));  // without its complement: a gap
  Pair(b, Extended(0, 1, 1u << 16));  // after the gap: counted in total only
  Pair(b, Packet0(1, 3));
  doc.TakeSelfIds(b, 0, false);
  const SelfIdRun* run = doc.Run(0);
  ASSERT_NE(run, nullptr);
  // The strays take quadlets 0 and 1. Node 0 runs from 2 to 8: two for packet 0, two for the first
  // extended packet, one alone and two after the gap. That is 7 in total, of which the 4 before
  // the gap are valid.
  EXPECT_EQ(run->firstQuadlet, 2u);
  EXPECT_EQ(run->validQuadlets, 4);
  EXPECT_EQ(run->totalQuadlets, 7);
  ASSERT_NE(doc.Run(1), nullptr);
  EXPECT_EQ(doc.Run(1)->validQuadlets, 2);
  EXPECT_EQ(doc.Run(1)->totalQuadlets, 2);
  // Port 11 of the packet after the gap is not decoded.
  const CBTNode* node = Find(doc, 0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->info->portsPresent, 4);
  EXPECT_EQ(node->info->ports[11], 0);
  // Fewer than two quadlets: no runs.
  CBTDoc small;
  small.TakeSelfIds({Packet0(0, 1)}, 0, false);
  EXPECT_EQ(small.Root(), nullptr);
}

// Self-IDs arrive with children before their parent, so node 2 takes nodes 0 and 1, made before
// it. Its ports are {parent, child, child}: node 0 lands on port 1 and node 1 on port 2. Node 3
// then takes node 2 on its port 0.
TEST(BusTreeModel, ParentTakesTheNodesMadeBeforeIt) {
  CBTDoc doc;
  std::vector<std::uint32_t> b;
  Pair(b, Packet0(0, 2));
  Pair(b, Packet0(1, 2));
  Pair(b, Packet0(2, 2, 3, 3));  // {parent, child, child}
  Pair(b, Packet0(3, 3, 1));
  doc.TakeSelfIds(b, 0, false);
  const CBTNode* two = Find(doc, 2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(ChildIds(two), (std::vector<int>{0, 1}));
  EXPECT_EQ(two->parentPort, 0);
  EXPECT_EQ(Find(doc, 0)->portOnParent, 1);
  EXPECT_EQ(Find(doc, 1)->portOnParent, 2);
  EXPECT_EQ(doc.Root()->info->phyId, 3);
  EXPECT_EQ(two->portOnParent, 0);
  EXPECT_EQ(doc.Root()->portOnParent, -1);
}

// Node 1 claims three child ports while just node 0 came before it, so the message reports 3
// against 1. The tree is still built with the child that was found.
TEST(BusTreeModel, MissingChildrenGiveTheLoopMessage) {
  platform::RecordingMessageBoxes boxes;
  CBTDoc doc;
  std::vector<std::uint32_t> b;
  Pair(b, Packet0(0, 2));
  Pair(b, Packet0(1, 3, 3, 3));
  doc.TakeSelfIds(b, 0, false);
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Error during Tree Building");
  EXPECT_EQ(shown[0].text,
            "Please make sure you have no loops in your setup!\n\nNode with Physical ID 1 reported error.\n\n"
            "child ports reported:     3\nchildren encountered:  1");
  EXPECT_EQ(shown[0].icon(), platform::MB_ICONWARNING);
  EXPECT_EQ(ChildIds(doc.Root()), (std::vector<int>{0}));
  EXPECT_EQ(doc.Root()->currentPorts[0], 0);  // left unset
}

TEST(BusTreeModel, ExtendedPacketsGivePortsSpeedAndDelays) {
  CBTDoc doc;
  doc.TakeSelfIds(FiveNodes(), 0x8003, false);
  const CBTNode* two = Find(doc, 2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->info->speed, 4);  // sp 3 replaced by the n = 7 packet
  EXPECT_EQ(two->info->jitter, 2);
  EXPECT_EQ(two->info->delay, 5);
  EXPECT_EQ(two->info->sawExtended7, 1);
  EXPECT_EQ(two->info->ports[3], 1);
  EXPECT_EQ(two->info->portsPresent, 4);
  EXPECT_EQ(two->info->unconnectedPorts, 1);
  // Node 1's run carries the stray after it.
  EXPECT_EQ(doc.Run(1)->totalQuadlets, 3);
  EXPECT_EQ(doc.Run(1)->validQuadlets, 2);
  EXPECT_EQ(doc.Run(1)->initiatedReset, 1);
  // The word 0x8003 has the bit 0x8000 set and names node 3, which becomes the own node and the
  // selection instead of the root, node 4.
  EXPECT_EQ(Find(doc, 3)->info->ownNode, 1);
  EXPECT_EQ(doc.Selected(), Find(doc, 3));
  EXPECT_EQ(doc.Root()->info->phyId, 4);
  EXPECT_EQ(ChildIds(doc.Root()), (std::vector<int>{2, 3}));
}

// The second run starts at quadlet 2 and replaces speed 2 with 1. The reset flag is 1 in the first
// run and 0 in the second, and it stays 1 because it is kept across the reports.
TEST(BusTreeModel, RepeatedRunsKeepTheHistory) {
  CBTDoc doc;
  std::vector<std::uint32_t> b;
  Pair(b, Packet0(0, 1, 0, 0, 2, 1));
  Pair(b, Packet0(0, 1, 0, 0, 1, 0));
  doc.TakeSelfIds(b, 0, false);
  const SelfIdRun* run = doc.Run(0);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->timesReported, 2);
  EXPECT_EQ(run->reportedAgain, 1);
  EXPECT_EQ(run->initiatedReset, 1);
  EXPECT_EQ(run->firstQuadlet, 2u);
  EXPECT_EQ(doc.Root()->info->speed, 1);  // the last run wins
}

// Node 4 has children 2 and 3, and node 2 has 0 and 1, so going last to first gives 4, 3, 2, 1, 0.
TEST(BusTreeModel, IteratorWalksParentsFirstAndChildrenLastToFirst) {
  CBTDoc doc;
  doc.TakeSelfIds(FiveNodes(), 0x8003, false);
  std::vector<int> order;
  CTreeNodeIterator walk(doc.Root());
  for (CTreeNode* n = walk.Current(); n != nullptr; n = walk.Next() ? walk.Current() : nullptr)
    order.push_back(static_cast<CBTNode*>(n)->info->phyId);
  EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1, 0}));
  // A collapsed node is still visited itself; its children 1 and 0 drop out of the walk.
  const_cast<CBTNode*>(Find(doc, 2))->expanded = 0;
  order.clear();
  CTreeNodeIterator collapsed(doc.Root());
  for (CTreeNode* n = collapsed.Current(); n != nullptr; n = collapsed.Next() ? collapsed.Current() : nullptr)
    order.push_back(static_cast<CBTNode*>(n)->info->phyId);
  EXPECT_EQ(order, (std::vector<int>{4, 3, 2}));
}

TEST(BusTreeFile, WritesAndReadsTheTreeFile) {
  testsupport::TestFolder folder;
  CBTDoc doc;
  doc.TakeSelfIds(FiveNodes(), 0x8003, false);
  ASSERT_TRUE(doc.OnSaveDocument(folder / "t.tsf"));
  std::ifstream in(folder / "t.tsf", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The header takes 48 bytes and a quadlet 4. This is an ASSERT because the checks below index
  // into the bytes and would read out of range in a shorter file.
  ASSERT_EQ(bytes.size(), 48 + 4 * FiveNodes().size());
  EXPECT_EQ(std::string(bytes.data()), "ZEDA 1394 Tree Connection File");
  EXPECT_EQ(bytes[32], 0);
  EXPECT_EQ(bytes[33], 1);  // 256
  EXPECT_EQ(static_cast<unsigned char>(bytes[40]), 0x03);
  EXPECT_EQ(static_cast<unsigned char>(bytes[41]), 0x80);
  CBTDoc back;
  ASSERT_TRUE(back.OnOpenDocument(folder / "t.tsf"));
  EXPECT_EQ(back.Buffer(), FiveNodes());
  EXPECT_EQ(back.Selected()->info->phyId, 3);
  EXPECT_EQ(back.Path(), folder / "t.tsf");
}

TEST(BusTreeFile, RefusesForeignAndShortFiles) {
  testsupport::TestFolder folder;
  // Each case spoils one thing: the format number, the last letter of the text, or the quadlet
  // count. "onemore" claims one quadlet more than FiveNodes has.
  struct Case {
    const char* name;
    std::uint32_t format;
    std::int64_t count;
    const char* text;
  } cases[] = {
      {"format0", 0, -1, CBTDoc::kFileText},
      {"text", 256, -1, "ZEDA 1394 Tree Connection Fila"},
      {"longcount", 256, 0x7FFFFFFF, CBTDoc::kFileText},  // N beyond the file: refused before allocating
      {"onemore", 256, static_cast<std::int64_t>(FiveNodes().size()) + 1, CBTDoc::kFileText},
  };
  for (const Case& c : cases) {
    WriteTsf(folder / c.name, FiveNodes(), 0x8003, c.format, c.count, c.text);
    CBTDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(folder / c.name)) << c.name;
    EXPECT_EQ(doc.Root(), nullptr) << c.name;
  }
  // Nine bytes, less than the header. The temporary stream closes at the end of the statement, so
  // the data is in the file before it is opened.
  std::ofstream(folder / "short", std::ios::binary) << "ZEDA 1394";
  CBTDoc doc;
  EXPECT_FALSE(doc.OnOpenDocument(folder / "short"));
  EXPECT_FALSE(doc.OnOpenDocument(folder / "missing"));
}

// 0x0003 names node 3 but lacks the bit 0x8000, so the 3 is ignored and the root, node 4, is
// marked: the word becomes 0x8004.
TEST(BusTreeFile, OwnNodeBitClearMarksTheRoot) {
  testsupport::TestFolder folder;
  WriteTsf(folder / "t.tsf", FiveNodes(), 0x0003);
  CBTDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(folder / "t.tsf"));
  EXPECT_EQ(doc.OwnNodeWord(), 0x8004);
  EXPECT_EQ(doc.Selected(), doc.Root());
  EXPECT_EQ(doc.Root()->info->ownNode, 1);
}

void NoSleep(int) {}

TEST(BusTreeNewDocument, ReadsTheSelfIdsOfTheUnitAndSavesTreeFile) {
  testsupport::TestFolder folder;
  SimulatedDravoUnit::Settings settings;
  settings.ownNode = 0x8001;
  UnitGuard unit(folder / "unit", settings);
  const auto b = FiveNodes();
  std::ofstream(folder / "unit/selfid.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size() * 4));
  SetDeviceSleepFunction(NoSleep);
  auto previous = CBTDoc::SetResetPrompt([] { return 1; });
  // A tree file from an earlier run would let the existence check below pass without a save.
  std::filesystem::remove(CBTDoc::TreeFilePath());
  const std::string current = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  CBTDoc doc;
  const bool made = doc.OnNewDocument();
  // The current folder, prompt and sleep function are process-wide. They go back before the first
  // ASSERT, which on failure leaves the test at once and would pass the changes on to later tests.
  std::filesystem::current_path(current);
  CBTDoc::SetResetPrompt(previous);
  SetDeviceSleepFunction(nullptr);
  ASSERT_TRUE(made);
  EXPECT_EQ(doc.Buffer(), b);
  EXPECT_EQ(doc.OwnNodeWord(), 0x8001);  // register 0x5128
  EXPECT_EQ(doc.Selected()->info->phyId, 1);
  // "tree.tsf" lands in the user data folder, not in the current one.
  EXPECT_EQ(doc.Path(), platform::UserDataPath("tree.tsf"));
  EXPECT_TRUE(std::filesystem::exists(platform::UserDataPath("tree.tsf")));
  EXPECT_FALSE(std::filesystem::exists(folder / "tree.tsf"));
  CBTDoc back;
  ASSERT_TRUE(back.OnOpenDocument(platform::UserDataPath("tree.tsf")));
  EXPECT_EQ(back.OwnNodeWord(), 0x8001);
}

TEST(BusTreeNewDocument, CancelledPromptAndAbsentPipe) {
  CBTDoc::ResetPrompt previous = CBTDoc::SetResetPrompt([] { return 0; });
  CBTDoc cancelled;
  EXPECT_FALSE(cancelled.OnNewDocument());
  // No 1394 analyzer behind the driver: the pipe message, then an empty tree.
  CBTDoc::SetResetPrompt([] { return 1; });
  SetDeviceSleepFunction(NoSleep);
  testsupport::TestFolder folder;
  SimulatedDravoUnit absent(folder.path());  // no "dravo.ini": no unit
  DriverTransport* transport = SetDriverTransport(&absent);
  platform::RecordingMessageBoxes boxes;
  CBTDoc doc;
  EXPECT_TRUE(doc.OnNewDocument());
  // The transport in use is a local object, so the earlier one must be back before that object
  // goes away, and before an ASSERT can end the test.
  SetDriverTransport(transport);
  SetDeviceSleepFunction(nullptr);
  CBTDoc::SetResetPrompt(previous);
  ASSERT_FALSE(boxes.Shown().empty());
  EXPECT_EQ(boxes.Shown()[0].caption, "Failed opening PIPE00");
  EXPECT_EQ(boxes.Shown()[0].text, "hDev == INVALID_HANDLE_VALUE");
  EXPECT_EQ(doc.Root(), nullptr);
}

}  // namespace
