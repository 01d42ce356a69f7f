// The error index of a trace: for every recording channel and error type the
// items that show that error (at most 10000 listed per row, every occurrence
// counted), as a tree of item ranges; its stream form is directory entry 5
// of the trace file. This is the general part: the USB error index derives
// from it, decides which error types an item has, answers its version and
// appends its own data to each node's stream. No lock of its own: used under
// the document's file lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trace/LevelItemId.h"

struct LargeBlock;
class CAnalyzerDoc;
class CTraceEntity;
class SectionReader;
class SectionWriter;
namespace platform {
class File;
}

// One row of the program's error-type table, in table order.
struct ErrorTypeInfo {
  std::uint32_t key = 0;   // a single bit; 0 ends a table
  std::string name;        // long name
  LevelMask levels;        // levels on which the error is recorded
};
using ErrorTypeTable = std::vector<ErrorTypeInfo>;

// A growing array of 32-bit values in a large memory block that reserves
// room for its capacity with the first value and commits pages as it fills.
// One thread writes it (the decode job, or a pass under the document's file
// lock); others read it meanwhile (a trace window's rows, the graphs): a
// value is stored before the count that takes it in is published, and the
// memory never moves or goes while the block lives, so a reader that reads
// the count first touches only values a writer has finished.
class CGrowableIntBlock {
 public:
  CGrowableIntBlock() = default;
  explicit CGrowableIntBlock(std::uint32_t capacity) { Reset(capacity); }
  ~CGrowableIntBlock();
  CGrowableIntBlock(const CGrowableIntBlock&) = delete;
  CGrowableIntBlock& operator=(const CGrowableIntBlock&) = delete;

  // Releases the block: empty, with room for capacity values. Only for a
  // block no other thread reads (its memory goes).
  void Reset(std::uint32_t capacity);
  // Empties the block and keeps its memory, so that a reader on another
  // thread that still holds the old count reads stale values, never freed
  // memory.
  void Clear();
  // False (nothing stored) when the block is full.
  bool Append(std::int32_t value);
  std::uint32_t Count() const { return count_.load(std::memory_order_acquire); }
  std::uint32_t Capacity() const { return capacity_; }
  // The values (null before the first): a reader on another thread reads
  // those below the count it read, through operator[].
  const std::int32_t* Values() const;
  std::int32_t operator[](std::uint32_t i) const {
    // A value a Clear gave back may be written again while a reader that
    // read the old count reads it: each value is one atomic word.
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(Values()[i])).load(std::memory_order_relaxed);
  }
  // The shared answer for a row without entries.
  static const CGrowableIntBlock& Empty();

 private:
  std::atomic<LargeBlock*> block_{nullptr};
  std::uint32_t capacity_ = 0;
  std::atomic<std::uint32_t> count_{0};
};

// The items of one error type on one channel.
struct ErrorIndexRow {
  static constexpr std::uint32_t kMaxStoredEntries = 10000;
  static constexpr std::uint32_t kAllLevelsFlags = 0x3FFFFF;  // flag bits 0-21

  std::uint32_t typeKey = 0;
  std::uint32_t word2 = 0;            // stored and carried
  std::int32_t occurrences = -1;      // -1 while not known; saturates at 2^31 - 1
  std::uint32_t word4 = 0;            // stored and carried
  std::uint32_t flags = 0;            // bits 0-21: items of every level are written
  std::uint32_t words[3] = {};        // stored and carried
  std::uint32_t storedCount = 0;
  std::unique_ptr<CGrowableIntBlock> entries;

  void Add(LevelItemId item);
  // Adds the other row's stored entries (counting them) when the keys match.
  void MergeFrom(const ErrorIndexRow& other);
  // Key kept, count -1, the rest 0, entries emptied.
  void Reset();
  // Puts the stored entries back in item order (as ContainsItem searches
  // them) after entries were added out of order; equal items keep theirs.
  void SortEntries();
  const CGrowableIntBlock& Entries() const { return entries ? *entries : CGrowableIntBlock::Empty(); }
  bool WritesAllLevels() const { return (flags & kAllLevelsFlags) != 0; }
};

class CErrorIndex {
 public:  // the thread that holds the document's file lock
  // An empty index over the error types of the table (which outlives it).
  explicit CErrorIndex(const ErrorTypeTable* types);
  virtual ~CErrorIndex();
  CErrorIndex(const CErrorIndex&) = delete;
  CErrorIndex& operator=(const CErrorIndex&) = delete;

  // Decides the error types of the reader's record and adds the item to
  // their rows (AddItemToTypes).
  virtual void AddItem(CTraceEntity& reader, LevelItemId item) = 0;
  // The layout version of the decoded data it was built from.
  virtual int GetVersion() const = 0;
  // A new empty node of the same kind (children of the range tree).
  virtual std::unique_ptr<CErrorIndex> CreateNode() const = 0;

  virtual void SetOwner(CAnalyzerDoc* document) { document_ = document; }
  CAnalyzerDoc* GetOwner() const { return document_; }
  // Every row reset, current item 0, completion word -1, range (-1, -1).
  virtual void Reset();
  // Reads a stored tree (the file positioned at it, not past limit). Throws
  // platform::FileException on a damaged stream or an incomplete root.
  virtual void Read(platform::File& file, std::uint64_t limit);
  virtual void Write(platform::File& file) const;
  virtual void MergeFrom(const CErrorIndex& other);
  virtual void MergeFromList(const std::vector<const CErrorIndex*>& others);
  // Completion word = start value.
  virtual void Finish() { completion_ = startValue_; }

  // Rows: one per error type of the table for each channel.
  void InitRows(std::uint32_t capacity, int channels);
  int GetTypeCount() const { return typeCount_; }
  int GetChannelCount() const { return channelCount_; }
  const CGrowableIntBlock& FindEntry(std::uint32_t typeKey, int channel) const;
  std::uint32_t GetEntryCount(std::uint32_t typeKey, int channel) const { return FindEntry(typeKey, channel).Count(); }
  const CGrowableIntBlock& GetEntryBlock(int typeIndex, int channel) const;
  ErrorIndexRow* GetRow(int typeIndex, int channel);
  const ErrorIndexRow* GetRow(int typeIndex, int channel) const;
  // Occurrences of a type on a channel (-1 while unknown, 0 without a row).
  std::int32_t GetOccurrenceCount(std::uint32_t typeKey, int channel) const;
  bool ContainsItem(std::uint32_t typeKey, LevelItemId item) const;
  // The OR of the type keys in the mask, among the index's error types,
  // whose rows (on any channel) list the item.
  std::uint32_t GetTypesAt(LevelItemId item, std::uint32_t typeMask) const;
  LevelMask GetTypeLevelMask(std::uint32_t typeKey, int channel) const;
  void AddItemToType(std::uint32_t typeKey, LevelItemId item, int channel);
  void AddItemToTypes(LevelItemId item, std::uint32_t typeMask, int channel);

  // Adds an item through the leaf node that covers it.
  void AddItemAt(CTraceEntity& reader, LevelItemId item);
  void Close();
  void SetCurrentItem(std::int32_t item);
  void ConfirmZeroCounts(LevelMask completeLevels);

  // Ranges and the size map.
  void SetRange(std::int32_t a) { first_ = a; last_ = a - 1; }
  bool InRange(std::int32_t a) const { return last_ == -1 || (first_ <= a && a <= last_); }
  bool Intersects(std::int32_t a, std::int32_t b) const;
  bool CoversItem(std::int32_t a) const;
  void SetSizeMapEntry(int depth, std::int32_t items);
  CErrorIndex* FindOrCreateNode(std::int32_t a);

  std::uint32_t GetCompletion() const { return completion_; }
  void SetCompletion(std::uint32_t value) { completion_ = value; }
  std::int32_t GetCurrentItem() const { return currentItem_; }
  std::uint32_t GetStartValue() const { return startValue_; }
  void SetStartValue(std::uint32_t value) { startValue_ = value; }
  std::int32_t GetFirstItem() const { return first_; }
  std::int32_t GetLastItem() const { return last_; }
  const std::vector<std::unique_ptr<CErrorIndex>>& Children() const { return children_; }
  CErrorIndex* GetParent() const { return parent_; }
  const std::string& GetLabel() const { return label_; }
  void RebuildLabel();
  const ErrorTypeTable* GetTypeTable() const { return types_; }

 protected:
  // The derived index's own data of this node, after the general part.
  virtual void WriteOwnPart(SectionWriter& out) const {}
  virtual void ReadOwnPart(SectionReader& in) {}

 private:
  void WriteNode(SectionWriter& out) const;
  void ReadNode(SectionReader& in, int depth);
  void ReadRow(SectionReader& in, int channel);
  void ResetRows();
  std::int32_t SizeMapEntry(int depth) const;
  int Depth() const;

  // state
  const ErrorTypeTable* types_;
  int typeCount_ = 0;
  int channelCount_ = 0;
  std::vector<std::vector<ErrorIndexRow>> rows_;  // [channel][type]
  std::uint32_t completion_ = 0;
  std::int32_t currentItem_ = 0;
  std::uint8_t kind_ = 0;
  std::uint8_t carried_[2] = {};
  std::uint32_t word_ = 0;
  std::int32_t first_ = -1;
  std::int32_t last_ = -1;
  CErrorIndex* parent_ = nullptr;
  CErrorIndex* lastUsedChild_ = nullptr;
  std::int32_t ordinal_ = 0;
  std::vector<std::unique_ptr<CErrorIndex>> children_;
  std::vector<std::pair<std::int32_t, std::int32_t>> sizeMap_{{0, -1}};  // (depth, items) by depth
  CAnalyzerDoc* document_ = nullptr;
  std::uint32_t startValue_ = 0;
  std::string label_;
};
