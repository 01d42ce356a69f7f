// A session bus of a benchmark's own: a dbus-daemon started for the run,
// whose address the program's automation server and its clients connect
// to, ended with the object. User-interface thread.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace bench {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    const QString exe = QStandardPaths::findExecutable("dbus-daemon");
    if (exe.isEmpty()) return;
    daemon_.start(exe, {"--session", "--nofork", "--print-address=1", "--nopidfile"});
    if (!daemon_.waitForStarted(5000)) return;
    for (int i = 0; i < 100 && !daemon_.canReadLine(); ++i) daemon_.waitForReadyRead(100);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateSessionBus() {
    daemon_.terminate();
    daemon_.waitForFinished(2000);
  }
  // Empty when dbus-daemon is not installed or did not start.
  const QString& Address() const { return address_; }
  qint64 ProcessId() const { return daemon_.processId(); }

 private:
  QProcess daemon_;
  QString address_;
};

}  // namespace bench
