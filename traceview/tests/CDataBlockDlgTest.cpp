// The data block dialog: the texts of the formats and orders, the opening
// selection, a rebuild that keeps the selected bytes, and saving as text or
// binary, with the file error shown.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/core/MessageBox.h"
#include "tools/testsupport/FileOpens.h"
#include "tools/testsupport/TestFolder.h"
#include "traceview/CDataBlockDlg.h"
#include "traceview/CSyncScrollEdit.h"

namespace {

using D = CDataBlockDlg;

std::string Text(const std::vector<std::uint8_t>& bytes, DataBlockOptions options, bool sense = true) {
  DataBlockText text(bytes.data(), static_cast<std::int64_t>(bytes.size()), sense);
  text.SetOptions(options);
  return text.Text();
}

DataBlockOptions Options(int format, int unitSize, int perLine, bool lsb, bool bigEndian = true) {
  DataBlockOptions o;
  o.format = format;
  o.unitSize = unitSize;
  o.unitsPerLine = perLine;
  o.lsb = lsb;
  o.bigEndian = bigEndian;
  return o;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class DataBlockDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { D::SharedOptions() = DataBlockOptions(); }
  void TearDown() override {
    D::SharedOptions() = DataBlockOptions();
    CDataBlockSaveDlg::SetHandler(nullptr);
  }
  int Open(const std::vector<std::uint8_t>& bytes, int first, int last, const std::function<void(D&)>& act) {
    auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      act(static_cast<D&>(d));
      return platform::IDCANCEL;
    });
    D dialog(nullptr, nullptr, nullptr, kNoItem, false, bytes.data(), static_cast<std::int64_t>(bytes.size()), true,
             1, first, last);
    dialog.SetTitle("Data exported starting from Packet # 3");
    const int result = dialog.DoModal();
    platform::Dialog::SetModalHandler(previous);
    return result;
  }
};

}  // namespace

TEST(DataBlockText, FormatsOfThePartsExamples) {
  const std::vector<std::uint8_t> five = {1, 2, 3, 4, 5};
  // LSB keeps the stored bits; with big endian and the document's sense
  // off the units keep their stored byte order.
  EXPECT_EQ(Text(five, Options(DataBlockOptions::kHex, 2, 8, true), false), "0102 0304 05.. ");
  DataBlockText offsets(five.data(), 5, false);
  offsets.SetOptions(Options(DataBlockOptions::kHex, 2, 8, true));
  EXPECT_EQ(offsets.OffsetText(0), "00000");
  EXPECT_EQ(offsets.SizeText("Data Block"), "Data Block size is 3 words");
  // MSB shows every stored byte bit-reversed.
  EXPECT_EQ(Text({0x80, 0x01}, Options(DataBlockOptions::kHex, 1, 8, false)), "01 80 ");

  const std::vector<std::uint8_t> six = {0, 0, 0, 1, 0, 0};
  EXPECT_EQ(Text(six, Options(DataBlockOptions::kDecimal, 4, 8, true), false), "0000000001 .......... ");
  EXPECT_EQ(Text({9, 0xFF, 'A'}, Options(DataBlockOptions::kAscii, 1, 8, true)), "\x7f \x7f A ");
  EXPECT_EQ(Text({0x0F}, Options(DataBlockOptions::kBinary, 1, 8, true)), "00001111 ");
  // Units per line 0 works as 1; lines end in CR LF, offsets count units.
  DataBlockText lines(five.data(), 5, true);
  lines.SetOptions(Options(DataBlockOptions::kHex, 2, 0, true, false));
  EXPECT_EQ(lines.Text(), "0102 \r\n0304 \r\n05.. ");
  EXPECT_EQ(lines.OffsetText(2), "00002");
  EXPECT_EQ(lines.TextRange(3, 9), "2 \r\n03");
  DataBlockText empty(nullptr, 0, true);
  EXPECT_EQ(empty.Text(), "");
  EXPECT_EQ(empty.SizeText("Data Block"), "Data Block size is 0 bytes");
}

TEST(DataBlockText, UnitsPerLineFarBeyondTheBlock) {
  // The units-per-line box takes up to nine digits: a line of a small block
  // holds only its units, whatever the choice would allow.
  const std::vector<std::uint8_t> bytes = {0x80, 0, 0, 1, 0xFF};
  const DataBlockOptions wide = Options(DataBlockOptions::kBinary, 4, 999999999, true);
  DataBlockText text(bytes.data(), 5, false);
  text.SetOptions(wide);
  ASSERT_EQ(text.LineCount(), 1);
  EXPECT_EQ(text.Line(0), "10000000000000000000000000000001 11111111........................ ");
  EXPECT_EQ(text.Text(), text.Line(0));
  EXPECT_EQ(text.ByteOfPosition(text.TextLength()), 8);
}

TEST_F(DataBlockDlgTest, OpensWithTheSpanSelectedAndKeepsItAcrossAUnitChange) {
  std::vector<std::uint8_t> bytes(64);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  Open(bytes, 3, 4, [](D& d) {
    std::int64_t start = 0, end = 0;
    d.DataEdit()->GetSel(start, end);
    EXPECT_EQ(start, 9);
    EXPECT_EQ(end, 15);
    EXPECT_EQ(d.windowTitle().toStdString(), "Data exported starting from Packet # 3");
    EXPECT_FALSE(d.GetDlgItem(D::kBigEndianId)->isEnabled());
    EXPECT_FALSE(d.GetDlgItem(D::kPrevId)->isEnabled());
    // Bytes 16-23 selected, then words: the same bytes (whole units).
    d.DataEdit()->SetSel(d.Text().PositionOfByte(17), d.Text().PositionOfByte(24));
    QComboBox* units = d.Item<QComboBox>(D::kUnitComboId);
    units->setCurrentIndex(1);
    emit units->activated(1);
    EXPECT_EQ(d.Text().Options().unitSize, 2);
    EXPECT_TRUE(d.GetDlgItem(D::kBigEndianId)->isEnabled());
    d.DataEdit()->GetSel(start, end);
    EXPECT_EQ(d.Text().ByteOfPosition(start), 16);
    EXPECT_EQ(d.Text().ByteOfPosition(end), 24);
    EXPECT_EQ(d.GetDlgItemText(D::kSizeTextId), "Data Block size is 32 words");
    d.SetDlgItemText(D::kUnitsPerLineId, "0");
    EXPECT_EQ(d.Text().UnitsPerLine(), 1);
    EXPECT_EQ(d.OffsetsEdit()->GetFirstVisibleLine(), d.DataEdit()->GetFirstVisibleLine());
  });
  // The choices stay for the next dialog.
  EXPECT_EQ(D::SharedOptions().unitSize, 2);
}

TEST_F(DataBlockDlgTest, SavesTextAndBinaryAndReportsAFileError) {
  testsupport::TestFolder folder;
  const std::vector<std::uint8_t> bytes = {0x80, 0x40, 0x20, 0x10, 0x08};
  const std::string binary = (folder / "block.bin");
  const std::string text = (folder / "block.txt");
  D::SharedOptions().unitSize = 4;
  D::SharedOptions().lsb = true;
  D::SharedOptions().bigEndian = false;  // with the callers' sense: stored order
  platform::RecordingMessageBoxes boxes;
  Open(bytes, -1, -1, [&](D& d) {
    CDataBlockSaveDlg::SetHandler([&](CDataBlockSaveDlg& save) {
      EXPECT_FALSE(save.SelectionEnabled());  // nothing selected
      save.SetRange(1);
      save.SetMode(1);
      return binary;
    });
    d.ClickButton(D::kSaveId);
    CDataBlockSaveDlg::SetHandler([&](CDataBlockSaveDlg& save) {
      save.SetMode(0);
      return text;
    });
    d.ClickButton(D::kSaveId);
    CDataBlockSaveDlg::SetHandler([&](CDataBlockSaveDlg&) { return (folder / "missing/block.txt"); });
    d.ClickButton(D::kSaveId);
  });
  EXPECT_EQ(ReadAll(binary), (std::vector<std::uint8_t>{0x80, 0x40, 0x20, 0x10, 0x08, 0, 0, 0}));
  const std::vector<std::uint8_t> shown = ReadAll(text);
  EXPECT_EQ(std::string(shown.begin(), shown.end()), "80402010 08...... ");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].text.find("missing"), std::string::npos);
}

TEST_F(DataBlockDlgTest, SavesTheSelectedCharacters) {
  testsupport::TestFolder folder;
  const std::vector<std::uint8_t> bytes = {0xA1, 0xA2, 0xA3, 0xA4};
  const std::string path = (folder / "part.txt");
  D::SharedOptions().lsb = true;
  Open(bytes, 1, 2, [&](D& d) {
    CDataBlockSaveDlg::SetHandler([&](CDataBlockSaveDlg& save) {
      EXPECT_TRUE(save.SelectionEnabled());
      save.SetRange(1);
      return path;
    });
    d.ClickButton(D::kSaveId);
  });
  const std::vector<std::uint8_t> saved = ReadAll(path);
  EXPECT_EQ(std::string(saved.begin(), saved.end()), "A2 A3 ");

  // In binary, characters inside one unit select no whole byte: all the
  // data is saved, not an empty file.
  const std::string binary = (folder / "part.bin");
  Open(bytes, -1, -1, [&](D& d) {
    d.DataEdit()->SetSel(1, 2);
    CDataBlockSaveDlg::SetHandler([&](CDataBlockSaveDlg& save) {
      EXPECT_TRUE(save.SelectionEnabled());
      save.SetRange(1);
      save.SetMode(1);
      return binary;
    });
    d.ClickButton(D::kSaveId);
  });
  EXPECT_EQ(ReadAll(binary), bytes);
}

// The data box is read-only but takes the keys of such an edit: they move
// its caret, with Shift they select, and Save's "Selection" saves what they
// selected (across a line break too); a plain arrow after a selection
// leaves nothing selected and "Selection" grey.
TEST_F(DataBlockDlgTest, KeysSelectInTheDataBoxForSavingTheSelection) {
  testsupport::TestFolder folder;
  std::vector<std::uint8_t> bytes;
  for (int b = 0x10; b < 0x24; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
  D::SharedOptions().lsb = true;
  using K = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
  constexpr auto kNone = Qt::NoModifier;
  constexpr auto kShift = Qt::ShiftModifier;
  constexpr auto kCtrl = Qt::ControlModifier;
  const struct {
    const char* name;
    K keys;
    const char* saved;  // null: nothing selected
  } cases[] = {
      {"Home, Shift+Right five times",
       {{Qt::Key_Home, kNone}, {Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}, {Qt::Key_Right, kShift},
        {Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}},
       "10 11"},
      {"Ctrl+Home, Down, Shift+End", {{Qt::Key_Home, kCtrl}, {Qt::Key_Down, kNone}, {Qt::Key_End, kShift}},
       "18 19 1A 1B 1C 1D 1E 1F "},
      {"Ctrl+End, Shift+Up", {{Qt::Key_End, kCtrl}, {Qt::Key_Up, kShift}}, "1C 1D 1E 1F \r\n20 21 22 23 "},
      {"Ctrl+End, Shift+Left twice, Left", {{Qt::Key_End, kCtrl}, {Qt::Key_Left, kShift}, {Qt::Key_Left, kShift},
        {Qt::Key_Left, kNone}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / "selection.txt";
    std::filesystem::remove(path);
    bool selectionEnabled = false;
    Open(bytes, -1, -1, [&](D& d) {
      for (const auto& [key, modifiers] : c.keys) QTest::keyClick(d.DataEdit(), key, modifiers);
      CDataBlockSaveDlg::SetHandler([&](CDataBlockSaveDlg& save) {
        selectionEnabled = save.SelectionEnabled();
        if (selectionEnabled) save.SetRange(1);
        return path;
      });
      d.ClickButton(D::kSaveId);
    });
    EXPECT_EQ(selectionEnabled, c.saved != nullptr);
    if (c.saved == nullptr) continue;
    const std::vector<std::uint8_t> saved = ReadAll(path);
    EXPECT_EQ(std::string(saved.begin(), saved.end()), c.saved);
  }
}

TEST_F(DataBlockDlgTest, APanelChoiceStaysWhenTheChooserIsCancelled) {
  // The program's own chooser: "Binary" clicked, then Cancel.
  QTimer::singleShot(0, [] {
    QFileDialog* chooser = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog != nullptr && dialog->isVisible()) chooser = dialog;
    }
    ASSERT_NE(chooser, nullptr);
    for (QRadioButton* radio : chooser->findChildren<QRadioButton*>()) {
      if (radio->text() == "Binary") radio->click();
    }
    chooser->reject();
  });
  CDataBlockSaveDlg save(nullptr, false, 0, 0, {});
  EXPECT_EQ(save.Run(), "");
  EXPECT_EQ(save.Mode(), 1);
  EXPECT_EQ(save.Range(), 0);
}

// Save Data Block As names the type of each file it lists from the file's
// name: it opens none of them (a special file, as /proc/kmsg to the
// superuser, would hold the read, and the program, for good).
TEST_F(DataBlockDlgTest, TheChooserOpensNoFileToNameItsType) {
  testsupport::TestFolder folder;
  std::ofstream(folder / "v") << "%PDF-1.4\n";
  testsupport::FileOpens opens(folder.path());
  if (!opens.Watching()) GTEST_SKIP() << "no inotify watch on " << folder.path();
  std::string type;
  QTimer::singleShot(0, [&] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (chooser == nullptr) return;
    if (auto* model = chooser->findChild<QFileSystemModel*>()) {
      const QString path = QString::fromStdString(folder / "v");
      (void)QTest::qWaitFor([&] { return !model->type(model->index(path)).isEmpty(); }, 20000);
      type = model->type(model->index(path)).toStdString();
    }
    chooser->reject();
  });
  CDataBlockSaveDlg save(nullptr, false, 0, 0, folder.path());
  EXPECT_EQ(save.Run(), "");
  EXPECT_FALSE(type.empty()) << "the chooser named no type";
  EXPECT_EQ(opens.Opened(), std::set<std::string>{});
}
