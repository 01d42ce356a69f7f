// How long the trace window leaves the user (and an automation client)
// without an answer while work runs on its thread, over a trace of ten
// million full-speed packets opened in the program's frame: the longest
// gap between two turns of its event loop (a 5 ms timer on that thread)
// while the transactions level is shown or hidden (Ctrl+2) and while the
// Bus Utilization pane opens and computes its graphs, until the window
// and its document's jobs are idle again; and while an automation client on
// a private session bus saves the whole trace (Save(path, -1, -1)) and
// opens a copy of it (OpenFile, until the new window is idle). Target: no
// gap over 250 ms.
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
  }
  ~Automation() { server.reset(); }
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
                 const std::function<void(Automation&, const QDBusMessage&)>& undo) {
  Program& p = TheProgram();
  Automation& a = TheAutomation();
  if (!a.error.empty()) {
    state.SkipWithError(a.error.c_str());
    return;
  }
  (void)p;
  GapWatch watch;
  double longest = 0;
  for (auto _ : state) {
    QDBusMessage reply;
    watch.Start();
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
      reply = Automation::Wait(send(a));
      if (CChildFrame* child = settle(reply)) Settle(child);
      loop.quit();
    });
    loop.exec();
    const double gap = watch.Stop();
    if (reply.type() == QDBusMessage::ErrorMessage) {
      state.SkipWithError(reply.errorMessage().toStdString().c_str());
      return;
    }
    longest = std::max(longest, gap);
    state.SetIterationTime(gap / 1000.0);
    undo(a, reply);
  }
  state.counters["longest_gap_ms"] = longest;
}

// Each run saves the whole trace (-1, -1: a copy of its file).
void BM_AutomationSaveWhole(benchmark::State& state) {
  const QString out = QString::fromStdString(testsupport::ProcessPath("saved.usb"));
  MeasureCall(
      state, [&](Automation& a) { return a.Send(a.trace, "ZEDA.ITrace", "Save", {out, -1, -1}); },
      [](const QDBusMessage&) { return nullptr; }, [&](Automation&, const QDBusMessage&) {});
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
