// The data export of a transfer range over small synthesized traces: the
// transfers the options keep, the text and binary layouts, the refusals and
// the output limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "documents/CUsbTraceFile.h"
#include "documents/UsbDataExport.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"
#include "trace/UsbCrc.h"

namespace {

// Every byte brings its own leading space, so the result can directly follow a packet name:
// Bytes(3, 0x70) gives " 70 71 72".
std::string Bytes(int count, int first = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) text += platform::StrFormat(" %02x", (first + i) & 0xFF);
  return text;
}

// Failures are reported with EXPECT because ASSERT cannot return from a function with a result;
// callers must check the pointer before using it. Each test passes its own name, which keeps the
// trace files apart.
std::unique_ptr<CUsbTraceFile> Decoded(const std::string& name, const std::string& text) {
  const std::string path = testsupport::ProcessPath(name);
  std::string error;
  EXPECT_TRUE(WriteUsbSynthTrace(text, path, 0, &error)) << error;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  EXPECT_TRUE(doc);
  if (doc) {
    EXPECT_TRUE(DecodeUsbLevels(*doc, 3));
  }
  return doc;
}

// Address 5: a control read of 18 bytes, bulk IN on endpoint 1 (30 bytes,
// ended by a short packet), bulk OUT on endpoint 2 (4 bytes); address 6:
// bulk IN on endpoint 1 (3 bytes).
std::string MixedTraffic() {
  // The transfers get the indexes 0 to 3 in this order, which the tests rely on. The SETUP data
  // asks for 0x12 = 18 bytes, matching the DATA1 that follows.
  return "SETUP 5 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
         "IN 5 0\nDATA1" + Bytes(18, 0x40) + "\nACK\nOUT 5 0\nDATA1\nACK\n"
         "IN 5 1\nDATA0" + Bytes(30) + "\nACK\n"
         "OUT 5 2\nDATA0" + Bytes(4, 0xA0) + "\nACK\n"
         "IN 6 1\nDATA0" + Bytes(3, 0x70) + "\nACK\nSOF 9\n";
}

UsbExportOptions TextToScreen(int address, int endpoint, int direction) {
  UsbExportOptions options;
  options.address = static_cast<std::uint16_t>(address);
  options.endpoint = static_cast<std::uint16_t>(endpoint);
  options.direction = static_cast<std::uint32_t>(direction);
  // With append set the text comes back in the caller's string; the file test clears it and hands
  // over an open file instead.
  options.append = 1;
  return options;
}

LevelItemId Transfer(std::uint32_t i) { return MakeItemId(3, i); }

TEST(UsbDataExport, TextLinesHold26BytesThenAnEmptyLine) {
  std::vector<std::uint8_t> stored(30);
  // The formatter expects bytes with their bits reversed and turns them back: 0x01 is stored as
  // 0x80 and printed as "01".
  for (int i = 0; i < 30; ++i) stored[i] = ReverseByteBits(static_cast<std::uint8_t>(i));
  std::string expected;
  for (int i = 0; i < 26; ++i) expected += platform::StrFormat("%02X ", i);
  expected += "\r\n1A 1B 1C 1D \r\n\r\n";
  EXPECT_EQ(UsbDataExport::FormatData(stored.data(), 30), expected);
  // A full last line gets no second line end before the closing one.
  EXPECT_EQ(UsbDataExport::FormatData(stored.data(), 26), expected.substr(0, 26 * 3) + "\r\n\r\n");
  EXPECT_EQ(UsbDataExport::HeaderLine(7, 30, true), "Data @ Transfer #7, 30 bytes In.\n");
}

TEST(UsbDataExport, OptionsPickTheTransfersOfOneDeviceEndpointAndDirection) {
  auto doc = Decoded("export-mixed.usb", MixedTraffic());
  ASSERT_TRUE(doc);
  const std::uint32_t count = doc->GetStore()->GetItemCount(3);
  ASSERT_EQ(count, 4u);
  platform::RecordingMessageBoxes boxes;
  // Endpoint 128 matches every endpoint of the address. Direction 1 keeps both ways, 2 only Out
  // and 3 only In.
  struct Case {
    int address, endpoint, direction;
    std::string headers;  // the header lines the export writes, in order
  } cases[] = {
      {5, 128, 1, "#0,18 In|#1,30 In|#2,4 Out|"},
      {5, 128, 2, "#2,4 Out|"},
      {5, 128, 3, "#0,18 In|#1,30 In|"},
      {5, 1, 1, "#1,30 In|"},
      {5, 2, 1, "#2,4 Out|"},
      {6, 1, 1, "#3,3 In|"},
      {7, 128, 1, ""},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    // The range always spans all four transfers, so the options alone decide what is kept. A
    // filter that matches nothing, as address 7 does, still succeeds and shows no message.
    ASSERT_TRUE(doc->ExportData(Transfer(0), Transfer(count - 1), TextToScreen(c.address, c.endpoint, c.direction), out));
    std::string headers;
    for (std::size_t at = out.find("Data @ Transfer "); at != std::string::npos;
         at = out.find("Data @ Transfer ", at + 1)) {
      int index = 0, length = 0;
      char dir[4] = {};
      // The scan set stops at the full stop after "In" or "Out"; at most three letters and the
      // terminator fit dir.
      std::sscanf(out.c_str() + at, "Data @ Transfer #%d, %d bytes %3[InOut]", &index, &length, dir);
      headers += platform::StrFormat("#%d,%d %s|", index, length, dir);
    }
    EXPECT_EQ(headers, c.headers) << c.address << " " << c.endpoint << " " << c.direction;
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST(UsbDataExport, ControlDataFollowsWithoutTheSetupBytes) {
  auto doc = Decoded("export-control.usb", MixedTraffic());
  ASSERT_TRUE(doc);
  std::string out;
  UsbExportOptions options = TextToScreen(5, 0, 1);
  options.headerLines = 0;
  ASSERT_TRUE(doc->ExportData(Transfer(0), Transfer(0), options, out));
  std::string expected;
  for (int i = 0; i < 18; ++i) expected += platform::StrFormat("%02X ", 0x40 + i);
  EXPECT_EQ(out, expected + "\r\n\r\n");
}

TEST(UsbDataExport, RangesOffOrAcrossTheTransferLevelAreRefused) {
  auto doc = Decoded("export-levels.usb", MixedTraffic());
  ASSERT_TRUE(doc);
  platform::RecordingMessageBoxes boxes;
  std::string out = "kept";
  // Levels 1 and 3 differ, which is reported before the level itself is judged. The next call has
  // level 1 at both ends and so reaches the second message.
  EXPECT_FALSE(doc->ExportData(MakeItemId(1, 0), Transfer(1), TextToScreen(5, 128, 1), out));
  EXPECT_FALSE(doc->ExportData(MakeItemId(1, 0), MakeItemId(1, 2), TextToScreen(5, 128, 1), out));
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                               "The From and To levels must be the same.\nPlease enter them again.",
                               "Only transfer level exports supported in this release.\nPlease enter the desired "
                               "transfer range."}));
}

TEST(UsbDataExport, TheLimitStopsBeforeTheTransferThatWouldPassIt) {
  auto doc = Decoded("export-limit.usb", MixedTraffic());
  ASSERT_TRUE(doc);
  platform::RecordingMessageBoxes boxes;
  std::string out;
  UsbExportOptions options = TextToScreen(5, 128, 1);
  // Transfer #0 brings 18 bytes and #1 would make 48, over 40. The export ends there instead of
  // skipping ahead: #2 with its 4 bytes would still fit, yet the message announces 18 bytes in
  // all. The limit counts data bytes, not characters of text, and reaching it still returns true.
  options.outputLimit = 40;
  ASSERT_TRUE(doc->ExportData(Transfer(0), Transfer(3), options, out));
  EXPECT_NE(out.find("Transfer #0, 18"), std::string::npos);
  EXPECT_EQ(out.find("Transfer #1"), std::string::npos);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                               "Output is unreasonably large \n( more than 40 bytes of data)\nOnly 18 bytes will be "
                               "output.\nTry a smaller range or more \nrestrictive parameters."}));
}

TEST(UsbDataExport, BinaryAndTextFilesHoldTheBytesInBusOrder) {
  auto doc = Decoded("export-files.usb", MixedTraffic());
  ASSERT_TRUE(doc);
  const std::string binaryPath = testsupport::ProcessPath("export.dat");
  const std::string textPath = testsupport::ProcessPath("export.txt");
  UsbExportOptions options = TextToScreen(5, 128, 3);
  options.append = 0;
  options.binary = 1;
  // The caller opens and closes the file; closing it before the read below makes sure that
  // buffered bytes have reached the disk.
  options.binaryFile = std::fopen(binaryPath.c_str(), "wb");
  ASSERT_NE(options.binaryFile, nullptr);
  std::string ignored;
  ASSERT_TRUE(doc->ExportData(Transfer(0), Transfer(3), options, ignored));
  std::fclose(options.binaryFile);
  std::ifstream in(binaryPath, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // Only the In transfers #0 and #1 remain, 18 + 30 = 48 bytes, with no header lines or line ends
  // between them.
  std::string expected;
  for (int i = 0; i < 18; ++i) expected += static_cast<char>(0x40 + i);
  for (int i = 0; i < 30; ++i) expected += static_cast<char>(i);
  EXPECT_EQ(bytes, expected);

  options.binary = 0;
  // The same options serve the second export, so the pointer to the closed file is dropped first.
  options.binaryFile = nullptr;
  options.direction = 2;
  options.textFile = std::fopen(textPath.c_str(), "wb");
  ASSERT_TRUE(doc->ExportData(Transfer(0), Transfer(3), options, ignored));
  std::fclose(options.textFile);
  std::ifstream text(textPath, std::ios::binary);
  // HeaderLine itself ends in a bare line feed, but in the file the header ends in CR LF like the
  // data lines, whose own line ends are not doubled.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(text), {}),
            "Data @ Transfer #2, 4 bytes Out.\r\nA0 A1 A2 A3 \r\n\r\n");
}

}  // namespace
