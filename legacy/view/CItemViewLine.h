// The row of a decoded transaction or transfer: the cells of the item
// (speed, token PID, address and endpoint, completeness, the device request
// or the data, the handshake; for transfers the kind and direction, the
// request and its data decoded by the definition files, or the bytes
// moved), then the time to the next item's row. CItemViewLine is the row of
// the text export (numbered by item); CItemRowLine is the row the trace
// view shows at the item's first packet. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "legacy/view/CViewLine.h"

namespace legacy {

class CDecodedItemList;

// Appends the cells of an item's row to row; nextItemPacket: the first
// packet of the item on the next row, -1 when the next row is none or not
// an item row (no relative time then).
struct ItemRowCells {
  int pidNibble = 0, address = 0, endpoint = 0;
  void Build(CViewLine& row, const CScrutanelDoc& doc, const CDecodedItemList& list, std::size_t index,
             std::int64_t nextItemPacket);

 private:
  void Transaction(CViewLine& row, const CScrutanelDoc& doc, const CDecodedItemList& list, std::size_t index);
  void Transfer(CViewLine& row, const CScrutanelDoc& doc, const CDecodedItemList& list, std::size_t index);
};

// The number of a decoded list's first item on the secondary channel (0
// when none, or on a trace of one channel): the rows count the secondary
// channel's items from it.
int FirstSecondaryItemOf(const CScrutanelDoc& doc, const CDecodedItemList& list);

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
  // The data of a transfer as the row decodes it: the payload of each
  // counted data packet in normal bit order (a control transfer's setup
  // stage left out).
  static std::vector<std::uint8_t> CollectData(const CScrutanelDoc& doc, const CDecodedItemList& transfers,
                                               std::size_t index);
  // (length, times) of the data lengths of a transfer's transactions, in
  // first-seen order.
  static std::vector<std::pair<int, int>> LengthHistogram(const CScrutanelDoc& doc, const CDecodedItemList& transfers,
                                                          std::size_t index);

 protected:
  void DrawPrefix(platform::Dc&, platform::Point&, bool) override {}

 private:
  const CScrutanelDoc& doc_;
  const CDecodedItemList& list_;
  std::size_t index_;
};

// A transaction or transfer row of the trace view, standing at the item's
// first packet (its number is that packet's).
class CItemRowLine : public CPacketViewLine {
 public:
  CItemRowLine(const CScrutanelDoc& doc, std::int64_t packet, std::uint8_t viewFlags, const CDecodedItemList& list,
               std::size_t index, std::int64_t nextItemPacket);
  void BuildCells() override;
  // An item row has no packet CRCs or length of its own to check.
  bool IsTokenCrcBad() const override { return false; }
  bool IsDataCrcBad() const override { return false; }
  bool IsCrcBad() const override { return false; }
  bool IsLengthIllegal() const override { return false; }
  const CDecodedItemList& List() const { return list_; }
  std::size_t Index() const { return index_; }

 private:
  const CScrutanelDoc& doc_;
  const CDecodedItemList& list_;
  std::size_t index_;
  std::int64_t nextItemPacket_;
};

}  // namespace legacy
