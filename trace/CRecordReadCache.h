// Reads a run of consecutive records of one level with one file read into a
// buffer of a fixed budget and hands them out one by one, forwards or
// backwards. One per item walker; used by one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/CRecordSizeTable.h"
#include "trace/LevelItemId.h"

// What the read cache needs of the document: the size table of a level and
// the bytes at an item's record position in the trace file (read under the
// document's file lock).
class CRecordReadSource {
 public:
  virtual ~CRecordReadSource() = default;
  virtual const CRecordSizeTable* GetRecordSizeTable(int level) = 0;
  // Reads count bytes from the record of item on; returns the bytes read.
  virtual std::uint32_t ReadItemBytes(LevelItemId item, void* buffer, std::uint32_t count) = 0;
};

class CRecordReadCache {
 public:  // one thread
  // Bytes read behind the last record of a run: the next record's header.
  static constexpr std::uint32_t kTrailingBytes = 10;
  static constexpr std::uint32_t kDefaultBudget = 200000;

  // A walk from start to end (inclusive; backwards when end is below start)
  // on a level; fills the first run. The budget is "Misc"
  // "BunchOfPacketsBufSizeBusUnits" when "ControlPacketIterator" is on, else
  // 200000 bytes; a range that fits gets a buffer of exactly its length + 10.
  CRecordReadCache(CRecordReadSource* source, std::int32_t start, std::int32_t end, int level);

  // Takes over a used-up cache's walk and fills the run behind (forwards) or
  // before (backwards) it.
  void ContinueFrom(CRecordReadCache& used);

  const std::uint8_t* GetCurrentRecord() const {
    return (exhausted_ || current_ < 0) ? nullptr : buffer_.data() + offset_;
  }
  std::uint32_t GetCurrentLength() const { return (exhausted_ || current_ < 0) ? 0 : currentLength_; }
  // The current record's size-table word bits beyond its size (the channel
  // and the has-errors mark of a packet), as the size table answers them;
  // 0 when there is no current record.
  std::uint16_t GetCurrentWordBits() const {
    return (exhausted_ || current_ < 0) ? 0 : sizes_->BitsOfWord(currentWord_);
  }
  LevelItemId GetCurrentHandle() const {
    return (exhausted_ || current_ < 0) ? kNoItem : MakeItemId(level_, static_cast<std::uint32_t>(current_));
  }
  // The current record, its length and handle without the checks above:
  // only while the cache stands on a record (a fill that left it not
  // exhausted, or an Advance that answered 1).
  const std::uint8_t* HeldRecord() const { return buffer_.data() + offset_; }
  std::uint32_t HeldLength() const { return currentLength_; }
  LevelItemId HeldHandle() const { return MakeItemId(level_, static_cast<std::uint32_t>(current_)); }
  // Moves to the next record of the walk: 1 while the run lasts, 0 when it is
  // used up (the caller then continues with ContinueFrom).
  int Advance() {
    if (current_ < forwardLast_) {
      offset_ += currentLength_;
      ++current_;
      TakeCurrentWord();
      return 1;
    }
    return AdvanceOtherwise();
  }

  bool IsExhausted() const { return exhausted_; }
  std::uint32_t Capacity() const { return capacity_; }
  std::int32_t FirstHeld() const { return first_; }
  std::int32_t LastHeld() const { return last_; }

 private:
  // A record's size-table word: read from the size table's block of the
  // last lookup while the index lies in it (a walk looks the block up
  // once); 0 (size 0, no bits) past the table's count.
  std::uint16_t WordOf(std::int32_t index) const {
    const std::uint32_t slot = static_cast<std::uint32_t>(index) - blockFirst_;
    return slot < blockCount_ ? CRecordSizeTable::LoadWord(blockWords_ + slot) : WordOutsideBlock(index);
  }
  std::uint16_t WordOutsideBlock(std::int32_t index) const;
  std::uint32_t SizeOf(std::int32_t index) const { return sizes_->SizeOfWord(WordOf(index)); }
  // Takes the word and length of the record current_ now names.
  void TakeCurrentWord() {
    currentWord_ = WordOf(current_);
    currentLength_ = sizes_->SizeOfWord(currentWord_);
  }
  // Each run looks its blocks up afresh: a table emptied or loaded again
  // between runs leaves no stale words behind.
  void ForgetBlock() { blockCount_ = 0; }
  void SetExhausted() {
    exhausted_ = true;
    forwardLast_ = -1;
  }
  int AdvanceOtherwise();
  void FillForward(std::int32_t index);
  void FillBackward(std::int32_t index);
  void ReadRun(std::int32_t lowest, std::uint32_t bytes);

  // state
  CRecordReadSource* source_;
  const CRecordSizeTable* sizes_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  std::uint32_t capacity_ = 0;
  std::int32_t end_;
  std::int32_t first_ = -1;   // lowest index held
  std::int32_t last_ = -1;    // highest index held
  std::int32_t current_ = -1;
  // last_ while a forward walk stands on a run, else -1: the one test of
  // Advance's step within a run.
  std::int32_t forwardLast_ = -1;
  std::uint32_t offset_ = 0;  // of the current record in the buffer
  std::uint32_t currentLength_ = 0;
  std::uint16_t currentWord_ = 0;
  // The size-table block of the last lookup: its words and first index.
  mutable const std::uint16_t* blockWords_ = nullptr;
  mutable std::uint32_t blockFirst_ = 0;
  mutable std::uint32_t blockCount_ = 0;
  int level_;
  bool forward_;
  bool exhausted_ = false;
};
