// The real-time statistics: the manager's ticks and idle samples, the
// builders' values, the accumulation form, a trace played back as a unit
// (checked against tshark's count of the same packets), tracetool rtstats,
// and the real-time frame started and stopped by its bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QToolBar>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "documents/CUsbTraceFile.h"
#include "graphs/CBUFrame.h"
#include "graphs/CBUGraph.h"
#include "graphs/CRTView.h"
#include "graphs/GraphIds.h"
#include "graphs/usb/CAnalyzerRTGraphManager.h"
#include "graphs/usb/CTraceBUFrame.h"
#include "graphs/usb/TracePlaybackCounters.h"
#include "graphs/draw/GraphDraw.h"
#include "platform/ui/QtSupport.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

// A unit whose counters and frame counter the test sets before each tick.
class FakeUnit : public RTCounterSource {
 public:
  int GetChannelCount() override { return channels; }
  void ReadCounters() override { ++reads; }
  std::uint32_t GetCounter(int type, int channel) override {
    // Through the tag check, as a board answers.
    const std::uint32_t word = (static_cast<std::uint32_t>(tag[channel][type]) << 27) | value[channel][type];
    return DecodeCounterWord(word, type);
  }
  int GetChannelSpeed(int channel) override { return speed[channel]; }
  double FramesToSeconds(std::uint32_t frames) override { return frames * secondsPerFrame; }
  void Set(int channel, std::uint32_t frames, std::uint32_t busBytes, std::uint32_t packets, std::uint32_t payload) {
    value[channel][0] = frames;
    value[channel][1] = busBytes;
    value[channel][2] = packets;
    value[channel][3] = payload;
  }
  int channels = 1;
  int reads = 0;
  int speed[2] = {1, 1};
  double secondsPerFrame = 0.000125;
  std::uint32_t value[2][4] = {};
  int tag[2][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}};
};

struct Statistics {
  FakeUnit unit;
  std::uint32_t tick = 1000;
  CBUFrame frame;
  CAnalyzerRTGraphManager* manager = nullptr;
  GraphList graphs;
  explicit Statistics(int channels = 1) {
    unit.channels = channels;
    auto m = std::make_unique<CAnalyzerRTGraphManager>(&unit, [this] { return tick; });
    manager = m.get();
    frame.SetGraphManager(std::move(m));
    SetUpRealTimeGraphs(frame, channels, 1, 2);
    for (const auto& a : frame.Areas())
      for (const auto& g : a->Graphs()) graphs.push_back(g.get());
  }
  // The last sample of the graph named.
  RTSample Last(const std::string& name) {
    for (CBUGraph* g : graphs)
      if (g->name == name && g->GetSampleCount() > 0) {
        SampleExtent e;
        g->GetExtent(g->GetSampleCount() - 1, e);
        return {e.x, e.y};
      }
    ADD_FAILURE() << "no samples in " << name;
    return {0, 0};
  }
};

TEST(RealTime, SetUpMakesThreeStripsWithAGraphPerChannel) {
  Statistics s(2);
  ASSERT_EQ(s.frame.Areas().size(), 3u);
  std::vector<std::string> titles;
  for (const auto& a : s.frame.Areas()) {
    titles.push_back(a->GetTitle());
    ASSERT_NE(dynamic_cast<CRTViewStripe*>(a.get()), nullptr);
    EXPECT_EQ(static_cast<CRTViewStripe*>(a.get())->windowWidth, 10000);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Data Packet Count Ch. 0 && Data Packet Count Ch. 1",
                                              "Data Payload Throughput Ch. 0 && Data Payload Throughput Ch. 1",
                                              "Bus Usage Ch. 0 && Bus Usage Ch. 1"}));
  EXPECT_EQ(s.manager->GetSampleCapacity(*s.graphs.front()->GetBuilder()), 1000);
}

TEST(RealTime, TicksGiveRatesAndIdleSamplesMarkGaps) {
  Statistics s;
  s.unit.Set(0, 100, 0, 0, 0);
  ASSERT_EQ(s.manager->Start(), 1);
  // First tick after the start: time 0, normal samples at x = 0.
  s.unit.Set(0, 900, 150000, 40, 4000);
  s.tick += 100;
  ASSERT_EQ(s.manager->Compute(s.graphs, 2), 1);
  EXPECT_DOUBLE_EQ(s.Last("Data Packet Count Ch. 0").x, 0.0);
  EXPECT_DOUBLE_EQ(s.Last("Data Packet Count Ch. 0").y, 40 / 0.1);
  EXPECT_DOUBLE_EQ(s.Last("Data Payload Throughput Ch. 0").y, 4000 / 0.1);
  // Full speed, 150000 bus bytes in 800 frames: just under 100 %.
  const double usage = s.Last("Bus Usage Ch. 0").y;
  EXPECT_DOUBLE_EQ(usage, 6.66666666666e-7 * 150000 * 10000 / 0.1);
  EXPECT_LT(usage, 10000);
  EXPECT_GT(usage, 9999);

  // The next tick advances by the frames counted (0.1 s).
  s.unit.Set(0, 1700, 0, 10, 0);
  s.tick += 100;
  ASSERT_EQ(s.manager->Compute(s.graphs, 0), 1);
  EXPECT_DOUBLE_EQ(s.Last("Data Packet Count Ch. 0").x, 100.0);

  // A tick 1500 ms later: time moves by 1.5 s and every graph goes idle.
  s.unit.Set(0, 3000, 5, 5, 5);
  s.tick += 1500;
  ASSERT_EQ(s.manager->Compute(s.graphs, 0), 1);
  for (CBUGraph* g : s.graphs) {
    SampleExtent e;
    g->GetExtent(g->GetSampleCount() - 1, e);
    EXPECT_DOUBLE_EQ(e.x, 1600.0) << g->name;
    EXPECT_EQ(e.y, kIdleSampleY) << g->name;
  }
  // A restart without a reset: the first tick marks the gap.
  ASSERT_EQ(s.manager->Start(), 1);
  s.unit.Set(0, 3800, 5, 5, 5);
  s.tick += 100;
  ASSERT_EQ(s.manager->Compute(s.graphs, 2), 1);
  EXPECT_EQ(s.Last("Bus Usage Ch. 0").y, kIdleSampleY);
  // After a reset the first tick is a normal sample at x = 0 again.
  s.manager->ResetTime();
  s.unit.Set(0, 4600, 5, 5, 5);
  s.tick += 100;
  ASSERT_EQ(s.manager->Compute(s.graphs, 0), 1);
  EXPECT_DOUBLE_EQ(s.Last("Bus Usage Ch. 0").x, 0.0);
  EXPECT_NE(s.Last("Bus Usage Ch. 0").y, kIdleSampleY);
}

TEST(RealTime, TicksThatMeasureNoTimeWriteIdleSamplesNeverInfinity) {
  struct Case {
    const char* what;
    bool board;
    double secondsPerFrame;
    bool stall;
  } cases[] = {{"no board", false, 0.000125, false},
               {"no frame counter", true, 0.0, false},
               {"stalled counter", true, 0.000125, true}};
  for (const Case& c : cases) {
    Statistics s;
    s.unit.secondsPerFrame = c.secondsPerFrame;
    if (!c.board) s.manager->SetSource(nullptr);
    s.unit.Set(0, 100, 0, 0, 0);
    s.manager->Start();
    s.tick += 100;
    s.manager->Compute(s.graphs, 0);  // time starts at 0
    for (int i = 0; i < 3; ++i) {
      s.unit.Set(0, c.stall ? 100 : 100 + 800 * (i + 1), 1000, 10, 100);
      s.tick += 100;
      ASSERT_EQ(s.manager->Compute(s.graphs, 0), 1) << c.what;
      for (CBUGraph* g : s.graphs) {
        SampleExtent e;
        g->GetExtent(g->GetSampleCount() - 1, e);
        EXPECT_TRUE(std::isfinite(e.y)) << c.what;
        EXPECT_EQ(e.y, kIdleSampleY) << c.what << " " << g->name;
      }
    }
    // The time still follows the clock.
    EXPECT_NEAR(s.manager->StatisticsTime(), 0.3, 1e-9) << c.what;
  }
}

TEST(RealTime, EqualReadingsAtOnceCountAsOneSecondAndWrongTagsAsZero) {
  EXPECT_EQ(FrameCounterDelta(500, 500), 8000);
  EXPECT_EQ(FrameCounterDelta(7990, 10), 20);
  EXPECT_EQ(FrameCounterDelta(10, 7990), 7980);
  EXPECT_EQ(DecodeCounterWord((2u << 27) | 1234, 2), 1234u);
  EXPECT_EQ(DecodeCounterWord((3u << 27) | 1234, 2), 0u);
  Statistics s;
  s.unit.Set(0, 100, 0, 0, 0);
  s.manager->Start();
  s.unit.Set(0, 100, 0, 8000, 0);
  s.unit.tag[0][2] = 5;  // a word of another type: read as 0
  ASSERT_EQ(s.manager->Compute(s.graphs, 0), 1);
  EXPECT_EQ(s.manager->FrameDelta(), 8000);
  EXPECT_DOUBLE_EQ(s.Last("Data Packet Count Ch. 0").y, 0.0);
}

// The columns of the first strip's band (the top third of a picture of
// three strips) that hold a pixel of the colour, and the most such pixels
// in one column.
struct ColourColumns {
  int columns = 0;
  int longestGap = 0;  // the widest run of empty columns between two coloured ones
  int tallest = 0;
};
ColourColumns CountColour(const QImage& image, QRgb colour) {
  ColourColumns c;
  int lastColoured = -1;
  for (int x = 0; x < image.width(); ++x) {
    int n = 0;
    for (int y = 0; y < image.height() / 3; ++y) n += image.pixel(x, y) == colour ? 1 : 0;
    if (n == 0) continue;
    ++c.columns;
    if (lastColoured >= 0) c.longestGap = std::max(c.longestGap, x - lastColoured - 1);
    lastColoured = x;
    c.tallest = std::max(c.tallest, n);
  }
  return c;
}

// A live strip draws its statistics as curves: the samples of one graph are
// joined, an idle sample (here a tick 1.5 s late) breaks the line, and an
// "Area" graph fills down to its baseline.
TEST(RealTimeStrip, SamplesAreJoinedIdleOnesBreakTheLineAndAreasFill) {
  platform::EnsureQtApplication();
  Statistics s;
  for (const auto& a : s.frame.Areas()) a->SetLive(true);
  CBUGraph* packets = s.graphs.front();
  ASSERT_EQ(packets->name, "Data Packet Count Ch. 0");
  packets->colour = 0x0000FF;
  ASSERT_EQ(s.manager->Start(), 1);
  std::uint32_t frames = 0;
  auto tick = [&](std::uint32_t ms, std::uint32_t count) {
    frames += 800;
    s.unit.Set(0, frames, 1000, count, 100);
    s.tick += ms;
    ASSERT_EQ(s.manager->Compute(s.graphs, 0), 1);
  };
  // 2 s of a zigzag, a gap, 2 s more.
  for (int i = 0; i < 20; ++i) tick(100, i % 2 == 0 ? 10 : 40);
  tick(1500, 10);
  for (int i = 0; i < 20; ++i) tick(100, i % 2 == 0 ? 10 : 40);
  auto render = [&] {
    for (const auto& a : s.frame.Areas()) static_cast<CRTViewStripe*>(a.get())->OnRefresh();
    return RenderFrame(s.frame, 1000, 600, GraphViewLook{});
  };
  const QRgb red = qRgb(255, 0, 0);
  const ColourColumns line = CountColour(render(), red);
  // 5.5 s of a 10 s window on a plot of more than 900 pixels: the two runs
  // are drawn through every column, the 1.6 s without samples stays empty.
  EXPECT_GT(line.columns, 300);
  EXPECT_GT(line.longestGap, 100);
  EXPECT_LT(line.longestGap, 200);

  packets->style = kStyleArea;
  const ColourColumns area = CountColour(render(), red);
  EXPECT_GT(area.columns, 300);
  EXPECT_GT(area.longestGap, 100);
  // Filled from the baseline: a column holds far more than a line's pixels.
  EXPECT_GT(area.tallest, 3 * line.tallest / 2);
  EXPECT_GT(area.tallest, 40);
}

// An area of several graphs without a title of its own names them on its
// title line, each with a sample of its colour.
TEST(RealTimeStrip, TheTitleLineShowsEachGraphsColour) {
  platform::EnsureQtApplication();
  Statistics s(2);
  CBUView& area = *s.frame.Areas().front();
  ASSERT_EQ(area.Graphs().size(), 2u);
  area.Graphs()[0]->colour = 0x0000FF;
  area.Graphs()[1]->colour = 0xFF0000;
  const QImage image = RenderFrame(s.frame, 1000, 600, GraphViewLook{});
  // The title line: above the plot of the first strip.
  int red = 0, blue = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < image.width(); ++x) {
      red += image.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
      blue += image.pixel(x, y) == qRgb(0, 0, 255) ? 1 : 0;
    }
  EXPECT_GT(red, 4);
  EXPECT_GT(blue, 4);
}

TEST(RealTime, AccumulationTotalsAndTheirText) {
  FakeUnit unit;
  unit.channels = 2;
  CRTAccumulation form(2);
  form.Restart(100);
  unit.Set(0, 0, 1234567, 3, 7);
  unit.Set(1, 0, 1, 2, 3);
  form.AddCounters(unit);
  EXPECT_EQ(form.FieldText(kIdcRtTotalBytes0, 100), "00,001,234,567");
  EXPECT_EQ(form.FieldText(kIdcRtDataPackets1, 100), "00,000,000,002");
  EXPECT_EQ(form.FieldText(kIdcRtTimeFromStart, 100 + 3723), "01 : 02 : 03");
  EXPECT_EQ(CRTAccumulation::FormatTotal(4294967294u), "04,294,967,294");
  // Passing 0xFFFFFFFF sticks at "OVERFLOW" until Restart.
  form.busBytes[0] = 0xFFFFFFF0u;
  unit.Set(0, 0, 0x20, 0, 0);
  form.AddCounters(unit);
  EXPECT_EQ(form.FieldText(kIdcRtTotalBytes0, 100), "OVERFLOW");
  unit.Set(0, 0, 0, 0, 0);
  form.AddCounters(unit);
  EXPECT_EQ(form.FieldText(kIdcRtTotalBytes0, 100), "OVERFLOW");
  form.Restart(200);
  EXPECT_EQ(form.FieldText(kIdcRtTotalBytes0, 200), "00,000,000,000");
}

// ---- a trace played back as a unit -------------------------------------------

const char kTraffic[] =
    "speed fs\n"
    "SOF 1\nOUT 1 1\nDATA0 01 02 03 04\nACK\n"
    "gap 50ms\nIN 1 2\nDATA1 05 06\nACK\n"
    "gap 120ms\nSOF 2\nIN 1 2\nDATA0 07 08 09\nNAK\n"
    "channel 1\nSETUP 0 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n";

std::string WriteTrace(const std::string& name) {
  const std::string path = testsupport::ProcessPath(name);
  std::string error;
  EXPECT_TRUE(WriteUsbSynthTrace(kTraffic, path, 0, &error)) << error;
  return path;
}

int RunTool(const std::vector<std::string>& args, std::string& out) {
  std::ostringstream o, e;
  const int rc = RunTraceTool(args, o, e);
  out = o.str() + e.str();
  return rc;
}

TEST(RealTime, APlayedBackTraceCountsItsDataPacketsPerInterval) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(WriteTrace("rt-playback.usb"));
  ASSERT_TRUE(doc);
  double clock = 0;
  TracePlaybackCounters unit(*doc, [&clock] { return clock; });
  EXPECT_EQ(unit.GetChannelCount(), 2);
  EXPECT_EQ(unit.TotalDataPackets(0), 3u);
  EXPECT_EQ(unit.TotalDataBytes(0), 9u);
  EXPECT_EQ(unit.TotalDataPackets(1), 1u);
  EXPECT_EQ(unit.TotalDataBytes(1), 8u);
  clock = 10;
  unit.ReadCounters();
  EXPECT_EQ(unit.GetCounter(kCounterDataPackets, 0), 1u);
  EXPECT_EQ(unit.GetCounter(kCounterPayloadBytes, 0), 4u);
  // SOF, OUT, DATA0 and ACK from PID to CRC: 3 + 3 + 7 + 1.
  EXPECT_EQ(unit.GetCounter(kCounterBusBytes, 0), 14u);
  EXPECT_EQ(unit.GetCounter(kCounterFrames, 0), 80u);
  // The next read counts only what came since.
  clock = 60;
  unit.ReadCounters();
  EXPECT_EQ(unit.GetCounter(kCounterDataPackets, 0), 1u);
  EXPECT_EQ(unit.GetCounter(kCounterPayloadBytes, 0), 2u);
  clock = 1100;
  unit.ReadCounters();
  EXPECT_EQ(unit.GetCounter(kCounterFrames, 0), 800u);  // 8800 mod 8000
  EXPECT_TRUE(unit.AllCounted());
}

TEST(RealTime, TracetoolRtstatsPrintsSamplesAndTheForm) {
  const std::string path = WriteTrace("rt-tool.usb");
  std::string out;
  ASSERT_EQ(RunTool({"rtstats", path}, out), 0) << out;
  EXPECT_NE(out.find("0.000\tData Packet Count Ch. 0\t0.000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("100.000\tData Packet Count Ch. 0\t20.000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("200.000\tData Payload Throughput Ch. 1\t80.000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n34060\t00,000,000,003\n34061\t00,000,000,001\n34062\t"), std::string::npos) << out;
  EXPECT_NE(out.find("\n34064\t00,000,000,009\n34065\t00,000,000,008\n34066\t00 : 00 : 00\n"), std::string::npos)
      << out;
  // One tick per interval until the last packet (170 ms) is counted.
  ASSERT_EQ(RunTool({"rtstats", path, "--interval", "50"}, out), 0) << out;
  EXPECT_NE(out.find("200.000\tBus Usage Ch. 0\t"), std::string::npos) << out;
  EXPECT_EQ(out.find("250.000\t"), std::string::npos) << out;
  EXPECT_EQ(RunTool({"rtstats", path, "--interval", "0"}, out), 2);
  EXPECT_EQ(RunTool({"rtstats", path, "--interval", "x"}, out), 2);
  EXPECT_EQ(RunTool({"rtstats"}, out), 2);
  EXPECT_EQ(RunTool({"rtstats", testsupport::ProcessPath("none.usb")}, out), 1);
}

// The same packets as a USB link-layer capture (pcap, link type 288).
void PutLe(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Crc16(const std::string& data) {
  std::uint16_t crc = 0xFFFF;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  crc ^= 0xFFFF;
  return std::string{static_cast<char>(crc & 0xFF), static_cast<char>(crc >> 8)};
}

TEST(RealTime, RtstatsTotalsEqualWhatTsharkCountsInTheCapture) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  testsupport::TestFolder folder;
  std::string synth = "speed hs\n", capture;
  PutLe(capture, 0xA1B2C3D4, 4);
  PutLe(capture, 2, 2);
  PutLe(capture, 4, 2);
  PutLe(capture, 0, 8);
  PutLe(capture, 65535, 4);
  PutLe(capture, 288, 4);
  int frame = 0;
  const auto add = [&](const std::string& packet) {
    PutLe(capture, 1, 4);
    PutLe(capture, static_cast<std::uint32_t>(frame++), 4);
    PutLe(capture, packet.size(), 4);
    PutLe(capture, packet.size(), 4);
    capture += packet;
  };
  const char* const names[] = {"DATA0", "DATA1", "DATA2", "MDATA"};
  const unsigned char pids[] = {0xC3, 0x4B, 0x87, 0x0F};
  std::uint32_t seed = 12345;
  for (int i = 0; i < 60; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int kind = static_cast<int>((seed >> 16) % 4);
    const int length = static_cast<int>((seed >> 8) % 65);
    synth += "gap 20us\nOUT 3 1\n";
    add(std::string("\xE1\x03\x08", 3));
    synth += names[kind];
    std::string payload;
    for (int b = 0; b < length; ++b) {
      const int value = (i * 7 + b) & 0xFF;
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", value);
      synth += hex;
      payload += static_cast<char>(value);
    }
    synth += "\nACK\n";
    add(std::string(1, static_cast<char>(pids[kind])) + payload + Crc16(payload));
    add(std::string("\xD2", 1));
    if (i % 10 == 9) {
      synth += "gap 3ms\n";
    }
  }
  const std::string trace = folder / "generated.usb";
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(synth, trace, 0, &error)) << error;
  {
    std::ofstream out(folder / "generated.pcap", std::ios::binary);
    out << capture;
  }
  std::string out;
  ASSERT_EQ(RunTool({"rtstats", trace}, out), 0) << out;
  unsigned long packets = 0, bytes = 0;
  const std::size_t p = out.find("\n34060\t"), d = out.find("\n34064\t");
  ASSERT_NE(p, std::string::npos);
  ASSERT_NE(d, std::string::npos);
  std::string digits;
  for (char c : out.substr(p + 7, 14)) if (c != ',') digits += c;
  packets = std::stoul(digits);
  digits.clear();
  for (char c : out.substr(d + 7, 14)) if (c != ',') digits += c;
  bytes = std::stoul(digits);

  const std::string listing = folder / "tshark.txt";
  const std::string command = "tshark -r '" + folder / "generated.pcap" +
                              "' -Y 'usbll.pid == 0xc3 || usbll.pid == 0x4b || usbll.pid == 0x87 || usbll.pid == 0x0f'"
                              " -T fields -e frame.len > '" + listing + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(listing);
  unsigned long tsharkPackets = 0, tsharkBytes = 0;
  for (unsigned long length; in >> length;) {
    ++tsharkPackets;
    tsharkBytes += length - 3;  // PID and CRC16 around the data
  }
  EXPECT_EQ(tsharkPackets, 60u);
  EXPECT_EQ(packets, tsharkPackets);
  EXPECT_EQ(bytes, tsharkBytes);
}

// ---- the frame and its bar ---------------------------------------------------

TEST(RealTimeFrame, HidingTheBarStopsAndShowingRestartsButNotAfterAUserStop) {
  platform::EnsureQtApplication();
  FakeUnit unit;
  std::uint32_t tick = 0;
  auto* frame = new CAnalyzerRTFrame("RT");
  frame->SetUp(&unit, 1, [&tick] { return tick; }, 1, 2);
  int starts = 0, stops = 0;
  frame->Manager()->startStatistics = [&starts] { return ++starts, 1; };
  frame->Manager()->stopStatistics = [&stops] { ++stops; };
  CBUBar bar(frame);
  bar.resize(600, 400);
  bar.show();
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(frame->HasLiveArea());
  EXPECT_TRUE(frame->IsTimerRunning());
  bar.hide();
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(frame->HasLiveArea());
  EXPECT_FALSE(frame->IsTimerRunning());
  bar.show();
  EXPECT_EQ(starts, 2);
  EXPECT_TRUE(frame->IsTimerRunning());
  // The user stops the statistics: hiding and showing leave them stopped.
  frame->RunCommand(graphcmd::kStopStatistics);
  EXPECT_FALSE(frame->IsTimerRunning());
  bar.hide();
  bar.show();
  EXPECT_EQ(starts, 2);
  EXPECT_FALSE(frame->IsTimerRunning());
  // Start again by command; a refresh feeds the strips and the form.
  frame->RunCommand(graphcmd::kStartStatistics);
  EXPECT_TRUE(frame->IsTimerRunning());
  unit.Set(0, 800, 100, 1234567, 5);
  tick += 100;
  frame->Refresh();
  EXPECT_EQ(frame->Form()->FieldText(kIdcRtDataPackets0), "00,001,234,567");
  auto* field = frame->Form()->findChild<QLabel*>("34060");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text().toStdString(), "00,001,234,567");
  // The toolbar of the real-time frame has no "Select range".
  EXPECT_FALSE(frame->ToolBar()->actions().contains(frame->Action(graphcmd::kSelectRange)));

  // An area hidden while live gets an idle sample at once, so that its
  // lines break over the time it was hidden; the shown areas go on.
  auto lastY = [](const CBUView& area) {
    const CBUGraph& g = *area.Graphs().front();
    SampleExtent e;
    g.GetExtent(g.GetSampleCount() - 1, e);
    return e.y;
  };
  // The counters read then still count in the form's totals.
  unit.Set(0, 1600, 200, 100, 10);
  tick += 100;
  frame->RunCommand(8001);
  ASSERT_FALSE(frame->Model().Areas()[0]->visible);
  EXPECT_EQ(lastY(*frame->Model().Areas()[0]), kIdleSampleY);
  EXPECT_NE(lastY(*frame->Model().Areas()[1]), kIdleSampleY);
  EXPECT_EQ(field->text().toStdString(), "00,001,234,667");
}

}  // namespace
