// The menu entries through which a user reaches the USB trace view's
// commands: the Search menu with its Go to family and Find Next, and the
// quick hiding entries of the View menu, in the order they are shown, with
// their menu texts and keys. The main frame builds its menus from these
// tables; the view takes their keys as its own shortcuts, which act only
// while the view has the keyboard focus, so that keys typed in other
// windows (editors, dialogs, bars) are never taken as its commands.
// User-interface thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class CUsbTraceView;

struct UsbMenuEntry {
  enum class Kind {
    kCommand,    // a command item: id and text ("text\tkey")
    kSeparator,
    kSubmenu,    // a submenu: its title; its entries follow up to kEnd
    kEnd,        // the end of the submenu opened last
    kDynamic,    // a submenu whose items the active document gives when it
                 // opens: its title, id = the first item's command id
  };
  Kind kind;
  std::uint32_t id;
  const char* text;
};

// The "&Search" menu.
std::span<const UsbMenuEntry> UsbSearchMenuEntries();
// The entries the View menu takes for the USB trace view.
std::span<const UsbMenuEntry> UsbViewMenuEntries();

// The key of a menu text ("MDATA\t Shift+M" -> "Shift+M"); empty without one.
std::string UsbMenuKeyOf(const char* text);

// Gives the view one action per keyed command of the two menus, live only
// while the view or a child of it has the keyboard focus. A key runs its
// command through the view's child frame (view, child frame, document,
// main frame, application) when the command's update rule enables it.
void InstallUsbTraceViewShortcuts(CUsbTraceView& view);
