// What a user's input meets in the commands of a trace window, each reached
// as its menu item or key reaches it: the time of Search > Go to Time...,
// the address and range of File > Export > Data..., Esc in the Timing
// Calculator, and the rows of File > Export > Packets to Text, which the
// trace tool writes the same.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "tools/tracetool/ExportCommands.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "traceview/CChildFrame.h"
#include "traceview/CExportDataDlg.h"
#include "traceview/CGoToTimeDlg.h"
#include "traceview/CRangeDlg.h"
#include "traceview/CTimeFormatPage.h"
#include "traceview/CTraceItemPicker.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceViewServices.h"
#include "traceview/CUsbTraceView.h"
#include "tools/testsupport/ui/Input.h"
#include "tools/testsupport/ui/Waits.h"

namespace {

using Texts = std::vector<std::string>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string RuntimePath(const std::string& name) { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name; }

// SOFs around a control transfer and a bulk IN transfer of device 1.
const char kTransfers[] =
    "SOF 1\n"
    "SETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
    "IN 1 0\nDATA1 12 01 00 02 00 00 00 40\nACK\n"
    "OUT 1 0\nDATA1\nACK\n"
    "SOF 2\n"
    "IN 1 2\nDATA0 01 02 03\nACK\n"
    "SOF 3\n";

class TraceCommandInputsTest : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    apptest::ProgramSettingsTest::SetUp();
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    ASSERT_TRUE(app_->InitInstance());
    frame_ = app_->Frame();
    ASSERT_NE(frame_, nullptr);
  }
  void TearDown() override {
    platform::Dialog::SetModalHandler(nullptr);
    platform::SetFileDialogHandler(nullptr);
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }

  // Opens the trace file and waits until it is decoded and shown.
  CUsbTraceView* Open(const std::string& path) {
    if (app_->OpenDocumentFile(path) == nullptr) return nullptr;
    child_ = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    if (child_ == nullptr) return nullptr;
    Settle();
    view_ = dynamic_cast<CUsbTraceView*>(child_->GetTraceView());
    return view_;
  }
  void Settle() { apptest::SettleChildFrame(child_); }
  // A command as its menu item or toolbar button sends it.
  void Command(std::uint32_t id) {
    EXPECT_TRUE(frame_->OnCommand(id)) << id;
    Settle();
  }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CUsbMainFrame* frame_ = nullptr;
  CChildFrame* child_ = nullptr;
  CUsbTraceView* view_ = nullptr;
};

TEST_F(TraceCommandInputsTest, GoToTimeKeepsTheDialogOpenForATimeThatIsNoNumber) {
  ASSERT_NE(Open(apptest::MakeTrace("time.usb", kTransfers)), nullptr);
  const LevelItemId top = view_->GetTopItem();
  platform::RecordingMessageBoxes boxes;
  std::string typed;
  LevelItemId whileOpen = kNoItem;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* dialog = dynamic_cast<CGoToTimeDlg*>(&d);
    if (dialog == nullptr) return platform::IDCANCEL;
    auto* edit = qobject_cast<QLineEdit*>(dialog->GetCurrentPage()->FocusControl());
    // Letters typed into the time are refused as they are typed.
    edit->selectAll();
    QTest::keyClicks(edit, "abc");
    typed = edit->text().toStdString();
    // Pasted, they reach the time: Go says so and the dialog stays.
    QGuiApplication::clipboard()->setText("abc");
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    d.ClickButton(platform::IDOK);
    whileOpen = view_->GetTopItem();
    // A number then goes.
    edit->setText("0.000001");
    d.ClickButton(platform::IDOK);
    return platform::IDCANCEL;
  });
  Command(kCmdGoToTime);
  EXPECT_EQ(typed, "0");
  EXPECT_EQ(boxes.Texts(), Texts{"Please enter a number."});
  EXPECT_EQ(whileOpen, top);
  EXPECT_NE(view_->GetTopItem(), top);
}

// Search > Go to Time... from the keyboard, the seconds its one unit: the
// "Format" group is gone and the window is shorter by it, with only the
// template's margin under Go and Cancel as it opens and while it is up.
TEST_F(TraceCommandInputsTest, GoToTimeWithOneUnitIsShorterByItsFormatGroup) {
  ASSERT_NE(Open(apptest::MakeTrace("short.usb", kTransfers)), nullptr);
  frame_->show();
  frame_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
  std::vector<int> gaps;
  int margin = -1;
  bool formatShown = true;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<CGoToTimeDlg*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    // The window as it opened, then once more after the events that came
    // with it (a layout request, a title change).
    QWidget* go = dialog->GetDlgItem(platform::IDOK);
    QWidget* cancel = dialog->GetDlgItem(platform::IDCANCEL);
    gaps.push_back(dialog->height() - std::max(go->geometry().bottom(), cancel->geometry().bottom()) - 1);
    if (gaps.size() < 5) return;
    margin = dialog->MapDialogRect({0, 0, 0, 6}).Height();
    formatShown = dialog->GetDlgItem(CGoToTimeDlg::kFormatGroupId)->isVisible();
    watch.stop();
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  watch.start();
  QMenu* search = testsupport::OpenMenuByKey(frame_, Qt::Key_S);
  ASSERT_NE(search, nullptr);
  QTest::keyClick(search, Qt::Key_I);  // "Go to T&ime..."
  testsupport::WaitFor([&] { return !watch.isActive(); }, "the Go To Time window");
  watch.stop();
  ASSERT_EQ(gaps.size(), 5u);
  EXPECT_FALSE(formatShown);
  for (int gap : gaps) {
    EXPECT_GE(gap, 0);
    EXPECT_LE(gap, margin + 1) << "an empty band under Go and Cancel";
  }
}

TEST_F(TraceCommandInputsTest, ExportDataProposesAndExportsATransferRange) {
  ASSERT_NE(Open(apptest::MakeTrace("data.usb", kTransfers)), nullptr);
  Command(kCmdFirstLevel + 3);  // the "Xfr" button
  platform::RecordingMessageBoxes boxes;
  LevelItemId proposedFrom = kNoItem, proposedTo = kNoItem;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (dynamic_cast<CExportDataDlg*>(&d) != nullptr) {
      // An address that is no number is asked for again.
      d.SetDlgItemText(CExportDataDlg::kAddressEdit, "abc");
      d.ClickButton(platform::IDOK);
      d.SetDlgItemText(CExportDataDlg::kAddressEdit, "1");
      d.ClickButton(platform::IDOK);
    } else if (auto* range = dynamic_cast<CRangeDlg*>(&d)) {
      proposedFrom = range->FromPicker()->GetItem();
      proposedTo = range->ToPicker()->GetItem();
      d.ClickButton(platform::IDOK);
    }
    return platform::IDCANCEL;
  });
  const std::string out = RuntimePath("data.txt");
  platform::SetFileDialogHandler([&](platform::FileDialogRequest& request) {
    EXPECT_EQ(request.title, "Export data to file");
    return std::vector<std::string>{out};
  });
  Command(kCmdExportData);
  EXPECT_EQ(boxes.Texts(), Texts{"Please enter the Address !"});
  // The first and the last transfer shown, which the range dialog takes.
  EXPECT_EQ(proposedFrom, MakeItemId(3, 0));
  EXPECT_EQ(proposedTo, MakeItemId(3, 1));
  const std::string text = ReadFile(out);
  EXPECT_NE(text.find("Transfer from 0 to 1.\r\nExport   Data for Address 001 All Endpoints (Direction:Either)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Data @ Transfer #1, 3 bytes In."), std::string::npos) << text;

  // Scrolled down to the SOF between the transfers, the range starts at
  // the transfer after it, not at the top of the trace.
  const LevelItemId secondSof = MakeItemId(0, 10);
  view_->GoToItem(secondSof, false);
  Settle();
  ASSERT_EQ(view_->GetRow(0)->GetItem(), secondSof);
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (dynamic_cast<CExportDataDlg*>(&d) != nullptr) {
      d.SetDlgItemText(CExportDataDlg::kAddressEdit, "1");
      d.ClickButton(platform::IDOK);
    } else if (auto* range = dynamic_cast<CRangeDlg*>(&d)) {
      proposedFrom = range->FromPicker()->GetItem();
      proposedTo = range->ToPicker()->GetItem();
    }
    return platform::IDCANCEL;
  });
  Command(kCmdExportData);
  EXPECT_EQ(proposedFrom, MakeItemId(3, 1));
  EXPECT_EQ(proposedTo, MakeItemId(3, 1));
}

TEST_F(TraceCommandInputsTest, ExportDataRefusesAPacketRangeBeforeAnyFileIsChosen) {
  ASSERT_NE(Open(apptest::MakeTrace("packets.usb", kTransfers)), nullptr);
  Command(kCmdFirstLevel + 3);
  const std::string kept = RuntimePath("kept.txt");
  std::ofstream(kept) << "the user's file";
  platform::RecordingMessageBoxes boxes;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (dynamic_cast<CExportDataDlg*>(&d) != nullptr) {
      d.SetDlgItemText(CExportDataDlg::kAddressEdit, "1");
    } else if (dynamic_cast<CRangeDlg*>(&d) != nullptr) {
      d.ClickButton(CRangeDlg::kResetId);  // "Reset Range to Whole Trace": packet to packet
    }
    d.ClickButton(platform::IDOK);
    return platform::IDCANCEL;
  });
  bool asked = false;
  platform::SetFileDialogHandler([&](platform::FileDialogRequest&) {
    asked = true;
    return std::vector<std::string>{kept};
  });
  Command(kCmdExportData);
  EXPECT_EQ(boxes.Texts(),
            Texts{"Only transfer level exports supported in this release.\nPlease enter the desired transfer range."});
  EXPECT_FALSE(asked);
  EXPECT_EQ(ReadFile(kept), "the user's file");
}

TEST_F(TraceCommandInputsTest, EscClosesTheTimingCalculatorAsItsButtonDoes) {
  ASSERT_NE(Open(apptest::MakeTrace("timing.usb", kTransfers)), nullptr);
  Command(kCmdTimingCalculations);
  ASSERT_NE(view_->GetTimingWindow(), nullptr);
  QWidget* window = view_->GetTimingWindow()->Window();
  ASSERT_TRUE(window->isVisible());
  // Esc in one of its fields.
  auto* field = window->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  // The button opens it again.
  Command(kCmdTimingCalculations);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(TraceCommandInputsTest, TheTraceToolExportsTheTextThePacketsToTextCommandWrites) {
  std::ifstream in(std::string(ANALYZER_SOURCE_DIR) + "/data/samples/sample.txt");
  std::stringstream sample;
  sample << in.rdbuf();
  const std::string trace = RuntimePath("rows.usb");
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(sample.str(), trace, 0, &error)) << error;
  const std::string byTool = RuntimePath("rows-tool.txt");
  std::ostringstream out, err;
  ASSERT_EQ(RunExportCommand({"export-text", trace, "-o", byTool}, out, err), 0) << err.str();

  ASSERT_NE(Open(trace), nullptr);
  const std::string byProgram = RuntimePath("rows-program.txt");
  platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    d.ClickButton(platform::IDOK);  // the whole trace, as proposed
    return platform::IDCANCEL;
  });
  platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{byProgram}; });
  Command(kCmdExportPacketsText);
  const std::string program = ReadFile(byProgram);
  // The cells a packet row writes: direction, PID, address, endpoint,
  // CRC and packet length among them.
  for (const char* cell : {"Dir(-->)", "SETUP(0xB4)", "ADDR(0)", "ENDP(0)", "CRC5(0x08)", "Pkt Len(8)"})
    EXPECT_NE(program.find(cell), std::string::npos) << cell;
  EXPECT_EQ(ReadFile(byTool), program);
}

}  // namespace
