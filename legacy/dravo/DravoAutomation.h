// The older program's automation on the session bus: the service
// "ZEDA.USBDravo" with the object /Automation, interface
// "ZEDA.Dravo.Automation", whose 31 methods drive the main frame (files,
// options, recording, the trace view's reports and the unit's connection
// switches). A client's first call takes a reference that its leaving the
// bus drops; a program started for automation ends with the last one. Only
// the callers the program's remote-access settings allow are served.
// User-interface thread.
#pragma once

#include <deque>
#include <functional>
#include <set>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "automation/CAutomationServer.h"

class QDBusServiceWatcher;

namespace legacy {

class CMainFrame;

inline constexpr const char* kDravoServiceName = "ZEDA.USBDravo";
inline constexpr const char* kDravoObjectPath = "/Automation";
inline constexpr const char* kDravoInterface = "ZEDA.Dravo.Automation";

class DravoAutomation : public QDBusVirtualObject {
  Q_OBJECT

 public:
  DravoAutomation(CMainFrame& frame, QDBusConnection connection, QObject* parent = nullptr);
  ~DravoAutomation() override;

  // Registers /Automation and asks for the service name; false with the
  // reason when the bus refuses.
  bool Start(std::string* error = nullptr);
  void SetCallerPolicy(CallerPolicy policy) { policy_ = std::move(policy); }
  // Called when the last client reference is gone.
  std::function<void()> lastReleased;
  std::size_t ClientCount() const { return clients_.size(); }
  // Calls waiting for long work's progress window to finish.
  std::size_t PendingCalls() const { return pending_.size(); }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  void Dispatch(const QDBusMessage& message);
  void DispatchPending();
  void DropClient(const QString& client);

  CMainFrame& frame_;
  QDBusConnection connection_;
  CallerPolicy policy_;
  std::set<QString> clients_;
  std::map<QString, std::uint32_t> uids_;
  std::deque<QDBusMessage> pending_;  // calls waiting for a progress window's work
  QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace legacy
