// Fixtures of the level-model tests: stores built by hand, a document and
// display options that record what the model asks, and a frame that records
// the broadcasts (sent ones at once, posted ones when they arrive).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "trace/CTraPool.h"
#include "trace/CTraPoolOwner.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"
#include "trace/LargeBlock.h"

namespace viewsettings_test {

inline LevelItemId P(std::uint32_t i) { return MakeItemId(0, i); }
inline LevelItemId T(std::uint32_t i) { return MakeItemId(1, i); }
inline LevelItemId S(std::uint32_t i) { return MakeItemId(2, i); }
inline LevelItemId X(std::uint32_t i) { return MakeItemId(3, i); }

inline std::string Name(LevelItemId item) {
  if (item == kNoItem) return "-";
  static const char kLetters[] = "PTSX";
  return kLetters[ItemLevel(item)] + std::to_string(ItemIndex(item));
}

class Owner : public CTraPoolOwner {
 public:
  std::size_t GetRecordMemorySize(int, std::uint32_t plannedCount) override { return std::size_t{plannedCount} * 8; }
};

// Adds an item over its children (in order) with an 8-byte record.
inline std::uint32_t AddItem(CTraPool& store, int level, const std::vector<LevelItemId>& children) {
  void* record = LargeBlockAppend(store.GetRecordMemory(level), 8);
  const std::uint32_t index = store.AddItem(level, children.front(), record);
  for (std::size_t i = 1; i < children.size(); ++i)
    store.AttachChildren(level, index, children[i], children[i - 1]);
  return index;
}

// Builds a complete level from its items' children, planned like the
// document does (the items of all source levels).
inline void BuildLevel(CTraPool& store, int level, LevelMask sources,
                       const std::vector<std::vector<LevelItemId>>& items) {
  std::int64_t planned = 0;
  for (LevelMaskIterator it(sources, false); it.level != -1; LevelMaskNext(it)) {
    store.InitLevelTables(it.level, level);
    planned += store.GetItemCount(it.level);
  }
  store.SetupDerivedLevel(level, planned);
  for (const auto& children : items) AddItem(store, level, children);
  store.MarkLevelComplete(level);
}

class FakeDocument : public CViewSettingsDocument {
 public:
  explicit FakeDocument(CTraPool* store) : store_(store) {}
  CTraPool* GetStore() override { return store_; }
  CTraPool* EnsureStore() override { return store_; }
  std::uint32_t GetPacketCount() override { return store_ != nullptr ? store_->GetItemCount(0) : packets; }
  void PostDecodeJob(LevelMask levels) override { decodeRequests.push_back(levels.Bits()); }
  void BuildLevelsNow(LevelMask levels) override { builtNow.push_back(levels.Bits()); }
  void ApplyHiding(CSearchOptions*, CViewSettings& model) override {
    ++hidingPasses;
    model.RequestRebuild();
  }
  void PostNavigatorJob() override { ++navigatorJobs; }
  LevelItemId GetFirstShownItem() override { return P(0); }
  LevelItemId GetLastShownItem() override { return P(GetPacketCount() - 1); }

  std::uint32_t packets = 0;  // without a store
  std::vector<std::uint32_t> decodeRequests;
  std::vector<std::uint32_t> builtNow;
  int hidingPasses = 0;
  int navigatorJobs = 0;

 private:
  CTraPool* store_;
};

class FakeOptions : public CViewSettingsOptions {
 public:
  std::uint32_t GetFlagWord() const override { return flagWord; }
  std::uint32_t GetInitialLevelFlags(int level) const override {
    return initialFlags[static_cast<std::size_t>(level)] | (expandByDefault[static_cast<std::size_t>(level)] ? 32u : 0u);
  }
  bool IsLevelExpandedByDefault(int level) const override { return expandByDefault[static_cast<std::size_t>(level)]; }
  void SetLevelExpandOption(int level, bool on) override { expandByDefault[static_cast<std::size_t>(level)] = on; }
  void SetLevelDisplayFlag(int level, bool on) override { displayFlag[static_cast<std::size_t>(level)] = on; }
  bool IsLevelFlagged(int level, int flagId) const override { return level == 3 && flagId == 7; }
  void SetVisibleLevels(LevelMask levels) override { visibleLevels = levels.Bits(); }
  CSearchOptions* GetHidingCriteria() const override { return nullptr; }

  std::uint32_t flagWord = 0;
  std::array<std::uint32_t, 31> initialFlags{};
  std::array<bool, 31> expandByDefault{};
  std::array<bool, 31> displayFlag{};
  std::uint32_t visibleLevels = 0;
};

// The child frame as the model sees it: a target of 0x8073 and of the
// command update. Broadcasts are recorded at once; a posted one's record is
// then dropped with its message, as by a frame that closed before handling
// it.
class RecordingFrame : public platform::MessageTarget {
 public:
  bool Post(std::uint32_t, platform::WPARAM, platform::LPARAM) override { return true; }
  bool PostWithPayload(std::uint32_t message, std::shared_ptr<const void> payload, platform::LPARAM) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message == kMsgPostedBroadcast) {
      posted_.push_back(*static_cast<const ViewBroadcast*>(payload.get()));
      postedRecords_.push_back(payload);
      // Dropped unhandled, as a queue without a window drops it: the
      // message's reference goes before a waiter hears of it.
      payload.reset();
      cv_.notify_all();
    }
    return true;
  }
  // Whether no posted record outlived its message.
  bool PostedRecordsFreed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::all_of(postedRecords_.begin(), postedRecords_.end(),
                       [](const std::weak_ptr<const void>& r) { return r.expired(); });
  }
  platform::LRESULT Send(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message == kMsgPostedBroadcast) {
      sent_.push_back(*reinterpret_cast<ViewBroadcast*>(wParam));
    } else {
      sent_.push_back({message, wParam, lParam});
    }
    return 0;
  }
  // "0x8004:0:1" per message, in order.
  std::vector<std::string> TakeSent() { return Take(sent_); }
  std::vector<std::string> TakePosted() { return Take(posted_); }
  // Waits until at least n broadcasts were posted (the model posts after
  // its job went idle).
  bool WaitPosted(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return posted_.size() >= n; });
  }

 private:
  std::vector<std::string> Take(std::vector<ViewBroadcast>& list) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const ViewBroadcast& b : list) {
      char text[64];
      std::snprintf(text, sizeof text, "0x%04X:%d:%d", b.message, static_cast<int>(b.wParam), static_cast<int>(b.lParam));
      out.push_back(text);
    }
    list.clear();
    return out;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ViewBroadcast> sent_;
  std::vector<ViewBroadcast> posted_;
  std::vector<std::weak_ptr<const void>> postedRecords_;
};

// The rows of a model from its first shown item, as names.
inline std::vector<std::string> Rows(const CViewSettings& model) {
  std::vector<std::string> rows;
  LevelItemId item = model.GetFirstShown();
  CDunIterationState state;
  if (item != kNoItem && model.GetStore() != nullptr) model.GetStore()->InitDunIterationState(item, state);
  CViewSkipCursor cursor;
  CDunPendingList pending;
  for (; item != kNoItem; item = model.GetNextDunEx(item, state, cursor, pending)) rows.push_back(Name(item));
  return rows;
}

// The same rows walked backwards from the last.
inline std::vector<std::string> RowsBackwards(const CViewSettings& model) {
  std::vector<std::string> rows;
  for (LevelItemId item = model.GetLastShown(); item != kNoItem; item = model.GetPrevShown(item))
    rows.insert(rows.begin(), Name(item));
  return rows;
}

}  // namespace viewsettings_test
