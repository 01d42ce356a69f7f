// The request blocks of both transports, the pipes and the recording reads.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "device/DeviceIds.h"
#include "device/LibusbTransport.h"
#include "device/tests/DeviceTestSupport_p.h"

using namespace device_ids;

// Data travel beside the block, not in it. Byte 0 holds the request number and bytes 6 and 7 the
// length, so setting the address gives 7 and 4. Only the first eight of the twelve bytes are
// compared.
TEST(PipeTransport, RequestBlockIsTwelveBytesLittleEndian) {
  ScriptedTransport t;
  TestDevice d(t);
  // This is 0x12345678 with the low byte first, as the address must reach the driver.
  std::uint8_t data[4] = {0x78, 0x56, 0x34, 0x12};
  ASSERT_TRUE(d.SetRecAddress(0x12345678));
  const auto requests = t.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& call = requests[0];
  EXPECT_EQ(call.path, "\\\\.\\ZEDA_QMX_Product_301_0");
  EXPECT_EQ(call.code, kPipeWriteRequest);
  ASSERT_EQ(call.input.size(), 12u);
  const std::vector<std::uint8_t> head(call.input.begin(), call.input.begin() + 8);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 0, 4, 0}));
  EXPECT_EQ(call.data, std::vector<std::uint8_t>(data, data + 4));

  // A read: value and index in their places, the reply in the caller's buffer.
  t.replies[10] = {0x57, 0x02};
  // The reply bytes 57 02 are joined low byte first to 0x0257. The register number 0x6802 goes
  // into bytes 4 and 5 of the block, again low byte first.
  EXPECT_EQ(d.GetRegister(0x6802), 0x0257u);
  const auto read = t.Requests().back();
  EXPECT_EQ(read.code, kPipeReadRequest);
  EXPECT_EQ(std::vector<std::uint8_t>(read.input.begin(), read.input.begin() + 8),
            (std::vector<std::uint8_t>{10, 0, 0, 0, 0x02, 0x68, 2, 0}));
  // Each request opens and closes the device.
  EXPECT_EQ(t.calls.back().kind, ScriptedTransport::Call::close);
}

// Digits after Product_ are hexadecimal, so 301 is 0x301. The generic name is mapped instead:
// 4100H in it stands for product 0x300, not for a number to parse.
TEST(PipeTransport, PipeNamesAndPathsFollowTheProduct) {
  const UnitPath p = ParseUnitPath("\\\\.\\ZEDA_QMX_Product_301_0\\WRITE_FLASH_PIPE");
  EXPECT_EQ(p.kind, UnitPath::platform);
  EXPECT_EQ(p.productId, 0x301);
  EXPECT_EQ(p.pipe, UnitPath::flash);
  EXPECT_EQ(ParseUnitPath("\\\\.\\ZEDA_Generic_QMX_4100H_0").productId, 0x300);
  EXPECT_EQ(ParseUnitPath("\\\\.\\VeltisUSB20\\PIPE00").pipe, UnitPath::pipe00);
}

// The two failures have different codes: 2 when the pipe kind has no pipe, 1 when the pipe exists
// but the write is refused.
TEST(PipeTransport, WritePipeOfUnknownKindIsNoDevice) {
  ScriptedTransport t;
  TestDevice d(t);
  const std::uint8_t bytes[3] = {1, 2, 3};
  EXPECT_FALSE(d.WritePipe(bytes, 3, 3));
  EXPECT_EQ(d.GetLastStatus(), 2);
  EXPECT_TRUE(d.WritePipe(bytes, 3, 1));
  EXPECT_EQ(t.Writes().back().path, "\\\\.\\ZEDA_QMX_Product_301_0\\WRITE_FLASH_PIPE");
  t.refuseWrites = 1;
  EXPECT_FALSE(d.WritePipe(bytes, 3, 2));
  EXPECT_EQ(d.GetLastStatus(), 1);
}

TEST(PipeTransport, RecordingReadUsesItsOwnBufferOfAtLeast2048Bytes) {
  ScriptedTransport t;
  TestDevice d(t);
  // One block is queued for two reads, so the second read finds none and has to report -1.
  t.pipeReads.push_back(std::vector<std::uint8_t>(2048, 0xAB));
  ASSERT_TRUE(d.OpenRecordingPipe());
  std::vector<std::uint8_t> buffer(100 + 16, 0x11);  // 16 guard bytes past what is asked
  EXPECT_EQ(d.ReadRecordingPipe(buffer.data(), 100), 100);
  // The driver is asked for 2048 bytes although the caller wants 100. Reading straight into the
  // caller's buffer would overrun it, which the guard bytes from offset 100 on would show.
  EXPECT_EQ(t.calls.back().length, 2048u);
  EXPECT_EQ(buffer[99], 0xAB);
  EXPECT_EQ(buffer[100], 0x11);
  // A read that does not complete in time answers -1.
  EXPECT_EQ(d.ReadRecordingPipe(buffer.data(), 100), -1);
  d.CloseRecordingPipe();
}

// The path is set directly, so requests can be tested without the interface enumeration that
// SelectCardBusUnit relies on.
class CardDevice : public CUsbPcmciaAnalyzerDevice {
 public:
  explicit CardDevice(ScriptedTransport& t) : CUsbPcmciaAnalyzerDevice(0) {
    SetTransport(&t);
    devicePath_ = "/dev/card0";
  }
};

// The block has a fixed size of 108 bytes: an 8-byte head and room for 100 data bytes. The third
// argument, 0x2233, goes to bytes 2 and 3 as 33 22, and the second, 0x11, to bytes 4 and 5.
// Comparing the whole block also proves that the unused data bytes are zero.
TEST(CardBusTransport, RequestBlockCarriesTheDataInline) {
  ScriptedTransport t;
  CardDevice d(t);
  std::uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(d.TransportWrite(6, 0x11, 0x2233, 4, data), 0);
  const auto call = t.Requests().back();
  EXPECT_EQ(call.code, kCardWriteRequest);
  ASSERT_EQ(call.input.size(), 108u);
  std::vector<std::uint8_t> expected(108, 0);
  const std::uint8_t head[12] = {6, 0, 0x33, 0x22, 0x11, 0, 4, 0, 1, 2, 3, 4};
  std::copy(head, head + 12, expected.begin());
  EXPECT_EQ(call.input, expected);

  t.replies[9] = {0x05, 0x60};
  std::uint8_t reply[2] = {};
  EXPECT_EQ(d.TransportRead(9, 0, 0, 2, reply), 0);
  EXPECT_EQ(t.Requests().back().code, kCardReadRequest);
  EXPECT_EQ(reply[0], 0x05);
  EXPECT_EQ(reply[1], 0x60);
}

// The limit is the data room of the fixed block: 100 bytes fill it, and 101 are refused for reads
// as well as writes.
TEST(CardBusTransport, MoreThanOneHundredDataBytesFail) {
  ScriptedTransport t;
  CardDevice d(t);
  std::vector<std::uint8_t> data(101, 0x5A);
  EXPECT_EQ(d.TransportWrite(3, 0, 0, 101, data.data()), 1);
  EXPECT_EQ(d.TransportRead(3, 0, 0, 101, data.data()), 1);
  // The oversized requests must fail before the transport is touched. This check has to stay ahead
  // of the 100-byte write, which does reach it.
  EXPECT_TRUE(t.calls.empty());
  EXPECT_EQ(d.TransportWrite(3, 0, 0, 100, data.data()), 0);
}

TEST(CardBusTransport, DevicePathComesFromInterfaceEnumeration) {
  ScriptedTransport t;
  t.deviceInterface = "/dev/zeda_card0";
  CardDevice d(t);
  d.SelectCardBusUnit(3);
  EXPECT_EQ(d.GetDevicePath(), "/dev/zeda_card0");
  // A new selection replaces the old path even if the enumeration finds nothing, so later requests
  // cannot go to the earlier unit.
  t.deviceInterface = std::string();
  d.SelectCardBusUnit(4);
  EXPECT_EQ(d.GetDevicePath(), "");
  EXPECT_EQ(d.GetProductId(), 0x22);
  // Without a device path every request answers no device.
  t.opens = [](const std::string& path) { return !path.empty(); };
  // GetRecStatus puts the error code into the upper 16 bits, and 2 there means no device.
  EXPECT_EQ(static_cast<int>(d.CAnalyzerDevice::GetRecStatus() >> 16), 2);
}

// This test uses the real libusb transport, so it holds only on a machine with no such unit
// attached. A path that names no unit gives the same -1 as a unit that is absent.
TEST(LibusbTransport, NoUnitOnThisMachineMeansNoDevice) {
  LibusbTransport t;
  EXPECT_EQ(t.Open("\\\\.\\ZEDA_QMX_Product_301_0", DriverTransport::Access::read), -1);
  EXPECT_EQ(t.Open("\\\\.\\ZEDA_Generic_QMX_4100H_0\\WRITE_FLASH_PIPE", DriverTransport::Access::write), -1);
  EXPECT_EQ(t.Open("not a unit", DriverTransport::Access::read), -1);
  EXPECT_EQ(t.FirstDeviceInterface("{2A5CB063-4192-42E1-951C-BEF099E3A645}"), std::optional<std::string>(""));
  CUsbAnalyzerDevice d(0);
  d.SetTransport(&t);
  EXPECT_FALSE(d.Connect());
  EXPECT_EQ(d.GetDiscoveryCode(), 0);
}

// A user who is not root reaches every unit the program opens: the udev
// rules grant each product id of the device layer's list, and the paths of
// every kind of unit name an id of that list.
TEST(PipeTransport, TheUdevRulesGrantEveryUnitTheProgramOpens) {
  std::ifstream in(ANALYZER_SOURCE_DIR "/data/zeda-analyzer.rules");
  ASSERT_TRUE(in.good());
  // The one group captures the product pattern. Vendor, product and the uaccess tag must stand on
  // the same line in this order for a rule to count.
  const std::regex rule(R"re(ATTR\{idVendor\}=="0e7a".*ATTR\{idProduct\}=="([^"]+)".*TAG\+="uaccess")re");
  std::vector<std::string> patterns;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // rfind with position 0 tests the start of the line, so a rule that is commented out grants
    // nothing.
    if (line.rfind("SUBSYSTEM==\"usb\"", 0) == 0 && std::regex_search(line, m, rule)) patterns.push_back(m[1]);
  }
  // The patterns in the rules are shell globs, hence fnmatch. The id is written as four lower-case
  // hex digits, for example 0x301 as 0301, to match the way they are spelled there.
  auto granted = [&](std::uint16_t id) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", id);
    for (const std::string& p : patterns)
      if (fnmatch(p.c_str(), hex, 0) == 0) return true;
    return false;
  };
  // The counter is wider than the 16-bit ids, so a range that ends at 0xFFFF would still end the
  // loop instead of wrapping to 0.
  for (const ProductIdRange& r : kUnitProductIds)
    for (std::uint32_t id = r.first; id <= r.last; ++id) EXPECT_TRUE(granted(static_cast<std::uint16_t>(id))) << std::hex << id;
  // Each path form must lead to a listed id, including those whose name carries no product number.
  for (const char* path : {"\\\\.\\DravoUSB", "\\\\.\\VeltisUSB20", "\\\\.\\ZEDA_Generic_QMX_0",
                           "\\\\.\\ZEDA_Generic_QMX_30K_0", "\\\\.\\ZEDA_Generic_QMX_4100H_0",
                           "\\\\.\\ZEDA_QMX_Product_301_0", "\\\\.\\ZEDA_QMX_Product_2A5_1"}) {
    const UnitPath p = ParseUnitPath(path);
    EXPECT_TRUE(IsUnitProductId(p.productId)) << path;
  }
  // The installer's known units are granted too.
  for (std::uint16_t id : {0x0010, 0x000D, 0x000B, 0x0011}) EXPECT_TRUE(granted(id)) << std::hex << id;
  // The rules may grant more than the program opens: 0x0011 is granted above but is not on the
  // device layer's list.
  EXPECT_FALSE(IsUnitProductId(0x0011));
}
