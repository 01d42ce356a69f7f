/*
 * Packs line symbols and bit cells into 32-bit command words and keeps them in a buffer that grows
 * in fixed steps. Symbols and cells gather in an accumulator with a position; a full accumulator,
 * 8 symbols or 16 cells, goes through AppendWord, which alone stores words and enlarges the
 * buffer. A partial symbol word stays open between calls, so FlushPartial has to come before a
 * command word. Lack of memory throws nothing: it sets outOfMemory, which the user of the stream
 * has to look at.
 */
#include "generator/CGenBitStream.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <cstdlib>

namespace gen {

namespace {
// Images run to many megabytes: large pages make their first touch cheap.
void AdviseLargePages(void* start, std::size_t bytes) {
  constexpr std::uintptr_t kLarge = 2u << 20;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(start) + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Buffers from this size on are mapped pages of their own, which grow by
// moving page tables instead of copying the words.
constexpr std::size_t kMappedBytes = std::size_t{1} << 20;

// Returns null on failure in all three ways of growing, with the old buffer still valid and still
// owned by the caller. Once mapped turns true, the buffer stays a mapping.
void* GrowBuffer(void* old, std::size_t oldBytes, std::size_t newBytes, bool& mapped) {
  if (mapped) {
    void* grown = ::mremap(old, oldBytes, newBytes, MREMAP_MAYMOVE);
    return grown == MAP_FAILED ? nullptr : grown;
  }
  if (newBytes < kMappedBytes) return std::realloc(old, newBytes);
  void* fresh = ::mmap(nullptr, newBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (fresh == MAP_FAILED) return nullptr;
  if (old != nullptr) std::memcpy(fresh, old, oldBytes);
  std::free(old);
  mapped = true;
  return fresh;
}
}  // namespace

// Drops the words held so far as well; capacityLimit alone keeps its value.
void CGenBitStream::Init(int growth) {
  Free();
  allocations = outOfMemory = fillWithOnes = segment = 0;
  padWithOnes = 1;
  repeatFactor = 1;
  tailValue = 0;
  lastStart_ = -1;
  growth_ = growth;
  count_ = position_ = 0;
  accumulator_ = 0;
}

void CGenBitStream::Free() {
  // The length to unmap comes from capacity_, which therefore must not be cleared before this.
  if (mapped_) ::munmap(words_, sizeof(std::uint32_t) * static_cast<std::size_t>(capacity_));
  else std::free(words_);
  mapped_ = false;
  words_ = nullptr;
  capacity_ = 0;
}

void CGenBitStream::AppendWord(std::uint32_t word) {
  if (count_ == capacity_) {
    const int step = growth_ > 0 ? growth_ : 1024;
    // A growth of 4,000,000 words asks for 16,000,000 bytes at the first word, which is a mapping
    // from the start; the default step of 1,024 words begins on the heap.
    const int wanted = capacity_ + step;
    void* grown = nullptr;
    if (capacityLimit == 0 || wanted <= capacityLimit)
      grown = GrowBuffer(words_, sizeof(std::uint32_t) * static_cast<std::size_t>(capacity_),
                         sizeof(std::uint32_t) * static_cast<std::size_t>(wanted), mapped_);
    if (grown == nullptr) {
      outOfMemory = 1;  // the old words stay; this word is dropped
      return;
    }
    words_ = static_cast<std::uint32_t*>(grown);
    const std::size_t bytes = static_cast<std::size_t>(wanted) * sizeof(std::uint32_t);
    // A mapping is advised whole: advice on a part of it would split it, and
    // a split mapping cannot be remapped.
    if (mapped_) ::madvise(words_, bytes, MADV_HUGEPAGE);
    else AdviseLargePages(words_, bytes);
    capacity_ = wanted;
    ++allocations;
  }
  words_[count_] = word;
  if (word & 0x80000000u) lastStart_ = count_;
  ++count_;
}

void CGenBitStream::AppendCommand(std::uint32_t word) {
  AppendWord(word);
  position_ = 0;
  accumulator_ = 0;
}

// With n = 3 and a repeat factor of 2, six words are stored and bit 31 is set on the first. Even n
// = 0 drops a partial word.
void CGenBitStream::RepeatWord(std::uint32_t word, int n) {
  n *= repeatFactor;
  if (n > 0) {
    AppendWord(word | 0x80000000u);
    for (int i = 1; i < n; ++i) AppendWord(word);
  }
  position_ = 0;
  accumulator_ = 0;
}

void CGenBitStream::CompleteSymbolWord(std::uint32_t flags, bool& first, bool last) {
  std::uint32_t word = accumulator_ | flags | 0x80000u;
  if (first) {
    word |= 0x80000000u;
    first = false;
  }
  // The tail waits in tailValue until a call's last symbol completes a word; otherwise
  // FlushPartial or a later call delivers it.
  if (last && tailValue != 0) {
    word |= tailValue;
    tailValue = 0;
  }
  AppendWord(word);
  accumulator_ = 0;
  position_ = 0;
}

int CGenBitStream::AppendSymbols(const std::uint8_t* symbols, int n, std::uint32_t flags, bool slow,
                                 std::uint32_t tail) {
  const int repeat = repeatFactor * (slow ? 8 : 1);
  tailValue |= tail;
  bool first = true;
  if (repeat == 1) {
    std::uint32_t acc = accumulator_;
    int pos = position_;
    for (int i = 0; i < n; ++i) {
      const std::uint32_t s = symbols[i];
      // Bit 0 of a symbol lands in the upper byte and bit 1 in the lower: from position 0, eight
      // symbols of value 1 give 0xFF00, stored without flags as 0x8008FF00 when first.
      acc |= ((s & 1u) << (pos + 8)) | (((s >> 1) & 1u) << pos);
      if (++pos == 8) {
        accumulator_ = acc;
        position_ = 8;
        CompleteSymbolWord(flags, first, i == n - 1);
        acc = 0;
        pos = 0;
      }
    }
    accumulator_ = acc;
    position_ = pos;
    return position_;
  }
  for (int i = 0; i < n; ++i) {
    const std::uint32_t s = symbols[i];
    for (int r = 0; r < repeat; ++r) {
      accumulator_ |= ((s & 1u) << (position_ + 8)) | (((s >> 1) & 1u) << position_);
      if (++position_ == 8) CompleteSymbolWord(flags, first, i == n - 1 && r == repeat - 1);
    }
  }
  return position_;
}

void CGenBitStream::RepeatSymbol(std::uint8_t symbol, int n, std::uint32_t flags, bool slow) {
  const int repeat = repeatFactor * (slow ? 8 : 1);
  const std::uint32_t s = symbol;
  bool first = true;
  // At position 5, a total of 20 splits into 3 that fill the open word, two whole words and 1 left
  // over.
  const long long total = static_cast<long long>(n) * repeat;
  long long i = 0;
  // Fill the partial word, then whole words at once, then the rest.
  while (i < total && position_ != 0) {
    accumulator_ |= ((s & 1u) << (position_ + 8)) | (((s >> 1) & 1u) << position_);
    ++i;
    if (++position_ == 8) CompleteSymbolWord(flags, first, false);
  }
  const std::uint32_t full = ((s & 1u) ? 0xFF00u : 0u) | (((s >> 1) & 1u) ? 0xFFu : 0u);
  while (total - i >= 8) {
    accumulator_ = full;
    position_ = 8;
    CompleteSymbolWord(flags, first, false);
    i += 8;
  }
  while (i < total) {
    accumulator_ |= ((s & 1u) << (position_ + 8)) | (((s >> 1) & 1u) << position_);
    ++i;
    ++position_;
  }
}

int CGenBitStream::AppendCells(const std::uint8_t* bits, int n, std::uint32_t flags, std::uint32_t tail) {
  tailValue |= tail;
  bool first = true;
  for (int i = 0; i < n; ++i) {
    for (int r = 0; r < repeatFactor; ++r) {
      // With fillWithOnes set, a repeat factor of 3 turns a 0 cell into 0, 1, 1.
      const bool one = (r > 0 && fillWithOnes) ? true : bits[i] != 0;
      if (one) accumulator_ |= 1u << position_;
      if (++position_ == 16) {
        std::uint32_t word = accumulator_ | flags;
        if (first) {
          word |= 0x80000000u;
          first = false;
        }
        if (i == n - 1 && r == repeatFactor - 1 && tailValue != 0) {
          word |= tailValue;
          tailValue = 0;
        }
        AppendWord(word);
        accumulator_ = 0;
        position_ = 0;
      }
    }
  }
  if (position_ > 0) {
    std::uint32_t word = accumulator_;
    if (padWithOnes)
      for (int p = position_; p < 16; ++p) word |= 1u << p;
    // Five cells 1, 0, 1, 0, 0 end as 0xFFE5 after padding with ones; 0x40000 marks that no more
    // than 8 of the 16 places were filled.
    if (position_ <= 8) word |= 0x40000u;
    word |= flags | tailValue;
    tailValue = 0;
    AppendWord(word);
    accumulator_ = 0;
    position_ = 0;
  }
  return 0;
}

int CGenBitStream::FlushPartial(bool symbolMode, int fill) {
  const int position = position_;
  if (position_ == 0) return 0;
  std::uint32_t word = accumulator_;
  if (symbolMode) {
    // Symbols are not padded; their count goes into bits 16 and up instead, so 3 symbols add
    // 0x1030000.
    word |= 0x1000000u | (static_cast<std::uint32_t>(position_) << 16);
  } else {
    const int bit = fill < 0 ? 1 : (fill & 1);
    if (bit)
      for (int p = position_; p < 16; ++p) word |= 1u << p;
    word |= 0x1000000u;
  }
  word |= tailValue;
  tailValue = 0;
  AppendWord(word);
  accumulator_ = 0;
  position_ = 0;
  return position;
}

}  // namespace gen
