// The class decoder module: its parameters and their messages, the decode
// header, and request and endpoint decoding over a fake trace.
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "decoding/CUsbClassDecoderModule.h"
#include "decoding/ScriptHostFunctions.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracesynth/MemoryUsbData.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CTraceEntity.h"
#include "trace/UsbRequestData.h"

namespace {

// A request around every packet: the setup bytes and a data stage as given.
class RequestUsbData : public MemoryUsbData {
 public:
  // A nonzero mode asks for the setup bytes, where the buffer may be null; mode 0 asks for the
  // data stage. There dataLength is the room on entry and the number of bytes copied on return:
  // room for 64 with 3 bytes held gives 3.
  bool GetRequestData(UsbRequestData& request) override {
    // Counted before anything can fail, so a refused request counts as well, and a test can tell
    // whether a data stage was asked for at all.
    ++calls;
    if (request.mode != 0) {
      if (!hasSetup) return false;
      if (request.setupBuffer) std::copy(setup, setup + 8, request.setupBuffer);
      return true;
    }
    maxPacketSize = request.maxPacketSize;
    if (!hasData) return false;
    const std::int32_t n = std::min<std::int32_t>(request.dataLength, static_cast<std::int32_t>(data.size()));
    std::copy(data.begin(), data.begin() + n, request.dataBuffer);
    request.dataLength = n;
    return true;
  }
  // All zero means a wLength of 0 in bytes 6 and 7, low byte first, so no data stage is expected
  // until a test sets them.
  std::uint8_t setup[8] = {};
  std::vector<std::uint8_t> data;
  bool hasSetup = true;
  bool hasData = true;
  int calls = 0;
  std::int32_t maxPacketSize = -1;  // as the last data request gave it
};

// Offers the decoder nothing but the fake USB data: the other accessors give null or zero, so the
// decoding under test has to manage without a store or records.
class FakeDocument : public CTraceDocumentAccess {
 public:
  CTraPool* GetStore() override { return nullptr; }
  std::uint32_t GetPacketCount() override { return 0; }
  std::unique_ptr<CTraceEntity> CreateLevelReader(int) override { return nullptr; }
  CRecordReadSource* GetRecordReadSource() override { return nullptr; }
  CTraceRecordSource* GetRecordSource() override { return nullptr; }
  CJobThread* GetProgressThread() override { return nullptr; }
  CUsbTraceData* GetUsbTraceData() override { return &usb; }
  RequestUsbData usb;
};

class CUsbClassDecoderModuleTest : public ::testing::Test {
 protected:
  // Runs before a test body loads anything, so the host functions are registered by the time a
  // script using them is parsed.
  CUsbClassDecoderModuleTest() { RegisterScriptHostFunctions(); }
  // Takes a module through the full sequence of parsing, caching its output type and finishing the
  // parse. Each call overwrites m.dec and destroys the previous module, so a reference from an
  // earlier Load must not be used afterwards.
  CUsbClassDecoderModule& Load(const std::string& text) {
    const std::string path = folder_ / "m.dec";
    std::ofstream(path, std::ios::binary) << text;
    module_ = std::make_unique<CUsbClassDecoderModule>();
    module_->ParseFile(path);
    module_->CacheOutputType();
    module_->AfterParse();
    return *module_;
  }
  testsupport::TestFolder folder_;
  // Collects message boxes instead of showing them. It is declared before module_, so it outlives
  // the module.
  platform::RecordingMessageBoxes boxes_;
  std::unique_ptr<CUsbClassDecoderModule> module_;
};

TEST_F(CUsbClassDecoderModuleTest, WordParametersAndTheirMessagesOncePerParse) {
  const std::string script =
      "set OutputType = \"Vid\";\nset UsbReqType = \"class\";\nset UsbDecodeType = \"Request\";\n"
      "set UsbEndpDir = \"In\";\nset UsbMaxPktSize = 64;\n";
  CUsbClassDecoderModule& m = Load(script);
  // Words are matched with their case, so "class" is not "Class". An unknown request type reads as
  // 3 and raises the message, which the reads after this one must not repeat.
  EXPECT_EQ(m.GetParam(UsbDecoderParam::kReqType), 3);
  EXPECT_EQ(m.GetParam(UsbDecoderParam::kReqType), 3);
  // These four reads come after the message was given; from several threads at once they must not
  // raise it again.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { m.GetParam(UsbDecoderParam::kReqType); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(m.GetParam(UsbDecoderParam::kDecodeType), 1);
  EXPECT_EQ(m.GetParam(UsbDecoderParam::kEndpDir), 2);
  EXPECT_EQ(m.GetParam(UsbDecoderParam::kEndpType), 0);      // missing: no message
  EXPECT_EQ(m.GetParam(UsbDecoderParam::kDecodeLevel), 3);   // missing: Transfer
  EXPECT_EQ(m.GetParam(UsbDecoderParam::kMaxPktSize), 64);
  // Six reads of the bad word gave one box. ASSERT is needed because the next lines index into the
  // list.
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text,
            "Decoder: Vid\n\nUsbReqType value unrecognized.  It was \"class\"\nExpected \"Class\", or \"Vendor\".");
  EXPECT_EQ(boxes_.Shown()[0].caption, "Parse Error");
  // A new parse asks again.
  Load(script).GetParam(UsbDecoderParam::kReqType);
  // The second Load built a new module from the same text, and its first read raises the message
  // again.
  EXPECT_EQ(boxes_.Shown().size(), 2u);
}

TEST_F(CUsbClassDecoderModuleTest, WordMessageDoesNotBlockOtherReaders) {
  // The message of an unknown word waits for the user (from a worker thread
  // it waits for the user-interface thread); meanwhile other threads still
  // read the word parameters of other modules.
  CUsbClassDecoderModule& bad = Load("set OutputType = \"A\";\nset UsbDecodeType = \"request\";\n");
  const std::string goodPath = folder_ / "good.dec";
  std::ofstream(goodPath, std::ios::binary) << "set OutputType = \"B\";\nset UsbDecodeType = \"Endpoint\";\n";
  CUsbClassDecoderModule good;
  good.ParseFile(goodPath);
  good.CacheOutputType();
  good.AfterParse();
  bool otherReadWhileShown = false;
  int shown = 0;
  // Declared outside the handler because the destructor of a future from std::async waits for its
  // thread. If it died inside the handler while the other read was blocked, the test would hang
  // instead of failing.
  std::future<std::int32_t> other;
  // The handler runs inside bad.GetParam. If that call held a lock shared between modules, the
  // read of good could not finish, the wait would run out after three seconds and the flag would
  // stay false.
  platform::MessageBoxHandler previous = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest&) {
    ++shown;
    other = std::async(std::launch::async, [&] { return good.GetParam(UsbDecoderParam::kDecodeType); });
    otherReadWhileShown = other.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    return platform::IDOK;
  });
  EXPECT_EQ(bad.GetParam(UsbDecoderParam::kDecodeType), 0);
  EXPECT_EQ(bad.GetParam(UsbDecoderParam::kDecodeType), 0);
  // Restored before the locals that the handler captured by reference go out of scope.
  platform::SetMessageBoxHandler(std::move(previous));
  EXPECT_TRUE(otherReadWhileShown);
  // Calling get on a future that was never assigned is undefined, which would be the case if no
  // message had been shown.
  ASSERT_TRUE(other.valid());
  EXPECT_EQ(other.get(), 2);
  EXPECT_EQ(shown, 1);
}

TEST_F(CUsbClassDecoderModuleTest, OtherWordMessages) {
  CUsbClassDecoderModule& m =
      Load("set OutputType = \"D\";\nset UsbDecodeLevel = \"Packet\";\nset UsbEndpType = \"bulk\";\n");
  // An unknown level reads as 0, unlike a missing one, which reads as 3. The texts below are
  // listed in the order of these two reads.
  EXPECT_EQ(m.GetParam(UsbDecoderParam::kDecodeLevel), 0);
  EXPECT_EQ(m.GetParam(UsbDecoderParam::kEndpType), 0);
  EXPECT_EQ(boxes_.Texts(),
            (std::vector<std::string>{
                "Decoder: D\n\nUsbDecodeLevel value  unrecognized.  It was \"Packet\"\nExpected \"Transaction\" or "
                "\"Transfer\".",
                "Decoder: D\n\nUsbEndpType value unrecognized.  It was \"bulk\"\nExpected \"Bulk\", \"Interrupt\" or "
                "\"Isochronous\"."}));
}

TEST_F(CUsbClassDecoderModuleTest, DecodeHeaders) {
  // The first four bytes differ, so a result shows where its copy began: type 2 starts at the
  // fourth byte, 44, and type 3 at the first. Without Usb1HeaderPerHSIsochFrame, type 3 gives
  // zeros of the asked length. A length of 40 is cut to the buffer's 8.
  const std::uint8_t record[8] = {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
  struct Case {
    const char* globals;
    std::vector<std::uint8_t> header;
  } cases[] = {
      {"set UsbDecHdrType = 2;\nset UsbDecHdrLen = 4;\n", {0x44, 0, 0, 0}},
      {"set UsbDecHdrType = 2;\nset UsbDecHdrLen = 0;\n", {}},
      {"set UsbDecHdrType = 3;\nset UsbDecHdrLen = 2;\nset Usb1HeaderPerHSIsochFrame = 1;\n", {0x11, 0x22}},
      {"set UsbDecHdrType = 3;\nset UsbDecHdrLen = 2;\n", {0, 0}},
      {"set UsbDecHdrType = 2;\nset UsbDecHdrLen = 40;\n", {0x44, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::uint8_t buffer[8];
    // EE is in neither the record nor an expected header, so a byte that is counted but never
    // written shows up.
    std::fill(buffer, buffer + 8, 0xEE);
    const std::int32_t n = Load(c.globals).BuildDecodeHeader(record, buffer, 8);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + n), c.header) << c.globals;
  }
}

TEST_F(CUsbClassDecoderModuleTest, RequestWithoutDataStageGetsTheEightSetupBytes) {
  // The script hands its text back through the global UsbReqStr, which RequestDecode fills. With
  // no data stage, in.Data holds the eight setup bytes, the first being 21.
  CUsbClassDecoderModule& m = Load(
      "set OutputType = \"Hub\";\nset UsbReqStr = \"\";\n"
      "RequestDecode() { UsbReqStr = Format(\"%d bytes, first \", in.DataLength) + Format(\"%02X\", in.Data[0]); }\n");
  FakeDocument doc;
  const std::uint8_t setup[8] = {0x21, 0x0A, 0, 0, 0, 0, 0, 0};
  std::copy(setup, setup + 8, doc.usb.setup);
  std::string request, data, title;
  // The return value counts the bytes of the data stage, so it is 0 here although the script was
  // given eight bytes.
  EXPECT_EQ(m.DecodeRequest(&doc, MakeItemId(0, 5), request, data, title), 0);
  EXPECT_EQ(request, "8 bytes, first 21");
  EXPECT_EQ(title, "Hub Request (Transfer #-1, Packet #5)");
  // The script sets no data text, so a standard one naming the script file takes its place.
  EXPECT_EQ(data, "No textual Request Data or Descriptor Decoding\r\nprovided for in file:\r\n\r\n" + folder_ / "m.dec");
  EXPECT_EQ(doc.usb.calls, 1);  // no data stage asked for
}

TEST_F(CUsbClassDecoderModuleTest, RequestTextsSplitAtTheMarker) {
  // Field entries formatted into one text; "$@" splits it into the request
  // and the data text. The bytes reach the script bit-reversed.
  CUsbClassDecoderModule& m = Load(
      "set OutputType = \"X\";\nset UsbScriptDecodeType = 2;\nset UsbLsbToMsb = 1;\n"
      "ProcessData() { AddViewFieldEntry(\"STRING\", 0, 0, Format(\"abc %02X \", in.Data[8]) + Format(\"%d\", in.DataLength), \"\", 1);"
      " AddViewFieldEntry(\"STRING\", 0, 0, \"$@\", \"\", 1);"
      " AddViewFieldEntry(\"STRING\", 0, 0, \"defg\", \"\", 1); return Complete(); }\n");
  FakeDocument doc;
  doc.usb.setup[0] = 0x01;  // reversed: 0x80, device to host
  doc.usb.setup[6] = 0x40;  // reversed: wLength 2
  doc.usb.data = {0x01, 0x02, 0x03};
  std::string request, data, title;
  // wLength is read before the bit reversal: 0x40 asks for 64 bytes, 3 come.
  EXPECT_EQ(m.DecodeRequest(&doc, MakeItemId(0, 1), request, data, title), 3);
  // One call for the setup bytes, then one for the data stage they announce.
  EXPECT_EQ(doc.usb.calls, 2);
  EXPECT_EQ(request, "abc 80 11\r\n");
  // An entry's text ends with a line break, while the marker entry leaves nothing in either text.
  EXPECT_EQ(data, "defg\r\n");
}

TEST_F(CUsbClassDecoderModuleTest, EndpointDataGatheringGetsTheMaximumPacketSize) {
  CUsbClassDecoderModule& m = Load(
      "set OutputType = \"Ep\";\nset UsbMaxPktSize = 64;\nset UsbDataDecodeStr = \"\";\n"
      "DataDecode() { UsbDataDecodeStr = Format(\"%d bytes, last \", in.DataLength) + Format(\"%02X\", in.Data[2]); }\n");
  FakeDocument doc;
  doc.usb.data = {0x01, 0x02, 0x03};
  std::string text, title;
  EXPECT_EQ(m.DecodeEndpointData(&doc, MakeItemId(0, 4), text, title, 0x96), 3);
  // The fake starts at -1, so 64 can only have come from the script's UsbMaxPktSize, handed on
  // with the request.
  EXPECT_EQ(doc.usb.maxPacketSize, 64);
  // Endpoint data has no setup bytes before it, so Data[2] is the third byte of the transfer.
  EXPECT_EQ(text, "3 bytes, last 03");
}

TEST_F(CUsbClassDecoderModuleTest, MissingStagesGiveTheInsufficientTexts) {
  CUsbClassDecoderModule& m = Load("set OutputType = \"X\";\n");
  FakeDocument doc;
  // A wLength of 4 makes the decoder ask for a data stage, which the fake then refuses. The setup
  // bytes are present, yet both texts report insufficient data.
  doc.usb.setup[6] = 4;
  doc.usb.hasData = false;
  std::string request, data, title;
  EXPECT_EQ(m.DecodeRequest(&doc, MakeItemId(0, 1), request, data, title), 0);
  EXPECT_EQ(request, "Insufficient data found\r\nfor Request Decoding");
  EXPECT_EQ(data, "Insufficient data found\r\nfor RequestData or Descriptor Decoding");
  std::string endpoint;
  EXPECT_EQ(m.DecodeEndpointData(&doc, MakeItemId(0, 1), endpoint, title, 0x96), 0);
  EXPECT_EQ(endpoint, "Insufficient data found\r\nfor Endpoint Data Decoding");
  // The title is set even when no data was found.
  EXPECT_EQ(title, "X (Transfer #-1, Packet #1)");
}

}  // namespace
