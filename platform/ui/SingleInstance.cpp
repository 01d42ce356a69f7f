#include "platform/ui/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include "platform/core/Folders.h"
#include "platform/ui/QtSupport.h"

namespace platform {

namespace {


// Empty without a private runtime folder: nothing is shared then.
std::string BasePath(const std::string& name) {
  const std::string folder = RuntimeFolder();
  return folder.empty() ? std::string() : folder + name + "-" + std::to_string(getuid());
}

// Opens (making it when missing) the lock file; -1 unless it is a regular
// file of this user (never a link or a file another user made first).
int OpenLockFile(const std::string& path) {
  if (path.empty()) return -1;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    return -1;
  }
  return fd;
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

// Whether the other end of a connection (a client, or the server a client
// reached) runs as this user.
bool SameUser(const QLocalSocket* socket) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

// Connects to the owner's socket; false unless it answers and runs as this
// user (arguments, which name files, go to nobody else).
bool ConnectToOwner(QLocalSocket& socket, const std::string& path, int timeoutMs) {
  if (path.empty()) return false;
  socket.connectToServer(ToQString(path));
  if (!socket.waitForConnected(timeoutMs)) return false;
  if (SameUser(&socket)) return true;
  socket.abort();
  return false;
}

}  // namespace

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {
  const std::string base = BasePath(name_);
  if (base.empty()) return;
  lockPath_ = base + ".lock";
  socketPath_ = base + ".socket";
}

SingleInstance::~SingleInstance() {
  Unpublish();
  if (lockFd_ >= 0) {
    flock(lockFd_, LOCK_UN);
    close(lockFd_);
  }
}

SingleInstance::Result SingleInstance::Claim() {
  if (lockFd_ >= 0) return Owner;
  const int fd = OpenLockFile(lockPath_);
  if (fd < 0) return NoLockFile;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lockFd_ = fd;
    return Owner;
  }
  const int error = errno;
  close(fd);
  if (error != EWOULDBLOCK) return LockFailed;
  QLocalSocket probe;
  const bool listening = ConnectToOwner(probe, socketPath_, 1000);
  probe.abort();
  return listening ? Running : Starting;
}

bool SingleInstance::IsFree(const std::string& name) {
  const std::string base = BasePath(name);
  const int fd = OpenLockFile(base.empty() ? base : base + ".lock");
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (free) flock(fd, LOCK_UN);
  close(fd);
  return free;
}

bool SingleInstance::Listen() {
  if (!server_) return false;
  if (server_->isListening()) return true;
  // The lock is ours: a socket file left by a crashed owner (or by our own
  // server when it stopped) is stale.
  QLocalServer::removeServer(ToQString(socketPath_));
  return server_->listen(ToQString(socketPath_));
}

void SingleInstance::Close(QLocalSocket* socket) {
  // Aborting emits disconnected, which comes back here.
  if (socket->property("closing").toBool()) return;
  socket->setProperty("closing", true);
  auto it = std::find(connections_.begin(), connections_.end(), socket);
  if (it != connections_.end()) connections_.erase(it);
  QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
  socket->abort();
  socket->deleteLater();
}

void SingleInstance::Accept(QLocalSocket* socket) {
  if (!SameUser(socket)) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  // Room for the newest: the connection open longest goes first, so that a
  // crowd of idle clients never keeps a start from handing over.
  while (connections_.size() >= static_cast<std::size_t>(kMaxConnections)) Close(connections_.front());
  connections_.push_back(socket);
  // Nothing past one message is ever buffered.
  socket->setReadBufferSize(kMaxMessage + 4);
  QObject::connect(socket, &QObject::destroyed, server_.get(), [this, socket] {
    auto it = std::find(connections_.begin(), connections_.end(), socket);
    if (it != connections_.end()) connections_.erase(it);
  });
  QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket] { Close(socket); });
  QTimer::singleShot(kConnectionTimeoutMs, socket, [this, socket] { Close(socket); });
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { ReadMessage(socket); });
  // Bytes may have come before the connection was taken.
  if (socket->bytesAvailable() > 0) ReadMessage(socket);
}

void SingleInstance::ReadMessage(QLocalSocket* socket) {
  if (socket->bytesAvailable() > kMaxMessage + 4) {
    Close(socket);
    return;
  }
  const QByteArray head = socket->peek(4);
  if (head.size() < 4) return;
  const quint32 n = (static_cast<quint32>(static_cast<quint8>(head[0])) << 24) |
                    (static_cast<quint32>(static_cast<quint8>(head[1])) << 16) |
                    (static_cast<quint32>(static_cast<quint8>(head[2])) << 8) | static_cast<quint8>(head[3]);
  if (n > kMaxMessage) {
    Close(socket);
    return;
  }
  if (socket->bytesAvailable() < static_cast<qint64>(n) + 4) return;
  socket->read(4);
  const QByteArray body = socket->read(n);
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
  // The message is complete: confirm it and close. Whatever the client
  // sends after it is never read.
  socket->write("1", 1);
  socket->flush();
  Close(socket);
  if (handler_) handler_(args);
}

bool SingleInstance::Publish(std::function<void(const std::vector<std::string>&)> handler) {
  if (lockFd_ < 0) return false;
  if (server_) return true;
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  handler_ = std::move(handler);
  if (!Listen()) {
    server_.reset();
    return false;
  }
  QLocalServer* s = server_.get();
  QObject::connect(s, &QLocalServer::newConnection, s, [this, s] {
    while (QLocalSocket* socket = s->nextPendingConnection()) Accept(socket);
  });
  // A server whose accept failed (no file handle left) closes and removes
  // its socket file: it is brought back as soon as it can listen again.
  auto* watch = new QTimer(s);
  QObject::connect(watch, &QTimer::timeout, s, [this] { Listen(); });
  watch->start(kRelistenIntervalMs);
  return true;
}

void SingleInstance::Unpublish() {
  if (!server_) return;
  server_->close();
  server_.reset();
  connections_.clear();
}

bool SingleInstance::IsPublished() const { return server_ != nullptr; }

bool SingleInstance::HandOver(const std::vector<std::string>& args, int timeoutMs) const {
  QLocalSocket socket;
  if (!ConnectToOwner(socket, socketPath_, timeoutMs)) return false;
  socket.write(Encode(args));
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.read(1) == "1";
}

}  // namespace platform
