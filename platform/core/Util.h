// Small numeric and time helpers. Any thread.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// a * b / c with a 64-bit intermediate, rounded half away from zero; -1 when
// c is 0 (as the Windows function the program's code was written against).
int MulDiv(int a, int b, int c);

// Milliseconds since an arbitrary start (wraps like a 32-bit tick count).
std::uint32_t GetTickCount();
std::uint64_t GetTickCount64();
// Tests replace the clock; an empty function restores the real one.
void SetTickSource(std::function<std::uint64_t()> source);

}  // namespace platform
