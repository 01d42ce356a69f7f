#include "platform/core/VirtualMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
thread_local int lastError = 0;
// The most a prefault brings in at one request: 1 MB, some 256 pages.
constexpr std::uintptr_t kPrefaultPiece = std::uintptr_t{1} << 20;
}

void* ReserveAddressSpace(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    lastError = errno;
    return nullptr;
  }
  return p;
}

void* MapZeroedMemory(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    lastError = errno;
    return nullptr;
  }
  return p;
}

bool CommitPages(void* address, std::size_t bytes) {
  if (mprotect(address, bytes, PROT_READ | PROT_WRITE) != 0) {
    lastError = errno;
    return false;
  }
  return true;
}

void PrefaultPages(void* address, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (bytes == 0) return;
  // Whole pages only: the range may start and end inside one.
  const auto first = reinterpret_cast<std::uintptr_t>(address) & ~(std::uintptr_t{kPageSize} - 1);
  const auto last = reinterpret_cast<std::uintptr_t>(address) + bytes;
  // In pieces: the request holds the process's memory map for reading while
  // it works, and a thread that changes the map meanwhile (an allocation of
  // the window's thread that grows its heap) waits for the whole request.
  for (std::uintptr_t at = first; at < last; at += kPrefaultPiece)
    madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(kPrefaultPiece, last - at), MADV_POPULATE_WRITE);
#else
  (void)address;
  (void)bytes;
#endif
}

void KeepMainHeapAhead() {
#if defined(__GLIBC__)
  constexpr int kMegabyte = 1 << 20;
  // Blocks up to 16 MB (a window's back buffer among them) come from the
  // heap, which grows 32 MB at a time and keeps up to 128 MB of freed
  // memory; larger ones keep maps of their own.
  mallopt(M_MMAP_THRESHOLD, 16 * kMegabyte);
  mallopt(M_TOP_PAD, 32 * kMegabyte);
  mallopt(M_TRIM_THRESHOLD, 128 * kMegabyte);
  // One growth now (address space whose pages come in as they are first
  // written), kept when the block is freed.
  void* block = std::malloc(std::size_t{512} * 1024);
  std::free(block);
#endif
}

bool AdviseLargePages(void* address, std::size_t bytes) {
  if (madvise(address, bytes, MADV_HUGEPAGE) == 0) return true;
  lastError = errno;
  return false;
}

bool DecommitPages(void* address, std::size_t bytes) {
  // Drop the contents first so the pages read as zero when committed again.
  if (madvise(address, bytes, MADV_DONTNEED) != 0 || mprotect(address, bytes, PROT_NONE) != 0) {
    lastError = errno;
    return false;
  }
  return true;
}

bool ReleaseAddressSpace(void* address, std::size_t bytes) {
  if (munmap(address, bytes) != 0) {
    lastError = errno;
    return false;
  }
  return true;
}

std::string LastMemoryError() { return std::strerror(lastError); }

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  size_ = static_cast<std::size_t>(st.st_size);
  if (size_ > 0) {
    void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      ::close(fd);
      size_ = 0;
      return false;
    }
    data_ = static_cast<unsigned char*>(p);
  }
  ::close(fd);
  return true;
}

void MappedFile::Close() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
