#include "legacy/view/DecodeMenus.h"

#include "legacy/CScrutanelDoc.h"
#include "trace/UsbCrc.h"

namespace legacy {

void FlattenDecodeMenu(const std::vector<DravoMenuItem>& items, std::vector<MenuItem>& menu) {
  for (const DravoMenuItem& item : items) {
    if (item.IsSeparator()) {
      menu.push_back({"", 0, false, false, true});
    } else if (!item.popup.empty()) {
      menu.push_back({item.text, kCmdMenuTitle, true});
      for (const DravoMenuItem& sub : item.popup) menu.push_back({"    " + sub.text, sub.id, sub.grayed});
    } else {
      // The association sheet is not part of this program yet: its item
      // shows grey rather than doing nothing.
      const bool grey = item.grayed || item.id == kCmdRequestRecipients;
      menu.push_back({item.text, item.id, grey});
    }
  }
}

void AppendDecodeMenu(std::vector<MenuItem>& menu, CScrutanelDoc& doc, std::int64_t packet, std::uint8_t tokenPid) {
  CDravoDefinitions* definitions = DravoDefinitions();
  if (!definitions || packet < 0 || static_cast<std::uint64_t>(packet) >= doc.GetPacketCount()) return;
  EndpointDataRequest token;
  token.startPacket = static_cast<std::uint32_t>(packet);
  token.mode = 1;
  token.tokenPid = tokenPid;
  doc.CollectEndpointData(token);
  const std::uint8_t address = ReverseByteBits(token.addressBytes[0]) & 0x7F;
  const std::uint8_t endpoint = static_cast<std::uint8_t>(
      ((ReverseBits(token.addressBytes[1] >> 4, 4) * 2) & 0x0E) | (token.addressBytes[0] & 1));
  std::vector<DravoMenuItem> items;
  if (tokenPid == 0xB4) {
    definitions->AppendRequestDecodeMenu(items, (token.setupBytes[0] >> 5) & 3,
                                         CDravoDefinitions::RequestProbe(address, token.setupBytes), doc.associations);
  } else {
    definitions->AppendEndpointDecodeMenu(items, tokenPid,
                                          CDravoDefinitions::EndpointProbe(address, endpoint, tokenPid == 0x96),
                                          doc.associations);
  }
  FlattenDecodeMenu(items, menu);
}

}  // namespace legacy
