// Address space reserved once and committed page by page: the stand-in for
// reserve/commit/decommit. Any thread; a region belongs to one owner.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

constexpr std::size_t kPageSize = 4096;

// Reserves bytes of address space without access (PROT_NONE). Returns null
// when the system refuses; LastMemoryError() then holds the system's text.
void* ReserveAddressSpace(std::size_t bytes);
// Makes [address, address + bytes) readable and writable (zero-filled).
bool CommitPages(void* address, std::size_t bytes);
// Zeroed memory of a map of its own, readable and writable, whose pages
// come in as they are first written: one change of the memory map, and no
// writing until then, whatever the C library's heap holds. Null when the
// system refuses (LastMemoryError()). ReleaseAddressSpace gives it back.
void* MapZeroedMemory(std::size_t bytes);
// Brings committed pages that are about to be written into memory at once,
// instead of one fault per page on first touch. Only a hint: the pages read
// as before either way, and a system without the request just skips it.
void PrefaultPages(void* address, std::size_t bytes);
// Grows the heap of the program's main thread ahead and keeps it: the
// window's allocations while worker threads fault in or populate large
// blocks (a trace being opened) then come from memory the heap already
// holds. Growing or shrinking the heap, or giving a block a map of its own,
// changes the process's memory map, and such a change waits until every
// worker's page request in flight is done: on a busy machine that held the
// window for tens of milliseconds at each step. The heap grows 32 MB at a
// time and keeps up to 128 MB of freed memory, and serves blocks up to
// 16 MB (a window's back buffer among them); larger ones keep maps of their
// own. Call it once, early, on the main thread; a C library without these
// settings leaves things as they were.
void KeepMainHeapAhead();
// Asks for large pages (2 MB) in a reserved range (best effort): a range
// committed and written in 2 MB steps then costs one fault per step
// instead of one per page. False when the system cannot.
constexpr std::size_t kLargePageSize = 2u << 20;
bool AdviseLargePages(void* address, std::size_t bytes);
// Gives the pages back to the system; they read as zero when committed again.
bool DecommitPages(void* address, std::size_t bytes);
// Releases a whole reservation made by ReserveAddressSpace.
bool ReleaseAddressSpace(void* address, std::size_t bytes);
std::string LastMemoryError();

// A read-only view of a whole file (mmap).
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool Open(const std::string& path);  // false when it cannot be opened or mapped
  void Close();
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
