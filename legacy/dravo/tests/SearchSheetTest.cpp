// The find and hide sheet's pages, the request pattern editor and the
// generator activity strip.
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>

#include <gtest/gtest.h>

#include "controls/CHexEdit.h"
#include "legacy/GeneratorOptions.h"
#include "legacy/dravo/CGenToolsView.h"
#include "legacy/recopts/RequestPatternSheet.h"
#include "legacy/dravo/SearchSheet.h"
#include "legacy/recopts/CGroupCheckListBox.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/ArchiveObjects.h"

using namespace legacy;

namespace {

using P = CSearchUsbOptionsPage;

// Both pages run without a sheet: OnInitDialog, ClickButton and Apply are called directly, in the
// order a user's session would cause. Clicks only change controls; the CSearchOptions are read
// after Apply has written them.
TEST(SearchGeneralPage, TextsByModeDirectionAndOrigin) {
  CSearchOptions s;
  CSearchGeneralPage find(&s, nullptr, nullptr);
  find.OnInitDialog();
  EXPECT_EQ(find.GetDlgItemText(CSearchGeneralPage::kHowGroup), "How to find with multiple events");
  EXPECT_EQ(find.GetDlgItemText(CSearchGeneralPage::kExclusion),
            "Exclusion - find the packets that DO NOT match\n          (opposite to the intersection or union)");
  EXPECT_EQ(find.PictureBitmap(), 198);
  // Start of the file, then Backward: End of the file instead.
  find.ClickButton(CSearchGeneralPage::kStartOfFile);
  // Backward moves the origin by itself: End of the file becomes checked and Start of the file is
  // disabled, so a backward search cannot be set to begin at the first packet.
  find.ClickButton(CSearchGeneralPage::kBackward);
  EXPECT_TRUE(find.IsDlgButtonChecked(CSearchGeneralPage::kEndOfFile));
  EXPECT_FALSE(find.GetDlgItem(CSearchGeneralPage::kStartOfFile)->isEnabled());
  find.ClickButton(CSearchGeneralPage::kIntersection);
  find.ClickButton(CSearchGeneralPage::kExclusion);
  // The picture follows both choices together, so it is read again only after Intersection and
  // Exclusion have both been clicked; it goes from 198 to 199.
  EXPECT_EQ(find.PictureBitmap(), 199);
  // Only the chosen picture of the four shows, and it is drawn.
  for (int bitmap = 197; bitmap <= 200; ++bitmap)
    EXPECT_EQ(find.GetDlgItem(CSearchGeneralPage::PictureControl(bitmap))->isHidden(), bitmap != 199) << bitmap;
  auto* picture = qobject_cast<QLabel*>(find.GetDlgItem(CSearchGeneralPage::PictureControl(199)));
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->pixmap().isNull());
  // Find All frees Search In Hidden and holds the directions.
  find.ClickButton(CSearchGeneralPage::kFindAll);
  EXPECT_TRUE(find.GetDlgItem(CSearchGeneralPage::kSearchInHidden)->isEnabled());
  EXPECT_FALSE(find.GetDlgItem(CSearchGeneralPage::kForward)->isEnabled());
  find.ClickButton(CSearchGeneralPage::kSearchInHidden);
  find.Apply();
  // Backward and End of the file were picked before Find All disabled the direction buttons, and
  // Apply still stores them, as direction 0 and origin 4.
  EXPECT_EQ(s.direction, 0);
  EXPECT_EQ(s.origin, 4);
  EXPECT_EQ(s.intersection, 1);
  EXPECT_EQ(s.exclusion, 1);
  EXPECT_EQ(s.searchInHidden, 1);
  EXPECT_TRUE(find.findAll);

  CSearchOptions h;
  CSearchGeneralPage hide(&h, nullptr, nullptr);
  // Both modes have to be set before OnInitDialog, which chooses the texts and hides the controls
  // from them.
  hide.textMode = 1;
  hide.hideMode = 1;
  hide.OnInitDialog();
  EXPECT_EQ(hide.GetDlgItemText(CSearchGeneralPage::kUnion),
            "Union - hide the packets that match\n          ANY of the specified events");
  // isHidden tells whether the control itself was hidden. isVisible would be false for every
  // control here, because the page is never shown.
  EXPECT_TRUE(hide.GetDlgItem(CSearchGeneralPage::kFindAll)->isHidden());
  EXPECT_TRUE(hide.GetDlgItem(CSearchGeneralPage::kForward)->isHidden());
}

// OK and Cancel stand 3 pixels either side of the sheet's centre, however
// the sheet is sized.
TEST(SearchSheet, OkAndCancelFlankTheCentre) {
  CSearchOptions s;
  CSearchSheet sheet("User-Defined Find", nullptr, nullptr, &s);
  sheet.OnInitDialog();
  sheet.show();
  // Both widths are worked out before the first resize, so the second is the starting width plus
  // 137. As 137 is odd, one of the two widths is odd and the rounding of the half is covered too:
  // a width of 537 has its centre at 268, with OK ending at 265 and Cancel starting at 271.
  for (int width : {sheet.width(), sheet.width() + 137}) {
    sheet.resize(width, sheet.height());
    // Posted resize and layout events must run before the button positions are read.
    QCoreApplication::processEvents();
    QWidget* ok = sheet.GetDlgItem(platform::IDOK);
    QWidget* cancel = sheet.GetDlgItem(platform::IDCANCEL);
    // Each button's edge is mapped into the sheet's coordinates, since the button need not be a
    // direct child of the sheet.
    const int okRight = ok->mapTo(&sheet, QPoint(ok->width(), 0)).x();
    const int cancelLeft = cancel->mapTo(&sheet, QPoint(0, 0)).x();
    EXPECT_EQ(okRight, sheet.width() / 2 - 3) << width;
    EXPECT_EQ(cancelLeft, sheet.width() / 2 + 3) << width;
  }
  EXPECT_EQ(sheet.windowTitle().toStdString(), "User-Defined Find");
  EXPECT_EQ(sheet.GetPageCount(), 2);
  // The Events page's group list shows once the page is chosen.
  sheet.SetActivePage(1);
  QCoreApplication::processEvents();
  ASSERT_NE(sheet.events.Groups(), nullptr);
  EXPECT_TRUE(sheet.events.Groups()->isVisible());
  EXPECT_GT(sheet.events.Groups()->width(), 0);
}

// A number out of range does not end at the nearest limit: 50 ends as 32, and 0 and 25 both end as
// 10, while 23 and 19 are kept. Apply puts these numbers in the document's default options, not in
// the CSearchOptions, and the three cases share one document.
TEST(SearchEventsPage, EofClampsTokensAndRequestGroup) {
  auto doc = legacytest::MemoryDoc("SOF 1\nIN 3 1\nDATA0 01 02\nACK\nOUT 3 1\nDATA1 01\nACK\n");
  const struct {
    const char *eof1, *eof2;
    int wantEof1, wantEof2;
  } cases[] = {{"50", "0", 32, 10}, {"30", "25", 30, 10}, {"23", "19", 23, 19}};
  for (const auto& c : cases) {
    CSearchOptions s;
    P page(&s, doc.get(), nullptr);
    page.OnInitDialog();
    EXPECT_EQ(page.GroupCount(), 8);  // no external signals saved
    page.SetDlgItemText(P::kEof1, c.eof1);
    page.SetDlgItemText(P::kEof2, c.eof2);
    page.Apply();
    EXPECT_EQ(doc->defaultOptions.eof1, c.wantEof1) << c.eof1;
    EXPECT_EQ(doc->defaultOptions.eof2, c.wantEof2) << c.eof2;
  }

  CSearchOptions s;
  P page(&s, doc.get(), nullptr);
  page.OnInitDialog();
  // Address 3 endpoint 1, assigned In and Out: "I O" and two elements.
  auto* tokens = page.Item<QListWidget>(P::kTokenList);
  ASSERT_NE(tokens, nullptr);
  int row = -1;
  // A row carries its device as address times 256 plus endpoint, so address 3 endpoint 1 is
  // 0x0301. Looking it up by this value keeps the test independent of the list's order.
  for (int r = 0; r < tokens->count(); ++r)
    if (tokens->item(r)->data(Qt::UserRole).toInt() == 0x0301) row = r;
  ASSERT_GE(row, 0);
  tokens->item(row)->setSelected(true);
  // With Setup unchecked, Assign covers only In and Out, which is why the row ends in "I O" and
  // two elements are stored.
  page.CheckDlgButton(P::kSetup, 0);
  page.ClickButton(P::kAssign);
  EXPECT_EQ(tokens->item(row)->text().toStdString(), "003        01             I O");
  // Assigning a token checks its group as a side effect; nothing here sets group 2 directly.
  EXPECT_TRUE(page.Groups()->GetCheck(2));
  // "Device Requests" once checked stays checked: its content is always there.
  page.Groups()->SetCheck(7, 1);
  page.SelectGroup(0);
  EXPECT_TRUE(page.Groups()->GetCheck(7));
  page.Apply();
  EXPECT_EQ(s.tokenKinds, 15);
  ASSERT_EQ(s.tokenList.items.size(), 2u);
  // The PIDs are held with their bits reversed: IN, 0x69, becomes 0x96 and OUT, 0xE1, becomes
  // 0x87.
  EXPECT_EQ(s.tokenList.items[0].wideValue & 0xFF, 0x96u);
  EXPECT_EQ(s.tokenList.items[1].wideValue & 0xFF, 0x87u);
  EXPECT_EQ(s.requestOn, 1);
  EXPECT_EQ(s.kindHints & 0x3, 0x3);
  // The elements find the tokens they were made from.
  std::uint32_t marks = 0;
  int hits = 0;
  for (CScrutanelDoc::PacketIterator it(*doc, 0, true, nullptr, false); it.More(); it.Next()) {
    // Only the token kinds and the token list are copied, so no other criterion of the page can
    // cause a hit. The trace has one IN and one OUT for this endpoint, hence two hits; the SOF,
    // data and ACK packets must not match.
    CSearchOptions tokensOnly;
    tokensOnly.tokenKinds = 15;
    tokensOnly.tokenList = s.tokenList;
    hits += tokensOnly.MatchPacket(it.Record(), static_cast<std::uint32_t>(it.Length()), it.Length() - it.Payload(),
                                   static_cast<int>(it.Current()), &marks);
  }
  EXPECT_EQ(hits, 2);
}

// "Unchec&k All" unchecks every event group and clears what each holds.
TEST(SearchEventsPage, UncheckAllClearsEveryGroup) {
  // Four kinds of event are chosen through their own controls, which checks their groups. Uncheck
  // All then has to clear both levels, the group's check and the choice inside it, or Apply would
  // still find something to store.
  auto doc = legacytest::MemoryDoc("SOF 1\nIN 3 1\nDATA0 01 02\nACK\n");
  CSearchOptions s;
  P page(&s, doc.get(), nullptr);
  page.OnInitDialog();
  page.Item<QListWidget>(P::kPidList)->item(1)->setSelected(true);  // DATA0
  page.ClickButton(P::kFirstBusBox);                                // USB Reset
  page.ClickButton(P::kFirstErrorBox);                              // bad PID
  page.ClickButton(P::kFrameEmpty);
  // Without this check first, the later test for unchecked groups would pass even if the clicks
  // had done nothing.
  for (int g : {0, 1, 3, 5}) ASSERT_TRUE(page.Groups()->GetCheck(g)) << g;
  page.ClickButton(P::kUncheckAll);
  for (int g = 0; g < page.GroupCount(); ++g) EXPECT_FALSE(page.Groups()->GetCheck(g)) << g;
  EXPECT_TRUE(page.Item<QListWidget>(P::kPidList)->selectedItems().isEmpty());
  EXPECT_EQ(page.IsDlgButtonChecked(P::kFirstBusBox), 0);
  EXPECT_EQ(page.IsDlgButtonChecked(P::kFirstErrorBox), 0);
  EXPECT_EQ(page.IsDlgButtonChecked(P::kFrameEmpty), 0);
  page.Apply();
  EXPECT_EQ(s.pidOn, 0);
  EXPECT_EQ(s.busCondOn, 0);
  EXPECT_EQ(s.errorsOn, 0);
  EXPECT_EQ(s.frameKindOn, 0);
}

TEST(SearchEventsPage, DefineDeviceRequestSetsListsAtOnce) {
  CSearchOptions s;
  // Set beforehand so that the test can see OnDefineRequest clear it.
  s.exclusion = 1;
  P page(&s, nullptr, nullptr);
  page.OnInitDialog();
  // This callback stands in for the modal editor: it fills in mask and value and returns true, as
  // if OK had been pressed. The pattern asks for bytes 80 06 and leaves the other six open.
  page.runRequestEditor = [](std::array<std::uint8_t, 8>& mask, std::array<std::uint8_t, 8>& value) {
    mask = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    value = {0x80, 0x06, 0, 0, 0, 0, 0, 0};
    return true;
  };
  page.OnDefineRequest();
  // Written before any OK: a cancelled sheet keeps them.
  EXPECT_EQ(s.exclusion, 0);
  ASSERT_EQ(s.requestAnchor.items.size(), 1u);
  // The anchor is the SETUP token: its PID 0x2D with the bits reversed is 0xB4.
  EXPECT_EQ(s.requestAnchor.items[0].value, 0xB4);
  // Nine elements are the DATA0 PID and the eight request bytes. Bytes with mask 0 keep their
  // element, so the positions do not shift.
  ASSERT_EQ(s.requestSeq.items.size(), 9u);
  EXPECT_EQ(s.requestSeq.items[0].value, 0xC3);
  EXPECT_EQ(s.requestSeq.items[1].value, 0x01);  // 0x80 bit-reversed
  EXPECT_EQ(s.requestSeq.items[2].value, 0x60);
  // Request bytes follow the PID, one offset each: byte 0 is at 10 and byte 1, the 0x06 stored as
  // 0x60, at 11.
  EXPECT_EQ(s.requestSeq.items[2].offset, 11);
  EXPECT_EQ(GlobalPatternState().requestValue[1], 0x06);
  // The pattern state is shared by the whole process, so it is emptied again for the tests that
  // run after this one.
  GlobalPatternState() = SearchPatternState{};
}

// The 1394 events page: one group's controls at a time, an empty list,
// nothing written anywhere.
TEST(SearchOptionsPage1394, ShowsOneGroupAndStartsEmpty) {
  CSearchOptionsPage page;
  page.OnInitDialog();
  EXPECT_EQ(page.Groups()->GetCount(), 0);
  // Which controls show depends on the group number alone: the list has no entries, and
  // SelectGroup still switches between the groups' controls.
  page.SelectGroup(6);
  EXPECT_FALSE(page.GetDlgItem(1167)->isHidden());  // "Data lengths:" list
  EXPECT_TRUE(page.GetDlgItem(1116)->isHidden());
  page.SelectGroup(1);
  EXPECT_TRUE(page.GetDlgItem(1167)->isHidden());
  EXPECT_FALSE(page.GetDlgItem(1116)->isHidden());
}

// The editor shows each of the eight bytes as eight bit fields, a mask field and a match field. A
// change in one is carried over to the others and written straight into the caller's arrays.
TEST(RequestPatternEditor, BitsBytesAndArrows) {
  std::array<std::uint8_t, 8> mask{}, match{};
  match[1] = 0xFF;
  mask[1] = 0xFF;
  CSetRequestSheet sheet("Specify USB Device Request pattern");
  CRequestSetPage& page = sheet.page;
  // The page keeps plain pointers to these arrays, so they must outlive it; they are declared
  // before the sheet and therefore destroyed after it.
  page.mask = mask.data();
  page.match = match.data();
  page.OnInitDialog();
  page.OnSetActive();
  EXPECT_EQ(page.BitField(0)->text().toStdString(), "X");
  page.BitField(0)->setText("1");
  // Field 0 is the highest bit of byte 0. Typing "1" sets that bit in mask and match alike, giving
  // 0x80 in both.
  EXPECT_EQ(mask[0], 0x80);
  EXPECT_EQ(match[0], 0x80);
  EXPECT_EQ(page.MaskField(0)->text().toStdString(), "80");
  // Mask 0F under match FF leaves match 0F.
  page.MaskField(1)->setText("0F");
  EXPECT_EQ(match[1], 0x0F);
  // Fields 8 to 15 belong to byte 1, highest bit first. Mask 0F leaves the upper four, 8 to 11, as
  // X and the lower four with their match bits.
  EXPECT_EQ(page.BitField(8)->text().toStdString(), "X");
  EXPECT_EQ(page.BitField(15)->text().toStdString(), "1");
  // X in every field of a row gives mask and match 00.
  for (int b = 8; b < 16; ++b) page.BitField(b)->setText("X");
  EXPECT_EQ(mask[1], 0);
  EXPECT_EQ(match[1], 0);
  EXPECT_EQ(page.MatchField(1)->text().toStdString(), "00");
  // Down from field 60 goes nowhere; up goes to 52.
  page.BitField(60)->setFocus();
  // The second argument is a key code, 40 for Down and 38 for Up. Rows are eight fields wide, so
  // Down from 60 would need field 68, past the last one, 63, and Up gives 52.
  page.Navigate(60, 40);
  page.Navigate(60, 38);
  EXPECT_EQ(page.focusWidget(), page.BitField(52));
  EXPECT_EQ(page.GetDlgItemText(CRequestSetPage::kFirstRowLabel), "bmRequestType:");
}

TEST(GenToolsStrip, DashesMoveOnlyWhileItsDocumentGenerates) {
  bool generating = false;
  CGenToolsView strip(nullptr);
  auto doc = legacytest::MemoryDoc("SOF 1\n");
  CGenToolsView own(doc.get());
  // The callback reads the local flag by reference, so a change to it takes effect at the next
  // OnTimer call.
  own.SetGeneratingTest([&](const CScrutanelDoc*) { return generating; });
  own.OnTimer();
  EXPECT_EQ(own.Phase(), -1);
  generating = true;
  // The first tick leaves the idle phase -1 for 1, not 0; after that the phase runs through five
  // values, with 0 following 4.
  for (int expected : {1, 2, 3, 4, 0, 1}) {
    own.OnTimer();
    EXPECT_EQ(own.Phase(), expected);
  }
  generating = false;
  own.OnTimer();
  EXPECT_EQ(own.Phase(), -1);
  strip.OnTimer();  // no document: stays idle
  EXPECT_EQ(strip.Phase(), -1);
}

TEST(GeneratorOptionsStore, ValueRoundTripsUnderItsName) {
  std::vector<std::uint8_t> bytes;
  {
    platform::MemoryArchiveStream stream(&bytes);
    platform::Archive out(platform::Archive::store, &stream);
    GeneratorOptions o;
    o.value = 0x1234;
    out.WriteObject(&o);
    // The archive is closed, and its block left, before the bytes are read back, so that nothing
    // is still held in the writer.
    out.Close();
  }
  platform::MemoryArchiveStream stream(&bytes);
  platform::Archive in(platform::Archive::load, &stream);
  // Reading names the expected class and hands ownership to the caller; a null result means no
  // such object came back.
  std::unique_ptr<GeneratorOptions> back = archiveio::ReadOwnedAs<GeneratorOptions>(in, &GeneratorOptions::kSerialClass);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->value, 0x1234);
}

}  // namespace
