// The main frame's menus of the trace view's commands: File > Export, the
// Search menu with its go-to submenus, and the View menu's hide items and
// toolbar buttons. The items the trace fills (markers, devices) are filled
// when their menu opens.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "legacy/DravoRecorder.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/TimingCalculatorDlg.h"

namespace legacy {

namespace {
// The ids UpdateViewCommands hands to UpdateViewCommandsOf. The list is built on the first call
// and the same vector is returned by reference afterwards. kCmdExportDecoded is left out on
// purpose of the list's use: UpdateViewCommands sets that item's visibility, state and text by
// itself.
const std::vector<int>& ViewCommandIds() {
  static const std::vector<int> ids = [] {
    std::vector<int> v = {kCmdExportPacketText, kCmdExportGeneratorText, kCmdExportData, kCmdGoToTrigger,
                          kCmdGoToPacket,       kCmdFindNext,            kCmdSearchDirection, kCmdSearchIn,
                          kCmdSearchForward,    kCmdSearchBackward,      kCmdFrameSearch,     kCmdNextEmptyFrame,
                          kCmdNextNonEmptyFrame, kCmdHideSof,            kCmdHideNak,         kCmdUserHide,
                          kCmdShowAllDevices,   kCmdEditComment,         kCmdFind,            kCmdErrorSearch,
                          kCmdDataPattern,      kCmdDeviceRequest,       kCmdUserDataSearch,  kCmdSaveAs,
                          kCmdFileInformation,  kCmdErrorSummary,        kCmdTransactionSummary, kCmdGoLowSpeed,
                          kCmdGoFullSpeed};
    // Counts through the packet ids with both ends included, so the ids between kCmdGoToOut and
    // kCmdGoToDatax must stay consecutive.
    for (int id = kCmdGoToOut; id <= kCmdGoToDatax; ++id) v.push_back(id);
    // The five bus ids are kCmdGoToBusFirst + 0 to + 4; the 5 must agree with the number of texts
    // in kBusItems below.
    for (int id = kCmdGoToBusFirst; id < kCmdGoToBusFirst + 5; ++id) v.push_back(id);
    return v;
  }();
  return ids;
}

// A submenu that the active frame fills when it opens.
void Filled(QMenu* menu, CMainFrame* frame, std::function<std::vector<MenuItem>(CChildFrame&)> fill) {
  // The lambda runs long after this function has returned, so it holds its own copies of the
  // pointers and of fill.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, frame, fill] {
    // Emptied before the child is looked up: lines from the last opening don't pile up, and with
    // no active child the menu stays empty rather than showing another window's items.
    menu->clear();
    CChildFrame* child = frame->ActiveChild();
    if (!child) return;
    for (const MenuItem& item : fill(*child)) {
      if (item.separator) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromStdString(item.text));
      action->setData(item.command);
      action->setEnabled(!item.grayed);
      // Only a line that is checked now is made checkable. The mark comes from the fill function's
      // data at each opening, not from a toggle kept by the action.
      action->setCheckable(item.checked);
      action->setChecked(item.checked);
      const int id = item.command;
      // The id is copied out because item refers to a vector that is gone once the menu is filled.
      QObject::connect(action, &QAction::triggered, frame, [frame, id] { frame->OnCommand(id); });
    }
  });
}
}  // namespace

// Expects view to stand in the menu bar already, because the Search menu is placed by its action.
void CMainFrame::AddViewCommandMenus(QMenu* file, QMenu* view) {
  // Kept in exportMenu_ too, so that UpdateViewCommands can hide the whole submenu.
  QMenu* exportMenu = exportMenu_ = new QMenu("&Export", file);
  // Places Export directly after "Save As" by inserting it before the following action. With "Save
  // As" at index 3 that is the action at index 4; if it is the last one, value() gives null and
  // insertMenu appends at the end.
  file->insertMenu(Action(kCmdSaveAs) ? file->actions().value(file->actions().indexOf(Action(kCmdSaveAs)) + 1) : nullptr,
                   exportMenu);
  AddCommand(exportMenu, kCmdExportPacketText, "&Packets to Text ( Packet View Format )", false);
  // Shown before "&Data" while the active view owns the decoded lists.
  AddCommand(exportMenu, kCmdExportDecoded, "&Transactions to text", false)->setVisible(false);
  // Refreshes the items at each opening, so that the decoded export shows the text for the view
  // active at that moment.
  connect(exportMenu, &QMenu::aboutToShow, this, [this] { UpdateViewCommands(); });
  AddCommand(exportMenu, kCmdExportData, "&Data", false);
  AddCommand(exportMenu, kCmdExportGeneratorText, "Packets to Text ( &Generator Text File Format )", false);

  QMenu* search = new QMenu("&Search", this);
  // Inserted before the View menu's action, so Search stands just left of View.
  menuBar()->insertMenu(view->menuAction(), search);
  AddCommand(search, kCmdGoToTrigger, "Go to &Trigger", false);
  AddCommand(search, kCmdGoToPacket, "Go to &Packet...", false);
  QMenu* markers = search->addMenu("Go to &Marker");
  Filled(markers, this, [](CChildFrame& c) { return c.MarkerMenu(); });
  search->addSeparator();
  AddCommand(search, kCmdFind, "&Find...", false);
  AddCommand(search, kCmdFindNext, "Find &Next\tF3", false, QKeySequence(Qt::Key_F3));
  // The word after the tab is the current state, not a key. UpdateViewCommands rewrites it here
  // and in "Search In" from the global search settings.
  AddCommand(search, kCmdSearchDirection, "&Search Direction\tForward", false);
  AddCommand(search, kCmdSearchIn, "Search &In\tPrimary", false);
  search->addSeparator();
  QMenu* pids = search->addMenu("&PID");
  static const char* const kPidItems[] = {"OUT\t Shift+O",   "IN\t Shift+I",   "SOF\t Shift+F",  "SETUP\t Shift+S",
                                          "DATA0\t Shift+0", "DATA1\t Shift+1", "ACK\t Shift+A",  "NAK\t Shift+N",
                                          "STALL\t Shift+T", "PRE\t Shift+P",  "DATAx\t Shift+D"};
  // The id's distance from kCmdGoToOut picks the text, so kPidItems must keep the order of the
  // ids. It has eleven texts, indexes 0 to 10; a new id in the range needs a new text in the same
  // place.
  for (int id = kCmdGoToOut; id <= kCmdGoToDatax; ++id) {
    // The shifted letters reach only the view with the focus (the view's keys).
    AddCommand(pids, id, kPidItems[id - kCmdGoToOut], false)->setText(kPidItems[id - kCmdGoToOut]);
  }
  QMenu* devices = search->addMenu("Addr && Endp");
  // DeviceMenu serves three submenus: addresses, data lengths and hidden devices. The first
  // command id passed to it is what tells them apart.
  Filled(devices, this, [](CChildFrame& c) { return c.DeviceMenu(kCmdAddrEndpFirst); });
  QMenu* lengths = search->addMenu("Data &Length");
  Filled(lengths, this, [](CChildFrame& c) { return c.DeviceMenu(kCmdDataLengthFirst); });
  QMenu* bus = search->addMenu("&Bus Conditions");
  static const char* const kBusItems[] = {"&Reset", "&Suspend", "Resu&me", "SE&1", "SE&0"};
  for (int k = 0; k < 5; ++k) AddCommand(bus, kCmdGoToBusFirst + k, kBusItems[k], false);
  AddCommand(search, kCmdGoLowSpeed, "&Low Speed", false);
  AddCommand(search, kCmdGoFullSpeed, "&Full Speed", false);
  AddCommand(search, kCmdFrameSearch, "&Frame...", false);
  AddCommand(search, kCmdNextEmptyFrame, "Next &Empty Frame\t<", false);
  AddCommand(search, kCmdNextNonEmptyFrame, "Next &Non-Empty Frame\t>", false);
  for (auto [id, text] : {std::pair{kCmdErrorSearch, "&Error..."}, std::pair{kCmdDataPattern, "&Data Pattern..."},
                          std::pair{kCmdDeviceRequest, "Device &Request..."}, std::pair{kCmdUserDataSearch, "&User Data..."}})
    AddCommand(search, id, text, false);
  // Ctrl+F and Ctrl+B choose the direction.
  for (auto [id, key] : {std::pair{kCmdSearchForward, "Ctrl+F"}, std::pair{kCmdSearchBackward, "Ctrl+B"}}) {
    // These two commands stand in no menu. The action is added to the frame itself, since a Qt
    // shortcut works only on an action that some widget holds.
    auto* action = new QAction(this);
    action->setData(id);
    action->setShortcut(QKeySequence(key));
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    actions_[id] = action;
    // The init capture id = id makes a plain copy, because C++17 doesn't let a lambda capture a
    // structured binding by its name alone.
    connect(action, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
  }

  view->addSeparator();
  AddCommand(view, kCmdHideSof, "Hide Start of Frames", false)->setCheckable(true);
  AddCommand(view, kCmdHideNak, "Hide Negative Acknowledgements", false)->setCheckable(true);
  AddCommand(view, kCmdUserHide, "Hide User-defined Packets, Transactions, Bus Conditions, etc.", false)
      ->setCheckable(true);
  QMenu* hide = view->addMenu("Hide &Devices");
  // The document's list ends with "Show &All Devices" itself.
  Filled(hide, this, [](CChildFrame& c) { return c.DeviceMenu(kCmdHideDevicesFirst); });
}

// The dialog is made at the first request and kept for later ones. It gets a function instead of a
// document, so each call of that function finds the child window active at that time, or null when
// there is none.
void CMainFrame::OpenTimingCalculator(const TimingRequest* request) {
  if (!calculator_) {
    calculator_ = std::make_unique<CTimingCalculatorDlg>(
        [this]() -> CScrutanelDoc* {
          CChildFrame* child = ActiveChild();
          return child ? child->Document() : nullptr;
        },
        this);
  }
  calculator_->Open(request);
}

// Runs the common update over the listed commands first and then sets the texts and visibility
// that depend on the search settings and the active window. Each action is tested for null before
// use.
void CMainFrame::UpdateViewCommands() {
  UpdateViewCommandsOf(ViewCommandIds());
  // Any direction other than 0 counts as forward.
  const bool forward = GlobalSearch().definition.direction != 0;
  if (QAction* a = Action(kCmdSearchDirection))
    a->setText(forward ? "&Search Direction\tForward" : "&Search Direction\tBackward");
  if (QAction* a = Action(kCmdSearchIn))
    a->setText(GlobalSearch().searchSecondary ? "Search &In\tSecondary" : "Search &In\tPrimary");
  CChildFrame* child = ActiveChild();
  // The window of a generator text has no Export menu, no "Search In" and
  // no hiding of a channel, and goes to its wrap point where a trace's
  // window goes to its trigger.
  const bool generator = child && child->Document()->generatorText;
  // A submenu's entry is shown or hidden through its menuAction(); calling setVisible on the QMenu
  // itself would open or close the popup. Without an active child, generator is false and the
  // trace's wording applies.
  if (exportMenu_) exportMenu_->menuAction()->setVisible(!generator);
  for (int id : {kCmdSearchIn, kCmdHidePrimary, kCmdHideSecondary})
    if (QAction* a = Action(id)) a->setVisible(!generator);
  if (QAction* a = Action(kCmdGoToTrigger)) a->setText(generator ? "Go to &Wrap Point" : "Go to &Trigger");
  if (QAction* a = Action(kCmdExportDecoded)) {
    // A null text means that the active view has no decoded items to export. The item is then
    // hidden and disabled and keeps its former text, which nobody sees.
    const char* text = child ? child->ExportDecodedItemsText() : nullptr;
    a->setVisible(text != nullptr);
    a->setEnabled(text != nullptr);
    if (text) a->setText(text);
  }
  // While the unit is polled, each poll sets the pane ("USB Current ON!" or
  // the direction for the recording's channels).
  const bool polling = recorder_ && (recorder_->State() == 0 || recorder_->State() == 1);
  if (searchPane_ && !polling)
    searchPane_->setText(QString::fromStdString(CChildFrame::SearchStatusText(child ? child->Document() : nullptr)));
}

}  // namespace legacy
