// The files of a simulated unit's folder that both unit kinds keep alike:
// the memory image copied in at creation and the "key=value" state file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/File.h"

namespace simunit {

// Creates the folder and copies the memory image (none: nothing copied).
inline bool CopyInMemory(const std::string& folder, const std::string& memory, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (memory.empty()) return true;
  std::filesystem::copy_file(memory, folder + "/memory.dat", std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    if (error != nullptr) *error = "cannot copy " + memory + ": " + ec.message();
    return false;
  }
  return true;
}

// The bytes of a regular file of the unit's folder; false (nothing read)
// for anything else: a folder, a FIFO (never waited on), a device, a file
// too large to hold.
inline bool ReadRegularFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  platform::File file;
  if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyNone)) return false;
  try {
    const std::uint64_t length = file.GetLength();
    if (length > bytes.max_size()) return false;
    bytes.resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      const std::uint32_t n = file.ReadAt(done, bytes.data() + done, chunk);
      if (n == 0) break;
      done += n;
    }
    bytes.resize(done);
  } catch (const platform::FileException&) {
    bytes.clear();
    return false;
  } catch (const std::bad_alloc&) {
    bytes.clear();
    return false;
  }
  return true;
}

// Calls take(key, value) for each "key=value" line (values decimal, 0x hex
// or 0 octal); false when the file cannot be read.
template <typename Take>
bool ReadStateFile(const std::string& path, Take take) {
  std::vector<std::uint8_t> bytes;
  if (!ReadRegularFile(path, bytes)) return false;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    take(line.substr(0, eq), static_cast<std::uint32_t>(std::strtoul(line.c_str() + eq + 1, nullptr, 0)));
  }
  return true;
}

}  // namespace simunit
