// The files of a simulated unit's folder that both unit kinds keep alike:
// the memory image copied in at creation and the "key=value" state file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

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

// Calls take(key, value) for each "key=value" line (values decimal, 0x hex
// or 0 octal); false when the file cannot be read.
template <typename Take>
bool ReadStateFile(const std::string& path, Take take) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    take(line.substr(0, eq), static_cast<std::uint32_t>(std::strtoul(line.c_str() + eq + 1, nullptr, 0)));
  }
  return true;
}

}  // namespace simunit
