// A recording through a simulated unit: programming refused, the upload into
// per-channel traces, discarding and the upload range arithmetic.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "device/CUsbRecOptions.h"
#include "device/CUsbRecording.h"
#include "device/DeviceIds.h"
#include "device/SimulatedUnit.h"
#include "device/tests/DeviceTestSupport_p.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "tools/testsupport/TestFolder.h"

using namespace device_ids;

namespace {

// The device gets a bare pointer to its transport, so the transport has to outlive it.
class UnitDevice : public CUsbAnalyzerDevice {
 public:
  explicit UnitDevice(DriverTransport& t) : CUsbAnalyzerDevice(0) { SetTransport(&t); }
};

// A trace that counts what it is given and writes a file when finished.
class CountingTrace : public RecordingChannelTrace {
 public:
  // The counts belong to the caller and are held by reference, so they must outlive the trace. The
  // channel that matters is the one BeginRecording passes later.
  CountingTrace(std::string path, int channel, std::vector<std::size_t>& bytes) : path_(std::move(path)), bytes_(bytes) {
    (void)channel;
  }
  void BeginRecording(int channel, std::uint32_t, std::uint32_t) override { channel_ = channel; }
  // channel_ indexes the counts directly. The bench's vector has two entries, so only channels 0
  // and 1 fit.
  void AppendRawData(const std::uint8_t*, std::size_t length) override { bytes_[channel_] += length; }
  bool EndRecording(std::string*) override {
    // A real file is left behind so that deleting a recording's traces has something to remove.
    std::ofstream(path_) << "trace";
    return true;
  }
  std::string GetPath() const override { return path_; }

 private:
  std::string path_;
  int channel_ = 0;
  std::vector<std::size_t>& bytes_;
};

// Members are destroyed in reverse order: the device goes before the unit it talks to, and the
// unit before the folder that holds its files.
struct Bench {
  testsupport::TestFolder folder;
  std::unique_ptr<SimulatedUnit> unit;
  std::unique_ptr<UnitDevice> device;
  CUsbRecOptions options;
  std::vector<std::size_t> bytes = std::vector<std::size_t>(2, 0);

  // Each count of records writes a start word and a data word of 8 bytes each, 16 bytes together,
  // alternating between channels 0 and 1. The start word carries the channel at bit 12 of its
  // second half, the data word at bit 20 of its first: for i = 1 these are 0x1000 and 0x20130000.
  explicit Bench(int records, const SimulatedUnit::Settings& settings = {}) {
    std::vector<std::uint8_t> raw;
    for (int i = 0; i < records; ++i) {
      const std::uint32_t ch = static_cast<std::uint32_t>(i % 2);
      AppendRecord(raw, 0xC0000000, ch << 12);
      AppendRecord(raw, 0x20030000u | (ch << 20), 0);
    }
    WriteBytes(folder / "mem.dat", raw);
    std::string error;
    EXPECT_TRUE(SimulatedUnit::Create(folder / "unit", settings, folder / "mem.dat", &error)) << error;
    unit = std::make_unique<SimulatedUnit>(folder / "unit");
    device = std::make_unique<UnitDevice>(*unit);
    EXPECT_TRUE(device->Connect());
    SetCurrentAnalyzerDevice(device.get());
    // The options are built before there is a device, so their memory size is worked out again
    // once the connected unit is the current one.
    options.RecomputeMemoryUnits();
    options.SetPathField(folder / "bus.usb");
  }
  // This body runs before the members are destroyed, so the global pointer is cleared while the
  // device still exists.
  ~Bench() { SetCurrentAnalyzerDevice(nullptr); }

  // The factory captures the bench and hands its counts to each trace, so a recording must not
  // outlive its bench. Product type 2 gives the _0 and _1 file names.
  std::unique_ptr<CUsbRecording> Recording() {
    auto r = std::make_unique<CUsbRecording>(options, *device, 2);
    r->SetTraceFactory([this](const std::string& path, int channel) {
      return std::make_unique<CountingTrace>(path, channel, bytes);
    });
    return r;
  }
};

}  // namespace

TEST(Recording, UploadsEachChannelIntoItsTraceAndDiscardsOnlyItsFiles) {
  Bench b(200);
  // With product type 2 the recording writes bus_0.usb and bus_1.usb, so a bus.usb already there
  // is not its own and has to survive DeleteTraceFiles.
  std::ofstream(b.folder / "bus.usb") << "older trace";
  auto r = b.Recording();
  ASSERT_TRUE(r->Prepare());
  ASSERT_TRUE(r->Start());
  // Poll answers true while the recording runs. The loop gives up after 100 waits of 20 ms, about
  // two seconds, so a recording that never ends fails the next check instead of hanging the test.
  for (int i = 0; i < 100 && r->Poll(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(r->GetResultCode(), CRecording::kEnded);
  ASSERT_TRUE(r->BeginUpload()) << r->GetResultCode();
  // One bit per channel: 3 is channels 0 and 1.
  EXPECT_EQ(r->GetChannelMask(), 3u);
  while (r->DrainCollector()) {
  }
  EXPECT_EQ(r->GetUploadNote(), "");
  // 200 pairs alternate between two channels, which makes 100 pairs of 16 bytes for each.
  EXPECT_EQ(b.bytes[0], 100u * 16);
  EXPECT_EQ(b.bytes[1], 100u * 16);
  EXPECT_EQ(r->GetTracePaths(), (std::vector<std::string>{b.folder / "bus_0.usb", b.folder / "bus_1.usb"}));
  ASSERT_TRUE(platform::FileExists(b.folder / "bus_0.usb"));
  r->DeleteTraceFiles();
  EXPECT_FALSE(platform::FileExists(b.folder / "bus_0.usb"));
  EXPECT_FALSE(platform::FileExists(b.folder / "bus_1.usb"));
  EXPECT_TRUE(platform::FileExists(b.folder / "bus.usb"));
  EXPECT_TRUE(platform::FileExists(b.folder / "mem.dat"));
}

// A unit whose memory is the whole ring its addresses run through (512 MB,
// the memory only partly written): the recording ends at the post-trigger
// count, so its end address never comes round to the trigger address and
// the upload covers the buffer. It used to end with the memory full, at
// address 0, and found nothing to upload.
TEST(Recording, MemoryOfTheWholeRingEndsAtThePostTriggerCount) {
  // Addresses and lengths are in units of 16 bytes. In trigger mode half the buffer lies before
  // the trigger: half of 0x1FFFC00 is 0xFFFE00, so a trigger at 0x1000000 starts the upload at
  // 0x200. With the trigger at address 0 nothing was recorded before it, and only the second half,
  // 0xFFFE00 units, is uploaded.
  struct Case {
    const char* name;
    int mode, bufferStep;
    std::uint32_t triggerAt, bufferUnits, uploadStart, uploadUnits;
  } cases[] = {
      {"snapshot, default buffer", CCoreRecOptions::kSnapshot, 10, 0, 262143, 0, 262143},
      {"snapshot, whole memory", CCoreRecOptions::kSnapshot, 80, 0, 0x1FFFC00, 0, 0x1FFFC00},
      {"trigger at the start", CCoreRecOptions::kEventTrigger, 80, 0, 0x1FFFC00, 0, 0xFFFE00},
      {"trigger half way", CCoreRecOptions::kEventTrigger, 80, 0x1000000, 0x1FFFC00, 0x200, 0x1FFFC00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedUnit::Settings settings;
    settings.memoryUnits = 0x2000000;
    settings.triggerAt = c.triggerAt;
    Bench b(200, settings);
    ASSERT_EQ(b.options.GetMemoryUnits(), 0x2000000u);
    // The unit's clock runs an hour on at every look: the recording is over
    // at the first poll.
    auto now = std::chrono::steady_clock::now();
    b.unit->SetClock([&now] { return now += std::chrono::hours(1); });
    b.options.SetMode(c.mode);
    b.options.SetBufferStep(c.bufferStep);
    EXPECT_EQ(b.options.GetBufferUnits(), c.bufferUnits);
    auto r = b.Recording();
    ASSERT_TRUE(r->Prepare());
    ASSERT_TRUE(r->Start());
    // No sleep or limit is needed here, since each look at the clock moves it on by an hour.
    while (r->Poll()) {
    }
    ASSERT_EQ(r->GetResultCode(), CRecording::kEnded);
    ASSERT_TRUE(r->WaitForPosition());
    EXPECT_EQ(r->GetUploadStart(), c.uploadStart);
    EXPECT_EQ(r->GetUploadUnits(), c.uploadUnits);
    // Only the default buffer passes: 262143 units are 4194288 bytes. The other cases would move
    // 256 MB or more, so only their range is checked.
    if (c.uploadUnits > 300000) continue;
    // A buffer small enough to read: it all comes through the pipe, the
    // memory's unwritten rest as idle words.
    ASSERT_TRUE(r->BeginUpload()) << r->GetResultCode();
    while (r->DrainCollector()) {
    }
    EXPECT_EQ(r->GetUploadNote(), "");
    // The 200 recorded pairs fill just 3200 bytes. The idle words after them are also handed to a
    // trace, so the sum covers the whole buffer.
    EXPECT_EQ(b.bytes[0] + b.bytes[1], std::size_t{c.uploadUnits} * 16);
  }
}

// The split of an upload block by channel, in both word orders: a start
// word names its channel in its second half, a data word in its first;
// channels 2 and 3 go to channel 0.
TEST(Recording, BlocksSplitByChannelInBothWordOrders) {
  // Lifts SplitBlock to public so that the test can call it without running an upload.
  class Splitter : public CUsbRecording {
   public:
    using CUsbRecording::CUsbRecording;
    using CUsbRecording::SplitBlock;
  };
  // Start and data words alternate, with the channel at bit 12 of a start word's second half and
  // at bit 20 of a data word's first half. 0x1000 and 0x00130000 both name channel 1. The last two
  // words name 2 and 3.
  const std::uint32_t words[][2] = {{0xC0000000, 0x0000}, {0x00030000, 0}, {0xC0000000, 0x1000},
                                    {0x00130000, 0},      {0xC0000000, 0x2000}, {0x00330000, 0}};
  const int channels[] = {0, 0, 1, 1, 2, 3};
  ScriptedTransport t;
  TestDevice d(t);
  CUsbRecOptions options;
  for (int productType : {2, 3}) {
    SCOPED_TRACE(productType);
    std::vector<std::uint8_t> block;
    // Product type 2 sends each 32-bit half high byte first and type 3 low byte first: 0xC0000000
    // goes out as C0 00 00 00 or as 00 00 00 C0.
    for (const auto& w : words)
      for (std::uint32_t half : w)
        for (int b = 0; b < 4; ++b)
          block.push_back(static_cast<std::uint8_t>(half >> (productType == 2 ? 24 - 8 * b : 8 * b)));
    Splitter r(options, d, productType);
    // GetRecordChannel reports the number as written, 2 and 3 included. The folding onto channel 0
    // shows only in SplitBlock's output.
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(r.GetRecordChannel(block.data() + 8 * k), channels[k]) << k;
    // Each output is as large as the whole block, because every word of a block may belong to one
    // channel.
    std::vector<std::uint8_t> channel0(block.size()), channel1(block.size());
    std::uint8_t* out[2] = {channel0.data(), channel1.data()};
    std::size_t filled[2] = {0, 0};
    r.SplitBlock(block.data(), block.size(), out, filled);
    // Four words of 8 bytes go to channel 0 and two to channel 1.
    ASSERT_EQ(filled[0], 32u);
    ASSERT_EQ(filled[1], 16u);
    // Builds the expected bytes from the block itself by word number, which also checks that words
    // keep their order within a channel and are copied unchanged.
    auto records = [&](std::initializer_list<int> ks) {
      std::vector<std::uint8_t> v;
      for (int k : ks) v.insert(v.end(), block.begin() + 8 * k, block.begin() + 8 * k + 8);
      return v;
    };
    EXPECT_EQ(std::vector<std::uint8_t>(channel0.begin(), channel0.begin() + 32), records({0, 1, 4, 5}));
    EXPECT_EQ(std::vector<std::uint8_t>(channel1.begin(), channel1.begin() + 16), records({2, 3}));
  }
}

// Two threads share one recording: one drains it while the other keeps asking for state,
// percentage and remaining bytes. The queries must hold up even at the moment the collector goes
// away.
TEST(Recording, UploadStateCanBeAskedWhileTheDrainReleasesTheCollector) {
  Bench b(2000);
  auto r = b.Recording();
  ASSERT_TRUE(r->Prepare());
  ASSERT_TRUE(r->Start());
  for (int i = 0; i < 100 && r->Poll(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(r->BeginUpload());
  std::atomic<bool> drained{false};
  std::thread drain([&] {
    while (r->DrainCollector()) {
    }
    drained = true;
  });
  // The window's timer asks all along; the drain frees the collector at its end.
  std::vector<int> states;
  while (!drained) {
    states.push_back(r->GetUploadState());
    EXPECT_LE(r->GetUploadPercent(), 100);
    // The value is dropped; the call is here to run against the drain.
    r->GetUploadRemaining();
  }
  // The traces add to the plain counters in b.bytes during the drain, so these are read only after
  // the join.
  drain.join();
  EXPECT_EQ(r->GetUploadState(), 1);
  EXPECT_EQ(r->GetUploadPercent(), 100);
  // The states are gathered first and checked here, which keeps the asking loop tight while the
  // drain runs.
  for (int s : states) EXPECT_TRUE(s >= 1 && s <= 5) << s;
  EXPECT_EQ(b.bytes[0] + b.bytes[1], 2000u * 16);
}

TEST(Recording, TheRawDumpsTextFormListsEachRecord) {
  Bench b(2);
  auto r = b.Recording();
  r->SetDebugFlags(1);  // a raw dump, as text
  ASSERT_TRUE(r->Prepare());
  EXPECT_EQ(r->GetRawDumpForm(), 0);
  ASSERT_TRUE(r->Start());
  for (int i = 0; i < 100 && r->Poll(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(r->BeginUpload());
  while (r->DrainCollector()) {
  }
  // The dump lies in the user data folder, not in the bench's, under a fixed name. It is read
  // while the recording still exists, so the end of the drain must already have written it out.
  std::ifstream in(platform::UserDataPath("KestralonRawTrace.dat"));
  std::stringstream text;
  text << in.rdbuf();
  // Blk counts 8-byte words from 1, so the two start words are numbers 1 and 3 with a data word
  // after each. The number after Packet Start is the channel, taken from 0x1000 in the second
  // start word.
  const std::string expected =
      "\n   Packet Start 0  Blk 1\nC0000000 00000000  HiSpd   RESVD 0:0000:0000\n"
      "20030000 00000000  V:4 E:0 PL:0\n"
      "\n   Packet Start 1  Blk 3\nC0000000 00001000  HiSpd   RESVD 0:0000:0000\n"
      "20130000 00000000  V:4 E:0 PL:0\n";
  // What follows the recorded words is the memory's unwritten rest.
  EXPECT_EQ(text.str().substr(0, expected.size()), expected);
}

TEST(Recording, ProgrammingRefusedPartWayFailsPrepareWithTheDevicesCode) {
  ScriptedTransport t;
  TestDevice d(t);
  SetCurrentAnalyzerDevice(&d);
  testsupport::TestFolder folder;
  CUsbRecOptions options;
  options.SetPathField(folder / "bus.usb");
  // Ten refusals outlast the single retry a failed request gets, so Prepare cannot get past this
  // step.
  t.refuse[SET_POST_COUNTER] = 10;
  CUsbRecording r(options, d, 2);
  EXPECT_FALSE(r.Prepare());
  EXPECT_NE(r.GetResultCode(), CRecording::kNone);
  EXPECT_EQ(r.GetResultCode(), d.GetLastStatus());
  // The checks above are EXPECTs, which carry on after a failure, so this line is reached and the
  // global pointer does not outlast the local device.
  SetCurrentAnalyzerDevice(nullptr);
}

TEST(Recording, UploadRangeArithmetic) {
  Bench b(4);
  class Probe : public CUsbRecording {
   public:
    using CUsbRecording::CUsbRecording;
    // Sets a finished recording's range directly and keeps its fields in step: bytes are 16 times
    // the units, and the parts before and after the trigger add up to the units.
    void Set(std::uint32_t start, std::uint32_t units, std::uint32_t pre) {
      uploadStart_ = start;
      uploadUnits_ = units;
      uploadBytes_ = std::uint64_t{units} * 16;
      preTrigger_ = pre;
      postTrigger_ = units - pre;
    }
  };
  Probe r(b.options, *b.device, 2);
  const std::uint32_t memory = b.options.GetMemoryUnits();
  // from and to are byte offsets into the current upload. In the first case 200 * 16 moves the
  // start from 100 to 300, leaves 800 - 200 = 600 units, and takes 200 off the 300 before the
  // trigger. In the second, memory - 50 + 100 comes round to 50. A cut beyond the trigger leaves 0
  // before it, not a negative number.
  struct Case {
    std::uint32_t start, units, pre;
    std::uint64_t from, to;
    std::uint32_t newStart, newUnits, newPre, newPost;
  } cases[] = {
      {100, 1000, 300, 200 * 16, 800 * 16, 300, 600, 100, 500},
      {memory - 50, 1000, 300, 100 * 16, 1000 * 16, 50, 900, 200, 700},  // wraps at the memory's end
      {0, 1000, 300, 400 * 16, 500 * 16, 400, 100, 0, 100},              // past the trigger
      {0, 1000, 300, 500 * 16, 400 * 16, 400, 100, 0, 100},              // ends given the other way round
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // Every case starts from a fresh range, as SetUploadRange changes the one it is given.
    r.Set(c.start, c.units, c.pre);
    r.SetUploadRange(c.from, c.to);
    EXPECT_EQ(r.GetUploadStart(), c.newStart);
    EXPECT_EQ(r.GetUploadUnits(), c.newUnits);
    EXPECT_EQ(r.GetUploadBytes(), std::uint64_t{c.newUnits} * 16);
    EXPECT_EQ(r.GetPreTrigger(), c.newPre);
    EXPECT_EQ(r.GetPostTrigger(), c.newPost);
  }
  EXPECT_EQ(r.GetUploadPercent(), 100);  // no upload runs
  // 1600 bytes are 100 units, the length the last case left, so asking for the length already held
  // also answers true.
  EXPECT_TRUE(r.ShortenUpload(1600));
  EXPECT_EQ(r.GetUploadUnits(), 100u);
}
