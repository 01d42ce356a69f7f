// The automation server on the session bus: the service "ZEDA.USBVantix"
// (edition B "ZEDA.UsbQuorbel") with one object path per automation object.
// /Analyzer is the calling connection's own analyzer object, made at its
// first call; ZEDA.IClassFactory.CreateInstance makes more at
// /Analyzer/<n>. Traces live at /Trace/<n>, recording options at
// /RecOptions/<n>, error lists at /ErrorList/<n>; numbers are never reused.
// Every object handed to a connection is one reference of that connection,
// dropped when the connection leaves the bus. Errors are D-Bus errors named
// "ZEDA.Error.H<code>" with the method's message; every caller's user id is
// checked. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>

#include "automation/AutomationResult.h"

class AutomationHost;
class CAnalyzerAutomation;
class CAutomationObject;
class CTraceAutomation;
class QDBusServiceWatcher;

namespace platform {
class Document;
}

namespace automation {
// The outputs of a method in the order of its out signature, each of the
// type the signature names ("n" a 16-bit integer, "b" a boolean, ...) from
// the value the method set (0 or empty when it set none): a client that
// types its calls from the introspection refuses a reply of another type.
QVariantList OutputsOf(const char* signature, const QVariantList& values);
}  // namespace automation

// Who may call: the program's own user, and with remote access enabled the
// users of its list.
struct CallerPolicy {
  std::uint32_t ownUid = 0;
  bool remoteEnabled = false;
  std::set<std::string> allowedUsers;  // logins
  // Whether the uid may call (its login is looked up when needed).
  bool Allows(std::uint32_t uid) const;
  // From the program's settings ("RemoteAccess" "Enabled", "AllowedUsers").
  static CallerPolicy FromSettings();
};

class CAutomationServer : public QDBusVirtualObject {
  Q_OBJECT

 public:
  CAutomationServer(AutomationHost& host, QDBusConnection connection, QObject* parent = nullptr);
  ~CAutomationServer() override;

  static CAutomationServer* Instance();

  // Registers the objects and asks for the service name; false (with the
  // reason) when the bus refuses.
  bool Start(const QString& serviceName, std::string* error = nullptr);
  // Asks for one more name of the same objects (the program identifier
  // where it differs from the service name); false (with the reason) when
  // the bus refuses it. After Start.
  bool AddServiceName(const QString& name, std::string* error = nullptr);
  AutomationHost& Host() { return host_; }
  // Gives up the service names (the program is about to end).
  void ReleaseServiceName();
  QDBusConnection& Connection() { return connection_; }
  void SetCallerPolicy(CallerPolicy policy) { policy_ = std::move(policy); }

  // QDBusVirtualObject
  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  // Objects and their references.
  QString NewPath(const char* base);
  void Add(CAutomationObject* object);
  // False, adding nothing, when the client has left the bus already (its
  // leaving was handled, so nothing would drop the reference).
  bool AddRef(CAutomationObject* object, const QString& client);
  void Release(CAutomationObject* object, const QString& client);
  // Hands the object to the client as one reference of the client and
  // answers its path. An object nobody holds goes at once when the client
  // has left the bus already (nothing else would ever drop it).
  QDBusObjectPath HandOut(CAutomationObject* object, const QString& client);
  // References the program itself holds (not a connection's).
  void AddInternal(CAutomationObject* object);
  void ReleaseInternal(CAutomationObject* object);
  CAutomationObject* Find(const QString& path) const;
  std::size_t ObjectCount() const { return objects_.size(); }
  // Drops every reference of a connection (it left the bus).
  void DropClient(const QString& client);
  // The bus is gone: every connection's references go.
  void DropAllClients();
  // Calls of the objects' methods under way (more than one when a call
  // that runs events lets another one in).
  int CallsRunning() const { return callsRunning_; }

  // The one trace object of a document (made on the first hand-out); its
  // entry goes when the object is destroyed or the document closes.
  CTraceAutomation* TraceObjectFor(platform::Document* document, CAnalyzerAutomation& analyzer);
  void ForgetTraceDocument(platform::Document* document);
  // Live analyzer objects (for the user-control flag).
  int AnalyzerCount() const { return analyzerCount_; }
  void AnalyzerCreated();
  void AnalyzerDestroyed();

  // A recorded document of the recording with that number arrived (the
  // main frame's 0x8066; null: the recording ended without one): the
  // MakeRecording calls that wait for that recording answer.
  void OnRecordingDone(platform::Document* document, int serial);
  // The program is closing: every waiting MakeRecording answers an error.
  void AnswerPendingOnQuit();

  // Sends a signal of the analyzer object's event interface to one
  // subscriber (never awaited).
  void SendEvent(const QString& path, const QString& subscriber, const QString& name, const QVariantList& args);

  // Delayed reply of MakeRecording.
  struct PendingCall {
    QDBusMessage message;
    CAnalyzerAutomation* analyzer = nullptr;
    int serial = 0;  // the recording it waits for
  };
  void AddPending(const QDBusMessage& message, CAnalyzerAutomation* analyzer);
  // Answers the call later by running it again once the events below have
  // been handled (a document that closes under this call is gone then).
  void DispatchAgainLater(const QDBusMessage& message);
  void Reply(const QDBusMessage& call, const QVariantList& outputs);
  void ReplyError(const QDBusMessage& call, const automation::AutoResult& result);
  // Runs work in the common call frame of the objects' methods (user control
  // off, the call-active flag set, the program in front): a method that
  // answers later finishes its work in it.
  void RunInCallFrame(const std::function<void()>& work);

 private:
  bool CheckCaller(const QDBusMessage& message);
  void Dispatch(const QDBusMessage& message);
  CAnalyzerAutomation* OwnAnalyzer(const QString& client);
  void Destroy(CAutomationObject* object);
  void WatchClient(const QString& client);
  // Drops the clients that left the bus, or all of them when the bus went,
  // while calls ran.
  void DropWhatLeftDuringCalls();

  AutomationHost& host_;
  QDBusConnection connection_;
  CallerPolicy policy_;
  QStringList serviceNames_;
  std::map<QString, std::unique_ptr<CAutomationObject>> objects_;
  std::map<QString, CAnalyzerAutomation*> ownAnalyzers_;  // connection -> its /Analyzer
  std::map<platform::Document*, CTraceAutomation*> traces_;
  // The clients dropped (left the bus, or lost with it).
  std::set<QString> dropped_;
  std::map<QString, std::uint32_t> uids_;  // callers already checked
  std::map<std::string, int> nextNumber_;
  std::vector<PendingCall> pending_;
  QDBusServiceWatcher* watcher_ = nullptr;
  int analyzerCount_ = 0;
  int callsRunning_ = 0;
  std::vector<QString> leftDuringCall_;
  bool busLostDuringCall_ = false;
  bool savedUserControl_ = true;
};
