#include "platform/core/VirtualMemory.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
thread_local int lastError = 0;
}

void* ReserveAddressSpace(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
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
  madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)address;
  (void)bytes;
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
