// The flash update: chunks, the flash start and its repeats, refused
// images and the boxes that end an update.
#include <gtest/gtest.h>

#include "device/CFlashUpdate.h"
#include "device/DeviceIds.h"
#include "device/tests/DeviceTestSupport_p.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"

using namespace device_ids;

namespace {

// Runs CFlashUpdate against a scripted transport that records the requests and writes a unit would
// receive, and compares them, and the texts shown to the user, with fixed expectations. A test
// that needs an image writes it into a temporary folder, scripts the transport, builds a
// TestDevice on it and then starts the update. UpdateImage is judged by its return code, 0 or -1,
// while RunUpdate and RunAutomaticUpdate are judged by their message boxes. The host defined here
// collects progress texts and steps; passing a null host is accepted too.
class CountingHost : public FlashUpdateHost {
 public:
  void SetMessage(const std::string& text) override { messages.push_back(text); }
  void StepProgress() override { ++steps; }
  std::vector<std::string> messages;
  int steps = 0;
};

// Keeps the lengths in sending order and drops the contents, so a test can pin how an image was
// split without comparing its bytes.
std::vector<std::size_t> WriteSizes(const ScriptedTransport& t) {
  std::vector<std::size_t> sizes;
  for (const auto& w : t.Writes()) sizes.push_back(w.length);
  return sizes;
}

// Writes the image as data records of up to 16 bytes from address 0, then the end record. The
// address field has four hex digits, so the image must stay within 65536 bytes. An empty image
// gives the end record alone.
std::string HexOf(const std::vector<std::uint8_t>& image) {
  std::string text;
  // The longest line needs 46 characters: 9 before the data, 32 digits for 16 bytes, 2 for the
  // checksum, CR, LF and the closing zero.
  char line[80];
  for (std::size_t at = 0; at < image.size(); at += 16) {
    const std::size_t n = std::min<std::size_t>(16, image.size() - at);
    // The checksum covers the count and both address bytes as well as the data; the record type is
    // 0 here and adds nothing.
    int sum = static_cast<int>(n) + static_cast<int>(at >> 8) + static_cast<int>(at & 0xFF);
    int k = std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<int>(n), static_cast<int>(at));
    for (std::size_t i = 0; i < n; ++i) {
      k += std::snprintf(line + k, sizeof line - static_cast<std::size_t>(k), "%02X", image[at + i]);
      sum += image[at + i];
    }
    // The checksum brings the byte sum of the record to a multiple of 256. Bytes 01 02 03 04 at
    // address 0 sum to 0x0E with the count, which gives F2. The outer mask turns 0x100 into 00
    // when the low byte of the sum is already 0.
    std::snprintf(line + k, sizeof line - static_cast<std::size_t>(k), "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text + ":00000001FF\r\n";
}

}  // namespace

TEST(FlashUpdate, EngineImageOf65600BytesGoesIn24ChunksAndARest) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "engine.rbf", std::vector<std::uint8_t>(65600, 0x5A));
  ScriptedTransport t;
  ScriptConfiguredUnit(t);
  TestDevice d(t);
  CountingHost host;
  CFlashUpdate update(d, &host, false);
  EXPECT_EQ(update.UpdateImage(folder / "engine.rbf", false), 0);
  // The header goes first with 1031 bytes. The image follows in pieces of 2720: 24 of them make
  // 65280, which leaves 320 of the 65600.
  std::vector<std::size_t> expected{1031};
  expected.insert(expected.end(), 24, 2720);
  expected.push_back(320);
  EXPECT_EQ(WriteSizes(t), expected);
  // Progress does not advance once per write: 25 image writes give 23 steps.
  EXPECT_EQ(host.steps, 23);
  EXPECT_EQ(host.messages.front(), "Preparing flash for update...");
  EXPECT_EQ(host.messages[1], "Updating Kestralon...\nengine.rbf");
  // Header announcement (code 1, 1031 bytes), then the start: target 0, sum 0, the length.
  std::vector<ScriptedTransport::Call> flash;
  // Picks out the flash requests by code, so other requests made during the update do not disturb
  // the count of two.
  for (const auto& r : t.Requests()) {
    if (r.request == UPDATE_FLASH) flash.push_back(r);
  }
  ASSERT_EQ(flash.size(), 2u);
  EXPECT_EQ(flash[0].index, 1);
  // 1031 is 0x0407, sent low byte first in four bytes.
  EXPECT_EQ(flash[0].data, (std::vector<std::uint8_t>{0x07, 0x04, 0, 0}));
  EXPECT_EQ(flash[1].index, 0);
  // The sum stays 0 for an engine image although its bytes do not add up to 0: 65600 times 0x5A
  // leaves 0x1680 in 16 bits. The firmware test below expects a real sum.
  EXPECT_EQ(flash[1].value, 0);
  // 65600 is 0x10040, so the third byte is needed to carry the length.
  EXPECT_EQ(flash[1].data, (std::vector<std::uint8_t>{0x40, 0x00, 0x01, 0}));
}

TEST(FlashUpdate, SmallImagesGoInOnePiece) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "engine.rbf", std::vector<std::uint8_t>(500, 1));
  ScriptedTransport t;
  ScriptConfiguredUnit(t);
  TestDevice d(t);
  CFlashUpdate update(d, nullptr, false);
  EXPECT_EQ(update.UpdateImage(folder / "engine.rbf", false), 0);
  // 500 bytes are less than one chunk of 2720, so one write carries the whole image and no empty
  // write follows it.
  EXPECT_EQ(WriteSizes(t), (std::vector<std::size_t>{1031, 500}));
}

TEST(FlashUpdate, FirmwareImageIsSentAsTheHexReaderMakesIt) {
  testsupport::TestFolder folder;
  std::vector<std::uint8_t> image(1000);
  // The values wrap at 256 and repeat after 256 bytes, so neighbouring 16-byte records differ and
  // a lost or swapped record shows in the comparison.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  const std::string text = HexOf(image);
  WriteBytes(folder / "fw.hex", std::vector<std::uint8_t>(text.begin(), text.end()));
  ScriptedTransport t;
  ScriptConfiguredUnit(t);
  TestDevice d(t);
  platform::RecordingMessageBoxes boxes;
  CFlashUpdate update(d, nullptr, false);
  update.RunUpdate(folder / "fw.hex", true);
  std::vector<std::uint8_t> sent;
  const auto writes = t.Writes();
  ASSERT_GE(writes.size(), 2u);
  // The firmware is preceded by a header of six bytes, where the engine image has one of 1031.
  EXPECT_EQ(writes[0].data, (std::vector<std::uint8_t>{0x01, 0x03, 0x09, 0x01, 0x00, 0x0E}));
  // Joins everything after the header, so the check holds for any chunk size and covers just
  // content and order.
  for (std::size_t i = 1; i < writes.size(); ++i) sent.insert(sent.end(), writes[i].data.begin(), writes[i].data.end());
  EXPECT_EQ(sent, image);
  std::uint32_t sum = 0;
  // The bytes add up to more than 16 bits can hold: the first 768 alone give 97920. The mask in
  // the comparison below therefore matters.
  for (std::uint8_t b : image) sum += b;
  bool found = false;
  for (const auto& r : t.Requests()) {
    // Index 0xFFFF marks the flash start of the firmware; the engine image starts with index 0.
    if (r.request == UPDATE_FLASH && r.index == 0xFFFF) {
      found = true;
      EXPECT_EQ(r.value, static_cast<int>(sum & 0xFFFF));
      // The length is that of the decoded image, 1000 or 0x03E8, and not that of the longer HEX
      // text.
      EXPECT_EQ(r.data, (std::vector<std::uint8_t>{0xE8, 0x03, 0, 0}));
    }
  }
  EXPECT_TRUE(found);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0],
            "Update Complete!\n\nThe Firmware has been successfully updated!\nPlease unplug the analyzer's rear USB "
            "plug, then plug it back in\nfor the update to take effect.");
}

TEST(FlashUpdate, ImagesTheReaderRefusesAreNeverWritten) {
  testsupport::TestFolder folder;
  // A text without the end record was cut short: the file is named and
  // said so after the message.
  const std::string cut = "\n\n" + folder / "bad.hex" + ": the file ends before its end-of-file record.";
  // Each pair holds a file text and what must follow the general error message. The end record
  // alone parses without an error in the reader's own tests, so its refusal here concerns the
  // empty image. In the last text, 0x90 bytes at 0xFFC0 end at 0x10050, which is 65616.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {":0400000001020304f2\n:00000001FF\n", ""},                   // a lower-case digit (LF line ends)
      {":0400000001020304F2\r\n", cut},                              // no end record
      {":0400000001020304F2\r\n:000000", cut},                       // cut in the end record
      {":00000001FF\r\n", ""},                                        // no data: an empty image
      {"", ""},                                                       // no text at all
      {"not a hex image\n", ""},                                      // no HEX text: not said to be cut short
      {std::string("\x7f" "ELF\x02\x01\x01", 7), ""},                 // a binary file
      {":0400000001020304F2\r\n:00000001ff\r\n", ""},                 // a lower-case end record: whole
      {":0100000001FE\r\n:90FFC00002020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020202020291\r\n:00000001FF\r\n", ""},  // 65616 bytes
  };
  for (const auto& [text, after] : texts) {
    WriteBytes(folder / "bad.hex", std::vector<std::uint8_t>(text.begin(), text.end()));
    ScriptedTransport t;
    // The unit is scripted as ready, so a refusal cannot be put down to a device that gives no
    // answers.
    ScriptConfiguredUnit(t);
    TestDevice d(t);
    platform::RecordingMessageBoxes boxes;
    CFlashUpdate update(d, nullptr, false);
    update.RunUpdate(folder / "bad.hex", true);
    // Not even a request has gone out: the image is read and judged before the device is touched.
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cannot Update.\n\nError while trying to update Firmware." + after});
  }
}

TEST(FlashUpdate, EmptyEngineFileIsNeverWritten) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "engine.rbf", {});
  ScriptedTransport t;
  ScriptConfiguredUnit(t);
  TestDevice d(t);
  platform::RecordingMessageBoxes boxes;
  CFlashUpdate update(d, nullptr, false);
  update.RunUpdate(folder / "engine.rbf", false);
  // Unlike the firmware case, other requests are tolerated here; what counts is that no flash
  // request and no write was made.
  EXPECT_EQ(t.CountRequests(UPDATE_FLASH), 0);
  EXPECT_TRUE(t.Writes().empty());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cannot Update.\n\nError while trying to update Kestralon"});
}

TEST(FlashUpdate, MissingFileIsReported) {
  ScriptedTransport t;
  TestDevice d(t);
  platform::RecordingMessageBoxes boxes;
  CFlashUpdate update(d, nullptr, false);
  update.RunUpdate("/nonexistent/e.rbf", false);
  // A file that cannot be opened has its own text with the path in it, apart from the general
  // error shown for an image that was read and refused.
  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{"Cannot Update.\n\nCannot find or open Kestralon file:\n\n     /nonexistent/e.rbf"});
  EXPECT_TRUE(t.calls.empty());
}

TEST(FlashUpdate, RefusedFlashStartIsRepeatedABoundedNumberOfTimes) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "engine.rbf", std::vector<std::uint8_t>(700, 1));
  {
    ScriptedTransport t;
    ScriptConfiguredUnit(t);
    // Far more refusals than the update has repeats, so the script cannot run out and let a late
    // attempt through.
    t.refuse[UPDATE_FLASH] = 1000;
    TestDevice d(t);
    CountingHost host;
    CFlashUpdate update(d, &host, false);
    EXPECT_EQ(update.UpdateImage(folder / "engine.rbf", false), -1);
    // One first attempt and then the repeats. Giving up here leaves the header unsent as well,
    // hence no writes at all.
    EXPECT_EQ(t.CountRequests(UPDATE_FLASH), 1 + CFlashUpdate::kStartRepeats);
    EXPECT_TRUE(t.Writes().empty());
    EXPECT_EQ(host.messages.back(), "FAILED !");
  }
  {
    ScriptedTransport t;
    ScriptConfiguredUnit(t);
    // A single refusal is absorbed by the first repeat, and header and image then go out as usual.
    t.refuse[UPDATE_FLASH] = 1;
    TestDevice d(t);
    CFlashUpdate update(d, nullptr, false);
    EXPECT_EQ(update.UpdateImage(folder / "engine.rbf", false), 0);
    EXPECT_EQ(WriteSizes(t), (std::vector<std::size_t>{1031, 700}));
  }
}

TEST(FlashUpdate, WithoutAFlashHeaderTheImageIsWrittenAllTheSame) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "engine.rbf", std::vector<std::uint8_t>(700, 2));
  ScriptedTransport t;
  TestDevice d(t);
  d.SetPlatform(false);
  CFlashUpdate update(d, nullptr, false);
  EXPECT_EQ(update.UpdateImage(folder / "engine.rbf", false), 0);
  // With the platform setting off there is neither an announcement nor a header write; the 700
  // image bytes are the single write.
  EXPECT_EQ(t.CountRequests(UPDATE_FLASH), 0);
  EXPECT_EQ(WriteSizes(t), (std::vector<std::size_t>{700}));
}

TEST(FlashUpdate, AutomaticUpdateOfBothPartsOffAPlatformUnitShowsOneBox) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "engine.rbf", std::vector<std::uint8_t>(800, 2));
  // 64 bytes make four data records and the end record.
  const std::string hex = HexOf(std::vector<std::uint8_t>(64, 3));
  WriteBytes(folder / "fw.hex", std::vector<std::uint8_t>(hex.begin(), hex.end()));
  ScriptedTransport t;
  TestDevice d(t);
  d.SetPlatform(false);
  platform::RecordingMessageBoxes boxes;
  AutomaticUpdateRequest request{"Automatic Firmware/Kestralon Update", true, true, folder / "fw.hex",
                                 folder / "engine.rbf"};
  RunAutomaticUpdate(d, request);
  // Both parts finish before the one box appears. Its advice is to power the analyzer off and on,
  // where the update of the firmware alone asks for the USB plug to be pulled.
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                               "Update Complete!\n\nThe Analyzer has been successfully updated!\nPlease power the "
                               "analyzer off and back on\nfor the update to take effect."});
}
