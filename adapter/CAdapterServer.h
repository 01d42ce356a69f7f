// The adapter server on the session bus: the services
// "ZEDA.AnalyzerAdapter" and "ZEDA.VSEngineAdapter"; /AnalyzerAdapter and
// /VSEngineAdapter are the calling connection's own adapter object of that
// class, made at its first call and dropped when the connection leaves the
// bus (or calls ZEDA.IUnknown.Release). Each object also has a path of its
// own (/AnalyzerAdapter/<n>, numbers never reused) through which other
// clients reach it, for example to connect to its events. Every caller's user id is checked;
// class identities go through the allow-list before anything is started;
// other machines are reached through the bridge command. The server ends
// 5000 ms after its last object went. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include "adapter/AdapterPolicy.h"

class CAdapterObject;
class QDBusServiceWatcher;
class QTimer;

class CAdapterServer : public QDBusVirtualObject {
  Q_OBJECT

 public:
  CAdapterServer(QDBusConnection connection, QObject* parent = nullptr);
  ~CAdapterServer() override;

  // Registers the objects and asks for both service names (a name that is
  // taken is skipped); false (with the reason) when the bus refuses all.
  bool Start(std::string* error = nullptr);

  void SetCallerPolicy(adapter::AdapterCallerPolicy policy) { policy_ = std::move(policy); }
  void SetAllowList(adapter::ClassAllowList list) { allowList_ = std::move(list); }
  const adapter::ClassAllowList& AllowList() const { return allowList_; }
  void SetBridgeSetting(std::string setting) { bridgeSetting_ = std::move(setting); }
  // The clock of the quiet interval (ms) and what ends the server; tests
  // give their own.
  void SetClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }
  void SetQuit(std::function<void()> quit) { quit_ = std::move(quit); }
  // What sends a relayed event (default: the server's connection); tests
  // watch the order of the sends.
  void SetEventSender(std::function<void(const QDBusMessage&)> sender) { eventSender_ = std::move(sender); }
  void SendEvent(const QDBusMessage& signal);
  // Looks at the quiet interval now (the timer does it when it runs out).
  void CheckIdle();

  QDBusConnection& Connection() { return connection_; }
  std::size_t ObjectCount() const { return objects_.size(); }
  // A client's own object of a class, or the object at a numbered path.
  CAdapterObject* Find(const QString& client, adapter::AdapterKind kind) const;
  CAdapterObject* FindPath(const QString& path) const;

  // The connection to a host's session bus through the bridge (made on
  // first use); false with E_INVALIDARG for a host name that is not one,
  // RPC_S_SERVER_UNAVAILABLE when the bridge does not connect.
  std::uint32_t RemoteConnection(const QString& host, QString& connectionName);
  // A client left the bus: its objects go, its connections are dropped.
  void DropClient(const QString& client);

  // The adapter's connection at an object's events, one per object (bus,
  // owner, path) however many adapter objects, of either class, are
  // attached to it: the object sends each event once to the adapter's
  // connection per connection made, and every attached adapter object
  // hears every message of its event interface. Join: true with the cookie when one is there
  // (counted once more); Add: the first one's cookie; Leave: true when the
  // last attached object left, so the caller ends the connection.
  using EventSourceKey = std::tuple<QString, QString, QString>;
  bool JoinEventConnection(const EventSourceKey& key, std::uint32_t& cookie);
  void AddEventConnection(const EventSourceKey& key, std::uint32_t cookie);
  bool LeaveEventConnection(const EventSourceKey& key);

  // QDBusVirtualObject
  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  bool CheckCaller(const QDBusMessage& message);
  void Dispatch(const QDBusMessage& message, CAdapterObject* object, adapter::AdapterKind kind);
  CAdapterObject* OwnObject(const QString& client, adapter::AdapterKind kind);
  void Destroy(const QString& client, adapter::AdapterKind kind);
  void CountChanged();
  void ReplyError(const QDBusMessage& call, std::uint32_t code, const QString& text = {});

  QDBusConnection connection_;
  adapter::AdapterCallerPolicy policy_;
  adapter::ClassAllowList allowList_;
  std::string bridgeSetting_;
  std::map<QString, std::unique_ptr<CAdapterObject>> objects_;  // by numbered path
  std::map<std::pair<QString, adapter::AdapterKind>, QString> own_;       // client's own object
  int nextNumber_ = 0;
  std::map<QString, std::uint32_t> uids_;  // callers already checked
  std::map<QString, QString> remotes_;     // host -> connection name
  QStringList services_;
  QDBusServiceWatcher* watcher_ = nullptr;
  QTimer* idleTimer_ = nullptr;
  adapter::IdleMonitor idle_;
  std::function<std::int64_t()> clock_;
  std::function<void()> quit_;
  bool quitAsked_ = false;  // the end is asked for once, by the timer or a check
  std::function<void(const QDBusMessage&)> eventSender_;
  int remoteNumber_ = 0;
  std::map<EventSourceKey, std::pair<std::uint32_t, int>> eventConnections_;  // cookie, users
};
