// The automation server's round trip on a private session bus: one
// GetPacketsCount call (target: median at most 1 ms) and GetPacket calls over
// a trace of 100,000 packets (target: at least 5,000 calls a second). The
// client is a second connection of the same process, as a local client on
// the same machine would be.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>

#include "app/CProgramAutomationHost.h"
#include "app/CUsbAnalyzerApp.h"
#include "automation/CAutomationServer.h"
#include "platform/ui/QtSupport.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"

namespace {

class BenchApp : public CUsbAnalyzerApp {
 public:
  std::optional<startup::FileVersion> ReadVersionResource() const override { return startup::FileVersion{2, 15, 358}; }

 protected:
  void RegisterFileTypes() override {}
  bool RegisterAutomationServer() override { return true; }
};

struct Setup {
  QProcess daemon;
  std::unique_ptr<BenchApp> app;
  std::unique_ptr<CProgramAutomationHost> host;
  std::unique_ptr<CAutomationServer> server;
  QDBusConnection client{QString()};
  QString trace;
  std::string error;

  Setup() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testsupport::IsolateProgramFolders("USBVantix");
    platform::EnsureQtApplication();
    const QString exe = QStandardPaths::findExecutable("dbus-daemon");
    if (exe.isEmpty()) {
      error = "dbus-daemon is not installed";
      return;
    }
    daemon.start(exe, {"--session", "--nofork", "--print-address=1", "--nopidfile"});
    daemon.waitForStarted(5000);
    for (int i = 0; i < 100 && !daemon.canReadLine(); ++i) daemon.waitForReadyRead(100);
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    app = std::make_unique<BenchApp>();
    if (!app->InitInstance()) {
      error = "the program did not start";
      return;
    }
    host = std::make_unique<CProgramAutomationHost>(*app);
    server = std::make_unique<CAutomationServer>(*host, QDBusConnection::connectToBus(address, "server"));
    if (!server->Start("ZEDA.USBVantix", &error)) return;
    client = QDBusConnection::connectToBus(address, "client");

    std::string text;
    for (int i = 0; i < 33333; ++i) text += "IN 1 1\nDATA0 01 02 03 04\nACK\n";
    text += "SOF 1\n";  // 100,000 packets
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bench.usb";
    if (!WriteSynthTrace(text, path, 0, &error)) return;
    const QDBusMessage reply = Call("/Analyzer", "ZEDA.IAnalyzer", "OpenFile", {QString::fromStdString(path)});
    trace = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (trace.isEmpty()) error = "OpenFile: " + reply.errorMessage().toStdString();
  }
  QDBusMessage Call(const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall("ZEDA.USBVantix", path, interface, method);
    m.setArguments(args);
    return client.call(m, QDBus::BlockWithGui);
  }
};

pid_t g_daemon = 0;

Setup& Shared() {
  static Setup* setup = [] {
    auto* made = new Setup;  // lives to the end of the process
    // The bus goes with the benchmark.
    g_daemon = static_cast<pid_t>(made->daemon.processId());
    std::atexit([] {
      if (g_daemon > 0) kill(g_daemon, SIGTERM);
    });
    return made;
  }();
  return *setup;
}

void BM_GetPacketsCountRoundTrip(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  for (auto _ : state) {
    const QDBusMessage reply = s.Call(s.trace, "ZEDA.ITrace", "GetPacketsCount", {});
    if (reply.arguments().value(0).toInt() != 100000) {
      state.SkipWithError("wrong count");
      return;
    }
  }
}
BENCHMARK(BM_GetPacketsCountRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GetPacketOver100000Packets(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  int number = 0;
  for (auto _ : state) {
    const QDBusMessage reply = s.Call(s.trace, "ZEDA.ITrace", "GetPacket", {number});
    if (reply.type() != QDBusMessage::ReplyMessage) {
      state.SkipWithError(reply.errorMessage().toStdString().c_str());
      return;
    }
    number = (number + 7919) % 100000;  // spread over the whole trace
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPacketOver100000Packets)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
