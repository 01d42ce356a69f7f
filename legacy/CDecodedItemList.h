// The decoded levels of a trace: transactions grouped from the packets and
// transfers grouped from the transactions, with the saved block form kept
// in the trace file. The items live in an arena of reserved address space
// committed page by page (128 MB per list). One thread (the user-interface
// thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/File.h"

namespace legacy {

class CScrutanelDoc;

class CDecodedItemList;
struct CDecodedItem;

// The position of a row in a trace: a packet row (kind 0), or the row of a
// transaction (1) or transfer (2); top is the decoded item whose rows are
// being walked (null outside one).
struct CItemRef {
  int kind = 0;
  std::int64_t packet = -1;            // kind 0
  const CDecodedItem* item = nullptr;  // kinds 1 and 2
  const CDecodedItem* top = nullptr;

  static CItemRef Packet(std::int64_t number, const CDecodedItem* top) { return {0, number, nullptr, top}; }
  static CItemRef Of(const CDecodedItem& item, const CDecodedItem* top);
  // The item's first packet (kinds 1 and 2), the packet itself (kind 0).
  std::int64_t GetFirstPacket() const;
  bool operator==(const CItemRef& o) const {
    return kind == o.kind && top == o.top && (kind == 0 ? packet == o.packet : item == o.item);
  }
};

// The sub-item values of a decoded item, kept in its list's arena (a
// transaction's right behind it). Read-only outside the list that fills it.
class ItemValues {
 public:
  const std::uint32_t* begin() const { return data_; }
  const std::uint32_t* end() const { return data_ + size_; }
  const std::uint32_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint32_t operator[](std::size_t i) const { return data_[i]; }
  std::uint32_t front() const { return data_[0]; }
  std::uint32_t back() const { return data_[size_ - 1]; }

 private:
  friend class CDecodedItemList;
  std::uint32_t* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

// One transaction (kind 1) or transfer (kind 2). Sub-item values: bits
// 0-23 a packet number (transaction) or a transaction index (transfer),
// bits 24-31 flags.
struct CDecodedItem {
  int kind = 1;
  int index = 0;
  const CDecodedItemList* list = nullptr;  // the owning list
  std::uint8_t address = 255;
  std::uint8_t endpoint = 255;  // transactions: number, phase or boundary marks, type
  std::uint8_t flags = 0;
  std::uint8_t type = 0;        // transfers: USB type, bit 7 device to host
  std::int32_t byteCount = 0;   // transfers
  ItemValues values;

  int TokenKind() const { return flags & 3; }  // 1 SETUP, 2 IN, 3 OUT
  bool HasToken() const { return TokenKind() != 0; }
  int DataLength() const;
  bool HasData() const;
  bool HasHandshake() const;
  std::int64_t FirstDataPacket() const;
  // A handshake was taken and it was an ACK (flags bits 4-6 exactly 001).
  bool HasAck() const { return (flags & 0x70) == 0x10; }
  bool IsDeviceToHost() const { return kind == 2 ? (type & 0x80) != 0 : TokenKind() == 2; }

  // Bits 0-23 of value i; -1 when there is none.
  std::int64_t GetSubItem(std::size_t i) const { return i < values.size() ? values[i] & 0xFFFFFF : -1; }
  std::int64_t GetFirstPacket() const;
  // A transaction: one of its values is the packet; a transfer: one of its
  // transactions holds it.
  bool HoldsPacket(std::int64_t packet) const;
  // The item's number in the block it was loaded from (its index when the
  // list was decoded).
  int SavedNumber() const;

  // Rows of the item under the view marks (one byte per packet; null: all
  // expanded): its own row and, unless collapsed, a transaction's packets or
  // a transfer's transactions each followed by its own rows.
  bool IsCollapsed(const std::uint8_t* marks) const;
  // Collapses an expanded item or expands a collapsed one (a transfer with
  // its transactions); the hidden bit follows the collapse bits.
  void ToggleCollapsed(std::uint8_t* marks, std::size_t markCount) const;
  int CountRows(const std::uint8_t* marks) const;
  CItemRef ItemPosition() const { return CItemRef::Of(*this, this); }
  // Steps pos to the next (previous) row of this item; false at the last
  // (first) row.
  bool NextRow(CItemRef& pos, const std::uint8_t* marks) const;
  bool PrevRow(CItemRef& pos, const std::uint8_t* marks) const;
  void LastRow(CItemRef& pos, const std::uint8_t* marks) const;
  CItemRef RowAt(int n, const std::uint8_t* marks) const;
  // Rows from the item's own to the one given; CountRows when not met.
  int RowIndexOf(const CItemRef& row, const std::uint8_t* marks) const;
  bool HasRow(const CItemRef& row, const std::uint8_t* marks) const;

 private:
  // A transfer's transaction j (null when out of range).
  const CDecodedItem* Transaction(std::size_t j) const;
  // The position in this transfer of the transaction of a row (a
  // transaction row, or a packet row of an expanded transaction); the
  // value count when there is none.
  std::size_t FindTransaction(const CItemRef& pos, const std::uint8_t* marks) const;
  void LastRowUnder(CItemRef& pos, const CDecodedItem* top, const std::uint8_t* marks) const;
};

// What the grouping needs of the endpoint decoding definition of a
// transaction's endpoint (its interrupt value and maximum packet size).
struct EndpointTraits {
  bool interrupt = false;
  int maxPacketSize = 64;
};

// A bump allocator over reserved address space: the pages are committed
// as the items need them; everything is released at once.
class ItemArena {
 public:
  explicit ItemArena(std::uint32_t pages);
  ~ItemArena();
  ItemArena(const ItemArena&) = delete;
  ItemArena& operator=(const ItemArena&) = delete;
  // Null when the reservation is used up or a commit fails. Blocks are
  // aligned to 8 bytes.
  void* Alloc(std::size_t bytes);
  // Grows the block last allocated, which ends at end, by bytes; false
  // when another block follows it or the reservation is used up.
  bool Extend(const void* end, std::size_t bytes);
  bool Valid() const { return start_ != nullptr; }

 private:
  bool CommitTo(std::size_t end);

  char* base_ = nullptr;   // the reservation
  char* start_ = nullptr;  // the arena in it, on a large-page boundary
  std::size_t reserved_ = 0, committed_ = 0, next_ = 0;
};

// The items of a list in order: pointers in address space of their own,
// so the array grows in place, in large pages, without copying.
class ItemIndex {
 public:
  explicit ItemIndex(std::uint32_t itemArenaPages);
  // Makes room for one more pointer; false when none can be had.
  bool Room();
  // After Room.
  void push_back(CDecodedItem* item) { data_[size_++] = item; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  CDecodedItem* operator[](std::size_t i) const { return data_[i]; }
  CDecodedItem* const* begin() const { return data_; }
  CDecodedItem* const* end() const { return data_ + size_; }
  void clear() { size_ = 0; }

 private:
  ItemArena arena_;
  CDecodedItem** data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

class CDecodedItemList {
 public:
  static constexpr std::uint32_t kArenaPages = 32768;  // 128 MB of address space

  CDecodedItemList(CScrutanelDoc& doc, CDecodedItemList* lower, std::uint32_t arenaPages = kArenaPages);
  ~CDecodedItemList();
  CDecodedItemList(const CDecodedItemList&) = delete;
  CDecodedItemList& operator=(const CDecodedItemList&) = delete;

  // The endpoint definition of a transaction, when one is associated with
  // its endpoint (none by default: lengths decide where transfers end).
  std::function<bool(const CDecodedItem&, EndpointTraits&)> endpointDefinition;

  // Decodes level 1 from the document's packets or level 2 from the lower
  // list; returns 1 for transactions, the transfer count for transfers.
  int Decode(int kind);
  // Reads a saved block at offset; false (list empty) when there is none
  // or it is damaged.
  bool Load(platform::File& file, std::uint64_t offset, bool keepHidden, const std::uint8_t* marks);
  // Writes the list as a saved block at offset and patches the header
  // quadlet of its kind; returns the block size in words.
  int Save(platform::File& file, std::uint64_t offset);

  int Kind() const { return kind_; }
  // File offset just after the block last loaded or saved.
  std::uint64_t BlockEnd() const { return blockEnd_; }
  std::size_t Count() const { return items_.size(); }
  const CDecodedItem& Item(std::size_t i) const { return *items_[i]; }
  // Null when i is out of range.
  const CDecodedItem* GetItem(std::int64_t i) const {
    return i < 0 || static_cast<std::size_t>(i) >= items_.size() ? nullptr : items_[static_cast<std::size_t>(i)];
  }
  // First packet of an item (a transfer: of its first transaction).
  std::int64_t FirstPacket(std::size_t i) const;
  // Packets of an item, in order.
  std::vector<std::uint32_t> Packets(std::size_t i) const;
  // The item of this list, or of a lower one, whose first packet is the
  // given one; starts from the last hit. Null when none.
  const CDecodedItem* FindByFirstPacket(std::int64_t packet) const;
  // The index of this list's item whose first packet is the given one, -1
  // when none (from the last hit, as above).
  std::int64_t IndexByFirstPacket(std::int64_t packet) const;
  // Saved position to loaded index (-1 dropped); empty unless loaded.
  const std::vector<std::int32_t>& Remap() const { return remap_; }
  const CDecodedItemList* Lower() const { return lower_; }
  // Makes position's top the first item of this list, or of a lower one,
  // that holds the packet of position; false when none does.
  bool FindItemContainingPacket(CItemRef& position) const;
  // Set when the arena filled up and the last Decode or Load stopped early.
  bool Truncated() const { return truncated_; }

  // The message shown when the arena of a list is full.
  static std::string ArenaFullText(int kind, std::size_t kept);

 private:
  // A new item with room for capacity values right behind it.
  CDecodedItem* NewItem(int kind, std::uint32_t capacity = 0);
  // Appends a value: in place while the item's array is the arena's last
  // block or has room, else into a larger block (a freed one of that size
  // when there is one). False when the arena is full.
  bool AppendValue(CDecodedItem& item, std::uint32_t value);
  bool RoomForValue(CDecodedItem& item);
  std::uint32_t* ValueBlock(std::uint32_t capacity);
  void Clear();
  bool AddPacket(CDecodedItem& t, std::uint32_t packet, const std::uint8_t* record, int payload, int wireLength);
  bool AddTransaction(CDecodedItem& x, const CDecodedItem& t, bool appending);
  void StopForFullArena();

  CScrutanelDoc& doc_;
  CDecodedItemList* lower_;
  int kind_ = 0;
  ItemArena arena_;
  // Value blocks left behind by growing arrays, by capacity (powers of 2
  // from 4), reused before the arena grows.
  std::vector<std::vector<std::uint32_t*>> freeBlocks_;
  ItemIndex items_;
  std::vector<std::int32_t> remap_;
  std::uint64_t blockEnd_ = 0;
  mutable std::size_t cursor_ = 0;
  bool truncated_ = false;
  bool arenaFull_ = false;  // a transfer's value found no room

  friend class TransactionBuilder;
};

}  // namespace legacy
