#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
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
// that only the fuzzer holds open. It runs a shell, not a copy of the
// fuzzer: a copy would keep the fuzzer's crash handlers, and a signal to
// it would be reported as a crash of the empty input.
void WatchFolder(const std::string& folder) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::setsid();  // an interrupt from the terminal does not reach it
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, SIG_IGN);
    if (::dup2(ends[0], STDIN_FILENO) < 0) ::_exit(1);
    ::execl("/bin/sh", "sh", "-c", "cat >/dev/null; exec rm -rf -- \"$1\"", "sh", folder.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(1);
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

bool FileHolds(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == size;
  std::uint8_t piece[4096];
  for (std::size_t done = 0; same && done < size;) {
    const ssize_t n = ::read(fd, piece, std::min(sizeof piece, size - done));
    same = n > 0 && std::equal(piece, piece + n, data + done);
    done += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  ::close(fd);
  return same;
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
  // signature. The cache is made once: a run that allocated and kept
  // memory would be run again by the fuzzer's leak check.
  struct Entry {
    bool used = false;
    std::array<std::uint8_t, TraceFileHeader::kSize> header;
    std::array<std::uint8_t, TraceFileHeader::kSignatureSize> signature;
  };
  static std::vector<Entry> cache(4096);
  std::uint64_t hash = 14695981039346656037ull;
  for (int i = 0; i < TraceFileHeader::kSize; ++i) hash = (hash ^ header.Data()[i]) * 1099511628211ull;
  Entry& entry = cache[hash % cache.size()];
  if (!entry.used || !std::equal(entry.header.begin(), entry.header.end(), header.Data())) {
    if (SignTraceHeader(&TraceHeaderKeyHolder::Default(), header.Data(), TraceFileHeader::kSize, entry.signature.data()) != 1) {
      entry.used = false;
      return;
    }
    std::copy_n(header.Data(), TraceFileHeader::kSize, entry.header.begin());
    entry.used = true;
  }
  std::copy(entry.signature.begin(), entry.signature.end(), bytes.begin() + block.offset);
}

}  // namespace fuzzsupport

// AddressSanitizer keeps freed memory out of use for 256 MB of frees by
// default, so that each run's allocations come from fresh pages: half a
// run's time went to faulting them in. 32 MB still holds everything one
// run frees for several runs after it. ASAN_OPTIONS overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }
