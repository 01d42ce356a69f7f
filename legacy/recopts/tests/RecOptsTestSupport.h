// Helpers of the recording-options tests: the message boxes shown, the
// file dialog answered, and a sheet on a set of current options.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>

#include "documents/RecordingOptions.h"
#include "legacy/recopts/ROptsPSheet.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "tools/testsupport/HookGuard.h"

namespace recopts_test {

// Every message box as "caption|text", answered with OK.
class MessageLog {
 public:
  MessageLog()
      : guard_(&platform::SetMessageBoxHandler, [this](const platform::MessageBoxRequest& m) {
          messages.push_back(m.caption + "|" + m.text);
          return platform::IDOK;
        }) {}
  std::vector<std::string> messages;

 private:
  testsupport::HookGuard guard_;
};

// The file dialog answers with one path (empty: cancelled).
class FileAnswer {
 public:
  explicit FileAnswer(std::string path)
      : guard_(&platform::SetFileDialogHandler, [path](platform::FileDialogRequest&) {
          return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
        }) {}

 private:
  testsupport::HookGuard guard_;
};

// A user's click on a check box or radio button (toggles it and notifies).
inline void Click(platform::Dialog& d, std::uint32_t id) { d.Item<QAbstractButton>(id)->click(); }

// Writes options to a ".rec" file.
void WriteRecFile(legacy::RecordingOptions& options, const std::string& path);

}  // namespace recopts_test
