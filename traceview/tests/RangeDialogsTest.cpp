// The range dialogs over a decoded trace of five control transfers (nine
// packets and three transactions each): the From/To dialog's order, level
// rule and reset, and the Save As dialog's panel, range checks and the
// save it leads to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QComboBox>
#include <QLineEdit>

#include "documents/CUsbTraceFile.h"
#include "documents/TraceFileHeader.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Dialog.h"
#include "search/CMethodList.h"
#include "search/CSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"
#include "documents/CExportDataSource.h"
#include "traceview/CExportDlg.h"
#include "traceview/CRangeDlg.h"
#include "traceview/CSaveRangeFileDlg.h"
#include "traceview/CTraceItemPicker.h"
#include "traceview/tests/TraceViewTestSupport_p.h"

using namespace traceview_test;

namespace {

// Builds the id of transfer i, counted from 0. Level 3 is where SetUp expects the five transfers,
// so the indices that exist in the fixture's trace run from 0 to 4.
LevelItemId Tr(std::uint32_t i) { return MakeItemId(3, i); }

// Builds the script that WriteUsbSynthTrace turns into a trace file. Each round adds a SOF and the
// SETUP, IN and OUT transactions of one control transfer, ten packets together, so n = 5 gives the
// 50 packets SetUp checks. The packet numbers expected further down rest on this layout, and a
// packet added or removed here shifts them.
std::string ControlTransfers(int n) {
  std::string text = "speed fs\n";
  for (int i = 0; i < n; ++i) {
    // SOF numbers start at 1 while item indices start at 0, so packet 0 is "SOF 1". The last DATA1
    // has no bytes because the status stage that closes a control read carries an empty data
    // packet.
    text +=
        "SOF " + std::to_string(i + 1) +
        "\nSETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 1 0\nDATA1 12 01 00 02 00 00 00 40\nACK\nOUT 1 0\nDATA1\nACK\n";
  }
  return text;
}

// Reads in binary mode so that no line-ending translation can mask a change on disk. A file that
// cannot be opened yields an empty string, not an error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Records the messages shown and answers them.
class Messages {
 public:
  // The handler captures this, so the object must stay where it was built while the handler is
  // installed. The vectors are declared before previous_ and therefore exist before the handler
  // can be called.
  explicit Messages(int answer = platform::IDOK)
      : previous_(platform::SetMessageBoxHandler([this, answer](const platform::MessageBoxRequest& r) {
          texts.push_back(r.text);
          types.push_back(r.type);
          return answer;
        })) {}
  // Puts back the handler found at construction. Recorders that overlap must therefore end in
  // reverse order, which plain scoping ensures.
  ~Messages() { platform::SetMessageBoxHandler(previous_); }
  std::vector<std::string> texts;
  std::vector<unsigned> types;

 private:
  platform::MessageBoxHandler previous_;
};

// Gives each test its own freshly written and decoded trace. The counts asserted in SetUp are the
// ground for the packet, transaction and transfer indices used in the tests.
class RangeDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter keeps file names apart within one run, so a test does not open or overwrite the
    // trace of the one before it.
    path = TempPath("ranges-" + std::to_string(++serial) + ".usb");
    std::string error;
    ASSERT_TRUE(WriteUsbSynthTrace(ControlTransfers(5), path, 0, &error)) << error;
    doc = OpenUsbTrace(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(DecodeUsbLevels(*doc, 3));
    store = doc->GetTraPool();
    ASSERT_NE(store, nullptr);
    // 0xF sets bits 0 to 3, which covers the packet level 0, the transaction level 1 and the
    // transfer level 3 that the tests pick items from.
    store->SetActiveLevels(LevelMask(0xF));
    // Each transfer: SOF, then three transactions of three packets.
    ASSERT_EQ(doc->GetLevelItemCount(0), 50u);
    ASSERT_EQ(store->GetItemCount(1), 15u);
    ASSERT_EQ(store->GetItemCount(3), 5u);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed, and doc may still be null then.
    if (doc) doc->OnCloseDocument();
  }
  std::string path;
  std::unique_ptr<CUsbTraceFile> doc;
  CTraPool* store = nullptr;
  static inline int serial = 0;
};

// ---- From/To dialog ------------------------------------------------------------

TEST_F(RangeDialogsTest, TheRangeComesBackInTraceOrder) {
  struct Case {
    LevelItemId from, to;
    LevelItemId wantFrom, wantTo;
  };
  // Transaction 10 lies after packet 5: the two swap. One item is a range.
  for (const Case& c : {Case{T(10), P(5), P(5), T(10)}, Case{P(5), T(10), P(5), T(10)}, Case{T(4), T(4), T(4), T(4)}}) {
    // The dialog is given the ends in the order of the case, and they are read back after DoModal,
    // while the dialog object still exists.
    CRangeDlg dialog(nullptr, doc.get(), "Select range", c.from, c.to);
    auto previous = platform::Dialog::SetModalHandler([](platform::Dialog& d) {
      EXPECT_EQ(d.windowTitle(), "Select range");
      d.ClickButton(platform::IDOK);
      // IDCANCEL is only the fallback result. The click on OK ends the dialog with IDOK, and that
      // is what DoModal returns; IDCANCEL would come through if the click had not closed the
      // dialog.
      return platform::IDCANCEL;
    });
    EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    platform::Dialog::SetModalHandler(previous);
    EXPECT_EQ(dialog.GetFrom(), c.wantFrom);
    EXPECT_EQ(dialog.GetTo(), c.wantTo);
  }
}

TEST_F(RangeDialogsTest, TheSameLevelRuleKeepsTheDialogOpen) {
  Messages messages;
  // The fifth argument turns on the same-level rule. T(2) and P(30) are on different levels, so OK
  // shows the error and does not close the dialog.
  CRangeDlg dialog(nullptr, doc.get(), "Export data in range", T(2), P(30), true);
  auto previous = platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    d.ClickButton(platform::IDOK);
    return platform::IDCANCEL;
  });
  // Here the handler's own IDCANCEL comes back, which shows that the click on OK was refused.
  EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
  platform::Dialog::SetModalHandler(previous);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0],
            "Error!\n\nThis function requires the From:\nand To: entities to be of the same level.  \n\nPlease change "
            "the level(s) so they are the same.");
  // The type also holds the button bits, so the mask isolates the icon before the comparison.
  EXPECT_EQ(messages.types[0] & platform::MB_ICONMASK, platform::MB_ICONERROR);
}

TEST_F(RangeDialogsTest, ResetRangeCoversTheWholeTrace) {
  for (bool packetsOnly : {false, true}) {
    // The range starts as two packets in the middle of the trace, so neither end can match the
    // expected result unless the reset took effect. The last argument limits the dialog to
    // packets.
    CRangeDlg dialog(nullptr, doc.get(), "Print Packets/Transactions/Transfers", P(20), P(21), false, packetsOnly);
    auto previous = platform::Dialog::SetModalHandler([](platform::Dialog& d) {
      d.ClickButton(CRangeDlg::kResetId);
      d.ClickButton(platform::IDOK);
      return platform::IDCANCEL;
    });
    dialog.DoModal();
    platform::Dialog::SetModalHandler(previous);
    if (packetsOnly) {
      EXPECT_EQ(dialog.GetFrom(), P(0));
      // With 50 packets counted from 0, the last one is 49.
      EXPECT_EQ(dialog.GetTo(), P(49));
    } else {
      // The first unit is the first SOF; the last the last transfer.
      EXPECT_EQ(dialog.GetFrom(), store->GetFirstDun());
      EXPECT_EQ(dialog.GetTo(), store->GetLastDun());
    }
  }
}

// ---- Save As dialog --------------------------------------------------------------

class SaveDialog {
 public:
  // No view is passed, so no hide criteria reach the dialog and the question about hidden items
  // does not come up in tests that use this wrapper.
  explicit SaveDialog(CAnalyzerDoc* doc, LevelItemId from, LevelItemId to)
      : dialog(doc, nullptr, from, to, "usb", "", CSaveRangeFileDlg::kSaveAsFlags, "Trace Files (*.usb)|*.usb||",
               nullptr, true, "File Save As") {}
  bool Checked(std::uint32_t id) { return dialog.Panel()->IsDlgButtonChecked(id) != 0; }
  CSaveRangeFileDlg dialog;
};

TEST_F(RangeDialogsTest, TheSavePanelsChoicesFollowEachOther) {
  SaveDialog s(doc.get(), P(0), P(49));
  EXPECT_EQ(s.dialog.Panel()->GetDlgItemText(CSaveRangeFileDlg::kExcludeHiddenId),
            "Do not save hidden Packets/Transactions/Transfers");
  EXPECT_TRUE(s.Checked(CSaveRangeFileDlg::kAllId));
  EXPECT_TRUE(s.Checked(CSaveRangeFileDlg::kRenameId));
  EXPECT_FALSE(s.Checked(CSaveRangeFileDlg::kExcludeHiddenId));
  EXPECT_FALSE(s.dialog.FromPicker()->NumberEdit()->isEnabled());

  // One click changes three things: the range is selected, hidden items are left out, and renaming
  // is switched off, since a rename can only keep the whole file.
  s.dialog.ClickPanelButton(CSaveRangeFileDlg::kSaveRangeId);
  EXPECT_TRUE(s.Checked(CSaveRangeFileDlg::kSaveRangeId));
  EXPECT_TRUE(s.Checked(CSaveRangeFileDlg::kExcludeHiddenId));
  EXPECT_FALSE(s.Checked(CSaveRangeFileDlg::kRenameId));
  EXPECT_TRUE(s.dialog.FromPicker()->NumberEdit()->isEnabled());
  EXPECT_TRUE(s.dialog.ToPicker()->NumberEdit()->isEnabled());

  // Renaming saves the whole file: back to "All", hidden items kept.
  s.dialog.ClickPanelButton(CSaveRangeFileDlg::kRenameId);
  EXPECT_TRUE(s.Checked(CSaveRangeFileDlg::kAllId));
  EXPECT_FALSE(s.Checked(CSaveRangeFileDlg::kSaveRangeId));
  EXPECT_FALSE(s.Checked(CSaveRangeFileDlg::kExcludeHiddenId));
  EXPECT_FALSE(s.dialog.ToPicker()->NumberEdit()->isEnabled());
  ASSERT_TRUE(s.dialog.AcceptPath(TempPath("all.usb")));
  // The -1 start values are not valid flags, so a flag that GetResult failed to write would show
  // up in the comparison.
  int exclude = -1, rename = -1, all = -1;
  LevelItemId from = 0, to = 0, last = 0;
  s.dialog.GetResult(exclude, rename, all, from, to, last);
  EXPECT_EQ((std::vector<int>{exclude, rename, all}), (std::vector<int>{0, 1, 1}));

  // Leaving hidden items out cannot be done by a rename.
  s.dialog.ClickPanelButton(CSaveRangeFileDlg::kExcludeHiddenId);
  EXPECT_FALSE(s.Checked(CSaveRangeFileDlg::kRenameId));
  ASSERT_TRUE(s.dialog.AcceptPath(TempPath("all.usb")));
  s.dialog.GetResult(exclude, rename, all, from, to, last);
  EXPECT_EQ((std::vector<int>{exclude, rename, all}), (std::vector<int>{1, 0, 1}));
}

TEST_F(RangeDialogsTest, AllSavesTheWholeTraceAfterARangeWasChosen) {
  // A range chosen, then "All" and hidden items left out: the whole trace
  // proposed is what is saved, and the pickers show it.
  SaveDialog s(doc.get(), P(0), P(49));
  s.dialog.ClickPanelButton(CSaveRangeFileDlg::kSaveRangeId);
  // Transfers 1 and 2 differ from the proposed packets 0 and 49 at both ends, so a range left over
  // in either picker would be noticed after "All" is clicked.
  s.dialog.FromPicker()->SetItem(Tr(1));
  s.dialog.ToPicker()->SetItem(Tr(2));
  s.dialog.ClickPanelButton(CSaveRangeFileDlg::kAllId);
  s.dialog.ClickPanelButton(CSaveRangeFileDlg::kExcludeHiddenId);
  EXPECT_EQ(s.dialog.FromPicker()->NumberEdit()->text().toStdString(), "0");
  EXPECT_EQ(s.dialog.ToPicker()->NumberEdit()->text().toStdString(), "49");
  ASSERT_TRUE(s.dialog.AcceptPath(TempPath("all-again.usb")));
  int exclude = -1, rename = -1, all = -1;
  LevelItemId from = 0, to = 0, last = 0;
  s.dialog.GetResult(exclude, rename, all, from, to, last);
  EXPECT_EQ((std::vector<int>{exclude, rename, all}), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ((std::vector<LevelItemId>{from, to, last}), (std::vector<LevelItemId>{P(0), P(49), P(49)}));
}

TEST_F(RangeDialogsTest, AnEmptyRangeKeepsTheDialogOpen) {
  Messages messages;
  // Unlike the From/To dialog, which swaps reversed ends, this one refuses them: packet 10 to
  // packet 5 counts as empty. No panel button is clicked, so the check applies to the ends as
  // proposed.
  SaveDialog s(doc.get(), P(10), P(5));
  EXPECT_FALSE(s.dialog.AcceptPath(TempPath("empty.usb")));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Specified range is empty"});
  // Without hidden items defined no question is asked.
  SaveDialog one(doc.get(), P(7), P(7));
  one.dialog.ClickPanelButton(CSaveRangeFileDlg::kSaveRangeId);
  EXPECT_TRUE(one.dialog.AcceptPath(TempPath("one.usb")));
  // The recorder is still the one from the first dialog, so a total of 1 means the second dialog
  // showed nothing. A range from packet 7 to itself holds one packet and is accepted.
  EXPECT_EQ(messages.texts.size(), 1u);
}

// GetResult returns the chosen ends unchanged and, as last, the final packet that the To item
// covers. For T(4), n = 1 and k = 1, so its packets are 14 to 16 and last is 16. Transfer 3 ends
// at 10 * 3 + 9 = 39, and a packet is its own last.
TEST_F(RangeDialogsTest, TheLastPacketOfARange) {
  struct Case {
    LevelItemId from, to, last;
  };
  // Transfer n: SOF at packet 10n, its transactions at 10n+1 .. 10n+9
  // (transaction 3n + k at packets 10n + 3k + 1 to 10n + 3k + 3).
  for (const Case& c : {Case{Tr(3), Tr(3), P(39)}, Case{P(2), P(12), P(12)}, Case{T(1), T(4), P(16)},
                        Case{P(3), Tr(1), P(19)}, Case{Tr(1), P(33), P(33)}}) {
    SaveDialog s(doc.get(), c.from, c.to);
    ASSERT_TRUE(s.dialog.AcceptPath(TempPath("last.usb")));
    int exclude, rename, all;
    LevelItemId from, to, last;
    s.dialog.GetResult(exclude, rename, all, from, to, last);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(to, c.to);
    // A failure prints the level and index of the From item, which tells the cases in the loop
    // apart.
    EXPECT_EQ(last, c.last) << ItemLevel(c.from) << ":" << ItemIndex(c.from);
  }
}

TEST_F(RangeDialogsTest, SaveAsWritesTheChosenRangeAndRefusesTheOpenFile) {
  const std::string range = TempPath("saved-range.usb");
  // The save dialog has a modal handler of its own, separate from the one of platform::Dialog. It
  // stands in for the user: it picks the range, then accepts the path, and its result decides
  // whether RunTraceSaveAs writes.
  auto previous = CSaveRangeFileDlg::SetModalHandler([&](CSaveRangeFileDlg& d) {
    EXPECT_EQ(d.windowTitle(), "File Save As");
    d.ClickPanelButton(CSaveRangeFileDlg::kSaveRangeId);
    d.FromPicker()->SetItem(Tr(1));
    d.ToPicker()->SetItem(Tr(2));
    return d.AcceptPath(range) ? platform::IDOK : platform::IDCANCEL;
  });
  EXPECT_TRUE(RunTraceSaveAs(*doc, nullptr, nullptr));
  {
    std::unique_ptr<CUsbTraceFile> saved = OpenUsbTrace(range);
    ASSERT_NE(saved, nullptr);
    // Transfers 1 and 2 and the SOF between them: packets 11 to 29.
    EXPECT_EQ(saved->GetHeader()->GetItemCount(), 19u);
    saved->OnCloseDocument();
  }
  // Saving a range leaves the open document on its own file; it does not move to the new one.
  EXPECT_EQ(doc->GetPathName(), platform::AbsolutePath(path));

  // A save onto the open trace is refused and the dialog stays open.
  Messages messages;
  // The bytes are taken before the refused save, so the later comparison proves that the open
  // trace was not altered.
  const std::string before = ReadBytes(path);
  // The return value is dropped on purpose: it is the handler set earlier in this test, while
  // previous still holds the one from before the test, restored at the end.
  CSaveRangeFileDlg::SetModalHandler([&](CSaveRangeFileDlg& d) {
    return d.AcceptPath(path) ? platform::IDOK : platform::IDCANCEL;
  });
  EXPECT_FALSE(RunTraceSaveAs(*doc, nullptr, nullptr));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"File " + path + " cannot be removed"});
  EXPECT_EQ(ReadBytes(path), before);
  CSaveRangeFileDlg::SetModalHandler(previous);
}

// The question needs both a view with a hide criterion and the choice to leave hidden items out.
// This test supplies the first through the harness and switches the second on between two
// AcceptPath calls.
TEST(SaveRangeQuestion, LeavingHiddenPacketsOutAsksFirst) {
  ViewHarness harness(100);
  ASSERT_TRUE(harness.ok);
  CSearchOptions* hidden = harness.view->GetHideItems();
  ASSERT_NE(hidden, nullptr);
  hidden->AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, new CMMBYTE(0xFF, 0xA5, 0)));
  // The recorder answers with the loop's value: No makes AcceptPath return false, Yes lets it
  // succeed.
  for (int answer : {platform::IDNO, platform::IDYES}) {
    Messages messages(answer);
    CSaveRangeFileDlg dialog(harness.document, harness.view, P(10), P(20), "usb", "", CSaveRangeFileDlg::kSaveAsFlags,
                             "", nullptr, true, "File Save As");
    // "All" keeps hidden items: nothing to ask.
    EXPECT_TRUE(dialog.AcceptPath(TempPath("question.usb")));
    EXPECT_TRUE(messages.texts.empty());
    // Choosing a range also ticks the box that leaves hidden items out, and that is what brings up
    // the question on the next AcceptPath.
    dialog.ClickPanelButton(CSaveRangeFileDlg::kSaveRangeId);
    EXPECT_EQ(dialog.AcceptPath(TempPath("question.usb")), answer == platform::IDYES);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0],
              "Selecting \"Do not save hidden Packets/Transactions/Transfers\" may result      \r\nin a file which "
              "cannot be decoded into higher levels correctly,\r\nand which may falsely report some types of "
              "errors.\r\n\r\nWould you like to continue?");
    // The low four bits hold the button set, so the icon bits are dropped before the comparison.
    EXPECT_EQ(messages.types[0] & 0xF, platform::MB_YESNO);
  }
}

}  // namespace

namespace {

// ---- "Export data" dialog -----------------------------------------------------------

class SmallSource : public CExportDataSource {
 public:
  std::int32_t GetScreenBufferSize() const override { return 64; }
  // A small limit of 50 lets the test exceed it with a short entry such as 75.
  std::int32_t GetLargestSizeKb() const override { return 50; }
  void ApplySettings() override { ++applied; }
  int applied = 0;
};

// The dialog takes its start values from the source and writes the choices back to it on OK, so
// the results are read from the source and not from the dialog.
TEST_F(RangeDialogsTest, ExportDialogOutputChoicesAndRangeOrder) {
  SmallSource source;
  source.from = T(10);
  source.to = P(5);
  // Starting with binary output makes the screen choice unavailable at first, so the switch to
  // text has a visible effect.
  source.binary = 1;
  CExportDlg dialog(nullptr, doc.get());
  dialog.SetSource(&source);
  auto previous = platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    EXPECT_EQ(d.windowTitle(), "Export data");
    // Binary output: no screen.
    EXPECT_TRUE(d.IsDlgButtonChecked(CExportDlg::kBinaryId));
    EXPECT_FALSE(d.GetDlgItem(CExportDlg::kToScreenId)->isEnabled());
    EXPECT_FALSE(d.GetDlgItem(CExportDlg::kSizeEditId)->isEnabled());
    // Text, then the screen: the size limit follows with "1"; a size above
    // the source's largest is cut to it.
    d.ClickButton(CExportDlg::kTextId);
    EXPECT_TRUE(d.GetDlgItem(CExportDlg::kToScreenId)->isEnabled());
    d.ClickButton(CExportDlg::kToScreenId);
    EXPECT_TRUE(d.IsDlgButtonChecked(CExportDlg::kSizeCheckId));
    EXPECT_EQ(d.GetDlgItemText(CExportDlg::kSizeEditId), "1");
    d.SetDlgItemText(CExportDlg::kSizeEditId, "75");
    // The limit is applied as soon as the text changes: 75 already reads back as 50 before OK is
    // clicked.
    EXPECT_EQ(d.GetDlgItemText(CExportDlg::kSizeEditId), "50");
    d.ClickButton(platform::IDOK);
    return platform::IDCANCEL;
  });
  EXPECT_EQ(dialog.DoModal(), platform::IDOK);
  platform::Dialog::SetModalHandler(previous);
  // One click on OK must apply the settings exactly once.
  EXPECT_EQ(source.applied, 1);
  EXPECT_EQ(source.from, P(5));  // From after To: swapped
  EXPECT_EQ(source.to, T(10));
  EXPECT_EQ(source.binary, 0);
  EXPECT_EQ(source.toScreen, 1);
  EXPECT_EQ(source.sizeLimit, 1);
  EXPECT_EQ(source.size, 50);
}

}  // namespace
