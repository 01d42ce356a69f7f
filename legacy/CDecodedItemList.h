// The decoded levels of a trace: transactions grouped from the packets and
// transfers grouped from the transactions, with the saved block form kept
// in the trace file. One thread (the user-interface thread).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/File.h"

namespace legacy {

class CScrutanelDoc;

// One transaction (kind 1) or transfer (kind 2). Sub-item values: bits
// 0-23 a packet number (transaction) or a transaction index (transfer),
// bits 24-31 flags.
struct CDecodedItem {
  int kind = 1;
  int index = 0;
  std::uint8_t address = 255;
  std::uint8_t endpoint = 255;  // transactions: number, phase or boundary marks, type
  std::uint8_t flags = 0;
  std::uint8_t type = 0;        // transfers: USB type, bit 7 device to host
  std::int32_t byteCount = 0;   // transfers
  std::vector<std::uint32_t> values;

  int TokenKind() const { return flags & 3; }  // 1 SETUP, 2 IN, 3 OUT
  int DataLength() const;
  bool HasData() const;
  bool HasAck() const { return (flags & 0x70) == 0x10; }
};

class CDecodedItemList {
 public:
  CDecodedItemList(CScrutanelDoc& doc, CDecodedItemList* lower) : doc_(doc), lower_(lower) {}

  // Decodes level 1 from the document's packets or level 2 from the lower
  // list; returns 1 for transactions, the transfer count for transfers.
  int Decode(int kind);
  // Reads a saved block at offset; false (list empty) when there is none.
  bool Load(platform::File& file, std::uint64_t offset, bool keepHidden, const std::uint8_t* marks);
  // Writes the list as a saved block at offset and patches the header
  // quadlet of its kind; returns the block size in words.
  int Save(platform::File& file, std::uint64_t offset);

  int Kind() const { return kind_; }
  // File offset just after the block last loaded or saved.
  std::uint64_t BlockEnd() const { return blockEnd_; }
  std::size_t Count() const { return items_.size(); }
  const CDecodedItem& Item(std::size_t i) const { return items_[i]; }
  // First packet of an item (a transfer: of its first transaction).
  std::int64_t FirstPacket(std::size_t i) const;
  // Packets of an item, in order.
  std::vector<std::uint32_t> Packets(std::size_t i) const;

 private:
  void AddPacket(CDecodedItem& t, std::uint32_t packet, const std::uint8_t* record, int payload);
  void CloseTransaction(CDecodedItem& t, int lastDataPid);
  bool AddTransaction(CDecodedItem& x, const CDecodedItem& t, bool appending);

  CScrutanelDoc& doc_;
  CDecodedItemList* lower_;
  int kind_ = 0;
  std::vector<CDecodedItem> items_;
  std::vector<std::int32_t> remap_;
  std::uint64_t blockEnd_ = 0;
};

}  // namespace legacy
