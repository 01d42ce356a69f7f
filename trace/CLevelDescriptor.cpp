/*
 * Answers which levels of a trace are built from which, and hands out the descriptor the program
 * works with. The source and derived masks are the two directions of one graph: SetLevelSources
 * writes both, and the queries follow one of them to its end. While no descriptor is registered, a
 * built-in one filled by ApplyUsbLevelValues answers.
 */
#include "trace/CLevelDescriptor.h"

#include <atomic>

CLevelDescriptor::CLevelDescriptor() : baseLevels(LevelMask::OfLevel(0)) {
  colorIds.fill(kNoLevelColorId);
  colors.fill(0xFFFFFF);
}

std::string CLevelDescriptor::GetPluralShortName(int level) const {
  return shortNames[level] + "s";
}

std::string CLevelDescriptor::GetPluralName(int level) const {
  return names[level] + "s";
}

// Unites the direct sources with the sources of each. With the USB values, level 3 starts from {1,
// 2}; level 1 adds {0} and level 2 adds {0, 1}, which gives {0, 1, 2}.
LevelMask CLevelDescriptor::GetSourceLevelsOf(int level, bool withSelf) const {
  // The masks form a graph without cycles, so the recursion ends.
  LevelMask direct = sourceLevels[level];
  LevelMask result = direct;
  for (LevelMaskIterator it(direct, false); it.level != -1; LevelMaskNext(it)) {
    result.Unite(GetSourceLevelsOf(it.level, false));
  }
  if (withSelf) {
    result.Add(level);
  }
  return result;
}

// Even without withSelf a level of the mask can be in the result, as a source of another one: {1,
// 3} gives {0, 1, 2}.
LevelMask CLevelDescriptor::GetSourceLevelsOfMask(LevelMask mask, bool withSelf) const {
  LevelMask result;
  for (LevelMaskIterator it(mask, false); it.level != -1; LevelMaskNext(it)) {
    result.Unite(GetSourceLevelsOf(it.level, withSelf));
  }
  return result;
}

LevelMask CLevelDescriptor::GetDerivedLevelsOf(int level, bool withSelf) const {
  LevelMask direct = derivedLevels[level];
  LevelMask result = direct;
  for (LevelMaskIterator it(direct, false); it.level != -1; LevelMaskNext(it)) {
    result.Unite(GetDerivedLevelsOf(it.level, false));
  }
  if (withSelf) {
    result.Add(level);
  }
  return result;
}

LevelMask CLevelDescriptor::GetDerivedLevelsOfMask(LevelMask mask, bool withSelf) const {
  LevelMask result;
  for (LevelMaskIterator it(mask, false); it.level != -1; LevelMaskNext(it)) {
    result.Unite(GetDerivedLevelsOf(it.level, withSelf));
  }
  return result;
}

// Levels that no chain of sources ties to a base level stay out: the USB values give {0, 1, 2, 3},
// without 4 to 29.
LevelMask CLevelDescriptor::ExpandWithDerivedLevels() const {
  return GetDerivedLevelsOfMask(baseLevels, true);
}

void CLevelDescriptor::SetLevelSources(int level, LevelMask sources) {
  sourceLevels[level] = sources;
  for (LevelMaskIterator it(sources, false); it.level != -1; LevelMaskNext(it)) {
    // GetDerivedLevelsOf walks these reverse links; without them ExpandWithDerivedLevels would
    // miss the level.
    derivedLevels[it.level].Add(level);
  }
}

void ApplyUsbLevelValues(CLevelDescriptor& d) {
  static const char* const kShort[4] = {"Packet", "Transaction", "Split Trans", "Transfer"};
  static const char* const kName[4] = {"Packet", "Transaction", "Split Transaction", "Transfer"};
  static const int kColorIds[4] = {107, 1065, 1066, 1067};
  for (int level = 0; level < kLevelCount; ++level) {
    if (level < 4) {
      d.shortNames[level] = kShort[level];
      d.names[level] = kName[level];
      d.colorIds[level] = kColorIds[level];
    } else {
      d.shortNames[level] = "Trans " + std::to_string(level);
      d.names[level] = d.shortNames[level];
      d.colorIds[level] = kNoLevelColorId;
    }
  }
  d.baseLevels = LevelMask::OfLevel(0);
  d.SetLevelSources(1, LevelMask::OfLevel(0));
  d.SetLevelSources(2, LevelMask::OfLevel(1));
  d.SetLevelSources(3, LevelMask::OfLevel(1) | LevelMask::OfLevel(2));
}

namespace {

std::atomic<CLevelDescriptor*> g_active{nullptr};

CLevelDescriptor& BuiltInDescriptor() {
  static CLevelDescriptor descriptor = [] {
    CLevelDescriptor d;
    ApplyUsbLevelValues(d);
    return d;
  }();
  return descriptor;
}

}  // namespace

CLevelDescriptor& GetActiveLevelDescriptor() {
  // Pairs with the release store below: a thread that sees the pointer also sees what was written
  // to the descriptor before it was registered.
  CLevelDescriptor* active = g_active.load(std::memory_order_acquire);
  return active != nullptr ? *active : BuiltInDescriptor();
}

// Keeps the pointer only, so the descriptor must live as long as it is registered or a reference
// to it is in use.
void SetActiveLevelDescriptor(CLevelDescriptor* descriptor) {
  g_active.store(descriptor, std::memory_order_release);
}
