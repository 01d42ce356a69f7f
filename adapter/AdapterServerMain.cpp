/*
 * Runs the adapter program in one of two ways: RunRegistration changes the activation files and
 * returns, while Serve sets up a CAdapterServer and stays in the event loop until the server asks
 * to quit.
 */
#include "adapter/AdapterServerMain.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnection>

#include "adapter/CAdapterServer.h"
#include "automation/ServiceRegistration.h"
#include "platform/core/Folders.h"

namespace adapter {

int RunRegistration(Action action, const std::string& programPath) {
  platform::InitProgram(kProgramName);
  int status = 0;
  if (action == Action::Unregister) {
    for (const char* service : {kAnalyzerAdapterService, kVSEngineAdapterService}) {
      // A failure is noted but the loop goes on, so the other service's file is still removed.
      if (!automation::RemoveServiceFile(service)) status = 1;
    }
    return status;
  }
  if (action == Action::RemoteAccessThenRegister) {
    // Its outcome is told, and does not change the exit code.
    std::string message;
    const bool enabled = automation::EnableRemoteAccess(message);
    std::fprintf(enabled ? stdout : stderr, "%s\n", message.c_str());
  }
  for (const char* service : {kAnalyzerAdapterService, kVSEngineAdapterService}) {
    std::string error;
    if (!automation::WriteServiceFile(service, programPath, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      status = 1;
    }
  }
  return status;
}

int Serve(QCoreApplication& app) {
  platform::InitProgram(kProgramName);
  {
    CAdapterServer server(QDBusConnection::sessionBus());
    // Policy, allow-list and bridge setting are in place before Start makes the server reachable,
    // so no call is judged by the constructor's defaults.
    server.SetCallerPolicy(AdapterCallerPolicy::FromSettings());
    server.SetAllowList(ClassAllowList::FromSettings());
    server.SetBridgeSetting(BridgeSetting());
    std::string error;
    if (!server.Start(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      // Leaving here still destroys the server, but skips the event loop and the closing wait.
      return 1;
    }
    app.exec();
  }
  // The names and objects are given up; the process ends a second later.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return 0;
}

}  // namespace adapter
