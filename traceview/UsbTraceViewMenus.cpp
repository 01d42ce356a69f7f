#include "traceview/UsbTraceViewMenus.h"

#include <array>
#include <cstring>

#include <QAction>
#include <QKeySequence>

#include "platform/ui/FrameWnd.h"
#include "platform/ui/QtSupport.h"
#include "traceview/CUsbTraceView.h"

namespace {

using Kind = UsbMenuEntry::Kind;

constexpr UsbMenuEntry Command(std::uint32_t id, const char* text) { return {Kind::kCommand, id, text}; }
constexpr UsbMenuEntry Submenu(const char* title) { return {Kind::kSubmenu, 0, title}; }
constexpr UsbMenuEntry Dynamic(std::uint32_t firstId, const char* title) { return {Kind::kDynamic, firstId, title}; }
constexpr UsbMenuEntry kSeparator{Kind::kSeparator, 0, ""};
constexpr UsbMenuEntry kEnd{Kind::kEnd, 0, ""};

constexpr std::array kSearchMenu = {
    Submenu("&Go to"),
    // Packet identifiers.
    Submenu("&PID"),
    Command(32780, "MDATA\t Shift+M"),
    Command(32781, "DATA2\t Shift+2"),
    Command(32782, "DATA1\t Shift+1"),
    Command(32783, "DATA0\t Shift+0"),
    Command(32784, "SETUP\t Shift+S"),
    Command(32785, "SOF\t Shift+F"),
    Command(32786, "IN\t Shift+I"),
    Command(32787, "OUT\t Shift+O"),
    Command(32788, "STALL\t Shift+L"),
    Command(32789, "NYET\t Shift+Y"),
    Command(32790, "NAK\t Shift+N"),
    Command(32791, "ACK\t Shift+A"),
    Command(32792, "PRE/ERR\t Shift+P"),
    Command(32793, "PING\t Shift+G"),
    Command(32794, "SPLIT\t Shift+X"),
    Command(32795, "Reserved (0)\t Shift+R"),
    Command(32796, "DATAx\t Shift+D"),
    kEnd,
    // Bus conditions and bus speeds.
    Submenu("&Bus Conditions"),
    Command(32942, "Keep &Alive\t Shift+5"),
    Command(32943, "&Reset\t Shift+T"),
    Command(32944, "&Suspend\t Shift+U"),
    Command(32945, "Resu&me\t Shift+6"),
    Command(32946, "&Chirp\t Shift+C"),
    Command(32947, "SE&1\t Shift+7"),
    Command(32948, "SE&0\t Shift+Z"),
    Command(32949, "FS &J on HS\t Shift+J"),
    Command(32950, "FS &K on HS\t Shift+K"),
    Command(32951, "&Low Speed"),
    Command(32952, "&Full Speed"),
    Command(32953, "&High Speed"),
    Command(32954, "&VBus Voltage Change\t Shift+V"),
    kEnd,
    // On-The-Go protocols and hosts.
    Submenu("&OTG"),
    Command(32955, "H&NP\t Shift+H"),
    Command(32956, "SR&P\t Shift+Q"),
    kSeparator,
    Command(32970, "Host : &A\t Ctrl+Shift+A"),
    Command(32971, "Host : &B\t Ctrl+Shift+B"),
    kEnd,
    Submenu("&Channel"),
    Command(32972, "&0\t Ctrl+Shift+0"),
    Command(32973, "&1\t Ctrl+Shift+1"),
    kEnd,
    kSeparator,
    // Errors.
    Submenu("&Specific Errors"),
    Command(32809, "&PID"),
    Command(32810, "CRC&5"),
    Command(32811, "CRC&16"),
    Command(32812, "Packet &Length"),
    Command(32813, "&Stuff Bits"),
    Command(32814, "E&OP"),
    Command(32815, "&Babble Start"),
    Command(32816, "B&abble End (LOA)"),
    Command(32817, "&Frame Length"),
    Command(32818, "&Turnaround/Timeout"),
    Command(32819, "Data To&ggle"),
    Command(32820, "Mic&roFrame"),
    Command(32821, "Analy&zer (Internal)"),
    Command(32822, "&Incomplete Last Byte"),
    Command(32823, "O&n-The-Go Error"),
    kEnd,
    Command(32824, "ANY &Error\t Shift+E"),
    kSeparator,
    // The values the trace holds.
    Dynamic(32883, "&Data Length"),
    Dynamic(32917, "&Addr && Endp"),
    Dynamic(33100, "Split &HubAddr && Port"),
    kEnd,
    Command(9011, "Find &Next \tF3"),
    kSeparator,
    Command(9090, "Go to &Trigger"),
};

constexpr std::array kViewMenu = {
    kSeparator,
    Command(32772, "Hide SO&F's\tCtrl+Shift+S"),
    Command(32773, "Hide &Chirps\tCtrl+Shift+C"),
    Command(32774, "Hide NA&K's\tCtrl+Shift+N"),
    Command(33000, "Hide &Devices..."),
    kSeparator,
    Command(33138, "Refres&h Decoding"),
};

// The nearest frame among the widget's ancestors: the view's child frame.
platform::FrameWnd* FrameOf(QWidget* widget) {
  for (QWidget* w = widget != nullptr ? widget->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (auto* frame = dynamic_cast<platform::FrameWnd*>(w)) return frame;
  }
  return nullptr;
}

void InstallShortcuts(CUsbTraceView& view, std::span<const UsbMenuEntry> entries) {
  for (const UsbMenuEntry& entry : entries) {
    if (entry.kind != Kind::kCommand) continue;
    const std::string key = UsbMenuKeyOf(entry.text);
    if (key.empty()) continue;
    auto* action = new QAction(&view);
    action->setShortcut(QKeySequence::fromString(platform::ToQString(key)));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    view.addAction(action);
    const std::uint32_t id = entry.id;
    QObject::connect(action, &QAction::triggered, &view, [&view, id] {
      // As a key of a disabled menu item does nothing, a key whose command
      // the update rules disable does nothing.
      if (platform::FrameWnd* frame = FrameOf(&view)) {
        if (frame->QueryCommandState(id).enabled) frame->OnCommand(id);
        return;
      }
      platform::CmdUI state(id);
      if (!view.CommandTarget::OnCmdMsg(id, &state) || state.enabled) view.CommandTarget::OnCmdMsg(id, nullptr);
    });
  }
}

}  // namespace

std::span<const UsbMenuEntry> UsbSearchMenuEntries() { return kSearchMenu; }

std::span<const UsbMenuEntry> UsbViewMenuEntries() { return kViewMenu; }

std::string UsbMenuKeyOf(const char* text) {
  const char* tab = std::strchr(text, '\t');
  if (tab == nullptr) return {};
  std::string key(tab + 1);
  const std::size_t first = key.find_first_not_of(' ');
  const std::size_t last = key.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
}

void InstallUsbTraceViewShortcuts(CUsbTraceView& view) {
  InstallShortcuts(view, UsbSearchMenuEntries());
  InstallShortcuts(view, UsbViewMenuEntries());
}
