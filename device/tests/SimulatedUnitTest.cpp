// The simulated unit behind the transport: discovery, flashing, restarts,
// recording phases, link bits, counters and the recording pipe.
#include <gtest/gtest.h>

#include "device/CFlashUpdate.h"
#include "device/DeviceIds.h"
#include "device/SimulatedUnit.h"
#include "device/tests/DeviceTestSupport_p.h"
#include "tools/testsupport/TestFolder.h"

using namespace device_ids;

namespace {

class UnitDevice : public CUsbAnalyzerDevice {
 public:
  explicit UnitDevice(DriverTransport& t) : CUsbAnalyzerDevice(0) { SetTransport(&t); }
};

std::vector<std::uint8_t> MemoryOfBothChannels(int records) {
  std::vector<std::uint8_t> raw;
  for (int i = 0; i < records; ++i) {
    if (i % 2 == 0) {
      // A high-speed DATA0 packet starts, on channel 0 or 1.
      AppendRecord(raw, 0xC0000000, (static_cast<std::uint32_t>((i / 2) % 2) << 12) | 0xC3);
    } else {
      AppendRecord(raw, 0x00030000u | (static_cast<std::uint32_t>((i / 2) % 2) << 20), 0);  // 4 data bytes
    }
  }
  return raw;
}

}  // namespace

TEST(SimulatedUnit, AFolderWithoutStateIsAnAbsentUnit) {
  testsupport::TestFolder folder;
  SimulatedUnit unit(folder / "none");
  UnitDevice d(unit);
  EXPECT_FALSE(d.Connect());
  EXPECT_EQ(d.GetDiscoveryCode(), 0);
}

TEST(SimulatedUnit, FlashedFirmwareCountsFromTheNextRestart) {
  testsupport::TestFolder folder;
  SimulatedUnit::Settings settings;
  settings.firmware = 0x0100;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, "", nullptr));
  SimulatedUnit unit(folder / "unit");
  UnitDevice d(unit);
  EXPECT_FALSE(d.Connect());
  EXPECT_EQ(d.GetDiscoveryCode(), 150);
  EXPECT_EQ(d.GetSerialNumber(), 0x1234);

  const std::string hex = ":0400000001020304F2\r\n:00000001FF\r\n";
  WriteBytes(folder / "fw.hex", std::vector<std::uint8_t>(hex.begin(), hex.end()));
  CFlashUpdate update(d, nullptr, false);
  ASSERT_EQ(update.UpdateImage(folder / "fw.hex", true), 0);
  EXPECT_EQ(ReadText(folder / "unit/firmware.bin"), std::string("\x01\x02\x03\x04"));
  EXPECT_EQ(unit.CurrentSettings().firmware, 0x0100);  // not before the restart
  ASSERT_TRUE(d.RestartAnalyzer());
  EXPECT_EQ(unit.CurrentSettings().firmware, 0x0109);
  EXPECT_TRUE(d.Connect());

  // A new program run sees the flashed version as well.
  settings.firmware = 0x0100;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "unit2", settings, "", nullptr));
  {
    SimulatedUnit first(folder / "unit2");
    UnitDevice e(first);
    CFlashUpdate again(e, nullptr, false);
    ASSERT_EQ(again.UpdateImage(folder / "fw.hex", true), 0);
  }
  SimulatedUnit second(folder / "unit2");
  EXPECT_EQ(second.CurrentSettings().firmware, 0x0109);
}

TEST(SimulatedUnit, ImageWhoseSumDiffersIsNotStored) {
  testsupport::TestFolder folder;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", {}, "", nullptr));
  SimulatedUnit unit(folder / "unit");
  UnitDevice d(unit);
  const std::uint8_t image[4] = {1, 2, 3, 4};
  ASSERT_TRUE(d.StartFlashUpdate(99, 0xFFFF, 4, false));
  d.WritePipe(image, 4, 1);
  EXPECT_EQ(ReadText(folder / "unit/firmware.bin"), "");
}

TEST(SimulatedUnit, RecordingWalksThroughTriggerAndEndAtFourHundredUnitsPerMillisecond) {
  testsupport::TestFolder folder;
  const std::vector<std::uint8_t> memory = MemoryOfBothChannels(16000);  // 128000 bytes: 8000 units
  WriteBytes(folder / "raw.dat", memory);
  SimulatedUnit::Settings settings;
  settings.triggerAt = 2000;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, folder / "raw.dat", nullptr));
  EXPECT_EQ(ReadText(folder / "unit/memory.dat").size(), memory.size());
  SimulatedUnit unit(folder / "unit");
  auto now = std::chrono::steady_clock::now();
  unit.SetClock([&] { return now; });
  UnitDevice d(unit);
  ASSERT_TRUE(d.Connect());

  std::uint8_t link[5] = {};
  d.GetLinkStatus(link);
  EXPECT_EQ(link[1] & 1, 1);
  EXPECT_EQ(link[2] & 1, 1);

  d.SetRecControl(kRecControlTrigger);
  struct Phase {
    int ms;
    std::uint32_t status;
    std::uint32_t address;
  } phases[] = {{1, 0, 400}, {5, 0x2000, 2000}, {19, 0x2000, 7600}, {20, 0x6000, 8000}, {30, 0x6000, 8000}};
  const auto start = now;
  for (const Phase& p : phases) {
    now = start + std::chrono::milliseconds(p.ms);
    EXPECT_EQ(d.GetRecStatus(), p.status) << p.ms;
    EXPECT_EQ(d.GetRecAddress(0), p.address) << p.ms;
  }
  EXPECT_EQ(d.GetTrigAddress(), 2000u);

  // Tagged counters: per channel the words of types 3, 2, 1, 0.
  d.ReadCounters();
  // Each packet: PID and four bytes, two of them payload before the CRC.
  EXPECT_EQ(d.GetCounter(3, 0), 2u * 4000);  // payload bytes of channel 0
  EXPECT_EQ(d.GetCounter(2, 1), 4000u);      // data packets of channel 1
  EXPECT_EQ(d.GetCounter(1, 0), 5u * 4000);  // bus bytes of channel 0
  // A second read answers what came since the first: nothing.
  d.ReadCounters();
  EXPECT_EQ(d.GetCounter(3, 0), 0u);
  EXPECT_EQ(d.GetCounter(2, 1), 0u);

  // Upload: the memory through the recording pipe from the read address.
  d.SetRecControl(kRecControlUpload);
  d.SetRecAddress(100);
  ASSERT_TRUE(d.OpenRecordingPipe());
  std::vector<std::uint8_t> block(4096);
  EXPECT_EQ(d.ReadRecordingPipe(block.data(), 4096), 4096);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), memory.begin() + 1600));
  d.CloseRecordingPipe();
}

TEST(SimulatedUnit, CountersTakeDataPacketsAndTheirPayloadOnly) {
  // Full speed: the PID is the first data byte; high speed: it comes with
  // the start word. Last-word bit 29, byte count - 1 in bits 16-17.
  std::vector<std::uint8_t> raw;
  AppendRecord(raw, 0xC0000000, 0x0180);                 // full-speed packet
  AppendRecord(raw, 0x20020000, 0x00588169);             // IN token: 69 81 58
  AppendRecord(raw, 0xC0000000, 0x0180);                 // full-speed packet
  AppendRecord(raw, 0x00030000, 0x020100C3);             // DATA0 00 01 02
  AppendRecord(raw, 0x20010000, 0x0000BBAA);             // CRC
  AppendRecord(raw, 0xC0000000, 0x0400);                 // a bus condition
  AppendRecord(raw, 0xC0000000, 0x000F);                 // high-speed MDATA
  AppendRecord(raw, 0x20000000, 0x00000000);             // last word, no end byte: nothing
  AppendRecord(raw, 0xC0000000, 0x0087);                 // high-speed DATA2
  AppendRecord(raw, 0x02030000, 0xEEBBAA07);             // 07, CRC, then an end-of-packet byte
  AppendRecord(raw, 0xC0000000, 0x104B);                 // DATA1 on channel 1
  AppendRecord(raw, 0x00130000, 0x44332211);
  AppendRecord(raw, 0xFFFFFFFF, 0xFFFFFFFF);
  struct Case {
    int channel;
    std::uint32_t packets, payload, bus;
  } cases[] = {{0, 3, 3 + 0 + 1, 3 + 6 + 1 + 4}, {1, 1, 2, 5}};
  for (const Case& c : cases) {
    const RecordedCounts counts = CountRecordedPackets(raw.data(), raw.size(), c.channel);
    EXPECT_EQ(counts.dataPackets, c.packets) << c.channel;
    EXPECT_EQ(counts.dataBytes, c.payload) << c.channel;
    EXPECT_EQ(counts.busBytes, c.bus) << c.channel;
  }
}

TEST(SimulatedUnit, RecordingWithoutTriggerEndsWhenTheMemoryIsFullOrWhenStopped) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "raw.dat", MemoryOfBothChannels(1600));  // 800 units
  SimulatedUnit::Settings settings;
  settings.triggerAt = 100000;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, folder / "raw.dat", nullptr));
  SimulatedUnit unit(folder / "unit");
  auto now = std::chrono::steady_clock::now();
  unit.SetClock([&] { return now; });
  UnitDevice d(unit);
  // Full before the trigger: ended and wrapped (the recording options read
  // 0x2000 as triggered, 0x4000 as ended, 0x8000 as wrapped).
  d.SetRecControl(kRecControlTrigger);
  now += std::chrono::milliseconds(2);
  EXPECT_EQ(d.GetRecStatus(), 0xC000u);
  // Stopped by the user before the trigger: the recording has ended there,
  // as the upload waits to see before it reads the positions.
  d.SetRecControl(kRecControlTrigger);
  now += std::chrono::milliseconds(1);
  EXPECT_EQ(d.GetRecStatus(), 0u);
  d.SetRecControl(0);
  now += std::chrono::milliseconds(1);
  EXPECT_EQ(d.GetRecStatus(), 0x4000u);
  EXPECT_EQ(d.GetRecAddress(0), 400u);
}

TEST(SimulatedUnit, RecordingEndsWithThePostTriggerCountProgrammed) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "raw.dat", MemoryOfBothChannels(1600));  // 800 units
  struct Case {
    const char* name;
    int control;
    std::uint32_t triggerAt, postCount, memoryUnits, endAddress;
    std::uint32_t status;
  } cases[] = {
      {"post-trigger part in", kRecControlTrigger, 200, 300, 0, 500, 0x6000},
      {"memory full first", kRecControlTrigger, 200, 700, 0, 800, 0x6000},
      {"snapshot", kRecControlSnapshot, 200, 300, 0, 300, 0x6000},
      {"no trigger before the memory is full", kRecControlTrigger, 900, 300, 0, 800, 0xC000},
      {"memory larger than its file", kRecControlTrigger, 200, 3000, 4000, 3200, 0x6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedUnit::Settings settings;
    settings.triggerAt = c.triggerAt;
    settings.memoryUnits = c.memoryUnits;
    ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, folder / "raw.dat", nullptr));
    SimulatedUnit unit(folder / "unit");
    auto now = std::chrono::steady_clock::now();
    unit.SetClock([&] { return now; });
    UnitDevice d(unit);
    ASSERT_TRUE(d.SetPostCounter(c.postCount));
    d.SetRecControl(c.control);
    now += std::chrono::milliseconds(100);
    EXPECT_EQ(d.GetRecStatus(), c.status);
    EXPECT_EQ(d.GetRecAddress(0), c.endAddress);
  }
}

TEST(SimulatedUnit, GenericUnitIsConfiguredByTheAutomaticUpdate) {
  testsupport::TestFolder folder;
  SimulatedUnit::Settings settings;
  settings.product = 0x0300;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, "", nullptr));
  SimulatedUnit unit(folder / "unit");
  UnitDevice d(unit);
  EXPECT_FALSE(d.Connect());
  EXPECT_EQ(d.GetDiscoveryCode(), 104);
  const std::string hex = ":0400000001020304F2\r\n:00000001FF\r\n";
  WriteBytes(folder / "Qmxs_H_Usb2_fw.hex", std::vector<std::uint8_t>(hex.begin(), hex.end()));
  WriteBytes(folder / "Qmxs_Usb2_2A_be.rbf", std::vector<std::uint8_t>(900, 7));
  RunAutomaticUpdate(d, {"Automatic Firmware/Kestralon Update", true, true, folder / "Qmxs_H_Usb2_fw.hex",
                         folder / "Qmxs_Usb2_2A_be.rbf"});
  ASSERT_TRUE(d.RestartAnalyzer());
  EXPECT_EQ(unit.CurrentSettings().product, 0x0301);
  EXPECT_TRUE(d.Connect());
  EXPECT_EQ(ReadText(folder / "unit/engine.bin").size(), 900u);
}
