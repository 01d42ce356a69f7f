// Small numeric and time helpers. Any thread.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// a * b / c with a wide intermediate, rounded half away from zero; -1 when
// c is 0 or the result does not fit an int (as the Windows function the
// program's code was written against, which takes 32-bit values; this one
// also takes the 64-bit counts of the trace views).
int MulDiv(std::int64_t a, std::int64_t b, std::int64_t c);

// Milliseconds since an arbitrary start (wraps like a 32-bit tick count).
std::uint32_t GetTickCount();
std::uint64_t GetTickCount64();
// Tests replace the clock; an empty function restores the real one.
void SetTickSource(std::function<std::uint64_t()> source);

}  // namespace platform
