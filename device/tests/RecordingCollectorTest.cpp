// The upload's reader: block and tail sizes, early ends that keep what was
// read, abort and the ring's order.
#include <gtest/gtest.h>

#include <mutex>

#include "device/CRecordingCollector.h"

namespace {

// A pipe that serves a byte pattern (byte i is i mod 251) and can be cut.
class FakePipe : public RecordingPipeSource {
 public:
  bool opens = true;
  // The largest std::size_t stands for a unit that never runs dry. ReadPipe caps each answer at
  // available - sent, so sent never passes available and the subtraction cannot wrap below zero.
  std::size_t available = SIZE_MAX;  // bytes the unit has to send
  std::vector<long> requests;
  bool OpenPipe() override { return opens; }
  // Answers with what is left when that is less than asked for, and with 0 once sent has reached
  // available. The abort test looks at the requests while the collector's reader is still calling
  // in, hence the lock.
  long ReadPipe(std::uint8_t* buffer, long length) override {
    std::lock_guard<std::mutex> lock(m);
    requests.push_back(length);
    long n = static_cast<long>(std::min<std::size_t>(static_cast<std::size_t>(length), available - sent));
    for (long i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>((sent + i) % 251);
    sent += static_cast<std::size_t>(n);
    return n;
  }
  void ClosePipe() override {}
  std::mutex m;
  std::size_t sent = 0;
};

// Drains the collector; the block sizes in order, checking the pattern.
std::vector<std::size_t> Drain(CRecordingCollector& c) {
  std::vector<std::size_t> sizes;
  std::size_t offset = 0;
  const std::uint8_t* data;
  std::size_t size;
  while (c.TakeBlock(&data, &size)) {
    // 64000 mod 251 is 246, so neighbouring blocks start at different pattern values, and a block
    // that is served twice or out of turn shows as a mismatch.
    for (std::size_t i = 0; i < size; ++i)
      if (data[i] != (offset + i) % 251) {
        ADD_FAILURE() << "byte " << offset + i;
        break;
      }
    offset += size;
    sizes.push_back(size);
    // The block goes back to the ring only after its bytes are compared, because data points at
    // memory the collector owns.
    c.ReleaseBlock();
  }
  return sizes;
}

}  // namespace

// A real unit's tail is asked for in 512-byte steps but delivered at its true size: 64001 bytes
// ask for 64000 and 512 and yield blocks of 64000 and 1. A simulated tail is cut down to whole
// 8-byte words, so 100 becomes 96.
TEST(RecordingCollector, BlocksAndTails) {
  struct Case {
    std::uint64_t bytes;
    bool simulated;
    std::vector<long> requests;
    std::vector<std::size_t> blocks;
  } cases[] = {
      {64000, false, {64000}, {64000}},
      {64001, false, {64000, 512}, {64000, 1}},
      {100, true, {96}, {96}},
      {100, false, {512}, {100}},
      {64000 * 23 + 8, true, {}, {}},  // filled below: the ring wraps twice
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    if (c.requests.empty()) {
      c.requests.assign(23, 64000);
      c.requests.push_back(8);
      c.blocks.assign(23, 64000);
      c.blocks.push_back(8);
    }
    FakePipe pipe;
    CRecordingCollector collector(pipe, c.bytes, c.simulated);
    collector.Start();
    EXPECT_EQ(Drain(collector), c.blocks);
    EXPECT_EQ(pipe.requests, c.requests);
    EXPECT_EQ(collector.EndedEarly(), "");
    EXPECT_EQ(collector.Remaining(), 0u);
  }
  EXPECT_EQ(CRecordingCollector::TailRequest(100, true), 96u);
  EXPECT_EQ(CRecordingCollector::TailRequest(1, false), 512u);
}

// The total is rounded down to 8-byte words: 65003 bytes read leave 65000, and 192050 leave
// 192048.
TEST(RecordingCollector, AnEarlyEndKeepsTheWholeWordsRead) {
  for (std::size_t available : {std::size_t{64000 + 1000}, std::size_t{64000 + 1003}, std::size_t{64000 * 3 + 50}}) {
    SCOPED_TRACE(available);
    FakePipe pipe;
    pipe.available = available;
    CRecordingCollector collector(pipe, 64000 * 5, false);
    collector.Start();
    std::vector<std::size_t> blocks = Drain(collector);
    std::size_t total = 0;
    for (std::size_t b : blocks) total += b;
    EXPECT_EQ(total, available / 8 * 8);
    EXPECT_EQ(collector.EndedEarly(), "The upload ended early: the unit sent less than was recorded.");
  }
}

TEST(RecordingCollector, AbortAndAPipeThatDoesNotOpen) {
  {
    FakePipe pipe;
    CRecordingCollector collector(pipe, 64000 * 4, false);
    // An abort that comes before Start must still hold after it. It yields no block and no
    // early-end note.
    collector.Abort();
    collector.Start();
    EXPECT_EQ(Drain(collector), std::vector<std::size_t>{});
    EXPECT_EQ(collector.EndedEarly(), "");
  }
  {
    FakePipe pipe;
    pipe.opens = false;
    CRecordingCollector collector(pipe, 64000 * 4, false);
    collector.Start();
    EXPECT_EQ(Drain(collector), std::vector<std::size_t>{});
    EXPECT_EQ(collector.EndedEarly(), "Unable to open pipe");
  }
  {
    // The ring fills and nobody drains: abort ends the reader's wait.
    FakePipe pipe;
    auto collector = std::make_unique<CRecordingCollector>(pipe, 64000ull * 50, false);
    collector->Start();
    // The lock is dropped on each round so that the reader can get into ReadPipe. Ten requests
    // mean a full ring, as no block is ever released.
    while (true) {
      std::lock_guard<std::mutex> lock(pipe.m);
      if (pipe.requests.size() >= 10) break;
    }
    collector->Abort();
    // The count is read only after the join, when no thread can add to it. An eleventh request
    // would mean the aborted wait had gone on to read.
    collector.reset();  // joins
    EXPECT_EQ(pipe.requests.size(), 10u);
  }
}
