// The update hints that a trace document passes to its views (the hint
// number of UpdateAllViews), each defined once here and used by name. The
// hints that carry levels pass a LevelMaskHint as their hint object. Any
// thread.
#pragma once

constexpr int kHintMarkersOrLevels = 29;  // the markers or the levels changed: refresh
constexpr int kHintOpened = 30;           // the trace file was opened
constexpr int kHintLevelBuilt = 31;       // a level was built: attach the record store
constexpr int kHintSaveLevels = 32;       // levels are about to reset: save the view's place
constexpr int kHintLevelsChanged = 33;    // the levels were reset (hint object: the extra levels)
constexpr int kHintCancelModelJob = 34;   // stop the level model's job
constexpr int kHintFreeLevelTypes = 35;   // free the packet types of the reset levels
constexpr int kHintExpandLevels = 36;     // expand the extra levels
constexpr int kHintHideLevels = 37;       // hide the extra levels
constexpr int kHintReapplyHiding = 38;    // hide again what the hiding options hide
