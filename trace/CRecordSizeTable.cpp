#include "trace/CRecordSizeTable.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/core/File.h"

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
}

std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

CRecordWordBlock::CRecordWordBlock(std::uint32_t cap, std::uint64_t blockBase)
    : base(blockBase), words(nullptr), capacity(cap), own_(std::make_unique<std::uint16_t[]>(cap)) {
  words = own_.get();
}

CRecordWordBlock::CRecordWordBlock(std::uint16_t* storage, std::uint32_t cap, std::uint64_t blockBase)
    : base(blockBase), words(storage), capacity(cap) {}

int CRecordWordBlock::TryAppend(std::uint16_t word) {
  if (used >= capacity) {
    return 0;
  }
  words[used++] = word;
  return 1;
}

CRecordSizeTable::CRecordSizeTable(std::uint32_t recordsPerBlock, std::uint16_t valueMask,
                                   std::uint16_t overflowFlag)
    : recordsPerBlock_(std::max<std::uint32_t>(recordsPerBlock, 1)),
      valueMask_(valueMask),
      overflowFlag_(overflowFlag) {}

void CRecordSizeTable::Append(std::uint32_t size, std::uint16_t extraBits) {
  std::uint16_t word = extraBits & static_cast<std::uint16_t>(~(valueMask_ | overflowFlag_));
  if (size > valueMask_) {
    if (overflow_.size() == overflow_.capacity()) {
      overflow_.reserve(overflow_.size() + 10000);
    }
    overflow_.push_back(size);
    word |= static_cast<std::uint16_t>((overflow_.size() - 1) & valueMask_) | overflowFlag_;
  } else {
    word |= static_cast<std::uint16_t>(size);
  }
  if (current_ == nullptr || !current_->TryAppend(word)) {
    blocks_.push_back(std::make_unique<CRecordWordBlock>(recordsPerBlock_, total_));
    current_ = blocks_.back().get();
    current_->TryAppend(word);
  }
  ++count_;
  total_ += size;
}

std::uint16_t* CRecordSizeTable::GetWordAddress(std::uint32_t index) {
  return const_cast<std::uint16_t*>(Word(index));
}

std::uint32_t CRecordSizeTable::OverflowValue(std::uint16_t word) const {
  const std::uint32_t at = word & valueMask_;
  return at < overflow_.size() ? overflow_[at] : 0;
}

void CRecordSizeTable::SetWordBits(std::uint32_t index, std::uint16_t mask, std::uint16_t bits) {
  if (std::uint16_t* word = GetWordAddress(index)) {
    // Other threads may read the word meanwhile (its size): one atomic
    // change of the masked bits.
    std::atomic_ref<std::uint16_t> shared(*word);
    std::uint16_t old = shared.load(std::memory_order_relaxed);
    while (!shared.compare_exchange_weak(old, static_cast<std::uint16_t>(bits | (old & ~mask)),
                                         std::memory_order_relaxed)) {
    }
  }
}

std::uint64_t CRecordSizeTable::GetRecordOffset(std::uint32_t index) const {
  if (index >= count_) {
    return total_;
  }
  const std::uint32_t blockIndex = index / recordsPerBlock_;
  const std::uint32_t first = blockIndex * recordsPerBlock_;
  const CRecordWordBlock& block = *blocks_[blockIndex];
  std::uint64_t offset = block.base;
  if (overflowFlag_ == 0) {
    // No word refers to an overflow value: the sizes are the words' value
    // bits, summed straight from the block.
    return offset + SumOfValues(block.words, std::min(index - first, block.used));
  }
  for (std::uint32_t i = first; i < index; ++i) {
    offset += GetValue(i);
  }
  return offset;
}

std::uint32_t CRecordSizeTable::GetBlockWords(std::uint32_t index, const std::uint16_t*& words,
                                              std::uint32_t& first) const {
  if (index >= count_) {
    return 0;
  }
  const std::uint32_t blockIndex = index / recordsPerBlock_;
  const CRecordWordBlock& block = *blocks_[blockIndex];
  const std::uint32_t blockFirst = blockIndex * recordsPerBlock_;
  if (index - blockFirst >= block.used) {
    return 0;
  }
  words = block.words;
  first = blockFirst;
  return block.used;
}

std::uint64_t CRecordSizeTable::SumOfWords(const std::uint16_t* words, std::uint32_t count) const {
  if (overflowFlag_ == 0) return SumOfValues(words, count);
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum += SizeOfWord(LoadWord(words + i));
  return sum;
}

std::uint64_t CRecordSizeTable::SumOfValues(const std::uint16_t* words, std::uint32_t count) const {
  std::uint64_t sum = 0;
  std::uint32_t i = 0;
  // Four words at a time with one atomic 64-bit load (the words are read
  // atomically, which keeps the compiler from vectorising a word-by-word
  // loop): the four masked values are added in the top lane of a
  // multiplication, which holds their sum while each is below 0x4000.
  if (valueMask_ < 0x4000) {
    using Quad = std::uint64_t __attribute__((may_alias));
    constexpr std::uint64_t kLanes = 0x0001000100010001ull;
    const std::uint64_t keep = kLanes * valueMask_;
    for (; i < count && (reinterpret_cast<std::uintptr_t>(words + i) & 7) != 0; ++i) sum += LoadWord(words + i) & valueMask_;
    for (; i + 4 <= count; i += 4) {
      const std::uint64_t quad = __atomic_load_n(reinterpret_cast<const Quad*>(words + i), __ATOMIC_RELAXED) & keep;
      sum += (quad * kLanes) >> 48;
    }
  }
  for (; i < count; ++i) sum += LoadWord(words + i) & valueMask_;
  return sum;
}

std::uint32_t CRecordSizeTable::CountFitting(std::uint32_t first, std::uint32_t last, std::uint64_t room,
                                             std::uint64_t& bytes) const {
  constexpr std::uint32_t kRun = 16;  // words summed at once
  std::uint64_t sum = 0;
  std::uint32_t index = first;
  while (index <= last && index < count_) {
    const std::uint32_t blockIndex = index / recordsPerBlock_;
    const CRecordWordBlock& block = *blocks_[blockIndex];
    const std::uint32_t blockFirst = blockIndex * recordsPerBlock_;
    const std::uint16_t* words = block.words;
    const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(block.used, std::uint64_t{last} - blockFirst + 1));
    std::uint32_t slot = index - blockFirst;
    if (overflowFlag_ == 0) {
      // Runs of words summed at once while the whole run fits.
      while (end - slot >= kRun) {
        const auto run = static_cast<std::uint32_t>(SumOfValues(words + slot, kRun));
        if (sum + run > room) break;
        sum += run;
        slot += kRun;
      }
    }
    for (; slot < end; ++slot) {
      const std::uint32_t size = SizeOfWord(LoadWord(words + slot));
      if (sum + size > room) {
        bytes = sum;
        return blockFirst + slot - first;
      }
      sum += size;
    }
    index = blockFirst + slot;
  }
  // Past the count every record is of size 0 and fits.
  if (index <= last) index = last + 1;
  bytes = sum;
  return index - first;
}

bool CRecordSizeTable::HasValueAbove(std::uint32_t limit) const {
  // Without the overflow flag no word says more than its value bits.
  if (overflowFlag_ == 0 && valueMask_ <= limit) return false;
  for (const auto& block : blocks_) {
    for (std::uint32_t i = 0; i < block->used; ++i) {
      if (SizeOfWord(LoadWord(block->words + i)) > limit) return true;
    }
  }
  return false;
}

std::uint32_t CRecordSizeTable::GetSerializedSize() const {
  return 2 * count_ + 4 * static_cast<std::uint32_t>(overflow_.size()) + 12;
}

void CRecordSizeTable::Save(platform::File& file) const {
  std::vector<std::uint8_t> out;
  out.reserve(GetSerializedSize());
  PutU32(out, 0);
  PutU32(out, 1);
  for (const auto& block : blocks_) {
    for (std::uint32_t i = 0; i < block->used; ++i) {
      const std::uint16_t word = LoadWord(block->words + i);
      out.push_back(static_cast<std::uint8_t>(word));
      out.push_back(static_cast<std::uint8_t>(word >> 8));
    }
  }
  PutU32(out, static_cast<std::uint32_t>(overflow_.size()));
  for (std::uint32_t value : overflow_) {
    PutU32(out, value);
  }
  file.Write(out.data(), static_cast<std::uint32_t>(out.size()));
}

void CRecordSizeTable::RemoveAll() {
  blocks_.clear();
  loadedWords_ = CLargePageBuffer();
  overflow_.clear();
  current_ = nullptr;
  total_ = 0;
  count_ = 0;
}

void CRecordSizeTable::Load(platform::File& file, std::uint32_t recordCount) {
  RemoveAll();
  const std::uint64_t start = file.GetPosition();
  const std::uint64_t length = file.GetLength();
  std::uint8_t head[8];
  bool stored = false;
  if (file.Read(head, 4) == 4 && U32(head) == 0) {
    stored = file.Read(head + 4, 4) == 4;  // the version; the words follow
  }
  if (!stored) {
    file.Seek(static_cast<std::int64_t>(start), platform::File::begin);  // older form: bare words
  }
  // The file bounds what is read, whatever the count says.
  const std::uint64_t available = length > file.GetPosition() ? (length - file.GetPosition()) / 2 : 0;
  const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(recordCount, available));
  // The words are read straight into their blocks, which share one buffer
  // in large pages: a table of 10 million records is 20 MB of fresh memory.
  // They come in reads of whole blocks of about 1 MB (a read a block cost
  // a system call every 20 KB).
  loadedWords_ = CLargePageBuffer(std::size_t{count} * 2);
  auto* storage = reinterpret_cast<std::uint16_t*>(loadedWords_.Data());
  std::uint32_t words = 0;
  try {
    bool ended = false;
    while (words < count && !ended) {
      const std::uint64_t blocksPerRead = std::max<std::uint64_t>(1, kLoadReadWords / recordsPerBlock_);
      const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(blocksPerRead * recordsPerBlock_, count - words));
      std::uint16_t* at = storage + words;
      const std::uint32_t got = file.Read(at, wanted * 2) / 2;
      if constexpr (std::endian::native == std::endian::big) {
        for (std::uint32_t i = 0; i < got; ++i) at[i] = static_cast<std::uint16_t>(at[i] >> 8 | at[i] << 8);
      }
      // A file that ends early gives the words it held: the last block holds
      // what the file still had.
      ended = got < wanted;
      for (std::uint32_t done = 0; done < got;) {
        // Blocks hold records-per-block words (the last the remainder), so
        // the index arithmetic of the queries holds.
        const std::uint32_t n = std::min(recordsPerBlock_, got - done);
        auto block = std::make_unique<CRecordWordBlock>(at + done, n, total_);
        block->used = n;
        total_ += SumOfWords(at + done, n);
        blocks_.push_back(std::move(block));
        done += n;
      }
      words += got;
      count_ += got;
    }
  } catch (...) {
    RemoveAll();  // a table that could not be read holds nothing
    throw;
  }
  if (stored && words == count) {
    std::uint8_t k[4];
    if (file.Read(k, 4) == 4) {
      const std::uint64_t left = length > file.GetPosition() ? (length - file.GetPosition()) / 4 : 0;
      const auto overflowCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(U32(k), left));
      std::vector<std::uint8_t> values(std::size_t{overflowCount} * 4);
      const std::uint32_t read = values.empty() ? 0 : file.Read(values.data(), static_cast<std::uint32_t>(values.size()));
      for (std::uint32_t i = 0; i + 4 <= read; i += 4) {
        overflow_.push_back(U32(values.data() + i));
      }
      if (!overflow_.empty() && overflowFlag_ != 0) {
        // Totals of words that refer to overflow values.
        total_ = 0;
        for (auto& block : blocks_) {
          block->base = total_;
          total_ += SumOfWords(block->words, block->used);
        }
      }
    }
  }
  current_ = nullptr;  // a loaded table is only read
}
