#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
  EXPECT_FALSE(f.Open(path, File::modeRead | File::shareExclusive));
  flock(other, LOCK_UN);
  ASSERT_EQ(flock(other, LOCK_EX), 0);  // the other side is exclusive
  EXPECT_FALSE(f.Open(path, File::modeRead | File::shareDenyNone));
  ::close(other);
  EXPECT_TRUE(f.Open(path, File::modeRead | File::shareExclusive));
}

TEST(File, TempFileIsPrivateAndGoneUnlessCommitted) {
  TestFolder dir;
  std::string path;
  {
    platform::TempFile temp(dir.path(), "part");
    path = temp.path();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(path.rfind(dir / "part", 0), 0u);
  }
  EXPECT_FALSE(platform::FileExists(path));

  const std::string target = dir / "report.txt";
  WriteAll(target, "old");
  chmod(target.c_str(), 0640);
  {
    platform::TempFile temp(dir.path());
    temp.file().Write("fresh", 5);
    temp.CommitTo(target);
  }
  EXPECT_EQ(ReadAll(target), "fresh");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's mode is kept
  EXPECT_THROW(platform::TempFile(dir / "no-such-folder"), FileException);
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
