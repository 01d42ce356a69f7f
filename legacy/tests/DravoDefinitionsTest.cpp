// The older program's definition files: which files are read and in what
// order, the reader's rules, command ids, the decode menus, the reload
// question, and the texts of the request window on a recorded request.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "legacy/DravoDefinitions.h"
#include "legacy/WalkProgress.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

class DefinitionsTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) { legacytest::WriteFile(folder / name, text); }
  std::vector<std::string> Folders() const { return {folder.path() + "/"}; }
  testsupport::TestFolder folder;
};

std::string Group(const std::string& name, const std::string& type, const std::string& extra = {}) {
  return "GroupName=" + name + "\nGroupType=" + type + "\n" + extra + "AllRequests={\n    1=ONE\n}\n";
}

std::vector<std::string> Texts(const std::vector<DravoMenuItem>& menu) {
  std::vector<std::string> texts;
  for (const DravoMenuItem& item : menu) {
    std::string text = item.IsSeparator() ? "-" : item.text + " " + std::to_string(item.id);
    for (const DravoMenuItem& sub : item.popup) text += " [" + sub.text + " " + std::to_string(sub.id) + "]";
    texts.push_back(text);
  }
  return texts;
}

const char kEndpoints[] =
    "EndpointData={\n    Caption=Hub Status\n    EndpointDirection=IN\n    EndpointId=1\n    Data={\n"
    "        Length=?\n    }\n}\n"
    "EndpointData={\n    Caption=Hub Out\n    EndpointDirection=OUT\n    EndpointId=2\n}\n";

}  // namespace

// Skipped list lines, the standard group first, the ids of groups and
// endpoint decoders; a group that fails consumes no id.
TEST_F(DefinitionsTest, ListSkippingAndCommandIds) {
  Write("standard.req", Group("Standard", "Standard"));
  Write("requests.lst", "   ; a comment\n\n  standard.req  \nbroken.req\nhub.req\n");
  Write("broken.req", "GroupName=Broken\nGroupType=Class\nClassCode=0x0a\nAllRequests={\n    1=ONE\n}\n");
  Write("hub.req", Group("Hub", "Class", "ClassCode=0x0A\n") + kEndpoints);
  CDravoDefinitions definitions(Folders());
  const auto& groups = definitions.Groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->commandId, 2500);
  EXPECT_TRUE(groups[0]->loaded);
  EXPECT_EQ(groups[1]->name, "Hub");
  EXPECT_EQ(groups[1]->commandId, 2501);
  EXPECT_EQ(groups[1]->classCode, 10);
  ASSERT_EQ(groups[1]->endpoints.size(), 2u);
  EXPECT_EQ(groups[1]->endpoints[0]->commandId, 2700);
  EXPECT_EQ(groups[1]->endpoints[1]->commandId, 2701);
  EXPECT_EQ(definitions.FindEndpointDefByCommand(2701)->caption, "Hub Out");
  EXPECT_NE(definitions.FindRequestDef(2500, 1), nullptr);
  EXPECT_EQ(definitions.FindRequestDef(2600, 1), nullptr);
}

// Definitions put in use (a program's main frame, a tool's command) leave
// in use those of the one still living when they end, in either order;
// when none lives, none are in use, never the definitions of one that has
// ended.
TEST(DravoDefinitionsInUse, EndingInEitherOrderLeavesTheLivingOnesInUse) {
  CDravoDefinitions first, second;
  for (const bool firstEndsFirst : {true, false}) {
    SCOPED_TRACE(firstEndsFirst ? "the first ends first" : "the second ends first");
    auto a = std::make_unique<DravoDefinitionsInUse>(first);
    auto b = std::make_unique<DravoDefinitionsInUse>(second);
    EXPECT_EQ(DravoDefinitions(), &second);
    (firstEndsFirst ? a : b).reset();
    EXPECT_EQ(DravoDefinitions(), firstEndsFirst ? &second : &first);
    (firstEndsFirst ? b : a).reset();
    EXPECT_EQ(DravoDefinitions(), nullptr);
  }
}

// Texts in hand stand for the folder's files: the same groups and ids;
// nothing is read from the folder.
TEST(DravoDefinitionTexts, FilesInHandLoadAsOnDisk) {
  const std::map<std::string, std::string> files = {
      {"/none/standard.req", Group("Standard", "Standard")},
      {"/none/requests.lst", "standard.req\nmissing.req\nhub.req\n"},
      {"/none/hub.req", Group("Hub", "Class", "ClassCode=0x0A\n") + kEndpoints}};
  CDravoDefinitions definitions({"/none/"});
  definitions.SetTextSource([&](const std::string& path, std::string& text) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    text = it->second;
    return true;
  });
  const auto& groups = definitions.Groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->name, "Standard");
  EXPECT_EQ(groups[1]->name, "Hub");
  EXPECT_EQ(groups[1]->commandId, 2501);
  const CEndpointDefinition* out = definitions.FindEndpointDefByCommand(2701);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->caption, "Hub Out");
}

// Loading shows its progress window: three steps, Cancel disabled.
TEST_F(DefinitionsTest, LoadingShowsItsProgressWindow) {
  struct Log {
    std::string started;
    int steps = 0, hides = 0;
  } log;
  struct Window : WalkProgress {
    explicit Window(Log& l) : log(l) {}
    void Start(const std::string& caption, bool cancel, int upper, int step, int position) override {
      log.started = caption + " " + std::to_string(cancel) + " " + std::to_string(upper) + " " +
                    std::to_string(step) + " " + std::to_string(position);
    }
    void StepIt() override { ++log.steps; }
    bool Aborted() const override { return false; }
    void Hide() override { ++log.hides; }
    Log& log;
  };
  auto previous = SetWalkProgressFactory([&log] { return std::make_unique<Window>(log); });
  Write("standard.req", Group("Standard", "Standard"));
  CDravoDefinitions definitions(Folders());
  definitions.LoadDefinitionFiles();
  SetWalkProgressFactory(previous);
  EXPECT_EQ(log.started, "Reading Request/Descriptor definition files... 0 3 1 0");
  EXPECT_EQ(log.steps, 3);
  EXPECT_EQ(log.hides, 1);
}

// The reader's rules: the group type stands alone on its line; capital
// hexadecimal digits only; a leading 0 is octal; a list line with "=" at
// its second character ends the list; a Depends after a field is not one;
// an endpoint block at the very start of a file is the only one read.
TEST_F(DefinitionsTest, ReaderRules) {
  Write("requests.lst", "class.req\nunits.req\nfirst.req\n");
  Write("class.req", Group("Spaced", "Class "));
  Write("units.req",
        "GroupName=Units\nGroupType=Vendor\nAllRequests={\n    1=ONE\n2=TWO\n    3=THREE\n}\n"
        "Request(0x01)={\n    wValue={\n        FormatValue=%d units\n        Units=010\n    }\n"
        "    wIndex={\n        WordValue={\n            5=Five\n        }\n        Depends(wValue)={\n"
        "            1={\n                FormatValue=late\n            }\n        }\n    }\n}\n");
  Write("first.req", std::string(kEndpoints) + Group("First", "Vendor"));
  CDravoDefinitions definitions(Folders());
  const auto& groups = definitions.Groups();
  ASSERT_EQ(groups.size(), 4u);  // the standard group is there though it did not load
  EXPECT_FALSE(groups[0]->loaded);
  EXPECT_EQ(groups[1]->groupType, 3);
  EXPECT_FALSE(definitions.HasGroupOfType(1));
  ASSERT_EQ(groups[2]->definitions.size(), 1u);  // "2=TWO" ends the list
  const CRequestDefinition* one = definitions.FindRequestDef(2502, 1);
  ASSERT_NE(one, nullptr);
  const std::uint8_t setup[8] = {0x40, 1, 3, 0, 1, 0, 0, 0};
  std::string value, index;
  ASSERT_TRUE(one->DecodeValue(value, setup, false, nullptr));
  EXPECT_EQ(value, "24 units");
  EXPECT_FALSE(one->DecodeIndex(index, setup, false, nullptr));  // wIndex 1: no value matches, no Depends
  ASSERT_EQ(groups[3]->endpoints.size(), 1u);
}

// A descriptor file whose second group lacks its list yields the first
// group only.
TEST_F(DefinitionsTest, BrokenSecondDescriptorGroup) {
  Write("descriptors.lst", "three.dsc\n");
  Write("three.dsc",
        "DescriptorName=ONE\nDescriptorType=0x21\nAllOffsets={\n    2=bOne\n}\n"
        "DescriptorName=TWO\nDescriptorType=0x22\n"
        "DescriptorName=THREE\nDescriptorType=0x23\nAllOffsets={\n    2=bThree\n}\n");
  CDravoDefinitions definitions(Folders());
  definitions.LoadDefinitionFiles();
  ASSERT_EQ(GlobalDescriptorList().size(), 1u);
  EXPECT_EQ(GlobalDescriptorList()[0]->name, "ONE");
  GlobalDescriptorList().clear();
}

// The request and endpoint decode menus under a trace's associations.
TEST_F(DefinitionsTest, DecodeMenus) {
  Write("requests.lst", "a.req\nb.req\n");
  Write("a.req", Group("Alpha", "Vendor", "VendorID=0x1234\n") + kEndpoints);
  Write("b.req", Group("Beta", "Vendor", "VendorID=0x5678\n"));
  CDravoDefinitions definitions(Folders());
  CDecodeAssociations associations;
  const std::uint8_t vendor[8] = {0x41, 1, 0, 0, 2, 0, 0, 0};  // vendor, recipient interface 2
  const DecodeAssociation probe = CDravoDefinitions::RequestProbe(3, vendor);
  std::vector<DravoMenuItem> menu;
  definitions.AppendRequestDecodeMenu(menu, 2, probe, associations);
  EXPECT_EQ(Texts(menu), (std::vector<std::string>{"&Decode USB Request 2600",
                                                   "Decode Vendor Request 0 [Alpha 2501] [Beta 2502]", "-",
                                                   "&Request Recipients to Class/Vendor Decoding 2499"}));
  // Associated with Beta: its item only.
  DecodeAssociation& record = associations.FindOrAdd(3, 0x41, 2);
  record[5] = 0x78;
  record[6] = 0x56;
  menu.clear();
  definitions.AppendRequestDecodeMenu(menu, 2, probe, associations);
  EXPECT_EQ(Texts(menu), (std::vector<std::string>{"Decode Beta Request 2502", "-",
                                                   "&Request Recipients to Class/Vendor Decoding 2499"}));
  EXPECT_EQ(definitions.GetRequestDecodeCommand(2, probe, associations), 2502);
  // Standard requests without a loaded standard group, and class requests
  // without any class group: the plain decode only.
  for (int type : {0, 1, 3}) {
    menu.clear();
    definitions.AppendRequestDecodeMenu(menu, type, probe, associations);
    EXPECT_EQ(Texts(menu), (std::vector<std::string>{"&Decode USB Request 2600"})) << type;
  }
  // Endpoints: an IN data transaction is offered Alpha's IN decoder; an OUT
  // one with no OUT decoder but Alpha's gets it too; unassociated.
  menu.clear();
  EXPECT_TRUE(definitions.AppendEndpointDecodeMenu(menu, 0x96, CDravoDefinitions::EndpointProbe(3, 1, true), associations));
  EXPECT_EQ(Texts(menu), (std::vector<std::string>{"IN transaction with data 1999", "-",
                                                   "Decode Endpoint Data 0 [Hub Status 2700]", "-",
                                                   "&Request Recipients to Class/Vendor Decoding 2499"}));
  // Associated: "Decode as" the caption.
  DecodeAssociation& endpoint = associations.FindOrAddEndpoint(3, 0x81);
  endpoint[2] = 1;
  endpoint[5] = 0x34;
  endpoint[6] = 0x12;
  menu.clear();
  EXPECT_TRUE(definitions.AppendEndpointDecodeMenu(menu, 0x96, CDravoDefinitions::EndpointProbe(3, 1, true), associations));
  EXPECT_EQ(Texts(menu), (std::vector<std::string>{"IN transaction with data 1999", "-", "Decode as Hub Status 2700", "-",
                                                   "&Request Recipients to Class/Vendor Decoding 2499"}));
}

TEST_F(DefinitionsTest, EndpointMenuWithoutDecodersHoldsTheAssociationItemOnly) {
  Write("requests.lst", "b.req\n");
  Write("b.req", Group("Beta", "Vendor"));
  CDravoDefinitions definitions(Folders());
  CDecodeAssociations associations;
  std::vector<DravoMenuItem> menu;
  EXPECT_FALSE(definitions.AppendEndpointDecodeMenu(menu, 0x87, CDravoDefinitions::EndpointProbe(3, 2, false), associations));
  EXPECT_EQ(Texts(menu), (std::vector<std::string>{"&Request Recipients to Class/Vendor Decoding 2499"}));
}

// A changed list or request group file raises the question; OK reloads and
// refreshes, Cancel keeps asking. A changed descriptor file does not.
TEST_F(DefinitionsTest, ReloadOnModification) {
  Write("standard.req", Group("Standard", "Standard"));
  Write("requests.lst", "hub.req\n");
  Write("hub.req", Group("Hub", "Class"));
  Write("descriptors.lst", "d.dsc\n");
  Write("d.dsc", "DescriptorName=ONE\nDescriptorType=0x21\nAllOffsets={\n    2=bOne\n}\n");
  CDravoDefinitions definitions(Folders());
  definitions.LoadDefinitionFiles();
  EXPECT_EQ(definitions.ModifiedFile(), "");
  auto later = [&](const std::string& name) {
    std::filesystem::last_write_time(folder / name,
                                     std::filesystem::last_write_time(folder / name) + std::chrono::seconds(5));
  };
  later("d.dsc");
  EXPECT_EQ(definitions.ModifiedFile(), "");
  later("requests.lst");
  std::vector<platform::MessageBoxRequest> asked;
  int answer = platform::IDCANCEL;
  auto previous = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
    asked.push_back(r);
    return answer;
  });
  int refreshed = 0;
  EXPECT_FALSE(definitions.CheckDefinitionFilesModified([&] { ++refreshed; }));
  answer = platform::IDOK;
  EXPECT_TRUE(definitions.CheckDefinitionFilesModified([&] { ++refreshed; }));
  EXPECT_FALSE(definitions.CheckDefinitionFilesModified([&] { ++refreshed; }));
  // A group file is named as the list names it.
  later("hub.req");
  answer = platform::IDCANCEL;
  EXPECT_FALSE(definitions.CheckDefinitionFilesModified([&] { ++refreshed; }));
  platform::SetMessageBoxHandler(previous);
  GlobalDescriptorList().clear();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].text,
            "The USB Dravo Decoding Text File \"hub.req\"\nwas modified. Would you like to reload decoding "
            "definition files?");
  EXPECT_EQ(asked[0].caption, "File Was Modified");
  EXPECT_EQ(asked[0].text,
            "The USB Dravo Decoding Text File \"requests.lst\"\nwas modified. Would you like to reload decoding "
            "definition files?");
  EXPECT_EQ(refreshed, 1);
}

// The request window's texts of recorded requests, decoded with the
// shipped definition files: a device descriptor table, the LANGIDs of
// string descriptor zero and a four-character string.
TEST(DravoRequestTexts, ShippedDefinitionsDecodeRecordedRequests) {
  const char kTraffic[] =
      "SETUP 2 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"                         // 0-2
      "IN 2 0\nDATA1 12 01 00 02 00 00 00 40\nACK\n"                            // 3-5
      "IN 2 0\nDATA0 34 12 78 56 00 01 01 02\nACK\n"                            // 6-8
      "IN 2 0\nDATA1 03 01\nACK\n"                                              // 9-11
      "OUT 2 0\nDATA1\nACK\n"                                                   // 12-14
      "SETUP 2 0\nDATA0 80 06 00 03 00 00 FF 00\nACK\n"                         // 15-17
      "IN 2 0\nDATA1 06 03 09 04 07 04\nACK\nOUT 2 0\nDATA1\nACK\n"             // 18-23
      "SETUP 2 0\nDATA0 80 06 02 03 09 04 FF 00\nACK\n"                         // 24-26
      "IN 2 0\nDATA1 0A 03 41 00 42 00 43 00 44 00\nACK\nOUT 2 0\nDATA1\nACK\n"  // 27-32
      "SETUP 2 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 2 0\nNAK\n";          // 33-37
  auto doc = legacytest::MemoryDoc(kTraffic);
  const std::string shipped = std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/";
  CDravoDefinitions definitions({shipped});
  RequestTexts device = definitions.DecodeRequestText(2500, *doc, 0);
  EXPECT_EQ(device.caption, "Standard Request (packet #0)");
  EXPECT_EQ(device.setup.substr(0, 39), "Setup Data:  80 06 00 01 00 00 12 00 \r\n");
  EXPECT_NE(device.setup.find("  bRequest:  GET_DESCRIPTOR\r\n\r\n"), std::string::npos) << device.setup;
  EXPECT_NE(device.setup.find("   wLength:  18"), std::string::npos);
  EXPECT_EQ(device.data.rfind("Data stage (18 bytes) :\r\n----------------------------------\r\n", 0), 0u);
  EXPECT_NE(device.data.find("DEVICE Descriptor"), std::string::npos) << device.data;
  EXPECT_GT(device.width, 0);
  RequestTexts langids = definitions.DecodeRequestText(2500, *doc, 15);
  EXPECT_NE(langids.data.find("0x0409 0x0407 "), std::string::npos) << langids.data;
  RequestTexts string = definitions.DecodeRequestText(2500, *doc, 24);
  EXPECT_NE(string.data.find("STRING Descriptor ( 4 characters )"), std::string::npos) << string.data;
  EXPECT_NE(string.data.find("ABCD"), std::string::npos);
  // Without a definition: the raw fields; an unanswered data stage.
  RequestTexts plain = definitions.DecodeRequestText(2600, *doc, 33);
  EXPECT_EQ(plain.caption, "USB Device Request (packet #33)");
  EXPECT_NE(plain.setup.find("  bRequest:  0x06\r\n"), std::string::npos);
  EXPECT_NE(plain.setup.find("    wValue:  0x0100\r\n"), std::string::npos);
  EXPECT_EQ(plain.data, "No data is received!");
  GlobalDescriptorList().clear();
}
