#include "platform/core/System.h"

#include <cstdio>
#include <mutex>

#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

struct Handlers {
  std::mutex mutex;
  std::function<void()> beep;
  std::function<std::uint64_t(const std::string&)> freeDisk;
  std::function<std::uint64_t()> memory;
  std::function<void(bool)> waitCursor;
  int waitDepth = 0;
};

Handlers& TheHandlers() {
  static Handlers* handlers = new Handlers;
  return *handlers;
}

template <class F>
F Get(F Handlers::*member) {
  Handlers& h = TheHandlers();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.*member;
}

template <class F>
void Set(F Handlers::*member, F value) {
  Handlers& h = TheHandlers();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.*member = std::move(value);
}

}  // namespace

void Beep() {
  if (auto beep = Get(&Handlers::beep)) {
    beep();
    return;
  }
  // The terminal bell when nothing better is installed.
  std::fputc('\a', stderr);
  std::fflush(stderr);
}

std::uint64_t FreeDiskSpace(const std::string& path) {
  if (auto f = Get(&Handlers::freeDisk)) return f(path);
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::uint64_t PhysicalMemory() {
  if (auto f = Get(&Handlers::memory)) return f();
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

void SetBeepHandler(std::function<void()> handler) { Set(&Handlers::beep, std::move(handler)); }

void SetFreeDiskSpaceHandler(std::function<std::uint64_t(const std::string&)> handler) {
  Set(&Handlers::freeDisk, std::move(handler));
}

void SetPhysicalMemoryHandler(std::function<std::uint64_t()> handler) { Set(&Handlers::memory, std::move(handler)); }

void BeginWaitCursor() {
  std::function<void(bool)> handler;
  {
    Handlers& h = TheHandlers();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.waitDepth++ != 0) return;
    handler = h.waitCursor;
  }
  if (handler) handler(true);
}

void EndWaitCursor() {
  std::function<void(bool)> handler;
  {
    Handlers& h = TheHandlers();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.waitDepth == 0 || --h.waitDepth != 0) return;
    handler = h.waitCursor;
  }
  if (handler) handler(false);
}

void SetWaitCursorHandler(std::function<void(bool)> handler) { Set(&Handlers::waitCursor, std::move(handler)); }

}  // namespace platform
