/*
 * Turns a token of the trace into decode menu entries and puts menu lines into Qt menus.
 * AppendDecodeMenu has the document collect the token's address and setup bytes, asks the
 * program's definitions for matching decoders and passes the result through FlattenDecodeMenu,
 * which converts it to MenuItem lines. FillMenu is a separate step that a caller runs on finished
 * lines.
 */
#include "legacy/view/DecodeMenus.h"

#include <QMenu>

#include "legacy/CScrutanelDoc.h"
#include "trace/UsbCrc.h"

namespace legacy {

// Appends to menu without clearing it. A pop-up gets command 0 and its children by recursion; an
// item whose popup list is empty counts as a plain command.
void FlattenDecodeMenu(const std::vector<DravoMenuItem>& items, std::vector<MenuItem>& menu) {
  for (const DravoMenuItem& item : items) {
    if (item.IsSeparator()) {
      menu.push_back({"", 0, false, false, true});
    } else if (!item.popup.empty()) {
      MenuItem popup{item.text, 0, item.grayed};
      FlattenDecodeMenu(item.popup, popup.popup);
      menu.push_back(std::move(popup));
    } else {
      menu.push_back({item.text, item.id, item.grayed});
    }
  }
}

void FillMenu(QMenu& menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.separator) {
      menu.addSeparator();
    } else if (!item.popup.empty()) {
      QMenu* sub = menu.addMenu(QString::fromStdString(item.text));
      sub->setEnabled(!item.grayed);
      FillMenu(*sub, item.popup);
    } else {
      QAction* action = menu.addAction(QString::fromStdString(item.text));
      action->setData(item.command);
      action->setEnabled(!item.grayed);
      // Only checked lines are made checkable, because Qt toggles a checkable action when it is
      // chosen.
      action->setCheckable(item.checked);
      action->setChecked(item.checked);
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
  // The bytes hold the token's bits in bus order, lowest bit of each field first, so both fields
  // need reversing. The endpoint's lowest bit ends the first byte and its other three start the
  // second; the mask 0x0E drops the CRC bit that came along in the nibble. Address 5, endpoint 2
  // arrives as 0xA0 and 0x80 (plus CRC): 0xA0 reversed is 5, and the nibble 1000 reversed is 1,
  // doubled to 2.
  const std::uint8_t address = ReverseByteBits(token.addressBytes[0]) & 0x7F;
  const std::uint8_t endpoint = static_cast<std::uint8_t>(
      ((ReverseBits(token.addressBytes[1] >> 4, 4) * 2) & 0x0E) | (token.addressBytes[0] & 1));
  std::vector<DravoMenuItem> items;
  if (tokenPid == 0xB4) {
    // Bits 5 and 6 of the first setup byte select the request type: 0xA1 gives 1, a class request.
    definitions->AppendRequestDecodeMenu(items, (token.setupBytes[0] >> 5) & 3,
                                         CDravoDefinitions::RequestProbe(address, token.setupBytes), doc.associations);
  } else {
    // Endpoint 0 (the default control pipe) offers no endpoint decoding.
    if (endpoint == 0) return;
    definitions->AppendEndpointDecodeMenu(items, tokenPid,
                                          CDravoDefinitions::EndpointProbe(address, endpoint, tokenPid == 0x96),
                                          doc.associations);
  }
  FlattenDecodeMenu(items, menu);
}

}  // namespace legacy
