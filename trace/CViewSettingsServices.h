// What the level model of a view (CViewSettings) asks of its trace document
// and of its display options. The child frame implements both over the real
// document and options; tests implement them over a store built by hand.
// User-interface thread, except where said otherwise.
#pragma once

#include <cstdint>

#include "trace/LevelItemId.h"

class CSearchOptions;
class CTraPool;
class CViewSettings;

// The trace document as the level model sees it.
class CViewSettingsDocument {
 public:
  virtual ~CViewSettingsDocument() = default;

  // The record store, or null before the document created it (any thread).
  virtual CTraPool* GetStore() = 0;
  // The record store, created when missing.
  virtual CTraPool* EnsureStore() = 0;
  // The file header's item count: the packets of level 0.
  virtual std::uint32_t GetPacketCount() = 0;
  // Items of a leaf level: the header's count on level 0, the segment's
  // count on another leaf level.
  virtual std::uint32_t GetLeafItemCount(int level) { return level == 0 ? GetPacketCount() : 0; }
  // The levels the application lets a view of this document show.
  virtual LevelMask AdmitViewLevels(LevelMask levels) { return levels; }
  // Posts the decoding of the built-in levels to the document's job thread.
  virtual void PostDecodeJob(LevelMask levels) = 0;
  // Builds the levels at once on the calling thread (levels that do not rest
  // on the built-in decoder levels).
  virtual void BuildLevelsNow(LevelMask levels) = 0;
  // The document's hiding pass with the criteria over this model; it ends
  // with a rebuild request of the model.
  virtual void ApplyHiding(CSearchOptions* criteria, CViewSettings& model) = 0;
  // Asks the document's job thread for a new navigator.
  virtual void PostNavigatorJob() = 0;
  // The document's first and last shown items (the whole trace).
  virtual LevelItemId GetFirstShownItem() = 0;
  virtual LevelItemId GetLastShownItem() = 0;
  // Whether the item has a data part (asked by StepShown on request).
  virtual bool HasDataPart(LevelItemId item) { return true; }
};

// The display options of the view's frame as the level model sees them. The
// model's thread reads the initial flags; everything else is called on the
// user-interface thread.
class CViewSettingsOptions {
 public:
  virtual ~CViewSettingsOptions() = default;

  // The options' flag word; bit 0x10: the built-in decoder levels (1-3) are
  // not built by default.
  virtual std::uint32_t GetFlagWord() const = 0;
  // The flags every item of a new flag array of the level starts with.
  virtual std::uint32_t GetInitialLevelFlags(int level) const = 0;
  // The level's Expand option (its items start expanded).
  virtual bool IsLevelExpandedByDefault(int level) const = 0;
  virtual void SetLevelExpandOption(int level, bool on) = 0;
  // The per-level display flag (view flag 8, the data-block state).
  virtual void SetLevelDisplayFlag(int level, bool on) = 0;
  // Whether the options assign a view-flag bit to the level and flag id.
  virtual bool IsLevelFlagged(int level, int flagId) const = 0;
  // Stores the view's shown levels.
  virtual void SetVisibleLevels(LevelMask levels) = 0;
  // The hiding rules that the document's hiding pass applies.
  virtual CSearchOptions* GetHidingCriteria() const = 0;
};
