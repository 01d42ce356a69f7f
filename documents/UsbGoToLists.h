// The go-to lists of a USB document: the values that the "&Data Length",
// "&Addr && Endp" and "Split &HubAddr && Port" menus of the Search menu's
// Go to submenu offer, taken from the document's USB error index the first
// time a menu shows after the trace is decoded, and the value behind each
// menu command. User-interface thread (the error index is read only once
// the levels it is filled from are complete).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "documents/CommandIds.h"

class CUsbErrorIndex;

// The menu a document fills with items (the window side adapts a popup
// menu to it).
class CMenuRef {
 public:
  virtual ~CMenuRef() = default;
  // Appends a command item; a disabled item stays grey whatever the
  // command's update rule says.
  virtual void AppendItem(std::uint32_t id, const std::string& text, bool enabled) = 0;
  // Whether the trace view the menu opens for shows the transfer level.
  virtual bool ViewShowsTransfers() const = 0;
};

// The list box a document fills with address-and-endpoint or hub-and-port
// entries (the hiding and search dialogs adapt their list boxes to it).
class CListBoxRef {
 public:
  virtual ~CListBoxRef() = default;
  // Adds an item with its 32-bit value as the item data.
  virtual void AddString(const std::string& text, std::uint32_t data) = 0;
};

// The address-and-endpoint entries of the index in list-box form: one for
// an endpoint seen with SETUP, else one for its IN and one for its OUT (or
// PING) traffic, each with its packed value. hostColumn: the trace tells
// the two dual-role devices apart.
void FillAddrEndpListBox(CListBoxRef& list, const CUsbErrorIndex& index, bool hostColumn);
// One item per hub-and-port entry of the index.
void FillSplitPortListBox(CListBoxRef& list, const CUsbErrorIndex& index);

class UsbGoToLists {
 public:
  static constexpr int kItems = 20;
  // First item, "&More..." and the grey "None" of each menu; the first
  // item's id names the menu to FillMenu.
  static constexpr std::uint32_t kDataLengthFirst = kCmdGoToDataLengthFirst,
                                 kDataLengthMore = kCmdGoToDataLengthMore, kDataLengthNone = kCmdGoToDataLengthNone;
  static constexpr std::uint32_t kAddrEndpFirst = kCmdGoToAddrEndpFirst,
                                 kAddrEndpMore = kCmdGoToAddrEndpMore, kAddrEndpNone = kCmdGoToAddrEndpNone;
  static constexpr std::uint32_t kHubPortFirst = kCmdGoToHubPortFirst,
                                 kHubPortMore = kCmdGoToHubPortMore, kHubPortNone = kCmdGoToHubPortNone;

  // What the document knows when a menu opens.
  struct Source {
    const CUsbErrorIndex* index = nullptr;
    bool indexComplete = false;      // the packets are indexed (their lengths, endpoints, hubs known)
    bool transfersComplete = false;  // the transfer level is built (its lengths known)
    bool hostColumn = false;         // the trace tells the two dual-role devices apart
  };

  UsbGoToLists() { Reset(); }

  // Every list empty and to be filled again.
  void Reset();
  // Appends the items of the menu whose first item id is given, then
  // "&More..." (or the grey "None" when the menu has no item); another id
  // appends nothing.
  void FillMenu(CMenuRef& menu, std::uint32_t firstId, const Source& source);

  // The value behind a menu command (0 outside the list).
  std::int32_t DataLengthFor(std::uint32_t id) const;
  std::int32_t TransferLengthFor(std::uint32_t id) const;
  // The packed address-and-endpoint value: bits 0-7 address, 8-12
  // endpoint, 13-15 kind (4 SETUP, 3 IN, 2 OUT), 16 SETUP seen, 17 IN seen,
  // 18-19 OUT and PING seen, 22 the On-The-Go host.
  std::uint32_t AddrEndpFor(std::uint32_t id) const;
  // The packed hub value: bits 0-7 hub address, 8-15 port.
  std::uint32_t HubPortFor(std::uint32_t id) const;

 private:
  int FillLengths(CMenuRef& menu, std::array<std::int32_t, kItems>& list, bool& filled, const Source& source,
                  bool transfers);
  int FillAddrEndp(CMenuRef& menu, const Source& source);
  int FillHubPorts(CMenuRef& menu, const Source& source);

 private:  // state
  std::array<std::int32_t, kItems> dataLengths_{};      // -1: free
  std::array<std::int32_t, kItems> transferLengths_{};  // -1: free
  std::array<std::uint32_t, kItems> addrEndp_{};        // address 255: free
  std::array<std::uint32_t, kItems> hubPorts_{};        // port 255: free
  bool dataLengthsFilled_ = false;
  bool transferLengthsFilled_ = false;
  bool addrEndpFilled_ = false;
  bool hubPortsFilled_ = false;
};
