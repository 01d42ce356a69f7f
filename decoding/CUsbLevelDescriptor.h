// The level descriptor of USB traces: the program's one CLevelDescriptor,
// created and filled with the USB values by the application at start-up.
// Transaction-decoder scripts register the level they fill here: the level
// takes the script's names, colour and base levels until the script
// unregisters it (before a reparse); its names stay afterwards, so the
// script finds the same level again. Registration and unregistration run
// on the user-interface thread, under the module registry's lock.
#pragma once

#include <array>
#include <string>

#include "trace/CLevelDescriptor.h"

class CDecoderModule;

class CUsbLevelDescriptor : public CLevelDescriptor {
 public:
  CUsbLevelDescriptor();
  ~CUsbLevelDescriptor() override = default;

  // The level given to the module, or -1 with the reason in the error text.
  virtual int RegisterScriptLevel(CDecoderModule* module);
  // Frees the level and every script level built on it.
  virtual void UnregisterScriptLevel(int level);
  // False for a level outside 1 to 29.
  bool SetScriptLevel(int level, LevelMask baseMask, CDecoderModule* module);

  const std::string& GetErrorText() const { return errorText_; }
  CDecoderModule* GetLevelModule(int level) const {
    return level >= 0 && level < kLevelCount ? modules_[level] : nullptr;
  }

 private:
  void Unregister(int level, LevelMask& visited);
  int FindLevelByShortName(const std::string& name) const;
  int FindFreeLevel(LevelMask baseMask) const;

  std::string errorText_;
  std::array<CDecoderModule*, kLevelCount> modules_{};
};
