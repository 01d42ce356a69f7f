// The automation server's round trip on a private session bus: one
// GetPacketsCount call (target: median at most 1 ms) and GetPacket calls over
// a trace of 100,000 packets (target: at least 5,000 calls a second). The
// client calls as an outside client does (python3-dbus, busctl): a libdbus
// connection of its own that writes the call and waits for the reply on its
// socket, on a thread of its own, while the program's event loop serves the
// call on the main thread. Each call's time is the client's round trip.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include "app/CProgramAutomationHost.h"
#include "bench/PrivateSessionBus_p.h"
#include "app/CUsbAnalyzerApp.h"
#include "automation/CAutomationServer.h"
#include "platform/ui/QtSupport.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"

#ifdef BENCH_HAVE_LIBDBUS
#include <dbus/dbus.h>
#endif

namespace {

// The program without its registrations: both overrides below do nothing, and the version is a
// fixed one. Setup starts the automation server itself.
class BenchApp : public CUsbAnalyzerApp {
 public:
  std::optional<startup::FileVersion> ReadVersionResource() const override { return startup::FileVersion{2, 15, 358}; }

 protected:
  void RegisterFileTypes() override {}
  bool RegisterAutomationServer() override { return true; }
};

#ifdef BENCH_HAVE_LIBDBUS
// An outside client: a private libdbus connection whose calls block on its
// socket, driven from a thread of its own. Run() hands it one call and keeps
// the main thread's event loop (the program's) going until it is answered.
class OutsideClient {
 public:
  // Connects on the calling thread and then starts the worker. A failed connection is kept in
  // error_ and the worker still starts, so the destructor can join it in either case.
  explicit OutsideClient(const QString& address) {
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other libdbus users in the process. Its owner has to
    // close it before dropping the last reference, as is done below and in the destructor.
    connection_ = dbus_connection_open_private(address.toUtf8().constData(), &error);
    // A connection opened by address has to register with the bus before it can call other names.
    if (connection_ != nullptr && !dbus_bus_register(connection_, &error)) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
      connection_ = nullptr;
    }
    if (connection_ == nullptr) error_ = error.message != nullptr ? error.message : "no connection";
    dbus_error_free(&error);
    // Started last, when the mutex, the condition variable and the flags that Loop uses are all
    // initialised.
    thread_ = std::thread([this] { Loop(); });
  }
  ~OutsideClient() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    // The worker may still be inside a call on connection_, so it is joined before the connection
    // is closed. With a call under way this can wait for up to that call's 10 second timeout.
    thread_.join();
    if (connection_ != nullptr) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
  }
  const std::string& Error() const { return error_; }

  // One call of `method` on `path`; the reply's check sets *failure. Returns
  // the client's round trip in seconds.
  double Run(const char* path, const char* interface, const char* method, const std::int32_t* argument,
             const std::function<std::string(DBusMessage*)>& check, std::string* failure) {
    // The loop belongs to the main thread, so a quit posted by the worker is delivered only once
    // exec() handles events. A reply that arrives before exec() starts is therefore not lost.
    QEventLoop loop;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The job holds pointers to the caller's arguments and to this stack frame's loop. They stay
      // valid because Run does not return before the worker has finished with them.
      job_ = Job{path, interface, method, argument, &check, failure, &loop, 0.0, false};
      pending_ = true;
    }
    wake_.notify_all();
    loop.exec();
    // Taking the lock also waits until the worker has returned from invokeMethod, so loop is not
    // destroyed while the worker still uses it.
    std::lock_guard<std::mutex> lock(mutex_);
    return job_.seconds;
  }

 private:
  struct Job {
    const char* path;
    const char* interface;
    const char* method;
    const std::int32_t* argument;
    const std::function<std::string(DBusMessage*)>* check;
    std::string* failure;
    QEventLoop* loop;
    double seconds;
    bool done;
  };

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // The predicate covers a job or a stop that was set before the wait began, as well as
      // spurious wake-ups. A stop goes before a pending job.
      wake_.wait(lock, [this] { return stop_ || pending_; });
      if (stop_) return;
      pending_ = false;
      // Copied so that the blocking call can run without the lock.
      Job job = job_;
      lock.unlock();
      job.seconds = Call(job);
      lock.lock();
      job_.seconds = job.seconds;
      // The main thread's loop ends once it comes round to this.
      QMetaObject::invokeMethod(job.loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
  }

  double Call(const Job& job) {
    DBusMessage* message = dbus_message_new_method_call("ZEDA.USBVantix", job.path, job.interface, job.method);
    // libdbus takes the address of the value, not the value. A null argument sends a call with no
    // arguments.
    if (job.argument != nullptr) dbus_message_append_args(message, DBUS_TYPE_INT32, job.argument, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    // The clock covers only sending and waiting. Building the message before it and checking the
    // reply after it are not counted.
    const auto start = std::chrono::steady_clock::now();
    // The timeout is in milliseconds. Without a connection there is no reply, and the failure text
    // is set below.
    DBusMessage* reply = connection_ != nullptr
                             ? dbus_connection_send_with_reply_and_block(connection_, message, 10000, &error)
                             : nullptr;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (reply == nullptr) {
      *job.failure = error.message != nullptr ? error.message : "no reply";
    } else {
      *job.failure = (*job.check)(reply);
      dbus_message_unref(reply);
    }
    dbus_error_free(&error);
    dbus_message_unref(message);
    return seconds;
  }

  DBusConnection* connection_ = nullptr;
  std::string error_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Job job_{};
  bool pending_ = false;
  bool stop_ = false;
};
#endif

// All that the benchmarks share: the bus, the program, its server, both clients and the open
// trace. A non-empty error means that a step failed and the later members may be unset, so it has
// to be tested before anything else is used.
struct Setup {
  bench::PrivateSessionBus daemon;
  std::unique_ptr<BenchApp> app;
  std::unique_ptr<CProgramAutomationHost> host;
  std::unique_ptr<CAutomationServer> server;
  // A placeholder, as QDBusConnection has no default constructor. The real connection is made once
  // the server has started.
  QDBusConnection client{QString()};  // opens the trace
#ifdef BENCH_HAVE_LIBDBUS
  std::unique_ptr<OutsideClient> outside;
#endif
  QString trace;
  std::string error;

  Setup() {
    // Qt reads this when the application object is created, so it has to come before
    // EnsureQtApplication.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testsupport::IsolateProgramFolders("USBVantix");
    platform::EnsureQtApplication();
    const QString address = daemon.Address();
    if (address.isEmpty()) {
      error = "dbus-daemon is not installed";
      return;
    }
    app = std::make_unique<BenchApp>();
    if (!app->InitInstance()) {
      error = "the program did not start";
      return;
    }
    host = std::make_unique<CProgramAutomationHost>(*app);
    // The server and the client have separate named connections, so a call between them goes
    // through the daemon although both live in this process.
    server = std::make_unique<CAutomationServer>(*host, QDBusConnection::connectToBus(address, "server"));
    if (!server->Start("ZEDA.USBVantix", &error)) return;
    client = QDBusConnection::connectToBus(address, "client");
#ifdef BENCH_HAVE_LIBDBUS
    outside = std::make_unique<OutsideClient>(address);
    if (!outside->Error().empty()) {
      error = "libdbus client: " + outside->Error();
      return;
    }
#else
    error = "built without libdbus (libdbus-1-dev)";
    return;
#endif

    std::string text;
    // Three packets a turn make 99,999, and the SOF after the loop makes 100,000, the count that
    // the first benchmark checks and the range from which the second picks its packet numbers.
    for (int i = 0; i < 33333; ++i) text += "IN 1 1\nDATA0 01 02 03 04\nACK\n";
    text += "SOF 1\n";  // 100,000 packets
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bench.usb";
    if (!WriteSynthTrace(text, path, 0, &error)) return;
    const QDBusMessage reply = Call("/Analyzer", "ZEDA.IAnalyzer", "OpenFile", {QString::fromStdString(path)});
    // A failed call has no arguments. The value then converts to an empty path, which the next
    // line reports as the error.
    trace = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (trace.isEmpty()) error = "OpenFile: " + reply.errorMessage().toStdString();
  }
  QDBusMessage Call(const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall("ZEDA.USBVantix", path, interface, method);
    m.setArguments(args);
    // BlockWithGui keeps the event loop running during the wait. The server answers on this same
    // thread, so a plain blocking call would keep it from ever replying.
    return client.call(m, QDBus::BlockWithGui);
  }
};

// Global because the exit handler is a plain function pointer and its lambda can capture nothing.
pid_t g_daemon = 0;

Setup& Shared() {
  // Built on first use and then shared, so the program is started and the trace written once for
  // all benchmarks and repetitions.
  static Setup* setup = [] {
    auto* made = new Setup;  // lives to the end of the process
    // The bus goes with the benchmark.
    g_daemon = static_cast<pid_t>(made->daemon.ProcessId());
    std::atexit([] {
      // The test matters: kill with pid 0 would signal this process's whole group.
      if (g_daemon > 0) kill(g_daemon, SIGTERM);
    });
    return made;
  }();
  return *setup;
}

#ifdef BENCH_HAVE_LIBDBUS
void BM_GetPacketsCountRoundTrip(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  // Keeps the bytes alive for all the Run calls, which pass only a pointer to the worker.
  const QByteArray path = s.trace.toUtf8();
  const std::function<std::string(DBusMessage*)> check = [](DBusMessage* reply) -> std::string {
    dbus_int32_t count = 0;
    if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_get_args(reply, nullptr, DBUS_TYPE_INT32, &count, DBUS_TYPE_INVALID) || count != 100000)
      return "wrong count";
    return {};
  };
  std::string failure;
  for (auto _ : state) {
    // Run has taken the lock after the worker finished, so failure can be read here without one.
    state.SetIterationTime(s.outside->Run(path.constData(), "ZEDA.ITrace", "GetPacketsCount", nullptr, check, &failure));
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
  }
}
// Manual time reports the round trip measured by the client and leaves out the hand-over between
// the threads. The five repetitions supply the median.
BENCHMARK(BM_GetPacketsCountRoundTrip)->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GetPacketOver100000Packets(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const QByteArray path = s.trace.toUtf8();
  const std::function<std::string(DBusMessage*)> check = [](DBusMessage* reply) -> std::string {
    if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return "GetPacket failed";
    DBusMessageIter it;
    // The first argument has to be an array of bytes before it is read as one below.
    if (!dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&it) != DBUS_TYPE_BYTE)
      return "GetPacket answered no bytes";
    DBusMessageIter bytes;
    dbus_message_iter_recurse(&it, &bytes);
    const std::uint8_t* data = nullptr;
    int length = 0;
    // data points into the reply and is valid only as long as the message, which Call releases
    // after this check.
    dbus_message_iter_get_fixed_array(&bytes, &data, &length);
    return length > 0 ? std::string() : std::string("GetPacket answered an empty packet");
  };
  std::int32_t number = 0;
  std::string failure;
  for (auto _ : state) {
    // The worker reads number through this pointer. It changes only between calls, when no job is
    // running.
    state.SetIterationTime(s.outside->Run(path.constData(), "ZEDA.ITrace", "GetPacket", &number, check, &failure));
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    // 7919 and 100000 have no common factor, so every packet is asked for once before any repeats:
    // 0, 7919, 15838 and so on to 95028, then 2947.
    number = (number + 7919) % 100000;  // spread over the whole trace
  }
  // Gives the calls per second, worked out from the manual times.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPacketOver100000Packets)->Unit(benchmark::kMicrosecond)->UseManualTime();
#endif

}  // namespace
