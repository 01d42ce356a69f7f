// Windows of the older program as a user opens them, laid out as their
// templates lay them out: which controls a group frames, headings over
// their columns, fields beside the boxes that belong to them, the sheets'
// two rows of buttons, and texts shown whole.
#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CRequestEndpointAssociation.h"
#include "legacy/dravo/CSaveAsFileDialog.h"
#include "legacy/dravo/SearchSheet.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/QtSupport.h"
#include "tools/dialogtour/LayoutCheck.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

// A class request and a bulk read on the primary channel, a bulk read on
// the secondary.
const char kTraffic[] =
    "speed fs\nSOF 100\nSETUP 2 0\nDATA0 21 0A 00 00 01 00 00 00\nACK\nIN 2 0\nDATA1\nACK\n"
    "IN 1 1\nDATA0 01 02\nACK\nchannel 1\nSOF 200\nIN 2 1\nDATA1 aa bb\nACK\n";
// Traffic of the primary channel only (the generator text export reads one).
const char kPrimaryTraffic[] = "speed fs\nSOF 100\nIN 1 1\nDATA0 01 02\nACK\nSOF 101\n";

void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The control's rectangle in the window's coordinates.
QRect InWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

QPushButton* ButtonReading(QWidget& window, const QString& text) {
  for (QPushButton* b : window.findChildren<QPushButton*>())
    if (b->isVisible() && b->text() == text) return b;
  return nullptr;
}

class WindowLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteDravoSynthTrace(kTraffic, folder_ / "a.usb", -1, &error)) << error;
    platform::Profile::User().RemoveSection("Recent File List");
    ASSERT_TRUE(app_.InitInstance({"-dde", folder_ / "a.usb"}));
    frame_ = app_.MainFrame();
    child_ = frame_->ActiveChild();
    ASSERT_NE(child_, nullptr);
  }
  void TearDown() override {
    platform::Dialog::SetModalHandler(nullptr);
    platform::SetQtDialogHandler(nullptr);
  }
  // Runs the command; the dialog it opens shows, the check looks at it,
  // and the dialog is cancelled. False when no dialog came up.
  bool Inspect(int command, const std::function<void(platform::Dialog&)>& check) {
    bool seen = false;
    platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      if (seen) return platform::IDCANCEL;
      seen = true;
      d.show();
      Settle();
      check(d);
      d.hide();
      return platform::IDCANCEL;
    });
    frame_->OnCommand(command);
    platform::Dialog::SetModalHandler(nullptr);
    return seen;
  }

  testsupport::TestFolder folder_;
  CDravoApp app_;
  CMainFrame* frame_ = nullptr;
  CChildFrame* child_ = nullptr;
  platform::RecordingMessageBoxes boxes_;
};

// "Frame Numbering" frames its two choices; the two switches after it
// stand outside its frame.
TEST_F(WindowLayoutTest, GeneratorExportGroupFramesOnlyTheNumberingChoice) {
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(kPrimaryTraffic, folder_ / "primary.usb", -1, &error)) << error;
  ASSERT_TRUE(frame_->OpenDocumentFile(folder_ / "primary.usb"));
  Settle();
  const bool seen = Inspect(kCmdExportGeneratorText, [](platform::Dialog& d) {
    EXPECT_EQ(d.TemplateId(), 235u);
    QGroupBox* numbering = nullptr;
    for (QGroupBox* box : d.findChildren<QGroupBox*>())
      if (box->title() == "Frame Numbering") numbering = box;
    ASSERT_NE(numbering, nullptr);
    const QRect frame = InWindow(numbering);
    for (std::uint32_t id : {1369u, 1370u}) EXPECT_TRUE(frame.contains(InWindow(d.GetDlgItem(id)))) << id;
    for (std::uint32_t id : {1371u, 1372u}) {
      EXPECT_FALSE(frame.intersects(InWindow(d.GetDlgItem(id)))) << id;
      EXPECT_GT(InWindow(d.GetDlgItem(id)).top(), frame.bottom()) << id;
    }
  });
  EXPECT_TRUE(seen);
}

// The page's two headings stand side by side, and a line's text after its
// tab starts as far right of the second heading as the line starts right
// of the first.
void ExpectColumnsUnderHeadings(platform::PropertyPage& page, const QString& leftText, const QString& rightText) {
  SCOPED_TRACE(leftText.toStdString());
  QLabel *left = nullptr, *right = nullptr;
  for (QLabel* label : page.findChildren<QLabel*>()) {
    if (label->text() == leftText) left = label;
    if (label->text() == rightText) right = label;
  }
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(InWindow(left).top(), InWindow(right).top());
  EXPECT_GT(InWindow(right).left(), InWindow(left).right());
  // The first line gets the first decoding offered.
  auto* list = page.Item<QListWidget>(1400);
  auto* combo = page.Item<QComboBox>(1401);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(combo, nullptr);
  ASSERT_GT(list->count(), 0);
  ASSERT_GT(combo->count(), 1) << "no decoding to assign";
  list->setCurrentRow(0);
  combo->setCurrentIndex(1);
  page.ClickButton(1006);
  ASSERT_TRUE(list->item(0)->text().contains('\t')) << list->item(0)->text().toStdString();
  list->clearSelection();
  list->setCurrentRow(-1);
  Settle();
  // Where the ink of the line's two parts starts (a gap of blank columns
  // before the second part).
  const QImage image = list->viewport()->grab().toImage();
  const QRect row = list->visualItemRect(list->item(0));
  auto ink = [&](int x) {
    for (int y = std::max(row.top(), 0); y <= row.bottom() && y < image.height(); ++y)
      if (qGray(image.pixel(x, y)) < 110) return true;
    return false;
  };
  int first = -1, second = -1, blank = 0;
  for (int x = 0; x < image.width() && second < 0; ++x) {
    if (!ink(x)) {
      ++blank;
      continue;
    }
    if (first < 0) first = x;
    else if (blank > 12) second = x;
    blank = 0;
  }
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_NEAR(second - first, InWindow(right).left() - InWindow(left).left(), 2);
  // The page shows at the size its controls take, margins alike on both
  // sides, not at what the sheet had before it opened (but as wide as the
  // sheet needs to show its caption whole).
  const QRect assign = page.GetDlgItem(1006)->geometry();
  QWidget* sheet = page.window();
  const int forCaption = page.width() - (sheet->width() - platform::CaptionWidth(*sheet, sheet->windowTitle()));
  EXPECT_LE(page.width(), std::max(list->geometry().right() + 1 + list->x() + 8, forCaption));
  EXPECT_LE(page.height(), assign.bottom() + 1 + list->y() + 8);
}

TEST_F(WindowLayoutTest, AssociationListsShowTheirColumnsUnderTheirHeadings) {
  // A class group with a decoder of endpoint 1 among the user's
  // definition files, so that a line can name a decoding.
  const std::filesystem::path scripts = platform::UserDataFolder() + "Scripts/Legacy/";
  std::filesystem::create_directories(scripts);
  std::filesystem::copy_file(std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/standard.req",
                             scripts / "standard.req", std::filesystem::copy_options::overwrite_existing);
  std::ofstream(scripts / "requests.lst") << "standard.req\nalpha.req\n";
  std::ofstream(scripts / "alpha.req")
      << "GroupName=Alpha\nGroupType=Class\nClassCode=0x03\nAllRequests={\n    1=ONE\n}\n"
         "EndpointData={\n    Caption=Alpha Status\n    EndpointDirection=IN\n    EndpointId=1\n}\n";
  struct Cleanup {
    std::filesystem::path folder;
    ~Cleanup() { std::filesystem::remove_all(folder); }
  } cleanup{scripts};
  bool seen = false;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* sheet = dynamic_cast<CRequestEndpointAssociation*>(&d);
    if (sheet == nullptr) return platform::IDCANCEL;
    seen = true;
    d.show();
    Settle();
    ExpectColumnsUnderHeadings(sheet->requestPage, "Request Recipient", "Class/Vendor Decoding");
    EXPECT_TRUE(sheet->SetActivePage(1));
    Settle();
    ExpectColumnsUnderHeadings(sheet->endpointPage, "Endpoint", "Class/Vendor Endpoint Decoding");
    return platform::IDCANCEL;
  });
  child_->OnViewCommand(kCmdRequestRecipients);
  platform::Dialog::SetModalHandler(nullptr);
  EXPECT_TRUE(seen);
}

// The sheets' own buttons take the row OK and Cancel left, "Save..." in
// OK's slot and "Load..." in Help's; below them OK keeps its slot and
// Cancel stands in Help's; Display Options' Apply stands half its width
// left of its slot, between them.
TEST_F(WindowLayoutTest, OptionSheetsButtonRowsKeepTheClassicSlots) {
  for (const int command : {legacy::kCmdDisplayOptions, legacy::kCmdRecordingOptions}) {
    const bool seen = Inspect(command, [command](platform::Dialog& d) {
      QPushButton* ok = ButtonReading(d, "OK");
      QPushButton* cancel = ButtonReading(d, "Cancel");
      QPushButton* save = ButtonReading(d, "Save...");
      QPushButton* middle = ButtonReading(d, "Save As Default");
      QPushButton* load = ButtonReading(d, "Load...");
      QPushButton* apply = ButtonReading(d, "&Apply");
      ASSERT_TRUE(ok && cancel && save && middle && load) << command;
      EXPECT_EQ(ButtonReading(d, "Help"), nullptr);
      const QRect o = InWindow(ok), c = InWindow(cancel), s = InWindow(save), m = InWindow(middle),
                  l = InWindow(load);
      const int w = o.width(), h = o.height();
      // Four slots of one width: OK's is the first, Cancel's the fourth.
      const int gap = (c.left() - o.left() - 3 * w) / 3;
      EXPECT_EQ(c.left() - o.left(), 3 * (w + gap)) << command;
      EXPECT_GE(gap, 0) << command;
      EXPECT_EQ(c.width(), w);
      EXPECT_EQ(s.left(), o.left()) << command;
      EXPECT_EQ(l.left(), c.left()) << command;
      EXPECT_EQ(s.top(), l.top());
      EXPECT_EQ(m.top(), s.top());
      EXPECT_EQ(m.left(), s.right() + 1 + h) << command;
      EXPECT_EQ(m.right() + 1 + h, l.left()) << command;
      // The lower row 0.2 button heights under the upper one.
      EXPECT_EQ(o.top(), s.top() + h * 6 / 5) << command;
      EXPECT_EQ(c.top(), o.top());
      if (command == legacy::kCmdDisplayOptions) {
        ASSERT_NE(apply, nullptr);
        const QRect a = InWindow(apply);
        EXPECT_EQ(a.top(), o.top());
        EXPECT_EQ(a.left(), o.left() + 2 * (w + gap) - w / 2);
        EXPECT_LT(o.right(), a.left());
        EXPECT_LT(a.right(), c.left());
      } else {
        EXPECT_EQ(apply, nullptr);
      }
    });
    EXPECT_TRUE(seen) << command;
  }
}

// The Save As panel: each "S" box on the line of its number, right of a
// field as wide as eight digits need, not across the chooser.
TEST_F(WindowLayoutTest, SaveAsPanelPairsEachNumberWithItsSecondaryBox) {
  bool seen = false;
  platform::SetQtDialogHandler([&](QDialog& dialog) {
    auto* saveAs = dynamic_cast<CSaveAsFileDialog*>(&dialog);
    if (saveAs == nullptr) return static_cast<int>(QDialog::Rejected);
    seen = true;
    saveAs->resize(900, 600);
    saveAs->show();
    Settle();
    CSaveAsPanel& panel = *saveAs->Panel();
    const int digits = panel.fontMetrics().horizontalAdvance(QStringLiteral("00000000"));
    const struct {
      std::uint32_t label, edit, box;
    } lines[] = {{1041, 1112, 1393}, {1042, 1113, 1394}};
    for (const auto& line : lines) {
      const QRect label = InWindow(panel.GetDlgItem(line.label)), edit = InWindow(panel.GetDlgItem(line.edit)),
                  box = InWindow(panel.GetDlgItem(line.box));
      EXPECT_TRUE(panel.GetDlgItem(line.box)->isVisible()) << line.box;
      EXPECT_NEAR(box.center().y(), edit.center().y(), 3) << line.box;
      EXPECT_NEAR(label.center().y(), edit.center().y(), 3) << line.label;
      EXPECT_GT(box.left(), edit.right()) << line.box;
      EXPECT_LT(box.left() - edit.right(), 20) << line.box;
      EXPECT_GE(edit.width(), digits) << line.edit;
      EXPECT_LT(edit.width(), 2 * digits) << line.edit;
    }
    EXPECT_TRUE(dialogtour::CheckLayout(&panel, QSize()).empty())
        << ::testing::PrintToString(dialogtour::CheckLayout(&panel, QSize()));
    saveAs->hide();
    return static_cast<int>(QDialog::Rejected);
  });
  frame_->OnCommand(kCmdSaveAs);
  platform::SetQtDialogHandler(nullptr);
  EXPECT_TRUE(seen);
}

// The Find sheet's "Errors" group shows its thresholds' labels whole.
TEST_F(WindowLayoutTest, FindErrorsGroupShowsItsThresholdLabelsWhole) {
  bool seen = false;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* sheet = dynamic_cast<CSearchSheet*>(&d);
    if (sheet == nullptr) return platform::IDCANCEL;
    seen = true;
    d.show();
    EXPECT_TRUE(sheet->SetActivePage(1));
    sheet->events.SelectGroup(5);
    Settle();
    for (std::uint32_t id : {CSearchUsbOptionsPage::kEof1Label, CSearchUsbOptionsPage::kEof2Label})
      EXPECT_TRUE(sheet->events.GetDlgItem(id)->isVisible()) << id;
    const std::vector<std::string> faults = dialogtour::CheckLayout(&d);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    return platform::IDCANCEL;
  });
  frame_->OnCommand(kCmdFind);
  platform::Dialog::SetModalHandler(nullptr);
  EXPECT_TRUE(seen);
}

}  // namespace
