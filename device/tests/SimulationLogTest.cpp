// Simulated answers of the device object and the activity log.
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

#include "appservices/ProductAnswers.h"
#include "device/DeviceIds.h"
#include "device/tests/DeviceTestSupport_p.h"
#include "platform/core/Folders.h"
#include "tools/testsupport/TestFolder.h"

using namespace device_ids;

namespace {

// The application as far as the device asks it: command logging on.
class LoggingApp : public AnalyzerAppServices {
 public:
  int GetProductType() const override { return 2; }
  std::uint16_t GetProgramVersion() const override { return 0x0215; }
  std::uint32_t GetProgramBuild() const override { return 1; }
  CLevelDescriptor* GetActiveLevelDescriptor() override { return nullptr; }
  std::string GetProgramDirectory() const override { return platform::ProgramFolder(); }
  const AnalyzerMiscSettings& GetMiscSettings() const override { return misc_; }
  std::string GetTextEditor() const override { return {}; }
  std::string GetLastUsedEntity(int) const override { return {}; }
  void SetLastUsedEntity(int, const std::string&) override {}
  LevelMask ValidateRequestedLevels(LevelMask levels, platform::Document*) override { return levels; }
  LevelMask GetAllowedLevels() const override { return LevelMask{7}; }
  platform::Document* OpenDocumentFile(const std::string&) override { return nullptr; }
  platform::Document* FindOpenDocument(const std::string&) override { return nullptr; }
  int CloseDocumentOfFile(const std::string&) override { return 0; }
  CUsbRecOptions* CreateRecordingOptions() override { return nullptr; }
  CErrorIndex* CreateErrorIndex() override { return nullptr; }
  std::uint16_t GetRequiredFirmwareVersion() const override { return 0; }
  std::uint16_t GetRequiredEngineVersion() const override { return 0; }
  void SelectEngineVersionForBoard(std::uint8_t) override {}
  std::string GetFirmwareFileName() const override { return "fw.hex"; }
  std::string GetEngineFileName() const override { return "engine.rbf"; }
  std::string GetFirmwareFileFilter() const override { return {}; }
  std::string GetEngineFileFilter() const override { return {}; }
  std::string GetFirmwareFileExtension() const override { return "hex"; }
  std::string GetEngineFileExtension() const override { return "rbf"; }
  // The product ids come from the same list the program uses, while the file names above are
  // placeholders.
  void AddSupportedProductIds(std::vector<std::uint16_t>& ids) const override { product::AddSupportedProductIds(ids); }
  bool IsCommandSimulation() const override { return false; }
  // Logging is on and simulation is off here, so a test that wants a simulated unit has to ask for
  // it on the device object itself.
  bool IsCommandLogging() const override { return true; }
  std::uint8_t GetBuildFlags() const override { return 0; }

 private:
  AnalyzerMiscSettings misc_;
};

// The fixture registers its own application object for one test and removes the log left at the
// shared path. Tests that compare log text therefore see only their own entries.
class ActivityLog : public ::testing::Test {
 protected:
  // The registered application is saved before it is replaced, because TearDown needs it. The
  // unlink ignores its result, so a log that does not exist yet is fine, and a symbolic link left
  // at that path is removed without touching its target.
  void SetUp() override {
    previous_ = GetAnalyzerApp();
    SetAnalyzerApp(&app_);
    ::unlink(CAnalyzerDevice::ActivityLogPath().c_str());
  }
  // The old application has to go back before the fixture dies, since app_ is a member and the
  // global pointer would otherwise outlive it.
  void TearDown() override { SetAnalyzerApp(previous_); }
  LoggingApp app_;
  AnalyzerAppServices* previous_ = nullptr;
};

}  // namespace

// The simulated phase depends on how often the status was asked, not on time. Entry i of the list
// is call i + 1, so index 100 holds the 101st answer. The checks sit on both sides of each change,
// and the 202nd call shows that the walk starts over at 0.
TEST(Simulation, StatusWalksThroughTheThreePhases) {
  ScriptedTransport t;
  TestDevice d(t, 1);
  std::vector<int> words;
  // The qualified call runs the base class version even if a derived class overrides it. The mask
  // keeps the status word, as the upper 16 bits carry the error code of the request.
  for (int i = 1; i <= 202; ++i) words.push_back(static_cast<int>(d.CAnalyzerDevice::GetRecStatus() & 0xFFFF));
  EXPECT_EQ(words[99], 0);        // 100th
  EXPECT_EQ(words[100], 0x4000);  // 101st
  EXPECT_EQ(words[199], 0x4000);
  EXPECT_EQ(words[200], 0x6000);  // 201st
  EXPECT_EQ(words[201], 0);       // 202nd
  // The simulation answers by itself: the transport has seen no call at all, not even an open.
  EXPECT_TRUE(t.calls.empty());
}

TEST(Simulation, RawFileGivesTheRecordedSizeAndTheRecordingData) {
  testsupport::TestFolder folder;
  std::vector<std::uint8_t> raw(4096);
  // Every byte holds the number of its 16-byte address unit, so a byte read later tells which part
  // of the file it came from. 4096 bytes make units 0 to 255, which just fit a byte without
  // wrapping.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i / 16);
  WriteBytes(folder / "raw.dat", raw);
  ScriptedTransport t;
  TestDevice d(t, 1);
  d.SetRawDataFile(folder / "raw.dat");
  EXPECT_EQ(d.GetRecAddress(0), 4096u / 16);
  EXPECT_EQ(d.GetTrigAddress(), 0x40000020u);
  ASSERT_TRUE(d.OpenRecordingPipe());
  std::uint8_t buffer[100];
  // Each read takes at least 2048 bytes of the file and hands over what was asked.
  EXPECT_EQ(d.ReadRecordingPipe(buffer, 100), 100);
  // Offset 99 lies in unit 6, as 99 / 16 = 6.
  EXPECT_EQ(buffer[99], 99 / 16);
  EXPECT_EQ(d.ReadRecordingPipe(buffer, 100), 100);
  // The first read moved the file on by 2048 bytes although the caller got only 100, so the second
  // read begins at unit 128 and the 1948 bytes between are not handed over.
  EXPECT_EQ(buffer[0], 2048 / 16);
  // SET_REC_ADDRESS moves the file.
  d.SetRecAddress(16);
  EXPECT_EQ(d.ReadRecordingPipe(buffer, 100), 100);
  // The address counts units of 16 bytes: address 16 is file offset 256, whose bytes hold 16.
  EXPECT_EQ(buffer[0], 256 / 16);
  d.CloseRecordingPipe();
  // Setting the name of a missing file is accepted quietly; the failure shows when the pipe is
  // opened, with status 2, the code for no device.
  d.SetRawDataFile(folder / "missing.dat");
  EXPECT_FALSE(d.OpenRecordingPipe());
  EXPECT_EQ(d.GetLastStatus(), 2);
}

// A raw file that ends inside an address unit records that unit: its last
// word is uploaded, the rest of the unit reads idle.
TEST(Simulation, RawFileEndingInsideAnAddressUnitKeepsItsLastWord) {
  testsupport::TestFolder folder;
  // The size is rounded up to whole units of 16 bytes. 4096 gives exactly 256, 4104 leaves 8 bytes
  // over and gives 257, and a single 8-byte record gives 1.
  for (const auto [bytes, units] : {std::pair{4096, 256u}, std::pair{4104, 257u}, std::pair{8, 1u}}) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes), 0x11);
    WriteBytes(folder / "raw.dat", raw);
    ScriptedTransport t;
    TestDevice d(t, 1);
    d.SetRawDataFile(folder / "raw.dat");
    EXPECT_EQ(d.GetRecAddress(0), units) << bytes;
  }
}

// The channel bit sits in different places. A packet start has it in bit 12 of the second word, so
// 0x1000 means channel 1; a data record has it in bit 20 of the first word, so 0x00100000 means
// channel 1. The all-ones termination record has both bits set but names no channel.
TEST(Simulation, ChannelsNamedByTheRawFileReadAsRecorded) {
  testsupport::TestFolder folder;
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
    int byte1, byte2;
  } cases[] = {
      {"no file", {}, 0, 0},
      {"packet start on channel 1", {{0xC0000000, 0x1000}}, 0, 1},
      {"data record on channel 0", {{0x00010000, 0}}, 1, 0},
      {"both, termination ignored", {{0xFFFFFFFF, 0xFFFFFFFF}, {0xC0000000, 0x0000}, {0x00100000, 0}}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTransport t;
    TestDevice d(t, 1);
    std::vector<std::uint8_t> raw;
    for (auto [first, second] : c.records) AppendRecord(raw, first, second);
    const std::string path = folder / (std::string(c.what) + ".dat");
    // The first case writes nothing, so its path names a file that does not exist and neither link
    // bit may be set. Each case has its own file name, which keeps one case from reading another's
    // records.
    if (!c.records.empty()) WriteBytes(path, raw);
    d.SetRawDataFile(path);
    std::uint8_t link[5] = {};
    ASSERT_TRUE(d.GetLinkStatus(link));
    // Bit 0 of byte 1 stands for channel 0 and bit 0 of byte 2 for channel 1.
    EXPECT_EQ(link[1] & 1, c.byte1);
    EXPECT_EQ(link[2] & 1, c.byte2);
  }
}

// The fields after the word are separated by commas: serial number, slot A id, slot B id and raw
// file name. The numbers are read as decimal, so 1234 is not 0x1234.
TEST(Simulation, PathOfTheWordSimulationSelectsASimulatedUnit) {
  ScriptedTransport t;
  TestDevice d(t);
  ASSERT_TRUE(d.SelectDevice(kMakerVendorId, 0x0301, "SIMULATION,1234,16,64,/tmp/raw.dat"));
  EXPECT_TRUE(d.IsSimulation());
  EXPECT_EQ(d.GetSerialNumber(), 1234);
  EXPECT_EQ(d.GetSlotAId(), 16);
  EXPECT_EQ(d.GetSlotBId(), 64);
  EXPECT_EQ(d.GetRawDataFileName(), "/tmp/raw.dat");
}

// 0x0300 passes as a generic unit. The refused calls cover an unlisted product of the same family,
// an unlisted family and a foreign vendor. The last check shows that a refused call leaves the
// earlier selection in place.
TEST(SelectDevice, AcceptsListedProductsAndGenericUnitsOfListedFamilies) {
  ScriptedTransport t;
  TestDevice d(t);
  EXPECT_TRUE(d.SelectDevice(kMakerVendorId, 0x0300, "\\\\.\\ZEDA_Generic_QMX_4100H_0"));
  EXPECT_FALSE(d.SelectDevice(kMakerVendorId, 0x0302, "x"));
  EXPECT_FALSE(d.SelectDevice(kMakerVendorId, 0x0600, "x"));
  EXPECT_FALSE(d.SelectDevice(0x1234, 0x0301, "x"));
  EXPECT_EQ(d.GetProductId(), 0x0300);
}

// SetRegister takes the value first and the index second, while the log prints the index first. A
// request number without a name is still logged, here 40 as 0x28, and SET_REC_OPTION gets an extra
// line that puts its value into words.
TEST_F(ActivityLog, EntriesReadAsTheProgramWritesThem) {
  ScriptedTransport t;
  TestDevice d(t, 1);
  d.SetRegister(0x0303, 0x660C);
  d.SetRecOption(0x0600, 2);
  d.WriteRequest(40, 0, 0, 0, nullptr);
  std::uint8_t data[2] = {0xAB, 0x01};
  d.WriteRequest(SET_MATCH, 5, 0xFFFF, 2, data);
  const std::string log = ReadText(CAnalyzerDevice::ActivityLogPath());
  EXPECT_NE(log.find("Command: SET_REGISTER(0x01) .   Index = 0x660C; Value = 0x0303 .\n\tNo Data.\n\t\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Command: SET_REC_OPTION(0x04) .   Index = 0x0002; Value = 0x0600 .\n\tNo Data.\n"
                     "\tExternal Trigger Type: Toggle.\n\n"),
            std::string::npos);
  EXPECT_NE(log.find("Command: Unknown CMD(0x28) .   Index = 0x0000; Value = 0x0000 .\n"), std::string::npos);
  EXPECT_NE(log.find("Command: SET_MATCH(0x03) .   Index = 0x0005; Value = 0xFFFF .\n\tData: AB 01 .\n\t\n"),
            std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(CAnalyzerDevice::ActivityLogPath().c_str(), &st), 0);
  // The mask drops the file type bits; what is left must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// SetUp has cleared the log path, so the link can be created there. The test removes the link
// itself at the end, because TearDown only restores the application.
TEST_F(ActivityLog, NeverFollowsASymbolicLink) {
  testsupport::TestFolder folder;
  const std::string target = folder / "elsewhere.txt";
  WriteBytes(target, {'x'});
  ASSERT_EQ(::symlink(target.c_str(), CAnalyzerDevice::ActivityLogPath().c_str()), 0);
  ScriptedTransport t;
  TestDevice d(t, 1);
  EXPECT_TRUE(d.SetRegister(1, 2));  // the request goes on unlogged
  EXPECT_EQ(ReadText(target), "x");
  ::unlink(CAnalyzerDevice::ActivityLogPath().c_str());
}
