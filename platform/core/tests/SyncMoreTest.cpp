/*
 * Exercises waits with time limits, the semaphore and lock, and the failure and edge cases of
 * address space and mapped files. Helper threads are joined before their results are checked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/core/Sync.h"
#include "platform/core/VirtualMemory.h"
#include "tools/testsupport/TestFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(Event, TimedWaitsEndOnTimeOrWhenSetFromAnotherThread) {
  platform::Event e;
  const auto start = Clock::now();
  EXPECT_FALSE(e.Wait(30));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    e.Set();
  });
  // The 5000 ms are only an upper limit; the wait ends when the setter fires after about 5 ms.
  EXPECT_TRUE(e.Wait(5000));
  setter.join();
  e.Reset();
  EXPECT_FALSE(e.IsSet());
  // The first argument selects manual reset, the second the initial state, so both start set.
  platform::Event a(true, true), b(false, true);
  EXPECT_TRUE(platform::WaitForAll({&a, &b}, 0));
  EXPECT_TRUE(a.IsSet());
  EXPECT_FALSE(b.IsSet());  // the auto-reset one was consumed
}

TEST(Sync, SemaphoreCountsAndTimesOutAndTheLockIsReentrant) {
  platform::Semaphore s(1, 2);
  EXPECT_TRUE(s.Acquire(0));
  EXPECT_FALSE(s.Acquire(10));
  s.Release(5);  // capped at the maximum
  EXPECT_TRUE(s.Acquire(0));
  // The release of 5 left a count of 2, so two acquires succeed and the third fails.
  EXPECT_TRUE(s.Acquire(0));
  EXPECT_FALSE(s.Acquire(0));

  platform::RecursiveLock lock;
  platform::LockGuard outer(lock);
  platform::LockGuard inner(lock);
  bool otherGotIt = true;
  // The attempt has to come from another thread, because the owner may take the lock again.
  std::thread([&] { otherGotIt = lock.TryLock(); }).join();
  EXPECT_FALSE(otherGotIt);
}

TEST(VirtualMemory, ImpossibleReservationsFailWithTheSystemsText) {
  // This is the largest multiple of the page size that fits in size_t, so it is refused for its
  // size and not for its alignment.
  EXPECT_EQ(platform::ReserveAddressSpace(~std::size_t{0} - platform::kPageSize + 1), nullptr);
  EXPECT_FALSE(platform::LastMemoryError().empty());
}

TEST(VirtualMemory, MappedFilesShowTheirBytes) {
  testsupport::TestFolder dir;
  std::ofstream(dir / "f.bin", std::ios::binary) << std::string(platform::kPageSize + 3, 'x') << "end";
  std::ofstream(dir / "empty.bin");
  platform::MappedFile m;
  ASSERT_TRUE(m.Open(dir / "f.bin"));
  // One page plus 3 bytes of x and 3 of "end"; the tail lies on the second page.
  ASSERT_EQ(m.size(), platform::kPageSize + 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data()) + platform::kPageSize + 3, 3), "end");
  ASSERT_TRUE(m.Open(dir / "empty.bin"));
  EXPECT_EQ(m.size(), 0u);
  // A failed Open must also drop the earlier mapping, so no stale pointer is left.
  EXPECT_FALSE(m.Open(dir / "missing.bin"));
  EXPECT_EQ(m.data(), nullptr);
}

}  // namespace
