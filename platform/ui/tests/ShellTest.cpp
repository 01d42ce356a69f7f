// Command lines and the single-instance lock with its hand-over.
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/Folders.h"
#include "platform/ui/CommandLineInfo.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/SingleInstance.h"
#include "tools/testsupport/TestFolder.h"

namespace {

TEST(CommandLineInfoTest, SwitchesWithDashesAndPathsWithSlashes) {
  struct Case {
    std::vector<std::string> args;
    platform::CommandLineInfo::ShellCommand command;
    bool embedded;
    bool automated;
    std::string file;
  };
  using C = platform::CommandLineInfo;
  const std::vector<Case> cases = {
      {{}, C::FileNew, false, false, ""},
      {{"/data/trace.usb"}, C::FileOpen, false, false, "/data/trace.usb"},
      {{"-Embedding"}, C::FileNew, true, false, ""},
      {{"--AUTOMATION"}, C::FileNew, false, true, ""},
      {{"-unregserver"}, C::AppUnregister, false, false, ""},
      {{"--dde", "a.usb", "b.usb"}, C::FileDDE, false, false, "a.usb"},
  };
  for (const Case& c : cases) {
    platform::CommandLineInfo info;
    info.Parse(c.args);
    EXPECT_EQ(info.shellCommand, c.command) << ::testing::PrintToString(c.args);
    EXPECT_EQ(info.runEmbedded, c.embedded);
    EXPECT_EQ(info.runAutomated, c.automated);
    EXPECT_EQ(info.fileName, c.file);
  }
  EXPECT_EQ(C::SplitArgument("-x"), std::make_pair(std::string("x"), true));
  EXPECT_EQ(C::SplitArgument("--x"), std::make_pair(std::string("x"), true));
  EXPECT_EQ(C::SplitArgument("/x"), std::make_pair(std::string("/x"), false));
  EXPECT_EQ(C::SplitArgument("-"), std::make_pair(std::string("-"), false));
}

TEST(SingleInstanceTest, SecondStartHandsItsCommandLineToTheOwner) {
  platform::SingleInstance first("UiTestBlock");
  ASSERT_EQ(first.Claim(), platform::SingleInstance::Owner);
  EXPECT_FALSE(platform::SingleInstance::IsFree("UiTestBlock"));
  {
    // Owned but not listening yet: the owner is still starting.
    platform::SingleInstance second("UiTestBlock");
    EXPECT_EQ(second.Claim(), platform::SingleInstance::Starting);
  }
  std::vector<std::string> received;
  ASSERT_TRUE(first.Publish([&](const std::vector<std::string>& args) { received = args; }));
  std::atomic<bool> done{false};
  std::atomic<bool> delivered{false};
  std::atomic<int> claim{-1};
  std::thread starter([&] {
    platform::SingleInstance second("UiTestBlock");
    claim = second.Claim();
    delivered = second.HandOver({"/data/trace.usb", "--MultiAnalyzer"});
    done = true;
  });
  while (!done) platform::PumpUiEvents();
  starter.join();
  platform::PumpUiEvents();
  EXPECT_EQ(claim.load(), platform::SingleInstance::Running);
  EXPECT_TRUE(delivered.load());
  EXPECT_EQ(received, (std::vector<std::string>{"/data/trace.usb", "--MultiAnalyzer"}));
}

TEST(SingleInstanceTest, ReleasedLockIsTakenOver) {
  {
    platform::SingleInstance first("UiTestBlock2");
    ASSERT_EQ(first.Claim(), platform::SingleInstance::Owner);
    ASSERT_TRUE(first.Publish([](const std::vector<std::string>&) {}));
  }
  EXPECT_TRUE(platform::SingleInstance::IsFree("UiTestBlock2"));
  platform::SingleInstance next("UiTestBlock2");
  EXPECT_EQ(next.Claim(), platform::SingleInstance::Owner);
  EXPECT_TRUE(next.Publish([](const std::vector<std::string>&) {}));  // stale socket replaced
}

// Without a session runtime folder the lock and the socket live in a
// folder of the user's own, never in one another user made first.
TEST(SingleInstanceTest, WithoutARuntimeFolderAPrivateFolderOfTheUsersOwnIsUsed) {
  testsupport::TestFolder tmp;
  testsupport::ScopedEnv noRuntime("XDG_RUNTIME_DIR", "");
  testsupport::ScopedEnv temporary("TMPDIR", tmp.path());
  testsupport::ScopedEnv cache("XDG_CACHE_HOME", tmp / "cache");
  const std::string own = tmp / ("ZEDA-" + std::to_string(getuid()));
  auto mode = [](const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
  };
  // A name taken first by a link (to a folder anybody may use) is passed by.
  std::filesystem::create_directories(tmp / "open");
  chmod((tmp / "open").c_str(), 01777);
  ASSERT_EQ(symlink((tmp / "open").c_str(), own.c_str()), 0);
  EXPECT_EQ(platform::RuntimeFolder(), tmp / "cache/ZEDA-runtime/");
  EXPECT_EQ(mode(tmp / "cache/ZEDA-runtime"), 0700u);
  unlink(own.c_str());
  // A folder of ours that others may enter is closed before it is used.
  mkdir(own.c_str(), 0777);
  chmod(own.c_str(), 0777);
  EXPECT_EQ(platform::RuntimeFolder(), own + "/");
  EXPECT_EQ(mode(own), 0700u);
  platform::SingleInstance instance("UiTestPrivate");
  EXPECT_EQ(instance.LockPath(), own + "/UiTestPrivate-" + std::to_string(getuid()) + ".lock");
  EXPECT_EQ(instance.Claim(), platform::SingleInstance::Owner);
}

// A session runtime folder of the user's that others may enter is the
// user's to set: it keeps its mode, and a private folder of ours inside it
// holds the lock and the socket. A private one is used as it is.
TEST(SingleInstanceTest, AnOpenRuntimeFolderOfTheUsersKeepsItsModeAndGetsAPrivateOneInside) {
  testsupport::TestFolder tmp;
  const std::string runtime = tmp / "run";
  ASSERT_EQ(mkdir(runtime.c_str(), 0755), 0);
  chmod(runtime.c_str(), 0755);
  testsupport::ScopedEnv session("XDG_RUNTIME_DIR", runtime);
  auto mode = [](const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
  };
  EXPECT_EQ(platform::RuntimeFolder(), runtime + "/ZEDA/");
  EXPECT_EQ(mode(runtime), 0755u);
  EXPECT_EQ(mode(runtime + "/ZEDA"), 0700u);
  platform::SingleInstance instance("UiTestOpenRuntime");
  EXPECT_EQ(instance.LockPath(), runtime + "/ZEDA/UiTestOpenRuntime-" + std::to_string(getuid()) + ".lock");
  EXPECT_EQ(instance.Claim(), platform::SingleInstance::Owner);
  chmod(runtime.c_str(), 0700);
  EXPECT_EQ(platform::RuntimeFolder(), runtime + "/");
}

// Arguments name files: they are never handed to a socket of another user,
// and a lock file another user made is not taken. Another user exists for
// root only.
TEST(SingleInstanceTest, NothingIsHandedToAnotherUsersSocket) {
  if (getuid() != 0) GTEST_SKIP() << "only root can run a listener as another user";
  testsupport::TestFolder tmp;
  chmod(tmp.path().c_str(), 0711);  // the other user passes through
  const std::string shared = tmp / "shared";
  std::filesystem::create_directories(shared);
  chmod(shared.c_str(), 0777);
  const std::string base = shared + "/UiTestForeign-" + std::to_string(getuid());
  const std::string socketPath = base + ".socket";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another user listens where the owner's socket would be, and made the
    // lock file first.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const int lock = open((base + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    if (lock < 0 || flock(lock, LOCK_EX) != 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(socketPath.c_str(), 0777) != 0 || listen(fd, 4) != 0)
      _exit(1);
    (void)!write(ready[1], "1", 1);
    for (;;) {
      const int client = accept(fd, nullptr, nullptr);
      if (client >= 0) (void)!write(client, "1", 1);  // would confirm anything
    }
  }
  close(ready[1]);
  char byte = 0;
  const bool listening = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!listening) {
    waitpid(child, nullptr, 0);
    GTEST_SKIP() << "the other user cannot reach " << shared;
  }
  {
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", shared);
    chmod(shared.c_str(), 0700);  // as a runtime folder of ours would be
    platform::SingleInstance start("UiTestForeign");
    ASSERT_EQ(start.SocketPath(), socketPath);
    EXPECT_EQ(start.Claim(), platform::SingleInstance::NoLockFile);
    EXPECT_FALSE(start.HandOver({"/home/user/secret.usb"}, 2000));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// ---- hostile clients of the owner's socket ----

int OpenFileHandles() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A raw client of the socket (blocking connect); -1 when it cannot connect.
int ConnectRaw(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Pumps the owner's events until the condition holds or the time is up.
template <typename Condition>
bool PumpUntil(Condition done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::PumpUiEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A later start's hand-over, on a thread of its own while the owner pumps.
bool HandOverWhilePumping(const std::string& block, const std::vector<std::string>& args) {
  std::atomic<bool> done{false};
  std::atomic<bool> delivered{false};
  std::thread starter([&] {
    platform::SingleInstance second(block);
    delivered = second.Claim() == platform::SingleInstance::Running && second.HandOver(args);
    done = true;
  });
  PumpUntil([&] { return done.load(); }, std::chrono::seconds(30));
  starter.join();
  platform::PumpUiEvents();
  return delivered;
}

// Two thousand clients that connect and say nothing (half of them a part of
// a length word) hold no more than a few handles of the owner, are closed
// after a short while, and keep no start from handing over.
TEST(SingleInstanceTest, IdleClientsNeitherExhaustHandlesNorBlockAHandOver) {
  platform::SingleInstance owner("UiTestIdle");
  ASSERT_EQ(owner.Claim(), platform::SingleInstance::Owner);
  std::vector<std::string> received;
  ASSERT_TRUE(owner.Publish([&](const std::vector<std::string>& args) { received = args; }));
  PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  const int baseline = OpenFileHandles();

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t crowd = fork();
  ASSERT_GE(crowd, 0);
  if (crowd == 0) {
    // The clients live in a process of their own with room for their
    // handles.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    int connected = 0;
    for (int i = 0; i < 2000; ++i) {
      const int fd = ConnectRaw(owner.SocketPath());
      if (fd < 0) continue;
      ++connected;
      if (i % 2) (void)!write(fd, "\0\0", 2);
    }
    (void)!write(ready[1], &connected, sizeof connected);
    pause();
    _exit(0);
  }
  close(ready[1]);
  fcntl(ready[0], F_SETFL, O_NONBLOCK);
  int connected = 0;
  ASSERT_TRUE(PumpUntil([&] { return read(ready[0], &connected, sizeof connected) == sizeof connected; },
                        std::chrono::seconds(60)));
  close(ready[0]);
  EXPECT_EQ(connected, 2000);
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_LE(OpenFileHandles(), baseline + platform::SingleInstance::kMaxConnections);

  EXPECT_TRUE(HandOverWhilePumping("UiTestIdle", {"/data/idle.usb"}));
  EXPECT_EQ(received, std::vector<std::string>{"/data/idle.usb"});
  EXPECT_TRUE(std::filesystem::exists(owner.SocketPath()));

  // Left idle, every connection is closed after a while.
  EXPECT_TRUE(PumpUntil([&] { return OpenFileHandles() <= baseline; },
                        std::chrono::milliseconds(platform::SingleInstance::kConnectionTimeoutMs + 2000)));
  kill(crowd, SIGKILL);
  waitpid(crowd, nullptr, 0);
}

// Bytes after a complete message are not read: the owner closes the
// connection, and the sender soon finds it closed.
TEST(SingleInstanceTest, BytesAfterTheMessageAreNotBuffered) {
  platform::SingleInstance owner("UiTestFlood");
  ASSERT_EQ(owner.Claim(), platform::SingleInstance::Owner);
  std::vector<std::string> received;
  ASSERT_TRUE(owner.Publish([&](const std::vector<std::string>& args) { received = args; }));
  std::atomic<bool> done{false};
  std::atomic<long long> sent{0};
  std::atomic<bool> refused{false};
  std::thread sender([&] {
    const int fd = ConnectRaw(owner.SocketPath());
    if (fd >= 0) {
      const char message[] = {0, 0, 0, 6, 'a', '.', 'u', 's', 'b', 0};
      (void)!send(fd, message, sizeof message, MSG_NOSIGNAL);
      const std::string block(64 * 1024, 'x');
      while (sent < (256ll << 20)) {
        const ssize_t n = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n < 0) {
          refused = true;
          break;
        }
        sent += n;
      }
      close(fd);
    }
    done = true;
  });
  PumpUntil([&] { return done.load(); }, std::chrono::seconds(60));
  sender.join();
  EXPECT_TRUE(refused.load());
  EXPECT_LT(sent.load(), 16ll << 20);
  EXPECT_EQ(received, std::vector<std::string>{"a.usb"});
}

// An accept that finds no free file handle stops the server and removes
// its socket file; the owner brings it back once handles are free again.
TEST(SingleInstanceTest, OwnerListensAgainAfterAFailedAccept) {
  platform::SingleInstance owner("UiTestAccept");
  ASSERT_EQ(owner.Claim(), platform::SingleInstance::Owner);
  std::vector<std::string> received;
  ASSERT_TRUE(owner.Publish([&](const std::vector<std::string>& args) { received = args; }));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // One client waits in the backlog while no handle is free.
  const int waiting = ConnectRaw(owner.SocketPath());
  ASSERT_GE(waiting, 0);
  // No descriptor below the lowest free one may be made.
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const bool stopped =
      PumpUntil([&] { return !std::filesystem::exists(owner.SocketPath()); }, std::chrono::milliseconds(500));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  close(waiting);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(owner.SocketPath()); }, std::chrono::seconds(5)));
  EXPECT_TRUE(HandOverWhilePumping("UiTestAccept", {"/data/again.usb"}));
  EXPECT_EQ(received, std::vector<std::string>{"/data/again.usb"});
}

}  // namespace
