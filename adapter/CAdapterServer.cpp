/*
 * Receives every method call for the adapter's object tree, checks the caller's uid and passes the
 * call to that client's CAdapterObject. A client gets at most one object of each kind: own_ maps
 * client and kind to a numbered path, and objects_ maps the path to the object it owns. The server
 * also keeps what the objects share, namely the event connections counted by source and the buses
 * of other hosts. Each object made or destroyed goes through CountChanged, which drives the idle
 * timer and in the end quits the program.
 */
#include "adapter/CAdapterServer.h"

#include <chrono>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QTimer>

#include "adapter/CAdapterObject.h"
#include "automation/AutomationInterfaces.h"

namespace {

// A steady clock does not jump when the system time is set, which would cut short or stretch the
// quiet interval.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Kept in step by hand with the names and signatures that Dispatch compares; a method added to one
// must be added to the other.
const char kIntrospection[] =
    "  <interface name=\"ZEDA.IAdapter\">\n"
    "    <method name=\"CreateObject\">\n"
    "      <arg name=\"class_id\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"host_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"service\" type=\"s\" direction=\"out\"/>\n"
    "      <arg name=\"path\" type=\"o\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"Attach\">\n"
    "      <arg name=\"service\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"path\" type=\"o\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"Detach\"/>\n"
    "    <method name=\"IsValidObject\">\n"
    "      <arg name=\"service\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"path\" type=\"o\" direction=\"in\"/>\n"
    "      <arg name=\"valid\" type=\"b\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"ZEDA.IConnectionPoint\">\n"
    "    <method name=\"Advise\"><arg name=\"cookie\" type=\"u\" direction=\"out\"/></method>\n"
    "    <method name=\"Unadvise\"><arg name=\"cookie\" type=\"u\" direction=\"in\"/></method>\n"
    "    <method name=\"EnumConnections\"><arg name=\"cookies\" type=\"au\" direction=\"out\"/></method>\n"
    "  </interface>\n"
    "  <interface name=\"ZEDA.IProvideClassInfo\">\n"
    "    <method name=\"GetGUID\">\n"
    "      <arg name=\"kind\" type=\"i\" direction=\"in\"/>\n"
    "      <arg name=\"guid\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"ZEDA.IUnknown\">\n"
    "    <method name=\"Release\"><arg name=\"count\" type=\"u\" direction=\"out\"/></method>\n"
    "  </interface>\n";

// The events an adapter of the kind relays to its clients: the analyzer's
// as its automation server shows them; the script engine's (a string, the
// script's result and a tag are 32-bit integers, the event body a variant).
std::string EventInterfaceXml(adapter::AdapterKind kind) {
  // Built on the first call and kept, so the pointer taken to it below stays good.
  static const automation::InterfaceSpec scriptEngineEvents{
      adapter::kVScriptEngineEvents,
      {{"OnVScriptReportUpdated", "si", "", 1}, {"OnVScriptFinished", "sii", "", 2}, {"OnNotifyClient", "ivi", "", 3}},
      true};
  const automation::InterfaceSpec* events = kind == adapter::AdapterKind::Analyzer
                                                ? automation::FindInterface(adapter::kAnalyzerEvents)
                                                : &scriptEngineEvents;
  return automation::InterfaceXml({events});
}

}  // namespace

#include <unistd.h>

// Sets defaults that work without settings: only the own user may call. The parameter has been
// moved from, so the body must use connection_.
CAdapterServer::CAdapterServer(QDBusConnection connection, QObject* parent)
    : QDBusVirtualObject(parent), connection_(std::move(connection)), clock_(SteadyMs) {
  policy_.ownUid = static_cast<std::uint32_t>(getuid());
  // The same default as in BridgeSetting; the two have to be changed together.
  bridgeSetting_ = "ssh -xT -- %h systemd-stdio-bridge --user";
  quit_ = [] { QCoreApplication::quit(); };
  watcher_ = new QDBusServiceWatcher(this);
  watcher_->setConnection(connection_);
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  // A client that leaves the bus cannot send Release, so this signal is what frees its objects,
  // subscriptions and cached uid.
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
    watcher_->removeWatchedService(name);
    DropClient(name);
  });
  idleTimer_ = new QTimer(this);
  idleTimer_->setSingleShot(true);
  connect(idleTimer_, &QTimer::timeout, this, &CAdapterServer::CheckIdle);
}

CAdapterServer::~CAdapterServer() {
  // The objects go first: their destructors detach, which still needs the bus, the table of event
  // connections and the remote connections closed below.
  objects_.clear();
  connection_.unregisterObject("/", QDBusConnection::UnregisterTree);
  for (const QString& service : services_) connection_.unregisterService(service);
  for (const auto& [host, name] : remotes_) QDBusConnection::disconnectFromBus(name);
}

bool CAdapterServer::Start(std::string* error) {
  if (!connection_.isConnected()) {
    if (error != nullptr) *error = "No session bus: " + connection_.lastError().message().toStdString();
    return false;
  }
  // With SubPath this one handler serves every path below "/", so numbered objects need no
  // registration of their own. It is registered before the names, so that a call arriving as soon
  // as a name is owned finds it.
  if (!connection_.registerVirtualObject("/", this, QDBusConnection::SubPath)) {
    if (error != nullptr) *error = "The object paths are taken";
    return false;
  }
  for (const char* name : {adapter::kAnalyzerAdapterService, adapter::kVSEngineAdapterService}) {
    // One name is enough to serve; a name already taken is just left out of services_, and only
    // losing both makes Start fail.
    if (connection_.registerService(name)) services_ << name;
  }
  if (services_.isEmpty()) {
    if (error != nullptr) *error = "The bus names of the adapter are taken";
    connection_.unregisterObject("/", QDBusConnection::UnregisterTree);
    return false;
  }
  return true;
}

CAdapterObject* CAdapterServer::Find(const QString& client, adapter::AdapterKind kind) const {
  // Goes through the path, so an own_ entry whose object has left objects_ gives null and not a
  // dangling pointer.
  auto it = own_.find({client, kind});
  return it != own_.end() ? FindPath(it->second) : nullptr;
}

CAdapterObject* CAdapterServer::FindPath(const QString& path) const {
  auto it = objects_.find(path);
  return it != objects_.end() ? it->second.get() : nullptr;
}

QString CAdapterServer::introspect(const QString& path) const {
  std::optional<adapter::AdapterKind> kind;
  if (path == adapter::kAnalyzerAdapterPath) {
    kind = adapter::AdapterKind::Analyzer;
  } else if (path == adapter::kVSEngineAdapterPath) {
    kind = adapter::AdapterKind::VSEngine;
  } else if (const CAdapterObject* object = FindPath(path)) {
    kind = object->Kind();
  }
  // The plain path is described even before the caller has an object there. A path that is neither
  // known nor "/" gives an empty text, which handleMessage wraps in an empty node.
  if (kind) return kIntrospection + QString::fromStdString(EventInterfaceXml(*kind));
  if (path == "/") return "  <node name=\"AnalyzerAdapter\"/>\n  <node name=\"VSEngineAdapter\"/>\n";
  return {};
}

bool CAdapterServer::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  // False leaves the message to Qt; whatever passes this test is answered here and returns true.
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  // The check stands before everything else, so a refused caller cannot even introspect or learn
  // which paths exist.
  if (!CheckCaller(message)) {
    ReplyError(message, adapter::kE_ACCESSDENIED, "Access denied");
    return true;
  }
  if (message.interface() == "org.freedesktop.DBus.Introspectable" && message.member() == "Introspect") {
    const QString xml = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n" +
                        introspect(message.path()) + "</node>\n";
    connection_.send(message.createReply(xml));
    return true;
  }
  if (message.interface() == "org.freedesktop.DBus.Peer") {
    connection_.send(message.createReply());
    return true;
  }
  if (message.path() == adapter::kAnalyzerAdapterPath) {
    Dispatch(message, nullptr, adapter::AdapterKind::Analyzer);
  } else if (message.path() == adapter::kVSEngineAdapterPath) {
    Dispatch(message, nullptr, adapter::AdapterKind::VSEngine);
  } else if (CAdapterObject* object = FindPath(message.path())) {
    Dispatch(message, object, object->Kind());
  } else {
    connection_.send(
        message.createErrorReply("org.freedesktop.DBus.Error.UnknownObject", "No such object: " + message.path()));
  }
  return true;
}

bool CAdapterServer::CheckCaller(const QDBusMessage& message) {
  const QString sender = message.service();
  auto known = uids_.find(sender);
  // The uid is asked of the bus once for each sender, as it cannot change while the unique name
  // lives. The answer of the policy is not cached.
  if (known == uids_.end()) {
    QDBusReply<uint> uid = connection_.interface()->serviceUid(sender);
    if (!uid.isValid()) return false;
    known = uids_.emplace(sender, uid.value()).first;
    // Refused callers are watched too, because their uid is cached as well and only DropClient
    // erases it.
    if (!watcher_->watchedServices().contains(sender)) watcher_->addWatchedService(sender);
  }
  return policy_.Allows(known->second);
}

CAdapterObject* CAdapterServer::OwnObject(const QString& client, adapter::AdapterKind kind) {
  if (CAdapterObject* found = Find(client, kind)) return found;
  const QString base = kind == adapter::AdapterKind::Analyzer ? adapter::kAnalyzerAdapterPath : adapter::kVSEngineAdapterPath;
  // One number counts for both kinds and only rises, so the path of a destroyed object does not
  // come back for a later one.
  const QString path = QString("%1/%2").arg(base).arg(++nextNumber_);
  auto& slot = objects_[path];
  slot = std::make_unique<CAdapterObject>(*this, kind, client, path);
  own_[{client, kind}] = path;
  // Called once the object is in the map, so the count is above zero and a running idle timer
  // stops.
  CountChanged();
  return slot.get();
}

void CAdapterServer::Destroy(const QString& client, adapter::AdapterKind kind) {
  auto own = own_.find({client, kind});
  if (own == own_.end()) return;
  auto it = objects_.find(own->second);
  own_.erase(own);
  if (it == objects_.end()) return;
  // Out of the map first, so that its detach cannot find it again.
  std::unique_ptr<CAdapterObject> owned = std::move(it->second);
  objects_.erase(it);
  // Done by hand and before CountChanged: the destructor detaches with blocking calls that may
  // take long, and the quiet interval should start after them. At the end of the scope it would
  // run too late.
  owned.reset();
  CountChanged();
}

void CAdapterServer::DropClient(const QString& client) {
  uids_.erase(client);
  // The client's own objects go first; the loop after it then empties the slots it held on other
  // clients' objects.
  for (adapter::AdapterKind kind : {adapter::AdapterKind::Analyzer, adapter::AdapterKind::VSEngine}) Destroy(client, kind);
  for (auto& [key, object] : objects_) object->DropSubscriber(client);
}

bool CAdapterServer::JoinEventConnection(const EventSourceKey& key, std::uint32_t& cookie) {
  auto it = eventConnections_.find(key);
  if (it == eventConnections_.end()) return false;
  // The pair holds the cookie and the number of adapter objects using it. One object adds the
  // entry with 1 and a second joins to make 2; the first to leave gets false, the last gets true
  // and must unadvise.
  ++it->second.second;
  cookie = it->second.first;
  return true;
}

void CAdapterServer::AddEventConnection(const EventSourceKey& key, std::uint32_t cookie) {
  eventConnections_[key] = {cookie, 1};
}

bool CAdapterServer::LeaveEventConnection(const EventSourceKey& key) {
  auto it = eventConnections_.find(key);
  // With no entry nobody shares the connection, so the caller is told to end it itself.
  if (it == eventConnections_.end()) return true;
  if (--it->second.second > 0) return false;
  eventConnections_.erase(it);
  return true;
}

void CAdapterServer::CountChanged() {
  idle_.CountChanged(static_cast<int>(objects_.size()), clock_());
  if (std::optional<std::int64_t> deadline = idle_.Deadline()) {
    // A deadline already past gives 0, which fires at the next turn of the event loop; a negative
    // interval is not allowed.
    idleTimer_->start(static_cast<int>(std::max<std::int64_t>(0, *deadline - clock_())));
  } else {
    idleTimer_->stop();
  }
}

void CAdapterServer::CheckIdle() {
  // Qt's default timers may fire some percent early, so the time is tested again. After 4900 of
  // 5000 ms the server does not end, and the branch below starts the timer for the remaining 100.
  if (idle_.ShouldEnd(clock_())) {
    idleTimer_->stop();
    // quitAsked_ lets the quit function run only once, even if the timer fires again before the
    // event loop ends.
    if (!quitAsked_ && quit_) {
      quitAsked_ = true;
      quit_();
    }
  } else if (std::optional<std::int64_t> deadline = idle_.Deadline()) {
    idleTimer_->start(static_cast<int>(std::max<std::int64_t>(0, *deadline - clock_())));
  }
}

std::uint32_t CAdapterServer::RemoteConnection(const QString& host, QString& connectionName) {
  // Tested before the host gets near a command line, so a malformed name starts no program.
  if (!adapter::IsValidHostName(host.toStdString())) return adapter::kE_INVALIDARG;
  auto it = remotes_.find(host);
  // The connection is reused for every object on that host, but only while it is alive; a dead one
  // is closed and replaced below.
  if (it != remotes_.end() && QDBusConnection(it->second).isConnected()) {
    connectionName = it->second;
    return 0;
  }
  if (it != remotes_.end()) QDBusConnection::disconnectFromBus(it->second);
  const std::string address = adapter::BridgeAddress(adapter::BridgeCommand(bridgeSetting_, host.toStdString()));
  // Happens when the bridge setting holds no words.
  if (address.empty()) return adapter::kRPC_S_SERVER_UNAVAILABLE;
  // Each attempt gets a new name, so an adapter object that still remembers a dead connection's
  // name does not land on its successor.
  const QString name = QString("adapter-remote-%1").arg(++remoteNumber_);
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
  if (!bus.isConnected()) {
    // A failed connection is not put into remotes_, so its name is given back here and the next
    // request tries again.
    QDBusConnection::disconnectFromBus(name);
    return adapter::kRPC_S_SERVER_UNAVAILABLE;
  }
  remotes_[host] = name;
  connectionName = name;
  return 0;
}

void CAdapterServer::SendEvent(const QDBusMessage& signal) {
  // A sender that has been set takes the place of the bus; the signal then does not go out on
  // connection_.
  if (eventSender_) {
    eventSender_(signal);
  } else {
    connection_.send(signal);
  }
}

void CAdapterServer::ReplyError(const QDBusMessage& call, std::uint32_t code, const QString& text) {
  connection_.send(call.createErrorReply(QString::fromStdString(adapter::ErrorName(code)), text));
}

void CAdapterServer::Dispatch(const QDBusMessage& message, CAdapterObject* target, adapter::AdapterKind kind) {
  const QString interface = message.interface();
  const QString member = message.member();
  const QString signature = message.signature();
  const QVariantList args = message.arguments();
  const QString caller = message.service();
  auto is = [&](const char* iface, const char* name, const char* sig) {
    // D-Bus lets a caller leave the interface out, so an empty one matches by member alone. The
    // signature must be equal, which is why the branches below can read their arguments without
    // checking types.
    return (interface.isEmpty() || interface == iface) && member == name && signature == sig;
  };
  auto reply = [&](const QVariantList& outputs) { connection_.send(message.createReply(outputs)); };
  auto answer = [&](const CAdapterObject::Result& r, const QVariantList& outputs) {
    // The name is tested first: an error passed on from a peer carries code 0, and by its code
    // alone it would be answered as a success.
    if (!r.errorName.isEmpty()) {
      connection_.send(message.createErrorReply(r.errorName, r.errorText));
    } else if (r.code != 0) {
      ReplyError(message, r.code, r.errorText);
    } else {
      reply(outputs);
    }
  };

  if (is("ZEDA.IUnknown", "Release", "")) {
    // A client lets go of its own object only; a Release sent to another
    // client's object leaves the caller's own object alone.
    CAdapterObject* own = Find(caller, kind);
    // On the plain path target is null and the caller's own object is meant. Release stands before
    // OwnObject below, which would otherwise make an object just to release it.
    if (own == nullptr || (target != nullptr && target != own)) {
      ReplyError(message, adapter::kE_FAIL, "The caller holds no reference on this object");
      return;
    }
    Destroy(caller, kind);
    // The type is spelled out because a plain 0 would travel as a signed integer and not fit the
    // declared "u".
    reply({QVariant::fromValue<uint>(0)});
    return;
  }
  if (is("ZEDA.IProvideClassInfo", "GetGUID", "i")) {
    if (args.value(0).toInt() == 1) {
      reply({QString(adapter::EventInterfaceIdOf(kind))});
    } else {
      ReplyError(message, adapter::kE_FAIL);
    }
    return;
  }

  // A numbered path is taken as addressed, which is how one client subscribes to another's object.
  // On the plain path the caller's object is made at first use. The object's bus calls block
  // without running the event loop, so no queued departure or call can destroy it midway.
  CAdapterObject* object = target != nullptr ? target : OwnObject(caller, kind);
  if (is("ZEDA.IAdapter", "CreateObject", "ss")) {
    QString service, path;
    const CAdapterObject::Result r = object->CreateObject(args.value(0).toString(), args.value(1).toString(), service, path);
    // The outputs are built even when the call failed and the path is empty. An object path may
    // not be empty, so "/" stands in; answer then sends the error and drops it.
    answer(r, {service, QVariant::fromValue(QDBusObjectPath(path.isEmpty() ? QString("/") : path))});
  } else if (is("ZEDA.IAdapter", "Attach", "so")) {
    answer(object->Attach(args.value(0).toString(), args.value(1).value<QDBusObjectPath>().path()), {});
  } else if (is("ZEDA.IAdapter", "Detach", "")) {
    answer(object->Detach(), {});
  } else if (is("ZEDA.IAdapter", "IsValidObject", "so")) {
    bool valid = false;
    const CAdapterObject::Result r =
        object->IsValidObject(args.value(0).toString(), args.value(1).value<QDBusObjectPath>().path(), valid);
    answer(r, {valid});
  } else if (is("ZEDA.IConnectionPoint", "Advise", "")) {
    // The sink is the caller's bus name, not an argument, so a client can subscribe only itself.
    reply({QVariant::fromValue<uint>(object->Advise(caller))});
  } else if (is("ZEDA.IConnectionPoint", "Unadvise", "u")) {
    if (object->Unadvise(args.value(0).toUInt())) {
      reply({});
    } else {
      ReplyError(message, adapter::kCONNECT_E_NOCONNECTION);
    }
  } else if (is("ZEDA.IConnectionPoint", "EnumConnections", "")) {
    // This list type is what Qt sends as "au", the signature declared for cookies.
    QList<uint> cookies;
    for (std::uint32_t c : object->Connections()) cookies << c;
    reply({QVariant::fromValue(cookies)});
  } else {
    // Also reached when the member exists but its arguments differ, hence the signature in the
    // text.
    connection_.send(message.createErrorReply(QDBusError::UnknownMethod,
                                              "No method " + member + "(" + signature + ") on " + interface));
  }
}
