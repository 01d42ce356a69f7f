#include "platform/core/OrderedChunks.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The items of every chunk, in the order the calling thread took them.
std::vector<std::uint64_t> Collect(std::uint64_t count, std::uint64_t chunkSize) {
  std::vector<std::uint64_t> taken;
  platform::RunOrderedChunks<std::vector<std::uint64_t>>(
      count, chunkSize,
      [](std::uint64_t begin, std::uint64_t end, std::vector<std::uint64_t>& out) {
        for (std::uint64_t i = begin; i < end; ++i) out.push_back(i);
      },
      [&](std::vector<std::uint64_t>& chunk) { taken.insert(taken.end(), chunk.begin(), chunk.end()); });
  return taken;
}

TEST(OrderedChunks, ResultsComeInItemOrderWhateverTheSplit) {
  struct Case {
    std::uint64_t count, chunkSize;
  };
  for (const Case c : {Case{0, 5}, Case{1, 1}, Case{10, 3}, Case{10, 0}, Case{1000, 7}, Case{20000, 64}}) {
    const std::vector<std::uint64_t> taken = Collect(c.count, c.chunkSize);
    ASSERT_EQ(taken.size(), c.count) << c.count << "/" << c.chunkSize;
    for (std::uint64_t i = 0; i < c.count; ++i) ASSERT_EQ(taken[i], i) << c.count << "/" << c.chunkSize;
  }
}

TEST(OrderedChunks, NoChunkRunsFarAheadOfWhatWasTaken) {
  // Results wait for at most two chunks a thread: memory stays bounded
  // however slowly the caller takes them.
  const std::uint64_t window = 2 * std::uint64_t{platform::WorkerThreadCount()};
  std::atomic<std::uint64_t> consumed{0};
  std::atomic<bool> ahead{false};
  platform::RunOrderedChunks<int>(
      600, 1,
      [&](std::uint64_t begin, std::uint64_t, int&) {
        if (begin > consumed.load() + window) ahead = true;
      },
      [&](int&) { consumed.fetch_add(1); });
  EXPECT_FALSE(ahead.load());
  EXPECT_EQ(consumed.load(), 600u);
}

TEST(OrderedChunks, AFailureOfEitherSideStopsTheWorkAndIsRaised) {
  EXPECT_THROW(platform::RunOrderedChunks<int>(
                   1000, 1,
                   [](std::uint64_t begin, std::uint64_t, int&) {
                     if (begin == 500) throw std::runtime_error("produce");
                   },
                   [](int&) {}),
               std::runtime_error);
  int taken = 0;
  EXPECT_THROW(platform::RunOrderedChunks<int>(
                   1000, 1, [](std::uint64_t, std::uint64_t, int&) {},
                   [&](int&) {
                     if (++taken == 10) throw std::runtime_error("consume");
                   }),
               std::runtime_error);
  EXPECT_EQ(taken, 10);
}

// The child's exits when it cannot set up its case: root cannot be
// dropped (the limit does not hold for root), or threads are still made.
constexpr int kCannotDropRoot = 77;
constexpr int kThreadsStillMade = 78;

// Ends the process: 0 when the items come in order though the process may
// start no thread (a process limit of one, kept by dropping root where the
// test runs as root); one of the exits above where that cannot be set up.
[[noreturn]] void CollectWithoutThreads() {
  const rlimit one{1, 1};
  setrlimit(RLIMIT_NPROC, &one);
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(kCannotDropRoot);
  try {
    std::thread([] {}).join();
    std::_Exit(kThreadsStillMade);
  } catch (const std::system_error&) {
  }
  const std::vector<std::uint64_t> taken = Collect(1000, 10);
  bool inOrder = taken.size() == 1000;
  for (std::uint64_t i = 0; inOrder && i < taken.size(); ++i) inOrder = taken[i] == i;
  std::_Exit(inOrder ? 0 : 1);
}

TEST(OrderedChunks, ThreadsTheSystemRefusesAreDoneWithout) {
  // The work is still done, in order, rather than ending the program.
  int code = -1;
  const auto exited = [&code](int status) {
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return WIFEXITED(status);
  };
  EXPECT_EXIT(CollectWithoutThreads(), exited, "");
  if (code == kCannotDropRoot) GTEST_SKIP() << "root cannot be dropped here (setgid/setuid to 65534 refused)";
  if (code == kThreadsStillMade) GTEST_SKIP() << "threads are still made under a process limit of one";
  EXPECT_EQ(code, 0) << "the items did not come in order";
}

}  // namespace
