// The row of a decoded transaction or transfer in the older trace view's
// text export: its number, then the cells of the item (speed, token PID,
// address and endpoint, completeness, the device request or the data, the
// handshake; for transfers the kind and direction and the bytes moved).
// Requests and endpoint data are shown raw (no decoding definitions are
// consulted). User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "legacy/view/CViewLine.h"

namespace legacy {

class CDecodedItemList;

class CItemViewLine : public CViewLine {
 public:
  // list: the document's transaction or transfer list; index: the item.
  CItemViewLine(const CScrutanelDoc& doc, const CDecodedItemList& list, std::size_t index);
  std::int64_t GetNumber() const override { return static_cast<std::int64_t>(index_); }
  void BuildCells() override;

  // The reason text of an incomplete transaction ("Transaction is not
  // complete: " and why); false when the transaction is complete by kind
  // (isochronous with data).
  static bool IncompleteReason(const CScrutanelDoc& doc, const CDecodedItemList& transactions, std::size_t index,
                               std::string& text);

 protected:
  void DrawPrefix(platform::Dc&, platform::Point&, bool) override {}

 private:
  void BuildTransactionCells();
  void BuildTransferCells();
  // The stored record of a packet (empty when it cannot be read).
  std::vector<std::uint8_t> Record(std::uint32_t packet) const;
  void AddRequestCells(const std::uint8_t* request, bool withDirection, bool withLength);

  const CScrutanelDoc& doc_;
  const CDecodedItemList& list_;
  std::size_t index_;
};

}  // namespace legacy
