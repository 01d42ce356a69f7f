#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

#include "documents/TraceFileHeader.h"
#include "documents/TraceHeaderSignature.h"
#include "platform/core/File.h"

namespace fuzzsupport {

namespace {

std::string& Folder() {
  static std::string folder;
  return folder;
}

}  // namespace

void Initialize() {
  // A memory file system keeps the runs off the disk; /tmp where there is
  // none.
  std::string base = platform::IsDirectory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/analyzer-fuzz-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) std::abort();
  Folder() = buffer.data();
  for (const char* name : {"config", "data", "runtime"}) platform::MakeFolders(Folder() + "/" + name);
  setenv("XDG_CONFIG_HOME", (Folder() + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (Folder() + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (Folder() + "/runtime").c_str(), 1);
  setenv("TMPDIR", Folder().c_str(), 1);
  // The folder goes with the process.
  std::atexit([] { std::filesystem::remove_all(Folder()); });
}

std::string PathOf(const std::string& name) { return Folder() + "/" + name; }

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

bool FileHolds(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<std::uint8_t> held(size + 1);
  const std::size_t n = std::fread(held.data(), 1, held.size(), f);
  std::fclose(f);
  return n == size && std::equal(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(size), data);
}

void ResignHeader(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < TraceFileHeader::kSize) return;
  TraceFileHeader header;
  std::copy_n(bytes.begin(), TraceFileHeader::kSize, header.Data());
  const TraceSectionEntry block = header.GetSignatureSection();
  if (block.offset < 0 ||
      static_cast<std::uint64_t>(block.offset) + TraceFileHeader::kSignatureSize > bytes.size())
    return;
  // Signing is the slow part of a run: headers seen before keep their
  // signature.
  static std::map<std::string, std::vector<std::uint8_t>> signatures;
  std::string key(reinterpret_cast<const char*>(header.Data()), TraceFileHeader::kSize);
  auto it = signatures.find(key);
  if (it == signatures.end()) {
    std::vector<std::uint8_t> signature(TraceFileHeader::kSignatureSize);
    if (SignTraceHeader(&TraceHeaderKeyHolder::Default(), header.Data(), TraceFileHeader::kSize, signature.data()) != 1)
      return;
    if (signatures.size() > 4096) signatures.clear();
    it = signatures.emplace(std::move(key), std::move(signature)).first;
  }
  std::copy(it->second.begin(), it->second.end(), bytes.begin() + block.offset);
}

}  // namespace fuzzsupport
