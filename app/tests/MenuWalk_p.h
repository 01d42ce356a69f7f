// The walk of everything a user can reach in a main frame: the menu bar,
// the toolbars (the frame's and its panes'), the menus of the panes, the
// keys, the trace view's own menu, the menus of the cells of its rows and
// the graph areas' menus; and the command ids of the program's command
// header, to be found among them. Both editions' tests use it.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "app/CCustomizeDlg.h"
#include "app/CMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "displayoptions/CDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "documents/TraceFileHeader.h"
#include "graphs/draw/CBUFrameWnd.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "tools/dialogtour/MenuWalker.h"
#include "trace/WindowMessageIds.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"
#include "traceview/CellContextMenu.h"

namespace menuwalk {

// A command as the walk met it: where first, and whether it was ever
// enabled there or anywhere later.
struct Offer {
  std::string where;
  bool enabled = false;
  // Where it was enabled as a command that a frame's routing carries out,
  // and that frame.
  std::vector<std::pair<platform::FrameWnd*, std::string>> enabledRoutes;
};

// The frame that routes an action's command: the nearest frame among the
// widgets it is shown in; null when it carries no routed command.
inline platform::FrameWnd* RouteOf(const QAction* action, QWidget* shownIn) {
  if (platform::FrameWnd::CommandIdOf(action) == 0) return nullptr;
  for (QWidget* w = shownIn; w != nullptr; w = w->parentWidget()) {
    if (auto* frame = dynamic_cast<platform::FrameWnd*>(w)) return frame;
    // A window of its own (the script editor) carries out its bar's
    // commands itself.
    if (qobject_cast<QMainWindow*>(w) != nullptr) return nullptr;
  }
  return nullptr;
}

class Offers {
 public:
  void Add(std::uint32_t id, const std::string& where, bool enabled, platform::FrameWnd* route = nullptr) {
    if (id == 0) return;
    auto [it, fresh] = offers_.try_emplace(id, Offer{where, enabled, {}});
    if (!fresh && enabled && !it->second.enabled) {
      it->second.where = where;
      it->second.enabled = true;
    }
    if (enabled && route != nullptr) it->second.enabledRoutes.emplace_back(route, where);
  }
  // An offer of an id from first to last, an enabled one when there is.
  const Offer* FindIn(std::uint32_t first, std::uint32_t last) const {
    const Offer* found = nullptr;
    for (auto it = offers_.lower_bound(first); it != offers_.end() && it->first <= last; ++it)
      if (found == nullptr || (it->second.enabled && !found->enabled)) found = &it->second;
    return found;
  }
  const std::map<std::uint32_t, Offer>& All() const { return offers_; }

 private:
  std::map<std::uint32_t, Offer> offers_;
};

// The command of an action: the frames' own items carry it as a property,
// cell menus, pane toolbars and the view's keys as the action's data.
inline std::uint32_t IdOf(const QAction* action) { return dialogtour::CommandOf(action); }

// The widget an action shows in: the toolbar that carries it, else the
// fallback.
inline QWidget* ShownIn(const QAction* action, QWidget* fallback) {
  for (QObject* o : action->associatedObjects())
    if (auto* bar = qobject_cast<QToolBar*>(o)) return bar;
  return fallback;
}

// The offers of a menu (and its submenus) as the walker reads them; the
// commands of a frame's items are routed by the frame they show in.
inline dialogtour::MenuVisitor Collect(Offers& out, QWidget* shownIn) {
  return [&out, shownIn](const dialogtour::MenuEntry& e) {
    out.Add(e.id, e.where, e.enabled, RouteOf(e.action, ShownIn(e.action, shownIn)));
  };
}

// A menu and its submenus as they show when they open.
inline void WalkMenu(QMenu& menu, const std::string& path, platform::FrameWnd* frame, Offers& out) {
  dialogtour::MenuWalker(frame).Menu(menu, path, Collect(out, dynamic_cast<QWidget*>(frame)));
}

// The frame as a user meets it now: menus, toolbars (the panes' ones
// while the panes are shown), the panes' own menus and every key.
inline void WalkFrame(CMainFrame& frame, Offers& out) {
  dialogtour::MenuWalker walker(&frame);
  walker.MenuBar(frame, Collect(out, &frame));
  walker.ToolBars(frame, Collect(out, &frame));
  // Menus that pane buttons open (the graphs' view settings and areas,
  // the report's options).
  for (QMenu* menu : frame.findChildren<QMenu*>()) {
    if (menu->parentWidget() != nullptr && !menu->parentWidget()->isVisible()) continue;
    walker.OwnMenu(*menu, "pane menu " + menu->title().toStdString(), Collect(out, nullptr));
  }
  // Keys: actions with a shortcut anywhere in the frame.
  for (QAction* a : frame.findChildren<QAction*>()) {
    if (a->shortcut().isEmpty()) continue;
    out.Add(IdOf(a), "key " + a->shortcut().toString().toStdString(), a->isEnabled(),
            RouteOf(a, a->associatedObjects().isEmpty() ? nullptr : qobject_cast<QWidget*>(a->associatedObjects().front())));
  }
}

// The commands the Customize dialog lets the user put on a toolbar.
inline void WalkCustomize(CMainFrame& frame, Offers& out) {
  CCustomizeDlg dialog(&frame);
  dialog.OnInitDialog();
  for (const CCustomizeDlg::Category& category : dialog.Categories())
    for (const CCustomizeDlg::Command& command : category.commands)
      out.Add(command.id, "Customize > " + category.name + " > " + command.text,
              frame.QueryCommandState(command.id).enabled, &frame);
}

// The trace view's own menu (a right click beside the rows).
inline void WalkViewMenu(CMainFrame& frame, CTraceView& view, Offers& out) {
  auto previous = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
    WalkMenu(menu, "view menu", &frame, out);
    return nullptr;
  });
  view.ShowContextMenu(view.width() - 30, view.height() - 30, false);
  CTraceView::SetPopupMenuHandler(previous);
}

// The menus of both parts of every cell of the rows on `pages` pages from
// the first display unit on.
inline void WalkCellMenus(CTraceView& view, int pages, Offers& out) {
  view.GoToItem(view.GetFirstDisplayUnit(), true);
  for (int page = 0; page < pages; ++page) {
    view.Grab();
    for (int r = 0; r < view.GetRowCount(); ++r) {
      CTraceLine* row = view.GetRow(r);
      row->EnsureCells();
      for (int c = 0; c < row->GetCellCount(); ++c) {
        for (bool caption : {true, false}) {
          std::unique_ptr<CCaptionMenu> menu = BuildCellContextMenu(*row->GetCell(c), caption, &view);
          if (menu != nullptr) WalkMenu(*menu, "cell menu", nullptr, out);
        }
      }
    }
    if (!view.PageDown()) break;
    platform::PumpUiEvents();
  }
}

// Chooses the command in the menu of the first cell on the rows shown that
// offers it, as a click on the cell and a choice in its menu do; false
// when no cell offers it.
inline bool ChooseInCellMenu(CTraceView& view, std::uint32_t id) {
  view.Grab();
  for (int r = 0; r < view.GetRowCount(); ++r) {
    CTraceLine* row = view.GetRow(r);
    row->EnsureCells();
    for (int c = 0; c < row->GetCellCount(); ++c) {
      CCell* cell = row->GetCell(c);
      for (bool caption : {true, false}) {
        std::unique_ptr<CCaptionMenu> menu = BuildCellContextMenu(*cell, caption, &view);
        bool offered = false;
        for (QAction* a : menu != nullptr ? menu->actions() : QList<QAction*>{}) offered = offered || IdOf(a) == id;
        const platform::Rect& rect = caption ? cell->CaptionRect() : cell->ValueRect();
        // Only a cell on the screen can be clicked.
        if (!offered || rect.IsEmpty()) continue;
        const int x = (rect.left + rect.right) / 2 - view.GetHorizontalScrollPosition();
        const int y = (rect.top + rect.bottom) / 2;
        bool chosen = false;
        auto previous = CTraceView::SetPopupMenuHandler([&](QMenu& shown, QPoint) -> QAction* {
          for (QAction* a : shown.actions())
            if (IdOf(a) == id) {
              chosen = true;
              return a;
            }
          return nullptr;
        });
        // A right click opens the cell's menu (with the display options'
        // right-click switch on), wherever on the cell it lands.
        CDisplayOptions* options = view.GetDisplayOptions();
        const std::int32_t rightClick = options != nullptr ? options->CellContextMenu : 0;
        if (options != nullptr) options->CellContextMenu = 1;
        view.OnRButtonDown(0, x, y);

        if (options != nullptr) options->CellContextMenu = rightClick;
        CTraceView::SetPopupMenuHandler(previous);
        if (chosen) return true;
      }
    }
  }
  return false;
}

// The menus of the shown bus-utilisation graphs' areas.
inline void WalkGraphAreas(CChildFrame& child, Offers& out) {
  CCoreDockingControlBar* pane = child.GetBusUtilizationPane();
  auto* bar = pane != nullptr && !pane->isHidden() ? dynamic_cast<CBUBar*>(pane->widget()) : nullptr;
  if (bar == nullptr) return;
  for (const auto& area : bar->Frame()->Model().Areas()) {
    CBUAreaWnd* window = bar->Frame()->AreaWindow(area.get());
    if (window == nullptr) continue;
    QMenu menu;
    window->BuildAreaMenu(menu, true);
    WalkMenu(menu, "graph area menu", nullptr, out);
  }
}

// A command id of the command header, or a range of them (a "...First..."
// name and its "...Last..." partner, or the ids up to the next name).
struct HeaderCommand {
  std::string name;
  std::uint32_t id = 0;
  std::uint32_t last = 0;
};

// Every id the command header names with a number of its own; names that
// only end a range are taken as the end of their "First" partner's range.
inline std::vector<HeaderCommand> HeaderCommands() {
  std::ifstream in(std::string(ANALYZER_SOURCE_DIR) + "/documents/CommandIds.h");
  std::vector<HeaderCommand> all;
  const std::regex line(R"(constexpr std::uint32_t (\w+) = (\d+);)");
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_search(text, m, line)) all.push_back({m[1], static_cast<std::uint32_t>(std::stoul(m[2])), 0});
  }
  std::vector<HeaderCommand> out;
  for (HeaderCommand c : all) {
    if (c.name.find("Last") != std::string::npos) continue;
    c.last = c.id;
    if (const std::size_t at = c.name.find("First"); at != std::string::npos) {
      std::string partner = c.name;
      partner.replace(at, 5, "Last");
      c.last = c.id + 20;
      for (const HeaderCommand& p : all)
        if (p.name == partner) c.last = p.id;
    }
    out.push_back(c);
  }
  return out;
}

// Commands (first to last) and why the walk does not find them, or finds
// them grey.
struct Exemption {
  std::uint32_t first;
  std::uint32_t last;
  const char* why;
};

inline const Exemption* FindExemption(const std::vector<Exemption>& list, std::uint32_t id) {
  for (const Exemption& e : list)
    if (id >= e.first && id <= e.last) return &e;
  return nullptr;
}

// The header's commands the walk did not find, and those it found only
// grey, unless a list says why; and the commands listed as without a user
// path that a user can reach after all (every id of a listed range).
inline std::string Unreached(const Offers& offers, const std::vector<Exemption>& withoutPath,
                             const std::vector<Exemption>& greyInTheWalk) {
  std::ostringstream out;
  for (const HeaderCommand& c : HeaderCommands()) {
    const Offer* offer = offers.FindIn(c.id, c.last);
    if (offer == nullptr) {
      if (FindExemption(withoutPath, c.id) == nullptr && FindExemption(greyInTheWalk, c.id) == nullptr)
        out << "\n  " << c.name << " " << c.id << " appears nowhere";
    } else if (!offer->enabled && FindExemption(greyInTheWalk, c.id) == nullptr &&
               FindExemption(withoutPath, c.id) == nullptr) {
      out << "\n  " << c.name << " " << c.id << " is grey (" << offer->where << ")";
    }
  }
  for (const Exemption& e : withoutPath) {
    for (std::uint32_t id = e.first; id <= e.last; ++id) {
      const Offer* offer = offers.FindIn(id, id);
      if (offer != nullptr && offer->enabled)
        out << "\n  " << id << " is listed as without a user path (" << e.why << ") but is offered ("
            << offer->where << ")";
    }
  }
  return out.str();
}

// Enabled commands whose route has no handler (asked of the route as it
// stands at the end of the walk).
inline std::string WithoutHandler(const Offers& offers) {
  std::ostringstream out;
  for (const auto& [id, offer] : offers.All()) {
    for (const auto& [route, where] : offer.enabledRoutes) {
      platform::CmdUI probe(id);
      probe.queryHandler = true;
      if (!route->RouteCommand(id, &probe)) out << "\n  " << id << " (" << where << ")";
    }
  }
  return out.str();
}

// A trace of what the walk's rows need: the sample enumeration (control
// transfers, split transactions to a hub, damaged packets), a vendor
// request and traffic on a second channel.
inline std::string ReachTraceText() {
  std::ifstream in(std::string(ANALYZER_SOURCE_DIR) + "/data/samples/sample.txt");
  std::stringstream text;
  text << in.rdbuf();
  text << "SOF 120\nSETUP 1 0\nDATA0 40 01 00 00 00 00 00 00\nACK\nIN 1 0\nDATA1\nACK\n"
          "channel 1\nSOF 7\nIN 3 1\nNAK\nOUT 3 2\nDATA0 01 02 03\nACK\n";
  return text.str();
}

// Commands the Parts leave without a user path, and why.
inline const std::vector<Exemption>& WithoutUserPath() {
  static const std::vector<Exemption> list = {
      {kCmdHexEditNextCell, kCmdHexEditNextCell, "a hex field asks its parent to move on: no user command"},
      {kCmdFilePrintSetup, kCmdFilePrintSetup, "only the older program's File menu carries it"},
      {kCmdFilePrintDirect, kCmdFilePrintDirect, "a trace view prints with it when sent; no menu text or key gives it"},
      {kCmdIncreaseIndent, kCmdDecreaseIndent, "the script editor carries them out; no menu, key or bar button gives them"},
      {kCmdRemoveAllBreakpoints, kCmdStopHidingCurrent,
       "the script editor carries them out; no menu, key or bar button gives them"},
      {kCmdCollapseOutline, kCmdAutoOutlining, "the script editor carries them out; no menu, key or bar button gives them"},
      {kCmdInactiveMarker, kCmdInactiveMarker, "an inactive line of the marker menu, never a command"},
      {kCmdToolBarList, kCmdToolBarList, "the place of the toolbar list that the frame fills"},
      {kCmdMarkersPlaceholder, kCmdMarkersPlaceholder, "the place of the marker list that the frame fills"},
      {kCmdFirstViewIgnored, kCmdLastViewIgnored, "the trace view only swallows them"},
      {kCmdDataExport, kCmdDataExport, "this program's trace views have no data for it; File > Export > Data is theirs"},
      {kCmdReportHelp, kCmdReportHelp, "the report's Help stays disabled and its bar leaves it out"},
      {kCmdReportSelectRange, kCmdReportSelectRange, "a trace window's report has no range button"},
      {kCmdData, kCmdData, "taken off the Analysis bar; accepted and ignored"},
      {kCmdLinkTracker, kCmdFrameTracker, "taken off the Analysis bar; accepted and ignored"},
      {kCmdAuditor, kCmdAuditor, "taken off the Analysis bar"},
      {kCmdMultiSegmentToolBar, kCmdMultiSegmentToolBar, "taken out of the toolbar list"},
      {kCmdGenerationOptions, kCmdGenerationOptions, "taken off the Standard bar"},
      {kCmdFirstStatusPane, kCmdEditorPosition, "status-bar panes: their commands only keep them enabled"},
      {kCmdGoToDataLengthNone, kCmdGoToDataLengthNone, "the grey line of an empty go-to list"},
      {kCmdGoToAddrEndpNone, kCmdGoToAddrEndpNone, "the grey line of an empty go-to list"},
      {kCmdGoToHubPortNone, kCmdGoToHubPortNone, "the grey line of an empty go-to list"},
      {CellCommand::kViewRawData, CellCommand::kViewRawData, "no cell's menu offers it"},
      {CellCommand::kChannelSettings, CellCommand::kChannelSettings,
       "no cell's menu offers it (a channel tag's menu is its title); Record > Channel Settings... is the way"},
      {CellCommand::kExportData, CellCommand::kExportData, "it has no menu text; File > Export > Data is the way"},
      {CellCommand::kHideHeaderField, CellCommand::kMoveHeaderFieldOn, "no cell's menu offers them"},
      {CellCommand::kFind, CellCommand::kFind, "no cell of this program is given something to find"},
      {UsbCellCommand::kViewTransferData, UsbCellCommand::kViewTransferData,
       "no row shows the byte-count cell whose menu offers it"},
  };
  return list;
}

// Commands the walk finds grey, or not at all, because what offers or
// enables them is not there.
inline const std::vector<Exemption>& OutsideTheWalk() {
  static const std::vector<Exemption> list = {
      {kCmdEditorFindBox, kCmdEditorFindBox, "Enter in the script editor's find box"},
      {kCmdRecordStop, kCmdRecordStop, "while a recording runs"},
      {kCmdUploadAgain, kCmdUploadAgain, "after a recording"},
      {kCmdManualTrigger, kCmdManualTrigger, "the card-bus variants of edition B"},
      {kCmdHideEmptyFrameSofs, kCmdHideEmptyFrameSofs, "in the On-The-Go plug-in's mode, in Hide SOF's place"},
      {kCmdFirstEndpointDecoder, kCmdFirstEndpointDecoder + 100, "data of a device whose class decoder decodes it"},
      {kCmdFirstGoToPid, kCmdGoToAnyData, "a trace holding that packet identifier"},
      {kCmdFirstGoToError, kCmdLastGoToError, "a trace holding that error"},
      {kCmdFirstGoToBusCondition, kCmdGoToChannel1, "a trace holding that bus condition or On-The-Go traffic"},
      {CellCommand::kDebugFlag, CellCommand::kDebugFlag, "fields that a decoder decoded, with the Debug setting"},
      {CellCommand::kViewExternalData, CellCommand::kViewExternalData, "a trace recorded with external signals"},
      {CellCommand::kExpandField, CellCommand::kCollapseAllFields, "fields that a decoder decoded"},
      {CellCommand::kViewFields, CellCommand::kViewFields, "a level that a decoding script adds"},
      {UsbCellCommand::kInterruptToBulk, UsbCellCommand::kBulkToInterrupt,
       "a bulk or interrupt transfer whose type the decoders could not learn"},
      {UsbCellCommand::kSwitchHost, UsbCellCommand::kSwitchHost, "a trace of two dual-role devices"},
      {UsbCellCommand::kCollapseIsochLengths, UsbCellCommand::kExpandIsochLengths, "an isochronous transfer"},
  };
  return list;
}

// The walk of a main frame with a trace open: a trace with a trigger, a
// marker and a hidden kind of cell, a toolbar of the user's own; the
// view's menu, the cells of every level, an item and data opened, then the
// frame with the trace's panes shown, the Customize dialog and the graph
// areas.
inline void WalkWithTrace(platform::Application& app, CMainFrame& frame, Offers& offers) {
  app.OpenDocumentFile(apptest::MakeTrace("reach.usb", ReachTraceText()));
  auto* child = dynamic_cast<CChildFrame*>(frame.MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  CAnalyzerDoc* document = child->GetAnalyzerDoc();
  document->GetHeader()->SetTriggerItem(30);
  document->AddMarker(MakeItemId(0, 2), "walk", -1);
  // Every field shown but the CRC5 fields, which "Unhide cells" offers
  // back.
  CDisplayOptions* options = view->GetDisplayOptions();
  ASSERT_NE(options->IsCellHideable(2004), 0);
  for (int kind = 2000; kind <= 2077; ++kind)
    if (options->IsCellHideable(kind) != 0) options->SetCellHidingState(kind, 0);
  options->SetCellHidingState(2004, 1);
  child->BroadcastToPanes(kMsgViewDisplayChanged, 0, 0);
  child->BroadcastToPanes(kMsgViewRebuildRows, 0, 0);
  ASSERT_NE(frame.CreateUserToolbar("Walk"), nullptr);

  WalkFrame(frame, offers);
  WalkViewMenu(frame, *view, offers);
  for (std::uint32_t level : {0u, 1u, 3u}) {
    if (level != 0) child->OnCommand(kCmdFirstLevel + level);
    apptest::SettleChildFrame(child);
    WalkCellMenus(*view, 40, offers);
  }
  // An opened item and opened data: their menus close them again.
  for (std::uint32_t open : {CellCommand::kExpandItem, DataFieldCommand::kExpand}) {
    view->GoToItem(view->GetFirstDisplayUnit(), true);
    for (int page = 0; page < 40 && !ChooseInCellMenu(*view, open); ++page)
      if (!view->PageDown()) break;
    apptest::SettleChildFrame(child);
  }
  WalkCellMenus(*view, 40, offers);
  for (std::uint32_t pane : {kCmdBusUtilization, kCmdTrafficSummary, kCmdNavigator}) frame.OnCommand(pane);
  apptest::SettleChildFrame(child);
  WalkFrame(frame, offers);
  WalkCustomize(frame, offers);
  WalkGraphAreas(*child, offers);
}

}  // namespace menuwalk
