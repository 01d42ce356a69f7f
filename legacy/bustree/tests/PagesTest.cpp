// The check-mask pages, the trigger search pages and the 1394 report
// handlers, made by class name where the program makes them so.
#include <fstream>
#include <sstream>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "controls/CHexEdit.h"
#include "legacy/bustree/CheckMaskPages.h"
#include "legacy/bustree/RuntimeClasses.h"
#include "legacy/bustree/TriggerPages.h"
#include "legacy/dravo/ViewDialogs.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

// Makes an object by name and hands it over as T. The cast comes before the release: with a wrong
// type or an unknown name the first pointer still owns whatever was made, and the caller gets null
// without a leak.
template <class T>
std::unique_ptr<T> Make(const char* name) {
  std::unique_ptr<QObject> object = CreateRuntimeObject(name);
  T* typed = dynamic_cast<T*>(object.get());
  if (typed == nullptr) return nullptr;
  object.release();
  return std::unique_ptr<T>(typed);
}

TEST(RuntimeClasses, EveryNameMakesItsClass) {
  for (const std::string& name : RuntimeClassNames()) {
    auto object = CreateRuntimeObject(name);
    ASSERT_NE(object, nullptr) << name;
  }
  // A name that is not in the list gives null instead of an error.
  EXPECT_EQ(CreateRuntimeObject("CScrutanelDoc"), nullptr);
  EXPECT_EQ(RuntimeClassNames().size(), 7u);
}

TEST(AckPage, CodeAndParityStayInStep) {
  auto page = Make<PPAckcheckMask>("PPAckcheckMask");
  ASSERT_TRUE(page);
  // The byte is the code and its complement: 1 in the upper digit and 15 - 1 = E in the lower.
  page->m_ack = 0x1E;
  page->OnInitDialog();
  EXPECT_EQ(page->Edit()->text().toStdString(), "1E");
  EXPECT_EQ(page->List()->currentText().toStdString(), "ack_complete");
  page->Edit()->setText("12");  // parity wrong: no code
  EXPECT_EQ(page->List()->currentIndex(), -1);
  // ack_busy_B has code 6, so the parity digit is 15 - 6 = 9 and the field becomes 69.
  page->List()->setCurrentIndex(6);
  page->OnListSelChange();
  EXPECT_EQ(page->Edit()->text().toStdString(), "69");
  EXPECT_EQ(page->List()->currentText().toStdString(), "ack_busy_B");
  page->OnOK();
  // The field's hex text reaches the member in OnOK.
  EXPECT_EQ(page->m_ack, 0x69);
  EXPECT_EQ(page->Edit()->maxLength(), 2);
}

TEST(HeaderPage, BitsMaskAndMatchStayInStep) {
  auto page = Make<PPHeadcheckMask>("PPHeadcheckMask");
  ASSERT_TRUE(page);
  page->OnInitDialog();
  page->OnSetActive();
  EXPECT_EQ(page->MaskEdit(0)->text().toStdString(), "00");
  // Mask F0 makes the upper four bits count, and A5 is 1010 0101, so the row shows 1010 and then
  // four X for the bits that are not compared.
  page->MaskEdit(1)->setText("F0");
  page->MatchEdit(1)->setText("A5");
  std::string bits;
  for (int c = 0; c < 8; ++c) bits += page->BitEdit(1, c)->text().toStdString();
  EXPECT_EQ(bits, "1010XXXX");
  // The shared buffers follow the fields at once, without OnOK.
  EXPECT_EQ(page->buffers->mask[1], 0xF0);
  EXPECT_EQ(page->buffers->match[1], 0xA5);
  // A bit typed: mask and match follow.
  page->BitEdit(2, 0)->setText("1");
  page->BitEdit(2, 7)->setText("0");
  EXPECT_EQ(page->MaskEdit(2)->text().toStdString(), "81");
  EXPECT_EQ(page->MatchEdit(2)->text().toStdString(), "80");
  // A single digit is rewritten in two.
  page->MaskEdit(3)->setText("F");
  EXPECT_EQ(page->MaskEdit(3)->text().toStdString(), "0F");
  // Dragging over the band above row 1 clears the bits passed over.
  const int u = page->Unit();
  // The positions run from 1.5 to 4.5 units, the middles of four columns, which are the four bits
  // that mask F0 had set.
  for (int x = u + u / 2; x < 5 * u; x += u) page->OnMouseMoveDrag(QPoint(x, static_cast<int>(u * 2.4 + u)));
  EXPECT_EQ(page->MaskEdit(1)->text().toStdString(), "00");
  bits.clear();
  for (int c = 0; c < 8; ++c) bits += page->BitEdit(1, c)->text().toStdString();
  EXPECT_EQ(bits, "XXXXXXXX");
  page->OnBitFocus(1, 2);
  // Columns count from the left and bits from the right: column 2 is bit 7 - 2 = 5.
  EXPECT_EQ(page->GetDlgItemText(PPHeadcheckMask::kIdcStatus), "Byte 1, Bit 5");
}

TEST(HeaderPage, SharedBuffersLiveAsLongAsTheLastPage) {
  auto first = std::make_unique<PPHeadcheckMask>();
  auto second = std::make_unique<PPHeadcheckMask>();
  // Pages that exist at the same time hold the same buffers object, not equal copies.
  EXPECT_EQ(first->buffers, second->buffers);
  first->buffers->mask[0] = 0x0F;
  first.reset();
  // The second page still holds the bytes the first one wrote.
  EXPECT_EQ(second->buffers->mask[0], 0x0F);
  // A weak pointer watches the buffers without keeping them alive, so it expires exactly when the
  // last page lets go.
  std::weak_ptr<PPHeadcheckMask::Buffers> watch = second->buffers;
  second.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(HeaderPage, LayoutRows) {
  using L = PPHeadcheckMask::Layout;
  // Joins a row's fields as "name:bits", so that names, widths and order are checked together.
  auto names = [](const L& l, int row) {
    std::string text;
    for (const auto& [name, bits] : PPHeadcheckMask::LayoutFields(l, row)) text += name + ":" + std::to_string(bits) + " ";
    return text;
  };
  EXPECT_EQ(names(L{0, 3, 2, 4}, 1), "destination_ID:16 tl:6 rt:2 tcode:4 pri:4 ");
  EXPECT_EQ(names(L{0, 3, 2, 4}, 2), "source_ID:16 rcode:4 reserved:12 ");
  EXPECT_EQ(names(L{0, 3, 2, 4}, 3), "destination_offset:32 ");
  EXPECT_EQ(names(L{0, 3, 2, 4}, 4), "data_length:16 extended_tcode:16 ");
  EXPECT_EQ(names(L{0, 2, 3, 0}, 4), "header_CRC:32 ");
  EXPECT_EQ(names(L{9, 9, 0, 0}, 2), "1:1 0:1 FMT:6 FDF:24 ");
  EXPECT_EQ(names(L{1, 0, 0, 0}, 2), "header_CRC:32 ");
  // A row past the end of the layout gives no fields, here after a layout that already ended with
  // the header CRC in row 2.
  EXPECT_EQ(names(L{1, 0, 0, 0}, 3), "");
  int total = 0;
  for (const auto& f : PPHeadcheckMask::LayoutFields(L{8, 0, 0, 0}, 1)) total += f.second;
  // A row is one quadlet, so its widths must add up to 32, as in 16 + 6 + 2 + 4 + 4 for the first
  // row above.
  EXPECT_EQ(total, 32);
}

TEST(AsyncTriggerPage, CountsAndIdLists) {
  auto page = Make<AsyncTrgSearchPage>("AsyncTrgSearchPage");
  ASSERT_TRUE(page);
  page->OnInitDialog();
  EXPECT_EQ(page->Tcodes()->count(), 10);
  EXPECT_EQ(page->Tcodes()->item(3)->text().toStdString(), "Read request for data quadlet");
  EXPECT_EQ(page->GetDlgItemText(AsyncTrgSearchPage::kIdcCount), "(0 selected)");
  // The count follows the selection itself; nothing else is called to refresh it.
  for (int i : {0, 4, 9}) page->Tcodes()->item(i)->setSelected(true);
  EXPECT_EQ(page->GetDlgItemText(AsyncTrgSearchPage::kIdcCount), "(3 selected)");
  page->ClickButton(AsyncTrgSearchPage::kIdcAll);
  EXPECT_EQ(page->GetDlgItemText(AsyncTrgSearchPage::kIdcCount), "(all selected)");
  CIdListComboBox* dest = page->Combo(true);
  // The comma ends an ID and moves it into the list. IDs are read as hex, so "3f," becomes 0x3F.
  dest->Edit()->setText("3f,");
  dest->Edit()->setText("1,");
  EXPECT_EQ(page->GetDlgItemText(AsyncTrgSearchPage::kIdcDestText), "0x3F, 0x1, ");
  EXPECT_EQ(page->comboCount, 2);
  // Index 0 is the ID entered first. The rest move up, so the same index removes the last one
  // afterwards.
  emit dest->activated(0);  // choosing an item removes it
  EXPECT_EQ(page->GetDlgItemText(AsyncTrgSearchPage::kIdcDestText), "0x1, ");
  emit dest->activated(0);
  EXPECT_EQ(page->GetDlgItemText(AsyncTrgSearchPage::kIdcDestText), "(None selected)");
  EXPECT_EQ(page->GetDlgItemText(AsyncTrgSearchPage::kIdcSourceText), "None");
  // Typed with the keys: an ID is taken as typed, also where an ID in the
  // list begins with it ("3" is not "3f").
  page->show();
  // Key events need a window that is really shown; setText above did not.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  QTest::mouseClick(dest->Edit(), Qt::LeftButton);
  QTest::keyClicks(dest->Edit(), "3f,3");
  // The text must stay "3" with nothing completed from the 0x3F already in the list.
  EXPECT_EQ(dest->Edit()->text().toStdString(), "3");
  // End puts the cursor behind the text, so that the comma is added after the "3".
  QTest::keyClick(dest->Edit(), Qt::Key_End);
  QTest::keyClicks(dest->Edit(), ",");
  EXPECT_EQ(page->GetDlgItemText(AsyncTrgSearchPage::kIdcDestText), "0x3F, 0x3, ");
}

TEST(ErrorSummary1394, StepsThroughTheErrorsOfAKind) {
  C1394ErrorSummaryDlg dialog;
  dialog.lists[0] = {10, 20, 30};
  dialog.lists[1] = {7};
  std::vector<std::uint32_t> visited;
  // Records each packet the dialog jumps to, in order.
  dialog.goToPacket = [&visited](std::uint32_t p) { visited.push_back(p); };
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.GetDlgItemText(1125), "Error 1 of 3 in packet #");
  EXPECT_EQ(dialog.GetDlgItemText(1095), "10");
  EXPECT_TRUE(dialog.GetDlgItem(1027)->isEnabled());
  EXPECT_FALSE(dialog.GetDlgItem(1030)->isEnabled());  // one error: no spin
  EXPECT_EQ(dialog.GetDlgItemText(1126), "   No errors");
  EXPECT_EQ(dialog.GetDlgItemText(1097), "");
  EXPECT_FALSE(dialog.GetDlgItem(1097)->isEnabled());
  dialog.OnSpin(0, 1);
  // Five steps from the second error would pass the end, so the position stops at the third.
  dialog.OnSpin(0, 5);  // kept at the last
  EXPECT_EQ(dialog.GetDlgItemText(1125), "Error 3 of 3 in packet #");
  dialog.OnPacketButton(1);
  // The first entry is 20, not 10: opening the dialog shows the first error without jumping to it.
  // The 7 comes from the button of the second list.
  EXPECT_EQ(visited, (std::vector<std::uint32_t>{20, 30, 7}));
}

TEST(ErrorSummary1394, ReportWrapsBeforeColumn79) {
  std::array<std::vector<std::uint32_t>, 7> lists;
  // Twelve numbers of six digits, each taking 8 columns with its blank and semicolon. After the 8
  // columns of the margin, eight numbers end at column 72 and a ninth would reach 80, so the list
  // breaks into 8 and 4.
  for (std::uint32_t p = 100000; p < 100012; ++p) lists[0].push_back(p);
  const std::string text = Error1394ReportText(lists, "trace.usb");
  const std::string rule = "\n_______|_______________________________________________________________________\n";
  EXPECT_EQ(text.substr(0, 42), "\n   Error report for trace.usb recording f");
  const std::string first = rule + "Bad Transaction codes (12):\n_______| 100000; 100001; 100002; 100003; 100004; 100005; 100006; 100007;"
                                   "\n_______| 100008; 100009; 100010; 100011;" + rule + "Bad Header CRCs (0):" + rule;
  EXPECT_NE(text.find(first), std::string::npos) << text;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(text.substr(text.size() - rule.size()), rule);
  // Saved under the trace's name with ".txt".
  testsupport::TestFolder folder;
  C1394ErrorSummaryDlg dialog;
  dialog.lists = lists;
  dialog.traceFileName = "/data/trace.usb";
  // The suggested name drops the folder of the trace, whereas the report's heading uses the full
  // name, as the last comparison shows.
  auto handler = platform::SetFileDialogHandler([&folder](platform::FileDialogRequest& r) {
    EXPECT_EQ(r.fileName, "trace.txt");
    return std::vector<std::string>{folder / "r.txt"};
  });
  dialog.OnSaveAs();
  platform::SetFileDialogHandler(handler);
  std::ifstream in(folder / "r.txt");
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, Error1394ReportText(lists, "/data/trace.usb"));
}

TEST(Calculator1394, ReadsTheOptionBlock) {
  C1394TimingDlg dialog;
  dialog.OnInitDialog();
  EXPECT_FALSE(dialog.GetDlgItem(1234)->isEnabled());
  platform::RecordingMessageBoxes boxes;
  // With no box checked the read fails without a message; the three texts compared below belong to
  // the three later failures.
  EXPECT_FALSE(dialog.ReadOptions(100));  // nothing checked
  dialog.CheckDlgButton(1232, 1);
  dialog.OnChannelBox();
  EXPECT_TRUE(dialog.GetDlgItem(1234)->isEnabled());
  // The channel is now wanted but its field is empty. The checks stop at the first missing value,
  // so each attempt adds one message.
  EXPECT_FALSE(dialog.ReadOptions(100));
  dialog.SetDlgItemText(1234, "70");
  dialog.CheckDlgButton(1233, 1);
  dialog.OnNodeBox();
  EXPECT_FALSE(dialog.ReadOptions(100));
  dialog.SetDlgItemText(1236, "5");
  EXPECT_FALSE(dialog.ReadOptions(100));
  dialog.SetDlgItemText(1237, "FFC1");
  dialog.SetDlgItemText(1224, "90");
  dialog.SetDlgItemText(1225, "20");
  // The argument is the number of packets, so the last one is 49. The fields say 90 to 20, which
  // becomes 20 to 90 and then 20 to 49.
  ASSERT_TRUE(dialog.ReadOptions(50));
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Please enter the number of Isochonous channel !",
                                                      "Please enter the Source ID !",
                                                      "Please enter the Destination ID !"}));
  // Channels end at 63, so the 70 typed is lowered and the field is rewritten to match.
  EXPECT_EQ(dialog.options.channel, 63);
  EXPECT_EQ(dialog.GetDlgItemText(1234), "63");
  // A bare node number is completed with the bits of 0xFFC0, so 5 becomes 0xFFC5; the full ID FFC1
  // stays as typed.
  EXPECT_EQ(dialog.options.sourceId, 0xFFC5);
  EXPECT_EQ(dialog.options.destinationId, 0xFFC1);
  EXPECT_EQ(dialog.options.direction, 2);
  EXPECT_EQ(dialog.options.from, 20u);
  EXPECT_EQ(dialog.options.to, 49u);  // swapped, then capped at the last packet
  EXPECT_EQ(dialog.GetDlgItemText(1224), "20");
}

TEST(Calculator1394, ResultsNeedATimeSpan) {
  C1394TimingDlg dialog;
  dialog.OnInitDialog();
  dialog.options.totalTime = true;
  dialog.options.rows[0] = true;
  dialog.options.from = 0;
  dialog.options.to = 10;
  dialog.options.total = 2000;
  dialog.options.time[0] = 500;
  dialog.options.count[0] = 1000;
  dialog.ShowResults();
  // The share is 500 of 2000. Only row 0 is asked for, so the field of the next row stays empty.
  EXPECT_EQ(dialog.GetDlgItemText(300), "25.000 %");
  EXPECT_EQ(dialog.GetDlgItemText(307), "500.000 Mb/s");
  EXPECT_EQ(dialog.GetDlgItemText(301), "");
  // A total time of 0 gives no shares or rates.
  C1394TimingDlg zero;
  zero.OnInitDialog();
  zero.options = dialog.options;
  // The same options with a total of 0 would mean dividing by zero, so shares and rates stay blank
  // while field 314 is still filled.
  zero.options.total = 0;
  zero.ShowResults();
  EXPECT_EQ(zero.GetDlgItemText(300), "");
  EXPECT_EQ(zero.GetDlgItemText(307), "");
  EXPECT_FALSE(zero.GetDlgItemText(314).empty());
}

}  // namespace
