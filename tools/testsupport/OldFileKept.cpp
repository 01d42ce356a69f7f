/*
 * Puts a caller's file writer up against a target it cannot replace, and checks with gtest that
 * the old bytes, the names in the folder and the message to the user are as expected. Each round
 * rewrites the target, records the folder's names, calls the writer and compares. The resource
 * limit at the end is separate from those rounds and changes the process that calls it.
 */
#include "tools/testsupport/OldFileKept.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "platform/core/File.h"

namespace testsupport {

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.insert(entry.path().filename());
  return names;
}

}  // namespace

void ExpectOldFileKept(const std::string& target, const std::function<std::string(WriteObstacle)>& write,
                       bool saysWhy) {
  const std::string folder = std::filesystem::path(target).parent_path().string();
  const std::string old = "the old file, which no failed write may touch\n";
  for (WriteObstacle obstacle : {WriteObstacle::kReadOnly, WriteObstacle::kFullDisk}) {
    const bool readOnly = obstacle == WriteObstacle::kReadOnly;
    SCOPED_TRACE(readOnly ? "read-only target" : "full disk");
    ::chmod(target.c_str(), 0644);
    // The temporary stream closes at the end of this statement, so the old text is written out
    // before the mode changes and the writer runs.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << old;
    ::chmod(target.c_str(), readOnly ? 0444 : 0644);
    // Taken once the target exists, so a temporary file the writer leaves behind shows up as an
    // extra name.
    const std::set<std::string> before = Names(folder);
    std::string told;
    if (readOnly) {
      told = write(obstacle);
    } else {
      platform::SimulatedFullDisk disk(folder, 64);
      told = write(obstacle);
    }
    EXPECT_EQ(Bytes(target), old);
    EXPECT_EQ(Names(folder), before);
    EXPECT_NE(told.find(target), std::string::npos) << told;
    if (saysWhy) {
      const std::string why = readOnly ? "Access to " + target + " was denied." : "The disk is full while accessing " + target;
      EXPECT_NE(told.find(why), std::string::npos) << told;
    }
  }
  ::chmod(target.c_str(), 0644);
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + "\n";
  return all;
}

void LimitFileSize(std::uint64_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  // Setting the hard limit too keeps an unprivileged process from raising it again. With SIGXFSZ
  // ignored, a write past the limit returns an error instead of ending the process.
  const struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace testsupport
