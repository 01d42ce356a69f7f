// The growable array of 32-bit command words of one generator memory
// segment, with the packing of line symbols (full and low speed) and bit
// cells (high speed) into Immed data words. One per segment of a compile.
#pragma once

#include <cstdint>

namespace gen {

class CGenBitStream {
 public:
  CGenBitStream() { Init(0); }
  ~CGenBitStream() { Free(); }
  CGenBitStream(const CGenBitStream&) = delete;
  CGenBitStream& operator=(const CGenBitStream&) = delete;

  // Clears every field, sets the growth step and the pad-with-ones flag.
  void Init(int growth);
  void Free();

  void AppendWord(std::uint32_t word);
  // A command word: the caller completes a partial word first.
  void AppendCommand(std::uint32_t word);
  // n (times the repeat factor) copies of word, the first with the start bit.
  void RepeatWord(std::uint32_t word, int n);
  // Line symbols (2 bits each); slow places every symbol 8 times (a
  // low-speed packet on a full-speed bus). Returns the position left.
  int AppendSymbols(const std::uint8_t* symbols, int n, std::uint32_t flags, bool slow, std::uint32_t tail);
  // High-speed bit cells; the last partial word is completed. Returns 0.
  int AppendCells(const std::uint8_t* bits, int n, std::uint32_t flags, std::uint32_t tail);
  void RepeatSymbol(std::uint8_t symbol, int n, std::uint32_t flags, bool slow);
  // Completes a partial accumulator word; returns the position before.
  int FlushPartial(bool symbolMode, int fill);

  const std::uint32_t* Words() const { return words_; }
  std::uint32_t* Words() { return words_; }
  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  int Position() const { return position_; }
  // Index of the most recent word appended with bit 31 set (-1: none).
  int LastStartWord() const { return lastStart_; }

  int allocations = 0;
  int outOfMemory = 0;
  int fillWithOnes = 0;
  int segment = 0;
  int padWithOnes = 1;
  int repeatFactor = 1;
  std::uint32_t tailValue = 0;
  // Test hook: the largest capacity (words) an allocation may reach; 0 none.
  int capacityLimit = 0;

 private:
  void CompleteSymbolWord(std::uint32_t flags, bool& first, bool last);

  // Small buffers come from the heap; large ones are page mappings that
  // grow without copying (see GrowBuffer).
  std::uint32_t* words_ = nullptr;
  bool mapped_ = false;  // words_ is a page mapping of capacity_ words
  int lastStart_ = -1;
  int capacity_ = 0;
  int growth_ = 0;
  int count_ = 0;
  int position_ = 0;
  std::uint32_t accumulator_ = 0;
};

}  // namespace gen
