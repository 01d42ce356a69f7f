// The older program's recording: buffer sizes, the driver layer's retry and
// "From File" answers, the recording start's refusals, the upload's
// conversion end to end through a simulated unit, and the ".rec" form.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "device/DravoUSB.h"
#include "device/ScriptedTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/DravoImageDownload.h"
#include "legacy/DravoRecorder.h"
#include "legacy/DravoTraffic.h"
#include "documents/RecordingOptions.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/TestFolder.h"

namespace {

using legacy::DravoRecorder;
using legacy::RecordingOptions;

// Messages and the state the recorder shows, collected.
struct Host : legacy::DravoRecorderHost {
  std::vector<std::string> messages;
  std::optional<std::uint64_t> free;
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.push_back(caption + ": " + text);
  }
  std::optional<std::uint64_t> FreeBytes(const std::string&) override { return free; }
};

// Installs a transport for one test.
struct TransportGuard {
  explicit TransportGuard(DriverTransport* t) : previous(SetDriverTransport(t)) {}
  ~TransportGuard() {
    SetDriverTransport(previous);
    dravo_usb::SetFromFile(false);
    dravo_usb::ResetSimulation();
  }
  DriverTransport* previous;
};

void NoSleep(int) {}

TEST(DravoRecordingTest, BufferSizeAndPostTriggerAmount) {
  const std::uint32_t m = 0x1FFFFFF;
  for (std::uint32_t r = 1; r <= 9; ++r)
    EXPECT_EQ(legacy::RecordingBufferWords(r, m), static_cast<std::uint32_t>(m / 128.0 * 0.1 * r)) << r;
  EXPECT_EQ(legacy::RecordingBufferWords(80, m), m);
  EXPECT_EQ(legacy::RecordingBufferWords(70, m), m / 2);
  EXPECT_EQ(legacy::RecordingBufferWords(10, m), static_cast<std::uint32_t>(m / 128.0));
  EXPECT_EQ(legacy::PostTriggerWords(50, 1, 1), 1030u);  // 0 becomes 1030
  EXPECT_EQ(legacy::PostTriggerWords(1000, 100, 100), 988u);
  EXPECT_EQ(legacy::PostTriggerWords(1000, 80, 100), 1000u);
}

TEST(DravoRecordingTest, TokenEventTargetsOfAnyWordAreDescribed) {
  // A file's event target is a whole 32-bit word; the lowest ones wrapped
  // around when the token number was worked out.
  for (const auto& [target, text] : std::vector<std::pair<std::uint32_t, std::string>>{
           {9, "Enable Token #1 event for triggering."},
           {0x80000000u, "Enable Token #2147483640 event for triggering."},
           {4, "Enable Token #-4 event for triggering."}}) {
    RecordingOptions options;
    legacy::RecEventBlock* block = options.Event(8);
    ASSERT_NE(block, nullptr);
    block->enabled = 1;
    block->target = target;
    std::string description;
    options.DescribeOptions(description);
    EXPECT_NE(description.find(text), std::string::npos) << description;
  }
}

TEST(DravoRecordingTest, TwoChannelEngineDoublesTheBuffer) {
  testsupport::TestFolder folder;
  SimulatedDravoUnit::Settings s;
  s.engine = 0xA312;
  ASSERT_TRUE(SimulatedDravoUnit::Create(folder.path(), s, "", nullptr));
  SimulatedDravoUnit unit(folder.path());
  TransportGuard guard(&unit);
  RecordingOptions options;
  options.bufferSetting = 80;
  options.traceFileName = folder / "two.usb";
  Host host;
  DravoRecorder recorder(options, host);
  ASSERT_EQ(recorder.StartRecording(true), 0);
  EXPECT_TRUE(recorder.TwoChannelEngine());
  EXPECT_EQ(recorder.BufferWords(), 2u * 0xFFFFFF + 1);
  // A second start only presses the button again.
  EXPECT_EQ(recorder.StartRecording(true), 4);
}

TEST(DravoRecordingTest, RetryReadsTheIdentityResetsOnceAndRepeats) {
  ScriptedTransport t;
  t.refuse[5] = 2;
  t.firmwareVersion = 0x0134;
  TransportGuard guard(&t);
  EXPECT_EQ(dravo_usb::DeviceWriteVendorRequest(5, 0, 0, 0, nullptr, true), -1);
  std::vector<std::string> order;
  for (const auto& c : t.calls) {
    if (c.kind != ScriptedTransport::Call::control) continue;
    char line[48];
    if (c.request >= 0) std::snprintf(line, sizeof line, "req%d/%X", c.request, c.index);
    else std::snprintf(line, sizeof line, "code%X/%d", c.code, c.input.empty() ? -1 : c.input[0]);
    order.push_back(line);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"req5/0", "req17/0", "code22000C/0", "req10/3D0", "req10/6002",
                                             "code220008/1", "req5/0"}));
  // An absent unit is 0 and is not retried.
  t.present = false;
  t.calls.clear();
  EXPECT_EQ(dravo_usb::DeviceWriteVendorRequest(5, 0, 0, 0, nullptr, true), 0);
  EXPECT_EQ(dravo_usb::GetRecordingEngineKind(), 1);
}

TEST(DravoRecordingTest, FromFileAnswersCycleTheStatus) {
  testsupport::TestFolder folder;
  TransportGuard guard(nullptr);
  dravo_usb::SetFromFile(true);
  dravo_usb::ResetSimulation();
  std::uint32_t answer = 0;
  // Before the stream file is opened the size is unknown.
  EXPECT_EQ(dravo_usb::DeviceReadVendorRequest(13, 0, 0xFFFF, 4, &answer, false), 4);
  EXPECT_EQ(answer, 0xFFFFFFFFu);
  std::vector<std::uint16_t> status;
  for (int i = 0; i < 402; ++i) {
    std::uint16_t s = 0xABCD;
    dravo_usb::DeviceReadVendorRequest(9, 0, 0, 2, &s, false);
    status.push_back(s);
  }
  EXPECT_EQ(status[99], 0);
  EXPECT_EQ(status[100], 0x4000);
  EXPECT_EQ(status[199], 0x4000);
  EXPECT_EQ(status[200], 0x6000);
  EXPECT_EQ(status[201], 0);
  EXPECT_EQ(status[401], 0x6000);
  EXPECT_EQ(dravo_usb::DeviceWriteVendorRequest(5, 0, 0, 0, nullptr, true), 1);
  EXPECT_EQ(dravo_usb::ResetDevice(0, true), 1);
}

TEST(DravoRecordingTest, StartRefusals) {
  testsupport::TestFolder folder;
  RecordingOptions options;
  options.traceFileName = folder / "t.usb";
  Host host;
  {
    ScriptedTransport absent;
    absent.present = false;
    TransportGuard guard(&absent);
    DravoRecorder recorder(options, host);
    EXPECT_EQ(recorder.StartRecording(false), 2);
    EXPECT_EQ(recorder.State(), -1);
  }
  {
    ScriptedTransport failing;
    failing.refuse[5] = 10;
    TransportGuard guard(&failing);
    DravoRecorder recorder(options, host);
    EXPECT_EQ(recorder.StartRecording(false), 3);
  }
  {
    ScriptedTransport full;
    full.replies[13] = {0xFF, 0xFF, 0xFF, 0x01};
    TransportGuard guard(&full);
    host.free = 1000;
    DravoRecorder recorder(options, host);
    EXPECT_EQ(recorder.StartRecording(false), 5);
    host.free.reset();
  }
  EXPECT_EQ(host.messages,
            (std::vector<std::string>{
                "No device: The analyzer device is not connected!",
                std::string("Device not ready: ") + legacy::kDeviceNotReadyText,
                "Not enough space: It might not be enough space on this drive to save the amount of data you have "
                "specified.\nPlease free some additional space or specify smaller buffer size."}));
}

TEST(DravoRecordingTest, UnitThatNeverFinishesItsMemoryIsReported) {
  testsupport::TestFolder folder;
  ScriptedTransport t;  // status always 0: bit 14 never comes
  TransportGuard guard(&t);
  SetDeviceSleepFunction(NoSleep);
  RecordingOptions options;
  options.traceFileName = folder / "t.usb";
  Host host;
  DravoRecorder recorder(options, host);
  recorder.SetStatusWaitLimit(20);
  ASSERT_EQ(recorder.StartRecording(true), 0);
  EXPECT_EQ(recorder.StopRecordingOrUpload(false, 1), 3);
  SetDeviceSleepFunction(nullptr);
  EXPECT_EQ(recorder.State(), -1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], std::string("Device not ready: ") + legacy::kDeviceNotReadyText);
  // The unit was told to stop again.
  EXPECT_EQ(t.Requests().back().request, 5);
  EXPECT_EQ(t.Requests().back().value, 0);
}

// Raw memory words as the recording engine stores them.
std::uint32_t First(int bitTime, int status, int byte) {
  return 0xC0000000u | (bitTime << 16) | (status << 8) | byte;
}
std::uint32_t Second(int msField, int byte, int low = 0) { return 0x80000000u | (msField << 16) | (low << 8) | byte; }
std::uint32_t Third(int high, int byte) { return 0x40000000u | (high << 16) | byte; }
std::uint32_t Later(int lo, int hi, bool onlyLow) { return (hi << 16) | (onlyLow ? 0x400 : 0) | lo; }

// A memory that starts inside a packet; an IN token (dropped with the cut
// words), a SOF, a PRE in front of an IN token, a long bus event of count 1,
// two saturating bus events of one kind, an ACK and a last DATA0 that no
// packet follows (the word behind the memory is no first word): it is kept.
std::vector<std::uint32_t> Fixture() {
  return {Later(0x12, 0x34, false), Third(0, 0x56),
          First(100, 0, 0x80), Second(1, 0x96), Third(0, 0x80), Later(0x58, 0, true),          // dropped IN
          First(200, 0, 0x80), Second(1, 0xA5), Third(0, 0x10), Later(0x20, 0, true),          // 0: SOF
          First(300, 0, 0x80), Second(1, 0x3C),                                                 // 1: PRE
          First(400, 0, 0x80), Second(1, 0x96), Third(0, 0x80), Later(0x58, 0, true),          // 2: IN
          First(500, 0, 0x01) | 0x8000, Second(1, 0),                                           // long, count 1
          First(600, 0x17, 0xFF), Second(1, 0),                                                 // 3: event 0x7FF
          First(700, 0x10, 0x05), Second(1, 0),                                                 //    + 5
          First(800, 0, 0x80), Second(1, 0x4B),                                                 // 4: ACK
          First(900, 0, 0x80), Second(1, 0xC3), Third(0, 0x11), Later(0x22, 0x33, false)};     // not closed
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteRec(const std::string& path, const RecordingOptions& options) {
  platform::File file(path, platform::File::modeCreate | platform::File::modeWrite);
  platform::FileArchiveStream stream(&file);
  platform::Archive ar(platform::Archive::store, &stream);
  ar.WriteObject(&options);
  ar.Close();
}

class DravoUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto words = Fixture();
    std::ofstream(folder / "image.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    RecordingOptions options;
    options.traceFileName = folder / "t.usb";
    WriteRec(folder / "t.rec", options);
  }
  std::string Run(const std::vector<std::string>& args, int expected = 0) {
    std::ostringstream out, err;
    EXPECT_EQ(RunDravoTool(args, out, err), expected) << err.str();
    error = err.str();
    return out.str();
  }
  testsupport::TestFolder folder;
  std::string error;
};

TEST_F(DravoUploadTest, SimulatedUnitRecordsAndUploadsTheTrace) {
  Run({"sim-init", folder / "unit", "--memory", folder / "image.dat", "--serial", "0x4321"});
  EXPECT_EQ(Run({"record", "--unit", folder / "unit", "--options", folder / "t.rec"}), folder / "t.usb" + "\n");
  const auto records = Lines(Run({"records", folder / "t.usb"}));
  std::vector<std::string> entries;
  for (const std::string& line : records) entries.push_back(line.substr(line.rfind('\t') + 1));
  EXPECT_EQ(entries, (std::vector<std::string>{"0x2004", "0x4002", "0x0004", "0x3008", "0x0002", "0x0005"}));
  const std::string header = Run({"header", folder / "t.usb"});
  EXPECT_NE(header.find("packet_count=6\n"), std::string::npos) << header;
  EXPECT_NE(header.find("trigger=0\n"), std::string::npos);
  EXPECT_NE(header.find("first_secondary=-1\n"), std::string::npos);
  // The merged bus event holds the sum of both counts as a double.
  std::ifstream file(folder / "t.usb", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::uint32_t tablePos = 0;
  std::memcpy(&tablePos, bytes.data() + 26, 4);
  // Records: SOF 12, PRE 10, IN 12, event 16, ACK 10, DATA0 13 bytes.
  const std::size_t event = tablePos - 13 - 10 - 16;
  double count = 0;
  std::memcpy(&count, bytes.data() + event + 8, 8);
  EXPECT_EQ(count, 0x7FF + 5);
  // Its status byte is the last event's, with bit 2 set.
  EXPECT_EQ(bytes[event], 0x10 | 4);
  // The unit identity travels with the trace.
  EXPECT_NE(Run({"info", folder / "t.usb"}).find("4321"), std::string::npos);
}

TEST_F(DravoUploadTest, FromFileRecordsTheSameTrace) {
  EXPECT_EQ(Run({"record", "--memory", folder / "image.dat", "--options", folder / "t.rec"}),
            folder / "t.usb" + "\n");
  EXPECT_EQ(Lines(Run({"records", folder / "t.usb"})).size(), 6u);
}

TEST_F(DravoUploadTest, TraceThatCannotBeCreatedIsReported) {
  Run({"sim-init", folder / "unit", "--memory", folder / "image.dat"});
  RecordingOptions options;
  options.traceFileName = folder / "missing/t.usb";
  WriteRec(folder / "bad.rec", options);
  EXPECT_EQ(Run({"record", "--unit", folder / "unit", "--options", folder / "bad.rec"}, 1), "");
  EXPECT_NE(error.find("Error!: Unable to create the trace file " + folder / "missing/t.usb" + "."),
            std::string::npos)
      << error;
}

TEST_F(DravoUploadTest, EmptyMemoryRecordsNothing) {
  std::ofstream(folder / "empty.dat", std::ios::binary);
  Run({"sim-init", folder / "unit", "--memory", folder / "empty.dat"});
  Run({"record", "--unit", folder / "unit", "--options", folder / "t.rec"}, 1);
  EXPECT_EQ(error, "No traffic: No bus activity recorded\n");
  std::ifstream trace(folder / "t.usb");
  EXPECT_FALSE(trace.good());
}

// A new trace takes the place of an older one of its name only once the
// upload finished it: an upload that finds nothing, a target it may not
// replace and a disk that fills (at the header or at the end) keep the old
// trace as it was and leave nothing beside it, and the user hears why.
TEST_F(DravoUploadTest, AnUploadThatFailsKeepsTheOldTrace) {
  const std::string trace = folder / "t.usb";
  Run({"sim-init", folder / "unit", "--memory", folder / "image.dat"});
  const std::vector<std::string> record = {"record", "--unit", folder / "unit", "--options", folder / "t.rec"};
  ASSERT_EQ(Run(record), trace + "\n");
  const std::uint64_t size = platform::FileSize(trace);
  testsupport::ExpectOldFileKept(
      trace,
      [&](testsupport::WriteObstacle) {
        Run(record, 1);
        return error;
      },
      false);
  const std::string old = "the old trace\n";
  auto names = [&] {
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) all.push_back(entry.path().filename());
    std::sort(all.begin(), all.end());
    return all;
  };
  {
    SCOPED_TRACE("disk full at the end of the upload");
    std::ofstream(trace, std::ios::binary | std::ios::trunc) << old;
    const std::vector<std::string> before = names();
    {
      platform::SimulatedFullDisk disk(folder.path(), size - 8);
      Run(record, 1);
    }
    EXPECT_EQ(error, "Error!: The disk is full while accessing " + trace + ". (No space left on device)\n");
    EXPECT_EQ(ReadFile(trace), old);
    EXPECT_EQ(names(), before);
  }
  {
    SCOPED_TRACE("nothing recorded");
    std::ofstream(folder / "empty.dat", std::ios::binary);
    Run({"sim-init", folder / "unit", "--memory", folder / "empty.dat"});
    Run(record, 1);
    EXPECT_EQ(error, "No traffic: No bus activity recorded\n");
    EXPECT_EQ(ReadFile(trace), old);
  }
}

// The two-channel engine: the primary channel's memory is read to its end,
// then the secondary's. The last packet of each channel arrives, though no
// packet start follows either of them.
TEST_F(DravoUploadTest, TwoChannelUploadKeepsTheLastPacketOfEachChannel) {
  const std::vector<std::uint32_t> primary = {First(200, 0, 0x80), Second(1, 0xA5), Third(0, 0x10),
                                              Later(0x20, 0, true),                 // SOF
                                              First(300, 0, 0x80), Second(1, 0x4B)};  // ACK
  const std::vector<std::uint32_t> secondary = {First(400, 0, 0x80), Second(1, 0x5A),   // NAK
                                                First(500, 0, 0x80), Second(1, 0x4B)};  // ACK
  ScriptedTransport t;
  t.reply = [&](int request, int index, int value) -> std::optional<std::vector<std::uint8_t>> {
    const auto le32 = [](std::uint32_t v) {
      return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    };
    if (request == 9) return std::vector<std::uint8_t>{0x00, 0x40};  // the memory is complete
    if (request == 10 && index == 0x6002) return std::vector<std::uint8_t>{0x12, 0xA3};  // two-channel engine
    if (request == 13) return le32(value == 0xFFFF ? 0xFFFFFF : static_cast<std::uint32_t>(primary.size()));
    if (request == 18) return le32(static_cast<std::uint32_t>(secondary.size()));
    return std::nullopt;
  };
  // Each channel's read is rounded up to 64 bytes; the words behind the
  // recording are no packet starts.
  for (const auto* words : {&primary, &secondary}) {
    std::vector<std::uint8_t> read(64, 0);
    std::memcpy(read.data(), words->data(), words->size() * 4);
    t.pipeReads.push_back(read);
  }
  TransportGuard guard(&t);
  SetDeviceSleepFunction(NoSleep);
  RecordingOptions options;
  options.recordingType = 0;
  options.traceFileName = folder / "two.usb";
  Host host;
  DravoRecorder recorder(options, host);
  ASSERT_EQ(recorder.StartRecording(true), 0);
  ASSERT_TRUE(recorder.TwoChannelEngine());
  ASSERT_EQ(recorder.StopRecordingOrUpload(true, 0), 0);
  for (int tick = 0; tick < 10 && recorder.State() != -1; ++tick) recorder.OnTimer();
  SetDeviceSleepFunction(nullptr);
  EXPECT_EQ(recorder.State(), -1);
  EXPECT_TRUE(host.messages.empty()) << host.messages[0];
  std::vector<std::string> entries;
  for (const std::string& line : Lines(Run({"records", folder / "two.usb"})))
    entries.push_back(line.substr(line.rfind('\t') + 1));
  EXPECT_EQ(entries, (std::vector<std::string>{"0x2004", "0x0002", "0x0002", "0x0002"}));
  EXPECT_NE(Run({"header", folder / "two.usb"}).find("first_secondary=2\n"), std::string::npos);
}

TEST(DravoRecFileTest, DefaultsAndSchemas) {
  testsupport::TestFolder folder;
  std::ostringstream out, err;
  ASSERT_EQ(RunDravoTool({"rec", "defaults", "-o", folder / "d.rec"}, out, err), 0) << err.str();
  std::ifstream in(folder / "d.rec", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 625u);
  EXPECT_EQ(bytes.substr(0, 22), std::string("\xFF\xFF\x07\x01\x10\x00", 6) + "RecordingOptions");
  // type 0, buffer 10, post 50, "Default", "data.usb", control word 0.
  EXPECT_EQ(bytes.substr(22, 12), std::string("\0\0\0\0\x0A\0\0\0\x32\0\0\0", 12));
  EXPECT_EQ(bytes.substr(34, 17), std::string("\x07" "Default\x08" "data.usb"));
  ASSERT_EQ(RunDravoTool({"rec", "show", folder / "d.rec"}, out, err), 0);
  EXPECT_NE(out.str().find("bufferSetting=10\npostTriggerPercent=50\noptionsName=Default\n"), std::string::npos);

  // Loading keeps control bits 3-15 of the object read into.
  RecordingOptions stored;
  stored.controlWord = 0xFFFF;
  stored.twoChannelEngine = 1;
  std::vector<std::uint8_t> memory;
  {
    platform::MemoryArchiveStream stream(&memory);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteObject(&stored);
    ar.Close();
  }
  RecordingOptions target;
  target.controlWord = 0x0020;
  {
    platform::MemoryArchiveStream stream(&memory);
    platform::Archive ar(platform::Archive::load, &stream);
    ar.SerializeClass(&RecordingOptions::kSerialClass);
    target.Serialize(ar);
  }
  EXPECT_EQ(target.controlWord, 0x0027);
  EXPECT_EQ(target.twoChannelEngine, 0u);

  // Schema 1 holds the type, sizes and names only; 0x104 lacks the later
  // words and sets both counters to 15.
  for (unsigned schema : {1u, 0x104u}) {
    std::vector<std::uint8_t> old(memory.begin(), memory.end());
    old[2] = static_cast<std::uint8_t>(schema);
    old[3] = static_cast<std::uint8_t>(schema >> 8);
    RecordingOptions read;
    read.filterOut = 7;
    read.counterEvents[0].value[0] = 3;
    platform::MemoryArchiveStream stream(&old);
    platform::Archive ar(platform::Archive::load, &stream);
    ar.SerializeClass(&RecordingOptions::kSerialClass);
    read.Serialize(ar);
    EXPECT_EQ(read.filterOut, 7u) << schema;
    EXPECT_EQ(read.counterEvents[0].value[0], schema == 1 ? 3 : 15) << schema;
    EXPECT_EQ(read.controlWord, schema == 1 ? 0 : 7) << schema;
  }
}

// A recording options file cut short (empty, in its class record, one byte
// before its end) is named and said to end too soon, by the commands that
// show it and by the recording that starts from it.
TEST(DravoRecFileTest, AFileCutShortIsNamed) {
  testsupport::TestFolder folder;
  std::ostringstream out, err;
  ASSERT_EQ(RunDravoTool({"rec", "defaults", "-o", folder / "d.rec"}, out, err), 0) << err.str();
  std::ifstream in(folder / "d.rec", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cut = folder / "cut.rec";
  for (const std::size_t length : {std::size_t{0}, std::size_t{10}, whole.size() - 1}) {
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, length);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"rec", "show", cut},
                                                 std::vector<std::string>{"record", "--memory", folder / "m", "--options", cut}}) {
      std::ostringstream o, e;
      EXPECT_EQ(RunDravoTool(args, o, e), 1) << args[0] << " " << length;
      EXPECT_EQ(e.str(), "An attempt was made to access " + cut + " past its end.\n") << args[0] << " " << length;
    }
  }
}

// What the recording start programs for the events: a trigger without a
// target waits for an event-trigger recording, a disabled external-input
// event still listens to TRIGGER IN; the description lists the inputs in
// the plural (TRIGGER IN is always set) and no counters.
TEST(DravoRecFileTest, ProgramEventsAndTheirDescription) {
  RecordingOptions options;
  options.recordingType = 1;
  options.tokenEvents[0].enabled = 1;
  options.tokenEvents[0].action = 2;  // trigger, no target
  options.tokenEvents[1].enabled = 1;
  options.tokenEvents[1].action = 2;
  options.tokenEvents[1].target = 18;  // counts on Count1
  options.counterEvents[0].enabled = 1;
  options.counterEvents[0].action = 2;
  ScriptedTransport unit;
  TransportGuard guard(&unit);
  options.ProgramEvents();
  std::vector<std::string> sent;
  for (const auto& r : unit.Requests()) {
    char text[48];
    std::snprintf(text, sizeof text, "%d/%d/0x%X/%zu", r.request, r.index, r.value, r.length);
    sent.push_back(text);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"3/3/0xFFFF/1", "2/3/0x0/0", "2/3/0x2/0",     // inputs: TRIGGER IN
                                             "3/10/0x0/3", "3/10/0xFFFF/3", "2/10/0x1204/0"}));  // token #2 counts
  options.recordingType = 2;
  unit.calls.clear();
  options.ProgramEvents();
  EXPECT_EQ(unit.CountRequests(2), 5);  // token #1 and Count1 trigger now

  options.externalInputEvent.enabled = 1;
  options.externalInputEvent.mask[0] |= 0x04;  // input 2
  options.pidEvents[0].enabled = 1;
  options.pidEvents[0].value[0] = 0x12;  // not a PID
  std::string text;
  options.DescribeOptions(text);
  EXPECT_NE(text.find(" - Trigger inputs 2."), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n   #1 - \r\n        Action:   No action."), std::string::npos) << text;
  // Token #2 counts; the counter itself has no entry: inputs, PID #1 and
  // the two tokens.
  EXPECT_NE(text.find("Count 15 times and then trigger."), std::string::npos) << text;
  int actions = 0;
  for (std::size_t at = text.find("Action:"); at != std::string::npos; at = text.find("Action:", at + 1)) ++actions;
  EXPECT_EQ(actions, 4) << text;
}

// Chunk sizes of the image writes on pipe 0.
std::vector<std::size_t> WriteSizes(const ScriptedTransport& t) {
  std::vector<std::size_t> sizes;
  for (const auto& w : t.Writes()) sizes.push_back(w.length);
  return sizes;
}

TEST(DravoImageDownloadTest, ChunksAnnouncementAndFailures) {
  testsupport::TestFolder folder;
  const struct {
    std::size_t size;
    std::vector<std::size_t> writes;
    int steps;
  } cases[] = {
      {768 * 3, std::vector<std::size_t>(24, 96), 23},
      {1000, [] { auto v = std::vector<std::size_t>(31, 32); v.push_back(8); return v; }(), 30},
      {500, {500}, 0},  // under 768 bytes: one write
  };
  for (const auto& c : cases) {
    ScriptedTransport t;
    TransportGuard guard(&t);
    std::ofstream(folder / "e.rbf", std::ios::binary) << std::string(c.size, 'x');
    legacy::ImageDownloadUi ui;
    int steps = 0;
    std::string status = "?";
    ui.step = [&steps] { ++steps; };
    ui.status = [&status](const std::string& text) { status = text; };
    EXPECT_EQ(legacy::DownloadImage(folder / "e.rbf", false, "Updating Kestralon...", ui), 0) << c.size;
    EXPECT_EQ(WriteSizes(t), c.writes) << c.size;
    EXPECT_EQ(steps, c.steps) << c.size;
    EXPECT_EQ(status, "");
    const auto requests = t.Requests();
    const auto announce = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.request == 15; });
    ASSERT_NE(announce, requests.end());
    EXPECT_EQ(announce->index, 0);
    std::uint32_t length = 0;
    std::memcpy(&length, announce->data.data(), 4);
    EXPECT_EQ(length, c.size);
  }
  {
    // A failed chunk ends the chunks; the remainder still goes once.
    ScriptedTransport t;
    t.refuseWrites = 1;
    t.refuse[15] = 100;
    TransportGuard guard(&t);
    std::ofstream(folder / "e.rbf", std::ios::binary) << std::string(1000, 'x');
    legacy::ImageDownloadUi ui;
    std::string status;
    ui.status = [&status](const std::string& text) { status = text; };
    EXPECT_EQ(legacy::DownloadImage(folder / "e.rbf", false, "Updating Kestralon...", ui), -1);
    EXPECT_EQ(WriteSizes(t), (std::vector<std::size_t>{32, 8}));
    EXPECT_EQ(status, "FAILED !");
    // A refused announcement is repeated, but not forever.
    EXPECT_EQ(t.CountRequests(15), legacy::kAnnounceAttempts);
  }
  {
    // Firmware: the converted image's length and byte sum; a refused HEX
    // file sends nothing at all.
    ScriptedTransport t;
    TransportGuard guard(&t);
    std::ofstream(folder / "f.ihx", std::ios::binary) << ":0401000001020304F1\r\n:00000001FF\r\n";
    legacy::ImageDownloadUi ui;
    EXPECT_EQ(legacy::DownloadImage(folder / "f.ihx", true, "Updating device firmware...", ui), 0);
    EXPECT_EQ(WriteSizes(t), (std::vector<std::size_t>{4}));
    const auto requests = t.Requests();
    const auto announce = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.request == 15; });
    ASSERT_NE(announce, requests.end());
    EXPECT_EQ(announce->index, 0xFFFF);
    EXPECT_EQ(announce->value, 10);
    t.calls.clear();
    std::ofstream(folder / "bad.ihx", std::ios::binary) << ":04010000010203040F\r\n:00000001FF\r\n";
    EXPECT_EQ(legacy::DownloadImage(folder / "bad.ihx", true, "Updating device firmware...", ui), -1);
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(legacy::DownloadImage(folder / "missing.ihx", true, "", ui), 1);
  }
}

TEST_F(DravoUploadTest, DiagnosticFilesFollowNoLinkAndStayPrivate) {
  std::ofstream(folder / "victim.txt") << "keep";
  ASSERT_EQ(::symlink((folder / "victim.txt").c_str(), (folder / "TobsData.txt").c_str()), 0);
  const auto words = Fixture();
  ScriptedTransport t;
  TransportGuard guard(&t);
  RecordingOptions options;
  Host host;
  DravoRecorder recorder(options, host);
  recorder.SetDataFolder(folder.path());
  recorder.SetDebugWord(0x7);  // RecStream.write, TobsData.txt, TobsUnfData.txt
  ASSERT_TRUE(recorder.BeginConversion(folder / "c.usb", static_cast<std::uint32_t>(words.size())));
  recorder.ConvertChunk(reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4);
  recorder.FinishUpload();
  std::ifstream victim(folder / "victim.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>()), "keep");
  struct stat info {};
  ASSERT_EQ(::stat((folder / "RecStream.write").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_GT(info.st_size, 0);
  ASSERT_EQ(::stat((folder / "TobsUnfData.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

struct TrafficHost : legacy::DravoTrafficHost {
  std::vector<std::string> messages;
  int powerDialogs = 0;
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.push_back(caption + ": " + text);
  }
  void ShowPowerDialog() override { ++powerDialogs; }
};

TEST_F(DravoUploadTest, GenerationChecksAndDownload) {
  const char* kUtg = "pid=sof frame=1\npid=out addr=3 endp=1\npid=data0 data=(01 02 03)\npid=ack\npid=sof frame=2\n";
  std::ofstream(folder / "g.utg") << kUtg;
  legacy::CScrutanelDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(folder / "g.utg"));
  legacy::DocumentWordSource words(doc);
  EXPECT_EQ(words.Frames(), 2u);
  RecordingOptions options;
  options.reserveGenerationMemory = 1;
  TrafficHost host;
  {
    // The two-channel engine cannot generate: nothing is sent.
    ScriptedTransport t;
    t.replies[10] = {0x12, 0xA3};
    TransportGuard guard(&t);
    legacy::DravoTraffic traffic(options, host);
    EXPECT_EQ(traffic.StartStopTraffic(&words, true, false, false), 11);
    EXPECT_EQ(t.CountRequests(19), 0);
  }
  Run({"sim-init", folder / "unit"});
  {
    // The host side still attached: the message and the power window.
    SimulatedDravoUnit unit(folder / "unit");
    TransportGuard guard(&unit);
    legacy::DravoTraffic traffic(options, host);
    EXPECT_EQ(traffic.StartStopTraffic(&words, true, false, false), 9);
    EXPECT_EQ(host.powerDialogs, 1);
    EXPECT_EQ(traffic.StartStopTraffic(nullptr, false, false, true), 2);
    EXPECT_EQ(traffic.StartStopTraffic(&words, false, false, true), 3);
    RecordingOptions noMemory;
    legacy::DravoTraffic unreserved(noMemory, host);
    EXPECT_EQ(unreserved.StartStopTraffic(&words, true, false, true), 10);
  }
  ASSERT_EQ(host.messages.size(), 2u) << host.messages.back();
  EXPECT_EQ(host.messages[0].substr(0, 17), "Wrong Kestralon: ");
  // Host detached: the words go to the generator memory and a single run
  // ends by itself.
  Run({"sim-init", folder / "unit", "--status", "8"});
  SimulatedDravoUnit unit(folder / "unit");
  TransportGuard guard(&unit);
  legacy::DravoTraffic traffic(options, host);
  EXPECT_EQ(traffic.StartStopTraffic(&words, true, false, true), 1);
  EXPECT_TRUE(traffic.Generating());
  EXPECT_TRUE(words.generating);
  EXPECT_EQ(unit.ModeBits(), 0x880 | 0x400);
  std::ifstream dat(folder / "unit/generator.dat", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(dat)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size() % 64, 0u);
  std::uint32_t first = 0;
  std::memcpy(&first, bytes.data(), 4);
  EXPECT_EQ(first >> 30, 3u);  // a packet's first word
  // The words end with the end words that complete their 16-word group.
  std::vector<std::uint32_t> all(bytes.size() / 4);
  std::memcpy(all.data(), bytes.data(), bytes.size());
  while (!all.empty() && all.back() == 0) all.pop_back();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), 0xFFFFFFFFu);
  traffic.OnIdle();  // seen running
  traffic.OnIdle();  // done
  EXPECT_FALSE(traffic.Generating());
  EXPECT_FALSE(words.generating);
  // Repeat mode with a wrap point before the generator memory starts nothing.
  words.wrapPoint = 0x7FFFFFF0;
  traffic.SetRepeatMode(true);
  EXPECT_EQ(traffic.StartStopTraffic(&words, true, false, true), 8);
  EXPECT_FALSE(traffic.Generating());
  // dravotool generate, once and repeated.
  EXPECT_EQ(Run({"generate", "--unit", folder / "unit", folder / "g.utg"}), "result=1\n");
  EXPECT_EQ(Run({"generate", "--unit", folder / "unit", folder / "g.utg", "--repeat"}), "result=1\n");
}

TEST_F(DravoUploadTest, AFrameLargerThanTheDownloadBufferComesInParts) {
  // No SOF: the whole trace is one frame of 2500 transactions, some 35000
  // words, more than twice what the 16000-word download buffer holds.
  std::string utg;
  for (int i = 0; i < 2500; ++i) utg += "pid=out addr=3 endp=1\npid=data0 data=(01 02 03 04 05 06 07 08)\npid=ack\n";
  std::ofstream(folder / "big.utg") << utg;
  legacy::CScrutanelDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(folder / "big.utg"));
  legacy::DocumentWordSource words(doc);
  std::vector<std::uint32_t> buffer(100000);
  std::uint32_t total = 0, count = 0;
  int state = 0, calls = 0, more = 1;
  while (more != 0 && calls < 10) {
    more = words.NextGeneratorWords(buffer.data(), count, state);
    ++calls;
    EXPECT_LE(count, 15016u);
    EXPECT_EQ(buffer[0] >> 30, 3u) << "call " << calls << " starts inside a packet";
    total += count;
  }
  EXPECT_EQ(more, 0);
  EXPECT_GE(calls, 2);
  EXPECT_GT(total, 32000u);
  // The download writes every word through the generator pipe.
  Run({"sim-init", folder / "unit", "--status", "8"});
  SimulatedDravoUnit unit(folder / "unit");
  TransportGuard guard(&unit);
  RecordingOptions options;
  options.reserveGenerationMemory = 1;
  TrafficHost host;
  legacy::DravoTraffic traffic(options, host);
  legacy::DocumentWordSource again(doc);
  EXPECT_EQ(traffic.StartStopTraffic(&again, true, false, true), 1);
  std::ifstream dat(folder / "unit/generator.dat", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(dat)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), std::size_t{total} * 4);
}

TEST_F(DravoUploadTest, FlashStoresTheImagesInTheSimulatedUnit) {
  Run({"sim-init", folder / "unit"});
  std::ofstream(folder / "e.rbf", std::ios::binary) << std::string(2000, 'e');
  Run({"flash", "--unit", folder / "unit", "--engine", folder / "e.rbf"});
  std::ifstream engine(folder / "unit/engine.rbf", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(engine)), std::istreambuf_iterator<char>()),
            std::string(2000, 'e'));
  Run({"flash", "--unit", folder / "unit", "--engine", folder / "missing.rbf"}, 1);
  Run({"flash", "--unit", folder / "unit"}, 2);
  // A firmware image whose lines end in LF alone.
  std::ofstream(folder / "f.ihx", std::ios::binary) << ":0401000001020304F1\n:00000001FF\n";
  Run({"flash", "--unit", folder / "unit", "--firmware", folder / "f.ihx"});
  std::ifstream firmware(folder / "unit/firmware.bin", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(firmware)), std::istreambuf_iterator<char>()),
            std::string("\x01\x02\x03\x04"));
}

}  // namespace
