// The main frame's menus that depend on the program's state (toolbar list,
// markers, hidden cells, go-to texts), the toolbars' context menu, the
// customisation with user toolbars kept with the layout, and the view-level
// commands with the look of the level buttons.
#include <deque>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include "app/CAnalyzerApp.h"
#include "app/CCustomizeDlg.h"
#include "app/CMainFrame.h"
#include "app/CMainFrame_p.h"
#include "app/MainFrameMenus.h"
#include "controls/CButtonBlinker.h"
#include "controls/CCoreDockingControlBar.h"
#include "decoding/CUsbLevelDescriptor.h"
#include "controls/ToolbarImages.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "graphs/draw/CBUFrameWnd.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "platform/ui/QtSupport.h"
#include "trace/CLevelDescriptor.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceView.h"

// One user tool bar per user tool bar command.
constexpr int kMaxUserToolbars = static_cast<int>(kCmdLastUserToolBar - kCmdFirstUserToolBar) + 1;

// Finds the picture and tip for a command by searching the listed resources in order; the first
// match wins and `text` is then ignored. Only a command found in none of them gets a button
// without an icon name, with `text` as its tip.
ToolbarButton ToolbarButtonFor(std::uint32_t command, const std::string& text) {
  for (std::uint32_t resource : {236u, 235u, 234u, 237u, 238u, 14903u, 14902u}) {
    if (const ToolbarResource* r = FindToolbarResource(resource)) {
      for (const ToolbarButton& b : r->buttons) {
        if (b.command == command) return b;
      }
    }
  }
  // Tips of buttons that no resource carries live as long as the program.
  static std::deque<std::string> tips;
  // A deque does not move its elements on push_back, so the c_str() pointers handed out earlier
  // stay valid; a vector could break them. Each call that gets here adds one more string. Without
  // a text, command 1234 gets the tip "Command 1234".
  tips.push_back(text.empty() ? platform::StrFormat("Command %u", command) : text);
  return {command, nullptr, tips.back().c_str()};
}

namespace {

// The text of a command's menu item (without "&" and keys), empty when no
// menu carries it.
std::string FindMenuText(QMenu* menu, std::uint32_t id) {
  // Searches depth first, so an item inside a submenu is found before a later item of the menu
  // itself. A submenu's own title is never matched, only the items in it.
  for (QAction* a : menu->actions()) {
    if (a->menu() != nullptr) {
      const std::string t = FindMenuText(a->menu(), id);
      if (!t.empty()) return t;
    } else if (!a->isSeparator() && platform::FrameWnd::CommandIdOf(a) == id) {
      QString text = a->text().section('\t', 0, 0);
      // Removes each "&" that is not followed by another: "&Full Screen" becomes "Full Screen",
      // and "A && B" becomes "A & B".
      text.remove(QRegularExpression("&(?!&)"));
      return platform::FromQString(text);
    }
  }
  return {};
}

// The graph frame of the active trace window's "Bus Utilization" pane
// while that pane is shown.
CBUFrameWnd* ShownGraphFrame(platform::MdiChildWnd* active) {
  // A null or foreign active window simply gives null here, so callers need no check of their own
  // before asking.
  auto* child = dynamic_cast<CChildFrame*>(active);
  CCoreDockingControlBar* pane = child != nullptr ? child->GetBusUtilizationPane() : nullptr;
  if (pane == nullptr || pane->isHidden()) return nullptr;
  auto* bar = dynamic_cast<CBUBar*>(pane->widget());
  return bar != nullptr ? bar->Frame() : nullptr;
}

// The report window of the active trace window's "Traffic Summary" pane
// while that pane is shown.
platform::Wnd* ShownReportWindow(platform::MdiChildWnd* active) {
  auto* child = dynamic_cast<CChildFrame*>(active);
  CCoreDockingControlBar* pane = child != nullptr ? child->GetTrafficSummaryPane() : nullptr;
  return pane != nullptr && !pane->isHidden() ? platform::Wnd::FromWidget(pane->widget()) : nullptr;
}

// The graph frame's commands that its popup of the Report menu offers.
constexpr int kGraphPopupCommands[] = {graphcmd::kSaveGraph, graphcmd::kSendMail,  graphcmd::kPrint,
                                       graphcmd::kFullScreen, graphcmd::kSelectRange, graphcmd::kSynchronize};

// Shows in `copy` the items of the frame's own menu (none without a frame).
void MirrorMenu(QMenu* copy, QMenu* source) {
  // The actions belong to the source menu and are only shared with the copy. They are therefore
  // taken out and not deleted, and choosing one in the copy triggers the frame's own action.
  for (QAction* a : copy->actions()) copy->removeAction(a);
  if (source != nullptr) copy->addActions(source->actions());
}

}  // namespace

// Builds each report twice, as a plain item and as a popup with its commands, and lets the `swap`
// function show one of the two. RegisterReportCommands supplies the handlers for the popups'
// commands.
void CMainFrame::BuildReportMenu(QMenu* report) {
  // The graphs of the active trace and their popup (menu 2011), which takes
  // the item's place while they are shown.
  QAction* graphsItem = AddMenuCommand(report, kCmdBusUtilization, "&Bus Utilization");
  QMenu* graphs = report->addMenu("Bus utilization");
  graphs->setObjectName("BusUtilizationPopup");
  AddMenuCommand(graphs, kCmdBusUtilization, "&Hide");
  AddMenuCommand(graphs, graphcmd::kSaveGraph, "&Save");
  AddMenuCommand(graphs, graphcmd::kSendMail, "S&end");
  AddMenuCommand(graphs, graphcmd::kPrint, "&Print");
  AddMenuCommand(graphs, graphcmd::kFullScreen, "&Full Screen");
  QMenu* viewOptions = graphs->addMenu("&View options");
  // The submenu titles carry command ids as well, the two for which RegisterReportCommands
  // registers an update handler that enables them only while a graph frame is shown.
  viewOptions->menuAction()->setData(graphcmd::kViewSettings);
  AddMenuCommand(graphs, graphcmd::kSelectRange, "Set &Range");
  AddMenuCommand(graphs, graphcmd::kSynchronize, "S&ynchronize");
  QMenu* areas = graphs->addMenu("&Graphs areas");
  areas->menuAction()->setData(graphcmd::kGraphAreas);
  // Filled at each opening, because another trace window with another graph frame may be active by
  // then.
  connect(viewOptions, &QMenu::aboutToShow, this, [this, viewOptions] {
    CBUFrameWnd* frame = ShownGraphFrame(MDIGetActive());
    MirrorMenu(viewOptions, frame != nullptr ? frame->ViewSettingsMenu() : nullptr);
  });
  connect(areas, &QMenu::aboutToShow, this, [this, areas] {
    CBUFrameWnd* frame = ShownGraphFrame(MDIGetActive());
    MirrorMenu(areas, frame != nullptr ? frame->GraphAreasMenu() : nullptr);
  });
  // The traffic summary and its popup (menu 2054), the same way.
  QAction* summaryItem = AddMenuCommand(report, kCmdTrafficSummary, "&Traffic Summary");
  QMenu* summary = report->addMenu("Traffic summary");
  summary->setObjectName("TrafficSummaryPopup");
  AddMenuCommand(summary, kCmdTrafficSummary, "&Hide");
  AddMenuCommand(summary, kCmdReportSave, "&Save");
  AddMenuCommand(summary, kCmdReportSend, "S&end");
  AddMenuCommand(summary, kCmdReportText, "&Text");
  AddMenuCommand(summary, kCmdReportPrint, "&Print");
  AddMenuCommand(summary, kCmdReportOptions, "&View");
  AddMenuCommand(report, kCmdErrorSummary, "&Error Summary");
  report->addSeparator();
  AddMenuCommand(report, kCmdTimingCalculations, "Timing &Calculations");
  // Keeps one of each pair visible: the item while its pane is hidden, the popup while it is
  // shown. The pointers are captured by value since the function runs long after BuildReportMenu
  // has returned.
  const auto swap = [this, graphsItem, graphs, summaryItem, summary] {
    const bool graphsShown = ShownGraphFrame(MDIGetActive()) != nullptr;
    const bool summaryShown = ShownReportWindow(MDIGetActive()) != nullptr;
    graphsItem->setVisible(!graphsShown);
    graphs->menuAction()->setVisible(graphsShown);
    summaryItem->setVisible(!summaryShown);
    summary->menuAction()->setVisible(summaryShown);
  };
  // Sets the state once now, so that the menu does not hold both forms before its first opening.
  swap();
  connect(report, &QMenu::aboutToShow, this, swap);
}

void CMainFrame::RegisterReportCommands() {
  // The traffic summary's commands go to the active trace window's report.
  for (std::uint32_t id : {kCmdReportSave, kCmdReportSend, kCmdReportText, kCmdReportPrint, kCmdReportOptions}) {
    // The handlers capture only the id and look the report window up at each call, so they follow
    // the active trace window and hold no pointer that could outlive it. Without a shown report
    // the command does nothing.
    OnCommandId(id, [this, id] {
      if (platform::Wnd* wnd = ShownReportWindow(MDIGetActive())) wnd->OnCommand(id);
    });
    OnUpdateId(id, [this](platform::CmdUI& ui) {
      platform::Wnd* wnd = ShownReportWindow(MDIGetActive());
      // Disabled when no report is shown or when the report window does not handle the update
      // itself.
      if (wnd == nullptr || !wnd->OnCmdMsg(ui.id, &ui)) ui.Enable(false);
    });
  }
  // The graphs' commands go to the active trace window's graph frame, as
  // its own toolbar buttons do.
  for (int command : kGraphPopupCommands) {
    const auto id = static_cast<std::uint32_t>(command);
    OnCommandId(id, [this, command] {
      CBUFrameWnd* frame = ShownGraphFrame(MDIGetActive());
      QAction* action = frame != nullptr ? frame->Action(command) : nullptr;
      // Goes through the frame's own action, so the menu and the frame's toolbar share one enabled
      // and one checked state. Action() may return null, which leaves the command without effect
      // and the item disabled.
      if (action != nullptr && action->isEnabled()) action->trigger();
    });
    OnUpdateId(id, [this, command](platform::CmdUI& ui) {
      CBUFrameWnd* frame = ShownGraphFrame(MDIGetActive());
      QAction* action = frame != nullptr ? frame->Action(command) : nullptr;
      ui.Enable(action != nullptr && action->isEnabled());
      ui.SetCheck(action != nullptr && action->isChecked() ? 1 : 0);
    });
  }
  for (std::uint32_t id : {static_cast<std::uint32_t>(graphcmd::kViewSettings), static_cast<std::uint32_t>(graphcmd::kGraphAreas)}) {
    OnUpdateId(id, [this](platform::CmdUI& ui) { ui.Enable(ShownGraphFrame(MDIGetActive()) != nullptr); });
  }
}

// Searches the menu bar's menus from left to right and returns the first text found, or an empty
// string. Saving and loading the toolbars both use it to tell whether a button's name can be taken
// from a menu.
std::string CMainFrame::MenuTextOf(std::uint32_t id) const {
  for (QAction* a : menuBar()->actions()) {
    if (a->menu() == nullptr) continue;
    const std::string t = FindMenuText(a->menu(), id);
    if (!t.empty()) return t;
  }
  return {};
}

void CMainFrame::RegisterMenuCommands() {
  RegisterReportCommands();
  OnCommandId(kCmdCustomizeToolBars, [this] { OnCustomize(); });
  OnUpdateId(kCmdCustomizeToolBars, [](platform::CmdUI& ui) { ui.Enable(true); });
  OnCommandRange(kCmdFirstUserToolBar, kCmdLastUserToolBar, [this](std::uint32_t id) {
    if (CommandToolBar* bar = FindToolBar(id)) {
      // A user toolbar's control id is also the command that shows or hides it, so the id leads
      // straight to the bar. The update handler below uses the same isHidden() state for the check
      // mark.
      bar->setVisible(bar->isHidden());
    }
  });
  OnUpdateRange(kCmdFirstUserToolBar, kCmdLastUserToolBar, [this](platform::CmdUI& ui) {
    CommandToolBar* bar = FindToolBar(ui.id);
    ui.Enable(bar != nullptr);
    ui.SetCheck(bar != nullptr && !bar->isHidden() ? 1 : 0);
  });
  OnCommandRange(kCmdFirstLevel, kCmdLastLevel, [this](std::uint32_t id) { OnViewLevel(id); });
  OnUpdateRange(kCmdFirstLevel, kCmdLastLevel, [this](platform::CmdUI& ui) {
    const std::uint32_t visible = defaultDisplayOptions_ != nullptr ? defaultDisplayOptions_->GetVisibleLevels() : 0;
    const int level = static_cast<int>(ui.id - kCmdFirstLevel);
    ui.Enable(true);
    // Each level is one bit of the mask: 0x5 checks levels 0 and 2. The test against 32 comes
    // first because shifting a 32-bit value by 32 or more is undefined.
    ui.SetCheck(level < 32 && (visible & (1u << level)) != 0 ? 1 : 0);
    // The update pass also keeps the button's look current, so a change of the hiding criteria
    // shows without a command being run. The range's last id is left out.
    if (ui.id < kCmdLastLevel) RefreshLevelButton(ui.id, visible, 0, defaultDisplayOptions_);
  });
}

// Switches a level in the default display options. ToggleViewLevel works out the new mask from the
// level descriptor and the present mask, so the result is not assumed to differ in one bit only.
// Without an app, descriptor or options nothing changes, and the command still counts as handled.
bool CMainFrame::OnViewLevel(std::uint32_t command) {
  CAnalyzerApp* app = CAnalyzerApp::Current();
  const CLevelDescriptor* levels = app != nullptr ? app->GetUsbLevelDescriptor() : nullptr;
  if (levels == nullptr || defaultDisplayOptions_ == nullptr) return true;
  const int level = static_cast<int>(command - kCmdFirstLevel);
  const std::uint32_t visible = defaultDisplayOptions_->GetVisibleLevels();
  defaultDisplayOptions_->SetVisibleLevels(ToggleViewLevel(*levels, visible, level));
  return true;
}

void CMainFrame::RefreshLevelButton(std::uint32_t command, std::uint32_t visible, std::uint32_t blink,
                                    const CDisplayOptions* options) {
  // A level command without an image has nothing to recolour. This is also the case until
  // AddToolbarResourceImages has run for the level bar.
  const int image = ToolbarImages::Kit().GetCommandImage(command);
  if (image < 0 || blinker_ == nullptr) return;
  const int level = static_cast<int>(command - kCmdFirstLevel);
  // Keeps the shift below within the 32 bits of `blink` and the level within the 30 buttons of the
  // View Level resource.
  if (level < 0 || level >= 30) return;
  // Grey while the hiding criteria hold a criterion for the level.
  const bool grey = options != nullptr && HidingCriteriaCoverLevel(*options, level);
  const bool blinking = (blink & (1u << level)) != 0;
  (void)visible;
  // Both setters run before their results are tested. Putting the calls into the condition would
  // skip SetBlink whenever SetGrey reports a change. The image is redrawn only when one of them
  // does, which matters as this runs on every update.
  const int greyChanged = blinker_->SetGrey(image, grey);
  const int blinkChanged = blinker_->SetBlink(image, blinking);
  if (greyChanged != 0 || blinkChanged != 0) RefreshToolbarImage(image);
}

// Rebuilds the menu from scratch, so user toolbars created, renamed or deleted since the last time
// are right. UpdateMenu comes last because it sets check marks on the items that exist by then.
void CMainFrame::FillToolbarMenu(QMenu* menu) {
  menu->clear();
  AddMenuCommand(menu, kStandardToolBarId, "Standard");
  AddMenuCommand(menu, kFrequentlyUsedToolBarId, "Frequently Used");
  AddMenuCommand(menu, kAnalysisToolBarId, "Analysis");
  AddMenuCommand(menu, kLevelToolBarId, "View Level");
  AddToolbarMenuItems(menu);
  for (CommandToolBar* bar : userBars_) {
    AddMenuCommand(menu, bar->ControlId(), platform::FromQString(bar->windowTitle()));
  }
  menu->addSeparator();
  AddMenuCommand(menu, kCmdCustomizeToolBars, "Customize...");
  UpdateMenu(menu);
}

// QMainWindow calls this for the context menu of its toolbars and takes the menu over, so a new
// one is made at each call.
QMenu* CMainFrame::createPopupMenu() {
  auto* menu = new QMenu(this);
  FillToolbarMenu(menu);
  return menu;
}

void CMainFrame::OnCustomize() {
  // One customisation at a time: a second "Customize..." brings the open
  // dialog to the front (two would each list the toolbars as they stood
  // when it opened, not as the other left them).
  if (customizeDialog_ != nullptr) {
    customizeDialog_->show();
    customizeDialog_->raise();
    customizeDialog_->activateWindow();
    return;
  }
  auto* dialog = new CCustomizeDlg(this);
  // Stored before the dialog is initialised and shown, so that the check above already finds it if
  // the command comes again.
  customizeDialog_ = dialog;
  dialog->OnInitDialog();
  dialog->show();
}

CommandToolBar* CMainFrame::CreateUserToolbar(const std::string& name) {
  // The limit also ends the search for an id below: with fewer bars than ids, a free id exists in
  // the range. The lowest one is taken, so if the second of three bars was deleted, the next new
  // bar gets its id. Null means that the range is full.
  if (static_cast<int>(userBars_.size()) >= kMaxUserToolbars) return nullptr;
  std::uint32_t id = kCmdFirstUserToolBar;
  while (FindToolBar(id) != nullptr) ++id;
  auto* bar = new CommandToolBar(this, id, name);
  bar->setAllowedAreas(Qt::AllToolBarAreas);
  addToolBar(Qt::TopToolBarArea, bar);
  userBars_.push_back(bar);
  return bar;
}

// Only bars in userBars_ can be deleted; for any other, null included, it returns false and
// changes nothing.
bool CMainFrame::DeleteUserToolbar(CommandToolBar* bar) {
  auto it = std::find(userBars_.begin(), userBars_.end(), bar);
  if (it == userBars_.end()) return false;
  userBars_.erase(it);
  removeToolBar(bar);
  // The object lives on until control returns to the event loop, so a handler of the bar that is
  // still running does not lose it. It has already left userBars_ and the window by then.
  bar->deleteLater();
  return true;
}

// Writes the user toolbars first, then one button list for each bar, keyed by its control id.
// LoadToolbarButtons reads the same keys, so a change to their names or to the list's form has to
// be made in both.
void CMainFrame::SaveToolbarButtons() {
  platform::Profile& profile = platform::Profile::User();
  const std::string section = WorkspaceSection() + "\\Toolbars";
  // Clears what an earlier save left. Otherwise the name of a deleted toolbar or the text of a
  // removed button would stay in the profile.
  profile.RemoveSection(section);
  profile.WriteInt(section, "UserToolbars", static_cast<int>(userBars_.size()));
  for (std::size_t i = 0; i < userBars_.size(); ++i) {
    profile.WriteString(section, platform::StrFormat("UserToolbar%d", static_cast<int>(i)),
                        platform::FromQString(userBars_[i]->windowTitle()));
    // The id is stored with the name because the button list is keyed by it; a bar given another
    // id at load would not find its buttons.
    profile.WriteInt(section, platform::StrFormat("UserToolbarId%d", static_cast<int>(i)),
                     static_cast<int>(userBars_[i]->ControlId()));
  }
  for (CommandToolBar* bar : ToolBars()) {
    std::string list;
    for (std::uint32_t command : bar->Commands()) {
      // Commands are joined with commas and a separator is 0, as in "101,0,102".
      list += (list.empty() ? "" : ",") + std::to_string(command);
      // A button of a command that no menu names keeps the name it was
      // added with (the next start finds none).
      QAction* action = command != 0 ? bar->ButtonAction(command) : nullptr;
      if (action != nullptr && MenuTextOf(command).empty() && !action->toolTip().isEmpty()) {
        profile.WriteString(section, platform::StrFormat("ButtonText%u", command),
                            platform::FromQString(action->toolTip()));
      }
    }
    profile.WriteString(section, platform::StrFormat("Buttons%u", bar->ControlId()), list);
  }
}

// Restores what SaveToolbarButtons wrote. The stored user toolbars are created first, so that they
// exist when the button lists are applied in the second loop.
void CMainFrame::LoadToolbarButtons() {
  platform::Profile& profile = platform::Profile::User();
  const std::string section = WorkspaceSection() + "\\Toolbars";
  // Caps a stored count that is too large. The loop also watches the number of bars, since some
  // may exist before loading.
  const int count = std::min(profile.GetInt(section, "UserToolbars", 0), kMaxUserToolbars);
  for (int i = 0; i < count && static_cast<int>(userBars_.size()) < kMaxUserToolbars; ++i) {
    const std::string name = profile.GetString(section, platform::StrFormat("UserToolbar%d", i), "");
    const int id = profile.GetInt(section, platform::StrFormat("UserToolbarId%d", i), 0);
    // Entries without a name or with an id already in use are skipped, which keeps control ids
    // unique and makes a second load add no duplicates. A missing id reads as 0 and has to pass
    // the range check below.
    if (name.empty() || FindToolBar(static_cast<std::uint32_t>(id)) != nullptr) continue;
    if (id < static_cast<int>(kCmdFirstUserToolBar) || id > static_cast<int>(kCmdLastUserToolBar)) continue;
    auto* bar = new CommandToolBar(this, static_cast<std::uint32_t>(id), name);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, bar);
    userBars_.push_back(bar);
  }
  for (CommandToolBar* bar : ToolBars()) {
    const std::string key = platform::StrFormat("Buttons%u", bar->ControlId());
    // A bar without a stored list keeps its present buttons. A key with an empty value is
    // different: the bar is emptied and stays so.
    if (!profile.HasValue(section, key)) continue;
    for (std::uint32_t command : bar->Commands()) {
      if (command != 0) bar->RemoveButton(command);
    }
    // What remains are separators and embedded controls, which cannot be removed by a command id.
    for (QAction* a : bar->actions()) {
      bar->removeAction(a);
      delete a;
    }
    const std::string list = profile.GetString(section, key, "");
    std::vector<std::uint32_t> commands;
    std::size_t start = 0;
    // For "101,0,102" the items start at 0, 4 and 6, and the missing comma after 102 ends the
    // loop. `start` may equal the size after a trailing comma; substr then gives an empty item,
    // which is dropped.
    while (start <= list.size() && !list.empty()) {
      const std::size_t comma = list.find(',', start);
      const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      char* end = nullptr;
      const unsigned long command = std::strtoul(item.c_str(), &end, 10);
      // `end` still at the start of the item means that no digits were read, so such an item is
      // ignored instead of becoming 0, a separator. Values above 0xFFFF are ignored too.
      if (end != item.c_str() && command <= 0xFFFF) commands.push_back(static_cast<std::uint32_t>(command));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // Separators that end a list separate nothing: earlier versions stored
    // the generator bar's repeat count as one more at every exit.
    while (!commands.empty() && commands.back() == 0) commands.pop_back();
    for (std::uint32_t id : commands) {
      std::string text = id != 0 ? MenuTextOf(id) : std::string();
      // The menu's present text takes precedence over the stored one. If neither exists,
      // ToolbarButtonFor falls back to its resources and then to a text with the command's number.
      if (id != 0 && text.empty()) text = profile.GetString(section, platform::StrFormat("ButtonText%u", id), "");
      bar->InsertButton(-1, id == 0 ? ToolbarButton{0, nullptr, nullptr} : ToolbarButtonFor(id, text));
    }
  }
}

void CMainFrame::UpdateUnhideCells(QMenu* view) {
  // The popup of the last opening goes first.
  for (QAction* a : view->actions()) {
    if (a->objectName() == "UnhideCells" || a->objectName() == "UnhideCellsSeparator") {
      view->removeAction(a);
      a->deleteLater();
    }
  }
  auto* child = dynamic_cast<CChildFrame*>(MDIGetActive());
  auto* trace = child != nullptr ? dynamic_cast<CTraceView*>(child->GetTraceView()) : nullptr;
  CDisplayOptions* options = trace != nullptr ? trace->GetDisplayOptions() : nullptr;
  // Comes after the removal above, so without an active trace the View menu is left without the
  // popup of an earlier one.
  if (GetActiveAnalyzerDoc() == nullptr || options == nullptr) return;
  auto* popup = new QMenu("Unhide cells", view);
  // When FillUnhideMenu returns false the popup is dropped before the separator is made, so no
  // lone separator appears in the menu.
  if (!FillUnhideMenu(popup, *options, *this)) {
    delete popup;
    return;
  }
  QAction* before = nullptr;
  for (QAction* a : view->actions()) {
    // The "&" is removed so that the shortcut letter's position does not matter. If several items
    // match, the last one counts; if none does, `before` stays null and insertAction appends at
    // the end.
    if (a->text().remove('&').startsWith("Zoom In")) before = a;
  }
  auto* separator = new QAction(view);
  separator->setSeparator(true);
  // The two object names are what the loop at the top looks for at the next opening; without them
  // the entries would pile up.
  separator->setObjectName("UnhideCellsSeparator");
  popup->menuAction()->setObjectName("UnhideCells");
  // Both go in front of the same item, so the order of the calls is the order in the menu:
  // separator, popup, then the zoom item.
  view->insertAction(before, separator);
  view->insertAction(before, popup->menuAction());
  UpdateMenu(popup);
}
