/*
 * Reports facts about the machine and does small user-interface actions, trying an installed
 * handler first and otherwise using the system, the terminal bell or nothing. The handlers sit in
 * one table behind one mutex. Each is copied out under the lock and run after its release, so a
 * handler may itself call these functions. The wait cursor keeps its nesting depth in the same
 * table, so the depth is shared by all threads.
 */
#include "platform/core/System.h"

#include <cstdint>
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
  std::function<std::uint64_t()> available;
  std::function<void(bool)> waitCursor;
  int waitDepth = 0;
};

Handlers& TheHandlers() {
  // Never deleted, so the table still works for calls made while static objects are being
  // destroyed.
  static Handlers* handlers = new Handlers;
  return *handlers;
}

template <class F>
F Get(F Handlers::*member) {
  Handlers& h = TheHandlers();
  std::lock_guard<std::mutex> lock(h.mutex);
  // Returned by value: the copy stays valid while it runs even if Set replaces the handler
  // meanwhile.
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
  // f_bavail leaves out the blocks reserved for root and is counted in units of f_frsize.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::uint64_t PhysicalMemory() {
  if (auto f = Get(&Handlers::memory)) return f();
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::uint64_t AvailableMemoryFromMeminfo(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::size_t i = 13;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::uint64_t kb = 0;
    bool digits = false;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      // Tested before the multiplication, so kb * 10 cannot wrap; an overlong number gives 0.
      if (kb > (UINT64_MAX >> 10) / 10) return 0;
      kb = kb * 10 + static_cast<std::uint64_t>(line[i] - '0');
      digits = true;
    }
    // From kB to bytes: "MemAvailable: 2048 kB" gives 2048 << 10 = 2097152.
    return digits ? kb << 10 : 0;
  }
  return 0;
}

std::uint64_t AvailableMemory() {
  if (auto f = Get(&Handlers::available)) return f();
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (!file) return 0;
  std::string text;
  char buffer[4096];
  // Files under /proc report size 0, so the text is read until nothing more comes.
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return AvailableMemoryFromMeminfo(text);
}

void SetBeepHandler(std::function<void()> handler) { Set(&Handlers::beep, std::move(handler)); }

void SetFreeDiskSpaceHandler(std::function<std::uint64_t(const std::string&)> handler) {
  Set(&Handlers::freeDisk, std::move(handler));
}

void SetPhysicalMemoryHandler(std::function<std::uint64_t()> handler) { Set(&Handlers::memory, std::move(handler)); }

void SetAvailableMemoryHandler(std::function<std::uint64_t()> handler) {
  Set(&Handlers::available, std::move(handler));
}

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
    // An End without a Begin stops at the first test, so the depth never drops below 0. After two
    // Begins the first End leaves 1 and returns; the second reaches the handler.
    if (h.waitDepth == 0 || --h.waitDepth != 0) return;
    handler = h.waitCursor;
  }
  if (handler) handler(false);
}

void SetWaitCursorHandler(std::function<void(bool)> handler) { Set(&Handlers::waitCursor, std::move(handler)); }

}  // namespace platform
