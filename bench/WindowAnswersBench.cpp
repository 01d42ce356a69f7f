// How long the trace window leaves the user (and an automation client)
// without an answer while work runs on its thread, over a trace of ten
// million full-speed packets opened in the program's frame: the longest
// gap between two turns of its event loop (a 5 ms timer on that thread)
// while the transactions level is shown or hidden (Ctrl+2) and while the
// Bus Utilization pane opens and computes its graphs, until the window
// and its document's jobs are idle again; and while an automation client on
// a private session bus saves the whole trace (Save(path, -1, -1), the
// window paging through the trace meanwhile, reading its records) and
// opens a copy of it (OpenFile, until the new window is idle). For the
// client's calls a second client, an outside one on a thread of its own,
// calls GetVersion every 5 ms: longest_getversion_wait_ms is the longest
// time one of its calls waited for its answer. Target: no gap or wait over
// 250 ms.
//
// The trace (kFrames frames of SOF, IN, NAK, OUT, DATA0 of 8 bytes and ACK,
// 900 us apart: 10,000,002 packets, 167 MB) is made once per run with the
// synthesiser of `tracetool synth`. On a screen: run the benchmark under
// tools/testsupport/on-xvfb, which sets the xcb platform.
#include <benchmark/benchmark.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/CProgramAutomationHost.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "automation/CAutomationServer.h"
#include "bench/PrivateSessionBus_p.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "documents/CommandIds.h"
#include "platform/core/Messages.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/QtSupport.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CViewSettings.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceView.h"

#ifdef BENCH_HAVE_LIBDBUS
#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#endif

namespace {

constexpr int kFrames = 1666667;  // six packets each

// The program as it starts for a user, without file types or the
// automation server registered.
class BenchApp : public CUsbAnalyzerApp {
 public:
  ~BenchApp() override {
    CloseAllDocuments(true);
    ExitInstance();
  }
  std::optional<startup::FileVersion> ReadVersionResource() const override { return startup::FileVersion{2, 15, 358}; }
  CUsbMainFrame* Frame() const { return dynamic_cast<CUsbMainFrame*>(GetMainFrame()); }

 protected:
  void RegisterFileTypes() override {}
  bool RegisterAutomationServer() override { return true; }
};

// The longest time between two turns of the event loop while it runs.
class GapWatch {
 public:
  GapWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
  }
  void Start() {
    longest_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start(5);
  }
  // The longest gap in milliseconds, the one up to now included.
  double Stop() {
    Turn();
    timer_.stop();
    return static_cast<double>(longest_) / 1e6;
  }

 private:
  void Turn() {
    const qint64 now = clock_.nsecsElapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0;
};

struct Program {
  std::unique_ptr<BenchApp> app;
  CChildFrame* child = nullptr;
  std::string path;
};

// Pumps until the window's level model and the document's jobs are idle,
// and a little longer for what they posted.
void Settle(CChildFrame* child) {
  auto idle = [child] {
    CAnalyzerDoc* document = child->GetAnalyzerDoc();
    const bool jobIdle = document == nullptr || document->GetJobThread() == nullptr ||
                         document->GetJobThread()->GetSlot(0).GetState() == CJobSlot::stateIdle;
    return jobIdle && !child->GetViewSettings()->IsJobRunning();
  };
  for (int round = 0; round < 3; ++round) {
    platform::PumpingWaitUntil(idle, 120000);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) platform::PumpUiEvents();
  }
}

Program& TheProgram() {
  static Program program = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testsupport::IsolateProgramFolders("USBVantix");
    platform::MarkUiThread();
    platform::EnsureQtApplication();
    std::string text = "speed fs\n";
    text.reserve(static_cast<std::size_t>(kFrames) * 72);
    for (int f = 0; f < kFrames; ++f)
      text += "gap 900us\nSOF " + std::to_string(f % 2048) +
              "\nIN 3 1\nNAK\nOUT 3 2\nDATA0 01 02 03 04 05 06 07 08\nACK\n";
    const std::string path = testsupport::ProcessPath("answers.usb");
    std::string error;
    if (!WriteUsbSynthTrace(text, path, 0, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    Program p;
    p.path = path;
    p.app = std::make_unique<BenchApp>();
    if (!p.app->InitInstance()) std::abort();
    p.app->Frame()->show();
    if (p.app->OpenDocumentFile(path) == nullptr) std::abort();
    p.child = dynamic_cast<CChildFrame*>(p.app->Frame()->MDIGetActive());
    if (p.child == nullptr) std::abort();
    Settle(p.child);
    return p;
  }();
  return program;
}

// Sends the command from the event loop, as its key or menu item does,
// and waits there until the window is idle again.
void RunCommand(Program& p, std::uint32_t command) {
  QEventLoop loop;
  QTimer::singleShot(0, [&] {
    p.app->Frame()->OnCommand(command);
    Settle(p.child);
    loop.quit();
  });
  loop.exec();
}

// Reports the longest gap of the runs of the command.
void Measure(benchmark::State& state, std::uint32_t command, bool undoUnmeasured) {
  Program& p = TheProgram();
  GapWatch watch;
  double longest = 0;
  for (auto _ : state) {
    watch.Start();
    RunCommand(p, command);
    const double gap = watch.Stop();
    longest = std::max(longest, gap);
    state.SetIterationTime(gap / 1000.0);
    if (undoUnmeasured) RunCommand(p, command);
  }
  state.counters["longest_gap_ms"] = longest;
}

#ifdef BENCH_HAVE_LIBDBUS
// A second client, an outside one: GetVersion(0) every 5 ms (the next call
// 5 ms after the last one was sent, or at once when that one took longer)
// from a private libdbus connection on a thread of its own; it notes the
// longest wait for an answer.
class VersionPoller {
 public:
  explicit VersionPoller(const QString& address) {
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_connection_open_private(address.toUtf8().constData(), &error);
    if (connection_ != nullptr && !dbus_bus_register(connection_, &error)) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
      connection_ = nullptr;
    }
    dbus_error_free(&error);
    if (connection_ != nullptr) thread_ = std::thread([this] { Loop(); });
  }
  // Asks the thread to stop after its call; the program's loop must turn
  // until Stopped to answer that call.
  void Stop() { stop_ = true; }
  bool Stopped() const { return stopped_; }
  ~VersionPoller() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (connection_ != nullptr) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
  }
  bool Ok() const { return connection_ != nullptr; }
  // Forgets the calls sent so far.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    since_ = Clock::now();
    longest_ = Clock::duration::zero();
  }
  // The longest wait of the calls sent since Reset, one still waiting
  // included, in milliseconds.
  double LongestMs() {
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::duration longest = longest_;
    if (waiting_ && sent_ >= since_) longest = std::max(longest, Clock::now() - sent_);
    return std::chrono::duration<double, std::milli>(longest).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Loop() {
    const std::int32_t type = 0;
    while (!stop_) {
      const Clock::time_point sent = Clock::now();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_ = sent;
        waiting_ = true;
      }
      DBusMessage* call = dbus_message_new_method_call("ZEDA.USBVantix", "/Analyzer", "ZEDA.IAnalyzer", "GetVersion");
      dbus_message_append_args(call, DBUS_TYPE_INT32, &type, DBUS_TYPE_INVALID);
      DBusError error;
      dbus_error_init(&error);
      DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, 600000, &error);
      const Clock::time_point answered = Clock::now();
      if (reply != nullptr) dbus_message_unref(reply);
      dbus_error_free(&error);
      dbus_message_unref(call);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_ = false;
        if (sent >= since_) longest_ = std::max(longest_, answered - sent);
      }
      std::this_thread::sleep_until(sent + std::chrono::milliseconds(5));
    }
    stopped_ = true;
  }

  DBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  Clock::time_point since_{};
  Clock::time_point sent_{};
  bool waiting_ = false;
  Clock::duration longest_{};
};
#endif

// The program's automation server on a session bus of its own, and a
// client connection whose calls wait on a thread of the bus library, not
// on the program's.
struct Automation {
  bench::PrivateSessionBus bus;
  std::unique_ptr<CProgramAutomationHost> host;
  std::unique_ptr<CAutomationServer> server;
  QDBusConnection client{QString()};
  QString trace;  // the client's object of the open trace
  std::string error;

  explicit Automation(Program& p) {
    const QString address = bus.Address();
    if (address.isEmpty()) {
      error = "dbus-daemon is not installed";
      return;
    }
    host = std::make_unique<CProgramAutomationHost>(*p.app);
    server = std::make_unique<CAutomationServer>(*host, QDBusConnection::connectToBus(address, "server"));
    if (!server->Start("ZEDA.USBVantix", &error)) return;
    client = QDBusConnection::connectToBus(address, "client");
    QDBusMessage reply = Wait(Send("/Analyzer", "ZEDA.IAnalyzer", "OpenFile", {QString::fromStdString(p.path)}));
    trace = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (trace.isEmpty()) error = "OpenFile: " + reply.errorMessage().toStdString();
#ifdef BENCH_HAVE_LIBDBUS
    poller = std::make_unique<VersionPoller>(address);
    if (!poller->Ok()) poller.reset();
#endif
  }
  ~Automation() {
#ifdef BENCH_HAVE_LIBDBUS
    if (poller) {
      // Its last call is answered by the program's loop.
      poller->Stop();
      platform::PumpingWaitUntil([&] { return poller->Stopped(); }, 60000);
    }
    poller.reset();
#endif
    server.reset();
  }
#ifdef BENCH_HAVE_LIBDBUS
  std::unique_ptr<VersionPoller> poller;
#endif
  void ResetWaits() {
#ifdef BENCH_HAVE_LIBDBUS
    if (poller) poller->Reset();
#endif
  }
  // The longest wait of the second client's calls since ResetWaits; -1
  // without that client (no libdbus).
  double LongestWaitMs() {
#ifdef BENCH_HAVE_LIBDBUS
    if (poller) return poller->LongestMs();
#endif
    return -1;
  }
  QDBusPendingCall Send(const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall("ZEDA.USBVantix", path, interface, method);
    m.setArguments(args);
    return client.asyncCall(m, 120000);
  }
  // Turns the program's event loop until the call is answered.
  static QDBusMessage Wait(QDBusPendingCall call) {
    platform::PumpingWaitUntil([&] { return call.isFinished(); }, 120000);
    return call.reply();
  }
};

Automation& TheAutomation() {
  static Automation automation(TheProgram());
  return automation;
}

// The client's call from the event loop; the longest gap until it is
// answered (and, with a child to settle, until that child is idle).
void MeasureCall(benchmark::State& state, const std::function<QDBusPendingCall(Automation&)>& send,
                 const std::function<CChildFrame*(const QDBusMessage&)>& settle,
                 const std::function<void(Automation&, const QDBusMessage&)>& undo,
                 const std::function<void()>& meanwhile = {}) {
  Program& p = TheProgram();
  Automation& a = TheAutomation();
  if (!a.error.empty()) {
    state.SkipWithError(a.error.c_str());
    return;
  }
  (void)p;
  GapWatch watch;
  double longest = 0;
  double longestWait = 0;
  for (auto _ : state) {
    QDBusMessage reply;
    // The window's own work while the call runs, every 20 ms.
    QTimer work;
    if (meanwhile) QObject::connect(&work, &QTimer::timeout, meanwhile);
    a.ResetWaits();
    watch.Start();
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
      if (meanwhile) work.start(20);
      reply = Automation::Wait(send(a));
      work.stop();
      if (CChildFrame* child = settle(reply)) Settle(child);
      loop.quit();
    });
    loop.exec();
    const double gap = watch.Stop();
    longestWait = std::max(longestWait, a.LongestWaitMs());
    if (reply.type() == QDBusMessage::ErrorMessage) {
      state.SkipWithError(reply.errorMessage().toStdString().c_str());
      return;
    }
    longest = std::max(longest, gap);
    state.SetIterationTime(gap / 1000.0);
    undo(a, reply);
  }
  state.counters["longest_gap_ms"] = longest;
  state.counters["longest_getversion_wait_ms"] = longestWait;
}

// Each run saves the whole trace (-1, -1: a copy of its file) while the
// window pages down through the trace, reading its records under the
// document's file lock.
void BM_AutomationSaveWhole(benchmark::State& state) {
  Program& p = TheProgram();
  const QString out = QString::fromStdString(testsupport::ProcessPath("saved.usb"));
  MeasureCall(
      state, [&](Automation& a) { return a.Send(a.trace, "ZEDA.ITrace", "Save", {out, -1, -1}); },
      [](const QDBusMessage&) { return nullptr; }, [&](Automation&, const QDBusMessage&) {},
      [&] {
        if (auto* view = dynamic_cast<CTraceView*>(p.child->GetTraceView())) {
          view->PageDown();
          view->repaint();
        }
      });
}
BENCHMARK(BM_AutomationSaveWhole)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Each run opens a copy of the trace, then closes it unmeasured.
void BM_AutomationOpenFile(benchmark::State& state) {
  Program& p = TheProgram();
  const std::string copy = testsupport::ProcessPath("copy.usb");
  std::error_code ec;
  std::filesystem::copy_file(p.path, copy, std::filesystem::copy_options::overwrite_existing, ec);
  MeasureCall(
      state, [&](Automation& a) { return a.Send("/Analyzer", "ZEDA.IAnalyzer", "OpenFile", {QString::fromStdString(copy)}); },
      [&](const QDBusMessage&) { return dynamic_cast<CChildFrame*>(p.app->Frame()->MDIGetActive()); },
      [&](Automation& a, const QDBusMessage& reply) {
        const QString trace = reply.arguments().value(0).value<QDBusObjectPath>().path();
        Automation::Wait(a.Send(trace, "ZEDA.ITrace", "Close", {}));
        Automation::Wait(a.Send(trace, "ZEDA.IUnknown", "Release", {}));
        platform::PumpingWaitUntil([&] { return p.app->FindOpenDocument(copy) == nullptr; }, 60000);
        Settle(p.child);
      });
}
BENCHMARK(BM_AutomationOpenFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Each run shows or hides the transactions level (Ctrl+2), in turn.
void BM_LevelChange(benchmark::State& state) { Measure(state, kCmdFirstLevel + 1, false); }
BENCHMARK(BM_LevelChange)->Unit(benchmark::kMillisecond)->Iterations(4)->UseManualTime();

// Each run opens the Bus Utilization pane (its graphs computed over the
// whole trace), then closes it unmeasured.
void BM_GraphsOpen(benchmark::State& state) { Measure(state, kCmdBusUtilization, true); }
BENCHMARK(BM_GraphsOpen)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace
