#include "legacy/dravo/CDravoApp.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>

#include "automation/ServiceRegistration.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CProgressDlg.h"
#include "legacy/dravo/DravoAutomation.h"
#include "legacy/view/DisplayOptions.h"
#include "platform/core/Folders.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/SingleInstance.h"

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
// The lock and socket that make one program per user; held from the first
// check until the application object ends.
std::unique_ptr<platform::SingleInstance>& Instance() {
  static std::unique_ptr<platform::SingleInstance> instance;
  return instance;
}
constexpr const char* kInstanceName = "ZEDADravoScrutanelClass";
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
  automation_.reset();
  Instance().reset();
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
  // The program holds its documents' extensions for their types: its
  // choosers name such files by the types' names.
  for (const char* type : {kTemplateTraceString, kTemplateGeneratorTextString})
    platform::SetFileTypeName(platform::DocTemplate::DocStringField(type, platform::DocTemplate::filterExt),
                              platform::DocTemplate::DocStringField(type, platform::DocTemplate::regFileTypeName));
  LoadDefaultOptions();
  frame_ = std::make_unique<CMainFrame>(&displayOptions_);
  // The program's window: it owns the message boxes and dialogs that come
  // while no dialog of the program is active.
  platform::SetMainWindow(frame_.get());
  if (line.automation) return true;  // the main window stays hidden
  frame_->resize(1000, 700);
  frame_->show();
  for (const std::string& path : line.ddeOpen) frame_->OpenDocumentFile(path);
  return true;
}

}  // namespace legacy

namespace legacy {

std::string InstanceSocketPath() { return platform::SingleInstance(kInstanceName).SocketPath(); }

bool CDravoApp::IsOtherInstanceRunning(const std::vector<std::string>& args) {
  // Only a program of this user that holds the instance lock is handed the
  // command line: a socket planted at the path by anyone else is never
  // trusted, and a running program's socket is never taken over.
  auto& instance = Instance();
  if (!instance) instance = std::make_unique<platform::SingleInstance>(kInstanceName);
  if (instance->Claim() != platform::SingleInstance::Running) return false;
  // The running program has another working folder: paths go over whole.
  std::vector<std::string> whole = args;
  for (std::size_t i = 0; i + 1 < whole.size(); ++i) {
    if (!IsSwitch(whole[i], "dde")) continue;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(whole[i + 1], ec);
    if (!ec) whole[i + 1] = full.lexically_normal().string();
    ++i;
  }
  return instance->HandOver(whole);
}

bool CDravoApp::ListenForOtherInstances() {
  auto& instance = Instance();
  if (!instance) instance = std::make_unique<platform::SingleInstance>(kInstanceName);
  if (instance->Claim() != platform::SingleInstance::Owner) return false;
  return instance->Publish([this](const std::vector<std::string>& args) {
    // A request that comes while long work steps its progress window waits
    // for the work: opening a file there would run inside the step, and a
    // message it shows would get no input.
    CProgressDlg::RunOutsidePump(frame_.get(), [this, args] { OnOtherInstance(args); });
  });
}

void CDravoApp::OnOtherInstance(const std::vector<std::string>& args) {
  if (!frame_) return;
  platform::RestoreMinimized(*frame_);
  QWidget* popup = QApplication::activeModalWidget();
  QWidget* front = popup ? popup : frame_.get();
  front->raise();
  front->activateWindow();
  for (const std::string& path : ParseDravoCommandLine(args).ddeOpen) frame_->OpenDocumentFile(path);
}

bool CDravoApp::StartAutomation(bool forAutomation, const std::string& programPath, std::string* error) {
  if (!frame_) return false;
  automation_ = std::make_unique<DravoAutomation>(*frame_, QDBusConnection::sessionBus());
  if (forAutomation) {
    automation_->lastReleased = [] { QCoreApplication::quit(); };
  } else if (!programPath.empty()) {
    automation::WriteServiceFile(kDravoServiceName, programPath, nullptr);
  }
  return automation_->Start(error);
}

}  // namespace legacy
