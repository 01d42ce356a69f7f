// Large memory blocks: address space reserved once in whole pages, committed
// page by page as a table grows and given back when it shrinks. Every
// reservation and commit goes through TracedVirtualAlloc, which ends the
// program with the fatal memory message when the system refuses, so callers
// never check for failure. A diagnostic memory map (profile "Misc" "MemMap")
// records what happened to each page.
// Block functions take no lock: each block belongs to one owner, which
// serialises its use. The memory map may be updated from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The header at the start of a block's reservation; the block's data follows
// it. This is a 64-bit program, so the header holds a pointer and 64-bit sizes
// and takes 32 bytes.
struct LargeBlock {
  std::uint8_t* top;        // first byte not yet handed out
  std::size_t committed;    // committed bytes from the block's start (multiple of 4096)
  std::size_t reserved;     // reserved bytes: (pages + 1) x 4096
  std::int32_t references;  // released when it drops to 0
  // Read-write pages from the block's start: the committed ones and, in a
  // block reused from those kept after a release, zero pages past them.
  std::uint32_t writablePages;
};

constexpr std::size_t kLargeBlockPageSize = 4096;
constexpr std::size_t kLargeBlockHeaderSize = 32;
static_assert(sizeof(LargeBlock) <= kLargeBlockHeaderSize);

// Allocation types of TracedVirtualAlloc.
constexpr unsigned kMemCommit = 0x1000;   // make pages of a reservation read-write
constexpr unsigned kMemReserve = 0x2000;  // reserve address space without access

// Reserves (kMemReserve, address ignored) or commits (kMemCommit, within a
// reservation) size bytes, marking the pages in the memory map; both together
// reserve and commit. Does not return when the system refuses: shows the fatal
// memory message and throws std::bad_alloc.
void* TracedVirtualAlloc(void* address, std::size_t size, unsigned allocationType);

// A new block of (low 24 bits of pages + 1) x 4096 reserved bytes, the first
// 4096 committed.
LargeBlock* CreateLargeBlock(std::uint32_t pages);
// The same for a block that will grow large and be written through: when
// the reservation is at least 4 MB, the block is placed so that its data
// from the second 4 KB page on starts at a 2 MB boundary, and the system is
// advised to back that part with 2 MB pages. LargeBlockCommitAhead then
// commits such a block up to 2 MB boundaries, so each of those pages comes
// in whole: one mapping instead of 512, which on a virtual machine that
// traps every page-table write is what a first write to fresh memory costs.
LargeBlock* CreateLargePageBlock(std::uint32_t pages);
// n new bytes at the top (zero-filled when first committed); null for a null
// block, a negative n, or when the reservation cannot hold them.
void* LargeBlockAppend(LargeBlock* block, std::int64_t n);
// For blocks that grow by many small appends: makes sure at least n bytes
// past the top are committed, committing ahead in steps of at least `step`
// bytes (never past the reservation), and brings the newly committed pages
// into memory at once rather than one fault per page as appends first touch
// them. The top does not move; a null block is left alone. A block laid out
// by CreateLargePageBlock is committed up to the next 2 MB boundary (within
// its reservation).
void LargeBlockCommitAhead(LargeBlock* block, std::size_t n, std::size_t step);
// Brings the committed pages of [data, data + n) into memory at once, for a
// walk that is about to write all of them.
void LargeBlockPrefault(void* data, std::size_t n);
// Gives back the last n used bytes; decommits whole pages only when more than
// 64 KB is given back at once. Returns the new committed size when pages were
// decommitted, else 0.
std::size_t LargeBlockShrink(LargeBlock* block, std::size_t n);
// Drops one reference; frees the reservation at the last one. Returns the
// remaining count (0 when freed, and for a null block). A small block freed
// is kept a while, zero-filled, for the next block of the same reservation
// (opening a small trace makes and frees dozens, each a few system calls,
// and a release stops every thread of the program to flush its address
// caches); it is handed out as a new block reads.
std::int32_t ReleaseLargeBlock(LargeBlock* block);

inline std::uint8_t* LargeBlockData(LargeBlock* block) {
  return reinterpret_cast<std::uint8_t*>(block) + kLargeBlockHeaderSize;
}
inline std::size_t LargeBlockUsedBytes(const LargeBlock* block) {
  return static_cast<std::size_t>(block->top - reinterpret_cast<const std::uint8_t*>(block)) -
         kLargeBlockHeaderSize;
}

// n bytes (at least a pointer's width) from a block of its own; the block's
// address is stored in their first bytes, where FreeLargeBlockAllocation reads
// it back, so the caller leaves those bytes alone.
void* AllocFromNewLargeBlock(std::size_t n, std::uint32_t pages);
void FreeLargeBlockAllocation(void* allocation);

// A buffer of a size fixed when it is made, in a block of its own made by
// CreateLargePageBlock and committed whole, so that a large one comes in
// 2 MB pages. Its bytes read as zero. Freed with the object.
class CLargePageBuffer {
 public:
  CLargePageBuffer() = default;
  explicit CLargePageBuffer(std::size_t bytes);
  ~CLargePageBuffer();
  CLargePageBuffer(CLargePageBuffer&& other) noexcept;
  CLargePageBuffer& operator=(CLargePageBuffer&& other) noexcept;
  CLargePageBuffer(const CLargePageBuffer&) = delete;
  CLargePageBuffer& operator=(const CLargePageBuffer&) = delete;

  std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  LargeBlock* block_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// "Application Memory Allocation Error:\n\n%s\n\nApplication will now be
// closed" with the system's text (error icon), then std::bad_alloc.
[[noreturn]] void ReportMemoryAllocationError();

// Reads "Misc" "MemMap" and "MemMapOutputBmpEvery"; when the map is on,
// creates it and "memmap.bin". Called once at start-up.
void InitMemoryMapTrace();
// When the map is on, writes it as the bitmap fileName in the program folder.
void WriteMemoryMapSnapshot(const std::string& fileName);
// Closes "memmap.bin" and frees the map (also done at program exit).
void ShutdownMemoryMapTrace();
bool IsMemoryMapTraceOn();
// The program folder path of a file the program writes for itself: here the
// writable user data folder, as the installed program folder is read-only.
std::string MakeProgramFolderPath(const std::string& fileName);
