// One running instance per user and program: a lock file held with flock in
// the runtime folder marks the owner, and the owner's local socket (beside
// it, reachable by the same user only) receives the command lines of later
// starts. A crashed owner's lock goes with its process, so the next start
// takes over. User-interface thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace platform {

class SingleInstance {
 public:
  enum Result {
    Owner,     // this instance owns the lock
    Running,   // another instance owns it and listens (hand the command line over)
    Starting,  // another instance owns it but does not listen yet
    NoLockFile,   // the lock file cannot be created
    LockFailed,   // the lock cannot be taken for another reason
  };

  explicit SingleInstance(std::string name);
  ~SingleInstance();  // releases the lock and the socket
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock when it is free.
  Result Claim();
  // Without claiming: true when no instance owns the lock.
  static bool IsFree(const std::string& name);
  bool IsOwner() const { return lockFd_ >= 0; }

  // Limits of the owner's socket: the longest message (its arguments), the
  // connections open at once (a new one closes the oldest), the time a
  // connection may stay open, and how often a server that stopped listening
  // (an accept that found no free file handle) tries again.
  static constexpr int kMaxMessage = 64 * 1024;
  static constexpr int kMaxConnections = 16;
  static constexpr int kConnectionTimeoutMs = 2000;
  static constexpr int kRelistenIntervalMs = 250;

  // The owner listens for later starts; each delivers its arguments to the
  // handler (on the user-interface thread) and is closed after its one
  // message. False when it cannot listen.
  bool Publish(std::function<void(const std::vector<std::string>&)> handler);
  void Unpublish();
  bool IsPublished() const;

  // A later start: hands the arguments to the listening owner; true once
  // the owner confirmed receipt (false: the caller opens them itself).
  bool HandOver(const std::vector<std::string>& args, int timeoutMs = 5000) const;

  const std::string& LockPath() const { return lockPath_; }
  const std::string& SocketPath() const { return socketPath_; }

 private:
  bool Listen();
  void Accept(QLocalSocket* socket);
  void ReadMessage(QLocalSocket* socket);
  void Close(QLocalSocket* socket);

  std::string name_;
  std::string lockPath_;
  std::string socketPath_;
  int lockFd_ = -1;
  std::function<void(const std::vector<std::string>&)> handler_;
  std::deque<QLocalSocket*> connections_;  // open, oldest first
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace platform
