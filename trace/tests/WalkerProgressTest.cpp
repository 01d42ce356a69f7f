// The progress of a level-0 walk: its steps reach the reporter in batches,
// yet the reporter ends with every step counted and a cancel stops the walk
// within a batch.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "trace/CTraceItemWalker.h"
#include "trace/ProgressReporter.h"
#include "trace/tests/CTraPoolTestEnv.h"
#include "trace/tests/SynthDocument_p.h"

namespace {

struct WalkProgressLog {
  std::uint32_t units = 0;       // units counted when the task ended
  std::uint32_t calls = 0;       // Advance calls
  int ends = 0;
  std::uint32_t cancelAfter = 0xFFFFFFFFu;
};
WalkProgressLog g_walkProgress;

class CountingWalkReporter : public ProgressReporter {
 public:
  void Begin(const std::string&, bool, std::uint32_t, CJobThread*) override {}
  int Advance(std::uint32_t units) override {
    done_ += units;
    ++g_walkProgress.calls;
    return done_ >= g_walkProgress.cancelAfter ? 1 : 0;
  }
  void End() override {
    g_walkProgress.units = done_;
    ++g_walkProgress.ends;
  }
  int IsCancelled() const override { return done_ >= g_walkProgress.cancelAfter ? 1 : 0; }

 private:
  std::uint32_t done_ = 0;
};

class WalkerProgress : public StoreTestEnv {
 protected:
  void SetUp() override {
    StoreTestEnv::SetUp();
    g_walkProgress = {};
    previous_ = SetProgressReporterFactory(
        []() -> std::unique_ptr<ProgressReporter> { return std::make_unique<CountingWalkReporter>(); });
  }
  void TearDown() override {
    SetProgressReporterFactory(previous_);
    StoreTestEnv::TearDown();
  }
  static std::string Sofs(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "SOF " + std::to_string(i % 2048) + "\n";
    return text;
  }
  ProgressReporterFactory previous_ = nullptr;
};

// Each step of a walk that goes on counts one unit, as it did when every
// step was told at once: the walk of n records ends with n - 1, whatever
// the batch; a walk left early ends with the steps it took.
TEST_F(WalkerProgress, TheTaskEndsWithEveryStepCounted) {
  const std::uint32_t batch = CProgressIterator::kProgressBatch;
  for (const std::uint32_t n : {1u, 2u, batch - 1, batch, batch + 1, 2 * batch + 37}) {
    g_walkProgress = {};
    SynthDocument doc(Sofs(static_cast<int>(n)));
    {
      CCachedTraceItemWalker walker(&doc, 0, -1, "Walking", true, 0, nullptr);
      std::uint32_t seen = 0;
      while (walker.IsValid()) {
        ++seen;
        walker.Advance();
      }
      EXPECT_EQ(seen, n);
      EXPECT_FALSE(walker.IsCancelled());
      EXPECT_EQ(g_walkProgress.ends, 1) << n;
      EXPECT_EQ(g_walkProgress.units, n - 1) << n;
      // The first step, the full batches and the rest.
      EXPECT_LE(g_walkProgress.calls, n / batch + 2) << n;
    }
    EXPECT_EQ(g_walkProgress.units, n - 1) << n;
  }
  for (const std::uint32_t steps : {1u, batch + 3}) {
    g_walkProgress = {};
    SynthDocument doc(Sofs(3 * static_cast<int>(batch)));
    {
      CCachedTraceItemWalker walker(&doc, 0, -1, "Walking", true, 0, nullptr);
      for (std::uint32_t i = 0; i < steps; ++i) walker.Advance();
      EXPECT_TRUE(walker.IsValid());
    }
    EXPECT_GE(g_walkProgress.ends, 1) << steps;
    EXPECT_EQ(g_walkProgress.units, steps) << steps;
  }
}

// A cancel the reporter answers stops the walk within one batch of steps
// (microseconds of a walk), and the walker says it was cancelled.
TEST_F(WalkerProgress, ACancelStopsTheWalkWithinABatch) {
  const std::uint32_t batch = CProgressIterator::kProgressBatch;
  for (const std::uint32_t after : {1u, batch, batch + 5, 3 * batch}) {
    g_walkProgress = {};
    g_walkProgress.cancelAfter = after;
    SynthDocument doc(Sofs(5 * static_cast<int>(batch)));
    CCachedTraceItemWalker walker(&doc, 0, -1, "Walking", true, 0, nullptr);
    std::uint32_t seen = 0;
    while (walker.IsValid()) {
      ++seen;
      walker.Advance();
    }
    EXPECT_TRUE(walker.IsCancelled()) << after;
    EXPECT_GE(seen, after) << after;
    EXPECT_LE(seen, after + batch) << after;
  }
}

}  // namespace
