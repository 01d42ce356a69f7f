/*
 * Gives files share modes, positioned input and output, and replacement of a whole file in one
 * step, with failures reported as FileException. Opens are entered in one registry per process,
 * guarded by its mutex, and flock carries the share modes to other processes. A replacement runs
 * in layers: FileReplacement takes the bytes directly or through a stdio stream, TempFile holds
 * them in a file beside the target, and Commit flushes that file and renames it over the target.
 * Until the rename the target keeps its old content. A simulated full disk, when installed, is
 * asked on writes and flushes.
 */
#include "platform/core/File.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// ---------------------------------------------------------------- exception

namespace {

// The switch has no default, so a compiler can warn when a new cause gets no text;
// genericException and values outside the list reach the last line.
std::string CauseText(FileException::Cause cause, const std::string& path) {
  const std::string name = path.empty() ? std::string("the file") : path;
  switch (cause) {
    case FileException::none: return "No error occurred with " + name + ".";
    case FileException::fileNotFound: return name + " was not found.";
    case FileException::badPath: return name + " contains an invalid path.";
    case FileException::tooManyOpenFiles:
      return name + " could not be opened because there are too many open files.";
    case FileException::accessDenied: return "Access to " + name + " was denied.";
    case FileException::invalidFile: return "An invalid file handle was used with " + name + ".";
    case FileException::removeCurrentDir:
      return name + " could not be removed because it is the current folder.";
    case FileException::directoryFull:
      return name + " could not be created because the folder is full.";
    case FileException::badSeek: return "Seeking failed on " + name + ".";
    case FileException::hardIO: return "A hardware input/output error occurred while accessing " + name + ".";
    case FileException::sharingViolation: return "A sharing violation occurred while accessing " + name + ".";
    case FileException::lockViolation: return "A locking violation occurred while accessing " + name + ".";
    case FileException::diskFull: return "The disk is full while accessing " + name + ".";
    case FileException::endOfFile: return "An attempt was made to access " + name + " past its end.";
    case FileException::genericException: break;
  }
  return "An unexpected error occurred while accessing " + name + ".";
}

}  // namespace

FileException::FileException(Cause cause, std::string path, int osError)
    : cause_(cause), path_(std::move(path)), osError_(osError) {
  // The text joins the cause and the system's words: diskFull with ENOSPC on a.log gives "The disk
  // is full while accessing a.log. (No space left on device)". Without a positive osError the
  // bracket is left out.
  text_ = CauseText(cause_, path_);
  if (osError_ > 0) text_ += std::string(" (") + std::strerror(osError_) + ")";
}

// The system's message alone, without the path, or the full text when no system error is known.
std::string FileException::Reason() const { return osError_ > 0 ? std::strerror(osError_) : text_; }

FileException FileException::FromErrno(int err, const std::string& path) {
  return FileException(CauseFromErrno(err), path, err);
}

// Several errno values share one cause, so the mapping cannot be turned back; FromErrno keeps the
// number beside the cause for that reason. A value not listed becomes genericException, and 0
// becomes none.
FileException::Cause FileException::CauseFromErrno(int err) {
  switch (err) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return accessDenied;
    case EBADF: return invalidFile;
    case EBUSY: return removeCurrentDir;
    case ESPIPE:
    case EOVERFLOW: return badSeek;
    case EIO: return hardIO;
    case EWOULDBLOCK: return sharingViolation;
    case ENOLCK: return lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return genericException;
  }
}

// ------------------------------------------------------- simulated full disk

namespace {
// Null while no simulation runs. The writers load the pointer without taking ownership, so the
// object has to outlive every write and flush that may be using it.
std::atomic<SimulatedFullDisk*> g_fullDisk{nullptr};
}  // namespace

// ------------------------------------------------------------- the registry

namespace {

constexpr unsigned kAccessRead = 1;
constexpr unsigned kAccessWrite = 2;

// The low two bits hold one access mode, not a set of flags, so they are compared as a value; what
// is neither write nor read-write counts as reading.
unsigned AccessOf(unsigned flags) {
  switch (flags & 3) {
    case File::modeWrite: return kAccessWrite;
    case File::modeReadWrite: return kAccessRead | kAccessWrite;
    default: return kAccessRead;
  }
}

// What an open denies to the others.
unsigned DeniedBy(unsigned flags) {
  // The share mode is a number in its own bits and is compared whole, not bit by bit. A value that
  // matches no case denies both reading and writing, the strictest answer.
  switch (flags & 0x70) {
    case File::shareDenyNone: return 0;
    case File::shareDenyWrite: return kAccessWrite;
    case 0x30: return kAccessRead;  // deny read
    default: return kAccessRead | kAccessWrite;  // exclusive, compatibility
  }
}

// One successful open: what it does with the file and what it denies to others. A later open is
// tested against both, in both directions.
struct OpenEntry {
  std::uint64_t id;
  unsigned access;
  unsigned denied;
};

// The opens of this process. Files are keyed by device and inode, so different spellings, symbolic
// links and hard links of one file meet in the same entry. byId leads from an open to its key
// without the path, which may have been renamed or removed since. Ids start at 1 because 0 in a
// File means not registered. The mutex guards all of it.
struct Registry {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, std::vector<OpenEntry>> open;
  std::map<std::uint64_t, std::pair<dev_t, ino_t>> byId;
  std::uint64_t nextId = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives static File objects
  return *registry;
}

// The caller must hold r.mutex; it is not taken here.
bool IsOpenLocked(Registry& r, const struct stat& st) {
  auto it = r.open.find({st.st_dev, st.st_ino});
  return it != r.open.end() && !it->second.empty();
}

// flock as the stand-in of share modes towards other processes: a shared
// lock denies writing, an exclusive one everything.
bool LockForShareMode(int fd, unsigned flags) {
  // Locks are tried without waiting, and only EWOULDBLOCK counts as a refusal. Other flock errors,
  // as from a file system without locks, let the open go on, with the share mode then kept within
  // this process only.
  const unsigned denied = DeniedBy(flags);
  // Denying reading needs the exclusive lock, because readers that deny writing hold shared ones.
  if (denied & kAccessRead) return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
  if (denied & kAccessWrite) {
    // Writing is refused while another process holds any lock (it denies
    // writing): the second program that opens a trace reads it only.
    if ((AccessOf(flags) & kAccessWrite) && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    // For a writer this turns the exclusive lock just obtained into a shared one, so other
    // processes can still open the file for reading. For a reader it is the first lock taken, and
    // it fails against an exclusive holder.
    return flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK;
  }
  // Deny none: refused only when another process denies what we want.
  const int probe = (AccessOf(flags) & kAccessWrite) ? LOCK_EX : LOCK_SH;
  // The lock serves as a question only. A writer asks for the exclusive lock, which fails against
  // both kinds of holder; a reader asks for the shared one, which fails only against an exclusive
  // holder. It is given back at once, since an open that denies nothing must not stand in the way
  // of others.
  if (flock(fd, probe | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  flock(fd, LOCK_UN);
  return true;
}

// Reads the mask from /proc, because umask() can only tell it by setting a new one, which for a
// moment would apply to files made by other threads. A line "Umask: 0022" is parsed as octal and
// gives 022, which is also the answer when the line cannot be found.
int Umask() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<int>(std::strtol(line.c_str() + 6, nullptr, 8));
  return 022;
}

// A rename is an entry in the folder, so the folder itself is synced to make it last through a
// crash. Errors are ignored: the file is already in place by then.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
}

}  // namespace

// Asks by device and inode, so a file opened under another name is found too. Only opens of this
// process are seen, and a path that cannot be examined counts as not open.
bool IsPathOpen(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return IsOpenLocked(r, st);
}

// -------------------------------------------------------------------- File

File::File(const std::string& path, unsigned flags) {
  FileException error;
  if (!Open(path, flags, &error)) throw error;
}

// Abort instead of Close, since a destructor must not throw; call Close first where a failed close
// matters.
File::~File() { Abort(); }

// The registry entry goes along with the descriptor. The source is left with -1 and 0, so its
// destructor neither closes nor unregisters what now belongs to this object.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      position_(other.position_),
      registryId_(std::exchange(other.registryId_, 0)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Abort();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    position_ = other.position_;
    registryId_ = std::exchange(other.registryId_, 0);
  }
  return *this;
}

// Closes what the object held, then opens in a fixed order: open without truncating, refuse what
// is not a regular file, test the share modes, truncate, register. Content is cut only after the
// tests, so a refused open leaves another user's data alone. The members are set last; after a
// failure the object is closed and *error, if given, says why.
bool File::Open(const std::string& path, unsigned flags, FileException* error) {
  Abort();
  auto fail = [&](FileException::Cause cause, int err) {
    if (error) *error = FileException(cause, path, err);
    return false;
  };
  if (path.empty()) return fail(FileException::badPath, 0);

  // Opened without blocking: a FIFO or device would otherwise hold the
  // caller in open() until a peer appears. Only regular files are taken.
  int oflags = O_CLOEXEC | O_NONBLOCK;
  switch (flags & 3) {
    case modeWrite: oflags |= O_WRONLY; break;
    case modeReadWrite: oflags |= O_RDWR; break;
    default: oflags |= O_RDONLY; break;
  }
  if (flags & modeCreate) oflags |= O_CREAT;
  // O_TRUNC is not passed to open(), because it would empty the file before the share modes are
  // tested.
  const bool truncate = (flags & modeCreate) && !(flags & modeNoTruncate);
  if ((flags & 3) != modeRead) {
    // A file marked read-only (no write permission for anybody) is not
    // opened for writing, for root neither, as the read-only attribute
    // binds everyone: a trace so marked is opened for reading only.
    struct stat marked {};
    if (::stat(path.c_str(), &marked) == 0 && S_ISREG(marked.st_mode) &&
        (marked.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      return fail(FileException::accessDenied, EACCES);
  }

  int fd;
  // A signal may interrupt the open before it has done anything, so it is tried again. The mode
  // 0666 matters only for a new file and is narrowed by the process's umask.
  do fd = ::open(path.c_str(), oflags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(FileException::CauseFromErrno(errno), errno);

  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // Kept because close() may overwrite errno.
    int err = errno;
    ::close(fd);
    return fail(FileException::CauseFromErrno(err), err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(FileException::accessDenied, EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(FileException::accessDenied, 0);
  }
  // O_NONBLOCK was wanted for the open alone and is taken off again; a failure here does not
  // matter for a regular file.
  const int statusFlags = fcntl(fd, F_GETFL);
  if (statusFlags != -1) fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);

  Registry& r = TheRegistry();
  // Held until the return, so that testing the share modes and entering the new open are one step.
  // Two threads could otherwise both pass the test and then both register.
  std::lock_guard<std::mutex> lock(r.mutex);
  const unsigned access = AccessOf(flags);
  const unsigned denied = DeniedBy(flags);
  auto key = std::make_pair(st.st_dev, st.st_ino);
  auto it = r.open.find(key);
  if (it != r.open.end()) {
    for (const OpenEntry& e : it->second) {
      // The test runs both ways: the new access against what an earlier open denies, and the
      // earlier access against what the new one denies. Two readers that both deny writing get
      // along; a writer beside either is refused. Truncating is refused beside an open of any
      // kind, as it would take the content away under it.
      if ((access & e.denied) || (e.access & denied) || truncate) {
        ::close(fd);
        return fail(FileException::sharingViolation, 0);
      }
    }
  }
  // The registry has agreed for this process; now the other processes are asked. The lock belongs
  // to the open descriptor, so closing it, here or later, releases the lock.
  if (!LockForShareMode(fd, flags)) {
    ::close(fd);
    return fail(FileException::sharingViolation, EWOULDBLOCK);
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return fail(FileException::CauseFromErrno(err), err);
  }
  const std::uint64_t id = r.nextId++;
  r.open[key].push_back({id, access, denied});
  r.byId[id] = key;

  fd_ = fd;
  path_ = path;
  position_ = 0;
  registryId_ = id;
  return true;
}

// Takes ownership of a descriptor opened elsewhere and enters it in the registry, without testing
// it against other opens. The path serves for error texts and for the simulated full disk, so it
// may name something other than the file behind the descriptor, as TempFile does with the target's
// name.
void File::Adopt(int fd, const std::string& path, unsigned flags) {
  Abort();
  struct stat st {};
  fstat(fd, &st);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const std::uint64_t id = r.nextId++;
  auto key = std::make_pair(st.st_dev, st.st_ino);
  r.open[key].push_back({id, AccessOf(flags), DeniedBy(flags)});
  r.byId[id] = key;
  fd_ = fd;
  path_ = path;
  position_ = 0;
  registryId_ = id;
}

// Removes this open only; other opens of the same file keep their entries. The file's key goes
// with its last entry, so the map does not grow with files long closed. A second call does
// nothing, because the id is then 0.
void File::Unregister() {
  if (registryId_ == 0) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto idIt = r.byId.find(registryId_);
  if (idIt != r.byId.end()) {
    auto it = r.open.find(idIt->second);
    if (it != r.open.end()) {
      auto& list = it->second;
      for (auto e = list.begin(); e != list.end(); ++e) {
        if (e->id == registryId_) {
          list.erase(e);
          break;
        }
      }
      if (list.empty()) r.open.erase(it);
    }
    r.byId.erase(idIt);
  }
  registryId_ = 0;
}

void File::Close() {
  if (fd_ < 0) return;
  Unregister();
  // The descriptor is given up before close() runs, so a failure that throws still leaves the
  // object closed. On Linux the descriptor is gone even after EINTR; closing it again could hit
  // one that another thread has just opened.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) throw FileException::FromErrno(errno, path_);
}

// Closes without reporting errors, which makes it fit for destructors and for reusing the object.
void File::Abort() {
  if (fd_ < 0) return;
  Unregister();
  ::close(std::exchange(fd_, -1));
}

std::uint32_t File::Read(void* buffer, std::uint32_t count) {
  // The position is kept in the object, not in the descriptor, so ReadAt and WriteAt leave it
  // where it is.
  std::uint32_t n = ReadAt(position_, buffer, count);
  position_ += n;
  return n;
}

void File::Write(const void* buffer, std::uint32_t count) {
  // The position moves only when all bytes were written. After an exception part of them may be in
  // the file while the position still stands at the start of the block.
  WriteAt(position_, buffer, count);
  position_ += count;
}

// Returns fewer bytes than asked for only at the end of the file: short reads are continued and
// interrupted ones repeated. For 100 bytes at offset 950 of a 1000-byte file the answer is 50.
// Errors throw.
std::uint32_t File::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) {
  if (fd_ < 0) throw FileException(FileException::invalidFile, path_, EBADF);
  auto* p = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd_, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileException::FromErrno(errno, path_);
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

namespace {

// Continues after short writes until all bytes are out or an error throws.
void WriteAllAt(int fd, const std::string& path, std::uint64_t offset, const void* buffer, std::uint32_t count) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(fd, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileException::FromErrno(errno, path);
    }
    // No progress and no error would repeat for ever, so it is taken as a full disk.
    if (n == 0) throw FileException(FileException::diskFull, path, ENOSPC);
    done += static_cast<std::uint32_t>(n);
  }
}

}  // namespace

void File::WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) {
  if (fd_ < 0) throw FileException(FileException::invalidFile, path_, EBADF);
  if (SimulatedFullDisk* disk = g_fullDisk.load(std::memory_order_acquire)) {
    // Fit also books the bytes it grants, so it must be asked once per write.
    const std::uint32_t fit = disk->Fit(path_, count);
    if (fit < count) {
      WriteAllAt(fd_, path_, offset, buffer, fit);  // what still fits is written
      throw FileException(FileException::diskFull, path_, ENOSPC);
    }
  }
  WriteAllAt(fd_, path_, offset, buffer, count);
}

// The position may pass the end of the file; a write there leaves a gap that reads as zeros. With
// a length of 100, -30 from the end gives 70, and -130 throws badSeek and leaves the position as
// it was.
std::uint64_t File::Seek(std::int64_t offset, SeekPosition from) {
  if (fd_ < 0) throw FileException(FileException::invalidFile, path_, EBADF);
  std::int64_t base = 0;
  if (from == current) base = static_cast<std::int64_t>(position_);
  else if (from == end) base = static_cast<std::int64_t>(GetLength());
  const std::int64_t target = base + offset;
  if (target < 0) throw FileException(FileException::badSeek, path_, EINVAL);
  position_ = static_cast<std::uint64_t>(target);
  return position_;
}

std::uint64_t File::GetPosition() const {
  if (fd_ < 0) throw FileException(FileException::invalidFile, path_, EBADF);
  return position_;
}

std::uint64_t File::GetLength() const {
  if (fd_ < 0) throw FileException(FileException::invalidFile, path_, EBADF);
  struct stat st {};
  if (fstat(fd_, &st) != 0) throw FileException::FromErrno(errno, path_);
  return static_cast<std::uint64_t>(st.st_size);
}

void File::SetLength(std::uint64_t length) {
  if (fd_ < 0) throw FileException(FileException::invalidFile, path_, EBADF);
  // The position is not adjusted: after shortening it may lie past the new end, where reads return
  // 0 bytes.
  if (ftruncate(fd_, static_cast<off_t>(length)) != 0) throw FileException::FromErrno(errno, path_);
}

void File::Flush() {
  if (fd_ < 0) throw FileException(FileException::invalidFile, path_, EBADF);
  if (SimulatedFullDisk* disk = g_fullDisk.load(std::memory_order_acquire)) {
    // Asked before the real sync, so that a simulated disk can fail here although earlier writes
    // were accepted.
    if (const int err = disk->FlushError(path_)) throw FileException::FromErrno(err, path_);
  }
  // EINVAL and EROFS mean that this file cannot be synced at all, not that data was lost, so they
  // do not fail the flush.
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) throw FileException::FromErrno(errno, path_);
}

std::string File::GetFileName() const {
  auto slash = path_.rfind('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

// ------------------------------------------------------------------- paths

std::string AbsolutePath(const std::string& path, const std::string& base) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p(path);
  if (p.is_relative()) {
    fs::path b = base.empty() ? fs::current_path(ec) : fs::path(base);
    // A relative base is itself taken from the current folder.
    if (b.is_relative()) b = fs::current_path(ec) / b;
    p = b / p;
  }
  // Resolves symbolic links in the part of the path that exists and tidies the rest as text, so it
  // also works for files not yet made. If that fails, the whole path is only tidied as text.
  fs::path canonical = fs::weakly_canonical(p, ec);
  if (ec) canonical = p.lexically_normal();
  return canonical.string();
}

std::string FileExtension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot in a folder name does not count: "/runs.old/trace" has no extension. The dot belongs to
  // the result, so "a.tar.gz" gives ".gz".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

// The extension is given with its dot; an empty one matches paths that have none.
bool HasExtension(const std::string& path, const std::string& ext) {
  const std::string own = FileExtension(path);
  if (own.size() != ext.size()) return false;
  for (std::size_t i = 0; i < own.size(); ++i) {
    // Only A to Z are folded, so the result does not depend on the locale.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(own[i]) != lower(ext[i])) return false;
  }
  return true;
}

std::string FileStem(const std::string& path) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // Cuts at the last dot only: "a.tar.gz" becomes "a.tar".
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Keeps the final slash, so "/a/b.log" gives "/a/" and the root stays "/". A bare name gives an
// empty string, which stands for the current folder.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An absolute name stands by itself and the folder is dropped.
  if (folder.empty() || (!name.empty() && name[0] == '/')) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& path) {
  // Linux would unlink an open file without complaint; the registry test refuses it for files this
  // process has open.
  if (IsPathOpen(path)) return false;
  return ::unlink(path.c_str()) == 0;
}

// An existing target is replaced unless this process has it open. The source is not tested, and a
// rename across file systems fails.
bool RenameFile(const std::string& from, const std::string& to) {
  if (IsPathOpen(to)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool MakeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The outcome is read from the disk and not from the error code, so a folder that was there
  // before counts as success.
  return IsDirectory(path);
}

// Gives 0 both for an empty file and for one that cannot be examined; FileExists tells them apart.
std::uint64_t FileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// Nanoseconds since the epoch, or 0 when the file cannot be examined: 2 seconds and 5 nanoseconds
// give 2000000005.
std::int64_t FileModificationTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// --------------------------------------------------------------- TempFile

namespace {

// A name for a temporary file: the prefix and six random letters and digits.
std::string TempName(const std::string& folder, const std::string& prefix) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mutex mutex;
  static std::mt19937_64 random(std::random_device{}());
  std::string name = prefix;
  // The generator is shared by all threads and has no locking of its own.
  std::lock_guard<std::mutex> lock(mutex);
  // The size less one leaves out the closing null, so the index runs from 0 to 61.
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return JoinPath(folder, name);
}

// The kernel's link to an open descriptor. It gives a file without a name a path that can be
// opened or linked, but only while the descriptor stays open.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

TempFile::TempFile(const std::string& folder, const std::string& prefix, const std::string& errorName)
    : prefix_(prefix) {
  std::string dir = folder;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = (tmp && *tmp) ? tmp : "/tmp";
  }
  folder_ = dir;
  // A file without a name in the folder: a crash before the commit leaves
  // nothing behind. File systems that cannot make one get a named file.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    anonymous_ = true;
    path_ = DescriptorPath(fd);
    // Errors name the file it replaces, else the folder and prefix the
    // file will be linked under.
    file_.Adopt(fd, errorName.empty() ? JoinPath(dir, prefix) : errorName, File::modeReadWrite | File::shareDenyWrite);
    return;
  }
  // These three errors can mean that the kernel or the file system does not know O_TMPFILE, and
  // lead to the named file below. Others, such as a missing folder or no permission, would stop
  // that as well and are reported at once.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    throw FileException::FromErrno(errno, JoinPath(dir, prefix));
  std::string pattern = JoinPath(dir, prefix + "XXXXXX");
  // mkostemp writes the chosen letters over the X characters, so it needs a writable copy that
  // ends in a null.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) throw FileException::FromErrno(errno, pattern);
  path_ = buffer.data();
  file_.Adopt(fd, errorName.empty() ? path_ : errorName, File::modeReadWrite | File::shareDenyWrite);
}

TempFile::~TempFile() {
  // A file that is to be kept but has no name yet would vanish with its descriptor, so it gets its
  // name before the file is closed. A failure is swallowed, because a destructor must not throw.
  if (keep_ && anonymous_ && file_.IsOpen()) {
    try {
      LinkName();
    } catch (const FileException&) {
    }
  }
  file_.Abort();
  // Without a name there is nothing to unlink, and after a commit path_ is empty, so the finished
  // target is not touched.
  if (!keep_ && !anonymous_ && !path_.empty()) ::unlink(path_.c_str());
}

std::string TempFile::LinkName() {
  // Linking through the descriptor's /proc name needs no privilege (unlike
  // AT_EMPTY_PATH); a taken name is tried again with other letters.
  const std::string source = DescriptorPath(file_.Handle());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TempName(folder_, prefix_);
    // linkat does not replace an existing name but fails with EEXIST, so another program's file is
    // not overwritten. AT_SYMLINK_FOLLOW makes it link the open file and not the /proc entry.
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      // From here the file has a name, and the destructor must remove it if the commit does not
      // come to its end.
      anonymous_ = false;
      path_ = name;
      return name;
    }
    if (errno != EEXIST) throw FileException::FromErrno(errno, JoinPath(folder_, prefix_));
  }
  throw FileException::FromErrno(EEXIST, JoinPath(folder_, prefix_));
}

// Puts the file in the target's place in one step: a reader sees the old content or the new, not a
// mixture. The order matters: flush, permissions, name, close, rename. Up to the rename a failure
// leaves the target as it was.
void TempFile::CommitTo(const std::string& target) {
  // Data goes to the disk before the rename; otherwise a crash could leave the target's name on a
  // file whose content was not yet stored.
  file_.Flush();
  CheckWritableTarget(target);
  struct stat st {};
  // The temporary file is private to its owner, so it takes over the permissions of the file it
  // replaces: a target with 0640 stays 0640. A new target gets what a plain create would give,
  // 0644 under a mask of 022.
  const mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777)
                                                    : static_cast<mode_t>(0666 & ~Umask());
  if (fchmod(file_.Handle(), mode) != 0) throw FileException::FromErrno(errno, path_);
  // The name exists only from here to the rename.
  if (anonymous_) LinkName();
  // Some file systems report a failed write only at close, so this comes while the old target
  // still stands.
  file_.Close();
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    // Kept because unlink may overwrite errno.
    const int err = errno;
    ::unlink(path_.c_str());
    path_.clear();
    throw FileException::FromErrno(err, target);
  }
  // The temporary name no longer exists; clearing it keeps the destructor from removing a file
  // that may later be made under it.
  path_.clear();
  SyncFolder(FolderOf(AbsolutePath(target)));
}

// ----------------------------------------------------- writable targets

bool IsWritableTarget(const std::string& target, FileException* error) {
  auto fail = [&](FileException::Cause cause, int err) {
    if (error) *error = FileException(cause, target, err);
    return false;
  };
  if (target.empty()) return fail(FileException::badPath, 0);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(FileException::accessDenied, EISDIR);
    // A device or FIFO is never replaced by a file of ours.
    if (!S_ISREG(st.st_mode)) return fail(FileException::accessDenied, 0);
    // access() lets root write to a file without write permission, so the permission bits are
    // tested on their own first.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail(FileException::accessDenied, EACCES);
    if (::access(target.c_str(), W_OK) != 0) return fail(FileException::CauseFromErrno(errno), errno);
  } else if (errno != ENOENT) {
    return fail(FileException::CauseFromErrno(errno), errno);
  }
  // The new file is made beside the target and renamed over it.
  const std::string folder = FolderOf(AbsolutePath(target));
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
    return fail(FileException::CauseFromErrno(errno), errno);
  return true;
}

void CheckWritableTarget(const std::string& target) {
  FileException error;
  if (!IsWritableTarget(target, &error)) throw error;
}

// -------------------------------------------------------- FileReplacement

namespace {

// The stdio stream of a replacement: its writes go through the File, so
// they meet the same errors (and a simulated full disk) as direct writes.
struct StreamCookie {
  // Belongs to the TempFile of the replacement, which has to live until the stream is closed,
  // since closing still writes out buffered bytes.
  File* file;
  // Points to streamError_ of the replacement, where the system error survives what stdio does to
  // errno.
  int* error;
};

// Called by stdio when its buffer is written out. A failure is reported by returning 0, not a
// negative number, as fopencookie demands, and no exception may pass through the C library. The
// first error sticks: later calls fail at once, so no bytes land behind a gap.
ssize_t StreamWrite(void* cookie, const char* buffer, std::size_t size) {
  auto* c = static_cast<StreamCookie*>(cookie);
  if (*c->error != 0) {
    errno = *c->error;
    return 0;
  }
  try {
    std::size_t done = 0;
    while (done < size) {
      // File::Write takes a 32-bit count, so larger blocks go in pieces of at most 1 GiB: 2.5 GiB
      // make two full pieces and one of half a GiB.
      const std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::size_t>(size - done, 1u << 30));
      c->file->Write(buffer + done, chunk);
      done += chunk;
    }
  } catch (const FileException& e) {
    *c->error = e.osError() > 0 ? e.osError() : EIO;
    errno = *c->error;
    return 0;
  }
  return static_cast<ssize_t>(size);
}

// Writers that go back to fill in what they learnt later (a length, a
// speed) seek the stream; the SEEK_ values are the File's positions.
int StreamSeek(void* cookie, off64_t* offset, int whence) {
  // The cast of whence below is right only while these values agree.
  static_assert(SEEK_SET == File::begin && SEEK_CUR == File::current && SEEK_END == File::end);
  auto* c = static_cast<StreamCookie*>(cookie);
  try {
    *offset = static_cast<off64_t>(c->file->Seek(*offset, static_cast<File::SeekPosition>(whence)));
    return 0;
  } catch (const FileException& e) {
    errno = e.osError() > 0 ? e.osError() : EINVAL;
    return -1;
  }
}

int StreamClose(void* cookie) {
  // The stream owns its cookie, and the File it points to stays open for the commit.
  delete static_cast<StreamCookie*>(cookie);
  return 0;
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target) : target_(target) {
  // Refuses a target that cannot be written before the caller produces any output; CommitTo tests
  // again, since things may change in between.
  CheckWritableTarget(target);
  const std::string absolute = AbsolutePath(target);
  try {
    // The file is made in the target's own folder, because a rename cannot cross file systems. For
    // /d/trace.log its name is ".trace.tmp" and six characters. Passing target_ makes errors name
    // the target and lets a simulated full disk judge the writes by the target's path.
    temp_ = std::make_unique<TempFile>(FolderOf(absolute), "." + FileStem(absolute) + ".tmp", target_);
  } catch (const FileException& e) {
    throw FileException(e.cause(), target_, e.osError());
  }
}

FileReplacement::~FileReplacement() {
  // Closing may still write through the File in temp_, so it is done here, before the members are
  // destroyed. Without a commit the temporary file then goes away and the target is unchanged.
  if (stream_ != nullptr) std::fclose(stream_);
}

void FileReplacement::Write(const void* data, std::size_t size) {
  if (!temp_) throw FileException(FileException::invalidFile, target_, EBADF);
  // What the stream holds comes first.
  if (stream_ != nullptr && std::fflush(stream_) != 0)
    throw FileException::FromErrno(streamError_ != 0 ? streamError_ : EIO, target_);
  // Direct writes and the stream share the File's position, so the two may be mixed and the bytes
  // keep the order of the calls.
  const auto* p = static_cast<const unsigned char*>(data);
  try {
    while (size > 0) {
      const std::uint32_t chunk = size > (1u << 30) ? (1u << 30) : static_cast<std::uint32_t>(size);
      temp_->file().Write(p, chunk);
      p += chunk;
      size -= chunk;
    }
  } catch (const FileException& e) {
    throw FileException(e.cause(), target_, e.osError());
  }
}

// Made at the first call and the same afterwards; null after a commit or when it cannot be made.
// The replacement keeps ownership, so the caller must not close it.
std::FILE* FileReplacement::Stream() {
  if (stream_ == nullptr && temp_) {
    cookie_io_functions_t functions{};
    functions.write = &StreamWrite;
    functions.seek = &StreamSeek;
    functions.close = &StreamClose;
    auto* cookie = new StreamCookie{&temp_->file(), &streamError_};
    stream_ = fopencookie(cookie, "w", functions);
    // Without a stream StreamClose will not run, so the cookie is freed here.
    if (stream_ == nullptr) delete cookie;
  }
  return stream_;
}

File& FileReplacement::file() {
  if (!temp_) throw FileException(FileException::invalidFile, target_, EBADF);
  return temp_->file();
}

const std::string& FileReplacement::TemporaryPath() const {
  static const std::string none;
  if (!temp_) return none;
  // Bytes written through the path go past File::WriteAt; the mark tells Commit to charge them to
  // a simulated disk.
  pathGiven_ = true;
  return temp_->path();
}

void FileReplacement::Commit() {
  if (!temp_) throw FileException(FileException::invalidFile, target_, EBADF);
  // Taken out first, so a commit can be tried once only: whether it succeeds or throws, later
  // calls find temp_ empty. After a failure the local object removes the temporary file. The
  // TempFile itself does not move, so the stream's pointer to its File still holds.
  std::unique_ptr<TempFile> temp = std::move(temp_);
  if (stream_ != nullptr) {
    // fflush reports only the bytes still buffered; ferror also catches a write that failed
    // earlier and that the caller did not notice.
    const bool failed = std::fflush(stream_) != 0 || std::ferror(stream_) != 0;
    std::fclose(stream_);
    stream_ = nullptr;
    if (failed || streamError_ != 0) throw FileException::FromErrno(streamError_ != 0 ? streamError_ : EIO, target_);
  }
  try {
    // What a writer wrote through the path never met a simulated full
    // disk: the file meets it now, as one write of its whole length.
    if (SimulatedFullDisk* disk = g_fullDisk.load(std::memory_order_acquire); disk != nullptr && pathGiven_) {
      for (std::uint64_t left = temp->file().GetLength(); left > 0;) {
        const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 1u << 30));
        // Charged under the target's name, as the direct writes are.
        if (disk->Fit(target_, count) < count) throw FileException(FileException::diskFull, target_, ENOSPC);
        left -= count;
      }
    }
    // The absolute path has symbolic links resolved, so the file a link points to is replaced and
    // the link stays.
    temp->CommitTo(AbsolutePath(target_));
  } catch (const FileException& e) {
    throw FileException(e.cause(), target_, e.osError());
  }
}

// An exception from either call destroys the replacement and with it the temporary file; the old
// target remains.
void ReplaceFileAtomically(const std::string& target, const void* data, std::size_t size) {
  FileReplacement replacement(target);
  replacement.Write(data, size);
  replacement.Commit();
}

// The same with a result instead of a FileException, for callers that only show a message; other
// exceptions still pass. *error is set on failure only.
bool WriteFileAtomically(const std::string& target, const std::string& bytes, std::string* error) {
  try {
    ReplaceFileAtomically(target, bytes.data(), bytes.size());
    return true;
  } catch (const FileException& e) {
    if (error) *error = e.what();
    return false;
  }
}

// ----------------------------------------------------- simulated full disk

SimulatedFullDisk::SimulatedFullDisk(const std::string& folder, std::uint64_t room, Mode mode)
    : folder_(AbsolutePath(folder)), mode_(mode), room_(room) {
  while (!folder_.empty() && folder_.back() == '/') folder_.pop_back();
  SimulatedFullDisk* none = nullptr;
  // Stops the program when another simulation is active, since there is one global pointer and the
  // destructor clears it without looking.
  if (!g_fullDisk.compare_exchange_strong(none, this)) std::abort();  // one at a time
}

SimulatedFullDisk::~SimulatedFullDisk() { g_fullDisk.store(nullptr, std::memory_order_release); }

// The slash after the prefix is tested, so a folder /tmp/d covers /tmp/d/a but not /tmp/data, nor
// the folder itself. For the root the constructor leaves an empty string, and every absolute path
// is covered.
bool SimulatedFullDisk::Covers(const std::string& path) const {
  const std::string absolute = AbsolutePath(path);
  return absolute.size() > folder_.size() && absolute.compare(0, folder_.size(), folder_) == 0 &&
         absolute[folder_.size()] == '/';
}

void SimulatedFullDisk::AddRoom(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  room_ += bytes;
}

std::uint64_t SimulatedFullDisk::Written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

// Tells how many of count bytes may be written and books them. With room for 100 and 80 booked, a
// request for 50 gets 20, and the next one gets 0. Bytes are booked per write, so writing the same
// place twice counts twice.
std::uint32_t SimulatedFullDisk::Fit(const std::string& path, std::uint32_t count) {
  if (!Covers(path)) return count;
  std::lock_guard<std::mutex> lock(mutex_);
  // In this mode each write succeeds and is only counted; the shortage shows in FlushError, as
  // with a disk that takes data into its cache first.
  if (mode_ == kAtFlush) {
    written_ += count;
    return count;
  }
  // Tested before subtracting, because the unsigned difference would wrap to a huge number.
  const std::uint64_t left = room_ > written_ ? room_ - written_ : 0;
  const std::uint32_t fit = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, count));
  written_ += fit;
  return fit;
}

int SimulatedFullDisk::FlushError(const std::string& path) {
  if (mode_ != kAtFlush || !Covers(path)) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // The error lasts until there is enough room: with 120 written and room for 100 each flush
  // fails, and after AddRoom(20) it succeeds.
  return written_ > room_ ? ENOSPC : 0;
}

}  // namespace platform
