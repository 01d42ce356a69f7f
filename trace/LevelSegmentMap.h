// Two-way translation between the level numbers of two level name tables
// (the program's first, a trace file's second), matched by name. Used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <vector>

class CLevelNameTable;

class LevelSegmentMap {
 public:  // one thread at a time
  // Builds the forward map (first-table id -> second-table id) and the
  // reverse map; -1 where the other table lacks the name.
  void Build(const CLevelNameTable& first, const CLevelNameTable& second);

  // Entries; callers pass ids below the count (the counts are -1 for an
  // empty map).
  std::int32_t GetAt(std::int32_t id) const { return forward_[static_cast<std::size_t>(id)]; }
  std::int32_t GetReverseAt(std::int32_t id) const { return reverse_[static_cast<std::size_t>(id)]; }
  std::int32_t GetCount() const { return forwardCount_; }
  std::int32_t GetReverseCount() const { return reverseCount_; }

  const CLevelNameTable* First() const { return first_; }
  const CLevelNameTable* Second() const { return second_; }

 private:
  static void BuildOne(const CLevelNameTable& from, const CLevelNameTable& to,
                       std::int32_t& count, std::vector<std::int32_t>& entries);

  // state
  const CLevelNameTable* first_ = nullptr;
  const CLevelNameTable* second_ = nullptr;
  std::int32_t forwardCount_ = -1;
  std::vector<std::int32_t> forward_;
  std::int32_t reverseCount_ = -1;
  std::vector<std::int32_t> reverse_;
};
