// The USB graphs of synthesised traces: legend keys, the percent windows,
// hiding rules per graph, RegisterGraphs and the tracetool graphs output.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CUsbTraceFile.h"
#include "graphs/CBUFrame.h"
#include "graphs/CBUView.h"
#include "graphs/usb/CTraceBUGraphManager.h"
#include "graphs/usb/CUsbBUGraphBuilders.h"
#include "graphs/usb/UsbGraphRegistration.h"
#include "search/CMaskedTests.h"
#include "search/CSearchableThing.h"
#include "search/CUsbSearchableThings.h"
#include "platform/core/File.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

// Writes the script as a synthetic trace, opens it and decodes its levels. The checks are EXPECTs
// because gtest's ASSERT macros need a function returning void. A failed open therefore comes back
// as null, and callers must test the pointer.
std::unique_ptr<CUsbTraceFile> Open(const std::string& name, const std::string& text) {
  const std::string path = testsupport::ProcessPath(name);
  std::string error;
  EXPECT_TRUE(WriteUsbSynthTrace(text, path, 0, &error)) << error;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  EXPECT_TRUE(doc != nullptr);
  if (doc) {
    DecodeUsbLevels(*doc, 1);
    // As a view showing the decoded levels leaves the store.
    doc->GetTraPool()->SetActiveLevels(doc->GetTraPool()->GetCompleteLevels());
  }
  return doc;
}

// A frame with the document's registered graphs, all computed.
struct Graphs {
  CBUFrame frame;
  explicit Graphs(CUsbTraceFile& doc) {
    frame.SetGraphManager(std::make_unique<CTraceBUGraphManager>(doc));
    RegisterGraphs(doc, frame);
  }
  // Gathers the graphs of every area, hidden ones too, and computes them in one call. A graph
  // added later is not included, so tests add extra graphs and set the range first.
  int ComputeAll() {
    GraphList all;
    for (const auto& a : frame.Areas())
      for (const auto& g : a->Graphs()) all.push_back(g.get());
    return frame.GetGraphManager()->Compute(all, 0);
  }
  // Returns the first match in area order, or null. Names can repeat: "Bus used Addr:1" stands
  // both in the shared device area and in its own area, and only the earlier one is reached.
  CBUGraph* Find(const std::string& name) {
    for (const auto& a : frame.Areas())
      for (const auto& g : a->Graphs())
        if (g->name == name) return g.get();
    return nullptr;
  }
};

std::vector<SampleExtent> Samples(const CBUGraph& g) {
  std::vector<SampleExtent> out;
  for (std::int64_t n = 0; n < g.GetSampleCount(); ++n) {
    SampleExtent e;
    g.GetExtent(n, e);
    out.push_back(e);
  }
  return out;
}

// Control and bulk traffic in frames of 1 ms on one channel (the gaps put
// every SOF 1 ms after the one before).
const char kTraffic[] =
    "speed fs\n"
    "SOF 1\n"                                          // 0
    "SETUP 1 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n"  // 1-3
    "IN 1 0\nDATA1 12 01 00 02\nACK\n"                 // 4-6
    "gap 971250ns\nSOF 2\n"                            // 7
    "OUT 2 1\nDATA0 01 02 03\nNAK\n"                   // 8-10
    "OUT 2 1\nDATA2 01\nACK\n"                         // 11-13
    "gap 976500ns\nSOF 3\n"                            // 14
    "IN 2 2\nMDATA 05 06\nACK\n"                       // 15-17
    "gap 986833ns\nSOF 4\n";                           // 18

// At speed 2, 669.9 ns is still a plain SE0, 670 to 2499 ns is a keep-alive and 3000 ns is a
// reset. At speed 1 the 1000 ns case stays plain, and at speed 0 even 3000 ns does.
TEST(UsbGraphs, Se0KeysByDurationAndSpeed) {
  struct Case {
    double ns;
    int speed;
    std::uint8_t key;
  } cases[] = {{500, 2, kKeySe0},   {669.9, 2, kKeySe0},  {670, 2, kKeyKeepAlive}, {1000, 2, kKeyKeepAlive},
               {2499, 2, kKeyKeepAlive}, {3000, 2, kKeyReset}, {1000, 1, kKeySe0}, {3000, 1, kKeyReset},
               {3000, 0, kKeySe0}};
  for (const Case& c : cases) EXPECT_EQ(ClassifySe0(c.ns, c.speed), c.key) << c.ns << " " << c.speed;
}

// Feeds Step one record at a time. Its times run in units of 10 ps, so 100000000 is 1 ms, while
// the busy time after them is in ns. A result of 1 means that out holds a sample. All steps share
// one state, so each block continues from the window the block before left open and cannot be
// moved on its own.
TEST(UsbGraphs, PercentWindows) {
  CUsbBUPercentUsedGraphBuilder builder;
  CPercentUsedState state;
  std::uint8_t out[kPercentSampleSize];
  // The first SOF starts the first window: no sample.
  EXPECT_EQ(CUsbBUPercentUsedGraphBuilder::Step(state, 0, 100000000, 100, kKeySof, out), 0);
  // Traffic inside the window only adds busy time.
  EXPECT_EQ(CUsbBUPercentUsedGraphBuilder::Step(state, 1, 110000000, 400, 6, out), 0);
  // The next SOF closes it: 500 ns busy of 1 ms = 0.05 % = 5 hundredths.
  ASSERT_EQ(CUsbBUPercentUsedGraphBuilder::Step(state, 2, 200000000, 100, kKeySof, out), 1);
  // The 500 ns are the opening SOF's 100 plus the traffic's 400; the closing SOF's 100 count for
  // the window it opens. The sample's item is the record that opened the window, hence 0 and not
  // 2.
  SampleExtent e;
  builder.GetSampleExtent(out, e);
  EXPECT_EQ(e.item, 0);
  EXPECT_DOUBLE_EQ(e.y, 5.0);
  EXPECT_EQ(e.key, kKeySof);
  EXPECT_NEAR(e.x, 1000000.0, 20);
  EXPECT_NEAR(e.width, 1000000.0, 20);

  // Without SOFs a window closes once 1.5 ms have passed, at the next record.
  EXPECT_EQ(CUsbBUPercentUsedGraphBuilder::Step(state, 3, 300000000, 50, 6, out), 0);
  // The window opened at 200000000. Record 3 comes 1.0 ms later and record 4 comes 1.6 ms later,
  // so only record 4 passes the limit.
  EXPECT_EQ(CUsbBUPercentUsedGraphBuilder::Step(state, 4, 360000000, 50, 6, out), 1);

  // A record at the window's own start closes a window of no width: no
  // sample, and the window moves on.
  EXPECT_EQ(CUsbBUPercentUsedGraphBuilder::Step(state, 5, 360000000, 50, kKeySof, out), 0);
  EXPECT_EQ(state.firstIndex, 5);

  // More busy time than the window's width stays a percentage (10000), not
  // a bus condition.
  EXPECT_EQ(CUsbBUPercentUsedGraphBuilder::Step(state, 6, 360000100, 5000, 6, out), 0);
  // The window is 200 units or 2 ns wide, but its busy time is 50 + 5000 = 5050 ns, so the
  // percentage has to be capped.
  ASSERT_EQ(CUsbBUPercentUsedGraphBuilder::Step(state, 7, 360000200, 10, kKeySof, out), 1);
  builder.GetSampleExtent(out, e);
  EXPECT_DOUBLE_EQ(e.y, 10000.0);
  EXPECT_EQ(e.key, kKeySof);

  // A bus condition: its own sample at the top, Suspend at the bottom.
  ASSERT_EQ(CUsbBUPercentUsedGraphBuilder::Step(state, 8, 400000000, 3000, kKeyReset, out), 1);
  builder.GetSampleExtent(out, e);
  EXPECT_EQ(e.key, kKeyReset);
  EXPECT_DOUBLE_EQ(e.y, 10000.0);
  // The value -1 means that no window is open after a bus condition. The Suspend below still
  // yields a sample, so a condition needs no open window.
  EXPECT_EQ(state.firstIndex, -1);
  ASSERT_EQ(CUsbBUPercentUsedGraphBuilder::Step(state, 9, 500000000, 3000, kKeySuspend, out), 1);
  builder.GetSampleExtent(out, e);
  EXPECT_DOUBLE_EQ(e.y, 0.0);
}

// The expected item numbers are those noted beside kTraffic. The packet graph keeps all 19
// packets, so there the sample index equals the item number.
TEST(UsbGraphs, SamplesOfTheThreeDefaultGraphs) {
  auto doc = Open("graphs-default.usb", kTraffic);
  ASSERT_TRUE(doc);
  Graphs g(*doc);
  ASSERT_EQ(g.ComputeAll(), 1);
  const CBUGraph* packets = g.Find("Packet length");
  const CBUGraph* data = g.Find("Data length");
  const CBUGraph* usage = g.Find("Bus usage");
  ASSERT_TRUE(packets && data && usage);
  EXPECT_EQ(packets->GetSampleCount(), 19);
  std::vector<SampleExtent> s = Samples(*packets);
  EXPECT_EQ(s[0].key, kKeySof);
  EXPECT_EQ(s[1].key, 4);   // SETUP
  EXPECT_EQ(s[3].key, 11);  // ACK
  // Packet lengths are in bits: 1 + 8 + 2 = 11 bytes, and 11 * 8 = 88.
  EXPECT_DOUBLE_EQ(s[2].y, 88.0);  // DATA0 of 8 bytes: PID, 8 bytes, CRC16
  // DATA0, DATA1, DATA0 and MDATA; not DATA2.
  std::vector<SampleExtent> d = Samples(*data);
  // The DATA2 at item 12 gives no sample. Here y counts payload bytes without PID and CRC, so item
  // 2 has 8 where the packet graph has 88.
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].item, 2);
  EXPECT_DOUBLE_EQ(d[0].y, 8.0);
  EXPECT_EQ(d[1].item, 5);
  EXPECT_DOUBLE_EQ(d[1].y, 4.0);
  EXPECT_EQ(d[1].key, 2);
  EXPECT_EQ(d[2].item, 9);
  EXPECT_EQ(d[3].item, 16);
  EXPECT_EQ(d[3].key, 0);
  // One sample per SOF but the first, each for the window it closes.
  std::vector<SampleExtent> u = Samples(*usage);
  // The SOFs at items 0, 7, 14 and 18 bound three windows. The one opened by item 18 is never
  // closed and leaves no sample.
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[0].item, 0);
  EXPECT_EQ(u[1].item, 7);
  EXPECT_EQ(u[2].item, 14);
  EXPECT_GT(u[0].y, 0.0);
  EXPECT_NEAR(u[0].width, 1000000.0, 30000.0);
}

// Options whose hiding rules hide SOF packets.
std::unique_ptr<CUsbDisplayOptions> HideSofs() {
  auto options = std::make_unique<CUsbDisplayOptions>();
  // Criteria may still be empty after construction, and the rule below is added through it, so it
  // is created here when needed.
  if (!options->Criteria) options->Criteria.reset(options->CreateSearchOptions());
  auto* list = new CMethodListCMM_BYTE;
  // 0xA5 is the full PID byte of a SOF: the code 0101 in the low half and its complement 1010 in
  // the high half.
  list->Add(new CMMBYTE(0xFF, 0xA5, 0));
  options->Criteria->AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, list));
  return options;
}

TEST(UsbGraphs, HidingSofsInOneGraphLeavesTheOtherGraphOfTheArea) {
  auto doc = Open("graphs-hide-sof.usb", kTraffic);
  ASSERT_TRUE(doc);
  Graphs g(*doc);
  CBUView& area = *g.frame.Areas()[0];
  const auto hide = HideSofs();
  ASSERT_NE(AddTraceGraph(area, 1, "Without SOFs", 0, 2, hide.get(), 1), nullptr);
  ASSERT_EQ(g.ComputeAll(), 1);
  EXPECT_EQ(g.Find("Packet length")->GetSampleCount(), 19);
  std::vector<SampleExtent> s = Samples(*g.Find("Without SOFs"));
  // 19 packets less 4 SOFs leave 15.
  ASSERT_EQ(s.size(), 15u);
  for (const SampleExtent& e : s) EXPECT_NE(e.key, kKeySof);
}

TEST(UsbGraphs, AHiddenTransactionDropsItsPackets) {
  auto doc = Open("graphs-hide-nak.usb", kTraffic);
  ASSERT_TRUE(doc);
  Graphs g(*doc);
  CUsbDisplayOptions hide;
  if (!hide.Criteria) hide.Criteria.reset(hide.CreateSearchOptions());
  // 10 is the PID code of NAK, binary 1010. The rule names only the handshake, yet the OUT token
  // at item 8 and the data at item 9 must disappear with it.
  hide.Criteria->AddSearchableThing(new CUsbTra0AckSearchableThing(-1, 10));
  ASSERT_NE(AddTraceGraph(*g.frame.Areas()[0], 1, "No NAK", 0, 2, &hide, 1), nullptr);
  ASSERT_EQ(g.ComputeAll(), 1);
  std::vector<SampleExtent> s = Samples(*g.Find("No NAK"));
  // 19 - 3 = 16; the OUT at items 11 to 13 ends in ACK and stays.
  ASSERT_EQ(s.size(), 16u);
  for (const SampleExtent& e : s) EXPECT_TRUE(e.item < 8 || e.item > 10) << e.item;
}

TEST(UsbGraphs, PerDeviceAreasKeepEachDevicesTraffic) {
  auto doc = Open("graphs-devices.usb", kTraffic);
  ASSERT_TRUE(doc);
  Graphs g(*doc);
  ASSERT_EQ(g.ComputeAll(), 1);
  const CBUGraph* all = g.Find("Bus usage");
  const CBUGraph* one = g.Find("Bus used Addr:1");
  const CBUGraph* two = g.Find("Bus used Addr:2");
  ASSERT_TRUE(all && one && two);
  std::vector<SampleExtent> a = Samples(*all), d1 = Samples(*one), d2 = Samples(*two);
  ASSERT_EQ(a.size(), 3u);
  // Each device graph has a sample for each closed window, even one without traffic of that
  // device, because the SOFs reach both graphs. Their busy time counts in both as well.
  ASSERT_EQ(d1.size(), 3u);
  ASSERT_EQ(d2.size(), 3u);
  // Frame 1 holds only device 1's traffic, frame 3 only device 2's.
  EXPECT_DOUBLE_EQ(d1[0].y, a[0].y);
  EXPECT_LT(d2[0].y, a[0].y);
  EXPECT_DOUBLE_EQ(d2[2].y, a[2].y);
  EXPECT_LT(d1[2].y, a[2].y);
}

}  // namespace

namespace {

// Adds the visibility to the title, so one comparison covers names, order and which areas start
// hidden.
std::vector<std::string> AreaTitles(const CBUFrame& frame) {
  std::vector<std::string> titles;
  for (const auto& a : frame.Areas()) titles.push_back(a->GetTitle() + (a->visible ? "" : " (hidden)"));
  return titles;
}

// This trace has a single device address and gets no per-device areas, unlike kTraffic with its
// addresses 1 and 2.
TEST(UsbGraphs, RegisterGraphsForOneChannel) {
  auto doc = Open("graphs-one-channel.usb", "speed fs\nSOF 1\nIN 1 1\nNAK\n");
  ASSERT_TRUE(doc);
  Graphs g(*doc);
  EXPECT_EQ(AreaTitles(g.frame),
            (std::vector<std::string>{"Packet length", "Data length (hidden)", "Bus usage"}));
  EXPECT_EQ(g.frame.ValueTypes().size(), 5u);
  EXPECT_EQ(g.frame.Builders().size(), 3u);
  const CBUGraph* usage = g.Find("Bus usage");
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->colour, MakeRgb(0, 155, 155));
  EXPECT_EQ(usage->style, 1);
  EXPECT_EQ(g.Find("Packet length")->style, 0);
  EXPECT_EQ(g.frame.Areas()[0]->xType->GetName(), "Time");
  EXPECT_EQ(g.frame.Areas()[0]->yType->GetUnits()[1].unit, "bytes");
  // The graphs' legends come from the display options.
  EXPECT_EQ(g.Find("Packet length")->GetBuilder()->GetLegend().size(), 25u);
  EXPECT_EQ(g.Find("Packet length")->GetBuilder()->GetLegend().back().name, "Error");
}

// Each channel adds its own set of areas after the shared ones. Both sets list both addresses,
// although device 1 talks only on channel 0 and device 3 only on channel 1, so the device list is
// not kept per channel.
TEST(UsbGraphs, RegisterGraphsForTwoChannels) {
  auto doc = Open("graphs-two-channels.usb",
                  "speed fs\nchannel 0\nSOF 1\nIN 1 1\nNAK\nchannel 1\nSOF 5\nIN 3 1\nNAK\nchannel 0\nIN 1 1\nNAK\n");
  ASSERT_TRUE(doc);
  // This is a bit mask, not a count: channels 0 and 1 give 1 + 2 = 3.
  ASSERT_EQ(doc->GetRecordedChannels(), 3u);
  Graphs g(*doc);
  EXPECT_EQ(AreaTitles(g.frame),
            (std::vector<std::string>{"Packet length", "Data length (hidden)", "Bus usage",
                                      "Packet length Ch:0 (hidden)", "Data length Ch:0 (hidden)",
                                      "Bus usage by device  Ch:0", "Bus used Ch:0 Addr:1 (hidden)",
                                      "Bus used Ch:0 Addr:3 (hidden)", "Packet length Ch:1 (hidden)",
                                      "Data length Ch:1 (hidden)", "Bus usage by device  Ch:1",
                                      "Bus used Ch:1 Addr:1 (hidden)", "Bus used Ch:1 Addr:3 (hidden)"}));
  const CBUView& shared = *g.frame.Areas()[2];
  ASSERT_EQ(shared.Graphs().size(), 2u);
  EXPECT_EQ(shared.Graphs()[0]->name, "Percent of bus used Ch:0");
  EXPECT_EQ(shared.Graphs()[1]->name, "Percent of bus used Ch:1");
  EXPECT_EQ(shared.Graphs()[0]->colour, GraphTableColour(0));
  EXPECT_EQ(g.Find("Data length Ch:0")->colour, GraphTableColour(1));
  EXPECT_EQ(g.Find("Data length Ch:1")->colour, GraphTableColour(2));
  // Each channel's graphs keep that channel's packets only.
  ASSERT_EQ(g.ComputeAll(), 1);
  // Channel 0 has a SOF and two IN/NAK pairs, the second after the switch back, making 5. Channel
  // 1 has a SOF and one pair.
  EXPECT_EQ(g.Find("Packet length Ch:0")->GetSampleCount(), 5);
  EXPECT_EQ(g.Find("Packet length Ch:1")->GetSampleCount(), 3);
}

// Runs the tool in process and replaces out with its normal output followed by its error output,
// so a message is found whichever stream it went to.
int RunTool(const std::vector<std::string>& args, std::string& out) {
  std::ostringstream o, e;
  const int rc = RunTraceTool(args, o, e);
  out = o.str() + e.str();
  return rc;
}

TEST(UsbGraphs, TracetoolPrintsEveryGraphWithItsSamples) {
  const std::string path = testsupport::ProcessPath("graphs-tool.usb");
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(kTraffic, path, 0, &error)) << error;
  std::string out;
  ASSERT_EQ(RunTool({"graphs", path}, out), 0) << out;
  std::istringstream lines(out);
  std::string line;
  std::vector<std::string> graphs;
  while (std::getline(lines, line))
    if (line.rfind("graph\t", 0) == 0) graphs.push_back(line);
  // The columns start with the area and the graph and end with the sample count. Each device graph
  // is listed twice, under the shared area and under its own. The space ending "Bus usage by
  // device " belongs to the title and must stay in the expected text.
  EXPECT_EQ(graphs, (std::vector<std::string>{
                        "graph\tPacket length\tPacket length\tPacket length over time\t19",
                        "graph\tData length\tData length\tData length over time\t4",
                        "graph\tBus usage\tBus usage\tPercent of bus used\t3",
                        "graph\tBus usage by device \tBus used Addr:1\tPercent of bus used\t3",
                        "graph\tBus usage by device \tBus used Addr:2\tPercent of bus used\t3",
                        "graph\tBus used Addr:1\tBus used Addr:1\tPercent of bus used\t3",
                        "graph\tBus used Addr:2\tBus used Addr:2\tPercent of bus used\t3"}));
  // The data packet of frame 2: item, x, width, y, key.
  EXPECT_NE(out.find("\n9\t1006833.330\t4916.660\t3.000\t3\n"), std::string::npos) << out;

  const std::string png = testsupport::ProcessPath("graphs.png");
  ASSERT_EQ(RunTool({"graphs", path, "--png", png, "--size", "640x480"}, out), 0);
  platform::File file(png, platform::File::modeRead);
  // Zeroed so that a file shorter than eight bytes fails the comparison below.
  std::uint8_t head[8] = {};
  file.Read(head, 8);
  EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);

  // Exit code 2 means a wrong command line, here a missing trace name or a zero width. Code 1
  // means that a well-formed command failed, here on a trace that does not exist.
  EXPECT_EQ(RunTool({"graphs"}, out), 2);
  EXPECT_EQ(RunTool({"graphs", path, "--size", "0x5"}, out), 2);
  EXPECT_EQ(RunTool({"graphs", testsupport::ProcessPath("none.usb")}, out), 1);
}

// The picture of "graphs --png" and the PDF file of "graph-save" replace an
// old file only once whole: a read-only target or a full disk keeps it, and
// the tool fails saying why.
TEST(UsbGraphs, TracetoolPicturesKeepAnOldFileTheyCannotReplace) {
  const std::string path = testsupport::ProcessPath("graphs-kept.usb");
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(kTraffic, path, 0, &error)) << error;
  testsupport::TestFolder folder;
  std::string out;
  const std::string pdf = folder / "graphs.pdf";
  // A plain run first proves that the command can write a PDF, so the failures expected below come
  // from the blocked target.
  ASSERT_EQ(RunTool({"graph-save", path, "-o", pdf}, out), 0) << out;
  platform::File file(pdf, platform::File::modeRead);
  char head[5] = {};
  file.Read(head, 5);
  EXPECT_EQ(std::string(head, 5), "%PDF-");
  struct Case {
    std::vector<std::string> args;
    std::string target;
  };
  const Case cases[] = {{{"graphs", path, "--png", folder / "kept.png"}, folder / "kept.png"},
                        {{"graph-save", path, "-o", folder / "kept.pdf"}, folder / "kept.pdf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // The callback ignores which obstacle is in place, because the tool must fail with 1 for each
    // of them. It returns the tool's output so that the helper can examine it.
    testsupport::ExpectOldFileKept(c.target, [&](testsupport::WriteObstacle) {
      EXPECT_EQ(RunTool(c.args, out), 1);
      return out;
    });
  }
}

}  // namespace

namespace {

// The steps are ordered: the trigger and the marker go into the document before the graphs are
// built, the range is set before computing, and the markers are rebuilt once the samples exist.
TEST(UsbGraphs, TriggerAndUserMarkers) {
  auto doc = Open("graphs-markers.usb", kTraffic);
  ASSERT_TRUE(doc);
  doc->GetHeader()->SetI32(TraceHeaderField::kTriggerItem, 2);
  doc->GetMarkerList().SetMarker(MakeItemId(0, 9), "first\r\nsecond", 1);
  Graphs g(*doc);
  // The unchecked cast is valid because the constructor of Graphs installed exactly this manager
  // type.
  auto* manager = static_cast<CTraceBUGraphManager*>(g.frame.GetGraphManager());
  manager->SetRange(7, 18);
  ASSERT_EQ(g.ComputeAll(), 1);
  CBUView& area = *g.frame.Areas()[0];
  area.RebuildMarkers();
  const auto& markers = area.Markers().Markers();
  ASSERT_EQ(markers.size(), 2u);
  const CBUGraph& graph = *area.Graphs()[0];
  // The trigger lies before the range: drawn at the graph's minimum x.
  EXPECT_EQ(markers[0].name, "Trigger");
  EXPECT_EQ(markers[0].colour, 0xFF0000u);
  EXPECT_DOUBLE_EQ(markers[0].x, graph.MinX());
  EXPECT_EQ(markers[1].name, "first second");
  EXPECT_EQ(markers[1].item, static_cast<std::int32_t>(MakeItemId(0, 9)));
  EXPECT_GT(markers[1].x, graph.MinX());
  // The range's own samples only.
  EXPECT_EQ(graph.GetSampleCount(), 12);
}

}  // namespace

namespace {

TEST(UsbGraphs, AnErroredDataPacketHasTheErrorKey) {
  auto doc = Open("graphs-error.usb", "speed fs\nSOF 1\nOUT 1 1\nDATA0 01 02 crc16=0x1234\nACK\nOUT 1 1\nDATA1 01\nACK\n");
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->GetErrorTypesAt(MakeItemId(0, 2), 0xFFFFFFFFu), 0u);
  // The second argument masks the error types, so with no bit set even the bad packet reports
  // none.
  EXPECT_EQ(doc->GetErrorTypesAt(MakeItemId(0, 2), 0), 0u);
  EXPECT_EQ(doc->GetErrorTypesAt(MakeItemId(0, 5), 0xFFFFFFFFu), 0u);
  Graphs g(*doc);
  ASSERT_EQ(g.ComputeAll(), 1);
  std::vector<SampleExtent> d = Samples(*g.Find("Data length"));
  ASSERT_EQ(d.size(), 2u);
  // The error key replaces the key of the data PID, but the sample itself stays in the graph.
  EXPECT_EQ(d[0].key, kKeyError);
  EXPECT_EQ(d[1].key, 2);
  EXPECT_EQ(Samples(*g.Find("Packet length"))[2].key, kKeyError);
}

}  // namespace
