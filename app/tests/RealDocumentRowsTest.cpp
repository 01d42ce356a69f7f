// Rows of a trace window read what its own document knows: the On-The-Go
// limit a host negotiation broke comes from the analysis that checked it,
// and a generator script's packets name the line that made them and go to
// it in the script editor.
#include <filesystem>
#include <map>

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "device/CUsbRecOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/CommandIds.h"
#include "generator/ui/CGenCodeFrame.h"
#include "generator/ui/CGenCodeView.h"
#include "controls/CCoreDockingControlBar.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CUsbItemCells.h"
#include "platform/ui/ModalLoop.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"
#include "traceview/CUsbOtgCells.h"

namespace {

class RealDocumentRowsTest : public apptest::ProgramSettingsTest {
 protected:
  // Opens the trace in a shown main frame as recorded for two dual-role
  // devices (A and B named by the recording options), decoded again with
  // the transactions shown; its window, or null.
  CChildFrame* OpenTwoDualRoleTrace(apptest::TestAnalyzerApp& app, const std::string& name, const std::string& text,
                                    const std::string& nameA = "A", const std::string& nameB = "B") {
    CUsbMainFrame* frame = app.Frame();
    frame->resize(1000, 700);
    frame->show();
    app.OpenDocumentFile(apptest::MakeTrace(name, text));
    auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    CAnalyzerDoc* document = child != nullptr ? child->GetAnalyzerDoc() : nullptr;
    if (document == nullptr) return nullptr;
    apptest::SettleChildFrame(child);
    auto* options = dynamic_cast<CUsbRecOptions*>(document->GetRecordingOptions());
    if (options == nullptr) return nullptr;
    options->SetOtgSrp(true);
    options->SetTwoDrds(true);
    options->SetDeviceName(0, nameA);
    options->SetDeviceName(1, nameB);
    if (!frame->OnCommand(kCmdRefreshDecoding)) return nullptr;
    apptest::SettleChildFrame(child);
    child->OnCommand(kCmdFirstLevel + 1);  // transactions shown
    apptest::SettleChildFrame(child);
    return child;
  }
  // A click in the middle of the rectangle (of a cell part) and, in the
  // menu it opens, the entry of the command chosen; the entry's text, empty
  // when the menu has none.
  static std::string ChooseFromCellMenu(CTraceView& view, const platform::Rect& rect, std::uint32_t command) {
    const int x = (rect.left + rect.right) / 2 - view.GetHorizontalScrollPosition();
    const int y = (rect.top + rect.bottom) / 2;
    std::string item;
    auto previous = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
      for (QAction* a : menu.actions())
        if (MenuCommandId(a) == command) {
          item = a->text().toStdString();
          return a;
        }
      return nullptr;
    });
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    platform::PumpUiEvents();
    CTraceView::SetPopupMenuHandler(previous);
    return item;
  }
  // The first cell of the class on the painted rows of the level (any
  // level: -1), or null.
  template <class Cell>
  static CCell* FirstCell(CChildFrame& child, int level = -1) {
    auto* view = dynamic_cast<CTraceView*>(child.GetTraceView());
    if (view == nullptr) return nullptr;
    view->GoToItem(view->GetFirstDisplayUnit(), true);
    view->Grab();
    for (int r = 0; r < view->GetRowCount(); ++r) {
      CTraceLine* row = view->GetRow(r);
      if (level >= 0 && static_cast<int>(ItemLevel(row->GetItem())) != level) continue;
      row->EnsureCells();
      for (int c = 0; c < row->GetCellCount(); ++c)
        if (dynamic_cast<Cell*>(row->GetCell(c)) != nullptr) return row->GetCell(c);
    }
    return nullptr;
  }
};

TEST_F(RealDocumentRowsTest, AHostNegotiationNamesTheLimitItBroke) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  // The first SE0 of the A-device's hand-over lasts 4 ms, one more than
  // its limit of 3 ms.
  CChildFrame* child = OpenTwoDualRoleTrace(
      app, "hnp.usb", "SOF 1\nIN 1 1\nNAK\nevent suspend 5ms\nevent se0 4ms\ngap 100us\nevent se0 20ms\nSOF 5\nIN 2 1\nNAK\n");
  ASSERT_NE(child, nullptr);
  CCell* hnp = FirstCell<CUsbHnpCell>(*child);
  ASSERT_NE(hnp, nullptr);
  EXPECT_NE(hnp->CaptionDescription().find("SE0 too long. (Max=3000000 ns)"), std::string::npos)
      << hnp->CaptionDescription();
  // The record measured is the long SE0, packet 4, one record after the
  // suspend that starts the sequence.
  EXPECT_NE(hnp->CaptionDescription().find("\n\nPacket #4"), std::string::npos) << hnp->CaptionDescription();
}

// The A-device hands the host role to the B-device and gets it back: the
// two negotiations read in their own directions.
TEST_F(RealDocumentRowsTest, HostNegotiationsReadInTheDirectionOfTheHandOver) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = OpenTwoDualRoleTrace(
      app, "hnp2.usb",
      "SOF 1\nIN 1 1\nNAK\nevent suspend 5ms\nevent se0 2ms\ngap 100us\nevent se0 20ms\nSOF 5\nIN 2 1\nNAK\n"
      "event suspend 5ms\nevent se0 500us\ngap 100us\nevent se0 5ms\nSOF 6\nIN 1 1\nNAK\n");
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  view->GoToItem(view->GetFirstDisplayUnit(), true);
  view->Grab();
  std::vector<std::string> values, shortValues;
  for (int r = 0; r < view->GetRowCount(); ++r) {
    CTraceLine* row = view->GetRow(r);
    row->EnsureCells();
    for (int c = 0; c < row->GetCellCount(); ++c) {
      if (dynamic_cast<CUsbHnpCell*>(row->GetCell(c)) == nullptr) continue;
      values.push_back(row->GetCell(c)->ValueText());
      std::string text;
      row->GetCell(c)->GetValueText(text);
      shortValues.push_back(text);
    }
  }
  EXPECT_EQ(values, (std::vector<std::string>{"A gives control to B", "B relinquishes ctrl to A"}));
  EXPECT_EQ(shortValues, (std::vector<std::string>{"A->B", "B->A"}));
}

// A trace recorded for two dual-role devices names the host in its "H"
// cells by the names the recording options give the devices, as File
// Information does. "Switch to Host ID B" on a host cell makes the trace
// start with the B-device as host, and the trace file keeps the choice.
TEST_F(RealDocumentRowsTest, TheOnTheGoHostCellNamesTheDualRoleDevicesAndSwitchesThem) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child =
      OpenTwoDualRoleTrace(app, "drd.usb", "SOF 1\nIN 1 1\nNAK\nSOF 2\nIN 1 1\nNAK\n", "Phone", "Camera");
  ASSERT_NE(child, nullptr);
  // The cell of the first transaction.
  CCell* host = FirstCell<CUsbOtgHostCell>(*child, 1);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->ValueText(), "Phone");  // as drawn
  EXPECT_EQ(host->CaptionDescription(),
            "The A-device, \"Phone\", is currently acting as host.\nThe B-device, \"Camera\", is currently the "
            "peripheral.");
  std::string info;
  child->GetAnalyzerDoc()->ShowFileInformation(info);
  EXPECT_NE(info.find("A device is named Phone, B device is named Camera"), std::string::npos) << info;

  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(ChooseFromCellMenu(*view, host->ValueRect(), UsbCellCommand::kSwitchHost), "Switch to Host ID B");
  apptest::SettleChildFrame(child);
  host = FirstCell<CUsbOtgHostCell>(*child, 1);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->ValueText(), "Camera");
  EXPECT_EQ(host->CaptionDescription(),
            "The B-device, \"Camera\", is currently acting as host.\nThe A-device, \"Phone\", is currently the "
            "peripheral.");
  auto* index = dynamic_cast<CUsbErrorIndex*>(child->GetAnalyzerDoc()->GetErrorIndex());
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->GetRoleSwapFlag(), 1u);
}

// Packet rows name the host of their own moment, as the transactions do:
// the A-device until it hands the host role to the B-device, the B-device
// until it gives it back. While the decoding runs again after the host
// was switched, the packets wait for it instead of naming the host the
// last decoding found.
TEST_F(RealDocumentRowsTest, PacketRowsNameTheHostOfTheirMoment) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  // Packets 0-2 under host A; the negotiation (3-5) hands over to B;
  // packets 6-8 under B; 9-11 give the role back; 12-14 under A.
  CChildFrame* child = OpenTwoDualRoleTrace(
      app, "hosts.usb",
      "SOF 1\nIN 1 1\nNAK\nevent suspend 5ms\nevent se0 2ms\ngap 100us\nevent se0 20ms\nSOF 5\nIN 2 1\nNAK\n"
      "event suspend 5ms\nevent se0 500us\ngap 100us\nevent se0 5ms\nSOF 6\nIN 1 1\nNAK\n",
      "Phone", "Camera");
  ASSERT_NE(child, nullptr);
  child->OnCommand(kCmdFirstLevel);  // packets only
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  // The host cells of the packet rows as the window shows them now:
  // packet: caption, value; and the cell of the first packet.
  CCell* first = nullptr;
  auto hosts = [&] {
    view->Grab();
    std::map<std::uint32_t, std::string> found;
    first = nullptr;
    for (int r = 0; r < view->GetRowCount(); ++r) {
      CTraceLine* row = view->GetRow(r);
      if (ItemLevel(row->GetItem()) != 0) continue;
      row->EnsureCells();
      for (int c = 0; c < row->GetCellCount(); ++c) {
        CCell* cell = row->GetCell(c);
        if (dynamic_cast<CUsbOtgHostCell*>(cell) == nullptr) continue;
        found[ItemIndex(row->GetItem())] = cell->CaptionText() + " " + cell->ValueText();
        if (first == nullptr) first = cell;
      }
    }
    return found;
  };
  QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);  // the first rows
  const std::string a = "Host : A Phone", b = "Host : B Camera";
  std::map<std::uint32_t, std::string> shown = hosts();
  const std::map<std::uint32_t, std::string> expected = {{1, a}, {2, a}, {7, b}, {8, b}, {13, a}, {14, a}};
  for (const auto& [packet, host] : expected) EXPECT_EQ(shown[packet], host) << "packet " << packet;
  ASSERT_NE(first, nullptr);

  // "Switch to Host ID B" with the decoding held back, as on a long trace.
  CTraPool* store = child->GetAnalyzerDoc()->GetTraPool();
  ASSERT_NE(store, nullptr);
  {
    platform::LockGuard decoding(store->Lock());
    ASSERT_EQ(ChooseFromCellMenu(*view, first->ValueRect(), UsbCellCommand::kSwitchHost), "Switch to Host ID B");
    shown = hosts();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->CaptionDescription(), "OTG Transaction Analysis not yet complete.");
    for (const auto& [packet, host] : expected) EXPECT_EQ(shown[packet], "Host : A ?") << "packet " << packet;
  }
  apptest::SettleChildFrame(child);
  // Started with B as host, the B-device hands over at packet 4 and takes
  // the role again at packet 11.
  shown = hosts();
  const std::map<std::uint32_t, std::string> switched = {{1, b}, {2, b}, {7, a}, {8, a}, {13, b}, {14, b}};
  for (const auto& [packet, host] : switched) EXPECT_EQ(shown[packet], host) << "packet " << packet;
}

TEST_F(RealDocumentRowsTest, AScriptsPacketsNameTheirLineAndGoToIt) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  const std::string script = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/rows.utg";
  std::filesystem::copy_file(std::string(ANALYZER_SOURCE_DIR) + "/fuzz/corpus/utg/host.utg", script,
                             std::filesystem::copy_options::overwrite_existing);
  app.OpenDocumentFile(script);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  view->GoToItem(view->GetFirstDisplayUnit(), true);
  view->Grab();
  // The SETUP token is the statement on line 7 of the script.
  CCell* setup = nullptr;
  for (int r = 0; r < view->GetRowCount() && setup == nullptr; ++r) {
    CTraceLine* row = view->GetRow(r);
    row->EnsureCells();
    for (int c = 0; c < row->GetCellCount(); ++c) {
      CCell* cell = row->GetCell(c);
      if (dynamic_cast<CUsbPacketNumberCell*>(cell) != nullptr &&
          cell->CaptionDescription().find("Line number in .utg file: 7") != std::string::npos)
        setup = cell;
    }
  }
  ASSERT_NE(setup, nullptr);
  // Its menu goes to that line in the script editor.
  EXPECT_EQ(ChooseFromCellMenu(*view, setup->CaptionRect(), UsbCellCommand::kGoToScript), "Go to Script Editor (line 7)");
  CCoreDockingControlBar* pane = child->GetScriptEditorPane();
  ASSERT_NE(pane, nullptr);
  EXPECT_FALSE(pane->isHidden());
  auto* editor = qobject_cast<CGenCodeFrame*>(pane->widget());
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->CurrentView(), nullptr);
  EXPECT_EQ(editor->CurrentView()->PositionText().section(',', 0, 0).toStdString(), "Ln 7");
}

}  // namespace
