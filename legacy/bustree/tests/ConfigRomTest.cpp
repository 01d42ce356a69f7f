// Reading a configuration ROM through a simulated node, its texts, the
// ".rom" file, the Configuration ROM dialog and the Set dialog.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCoreApplication>
#include <QLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "device/DravoUSB.h"
#include "legacy/bustree/ConfigRom.h"
#include "legacy/bustree/ConfigRomDialogs.h"
#include "legacy/bustree/tests/BusTreeTestSupport.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/QtSupport.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;
using namespace bustree_test;

namespace {

// A Bus_Info_Block, a root directory at 0x414 with an immediate entry, a
// unit directory and a textual leaf.
std::vector<std::uint32_t> SampleRom() {
  // Quadlets that are not set below stay zero, so indexes 9, 10, 15 and 16 read as 0 and the image
  // always has the full 256 quadlets.
  std::vector<std::uint32_t> img(256, 0);
  // The top byte is the block's length: four quadlets follow this one, so the root directory
  // starts at index 5, which is byte 5 * 4 = 0x14 after 0x400.
  img[0] = 4u << 24 | 4u << 16 | 0x1234;
  img[1] = 0x31333934;
  img[2] = 0xE0FF8112;
  img[3] = 0x0050C2AB;
  img[4] = 0x12345678;
  // Three entries follow, at 6 to 8. An entry's offset counts quadlets from the entry itself, not
  // from the directory's start.
  img[5] = 3u << 16 | 0xBEEF;
  img[6] = 0x03u << 24 | 0x00A0B0;
  img[7] = 0xD1u << 24 | 4;  // type 3, Unit_Directory, 4 on: root + 4 * 6
  // Entry 8 plus offset 6 gives index 14, where the leaf begins.
  img[8] = 0x81u << 24 | 6;  // textual leaf
  img[11] = 2u << 16 | 0x1111;
  img[12] = 0x12u << 24 | 0x00609E;
  img[13] = 0x13u << 24 | 0x010483;
  // The five quadlets of the leaf are 15 to 19. The two zero ones give the specifier and language
  // lines of the tree, and the text starts at 17.
  img[14] = 5u << 16 | 0x2222;
  img[17] = 0x5A454441;  // "ZEDA"
  img[18] = 0x20313339;  // " 139"
  img[19] = 0x34000000;  // "4" and zero bytes
  return img;
}

// A simulated unit with a valid identity and a node on the bus.
class RomFixture : public ::testing::Test {
 protected:
  // The simulated unit has to be installed as the driver before the reset, so that the reset
  // reaches it and not the transport that was there before.
  void SetUp() override {
    unit_ = std::make_unique<UnitGuard>(folder_ / "unit", SimulatedDravoUnit::Settings{});
    dravo_usb::ResetDevice(0, true);
  }
  // The transmitter and the identity flag are global and would leak into the next test. The
  // transmitter is a bare pointer to node_, so it is cleared while the node still exists; dropping
  // the guard puts the previous driver back.
  void TearDown() override {
    SetAsyncTransmitter(nullptr);
    unit_.reset();
    dravo_usb::SetUnitIdentityValid(false);
  }
  // Puts a new node on the bus and reads it at the same ID. The node is kept in the fixture after
  // the read, because the transmitter still points at it and tests ask it for its number of
  // requests.
  std::unique_ptr<CConfigRom> Read(std::vector<std::uint32_t> image, int dest = 2, bool busInfoOnly = false) {
    node_ = std::make_unique<SimulatedRomNode>(dest, std::move(image));
    SetAsyncTransmitter(node_.get());
    return ReadConfigRom(dest, busInfoOnly);
  }
  // Flattens the tree items into one string, two spaces per level, so that a whole tree can be
  // compared in one expectation.
  static std::string Tree(const CConfigRom* rom) {
    std::string text;
    for (const auto& [level, line] : ConfigRomTreeItems(rom)) text += std::string(2 * level, ' ') + line + "\n";
    return text;
  }
  // Declared first and so destroyed last: the folder outlives the unit that works in it.
  testsupport::TestFolder folder_;
  std::unique_ptr<UnitGuard> unit_;
  std::unique_ptr<SimulatedRomNode> node_;
};

TEST_F(RomFixture, GeneralRomGivesTheDialogsTree) {
  auto rom = Read(SampleRom());
  ASSERT_TRUE(rom);
  EXPECT_EQ(rom->kind, 2);
  EXPECT_EQ(Tree(rom.get()),
            "Bus_Info_Block\n"
            "  Length: 4 quadlets, CRC Length: 4 quadlets, CRC: 0x1234\n"
            "  bus_name: \"1394\"\n"
            "  Flags quadlet: 0xE0FF8112\n"
            "  node_vendor_id: 0x0050C2, chip_id_hi: 0xAB\n"
            "  chip_id_lo: 0x12345678\n"
            "  Root_directory\n"
            "    Directory Length: 3 quadlets, CRC: 0xBEEF\n"
            "    Module_Vendor_Id: 0x00A0B0\n"
            "    Offset to Directory of Unit_Directory: 0x000004\n"
            "    Offset to Leaf of Textual_Descriptor: 0x000006\n"
            "    Unit_Directory, Directory\n"
            "      Directory Length: 2 quadlets, CRC: 0x1111\n"
            "      Unit_Spec_Id: 0x00609E\n"
            "      Unit_Sw_Version: 0x010483\n"
            "    Textual_Descriptor, Leaf\n"
            "      Leaf Length: 5 quadlets, CRC: 0x2222\n"
            "      spec_type = 0x00, specifier_id = 0x000000\n"
            "      language_id = 0x00000000\n"
            "      \"ZEDA\n"
            "        139\n"
            "       4\"\n");
  // The cast relies on the kind checked above; kind 2 goes with the general class.
  const auto* general = static_cast<const CGeneralConfigRom*>(rom.get());
  // The root directory sits right after the Bus_Info_Block, at 0x414.
  EXPECT_EQ(general->root->quadlets[0], rom->image[5]);
  EXPECT_EQ(general->Line(5), "!!! Quadlet number within the Bus_Info_Block is invalid !!!");
  EXPECT_EQ(general->root->Line(4), "!!! Quadlet number within the node is invalid !!!");
  // The vendor information a tree node takes from the image.
  CBTNode node(std::make_unique<BTNodeInfo>());
  // Quadlet 3, 0x0050C2AB, is split into the upper 24 bits for the vendor and the low 8 bits for
  // the chip ID's high part; quadlet 4 is the low part.
  node.SetVendorInfo(rom->image.data());
  EXPECT_EQ(node.info->nodeVendorId, 0x0050C2u);
  EXPECT_EQ(node.info->chipIdHi, 0xABu);
  EXPECT_EQ(node.info->chipIdLo, 0x12345678u);
}

// The first quadlet decides the form: a top byte of 1 gives the minimal ROM, and an all-zero
// quadlet gives none. Neither is an error, so an object comes back in both cases.
TEST_F(RomFixture, NoMinimalAndBusInfoOnlyRoms) {
  std::vector<std::uint32_t> minimal(256, 0);
  minimal[0] = 0x01ABCDEF;
  auto rom = Read(minimal);
  ASSERT_TRUE(rom);
  EXPECT_EQ(Tree(rom.get()), "Minimal ROM format\n  0x01ABCDEF\n");
  EXPECT_EQ(rom->image[0], 0x01ABCDEFu);
  auto none = Read(std::vector<std::uint32_t>(256, 0));
  EXPECT_EQ(Tree(none.get()), "No ROM available\n");
  // A node that does not answer (another ID) reads as no ROM.
  node_ = std::make_unique<SimulatedRomNode>(7, SampleRom());
  SetAsyncTransmitter(node_.get());
  EXPECT_EQ(ReadConfigRom(2, false)->kind, 0);
  // With only the bus information asked for, no root object is made. Five requests match the
  // header and the four quadlets its length announces.
  auto info = Read(SampleRom(), 2, true);
  EXPECT_EQ(static_cast<CGeneralConfigRom*>(info.get())->root, nullptr);
  EXPECT_EQ(node_->Requests(), 5);
}

TEST_F(RomFixture, NestedDirectoriesAreReadOnce) {
  // Six levels of directories, each holding eight entries that all point
  // at the next level.
  std::vector<std::uint32_t> img(256, 0);
  // A length of 2 puts the root directory at index 1 + 2 = 3.
  img[0] = 2u << 24;
  int at = 3;
  for (int level = 0; level < 6; ++level) {
    // A directory takes nine quadlets, its header and eight entries, so the levels start at 3, 12,
    // 21, 30, 39 and 48. The last one points at 57, which is zero and reads as an empty directory.
    const int next = at + 9;
    img[static_cast<std::size_t>(at)] = 8u << 16;
    for (int i = 1; i <= 8; ++i)
      img[static_cast<std::size_t>(at + i)] = 0xD1u << 24 | static_cast<std::uint32_t>(next - at - i);
    at = next;
  }
  auto rom = Read(img);
  ASSERT_TRUE(rom);
  // Following each entry separately would multiply the directories by eight per level, 8 to the
  // power of 5 = 32768 at the sixth. The limit holds only if a directory already read is not read
  // again.
  EXPECT_LT(node_->Requests(), 100);
  int titles = 0;
  for (const auto& item : ConfigRomTreeItems(rom.get())) titles += item.second == "Unit_Directory, Directory";
  // The root has a title of its own, so the six are the five levels below it and the empty
  // directory at 57.
  EXPECT_EQ(titles, 6);
}

// Each refusal gives a null pointer and one message box, unlike a node that does not answer, which
// gives a ROM object of kind 0.
TEST_F(RomFixture, ReaderRefusals) {
  platform::RecordingMessageBoxes boxes;
  SetTrafficGenerationQuery([] { return true; });
  EXPECT_EQ(Read(SampleRom()), nullptr);
  // The query is global; left in place it would also refuse the reads that follow, for the wrong
  // reason.
  SetTrafficGenerationQuery(nullptr);
  dravo_usb::SetUnitIdentityValid(false);
  EXPECT_EQ(Read(SampleRom()), nullptr);
  // The guard goes first, since its destructor sets the driver transport and would otherwise
  // replace the absent unit later on.
  unit_.reset();
  SimulatedDravoUnit absent(folder_ / "nothing");
  DriverTransport* previous = SetDriverTransport(&absent);
  EXPECT_EQ(Read(SampleRom()), nullptr);
  // The absent unit is a local object, so the driver must stop pointing at it before the test
  // ends.
  SetDriverTransport(previous);
  const auto texts = boxes.Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Traffic Generation is in progress.\nUnable to read the ROM until Traffic Generation is finished.");
  EXPECT_EQ(texts[2], "You don't have a USB Dravo device attached!");
  for (const auto& r : boxes.Shown()) EXPECT_EQ(r.caption, "Can not read Configuration ROM");
}

// The keys sit on both sides of the range limits: 0x2E and 0x2F, then 0x36 and 0x37. A limit moved
// by one shows up here.
TEST(ConfigRomTexts, KeyNames) {
  const std::pair<int, const char*> cases[] = {
      {0x00, "Undefined key_value (0)"},
      {0x11, "Unit_Directory"},
      {0x16, "Unit_Poll_Mask"},
      {0x2E, "Reserved key_value (0x2E)"},
      {0x2F, "Bus-reserved key_value (0x2F)"},
      {0x36, "Bus-reserved key_value (0x36)"},
      {0x37, "Vendor-dependent key_value (0x37)"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(KeyValueName(key), name);
  EXPECT_EQ(KeyTypeName(0), "Immediate value");
  EXPECT_EQ(KeyTypeName(3), "Directory");
}

TEST(ConfigRomTexts, RomFileWithAndWithoutRom) {
  const std::string none = ConfigRomFileText(nullptr);
  // Three characters from the first line break on are the break itself and the second line, ";"
  // with its own break.
  EXPECT_EQ(none.substr(0, none.find('\n') + 3),
            "; This is the USB Dravo Config ROM file containing ROM for unknown DestID\n;\n");
  // Two comment lines and 256 quadlets, one to a line; without a ROM the quadlets are still
  // written, as zeros.
  EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 258);
  EXPECT_NE(none.find(";\n00000000\n"), std::string::npos);
  CMinimalConfigRom rom(0x01020304);
  rom.destinationId = 0xFFC2;
  const std::string text = ConfigRomFileText(&rom);
  // The 12 characters are the line break, the two of the ";" line and the nine of the first
  // value's line.
  EXPECT_EQ(text.substr(0, text.find('\n') + 12),
            "; This is the USB Dravo Config ROM file containing ROM for DestID = 0xFFC2\n;\n01020304\n");
  testsupport::TestFolder folder;
  // The reader has to skip lines beginning with "#" as well as those with ";". The temporary
  // stream closes at the end of the statement, so the file is complete before it is read.
  std::ofstream(folder / "a.rom") << "# comment\n" << text;
  std::vector<std::uint32_t> values;
  ASSERT_TRUE(ReadConfigRomFile(folder / "a.rom", values));
  ASSERT_EQ(values.size(), 256u);
  EXPECT_EQ(values[0], 0x01020304u);
}

TEST_F(RomFixture, ConfigRomDialogShowsReadsAndSaves) {
  CConfigRomDlg dialog(nullptr, Read(SampleRom()));
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.GetDlgItemText(CConfigRomDlg::kIdcDestId), "02");
  QTreeWidget* tree = dialog.Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), "Bus_Info_Block");
  // Five text lines, children 0 to 4, stand before the root directory.
  EXPECT_EQ(tree->topLevelItem(0)->child(5)->text(0).toStdString(), "Root_directory");
  EXPECT_TRUE(dialog.GetDlgItem(CConfigRomDlg::kIdcSaveAs)->isEnabled());
  EXPECT_TRUE(dialog.GetDlgItem(CConfigRomDlg::kIdcReadFromFile)->isHidden());
  // Setting a handler returns the one before it, which is put back after the save. This one
  // captures the fixture and must not outlive the test.
  auto handler = platform::SetFileDialogHandler([this](platform::FileDialogRequest& r) {
    EXPECT_EQ(r.filter, "USB Dravo Config ROM files (*.rom)|*.rom|");
    return std::vector<std::string>{folder_ / "saved.rom"};
  });
  dialog.OnSaveAs();
  platform::SetFileDialogHandler(handler);
  std::vector<std::uint32_t> saved;
  ASSERT_TRUE(ReadConfigRomFile(folder_ / "saved.rom", saved));
  // The file holds the whole image, so the zero quadlets between and after the directories come
  // back too.
  EXPECT_EQ(saved, SampleRom());
  // Read ROM without a destination ID.
  platform::RecordingMessageBoxes boxes;
  dialog.SetDlgItemText(CConfigRomDlg::kIdcDestId, "");
  dialog.OnReadRom();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, "Error!");
  EXPECT_EQ(boxes.Shown()[0].text, "You should specify Destination ID first");
  // Reading from an ID without a node is not refused: the old tree gives way to the "No ROM
  // available" item and there is nothing left to save.
  dialog.SetDlgItemText(CConfigRomDlg::kIdcDestId, "7");  // no node answers there
  dialog.OnReadRom();
  EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), "No ROM available");
  EXPECT_FALSE(dialog.GetDlgItem(CConfigRomDlg::kIdcSaveAs)->isEnabled());
}

TEST_F(RomFixture, AdvancedLoadsTheImageThroughPipe3) {
  std::ofstream(folder_ / "own.rom") << ConfigRomFileText(nullptr) << "";
  {
    std::ofstream out(folder_ / "own.rom");
    out << "; own\n";
    // Values are written without leading zeros, 0x0050C2AB as "50c2ab" and zero as "0", so the
    // load must also accept fewer than eight digits.
    for (std::uint32_t q : SampleRom()) out << std::hex << q << "\n";
  }
  auto handler = platform::SetFileDialogHandler(
      [this](platform::FileDialogRequest&) { return std::vector<std::string>{folder_ / "own.rom"}; });
  CSetConfigRomDlg dialog;
  dialog.OnAdvanced();
  platform::SetFileDialogHandler(handler);
  // The simulated unit keeps what it received in its folder. 256 quadlets of four bytes make the
  // 1024 expected.
  std::ifstream in(folder_ / "unit/configrom.dat", std::ios::binary);
  std::vector<std::uint32_t> written(256);
  in.read(reinterpret_cast<char*>(written.data()), 1024);
  EXPECT_EQ(in.gcount(), 1024);
  EXPECT_EQ(written, SampleRom());
  // Without a unit the requests report it.
  unit_.reset();
  SimulatedDravoUnit absent(folder_ / "nothing");
  DriverTransport* previous = SetDriverTransport(&absent);
  platform::RecordingMessageBoxes boxes;
  CSetConfigRomDlg off;
  off.OnEnable();
  // Restored before the expectations, because a failing ASSERT leaves the test at once and the
  // driver would keep pointing at a destroyed local.
  SetDriverTransport(previous);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "The analyzer device is not connected!");
}

// "Set USB Dravo's Configuration ROM" is its four buttons: no empty band
// stands above them (nor below), and its caption shows whole.
TEST(SetConfigRomDlg, HasNoEmptyBandAboveItsButtons) {
  CSetConfigRomDlg dialog;
  dialog.OnInitDialog();
  dialog.show();
  // Lets Qt handle the pending show and layout events, so that the geometry read below is the
  // final one.
  QCoreApplication::processEvents();
  QRect buttons;
  // Uniting with the empty rectangle gives the button's own, so the first visible button needs no
  // special case. Hidden buttons are left out, as their geometry says nothing about the visible
  // layout.
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->isVisible()) buttons |= button->geometry();
  const QMargins margins = dialog.layout()->contentsMargins();
  EXPECT_LE(buttons.top(), margins.top() + 2) << "a band above the buttons";
  // QRect::bottom() is top + height - 1, hence the + 1 to get the edge below the last pixel row.
  // Two pixels of tolerance are allowed, as at the top.
  EXPECT_GE(buttons.bottom() + 1, dialog.height() - margins.bottom() - 2) << "a band below the buttons";
  EXPECT_GE(dialog.width(), platform::CaptionWidth(dialog, dialog.windowTitle()));
}

TEST(DravoToolRom, PrintsTheTreeOfARomFile) {
  testsupport::TestFolder folder;
  {
    std::ofstream out(folder / "a.rom");
    out << "; sample\n";
    for (std::uint32_t q : SampleRom()) {
      char line[16];
      // Eight digits, the line break and the closing zero need 10 of the 16 bytes.
      std::snprintf(line, sizeof line, "%08X\n", q);
      out << line;
    }
  }
  std::ostringstream out, err;
  ASSERT_EQ(RunDravoBusTreeCommand({"rom", folder / "a.rom", "--dest", "3"}, out, err), 0) << err.str();
  EXPECT_EQ(out.str().substr(0, 15), "Bus_Info_Block\n");
  // The directory is at level 2, hence four spaces, and its lines are one level deeper with six.
  EXPECT_NE(out.str().find("    Unit_Directory, Directory\n      Directory Length: 2 quadlets"), std::string::npos);
  std::ostringstream out2, err2;
  // A file that cannot be opened gives exit code 1.
  EXPECT_EQ(RunDravoBusTreeCommand({"rom", folder / "missing.rom"}, out2, err2), 1);
}

}  // namespace
