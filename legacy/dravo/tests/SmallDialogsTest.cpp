// The older program's small dialogs: export parameters, packet ranges with
// "S" boxes, go to packet, data block and comment.
#include <gtest/gtest.h>

#include "legacy/dravo/SmallDialogs.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/MessageBox.h"

using namespace legacy;

namespace {

// The header box writes to the request as soon as it is clicked, whereas the other fields are
// checked after OK. It can be used only with a valid device and exactly one kind of token.
TEST(ExportDataDlg, HeaderBoxFollowsTheDeviceAndOneTokenKind) {
  ExportRequest r;
  r.deviceGiven = 1;
  r.address = 5;
  r.endpoint = 2;
  // 0x40 is a single token kind, IN, so the header box starts enabled.
  r.tokenMask = 0x40;
  CExportDataDlg dialog(&r);
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.GetDlgItemText(1356), "005");
  EXPECT_EQ(dialog.GetDlgItemText(1357), "02");
  EXPECT_TRUE(dialog.IsDlgButtonChecked(1351));  // ACK, whatever the record held
  EXPECT_TRUE(dialog.GetDlgItem(1375)->isEnabled());
  dialog.ClickButton(1375);
  EXPECT_EQ(r.printHeaders, 0);
  dialog.ClickButton(1255);  // IN and OUT: the box greys, headers are printed
  EXPECT_FALSE(dialog.GetDlgItem(1375)->isEnabled());
  EXPECT_FALSE(dialog.IsDlgButtonChecked(1375));
  // Greying the box overrides the user's choice: printHeaders goes from 0 back to 1, although the
  // box itself shows unchecked.
  EXPECT_EQ(r.printHeaders, 1);
  dialog.ClickButton(1255);
  dialog.SetDlgItemText(1357, "");  // no endpoint: no valid device
  EXPECT_FALSE(dialog.GetDlgItem(1375)->isEnabled());
  // Binary: nothing to the screen.
  dialog.ClickButton(1216);
  EXPECT_FALSE(dialog.GetDlgItem(1390)->isEnabled());
  dialog.ClickButton(platform::IDOK);
  // An empty endpoint is stored as 128, which stands for all endpoints.
  EXPECT_EQ(r.endpoint, 128);
  EXPECT_EQ(r.address, 5);
  // The second click on OUT took it out again, so only IN is left.
  EXPECT_EQ(r.tokenMask, 0x40u);
  EXPECT_EQ(r.handshakeMask, 0x800u);
  EXPECT_EQ(r.binary, 1);
  // The size box was not checked, and -1 records that no size was set.
  EXPECT_EQ(r.sizeInBytes, -1);
}

// Three presses of OK on one dialog: the first lacks an address, the second a size, and the third
// succeeds. Each refusal leaves the dialog usable with what was already typed, so the test only
// adds the missing part.
TEST(ExportDataDlg, MissingInputKeepsTheDialogOpen) {
  std::vector<std::string> log;
  // The handler holds a reference to the local log, so the previous one must be put back before
  // the test returns.
  auto previous = platform::SetMessageBoxHandler([&log](const platform::MessageBoxRequest& m) {
    log.push_back(m.caption + "|" + m.text);
    return platform::IDOK;
  });
  ExportRequest r;
  r.deviceGiven = 0;
  CExportDataDlg dialog(&r);
  dialog.OnInitDialog();
  dialog.ClickButton(platform::IDOK);
  dialog.SetDlgItemText(1356, "7");
  dialog.CheckDlgButton(1217, 1);
  dialog.ClickButton(platform::IDOK);
  dialog.SetDlgItemText(1218, "2");
  EXPECT_TRUE(dialog.IsDlgButtonChecked(1217));
  dialog.ClickButton(platform::IDOK);
  platform::SetMessageBoxHandler(previous);
  // Two messages for three presses show that the last one was accepted.
  EXPECT_EQ(log, (std::vector<std::string>{"Missing Input|Please enter the Address !",
                                           "Missing Input|Please enter the desired size."}));
  // The size is typed in units of 1024 bytes: 2 gives 2048.
  EXPECT_EQ(r.sizeInBytes, 2048);
}

// Packets are numbered through both channels, while an "S" box makes its field count from the
// first secondary packet. With 5000 primary packets, packet 5200 is shown as 200 with "S" checked,
// and OK adds the 5000 again.
TEST(PacketRangeDlg, SecondaryNumbersAndLimits) {
  std::string two;
  // A frame number has 11 bits, so the count starts again at 0 after 2047.
  for (int i = 0; i < 5000; ++i) two += "SOF " + std::to_string(i % 2048) + "\n";
  two += "channel 1\n";
  for (int i = 0; i < 300; ++i) two += "SOF " + std::to_string(i) + "\n";
  auto doc = legacytest::MemoryDoc(two);
  ASSERT_TRUE(doc->TwoChannels());
  ASSERT_EQ(doc->FirstSecondary(), 5000u);
  CPacketRangeDlg range(*doc, "Save Range", 10, 5200, false);
  range.OnInitDialog();
  EXPECT_EQ(range.windowTitle().toStdString(), "Save Range");
  EXPECT_EQ(range.GetDlgItemText(1113), "200");
  EXPECT_TRUE(range.IsDlgButtonChecked(1394));
  EXPECT_FALSE(range.IsDlgButtonChecked(1393));
  range.ClickButton(platform::IDOK);
  EXPECT_EQ(range.from, 10u);
  EXPECT_EQ(range.to, 5200u);
  range.SetDlgItemText(1113, "900");  // beyond the secondary packets
  range.ClickButton(platform::IDOK);
  // Secondary 900 would be packet 5900; it is cut to the last packet, 5000 + 300 - 1 = 5299.
  EXPECT_EQ(range.to, 5299u);

  CPacketRangeDlg hidden(*doc, "Print", 0, 5200, true);  // no "S" boxes: the primary's last
  hidden.OnInitDialog();
  // Without the boxes a secondary number cannot be expressed, so 5200 is brought down to the last
  // primary packet.
  EXPECT_EQ(hidden.GetDlgItemText(1113), "4999");
  EXPECT_FALSE(hidden.IsDlgButtonChecked(1394));

  std::string one;
  for (int i = 0; i < 100; ++i) one += "SOF " + std::to_string(i) + "\n";
  auto single = legacytest::MemoryDoc(one);
  CPacketRangeDlg swapped(*single, "Range", 0, 0, false);
  swapped.OnInitDialog();
  swapped.SetDlgItemText(1112, "90");
  swapped.SetDlgItemText(1113, "10");
  swapped.ClickButton(platform::IDOK);
  // A reversed range is swapped, not refused.
  EXPECT_EQ(swapped.from, 10u);
  EXPECT_EQ(swapped.to, 90u);
  swapped.SetDlgItemText(1112, "");
  swapped.SetDlgItemText(1113, "500");
  swapped.ClickButton(platform::IDOK);
  // An empty From counts as 0, and a To past the end becomes the last of the 100 packets, 99.
  EXPECT_EQ(swapped.from, 0u);
  EXPECT_EQ(swapped.to, 99u);
}

TEST(SmallDialogs, GoToDataBlockAndComment) {
  CGoToPacketDlg go(true);
  go.OnInitDialog();
  EXPECT_EQ(go.windowTitle().toStdString(), "Go to Secondary Channel Packet");
  EXPECT_EQ(go.GetDlgItemText(4437), "Go to Secondary Packet Number:");
  go.SetDlgItemText(1109, "42");
  go.ClickButton(platform::IDOK);
  // The dialog returns the number as typed, counted within the secondary channel; adding the
  // channel's first packet is left to the caller.
  EXPECT_EQ(go.packet, 42u);

  const std::uint8_t bytes[] = {0x01, 0x0F, 0x80};
  // Each byte is shown with its bits reversed, in the original order: 0x01 gives 80, 0x0F gives F0
  // and 0x80 gives 01. A space follows every byte, the last one included.
  EXPECT_EQ(CDataBlockDlg::BlockText(bytes, 3), "80 F0 01 ");
  CDataBlockDlg block(7, bytes, 3);
  block.OnInitDialog();
  EXPECT_EQ(block.windowTitle().toStdString(), "Data Block of Packet # 7");
  EXPECT_EQ(block.GetDlgItemText(1186), "Data Block size is 3 bytes");

  CTraceCommentDlg comment("old");
  comment.OnInitDialog();
  EXPECT_EQ(comment.GetDlgItemText(1019), "old");
  comment.SetDlgItemText(1019, std::string(120, 'x'));
  comment.ClickButton(platform::IDOK);
  // A comment is limited to 100 characters, so 20 of the 120 typed are dropped.
  EXPECT_EQ(comment.comment.size(), 100u);
}

}  // namespace

// ---------------------------------------------------------------- next error, data length

#include <QListWidget>

#include "legacy/dravo/SearchHideDialogs.h"

namespace {

// Thresholds that the dialog accepts but cannot use are replaced without a message: 22 ends as 32
// and 0 as 10. The limits 23 and 41, and 1 and 19, are kept. eofChanged compares the stored result
// with the options before, so the replaced pair does not count as a change, while 30 with an
// unchanged 10 does.
TEST(NextErrorDlg, ThresholdsAreMendedAndTheSwitchesStored) {
  struct Case {
    const char* eof1;
    const char* eof2;
    int storedEof1, storedEof2;
    bool changed;
  } cases[] = {{"22", "0", 32, 10, false}, {"41", "19", 41, 19, true},
               {"23", "1", 23, 1, true}, {"30", "10", 30, 10, true}};
  for (const Case& c : cases) {
    CSearchOptions search;
    // All errors start switched on, so the single box unchecked below must turn off the CRC5 error
    // and leave the CRC16 one alone.
    search.SelectAllErrors(true);
    LegacyDisplayOptions options;
    CNextErrorDlg dialog(&search, &options, nullptr);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Search for the next error");
    EXPECT_EQ(dialog.GetDlgItemText(CNextErrorDlg::kEof1), "32");
    dialog.CheckDlgButton(1099, 0);  // "Bad &Header CRC"
    dialog.SetDlgItemText(CNextErrorDlg::kEof1, c.eof1);
    dialog.SetDlgItemText(CNextErrorDlg::kEof2, c.eof2);
    dialog.ClickButton(platform::IDOK);
    EXPECT_EQ(options.eof1, c.storedEof1) << c.eof1;
    EXPECT_EQ(options.eof2, c.storedEof2) << c.eof2;
    EXPECT_EQ(dialog.eofChanged, c.changed) << c.eof1;
    EXPECT_EQ(search.errorOn[err::kBadCrc5], 0);
    EXPECT_EQ(search.errorOn[err::kBadCrc16], 1);
  }
}

// Numbers above 41 or 19, and text that is no number, are refused with a message, and nothing is
// stored.
TEST(NextErrorDlg, OutOfRangeNumbersKeepTheDialogAndTheOptions) {
  std::vector<std::string> log;
  auto previous = platform::SetMessageBoxHandler([&log](const platform::MessageBoxRequest& m) {
    log.push_back(m.text);
    return platform::IDOK;
  });
  CSearchOptions search;
  LegacyDisplayOptions options;
  options.eof1 = 30;
  CNextErrorDlg dialog(&search, &options, nullptr);
  dialog.OnInitDialog();
  dialog.SetDlgItemText(CNextErrorDlg::kEof1, "42");
  dialog.ClickButton(platform::IDOK);
  // A valid first threshold is put back so that the next message concerns the second one.
  dialog.SetDlgItemText(CNextErrorDlg::kEof1, "30");
  dialog.SetDlgItemText(CNextErrorDlg::kEof2, "20");
  dialog.ClickButton(platform::IDOK);
  dialog.SetDlgItemText(CNextErrorDlg::kEof2, "x");
  dialog.ClickButton(platform::IDOK);
  platform::SetMessageBoxHandler(previous);
  EXPECT_EQ(log, (std::vector<std::string>{"Please enter an integer between 0 and 41.",
                                           "Please enter an integer between 0 and 19.", "Please enter an integer."}));
  // Still the value set before the dialog opened: the refused 42 never reached the options.
  EXPECT_EQ(options.eof1, 30);
  EXPECT_FALSE(dialog.eofChanged);
}

TEST(NextErrorDlg, AnalysisKindsWaitForTheErrorAnalysis) {
  auto doc = legacytest::MemoryDoc("SOF 1\nIN 3 1\nNAK\n");
  CSearchOptions search;
  LegacyDisplayOptions options;
  // The order matters: the analysis stays with the document, so the pass without it has to come
  // first. Each pass builds a new dialog, whose controls are set for the document's state at that
  // time.
  for (bool analysed : {false, true}) {
    if (analysed) ASSERT_TRUE(doc->AnalyzeProtocolErrors());
    CNextErrorDlg dialog(&search, &options, doc.get());
    dialog.OnInitDialog();
    for (std::uint32_t id : {1296u, 1297u, 1298u, 1299u, 1416u, CNextErrorDlg::kEof1, CNextErrorDlg::kEof2})
      EXPECT_EQ(dialog.GetDlgItem(id)->isEnabled(), analysed) << id;
    // This box does not depend on the analysis and can be used in both passes.
    EXPECT_TRUE(dialog.GetDlgItem(1097)->isEnabled());
  }
}

TEST(DataLengthDlg, SelectedLengthsBecomeTheSearch) {
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += " 5a";
  auto doc = legacytest::MemoryDoc("OUT 3 2\nDATA0 01 02 03\nACK\nIN 3 1\nDATA1" + forty + "\nACK\n");
  // The device lists are built first, as the list of data lengths is read from the document right
  // afterwards. The trace holds data packets of 3 and 40 bytes, so at least two lengths are
  // expected.
  ASSERT_TRUE(doc->BuildDeviceLists());
  ASSERT_GE(doc->DataLengthList().size(), 2u);
  for (int format : {1, 0}) {
    CSearchOptions search;
    // A leftover from an earlier search, set to show that OK empties the definition before adding
    // the lengths.
    search.pidOn = 1;
    LegacyDisplayOptions options;
    options.lengthFormat = format;
    CDataLengthDlg dialog(doc.get(), &search, options);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Search for Data Length");
    EXPECT_TRUE(dialog.IsDlgButtonChecked(CDataLengthDlg::kInAllPackets));
    auto* list = dialog.Item<QListWidget>(CDataLengthDlg::kList);
    ASSERT_EQ(list->count(), static_cast<int>(doc->DataLengthList().size()));
    const std::uint16_t length = doc->DataLengthList()[1];
    char text[16];
    // Format 1 lists lengths in decimal, 0 as three hex digits: a length of 40 reads "40" or
    // "0x028".
    std::snprintf(text, sizeof text, format ? "%d" : "0x%03X", length);
    EXPECT_EQ(list->item(1)->text().toStdString(), text);
    list->item(1)->setSelected(true);
    dialog.ClickButton(platform::IDOK);
    EXPECT_EQ(search.pidOn, 0);  // the definition was emptied
    EXPECT_EQ(search.lengthOn, 1);
    ASSERT_EQ(search.lengthList.items.size(), 1u);
    // The full 16-bit mask makes the search compare the whole length, so only packets of exactly
    // this length match.
    EXPECT_EQ(search.lengthList.items[0].wideMask, 0xFFFFu);
    EXPECT_EQ(search.lengthList.items[0].wideValue, length);
    EXPECT_EQ(search.document, doc.get());
  }
  // Nothing selected: an empty definition, the switch off.
  CSearchOptions search;
  search.lengthOn = 1;
  // Two stale entries and the switch are set beforehand, so that an OK without a selection has
  // something to clear.
  search.lengthList.items.resize(2);
  CDataLengthDlg dialog(doc.get(), &search, LegacyDisplayOptions{});
  dialog.OnInitDialog();
  dialog.ClickButton(platform::IDOK);
  EXPECT_EQ(search.lengthOn, 0);
  EXPECT_TRUE(search.lengthList.items.empty());
}

}  // namespace
