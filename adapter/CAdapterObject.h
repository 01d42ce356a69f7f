// One adapter object: stands between automation clients and one server
// object that fires events (an analyzer object or a verification-script
// engine). It creates or attaches the object, listens to its events on the
// bus the object lives on, and relays every event unchanged to the clients
// connected to its own connection point, in slot order. User-interface
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include "adapter/AdapterPolicy.h"

class CAdapterServer;

class CAdapterObject : public QObject {
  Q_OBJECT

 public:
  // The answer of a method: 0 and outputs, or a code (and the peer's own
  // error name and text when it failed there).
  struct Result {
    std::uint32_t code = 0;
    QString errorName;  // set when a peer's error passes through unchanged
    QString errorText;
    bool Ok() const { return code == 0 && errorName.isEmpty(); }
  };

  CAdapterObject(CAdapterServer& server, adapter::AdapterKind kind, QString client, QString path);
  ~CAdapterObject() override;

  adapter::AdapterKind Kind() const { return kind_; }
  const QString& Client() const { return client_; }
  // Its numbered path; its owner hears its events from the class's plain
  // path (/AnalyzerAdapter), every other client from the numbered one.
  const QString& Path() const { return path_; }
  QString EventPathFor(const QString& subscriber) const;

  // The automation methods.
  Result CreateObject(const QString& classId, const QString& hostName, QString& service, QString& objectPath);
  Result Attach(const QString& service, const QString& objectPath);
  Result Detach();
  Result IsValidObject(const QString& service, const QString& objectPath, bool& valid);

  // The connection point: the caller's bus name is the sink; cookies count
  // up and are never reused.
  std::uint32_t Advise(const QString& subscriber);
  bool Unadvise(std::uint32_t cookie);
  std::vector<std::uint32_t> Connections() const;
  // Slot count (the list grows 1, 4, 8, ... as the connection point's did).
  std::size_t SlotCount() const { return slots_.size(); }
  // A subscriber left the bus: its slots are emptied.
  void DropSubscriber(const QString& subscriber);

  bool IsAttached() const { return attached_.has_value(); }

 private slots:
  void OnEvent(const QDBusMessage& message);

 private:
  struct Attached {
    QString connectionName;  // the bus the object lives on
    QString service;         // as given
    QString owner;           // its unique name: events come only from it
    QString path;
    std::optional<std::uint32_t> cookie;  // our connection at the object
  };
  struct Slot {
    QString subscriber;
    std::uint32_t cookie = 0;
  };

  QDBusConnection Bus(const QString& connectionName) const;
  // Calls a method of the object; the reply (an error reply on failure).
  QDBusMessage CallObject(const QDBusConnection& bus, const QString& service, const QString& path,
                          const char* interface, const char* method, const QVariantList& args, bool autoStart) const;
  Result CheckValid(const QDBusConnection& bus, const QString& service, const QString& objectPath, bool& valid);
  // Holds the object (with the reference the caller took for it) and
  // connects to its events.
  Result AttachOn(const QString& connectionName, const QString& service, const QString& objectPath);

  CAdapterServer& server_;
  adapter::AdapterKind kind_;
  QString client_;
  QString path_;
  std::optional<Attached> attached_;
  std::vector<std::optional<Slot>> slots_;
  std::uint32_t nextCookie_ = 1;
};
