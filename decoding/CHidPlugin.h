// The caller's side of the HID class decoder plug-in (libhiddecoder.so):
// it is loaded once, by absolute path from the program's library folder (or
// from the build tree when the program runs there), only when all five
// exports f1 to f5 are present; the descriptor export f3 is then called
// under one lock, because the plug-in's text buffer is shared by all its
// exports. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hiddecoder/HidDecoderApi.h"
#include "platform/core/DynamicLibrary.h"

// The plug-in's records and exports are those of its own header: an export
// is called through a pointer of its own type (a call through any other
// type is undefined, whatever the layout).
using HidPluginDataRecord = HidDataRecord;

static_assert(offsetof(HidPluginDataRecord, setup) == 8 && offsetof(HidPluginDataRecord, data) == 16 &&
              offsetof(HidPluginDataRecord, text) == 24 && sizeof(HidPluginDataRecord) == 32);

class CHidPlugin {
 public:
  using Export = HidF3;

  static CHidPlugin& Instance();
  // The places the plug-in is looked for, in order.
  static std::vector<std::string> CandidatePaths();

  // Loads the library at an absolute path in place of the usual places
  // (the tests give a double); an empty path goes back to them.
  void UseLibrary(const std::string& absolutePath);
  // Whether the plug-in is present with all its exports (loads it once).
  bool IsAvailable();
  // The descriptor text of f3 for a descriptor block (setup: the 8 bytes of
  // the GET_DESCRIPTOR); false when the plug-in is missing.
  bool DecodeDescriptor(const std::uint8_t* setup, const std::uint8_t* data, int length, std::string& text);

 private:
  bool LoadLocked();

  std::mutex lock_;
  platform::DynamicLibrary library_;
  bool tried_ = false;
  std::string override_;
  Export f3_ = nullptr;
};
