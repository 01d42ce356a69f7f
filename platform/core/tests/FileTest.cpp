#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <vector>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/File.h"
#include "tools/testsupport/TestFolder.h"

namespace {

using platform::File;
using platform::FileException;
using testsupport::TestFolder;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(File, MissingFileRaisesFileNotFoundWithPathAndErrno) {
  TestFolder dir;
  const std::string path = dir / "missing.usb";
  try {
    File f(path, File::modeRead);
    FAIL() << "no exception";
  } catch (const FileException& e) {
    EXPECT_EQ(e.cause(), FileException::fileNotFound);
    EXPECT_EQ(e.path(), path);
    EXPECT_EQ(e.osError(), ENOENT);
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
  File f;
  FileException error;
  EXPECT_EQ(error.cause(), FileException::none);
  EXPECT_EQ(error.osError(), -1);
  EXPECT_FALSE(f.Open(path, File::modeRead, &error));
  EXPECT_EQ(error.cause(), FileException::fileNotFound);
  EXPECT_FALSE(f.Open(dir.path(), File::modeRead, &error));  // a folder is not a file
  EXPECT_EQ(error.cause(), FileException::accessDenied);
}

TEST(File, ReadWriteSeekAndLength) {
  TestFolder dir;
  File f(dir / "a.bin", File::modeCreate | File::modeReadWrite);
  f.Write("0123456789", 10);
  EXPECT_EQ(f.GetPosition(), 10u);
  EXPECT_EQ(f.GetLength(), 10u);
  EXPECT_EQ(f.Seek(-4, File::end), 6u);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 8), 4u);  // short read at the end
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(f.Read(buf, 8), 0u);
  EXPECT_THROW(f.Seek(-11, File::current), FileException);
  // Writing past the end leaves a zero-filled gap, as on the original platform.
  f.Seek(12, File::begin);
  f.Write("X", 1);
  EXPECT_EQ(f.GetLength(), 13u);
  EXPECT_EQ(f.ReadAt(9, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), std::string("9\0\0X", 4));
  EXPECT_EQ(f.GetPosition(), 13u);  // positional reads leave the position alone
  f.SetLength(3);
  EXPECT_EQ(f.GetLength(), 3u);
  f.Close();
  EXPECT_EQ(ReadAll(dir / "a.bin"), "012");
  EXPECT_THROW(f.Read(buf, 1), FileException);
}

TEST(File, ModeCreateTruncatesUnlessNoTruncate) {
  TestFolder dir;
  const std::string path = dir / "t.txt";
  WriteAll(path, "old contents");
  { File f(path, File::modeCreate | File::modeNoTruncate | File::modeWrite); }
  EXPECT_EQ(ReadAll(path), "old contents");
  { File f(path, File::modeCreate | File::modeWrite); }
  EXPECT_EQ(ReadAll(path), "");
}

struct ShareCase {
  unsigned first;
  unsigned second;
  bool allowed;
};

TEST(File, ShareModesInsideTheProcessFollowTheFrameworkRules) {
  TestFolder dir;
  const std::string path = dir / "shared.usb";
  WriteAll(path, "data");
  const unsigned R = File::modeRead, W = File::modeWrite, RW = File::modeReadWrite;
  const ShareCase cases[] = {
      {R | File::shareDenyWrite, R | File::shareDenyWrite, true},
      {R | File::shareDenyWrite, R | File::shareDenyNone, true},
      {R | File::shareDenyWrite, RW | File::shareDenyNone, false},
      {RW | File::shareDenyNone, R | File::shareDenyWrite, false},
      {R | File::shareDenyNone, W | File::shareDenyNone, true},
      {R | File::shareDenyNone, R | File::shareExclusive, false},
      {R | File::shareExclusive, R | File::shareDenyNone, false},
      {R, R | File::shareDenyNone, false},  // no share bits: exclusive
  };
  for (const auto& c : cases) {
    File first(path, c.first);
    File second;
    FileException error;
    EXPECT_EQ(second.Open(path, c.second, &error), c.allowed) << std::hex << c.first << " then " << c.second;
    if (!c.allowed) {
      EXPECT_EQ(error.cause(), FileException::sharingViolation);
    }
  }
  File again(path, R | File::shareExclusive);  // every earlier open was closed
}

TEST(File, AnOpenFileIsNeverTruncatedOrRemoved) {
  TestFolder dir;
  const std::string path = dir / "trace.usb";
  WriteAll(path, "recorded packets");
  File reader(path, File::modeRead | File::shareDenyNone);
  symlink(path.c_str(), (dir / "link.usb").c_str());
  EXPECT_TRUE(platform::IsPathOpen(path));
  EXPECT_TRUE(platform::IsPathOpen(dir / "link.usb"));
  File writer;
  FileException error;
  EXPECT_FALSE(writer.Open(dir / "link.usb", File::modeCreate | File::modeWrite | File::shareDenyNone, &error));
  EXPECT_EQ(error.cause(), FileException::sharingViolation);
  EXPECT_FALSE(platform::RemoveFile(path));
  EXPECT_EQ(ReadAll(path), "recorded packets");

  // A save goes through a temporary file: the reader keeps the old bytes.
  platform::ReplaceFileAtomically(path, "new", 3);
  EXPECT_EQ(ReadAll(path), "new");
  char buf[16] = {};
  EXPECT_EQ(reader.ReadAt(0, buf, 16), 16u);
  EXPECT_EQ(std::string(buf, 16), "recorded packets");
  reader.Close();
  EXPECT_FALSE(platform::IsPathOpen(path));
  EXPECT_TRUE(platform::RemoveFile(path));
}

TEST(File, LocksOfOtherProcessesAreRespected) {
  TestFolder dir;
  const std::string path = dir / "locked.usb";
  WriteAll(path, "x");
  // A descriptor of its own stands in for another process: flock locks
  // belong to open file descriptions.
  int other = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(flock(other, LOCK_SH), 0);  // the other side denies writing
  File f;
  EXPECT_TRUE(f.Open(path, File::modeRead | File::shareDenyWrite));
  f.Close();
  EXPECT_FALSE(f.Open(path, File::modeReadWrite | File::shareDenyNone));
  EXPECT_FALSE(f.Open(path, File::modeReadWrite | File::shareDenyWrite));
  EXPECT_FALSE(f.Open(path, File::modeRead | File::shareExclusive));
  flock(other, LOCK_UN);
  ASSERT_EQ(flock(other, LOCK_EX), 0);  // the other side is exclusive
  EXPECT_FALSE(f.Open(path, File::modeRead | File::shareDenyNone));
  ::close(other);
  EXPECT_TRUE(f.Open(path, File::modeRead | File::shareExclusive));
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(File, TempFileIsPrivateAndGoneUnlessCommitted) {
  TestFolder dir;
  {
    platform::TempFile temp(dir.path(), "part");
    temp.file().Write("partial", 7);
    struct stat st {};
    ASSERT_EQ(stat(temp.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadAll(temp.path()), "partial");  // its path reads it back before the commit
    EXPECT_TRUE(temp.IsAnonymous());
    EXPECT_TRUE(Names(dir.path()).empty());  // no name in the folder while it is written
  }
  EXPECT_TRUE(Names(dir.path()).empty());

  const std::string target = dir / "report.txt";
  WriteAll(target, "old");
  chmod(target.c_str(), 0640);
  {
    platform::TempFile temp(dir.path());
    temp.file().Write("fresh", 5);
    temp.CommitTo(target);
  }
  EXPECT_EQ(ReadAll(target), "fresh");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"report.txt"});
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's mode is kept
  EXPECT_THROW(platform::TempFile(dir / "no-such-folder"), FileException);

  // A commit that cannot rename leaves no temporary name behind.
  {
    platform::TempFile temp(dir.path(), ".x-");
    temp.file().Write("y", 1);
    EXPECT_THROW(temp.CommitTo(dir / "no-such-folder/x"), FileException);
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"report.txt"});
}

// A save killed while it writes its temporary file leaves nothing beside
// the target, and the target as it was.
TEST(File, TempFileOfAKilledWriterLeavesNothing) {
  TestFolder dir;
  const std::string target = dir / "trace.usb";
  WriteAll(target, "before");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::TempFile temp(dir.path(), ".trace-");
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 4; ++i) temp.file().Write(block.data(), static_cast<std::uint32_t>(block.size()));
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"trace.usb"});
  EXPECT_EQ(ReadAll(target), "before");
}

// A FIFO (or any file that is not a regular one) is refused at once, never
// waited on for a peer.
TEST(File, OpenRefusesAFifoWithoutBlocking) {
  TestFolder dir;
  const std::string fifo = dir / "trace.usb";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (unsigned mode : {unsigned{File::modeRead}, unsigned{File::modeReadWrite}, unsigned{File::modeWrite}}) {
    File f;
    FileException error;
    EXPECT_FALSE(f.Open(fifo, mode | File::shareDenyWrite, &error)) << mode;
    EXPECT_EQ(error.path(), fifo);
    EXPECT_FALSE(f.IsOpen());
  }
  File f;
  EXPECT_FALSE(f.Open("/dev/null", File::modeRead));
}

// Every whole-file write goes through a replacement: on a full disk,
// whether the write or only the flush fails, the old file stays as it was,
// nothing is left beside it and the error names the target.
TEST(File, ReplacementOnAFullDiskKeepsTheOldFile) {
  for (auto mode : {platform::SimulatedFullDisk::kAtWrite, platform::SimulatedFullDisk::kAtFlush}) {
    SCOPED_TRACE(mode);
    TestFolder dir;
    const std::string target = dir / "service.txt";
    WriteAll(target, "old content");
    const std::string big(5000, 'n');
    {
      platform::SimulatedFullDisk disk(dir.path(), 1000, mode);
      try {
        platform::ReplaceFileAtomically(target, big.data(), big.size());
        ADD_FAILURE() << "a full disk was reported as success";
      } catch (const FileException& e) {
        EXPECT_EQ(e.cause(), FileException::diskFull);
        EXPECT_EQ(e.path(), target);
        EXPECT_NE(std::string(e.what()).find("The disk is full while accessing " + target), std::string::npos);
      }
      // A stdio writer's failure surfaces at the commit at the latest.
      platform::FileReplacement replacement(target);
      for (int i = 0; i < 10; ++i) std::fputs(big.c_str(), replacement.Stream());
      EXPECT_THROW(replacement.Commit(), FileException);
      std::string error;
      EXPECT_FALSE(platform::WriteFileAtomically(target, big, &error));
      EXPECT_NE(error.find("The disk is full"), std::string::npos);
      // Once there is room again the file is written.
      disk.AddRoom(1 << 20);
      EXPECT_TRUE(platform::WriteFileAtomically(target, "tiny"));
    }
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"service.txt"});
    EXPECT_EQ(ReadAll(target), "tiny");
  }
}

TEST(File, ReplacementThroughItsStream) {
  TestFolder dir;
  const std::string target = dir / "rows.csv";
  WriteAll(target, "old");
  {
    platform::FileReplacement replacement(target);
    std::fprintf(replacement.Stream(), "%s,%d\r\n", "a", 1);
    EXPECT_EQ(ReadAll(target), "old");
    // Left without a commit: nothing changes.
  }
  EXPECT_EQ(ReadAll(target), "old");
  platform::FileReplacement replacement(target);
  std::fprintf(replacement.Stream(), "%s,%d\r\n", "a", 1);
  replacement.Write("b,2\r\n");  // direct writes follow what the stream holds
  replacement.Commit();
  EXPECT_EQ(ReadAll(target), "a,1\r\nb,2\r\n");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"rows.csv"});
  // A writer goes back over what it wrote to fill in a placeholder.
  platform::FileReplacement patched(target);
  std::FILE* stream = patched.Stream();
  std::fputs("head=????\r\n", stream);
  std::fputs(std::string(100000, 'x').c_str(), stream);
  ASSERT_EQ(std::fseek(stream, 5, SEEK_SET), 0);
  std::fputs("1234", stream);
  ASSERT_EQ(std::fseek(stream, 0, SEEK_END), 0);
  std::fputs("end", stream);
  patched.Commit();
  EXPECT_EQ(ReadAll(target), "head=1234\r\n" + std::string(100000, 'x') + "end");
}

// A target the user may not write is refused before anything is written:
// the read-only attribute binds root too.
TEST(File, TargetsThatMayNotBeWrittenAreRefusedUntouched) {
  TestFolder dir;
  const std::string readOnly = dir / "readonly.usb";
  WriteAll(readOnly, "kept");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const std::string fifo = dir / "fifo.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string target;
    FileException::Cause cause;
  } kRefused[] = {
      {readOnly, FileException::accessDenied},
      {dir.path(), FileException::accessDenied},
      {fifo, FileException::accessDenied},
      {dir / "no-such-folder/x.csv", FileException::fileNotFound},
      {"", FileException::badPath},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.target);
    FileException error;
    EXPECT_FALSE(platform::IsWritableTarget(c.target, &error));
    EXPECT_EQ(error.cause(), c.cause);
    EXPECT_EQ(error.path(), c.target);
    EXPECT_THROW(platform::ReplaceFileAtomically(c.target, "new", 3), FileException);
    EXPECT_THROW(platform::FileReplacement{c.target}, FileException);
  }
  {
    // A temporary file made before the target turned read-only is not
    // renamed over it either.
    platform::TempFile temp(dir.path());
    temp.file().Write("x", 1);
    EXPECT_THROW(temp.CommitTo(readOnly), FileException);
  }
  // Nor is it opened for writing (a trace so marked is opened for reading).
  for (unsigned mode : {0u + File::modeWrite, 0u + File::modeReadWrite, 0u + (File::modeWrite | File::modeCreate)}) {
    File f;
    FileException error;
    EXPECT_FALSE(f.Open(readOnly, mode | File::shareDenyWrite, &error)) << mode;
    EXPECT_EQ(error.cause(), FileException::accessDenied) << mode;
  }
  EXPECT_TRUE(File().Open(readOnly, File::modeRead | File::shareDenyWrite));
  EXPECT_EQ(ReadAll(readOnly), "kept");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"fifo.csv", "readonly.usb"}));
  EXPECT_TRUE(platform::IsWritableTarget(dir / "new.csv"));
  WriteAll(dir / "old.csv", "x");
  EXPECT_TRUE(platform::IsWritableTarget(dir / "old.csv"));
}

TEST(File, PathHelpers) {
  EXPECT_TRUE(platform::HasExtension("/a/b/Trace.USB", ".usb"));
  EXPECT_FALSE(platform::HasExtension("/a.usb/b", ".usb"));
  EXPECT_EQ(platform::FileExtension("/x/y.tar.gz"), ".gz");
  EXPECT_EQ(platform::FileExtension("/x.d/y"), "");
  EXPECT_EQ(platform::FileStem("/x/y.tar.gz"), "y.tar");
  EXPECT_EQ(platform::FolderOf("/x/y.usb"), "/x/");
  EXPECT_EQ(platform::FolderOf("y.usb"), "");
  EXPECT_EQ(platform::JoinPath("/x", "y"), "/x/y");
  EXPECT_EQ(platform::JoinPath("/x/", "y"), "/x/y");
  EXPECT_EQ(platform::JoinPath("/x/", "/abs"), "/abs");
  EXPECT_EQ(platform::AbsolutePath("b/../c.usb", "/base/dir"), "/base/dir/c.usb");
  EXPECT_EQ(platform::AbsolutePath("/p/./q//r.usb"), "/p/q/r.usb");
}

}  // namespace
