/*
 * Fills menus with the lengths, device endpoints and hub ports found by the error index, and turns
 * a chosen command id back into its value. FillMenu picks the list by the menu's first id; each
 * list is copied from the index once, when the index is complete, and kept until Reset. An entry's
 * slot is its command id minus the list's first id, which is what the lookup methods rely on. The
 * two list box functions work straight from the index and keep nothing.
 */
#include "documents/UsbGoToLists.h"

#include "documents/CUsbErrorIndex.h"
#include "trace/UsbNameTables.h"

#include <vector>

namespace {

// Marks an unused slot. USB device addresses have seven bits, so no real one reaches 255.
constexpr std::uint32_t kFreeAddress = 255;
constexpr std::uint32_t kFreePort = 255;
constexpr std::uint32_t kHostBit = 1u << 22;
constexpr std::uint32_t kOutOrPingSeen = CUsbErrorIndex::kOutSeen | CUsbErrorIndex::kPingSeen;
constexpr char kMore[] = "&More...";
constexpr char kNone[] = "None";

// The list entry of an endpoint seen with one kind of token: the endpoint
// with its kind in bits 13-15 and the tokens seen.
std::uint32_t ListEntry(std::uint32_t indexEntry, int kind, std::uint32_t seen) {
  // Address 5, endpoint 2 and a kind of 3 give 5 | (0x62 << 8) = 0x6205, to which the seen bits
  // and the host bit are added. Other bits of the index entry are dropped.
  const std::uint32_t address = indexEntry & 0xFF;
  const std::uint32_t endpoint = (indexEntry >> 8) & 0x1F;
  return address | ((endpoint | (static_cast<std::uint32_t>(kind) << 5)) << 8) | seen | (indexEntry & kHostBit);
}

}  // namespace

// Puts back the markers at which the fill methods stop and clears the flags. A list once filled is
// not refreshed until this runs, so call it whenever the index is replaced or rebuilt.
void UsbGoToLists::Reset() {
  dataLengths_.fill(-1);
  transferLengths_.fill(-1);
  addrEndp_.fill(kFreeAddress | (0x3Fu << 8));
  hubPorts_.fill(kFreeAddress | (kFreePort << 8));
  dataLengthsFilled_ = transferLengthsFilled_ = addrEndpFilled_ = hubPortsFilled_ = false;
}

void UsbGoToLists::FillMenu(CMenuRef& menu, std::uint32_t firstId, const Source& source) {
  int items = 0;
  std::uint32_t more = 0, none = 0;
  switch (firstId) {
    case kDataLengthFirst:
      // Both length lists use the same command ids, so the caller has to pick DataLengthFor or
      // TransferLengthFor by what the view shows.
      if (menu.ViewShowsTransfers()) {
        items = FillLengths(menu, transferLengths_, transferLengthsFilled_, source, true);
      } else {
        items = FillLengths(menu, dataLengths_, dataLengthsFilled_, source, false);
      }
      more = kDataLengthMore;
      none = kDataLengthNone;
      break;
    case kAddrEndpFirst:
      items = FillAddrEndp(menu, source);
      more = kAddrEndpMore;
      none = kAddrEndpNone;
      break;
    case kHubPortFirst:
      items = FillHubPorts(menu, source);
      more = kHubPortMore;
      none = kHubPortNone;
      break;
    default: return;
  }
  // A list whose index is not complete yet also counts 0 items, so the menu shows None until then.
  if (items > 0) {
    menu.AppendItem(more, kMore, true);
  } else {
    menu.AppendItem(none, kNone, false);
  }
}

int UsbGoToLists::FillLengths(CMenuRef& menu, std::array<std::int32_t, kItems>& list, bool& filled,
                              const Source& source, bool transfers) {
  // Taken from the index once the lengths are all known; until then the
  // menu offers none and asks again next time.
  if (!filled && source.index != nullptr && (transfers ? source.transfersComplete : source.indexComplete)) {
    list.fill(-1);
    const std::vector<std::int32_t>& lengths =
        transfers ? source.index->GetTransferLengthList() : source.index->GetDataLengthList();
    // Lengths beyond the menu's slots are left out.
    for (std::size_t i = 0; i < lengths.size() && i < list.size(); ++i) list[i] = lengths[i];
    // Set even if the index had no lengths, so an empty list is final too.
    filled = true;
  }
  if (!filled) return 0;
  int items = 0;
  // Stops at -1 and not at 0, because 0 is a length that can be listed.
  for (; items < kItems && list[static_cast<std::size_t>(items)] != -1; ++items) {
    menu.AppendItem(kDataLengthFirst + static_cast<std::uint32_t>(items),
                    std::to_string(list[static_cast<std::size_t>(items)]), true);
  }
  return items;
}

int UsbGoToLists::FillAddrEndp(CMenuRef& menu, const Source& source) {
  if (!addrEndpFilled_ && source.index != nullptr && source.indexComplete) {
    addrEndp_.fill(kFreeAddress | (0x3Fu << 8));
    std::size_t n = 0;
    // An endpoint seen with SETUP is one control entry; otherwise one entry
    // for its IN and one for its OUT (or PING) traffic.
    for (std::uint32_t e : source.index->GetAddrEndpList()) {
      if (n >= addrEndp_.size()) break;
      if (e & CUsbErrorIndex::kSetupSeen) {
        addrEndp_[n++] = ListEntry(e, CUsbErrorIndex::kKindControl, CUsbErrorIndex::kSetupSeen);
        continue;
      }
      if (e & CUsbErrorIndex::kInSeen) addrEndp_[n++] = ListEntry(e, CUsbErrorIndex::kKindIn, CUsbErrorIndex::kInSeen);
      // An endpoint with both IN and OUT traffic takes two slots, and its IN entry may just have
      // used the last one, so the room is checked again.
      if (n < addrEndp_.size() && (e & kOutOrPingSeen) != 0) {
        addrEndp_[n++] = ListEntry(e, CUsbErrorIndex::kKindOut, e & kOutOrPingSeen);
      }
    }
    addrEndpFilled_ = true;
  }
  if (!addrEndpFilled_) return 0;
  int items = 0;
  for (; items < kItems; ++items) {
    const std::uint32_t entry = addrEndp_[static_cast<std::size_t>(items)];
    if ((entry & 0xFF) == kFreeAddress) break;
    // The kind is worked out from the seen bits, in the same order of precedence as when the entry
    // was stored. Each stored entry has one of them, so the starting value is only a fallback.
    int kind = 1;
    if (entry & CUsbErrorIndex::kSetupSeen) {
      kind = CUsbErrorIndex::kKindControl;
    } else if (entry & CUsbErrorIndex::kInSeen) {
      kind = CUsbErrorIndex::kKindIn;
    } else if (entry & kOutOrPingSeen) {
      kind = CUsbErrorIndex::kKindOut;
    }
    // 0 already stands for a clear host bit, so -1 is passed when there is no host column.
    const int host = source.hostColumn ? ((entry & kHostBit) != 0 ? 1 : 0) : -1;
    menu.AppendItem(kAddrEndpFirst + static_cast<std::uint32_t>(items),
                    FormatDeviceLabel(static_cast<int>(entry & 0xFF), static_cast<int>((entry >> 8) & 0x1F), kind,
                                      host, true),
                    true);
  }
  return items;
}

int UsbGoToLists::FillHubPorts(CMenuRef& menu, const Source& source) {
  if (!hubPortsFilled_ && source.index != nullptr && source.indexComplete) {
    hubPorts_.fill(kFreeAddress | (kFreePort << 8));
    std::size_t n = 0;
    for (std::uint32_t e : source.index->GetHubPortList()) {
      if (n >= hubPorts_.size()) break;
      // Keeps the hub address in the low byte and the port in the next; the index's higher bits
      // are dropped.
      hubPorts_[n++] = e & 0xFFFF;
    }
    hubPortsFilled_ = true;
  }
  if (!hubPortsFilled_) return 0;
  int items = 0;
  for (; items < kItems; ++items) {
    const std::uint32_t entry = hubPorts_[static_cast<std::size_t>(items)];
    // The end of this list is told by the port, whereas the endpoint list goes by the address.
    if (((entry >> 8) & 0xFF) == kFreePort) break;
    menu.AppendItem(kHubPortFirst + static_cast<std::uint32_t>(items),
                    FormatEndpointLabel(static_cast<int>(entry & 0xFF), static_cast<int>((entry >> 8) & 0xFF)), true);
  }
  return items;
}

// An id outside the menu's range gives 0; an id in range whose slot is unused gives the marker -1.
std::int32_t UsbGoToLists::DataLengthFor(std::uint32_t id) const {
  return id >= kDataLengthFirst && id < kDataLengthFirst + kItems ? dataLengths_[id - kDataLengthFirst] : 0;
}

std::int32_t UsbGoToLists::TransferLengthFor(std::uint32_t id) const {
  return id >= kDataLengthFirst && id < kDataLengthFirst + kItems ? transferLengths_[id - kDataLengthFirst] : 0;
}

// The value has the layout of ListEntry. An unused slot gives 0x3FFF, whose low byte is the free
// address 255.
std::uint32_t UsbGoToLists::AddrEndpFor(std::uint32_t id) const {
  return id >= kAddrEndpFirst && id < kAddrEndpFirst + kItems ? addrEndp_[id - kAddrEndpFirst] : 0;
}

// Address in bits 0-7 and port in bits 8-15; an unused slot gives 0xFFFF.
std::uint32_t UsbGoToLists::HubPortFor(std::uint32_t id) const {
  return id >= kHubPortFirst && id < kHubPortFirst + kItems ? hubPorts_[id - kHubPortFirst] : 0;
}

// Splits endpoints by the same rules as the menu, but without its item limit and without checking
// that the index is complete. Each row carries its ListEntry value as item data, so a selection
// can be read back without parsing the label.
void FillAddrEndpListBox(CListBoxRef& list, const CUsbErrorIndex& index, bool hostColumn) {
  auto add = [&](std::uint32_t entry, int kind) {
    const int host = hostColumn ? ((entry & kHostBit) != 0 ? 1 : 0) : -1;
    list.AddString(FormatDeviceLabel(static_cast<int>(entry & 0xFF), static_cast<int>((entry >> 8) & 0x1F), kind,
                                     host, false),
                   entry);
  };
  for (std::uint32_t e : index.GetAddrEndpList()) {
    if (e & CUsbErrorIndex::kSetupSeen) {
      add(ListEntry(e, CUsbErrorIndex::kKindControl, CUsbErrorIndex::kSetupSeen), CUsbErrorIndex::kKindControl);
      continue;
    }
    if (e & CUsbErrorIndex::kInSeen)
      add(ListEntry(e, CUsbErrorIndex::kKindIn, CUsbErrorIndex::kInSeen), CUsbErrorIndex::kKindIn);
    if (e & kOutOrPingSeen) add(ListEntry(e, CUsbErrorIndex::kKindOut, e & kOutOrPingSeen), CUsbErrorIndex::kKindOut);
  }
}

// The item data has the same layout as the value HubPortFor returns, so both can be handled alike.
void FillSplitPortListBox(CListBoxRef& list, const CUsbErrorIndex& index) {
  for (std::uint32_t e : index.GetHubPortList())
    list.AddString(FormatEndpointLabel(static_cast<int>(e & 0xFF), static_cast<int>((e >> 8) & 0xFF)), e & 0xFFFF);
}
