// The description of the 30 levels of a trace: names, the levels each is
// built from and those built from it, caption colours. One instance per
// program (the active descriptor); read from any thread, changed only at
// start-up and by the decoding-script subsystem.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/core/Types.h"
#include "trace/LevelItemId.h"

// A pair of texts: in the descriptor {name, other name}; a level name table
// resolves the other name to the name.
struct StringPair {
  std::string first;
  std::string second;
};

class CLevelDescriptor {
 public:  // any thread
  // Base levels {0}, all masks empty, names empty, colour ids 100 (none),
  // colours white, no name pairs.
  CLevelDescriptor();
  virtual ~CLevelDescriptor() = default;

  // Short name and name with "s" appended.
  virtual std::string GetPluralShortName(int level) const;
  virtual std::string GetPluralName(int level) const;

  // Every level the level is built from, directly or through other levels;
  // plus the level itself when withSelf is set.
  LevelMask GetSourceLevelsOf(int level, bool withSelf) const;
  LevelMask GetSourceLevelsOfMask(LevelMask mask, bool withSelf) const;
  // Every level built from the level, directly or indirectly.
  LevelMask GetDerivedLevelsOf(int level, bool withSelf) const;
  LevelMask GetDerivedLevelsOfMask(LevelMask mask, bool withSelf) const;
  // Every level a trace can have: the base levels and all derived from them.
  LevelMask ExpandWithDerivedLevels() const;

  const std::string& GetLevelName(int level) const { return names[level]; }

  // Gives the level the source mask and keeps the derived masks consistent
  // (every level of the mask gets the level in its derived mask).
  void SetLevelSources(int level, LevelMask sources);

 public:  // state, read directly by callers
  LevelMask baseLevels;                               // levels that are records, not decoded
  std::array<LevelMask, kLevelCount> sourceLevels;    // levels each level is built from
  std::array<LevelMask, kLevelCount> derivedLevels;   // levels built from each level
  std::array<LevelMask, kLevelCount> companionLevels; // further levels built whenever it is shown
  std::array<std::string, kLevelCount> shortNames;    // captions, menus, level name tables
  std::array<std::string, kLevelCount> names;         // full names
  std::vector<StringPair> namePairs;                  // {name, alias}
  std::array<int, kLevelCount> colorIds;              // display-options colour id; 100 none
  std::array<COLORREF, kLevelCount> colors;           // used when the colour id is 100
};

constexpr int kNoLevelColorId = 100;

// The values of the USB program: levels 0 "Packet", 1 "Transaction",
// 2 "Split Trans"/"Split Transaction", 3 "Transfer", 4-29 "Trans %d", with
// their colour ids and sources (1 from {0}, 2 from {1}, 3 from {1, 2}).
void ApplyUsbLevelValues(CLevelDescriptor& descriptor);

// The program's descriptor. The application registers its own at start-up;
// until then (and in tests) a descriptor with the USB values answers.
CLevelDescriptor& GetActiveLevelDescriptor();
// Registers the program's descriptor (owned by the caller); null restores the
// built-in one.
void SetActiveLevelDescriptor(CLevelDescriptor* descriptor);
