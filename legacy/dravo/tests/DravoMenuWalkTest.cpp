// Every command of the older program, with a trace open: where a user finds
// it (menus, toolbar, keys, the view's menu, the cells' menus), or why no
// path leads to it. Every command offered runs through the program's own
// routing with each dialog it opens answered Cancel.
#include <map>
#include <set>
#include <sstream>

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/PacketDetailSheet.h"
#include "legacy/dravo/ReportDialogs.h"
#include "legacy/view/CScrutanelView.h"
#include "legacy/view/CViewCell.h"
#include "legacy/view/CViewLine.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "tools/dialogtour/DravoTour.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

// Where a command was found first, and whether it was offered enabled.
struct Found {
  enum From { kFrame, kView, kCell };  // what runs it: the main frame, the view's menu, a cell's menu
  std::string where;
  bool enabled = false;
  From from = kFrame;
};

void AddFound(std::map<int, Found>& found, int id, const std::string& where, bool enabled,
              Found::From from = Found::kFrame) {
  if (id == 0) return;
  auto it = found.find(id);
  if (it == found.end()) found[id] = {where, enabled, from};
  else if (enabled && !it->second.enabled) it->second = {where, enabled, from};
}

// The commands a user finds in the program as it shows now.
std::map<int, Found> Collect(CMainFrame& frame, CScrutanelView& view) {
  std::map<int, Found> found;
  frame.UpdateCommands();
  dialogtour::MenuWalker walker;
  const dialogtour::MenuVisitor add = [&found](const dialogtour::MenuEntry& e) {
    AddFound(found, static_cast<int>(e.id), e.where, e.enabled);
  };
  walker.MenuBar(frame, add);
  walker.ToolBars(frame, add);
  for (QAction* a : frame.actions())
    AddFound(found, a->data().toInt(), "key " + a->shortcut().toString().toStdString(), a->isEnabled());
  for (const CScrutanelView::ContextItem& item : view.ContextMenuItems())
    AddFound(found, item.id, "view menu > " + item.text, item.enabled, Found::kView);
  // The cells' menus of every row drawn.
  view.grab();
  view.grab();
  for (const auto& line : view.Lines()) {
    for (const auto& cell : line->Cells()) {
      const platform::Rect r = cell->CaptionRect();
      if (r.IsEmpty() || !view.HitAt({r.left + 1 - view.HorizontalPosition(), r.top + 1})) continue;
      dialogtour::WalkCellMenu(view.HitMenu(), "row " + std::to_string(line->GetNumber()) + " cell " + cell->Caption(),
                               [&found](const dialogtour::MenuEntry& e) {
                                 if (e.enabled) AddFound(found, static_cast<int>(e.id), e.where, true, Found::kCell);
                               });
      view.ClearHit();
    }
  }
  return found;
}

// Runs a command from a cell that offers it, as its menu does.
bool RunFromCell(CScrutanelView& view, int id) {
  view.grab();
  for (const auto& line : view.Lines()) {
    for (const auto& cell : line->Cells()) {
      const platform::Rect r = cell->CaptionRect();
      if (r.IsEmpty() || !view.HitAt({r.left + 1 - view.HorizontalPosition(), r.top + 1})) continue;
      bool offered = false;
      dialogtour::WalkCellMenu(view.HitMenu(), "", [&](const dialogtour::MenuEntry& e) {
        offered = offered || (e.enabled && e.id == static_cast<std::uint32_t>(id));
      });
      if (offered) {
        view.cellCommand(id);
        view.ClearHit();
        return true;
      }
      view.ClearHit();
    }
  }
  return false;
}

// Each command, or range of commands, of the older program: offered (no
// text), offered only on some traces or with some definition files (the
// text says when: "only ..."), or the reason in words why no user path
// leads to it.
struct Listed {
  int first, last;
  const char* noPath;
  // A list the program fills from the trace or its files (recent files,
  // the trace's addresses): as many entries as there is data, the first
  // at least. Every id of any other range is offered.
  bool filled = false;
  bool Conditional() const { return std::string(noPath).rfind("only ", 0) == 0; }
};

const Listed kCommands[] = {
    // File
    {57601, 57601, ""}, {57602, 57602, ""}, {kCmdSaveAs, kCmdSaveAs, ""}, {kCmdEditComment, kCmdEditComment, ""},
    {kCmdExportPacketText, kCmdExportGeneratorText, ""}, {kCmdExportDecoded, kCmdExportDecoded, ""},
    {57607, 57607, ""}, {57609, 57609, ""}, {57606, 57606, ""},
    {kCmdRecentFileFirst, kCmdRecentFileFirst + kRecentFileCount - 1, "", true}, {57665, 57665, ""},
    {57600, 57600, "a trace document cannot be made empty, so no menu offers New"},
    // Setup and Record
    {kCmdDisplayOptions, kCmdDisplayOptions, ""}, {kCmdRecordingOptions, kCmdRecordingOptions, ""},
    {kCmdAnalyzerSetup, kCmdAnalyzerSetup, ""}, {kCmdPowerConnection, kCmdPowerConnection, ""},
    {kCmdSecondaryChannel, kCmdSecondaryChannel, ""}, {kCmdBreakoutBoard, kCmdBreakoutBoard, ""},
    {kCmdRecordStart, kCmdRecordStart, ""}, {kCmdRecordStop, kCmdRecordStop, ""},
    {kCmdUnplugReplug, kCmdUnplugReplug, ""}, {kCmdStartTraffic, kCmdStartTraffic, ""},
    {kCmdRepeatMode, kCmdRepeatMode, ""},
    {kCmdEnableConfigRom, kCmdEnableConfigRom,
     "setting the unit's own configuration ROM is on no menu, toolbar or key"},
    // Search
    {kCmdGoToTrigger, kCmdGoToTrigger, ""}, {kCmdGoToPacket, kCmdGoToPacket, ""},
    {kCmdMarkerFirst, kCmdMarkerFirst + 9, ""}, {kCmdAllMarkers, kCmdAllMarkers, ""}, {kCmdFind, kCmdFind, ""},
    {kCmdFindNext, kCmdFindNext, ""}, {kCmdSearchDirection, kCmdSearchDirection, ""}, {kCmdSearchIn, kCmdSearchIn, ""},
    {kCmdSearchForward, kCmdSearchForward, ""}, {kCmdSearchBackward, kCmdSearchBackward, ""},
    {kCmdGoToOut, kCmdGoToDatax, ""}, {kCmdAddrEndpFirst, kCmdAddrEndpFirst + 19, "", true},
    {kCmdAddrEndpMore, kCmdAddrEndpMore, ""}, {kCmdDataLengthFirst, kCmdDataLengthFirst + 19, "", true},
    {kCmdDataLengthMore, kCmdDataLengthMore, ""}, {kCmdGoToBusFirst, kCmdGoToBusFirst + 4, ""},
    {kCmdGoLowSpeed, kCmdGoLowSpeed, ""}, {kCmdGoFullSpeed, kCmdGoFullSpeed, ""}, {kCmdFrameSearch, kCmdFrameSearch, ""},
    {kCmdNextEmptyFrame, kCmdNextEmptyFrame, ""}, {kCmdNextNonEmptyFrame, kCmdNextNonEmptyFrame, ""},
    {kCmdErrorSearch, kCmdErrorSearch, ""}, {kCmdDataPattern, kCmdDataPattern, ""},
    {kCmdDeviceRequest, kCmdDeviceRequest, ""}, {kCmdUserDataSearch, kCmdUserDataSearch, ""},
    // View
    {kCmdZoomIn, kCmdZoomIn, ""}, {kCmdZoomOut, kCmdZoomOut, ""}, {kCmdNoWrap, kCmdNoWrap, ""},
    {kCmdHidePrimary, kCmdHidePrimary, ""}, {kCmdHideSecondary, kCmdHideSecondary, ""},
    {kCmdToolbarToggle, kCmdToolbarToggle, ""}, {kCmdStatusBarToggle, kCmdStatusBarToggle, ""},
    {kCmdHideSof, kCmdHideSof, ""}, {kCmdHideNak, kCmdHideNak, ""}, {kCmdUserHide, kCmdUserHide, ""},
    {kCmdHideDevicesFirst, kCmdHideDevicesFirst + 19, "", true}, {kCmdHideDevicesMore, kCmdHideDevicesMore, ""},
    {kCmdShowAllDevices, kCmdShowAllDevices, ""},
    // Report, Window, Help
    {kCmdErrorSummary, kCmdErrorSummary, ""}, {kCmdFileInformation, kCmdFileInformation, ""},
    {kCmdTransactionSummary, kCmdTransactionSummary, ""}, {kCmdTimingCalculations, kCmdTimingCalculations, ""},
    {kCmdWindowNew, kCmdWindowNew, ""}, {kCmdHelpTopics, kCmdHelpTopics, ""}, {kCmdContextHelp, kCmdContextHelp, ""},
    {kCmdHelpFinder, kCmdHelpFinder, ""}, {57664, 57664, ""},
    {57671, 57671, "no menu item or key is given to the default help: Help Topics, F1 and Shift+F1 open the help"},
    // The view's own menu and the cells' menus
    {kCmdShowTransactions, kCmdShowTransactions, ""}, {kCmdShowTransfers, kCmdShowTransfers, ""},
    {2001, 2004, ""}, {2010, 2011, ""}, {2014, 2015, ""}, {2022, 2025, ""}, {kCmdHideAddress, kCmdHideAddress, ""},
    {kCmdRequestRecipients, kCmdRequestRecipients, ""}, {kCmdDecodeStandardRequest, kCmdDecodeStandardRequest, ""},
    {kCmdDecodeFirstGroup, kCmdDecodePlainRequest - 1, "", true}, {kCmdDecodePlainRequest, kCmdDecodePlainRequest, ""},
    {kCmdDecodeFirstEndpoint, kCmdDecodeLastEndpoint,
     "only with a decoding definition file that defines endpoint decoders; the files shipped define none"},
    // Offered on traces recorded with the unit's external input signals
    // only: the cell of those signals carries it.
    {2012, 2012, "only the external-signal cell of traces recorded with the input signals offers it"},
    // The 1394 heritage.
    {32807, 32808, "the bus-tree commands of the application are on no menu of this program"},
    {kCmdReadConfigRomForDest, kCmdReadConfigRomForDest, "reading a node's configuration ROM is on no menu of this program"},
    {kCmdReadConfigRom, kCmdReadConfigRom, "the node menu of the 1394 bus-tree view, a view this program opens for no document"},
    {kCmdOwnConfigRom, kCmdOwnConfigRom, "the node menu of the 1394 bus-tree view, a view this program opens for no document"},
    {kCmdReadPortStatus, kCmdPingNode, "the port menu of the 1394 bus-tree view, a view this program opens for no document"},
    {kCmdGatherVendorInfo, kCmdGatherVendorInfo, "a command of the 1394 bus-tree view, a view this program opens for no document"},
};

// A trace with a bit of everything: requests standard and class, an
// interrupt IN, a NAKed OUT, a reset, a low-speed packet, a trigger.
const char kWalkTrace[] =
    "SOF 1\nSETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 1 0\nDATA1 12 01 00 02 00 00 00 40\nACK\n"
    "OUT 1 0\nDATA1\nACK\nSETUP 1 0\nDATA0 21 0A 00 00 00 00 00 00\nACK\nIN 1 0\nDATA1\nACK\n"
    "IN 1 1\nDATA0 01 02 03\nACK\nOUT 2 2\nDATA0 05\nNAK\nevent reset 10ms\nspeed ls\nIN 3 1\nNAK\nspeed fs\nSOF 2\n";

class DravoMenuWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteDravoSynthTrace(kWalkTrace, folder_ / "walk.usb", 2, &error)) << error;
    ASSERT_TRUE(app_.InitInstance({"-dde", folder_ / "walk.usb"}));
    frame_ = app_.MainFrame();
    ASSERT_TRUE(OpenOnly());
    // Eleven markers: the menu shows ten and "All Markers...".
    CScrutanelDoc* doc = frame_->ActiveChild()->Document();
    for (std::int32_t p = 0; p < 11; ++p) doc->SetMarker(p, "m" + std::to_string(p), false);
  }
  void TearDown() override {
    platform::Dialog::SetModalHandler(nullptr);
    platform::SetQtDialogHandler(nullptr);
    platform::SetFileDialogHandler(nullptr);
    platform::SetDesktopOpenHandler(nullptr);
    GlobalSearch() = GlobalSearchState{};
  }
  // The walk trace open and active (again, after a command closed it).
  bool OpenOnly() {
    if (!frame_->ActiveChild() && !frame_->OpenDocumentFile(folder_ / "walk.usb")) return false;
    QApplication::processEvents();
    CChildFrame* child = frame_->ActiveChild();
    if (!child) return false;
    child->View()->resize(1200, 1600);
    return true;
  }
  std::map<int, Found> CollectAll() {
    CChildFrame* child = frame_->ActiveChild();
    std::map<int, Found> found = Collect(*frame_, *child->View());
    // Decoded rows: transactions, then transfers.
    for (int id : {kCmdShowTransactions, kCmdShowTransfers}) {
      child->OnViewCommand(id);
      child->View()->GoToPacket(0, true);
      for (auto& [command, where] : Collect(*frame_, *child->View()))
        AddFound(found, command, where.where, where.enabled, where.from);
    }
    child->OnViewCommand(kCmdShowTransactions);  // both off again
    return found;
  }
  testsupport::TestFolder folder_;
  CDravoApp app_;
  CMainFrame* frame_ = nullptr;
  platform::RecordingMessageBoxes boxes_;
};

// What the walk found against the list, one line each: a command listed as
// offered (every id of a range, the first of a filled list) that is on no
// menu or grey, a command listed without a path that is offered, and one
// offered that the list leaves out.
std::string ListFaults(const std::map<int, Found>& found) {
  // Grey on the walk's one-channel trace: the channel switches.
  const std::set<int> twoChannelsOnly = {kCmdHidePrimary, kCmdHideSecondary, kCmdSearchIn};
  std::ostringstream out;
  std::set<int> listed;
  for (const Listed& c : kCommands) {
    bool any = false;
    for (int id = c.first; id <= c.last; ++id) {
      listed.insert(id);
      any = any || found.count(id) != 0;
    }
    const std::string range = std::to_string(c.first) + (c.last != c.first ? "-" + std::to_string(c.last) : "");
    if (*c.noPath == '\0') {
      for (int id = c.first; id <= (c.filled ? c.first : c.last); ++id) {
        const auto it = found.find(id);
        if (it == found.end())
          out << "\n  " << id << " (of " << range << ") is on no menu, toolbar, key or cell menu";
        // Offered grey everywhere with a trace open is out of reach too.
        else if (!it->second.enabled && twoChannelsOnly.count(id) == 0)
          out << "\n  " << id << " (of " << range << ") is offered grey only (" << it->second.where << ")";
      }
    } else if (!c.Conditional() && any) {
      out << "\n  " << range << " is offered, though listed: " << c.noPath;
    }
  }
  for (const auto& [id, where] : found)
    if (listed.count(id) == 0) out << "\n  " << id << " (" << where.where << ") is not listed";
  return out.str();
}

TEST_F(DravoMenuWalk, EveryCommandIsOfferedOrListedWithTheReason) {
  const std::string faults = ListFaults(CollectAll());
  EXPECT_TRUE(faults.empty()) << faults;
}

// The list is checked id by id: a command inside a listed range that loses
// its path is seen.
TEST(DravoMenuList, ACommandInsideAListedRangeThatLosesItsPathIsSeen) {
  std::map<int, Found> found;
  for (const Listed& c : kCommands)
    if (*c.noPath == '\0')
      for (int id = c.first; id <= c.last; ++id) found[id] = {"menu", true};
  found.erase(kCmdGoToOut + 1);
  EXPECT_EQ(ListFaults(found), "\n  " + std::to_string(kCmdGoToOut + 1) + " (of " + std::to_string(kCmdGoToOut) + "-" +
                                   std::to_string(kCmdGoToDatax) + ") is on no menu, toolbar, key or cell menu");
}

TEST_F(DravoMenuWalk, EveryCommandOfferedRunsThroughTheProgramsRouting) {
  std::set<std::string> windows;
  bool detailSheet = false, summaryDialog = false;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    windows.insert(d.windowTitle().toStdString());
    detailSheet = detailSheet || dynamic_cast<PackSpecUsbSheet*>(&d);
    summaryDialog = summaryDialog || dynamic_cast<CTransactionSummaryDlg*>(&d);
    return platform::IDCANCEL;
  });
  platform::SetQtDialogHandler([&](QDialog& d) {
    windows.insert(d.windowTitle().toStdString());
    return static_cast<int>(QDialog::Rejected);
  });
  platform::SetFileDialogHandler([](platform::FileDialogRequest&) { return std::vector<std::string>{}; });
  platform::SetDesktopOpenHandler([](const std::string&) { return true; });
  const std::map<int, Found> found = CollectAll();
  // Exit ends the program; printing and its preview belong to the print
  // job's own walk (the preview runs the framework's preview window).
  const std::set<int> skipped = {57665, 57607, 57609};
  std::vector<std::string> failed;
  int ran = 0;
  for (const auto& [id, where] : found) {
    if (!where.enabled || skipped.count(id)) continue;
    ASSERT_TRUE(OpenOnly()) << "before " << where.where;
    CChildFrame* child = frame_->ActiveChild();
    if (where.from == Found::kView) {
      child->View()->contextCommand(id);
    } else if (where.from == Found::kCell) {
      // A cell command runs from a cell that offers it now (a grey title or
      // a state that changed is no failure).
      if (!RunFromCell(*child->View(), id)) {
        child->OnViewCommand(kCmdShowTransactions);
        child->View()->GoToPacket(0, true);
        const bool ok = RunFromCell(*child->View(), id) || (child->OnViewCommand(kCmdShowTransfers), RunFromCell(*child->View(), id));
        if (!ok) failed.push_back(std::to_string(id) + " (" + where.where + "): no cell offers it any more");
        if (frame_->ActiveChild() && frame_->ActiveChild()->DisplayOptions().showTransactions)
          frame_->ActiveChild()->OnViewCommand(kCmdShowTransactions);
      }
    } else if (id == kCmdToolbarToggle || id == kCmdStatusBarToggle) {
      for (QAction* a : frame_->findChildren<QAction*>())
        if (a->data().toInt() == id) {
          a->trigger();
          a->trigger();
          break;
        }
    } else if (!frame_->OnCommand(id)) {
      // Grey now (the state changed since the menus were read) is no failure.
      if (!frame_->Action(id) || frame_->Action(id)->isEnabled())
        failed.push_back(std::to_string(id) + " (" + where.where + ") has no handler");
    }
    ++ran;
    QApplication::processEvents();
  }
  std::ostringstream list;
  for (const std::string& f : failed) list << "\n  " << f;
  EXPECT_TRUE(failed.empty()) << list.str();
  EXPECT_GT(ran, 100);
  // The windows the commands open, among them the Save As chooser, the
  // transaction report and the page setup.
  for (const char* title : {"Save As", "Transaction Report", "Search for Data Length", "Edit comment for trace file:",
                            "Display Options", "Error Summary", "File Information"})
    EXPECT_TRUE(windows.count(title)) << title;
  // The packet detail sheet and the "Transaction Summary" dialog with its
  // Print button have no command: the packet number's double click and
  // "View Raw Bits" open the raw-bits dialog, and the transaction summary
  // shows in the report window.
  EXPECT_FALSE(detailSheet);
  EXPECT_FALSE(summaryDialog);
}

}  // namespace
