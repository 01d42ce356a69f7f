#include "decoding/CUsbLevelDescriptor.h"

#include "decoding/CScriptModule.h"

CUsbLevelDescriptor::CUsbLevelDescriptor() { ApplyUsbLevelValues(*this); }

int CUsbLevelDescriptor::FindLevelByShortName(const std::string& name) const {
  for (int i = 0; i < kLevelCount; ++i)
    if (shortNames[i] == name) return i;
  return -1;
}

int CUsbLevelDescriptor::FindFreeLevel(LevelMask baseMask) const {
  // A free level lies above every level of the base, is built from nothing,
  // has no module and still carries its start-up name "Trans n" (a level
  // that another script named stays that script's).
  for (int i = std::max(4, baseMask.Highest() + 1); i < kLevelCount; ++i) {
    if (modules_[i] || !sourceLevels[i].IsEmpty()) continue;
    if (shortNames[i] != "Trans " + std::to_string(i)) continue;
    return i;
  }
  return -1;
}

int CUsbLevelDescriptor::RegisterScriptLevel(CDecoderModule* module) {
  errorText_.clear();
  if (!module) return -1;
  const std::string name = module->GetVariable("OutputType").AsString();
  int target = FindLevelByShortName(name);
  if (target >= 1 && modules_[target]) {
    errorText_ = "Transaction Decoder for  \"" + name + "\" is already loaded.";
    return -1;
  }
  // Level 0 is never a target; its name, like no name, is refused only
  // after the inputs are checked.
  const bool unnamed = target < 0;
  LevelMask base;
  std::vector<std::string> inputs;
  module->GetInputTypes(inputs);
  for (const std::string& input : inputs) {
    const int level = FindLevelByShortName(input);
    if (level < 0) {
      errorText_ = "Unknown Base Level \"" + input + "\"";
      return -1;
    }
    base.Add(level);
  }
  if (unnamed) target = FindFreeLevel(base);
  if (target < 1) {
    errorText_ = "No free Transaction Level";
    return -1;
  }
  // A level may not be built on itself, directly or through other levels:
  // unregistering walks the derived levels and would never end.
  if (GetSourceLevelsOfMask(base, true).Has(target)) {
    errorText_ = "Level \"" + name + "\" cannot be built on itself";
    return -1;
  }
  SetScriptLevel(target, base, module);
  return target;
}

bool CUsbLevelDescriptor::SetScriptLevel(int level, LevelMask baseMask, CDecoderModule* module) {
  if (level < 1 || level >= kLevelCount) return false;
  SetLevelSources(level, baseMask);
  if (module) {
    const std::string output = module->GetVariable("OutputType").AsString();
    const std::string longName = module->GetVariable("LevelName").AsString();
    if (!output.empty()) shortNames[level] = output;
    if (!longName.empty()) names[level] = longName;
    const std::int32_t color = module->GetVariable("LevelColor").AsInt();
    colorIds[level] = kNoLevelColorId;
    colors[level] = color == 0 ? 0xFFFFFF : static_cast<COLORREF>(color);
  }
  modules_[level] = module;
  return true;
}

void CUsbLevelDescriptor::UnregisterScriptLevel(int level) {
  errorText_.clear();
  LevelMask visited;
  Unregister(level, visited);
}

void CUsbLevelDescriptor::Unregister(int level, LevelMask& visited) {
  if (level < 0 || level >= kLevelCount || visited.Has(level)) return;
  visited.Add(level);
  const LevelMask derived = derivedLevels[level];
  for (int d = 0; d < kLevelCount; ++d) {
    if (!derived.Has(d) || visited.Has(d)) continue;
    if (CDecoderModule* module = modules_[d]) {
      // The module gives its level up; for a transaction decoder that comes
      // back here for d (already visited: the walk goes on below).
      visited.Add(d);
      module->UnregisterLevel();
      visited.Remove(d);
      if (modules_[d] == module) Unregister(d, visited);
    } else {
      Unregister(d, visited);
    }
  }
  for (int s = 0; s < kLevelCount; ++s)
    if (sourceLevels[level].Has(s)) derivedLevels[s].Remove(level);
  modules_[level] = nullptr;
  sourceLevels[level] = LevelMask();
}
