#include "adapter/CAdapterObject.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

#include "adapter/CAdapterServer.h"

namespace {

constexpr int kCallTimeoutMs = 60000;

// A path the bus accepts (a client's text could be anything).
bool IsObjectPath(const QString& path) {
  if (path.isEmpty() || path[0] != '/') return false;
  if (path == "/") return true;
  if (path.endsWith('/') || path.contains("//")) return false;
  for (QChar c : path) {
    const char16_t u = c.unicode();
    if (!(u == '/' || u == '_' || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
      return false;
  }
  return true;
}

CAdapterObject::Result Passed(const QDBusMessage& reply) {
  CAdapterObject::Result r;
  r.errorName = reply.errorName().isEmpty() ? QString(adapter::ErrorName(adapter::kE_FAIL).c_str()) : reply.errorName();
  r.errorText = reply.errorMessage();
  return r;
}

}  // namespace

CAdapterObject::CAdapterObject(CAdapterServer& server, adapter::AdapterKind kind, QString client, QString path)
    : server_(server), kind_(kind), client_(std::move(client)), path_(std::move(path)) {}

CAdapterObject::~CAdapterObject() { Detach(); }

QDBusConnection CAdapterObject::Bus(const QString& connectionName) const {
  return connectionName.isEmpty() ? server_.Connection() : QDBusConnection(connectionName);
}

QDBusMessage CAdapterObject::CallObject(const QDBusConnection& bus, const QString& service, const QString& path,
                                        const char* interface, const char* method, const QVariantList& args,
                                        bool autoStart) const {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(args);
  call.setAutoStartService(autoStart);
  return QDBusConnection(bus).call(call, QDBus::Block, kCallTimeoutMs);
}

CAdapterObject::Result CAdapterObject::CheckValid(const QDBusConnection& bus, const QString& service,
                                                  const QString& objectPath, bool& valid) {
  valid = false;
  if (service.isEmpty() || !IsObjectPath(objectPath)) return {};
  // No object is started for the question: it must be there already.
  const QDBusMessage reply =
      CallObject(bus, service, objectPath, "ZEDA.IProvideClassInfo", "GetGUID", {QVariant(1)}, false);
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  valid = reply.arguments().value(0).toString().compare(adapter::EventInterfaceIdOf(kind_), Qt::CaseInsensitive) == 0;
  return {};
}

CAdapterObject::Result CAdapterObject::IsValidObject(const QString& service, const QString& objectPath, bool& valid) {
  return CheckValid(server_.Connection(), service, objectPath, valid);
}

CAdapterObject::Result CAdapterObject::CreateObject(const QString& classId, const QString& hostName, QString& service,
                                                    QString& objectPath) {
  service.clear();
  objectPath.clear();
  // 1. The class, by the allow-list, before anything is started.
  adapter::AllowedClass allowed;
  if (const std::uint32_t code = server_.AllowList().Resolve(classId.toStdString(), allowed); code != 0) {
    return {code, {}, code == adapter::kE_INVALIDARG ? QString("No class identity") : QString("Unknown class: ") + classId};
  }
  // 2. The bus: this machine's, or the host's through the bridge.
  QString connectionName;
  if (!hostName.isEmpty()) {
    if (const std::uint32_t code = server_.RemoteConnection(hostName, connectionName); code != 0) {
      return {code, {}, "Cannot reach the session bus of " + hostName};
    }
  }
  const QDBusConnection bus = Bus(connectionName);
  const QString name = QString::fromStdString(allowed.service);
  const QDBusMessage made = CallObject(bus, name, QString::fromStdString(allowed.factoryPath), "ZEDA.IClassFactory",
                                       "CreateInstance", {}, true);
  if (made.type() != QDBusMessage::ReplyMessage) return Passed(made);
  const QString path = made.arguments().value(0).value<QDBusObjectPath>().path();
  // 3. Only an object whose events are ours is kept.
  bool valid = false;
  CheckValid(bus, name, path, valid);
  if (!valid) {
    CallObject(bus, name, path, "ZEDA.IUnknown", "Release", {}, false);
    return {adapter::kE_INVALIDARG, {}, "The object's events are not " + QString(adapter::EventInterfaceOf(kind_))};
  }
  // 4. Attached; the creation reference is the one the adapter holds.
  Detach();
  const Result attached = AttachOn(connectionName, name, path);
  if (!attached.Ok()) return attached;
  service = name;
  objectPath = path;
  return {};
}

CAdapterObject::Result CAdapterObject::Attach(const QString& service, const QString& objectPath) {
  if (service.isEmpty() || !IsObjectPath(objectPath)) {
    Detach();
    return {adapter::kE_POINTER, {}, "No object"};
  }
  // The reference on the new object is taken before the old one is let go:
  // the object may be the one attached now (the one this adapter created),
  // and the adapter's reference may be the only one it has (a client on the
  // bus holds none of its own).
  CallObject(server_.Connection(), service, objectPath, "ZEDA.IUnknown", "AddRef", {}, false);
  Detach();
  return AttachOn({}, service, objectPath);
}

CAdapterObject::Result CAdapterObject::AttachOn(const QString& connectionName, const QString& service,
                                                const QString& objectPath) {
  QDBusConnection bus = Bus(connectionName);
  Attached a;
  a.connectionName = connectionName;
  a.service = service;
  a.path = objectPath;
  // Events are taken only from the connection that owns the service now.
  QDBusReply<QString> owner = bus.interface()->serviceOwner(service);
  a.owner = owner.isValid() ? owner.value() : QString();
  attached_ = a;
  if (a.owner.isEmpty()) return {adapter::kCONNECT_E_NOCONNECTION, {}, "The object's service has no owner"};
  bus.connect(a.owner, objectPath, adapter::EventInterfaceOf(kind_), QString(), this, SLOT(OnEvent(QDBusMessage)));
  // Another adapter object attached to the same object shares its
  // connection there; a second one would bring every event twice.
  const CAdapterServer::EventSourceKey key{connectionName, a.owner, objectPath};
  std::uint32_t shared = 0;
  if (server_.JoinEventConnection(key, shared)) {
    attached_->cookie = shared;
    return {};
  }
  const QDBusMessage advised = CallObject(bus, service, objectPath, "ZEDA.IConnectionPoint", "Advise", {}, false);
  if (advised.type() != QDBusMessage::ReplyMessage) {
    bus.disconnect(a.owner, objectPath, adapter::EventInterfaceOf(kind_), QString(), this, SLOT(OnEvent(QDBusMessage)));
    return Passed(advised);
  }
  attached_->cookie = advised.arguments().value(0).toUInt();
  server_.AddEventConnection(key, *attached_->cookie);
  return {};
}

CAdapterObject::Result CAdapterObject::Detach() {
  if (!attached_) return {};
  const Attached a = *attached_;
  attached_.reset();
  QDBusConnection bus = Bus(a.connectionName);
  Result result;
  if (a.cookie) {
    bus.disconnect(a.owner, a.path, adapter::EventInterfaceOf(kind_), QString(), this, SLOT(OnEvent(QDBusMessage)));
    // The shared connection ends with the last adapter object on it.
    if (server_.LeaveEventConnection({a.connectionName, a.owner, a.path})) {
      const QDBusMessage done = CallObject(bus, a.service, a.path, "ZEDA.IConnectionPoint", "Unadvise",
                                           {QVariant::fromValue(*a.cookie)}, false);
      if (done.type() != QDBusMessage::ReplyMessage) result = Passed(done);
    }
  }
  // The object is let go whatever the unadvise answered.
  CallObject(bus, a.service, a.path, "ZEDA.IUnknown", "Release", {}, false);
  return result;
}

QString CAdapterObject::EventPathFor(const QString& subscriber) const {
  if (subscriber != client_) return path_;
  return kind_ == adapter::AdapterKind::Analyzer ? adapter::kAnalyzerAdapterPath : adapter::kVSEngineAdapterPath;
}

std::uint32_t CAdapterObject::Advise(const QString& subscriber) {
  const std::uint32_t cookie = nextCookie_++;
  for (std::optional<Slot>& slot : slots_) {
    if (!slot) {
      slot = Slot{subscriber, cookie};
      return cookie;
    }
  }
  // One slot, then a table of 4 that doubles when full.
  const std::size_t used = slots_.size();
  slots_.resize(used == 0 ? 1 : used == 1 ? 4 : used * 2);
  slots_[used] = Slot{subscriber, cookie};
  return cookie;
}

bool CAdapterObject::Unadvise(std::uint32_t cookie) {
  for (std::optional<Slot>& slot : slots_) {
    if (slot && slot->cookie == cookie) {
      slot.reset();
      return true;
    }
  }
  return false;
}

std::vector<std::uint32_t> CAdapterObject::Connections() const {
  std::vector<std::uint32_t> out;
  for (const std::optional<Slot>& slot : slots_) {
    if (slot) out.push_back(slot->cookie);
  }
  return out;
}

void CAdapterObject::DropSubscriber(const QString& subscriber) {
  for (std::optional<Slot>& slot : slots_) {
    if (slot && slot->subscriber == subscriber) slot.reset();
  }
}

void CAdapterObject::OnEvent(const QDBusMessage& message) {
  // Only the attached object's own events count.
  if (!attached_ || message.service() != attached_->owner || message.path() != attached_->path ||
      message.interface() != adapter::EventInterfaceOf(kind_)) {
    return;
  }
  // Each slot is read when its turn comes; a client that left is skipped.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) continue;
    QDBusMessage signal = QDBusMessage::createTargetedSignal(
        slots_[i]->subscriber, EventPathFor(slots_[i]->subscriber), message.interface(), message.member());
    signal.setArguments(message.arguments());
    server_.SendEvent(signal);
  }
}
