#include "platform/ui/SingleInstance.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>

#include "platform/core/Folders.h"
#include "platform/ui/QtSupport.h"

namespace platform {

namespace {

constexpr qint64 kMaxMessage = 64 * 1024;

std::string BasePath(const std::string& name) {
  return RuntimeFolder() + name + "-" + std::to_string(getuid());
}

// Arguments as a length-prefixed block of NUL-terminated UTF-8 strings.
QByteArray Encode(const std::vector<std::string>& args) {
  QByteArray body;
  for (const std::string& a : args) {
    body.append(a.data(), static_cast<qsizetype>(a.size()));
    body.append('\0');
  }
  QByteArray message(4, '\0');
  const quint32 n = static_cast<quint32>(body.size());
  message[0] = static_cast<char>(n >> 24);
  message[1] = static_cast<char>(n >> 16);
  message[2] = static_cast<char>(n >> 8);
  message[3] = static_cast<char>(n);
  return message + body;
}

bool SameUser(const QLocalSocket* socket) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

}  // namespace

SingleInstance::SingleInstance(std::string name)
    : name_(std::move(name)), lockPath_(BasePath(name_) + ".lock"), socketPath_(BasePath(name_) + ".socket") {}

SingleInstance::~SingleInstance() {
  Unpublish();
  if (lockFd_ >= 0) {
    flock(lockFd_, LOCK_UN);
    close(lockFd_);
  }
}

SingleInstance::Result SingleInstance::Claim() {
  if (lockFd_ >= 0) return Owner;
  const int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return NoLockFile;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lockFd_ = fd;
    return Owner;
  }
  const int error = errno;
  close(fd);
  if (error != EWOULDBLOCK) return LockFailed;
  QLocalSocket probe;
  probe.connectToServer(ToQString(socketPath_));
  const bool listening = probe.waitForConnected(1000);
  probe.abort();
  return listening ? Running : Starting;
}

bool SingleInstance::IsFree(const std::string& name) {
  const std::string path = BasePath(name) + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (free) flock(fd, LOCK_UN);
  close(fd);
  return free;
}

bool SingleInstance::Publish(std::function<void(const std::vector<std::string>&)> handler) {
  if (lockFd_ < 0) return false;
  if (server_) return true;
  // The lock is ours: a socket file left by a crashed owner is stale.
  QLocalServer::removeServer(ToQString(socketPath_));
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(ToQString(socketPath_))) return false;
  QLocalServer* s = server.get();
  QObject::connect(s, &QLocalServer::newConnection, s, [s, handler] {
    while (QLocalSocket* socket = s->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (!SameUser(socket)) {
        socket->abort();
        continue;
      }
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, handler] {
        if (socket->property("done").toBool()) return;
        if (socket->bytesAvailable() > kMaxMessage + 4) {
          socket->abort();
          return;
        }
        const QByteArray head = socket->peek(4);
        if (head.size() < 4) return;
        const quint32 n = (static_cast<quint8>(head[0]) << 24) | (static_cast<quint8>(head[1]) << 16) |
                          (static_cast<quint8>(head[2]) << 8) | static_cast<quint8>(head[3]);
        if (n > kMaxMessage) {
          socket->abort();
          return;
        }
        if (socket->bytesAvailable() < static_cast<qint64>(n) + 4) return;
        socket->read(4);
        const QByteArray body = socket->read(n);
        socket->setProperty("done", true);
        std::vector<std::string> args;
        std::string current;
        for (char c : body) {
          if (c == '\0') {
            args.push_back(current);
            current.clear();
          } else {
            current += c;
          }
        }
        socket->write("1", 1);
        socket->flush();
        handler(args);
      });
    }
  });
  server_ = std::move(server);
  return true;
}

void SingleInstance::Unpublish() {
  if (!server_) return;
  server_->close();
  server_.reset();
}

bool SingleInstance::IsPublished() const { return server_ != nullptr; }

bool SingleInstance::HandOver(const std::vector<std::string>& args, int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(ToQString(socketPath_));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(Encode(args));
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.read(1) == "1";
}

}  // namespace platform
