/*
 * Walks consecutive records of one level in either direction, reading them from the source in runs
 * that fit a byte budget. The size table supplies record lengths, which set how many records a run
 * takes and where each one starts in the buffer. Stepping moves an index and a byte offset
 * together until the run is used up. Another cache then takes over through ContinueFrom, which
 * hands on the buffer, the range and the budget.
 */
#include "trace/CRecordReadCache.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Profile.h"
#include "trace/CRecordSizeTable.h"

namespace {

std::uint32_t Budget() {
  platform::Profile& profile = platform::Profile::User();
  if (profile.GetInt("Misc", "ControlPacketIterator", 0) != 0) {
    // The size setting counts only while the switch above is nonzero. Clamping happens before the
    // unsigned cast, so a setting of -5 gives 11 rather than a huge budget.
    const int budget = profile.GetInt("Misc", "BunchOfPacketsBufSizeBusUnits",
                                      static_cast<int>(CRecordReadCache::kDefaultBudget));
    // A budget must at least hold a record header.
    return static_cast<std::uint32_t>(std::max(budget, static_cast<int>(CRecordReadCache::kTrailingBytes) + 1));
  }
  return CRecordReadCache::kDefaultBudget;
}

}  // namespace

CRecordReadCache::CRecordReadCache(CRecordReadSource* source, std::int32_t start, std::int32_t end, int level)
    : source_(source), end_(end), level_(level), forward_(end >= start) {
  sizes_ = source_ != nullptr ? source_->GetRecordSizeTable(level) : nullptr;
  if (sizes_ == nullptr || start < 0 || end < 0) {
    SetExhausted();
    return;
  }
  const auto lo = static_cast<std::uint32_t>(std::min(start, end));
  const auto hi = static_cast<std::uint32_t>(std::max(start, end));
  const std::uint64_t length = sizes_->GetRecordOffset(hi) + sizes_->GetValue(hi) - sizes_->GetRecordOffset(lo);
  const std::uint32_t budget = Budget();
  // A 500-byte range under the default budget gets 510 bytes, so one run covers it all.
  capacity_ = budget >= length + kTrailingBytes ? static_cast<std::uint32_t>(length + kTrailingBytes) : budget;
  // The runs' buffer is taken whole at once: grown run by run, it would be
  // copied, and its fresh pages touched, once a growth.
  buffer_.reserve(capacity_);
  if (forward_) {
    FillForward(start);
  } else {
    FillBackward(start);
  }
}

std::uint16_t CRecordReadCache::WordOutsideBlock(std::int32_t index) const {
  const std::uint16_t* words = nullptr;
  std::uint32_t first = 0;
  const std::uint32_t count = sizes_->GetBlockWords(static_cast<std::uint32_t>(index), words, first);
  if (count == 0) {
    return 0;  // past the table's count
  }
  // Remembering the block lets WordOf answer neighbouring indexes without another lookup. An index
  // below blockFirst_ wraps to a large unsigned slot, fails the range test and comes here.
  blockWords_ = words;
  blockFirst_ = first;
  blockCount_ = count;
  return CRecordSizeTable::LoadWord(words + (static_cast<std::uint32_t>(index) - first));
}

void CRecordReadCache::ReadRun(std::int32_t lowest, std::uint32_t bytes) {
  if (buffer_.size() < bytes) {
    buffer_.resize(bytes);
  }
  // Bytes past the end of the file (no next header behind the last record)
  // read as zero; only those are cleared.
  std::uint32_t got = source_->ReadItemBytes(MakeItemId(level_, static_cast<std::uint32_t>(lowest)), buffer_.data(), bytes);
  if (got > bytes) got = bytes;
  if (got < bytes) std::memset(buffer_.data() + got, 0, bytes - got);
}

void CRecordReadCache::FillForward(std::int32_t index) {
  ForgetBlock();
  if (index > end_) {
    SetExhausted();
    return;
  }
  // The records that fit the budget with the trailing bytes, counted from
  // the size table's words.
  std::uint64_t held = 0;
  std::uint32_t count = sizes_->CountFitting(static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(end_),
                                             capacity_ - kTrailingBytes, held);
  // With a capacity of 200, a 300-byte record still gets through as a 310-byte read; ReadRun grows
  // the buffer for it.
  if (count == 0) {
    // A record larger than the budget gets a run of its own.
    held = SizeOf(index);
    count = 1;
  }
  const std::uint64_t bytes = kTrailingBytes + held;
  ReadRun(index, static_cast<std::uint32_t>(bytes));
  first_ = index;
  last_ = index + static_cast<std::int32_t>(count) - 1;
  current_ = index;
  TakeCurrentWord();
  offset_ = 0;
  exhausted_ = false;
  forwardLast_ = last_;
}

void CRecordReadCache::FillBackward(std::int32_t index) {
  ForgetBlock();
  if (index < end_) {
    SetExhausted();
    return;
  }
  std::uint64_t bytes = kTrailingBytes;
  std::int32_t lowest = index + 1;
  // Sizes are summed downwards from index. With capacity 130 and sizes 60, 50, 40 ending at index,
  // the run takes 40 and 50 (100 bytes with the trailing 10) and stops before 60.
  while (lowest - 1 >= end_) {
    const std::uint32_t size = SizeOf(lowest - 1);
    if (bytes + size > capacity_) break;
    --lowest;
    bytes += size;
  }
  if (lowest == index + 1) {
    lowest = index;
    bytes += SizeOf(index);
  }
  ReadRun(lowest, static_cast<std::uint32_t>(bytes));
  first_ = lowest;
  last_ = index;
  current_ = index;
  TakeCurrentWord();
  // The walk starts at the run's highest record, which lies last in the buffer: 100 - 40 - 10 puts
  // it at 50.
  offset_ = static_cast<std::uint32_t>(bytes - currentLength_ - kTrailingBytes);
  exhausted_ = false;
  forwardLast_ = -1;
}

void CRecordReadCache::ContinueFrom(CRecordReadCache& used) {
  source_ = used.source_;
  sizes_ = used.sizes_;
  end_ = used.end_;
  level_ = used.level_;
  forward_ = used.forward_;
  capacity_ = used.capacity_;
  buffer_.swap(used.buffer_);
  // SetExhausted leaves current_ alone, so a negative value means that no run was ever filled and
  // there is no position to continue from.
  if (sizes_ == nullptr || used.current_ < 0) {
    SetExhausted();
    return;
  }
  if (forward_) {
    FillForward(used.last_ + 1);
  } else {
    FillBackward(used.first_ - 1);
  }
}

int CRecordReadCache::AdvanceOtherwise() {
  if (exhausted_ || current_ < 0) {
    return 0;
  }
  if (forward_) {
    if (current_ + 1 <= last_) {
      offset_ += currentLength_;
      ++current_;
      TakeCurrentWord();
      return 1;
    }
  } else if (current_ - 1 >= first_) {
    // Going backwards, the offset drops by the new record's length, so its word must be taken
    // first; forwards, the old length is added before it is replaced.
    --current_;
    TakeCurrentWord();
    offset_ -= currentLength_;
    return 1;
  }
  SetExhausted();
  return 0;
}
