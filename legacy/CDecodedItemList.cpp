/*
 * Groups the packets of a trace into transactions and the transactions into transfers, walks the
 * result as rows of a tree, and saves and loads it as blocks of 32-bit words. Two lists are
 * stacked: a transfer list refers to the transaction list below it by index, so the lower list
 * must be decoded or loaded first. An item's values carry a packet or transaction number in the
 * low 24 bits and flags above. Items and values live in an arena that never moves them, which lets
 * lists and rows hold plain pointers. When the arena fills up, the work stops and the finished
 * items stay.
 */
#include "legacy/CDecodedItemList.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/WalkProgress.h"
#include "platform/core/MessageBox.h"
#include "platform/core/VirtualMemory.h"
#include "trace/UsbCrc.h"

namespace legacy {

namespace {

// The top two bits of a transaction's value give the packet's class; zero means none of the three.
// Bits 24 to 28 hold five bits of the data length and bit 29 marks a device-to-host setup, so a
// packet number must stay below 2^24.
constexpr std::uint32_t kClassToken = 0x40000000u, kClassData = 0x80000000u, kClassHandshake = 0xC0000000u;
constexpr std::uint32_t kClassMask = 0xC0000000u;
constexpr std::uint32_t kHeaderWords = 10;
const char kBlockMagic[12] = {'T', 'r', 'a', 'n', 's', 'a', 'c', 't', 'i', 'o', 'n', 's'};
// PID bytes are held with the first bit on the wire at the top, the mirror of the usual notation:
// DATA1 is 0xD2 here, and 0x4B is ACK. DATA0 and SOF read the same both ways.
constexpr std::uint8_t kPidData0 = 0xC3, kPidData1 = 0xD2, kPidSof = 0xA5;

// Bits 6 and 7 of a transaction's endpoint byte hold the transfer type: 0 control, 1 isochronous,
// 2 bulk, 3 interrupt. Bits 0 to 3 are the endpoint number. Bits 4 and 5 first track the packet
// phase and, once the transaction of a non-zero endpoint is closed, its place in the transfer:
// 0x10 first, 0x20 last, 0x30 both, 0 between.
int TypeBits(const CDecodedItem& t) { return (t.endpoint >> 6) & 3; }
void SetTypeBits(CDecodedItem& t, int type) {
  t.endpoint = static_cast<std::uint8_t>((t.endpoint & 0x3F) | ((type & 3) << 6));
}

// The open transfers of a grouping pass, as item indexes in the order they
// were opened, one list per address, endpoint and class (0 control, 1 IN,
// 2 OUT). Addresses are 0-127, or 255 for a transaction without a token.
class OpenTransfers {
 public:
  static int ClassOf(const CDecodedItem& x) { return (x.type & 3) == 0 ? 0 : (x.type & 0x80) ? 1 : 2; }
  std::vector<std::size_t>& Of(std::uint8_t address, int endpoint, int kind) {
    std::unique_ptr<AddressLists>& lists = byAddress_[address];
    if (!lists) lists = std::make_unique<AddressLists>();
    // Three lists stand side by side for an endpoint, so endpoint 2 IN is list 2 * 3 + 1 = 7. The
    // array has a fixed size and stays put, so a returned reference remains valid when further
    // lists are made.
    return (*lists)[static_cast<std::size_t>(endpoint & 0x0F) * 3 + static_cast<std::size_t>(kind)];
  }

 private:
  // The lists of an address are made when the pass first meets it: a
  // trace uses few of the 256.
  using AddressLists = std::array<std::vector<std::size_t>, 16 * 3>;
  std::array<std::unique_ptr<AddressLists>, 256> byAddress_;
};

// The progress window of a save, load or transfer grouping: range 100,
// Cancel disabled, stepped every hundredth of the items; Esc stops the
// work after the current item. No window at or below the threshold.
class ListProgress {
 public:
  ListProgress(std::size_t count, std::size_t threshold, const char* caption) {
    if (count <= threshold) return;
    window_ = MakeWalkProgress();
    if (!window_) return;
    // A list of 60000 items steps the window after every 600th one, first at index 599. The lower
    // bound of 1 keeps the remainder in Stop from dividing by zero for lists under 100 items.
    every_ = std::max<std::size_t>(1, count / 100);
    window_->Start(caption, false, 100, 1, 0);
  }
  ~ListProgress() {
    if (window_) window_->Hide();
  }
  // After item i (0-based): true when the user asked to stop.
  bool Stop(std::size_t i) {
    if (!window_ || (i + 1) % every_ != 0) return false;
    window_->StepIt();
    return window_->Aborted();
  }

 private:
  std::unique_ptr<WalkProgress> window_;
  std::size_t every_ = 1;
};

}  // namespace

ItemArena::ItemArena(std::uint32_t pages) {
  // The low 24 bits of the page count are used. A count of 0 leaves the arena without memory, and
  // Alloc then answers null.
  reserved_ = static_cast<std::size_t>(pages % (1u << 24)) * platform::kPageSize;
  if (reserved_ == 0) return;
  // The arena starts on a large-page boundary, so that its commit steps
  // are whole large pages.
  base_ = static_cast<char*>(platform::ReserveAddressSpace(reserved_ + platform::kLargePageSize));
  if (!base_) return;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base_);
  // The extra large page reserved above pays for this shift. The outer remainder turns a full
  // large page into 0 when the base is already aligned.
  start_ = base_ + ((platform::kLargePageSize - at % platform::kLargePageSize) % platform::kLargePageSize);
  platform::AdviseLargePages(start_, reserved_);
  // The first page is committed at once, so a system without memory shows here. The pointers go
  // back to null, which makes Alloc and Extend refuse and keeps the destructor from releasing the
  // range twice.
  if (!CommitTo(platform::kPageSize)) {
    platform::ReleaseAddressSpace(base_, reserved_ + platform::kLargePageSize);
    base_ = start_ = nullptr;
    return;
  }
  next_ = 16;  // the arena's own header
}

ItemArena::~ItemArena() {
  if (base_) platform::ReleaseAddressSpace(base_, reserved_ + platform::kLargePageSize);
}

bool ItemArena::CommitTo(std::size_t end) {
  if (end <= committed_) return true;
  const std::size_t shortfall = end - committed_;
  std::size_t more = (shortfall + platform::kPageSize - 1) / platform::kPageSize * platform::kPageSize;
  // The limit is tested with the need rounded to small pages, so rounding up to large pages
  // afterwards cannot turn down a request that fits; near the end the step is clamped to what is
  // left of the reservation.
  if (committed_ + more > reserved_) return false;
  // Pages are committed a large page at a time where the reservation
  // allows: the first write to a fresh page is what loading and grouping
  // pay most for, and a large page takes one fault instead of 512.
  more = (more + platform::kLargePageSize - 1) / platform::kLargePageSize * platform::kLargePageSize;
  more = std::min(more, reserved_ - committed_);
  // committed_ moves after success only, so a failed commit leaves the arena as it was.
  if (!platform::CommitPages(start_ + committed_, more)) return false;
  committed_ += more;
  return true;
}

void* ItemArena::Alloc(std::size_t bytes) {
  if (!start_) return nullptr;
  // Items hold a pointer, so blocks keep its alignment.
  constexpr std::size_t align = alignof(CDecodedItem);
  // Rounds up to the alignment: with an alignment of 8, an offset of 17 becomes 24. Alloc(0) is
  // allowed and gives the aligned place where the next block will begin. Single blocks are not
  // given back.
  const std::size_t at = (next_ + align - 1) & ~(align - 1);
  if (!CommitTo(at + bytes)) return nullptr;
  next_ = at + bytes;
  return start_ + at;
}

bool ItemArena::Extend(const void* end, std::size_t bytes) {
  // A block can grow in place only while nothing was allocated after it, that is, while its end is
  // the arena's top. On false nothing has changed and the caller has to move its data.
  if (!start_ || end != start_ + next_ || !CommitTo(next_ + bytes)) return false;
  next_ += bytes;
  return true;
}

bool CDecodedItem::HasData() const {
  for (std::uint32_t v : values)
    if ((v & kClassMask) == kClassData) return true;
  return false;
}

bool CDecodedItem::HasHandshake() const {
  for (std::uint32_t v : values)
    if ((v & kClassMask) == kClassHandshake) return true;
  return false;
}

std::int64_t CDecodedItem::FirstDataPacket() const {
  for (std::uint32_t v : values)
    if ((v & kClassMask) == kClassData) return v & 0xFFFFFF;
  return -1;
}

// The ten length bits are split: the low five sit in the data packet's value and the high five in
// the token's. A length of 64 is 2 in the token and 0 in the data, 2 << 5 | 0. The token comes
// first in the values, so its part is known when the data is met. -1 means no data packet, 0 an
// empty one.
int CDecodedItem::DataLength() const {
  int high = 0;
  for (std::uint32_t v : values) {
    if ((v & kClassMask) == kClassData) return static_cast<int>((v >> 24) & 0x1F) | (high << 5);
    if ((v & kClassMask) == kClassToken) high |= static_cast<int>((v >> 24) & 0x1F);
  }
  return -1;
}

// ---------------------------------------------------------------- rows

CItemRef CItemRef::Of(const CDecodedItem& item, const CDecodedItem* top) {
  CItemRef r;
  r.kind = item.kind == 1 || item.kind == 2 ? item.kind : 0;
  r.item = &item;
  r.top = top;
  if (r.kind == 0) r.packet = item.GetFirstPacket();
  return r;
}

std::int64_t CItemRef::GetFirstPacket() const {
  if (kind == 0) return packet;
  return item ? item->GetFirstPacket() : -1;
}

const CDecodedItem* CDecodedItem::Transaction(std::size_t j) const {
  // Null answers cover a non-transfer, an absent lower list and an index past the end. The row
  // methods rely on the last case: they ask for j + 1 without a check and take null as the end.
  if (kind != 2 || !list || !list->Lower() || j >= values.size()) return nullptr;
  return list->Lower()->GetItem(values[j] & 0xFFFFFF);
}

std::int64_t CDecodedItem::GetFirstPacket() const {
  if (kind == 1) return GetSubItem(0);
  const CDecodedItem* t = Transaction(0);
  return t ? t->GetFirstPacket() : -1;
}

bool CDecodedItem::HoldsPacket(std::int64_t packet) const {
  if (kind == 1) {
    for (std::uint32_t v : values)
      if ((v & 0xFFFFFF) == packet) return true;
    return false;
  }
  for (std::size_t j = 0; j < values.size(); ++j)
    if (const CDecodedItem* t = Transaction(j); t && t->HoldsPacket(packet)) return true;
  return false;
}

int CDecodedItem::SavedNumber() const {
  if (!list) return index;
  const std::vector<std::int32_t>& remap = list->Remap();
  // The remap table leads from saved position to loaded index, with -1 for dropped items. Dropping
  // can only lower an index, so the search starts at the index itself: with {0, -1, 1}, item 1 is
  // looked for from position 1 and found at 2. Without a match the index is the answer.
  for (std::size_t p = static_cast<std::size_t>(std::max(index, 0)); p < remap.size(); ++p)
    if (remap[p] == index) return static_cast<int>(p);
  return index;
}

bool CDecodedItem::IsCollapsed(const std::uint8_t* marks) const {
  if (!marks) return false;
  const std::int64_t first = GetFirstPacket();
  if (first < 0) return false;
  // The state is read from the item's first packet alone, so the marks must reach that far.
  // Transactions and transfers use different bits and can be collapsed independently.
  return (marks[first] & (kind == 1 ? vf::kCollapsedTransaction : vf::kCollapsedTransfer)) != 0;
}

void CDecodedItem::ToggleCollapsed(std::uint8_t* marks, std::size_t markCount) const {
  if (!marks) return;
  const std::uint8_t bit = kind == 1 ? vf::kCollapsedTransaction : vf::kCollapsedTransfer;
  // Decided once before any write, because the first write changes the very mark that IsCollapsed
  // reads.
  const bool collapse = !IsCollapsed(marks);
  auto write = [&](std::uint32_t packet) {
    if (packet >= markCount) return;
    std::uint8_t& m = marks[packet];
    m = static_cast<std::uint8_t>(collapse ? m | bit : m & ~bit);
    // Hidden follows from both collapse bits. Expanding a transfer clears its own bit, but packets
    // of a transaction that is itself collapsed still carry the other one and stay hidden.
    m = static_cast<std::uint8_t>((m & (vf::kCollapsedTransfer | vf::kCollapsedTransaction)) ? m | vf::kHidden
                                                                                           : m & ~vf::kHidden);
  };
  if (kind == 1) {
    for (std::uint32_t v : values) write(v & 0xFFFFFF);
    return;
  }
  for (std::size_t j = 0; j < values.size(); ++j)
    if (const CDecodedItem* t = Transaction(j))
      for (std::uint32_t v : t->values) write(v & 0xFFFFFF);
}

int CDecodedItem::CountRows(const std::uint8_t* marks) const {
  // A collapsed item is its own single row. A transfer of two expanded transactions with three
  // packets each has 1 + 4 + 4 = 9 rows; collapsing one of them leaves 1 + 1 + 4 = 6.
  if (IsCollapsed(marks)) return 1;
  if (kind == 1) return 1 + static_cast<int>(values.size());
  int rows = 1;
  for (std::size_t j = 0; j < values.size(); ++j)
    if (const CDecodedItem* t = Transaction(j)) rows += t->CountRows(marks);
  return rows;
}

// A transfer's transactions stand in ascending order of index and of first
// packet, so the one a row belongs to is found by bisection.
std::size_t CDecodedItem::FindTransaction(const CItemRef& pos, const std::uint8_t* marks) const {
  const std::size_t n = values.size();
  if (pos.kind == 1 && pos.item) {
    const std::uint32_t wanted = static_cast<std::uint32_t>(pos.item->index);
    // The stage flags in the top byte are masked off for the comparison, otherwise the values
    // would not be in ascending order.
    const auto at = std::lower_bound(values.begin(), values.end(), wanted,
                                     [](std::uint32_t v, std::uint32_t w) { return (v & 0xFFFFFF) < w; });
    const std::size_t j = static_cast<std::size_t>(at - values.begin());
    // The count n stands for "not found". The pointer is compared too, since the row may belong to
    // another transfer or list.
    return j < n && Transaction(j) == pos.item ? j : n;
  }
  if (pos.kind != 0) return n;
  std::size_t low = 0, high = n;  // the first transaction starting after the packet
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    const CDecodedItem* t = Transaction(mid);
    if (t && t->GetFirstPacket() <= pos.packet) low = mid + 1;
    else high = mid;
  }
  // low is now the number of transactions starting at or before the packet. With first packets 10,
  // 14 and 20, packet 15 gives 2, so the transaction at index 1 is the candidate. A result of 0
  // means the packet lies ahead of the transfer.
  if (low == 0) return n;
  const CDecodedItem* t = Transaction(low - 1);
  // A collapsed transaction shows no packet rows, so a packet inside it has no place in the walk.
  if (!t || t->IsCollapsed(marks) || !t->HoldsPacket(pos.packet)) return n;
  return low - 1;
}

// Moves one row down: from a transfer to its first transaction, through that one's packets, then
// to the next transaction. At the last row, or at a row that is not under this item, it answers
// false and leaves pos alone.
bool CDecodedItem::NextRow(CItemRef& pos, const std::uint8_t* marks) const {
  if (kind == 1) {
    if (pos.kind == 1 && pos.item == this) {
      if (IsCollapsed(marks) || values.empty()) return false;
      pos = CItemRef::Packet(values[0] & 0xFFFFFF, pos.top);
      return true;
    }
    if (pos.kind != 0) return false;
    for (std::size_t k = 0; k + 1 < values.size(); ++k) {
      if ((values[k] & 0xFFFFFF) == pos.packet) {
        pos = CItemRef::Packet(values[k + 1] & 0xFFFFFF, pos.top);
        return true;
      }
    }
    return false;
  }
  const CDecodedItem* top = pos.top;
  auto transactionRow = [&](std::size_t j) {
    const CDecodedItem* t = Transaction(j);
    if (!t) return false;
    pos = CItemRef::Of(*t, top);
    return true;
  };
  if (pos.kind == 2) return pos.item == this && !IsCollapsed(marks) && transactionRow(0);
  const std::size_t j = FindTransaction(pos, marks);
  const CDecodedItem* t = Transaction(j);
  if (!t) return false;
  if (pos.kind == 1) {
    if (!t->IsCollapsed(marks) && !t->values.empty()) {
      pos = CItemRef::Packet(t->values[0] & 0xFFFFFF, top);
      return true;
    }
    // A collapsed or empty transaction is stepped over as one row. After the last transaction this
    // asks for one past the end, gets none and so reports the end.
    return transactionRow(j + 1);
  }
  for (std::size_t k = 0; k < t->values.size(); ++k) {
    if ((t->values[k] & 0xFFFFFF) != pos.packet) continue;
    if (k + 1 < t->values.size()) {
      pos = CItemRef::Packet(t->values[k + 1] & 0xFFFFFF, top);
      return true;
    }
    return transactionRow(j + 1);
  }
  return false;
}

// The mirror of NextRow: from a first packet to its transaction, from a transaction to the last
// visible row of the one before it. The item's own row has nothing above it and answers false.
bool CDecodedItem::PrevRow(CItemRef& pos, const std::uint8_t* marks) const {
  if (kind == 1) {
    if (pos.kind != 0 || IsCollapsed(marks)) return false;
    for (std::size_t k = 0; k < values.size(); ++k) {
      if ((values[k] & 0xFFFFFF) != pos.packet) continue;
      pos = k > 0 ? CItemRef::Packet(values[k - 1] & 0xFFFFFF, pos.top) : CItemRef::Of(*this, pos.top);
      return true;
    }
    return false;
  }
  if (pos.kind == 2) return false;
  const CDecodedItem* top = pos.top;
  const std::size_t j = FindTransaction(pos, marks);
  const CDecodedItem* t = Transaction(j);
  if (!t) return false;
  if (pos.kind == 1) {
    // For the first transaction there is none before, and the transfer's own row is next above.
    const CDecodedItem* before = j > 0 ? Transaction(j - 1) : nullptr;
    if (before) before->LastRowUnder(pos, top, marks);
    else pos = CItemRef::Of(*this, top);
    return true;
  }
  for (std::size_t k = 0; k < t->values.size(); ++k) {
    if ((t->values[k] & 0xFFFFFF) != pos.packet) continue;
    pos = k > 0 ? CItemRef::Packet(t->values[k - 1] & 0xFFFFFF, top) : CItemRef::Of(*t, top);
    return true;
  }
  return false;
}

void CDecodedItem::LastRowUnder(CItemRef& pos, const CDecodedItem* top, const std::uint8_t* marks) const {
  // Set first so that a collapsed or empty item, or a transfer whose transactions cannot be
  // reached, answers with its own row.
  pos = CItemRef::Of(*this, top);
  if (IsCollapsed(marks) || values.empty()) return;
  if (kind == 1) {
    pos = CItemRef::Packet(values.back() & 0xFFFFFF, top);
    return;
  }
  for (std::size_t j = values.size(); j-- > 0;) {
    if (const CDecodedItem* t = Transaction(j)) {
      t->LastRowUnder(pos, top, marks);
      return;
    }
  }
}

void CDecodedItem::LastRow(CItemRef& pos, const std::uint8_t* marks) const { LastRowUnder(pos, this, marks); }

CItemRef CDecodedItem::RowAt(int n, const std::uint8_t* marks) const {
  CItemRef pos = ItemPosition();
  const int rows = CountRows(marks);
  // Walks from the item's own row, so the cost grows with n. A number past the end stops on the
  // last visible row, and a negative one gives the item's row.
  for (int i = 0; i < n && i < rows; ++i)
    if (!NextRow(pos, marks)) break;
  return pos;
}

int CDecodedItem::RowIndexOf(const CItemRef& row, const std::uint8_t* marks) const {
  CItemRef pos = ItemPosition();
  const int rows = CountRows(marks);
  for (int i = 0; i < rows; ++i) {
    if (pos == row) return i;
    if (!NextRow(pos, marks)) break;
  }
  // The row count, one past the last valid index, stands for "no such row"; HasRow tests for
  // exactly that.
  return rows;
}

bool CDecodedItem::HasRow(const CItemRef& row, const std::uint8_t* marks) const {
  return RowIndexOf(row, marks) < CountRows(marks);
}

bool CDecodedItemList::FindItemContainingPacket(CItemRef& position) const {
  // This list is searched before the one below, so a packet in a transfer yields the transfer and
  // a packet in no transfer can still yield its transaction. On a miss the position is unchanged.
  for (const CDecodedItemList* l = this; l; l = l->lower_) {
    for (const CDecodedItem* item : l->items_) {
      if (item->HoldsPacket(position.packet)) {
        position.top = item;
        return true;
      }
    }
  }
  return false;
}

namespace {
// Pages for a pointer to as many items as an item arena of the given pages
// can hold, with the arena's header and one step of growth to spare.
std::uint32_t ItemIndexPages(std::uint32_t itemArenaPages) {
  // An item takes at least its own size in the item arena, so this bounds how many pointers can be
  // needed. The page count is cut to 24 bits as in ItemArena, to keep the two sizes in step.
  const std::uint64_t items = static_cast<std::uint64_t>(itemArenaPages % (1u << 24)) * platform::kPageSize /
                              sizeof(CDecodedItem) + 1;
  return static_cast<std::uint32_t>((items * sizeof(CDecodedItem*) + 16) / platform::kPageSize + 3);
}
}  // namespace

ItemIndex::ItemIndex(std::uint32_t itemArenaPages)
    : arena_(ItemIndexPages(itemArenaPages)), data_(static_cast<CDecodedItem**>(arena_.Alloc(0))) {}

bool ItemIndex::Room() {
  if (size_ < capacity_) return true;
  // The table has an arena to itself, so its end is the arena's top and it grows in place by 1024
  // pointers without being copied. The first call starts from a capacity of 0.
  if (!data_ || !arena_.Extend(data_ + capacity_, 1024 * sizeof(CDecodedItem*))) return false;
  capacity_ += 1024;
  return true;
}

CDecodedItemList::CDecodedItemList(CScrutanelDoc& doc, CDecodedItemList* lower, std::uint32_t arenaPages)
    : doc_(doc), lower_(lower), arena_(arenaPages), items_(arenaPages) {}

CDecodedItemList::~CDecodedItemList() { Clear(); }

// Items and their values live in the arena and need no destructor: the
// memory goes with the list.
static_assert(std::is_trivially_destructible_v<CDecodedItem>);

void CDecodedItemList::Clear() {
  items_.clear();
  freeBlocks_.clear();
  // The cursor is an index into the items just dropped, so it has to start again at 0.
  cursor_ = 0;
}

CDecodedItem* CDecodedItemList::NewItem(int kind, std::uint32_t capacity) {
  // Room in the index is secured before the item is made, so the caller's later push_back has a
  // place. The new item is not in the list until the caller adds it, which lets an unfinished one
  // be left out.
  if (!items_.Room()) return nullptr;
  void* memory = arena_.Alloc(sizeof(CDecodedItem) + capacity * sizeof(std::uint32_t));
  if (!memory) return nullptr;
  CDecodedItem* item = new (memory) CDecodedItem;
  item->kind = kind;
  item->list = this;
  // The values follow the item, so they share its pages.
  item->values.data_ = reinterpret_cast<std::uint32_t*>(item + 1);
  item->values.capacity_ = capacity;
  return item;
}

std::uint32_t* CDecodedItemList::ValueBlock(std::uint32_t capacity) {
  // The capacity must be a power of two, as its exponent picks the list: 8 looks in list 3.
  // Without a kept block of that size the arena supplies a new one.
  const std::size_t sizeClass = static_cast<std::size_t>(std::countr_zero(capacity));
  if (sizeClass < freeBlocks_.size() && !freeBlocks_[sizeClass].empty()) {
    std::uint32_t* block = freeBlocks_[sizeClass].back();
    freeBlocks_[sizeClass].pop_back();
    return block;
  }
  return static_cast<std::uint32_t*>(arena_.Alloc(capacity * sizeof(std::uint32_t)));
}

bool CDecodedItemList::RoomForValue(CDecodedItem& item) {
  ItemValues& v = item.values;
  if (v.size_ == v.capacity_) {
    if (arena_.Extend(v.data_ + v.capacity_, sizeof(std::uint32_t))) {
      ++v.capacity_;
    } else {
      // Another block follows: the array moves to a block twice its size,
      // and the old one is kept for a later array of its size class.
      const std::uint32_t capacity = std::bit_ceil(std::max<std::uint32_t>(4, v.size_ * 2));
      // With five values in use the new capacity is 10 rounded up to 16. The block is obtained
      // before the item is touched, so on failure the old values are intact.
      std::uint32_t* block = ValueBlock(capacity);
      if (!block) return false;
      if (v.size_) std::memcpy(block, v.data_, v.size_ * sizeof(std::uint32_t));
      if (v.capacity_ >= 4) {
        // Rounded down, because a block lengthened in place may have any capacity: one of 6 goes
        // to list 2 and is reused for 4 values. Rounding up would hand out a block that is too
        // short. Blocks under 4 are not kept, as none that small is asked for.
        const std::size_t sizeClass = static_cast<std::size_t>(std::bit_width(v.capacity_) - 1);
        if (freeBlocks_.size() <= sizeClass) freeBlocks_.resize(sizeClass + 1);
        freeBlocks_[sizeClass].push_back(v.data_);
      }
      v.data_ = block;
      v.capacity_ = capacity;
    }
  }
  return true;
}

bool CDecodedItemList::AppendValue(CDecodedItem& item, std::uint32_t value) {
  if (!RoomForValue(item)) return false;
  item.values.data_[item.values.size_++] = value;
  return true;
}

std::string CDecodedItemList::ArenaFullText(int kind, std::size_t kept) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Not enough memory for more decoded %s.\nOnly the first %zu %s are shown.",
                kind == 2 ? "transfers" : "transactions", kept, kind == 2 ? "transfers" : "transactions");
  return text;
}

void CDecodedItemList::StopForFullArena() {
  // The finished items remain usable; truncated_ records that the list ends early.
  truncated_ = true;
  platform::MessageBox(ArenaFullText(kind_, items_.size()), platform::MB_OK | platform::MB_ICONWARNING);
}

bool CDecodedItemList::AddPacket(CDecodedItem& t, std::uint32_t packet, const std::uint8_t* r, int payload,
                                 int wireLength) {
  std::uint32_t value = packet & 0xFFFFFF;
  // Byte 9 of the record is the PID, and the payload length is checked before it and the bytes
  // behind it are read. 0 stands for a packet too short to have one.
  const std::uint8_t pid = payload >= 2 ? r[9] : 0;
  if (pid == 0x87 || pid == 0x96 || pid == 0xB4) {
    // An endpoint byte of 255 means that no token has been seen yet.
    if (t.endpoint != 255) {
      t.flags |= 0x04;  // a second token: the first one's address stays
    } else {
      const std::uint8_t b2 = payload >= 3 ? r[10] : 0, b3 = payload >= 4 ? r[11] : 0;
      // Address and endpoint arrive lowest bit first, so the bits are turned round. The address
      // fills the upper seven bits of the first byte, and the endpoint's lowest bit is its last
      // one. For address 5, endpoint 2, the bytes begin 0xA0, 0x8_: 0xA0 reversed is 5, and 8
      // reversed in four bits is 1, doubled to 2.
      t.address = ReverseByteBits(b2) & 0x7F;
      t.endpoint = static_cast<std::uint8_t>(((ReverseBits(b3 >> 4, 4) * 2) & 0x0E) | (b2 & 1));
      if (!(r[0] & rec::kLowSpeed)) t.flags |= 0x80;
      // The low two flag bits keep the token kind: 1 SETUP, 2 IN, 3 OUT. Bit 0x80 above is set for
      // packets that are not low speed.
      t.flags = static_cast<std::uint8_t>((t.flags & 0xFC) | (pid == 0x87 ? 3 : pid == 0x96 ? 2 : 1));
      t.endpoint |= 0x10;
    }
    value |= kClassToken;
  } else if (pid == kPidData0 || pid == kPidData1) {
    // The length on the wire less SYNC, PID and CRC; a record shorter than
    // that wraps modulo 1024 as the ten length bits hold it.
    const int length = wireLength - 4;
    value |= static_cast<std::uint32_t>(length & 0x1F) << 24;
    // Lengths above 31 do not fit in the data value, so their upper five bits are added to the
    // token's value already stored. DataLength joins the two again.
    if (length >> 5) {
      for (std::uint32_t k = 0; k < t.values.size_; ++k) {
        std::uint32_t& v = t.values.data_[k];
        if ((v & kClassMask) == kClassToken) v |= static_cast<std::uint32_t>((length >> 5) & 0x1F) << 24;
      }
    }
    value |= kClassData;
    // Data belongs directly behind a token, phase 0x10. In another phase, or with no token at all
    // (255), the transaction gets the error flag 0x04.
    if ((t.endpoint & 0xF0) != 0x10) {
      t.flags |= 0x04;
    } else {
      if (t.TokenKind() == 1) {
        // A setup packet is DATA0 with eight bytes, which is 12 on the wire with SYNC, PID and two
        // CRC bytes.
        if (pid == kPidData1 || wireLength != 12) t.flags |= 0x04;
        // The lowest bit of the first data byte is the last one sent, the top bit of the request
        // type: set for device to host. AddTransaction reads the control transfer's direction from
        // this mark.
        if (payload >= 3 && (r[10] & 1)) value |= 0x20000000u;
      }
      t.endpoint = static_cast<std::uint8_t>((t.endpoint & 0x0F) | 0x20);
    }
  } else if (pid == 0x4B || pid == 0x5A || pid == 0x78) {
    value |= kClassHandshake;
    if (pid == 0x4B) {
      // An ACK counts only behind a data packet. Flag 0x10 means a handshake was received; 0x40 is
      // added for NAK and 0x20 for STALL.
      if ((t.endpoint & 0xF0) == 0x20) t.flags |= 0x10;
    } else {
      const bool dataPhase = (t.endpoint & 0xF0) == 0x20;
      // A SETUP may be answered by ACK alone, and an OUT has to send its data before the device
      // can refuse it.
      if (t.TokenKind() == 1 || (t.TokenKind() == 3 && !dataPhase)) t.flags |= 0x04;
      t.flags |= pid == 0x5A ? 0x50 : 0x30;
    }
  } else if (pid != 0x3C) {
    t.flags |= 0x04;
  }
  return AppendValue(t, value);
}

// The state of one pass grouping packets into transactions: the endpoint
// tracks that decide where transfers begin and end and of what type they
// are (open tracks, isochronous candidates, remembered endpoint types).
class TransactionBuilder {
 public:
  explicit TransactionBuilder(CDecodedItemList& list) : list_(list) {}

  void Close(CDecodedItem* t, std::uint8_t lastDataPid);
  void FrameStep();

 private:
  // One endpoint and direction with a run of transactions in progress. count is the number seen in
  // the current frame, which FrameStep resets; item is the newest transaction of the run;
  // maxLength is the data length of the first.
  struct Track {
    std::uint8_t address = 0, endpoint = 0;
    int type = 0;
    int count = 0;
    CDecodedItem* item = nullptr;
    int maxLength = 0;
    bool toHost = false;
  };
  static bool Matches(const Track& r, const CDecodedItem& t) {
    return r.address == (t.address & 0x7F) && r.endpoint == (t.endpoint & 0x0F) && r.toHost == t.IsDeviceToHost();
  }
  static bool SameEndpoint(const Track& a, const Track& b) {
    return a.address == b.address && a.endpoint == b.endpoint && a.toHost == b.toHost;
  }
  static void MarkLast(CDecodedItem* item) {
    if (item) item->endpoint = static_cast<std::uint8_t>((item->endpoint & ~0x10) | 0x20);
  }
  bool IsShort(int length, const EndpointTraits* d, const Track* r) const {
    // A short packet ends a transfer. With a definition, the endpoint's packet size decides.
    // Otherwise 13 bytes are short in any case, being no usual packet size, and 32 bytes are short
    // in a run that began with 64.
    if (d) return length < d->maxPacketSize;
    if (length != 8 && length != 16 && length != 32 && length != 64) return true;
    return r && length < r->maxLength;
  }
  const Track* Remembered(const CDecodedItem& t) const {
    for (const Track& r : remembered_)
      if (Matches(r, t)) return &r;
    return nullptr;
  }
  void Remember(const Track& r) {
    // The first entry for an endpoint stays. A changed type gets in through ConvertToBulk, which
    // overwrites the entry.
    for (const Track& k : remembered_)
      if (SameEndpoint(k, r)) return;
    remembered_.push_back(r);
  }
  void ConvertToBulk(Track& r);
  void TrackBulkOrInterrupt(CDecodedItem& t, const EndpointTraits* d);
  void IsochronousCandidate(CDecodedItem& t);

  CDecodedItemList& list_;
  std::vector<Track> candidates_, open_, remembered_;
};

void TransactionBuilder::ConvertToBulk(Track& r) {
  // The track's own item is set separately because it may be the transaction now being closed,
  // which is not in the list yet.
  if (r.item) SetTypeBits(*r.item, 2);
  // Earlier transactions of the endpoint were typed on less evidence, so the whole list is
  // corrected; the transfer pass reads these bits later.
  for (std::size_t i = list_.items_.size(); i-- > 0;) {
    CDecodedItem& t = *list_.items_[i];
    if (t.HasToken() && Matches(r, t)) SetTypeBits(t, 2);
  }
  for (Track& k : remembered_) {
    if (SameEndpoint(k, r)) {
      k = r;
      return;
    }
  }
  remembered_.push_back(r);
}

void TransactionBuilder::TrackBulkOrInterrupt(CDecodedItem& t, const EndpointTraits* d) {
  const int length = t.DataLength();
  auto found = std::find_if(open_.begin(), open_.end(), [&](const Track& r) { return Matches(r, t); });
  if (found != open_.end()) {
    Track& r = *found;
    // An interrupt endpoint is served at most once in a frame, so a second transaction before the
    // next frame start proves the endpoint to be bulk.
    if (r.count != 0 && r.type != 2) {
      r.type = 2;
      ConvertToBulk(r);
    }
    ++r.count;
    SetTypeBits(t, r.type);
    // An acknowledged short packet finishes the run and the track is dropped. Otherwise the
    // transaction becomes a middle one with bits 4 and 5 clear, and the newest of the track, to be
    // marked last if the run ends later.
    if (t.HasAck() && IsShort(length, d, &r)) {
      Remember(r);
      MarkLast(&t);
      open_.erase(found);
    } else {
      r.item = &t;
      t.endpoint &= 0xCF;
    }
    return;
  }
  // Without an open run, a transaction that was not acknowledged cannot begin a transfer, so it
  // gets neither the first nor the last mark.
  if (!t.HasAck()) {
    t.endpoint &= 0xCF;
    if (!d && TypeBits(t) == 3) {
      // A transaction whose endpoint byte never came from a token.
      for (Track& r : open_) {
        if (!Matches(r, t)) continue;
        if (r.count != 0) {
          ++r.count;
          r.type = 2;
          SetTypeBits(t, 2);
          ConvertToBulk(r);
          break;
        }
        ++r.maxLength;
        Remember(r);
        MarkLast(r.item);
      }
    }
    return;
  }
  Track r;
  r.address = t.address & 0x7F;
  r.endpoint = t.endpoint & 0x0F;
  r.toHost = t.IsDeviceToHost();
  const Track* known = Remembered(t);
  // An endpoint met for the first time counts as interrupt until two transactions in one frame
  // show otherwise.
  r.type = known ? known->type : 3;
  if (IsShort(length, d, nullptr)) {
    t.endpoint |= 0x30;  // a transfer of one transaction
  } else {
    r.count = 1;
    r.item = &t;
    r.maxLength = length;
    t.endpoint = static_cast<std::uint8_t>((t.endpoint & ~0x20) | 0x10);
    open_.push_back(r);
  }
  Remember(r);
  SetTypeBits(t, r.type);
}

void TransactionBuilder::IsochronousCandidate(CDecodedItem& t) {
  SetTypeBits(t, 1);
  auto found = std::find_if(candidates_.begin(), candidates_.end(), [&](const Track& r) { return Matches(r, t); });
  if (found != candidates_.end()) {
    found->item = &t;
    // Counts within the frame: after FrameStep has set 0, the next one makes 1 and the run goes
    // on.
    if (++found->count <= 1) {
      t.endpoint &= 0xCF;
    } else {
      // Two in one frame: not isochronous after all.
      Track r = *found;
      candidates_.erase(found);
      r.type = 2;
      ConvertToBulk(r);
    }
    return;
  }
  Track r;
  r.address = t.address & 0x7F;
  r.endpoint = t.endpoint & 0x0F;
  r.toHost = t.IsDeviceToHost();
  r.count = 1;
  r.item = &t;
  candidates_.push_back(r);
  t.endpoint = static_cast<std::uint8_t>((t.endpoint & ~0x20) | 0x10);
}

void TransactionBuilder::Close(CDecodedItem* t, std::uint8_t lastDataPid) {
  // Endpoint 0 needs no guessing: its type bits are 0, which is control, and transfers there are
  // split by SETUP tokens and not by marks.
  if ((t->endpoint & 0x0F) != 0) {
    EndpointTraits traits;
    const bool defined = list_.endpointDefinition && t->HasToken() && list_.endpointDefinition(*t, traits);
    // Isochronous traffic uses DATA0 without a handshake. A different data PID, a handshake, or an
    // endpoint already remembered as bulk or interrupt rules it out.
    if (lastDataPid != kPidData0 || (t->flags & 0x10) || Remembered(*t)) {
      TrackBulkOrInterrupt(*t, defined ? &traits : nullptr);
    } else if (!t->HasData()) {
      t->endpoint &= 0xCF;
    } else {
      IsochronousCandidate(*t);
    }
  }
  // The index is the position the item is about to take, and transfers refer to it by this number,
  // so it is set directly before the append.
  t->index = static_cast<int>(list_.items_.size());
  list_.items_.push_back(t);
}

void TransactionBuilder::FrameStep() {
  for (std::size_t i = 0; i < candidates_.size();) {
    // An isochronous endpoint is expected in each frame: a count still at 0 means a full frame
    // went by without it, so the run ended with its newest transaction.
    if (candidates_[i].count != 0) {
      candidates_[i++].count = 0;
    } else {
      MarkLast(candidates_[i].item);
      candidates_.erase(candidates_.begin() + static_cast<long>(i));
    }
  }
  for (std::size_t i = 0; i < open_.size();) {
    if (open_[i].count != 0) {
      open_[i++].count = 0;
    } else if (open_[i].type == 2) {
      // A bulk run that was silent for a whole frame is taken as finished. Interrupt endpoints may
      // be polled less often than once a frame, so silence says nothing about them.
      MarkLast(open_[i].item);
      open_.erase(open_.begin() + static_cast<long>(i));
    } else {
      ++i;  // interrupt tracks stay open
    }
  }
}

// Adds a transaction to a transfer and answers false if it does not belong there. Flag 0x10 on the
// transfer means it is complete. In a control transfer the value's top byte names the stage: 1
// setup, 2 data, 4 status, and 0 for one that was not acknowledged.
bool CDecodedItemList::AddTransaction(CDecodedItem& x, const CDecodedItem& t, bool appending) {
  std::uint32_t value = static_cast<std::uint32_t>(t.index) & 0xFFFFFF;
  const bool control = (x.type & 3) == 0;
  if (appending) {
    if (t.address != x.address || (t.endpoint & 0x0F) != x.endpoint) return false;
    if (!control && (t.TokenKind() == 2) != ((x.type & 0x80) != 0)) return false;
  }
  // The transfer is changed only once its value has room.
  if (!RoomForValue(x)) {
    // Sets this failure apart from a plain mismatch, since both answer false: the caller must stop
    // here instead of trying the next transfer.
    arenaFull_ = true;
    return false;
  }
  if (!appending) {
    x.address = t.address;
    x.endpoint = t.endpoint & 0x0F;
    x.flags |= t.flags & 0x80;
    if (control) {
      for (std::uint32_t v : t.values) {
        if ((v & kClassMask) != kClassData) continue;
        // Takes over the direction mark that AddPacket left on the setup data. The mark decides
        // which token kind later counts as the data stage.
        if (v & 0x20000000u) x.type |= 0x80;
        break;
      }
      value |= 0x01000000u;
    } else {
      // Data counts once it is acknowledged, so a repeated packet is not added twice; isochronous
      // data has no handshake and counts as it stands. The maximum keeps the -1 of a missing data
      // packet out of the sum.
      if (t.HasData() && ((x.type & 3) == 1 || t.HasAck())) x.byteCount += std::max(0, t.DataLength());
      if (t.TokenKind() == 2) x.type |= 0x80;
      if (t.endpoint & 0x20) x.flags |= 0x10;
    }
  } else {
    if (control) {
      if (t.HasAck()) {
        // The data stage runs in the transfer's own direction and the status stage in the opposite
        // one. Reading a descriptor gives SETUP (1), IN with data (2), then an empty OUT (4),
        // which completes it. A request without data goes from SETUP straight to an IN status.
        const int dataKind = (x.type & 0x80) ? 2 : 3;
        if (t.TokenKind() == dataKind) {
          if (t.HasData()) x.byteCount += std::max(0, t.DataLength());
          value |= 0x02000000u;
        } else {
          x.flags |= 0x10;
          if (t.TokenKind() == (dataKind == 2 ? 3 : 2)) {
            value |= 0x04000000u;
            if (t.DataLength() != 0) x.flags |= 0x04;
          } else {
            x.flags |= 0x04;
          }
        }
      } else if (t.flags & 0x20) {
        x.flags |= 0x10;
      }
    } else {
      if (t.HasData() && ((x.type & 3) == 1 || t.HasAck())) x.byteCount += std::max(0, t.DataLength());
      if ((t.endpoint & 0x30) == 0x20) x.flags |= 0x10;
      if ((x.type & 3) != 1 && !(t.flags & 0x10)) x.flags |= 0x04;
    }
  }
  if (t.flags & 0x20) x.flags |= 0x20;
  x.values.data_[x.values.size_++] = value;
  return true;
}

int CDecodedItemList::Decode(int kind) {
  // Kind 1 is transactions and 2 transfers. For another kind the list is left untouched and the
  // answer is the kind less 2.
  if (kind != 1 && kind != 2) return kind - 2;
  kind_ = kind;
  Clear();
  remap_.clear();
  truncated_ = false;
  arenaFull_ = false;
  if (kind == 1) {
    TransactionBuilder builder(*this);
    CDecodedItem* t = nullptr;
    std::uint8_t lastData = 0;
    const TraceViewState* view = doc_.traceView;
    // Cancel is disabled: only Esc stops the grouping (the transactions
    // made so far stay).
    CScrutanelDoc::PacketIterator it(doc_, 0, true, "Decoding transactions...", true, -1, false);
    for (; it.More(); it.Next()) {
      const std::uint32_t i = it.Current();
      const std::uint16_t w = doc_.GetTableEntry(i);
      const std::uint8_t* r = it.Record();
      const int payload = it.Payload();
      const std::uint8_t pid = payload >= 2 ? r[9] : 0;
      if (w & rec::kOpensTransaction) {
        if (t) builder.Close(t, lastData);
        t = nullptr;
        const bool hidden = doc_.generatorText && view && view->flags.size() > i && (view->flags[i] & vf::kHidden);
        if (!hidden) {
          t = NewItem(1);
          // A hidden transaction leaves t null, so its remaining packets are passed over until the
          // next one opens.
          if (!t || !AddPacket(*t, i, r, payload, payload)) {
            t = nullptr;
            StopForFullArena();
            break;
          }
        }
      } else if (w & rec::kOutsideTransaction) {
        // Closed ahead of the frame step below, so that a transaction followed by a frame start is
        // still counted in the frame it belongs to.
        if (t) builder.Close(t, lastData);
        t = nullptr;
        if (pid == kPidSof) builder.FrameStep();
        lastData = (pid == kPidData0 || pid == kPidData1) ? pid : 0;
      } else {
        if (t && !AddPacket(*t, i, r, payload, payload)) {
          // The transaction being built is left out.
          t = nullptr;
          StopForFullArena();
          break;
        }
        lastData = (pid == kPidData0 || pid == kPidData1) ? pid : 0;
      }
    }
    // Nothing follows to close the last transaction, so it is done here. After a full arena t is
    // null and nothing is added.
    if (t) builder.Close(t, lastData);
    return 1;
  }
  if (!lower_) return 0;
  // The open transfers, indexed by address and endpoint (and, off the
  // control endpoint, by direction): a transaction is offered only to the
  // transfers that can take it, in the order they were opened, so the cost
  // does not grow with the number of open transfers of other endpoints.
  OpenTransfers open;
  ListProgress progress(lower_->Count(), 50000, "Decoding transfers");
  for (std::size_t k = 0; k < lower_->Count(); ++k) {
    if (k > 0 && progress.Stop(k - 1)) break;
    const CDecodedItem& t = lower_->Item(k);
    const bool endpointZero = (t.endpoint & 0x0F) == 0;
    // On endpoint 0 a SETUP token opens a transfer; elsewhere it is the first mark, 0x10, set
    // while the transactions were grouped.
    const bool starts = endpointZero ? t.TokenKind() == 1 : (t.endpoint & 0x10) != 0;
    if (starts) {
      CDecodedItem* x = NewItem(2);
      if (!x) {
        StopForFullArena();
        break;
      }
      x->address = 0;
      x->endpoint = 0;
      if (endpointZero) {
        x->type = 0;
      } else {
        EndpointTraits traits;
        // A known endpoint definition outranks the type guessed from the traffic.
        if (endpointDefinition && t.HasToken() && endpointDefinition(t, traits))
          x->type = traits.interrupt ? 3 : 2;
        else
          x->type = static_cast<std::uint8_t>(TypeBits(t));
      }
      if (!AddTransaction(*x, t, false)) {
        StopForFullArena();
        break;
      }
      x->index = static_cast<int>(items_.size());
      items_.push_back(x);
      if (endpointZero) {
        // A new control transfer replaces the open one of its address.
        std::vector<std::size_t>& control = open.Of(x->address, 0, 0);
        // An address has at most one open control transfer, so dropping the front entry empties
        // the list.
        if (!control.empty()) control.erase(control.begin());
        control.push_back(items_.size() - 1);
      } else if (!(x->flags & 0x10)) {
        open.Of(x->address, x->endpoint, OpenTransfers::ClassOf(*x)).push_back(items_.size() - 1);
      }
    } else {
      // Control transfers take a transaction of either direction; the
      // others only one of their own. Both lists are walked together in
      // the order the transfers were opened.
      std::vector<std::size_t>& control = open.Of(t.address, t.endpoint & 0x0F, 0);
      std::vector<std::size_t>& directed = open.Of(t.address, t.endpoint & 0x0F, t.TokenKind() == 2 ? 1 : 2);
      std::size_t c = 0, d = 0;
      while (c < control.size() || d < directed.size()) {
        // Item indexes grow in order of opening, so the smaller one goes first: control {5} and
        // directed {3, 8} are visited as 3, 5, 8. The walk ends early when the transaction
        // completes a transfer, which then leaves its list.
        const bool fromControl = d >= directed.size() || (c < control.size() && control[c] < directed[d]);
        std::vector<std::size_t>& list = fromControl ? control : directed;
        std::size_t& at = fromControl ? c : d;
        CDecodedItem& x = *items_[list[at]];
        if (AddTransaction(x, t, true) && (x.flags & 0x10)) {
          list.erase(list.begin() + static_cast<long>(at));
          break;
        }
        if (arenaFull_) break;
        ++at;
      }
      if (arenaFull_) {
        StopForFullArena();
        break;
      }
    }
  }
  // Transfers answer their number, while the transaction pass above answers 1 however many it
  // made.
  return static_cast<int>(items_.size());
}

std::int64_t CDecodedItemList::FirstPacket(std::size_t i) const {
  if (i >= items_.size() || items_[i]->values.empty()) return -1;
  const std::uint32_t v = items_[i]->values[0] & 0xFFFFFF;
  // A transfer's value is a transaction index, so the question goes to the list below. -1 means
  // the item does not exist or has no values.
  if (kind_ == 1) return v;
  return lower_ ? lower_->FirstPacket(v) : -1;
}

std::vector<std::uint32_t> CDecodedItemList::Packets(std::size_t i) const {
  std::vector<std::uint32_t> packets;
  if (i >= items_.size()) return packets;
  for (std::uint32_t v : items_[i]->values) {
    if (kind_ == 1) {
      packets.push_back(v & 0xFFFFFF);
    } else if (lower_) {
      const auto more = lower_->Packets(v & 0xFFFFFF);
      packets.insert(packets.end(), more.begin(), more.end());
    }
  }
  return packets;
}

std::int64_t CDecodedItemList::IndexByFirstPacket(std::int64_t packet) const {
  const std::size_t n = items_.size();
  if (cursor_ >= n) return -1;
  std::size_t i = cursor_;
  // Lookups tend to be near the last hit, so the walk starts at the cursor and goes one way. That
  // depends on first packets ascending with the index. A miss runs to the end of the list and
  // leaves the cursor where it was.
  const bool up = FirstPacket(i) < packet;
  while (true) {
    if (FirstPacket(i) == packet) {
      cursor_ = i;
      return static_cast<std::int64_t>(i);
    }
    if (up ? i + 1 >= n : i == 0) return -1;
    i = up ? i + 1 : i - 1;
  }
}

const CDecodedItem* CDecodedItemList::FindByFirstPacket(std::int64_t packet) const {
  for (const CDecodedItemList* list = this; list; list = list->lower_) {
    const std::int64_t i = list->IndexByFirstPacket(packet);
    if (i >= 0) return list->items_[static_cast<std::size_t>(i)];
  }
  return nullptr;
}

// The words of a saved block go to the file through a buffer of fixed size,
// so saving touches no fresh memory however large the list is.
namespace {
class DecodedBlockWriter {
 public:
  // The destructor does not write, so Flush must be called after the last word or the rest of the
  // buffer is lost.
  DecodedBlockWriter(platform::File& file, std::uint64_t offset) : file_(file), offset_(offset) {}
  void Put(std::uint32_t word) {
    if (used_ == kWords) Flush();
    buffer_[used_++] = word;
  }
  void Put(const std::uint32_t* words, std::size_t count) {
    while (count > 0) {
      if (used_ == kWords) Flush();
      const std::size_t part = std::min(count, kWords - used_);
      std::memcpy(buffer_.data() + used_, words, part * sizeof(std::uint32_t));
      used_ += part;
      words += part;
      count -= part;
    }
  }
  void Flush() {
    if (used_ == 0) return;
    // The place in the file follows from the words already written, so the writer does not depend
    // on the file's current position.
    file_.WriteAt(offset_ + written_ * 4, buffer_.data(), static_cast<std::uint32_t>(used_ * 4));
    written_ += used_;
    used_ = 0;
  }
  // Words put so far, the buffered ones included.
  std::uint64_t Count() const { return written_ + used_; }

 private:
  static constexpr std::size_t kWords = 16384;
  platform::File& file_;
  std::uint64_t offset_;
  std::uint64_t written_ = 0;
  std::size_t used_ = 0;
  std::vector<std::uint32_t> buffer_ = std::vector<std::uint32_t>(kWords);
};
}  // namespace

int CDecodedItemList::Save(platform::File& file, std::uint64_t offset) {
  // The header goes in last, when the counts are known; its place is kept.
  DecodedBlockWriter out(file, offset + kHeaderWords * 4ull);
  // Transfers over a transaction list loaded without some of its items
  // name loaded indexes; the block names saved positions, which loading
  // maps back through the remap table.
  std::vector<std::uint32_t> savedPosition;
  if (kind_ == 2 && lower_ && !lower_->remap_.empty()) {
    savedPosition.resize(lower_->items_.size());
    // Inverts the remap table: {0, -1, 1} gives saved position 0 for item 0 and 2 for item 1.
    for (std::size_t p = lower_->remap_.size(); p-- > 0;) {
      const std::int32_t r = lower_->remap_[p];
      if (r >= 0 && static_cast<std::size_t>(r) < savedPosition.size())
        savedPosition[static_cast<std::size_t>(r)] = static_cast<std::uint32_t>(p);
    }
  }
  std::uint32_t total = 0;
  std::size_t written = 0;
  ListProgress progress(items_.size(), kind_ == 1 ? 50000 : 100,
                        kind_ == 1 ? "Saving transactions..." : "Saving transfers...");
  for (const CDecodedItem* itemPointer : items_) {
    const CDecodedItem& item = *itemPointer;
    const std::uint32_t n = static_cast<std::uint32_t>(item.values.size());
    const std::uint32_t headerWords = kind_ == 2 ? 2 : 1;
    // Packs the item's first word: bits 0 to 3 the value count, 4 to 6 the header words, 7 the
    // error flag, 8 and 9 the kind, 10 and 11 the token kind or transfer type, 12 to 15 the upper
    // flags, then address and endpoint. Load takes it apart in the same layout.
    std::uint32_t w0 = (n < 15 ? n : 15) | (headerWords << 4) | ((item.flags & 0x04) ? 0x80u : 0u) |
                       (static_cast<std::uint32_t>(kind_) << 8) | (static_cast<std::uint32_t>(item.flags & 0xF0) << 8);
    if (kind_ == 1) {
      w0 |= static_cast<std::uint32_t>(item.TokenKind()) << 10;
      w0 |= static_cast<std::uint32_t>(item.address) << 16 | static_cast<std::uint32_t>(item.endpoint) << 24;
    } else {
      w0 |= static_cast<std::uint32_t>(item.type & 3) << 10;
      w0 |= static_cast<std::uint32_t>((item.address & 0x7F) | (item.type & 0x80)) << 16;
      w0 |= static_cast<std::uint32_t>(item.endpoint & 0x0F) << 24;
    }
    out.Put(w0);
    if (kind_ == 2) out.Put(static_cast<std::uint32_t>(item.byteCount));
    // A count of 15 in the first word announces that the real one follows: 14 values need no extra
    // word, while 15 or 20 are written here.
    if (n >= 15) out.Put(n);
    if (savedPosition.empty()) {
      out.Put(item.values.data(), n);
    } else {
      for (std::uint32_t v : item.values) {
        const std::uint32_t loaded = v & 0xFFFFFF;
        // The stage flags in the top byte are kept; only the transaction number is exchanged.
        out.Put(loaded < savedPosition.size() ? (v & 0xFF000000u) | savedPosition[loaded] : v);
      }
    }
    total += n;
    // Esc ends the block after this item; the header counts what was written.
    if (progress.Stop(written++)) break;
  }
  out.Flush();
  std::uint8_t header[kHeaderWords * 4] = {};
  std::memcpy(header, kBlockMagic, 12);
  header[12] = 2;
  header[13] = static_cast<std::uint8_t>(kind_);
  header[14] = kHeaderWords;
  const std::uint32_t count = static_cast<std::uint32_t>(written);
  // The size is in words and includes the header, so 100 words of items make 110, or 440 bytes.
  const std::uint32_t size = static_cast<std::uint32_t>(kHeaderWords + out.Count());
  std::memcpy(header + 16, &count, 4);
  std::memcpy(header + 20, &size, 4);
  std::memcpy(header + 24, &total, 4);
  file.WriteAt(offset, header, sizeof header);
  const std::uint32_t at = static_cast<std::uint32_t>(offset);
  // The trace's own header keeps the block's offset, at 46 for transactions and at 50 for
  // transfers.
  file.WriteAt(kind_ == 1 ? 46 : 50, &at, 4);
  blockEnd_ = offset + size * 4ull;
  file.Seek(static_cast<std::int64_t>(blockEnd_), platform::File::begin);
  return static_cast<int>(size);
}

namespace {
// The words of a saved block read on through a buffer of fixed size (grown
// only for an item larger than it), so loading touches little fresh memory.
class DecodedBlockReader {
 public:
  DecodedBlockReader(platform::File& file, std::uint64_t offset, std::size_t words)
      : file_(file), offset_(offset), total_(words) {}
  // Words [pos, pos + count) of the block, valid until the next call; null
  // when they pass the block's end or cannot be read. Positions only grow.
  const std::uint32_t* Words(std::size_t pos, std::size_t count) {
    // Subtracting from the total after pos has been checked avoids a sum that could overflow on a
    // damaged count. Going back before the buffered words is refused.
    if (pos > total_ || count > total_ - pos || pos < first_) return nullptr;
    if (pos + count <= first_ + held_) return buffer_.data() + (pos - first_);
    std::size_t keep = 0;
    if (pos < first_ + held_) {
      // Words already held past pos are moved to the front before the rest is read. With words 0
      // to 16383 held, a request for 10 at 16380 keeps four and reads on from 16384. The ranges
      // may overlap, hence memmove.
      keep = first_ + held_ - pos;
      std::memmove(buffer_.data(), buffer_.data() + (pos - first_), keep * sizeof(std::uint32_t));
    }
    first_ = pos;
    held_ = keep;
    if (buffer_.size() < std::max(count, kWords)) buffer_.resize(std::max(count, kWords));
    const std::size_t more = std::min(buffer_.size() - held_, total_ - (first_ + held_));
    if (more > 0) {
      const std::uint32_t bytes = static_cast<std::uint32_t>(more * sizeof(std::uint32_t));
      if (file_.ReadAt(offset_ + (first_ + held_) * 4ull, buffer_.data() + held_, bytes) != bytes) return nullptr;
      held_ += more;
    }
    return count <= held_ ? buffer_.data() : nullptr;
  }

 private:
  static constexpr std::size_t kWords = 16384;
  platform::File& file_;
  std::uint64_t offset_;
  std::size_t total_;
  std::size_t first_ = 0, held_ = 0;  // the words in the buffer
  std::vector<std::uint32_t> buffer_;
};
}  // namespace

bool CDecodedItemList::Load(platform::File& file, std::uint64_t offset, bool keepHidden, const std::uint8_t* marks) {
  Clear();
  remap_.clear();
  truncated_ = false;
  std::uint8_t header[40];
  if (file.ReadAt(offset, header, 40) != 40 || std::memcmp(header, kBlockMagic, 12) != 0) return false;
  const int kind = static_cast<std::int8_t>(header[13]);
  if (kind != 1 && kind != 2) return false;
  if (kind == 2 && !lower_) return false;
  std::uint32_t count = 0, size = 0;
  std::memcpy(&count, header + 16, 4);
  std::memcpy(&size, header + 20, 4);
  // The items begin after the header length stated in the block, so a longer header is skipped
  // correctly.
  const std::uint16_t headerWords = static_cast<std::uint16_t>(header[14] | (header[15] << 8));
  const std::uint64_t length = file.GetLength();
  // Every count and size is checked against the file before use.
  if (size < headerWords || offset + size * 4ull > length || count > size) return false;
  DecodedBlockReader words(file, offset + headerWords * 4ull, size - headerWords);
  kind_ = kind;
  // Saved positions not reached (a damaged tail, a full arena) read as
  // dropped.
  remap_.assign(count, -1);
  const std::uint32_t packets = doc_.GetPacketCount();
  // A transfer names saved transaction positions: through the remap table
  // of a loaded transaction list, else indexes of the decoded list.
  const std::size_t lowerPositions = kind == 2 ? (lower_->remap_.empty() ? lower_->Count() : lower_->remap_.size()) : 0;
  // Damage drops the whole list, whereas Esc or a full arena keeps the items loaded up to that
  // point.
  auto damaged = [this] {
    Clear();
    remap_.clear();
    kind_ = 0;
    return false;
  };
  std::size_t at = 0;
  // Esc stops the loading: the saved positions not read stay dropped.
  ListProgress progress(count, 50000, kind == 1 ? "Loading transactions..." : "Loading transfers...");
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i > 0 && progress.Stop(i - 1)) break;
    const std::uint32_t* first = words.Words(at, 1);
    if (!first) return damaged();
    // Copied out at once, since the next call to Words may move the buffer under the pointer. The
    // byte count below is read early for the same reason.
    const std::uint32_t w0 = first[0];
    const std::uint32_t h = (w0 >> 4) & 7;
    std::uint32_t n = w0 & 0xF;
    // A header length of 0 is invalid, as the item's own first word counts towards it.
    if (h == 0 || ((w0 >> 8) & 3) != static_cast<std::uint32_t>(kind)) return damaged();
    const std::uint32_t* head = words.Words(at, h);
    if (!head) return damaged();
    const std::int32_t byteCount = h > 1 ? static_cast<std::int32_t>(head[1]) : 0;
    std::size_t values = at + h;
    if (n == 15) {
      const std::uint32_t* counted = words.Words(values++, 1);
      if (!counted) return damaged();
      n = counted[0];
    }
    const std::uint32_t* v = words.Words(values, n);
    if (!v && n > 0) return damaged();
    // Every value names a packet of the trace or a saved transaction.
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t number = v[k] & 0xFFFFFF;
      // These numbers are used below to index the marks and the remap table, so they are checked
      // before anything is looked up.
      if (kind == 1 ? number >= packets : number >= lowerPositions) return damaged();
    }
    at = values + n;
    bool keep = true;
    if (kind == 1 && !keepHidden && marks) {
      for (std::uint32_t k = 0; k < n; ++k) {
        if ((v[k] & kClassMask) != kClassToken) continue;
        // The first token decides for the whole transaction; one without a token is kept.
        keep = !(marks[v[k] & 0xFFFFFF] & vf::kHidden);
        break;
      }
    }
    // A transfer whose first transaction was dropped goes too, while one that lost a later
    // transaction stays with those that remain.
    if (kind == 2 && !keepHidden && n > 0 && !lower_->remap_.empty() && lower_->remap_[v[0] & 0xFFFFFF] < 0)
      keep = false;
    if (!keep) continue;
    CDecodedItem* item = NewItem(kind, n);
    if (!item) {
      StopForFullArena();
      break;
    }
    ItemValues& itemValues = item->values;
    item->flags = static_cast<std::uint8_t>(((w0 >> 8) & 0xF0) | ((w0 & 0x80) ? 0x04 : 0));
    item->address = static_cast<std::uint8_t>((w0 >> 16) & 0x7F);
    if (kind == 1) {
      item->flags |= static_cast<std::uint8_t>((w0 >> 10) & 3);
      item->endpoint = static_cast<std::uint8_t>(w0 >> 24);
      if (n) std::memcpy(itemValues.data_, v, n * sizeof(std::uint32_t));
      itemValues.size_ = n;
    } else {
      item->type = static_cast<std::uint8_t>(((w0 >> 10) & 3) | ((w0 >> 16) & 0x80));
      item->endpoint = static_cast<std::uint8_t>((w0 >> 24) & 0x0F);
      item->byteCount = byteCount;
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t saved = v[k] & 0xFFFFFF;
        const std::int32_t r = lower_->remap_.empty() ? static_cast<std::int32_t>(saved) : lower_->remap_[saved];
        // Room was made for n values, but those of dropped transactions are left out, so the final
        // size can be smaller.
        if (r < 0) continue;
        itemValues.data_[itemValues.size_++] = (v[k] & 0xFF000000u) | static_cast<std::uint32_t>(r);
      }
    }
    item->index = static_cast<int>(items_.size());
    // Items that were skipped keep their -1, which is how the transfers loaded later learn that a
    // transaction is gone.
    remap_[i] = item->index;
    items_.push_back(item);
  }
  // Taken from the stated size and not from the reading position, so it is right even after an
  // early stop.
  blockEnd_ = offset + size * 4ull;
  return true;
}

}  // namespace legacy
