#include "legacy/dravo/CDravoApp.h"

#include <algorithm>
#include <cctype>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QLocalServer>
#include <QLocalSocket>

#include "automation/ServiceRegistration.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/DravoAutomation.h"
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
  automation_.reset();
  delete instanceServer_;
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

namespace legacy {

std::string InstanceSocketPath() { return platform::RuntimeFolder() + "ZEDADravoScrutanelClass"; }

bool CDravoApp::IsOtherInstanceRunning(const std::vector<std::string>& args) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(InstanceSocketPath()));
  if (!socket.waitForConnected(1000)) return false;
  QByteArray request;
  for (const std::string& arg : args) request += QByteArray::fromStdString(arg) + '\0';
  request += '\n';
  socket.write(request);
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

bool CDravoApp::ListenForOtherInstances() {
  const QString name = QString::fromStdString(InstanceSocketPath());
  instanceServer_ = new QLocalServer;
  // Only this user may reach it.
  instanceServer_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!instanceServer_->listen(name)) {
    // A socket left by a program that ended without closing it.
    QLocalServer::removeServer(name);
    if (!instanceServer_->listen(name)) return false;
  }
  QObject::connect(instanceServer_, &QLocalServer::newConnection, instanceServer_, [this] {
    while (QLocalSocket* socket = instanceServer_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) return;
        const QByteArray line = socket->readLine(1 << 16).chopped(1);
        std::vector<std::string> args;
        for (const QByteArray& part : line.split('\0'))
          if (!part.isEmpty()) args.push_back(part.toStdString());
        OnOtherInstance(args);
      });
    }
  });
  return true;
}

void CDravoApp::OnOtherInstance(const std::vector<std::string>& args) {
  if (!frame_) return;
  if (frame_->isMinimized()) frame_->showNormal();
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
