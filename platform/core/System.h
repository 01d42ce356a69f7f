// Facts about the machine and small system actions, each replaceable by
// tests. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

void Beep();
std::uint64_t FreeDiskSpace(const std::string& path);   // bytes free for the user
std::uint64_t PhysicalMemory();                         // bytes of RAM
void SetBeepHandler(std::function<void()> handler);
void SetFreeDiskSpaceHandler(std::function<std::uint64_t(const std::string&)> handler);
void SetPhysicalMemoryHandler(std::function<std::uint64_t()> handler);

}  // namespace platform
