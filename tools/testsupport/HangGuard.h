// Ends the test program with a message when a test has not ended in time:
// a test of work that may hang (a deadlock, a job that cannot be stopped)
// fails with the reason instead of running on until the test runner's own
// limit. Test thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport {

class HangGuard {
 public:
  // what: the work, as the message names it ("...: no end after 90 s").
  explicit HangGuard(const char* what, std::chrono::seconds limit = std::chrono::seconds(90))
      : thread_([this, what, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!doneChanged_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "%s: no end after %lld s\n", what, static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    doneChanged_.notify_all();
    thread_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable doneChanged_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace testsupport
