// For the tests of USBDravo's automation object: a session bus of the
// test's own and a call to the object on it.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QVariantList>

#include "legacy/dravo/DravoAutomation.h"

namespace dravotest {

// A session bus of the test's own (no address when no dbus-daemon runs).
class PrivateBus {
 public:
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) return;
    process_.start(daemon, {"--session", "--nofork", "--print-address=1", "--nopidfile"});
    if (!process_.waitForStarted(5000)) return;
    for (int i = 0; i < 100 && !process_.canReadLine(); ++i) process_.waitForReadyRead(100);
    address = QString::fromUtf8(process_.readLine()).trimmed();
  }
  ~PrivateBus() {
    process_.kill();
    process_.waitForFinished(2000);
  }
  QString address;

 private:
  QProcess process_;
};

// A method of the automation object called and answered.
inline QDBusMessage Call(QDBusConnection& bus, const QString& method, const QVariantList& args = {}) {
  QDBusMessage m = QDBusMessage::createMethodCall(legacy::kDravoServiceName, legacy::kDravoObjectPath,
                                                  legacy::kDravoInterface, method);
  m.setArguments(args);
  return bus.call(m, QDBus::BlockWithGui, 30000);
}

}  // namespace dravotest
