#include "legacy/dravo/CDravoApp.h"

#include <algorithm>
#include <cctype>

#include "legacy/dravo/CMainFrame.h"
#include "legacy/view/DisplayOptions.h"
#include "platform/core/Folders.h"

namespace legacy {

namespace {
// "-name", "--name" or "/name" spelt in any case.
bool IsSwitch(const std::string& arg, const char* name) {
  std::string word = arg;
  if (word.rfind("--", 0) == 0) word = word.substr(2);
  else if (word.rfind("-", 0) == 0) word = word.substr(1);
  else return false;
  std::string lower(name);
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return word == lower;
}
}  // namespace

DravoCommandLine ParseDravoCommandLine(const std::vector<std::string>& args) {
  DravoCommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (IsSwitch(args[i], "dde") && i + 1 < args.size()) line.ddeOpen.push_back(args[++i]);
    else if (IsSwitch(args[i], "Automation")) line.automation = true;
    else if (IsSwitch(args[i], "Embedding")) line.embedding = true;
    // A bare file name is not opened: only the desktop's open request is.
  }
  return line;
}

CDravoApp::CDravoApp() { SetProgramDisplayOptions(&displayOptions_); }

CDravoApp::~CDravoApp() {
  frame_.reset();
  if (ProgramDisplayOptions() == &displayOptions_) SetProgramDisplayOptions(nullptr);
}

void CDravoApp::LoadDefaultOptions() {
  // The user's copy first (the one "Save As Default" writes), then the
  // installed one; without either the built-in defaults stay.
  const std::string path = platform::FindDataFile(kDefaultOptionsFile);
  if (!path.empty()) displayOptions_.LoadFromFile(path);
}

bool CDravoApp::InitInstance(const std::vector<std::string>& args) {
  const DravoCommandLine line = ParseDravoCommandLine(args);
  LoadDefaultOptions();
  frame_ = std::make_unique<CMainFrame>(&displayOptions_);
  if (line.automation) return true;  // the main window stays hidden
  frame_->resize(1000, 700);
  frame_->show();
  for (const std::string& path : line.ddeOpen) frame_->OpenDocumentFile(path);
  return true;
}

}  // namespace legacy
