#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

// Removes the folders that runs of the harness left behind when they
// ended without cleaning up (a process killed before its watcher started):
// those of this user whose process is gone.
void RemoveStaleFolders(const std::string& base) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    const std::string prefix = "analyzer-fuzz-";
    if (name.rfind(prefix, 0) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    struct stat st {};
    if (pid <= 0 || end == nullptr || *end != '-' || ::lstat(entry.path().c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
      continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ec);
  }
}

// A crash, a timeout and an interrupt end the fuzzer with _exit, past
// every exit handler: a small process of its own removes the folder once
// the fuzzer is gone, however it ended. It waits for the end of a pipe
// that only the fuzzer holds open.
void WatchFolder(const std::string& folder) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::close(ends[1]);
    ::setsid();  // an interrupt from the terminal does not reach it
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, SIG_IGN);
    char byte;
    for (;;) {
      const ssize_t n = ::read(ends[0], &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    ::_exit(0);
  }
  ::close(ends[0]);  // ends[1] stays open until this process ends
}

}  // namespace

void Initialize() {
  // A memory file system keeps the runs off the disk; /tmp where there is
  // none.
  const std::string base = platform::IsDirectory("/dev/shm") ? "/dev/shm" : "/tmp";
  RemoveStaleFolders(base);
  std::string pattern = base + "/analyzer-fuzz-" + std::to_string(::getpid()) + "-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  Folder() = pattern;
  WatchFolder(Folder());
  for (const char* name : {"config", "data", "runtime"}) platform::MakeFolders(Folder() + "/" + name);
  setenv("XDG_CONFIG_HOME", (Folder() + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (Folder() + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (Folder() + "/runtime").c_str(), 1);
  setenv("TMPDIR", Folder().c_str(), 1);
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
