// Files: a file class over POSIX with the layer's file exception, the
// registry of paths that documents hold open, and atomic replacement.
// Any thread; one File object is used by one thread at a time (callers lock).
#pragma once

#include <cstdint>
#include <exception>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// Raised by File operations. Cause values follow the framework's file
// exception causes that message texts are chosen by.
class FileException : public std::exception {
 public:
  enum Cause {
    none = 0, genericException, fileNotFound, badPath, tooManyOpenFiles,
    accessDenied, invalidFile, removeCurrentDir, directoryFull, badSeek,
    hardIO, sharingViolation, lockViolation, diskFull, endOfFile
  };
  FileException() : FileException(none, {}, -1) {}  // cause none, no error yet (-1)
  FileException(Cause cause, std::string path, int osError);
  // The exception for an errno value of a call on path.
  static FileException FromErrno(int err, const std::string& path);
  Cause cause() const { return cause_; }
  const std::string& path() const { return path_; }
  int osError() const { return osError_; }  // errno, 0 when none
  const char* what() const noexcept override { return text_.c_str(); }
  // Why, in the system's words ("No space left on device"); the cause's
  // text when no system error came with it.
  std::string Reason() const;
  static Cause CauseFromErrno(int err);

 private:
  Cause cause_;
  std::string path_;
  int osError_;
  std::string text_;
};

class File {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareDenyNone = 0x0040,    // others may read and write
    shareDenyWrite = 0x0020,   // others may only read (flock shared + registry)
    shareExclusive = 0x0010,   // nobody else may open it
    modeCreate = 0x1000,       // create, truncating an existing file
    modeNoTruncate = 0x2000,   // with modeCreate: keep an existing file
  };
  // Share modes follow the framework: no share bits (compatibility mode)
  // is exclusive. Within the process the registry of open files applies the
  // framework's rules exactly (an open is refused when its access conflicts
  // with the share mode of an existing open, or the reverse); towards other
  // processes flock stands in: exclusive takes an exclusive lock, deny-write
  // a shared lock, and an open for writing is refused while another process
  // holds any lock. Truncating (modeCreate without modeNoTruncate) a file
  // that is open in this process is always refused with sharingViolation:
  // saves over an open file go through ReplaceFileAtomically or TempFile.
  // A file marked read-only (no write permission for anybody) is refused
  // for writing, for root too (accessDenied).
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  File() = default;
  File(const std::string& path, unsigned flags);  // throws FileException
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Returns false and fills *error (when given) instead of throwing.
  bool Open(const std::string& path, unsigned flags, FileException* error = nullptr);
  void Close();
  void Abort();  // close, ignoring errors
  bool IsOpen() const { return fd_ >= 0; }

  std::uint32_t Read(void* buffer, std::uint32_t count);        // bytes read, 0 at end
  void Write(const void* buffer, std::uint32_t count);          // all or throw (diskFull...)
  std::uint64_t Seek(std::int64_t offset, SeekPosition from);
  std::uint64_t SeekToBegin() { return Seek(0, begin); }
  std::uint64_t SeekToEnd() { return Seek(0, end); }
  std::uint64_t GetPosition() const;
  std::uint64_t GetLength() const;
  void SetLength(std::uint64_t length);
  void Flush();  // fsync

  // Positional forms that leave the position alone.
  std::uint32_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count);
  void WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count);

  const std::string& GetFilePath() const { return path_; }
  std::string GetFileName() const;   // last path element
  int Handle() const { return fd_; }

 private:
  friend class TempFile;
  void Adopt(int fd, const std::string& path, unsigned flags);
  void Unregister();
  int fd_ = -1;
  std::string path_;
  std::uint64_t position_ = 0;
  std::uint64_t registryId_ = 0;  // entry in the open-file registry, 0 for none
};

// The in-process registry of files that File objects hold open (by device
// and inode, so links and other spellings of a path count). A save over a
// registered path must go through ReplaceFileAtomically, never truncate it
// in place.
bool IsPathOpen(const std::string& path);

// Makes a path absolute and canonical (symlinks and ".." resolved where the
// file exists). Relative paths resolve against base (the current folder when
// base is empty).
std::string AbsolutePath(const std::string& path, const std::string& base = {});

// Case-insensitive comparison of extensions (".usb" == ".USB"); ext with dot.
bool HasExtension(const std::string& path, const std::string& ext);
std::string FileExtension(const std::string& path);   // with the dot, or empty
std::string FileStem(const std::string& path);        // name without folder and extension
std::string FolderOf(const std::string& path);        // with trailing '/'
std::string JoinPath(const std::string& folder, const std::string& name);
bool FileExists(const std::string& path);     // a file or folder of that path exists
bool IsDirectory(const std::string& path);
bool RemoveFile(const std::string& path);  // refuses (returns false) for a path open here
bool RenameFile(const std::string& from, const std::string& to);  // refuses to replace an open path
// Creates a folder and its missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& path);
std::uint64_t FileSize(const std::string& path);        // 0 when missing
std::int64_t FileModificationTime(const std::string& path);  // ns since the epoch, 0 when missing

// A temporary file (mode 0600) in a folder ($TMPDIR when empty). Where the
// file system allows, the file has no name until Commit (O_TMPFILE): a
// crash or kill before then leaves nothing in the folder. Elsewhere it is a
// named file (mkstemp) that the destructor removes unless Commit renamed it.
// Others in this process may read it (through path()) but not write it.
class TempFile {
 public:
  // Throws FileException when the file cannot be created. Errors of its
  // writes name errorName when given (the file it is to replace, as the
  // user knows it), else the folder and prefix.
  explicit TempFile(const std::string& folder = {}, const std::string& prefix = "tmp",
                    const std::string& errorName = {});
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  File& file() { return file_; }
  // A path that opens the file while this object holds it (its /proc name
  // while it has no name of its own).
  const std::string& path() const { return path_; }
  // Whether the file has no name in its folder.
  bool IsAnonymous() const { return anonymous_; }
  // Flushes, closes and renames over target (atomic replacement). The file
  // takes the mode of the file it replaces (a new one: 0666 less the umask).
  // A target CheckWritableTarget refuses is not replaced. Throws
  // FileException; nothing stays behind then.
  void CommitTo(const std::string& target);
  void Keep() { keep_ = true; }  // leave the file behind (under a name)

 private:
  // Gives a nameless file a name of the prefix in the folder.
  std::string LinkName();

  File file_;
  std::string path_;
  std::string folder_;
  std::string prefix_;
  bool anonymous_ = false;
  bool keep_ = false;
};

// The one rule for every file the programs write: a target the user may not
// write is refused before anything is written. Refused are a folder, an
// existing file this user has no write permission for, a file marked
// read-only (no write permission for anybody: refused for root too, as the
// read-only attribute is), and a new file in a folder this user may not add
// to. Throws FileException (accessDenied, naming the target).
void CheckWritableTarget(const std::string& target);
// The same check; false and *error (when given) instead of throwing.
bool IsWritableTarget(const std::string& target, FileException* error = nullptr);

// A file's new content, written under a temporary name in the target's
// folder and renamed over the target by Commit once every write and the
// flush have succeeded: a failure, a full disk or a kill on the way leaves
// the old file as it was (and no file where there was none). Every file
// the programs write whole goes through here. One thread.
class FileReplacement {
 public:
  // Checks the target (CheckWritableTarget) and makes the temporary file;
  // throws FileException naming the target.
  explicit FileReplacement(const std::string& target);
  ~FileReplacement();  // without Commit the target stays as it was
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  const std::string& target() const { return target_; }
  // Writes all bytes or throws FileException naming the target.
  void Write(const void* data, std::size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // A buffered stdio stream whose writes go to the temporary file, for
  // writers that print to a FILE*. A failed write marks the stream
  // (ferror) and fails Commit. It seeks (fseek) over what was written.
  // Closed by Commit or the destructor; Write puts what the stream holds
  // first.
  std::FILE* Stream();
  // The new file, for writers that write through a File (archive
  // streams); they must not close it.
  File& file();
  // A path that opens the new file while it is written, for writers that
  // take a file name (they must not replace or remove it). Their writes
  // pass by the layer: a SimulatedFullDisk counts the file whole at Commit.
  const std::string& TemporaryPath() const;
  // Flushes the stream, the file and the folder and renames the file over
  // the target. Throws FileException naming the target (the target is then
  // as it was). Once only.
  void Commit();

 private:
  std::string target_;
  std::unique_ptr<TempFile> temp_;
  std::FILE* stream_ = nullptr;
  int streamError_ = 0;  // errno of the stream's first failed write
  mutable bool pathGiven_ = false;  // TemporaryPath was asked for
};

// Writes bytes to target through a FileReplacement, so readers of the old
// file never see a half-written one. Throws FileException naming target.
void ReplaceFileAtomically(const std::string& target, const void* data, std::size_t size);
// The same; false and the exception's text in *error instead of throwing.
bool WriteFileAtomically(const std::string& target, const std::string& bytes, std::string* error = nullptr);

// Tests only: a file system that runs out of room. While one lives, writes
// of this process to files in folder (and its subfolders) fail as on a
// full disk (ENOSPC) once room bytes have been written there; a write that
// crosses the limit writes what still fits. With kAtFlush the writes all
// succeed and a flush (fsync) of a file there fails once more than room
// bytes were written, as file systems that allocate late report a full
// disk. A file written through FileReplacement::TemporaryPath counts as
// written whole when it is committed. One at a time; it puts back the real
// file system when it goes. Any thread.
class SimulatedFullDisk {
 public:
  enum Mode { kAtWrite, kAtFlush };
  SimulatedFullDisk(const std::string& folder, std::uint64_t room, Mode mode = kAtWrite);
  ~SimulatedFullDisk();
  SimulatedFullDisk(const SimulatedFullDisk&) = delete;
  SimulatedFullDisk& operator=(const SimulatedFullDisk&) = delete;
  // Gives the disk more room (a user who deleted something).
  void AddRoom(std::uint64_t bytes);
  // Bytes written to files in the folder since it was made.
  std::uint64_t Written() const;
  // How many of count bytes written to the file at path fit (count: all).
  std::uint32_t Fit(const std::string& path, std::uint32_t count);
  // The errno a flush of the file at path meets (0: none).
  int FlushError(const std::string& path);

 private:
  bool Covers(const std::string& path) const;
  std::string folder_;
  Mode mode_;
  mutable std::mutex mutex_;
  std::uint64_t room_;
  std::uint64_t written_ = 0;
};

}  // namespace platform
