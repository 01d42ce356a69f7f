/*
 * Checks test folders against the real file system and real process ids: a TestFolder is on disk
 * for as long as its object lives, and a sweep judges folders by name, age and owner. The sweep
 * test works inside a TestFolder of its own, so the folders that stay go away with it.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tools/testsupport/TestFolder.h"

namespace {

namespace fs = std::filesystem;

// The id of a process that has ended (reaped, so kill() finds no such
// process until the id is handed out again).
pid_t EndedProcess() {
  const pid_t child = fork();
  // _exit skips the exit handlers and leaves unwritten the stdio buffers that the child copied
  // from the test program.
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

void MakeFolder(const fs::path& path, std::chrono::hours age) {
  fs::create_directories(path / "runtime");
  std::FILE* f = std::fopen((path / "left.usb").c_str(), "w");
  std::fclose(f);
  // Set last, because creating the entries above gives the folder a new modification time.
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST(TestFolder, NamesCarryTheProcessAndGoAwayWithTheirOwner) {
  std::string path;
  {
    const testsupport::TestFolder folder;
    path = folder.path();
    EXPECT_NE(fs::path(path).filename().string().find("analyzer-test-case-" + std::to_string(getpid()) + "-"),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(path));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_NE(testsupport::ProcessFolder().find("analyzer-test-" + std::to_string(getpid()) + "-"),
            std::string::npos);
}

// Folders left by processes that ended are swept; those of running
// processes, young ones, and other names stay.
TEST(TestFolder, SweepRemovesOnlyOldFoldersOfEndedProcesses) {
  const testsupport::TestFolder tmp;
  const fs::path root = tmp.path();
  const std::string dead = std::to_string(EndedProcess());
  const std::string alive = std::to_string(getppid());
  // The first two rows are to go; each later one differs in one point: too young, a running owner
  // (the parent process), no id, an ending of eight characters instead of six, or another prefix.
  struct Case {
    std::string name;
    std::chrono::hours age;
    bool stays;
  } cases[] = {
      {"analyzer-test-" + dead + "-AbCd12", std::chrono::hours(2), false},
      {"analyzer-test-case-" + dead + "-xYz789", std::chrono::hours(2), false},
      {"analyzer-test-case-" + dead + "-young1", std::chrono::hours(0), true},
      {"analyzer-test-" + alive + "-AbCd12", std::chrono::hours(2), true},
      {"analyzer-test-case-" + alive + "-AbCd12", std::chrono::hours(2), true},
      {"analyzer-test-AbCd12", std::chrono::hours(2), true},  // no process id
      {"analyzer-test-" + dead + "-toolong7", std::chrono::hours(2), true},
      {"other-" + dead + "-AbCd12", std::chrono::hours(2), true},
  };
  for (const Case& c : cases) MakeFolder(root / c.name, c.age);
  testsupport::SweepStaleTestFolders(root.string(), std::chrono::minutes(10));
  for (const Case& c : cases) EXPECT_EQ(fs::exists(root / c.name), c.stays) << c.name;
}

}  // namespace
