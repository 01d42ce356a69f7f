// Work over the items 0..count-1 split into chunks that threads on the
// machine's cores do at once, while the calling thread takes each chunk's
// result in chunk order, whatever order the threads finish in: the outcome
// is the one a single thread gives. At most a few chunks per thread wait to
// be taken, so the memory their results hold stays bounded. Any thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

// Threads for work spread over the cores: one per core, at most 8.
inline unsigned WorkerThreadCount() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// produce(begin, end, result) fills a default-made Result for the items
// [begin, end) on a worker thread; consume(result) takes the results in
// chunk order on the calling thread. An exception of either stops the
// work and is raised again here once every thread has ended.
template <class Result, class Produce, class Consume>
void RunOrderedChunks(std::uint64_t count, std::uint64_t chunkSize, Produce produce, Consume consume) {
  chunkSize = std::max<std::uint64_t>(chunkSize, 1);
  const std::uint64_t chunks = (count + chunkSize - 1) / chunkSize;
  const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(WorkerThreadCount(), chunks));
  auto bounds = [&](std::uint64_t chunk, std::uint64_t& begin, std::uint64_t& end) {
    begin = chunk * chunkSize;
    end = std::min(count, begin + chunkSize);
  };
  auto alone = [&] {
    for (std::uint64_t c = 0; c < chunks; ++c) {
      Result result{};
      std::uint64_t begin, end;
      bounds(c, begin, end);
      produce(begin, end, result);
      consume(result);
    }
  };
  if (threads <= 1) {
    alone();
    return;
  }
  // Chunk c waits in slot c % window; a thread takes chunk c only once
  // chunk c - window has been consumed.
  const std::uint64_t window = 2 * std::uint64_t{threads};
  std::vector<Result> slots(window);
  std::vector<char> ready(window, 0);
  std::mutex lock;
  std::condition_variable readyChanged, roomChanged;
  std::uint64_t next = 0, taken = 0;
  std::exception_ptr failure;
  auto fail = [&](std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (!failure) failure = e;
    }
    readyChanged.notify_all();
    roomChanged.notify_all();
  };
  auto work = [&] {
    for (;;) {
      std::uint64_t chunk;
      {
        std::unique_lock<std::mutex> guard(lock);
        roomChanged.wait(guard, [&] { return failure || next >= chunks || next < taken + window; });
        if (failure || next >= chunks) return;
        chunk = next++;
      }
      Result result{};
      try {
        std::uint64_t begin, end;
        bounds(chunk, begin, end);
        produce(begin, end, result);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      {
        std::lock_guard<std::mutex> guard(lock);
        slots[chunk % window] = std::move(result);
        ready[chunk % window] = 1;
      }
      readyChanged.notify_all();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  // A thread the system refuses (out of threads) is done without: the
  // threads that started do the work, or this one alone when none did.
  for (unsigned i = 0; i < threads; ++i) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (pool.empty()) {
    alone();
    return;
  }
  for (std::uint64_t c = 0; c < chunks; ++c) {
    Result result{};
    {
      std::unique_lock<std::mutex> guard(lock);
      readyChanged.wait(guard, [&] { return failure || ready[c % window] != 0; });
      if (failure) break;
      result = std::move(slots[c % window]);
      slots[c % window] = Result{};
      ready[c % window] = 0;
      ++taken;
    }
    roomChanged.notify_all();
    try {
      consume(result);
    } catch (...) {
      fail(std::current_exception());
      break;
    }
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace platform
