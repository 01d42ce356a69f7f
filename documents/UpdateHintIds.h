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
// The generator document's hints to its script editor.
constexpr int kHintGenFileList = 39;        // match the tabs to the file list
constexpr int kHintGenSave = 40;            // save every modified tab
constexpr int kHintGenSaveAs = 41;          // save the main file as (object: std::string path)
constexpr int kHintGenSaveAsAll = 42;       // save with its included files (object: std::string path)
constexpr int kHintGenFilesChanged = 43;    // the file list changed
constexpr int kHintGenShowFile = 44;        // show a file at a line (object: GenShowFileHint)
constexpr int kHintGenCloseTab = 45;        // close a tab (object: int index, null = active)
constexpr int kHintGenSaved = 46;           // the script was saved: its window reads it again
