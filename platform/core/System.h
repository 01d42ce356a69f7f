// Facts about the machine and small system actions, each replaceable by
// tests or by the user interface (which installs the beep and the wait
// cursor). Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

void Beep();
std::uint64_t FreeDiskSpace(const std::string& path);   // bytes free for the user; 0 when unknown
std::uint64_t PhysicalMemory();                         // bytes of RAM
// Bytes of memory available for new work without swapping (the kernel's
// MemAvailable); 0 when unknown.
std::uint64_t AvailableMemory();
void SetBeepHandler(std::function<void()> handler);
void SetFreeDiskSpaceHandler(std::function<std::uint64_t(const std::string&)> handler);
void SetPhysicalMemoryHandler(std::function<std::uint64_t()> handler);
void SetAvailableMemoryHandler(std::function<std::uint64_t()> handler);
// Reads MemAvailable (in kB) from text in the form of /proc/meminfo; 0 when
// the line is missing or damaged.
std::uint64_t AvailableMemoryFromMeminfo(const std::string& text);

// The wait cursor shown while a thread waits for background work. Calls
// nest; the handler is told true when the first begins and false when the
// last ends. Without a handler nothing shows.
void BeginWaitCursor();
void EndWaitCursor();
void SetWaitCursorHandler(std::function<void(bool show)> handler);

class WaitCursor {
 public:
  WaitCursor() { BeginWaitCursor(); }
  ~WaitCursor() { EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace platform
