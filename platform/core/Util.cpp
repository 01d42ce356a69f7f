/*
 * Scales integers through a 128-bit product and supplies a millisecond clock with a replaceable
 * source, which both tick functions share under one mutex.
 */
#include "platform/core/Util.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace platform {

int MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return -1;
  const __int128 product = static_cast<__int128>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const unsigned __int128 num = static_cast<unsigned __int128>(product < 0 ? -product : product);
  const unsigned __int128 den = static_cast<unsigned __int128>(c < 0 ? -static_cast<__int128>(c) : c);
  // Adding half the divisor to the magnitudes rounds halves away from zero: for -5 * 1 / 2, (5 +
  // 1) / 2 = 3, then the sign makes it -3.
  const unsigned __int128 quotient = (num + den / 2) / den;
  // The negative side reaches one further, so INT_MIN is a valid result.
  if (quotient > static_cast<unsigned __int128>(INT_MAX) + (negative ? 1u : 0u)) return -1;
  return negative ? static_cast<int>(-static_cast<__int128>(quotient)) : static_cast<int>(quotient);
}

namespace {
std::mutex tickMutex;
std::function<std::uint64_t()>& TickSource() {
  static auto* source = new std::function<std::uint64_t()>;  // usable during static destruction
  return *source;
}
const auto processStart = std::chrono::steady_clock::now();
}  // namespace

std::uint64_t GetTickCount64() {
  {
    std::lock_guard<std::mutex> lock(tickMutex);
    // The source runs while tickMutex is held, so it must not call the tick functions or
    // SetTickSource.
    if (TickSource()) return TickSource()();
  }
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - processStart)
                                        .count());
}

std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

void SetTickSource(std::function<std::uint64_t()> source) {
  std::lock_guard<std::mutex> lock(tickMutex);
  TickSource() = std::move(source);
}

}  // namespace platform
