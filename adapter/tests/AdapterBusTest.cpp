// The adapter server on a private bus: clients create and attach objects
// of a stand-in analyzer, connect to the adapter's events and get them
// relayed; class identities, objects and callers are checked; a vanished
// client is dropped; other machines are reached through the bridge.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>

#include "adapter/CAdapterObject.h"
#include "adapter/CAdapterServer.h"

namespace {

// The application object the bus connections need.
class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "adapter_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }

 private:
  QCoreApplication* app_ = nullptr;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

// Runs the event loop until the condition holds (or 10 s pass).
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// A stand-in of the analyzer program's automation server: /Analyzer makes
// objects at /Analyzer/<n>; each answers GetGUID(1) with the identity the
// test set, takes connections and references, and fires events to the
// connected callers. It runs on a thread of its own, so that the adapter's
// calls to it are answered while others wait.
class FakeAnalyzer : public QDBusVirtualObject {
 public:
  explicit FakeAnalyzer(QDBusConnection bus) : bus_(std::move(bus)) {}

  bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
    std::lock_guard lock(mutex_);
    const QString member = m.member();
    QVariantList out;
    if (member == "CreateInstance") {
      const QString path = QString("/Analyzer/%1").arg(++made_);
      guids_[path] = guid;
      out << QVariant::fromValue(QDBusObjectPath(path));
    } else if (member == "GetGUID") {
      if (!guids_.count(m.path())) {
        bus_.send(m.createErrorReply("org.freedesktop.DBus.Error.UnknownObject", "no"));
        return true;
      }
      out << guids_[m.path()];
    } else if (member == "Advise") {
      subscribers_[m.path()].push_back(m.service());
      out << QVariant::fromValue<uint>(static_cast<uint>(subscribers_[m.path()].size()));
    } else if (member == "Unadvise") {
      std::vector<QString>& list = subscribers_[m.path()];
      const uint cookie = m.arguments().value(0).toUInt();
      if (cookie == 0 || cookie > list.size() || list[cookie - 1].isEmpty()) {
        bus_.send(m.createErrorReply("ZEDA.Error.H80040200", "no connection"));
        return true;
      }
      list[cookie - 1].clear();
    } else if (member == "AddRef") {
      out << QVariant::fromValue<uint>(2);
    } else if (member == "Release") {
      released_.insert(m.path());
      out << QVariant::fromValue<uint>(0);
    } else {
      return false;
    }
    bus_.send(m.createReply(out));
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

  // Sends an event of the object at `path` to its connected callers.
  void Fire(const QString& path, const QString& member, const QVariantList& args) {
    std::lock_guard lock(mutex_);
    for (const QString& to : subscribers_[path]) {
      if (to.isEmpty()) continue;
      QDBusMessage s = QDBusMessage::createTargetedSignal(to, path, "ZEDA._IAnalyzerEvents", member);
      s.setArguments(args);
      bus_.send(s);
    }
  }
  bool Released(const QString& path) {
    std::lock_guard lock(mutex_);
    return released_.count(path) != 0;
  }

  QString guid = "{0D48A921-9405-11D4-B0B7-0020188D8241}";

 private:
  QDBusConnection bus_;
  std::mutex mutex_;
  int made_ = 0;
  std::map<QString, QString> guids_;
  std::map<QString, std::vector<QString>> subscribers_;
  std::set<QString> released_;
};

// What a client connection hears of the adapter's events.
class EventLog : public QObject {
  Q_OBJECT
 public:
  struct Event {
    QString path, member;
    QVariantList args;
  };
  std::vector<Event> events;
 public slots:
  void On(const QDBusMessage& m) { events.push_back({m.path(), m.member(), m.arguments()}); }
};

// What a client that types its calls from the introspection data hears of
// the analyzer's events (connected through QDBusInterface by signature).
class TypedEventLog : public QObject {
  Q_OBJECT
 public:
  std::vector<QString> events;
 public slots:
  void Status(short subsystem, short state, int percent) {
    events.push_back(QString("OnStatusReport %1 %2 %3").arg(subsystem).arg(state).arg(percent));
  }
  void Trace(const QDBusObjectPath& trace) { events.push_back("OnTraceCreated " + trace.path()); }
};

class AdapterBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1", "--nopidfile"});
    if (!daemon_.waitForStarted(10000)) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(daemon_.waitForReadyRead(10000));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());

    // The stand-in analyzer on its own thread and connection.
    analyzerThread_.start();
    QDBusConnection analyzerBus = QDBusConnection::connectToBus(address_, "fake-analyzer");
    ASSERT_TRUE(analyzerBus.isConnected());
    fake_ = new FakeAnalyzer(analyzerBus);
    ASSERT_TRUE(analyzerBus.registerVirtualObject("/Analyzer", fake_, QDBusConnection::SubPath));
    fake_->moveToThread(&analyzerThread_);
    ASSERT_TRUE(analyzerBus.registerService("ZEDA.USBVantix"));

    // The adapter server on its own thread, with a clock of the test.
    serverThread_.start();
    context_.moveToThread(&serverThread_);
    OnServer([this] {
      server_ = new CAdapterServer(QDBusConnection::connectToBus(address_, "adapter-server"));
      server_->SetClock([this] { return now_.load(); });
      server_->SetQuit([this] { ++quits_; });
      server_->SetBridgeSetting("/usr/bin/systemd-stdio-bridge --bus-path=" + address_.toStdString());
      started_ = server_->Start();
    });
    ASSERT_TRUE(started_);
  }

  void TearDown() override {
    for (const QString& name : clients_) QDBusConnection::disconnectFromBus(name);
    if (server_ != nullptr) OnServer([this] { delete server_; });
    serverThread_.quit();
    serverThread_.wait();
    QDBusConnection::disconnectFromBus("adapter-server");
    analyzerThread_.quit();
    analyzerThread_.wait();
    delete fake_;
    QDBusConnection::disconnectFromBus("fake-analyzer");
    daemon_.terminate();
    daemon_.waitForFinished();
  }

  void OnServer(const std::function<void()>& work) {
    QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
  }

  // A client connection that hears the adapter's events.
  QDBusConnection Client(const QString& name, EventLog* log = nullptr) {
    clients_ << name;
    QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
    if (log != nullptr) bus.connect(QString(), QString(), "ZEDA._IAnalyzerEvents", QString(), log, SLOT(On(QDBusMessage)));
    return bus;
  }

  static QDBusMessage Call(QDBusConnection bus, const QString& path, const char* interface, const char* member,
                           const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall("ZEDA.AnalyzerAdapter", path, interface, member);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, 30000);
  }
  static QString Error(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString("ok");
  }
  static QVariant Path(const char* path) { return QVariant::fromValue(QDBusObjectPath(path)); }

  QProcess daemon_;
  QString address_;
  QThread analyzerThread_, serverThread_;
  QObject context_;
  FakeAnalyzer* fake_ = nullptr;
  CAdapterServer* server_ = nullptr;
  bool started_ = false;
  std::atomic<std::int64_t> now_{0};
  std::atomic<int> quits_{0};
  QStringList clients_;
};

}  // namespace

TEST_F(AdapterBusTest, EventsReachEveryConnectedClientAndOnlyFromTheAttachedObject) {
  EventLog log1, log2;
  QDBusConnection c1 = Client("client1", &log1);
  QDBusConnection c2 = Client("client2", &log2);
  // The analyzer's registered program identifier names its service.
  const QDBusMessage made = Call(c1, "/AnalyzerAdapter", "ZEDA.IAdapter", "CreateObject", {"ZEDA.UsbVantix.1", ""});
  ASSERT_EQ(Error(made), "ok") << made.errorMessage().toStdString();
  EXPECT_EQ(made.arguments().value(0).toString(), "ZEDA.USBVantix");
  const QString object = made.arguments().value(1).value<QDBusObjectPath>().path();
  EXPECT_EQ(object, "/Analyzer/1");

  // client1 connects to its own adapter; client2 reaches the same adapter
  // by its numbered path.
  const uint cookie1 = Call(c1, "/AnalyzerAdapter", "ZEDA.IConnectionPoint", "Advise").arguments().value(0).toUInt();
  const uint cookie2 = Call(c2, "/AnalyzerAdapter/1", "ZEDA.IConnectionPoint", "Advise").arguments().value(0).toUInt();
  EXPECT_NE(cookie1, cookie2);
  const QDBusMessage listed = Call(c1, "/AnalyzerAdapter", "ZEDA.IConnectionPoint", "EnumConnections");
  EXPECT_EQ(qdbus_cast<QList<uint>>(listed.arguments().value(0)), (QList<uint>{cookie1, cookie2}));

  // The relay sends to the connected clients in slot order.
  std::mutex sentMutex;
  std::vector<QString> sentTo;
  OnServer([&] {
    server_->SetEventSender([&, bus = server_->Connection()](const QDBusMessage& signal) {
      {
        std::lock_guard lock(sentMutex);
        sentTo.push_back(signal.service());
      }
      QDBusConnection(bus).send(signal);
    });
  });
  fake_->Fire(object, "OnStatusReport", {QVariant::fromValue<short>(1), QVariant::fromValue<short>(4), 50});
  fake_->Fire(object, "OnTraceCreated", {Path("/Trace/1")});
  // Another connection's signal that claims to be the object's is not relayed.
  QDBusConnection rogue = Client("rogue");
  const QString adapterName = QDBusConnection("adapter-server").baseService();
  QDBusMessage fake = QDBusMessage::createTargetedSignal(adapterName, object, "ZEDA._IAnalyzerEvents", "OnTraceCreated");
  fake.setArguments({Path("/Trace/666")});
  rogue.send(fake);
  fake_->Fire(object, "OnStatusReport", {QVariant::fromValue<short>(1), QVariant::fromValue<short>(5), 100});

  ASSERT_TRUE(PumpUntil([&] { return log1.events.size() >= 3 && log2.events.size() >= 3; }));
  // Nothing more arrives.
  for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  for (EventLog* log : {&log1, &log2}) {
    ASSERT_EQ(log->events.size(), 3u);
    EXPECT_EQ(log->events[0].member, "OnStatusReport");
    EXPECT_EQ(log->events[0].args, (QVariantList{QVariant::fromValue<short>(1), QVariant::fromValue<short>(4), 50}));
    EXPECT_EQ(log->events[1].member, "OnTraceCreated");
    EXPECT_EQ(log->events[1].args.value(0).value<QDBusObjectPath>().path(), "/Trace/1");
    EXPECT_EQ(log->events[2].args.value(1).toInt(), 5);
  }
  {
    std::lock_guard lock(sentMutex);
    EXPECT_EQ(sentTo, (std::vector<QString>{c1.baseService(), c2.baseService(), c1.baseService(), c2.baseService(),
                                            c1.baseService(), c2.baseService()}));
  }
  OnServer([this] { server_->SetEventSender({}); });
  // The owner hears them from its own path, the other client from the
  // adapter's numbered path.
  EXPECT_EQ(log1.events[0].path, "/AnalyzerAdapter");
  EXPECT_EQ(log2.events[0].path, "/AnalyzerAdapter/1");

  // client2 vanishes without Unadvise: its slot goes, client1 still hears.
  c2 = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus("client2");
  clients_.removeAll("client2");
  ASSERT_TRUE(PumpUntil([&] {
    const QDBusMessage now = Call(c1, "/AnalyzerAdapter", "ZEDA.IConnectionPoint", "EnumConnections");
    return qdbus_cast<QList<uint>>(now.arguments().value(0)) == QList<uint>{cookie1};
  }));
  fake_->Fire(object, "OnTraceCreated", {Path("/Trace/2")});
  ASSERT_TRUE(PumpUntil([&] { return log1.events.size() == 4; }));

  // Unadvise, then Detach: the object is let go.
  EXPECT_EQ(Error(Call(c1, "/AnalyzerAdapter", "ZEDA.IConnectionPoint", "Unadvise", {QVariant::fromValue(cookie1)})),
            "ok");
  EXPECT_EQ(Error(Call(c1, "/AnalyzerAdapter", "ZEDA.IConnectionPoint", "Unadvise", {QVariant::fromValue(cookie1)})),
            "ZEDA.Error.H80040200");
  EXPECT_EQ(Error(Call(c1, "/AnalyzerAdapter", "ZEDA.IAdapter", "Detach")), "ok");
  EXPECT_TRUE(fake_->Released(object));
  EXPECT_EQ(Error(Call(c1, "/AnalyzerAdapter", "ZEDA.IAdapter", "Detach")), "ok");  // detached already
}

// A client that types its calls from the introspection data finds the
// events each adapter relays, with their arguments' types, and hears them.
TEST_F(AdapterBusTest, TypedClientsFindAndHearTheRelayedEvents) {
  QDBusConnection c = Client("client");
  const QDBusMessage made = Call(c, "/AnalyzerAdapter", "ZEDA.IAdapter", "CreateObject", {"ZEDA.USBVantix", ""});
  ASSERT_EQ(Error(made), "ok") << made.errorMessage().toStdString();
  const struct {
    const char* service;
    const char* path;
    const char* interface;
    std::vector<const char*> signalsOf;
  } cases[] = {
      {"ZEDA.AnalyzerAdapter", "/AnalyzerAdapter", "ZEDA._IAnalyzerEvents",
       {"OnTraceCreated(QDBusObjectPath)", "OnStatusReport(short,short,int)"}},
      {"ZEDA.AnalyzerAdapter", "/AnalyzerAdapter/1", "ZEDA._IAnalyzerEvents", {"OnTraceCreated(QDBusObjectPath)"}},
      {"ZEDA.VSEngineAdapter", "/VSEngineAdapter", "ZEDA._IVScriptEngineEvents",
       {"OnVScriptReportUpdated(QString,int)", "OnVScriptFinished(QString,int,int)",
        "OnNotifyClient(int,QDBusVariant,int)"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    QDBusInterface events(k.service, k.path, k.interface, c);
    ASSERT_TRUE(events.isValid()) << events.lastError().message().toStdString();
    for (const char* signal : k.signalsOf) EXPECT_GE(events.metaObject()->indexOfSignal(signal), 0) << signal;
  }

  QDBusInterface events("ZEDA.AnalyzerAdapter", "/AnalyzerAdapter", "ZEDA._IAnalyzerEvents", c);
  TypedEventLog log;
  ASSERT_TRUE(
      QObject::connect(&events, SIGNAL(OnStatusReport(short, short, int)), &log, SLOT(Status(short, short, int))));
  ASSERT_TRUE(QObject::connect(&events, SIGNAL(OnTraceCreated(QDBusObjectPath)), &log, SLOT(Trace(QDBusObjectPath))));
  Call(c, "/AnalyzerAdapter", "ZEDA.IConnectionPoint", "Advise");
  const QString object = made.arguments().value(1).value<QDBusObjectPath>().path();
  fake_->Fire(object, "OnStatusReport", {QVariant::fromValue<short>(1), QVariant::fromValue<short>(4), 50});
  fake_->Fire(object, "OnTraceCreated", {Path("/Trace/1")});
  ASSERT_TRUE(PumpUntil([&] { return log.events.size() >= 2; }));
  EXPECT_EQ(log.events, (std::vector<QString>{"OnStatusReport 1 4 50", "OnTraceCreated /Trace/1"}));
}

TEST_F(AdapterBusTest, RefusedClassesObjectsAndHosts) {
  QDBusConnection c = Client("client");
  const struct {
    const char* classId;
    const char* host;
    const char* error;
  } cases[] = {
      {"", "", "ZEDA.Error.H80070057"},
      {"", "lab-pc", "ZEDA.Error.H80070057"},
      {"clsid:{0D48A820-9405-11D4-B0B7-0020188D8241}", "", "ZEDA.Error.H800401F3"},
      {"org.freedesktop.systemd1", "", "ZEDA.Error.H80040154"},
      {"ZEDA.USBVantix", "-oProxyCommand=touch /tmp/x", "ZEDA.Error.H80070057"},
      {"ZEDA.USBVantix", "a;b", "ZEDA.Error.H80070057"},
  };
  for (const auto& k : cases) {
    const QDBusMessage reply = Call(c, "/AnalyzerAdapter", "ZEDA.IAdapter", "CreateObject", {k.classId, k.host});
    EXPECT_EQ(Error(reply), k.error) << k.classId << " " << k.host;
  }
  // The prefix in capitals works.
  EXPECT_EQ(Error(Call(c, "/AnalyzerAdapter", "ZEDA.IAdapter", "CreateObject",
                       {"CLSID:0D48A820-9405-11D4-B0B7-0020188D8241", ""})),
            "ok");
  // An object whose events are another interface's is refused and let go;
  // the object attached before is detached first.
  fake_->guid = "{11111111-2222-3333-4444-555555555555}";
  const QDBusMessage refused = Call(c, "/AnalyzerAdapter", "ZEDA.IAdapter", "CreateObject", {"ZEDA.USBVantix", ""});
  EXPECT_EQ(Error(refused), "ZEDA.Error.H80070057");
  EXPECT_TRUE(fake_->Released("/Analyzer/2"));
  // IsValidObject: the good object, the other one, and objects that are not there.
  auto valid = [&](const char* service, const char* path) {
    const QDBusMessage r = Call(c, "/AnalyzerAdapter", "ZEDA.IAdapter", "IsValidObject", {service, Path(path)});
    return Error(r) == "ok" && r.arguments().value(0).toBool();
  };
  EXPECT_TRUE(valid("ZEDA.USBVantix", "/Analyzer/1"));
  EXPECT_FALSE(valid("ZEDA.USBVantix", "/Analyzer/2"));
  EXPECT_FALSE(valid("ZEDA.USBVantix", "/Analyzer/99"));
  EXPECT_FALSE(valid("org.example.NotThere", "/"));
  // The script-engine adapter takes only objects with the engine's events.
  fake_->guid = "{0D48A921-9405-11D4-B0B7-0020188D8241}";
  EXPECT_EQ(Error(Call(c, "/VSEngineAdapter", "ZEDA.IAdapter", "CreateObject", {"ZEDA.USBVantix", ""})),
            "ZEDA.Error.H80070057");
  // GetGUID answers the event interface for kind 1 only.
  EXPECT_EQ(Call(c, "/AnalyzerAdapter", "ZEDA.IProvideClassInfo", "GetGUID", {1}).arguments().value(0).toString(),
            "{0D48A921-9405-11D4-B0B7-0020188D8241}");
  EXPECT_EQ(Error(Call(c, "/AnalyzerAdapter", "ZEDA.IProvideClassInfo", "GetGUID", {2})), "ZEDA.Error.H80004005");
}

TEST_F(AdapterBusTest, AnotherMachineThroughTheBridge) {
  // The bridge of this test is a local stdio bridge to the same bus.
  EventLog log;
  QDBusConnection c = Client("client", &log);
  const QDBusMessage made = Call(c, "/AnalyzerAdapter", "ZEDA.IAdapter", "CreateObject", {"ZEDA.USBVantix", "lab-pc"});
  ASSERT_EQ(Error(made), "ok") << made.errorMessage().toStdString();
  Call(c, "/AnalyzerAdapter", "ZEDA.IConnectionPoint", "Advise");
  fake_->Fire(made.arguments().value(1).value<QDBusObjectPath>().path(), "OnTraceCreated", {Path("/Trace/9")});
  ASSERT_TRUE(PumpUntil([&] { return log.events.size() == 1; }));
  EXPECT_EQ(log.events[0].args.value(0).value<QDBusObjectPath>().path(), "/Trace/9");
  // A bridge that cannot run is an unreachable host.
  OnServer([this] { server_->SetBridgeSetting("/nonexistent/bridge %h"); });
  EXPECT_EQ(Error(Call(c, "/VSEngineAdapter", "ZEDA.IAdapter", "CreateObject", {"ZEDA.USBVantix", "other-pc"})),
            "ZEDA.Error.H800706BA");
}

TEST_F(AdapterBusTest, CallersOfOtherUsersAreRefused) {
  OnServer([this] {
    adapter::AdapterCallerPolicy policy;
    policy.ownUid = static_cast<std::uint32_t>(getuid()) + 1;
    server_->SetCallerPolicy(policy);
  });
  QDBusConnection c = Client("client");
  EXPECT_EQ(Error(Call(c, "/AnalyzerAdapter", "ZEDA.IAdapter", "Detach")), "ZEDA.Error.H80070005");
  std::size_t count = 1;
  OnServer([&] { count = server_->ObjectCount(); });
  EXPECT_EQ(count, 0u);
}

TEST_F(AdapterBusTest, EndsAQuietIntervalAfterTheLastObject) {
  QDBusConnection c = Client("client");
  Call(c, "/AnalyzerAdapter", "ZEDA.IAdapter", "Detach");  // makes the client's object
  now_ = 1000;
  EXPECT_EQ(Error(Call(c, "/AnalyzerAdapter", "ZEDA.IUnknown", "Release")), "ok");
  now_ = 5999;
  OnServer([this] { server_->CheckIdle(); });
  EXPECT_EQ(quits_, 0);
  // A new object within the interval keeps the server.
  now_ = 3000;
  Call(c, "/AnalyzerAdapter", "ZEDA.IAdapter", "Detach");
  now_ = 20000;
  OnServer([this] { server_->CheckIdle(); });
  EXPECT_EQ(quits_, 0);
  // The client leaving the bus is the last object going.
  c = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus("client");
  clients_.removeAll("client");
  std::size_t count = 1;
  for (int i = 0; i < 3000 && count != 0; ++i) {
    OnServer([&] { count = server_->ObjectCount(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(count, 0u);
  now_ = 24999;
  OnServer([this] { server_->CheckIdle(); });
  EXPECT_EQ(quits_, 0);
  now_ = 25000;
  OnServer([this] { server_->CheckIdle(); });
  EXPECT_EQ(quits_, 1);
}

TEST_F(AdapterBusTest, TwoAdaptersOnOneObjectRelayEachEventOnce) {
  EventLog log1, log2;
  QDBusConnection c1 = Client("client1", &log1);
  QDBusConnection c2 = Client("client2", &log2);
  const QDBusMessage made = Call(c1, "/AnalyzerAdapter", "ZEDA.IAdapter", "CreateObject", {"ZEDA.USBVantix", ""});
  ASSERT_EQ(Error(made), "ok");
  const QString object = made.arguments().value(1).value<QDBusObjectPath>().path();
  // client2's own adapter attaches the same object.
  ASSERT_EQ(Error(Call(c2, "/AnalyzerAdapter", "ZEDA.IAdapter", "Attach", {"ZEDA.USBVantix", Path("/Analyzer/1")})),
            "ok");
  // So does client1's script-engine adapter (events of another interface).
  ASSERT_EQ(Error(Call(c1, "/VSEngineAdapter", "ZEDA.IAdapter", "Attach", {"ZEDA.USBVantix", Path("/Analyzer/1")})),
            "ok");
  Call(c1, "/AnalyzerAdapter", "ZEDA.IConnectionPoint", "Advise");
  Call(c2, "/AnalyzerAdapter", "ZEDA.IConnectionPoint", "Advise");
  fake_->Fire(object, "OnTraceCreated", {Path("/Trace/1")});
  fake_->Fire(object, "OnTraceCreated", {Path("/Trace/2")});
  ASSERT_TRUE(PumpUntil([&] { return log1.events.size() >= 2 && log2.events.size() >= 2; }));
  for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(log1.events.size(), 2u);
  EXPECT_EQ(log2.events.size(), 2u);
  // One adapter lets go; the other still hears each event once.
  EXPECT_EQ(Error(Call(c1, "/AnalyzerAdapter", "ZEDA.IAdapter", "Detach")), "ok");
  fake_->Fire(object, "OnTraceCreated", {Path("/Trace/3")});
  ASSERT_TRUE(PumpUntil([&] { return log2.events.size() >= 3; }));
  for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(log1.events.size(), 2u);
  ASSERT_EQ(log2.events.size(), 3u);
  EXPECT_EQ(log2.events[2].args.value(0).value<QDBusObjectPath>().path(), "/Trace/3");
}

TEST_F(AdapterBusTest, ReleaseLetsGoOfTheCallersOwnObjectOnly) {
  QDBusConnection c1 = Client("client1");
  QDBusConnection c2 = Client("client2");
  Call(c1, "/AnalyzerAdapter", "ZEDA.IAdapter", "Detach");  // makes /AnalyzerAdapter/1
  Call(c2, "/AnalyzerAdapter", "ZEDA.IAdapter", "Detach");  // makes /AnalyzerAdapter/2
  auto count = [this] {
    std::size_t n = 0;
    OnServer([&] { n = server_->ObjectCount(); });
    return n;
  };
  ASSERT_EQ(count(), 2u);
  // A Release sent to another client's object fails and costs the caller
  // nothing.
  EXPECT_EQ(Error(Call(c2, "/AnalyzerAdapter/1", "ZEDA.IUnknown", "Release")), "ZEDA.Error.H80004005");
  EXPECT_EQ(count(), 2u);
  // Its own object, by either path.
  EXPECT_EQ(Error(Call(c2, "/AnalyzerAdapter/2", "ZEDA.IUnknown", "Release")), "ok");
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(Error(Call(c1, "/AnalyzerAdapter", "ZEDA.IUnknown", "Release")), "ok");
  EXPECT_EQ(count(), 0u);
}

TEST(AdapterConnectionPoint, SlotsGrowAndCookiesAreNeverReused) {
  CAdapterServer server{QDBusConnection(QString())};
  CAdapterObject object(server, adapter::AdapterKind::Analyzer, ":1.7", "/AnalyzerAdapter/1");
  // One slot, then a table of 4 that doubles when full.
  std::vector<std::size_t> sizes;
  std::vector<std::uint32_t> cookies;
  for (int i = 0; i < 5; ++i) {
    cookies.push_back(object.Advise(QString(":1.%1").arg(10 + i)));
    sizes.push_back(object.SlotCount());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 4, 4, 4, 8}));
  EXPECT_EQ(cookies, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  // A freed slot is taken again, under a new cookie; an old cookie no
  // longer names a connection.
  EXPECT_TRUE(object.Unadvise(2));
  EXPECT_FALSE(object.Unadvise(2));
  EXPECT_EQ(object.Advise(":1.20"), 6u);
  EXPECT_EQ(object.Connections(), (std::vector<std::uint32_t>{1, 6, 3, 4, 5}));
  EXPECT_FALSE(object.Unadvise(2));
  // A client that leaves loses all its slots.
  object.Advise(":1.10");
  object.DropSubscriber(":1.10");
  EXPECT_EQ(object.Connections(), (std::vector<std::uint32_t>{6, 3, 4, 5}));
  // Owners hear events from the class's path, others from the numbered one.
  EXPECT_EQ(object.EventPathFor(":1.7"), "/AnalyzerAdapter");
  EXPECT_EQ(object.EventPathFor(":1.8"), "/AnalyzerAdapter/1");
}

#include "AdapterBusTest.moc"
