/*
 * Finds the lowest and highest level of a set by counting zero bits, and steps an iterator upward
 * by masking off the levels already visited.
 */
#include "trace/LevelItemId.h"

#include <bit>

#include "trace/CLevelDescriptor.h"

int LevelMask::Lowest() const {
  return bits_ == 0 ? -1 : std::countr_zero(bits_);
}

int LevelMask::Highest() const {
  return bits_ == 0 ? -1 : 31 - std::countl_zero(bits_);
}

namespace {

int LowestLevelFrom(std::uint32_t bits, int from) {
  if (from >= kLevelCount) {
    return -1;
  }
  bits &= LevelMask::All().Bits();
  // from is below 30 here, so the shift is defined. From 3 clears bits 0-2, and bits 0x0A then
  // give level 3.
  bits &= ~((1u << from) - 1u);
  return bits == 0 ? -1 : std::countr_zero(bits);
}

}  // namespace

LevelMaskIterator::LevelMaskIterator(LevelMask m, bool withoutBaseLevels) : mask(m) {
  if (withoutBaseLevels) {
    mask.Exclude(GetActiveLevelDescriptor().baseLevels);
  }
  level = LowestLevelFrom(mask.Bits(), 0);
}

void LevelMaskNext(LevelMaskIterator& iterator) {
  if (iterator.level < 0) {
    return;
  }
  iterator.level = LowestLevelFrom(iterator.mask.Bits(), iterator.level + 1);
}
