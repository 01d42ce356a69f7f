/*
 * Takes the D-Bus method calls for the whole tree below "/" through one virtual object and keeps
 * the automation objects they act on. A call passes the caller check in handleMessage, then
 * Dispatch finds its object and method and compares the argument signature; reference, class and
 * subscription calls are handled there, the others go to the object's Invoke. An object stays in
 * objects_ until a release or a departed client leaves it with neither client nor internal
 * references. Clients that leave the bus lose their references, but while calls run this waits for
 * the outermost one to end. Calls that cannot answer at once wait in pending_ for their recording
 * or are dispatched again from a timer.
 */
#include "automation/CAutomationServer.h"

#include <pwd.h>
#include <unistd.h>

#include <string_view>

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QTimer>

#include "automation/AutomationHost.h"
#include "automation/AutomationInterfaces.h"
#include "automation/AutomationObjects.h"
#include "documents/CAnalyzerDoc.h"
#include "platform/core/Profile.h"

using automation::AutoResult;

namespace {

// Set by the constructor for Instance(). The destructor clears it only while it still points to
// the server being destroyed.
CAutomationServer* g_server = nullptr;

const char kEventsInterface[] = "ZEDA._IAnalyzerEvents";
const char kDefaultSourceId[] = "{0D48A921-9405-11D4-B0B7-0020188D8241}";
// How soon a call held back by a closing document runs again.
constexpr int kDispatchAgainMs = 10;

// Gives an empty string when the user is unknown, the lookup fails or the entry does not fit the
// buffer, and Allows takes that as a refusal. The name points into the local buffer, so it has to
// be copied into the returned string.
std::string LoginOf(std::uint32_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

// An output of the type the signature names ("n", "ay", ...), from what the
// method set (or 0 when it set nothing).
QVariant OutputOf(std::string_view type, const QVariant& value) {
  // QtDBus marshals by the type held in the variant, so an int meant for an "n" output must become
  // a short or the reply would not match the announced signature.
  if (type == "b") return QVariant::fromValue<bool>(value.toBool());
  if (type == "n") return QVariant::fromValue<short>(static_cast<short>(value.toInt()));
  if (type == "i") return QVariant::fromValue<int>(value.toInt());
  if (type == "u") return QVariant::fromValue<uint>(value.toUInt());
  if (type == "s") return QVariant::fromValue<QString>(value.toString());
  if (type == "o") {
    // D-Bus has no empty object path, so "/" stands for "no object", as it does in the
    // OnTraceCreated event.
    return value.canConvert<QDBusObjectPath>() && !value.value<QDBusObjectPath>().path().isEmpty()
               ? value
               : QVariant::fromValue(QDBusObjectPath("/"));
  }
  if (type == "ay") return QVariant::fromValue<QByteArray>(value.toByteArray());
  // An invalid variant cannot be marshalled, so an unset list goes out as an empty one.
  if (type == "au") return value.isValid() ? value : QVariant::fromValue(QList<uint>());
  return value;
}

}  // namespace

// Pairs each type of the signature with the value of the same position: "say" splits into "s" with
// value 0 and "ay" with value 1, so i counts types, not letters. Missing values become the default
// of their type and surplus ones are dropped. The split knows one-letter types and arrays of them,
// not structures or nested arrays.
QVariantList automation::OutputsOf(const char* signature, const QVariantList& values) {
  QVariantList out;
  int i = 0;
  for (const char* p = signature; *p != '\0'; ++i) {
    const std::size_t length = *p == 'a' && p[1] != '\0' ? 2 : 1;
    out << OutputOf(std::string_view(p, length), values.value(i));
    p += length;
  }
  return out;
}

// The program's own user passes whatever the remote settings say. Anyone else needs both the
// switch and a login name in the list, compared exactly and with case.
bool CallerPolicy::Allows(std::uint32_t uid) const {
  if (uid == ownUid) return true;
  if (!remoteEnabled) return false;
  const std::string login = LoginOf(uid);
  return !login.empty() && allowedUsers.count(login) != 0;
}

// Reads the policy from the user's profile; without an "Enabled" entry, remote access is off.
CallerPolicy CallerPolicy::FromSettings() {
  CallerPolicy policy;
  policy.ownUid = static_cast<std::uint32_t>(getuid());
  platform::Profile& profile = platform::Profile::User();
  policy.remoteEnabled = profile.GetInt("RemoteAccess", "Enabled", 0) != 0;
  const std::string users = profile.GetString("RemoteAccess", "AllowedUsers", "");
  std::string current;
  // The added comma ends the last name, so nothing is left over after the loop. "a1, b2" gives
  // "a1" at the comma, nothing at the blank because current is empty by then, and "b2" at the
  // added comma.
  for (char c : users + ",") {
    if (c == ',' || c == ' ' || c == ';') {
      if (!current.empty()) policy.allowedUsers.insert(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return policy;
}

CAutomationServer::CAutomationServer(AutomationHost& host, QDBusConnection connection, QObject* parent)
    : QDBusVirtualObject(parent), host_(host), connection_(std::move(connection)) {
  g_server = this;
  policy_.ownUid = static_cast<std::uint32_t>(getuid());
  watcher_ = new QDBusServiceWatcher(this);
  watcher_->setConnection(connection_);
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
    // AddRef trusts a watched name to be present. With the watch removed, an AddRef later in a
    // running call asks the bus again and finds the client gone.
    watcher_->removeWatchedService(name);
    if (callsRunning_ > 0) {
      leftDuringCall_.push_back(name);  // dropped when no call runs any more
      return;
    }
    DropClient(name);
  });
  // When the bus itself goes, every client has gone with it.
  auto* busCheck = new QTimer(this);
  // The watcher reports single names, not the loss of the connection itself, so that is polled
  // once a second. After the first loss the timer stops, and the clients are dropped here or, if a
  // call is running, at its end.
  connect(busCheck, &QTimer::timeout, this, [this, busCheck] {
    if (connection_.isConnected()) return;
    busCheck->stop();
    busLostDuringCall_ = callsRunning_ > 0;
    if (!busLostDuringCall_) DropAllClients();
  });
  busCheck->start(1000);
}

void CAutomationServer::DropWhatLeftDuringCalls() {
  // A client (or the whole bus) that went while a call ran events lost its
  // references only now: the objects under that call had to outlive it.
  std::vector<QString> left;
  // Swapped out first, so the member is empty and can take new names while these clients are
  // dropped.
  left.swap(leftDuringCall_);
  for (const QString& client : left) DropClient(client);
  if (busLostDuringCall_) {
    busLostDuringCall_ = false;
    DropAllClients();
  }
}

// A client may be known only by its uid, by a waiting call or by a reference, so all three places
// are searched. The names are gathered before the first drop because DropClient changes these same
// containers.
void CAutomationServer::DropAllClients() {
  std::set<QString> clients;
  for (const auto& [path, object] : objects_) {
    for (const auto& [client, count] : object->clientRefs) clients.insert(client);
  }
  for (const auto& [client, uid] : uids_) clients.insert(client);
  for (const PendingCall& p : pending_) clients.insert(p.message.service());
  for (const QString& client : clients) DropClient(client);
}

CAutomationServer::~CAutomationServer() {
  // Waiting MakeRecording calls hear that the program goes.
  AnswerPendingOnQuit();
  connection_.unregisterObject("/", QDBusConnection::UnregisterTree);
  for (const QString& name : serviceNames_) connection_.unregisterService(name);
  // Objects go in any order; nobody calls them any more, so their traces
  // are no longer held. A document closed with the program (Close of the
  // main window, Terminate) may be gone before its frames' destroyed
  // signals forgot it: only documents still open are touched.
  for (const auto& [document, trace] : traces_) {
    if (trace->Document() != nullptr && host_.IsOpenDocument(trace->Document())) trace->Document()->SetEmbedded(false);
  }
  // Both maps hold plain pointers to objects that objects_ owns, so they are emptied before the
  // objects go.
  traces_.clear();
  ownAnalyzers_.clear();
  // These objects do not pass through Destroy, so the module lock each one took in Add is given
  // back here, one for each entry.
  for (std::size_t i = 0; i < objects_.size(); ++i) host_.UnlockModule();
  objects_.clear();
  if (g_server == this) g_server = nullptr;
}

CAutomationServer* CAutomationServer::Instance() { return g_server; }

// The object tree is registered before the name, so a client that sees the name appear already
// finds the objects. If the name is taken, the tree is unregistered again and a failed start
// leaves nothing behind. With an empty name the server is reachable only by the connection's
// unique name. The error pointer may be null.
bool CAutomationServer::Start(const QString& serviceName, std::string* error) {
  if (!connection_.isConnected()) {
    if (error != nullptr) *error = "No session bus: " + connection_.lastError().message().toStdString();
    return false;
  }
  if (!connection_.registerVirtualObject("/", this, QDBusConnection::SubPath)) {
    if (error != nullptr) *error = "The object paths are taken";
    return false;
  }
  if (!serviceName.isEmpty() && !connection_.registerService(serviceName)) {
    if (error != nullptr) *error = "The bus name " + serviceName.toStdString() + " is taken";
    connection_.unregisterObject("/", QDBusConnection::UnregisterTree);
    return false;
  }
  if (!serviceName.isEmpty()) serviceNames_ << serviceName;
  return true;
}

// A name this server already holds counts as success and is not listed twice.
bool CAutomationServer::AddServiceName(const QString& name, std::string* error) {
  if (serviceNames_.contains(name)) return true;
  if (!connection_.isConnected() || !connection_.registerService(name)) {
    if (error != nullptr) *error = "The bus name " + name.toStdString() + " is taken";
    return false;
  }
  serviceNames_ << name;
  return true;
}

// Only the names go; the object tree stays registered, so clients that use the connection's unique
// name can still call.
void CAutomationServer::ReleaseServiceName() {
  for (const QString& name : serviceNames_) connection_.unregisterService(name);
  serviceNames_.clear();
}

QString CAutomationServer::introspect(const QString& path) const {
  // The object's own interfaces; the tree's nodes below "/".
  QString xml;
  QString mainInterface;
  // A client's analyzer is made by its first call, so "/Analyzer" is described even when no such
  // object exists yet. An object found at the path replaces this with its own interface.
  if (path == "/Analyzer" || path.startsWith("/Analyzer/")) mainInterface = "ZEDA.IAnalyzer";
  if (CAutomationObject* object = Find(path)) mainInterface = object->Interface();
  if (!mainInterface.isEmpty()) {
    xml += QString::fromStdString(automation::InterfaceXml(automation::InterfacesOf(mainInterface.toStdString())));
  }
  // A child is the first path part after the prefix. With "/Trace/1" and "/Trace/2" present, "/"
  // lists "Trace" once and "/Trace" lists "1" and "2". The root is a special case because
  // appending a slash to it would give "//", which no path starts with.
  const QString prefix = path == "/" ? QString("/") : path + "/";
  QStringList children;
  if (path == "/") children << "Analyzer";
  for (const auto& [objectPath, object] : objects_) {
    if (!objectPath.startsWith(prefix)) continue;
    const QString child = objectPath.mid(prefix.size()).section('/', 0, 0);
    if (!child.isEmpty() && !children.contains(child)) children << child;
  }
  for (const QString& child : children) xml += "  <node name=\"" + child + "\"/>\n";
  return xml;
}

// Returning true tells QtDBus that the message has been dealt with, including when it was refused.
// The caller check comes first, so introspection and ping are subject to it too.
bool CAutomationServer::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  if (!CheckCaller(message)) {
    ReplyError(message, automation::Fail(automation::kE_ACCESSDENIED, "Access denied"));
    return true;
  }
  if (message.interface() == "org.freedesktop.DBus.Introspectable" && message.member() == "Introspect") {
    const QString xml = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
                        "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
                        "    <method name=\"Introspect\">\n      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
                        "    </method>\n  </interface>\n" + introspect(message.path()) + "</node>\n";
    Reply(message, {xml});
    return true;
  }
  if (message.interface() == "org.freedesktop.DBus.Peer") {
    Reply(message, {});
    return true;
  }
  // A method may run events and so let further calls in, which makes this a depth. If it goes 1,
  // 2, 1, 0, clients that left meanwhile are dropped only at 0, when no call can still be using
  // their objects.
  ++callsRunning_;
  Dispatch(message);
  if (--callsRunning_ == 0) DropWhatLeftDuringCalls();
  return true;
}

// The bus is asked for the uid once per sender; the answer is kept until DropClient erases it,
// which is why the sender is watched from here on. A uid the bus cannot give means refusal. The
// policy itself is applied anew on each call.
bool CAutomationServer::CheckCaller(const QDBusMessage& message) {
  const QString sender = message.service();
  auto known = uids_.find(sender);
  if (known == uids_.end()) {
    QDBusReply<uint> uid = connection_.interface()->serviceUid(sender);
    if (!uid.isValid()) return false;
    known = uids_.emplace(sender, uid.value()).first;
    WatchClient(sender);
  }
  return policy_.Allows(known->second);
}

void CAutomationServer::WatchClient(const QString& client) {
  if (!watcher_->watchedServices().contains(client)) watcher_->addWatchedService(client);
}

// Clients all call the same path "/Analyzer", yet each gets an analyzer of its own, stored under a
// numbered path such as "/Analyzer/1". The event path is set back to "/Analyzer" so that signals
// come from the path the client knows. Once the client has released it and nothing else holds it,
// Destroy removes the entry and the next call makes a new one.
CAnalyzerAutomation* CAutomationServer::OwnAnalyzer(const QString& client) {
  auto it = ownAnalyzers_.find(client);
  if (it != ownAnalyzers_.end()) return it->second;
  auto* analyzer = new CAnalyzerAutomation(*this, NewPath("/Analyzer"));
  analyzer->eventPath = "/Analyzer";
  Add(analyzer);
  AddRef(analyzer, client);
  ownAnalyzers_[client] = analyzer;
  return analyzer;
}

void CAutomationServer::Dispatch(const QDBusMessage& message) {
  const QString path = message.path();
  const QString caller = message.service();
  CAutomationObject* object = path == "/Analyzer" ? OwnAnalyzer(caller) : Find(path);
  if (object == nullptr) {
    connection_.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownObject",
                                              "No such object: " + path));
    return;
  }
  // The interface of the method (any of the object's when none is named).
  const std::string member = message.member().toStdString();
  const automation::InterfaceSpec* spec = nullptr;
  const automation::MethodSpec* method = nullptr;
  // When the message names no interface, the first one in the table order that has the method is
  // taken.
  for (const automation::InterfaceSpec* candidate : automation::InterfacesOf(object->Interface().toStdString())) {
    if (candidate->isSignals) continue;
    if (!message.interface().isEmpty() && message.interface().toStdString() != candidate->name) continue;
    if (const automation::MethodSpec* m = automation::FindMethod(*candidate, member)) {
      spec = candidate;
      method = m;
      break;
    }
  }
  if (method == nullptr) {
    connection_.send(message.createErrorReply(QDBusError::UnknownMethod,
                                              "No method " + message.member() + " on " + message.interface()));
    return;
  }
  // The signature must match exactly, with no conversion: a call with "s" where the table says "i"
  // is refused. The object's Invoke can therefore read its arguments by position.
  if (message.signature() != QLatin1String(method->in)) {
    connection_.send(message.createErrorReply(QDBusError::InvalidArgs,
                                              "Arguments of " + message.member() + " are (" +
                                                  QLatin1String(method->in) + ")"));
    return;
  }
  AutomationCall call;
  call.message = message;
  call.caller = caller;
  const std::string interfaceName = spec->name;
  auto* analyzer = dynamic_cast<CAnalyzerAutomation*>(object);

  if (interfaceName == "ZEDA.IUnknown") {
    if (member == "AddRef") {
      AddRef(object, caller);
      call.Set(0, static_cast<uint>(object->RefCount()));
    } else {
      // A client can give back only references counted under its own name, so it cannot use up
      // those of another client or of work under way.
      auto held = object->clientRefs.find(caller);
      if (held == object->clientRefs.end() || held->second <= 0) {
        call.result = automation::Fail(automation::kE_FAIL, "The caller holds no reference on this object");
      } else {
        // The count is worked out and sent before the release, because Release may destroy the
        // object. With two client references and one internal, the reply says 2. The return keeps
        // the common reply below from answering a second time.
        const int left = object->RefCount() - 1;
        call.Set(0, static_cast<uint>(left));
        Reply(message, {QVariant::fromValue<uint>(static_cast<uint>(left))});
        Release(object, caller);
        return;
      }
    }
  } else if (interfaceName == "ZEDA.IProvideClassInfo") {
    if (call.Int(0) == 1) {
      call.Set(0, QString(kDefaultSourceId));
    } else {
      call.result = automation::Fail(automation::kE_FAIL);
    }
  } else if (interfaceName == "ZEDA.IClassFactory") {
    // Unlike a call on "/Analyzer", each call here makes a separate analyzer, which also sends its
    // events from its own numbered path.
    auto* made = new CAnalyzerAutomation(*this, NewPath("/Analyzer"));
    Add(made);
    call.Set(0, QVariant::fromValue(HandOut(made, caller)));
  } else if (interfaceName == "ZEDA.IConnectionPoint" && analyzer != nullptr) {
    if (member == "Advise") {
      call.Set(0, analyzer->Advise(caller));
    } else if (member == "Unadvise") {
      // The cookie works only for the client that subscribed with it; a cookie of 0, a freed one
      // or another client's ends in the error.
      if (!analyzer->Unadvise(call.message.arguments().value(0).toUInt(), caller)) {
        call.result = automation::Fail(0x80040200);  // CONNECT_E_NOCONNECTION
      }
    } else {
      QList<uint> cookies;
      for (std::uint32_t c : analyzer->Connections()) cookies << c;
      call.Set(0, QVariant::fromValue(cookies));
    }
  } else {
    // The object's own interface, in the common call frame. The object
    // outlives its own call: a call that comes in while this one runs
    // events may release the caller's last reference on it.
    AddInternal(object);
    RunInCallFrame([&] { object->Invoke(message.member(), call); });
    ReleaseInternal(object);  // may destroy it; only the call is used below
  }
  // The answer of a delayed call goes out later, for example from FinishMakeRecording or a
  // repeated dispatch; replying here as well would answer it twice.
  if (call.delayed) return;
  if (!call.result.Ok()) {
    ReplyError(message, call.result);
    return;
  }
  Reply(message, automation::OutputsOf(method->out, call.outputs));
}

// Switches user control off and marks a call as active while the work runs. The previous user
// control value is saved rather than assumed, so a frame run inside another one hands back what
// the outer one had set.
void CAutomationServer::RunInCallFrame(const std::function<void()>& work) {
  const bool savedUserControl = host_.GetUserControl();
  host_.SetUserControl(false);
  host_.SetCallActive(true);
  host_.ActivateMainWindow();
  work();
  host_.SetCallActive(false);
  host_.SetUserControl(savedUserControl);
}

void CAutomationServer::Reply(const QDBusMessage& call, const QVariantList& outputs) {
  connection_.send(call.createReply(outputs));
}

void CAutomationServer::ReplyError(const QDBusMessage& call, const AutoResult& result) {
  connection_.send(call.createErrorReply(QString::fromStdString(automation::ErrorName(result.code)),
                                         QString::fromStdString(result.text)));
}

// Each base counts upwards and numbers are not used again, so a path kept by a client after its
// object has gone finds nothing instead of a newer object.
QString CAutomationServer::NewPath(const char* base) {
  const int n = ++nextNumber_[base];
  return QString("%1/%2").arg(base).arg(n);
}

// Takes ownership. The object starts without references and is not destroyed for that until some
// release checks the count, so whoever adds it has to follow with AddRef, HandOut or AddInternal.
// The module lock is given back in Destroy or in the destructor.
void CAutomationServer::Add(CAutomationObject* object) {
  objects_[object->Path()].reset(object);
  host_.LockModule();
}

CAutomationObject* CAutomationServer::Find(const QString& path) const {
  auto it = objects_.find(path);
  return it != objects_.end() ? it->second.get() : nullptr;
}

// Returns false when the client got no reference; the object is then unchanged, and the caller
// decides whether it may stay.
bool CAutomationServer::AddRef(CAutomationObject* object, const QString& client) {
  // A client dropped meanwhile (it left the bus, or the bus went, while a
  // call that answers later ran) gets no reference.
  if (dropped_.count(client) != 0) return false;
  if (!watcher_->watchedServices().contains(client)) {
    // Watch first, then look: a client leaving between the two is still
    // reported by the watcher.
    watcher_->addWatchedService(client);
    const QDBusReply<bool> there = connection_.interface()->isServiceRegistered(client);
    // A bus that does not answer is treated like a client that has left.
    if (!there.isValid() || !there.value()) {
      watcher_->removeWatchedService(client);
      return false;
    }
  }
  ++object->clientRefs[client];
  return true;
}

// An entry that reaches zero is erased, so clientRefs lists only clients that still hold
// something. The object may be gone on return.
void CAutomationServer::Release(CAutomationObject* object, const QString& client) {
  auto it = object->clientRefs.find(client);
  if (it == object->clientRefs.end()) return;
  if (--it->second <= 0) object->clientRefs.erase(it);
  if (object->RefCount() <= 0) Destroy(object);
}

// The path is copied first because the object may be destroyed on the next line, which happens
// when the client has left and nobody else holds it. The returned path then names no object.
QDBusObjectPath CAutomationServer::HandOut(CAutomationObject* object, const QString& client) {
  QDBusObjectPath path(object->Path());
  if (!AddRef(object, client) && object->RefCount() <= 0) Destroy(object);
  return path;
}

// Internal references belong to work under way, such as a running Invoke, a waiting call or an
// event being sent, and keep the object alive even if every client releases it. Each one needs its
// ReleaseInternal, after which the pointer must not be used.
void CAutomationServer::AddInternal(CAutomationObject* object) { ++object->internalRefs; }

void CAutomationServer::ReleaseInternal(CAutomationObject* object) {
  --object->internalRefs;
  if (object->RefCount() <= 0) Destroy(object);
}

void CAutomationServer::Destroy(CAutomationObject* object) {
  auto it = objects_.find(object->Path());
  if (it == objects_.end() || it->second.get() != object) return;
  // Out of the map first, so that what Final releases cannot come back here.
  std::unique_ptr<CAutomationObject> owned = std::move(it->second);
  objects_.erase(it);
  // Without this, the client's next call on "/Analyzer" would be led to the destroyed object.
  for (auto own = ownAnalyzers_.begin(); own != ownAnalyzers_.end();) {
    own = own->second == object ? ownAnalyzers_.erase(own) : std::next(own);
  }
  owned->Final();
  owned.reset();
  host_.UnlockModule();
}

// Removes what the server keeps for a client: its uid, its waiting calls, which get no answer, its
// subscriptions and its references. It is marked as dropped before anything is released, so work
// still finishing for it can no longer gain a reference.
void CAutomationServer::DropClient(const QString& client) {
  uids_.erase(client);
  // A bus never gives a unique name twice.
  dropped_.insert(client);
  std::erase_if(pending_, [&](const PendingCall& p) {
    if (p.message.service() != client) return false;
    ReleaseInternal(p.analyzer);
    return true;
  });
  // Destroying an object changes objects_, so the loops run over a copy of the paths and look each
  // one up again; an object that went in the meantime is skipped.
  std::vector<QString> paths;
  for (const auto& [path, object] : objects_) paths.push_back(path);
  for (const QString& path : paths) {
    // An analyzer that another client holds lives on, so the subscription has to be taken out
    // explicitly. The cookies of other subscribers stay valid.
    if (auto* analyzer = dynamic_cast<CAnalyzerAutomation*>(Find(path))) analyzer->DropSubscriber(client);
  }
  for (const QString& path : paths) {
    CAutomationObject* object = Find(path);
    if (object == nullptr) continue;
    // One erase removes all the client's references to the object, however many it had counted.
    // Objects it did not hold are left alone.
    if (object->clientRefs.erase(client) != 0 && object->RefCount() <= 0) Destroy(object);
  }
  ownAnalyzers_.erase(client);
}

// A document has at most one trace object, so clients that open the same file share it, and the
// analyzer passed in matters only when the object is made. A new object has no references yet: the
// caller must hand it out or hold it internally.
CTraceAutomation* CAutomationServer::TraceObjectFor(platform::Document* document, CAnalyzerAutomation& analyzer) {
  auto it = traces_.find(document);
  if (it != traces_.end()) return it->second;
  auto* trace = new CTraceAutomation(*this, NewPath("/Trace"), dynamic_cast<CAnalyzerDoc*>(document), analyzer);
  Add(trace);
  traces_[document] = trace;
  // While the object lives, the user is asked before closing the trace.
  if (trace->Document() != nullptr) trace->Document()->SetEmbedded(true);
  trace->WatchFrames();
  host_.ActivateMainWindow();
  return trace;
}

// Cuts the link to a document that is going away. The trace object itself stays for the clients
// that hold it, while a later document at the same address gets a new one. An unknown document is
// ignored.
void CAutomationServer::ForgetTraceDocument(platform::Document* document) {
  auto it = traces_.find(document);
  if (it == traces_.end()) return;
  it->second->DocumentGone();
  traces_.erase(it);
}

// The first analyzer saves the user control setting and switches it on; further ones only raise
// the count. AnalyzerDestroyed, called from Final, restores the saved value when the count is back
// at 0.
void CAutomationServer::AnalyzerCreated() {
  if (analyzerCount_ == 0) {
    savedUserControl_ = host_.GetUserControl();
    host_.SetUserControl(true);
  }
  host_.ActivateMainWindow();
  ++analyzerCount_;
}

void CAutomationServer::AnalyzerDestroyed() {
  if (--analyzerCount_ == 0) host_.SetUserControl(savedUserControl_);
}

// Has to be called after the recording has started, because the serial read here is what
// OnRecordingDone matches. The internal reference keeps the analyzer alive until its answer is
// sent, even if the client releases it meanwhile.
void CAutomationServer::AddPending(const QDBusMessage& message, CAnalyzerAutomation* analyzer) {
  message.setDelayedReply(true);
  AddInternal(analyzer);
  pending_.push_back(PendingCall{message, analyzer, host_.RecordingSerial()});
}

// The message takes the whole way through handleMessage again, caller check and object lookup
// included, so an object released meanwhile leads to the unknown object error. If the obstacle is
// still there, the method asks for another round. The server is the timer's context, so nothing
// fires after its destruction.
void CAutomationServer::DispatchAgainLater(const QDBusMessage& message) {
  message.setDelayedReply(true);
  QTimer::singleShot(kDispatchAgainMs, this, [this, message] { handleMessage(message, connection_); });
}

void CAutomationServer::OnRecordingDone(platform::Document* document, int serial) {
  // Each waiting call takes the first document of its own recording.
  std::vector<PendingCall> done;
  // Matching calls leave pending_ before any is answered. With waiting serials 4, 5 and 5, the end
  // of recording 5 answers two calls and the first keeps waiting.
  std::erase_if(pending_, [&](const PendingCall& p) {
    if (p.serial != serial) return false;
    done.push_back(p);
    return true;
  });
  for (PendingCall& p : done) {
    p.analyzer->FinishMakeRecording(p.message, document, false);
    // Released only after the answer, since this may destroy the analyzer.
    ReleaseInternal(p.analyzer);
  }
}

// The list is emptied first, then each call gets the error that the program is closing and its
// analyzer loses the reference from AddPending.
void CAutomationServer::AnswerPendingOnQuit() {
  std::vector<PendingCall> waiting;
  waiting.swap(pending_);
  for (PendingCall& p : waiting) {
    p.analyzer->FinishMakeRecording(p.message, nullptr, true);
    ReleaseInternal(p.analyzer);
  }
}

// The signal is addressed to one subscriber instead of being broadcast, so an event that carries a
// counted reference reaches just the client it was counted for.
void CAutomationServer::SendEvent(const QString& path, const QString& subscriber, const QString& name,
                                  const QVariantList& args) {
  QDBusMessage signal = QDBusMessage::createTargetedSignal(subscriber, path, kEventsInterface, name);
  signal.setArguments(args);
  connection_.send(signal);
}
