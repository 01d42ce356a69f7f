// The endpoint data comparison: pairing, the mismatch texts and questions,
// the summaries, the results file (its name and folder), the dialog's
// checks, and the tool's report on synthetic echo traffic.
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <QListWidget>

#include <gtest/gtest.h>

#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/ScriptLevelCommands.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "traceview/CCompareEndpointsDlg.h"
#include "traceview/EndpointCompare.h"

namespace {

// Reverses the lowest bits of v and drops the rest: Rev(5, 7) turns 0000101 into 1010000, which is
// 0x50, and Rev(1, 4) gives 8.
std::uint8_t Rev(std::uint8_t v, int bits) {
  std::uint8_t r = 0;
  for (int i = 0; i < bits; ++i) r = static_cast<std::uint8_t>(r | (((v >> i) & 1) << (bits - 1 - i)));
  return r;
}

// Transactions as the record store holds them (wire bit order).
class FakeSource : public EndpointCompareSource {
 public:
  // Packs one transaction into an eight-byte record: the reversed address, the direction, the
  // reversed endpoint in the high half of byte 3, and the length in bytes 4 and 5. A negative
  // length means the size of the data; an explicit one may differ from it, so a long transaction
  // needs no bytes.
  void Add(bool in, int address, int endpoint, std::vector<std::uint8_t> data, int length = -1) {
    std::vector<std::uint8_t> record(8);
    record[0] = Rev(static_cast<std::uint8_t>(address), 7);
    record[1] = in ? 0x02 : 0x04;
    record[3] = static_cast<std::uint8_t>(Rev(static_cast<std::uint8_t>(endpoint), 4) << 4);
    // The length sits above five other bits and is stored low byte first: 4 becomes 0x0080, and
    // 2047 fills its eleven bits as 0xFFE0.
    const unsigned word = length == 2047 ? 0xFFE0 : static_cast<unsigned>(length < 0 ? data.size() : length) << 5;
    record[4] = static_cast<std::uint8_t>(word & 0xFF);
    record[5] = static_cast<std::uint8_t>(word >> 8);
    records_.push_back(record);
    data_.push_back(std::move(data));
  }
  std::int64_t TransactionCount() override { return static_cast<std::int64_t>(records_.size()); }
  const std::uint8_t* TransactionRecord(std::int64_t t) override { return records_[t].data(); }
  // Transaction 2 starts at packet 21, so a text that mixes up the two numbers is noticed.
  std::int64_t FirstPacket(std::int64_t t) override { return 10 * t + 1; }
  // Copies no more than the transaction holds; if count is larger, the rest of the buffer stays as
  // it was.
  void ReadData(std::int64_t t, std::uint8_t* buffer, int count) override {
    ++reads;
    std::copy_n(data_[t].begin(), std::min<std::size_t>(count, data_[t].size()), buffer);
  }
  // Counts the calls of ReadData, so a test can tell that data was not fetched at all.
  int reads = 0;

 private:
  std::vector<std::vector<std::uint8_t>> records_;
  std::vector<std::vector<std::uint8_t>> data_;
};

// The tests that use this compare OUT endpoint 1 with IN endpoint 2 of address 5. Order 0 starts
// each pair with the OUT, order 1 with the IN.
EndpointCompareRequest Request(int order = 0, bool save = false) {
  EndpointCompareRequest r;
  r.address = 5;
  r.outEndpoint = 1;
  r.inEndpoint = 2;
  r.order = order;
  r.save = save;
  return r;
}

// Runs the comparison with a callback that answers each mismatch question: shown collects the
// texts if it is given, and keepShowing is the answer, false being No.
EndpointCompareResult Compare(FakeSource& source, const EndpointCompareRequest& request,
                          std::vector<std::string>* shown = nullptr, bool keepShowing = true) {
  return CompareEndpointData(source, request, [&](const std::string& text) {
    if (shown != nullptr) shown->push_back(text);
    return keepShowing;
  });
}

}  // namespace

TEST(EndpointCompare, PairsEachFirstDirectionWithTheNextOfTheOther) {
  FakeSource echo;
  echo.Add(false, 5, 1, {1, 2, 3, 4});
  echo.Add(true, 5, 2, {1, 2, 3, 4});
  EndpointCompareResult r = Compare(echo, Request());
  EXPECT_EQ(r.matches, 1);
  EXPECT_EQ(r.summary, "No mismatches.  1 OUTs match the subsequent INs.\r\n");
  EXPECT_FALSE(r.exclamation);
  // The report begins with a newline because the trace's name is put directly in front of it when
  // the file is written.
  EXPECT_EQ(r.report,
            "\nCompare of data at \r\n\r\nAddr:5 Endp:1 Dir:Out   with\r\n\r\nAddr:5 Endp:2 Dir:In\r\n\r\n" + r.summary);

  // A second OUT before the IN is passed over; other devices and endpoints
  // do not count.
  FakeSource twice;
  twice.Add(false, 5, 1, {7});
  twice.Add(false, 5, 1, {7});
  // These two INs carry 9 against the pending 7, so counting either one would show up as a
  // mismatch.
  twice.Add(true, 6, 2, {9});
  twice.Add(true, 5, 3, {9});
  twice.Add(true, 5, 2, {7});
  r = Compare(twice, Request());
  // The second OUT came while the first still waited for its IN, so it is not counted as seen
  // either.
  EXPECT_EQ(r.firstSeen, 1);
  EXPECT_EQ(r.matches, 1);
  EXPECT_EQ(r.mismatches, 0);

  // Order 1: IN first, then the next OUT; the summary's words stay.
  FakeSource host;
  host.Add(true, 5, 2, {3});
  host.Add(false, 5, 1, {3});
  r = Compare(host, Request(1));
  EXPECT_EQ(r.matches, 1);
  EXPECT_EQ(r.summary, "No mismatches.  1 OUTs match the subsequent INs.\r\n");
  EXPECT_NE(r.report.find("Addr:5 Endp:2 Dir:In   with\r\n\r\nAddr:5 Endp:1 Dir:Out"), std::string::npos);
}

TEST(EndpointCompare, MismatchTextsQuestionsAndDetails) {
  FakeSource source;
  // The three pairs differ in length (3 and 4 bytes), in the second byte (2 and 9) and in the only
  // byte (1 and 2), so each one is a mismatch.
  source.Add(false, 5, 1, {1, 2, 3});
  source.Add(true, 5, 2, {1, 2, 3, 4});
  source.Add(false, 5, 1, {1, 2});
  source.Add(true, 5, 2, {1, 9});
  source.Add(false, 5, 1, {1});
  source.Add(true, 5, 2, {2});
  std::vector<std::string> shown;
  const EndpointCompareResult r = Compare(source, Request(0, true), &shown, false);
  // Answering No stops the questions, not the counting.
  ASSERT_EQ(shown.size(), 1u);
  // The packet numbers come from FirstPacket of the source: transaction 1 starts at 10 * 1 + 1 =
  // 11.
  EXPECT_EQ(shown[0],
            "Length mismatch!\r\nTransaction 0 (Packet 1)  is 3 bytes\r\nTransaction 1 (Packet 11) is 4 bytes\r\n\r\n");
  EXPECT_EQ(r.mismatches, 3);
  EXPECT_EQ(r.summary, "Mismatches Found.  3 did NOT match,  0 Matched");
  EXPECT_TRUE(r.exclamation);
  // The second pair was not put to the user, yet its text is in the details.
  EXPECT_NE(r.details.find("Data mismatch!\r\nTransaction 2 (Packet 21) does not match Transaction 3 (Packet 31)\r\n\r\n"),
            std::string::npos);
}

TEST(EndpointCompare, LongTransactionsAreNotRead) {
  FakeSource source;
  source.Add(false, 5, 1, {}, 2047);  // skipped as a first transaction
  source.Add(false, 5, 1, {4});
  source.Add(true, 5, 2, {}, 2047);   // a length mismatch; the OUT stays pending
  source.Add(true, 5, 2, {4});
  const EndpointCompareResult r = Compare(source, Request());
  // The long OUT is skipped for pairing but still counts as seen, unlike a second OUT that comes
  // while one is pending.
  EXPECT_EQ(r.firstSeen, 2);
  EXPECT_EQ(r.mismatches, 1);
  EXPECT_EQ(r.matches, 1);
  // The two reads are the OUT and the IN of the matching pair. A length mismatch is decided from
  // the records alone.
  EXPECT_EQ(source.reads, 2);
}

TEST(EndpointCompare, SummariesWithoutPairs) {
  struct Case {
    bool withOut;
    int order;
    const char* summary;
  };
  // With an OUT but no IN the text tells how far the search came. With an empty source it names
  // the direction that the order puts first.
  const Case cases[] = {
      {true, 0, "After finding OUT data at endpoint 1,\r\ndid not find IN data packets at endpoint 2\r\nso no matching was possible.\r\n"},
      {false, 0, "Did not find OUT data packets at endpoint 1\r\nso no matching was possible.\r\n"},
      {false, 1, "Did not find IN data packets at endpoint 2\r\nso no matching was possible.\r\n"},
  };
  for (const Case& c : cases) {
    FakeSource source;
    if (c.withOut) source.Add(false, 5, 1, {1});
    const EndpointCompareResult r = Compare(source, Request(c.order));
    EXPECT_EQ(r.summary, c.summary);
    // Finding no pair calls for the exclamation too, although nothing mismatched.
    EXPECT_TRUE(r.exclamation);
  }
}

TEST(EndpointCompare, ResultsFileNameAndFolder) {
  // The trace file's path; a name from the header keeps a short name whole.
  EXPECT_EQ(EndpointCompareFileName("/traces/a.usb"), "a_EndpointCompare.txt");
  // A name without an extension is used as it is; otherwise the part from the dot on is cut off.
  EXPECT_EQ(EndpointCompareFileName("abcde"), "abcde_EndpointCompare.txt");
  EXPECT_EQ(EndpointCompareFileName("long.usb"), "long_EndpointCompare.txt");
  // A name from a trace header cannot lead out of the folder.
  EXPECT_EQ(EndpointCompareFileName("../../etc/trace.usb"), "trace_EndpointCompare.txt");
  // A backslash separates folders as well, whatever system the code runs on.
  EXPECT_EQ(EndpointCompareFileName("..\\x\\y.usb"), "y_EndpointCompare.txt");

  testsupport::TestFolder folder;
  FakeSource source;
  source.Add(false, 5, 1, {1});
  source.Add(true, 5, 2, {2});
  const EndpointCompareResult r = Compare(source, Request(0, true));
  const std::string path = WriteEndpointCompareFile(folder.path(), "sub/a.usb", r);
  // The trace's name loses its folder "sub" and its extension for the file name, but the text
  // inside the file starts with the whole name.
  EXPECT_EQ(path, folder / "a_EndpointCompare.txt");
  // Binary mode keeps the CR LF pairs of the report as they were written.
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text, "sub/a.usb" + r.report + "\n\n\n\nIndividual Mismatch Details:\n\n" + r.details);
  // A folder that does not exist is not created; the writer throws.
  EXPECT_THROW(WriteEndpointCompareFile(folder / "missing", "a.usb", r), platform::FileException);
}

TEST(EndpointCompare, DialogAcceptsOnlyOneOutAndOneInOfOneAddress) {
  // Packs an endpoint as the dialog expects it: address at the bottom, endpoint from bit 8, kind
  // from bit 13. item(5, 1, 2) is 5 + 256 + 16384 = 0x4105. Kind 2 passes as OUT and kind 3 as IN,
  // while endpoint 0 with kind 4 passes as neither.
  auto item = [](int address, int endpoint, int kind) {
    return static_cast<std::uint32_t>(address | (endpoint << 8) | (kind << 13));
  };
  struct Case {
    std::vector<std::uint32_t> selected;
    const char* message;  // null: accepted
  };
  // One case for each refusal: the number of endpoints, the address, the directions. The accepted
  // case names the IN first, since the order of selection does not matter.
  const Case cases[] = {
      {{item(5, 1, 2)}, "You must select 2 Endpoints for data comparison.  Try Again!"},
      {{item(5, 1, 2), item(6, 2, 3)}, "You must select 2 Endpoints from the same Address.  Try Again!"},
      {{item(5, 0, 4), item(5, 2, 3)}, "You must select 1 OUT and 1 IN Endpoint.  Try Again!"},
      {{item(5, 2, 3), item(5, 1, 2)}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> offered = {item(5, 0, 4), item(5, 1, 2), item(5, 2, 3), item(6, 2, 3)};
    platform::RecordingMessageBoxes boxes;
    auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      auto& dialog = static_cast<CCompareEndpointsDlg&>(d);
      EXPECT_EQ(dialog.windowTitle().toStdString(), "Compare Endpoint Data");
      EXPECT_TRUE(dialog.IsDlgButtonChecked(CCompareEndpointsDlg::kOutFirstId));
      for (std::uint32_t chosen : c.selected) {
        for (int i = 0; i < dialog.Selector()->count(); ++i) {
          // Entries are found by the packed value stored with them, so the test does not depend on
          // how the list is sorted.
          if (dialog.Selector()->item(i)->data(Qt::UserRole).toULongLong() == chosen) {
            dialog.Selector()->item(i)->setSelected(true);
          }
        }
      }
      dialog.CheckDlgButton(CCompareEndpointsDlg::kSaveId, 1);
      dialog.ClickButton(platform::IDOK);
      // This result counts when the click was refused and the dialog stayed open. An accepted
      // click has already ended the dialog, and DoModal then gives IDOK.
      return platform::IDCANCEL;
    });
    CCompareEndpointsDlg dialog(nullptr, offered, nullptr, 1);
    const int result = dialog.DoModal();
    // The handler refers to this round's case and must not outlive it.
    platform::Dialog::SetModalHandler(previous);
    if (c.message == nullptr) {
      EXPECT_EQ(result, platform::IDOK);
      EXPECT_TRUE(boxes.Shown().empty());
      // The two items come back so that the request gets OUT 1 and IN 2, although the IN was named
      // first.
      const EndpointCompareRequest r =
          MakeEndpointCompareRequest(dialog.GetFirstItem(), dialog.GetSecondItem(), 0, dialog.IsSaveChosen());
      EXPECT_EQ(r.outEndpoint, 1);
      EXPECT_EQ(r.inEndpoint, 2);
      EXPECT_TRUE(r.save);
    } else {
      EXPECT_EQ(result, platform::IDCANCEL);
      ASSERT_EQ(boxes.Shown().size(), 1u);
      EXPECT_EQ(boxes.Shown()[0].text, c.message);
    }
  }
}

TEST(EndpointCompareTool, CountsOfEchoTrafficAndTheSavedFile) {
  // OUT to endpoint 1 and the device's echo on endpoint 2 of address 3:
  // some echoes differ in a byte or in length.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"01 02 03 04", "01 02 03 04"}, {"10 20", "10 21"}, {"AA", "AA"}, {"05 06 07", "05 06 07 08"}, {"33 44", "33 44"}};
  std::string text = "SOF 100\n";
  int expectedMatches = 0;
  // The expected count comes from the same table as the traffic: three echoes are equal and two
  // differ, so the report must speak of 2 mismatches and 3 matches.
  for (const auto& [out, in] : pairs) {
    text += "OUT 3 1\nDATA0 " + out + "\nACK\nIN 3 2\nDATA1 " + in + "\nACK\n";
    if (out == in) ++expectedMatches;
  }
  testsupport::TestFolder folder;
  const std::string path = folder / "echo.usb";
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(text, path, 0, &error)) << error;
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceToolWithScriptLevels({"compare-endpoints", path, "--address", "3", "--out", "1", "--in", "2", "--save"},
                                         out, err),
            0)
      << err.str();
  const int mismatches = static_cast<int>(pairs.size()) - expectedMatches;
  const std::string report = out.str();
  EXPECT_NE(report.find("Mismatches Found.  " + std::to_string(mismatches) + " did NOT match,  " +
                        std::to_string(expectedMatches) + " Matched"),
            std::string::npos)
      << report;
  // This text comes from the echo of 05 06 07, which is 4 bytes long instead of 3.
  EXPECT_NE(report.find("Length mismatch!"), std::string::npos);
  // The results go to the user data folder and not beside the trace; the name is taken from
  // echo.usb.
  const std::string saved = platform::UserDataFolder() + "echo_EndpointCompare.txt";
  EXPECT_NE(report.find(saved), std::string::npos);
  std::ifstream file(saved, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(file), {}};
  // rfind with position 0 can match at the very start alone, so this asks whether the file begins
  // with the path.
  EXPECT_EQ(content.rfind(path + "\nCompare of data at ", 0), 0u) << content.substr(0, 80);

  std::ostringstream none, noneErr;
  // Without the two endpoints the command ends with 2. A finished comparison gives 0 even when it
  // found mismatches, as above.
  EXPECT_EQ(RunTraceToolWithScriptLevels({"compare-endpoints", path, "--address", "3"}, none, noneErr), 2);
}
