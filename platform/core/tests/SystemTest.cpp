/*
 * Checks the system queries, the handlers that can replace them, and loading a library at run
 * time. Handlers are global to the process, so each test sets one, looks at its effect and clears
 * it with nullptr before it ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/DynamicLibrary.h"
#include "platform/core/System.h"

namespace {

TEST(System, MachineFactsAndTheirReplacements) {
  EXPECT_GT(platform::PhysicalMemory(), 0u);
  EXPECT_GT(platform::FreeDiskSpace("/tmp"), 0u);
  // A folder that does not exist reports 0 bytes rather than an error.
  EXPECT_EQ(platform::FreeDiskSpace("/no/such/folder"), 0u);
  platform::SetPhysicalMemoryHandler([] { return std::uint64_t{512} << 20; });
  platform::SetFreeDiskSpaceHandler([](const std::string&) { return std::uint64_t{1000}; });
  int beeps = 0;
  platform::SetBeepHandler([&] { ++beeps; });
  EXPECT_EQ(platform::PhysicalMemory(), std::uint64_t{512} << 20);
  EXPECT_EQ(platform::FreeDiskSpace("/tmp"), 1000u);
  platform::Beep();
  EXPECT_EQ(beeps, 1);
  platform::SetPhysicalMemoryHandler(nullptr);
  platform::SetFreeDiskSpaceHandler(nullptr);
  // The beep handler refers to a local counter, so it must be gone before the function returns.
  platform::SetBeepHandler(nullptr);
}

TEST(System, AvailableMemoryReadsMemAvailable) {
  const std::uint64_t available = platform::AvailableMemory();
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, platform::PhysicalMemory());
  // The figure is in kB: 2048 shifted left by 10 is 2097152 bytes. MemFree must not be taken for
  // it.
  EXPECT_EQ(platform::AvailableMemoryFromMeminfo("MemTotal:       16000 kB\nMemFree:  10 kB\n"
                                                 "MemAvailable:    2048 kB\nBuffers: 1 kB\n"),
            std::uint64_t{2048} << 10);
  // Empty text, a missing line, no number, letters and a number too big for 64 bits all give 0.
  for (const char* damaged : {"", "MemTotal: 100 kB\n", "MemAvailable:\n", "MemAvailable: x kB\n",
                              "MemAvailable: 99999999999999999999 kB\n"})
    EXPECT_EQ(platform::AvailableMemoryFromMeminfo(damaged), 0u) << damaged;
  platform::SetAvailableMemoryHandler([] { return std::uint64_t{40}; });
  EXPECT_EQ(platform::AvailableMemory(), 40u);
  platform::SetAvailableMemoryHandler(nullptr);
}

TEST(System, WaitCursorCallsNest) {
  std::vector<bool> shown;
  platform::SetWaitCursorHandler([&](bool on) { shown.push_back(on); });
  {
    // Only the outermost cursor reports: true when outer starts, nothing for inner, false when
    // outer ends.
    platform::WaitCursor outer;
    platform::WaitCursor inner;
  }
  platform::EndWaitCursor();  // unbalanced: ignored
  platform::SetWaitCursorHandler(nullptr);
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));
}

TEST(DynamicLibrary, LoadsByAbsolutePathAndFindsExportsByName) {
  platform::DynamicLibrary lib;
  // A bare file name is refused; the path must be absolute.
  EXPECT_FALSE(lib.Load("libplatform_core_test_plugin.so"));  // no search path
  EXPECT_FALSE(lib.Error().empty());
  EXPECT_FALSE(lib.Load("/no/such/plugin.so"));
  ASSERT_TRUE(lib.Load(PLATFORM_TEST_PLUGIN)) << lib.Error();
  auto answer = lib.SymbolAs<int (*)(int)>("platform_test_plugin_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(20), 41);
  // A failed lookup gives null and sets the error text, but the library stays loaded, as the move
  // below shows.
  EXPECT_EQ(lib.Symbol("f3"), nullptr);
  EXPECT_FALSE(lib.Error().empty());
  // The move hands the library over, so exactly one of the two objects reports it as loaded
  // afterwards.
  platform::DynamicLibrary moved = std::move(lib);
  EXPECT_TRUE(moved.IsLoaded());
  EXPECT_FALSE(lib.IsLoaded());
}

}  // namespace
