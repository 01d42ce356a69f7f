/*
 * Moves whole files to and from strings, untranslated in binary mode.
 */
#include "legacy/tests/LegacyTestSupport.h"

#include <fstream>
#include <iterator>

namespace legacytest {

std::string ReadFile(const std::string& path) {
  // A file that fails to open reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Opening truncates whatever the file held.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace legacytest
