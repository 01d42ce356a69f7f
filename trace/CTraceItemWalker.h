// Trace item walkers: step through the items of one level, or of several
// levels merged in trace order, between a start and an end item, forwards or
// backwards; level-0 records are read ahead in runs and handed out through
// one record accessor; a walk over the ranges of an error index visits only
// what the index lists; every walker reports progress and stops on a cancel.
// CreateTraceItemWalker picks the kind for a request. A walker is made for
// one pass and used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trace/CRecordReadCache.h"
#include "trace/LevelItemId.h"

class CJobThread;
class CTraceDocumentAccess;
class CTraceEntity;
class CTraPool;
class CViewSettings;
class ProgressReporter;

// A place in a trace: an item and a 32-bit value; (kNoItem, -1) for none.
struct TracePosition {
  LevelItemId item = kNoItem;
  std::int32_t value = -1;
  friend bool operator==(const TracePosition&, const TracePosition&) = default;
};

// The ranges of an error-index node that its filter accepts, walked from one
// item towards another (backwards when to is below from). The documents'
// error index supplies it; the range-search walker reads it.
class CErrorRangeCursor {
 public:
  virtual ~CErrorRangeCursor() = default;
  // The next range [first, last] in walk order (first is the end met first:
  // the lower bound forwards, the upper backwards); false when none is left.
  virtual bool NextRange(std::int32_t& first, std::int32_t& last) = 0;
};

class CErrorRangeSource {
 public:
  virtual ~CErrorRangeSource() = default;
  // The node covers every item (completion word 0) and has children.
  virtual bool CoversEveryItem() const = 0;
  virtual std::unique_ptr<CErrorRangeCursor> WalkRanges(std::int32_t from, std::int32_t to) = 0;
};

// A walk request.
struct TraceWalkSpec {
  CTraceDocumentAccess* document = nullptr;
  LevelMask levels;
  TracePosition start;                  // (kNoItem, -1): from the first item
  TracePosition end;                    // (kNoItem, -1): to the last item
  std::string statusText;               // progress caption (may be empty)
  bool cancellable = false;
  std::uint32_t progressThreshold = 0;  // a total is shown only for more items than this
  CErrorRangeSource* errorRanges = nullptr;  // error-index node with its filter, or none
  CViewSettings* viewSettings = nullptr;
};

// The base of every walker: progress begins at the first Advance and ends
// when the walker stops standing on an item.
class CProgressIterator {
 public:
  CProgressIterator(std::string statusText, bool cancellable, std::uint32_t threshold, CJobThread* progressThread);
  virtual ~CProgressIterator();
  CProgressIterator(const CProgressIterator&) = delete;
  CProgressIterator& operator=(const CProgressIterator&) = delete;

  // Steps of a level-0 walk told to the reporter at once.
  static constexpr std::uint32_t kProgressBatch = 256;

  // True while the walker stands on an item.
  virtual bool Advance();
  virtual bool IsValid() const { return !cancelled_; }
  virtual std::int64_t GetItemCount() const { return 0; }
  bool IsCancelled() const { return cancelled_; }

 protected:
  // The progress step that ends every Advance.
  bool StepProgress();
  // Begins the task now (jumping walkers advance it by their jumps).
  void BeginProgress();
  void AdvanceProgress(std::int64_t units);
  // A step of a walk that goes on, told to the reporter in batches of
  // kProgressBatch (microseconds of a level-0 walk, so a cancel is still
  // seen at once); the steps not yet told are told before the task ends.
  bool BatchedProgressStep() {
    if (++unreportedSteps_ < kProgressBatch) return !cancelled_;
    ReportSteps();
    return !cancelled_;
  }
  void ReportSteps();

 protected:  // state
  std::unique_ptr<ProgressReporter> progress_;
  bool progressStarted_ = false;
  std::string statusText_;
  bool cancellable_;
  std::uint32_t threshold_;
  CJobThread* progressThread_;
  bool cancelled_ = false;
  std::uint32_t unreportedSteps_ = 0;  // steps of BatchedProgressStep not yet told
};

class CTraceItemWalker : public CProgressIterator {
 public:
  CTraceItemWalker(CTraceDocumentAccess* document, int level, std::string statusText, bool cancellable,
                   std::uint32_t threshold, CViewSettings* view);

  bool Advance() override = 0;
  bool IsValid() const override = 0;
  // abs(end index - start index) + 1.
  std::int64_t GetItemCount() const override;
  virtual LevelItemId GetPosition() const = 0;
  virtual TracePosition GetPositionPair() const = 0;
  // Trace order of the current items of two walkers (both on items of one
  // leaf hierarchy): the higher one is replaced by its first child until
  // both lie on one level; then index difference.
  std::int64_t Compare(const CTraceItemWalker& other) const;
  bool IsBefore(const CTraceItemWalker& other) const { return Compare(other) < 0; }
  bool IsAfter(const CTraceItemWalker& other) const { return Compare(other) > 0; }
  bool IsNotAfter(const CTraceItemWalker& other) const { return Compare(other) <= 0; }
  bool IsNotBefore(const CTraceItemWalker& other) const { return Compare(other) >= 0; }
  bool IsAt(const CTraceItemWalker& other) const { return Compare(other) == 0; }
  // The record accessor of the current item; null when the walker reads no
  // records.
  virtual CTraceEntity* GetEntity() { return nullptr; }
  CTraceDocumentAccess* GetDocument() const { return document_; }
  CViewSettings* GetViewSettings() const { return view_; }
  CTraPool* GetStore() const;
  // Resolves both ends on the walker's level and the direction.
  virtual void SetRange(LevelItemId startItem, std::int32_t startValue, LevelItemId endItem, std::int32_t endValue);
  // Index of the current item, -1 when none (cached and range-search walkers).
  virtual std::int32_t GetIndex() const { return -1; }
  TracePosition GetEndPosition() const { return endPosition_; }
  int GetLevel() const { return level_; }
  bool IsForward() const { return forward_; }
  std::int64_t GetStartIndex() const { return startIndex_; }
  std::int64_t GetEndIndex() const { return endIndex_; }

 protected:  // state
  CTraceDocumentAccess* document_;
  std::int64_t startIndex_ = -1;
  std::int64_t endIndex_ = -1;
  TracePosition startPosition_;
  TracePosition endPosition_;
  int level_;
  bool forward_ = true;
  CViewSettings* view_;
};

// The records of a level whose items are stored records (level 0), read
// ahead in runs through a read cache and handed out through one accessor.
class CCachedTraceItemWalker final : public CTraceItemWalker {
 public:
  // Level 0 from first to last index (-1: the level's first or last).
  CCachedTraceItemWalker(CTraceDocumentAccess* document, std::int32_t first, std::int32_t last,
                         std::string statusText, bool cancellable, std::uint32_t threshold, CViewSettings* view);
  // The level of the start handle, from start to end (kNoItem: the level's
  // first or last item).
  CCachedTraceItemWalker(CTraceDocumentAccess* document, LevelItemId start, LevelItemId end,
                         std::string statusText, bool cancellable, std::uint32_t threshold, CViewSettings* view);
  ~CCachedTraceItemWalker() override;

  bool Advance() override;
  bool IsValid() const override { return cache_ != nullptr && !cancelled_; }
  LevelItemId GetPosition() const override { return cache_ ? cache_->GetCurrentHandle() : kNoItem; }
  TracePosition GetPositionPair() const override { return {GetPosition(), -1}; }
  CTraceEntity* GetEntity() override { return IsValid() ? entity_.get() : nullptr; }
  std::int32_t GetIndex() const override { return ItemIndex(GetPosition()); }
  // The current record's size-table word bits beyond its size, from the
  // words the read cache walks (what the document's GetRecordWordBits
  // answers for the record); 0 when the walker stands on none.
  std::uint16_t GetRecordWordBits() const { return cache_ ? cache_->GetCurrentWordBits() : 0; }

 private:
  void Open();
  void AttachCurrent();

 private:  // state
  std::unique_ptr<CTraceEntity> entity_;
  std::unique_ptr<CRecordReadCache> cache_;
};

// Only the items of the error-index ranges that the filter accepts.
class CRangeSearchWalker : public CTraceItemWalker {
 public:
  CRangeSearchWalker(const TraceWalkSpec& spec, int level);
  ~CRangeSearchWalker() override;

  bool Advance() override;
  bool IsValid() const override { return inner_ != nullptr && inner_->IsValid() && !cancelled_; }
  LevelItemId GetPosition() const override { return inner_ ? inner_->GetPosition() : kNoItem; }
  TracePosition GetPositionPair() const override { return inner_ ? inner_->GetPositionPair() : TracePosition{}; }
  CTraceEntity* GetEntity() override { return inner_ ? inner_->GetEntity() : nullptr; }
  std::int32_t GetIndex() const override { return inner_ ? inner_->GetIndex() : -1; }

 private:
  void OpenInner(std::int32_t first, std::int32_t last);

 private:  // state
  CErrorRangeSource* ranges_;
  std::unique_ptr<CErrorRangeCursor> cursor_;
  std::int32_t first_ = -1;
  std::int32_t last_ = -1;
  std::unique_ptr<CCachedTraceItemWalker> inner_;
};

// The items of a decoded level by index, without reading records.
class CTreeItemWalker : public CTraceItemWalker {
 public:
  CTreeItemWalker(CTraceDocumentAccess* document, int level, LevelItemId start, LevelItemId end,
                  std::string statusText, bool cancellable, std::uint32_t threshold, CViewSettings* view);

  bool Advance() override;
  bool IsValid() const override;
  LevelItemId GetPosition() const override { return current_; }
  TracePosition GetPositionPair() const override { return {current_, -1}; }

 protected:  // state
  LevelItemId current_ = kNoItem;
  CTraPool* store_;
};

// Several levels at once, in trace order.
class CMergedLevelWalker : public CTraceItemWalker {
 public:
  explicit CMergedLevelWalker(const TraceWalkSpec& spec);
  ~CMergedLevelWalker() override;

  bool Advance() override;
  bool IsValid() const override { return current_ != nullptr && !cancelled_; }
  std::int64_t GetItemCount() const override { return total_; }
  LevelItemId GetPosition() const override { return current_ ? current_->GetPosition() : kNoItem; }
  TracePosition GetPositionPair() const override { return current_ ? current_->GetPositionPair() : TracePosition{}; }
  CTraceEntity* GetEntity() override { return current_ ? current_->GetEntity() : nullptr; }
  void SetRange(LevelItemId, std::int32_t, LevelItemId, std::int32_t) override {}

 private:
  void Insert(std::unique_ptr<CTraceItemWalker> walker);

 private:  // state
  std::vector<std::unique_ptr<CTraceItemWalker>> list_;  // ordered by position
  std::unique_ptr<CTraceItemWalker> current_;
  std::int64_t total_ = 0;
};

// A new walker for the request, owned by the caller.
std::unique_ptr<CTraceItemWalker> CreateTraceItemWalker(const TraceWalkSpec& spec);

// Keeps the walker a factory made and whether its request was complete.
class CWalkerHolder {
 public:
  // valid: both the start and the end handle of the request are given.
  void Create(const TraceWalkSpec& spec);
  // A walker over the whole of the levels; valid.
  void CreateFromHandle(CTraceDocumentAccess* document, LevelMask levels, std::string statusText, bool cancellable,
                        std::uint32_t threshold, CViewSettings* view);

  CTraceItemWalker* Get() const { return walker_.get(); }
  bool IsValid() const { return valid_; }

 private:  // state
  std::unique_ptr<CTraceItemWalker> walker_;
  bool valid_ = false;
};
