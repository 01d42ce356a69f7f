/*
 * Covers the basic contracts of events and of page-wise memory. Events are polled with a zero
 * timeout, which shows whether a wait consumed the signal; memory is reserved first, then
 * committed before it is touched.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/core/Sync.h"
#include "platform/core/VirtualMemory.h"

namespace {

TEST(Event, ManualResetStaysSetAutoResetReleasesOne) {
  platform::Event manual(true, false);
  EXPECT_FALSE(manual.Wait(0));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  platform::Event automatic(false, true);
  EXPECT_TRUE(automatic.Wait(0));
  // The first wait took the signal and reset the event.
  EXPECT_FALSE(automatic.Wait(0));
}

TEST(Event, WaitForAnyReturnsTheSignalledIndexOrTimesOut) {
  platform::Event a, b;
  EXPECT_EQ(platform::WaitForAny({&a, &b}, 5), -1);
  std::thread t([&] { b.Set(); });
  // The result is the position in the list, so b gives 1. It does not matter whether Set runs
  // before or during the wait.
  EXPECT_EQ(platform::WaitForAny({&a, &b}, 2000), 1);
  t.join();
}

TEST(VirtualMemory, CommittedPagesAcrossAPageBoundaryHoldValues) {
  const std::size_t size = 4 * platform::kPageSize;
  auto* base = static_cast<unsigned char*>(platform::ReserveAddressSpace(size));
  ASSERT_NE(base, nullptr);
  ASSERT_TRUE(platform::CommitPages(base, 2 * platform::kPageSize));
  // The last byte of the first page and the first byte of the second, both inside the two
  // committed pages.
  base[platform::kPageSize - 1] = 0xAB;
  base[platform::kPageSize] = 0xCD;
  EXPECT_EQ(base[platform::kPageSize - 1], 0xAB);
  EXPECT_EQ(base[platform::kPageSize], 0xCD);
  // Only the second page is given back; it must be committed again before the read below.
  ASSERT_TRUE(platform::DecommitPages(base + platform::kPageSize, platform::kPageSize));
  ASSERT_TRUE(platform::CommitPages(base + platform::kPageSize, platform::kPageSize));
  EXPECT_EQ(base[platform::kPageSize], 0);  // decommitted pages come back zeroed
  EXPECT_TRUE(platform::ReleaseAddressSpace(base, size));
}

}  // namespace
