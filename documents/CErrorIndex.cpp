/*
 * Keeps, for each channel and error type, a row with a count of occurrences and a limited list of
 * the items that have the error. An index is filled through AddItemAt, either as a single node or
 * as a tree whose leaves cover ranges of items; Close then rebuilds the rows of inner nodes from
 * their children. The lookups search the lists by halving and so need them in ascending item
 * order, which SortEntries restores. Write and Read walk the tree in the same field order, so a
 * change to one needs the same change in the other. The lists publish their counts atomically so
 * that other threads can read while one thread appends.
 */
#include "documents/CErrorIndex.h"

#include <algorithm>
#include <climits>

#include "documents/CAnalyzerDoc.h"
#include "documents/SectionStream.h"
#include "platform/core/File.h"
#include "platform/core/Text.h"
#include "trace/LargeBlock.h"

namespace {

// Room of a row's block when its first item arrives, and when it is merged
// into.
constexpr std::uint32_t kFirstBlockCapacity = 2097152;
constexpr std::uint32_t kMergeBlockCapacity = 40000;
// Limits on what a stored index may declare: the program's table has 15
// error types and traces have at most four channels; a deeper tree than
// this is a damaged stream.
constexpr std::uint32_t kMaxStoredTypes = 64;
constexpr std::uint32_t kMaxStoredChannels = 32;
constexpr int kMaxTreeDepth = 32;
// Bytes of a stored row without its entries, and of the smallest node.
constexpr std::uint64_t kRowHeaderBytes = 36;
constexpr std::uint64_t kMinNodeBytes = 24;

// Does not return, so a caller can rely on the condition it tested once it gets past this call.
[[noreturn]] void NotSupported(platform::File& file) {
  throw platform::FileException(platform::FileException::invalidFile, file.GetFilePath(), 0);
}

}  // namespace

// ---- CGrowableIntBlock ----

CGrowableIntBlock::~CGrowableIntBlock() { ReleaseLargeBlock(block_.load(std::memory_order_relaxed)); }

// Unlike Clear, this frees the memory, so pointers taken from Values become invalid and no other
// thread may be reading. The next Append reserves a block of the new capacity.
void CGrowableIntBlock::Reset(std::uint32_t capacity) {
  ReleaseLargeBlock(block_.exchange(nullptr, std::memory_order_relaxed));
  count_.store(0, std::memory_order_relaxed);
  capacity_ = capacity;
}

void CGrowableIntBlock::Clear() {
  // Readers that read the count from now on see no value; what they read
  // before stays readable: the memory is given back in pieces that the
  // block keeps committed.
  const std::uint32_t count = count_.exchange(0, std::memory_order_acq_rel);
  LargeBlock* block = block_.load(std::memory_order_relaxed);
  // 40000 values are 160000 bytes and go back as 65536, 65536 and 28928. With a count of zero the
  // loop does not run, so a block that was never reserved is not touched.
  for (std::size_t left = std::size_t{count} * 4; left != 0;) {
    const std::size_t piece = std::min<std::size_t>(left, 65536);
    LargeBlockShrink(block, piece);
    left -= piece;
  }
}

// Returns false and leaves the count as it was when the capacity is reached or the block has no
// room. The count is read here and stored as count + 1 below, so only one thread may append at a
// time.
bool CGrowableIntBlock::Append(std::int32_t value) {
  const std::uint32_t count = count_.load(std::memory_order_relaxed);
  if (count >= capacity_) return false;
  // The room is reserved with the first value: most rows of a trace never
  // get one, and a reservation is a system call or two. Once made it
  // never moves, so readers on other threads keep valid memory.
  LargeBlock* block = block_.load(std::memory_order_relaxed);
  if (block == nullptr) {
    // Rounds up to whole 4096-byte pages with 16 bytes to spare: 4111 is 4095 + 16. A capacity of
    // 2097152 values fills 2048 pages exactly and therefore gets 2049.
    const std::uint64_t pages = (std::uint64_t{capacity_} * 4 + 4111) / 4096;
    block = CreateLargeBlock(static_cast<std::uint32_t>(pages));
    block_.store(block, std::memory_order_release);
  }
  void* p = LargeBlockAppend(block, 4);
  if (p == nullptr) return false;
  // The store is atomic because a reader that took its count before a Clear may still be reading
  // this same place.
  std::atomic_ref<std::int32_t>(*static_cast<std::int32_t*>(p)).store(value, std::memory_order_relaxed);
  // The value is in place before the count that takes it in.
  count_.store(count + 1, std::memory_order_release);
  return true;
}

// Null until the first Append has reserved the block. The acquire here pairs with the release
// store of the pointer in Append, so a reader that sees the block also sees it set up.
const std::int32_t* CGrowableIntBlock::Values() const {
  LargeBlock* block = block_.load(std::memory_order_acquire);
  return block ? reinterpret_cast<const std::int32_t*>(LargeBlockData(block)) : nullptr;
}

// One shared block without values, which lets lookups return a reference when there is no matching
// row.
const CGrowableIntBlock& CGrowableIntBlock::Empty() {
  static const CGrowableIntBlock empty;
  return empty;
}

// ---- ErrorIndexRow ----

namespace {

// Entries are in ascending item order by their 27-bit index; -1 lowest.
std::int64_t EntryOrder(std::int32_t v) {
  // The mask drops the bits above the index, so items that differ only in those bits compare equal
  // and a search has to look at all of them. Without the special case, -1 would mask to the
  // highest index and sort last.
  return v == -1 ? -1 : static_cast<std::int64_t>(static_cast<std::uint32_t>(v) & kItemIndexMask);
}

}  // namespace

// A count of -1 means not counted yet, so the first item makes it 1, not 0. The count stops at
// INT_MAX instead of overflowing.
void ErrorIndexRow::Add(LevelItemId item) {
  if (occurrences == -1) occurrences = 1;
  else if (occurrences < INT_MAX) ++occurrences;
  // Items past the limit are counted but not listed. With a limit of 10000, the next item raises
  // occurrences to 10001 and leaves the entries and storedCount alone.
  if (occurrences > static_cast<std::int32_t>(kMaxStoredEntries)) return;
  if (!entries) entries = std::make_unique<CGrowableIntBlock>(kFirstBlockCapacity);
  if (!entries->Append(static_cast<std::int32_t>(item))) return;
  ++storedCount;
}

// Rows of different types are left as they are. The other row's entries go through Add, so
// occurrences grows by the number of entries listed there, not by its occurrences; ReadRow
// corrects for this with the stored count.
void ErrorIndexRow::MergeFrom(const ErrorIndexRow& other) {
  if (typeKey != other.typeKey) return;
  if (!entries || entries->Capacity() < kMaxStoredEntries) {
    auto grown = std::make_unique<CGrowableIntBlock>(kMergeBlockCapacity);
    if (entries)
      for (std::uint32_t i = 0; i < entries->Count(); ++i) grown->Append((*entries)[i]);
    // This frees the old block, which Clear would have kept, so a reference to it must not be held
    // across a merge that has to grow the row.
    entries = std::move(grown);
  }
  const CGrowableIntBlock& theirs = other.Entries();
  for (std::uint32_t i = 0; i < theirs.Count(); ++i) Add(static_cast<LevelItemId>(theirs[i]));
  flags = other.flags;
}

// Works on a copy and refills the same block, which has room because the number of values does not
// change. The sort is stable, so items with equal indexes stay in the order they arrived.
void ErrorIndexRow::SortEntries() {
  if (!entries || entries->Count() < 2) return;
  std::vector<std::int32_t> values(entries->Values(), entries->Values() + entries->Count());
  const auto before = [](std::int32_t a, std::int32_t b) { return EntryOrder(a) < EntryOrder(b); };
  if (std::is_sorted(values.begin(), values.end(), before)) return;
  std::stable_sort(values.begin(), values.end(), before);
  // The block keeps its memory: a reader on another thread sees old or new
  // values, never freed memory.
  entries->Clear();
  for (std::int32_t v : values) entries->Append(v);
}

// Sets occurrences to -1, not counted, and not to 0, which would claim that the error was looked
// for and not found. The type key stays, since the row keeps its place in the table.
void ErrorIndexRow::Reset() {
  word2 = 0;
  occurrences = -1;
  word4 = 0;
  flags = 0;
  words[0] = words[1] = words[2] = 0;
  storedCount = 0;
  // The block keeps its memory: a trace window may be reading the row.
  if (entries) entries->Clear();
}

// ---- CErrorIndex ----

CErrorIndex::CErrorIndex(const ErrorTypeTable* types) : types_(types) {}

CErrorIndex::~CErrorIndex() = default;

// Makes one row per channel and error type, in the order of the type table, so a type index is
// valid for both. Existing rows and their blocks are destroyed, and pointers from GetRow with
// them. Without a table each channel has no rows.
void CErrorIndex::InitRows(std::uint32_t capacity, int channels) {
  typeCount_ = 0;
  if (types_)
    for (const ErrorTypeInfo& t : *types_) {
      // A key of 0 ends the table; entries after it are not counted.
      if (t.key == 0) break;
      ++typeCount_;
    }
  channelCount_ = channels;
  // Room in values, not bytes: a capacity of 10000 gives 4 * 10001 = 40004. The memory itself is
  // reserved only by the first Append.
  std::uint32_t room = 4 * ((capacity + 1) % 65536);
  rows_.clear();
  rows_.resize(static_cast<std::size_t>(channels));
  for (auto& channelRows : rows_) {
    channelRows.resize(static_cast<std::size_t>(typeCount_));
    for (int t = 0; t < typeCount_; ++t) {
      channelRows[t].typeKey = (*types_)[t].key;
      channelRows[t].entries = std::make_unique<CGrowableIntBlock>(room);
    }
  }
}

void CErrorIndex::ResetRows() {
  for (auto& channelRows : rows_)
    for (ErrorIndexRow& row : channelRows) row.Reset();
}

// The values are chosen for merging: the largest completion_ gives way to that of the first node
// merged in, and -1 for both ends marks a range not yet known. Children and the size map stay.
void CErrorIndex::Reset() {
  ResetRows();
  currentItem_ = 0;
  completion_ = 0xFFFFFFFFu;
  first_ = -1;
  last_ = -1;
}

// Null for an index outside the table or the channels. The pointer is valid until InitRows builds
// the rows anew.
ErrorIndexRow* CErrorIndex::GetRow(int typeIndex, int channel) {
  if (channel < 0 || channel >= channelCount_ || typeIndex < 0 || typeIndex >= typeCount_) return nullptr;
  return &rows_[channel][typeIndex];
}

const ErrorIndexRow* CErrorIndex::GetRow(int typeIndex, int channel) const {
  return const_cast<CErrorIndex*>(this)->GetRow(typeIndex, channel);
}

const CGrowableIntBlock& CErrorIndex::FindEntry(std::uint32_t typeKey, int channel) const {
  if (channel >= 0 && channel < channelCount_)
    for (const ErrorIndexRow& row : rows_[channel])
      if (row.typeKey == typeKey) return row.Entries();
  return CGrowableIntBlock::Empty();
}

const CGrowableIntBlock& CErrorIndex::GetEntryBlock(int typeIndex, int channel) const {
  const ErrorIndexRow* row = GetRow(typeIndex, channel);
  return row ? row->Entries() : CGrowableIntBlock::Empty();
}

// The result can be -1 for a row not counted yet, while 0 is also the answer for an unknown
// channel or type.
std::int32_t CErrorIndex::GetOccurrenceCount(std::uint32_t typeKey, int channel) const {
  if (channel >= 0 && channel < channelCount_)
    for (const ErrorIndexRow& row : rows_[channel])
      if (row.typeKey == typeKey) return row.occurrences;
  return 0;
}

// Looks in the row of this type on every channel. The entries must be in ascending order, or the
// halving can miss an item that is there.
bool CErrorIndex::ContainsItem(std::uint32_t typeKey, LevelItemId item) const {
  std::int64_t wanted = EntryOrder(static_cast<std::int32_t>(item));
  for (const auto& channelRows : rows_)
    for (const ErrorIndexRow& row : channelRows) {
      if (row.typeKey != typeKey) continue;
      const CGrowableIntBlock& e = row.Entries();
      // Finds the first entry not below the wanted index. For indexes 3, 7, 7, 9 and a wanted 7,
      // mid is 2, 1 and 0 in turn and lo ends at 1; the loop after it then compares both sevens as
      // whole items.
      std::uint32_t lo = 0, hi = e.Count();
      while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        if (EntryOrder(e[mid]) < wanted) lo = mid + 1;
        else hi = mid;
      }
      for (std::uint32_t i = lo; i < e.Count() && EntryOrder(e[i]) == wanted; ++i)
        if (static_cast<LevelItemId>(e[i]) == item) return true;
    }
  return false;
}

std::uint32_t CErrorIndex::GetTypesAt(LevelItemId item, std::uint32_t typeMask) const {
  const std::int64_t wanted = EntryOrder(static_cast<std::int32_t>(item));
  std::uint32_t found = 0;
  for (const auto& channelRows : rows_) {
    const int n = std::min<int>(typeCount_, static_cast<int>(channelRows.size()));
    for (int t = 0; t < n; ++t) {
      const ErrorIndexRow& row = channelRows[t];
      // Passes over types not asked for and those already found on an earlier channel, which saves
      // a search that could add no new bit.
      if ((row.typeKey & typeMask) == 0 || (found & row.typeKey) != 0) continue;
      const CGrowableIntBlock& e = row.Entries();
      std::uint32_t lo = 0, hi = e.Count();
      while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (EntryOrder(e[mid]) < wanted) lo = mid + 1;
        else hi = mid;
      }
      for (std::uint32_t i = lo; i < e.Count() && EntryOrder(e[i]) == wanted; ++i)
        if (static_cast<LevelItemId>(e[i]) == item) {
          found |= row.typeKey;
          break;
        }
    }
  }
  return found;
}

// The levels belong to the type and are the same for all channels; the channel is only checked,
// and an invalid one gives an empty mask.
LevelMask CErrorIndex::GetTypeLevelMask(std::uint32_t typeKey, int channel) const {
  if (channel < 0 || channel >= channelCount_) return LevelMask();
  for (int t = 0; t < typeCount_; ++t)
    if ((*types_)[t].key == typeKey) return (*types_)[t].levels;
  return LevelMask();
}

void CErrorIndex::AddItemToType(std::uint32_t typeKey, LevelItemId item, int channel) {
  if (channel < 0 || channel >= channelCount_) return;
  for (ErrorIndexRow& row : rows_[channel])
    if (row.typeKey == typeKey) row.Add(item);
}

void CErrorIndex::AddItemToTypes(LevelItemId item, std::uint32_t typeMask, int channel) {
  // Most items have no error: no row to look at.
  if (typeMask == 0 || channel < 0 || channel >= channelCount_) return;
  // One item can go into several rows: a mask of 5 adds it to the rows with keys 1 and 4.
  // AddItemToType, in contrast, needs an equal key.
  for (ErrorIndexRow& row : rows_[channel])
    if ((row.typeKey & typeMask) != 0) row.Add(item);
}

void CErrorIndex::AddItemAt(CTraceEntity& reader, LevelItemId item) {
  std::int32_t index = ItemIndex(item);
  // A node with no tree below it and none to build (the index a pass
  // builds) takes every item it covers itself, as FindOrCreateNode answers.
  CErrorIndex* node = children_.empty() && sizeMap_.size() < 2 ? (CoversItem(index) ? this : nullptr)
                                                              : FindOrCreateNode(index);
  // An item that no node covers is dropped without a report.
  if (node == nullptr) return;
  node->AddItem(reader, item);
  // The end of the node's range follows the newest item, so an item with a lower index than the
  // one before would pull it back.
  node->last_ = index;
}

// Both ranges include their ends, and a and b may come in either order. A node of 100-199 meets a
// = 250, b = 150, since 150 <= 199 and 100 <= 250.
bool CErrorIndex::Intersects(std::int32_t a, std::int32_t b) const {
  std::int32_t lo = std::min(a, b), hi = std::max(a, b);
  return lo <= last_ && first_ <= hi;
}

// Depth 0 is the number of items this node itself covers, depth 1 that of its children, and so on;
// -1 means no entry.
std::int32_t CErrorIndex::SizeMapEntry(int depth) const {
  for (const auto& e : sizeMap_)
    if (e.first == depth) return e.second;
  return -1;
}

// Without a size the node is open-ended from first_ on. With first_ 1000 and a size of 500 it
// covers 1000 to 1499; the sum is taken in 64 bits because it could overflow near the top of the
// range.
bool CErrorIndex::CoversItem(std::int32_t a) const {
  std::int32_t capacity = SizeMapEntry(0);
  if (capacity == -1) return a >= first_;
  return first_ <= a && std::int64_t{a} < std::int64_t{first_} + capacity;
}

// Replaces the entry or adds it in depth order, then passes it down with the depth lowered by one:
// depth 2 here is depth 1 in the children and depth 0 in theirs, where it stops.
void CErrorIndex::SetSizeMapEntry(int depth, std::int32_t items) {
  bool stored = false;
  for (auto& e : sizeMap_)
    if (e.first == depth) {
      e.second = items;
      stored = true;
    }
  if (!stored) {
    sizeMap_.emplace_back(depth, items);
    std::sort(sizeMap_.begin(), sizeMap_.end());
  }
  if (depth >= 1)
    for (auto& child : children_) child->SetSizeMapEntry(depth - 1, items);
}

CErrorIndex* CErrorIndex::FindOrCreateNode(std::int32_t a) {
  if (!CoversItem(a)) return nullptr;
  if (lastUsedChild_ && lastUsedChild_->CoversItem(a)) return lastUsedChild_;
  for (auto& child : children_) {
    if (CErrorIndex* found = child->FindOrCreateNode(a)) {
      lastUsedChild_ = child.get();
      return found;
    }
  }
  // With no sizes below its own, this node is a leaf and takes the item itself.
  if (SizeMapEntry(1) == -1 && sizeMap_.size() < 2) return this;
  // Create the chain of nodes down to a leaf.
  std::vector<CErrorIndex*> created;
  CErrorIndex* node = this;
  // A child's map is its parent's without depth 0 and with the rest moved up. From sizes 10000,
  // 1000, 100 the child gets 1000, 100 and its own child just 100, and a map with one entry ends
  // the chain.
  while (node->sizeMap_.size() >= 2) {
    std::unique_ptr<CErrorIndex> child = node->CreateNode();
    child->document_ = node->document_;
    child->sizeMap_.clear();
    for (const auto& e : node->sizeMap_)
      if (e.first >= 1) child->sizeMap_.emplace_back(e.first - 1, e.second);
    child->SetRange(a);
    child->startValue_ = node->startValue_;
    child->parent_ = node;
    child->ordinal_ = static_cast<std::int32_t>(node->children_.size());
    if (child->rows_.empty()) child->InitRows(ErrorIndexRow::kMaxStoredEntries, node->channelCount_);
    // The pointer is taken before the move, which leaves child empty.
    CErrorIndex* raw = child.get();
    node->children_.push_back(std::move(child));
    created.push_back(node);
    node = raw;
  }
  // Each node of the new chain remembers the deepest one.
  CErrorIndex* deepest = node;
  for (CErrorIndex* n : created) n->lastUsedChild_ = deepest;
  return deepest;
}

// Works from the leaves up, because a parent merges what its children hold once they are closed.
void CErrorIndex::Close() {
  for (auto& child : children_) child->Close();
  if (children_.empty()) {
    Finish();
    return;
  }
  // Clears only the rows, so closing a node a second time does not count its children's items
  // twice.
  ResetRows();
  std::vector<const CErrorIndex*> list;
  for (auto& child : children_) list.push_back(child.get());
  MergeFromList(list);
}

// When the numbers of channels or types differ, InitRows throws away the rows held so far before
// the merge. A current item of 0 in other does not replace the one here, and the lower completion_
// wins.
void CErrorIndex::MergeFrom(const CErrorIndex& other) {
  if (other.channelCount_ != channelCount_ || other.typeCount_ != typeCount_)
    InitRows(ErrorIndexRow::kMaxStoredEntries, other.channelCount_);
  if (other.currentItem_ != 0) currentItem_ = other.currentItem_;
  completion_ = std::min(completion_, other.completion_);
  for (int c = 0; c < channelCount_; ++c)
    for (int t = 0; t < typeCount_; ++t) rows_[c][t].MergeFrom(other.rows_[c][t]);
}

void CErrorIndex::MergeFromList(const std::vector<const CErrorIndex*>& others) {
  for (const CErrorIndex* q : others) {
    if (q->channelCount_ != channelCount_ || q->typeCount_ != typeCount_)
      InitRows(ErrorIndexRow::kMaxStoredEntries, q->channelCount_);
    if (q->currentItem_ != 0) currentItem_ = q->currentItem_;
    completion_ = std::min(completion_, q->completion_);
    // Only nodes of the same kind widen the range: 0-99 and then 100-199 give 0-199. A range still
    // at -1 on both ends is taken over whole, since the smaller start would otherwise stay -1.
    if (q->kind_ == kind_) {
      if (first_ == -1 && last_ == -1) {
        first_ = q->first_;
        last_ = q->last_;
      } else {
        first_ = std::min(first_, q->first_);
        last_ = std::max(last_, q->last_);
      }
    }
    if (last_ >= 0 && first_ == -1) first_ = std::max(q->first_, -1);
    for (int c = 0; c < channelCount_; ++c)
      for (int t = 0; t < typeCount_; ++t) rows_[c][t].MergeFrom(q->rows_[c][t]);
  }
}

// Children whose range does not include the item keep their earlier value.
void CErrorIndex::SetCurrentItem(std::int32_t item) {
  currentItem_ = item;
  for (auto& child : children_)
    if (child->first_ <= item && item <= child->last_) child->SetCurrentItem(item);
}

void CErrorIndex::ConfirmZeroCounts(LevelMask completeLevels) {
  for (auto& channelRows : rows_)
    for (std::size_t t = 0; t < channelRows.size(); ++t) {
      ErrorIndexRow& row = channelRows[t];
      LevelMask levels = (*types_)[t].levels;
      // A zero is certain only when every level of the type is complete. For level bits 6,
      // complete levels of 2 leave bit 4 open and the row stays at -1, while 7 makes it 0. Rows
      // that already have a count are not changed.
      if (row.occurrences == -1 && (levels.Bits() & ~completeLevels.Bits()) == 0) row.occurrences = 0;
    }
}

int CErrorIndex::Depth() const {
  int depth = 0;
  for (const CErrorIndex* p = parent_; p != nullptr; p = p->parent_) ++depth;
  return depth;
}

void CErrorIndex::RebuildLabel() {
  // A node at depth 1 with range 100-199 is labelled B 100-199 behind four blanks, three from the
  // field width and one from the format. The label does not follow the range by itself and has to
  // be rebuilt when that changes.
  label_ = platform::StrFormat("%*c %c %d-%d", 3 * Depth(), ' ', 'A' + Depth(), first_, last_);
}

// ---- stream form ----

void CErrorIndex::Write(platform::File& file) const {
  SectionWriter out(file);
  WriteNode(out);
  out.Flush();
}

void CErrorIndex::WriteNode(SectionWriter& out) const {
  // ReadNode refuses a node that does not begin with these two zeros.
  out.I32(0);
  out.I32(0);
  out.U16(static_cast<std::uint16_t>(typeCount_));
  out.U16(static_cast<std::uint16_t>(channelCount_));
  for (const auto& channelRows : rows_)
    for (const ErrorIndexRow& row : channelRows) {
      // The count stored is that of the entries that follow it, which the
      // row's own counter need not be (a row's entries can be replaced, or
      // its flags change, after they were counted).
      const CGrowableIntBlock& e = row.Entries();
      // Unless the row writes all levels, only items on level 0 go out. The same test serves the
      // count and the entries, which must agree or the reader would lose its place in the stream.
      auto written = [&row](std::int32_t v) {
        return row.WritesAllLevels() || ItemLevel(static_cast<LevelItemId>(v)) == 0;
      };
      std::uint32_t count = 0;
      for (std::uint32_t i = 0; i < e.Count(); ++i)
        if (written(e[i])) ++count;
      out.U32(row.typeKey);
      out.U32(row.word2);
      out.I32(row.occurrences);
      out.U32(count);
      out.U32(row.word4);
      out.U32(row.flags);
      for (std::uint32_t w : row.words) out.U32(w);
      for (std::uint32_t i = 0; i < e.Count(); ++i)
        if (written(e[i])) out.I32(e[i]);
    }
  out.U32(completion_);
  out.I32(currentItem_);
  out.U8(static_cast<std::uint8_t>(sizeMap_.size()));
  out.U8(kind_);
  out.U8(carried_[0]);
  out.U8(carried_[1]);
  out.U32(word_);
  if (sizeMap_.size() >= 2) {
    out.I32(first_);
    out.I32(last_);
    for (const auto& e : sizeMap_) {
      out.I32(e.first);
      out.I32(e.second);
    }
    out.I32(static_cast<std::int32_t>(children_.size()));
    // Ordinals are not stored; ReadNode works them out by this same formula. A node with ordinal 2
    // and size 1000 numbers its children 2000, 2001 and on.
    std::int32_t base = SizeMapEntry(0) * ordinal_;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      children_[i]->ordinal_ = base + static_cast<std::int32_t>(i);
      children_[i]->WriteNode(out);
    }
  } else if (parent_ != nullptr) {
    // Only a leaf below another node stores its range. A root without a tree writes none, and
    // ReadNode fills it in from the document.
    out.I32(first_);
    out.I32(last_);
  }
  WriteOwnPart(out);
}

void CErrorIndex::Read(platform::File& file, std::uint64_t limit) {
  SectionReader in(file, limit);
  children_.clear();
  // This pointer does not own its node and would point to freed memory once the children are gone.
  lastUsedChild_ = nullptr;
  ReadNode(in, 0);
}

// Reads the whole row even when its channel or type is not known here, so that the stream stands
// at the next row afterwards.
void CErrorIndex::ReadRow(SectionReader& in, int channel) {
  ErrorIndexRow scratch;
  scratch.typeKey = in.U32();
  scratch.word2 = in.U32();
  std::int32_t storedOccurrences = in.I32();
  std::uint32_t n = in.U32();
  scratch.word4 = in.U32();
  scratch.flags = in.U32();
  for (std::uint32_t& w : scratch.words) w = in.U32();
  // The count comes from the stream, so it is checked before a block is sized and a loop is run by
  // it.
  in.Require(n, 4);
  // The entries kept are those on the levels of the row's error type.
  LevelMask levels;
  bool known = false;
  for (int t = 0; t < typeCount_; ++t)
    if ((*types_)[t].key == scratch.typeKey) {
      levels = (*types_)[t].levels;
      known = true;
    }
  scratch.entries = std::make_unique<CGrowableIntBlock>(std::max<std::uint32_t>(n, 1));
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::int32_t v = in.I32();
    if (known && levels.Has(ItemLevel(static_cast<LevelItemId>(v))) && kept < ErrorIndexRow::kMaxStoredEntries) {
      scratch.entries->Append(v);
      ++kept;
    }
  }
  if (channel >= channelCount_) return;
  for (ErrorIndexRow& row : rows_[channel]) {
    if (row.typeKey != scratch.typeKey) continue;
    // A row stored with 25000 occurrences and 10000 entries leaves this merge at 10000, provided
    // it was empty before and all entries were kept, and then gets its 25000 back below.
    row.MergeFrom(scratch);
    // Only the first 10000 occurrences are listed: a row that had more keeps
    // its stored count, which the entries alone cannot give back.
    if (kept == n && storedOccurrences > static_cast<std::int32_t>(ErrorIndexRow::kMaxStoredEntries) &&
        row.occurrences >= 0 && row.occurrences < storedOccurrences)
      row.occurrences = storedOccurrences;
    row.word2 = scratch.word2;
    row.word4 = scratch.word4;
    std::copy(std::begin(scratch.words), std::end(scratch.words), std::begin(row.words));
  }
}

void CErrorIndex::ReadNode(SectionReader& in, int depth) {
  // Bounds the recursion, whose depth the stream decides.
  if (depth > kMaxTreeDepth) in.Fail();
  if (in.I32() != 0 || in.I32() != 0) in.Fail();
  std::uint32_t types = in.U16();
  std::uint32_t channels = in.U16();
  if (types > kMaxStoredTypes || channels > kMaxStoredChannels) in.Fail();
  // A stored row has nine 4-byte fields before its entries, 36 bytes. 15 types on 4 channels thus
  // need at least 60 * 36 = 2160 bytes, checked before rows are made.
  in.Require(std::uint64_t{types} * channels, kRowHeaderBytes);
  // The channels come from the stream but the types from this index's own table; ReadRow matches
  // them by key, so the two may differ in number or order.
  InitRows(ErrorIndexRow::kMaxStoredEntries, static_cast<int>(channels));
  for (std::uint32_t c = 0; c < channels; ++c)
    for (std::uint32_t t = 0; t < types; ++t) ReadRow(in, static_cast<int>(c));
  completion_ = in.U32();
  currentItem_ = in.I32();
  std::uint32_t mapCount = in.U8();
  kind_ = in.U8();
  carried_[0] = in.U8();
  carried_[1] = in.U8();
  word_ = in.U32();
  std::int32_t documentLast =
      document_ ? static_cast<std::int32_t>(document_->GetLevelItemCount(0)) - 1 : -1;
  if (mapCount < 2) {
    if (parent_ != nullptr) {
      first_ = in.I32();
      last_ = in.I32();
    } else {
      // The root of a plain index has no stored range: it starts at 0 or later, and an end below 1
      // becomes the document's last item, or -1 without a document.
      first_ = std::max(0, first_);
      if (last_ < 1) last_ = documentLast;
    }
  } else {
    first_ = in.I32();
    last_ = in.I32();
    // A tree whose completion_ is 0 must reach the end of the document: with 1000 items, a stored
    // end of 499 is refused. Nodes below the root are not tested, since they cover just a part.
    if (parent_ == nullptr && completion_ == 0 && last_ < documentLast) NotSupported(in.File());
    in.Require(mapCount, 8);
    sizeMap_.clear();
    for (std::uint32_t i = 0; i < mapCount; ++i) {
      std::int32_t d = in.I32();
      std::int32_t items = in.I32();
      if (d < 0 || d > 255) in.Fail();
      sizeMap_.emplace_back(d, items);
    }
    std::sort(sizeMap_.begin(), sizeMap_.end());
    std::int32_t count = in.I32();
    if (count < 0) in.Fail();
    in.Require(static_cast<std::uint64_t>(count), kMinNodeBytes);
    std::int32_t base = SizeMapEntry(0) * ordinal_;
    for (std::int32_t i = 0; i < count; ++i) {
      std::unique_ptr<CErrorIndex> child = CreateNode();
      child->document_ = document_;
      // Parent and ordinal must be set before the child is read: the parent tells it whether its
      // range is in the stream, and the ordinal gives the base for numbering its own children.
      child->parent_ = this;
      child->ordinal_ = base + i;
      child->ReadNode(in, depth + 1);
      children_.push_back(std::move(child));
    }
  }
  ReadOwnPart(in);
  // Comes last because the label needs the range read above; the depth in it comes from the parent
  // links.
  RebuildLabel();
}
