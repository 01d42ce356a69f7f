// Whole-file writers against a target they may not replace: one marked
// read-only and one on a full disk. The old file must stay byte for byte,
// nothing may be left beside it, and the user must hear why.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

enum class WriteObstacle { kReadOnly, kFullDisk };

// Runs write once for each obstacle, with an old file at target: marked
// read-only (mode 0444, refused for root too), then on a full disk (a
// SimulatedFullDisk of little room over the target's folder; a writer that
// starts another program limits that program's file size instead, see
// LimitFileSize). write answers what the writer told the user (message box
// texts, error output). Expects the old file as it was, no new file in the
// folder, and a message that names the target and, with saysWhy, the
// file error ("Access to ... was denied.", "The disk is full while
// accessing ...").
void ExpectOldFileKept(const std::string& target, const std::function<std::string(WriteObstacle)>& write,
                       bool saysWhy = true);

// Message box texts as one text for write's answer, one a line.
std::string Joined(const std::vector<std::string>& texts);

// In a program a test starts (QProcess::setChildProcessModifier): no file
// it writes may grow past bytes; its writes then fail with EFBIG, as on a
// full disk.
void LimitFileSize(std::uint64_t bytes);

}  // namespace testsupport
