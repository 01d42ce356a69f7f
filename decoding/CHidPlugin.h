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

#include "platform/core/DynamicLibrary.h"

// The record of the data and descriptor exports (f2, f3) as the caller
// builds it. The plug-in's records hold native pointers on 64-bit Linux, so
// the fields sit at their natural alignment (length at 0, pointers at 8, 16
// and 24) rather than at the packed 32-bit offsets of the older
// 2-byte-aligned form; the length is unsigned 32-bit and never above 65535.
// (The plug-in's own header lies below this folder's layer, so the caller
// keeps this copy of the layout; the static_asserts pin it.)
struct HidPluginDataRecord {
  std::uint32_t length;
  const std::uint8_t* setup;  // 8 bytes
  std::uint8_t* data;         // bit-reversed bytes; the plug-in reverses them in place
  const char* text;           // out: the plug-in's text buffer
};

static_assert(offsetof(HidPluginDataRecord, setup) == 8 && offsetof(HidPluginDataRecord, data) == 16 &&
              offsetof(HidPluginDataRecord, text) == 24 && sizeof(HidPluginDataRecord) == 32);

class CHidPlugin {
 public:
  using Export = std::int32_t (*)(void* record);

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
