// The record size table of a level: one 16-bit word per record holding the
// record's size and a few bits more (the channel and the has-errors mark of a
// packet record), from which record offsets within the level's data follow.
// Grows by Append on one thread; a loaded table is only read. The bits
// beyond a word's size may be set later (a has-errors mark found by the
// transaction analysis on a job thread) while other threads read the same
// words: every word is read and marked as an atomic (relaxed) access.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "trace/LargeBlock.h"

namespace platform {
class File;
}

// One block of record words; its base is the offset of its first record.
class CRecordWordBlock {
 public:
  // A block with words of its own, zero-filled.
  CRecordWordBlock(std::uint32_t capacity, std::uint64_t base);
  // A block whose words lie in memory its table owns.
  CRecordWordBlock(std::uint16_t* storage, std::uint32_t capacity, std::uint64_t base);
  // Stores the word and returns 1, or 0 when the block is full.
  int TryAppend(std::uint16_t word);

  std::uint64_t base;
  std::uint16_t* words;  // capacity entries, `used` of them in use
  std::uint32_t capacity;
  std::uint32_t used = 0;

 private:
  std::unique_ptr<std::uint16_t[]> own_;
};

class CRecordSizeTable {
 public:  // one writer; readers of what is appended
  // A word of the table as every reader reads it (a plain load on the
  // program's processors), for walks over the words GetBlockWords gives.
  static std::uint16_t LoadWord(const std::uint16_t* word) {
    return std::atomic_ref<std::uint16_t>(*const_cast<std::uint16_t*>(word)).load(std::memory_order_relaxed);
  }

  // The form every document creates: 10000 records a block, sizes in bits
  // 0-11, no overflow flag, channel in bits 13-14.
  static constexpr std::uint32_t kRecordsPerBlock = 10000;
  static constexpr std::uint16_t kSizeMask = 0x0FFF;
  static constexpr std::uint16_t kHasErrorsBit = 0x1000;
  static constexpr std::uint16_t kChannelMask = 0x6000;
  static constexpr int kChannelShift = 13;

  CRecordSizeTable(std::uint32_t recordsPerBlock, std::uint16_t valueMask, std::uint16_t overflowFlag);

  void SetChannelBits(std::uint16_t mask, int shift) {
    channelMask_ = mask;
    channelShift_ = shift;
  }
  std::uint16_t ChannelMask() const { return channelMask_; }
  int ChannelShift() const { return channelShift_; }

  // Appends one record's word: its size and the extra bits (the value-mask
  // bits and the overflow flag are cleared from them).
  void Append(std::uint32_t size, std::uint16_t extraBits);

  // Record queries; an index at or past the count reads as 0 (offsets as the
  // total).
  std::uint16_t* GetWordAddress(std::uint32_t index);
  std::uint32_t GetValue(std::uint32_t index) const {
    const std::uint16_t* word = Word(index);
    return word == nullptr ? 0 : SizeOfWord(LoadWord(word));
  }
  std::uint16_t GetWordBits(std::uint32_t index) const {
    const std::uint16_t* word = Word(index);
    return word == nullptr ? 0 : BitsOfWord(LoadWord(word));
  }
  // A word's bits beyond the size (what GetWordBits answers for its record).
  std::uint16_t BitsOfWord(std::uint16_t word) const { return static_cast<std::uint16_t>(word & ~valueMask_); }
  void SetWordBits(std::uint32_t index, std::uint16_t mask, std::uint16_t bits);
  std::uint64_t GetRecordOffset(std::uint32_t index) const;
  // The words of the block that holds a record, for walks that read one
  // record after the other without a lookup each: points words at the
  // block's first word and first at its record index, and answers how many
  // words the block holds (0, nothing set, for an index at or past the
  // count). SizeOfWord gives a word's record size.
  std::uint32_t GetBlockWords(std::uint32_t index, const std::uint16_t*& words, std::uint32_t& first) const;
  std::uint32_t SizeOfWord(std::uint16_t word) const {
    return (word & overflowFlag_) != 0 ? OverflowValue(word) : word & valueMask_;
  }
  int GetChannel(std::uint32_t index) const {
    return (GetWordBits(index) & channelMask_) >> channelShift_;
  }

  // How many records from first on (to last at most) fit in room bytes
  // together, in order; their sizes' sum goes to bytes. Records past the
  // count read as size 0 here, as GetValue answers them.
  std::uint32_t CountFitting(std::uint32_t first, std::uint32_t last, std::uint64_t room,
                             std::uint64_t& bytes) const;

  // Whether any record's size is above limit (answered without a look at
  // the words when none can be).
  bool HasValueAbove(std::uint32_t limit) const;

  std::uint32_t GetCount() const { return count_; }
  std::uint64_t GetTotal() const { return total_; }

  // Stored form: 0, 1, the words, the overflow count and values.
  std::uint32_t GetSerializedSize() const;
  void Save(platform::File& file) const;
  // Empties the table and reads the stored form (or the older form of bare
  // words) for recordCount records. A file that ends early gives the records
  // it holds. Throws platform::FileException from the file.
  void Load(platform::File& file, std::uint32_t recordCount);
  void RemoveAll();

 private:
  // The word of a record, or null past the count. Every lookup divides by
  // the records per block: the form every document uses divides by a
  // constant, which compiles to a multiplication.
  const std::uint16_t* Word(std::uint32_t index) const {
    if (index >= count_) {
      return nullptr;
    }
    std::uint32_t blockIndex, slot;
    if (recordsPerBlock_ == kRecordsPerBlock) {
      blockIndex = index / kRecordsPerBlock;
      slot = index % kRecordsPerBlock;
    } else {
      blockIndex = index / recordsPerBlock_;
      slot = index % recordsPerBlock_;
    }
    const CRecordWordBlock& block = *blocks_[blockIndex];
    return slot < block.used ? &block.words[slot] : nullptr;
  }
  std::uint32_t OverflowValue(std::uint16_t word) const;
  // The sizes of count words together.
  std::uint64_t SumOfWords(const std::uint16_t* words, std::uint32_t count) const;
  // The value bits of count words together (the sizes while no word refers
  // to an overflow value).
  std::uint64_t SumOfValues(const std::uint16_t* words, std::uint32_t count) const;

  // Load reads about this many words at a time (whole blocks, at least one).
  static constexpr std::uint32_t kLoadReadWords = 1u << 19;

  // state
  std::vector<std::unique_ptr<CRecordWordBlock>> blocks_;
  std::uint32_t recordsPerBlock_;
  std::uint16_t valueMask_;
  std::uint16_t overflowFlag_;
  std::uint64_t total_ = 0;          // offset of the next record
  std::uint16_t channelMask_ = 0;
  int channelShift_ = 0;
  CRecordWordBlock* current_ = nullptr;  // receives the next word; none after Load
  std::vector<std::uint32_t> overflow_;  // sizes the words refer to
  CLargePageBuffer loadedWords_;          // the words of a loaded table
  std::uint32_t count_ = 0;
};
