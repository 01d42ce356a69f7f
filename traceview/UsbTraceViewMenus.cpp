/*
 * Holds the trace view's search and view menus as flat tables and turns the keys written in them
 * into shortcuts of the view. The text after an entry's tab is both the key the menu shows and the
 * key that InstallShortcuts binds, so the two cannot differ. A triggered shortcut looks for the
 * view's frame and sends the command there if it is enabled; without a frame the view handles the
 * command itself.
 */
#include "traceview/UsbTraceViewMenus.h"

#include <array>
#include <cstring>

#include <QAction>
#include <QKeySequence>

#include "platform/ui/FrameWnd.h"
#include "platform/ui/QtSupport.h"
#include "documents/CommandIds.h"
#include "traceview/CUsbTraceView.h"

namespace {

using Kind = UsbMenuEntry::Kind;

constexpr UsbMenuEntry Command(std::uint32_t id, const char* text) { return {Kind::kCommand, id, text}; }
constexpr UsbMenuEntry Submenu(const char* title) { return {Kind::kSubmenu, 0, title}; }
constexpr UsbMenuEntry Dynamic(std::uint32_t firstId, const char* title) { return {Kind::kDynamic, firstId, title}; }
constexpr UsbMenuEntry kSeparator{Kind::kSeparator, 0, ""};
constexpr UsbMenuEntry kEnd{Kind::kEnd, 0, ""};

// The nesting lies in the order alone: kEnd closes the submenu opened last, so each Submenu needs
// its own kEnd. The kEnd after the Dynamic entries closes "Go to", which leaves "Find Next" and
// "Go to Trigger" at the top level. A doubled ampersand shows as a single one.
constexpr std::array kSearchMenu = {
    Submenu("&Go to"),
    // Packet identifiers.
    Submenu("&PID"),
    Command(kCmdGoToMData, "MDATA\t Shift+M"),
    Command(kCmdGoToData2, "DATA2\t Shift+2"),
    Command(kCmdGoToData1, "DATA1\t Shift+1"),
    Command(kCmdGoToData0, "DATA0\t Shift+0"),
    Command(kCmdGoToSetup, "SETUP\t Shift+S"),
    Command(kCmdGoToSof, "SOF\t Shift+F"),
    Command(kCmdGoToIn, "IN\t Shift+I"),
    Command(kCmdGoToOut, "OUT\t Shift+O"),
    Command(kCmdGoToStall, "STALL\t Shift+L"),
    Command(kCmdGoToNyet, "NYET\t Shift+Y"),
    Command(kCmdGoToNak, "NAK\t Shift+N"),
    Command(kCmdGoToAck, "ACK\t Shift+A"),
    Command(kCmdGoToPreErr, "PRE/ERR\t Shift+P"),
    Command(kCmdGoToPing, "PING\t Shift+G"),
    Command(kCmdGoToSplit, "SPLIT\t Shift+X"),
    Command(kCmdGoToReservedPid, "Reserved (0)\t Shift+R"),
    Command(kCmdGoToAnyData, "DATAx\t Shift+D"),
    kEnd,
    // Bus conditions and bus speeds.
    Submenu("&Bus Conditions"),
    Command(kCmdGoToKeepAlive, "Keep &Alive\t Shift+5"),
    Command(kCmdGoToReset, "&Reset\t Shift+T"),
    Command(kCmdGoToSuspend, "&Suspend\t Shift+U"),
    Command(kCmdGoToResume, "Resu&me\t Shift+6"),
    Command(kCmdGoToChirp, "&Chirp\t Shift+C"),
    Command(kCmdGoToSe1, "SE&1\t Shift+7"),
    Command(kCmdGoToSe0, "SE&0\t Shift+Z"),
    Command(kCmdGoToFullSpeedJ, "FS &J on HS\t Shift+J"),
    Command(kCmdGoToFullSpeedK, "FS &K on HS\t Shift+K"),
    Command(kCmdGoToLowSpeed, "&Low Speed"),
    Command(kCmdGoToFullSpeed, "&Full Speed"),
    Command(kCmdGoToHighSpeed, "&High Speed"),
    Command(kCmdGoToVBusChange, "&VBus Voltage Change\t Shift+V"),
    kEnd,
    // On-The-Go protocols and hosts.
    Submenu("&OTG"),
    Command(kCmdGoToHnp, "H&NP\t Shift+H"),
    Command(kCmdGoToSrp, "SR&P\t Shift+Q"),
    kSeparator,
    Command(kCmdGoToHostA, "Host : &A\t Ctrl+Shift+A"),
    Command(kCmdGoToHostB, "Host : &B\t Ctrl+Shift+B"),
    kEnd,
    Submenu("&Channel"),
    Command(kCmdGoToChannel0, "&0\t Ctrl+Shift+0"),
    Command(kCmdGoToChannel1, "&1\t Ctrl+Shift+1"),
    kEnd,
    kSeparator,
    // Errors.
    Submenu("&Specific Errors"),
    Command(kCmdGoToPidError, "&PID"),
    Command(kCmdGoToCrc5Error, "CRC&5"),
    Command(kCmdGoToCrc16Error, "CRC&16"),
    Command(kCmdGoToPacketLengthError, "Packet &Length"),
    Command(kCmdGoToStuffBitsError, "&Stuff Bits"),
    Command(kCmdGoToEopError, "E&OP"),
    Command(kCmdGoToBabbleStartError, "&Babble Start"),
    Command(kCmdGoToBabbleEndError, "B&abble End (LOA)"),
    Command(kCmdGoToFrameLengthError, "&Frame Length"),
    Command(kCmdGoToTurnaroundError, "&Turnaround/Timeout"),
    Command(kCmdGoToDataToggleError, "Data To&ggle"),
    Command(kCmdGoToMicroFrameError, "Mic&roFrame"),
    Command(kCmdGoToAnalyzerError, "Analy&zer (Internal)"),
    Command(kCmdGoToIncompleteByteError, "&Incomplete Last Byte"),
    Command(kCmdGoToOtgError, "O&n-The-Go Error"),
    kEnd,
    Command(kCmdGoToAnyError, "ANY &Error\t Shift+E"),
    kSeparator,
    // The values the trace holds.
    Dynamic(kCmdGoToDataLengthFirst, "&Data Length"),
    Dynamic(kCmdGoToAddrEndpFirst, "&Addr && Endp"),
    Dynamic(kCmdGoToHubPortFirst, "Split &HubAddr && Port"),
    kEnd,
    Command(kCmdFindNext, "Find &Next \tF3"),
    kSeparator,
    Command(kCmdGoToTrigger, "Go to &Trigger"),
};

constexpr std::array kViewMenu = {
    kSeparator,
    Command(kCmdHideSofs, "Hide SO&F's\tCtrl+Shift+S"),
    Command(kCmdHideChirps, "Hide &Chirps\tCtrl+Shift+C"),
    Command(kCmdHideNaks, "Hide NA&K's\tCtrl+Shift+N"),
    Command(kCmdHideDevices, "Hide &Devices..."),
    Command(kCmdHideUnassociated, "Hide All Unassociated Traffic"),
    kSeparator,
    Command(kCmdAssignDecodes, "Appl&y Decoding Scripts\tCtrl+Shift+Y"),
    Command(kCmdRefreshDecoding, "Refres&h Decoding"),
};

// Keys of the view that no menu item shows: the search direction, the
// list of all markers and the copy of the selected text.
constexpr std::array kKeyOnly = {
    Command(kCmdEditCopy, "\tCtrl+C"),
    Command(kCmdSearchForward, "\tCtrl+F"),
    Command(kCmdSearchBackward, "\tCtrl+B"),
    Command(kCmdAllMarkers, "\tCtrl+M"),
};

// The nearest frame among the widget's ancestors: the view's child frame.
platform::FrameWnd* FrameOf(QWidget* widget) {
  // Starts at the parent, so the widget itself is not considered. The shortcut handler calls this
  // at each key press, so a view that gets its frame after the shortcuts were installed still
  // finds it.
  for (QWidget* w = widget != nullptr ? widget->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (auto* frame = dynamic_cast<platform::FrameWnd*>(w)) return frame;
  }
  return nullptr;
}

void InstallShortcuts(CUsbTraceView& view, std::span<const UsbMenuEntry> entries) {
  for (const UsbMenuEntry& entry : entries) {
    // Submenus, separators and the Dynamic entries get no shortcut, nor do commands without a key,
    // such as "Hide Devices...".
    if (entry.kind != Kind::kCommand) continue;
    const std::string key = UsbMenuKeyOf(entry.text);
    if (key.empty()) continue;
    // The view owns the action, which is deleted with it.
    auto* action = new QAction(&view);
    action->setData(entry.id);
    action->setShortcut(QKeySequence::fromString(platform::ToQString(key)));
    // The key works while the focus is in this view or one of its children, so several open views
    // can use the same keys without a clash.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    view.addAction(action);
    // Copied for the lambda, which runs long after the loop's entry is out of scope.
    const std::uint32_t id = entry.id;
    QObject::connect(action, &QAction::triggered, &view, [&view, id] {
      // As a key of a disabled menu item does nothing, a key whose command
      // the update rules disable does nothing.
      if (platform::FrameWnd* frame = FrameOf(&view)) {
        if (frame->QueryCommandState(id).enabled) frame->OnCommand(id);
        return;
      }
      // The first call passes a state to learn whether the command is enabled, the second passes
      // null to carry it out. If the first call finds no handler, the command is still sent. The
      // qualified name calls CommandTarget's own OnCmdMsg and passes by any override in the view.
      platform::CmdUI state(id);
      if (!view.CommandTarget::OnCmdMsg(id, &state) || state.enabled) view.CommandTarget::OnCmdMsg(id, nullptr);
    });
  }
}

}  // namespace

// The span points into a table that lives as long as the program, so callers may keep it.
std::span<const UsbMenuEntry> UsbSearchMenuEntries() { return kSearchMenu; }

std::span<const UsbMenuEntry> UsbViewMenuEntries() { return kViewMenu; }

std::string UsbMenuKeyOf(const char* text) {
  const char* tab = std::strchr(text, '\t');
  // No tab means no key, as in "&Low Speed".
  if (tab == nullptr) return {};
  std::string key(tab + 1);
  const std::size_t first = key.find_first_not_of(' ');
  const std::size_t last = key.find_last_not_of(' ');
  // Strips the spaces around the key: "MDATA\t Shift+M" gives "Shift+M". With nothing but spaces
  // after the tab, first is npos, which substr would reject with an exception, so that case
  // answers an empty string.
  return first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
}

// Call it once per view: a second call would add the same keys again, and Qt triggers no action
// for an ambiguous shortcut.
void InstallUsbTraceViewShortcuts(CUsbTraceView& view) {
  InstallShortcuts(view, UsbSearchMenuEntries());
  InstallShortcuts(view, UsbViewMenuEntries());
  InstallShortcuts(view, kKeyOnly);
}
