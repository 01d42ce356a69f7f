// The rows a generator script opens as: packet times and frame numbers,
// data limits, suspend, frame-aware expectation rows, and the control rows
// with their texts.
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "generator/CGenControlItem.h"
#include "generator/CUsbGenFile.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"

using namespace gen;

namespace {

struct Loaded {
  testsupport::TestFolder dir;
  CUsbGenFile doc;
  bool ok = false;
  explicit Loaded(const std::string& script, bool frameAware = false) {
    std::ofstream(dir / "a.utg", std::ios::binary) << script;
    doc.SetFrameAware(frameAware);
    ok = doc.BuildRowsFromScript(dir / "a.utg");
  }
  const std::vector<std::uint8_t>& Row(std::uint32_t i) { return doc.Records().Record(i); }
  // Time stamp in nanoseconds (kept in 60 MHz ticks: 16.67 ns steps).
  double Time(std::uint32_t i) {
    const std::uint8_t* r = Row(i).data();
    const std::uint64_t ticks = static_cast<std::uint64_t>(r[4] | (r[5] << 8));
    const std::uint32_t word = static_cast<std::uint32_t>(r[6] | (r[7] << 8) | (r[8] << 16)) | (std::uint32_t{r[9]} << 24);
    const std::uint64_t total = (word & 0x7FFFF) * 60000000ull + (word >> 19) * 7500ull + ticks;
    return static_cast<double>(total) * 1000.0 / 60.0;
  }
  std::string FirstError() { return doc.Errors().empty() ? std::string() : doc.Errors()[0].message; }
};

std::uint8_t Reverse(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

// The 11-bit frame number of an SOF row, from wire order.
int FrameNumber(const std::vector<std::uint8_t>& sof) {
  const int low = Reverse(sof[11]);
  const int high = Reverse(static_cast<std::uint8_t>(sof[12] & 0xE0)) & 0x07;
  return low | (high << 8);
}

std::string Bytes(int count) {
  std::string text = "(";
  for (int i = 0; i < count; ++i) text += "5A ";
  return text + ")";
}

}  // namespace

TEST(GenRows, FrameNumbersByMicroframeAndWrap) {
  std::string script = "file_speed=HIGH\n";
  for (int i = 0; i < 9; ++i) script += "frame=AUTO\n";
  script += "frame=2047\nframe=AUTO\n";
  Loaded l(script);
  ASSERT_TRUE(l.ok) << l.FirstError();
  ASSERT_EQ(l.doc.Records().Count(), 11u);
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(FrameNumber(l.Row(i)), 0) << i;
  EXPECT_EQ(FrameNumber(l.Row(8)), 1);
  EXPECT_EQ(FrameNumber(l.Row(9)), 2047);
  // "auto" goes on from its own counter; a full-speed 2047 wraps to 0.
  Loaded full("file_speed=FULL\nframe=2047\nframe=AUTO\nframe=AUTO\n");
  EXPECT_EQ(FrameNumber(full.Row(1)), 0);
  EXPECT_EQ(FrameNumber(full.Row(2)), 1);
}

TEST(GenRows, IdleAndToEndOfFrameTimes) {
  // Full speed: a packet starts 666.67 ns after the current time; an idle of
  // 10 bit times adds 833.33 ns after its end.
  Loaded l("file_speed=FULL\npid=ACK idle=10\npid=NAK idle=TO_EOF\npid=ACK\n");
  ASSERT_TRUE(l.ok) << l.FirstError();
  EXPECT_NEAR(l.Time(0), 666.67, 17.0);
  const double ackLength = 2 * 8 * 83.33 + 3 * 83.33;  // sync and PID, EOP
  EXPECT_GT(l.Time(1), l.Time(0) + 833.0);
  EXPECT_LT(l.Time(1), l.Time(0) + ackLength + 900.0);
  // to_eof: the next row starts at the frame boundary (1 ms).
  EXPECT_NEAR(l.Time(2), 1000000.0 + 666.67, 17.0);
}

TEST(GenRows, DataLimitsAndOversizedFields) {
  Loaded ok("file_speed=HIGH\npid=DATA0 data=" + Bytes(1049) + "\n");
  EXPECT_TRUE(ok.doc.Errors().empty()) << ok.FirstError();
  ASSERT_EQ(ok.doc.Records().Count(), 1u);
  Loaded big("file_speed=HIGH\npid=DATA0 data=" + Bytes(1050) + "\n");
  EXPECT_EQ(big.FirstError(), "Too Many Data Bytes Defined: 1050    Max allowed is 1049.");
  // An EOP pattern over 128 bytes or raw data past the record is refused,
  // never written past the row's buffers.
  for (const std::string& field : {"hi_eop=" + Bytes(129), "raw_data=" + Bytes(3000)}) {
    Loaded l("file_speed=HIGH\npid=OUT addr=1 endp=1 " + field + "\n");
    EXPECT_FALSE(l.ok) << field;
    EXPECT_EQ(l.doc.Records().Count(), 1u) << field;
    EXPECT_FALSE(l.doc.Errors().empty()) << field;
  }
}

TEST(GenRows, SuspendFirstAndLater) {
  Loaded l("file_speed=FULL\nsuspend=3000\npid=ACK\nsuspend=3000\npid=ACK\n");
  ASSERT_TRUE(l.ok) << l.FirstError();
  auto duration = [&](std::uint32_t i) {
    double d = 0;
    std::memcpy(&d, &l.Row(i)[10], 8);
    return d;
  };
  EXPECT_DOUBLE_EQ(duration(0), 3000000.0);
  EXPECT_DOUBLE_EQ(duration(2), 0.0);
  // The later suspend starts 3 ms after the end of the packet before it.
  EXPECT_GT(l.Time(2) - l.Time(1), 3000000.0);
  EXPECT_LT(l.Time(2) - l.Time(1), 3002000.0);
  Loaded low("file_speed=FULL\nsuspend=2999\n");
  EXPECT_EQ(low.FirstError(), "Minimum value for Suspend is 3000.");
}

TEST(GenRows, FrameAwareExpectationRows) {
  const std::string script = "file_speed=FULL\ndevice_pid=NAK\nexpected_pid=ACK\npid=OUT addr=1 endp=1\n";
  Loaded aware(script, true);
  ASSERT_EQ(aware.doc.Records().Count(), 2u);
  EXPECT_EQ(aware.Row(0)[10], Reverse(0xD2));  // the expected ACK, no device row
  EXPECT_NEAR(aware.Time(1), aware.Time(0), 17.0);  // it takes no time
  Loaded plain(script, false);
  ASSERT_EQ(plain.doc.Records().Count(), 2u);
  EXPECT_EQ(plain.Row(0)[10], Reverse(0x5A));  // the device's NAK
}

TEST(GenControlRows, TextsAndDescriptions) {
  struct Case {
    const char* statement;
    int kind;
    const char* text;
    const char* description;
  };
  const Case cases[] = {
      {"wrap=HERE", 2058, "Wrap (Host)", nullptr},
      {"break=HERE", 2059, "Break", "Break here."},
      {"stop=HERE", 2060, "Stop", "Stop here."},
      {"chirp=HERE", 2061, "Chirp", "Chirp here."},
      {"gen_block=HERE", 2061, "GenBlock", "Raw Generator CommandBlock."},
      {"mode=HOST", 2061, "Host Mode", "Generation is in Host Emulation mode."},
      {"termination=HERE", 2061, "Set Terminations", "Device Sets Termination Resistors"},
      {"wait_vbus=VALID", 2061, "Wait For VBus Valid", "Wait to detect VBus Valid"},
      {"wait_vbus=2", 2061, "Wait For VBus ????", "Wait to detect VBus at some other level"},
      {"wait_resume=HERE", 2061, "Wait for Device Resume", "Proceed after completion of Device Resume"},
  };
  for (const Case& c : cases) {
    platform::RecordingMessageBoxes boxes;
    Loaded l(std::string("file_speed=FULL\n") + c.statement + "\n");
    ASSERT_TRUE(l.ok) << c.statement << ": " << l.FirstError();
    ASSERT_EQ(l.doc.Records().Count(), 1u) << c.statement;
    ASSERT_TRUE(IsGenControlRecord(l.Row(0))) << c.statement;
    const GenControlCell cell = CGenControlItem(0, l.Row(0), l.doc).BuildCell();
    EXPECT_EQ(cell.kind, c.kind) << c.statement;
    EXPECT_EQ(cell.text, c.text) << c.statement;
    if (c.description != nullptr) EXPECT_EQ(cell.description, c.description) << c.statement;
    EXPECT_TRUE(boxes.Texts().empty()) << c.statement;
  }
  Loaded device("file_speed=FULL\nmode=DEVICE\n", true);
  EXPECT_EQ(CGenControlItem(0, device.Row(0), device.doc).BuildCell().text, "Device Mode");
}

TEST(GenControlRows, SkipLinesAndNoBusTime) {
  Loaded l("file_speed=FULL\npid=ACK\nskip=HERE\npid=NAK\nskip_end=HERE\n\npid=ACK\n");
  ASSERT_TRUE(l.ok) << l.FirstError();
  ASSERT_EQ(l.doc.Records().Count(), 4u);  // the skipped NAK is no row
  EXPECT_EQ(CGenControlItem(1, l.Row(1), l.doc).BuildCell().description,
            "Skip next region of .utg file\nLine number in .utg file: 3");
  EXPECT_EQ(CGenControlItem(2, l.Row(2), l.doc).BuildCell().description,
            "Done skipping region in .utg file\nLine number in .utg file: 5");
  // Control rows take no time: the packet after them starts as without them.
  Loaded plain("file_speed=FULL\npid=ACK\npid=ACK\n");
  Loaded with("file_speed=FULL\npid=ACK\nbreak=HERE\nstop=HERE\npid=ACK\n");
  EXPECT_DOUBLE_EQ(with.Time(3), plain.Time(1));
  EXPECT_DOUBLE_EQ(with.Time(1), with.Time(2));
}

TEST(GenControlRows, WrapTextsAndTheWarningOncePerLoad) {
  Loaded l("file_speed=FULL file_mode=DEVICE\nbegin_config=HERE\n"
           "config_endpoint=CONTROL addr=0 endp=0 direction=OUT endp_mem_seg=1\n"
           "config_endpoint=BULK addr=5 endp=2 direction=IN endp_mem_seg=3 loop_count=INFINITE\n"
           "config_endpoint=BULK addr=5 endp=1 direction=OUT endp_mem_seg=4 loop_count=2\n"
           "end_config=HERE\nloop=3\nwrap=4\nwrap=6\n",
           true);
  ASSERT_TRUE(l.ok) << l.FirstError();
  ASSERT_EQ(l.doc.Records().Count(), 3u);
  platform::RecordingMessageBoxes boxes;
  EXPECT_EQ(CGenControlItem(0, l.Row(0), l.doc).BuildCell().text, "Wrap <Endp=2 Dir=IN MemSeg=3 Loops=infinite>)");
  EXPECT_EQ(CGenControlItem(1, l.Row(1), l.doc).BuildCell().text, "Wrap <Endp=1 Dir=OUT MemSeg=4 Loops=2>");
  EXPECT_TRUE(boxes.Texts().empty());
  // Building the undeclared segment's cell again (a repaint) warns no more.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(CGenControlItem(2, l.Row(2), l.doc).BuildCell().text, "Wrap (Endp MemSegment=6  Endp=? Dir=?)");
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0],
            "wrap=6 (or loop=6) found in .utg file, but there is no\ncorresponding endp_mem_seg=6 declaration\n"
            "in the endpoint configuration section.");
  // A new load warns again.
  l.doc.BuildRowsFromScript(l.dir / "a.utg");
  CGenControlItem(2, l.doc.Records().Record(2), l.doc).BuildCell();
  EXPECT_EQ(boxes.Texts().size(), 2u);
  Loaded bad("file_speed=FULL\nwrap=9\n");
  EXPECT_EQ(bad.FirstError(), "Illegal wrap/loop endpoint segment number (must be 1-8)");
}
