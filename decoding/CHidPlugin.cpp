/*
 * Finds the HID decoder library, loads it and passes descriptor bytes to its f3 export. The public
 * calls that use the library take the lock and go through LoadLocked, which searches once and
 * remembers the outcome, good or bad. UseLibrary discards that outcome, so the next call searches
 * again.
 */
#include "decoding/CHidPlugin.h"

#include <algorithm>
#include <filesystem>

#include "platform/core/Folders.h"

namespace {
// Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
std::uint8_t ReverseByte(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}
constexpr const char* kLibraryName = "libhiddecoder.so";
}  // namespace

CHidPlugin& CHidPlugin::Instance() {
  static CHidPlugin plugin;
  return plugin;
}

std::vector<std::string> CHidPlugin::CandidatePaths() {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  const fs::path program = platform::ProgramFolder();
  std::error_code ec;
  for (const fs::path& p : {program / ".." / "lib" / platform::ProgramName() / kLibraryName,
                            program / ".." / "lib" / kLibraryName, program / kLibraryName}) {
    fs::path full = fs::weakly_canonical(p, ec);
    // A path that cannot be resolved is left out, and the later candidates are still tried.
    if (!ec) paths.push_back(full.string());
  }
#ifdef ANALYZER_HIDDECODER_BUILD_PATH
  paths.push_back(ANALYZER_HIDDECODER_BUILD_PATH);
#endif
  return paths;
}

void CHidPlugin::UseLibrary(const std::string& absolutePath) {
  std::lock_guard<std::mutex> guard(lock_);
  library_.Unload();
  // The pointer leads into the library just unloaded, so it must go with it.
  f3_ = nullptr;
  tried_ = false;
  override_ = absolutePath;
}

bool CHidPlugin::LoadLocked() {
  // A failed search counts too: without this, each call would probe the disk again.
  if (tried_) return f3_ != nullptr;
  tried_ = true;
  std::vector<std::string> paths = override_.empty() ? CandidatePaths() : std::vector<std::string>{override_};
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    if (!library_.Load(path)) continue;
    bool all = true;
    for (const char* name : {"f1", "f2", "f3", "f4", "f5"}) all = all && library_.Symbol(name) != nullptr;
    if (all) {
      f3_ = library_.SymbolAs<Export>("f3");
      return true;
    }
    library_.Unload();
  }
  return false;
}

bool CHidPlugin::IsAvailable() {
  std::lock_guard<std::mutex> guard(lock_);
  return LoadLocked();
}

bool CHidPlugin::DecodeDescriptor(const std::uint8_t* setup, const std::uint8_t* data, int length, std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!LoadLocked()) return false;
  // Descriptor data reach the plug-in as the analyzer stores bus data: bit
  // order reversed; it gets a copy to reverse back in place.
  const int n = std::clamp(length, 0, 65535);
  // A negative length gives an empty copy, and bytes past 65535 are dropped.
  std::vector<std::uint8_t> copy(data, data + n);
  for (std::uint8_t& b : copy) b = ReverseByte(b);
  std::uint8_t setupCopy[8];
  std::copy_n(setup, 8, setupCopy);
  HidPluginDataRecord record{static_cast<std::uint32_t>(n), setupCopy, copy.data(), nullptr};
  f3_(&record);
  // Copied while the lock is held, since another call may overwrite the plug-in's buffer.
  text = record.text != nullptr ? std::string(record.text) : std::string();
  return true;
}
