// The class-decoding manager: definition folder, command ids, decode
// menus, request texts, and the script decoders of the registry.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "decoding/CClassDecodingManager.h"
#include "decoding/CUsbClassDecoderRegistry.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"

namespace {

// The definition files of the source tree, used so that real content is tested along with the
// small made-up group.
const std::string kShipped = std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/";

// Creates the parent folders first, since opening a stream does not. Binary mode keeps the line
// ends exactly as the test wrote them.
void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Requests with their setup bytes and data stages.
class FakeSource : public CRequestDataSource {
 public:
  // The setup vector must hold at least eight bytes if GetSetup is called for the packet, as that
  // many are copied unchecked; a request used just for endpoint data may leave it empty.
  struct Request {
    std::vector<std::uint8_t> setup, data;
    bool complete = true;
  };
  std::map<std::int64_t, Request> requests;
  bool GetSetup(std::int64_t packet, std::uint8_t setup[8]) override {
    auto it = requests.find(packet);
    if (it == requests.end()) return false;
    std::copy_n(it->second.setup.begin(), 8, setup);
    return true;
  }
  // Copies what fits and reports success only if the stage is marked complete and covers the
  // smaller of wanted and capacity. Ten bytes wanted and three held, marked incomplete, gives
  // false with received at 3. An unknown packet throws out of at().
  bool GetDataStage(std::int64_t packet, bool, int wanted, std::uint8_t* buffer, int capacity, int& received) override {
    const Request& r = requests.at(packet);
    received = std::min<int>(capacity, static_cast<int>(r.data.size()));
    std::copy_n(r.data.begin(), received, buffer);
    return r.complete && received >= std::min(wanted, capacity) ? true : false;
  }
  // The smallest of three limits decides: six bytes held and a maximum transfer of 4 give 4 bytes,
  // provided the buffer has the room.
  int GetEndpointData(std::int64_t packet, int, int maxTransfer, std::uint8_t* buffer, int capacity) override {
    const Request& r = requests.at(packet);
    const int n = std::min({capacity, maxTransfer, static_cast<int>(r.data.size())});
    std::copy_n(r.data.begin(), n, buffer);
    return n;
  }
};

// Flattens a menu into lines for comparison: a separator becomes a dash and pop-up entries are
// indented by two spaces. One level of pop-up is followed.
std::vector<std::string> Texts(const std::vector<DecodeMenuItem>& items) {
  std::vector<std::string> out;
  for (const DecodeMenuItem& i : items) {
    out.push_back(i.IsSeparator() ? "-" : std::to_string(i.id) + " " + i.text);
    for (const DecodeMenuItem& p : i.popup) out.push_back("  " + std::to_string(p.id) + " " + p.text);
  }
  return out;
}

// A vendor group with one request and one endpoint decoder. MaxTransferSize is 4 while the field
// shown uses bytes 0 and 1, which lets a test tell gathered bytes from displayed ones.
const char kVendorGroup[] =
    "GroupName=Gadget\nGroupType=Vendor\nVendorID=0x1234\nAllRequests={\n 0x01=PING\n}\n"
    "EndpointData={\nCaption=Gadget Stream\nEndpointType=Bulk\nEndpointDirection=IN\nEndpointId=2\n"
    "MaxTransferSize=4\nData={\nLength=?\nBytes(0,1)={\nName=Word\nFormatValue=%d\n}\n}\n}\n";

}  // namespace

class ClassDecodingManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list holds a comment, an empty line, a name with spaces around it and a file that does
    // not exist, so loading must skip, trim and carry on past a failure.
    Write(folder_ / "defs/requests.lst", "; list\nstandard.req\n\n gadget.req \nmissing.req\n");
    std::filesystem::copy_file(kShipped + "standard.req", folder_ / "defs/standard.req");
    Write(folder_ / "defs/gadget.req", kVendorGroup);
    Write(folder_ / "defs/descriptors.lst", "standard.dsc\n");
    std::filesystem::copy_file(kShipped + "standard.dsc", folder_ / "defs/standard.dsc");
    // Names the folder without reading it: the files are read by LoadDefinitionFiles or the first
    // Groups(), which leaves a test time to set a text source.
    manager_.SetDefinitionFolder(folder_ / "defs/");
  }
  testsupport::TestFolder folder_;
  platform::RecordingMessageBoxes boxes_;
  CClassDecodingManager manager_;
};

TEST_F(ClassDecodingManagerTest, LoadsGroupsWithCommandIds) {
  const auto& groups = manager_.Groups();
  ASSERT_EQ(groups.size(), 2u);  // a group that fails takes no id
  // Group ids count up from 9093 in the order of the list, and endpoint decoders have their own
  // run from 9293.
  EXPECT_EQ(groups[0]->commandId, 9093);
  EXPECT_EQ(groups[1]->commandId, 9094);
  EXPECT_EQ(groups[1]->endpoints.at(0)->commandId, 9293);
  EXPECT_EQ(manager_.FindRequestByCommand(9093, 6)->name, "GET_DESCRIPTOR");
  EXPECT_EQ(manager_.FindEndpointByCommand(9293)->caption, "Gadget Stream");
}

// A decode job asks for the definitions while the window's thread reads
// them, slowly (a folder on the network): it is told they are there only
// once every group is read, never while the list is still being filled.
TEST_F(ClassDecodingManagerTest, DefinitionsCountAsLoadedOnlyOnceReadWhole) {
  std::atomic<bool> reading{false};
  // Six files are asked for, the missing one included, so at 30 ms apiece the load takes about 180
  // ms, during which the other thread could catch a half-filled list.
  manager_.SetTextSource([&](const std::string& path, std::string& text) {
    reading = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return ReadTextFile(path, text);
  });
  std::atomic<std::size_t> groupsSeen{0};
  // Waits for the first read and then for IsLoaded, so it watches the load from its start. It
  // calls Groups() only afterwards, because that call may itself load the definitions.
  std::thread job([&] {
    while (!reading) std::this_thread::yield();
    while (!manager_.IsLoaded()) std::this_thread::yield();
    groupsSeen = manager_.Groups().size();
  });
  manager_.LoadDefinitionFiles();
  job.join();
  EXPECT_EQ(groupsSeen, 2u);
}

TEST_F(ClassDecodingManagerTest, AnEmptyTextInHandIsAnEmptyDefinition) {
  // The source answers an empty text for a file that exists on disk: the
  // group is empty, not read from the disk.
  manager_.SetTextSource([](const std::string& path, std::string& text) {
    // Returning true with an empty text means the file is there but empty; false would mean there
    // is no such file.
    if (path.ends_with("/gadget.req")) {
      text.clear();
      return true;
    }
    return ReadTextFile(path, text);
  });
  const auto& groups = manager_.Groups();
  // The standard group alone is left, and the endpoint decoder that gadget.req would have brought
  // is gone with it.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(manager_.FindEndpointByCommand(9293), nullptr);
  // The descriptor list is shared by the whole process, so what this load added is removed for the
  // tests that follow.
  GlobalDescriptorList().clear();
}

TEST(ClassDecodingManagerTexts, FilesInHandLoadAsOnDisk) {
  // Every file comes from the source: a name it does not know is a missing
  // file; nothing is read from the folder itself.
  std::string shipped;
  ASSERT_TRUE(ReadTextFile(kShipped + "standard.dsc", shipped));
  const std::map<std::string, std::string> files = {{"/none/requests.lst", "gadget.req\nmissing.req\n"},
                                                    {"/none/gadget.req", kVendorGroup},
                                                    {"/none/descriptors.lst", "a.dsc\n"},
                                                    {"/none/a.dsc", shipped}};
  // Loads the same descriptors straight from disk into a list of its own, as the measure for what
  // the manager puts into the global one.
  DescriptorList fromDisk;
  LoadDescriptorFile(kShipped + "standard.dsc", fromDisk);
  std::vector<std::string> asked;
  CClassDecodingManager manager;
  manager.SetDefinitionFolder("/none/");
  manager.SetTextSource([&](const std::string& path, std::string& text) {
    // Noted before the lookup, so names the source does not know are recorded too.
    asked.push_back(path);
    auto it = files.find(path);
    if (it == files.end()) return false;
    text = it->second;
    return true;
  });
  // Earlier tests may have left descriptors in the global list, and the sizes compared below would
  // then differ.
  GlobalDescriptorList().clear();
  const auto& groups = manager.Groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->name, "Gadget");
  const CEndpointDefinition* endpoint = manager.FindEndpointByCommand(9293);
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(endpoint->caption, "Gadget Stream");
  ASSERT_EQ(GlobalDescriptorList().size(), fromDisk.size());
  EXPECT_EQ(GlobalDescriptorList().back()->name, fromDisk.back()->name);
  // Each file is asked for once and in list order, a request list before the descriptor list. The
  // lookups above caused no second read.
  EXPECT_EQ(asked, (std::vector<std::string>{"/none/requests.lst", "/none/gadget.req", "/none/missing.req",
                                             "/none/descriptors.lst", "/none/a.dsc"}));
  GlobalDescriptorList().clear();
}

TEST_F(ClassDecodingManagerTest, DefinitionFolderSearch) {
  const std::string user = folder_ / "user/Scripts/Legacy/";
  const std::string installed = folder_ / "share/Scripts/";
  Write(installed + "requests.lst", "standard.req\n");
  // Only the installed folder has a requests.lst so far, so the first candidate is passed over.
  // Once the user folder has one as well, the earlier candidate wins.
  EXPECT_EQ(CClassDecodingManager::FindDefinitionFolder({user, installed}, folder_ / "bin/"), installed);
  Write(user + "requests.lst", "standard.req\n");
  EXPECT_EQ(CClassDecodingManager::FindDefinitionFolder({user, installed}, folder_ / "bin/"), user);
  // A build folder named Release_qmx with no list anywhere: its parent's.
  EXPECT_EQ(CClassDecodingManager::FindDefinitionFolder({}, folder_ / "build/Release_qmx/"),
            folder_ / "build/Scripts/Legacy/");
  // With no list found and an ordinary folder name, the program's own folder is the answer.
  EXPECT_EQ(CClassDecodingManager::FindDefinitionFolder({}, folder_ / "bin/"), folder_ / "bin/");
}

TEST_F(ClassDecodingManagerTest, MenusPerRequestType) {
  CDecoderAssociationSet set;
  // C0 is device to host, vendor type, device recipient; the following 01 is the request that the
  // Gadget group calls PING.
  const std::uint8_t vendorSetup[8] = {0xC0, 0x01, 0, 0, 0, 0, 0, 0};
  const AssociationEntry key = CClassDecodingManager::RequestKey(0, 4, vendorSetup);
  // These entries end the menu for each request type, so the helper below appends them and the
  // cases list just what comes before.
  const std::vector<std::string> tail = {"9091 Map &Request Recipients to Class/Vendor Decoding...",
                                         "4050 Load most recent decoding mapping...", "-",
                                         "4049 Refresh Decoding for this Trace File"};
  auto expect = [&](int type, std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    EXPECT_EQ(Texts(manager_.BuildRequestMenu(type, key, &set).items), head) << type;
  };
  expect(0, {"9093 &Decode Standard Request"});
  expect(1, {"9193 &Decode USB Request"});  // no class decoder at all
  expect(3, {"9193 &Decode USB Request"});
  // A vendor request of an unassociated recipient: the pop-up of all.
  expect(2, {"9193 &Decode USB Request", "0 Decode Vendor Request", "  9094 Gadget", "-"});
  EXPECT_EQ(manager_.DecoderIdForRequest(2, key, &set), 9193);
  // The entry is stored under 40, which is C0 without the direction bit 80, and the key made from
  // the setup bytes still finds it.
  AssociationEntry& e = set.FindOrAddRequest(4, 0x40, 0, 0);
  // The vendor id goes in low byte first: 34 and 12 stand for 0x1234, the VendorID of the Gadget
  // group. With that match, the group's own entry replaces both the plain one and the pop-up.
  e[6] = 0x34;
  e[7] = 0x12;
  expect(2, {"9094 Decode Gadget Request", "-"});
  EXPECT_EQ(manager_.DecoderIdForRequest(2, key, &set), 9094);
}

TEST_F(ClassDecodingManagerTest, EndpointMenuAndText) {
  CDecoderAssociationSet set;
  // 82 is endpoint 2 in the IN direction, which agrees with the EndpointId and EndpointDirection
  // of the Gadget Stream decoder.
  AssociationEntry key = CClassDecodingManager::EndpointKey(0, 4, 0x82);
  DecodeMenu menu = manager_.BuildEndpointMenu(0x96, key, &set);
  EXPECT_EQ(menu.caption, "IN transaction with data");
  EXPECT_EQ(Texts(menu.items)[0], "0 Decode Endpoint Data");
  EXPECT_EQ(Texts(menu.items)[1], "  9293 Gadget Stream");
  // An OUT token is offered nothing of an IN decoder.
  EXPECT_EQ(Texts(manager_.BuildEndpointMenu(0x87, key, &set).items)[0],
            "9092 Map &Endpoints to Class/Vendor Decoding...");
  AssociationEntry& e = set.FindOrAddEndpoint(4, 0x82, 0);
  // Byte 3 carries the endpoint id, matched against EndpointId=2, and bytes 6 and 7 the vendor id.
  // With both set, the decoder moves from the pop-up to a direct entry.
  e[3] = 2;
  e[6] = 0x34;
  e[7] = 0x12;
  menu = manager_.BuildEndpointMenu(0x96, key, &set);
  EXPECT_EQ(Texts(menu.items)[0], "9293 Decode as Gadget Stream");
  FakeSource source;
  // Six bytes are held and four are gathered; the field takes the first two, low byte first, so 10
  // 00 prints as 16.
  source.requests[7] = {{}, {0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}};
  std::string data, title;
  manager_.DecodeEndpointText(9293, source, 7, data, title, 0x96);
  EXPECT_EQ(title, "Gadget Stream (Packet #7)");
  EXPECT_EQ(data, "Word (bytes 0-1) :\r\n16\r\n");  // at most MaxTransferSize bytes gathered
}

TEST_F(ClassDecodingManagerTest, RequestTexts) {
  FakeSource source;
  // GET_DESCRIPTOR with a wValue of 0x0100: the high byte 1 selects the device descriptor, the low
  // byte is index 0. The wLength of 0x12 asks for the 18 bytes that follow.
  source.requests[12] = {{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00},
                         {0x12, 0x01, 0x00, 0x02, 0, 0, 0, 0x40, 0x6D, 0x04, 0x2B, 0xC5, 0x10, 0x01, 1, 2, 0, 1}};
  std::string setup, data, title;
  manager_.DecodeRequestText(9093, source, 12, setup, data, title);
  EXPECT_EQ(title, "Standard Request (packet #12)");
  EXPECT_EQ(setup,
            "Setup Data:  80 06 00 01 00 00 12 00 \r\n------------------------------------\r\n"
            " Direction:  Device-to-host\r\n      Type:  Standard\r\n Recipient:  Device\r\n"
            "------------------------------------\r\n  bRequest:  GET_DESCRIPTOR\r\n\r\n"
            "    wValue:  DEVICE (Index 0)\r\n\r\n    wIndex:  0x0000\r\n\r\n   wLength:  18");
  const std::string head = "Data stage (18 bytes) :\r\n------------------------------------\r\n\r\n";
  // Just the heading is compared in full; the decoded descriptor depends on the definition files,
  // so a search for its title is enough.
  EXPECT_EQ(data.substr(0, head.size()), head);
  EXPECT_NE(data.find("DEVICE Descriptor"), std::string::npos);

  // The plain request: raw values, bytes 8 a line, and a short data stage.
  source.requests[20] = {{0xC0, 0x33, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00}, {1, 2, 3}, false};
  manager_.DecodeRequestText(9193, source, 20, setup, data, title);
  EXPECT_EQ(title, "USB Device Request (packet #20)");
  EXPECT_NE(setup.find("  bRequest:  0x33\r\n\r\n    wValue:  0x0001\r\n"), std::string::npos);
  EXPECT_EQ(data, "Only a portion of the data is received!");
  // Nothing received at all has a notice of its own, different from that for a partial stage.
  source.requests[21] = {{0x40, 0x33, 0, 0, 0, 0, 0x0A, 0}, {}, false};
  manager_.DecodeRequestText(9193, source, 21, setup, data, title);
  EXPECT_EQ(data, "No data is sent!");
  source.requests[22] = {{0x40, 0x33, 0, 0, 0, 0, 0x0A, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  manager_.DecodeRequestText(9193, source, 22, setup, data, title);
  // The line breaks after eight bytes, and the last, shorter line keeps its trailing space without
  // a line break.
  EXPECT_EQ(data, "Data stage (10 bytes) :\r\n------------------------------------\r\n00 01 02 03 04 05 06 07 \r\n08 09 ");
}

class RegistryTest : public ClassDecodingManagerTest {
 protected:
  void AddScript(const std::string& name, const std::string& text) {
    Write(folder_ / ("scripts/" + name), "set ModuleType = \"DataBlock Decoder\";\n" + text);
  }
  // The registry is filled and handed to the manager before the definitions are read, as the
  // scripts' command ids continue after those of the groups.
  void Load() {
    registry_.SetFolder(folder_ / "scripts/", false);
    registry_.LoadNewModules();
    manager_.SetRegistry(&registry_);
    manager_.LoadDefinitionFiles();
  }
  CUsbClassDecoderRegistry registry_;
};

TEST_F(RegistryTest, ScriptDecodersFollowGroupsAndMatchTheirEndpointId) {
  AddScript("a.dec",
            "set OutputType = \"Cam\";\nset UsbDecodeType = \"Request\";\nset UsbReqType = \"Class\";\n"
            "set UsbClassCode = 14;\n");
  AddScript("b.dec",
            "set OutputType = \"CamStream\";\nset UsbDecodeType = \"Endpoint\";\nset UsbEndpDir = \"In\";\n"
            "set UsbClassCode = 14;\nset UsbEndpId = 3;\n");
  AddScript("c.dec", "set OutputType = \"NoKey\";\nset UsbDecodeType = \"Endpoint\";\nset UsbEndpDir = \"In\";\n");
  Load();
  // The two groups hold 9093 and 9094, so the first request script gets 9095; likewise the first
  // endpoint script follows 9293 with 9294.
  const auto cam = registry_.FindModuleByCommand(9095);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->GetDecoderName(), "Cam");
  EXPECT_EQ(registry_.FindModuleByCommand(9294)->GetDecoderName(), "CamStream");

  CDecoderAssociationSet set;
  AssociationEntry& e = set.FindOrAddEndpoint(4, 0x81, 0);
  // Byte 5 holds the class code, 14 as in the scripts. The class alone matches CamStream, so it is
  // the endpoint id in byte 3 that decides between the two lookups below.
  e[5] = 14;
  e[3] = 1;  // the sheet chose endpoint id 1: the id-3 script is not it
  AssociationEntry key = CClassDecodingManager::EndpointKey(0, 4, 0x81);
  EXPECT_EQ(registry_.FindEndpointModule(key, &set), nullptr);
  e[3] = 3;
  EXPECT_EQ(registry_.FindEndpointModule(key, &set)->GetDecoderName(), "CamStream");
  // The script without UsbClassCode and UsbVendorId is reported once per
  // parse, however many lookups meet it.
  registry_.FindEndpointModule(key, &set);
  // Counts one text among all boxes, so another message would not disturb the check. Three lookups
  // met the NoKey script by now.
  int reports = 0;
  for (const std::string& t : boxes_.Texts())
    reports += t == "Script NoKey assigned to endpoint has an error\nVerify that you have declared at least\n"
                    "UsbClassCode or UsbVendorId\nin the Script File.\nThese are case-sensitive.";
  EXPECT_EQ(reports, 1);
}

// Scripts of the registry know the constant of the bulk-header cell option.
TEST_F(RegistryTest, ScriptsKnowTheBulkHeaderConstant) {
  // The set line is evaluated while the script is parsed, so the constant must be known to the
  // parser before the registry loads the file.
  AddScript("h.dec", "set OutputType = \"Bulk\";\nset Header = _USBBULK_HEADER;\n");
  Load();
  const auto bulk = registry_.FindModuleShared("Bulk", true);
  ASSERT_NE(bulk, nullptr);
  EXPECT_EQ(bulk->GetVariable("Header").AsInt(), 596639747);
  EXPECT_TRUE(boxes_.Texts().empty());
}

TEST(TraceToolRequestsTest, PacketMustBeANumber) {
  // A packet text that is no number (or a negative one) is a usage error,
  // not packet 0 or every request.
  for (const char* packet : {"abc", "-3", "7x", ""}) {
    // The trace does not exist, so code 2 rather than 1 shows that the packet text is refused
    // before the trace is opened. In "7x" the leading digit must not be enough.
    std::ostringstream out, err;
    EXPECT_EQ(RunTraceTool({"requests", "/no/such/trace.usb", "--packet", packet}, out, err), 2) << packet;
    EXPECT_NE(err.str().find("tracetool requests TRACE [--packet N]"), std::string::npos) << packet;
  }
  std::ostringstream out, err;
  // A valid number gets past the argument check, and the run then fails on the trace with code 1.
  EXPECT_EQ(RunTraceTool({"requests", "/no/such/trace.usb", "--packet", "12"}, out, err), 1);  // no trace
}
