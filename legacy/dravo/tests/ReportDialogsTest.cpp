// The older program's Error Summary and File Information dialogs, and the
// error report that dravotool writes as the dialog's "Save As..." does.
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "legacy/ErrorSummaryText.h"
#include "legacy/dravo/ReportDialogs.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

// Binary mode keeps each CR LF as it stands on disk, so the comparisons below see the exact line
// ends. A file that can't be opened reads as an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stands in for the user while it lives: each message box is logged as "caption|text" and answered
// with OK, so a failing save can't stop the test. The installed handler holds this, so the object
// must not be copied or moved, and the destructor puts the earlier handler back.
class MessageLog {
 public:
  MessageLog() {
    previous_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
      log.push_back(r.caption + "|" + r.text);
      return platform::IDOK;
    });
  }
  ~MessageLog() { platform::SetMessageBoxHandler(previous_); }
  std::vector<std::string> log;

 private:
  platform::MessageBoxHandler previous_;
};

// Spinning goes through OnSpin(row, delta), where row 1 is Bad CRC5 and row 2 is Bad CRC16. Each
// spin moves the row's index within its list, then passes that entry's packet number to the jump
// callback, which collects them for the comparison at the end.
TEST(ErrorSummaryDlg, RowsStepAndJump) {
  ErrorSummary errors;
  errors.lists[ErrorSummary::kBadCrc5] = {7};
  errors.lists[ErrorSummary::kBadCrc16] = {3, 5012, 6000};
  std::vector<std::int64_t> jumps;
  CErrorSummaryDlg dialog(nullptr, [&jumps](std::int64_t p) { jumps.push_back(p); }, errors, true, 5000, "a.usb");
  dialog.OnInitDialog();
  // Row 2 (Bad CRC5s): one entry, no spinning.
  EXPECT_EQ(dialog.GetDlgItemText(1127), "Error 1 of 1 in packet #");
  EXPECT_EQ(dialog.GetDlgItemText(1099), "7");
  EXPECT_FALSE(dialog.GetDlgItem(1028)->isEnabled());
  // Bad PIDs: none.
  EXPECT_EQ(dialog.GetDlgItemText(1307), "   No errors");
  EXPECT_FALSE(dialog.GetDlgItem(1290)->isEnabled());
  EXPECT_FALSE(dialog.GetDlgItem(1307)->isEnabled());
  // Bad CRC16s: the secondary channel counts from 5000.
  EXPECT_TRUE(dialog.GetDlgItem(1029)->isEnabled());
  dialog.OnSpin(2, 1);
  EXPECT_EQ(dialog.GetDlgItemText(1126), "Error 2 of 3 in packet #");
  // Packet 5012 lies on the secondary channel, which starts at 5000, so it is shown as 5012 - 5000
  // = 12 with an S.
  EXPECT_EQ(dialog.GetDlgItemText(1097), "12 S");
  dialog.OnSpin(2, 5);  // beyond the last: stays there and jumps again
  dialog.OnSpin(2, 1);
  EXPECT_EQ(dialog.Index(2), 2);
  // Nine back from index 2 would be -7, so the index stops at 0, the entry for packet 3.
  dialog.OnSpin(2, -9);
  EXPECT_EQ(dialog.Index(2), 0);
  // The spin control of a single-entry row is disabled, yet a direct step still jumps to its one
  // packet, 7.
  dialog.OnSpin(1, -1);
  EXPECT_EQ(jumps, (std::vector<std::int64_t>{5012, 6000, 6000, 3, 7}));
  jumps.clear();
  // The row stands at index 0, packet 3, so a jump to 5012 shows that a click on the number goes
  // by the text in the field, turned back as 12 + 5000.
  dialog.SetDlgItemText(1097, "12 S");
  dialog.ClickButton(1097);
  EXPECT_EQ(jumps, (std::vector<std::int64_t>{5012}));
}

// Forty six-digit numbers, each with a space and a semicolon, need 320 characters, so the Bad
// CRC16 list has to wrap, while the two Bad CRC5 entries fit on one line.
TEST(ErrorSummaryDlg, SavedReportKeepsTo79ColumnsWithCrLf) {
  ErrorSummary errors;
  for (std::uint32_t p = 100000; p < 100040; ++p) errors.lists[ErrorSummary::kBadCrc16].push_back(p);
  errors.lists[ErrorSummary::kBadCrc5] = {1, 22};
  const std::string text = BuildSavedErrorReport(errors, "t.usb");
  // rfind with position 0 matches only at the very start, so the report must open with this
  // heading.
  EXPECT_EQ(text.rfind("\r\n   Error report for t.usb recording file.\r\n\r\n_______|____", 0), 0u);
  EXPECT_NE(text.find("Bad CRC5 (2):\r\n_______| 1; 22;\r\n"), std::string::npos);
  EXPECT_NE(text.find("Bad CRC16 (40):\r\n_______| 100000; 100001;"), std::string::npos);
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // getline drops the LF and leaves the CR. The empty test comes first because back() must not
    // be called on an empty string, and the CR is taken off before the width is measured.
    ASSERT_FALSE(line.empty() || line.back() != '\r') << "line " << count << " must end in CR LF";
    EXPECT_LE(line.size() - 1, 79u) << line;
    ++count;
  }
  EXPECT_EQ(text.find('\n') - 1, text.find('\r'));

  testsupport::TestFolder folder;
  MessageLog messages;
  CErrorSummaryDlg dialog(nullptr, {}, errors, false, 0, "t.usb");
  EXPECT_TRUE(dialog.SaveReport(folder / "r.txt"));
  EXPECT_EQ(Slurp(folder / "r.txt"), text);
  // The folder "no/such" does not exist, so this save fails and shows the box. The log holds that
  // one entry, so the successful save before it was silent.
  EXPECT_FALSE(dialog.SaveReport(folder / "no/such/r.txt"));
  EXPECT_EQ(messages.log, (std::vector<std::string>{"Error!|Unable to save Error Report"}));
}

// The text mixes a bare LF with a CR LF. The saved file has CR LF after each line, and the CR
// already there is not doubled.
TEST(FileInfoDlg, ShowsAndSavesTheTextWithCrLf) {
  testsupport::TestFolder folder;
  MessageLog messages;
  CFileInfoDlg dialog(nullptr, "File: a.usb\nPackets: 3\r\nend\n");
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "File Information");
  EXPECT_NE(dialog.GetDlgItemText(1110).find("Packets: 3"), std::string::npos);
  EXPECT_TRUE(dialog.SaveReport(folder / "i.txt"));
  EXPECT_EQ(Slurp(folder / "i.txt"), "File: a.usb\r\nPackets: 3\r\nend\r\n");
  EXPECT_FALSE(dialog.SaveReport(folder / "no/such/i.txt"));
  EXPECT_EQ(messages.log, (std::vector<std::string>{"Error!|Unable to save File Information Report"}));
}

// Generated traffic with known bad CRCs: the report lists exactly those.
TEST(DravoToolErrorReport, ListsTheBadCrcPackets) {
  testsupport::TestFolder folder;
  std::string text;
  std::vector<int> badCrc5, badCrc16;
  // Counts from 0 in step with the lines written. A frame is four packets, so its IN is packet 4 *
  // frame + 1 and its DATA0 is 4 * frame + 2: frame 3 gives bad CRC5 packet 13, frame 1 gives bad
  // CRC16 packet 6.
  int packet = 0;
  for (int frame = 0; frame < 40; ++frame) {
    text += "SOF " + std::to_string(frame) + "\n";
    ++packet;
    // The periods 7 and 5 differ so that the two lists do too; only frame 31 has both errors, in
    // packets 125 and 126.
    const bool token5 = frame % 7 == 3, data16 = frame % 5 == 1;
    if (token5) badCrc5.push_back(packet);
    text += std::string("IN 3 1") + (token5 ? " crc5=0x1F" : "") + "\n";
    ++packet;
    if (data16) badCrc16.push_back(packet);
    text += std::string("DATA0 01 02 03") + (data16 ? " crc16=0x1234" : "") + "\n";
    ++packet;
    text += "ACK\n";
    ++packet;
  }
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(text, folder / "e.usb", -1, &error)) << error;
  std::ostringstream out, err;
  ASSERT_EQ(RunDravoTool({"error-report", folder / "e.usb", "-o", folder / "e.txt"}, out, err), 0) << err.str();
  const std::string report = Slurp(folder / "e.txt");
  // Reads one section back into numbers, from its name to the next ruled line or the end of the
  // report. The name must occur, or substr throws.
  auto listed = [&report](const std::string& name) {
    const std::size_t at = report.find(name + " (");
    const std::size_t end = report.find("\r\n_______|____", at);
    std::vector<int> numbers;
    std::string part = report.substr(at, end - at);
    // Skips the count in the heading, which would otherwise be read as a packet number.
    part = part.substr(part.find("):") + 2);
    std::istringstream words(part);
    std::string w;
    // The margin "_______|" starts with no digit and is passed over; stoi stops at the semicolon,
    // so "13;" gives 13.
    while (words >> w)
      if (std::isdigit(static_cast<unsigned char>(w[0]))) numbers.push_back(std::stoi(w));
    return numbers;
  };
  EXPECT_EQ(listed("Bad CRC5"), badCrc5);
  EXPECT_EQ(listed("Bad CRC16"), badCrc16);
  // Written again on a full disk: refused, and the old report stays whole.
  {
    platform::SimulatedFullDisk disk(folder.path(), 100);
    std::ostringstream again, failed;
    EXPECT_EQ(RunDravoTool({"error-report", folder / "e.usb", "-o", folder / "e.txt"}, again, failed), 1);
    EXPECT_EQ(failed.str(), "Unable to save Error Report\n");
  }
  // A save that emptied the file before writing would fail here.
  EXPECT_EQ(Slurp(folder / "e.txt"), report);
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 80u);  // 79 and the CR
}

}  // namespace

#include <QPrinter>

namespace {

// The print dialog is replaced by a runner that gets the printer by reference and returns whether
// to go on, so the test can both cancel and choose a PDF file as the output.
TEST(TransactionSummaryDlg, PrintDrawsTheSummaryOnThePrinterTheDialogChose) {
  testsupport::TestFolder folder;
  const std::string pdf = folder / "summary.pdf";
  CTransactionSummaryDlg dialog(nullptr, "Transaction summary for the file a.usb, packets 0 - 9.\r\n");
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Transaction Summary");
  EXPECT_EQ(dialog.GetDlgItemText(CTransactionSummaryDlg::kSummary),
            "Transaction summary for the file a.usb, packets 0 - 9.\n");
  EXPECT_EQ(dialog.GetDlgItemText(CTransactionSummaryDlg::kPrint), "&Print");
  // Cancel in the print dialog prints nothing.
  int asked = 0;
  auto previous = CTransactionSummaryDlg::SetPrintDialogRunner([&](QPrinter&) { return ++asked, false; });
  dialog.ClickButton(CTransactionSummaryDlg::kPrint);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(std::ifstream(pdf).good());
  CTransactionSummaryDlg::SetPrintDialogRunner([&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  });
  EXPECT_TRUE(dialog.Print());
  // The runner refers to the local pdf, so it must be replaced before the test returns.
  CTransactionSummaryDlg::SetPrintDialogRunner(previous);
  const std::string printed = Slurp(pdf);
  // The PDF signature and a minimum size show that a document was written, not what is drawn on
  // its page.
  EXPECT_EQ(printed.rfind("%PDF", 0), 0u);
  EXPECT_GT(printed.size(), 500u);
}

}  // namespace
