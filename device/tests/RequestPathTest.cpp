// The request path: retries, serial numbers, register reads, simulation and
// the flash header.
#include <gtest/gtest.h>

#include <thread>

#include "device/DeviceIds.h"
#include "device/tests/DeviceTestSupport_p.h"

using namespace device_ids;

// Each request is refused once, so a second send succeeds. The status is 0 where a retry is made
// and 1 where the refusal is final.
TEST(RequestPath, FailedRequestsAreRetriedOnceAfterReinitializingExceptTheListedOnes) {
  struct Case {
    const char* what;
    int request;
    bool read;
    int expectedSends;
  } cases[] = {
      {"SET_REGISTER", SET_REGISTER, false, 2},
      {"SOFT_RESET", SOFT_RESET, false, 1},
      {"GET_REGISTER", GET_REGISTER, true, 2},
      {"plug-in information", PLUGIN_INFO, true, 1},
      {"16-bit register", REGISTER_16, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTransport t;
    // The scripted replies let the reinitialization succeed, without which no retry would follow.
    ScriptConfiguredUnit(t);
    TestDevice d(t);
    t.refuse[c.request] = 1;
    std::uint8_t data[6] = {};
    const int status =
        c.read ? d.ReadRequest(c.request, 0x77, 0, 2, data) : d.WriteRequest(c.request, 0x77, 0, 0, nullptr);
    int sends = 0;
    // The index 0x77 marks the request under test, so requests sent by the reinitialization are
    // not counted with it.
    for (const auto& call : t.Requests()) sends += call.request == c.request && call.index == 0x77 ? 1 : 0;
    EXPECT_EQ(sends, c.expectedSends);
    EXPECT_EQ(status, c.expectedSends == 2 ? 0 : 1);
    if (c.expectedSends == 2) {
      // The unit was read again in between (serial number first) and flash mode left.
      EXPECT_EQ(t.CountRequests(READ_SERIAL_NUMBER), 1);
    }
  }
}

TEST(RequestPath, RetryNeedsASuccessfulReinitialization) {
  ScriptedTransport t;
  TestDevice d(t);
  t.refuse[SET_REGISTER] = 5;
  // The serial number is the first thing the reinitialization reads. With that refused,
  // SET_REGISTER is not sent again.
  t.refuse[READ_SERIAL_NUMBER] = 5;
  EXPECT_FALSE(d.SetRegister(0x0303, 0x660C));
  EXPECT_EQ(t.CountRequests(SET_REGISTER), 1);
  EXPECT_EQ(d.GetLastStatus(), 1);
  // A refused request still came from a unit that is there, so the connected flag stays set; only
  // a missing device clears it.
  EXPECT_TRUE(d.IsConnected());
}

TEST(RequestPath, NoDeviceIsNotRetriedAndClearsTheConnectedFlag) {
  ScriptedTransport t;
  TestDevice d(t);
  ASSERT_TRUE(d.SetRegister(1, 2));
  EXPECT_TRUE(d.IsConnected());
  t.present = false;
  EXPECT_FALSE(d.SetRegister(1, 2));
  EXPECT_EQ(d.GetLastStatus(), 2);
  EXPECT_FALSE(d.IsConnected());
  EXPECT_EQ(t.calls.size(), 4u);  // open, control, close; then one failed open
}

TEST(RequestPath, RequestsOfTwoThreadsGoOneAtATime) {
  // The upload thread stops the recording while the window reads the
  // counters: each request opens, sends and closes before the other's starts.
  ScriptedTransport t;
  TestDevice d(t);
  constexpr int kEach = 300;
  std::thread upload([&d] {
    for (int i = 0; i < kEach; ++i) d.SetRecControl(0);
  });
  for (int i = 0; i < kEach; ++i) d.SetRegister(i, 0x6600);
  // The call list is read only once the second thread has finished adding to it.
  upload.join();
  // Two threads send 300 requests of three calls each, 1800 in all. The ASSERT stops the test on
  // any other count, since the loop below reads i + 1 and i + 2.
  ASSERT_EQ(t.calls.size(), 3u * 2 * kEach);
  for (std::size_t i = 0; i < t.calls.size(); i += 3) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.calls[i].kind, ScriptedTransport::Call::open);
    EXPECT_EQ(t.calls[i + 1].kind, ScriptedTransport::Call::control);
    EXPECT_EQ(t.calls[i + 1].handle, t.calls[i].handle);
    EXPECT_EQ(t.calls[i + 2].kind, ScriptedTransport::Call::close);
    EXPECT_EQ(t.calls[i + 2].handle, t.calls[i].handle);
  }
  EXPECT_EQ(t.CountRequests(SET_REC_CONTROL), kEach);
  EXPECT_EQ(d.GetLastStatus(), 0);
  EXPECT_TRUE(d.IsConnected());
}

TEST(RequestPath, SerialNumberReadsAsBcdDigitsWhenTheFlagIsOn) {
  ScriptedTransport t;
  ScriptConfiguredUnit(t);
  TestDevice d(t);
  ASSERT_TRUE(d.ReadSerialNumber());
  d.SetBcdSerial(true);
  // The flag acts when the number is asked for, not when it is read from the unit: one stored
  // 0x1234 gives the digits 1234 with it and the plain value 4660 without.
  EXPECT_EQ(d.GetSerialNumber(), 1234);
  d.SetBcdSerial(false);
  EXPECT_EQ(d.GetSerialNumber(), 4660);
  // Byte 8 bit 0 set: no generator.
  EXPECT_FALSE(d.CAnalyzerDevice::HasGenerator());
}

TEST(RequestPath, SixteenBitRegisterReadsFirstByteHigh) {
  ScriptedTransport t;
  t.replies[REGISTER_16] = {0x12, 0x34};
  TestDevice d(t);
  // The other byte order would give 0x3412.
  EXPECT_EQ(d.ReadRegister16(0x6000), 0x1234);
}

TEST(RequestPath, InSimulationNoRequestReachesTheDriver) {
  ScriptedTransport t;
  TestDevice d(t, 1);
  const std::uint8_t match[2] = {1, 2};
  EXPECT_TRUE(d.SetRegister(1, 2));
  EXPECT_TRUE(d.SoftReset(2));
  EXPECT_TRUE(d.SetMatch(true, 3, 2, match));
  EXPECT_TRUE(d.SetRecControl(0x800));
  EXPECT_TRUE(d.SetPostCounter(100));
  EXPECT_TRUE(d.WritePipe(match, 2, 1));
  // Every call reports success, yet the transport has not even seen an open.
  EXPECT_TRUE(t.calls.empty());
}

TEST(FlashHeader, FirmwareHeaderCarriesProductVersionAndCheckByte) {
  ScriptedTransport t;
  ScriptConfiguredUnit(t);
  TestDevice d(t);
  d.SetRequiredFirmware(0x0110);
  // Product and version go low byte first: 0x0301 as 01 03 and 0x0110 as 10 01. The last byte is
  // the sum of the five before it: 0x01 + 0x03 + 0x10 + 0x01 + 0x00 = 0x15.
  EXPECT_EQ(d.BuildFlashHeader(2), (std::vector<std::uint8_t>{0x01, 0x03, 0x10, 0x01, 0x00, 0x15}));
}

TEST(FlashHeader, EngineHeaderListsTheEntriesOfTheRequiredEngine) {
  ScriptedTransport t;
  ScriptConfiguredUnit(t);
  TestDevice d(t);
  const std::vector<std::uint8_t> h = d.BuildFlashHeader(1);
  // The length does not shrink to the one entry listed: 1024 bytes follow the six header bytes and
  // the entry count. The check byte is again a sum, 0x01 + 0x03 + 0x57 + 0x02 + 0x00 = 0x5D.
  ASSERT_EQ(h.size(), 1031u);
  // Product 0x0301, engine 0x0257 (slot A 0x10, slot B empty), one entry.
  EXPECT_EQ(std::vector<std::uint8_t>(h.begin(), h.begin() + 11),
            (std::vector<std::uint8_t>{0x01, 0x03, 0x57, 0x02, 0x00, 0x5D, 1, 0x10, 0x00, 0x00, 0x00}));
}

TEST(FlashHeader, NoHeaderOffAPlatformUnitAndNothingForAnEmptyBlock) {
  ScriptedTransport t;
  TestDevice d(t);
  d.SetPlatform(false);
  EXPECT_TRUE(d.BuildFlashHeader(2).empty());
  // Platform mode is switched back on first, so the refusal below comes from the empty block
  // alone. It is made before the driver is opened, as the empty call list shows.
  d.SetPlatform(true);
  EXPECT_FALSE(d.WriteFlashBlock(2, nullptr, 0));
  EXPECT_TRUE(t.calls.empty());
}
