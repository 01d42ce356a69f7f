// The automation server on a private bus: a client connection of the test
// calls the program's objects as an automation client would and reads the
// replies, errors and events; traces are synthesised, recordings made on
// the simulated unit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <iterator>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QPointer>
#include <QTest>
#include <QPlainTextEdit>
#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

#include "app/CAdjustUploadDlg.h"
#include "app/CProgramAutomationHost.h"
#include "platform/ui/CommonDialogs.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "automation/AutomationObjects.h"
#include "automation/CAutomationServer.h"
#include "device/CUsbRecOptions.h"
#include "documents/CUsbTraceFile.h"
#include "documents/TraceFileHeader.h"
#include "tools/tracetool/ToolTraceFile.h"
#include "documents/CommandIds.h"
#include "generator/CGenerationControl.h"
#include "device/DriverTransport.h"
#include "device/SimulatedGenerator.h"
#include "device/SimulatedUnit.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Messages.h"
#include "platform/core/WorkPulse.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/ModalLoop.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CByteBuffer.h"
#include "trace/CUsbPacketEntity.h"
#include "traceview/CChildFrame.h"
#include "platform/core/Profile.h"
#include "platform/core/System.h"
#include "platform/core/Folders.h"
#include "trace/ProgressReporter.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "platform/ui/FrameWnd.h"
#include "reports/ReportDialogs.h"
#include "traceview/CTraceView.h"
#include "traceview/CTraceLine.h"
#include "traceview/CPacketNumberCell.h"
#include "traceview/CCell.h"

extern char** environ;

namespace {

// A session bus of the test's own (dbus-daemon), started once per test
// process and ended with it. The daemon is started with posix_spawn, not
// QProcess: after a QProcess start ThreadSanitizer no longer follows the
// starting thread (README), and this thread goes on to run the program.
class PrivateBus {
 public:
  static PrivateBus& Get() {
    static PrivateBus bus;
    return bus;
  }
  bool Ok() const { return !address.isEmpty(); }
  // The bus goes away, as a session bus does when its session ends.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  QString address;

  // A bus of one test's own (Get's serves the whole process).
  PrivateBus() {
    const std::string daemon = QStandardPaths::findExecutable("dbus-daemon").toStdString();
    int out[2];
    if (daemon.empty() || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> words{daemon, "--session", "--nofork", "--print-address=1", "--nopidfile"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int started = posix_spawn(&pid_, daemon.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (started != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    // Its first line is the bus's address (ten seconds at most).
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    address = QString::fromStdString(line.substr(0, line.find('\n'))).trimmed();
  }
  ~PrivateBus() { Kill(); }

 private:
  pid_t pid_ = -1;
};

class BusApp : public CUsbAnalyzerApp {
 public:
  ~BusApp() override {
    server.reset();
    host.reset();
    CloseAllDocuments(true);
    ExitInstance();
  }
  std::optional<startup::FileVersion> ReadVersionResource() const override { return startup::FileVersion{2, 15, 358}; }
  CUsbMainFrame* Frame() const { return dynamic_cast<CUsbMainFrame*>(GetMainFrame()); }
  std::unique_ptr<CProgramAutomationHost> host;
  std::unique_ptr<CAutomationServer> server;

 protected:
  void RegisterFileTypes() override {}
  bool RegisterAutomationServer() override { return true; }
};

// How long a test waits for a state or an answer before it fails: ample
// for a loaded machine, where a step that takes a second alone may take
// half a minute, and never for ever.
constexpr int kWaitSeconds = 180;

// One reply: its outputs, or its error's name and text.
struct Answer {
  QVariantList values;
  QString error;
  QString text;
  bool Ok() const { return error.isEmpty(); }
  QString Path(int i = 0) const { return values.value(i).value<QDBusObjectPath>().path(); }
  int Int(int i = 0) const { return values.value(i).toInt(); }
};

// The receiver of a client's event hooks: it collects the events.
class EventSink : public QObject {
  Q_OBJECT
 public:
  explicit EventSink(std::vector<QDBusMessage>& events) : events_(events) {}

 public slots:
  void OnEvent(const QDBusMessage& m) { events_.push_back(m); }

 private:
  std::vector<QDBusMessage>& events_;
};

// A client connection of its own on the private bus, collecting the
// events addressed to it.
class Client {
 public:
  Client(const QString& address, const QString& name)
      : bus(QDBusConnection::connectToBus(address, name)), sink_(std::make_unique<EventSink>(events)) {
    for (const char* event : {"OnStatusReport", "OnTraceCreated"})
      bus.connect(QString(), QString(), "ZEDA._IAnalyzerEvents", event, sink_.get(), SLOT(OnEvent(QDBusMessage)));
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    // The hooks' receiver goes whole while the connection is there: a
    // connection let go is torn down on Qt's bus thread, which reads the
    // objects still linked to it (the receiver stays linked once its hooks
    // are disconnected), so one deleted on this thread meanwhile is read
    // while it goes.
    sink_.reset();
    const QString name = bus.name();
    bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
  }
  Answer Call(const QString& path, const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall("ZEDA.USBVantix", path, interface, method);
    m.setArguments(args);
    const QDBusMessage reply = bus.call(m, QDBus::BlockWithGui, kWaitSeconds * 1000);
    Answer a;
    if (reply.type() == QDBusMessage::ErrorMessage) {
      a.error = reply.errorName();
      a.text = reply.errorMessage();
    } else {
      a.values = reply.arguments();
    }
    return a;
  }
  // The call without waiting for its answer.
  QDBusPendingCall Send(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall("ZEDA.USBVantix", path, interface, method);
    m.setArguments(args);
    return bus.asyncCall(m, kWaitSeconds * 1000);
  }
  Answer Analyzer(const QString& method, const QVariantList& args = {}) {
    return Call("/Analyzer", "ZEDA.IAnalyzer", method, args);
  }
  Answer Trace(const QString& path, const QString& method, const QVariantList& args = {}) {
    return Call(path, "ZEDA.ITrace", method, args);
  }
  QDBusConnection bus;
  std::vector<QDBusMessage> events;

 private:
  std::unique_ptr<EventSink> sink_;
};

template <class Condition>
bool PumpUntil(Condition done, int seconds = kWaitSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::PumpUiEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::set<std::string> OpenPaths() {
  std::set<std::string> out;
  for (platform::DocTemplate* t : platform::Application::Current()->DocTemplates())
    for (platform::Document* d : t->Documents()) out.insert(d->GetPathName());
  return out;
}

// n IN transactions: 3 packets each.
std::string Transactions(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "IN 1 1\nDATA0 01 02\nACK\n";
  return text;
}

QVariant Short(int v) { return QVariant::fromValue<short>(static_cast<short>(v)); }

class AutomationBus : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    if (!PrivateBus::Get().Ok()) GTEST_SKIP() << "dbus-daemon is not installed: the automation bus tests need it";
    apptest::ProgramSettingsTest::SetUp();
    BeforeStart();
    ASSERT_TRUE(app.InitInstance());
    app.host = std::make_unique<CProgramAutomationHost>(app);
    app.server = std::make_unique<CAutomationServer>(
        *app.host, QDBusConnection::connectToBus(PrivateBus::Get().address, "server" + QString::number(++n_)));
    std::string error;
    ASSERT_TRUE(app.server->Start("ZEDA.USBVantix", &error)) << error;
    client = std::make_unique<Client>(PrivateBus::Get().address, "client" + QString::number(n_));
  }
  void TearDown() override {
    client.reset();
    apptest::ProgramSettingsTest::TearDown();
  }
  // What the program finds when it starts (its user folders are set).
  virtual void BeforeStart() {}

  // Work that answers calls as it goes (a level change) dispatches them at
  // every check while it lives, whatever the machine's speed.
  struct DispatchAtEveryCheck {
    DispatchAtEveryCheck() { platform::WorkPulse::SetSliceForTests(0); }
    ~DispatchAtEveryCheck() { platform::WorkPulse::SetSliceForTests(-1); }
  };
  // The client opens the file; its window, once idle (null when it fails).
  CChildFrame* OpenSettled(const std::string& path, Answer& trace) {
    trace = client->Analyzer("OpenFile", {QString::fromStdString(path)});
    auto* child = trace.Ok() ? dynamic_cast<CChildFrame*>(app.Frame()->MDIGetActive()) : nullptr;
    if (child != nullptr) apptest::SettleChildFrame(child);
    return child;
  }

  // The window idle and every job of its document done (the information
  // and navigator jobs write their sections into the file): the file stays
  // as it is from then on.
  void SettleWithJobs(CChildFrame* child) {
    apptest::SettleChildFrame(child);
    CAnalyzerDoc* document = child->GetAnalyzerDoc();
    if (document != nullptr && document->GetJobThread() != nullptr) {
      PumpUntil([&] {
        for (int slot = 0; slot < 3; ++slot)
          if (document->GetJobThread()->GetSlot(slot).GetState() != CJobSlot::stateIdle) return false;
        return true;
      }, 120);
    }
    apptest::SettleChildFrame(child);
  }

  platform::RecordingMessageBoxes boxes;
  BusApp app;
  std::unique_ptr<Client> client;
  static inline int n_ = 0;
};

}  // namespace

TEST_F(AutomationBus, AnalyzerVersionsErrorsAndClassInfo) {
  Answer v = client->Analyzer("GetVersion", {0});
  ASSERT_TRUE(v.Ok()) << v.text.toStdString();
  EXPECT_EQ(v.values.value(0).userType(), QMetaType::Short);
  EXPECT_EQ(v.Int(), 533);
  // Wrong types fail before the unit is looked at.
  for (int type : {3, -1}) {
    Answer bad = client->Analyzer("GetVersion", {type});
    EXPECT_EQ(bad.error, "ZEDA.Error.H80040210") << type;
    EXPECT_EQ(bad.text, "Invalid version type");
  }
  Answer reserved = client->Analyzer("ReservedMethod");
  EXPECT_EQ(reserved.error, "ZEDA.Error.H80004001");
  EXPECT_EQ(reserved.text, "");
  Answer source = client->Call("/Analyzer", "ZEDA.IProvideClassInfo", "GetGUID", {1});
  EXPECT_EQ(source.values.value(0).toString(), "{0D48A921-9405-11D4-B0B7-0020188D8241}");
  EXPECT_EQ(client->Call("/Analyzer", "ZEDA.IProvideClassInfo", "GetGUID", {2}).error, "ZEDA.Error.H80004005");
  Answer wrongArgs = client->Analyzer("GetVersion", {QString("0")});
  EXPECT_EQ(wrongArgs.error, "org.freedesktop.DBus.Error.InvalidArgs");
}

TEST_F(AutomationBus, OneTraceObjectPerDocumentWithCountsPacketsAndSavedRanges) {
  const std::string path = apptest::MakeTrace("hundred.usb", Transactions(33) + "IN 1 1\n");  // 100 packets
  Answer first = client->Analyzer("OpenFile", {QString::fromStdString(path)});
  ASSERT_TRUE(first.Ok()) << first.text.toStdString();
  Answer second = client->Analyzer("OpenFile", {QString::fromStdString(path)});
  EXPECT_EQ(first.Path(), second.Path());
  EXPECT_TRUE(first.Path().startsWith("/Trace/"));
  const QString trace = first.Path();

  EXPECT_EQ(client->Trace(trace, "GetName").values.value(0).toString(), "hundred.usb");
  EXPECT_EQ(client->Trace(trace, "GetPacketsCount").Int(), 100);
  Answer past = client->Trace(trace, "GetPacket", {100});
  EXPECT_EQ(past.error, "ZEDA.Error.H80040208");
  EXPECT_EQ(past.text, "Invalid Packet number '100'");
  Answer last = client->Trace(trace, "GetPacket", {99});
  ASSERT_TRUE(last.Ok()) << last.text.toStdString();
  EXPECT_FALSE(last.values.value(0).toByteArray().isEmpty());
  EXPECT_GT(last.Int(1), 8);
  // The bits as on the bus, not only their number: the record's SYNC byte,
  // then the PID and data bits in wire order (least significant bit first).
  // An ACK (PID D2) has no stuff bit; a DATA0 (C3) carries 01 02.
  Answer ack = client->Trace(trace, "GetPacket", {98});
  ASSERT_TRUE(ack.Ok()) << ack.text.toStdString();
  EXPECT_EQ(ack.values.value(0).toByteArray(), QByteArray("\x01\x4B", 2));
  EXPECT_EQ(ack.Int(1), 16);
  Answer data = client->Trace(trace, "GetPacket", {97});
  ASSERT_TRUE(data.Ok()) << data.text.toStdString();
  EXPECT_EQ(data.values.value(0).toByteArray().left(4), QByteArray("\x01\xC3\x80\x40", 4));

  // Ranges are clamped and put in order; -1, -1 copies the file.
  const std::string dir = std::string(std::getenv("XDG_RUNTIME_DIR"));
  struct Case { int first, last, packets; const char* name; };
  for (const Case& c : {Case{10, 5, 6, "r1.usb"}, Case{-1, 500, 100, "r2.usb"}, Case{-1, -1, 100, "r3.usb"}}) {
    const QString out = QString::fromStdString(dir + "/" + c.name);
    Answer saved = client->Trace(trace, "Save", {out, c.first, c.last});
    ASSERT_TRUE(saved.Ok()) << c.name << " " << saved.text.toStdString();
    Answer copy = client->Analyzer("OpenFile", {out});
    ASSERT_TRUE(copy.Ok()) << copy.text.toStdString();
    EXPECT_EQ(client->Trace(copy.Path(), "GetPacketsCount").Int(), c.packets) << c.name;
  }
  Answer options = client->Trace(trace, "ApplyDisplayOptions", {QString("/no/such.opt")});
  EXPECT_EQ(options.error, "ZEDA.Error.H80040204");
  EXPECT_EQ(options.text, "Unable to load display options from '/no/such.opt'");
  EXPECT_EQ(client->Analyzer("LoadDisplayOptions", {QString("/no/such.opt")}).text,
            "Unable to load display options from '/no/such.opt'");
  Answer noName = client->Trace(trace, "Save", {QString(), 0, 1});
  EXPECT_EQ(noName.error, "ZEDA.Error.H80040206");
  EXPECT_EQ(noName.text, "Unable to save trace, file name must be specified");
}

TEST_F(AutomationBus, GetPacketAnswersTheBitsFromSyncToTheLastPayloadBit) {
  // High-speed packets of a unit that keeps their EOP bytes (product type
  // 13: one after an ACK, five after an SOF), full- and low-speed packets with SYNC bytes and
  // stuffed payloads, a bus event.
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/busbits.usb";
  std::string error;
  ASSERT_TRUE(WriteSynthTrace("speed hs\nIN 1 1\nDATA0 FF FF 7E\nACK\nSOF 5\nspeed fs\nDATA1 FF FF FF 01\nACK\n"
                              "speed ls\nDATA0 3F\nevent reset 10ms\n",
                              path, 13, &error))
      << error;
  // Every packet's expected answer: the record's bits on the wire (its
  // stuffed view) up to its EOP bytes.
  struct Expected {
    QByteArray bytes;
    int bits;
  };
  std::vector<Expected> expected;
  int withEop = 0;
  int stuffed = 0;
  {
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
    ASSERT_TRUE(doc);
    for (std::uint32_t i = 0; i < doc->GetHeader()->GetItemCount(); ++i) {
      std::unique_ptr<CTraceEntity> reader = doc->GetItemReader(MakeItemId(0, i));
      auto* packet = dynamic_cast<CUsbPacketEntity*>(reader.get());
      ASSERT_NE(packet, nullptr);
      const CByteBuffer* wire = packet->GetStuffedView(true);
      const RecordByteRange* eop = packet->GetEopBytes();
      const int eopBits = eop != nullptr ? 8 * eop->count : 0;
      const int bits = static_cast<int>(wire->BitCount()) - eopBits;
      withEop += eopBits > 0;
      stuffed += static_cast<int>(wire->BitCount()) > 8 * static_cast<int>(packet->GetFullByteCount());
      expected.push_back({QByteArray(reinterpret_cast<const char*>(wire->Bytes()), (bits + 7) / 8), bits});
    }
  }
  ASSERT_EQ(expected.size(), 8u);
  EXPECT_EQ(withEop, 4);  // the four high-speed packets
  EXPECT_GE(stuffed, 2);

  Answer opened = client->Analyzer("OpenFile", {QString::fromStdString(path)});
  ASSERT_TRUE(opened.Ok()) << opened.text.toStdString();
  const QString trace = opened.Path();
  // The EOP bytes are no part of the answer: a high-speed ACK is its PID
  // alone (D2 in wire order), without the 7F after it.
  Answer ack = client->Trace(trace, "GetPacket", {2});
  ASSERT_TRUE(ack.Ok()) << ack.text.toStdString();
  EXPECT_EQ(ack.values.value(0).toByteArray(), QByteArray("\x4B", 1));
  EXPECT_EQ(ack.Int(1), 8);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    Answer a = client->Trace(trace, "GetPacket", {static_cast<int>(i)});
    ASSERT_TRUE(a.Ok()) << i << " " << a.text.toStdString();
    EXPECT_EQ(a.Int(1), expected[i].bits) << i;
    EXPECT_EQ(a.values.value(0).toByteArray(), expected[i].bytes) << i;
  }
}

TEST_F(AutomationBus, ErrorListsAndEmptyTraceRanges) {
  const std::string path = apptest::MakeTrace("errors.usb", "IN 1 1 crc5=0x00\nIN 1 1\nDATA0 01\nACK\nIN 1 1 crc5=0x00\n");
  Answer trace = client->Analyzer("OpenFile", {QString::fromStdString(path)});
  ASSERT_TRUE(trace.Ok()) << trace.text.toStdString();
  Answer list = client->Trace(trace.Path(), "GetErrors", {0x0002});
  ASSERT_TRUE(list.Ok()) << list.text.toStdString();
  const QString errors = list.Path();
  EXPECT_TRUE(errors.startsWith("/ErrorList/"));
  const int count = client->Call(errors, "ZEDA.ITraceErrorList", "Count").Int();
  EXPECT_EQ(count, 2);
  EXPECT_EQ(client->Call(errors, "ZEDA.ITraceErrorList", "Item", {1}).Int(), 4);
  EXPECT_EQ(client->Call(errors, "ZEDA.ITraceErrorList", "Item", {count}).error, "ZEDA.Error.H80070057");
  EXPECT_EQ(client->Call(errors, "ZEDA.ITraceErrorList", "Item", {-1}).error, "ZEDA.Error.H80070057");
  Answer all = client->Call(errors, "ZEDA.ITraceErrorList", "_NewEnum");
  EXPECT_EQ(qdbus_cast<QList<uint>>(all.values.value(0)), (QList<uint>{0, 4}));
  // A type without entries gives an empty list.
  Answer none = client->Trace(trace.Path(), "GetErrors", {0x4000});
  EXPECT_EQ(client->Call(none.Path(), "ZEDA.ITraceErrorList", "Count").Int(), 0);

  // The error summary goes to a file; a folder that is missing fails.
  const std::string report = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/errors.txt";
  ASSERT_TRUE(client->Trace(trace.Path(), "ReportErrorSummary", {QString::fromStdString(report)}).Ok());
  std::ifstream written(report, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Bad CRC5 on channel 0 (2):\r\n_______| Packets:  0, 4,"), std::string::npos) << text;
  Answer failed = client->Trace(trace.Path(), "ReportErrorSummary", {QString::fromStdString(report + "/x/y.txt")});
  EXPECT_EQ(failed.error, "ZEDA.Error.H80040206");
  EXPECT_TRUE(failed.text.startsWith("Unable to save error report to '")) << failed.text.toStdString();

  // A range of an empty trace names packet -1, and writes nothing.
  const std::string emptyPath = apptest::MakeTrace("empty.usb", "");
  Answer empty = client->Analyzer("OpenFile", {QString::fromStdString(emptyPath)});
  ASSERT_TRUE(empty.Ok()) << empty.text.toStdString();
  // (A name that no other test of this program writes in the shared folder.)
  const std::string out = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/unsaved-range.usb";
  for (const char* method : {"Save", "Export"}) {
    Answer a = client->Trace(empty.Path(), method, {QString::fromStdString(out), 0, 5});
    EXPECT_EQ(a.error, "ZEDA.Error.H80040208") << method;
    EXPECT_EQ(a.text, "Invalid Packet number '-1'") << method;
    EXPECT_FALSE(std::filesystem::exists(out)) << method;
  }
  // Export writes the rows of the packet range as text, as the view's text export does.
  const std::string exportPath = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/export.txt";
  Answer exported = client->Trace(trace.Path(), "Export", {QString::fromStdString(exportPath), 1, 2});
  ASSERT_TRUE(exported.Ok()) << exported.text.toStdString();
  std::ifstream in(exportPath, std::ios::binary);
  const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(body.rfind("  File " + path + ".\r\n  From Packet #1 to Packet #2.\r\n\r\nPacket#\r\n_______|", 0), 0u)
      << body;
}

// Every file a client has written (saved ranges, copies, exports, reports,
// recording options) keeps its old content when the disk is full or the
// file is read-only, and the call fails; the read-only file is refused
// before anything is written.
TEST_F(AutomationBus, WritesOnAFullDiskOrOverAReadOnlyFileFailAndKeepTheOldFile) {
  const std::string path = apptest::MakeTrace("source.usb", Transactions(40));
  Answer trace = client->Analyzer("OpenFile", {QString::fromStdString(path)});
  ASSERT_TRUE(trace.Ok()) << trace.text.toStdString();
  Answer options = client->Analyzer("GetRecordingOptions");
  ASSERT_TRUE(options.Ok());
  testsupport::TestFolder folder;
  struct Write {
    QString path, interface, method;
    QVariantList args;
  };
  auto writes = [&](const std::string& target) {
    const QString t = QString::fromStdString(target);
    return std::vector<Write>{
        {trace.Path(), "ZEDA.ITrace", "Save", {t, 0, 10}},
        {trace.Path(), "ZEDA.ITrace", "Save", {t, -1, -1}},
        {trace.Path(), "ZEDA.ITrace", "Export", {t, 0, 100}},
        {trace.Path(), "ZEDA.ITrace", "ReportFileInfo", {t}},
        {trace.Path(), "ZEDA.ITrace", "ReportErrorSummary", {t}},
        {options.Path(), "ZEDA.IRecOptions", "Save", {t}},
    };
  };
  const std::string old = "the file of an earlier run";
  const std::string full = folder / "full.out";
  std::ofstream(full) << old;
  {
    platform::SimulatedFullDisk disk(folder.path(), 64);
    for (const Write& w : writes(full)) {
      SCOPED_TRACE((w.method + " " + w.args.value(1).toString()).toStdString());
      Answer a = client->Call(w.path, w.interface, w.method, w.args);
      EXPECT_FALSE(a.Ok());
      if (w.args.size() == 3 && w.args[1].toInt() >= 0)
        EXPECT_NE(a.text.indexOf("The disk is full"), -1) << a.text.toStdString();
      EXPECT_EQ(apptest::ReadFile(full), old);
    }
  }
  const std::string readOnly = folder / "readonly.out";
  std::ofstream(readOnly) << old;
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
  for (const Write& w : writes(readOnly)) {
    SCOPED_TRACE((w.method + " " + w.args.value(1).toString()).toStdString());
    platform::SimulatedFullDisk watch(folder.path(), ~std::uint64_t{0} >> 1);
    Answer a = client->Call(w.path, w.interface, w.method, w.args);
    EXPECT_FALSE(a.Ok());
    EXPECT_EQ(watch.Written(), 0u);  // refused before anything was written
    EXPECT_EQ(apptest::ReadFile(readOnly), old);
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"full.out", "readonly.out"}));
}

// An OpenFile right after the Close of the same file gets a live object,
// also when the client sends both at once.
TEST_F(AutomationBus, AnOpenAfterACloseOfTheSameFileGetsALiveTrace) {
  const std::string path = apptest::MakeTrace("reopened.usb");
  Answer trace = client->Analyzer("OpenFile", {QString::fromStdString(path)});
  ASSERT_TRUE(trace.Ok()) << trace.text.toStdString();
  auto call = [&](const QString& object, const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall("ZEDA.USBVantix", object, interface, method);
    m.setArguments(args);
    return client->bus.asyncCall(m);
  };
  QDBusPendingCall closed = call(trace.Path(), "ZEDA.ITrace", "Close", {});
  QDBusPendingCall opened = call("/Analyzer", "ZEDA.IAnalyzer", "OpenFile", {QString::fromStdString(path)});
  ASSERT_TRUE(PumpUntil([&] { return closed.isFinished() && opened.isFinished(); }));
  ASSERT_FALSE(closed.isError()) << closed.error().message().toStdString();
  ASSERT_FALSE(opened.isError()) << opened.error().message().toStdString();
  const QString again = opened.reply().arguments().value(0).value<QDBusObjectPath>().path();
  platform::PumpUiEvents();
  Answer name = client->Trace(again, "GetName");
  ASSERT_TRUE(name.Ok()) << name.text.toStdString();
  EXPECT_EQ(name.values.value(0).toString(), "reopened.usb");
  EXPECT_EQ(OpenPaths(), std::set<std::string>{path});
}

// A whole-file Save answers once its copy is complete, also when the
// client lets go of the trace right after asking (its last reference: the
// trace closes once the copy is done).
TEST_F(AutomationBus, AWholeSaveAnswersWithTheCompleteCopyWhenTheTraceIsReleasedMeanwhile) {
  const std::string path = apptest::MakeTrace("whole.usb", Transactions(3000));
  Answer trace;
  CChildFrame* child = OpenSettled(path, trace);
  ASSERT_NE(child, nullptr) << trace.text.toStdString();
  // The copy is of the file as it is when the client asks: the file stays
  // so from here on.
  SettleWithJobs(child);
  const std::string out = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/whole-copy.usb";
  QDBusPendingCall saved = client->Send(trace.Path(), "ZEDA.ITrace", "Save", {QString::fromStdString(out), -1, -1});
  QDBusPendingCall released = client->Send(trace.Path(), "ZEDA.IUnknown", "Release");
  ASSERT_TRUE(PumpUntil([&] { return saved.isFinished() && released.isFinished(); }));
  EXPECT_FALSE(saved.isError()) << saved.error().message().toStdString();
  EXPECT_FALSE(released.isError()) << released.error().message().toStdString();
  EXPECT_EQ(apptest::ReadFile(out), apptest::ReadFile(path));
  EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
}

// A trace's file is read for a client's OpenFile while the window goes on
// answering: another client's call made meanwhile is answered before the
// file is read, and the OpenFile answers with the trace of the opened
// document.
TEST_F(AutomationBus, AnotherClientIsAnsweredWhileATraceIsReadForOpenFile) {
  const std::string path = apptest::MakeTrace("read.usb", Transactions(2000));
  Client other(PrivateBus::Get().address, "other" + QString::number(n_));
  std::atomic<bool> versionAnswered{false};
  std::atomic<bool> answeredWhileReading{false};
  CProgramAutomationHost::SetReadingHookForTests([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!versionAnswered && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    answeredWhileReading = versionAnswered.load();
  });
  QDBusPendingCall opened = client->Send("/Analyzer", "ZEDA.IAnalyzer", "OpenFile", {QString::fromStdString(path)});
  QDBusPendingCall version = other.Send("/Analyzer", "ZEDA.IAnalyzer", "GetVersion", {0});
  QDBusPendingCallWatcher watcher(version);
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { versionAnswered = true; });
  const bool finished = PumpUntil([&] { return opened.isFinished() && version.isFinished(); });
  CProgramAutomationHost::SetReadingHookForTests({});
  ASSERT_TRUE(finished);
  ASSERT_FALSE(version.isError()) << version.error().message().toStdString();
  EXPECT_EQ(version.reply().arguments().value(0).toInt(), 533);
  EXPECT_TRUE(answeredWhileReading) << "GetVersion waited for the file to be read";
  ASSERT_FALSE(opened.isError()) << opened.error().message().toStdString();
  const QString object = opened.reply().arguments().value(0).value<QDBusObjectPath>().path();
  Answer name = client->Trace(object, "GetName");
  ASSERT_TRUE(name.Ok()) << name.text.toStdString();
  EXPECT_EQ(name.values.value(0).toString(), "read.usb");
  EXPECT_EQ(client->Trace(object, "GetPacketsCount").Int(), 6000);
  EXPECT_EQ(OpenPaths(), std::set<std::string>{path});
}

// The user's File > Open of a file that a client's OpenFile is reading
// meanwhile waits for that read and shows its document, as it shows a file
// already open: one document and one window of the file, active when the
// command returns, which the client's trace stands for.
TEST_F(AutomationBus, FileOpenOfAFileAClientIsOpeningShowsTheSameDocument) {
  const std::string path = apptest::MakeTrace("both.usb", Transactions(2000));
  std::atomic<bool> reading{false};
  std::atomic<bool> chosen{false};
  CProgramAutomationHost::SetReadingHookForTests([&] {
    reading = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!chosen && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  QDBusPendingCall opened = client->Send("/Analyzer", "ZEDA.IAnalyzer", "OpenFile", {QString::fromStdString(path)});
  const bool read = PumpUntil([&] { return reading.load(); });
  // The read goes on once the user has chosen the file.
  int asked = 0;
  auto files = platform::SetFileDialogHandler([&](platform::FileDialogRequest&) {
    ++asked;
    chosen = true;
    return std::vector<std::string>{path};
  });
  QAction* open = nullptr;
  for (QAction* a : app.Frame()->findChildren<QAction*>())
    if (platform::FrameWnd::CommandIdOf(a) == kCmdFileOpen) open = a;
  if (read && open != nullptr) open->trigger();
  auto* shown = dynamic_cast<CChildFrame*>(app.Frame()->MDIGetActive());
  const QPointer<CChildFrame> shownAtOnce(shown);
  const bool finished = PumpUntil([&] { return opened.isFinished(); });
  chosen = true;
  platform::SetFileDialogHandler(files);
  CProgramAutomationHost::SetReadingHookForTests({});
  ASSERT_TRUE(read);
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(asked, 1);
  ASSERT_TRUE(finished);
  EXPECT_NE(shown, nullptr) << "File > Open showed no window";
  ASSERT_FALSE(opened.isError()) << opened.error().message().toStdString();
  std::vector<platform::Document*> documents;
  for (platform::DocTemplate* t : app.DocTemplates())
    for (platform::Document* d : t->Documents()) documents.push_back(d);
  ASSERT_EQ(documents.size(), 1u) << "the file is open in " << documents.size() << " documents";
  EXPECT_EQ(app.Frame()->ChildFrames().size(), 1u);
  auto* active = dynamic_cast<CChildFrame*>(app.Frame()->MDIGetActive());
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active, shownAtOnce.data());
  EXPECT_EQ(active->GetAnalyzerDoc(), documents[0]);
  const QString object = opened.reply().arguments().value(0).value<QDBusObjectPath>().path();
  EXPECT_EQ(client->Trace(object, "GetPacketsCount").Int(), 6000);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

// A trace file that cannot be read on the reading thread (missing, cut
// short, not a trace) fails OpenFile with the call's own text: no window
// opens, and no message box is left for the user.
TEST_F(AutomationBus, AnOpenFileWhoseReadFailsAnswersUnableToOpenFile) {
  const std::string folder = std::getenv("XDG_RUNTIME_DIR");
  const std::string whole = apptest::ReadFile(apptest::MakeTrace("whole.usb", Transactions(20)));
  std::ofstream(folder + "/short.usb", std::ios::binary) << whole.substr(0, 1500);
  std::ofstream(folder + "/text.usb") << "not a trace\n";
  for (const char* name : {"missing.usb", "short.usb", "text.usb"}) {
    SCOPED_TRACE(name);
    const std::string path = folder + "/" + name;
    Answer opened = client->Analyzer("OpenFile", {QString::fromStdString(path)});
    EXPECT_EQ(opened.error, "ZEDA.Error.H80040201");
    EXPECT_EQ(opened.text.toStdString(), "Unable to open file '" + path + "'");
    platform::PumpUiEvents();
    EXPECT_TRUE(OpenPaths().empty());
    EXPECT_TRUE(app.Frame()->ChildFrames().empty());
  }
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

// A client's OpenFile of a trace recorded with data truncation while the
// display options ask for transfers: the questions and warnings of the
// window's first update answer at once without appearing, as every box in
// a call does (the window opens once the file is read, later than the call
// came).
TEST_F(AutomationBus, TheFirstUpdateOfAWindowOpenedForAClientShowsNoBox) {
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/truncated.usb";
  {
    CToolTraceFile doc(path);
    doc.SetAutoDelete(false);
    auto options = std::make_unique<CUsbRecOptions>();
    options->Set(CCoreRecOptions::kTruncation, 1);
    doc.SetRecordingOptions(std::move(options));
    std::string error;
    ASSERT_TRUE(WriteSynthTrace(Transactions(20), doc, 0, &error)) << error;
  }
  CUsbDisplayOptions transfers;
  transfers.LoadDefault();
  transfers.SetVisibleLevels(0xF);
  const std::string file = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/transfers.opt";
  ASSERT_NE(transfers.SaveToFile(file), 0);
  ASSERT_TRUE(client->Analyzer("LoadDisplayOptions", {QString::fromStdString(file)}).Ok());
  boxes.Clear();
  Answer trace = client->Analyzer("OpenFile", {QString::fromStdString(path)});
  ASSERT_TRUE(trace.Ok()) << trace.text.toStdString();
  auto* child = dynamic_cast<CChildFrame*>(app.Frame()->MDIGetActive());
  ASSERT_NE(child, nullptr);
  auto* document = dynamic_cast<CAnalyzerDoc*>(child->GetAnalyzerDoc());
  ASSERT_NE(document, nullptr);
  ASSERT_TRUE(document->IsRecordedWithDataTruncation());
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

// The trace at path as an older program wrote it: header version 3, no
// signature block (the error index follows the level-0 index). Opening it
// asks whether the file may be brought up to date.
void MakeOlderVersion(const std::string& path) {
  std::string bytes = apptest::ReadFile(path);
  TraceFileHeader h;
  std::copy_n(bytes.data(), TraceFileHeader::kSize, h.Data());
  const TraceSectionEntry signature = h.GetSignatureSection();
  bytes.erase(static_cast<std::size_t>(signature.offset), TraceFileHeader::kSignatureSize);
  for (int e = TraceSection::kErrorIndex; e <= TraceSection::kMarkers; ++e)
    if (e != TraceSection::kSegments) h.SetSectionOffset(e, h.GetSection(e).offset - TraceFileHeader::kSignatureSize);
  h.SetI32(TraceHeaderField::kChannelSettingsOffset,
           h.GetI32(TraceHeaderField::kChannelSettingsOffset) - TraceFileHeader::kSignatureSize);
  h.SetI32(TraceHeaderField::kSignatureOffset, 0);
  h.SetI32(TraceHeaderField::kSignatureLength, 0);
  h.SetU8(TraceHeaderField::kHeaderVersion, 3);
  std::copy_n(h.Data(), TraceFileHeader::kSize, bytes.data());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The program closes (the end of the session) while a trace is read for a
// client's OpenFile: no window opens in the closed program, the client
// hears that the file was not opened, and the rest of the read asks the
// user nothing (no window of the program is made on the reading thread).
TEST_F(AutomationBus, AProgramThatClosesWhileATraceIsReadForOpenFileOpensNoWindow) {
  const std::string path = apptest::MakeTrace("closing.usb", Transactions(2000));
  MakeOlderVersion(path);
  std::atomic<bool> reading{false};
  std::atomic<bool> closed{false};
  CProgramAutomationHost::SetReadingHookForTests([&] {
    reading = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!closed && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::atomic<int> dialogsOffTheWindowThread{0};
  std::atomic<int> dialogs{0};
  auto modal = platform::Dialog::SetModalHandler([&](platform::Dialog&) {
    ++dialogs;
    if (!platform::IsUiThread()) ++dialogsOffTheWindowThread;
    return static_cast<int>(platform::IDCANCEL);
  });
  app.Frame()->show();
  QDBusPendingCall opened = client->Send("/Analyzer", "ZEDA.IAnalyzer", "OpenFile", {QString::fromStdString(path)});
  const bool read = PumpUntil([&] { return reading.load(); });
  app.Terminate();
  const bool programClosed = PumpUntil([&] { return !app.Frame()->isVisible(); });
  closed = true;
  const bool finished = PumpUntil([&] { return opened.isFinished(); });
  // Whatever the read still sends the window arrives.
  for (int i = 0; i < 20; ++i) platform::PumpUiEvents();
  CProgramAutomationHost::SetReadingHookForTests({});
  platform::Dialog::SetModalHandler(modal);
  ASSERT_TRUE(read);
  ASSERT_TRUE(programClosed);
  ASSERT_TRUE(finished);
  EXPECT_EQ(dialogsOffTheWindowThread, 0);
  EXPECT_EQ(dialogs, 0);
  EXPECT_FALSE(app.Frame()->isVisible());
  EXPECT_TRUE(app.Frame()->ChildFrames().empty());
  EXPECT_TRUE(OpenPaths().empty());
  ASSERT_TRUE(opened.isError());
  EXPECT_EQ(opened.error().message().toStdString(), "Unable to open file '" + path + "'");
}

// A whole-file Save copies the trace as it was when the client asked: a
// marker the user sets while the copy runs (its section and the header
// rewritten in the file) is in the copy whole or not at all, never half.
TEST_F(AutomationBus, AWholeSaveCopiesOneStateWhileTheUserSetsAMarker) {
  const std::string path = apptest::MakeTrace("marked.usb", Transactions(60000));
  Answer trace;
  CChildFrame* child = OpenSettled(path, trace);
  ASSERT_NE(child, nullptr) << trace.text.toStdString();
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  SettleWithJobs(child);
  const std::string before = apptest::ReadFile(path);
  ASSERT_GT(before.size(), 2u << 20);  // several pieces of the copy

  // The user's Set marker on the number cell of row 3, its text confirmed
  // with Enter.
  auto setMarker = [&] {
    auto menu = CTraceView::SetPopupMenuHandler([](QMenu& m, QPoint) -> QAction* {
      for (QAction* a : m.actions())
        if (platform::FrameWnd::CommandIdOf(a) == CellCommand::kSetMarker) return a;
      return nullptr;
    });
    auto dialog = platform::Dialog::SetModalHandler([](platform::Dialog& d) {
      if (auto* edit = d.Item<QPlainTextEdit>(CTextInputDlg::kEditId)) QTest::keyClick(edit, Qt::Key_Return);
      return static_cast<int>(platform::IDCANCEL);
    });
    QPoint at(-1, -1);
    view->GetRow(3)->ForEachCell([&](CCell& cell) {
      if (at.x() < 0 && dynamic_cast<CPacketNumberCell*>(&cell) != nullptr) {
        const platform::Rect& r = cell.ValueRect();
        at = QPoint((r.left + r.right) / 2 - view->GetHorizontalScrollPosition(), (r.top + r.bottom) / 2);
      }
    });
    if (at.x() >= 0) view->OnLButtonDown(0, at.x(), at.y());
    platform::Dialog::SetModalHandler(dialog);
    CTraceView::SetPopupMenuHandler(menu);
  };
  // After the copy's first piece, the copy waits until the marker is set.
  std::atomic<bool> markerSet{false};
  std::atomic<bool> asked{false};
  SetCopyHookForTests([&](std::uint64_t) {
    if (asked.exchange(true)) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] {
          setMarker();
          markerSet = true;
        },
        Qt::QueuedConnection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!markerSet && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const std::string out = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/marked-copy.usb";
  QDBusPendingCall saved = client->Send(trace.Path(), "ZEDA.ITrace", "Save", {QString::fromStdString(out), -1, -1});
  const bool finished = PumpUntil([&] { return saved.isFinished(); });
  SetCopyHookForTests({});
  ASSERT_TRUE(finished);
  ASSERT_FALSE(saved.isError()) << saved.error().message().toStdString();
  ASSERT_TRUE(markerSet) << "the marker was not set while the copy ran";
  auto* document = dynamic_cast<CAnalyzerDoc*>(child->GetAnalyzerDoc());
  ASSERT_NE(document, nullptr);
  ASSERT_TRUE(document->HasMarker(MakeItemId(0, 3)));
  const std::string after = apptest::ReadFile(path);
  ASSERT_NE(after, before);  // the marker is in the file
  const std::string copy = apptest::ReadFile(out);
  EXPECT_TRUE(copy == before || copy == after) << "the copy holds " << copy.size() << " bytes, the file held "
                                               << before.size() << " before the marker and " << after.size()
                                               << " after it, and the copy is neither";
}

// Display options a client applies while a level change of a large trace
// answers calls are checked at once and loaded once the change is done:
// the change's hiding pass keeps the criteria it works on.
TEST_F(AutomationBus, DisplayOptionsAppliedWhileTheLevelChangesLoadAfterTheChange) {
  DispatchAtEveryCheck dispatch;
  const std::string path = apptest::MakeTrace("options.usb", Transactions(3000));
  Answer trace;
  CChildFrame* child = OpenSettled(path, trace);
  ASSERT_NE(child, nullptr) << trace.text.toStdString();
  CUsbDisplayOptions saved;
  saved.LoadDefault();
  saved.SetIdleTimeMode(child->GetDisplayOptions()->GetIdleTimeMode() == 1 ? 2 : 1);
  const std::string file = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/idle.opt";
  ASSERT_NE(saved.SaveToFile(file), 0);

  bool changed = false;
  int idleDuringChange = 0;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        changed = app.Frame()->OnCommand(kCmdFirstLevel + 1);
        idleDuringChange = child->GetDisplayOptions()->GetIdleTimeMode();
      },
      Qt::QueuedConnection);
  QDBusMessage call = QDBusMessage::createMethodCall("ZEDA.USBVantix", trace.Path(), "ZEDA.ITrace", "ApplyDisplayOptions");
  call << QString::fromStdString(file);
  QDBusPendingCall applied = client->bus.asyncCall(call);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the call waits behind the command
  ASSERT_TRUE(PumpUntil([&] { return changed && applied.isFinished(); }));
  EXPECT_FALSE(applied.isError()) << applied.error().message().toStdString();
  EXPECT_NE(idleDuringChange, saved.GetIdleTimeMode());
  EXPECT_TRUE(PumpUntil([&] { return child->GetDisplayOptions()->GetIdleTimeMode() == saved.GetIdleTimeMode(); }));
}

// A level change of a large trace answers automation calls as it goes: the
// client's release of the trace's last reference comes in meanwhile, and
// the trace closes once the change is done, not under it.
TEST_F(AutomationBus, ATraceReleasedWhileItsLevelChangesClosesAfterTheChange) {
  DispatchAtEveryCheck dispatch;
  const std::string path = apptest::MakeTrace("levels.usb", Transactions(3000));
  Answer trace;
  CChildFrame* child = OpenSettled(path, trace);
  ASSERT_NE(child, nullptr) << trace.text.toStdString();

  // The user's Ctrl+2 is queued first, the client's release after it.
  bool changed = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { changed = app.Frame()->OnCommand(kCmdFirstLevel + 1); }, Qt::QueuedConnection);
  QDBusPendingCall release =
      client->bus.asyncCall(QDBusMessage::createMethodCall("ZEDA.USBVantix", trace.Path(), "ZEDA.IUnknown", "Release"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the release waits behind the command
  ASSERT_TRUE(PumpUntil([&] { return changed && release.isFinished(); }));
  EXPECT_FALSE(release.isError()) << release.error().message().toStdString();
  EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
}

// A client lets go of a trace (its Close, or the release of its last
// reference) and opens the same file again while the user's level change
// of that trace answers calls: the close waits for the change, and the
// OpenFile for the close. The client gets the trace open anew and
// answering, and nobody is asked anything.
TEST_F(AutomationBus, AnOpenAfterACloseDuringALevelChangeGetsTheTraceAnew) {
  DispatchAtEveryCheck dispatch;
  const std::string path = apptest::MakeTrace("changing.usb", Transactions(20000));
  for (const char* letGo : {"Close", "Release"}) {
    SCOPED_TRACE(letGo);
    boxes.Clear();
    Answer trace;
    CChildFrame* child = OpenSettled(path, trace);
    ASSERT_NE(child, nullptr) << trace.text.toStdString();
    const QPointer<CChildFrame> old(child);

    // The client's two calls go out as the user's Ctrl+2 starts: they come
    // in while the change runs.
    std::optional<QDBusPendingCall> closed, opened;
    bool changed = false;
    bool closeCameDuringChange = false;
    // The trace object let go of its document (or is gone).
    auto letGoOf = [&] {
      auto* object = dynamic_cast<CTraceAutomation*>(app.server->Find(trace.Path()));
      return object == nullptr || object->Document() == nullptr;
    };
    // The change waits at its first dispatch until the client's close has
    // come in over the bus, however busy the machine is.
    bool waited = false;
    platform::WorkPulse::SetDispatchHookForTests([&] {
      if (waited || !closed) return;
      waited = true;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!letGoOf() && std::chrono::steady_clock::now() < deadline) {
        platform::PumpCurrentThreadForWork();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          const bool release = std::string(letGo) == "Release";
          closed = client->Send(trace.Path(), release ? "ZEDA.IUnknown" : "ZEDA.ITrace", letGo);
          opened = client->Send("/Analyzer", "ZEDA.IAnalyzer", "OpenFile", {QString::fromStdString(path)});
          changed = app.Frame()->OnCommand(kCmdFirstLevel + 1);
          closeCameDuringChange = letGoOf();
        },
        Qt::QueuedConnection);
    const bool finished = PumpUntil([&] { return changed && opened && opened->isFinished(); });
    platform::WorkPulse::SetDispatchHookForTests({});
    ASSERT_TRUE(finished);
    ASSERT_TRUE(closeCameDuringChange) << "the change ended before the client's calls came in";
    ASSERT_FALSE(closed->isError()) << closed->error().message().toStdString();
    ASSERT_FALSE(opened->isError()) << opened->error().message().toStdString();
    const QString again = opened->reply().arguments().value(0).value<QDBusObjectPath>().path();

    EXPECT_TRUE(PumpUntil([&] { return old == nullptr || old->IsDestroying(); }));
    Answer name = client->Trace(again, "GetName");
    ASSERT_TRUE(name.Ok()) << name.text.toStdString();
    EXPECT_EQ(name.values.value(0).toString(), "changing.usb");
    EXPECT_EQ(OpenPaths(), std::set<std::string>{path});
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
    ASSERT_TRUE(client->Trace(again, "Close").Ok());
    ASSERT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
  }
}

// The end of the program by SIGTERM asks nothing, not even about the
// clients that lose it or the trace a client holds.
TEST_F(AutomationBus, TerminateClosesWithoutAskingWhileAClientHoldsATrace) {
  const std::string path = apptest::MakeTrace("terminate.usb");
  Answer trace = client->Analyzer("OpenFile", {QString::fromStdString(path)});
  ASSERT_TRUE(trace.Ok()) << trace.text.toStdString();
  ASSERT_GT(GetAutomationClientCount(), 0);
  boxes.Clear();
  app.Terminate();
  EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  EXPECT_EQ(GetAutomationClientCount(), 0);
}

TEST_F(AutomationBus, MultiSegmentTracesRefuseWhatPacketNumbersCannotAddress) {
  // A trace with a saved segment: one item of a level above the packets.
  const std::string path = apptest::MakeTrace("segmented.usb", Transactions(2));
  {
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
    ASSERT_TRUE(doc);
    std::vector<std::uint8_t> record(doc->GetRecordLength(MakeItemId(0, 0)));
    doc->ReadItemBytes(MakeItemId(0, 0), record.data(), static_cast<std::uint32_t>(record.size()));
    ASSERT_TRUE(doc->BeginSegment(5));
    ASSERT_TRUE(doc->AppendSegmentRecord(record.data(), static_cast<std::uint32_t>(record.size()), MakeItemId(0, 0)));
    doc->EndSegment();
  }
  Answer opened = client->Analyzer("OpenFile", {QString::fromStdString(path)});
  ASSERT_TRUE(opened.Ok()) << opened.text.toStdString();
  const QString trace = opened.Path();
  const std::string dir = std::getenv("XDG_RUNTIME_DIR");
  const QString out = QString::fromStdString(dir + "/segmented-out.txt");

  // Counts and the trigger are not written: the outputs read 0.
  for (const char* method : {"GetPacketsCount", "GetTriggerPacketNumber"}) {
    Answer a = client->Trace(trace, method);
    ASSERT_TRUE(a.Ok()) << method << " " << a.text.toStdString();
    EXPECT_EQ(a.Int(), 0) << method;
  }
  // Save succeeds and writes nothing; an empty name still fails first.
  ASSERT_TRUE(client->Trace(trace, "Save", {out, 0, 1}).Ok());
  EXPECT_FALSE(std::filesystem::exists(out.toStdString()));
  EXPECT_EQ(client->Trace(trace, "Save", {QString(), 0, 1}).text, "Unable to save trace, file name must be specified");

  struct Refused {
    const char* method;
    QVariantList args;
  };
  const Refused refused[] = {
      {"ApplyDisplayOptions", {out}}, {"Export", {out, 0, 1}},    {"ReportFileInfo", {out}},
      {"ReportErrorSummary", {out}},  {"ReservedMethod", {0}},    {"GetPacket", {0}},
      {"GetErrors", {0x0002}},
  };
  for (const Refused& r : refused) {
    Answer a = client->Trace(trace, r.method, r.args);
    EXPECT_EQ(a.error, "ZEDA.Error.H80040213") << r.method;
    EXPECT_EQ(a.text, "This method shouldn't be called on multi-segmented traces") << r.method;
  }
  EXPECT_FALSE(std::filesystem::exists(out.toStdString()));
}

TEST_F(AutomationBus, ClosedTracesAndVanishedConnections) {
  const std::string a = apptest::MakeTrace("a.usb");
  const std::string b = apptest::MakeTrace("b.usb");
  Answer ta = client->Analyzer("OpenFile", {QString::fromStdString(a)});
  ASSERT_TRUE(ta.Ok());
  // Close: the document goes, the object stays and says so.
  ASSERT_TRUE(client->Trace(ta.Path(), "Close").Ok());
  ASSERT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
  Answer gone = client->Trace(ta.Path(), "GetName");
  EXPECT_EQ(gone.error, "ZEDA.Error.H80040202");
  EXPECT_EQ(gone.text, "Trace object has been destroyed");
  // The trace is looked for first, before the arguments.
  Answer unnamed = client->Trace(ta.Path(), "Save", {QString(), -1, -1});
  EXPECT_EQ(unnamed.error, "ZEDA.Error.H80040202");
  EXPECT_EQ(unnamed.text, "Trace object has been destroyed");
  // A newer document is not closed by the stale object's release.
  Answer tb = client->Analyzer("OpenFile", {QString::fromStdString(b)});
  ASSERT_TRUE(tb.Ok());
  EXPECT_NE(tb.Path(), ta.Path());
  ASSERT_TRUE(client->Call(ta.Path(), "ZEDA.IUnknown", "Release").Ok());
  platform::PumpUiEvents();
  EXPECT_EQ(OpenPaths(), std::set<std::string>{b});

  // A second connection's trace closes when that connection leaves the bus.
  {
    Client other(PrivateBus::Get().address, "other");
    Answer ta2 = other.Analyzer("OpenFile", {QString::fromStdString(a)});
    ASSERT_TRUE(ta2.Ok());
    EXPECT_EQ(OpenPaths(), (std::set<std::string>{a, b}));
  }
  ASSERT_TRUE(PumpUntil([&] { return OpenPaths() == std::set<std::string>{b}; }));
  // Released by its holder, the last trace object closes its document.
  ASSERT_TRUE(client->Call(tb.Path(), "ZEDA.IUnknown", "Release").Ok());
  EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
  EXPECT_EQ(client->Call(tb.Path(), "ZEDA.IUnknown", "AddRef").error, "org.freedesktop.DBus.Error.UnknownObject");
}

// The program's host, with a hook that runs as a trace's open begins (the
// open runs events, so anything can happen meanwhile).
class HostWithOpenHook : public CProgramAutomationHost {
 public:
  using CProgramAutomationHost::CProgramAutomationHost;
  std::function<void()> whileOpening;
  void OpenDocumentFileAsync(const std::string& path, QObject* context,
                             std::function<void(const ShowDocument& show)> done) override {
    if (whileOpening) std::exchange(whileOpening, nullptr)();
    CProgramAutomationHost::OpenDocumentFileAsync(path, context, std::move(done));
  }
};

// Puts the program's server on the bus under the connection name, with a
// host that has the hook; null (a failure noted) when the bus refuses.
HostWithOpenHook* ServeWithOpenHook(BusApp& app, const QString& address, const QString& name) {
  app.server.reset();
  auto* host = new HostWithOpenHook(app);
  app.host.reset(host);
  app.server = std::make_unique<CAutomationServer>(*app.host, QDBusConnection::connectToBus(address, name));
  std::string error;
  if (!app.server->Start("ZEDA.USBVantix", &error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  return host;
}

TEST_F(AutomationBus, ABusLostDuringACallDropsItsObjectsOnlyAfterTheCall) {
  // The server on a bus of its own, which goes while OpenFile runs events.
  PrivateBus bus;
  ASSERT_TRUE(bus.Ok());
  HostWithOpenHook* host = ServeWithOpenHook(app, bus.address, "lostbus" + QString::number(n_));
  ASSERT_NE(host, nullptr);
  Client caller(bus.address, "lostbus-client");
  const std::string path = apptest::MakeTrace("lost.usb");

  std::size_t objectsWhileRunning = 0;
  bool ran = false;
  host->whileOpening = [&] {
    bus.Kill();
    ASSERT_TRUE(PumpUntil([&] { return !app.server->Connection().isConnected(); }));
    // Long enough for the server's lost-bus check to come round.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
    objectsWhileRunning = app.server->ObjectCount();
    ran = true;
  };
  QDBusMessage open = QDBusMessage::createMethodCall("ZEDA.USBVantix", "/Analyzer", "ZEDA.IAnalyzer", "OpenFile");
  open.setArguments({QString::fromStdString(path)});
  caller.bus.asyncCall(open);
  ASSERT_TRUE(PumpUntil([&] { return ran; }));
  // The caller's analyzer outlived the check that found the bus gone; the
  // call finished, its objects (the analyzer and the trace it opened) went.
  EXPECT_EQ(objectsWhileRunning, 1u);
  EXPECT_TRUE(PumpUntil([&] { return app.server->ObjectCount() == 0 && app.server->CallsRunning() == 0; }));
  EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
}

TEST_F(AutomationBus, AnObjectReleasedByACallThatComesInDuringItsOwnCallLivesUntilItsCallEnds) {
  // The caller lets go of its analyzer while the analyzer's OpenFile runs
  // events: the analyzer finishes the call, hands out the trace and goes
  // with the trace's last reference.
  PrivateBus bus;
  ASSERT_TRUE(bus.Ok());
  HostWithOpenHook* host = ServeWithOpenHook(app, bus.address, "nestedrelease" + QString::number(n_));
  ASSERT_NE(host, nullptr);
  Client caller(bus.address, "nestedrelease-client" + QString::number(n_));
  const std::string path = apptest::MakeTrace("nested.usb");

  bool aliveAfterRelease = false;
  QString released;
  host->whileOpening = [&] {
    QDBusPendingCall release = caller.bus.asyncCall(
        QDBusMessage::createMethodCall("ZEDA.USBVantix", "/Analyzer", "ZEDA.IUnknown", "Release"));
    ASSERT_TRUE(PumpUntil([&] { return release.isFinished(); }));
    released = release.isError() ? release.error().message() : QString("ok");
    aliveAfterRelease = app.server->Find("/Analyzer/1") != nullptr;
  };
  QDBusMessage open = QDBusMessage::createMethodCall("ZEDA.USBVantix", "/Analyzer", "ZEDA.IAnalyzer", "OpenFile");
  open.setArguments({QString::fromStdString(path)});
  QDBusPendingCall opened = caller.bus.asyncCall(open);
  ASSERT_TRUE(PumpUntil([&] { return opened.isFinished(); }));
  EXPECT_EQ(released, "ok");
  EXPECT_TRUE(aliveAfterRelease);
  ASSERT_FALSE(opened.isError()) << opened.error().message().toStdString();
  const QString trace = opened.reply().arguments().value(0).value<QDBusObjectPath>().path();
  EXPECT_TRUE(trace.startsWith("/Trace/")) << trace.toStdString();
  // The trace keeps its analyzer; both go with the trace's release.
  EXPECT_EQ(app.server->ObjectCount(), 2u);
  QDBusPendingCall gone =
      caller.bus.asyncCall(QDBusMessage::createMethodCall("ZEDA.USBVantix", trace, "ZEDA.IUnknown", "Release"));
  ASSERT_TRUE(PumpUntil([&] { return gone.isFinished(); }));
  EXPECT_FALSE(gone.isError());
  EXPECT_EQ(app.server->ObjectCount(), 0u);
  EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
}

TEST_F(AutomationBus, AClientThatLeavesDuringItsOpenFileLeavesNoObjectOrTraceBehind) {
  // The caller leaves the bus while its OpenFile runs events: its analyzer
  // finishes the call; the trace opened for nobody closes at once, the
  // analyzer goes when the call has its answer.
  PrivateBus bus;
  ASSERT_TRUE(bus.Ok());
  HostWithOpenHook* host = ServeWithOpenHook(app, bus.address, "leavingclient" + QString::number(n_));
  ASSERT_NE(host, nullptr);
  auto caller = std::make_unique<Client>(bus.address, "leavingclient-client" + QString::number(n_));
  const QString callerName = caller->bus.baseService();
  const std::string path = apptest::MakeTrace("leaving.usb");

  std::size_t objectsWhileRunning = 0;
  bool ran = false;
  host->whileOpening = [&] {
    caller.reset();
    ASSERT_TRUE(PumpUntil([&] { return !app.server->Connection().interface()->isServiceRegistered(callerName).value(); }));
    // Time for the server to hear of the leaving.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
    objectsWhileRunning = app.server->ObjectCount();
    ran = true;
  };
  QDBusMessage open = QDBusMessage::createMethodCall("ZEDA.USBVantix", "/Analyzer", "ZEDA.IAnalyzer", "OpenFile");
  open.setArguments({QString::fromStdString(path)});
  caller->bus.asyncCall(open);
  ASSERT_TRUE(PumpUntil([&] { return ran; }));
  EXPECT_EQ(objectsWhileRunning, 1u);
  EXPECT_TRUE(PumpUntil([&] { return app.server->CallsRunning() == 0 && app.server->ObjectCount() == 0; }));
  EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
}

TEST_F(AutomationBus, FileInformationReportAndNoReferenceForAClientThatHasLeft) {
  const std::string path = apptest::MakeTrace("info.usb");
  Answer trace = client->Analyzer("OpenFile", {QString::fromStdString(path)});
  ASSERT_TRUE(trace.Ok());
  // The report is the File Information text as the program shows it.
  const std::string report = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/info.txt";
  ASSERT_TRUE(client->Trace(trace.Path(), "ReportFileInfo", {QString::fromStdString(report)}).Ok());
  std::ifstream in(report);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "File name :   info.usb\r");

  // A reference for a connection no longer on the bus (an event's hand-out
  // to a subscriber that has just left) is not taken: nothing would drop it.
  CAutomationObject* object = app.server->Find(trace.Path());
  ASSERT_NE(object, nullptr);
  const int held = object->RefCount();
  EXPECT_FALSE(app.server->AddRef(object, ":1.424242"));
  EXPECT_EQ(object->RefCount(), held);
  ASSERT_TRUE(client->Call(trace.Path(), "ZEDA.IUnknown", "Release").Ok());
  EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
}

TEST_F(AutomationBus, TheUserIsAskedBeforeClosingATraceAClientHolds) {
  const std::string path = apptest::MakeTrace("held.usb");
  Answer trace = client->Analyzer("OpenFile", {QString::fromStdString(path)});
  ASSERT_TRUE(trace.Ok()) << trace.text.toStdString();
  platform::Document* doc = app.FindOpenDocument(path);
  ASSERT_NE(doc, nullptr);
  CChildFrame* frame = app.host->ActivateFrameOf(doc);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->SubWindow(), nullptr);
  // The user closes the window and keeps the trace when asked.
  boxes.QueueAnswer(platform::IDNO);
  frame->SubWindow()->close();
  platform::PumpUiEvents();
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0],
            "Automation client is connected to this trace, closing it will result in loss of data. Would you like "
            "to close it anyway?");
  EXPECT_EQ(OpenPaths(), std::set<std::string>{path});
  EXPECT_TRUE(client->Trace(trace.Path(), "GetName").Ok());
  // The client's Close closes it without asking.
  ASSERT_TRUE(client->Trace(trace.Path(), "Close").Ok());
  EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
  EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST_F(AutomationBus, RecordingOptionsObjects) {
  Answer one = client->Analyzer("GetRecordingOptions");
  Answer two = client->Analyzer("GetRecordingOptions");
  ASSERT_TRUE(one.Ok());
  EXPECT_NE(one.Path(), two.Path());
  auto call = [&](const QString& path, const char* method, const QVariantList& args = {}) {
    return client->Call(path, "ZEDA.IRecOptions", method, args);
  };
  CCoreRecOptions* options = GetCurrentRecordingOptions();
  const int defaultMode = options->GetMode();
  ASSERT_TRUE(call(one.Path(), "SetMode", {2}).Ok());
  EXPECT_EQ(options->GetMode(), 2);  // both objects act on the one set of options
  Answer refused = call(two.Path(), "SetMode", {3});
  EXPECT_EQ(refused.error, "ZEDA.Error.H80070057");
  EXPECT_EQ(refused.text, "");
  EXPECT_EQ(options->GetMode(), 2);
  EXPECT_TRUE(call(one.Path(), "SetTriggerPosition", {Short(100)}).Ok());
  EXPECT_EQ(options->GetPostTrigger(), 100);
  for (int bad : {101, -1}) EXPECT_EQ(call(one.Path(), "SetTriggerPosition", {Short(bad)}).error, "ZEDA.Error.H80070057");
  ASSERT_TRUE(call(one.Path(), "SetTruncation", {0}).Ok());
  EXPECT_TRUE(options->IsTruncationOn());
  EXPECT_EQ(options->GetTruncationLength(), 0);
  EXPECT_EQ(call(one.Path(), "SetTracePath", {QString(256, 'x')}).error, "ZEDA.Error.H80070057");
  ASSERT_TRUE(call(one.Path(), "SetTracePath", {QString(255, 'x')}).Ok());
  EXPECT_EQ(options->GetPathField(), std::string(255, 'x'));

  // Save writes the whole file; a failed load changes nothing.
  const std::string dir = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(call(one.Path(), "Save", {QString::fromStdString(dir + "/a.rec")}).Ok());
  Answer noFolder = call(one.Path(), "Save", {QString::fromStdString(dir + "/missing/a.rec")});
  EXPECT_EQ(noFolder.error, "ZEDA.Error.H80040201");
  EXPECT_EQ(noFolder.text.toStdString(), "Unable to save recording options to '" + dir + "/missing/a.rec'");
  std::ofstream(dir + "/bad.rec") << "not options";
  EXPECT_EQ(call(one.Path(), "Load", {QString::fromStdString(dir + "/bad.rec")}).error, "ZEDA.Error.H80040201");
  EXPECT_EQ(options->GetMode(), 2);
  ASSERT_TRUE(call(one.Path(), "Reset").Ok());
  EXPECT_EQ(options->GetMode(), defaultMode);
  ASSERT_TRUE(call(one.Path(), "Load", {QString::fromStdString(dir + "/a.rec")}).Ok());
  EXPECT_EQ(options->GetMode(), 2);
}

TEST_F(AutomationBus, StatusReportsAreSentOnceEach) {
  ASSERT_TRUE(client->Call("/Analyzer", "ZEDA.IConnectionPoint", "Advise").Ok());
  auto* analyzer = dynamic_cast<CAnalyzerAutomation*>(app.server->Find("/Analyzer/1"));
  ASSERT_NE(analyzer, nullptr);
  for (int i = 0; i < 10; ++i) analyzer->ReportStatus(1, 0, 0);
  analyzer->ReportStatus(1, 0, 5);
  analyzer->ReportStatus(1, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return client->events.size() >= 3; }));
  platform::PumpUiEvents();
  ASSERT_EQ(client->events.size(), 3u);
  std::vector<int> percents;
  for (const QDBusMessage& m : client->events) {
    EXPECT_EQ(m.member(), "OnStatusReport");
    EXPECT_EQ(m.signature(), "nni");
    percents.push_back(m.arguments().value(2).toInt());
  }
  EXPECT_EQ(percents, (std::vector<int>{0, 5, 0}));
}

TEST_F(AutomationBus, GenerationArgumentsAreChecked) {
  Answer loops = client->Analyzer("StartGeneration", {QString(), 0, 16383});
  EXPECT_EQ(loops.error, "ZEDA.Error.H80070057");
  EXPECT_EQ(loops.text, "Invalid loop count specified - 16383");
  // No file and none held: nothing to generate, and no failure.
  EXPECT_TRUE(client->Analyzer("StartGeneration", {QString(), 0, 16382}).Ok());
  EXPECT_TRUE(client->Analyzer("StopGeneration").Ok());
  // A script that is not there is reported as such, before any unit is asked.
  Answer missing = client->Analyzer("StartGeneration", {QString("/nonexistent.utg"), 0, 1});
  EXPECT_EQ(missing.error, "ZEDA.Error.H80040201");
  EXPECT_EQ(missing.text.toStdString(), "Unable to open file '/nonexistent.utg' for generation");
  EXPECT_TRUE(OpenPaths().empty());
  EXPECT_TRUE(boxes.Texts().empty());  // the client hears it, nobody at the screen
}

// A call that opens a file of the wrong kind (StartGeneration on a trace,
// OpenFile on a generator script) fails and closes what it opened, but a
// document that was open before stays: the user's window, a client's
// trace object, a client's next call on it.
TEST_F(AutomationBus, AWrongKindOfFileClosesOnlyWhatTheCallOpened) {
  const std::string trace = apptest::MakeTrace("notgen.usb");
  const std::string script = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/notrace.utg";
  std::ofstream(script) << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=ACK idle=0x4\n";
  struct Case {
    std::string path;
    QString method;
    QVariantList args;
    QString error, text;
  };
  for (const Case& c : {Case{trace, "StartGeneration", {QString::fromStdString(trace), 0, 1}, "ZEDA.Error.H80040201",
                             QString::fromStdString("Not a generation file '" + trace + "'")},
                        Case{script, "OpenFile", {QString::fromStdString(script)}, "ZEDA.Error.H80040201",
                             QString::fromStdString("Unable to open file '" + script + "'")}}) {
    SCOPED_TRACE(c.path);
    // Not open before: opened and closed again.
    Answer first = client->Analyzer(c.method, c.args);
    EXPECT_EQ(first.error, c.error);
    EXPECT_EQ(first.text, c.text);
    EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
    // Open in the user's window: it stays, and stays in front of the user.
    platform::Document* users = app.OpenDocumentFile(c.path);
    ASSERT_NE(users, nullptr);
    EXPECT_EQ(client->Analyzer(c.method, c.args).text, c.text);
    platform::PumpUiEvents();
    EXPECT_EQ(OpenPaths(), std::set<std::string>{c.path});
    EXPECT_EQ(app.OpenDocumentOfPath(c.path), users);
    if (platform::Document* open = app.OpenDocumentOfPath(c.path)) open->OnCloseDocument();
    platform::PumpUiEvents();
  }
  // A trace a client holds stays too; the client's next call, sent
  // without waiting for the answer, reads it.
  Answer held = client->Analyzer("OpenFile", {QString::fromStdString(trace)});
  ASSERT_TRUE(held.Ok()) << held.text.toStdString();
  QDBusPendingCall again =
      client->Send("/Analyzer", "ZEDA.IAnalyzer", "StartGeneration", {QString::fromStdString(trace), 0, 1});
  QDBusPendingCall count = client->Send(held.Path(), "ZEDA.ITrace", "GetPacketsCount");
  ASSERT_TRUE(PumpUntil([&] { return again.isFinished() && count.isFinished(); }));
  EXPECT_EQ(again.error().message().toStdString(), "Not a generation file '" + trace + "'");
  ASSERT_FALSE(count.isError()) << count.error().message().toStdString();
  EXPECT_EQ(count.reply().arguments().value(0).toInt(), 3);
  platform::PumpUiEvents();
  EXPECT_EQ(OpenPaths(), std::set<std::string>{trace});
  EXPECT_TRUE(boxes.Texts().empty());
  ASSERT_TRUE(client->Trace(held.Path(), "Close").Ok());
}

// A generation that cannot start (no unit) closes the script only when the
// call opened it: a script the user has open stays in its window.
TEST_F(AutomationBus, AFailedGenerationStartClosesOnlyAScriptItOpened) {
  const std::string script = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/nounit.utg";
  std::ofstream(script) << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=ACK idle=0x4\n";
  const QVariantList args{QString::fromStdString(script), 0, 1};
  platform::Document* users = app.OpenDocumentFile(script);
  ASSERT_NE(users, nullptr);
  ASSERT_NE(app.Frame()->MDIGetActive(), nullptr);
  Answer failed = client->Analyzer("StartGeneration", args);
  EXPECT_EQ(failed.error, "ZEDA.Error.H80040212");
  EXPECT_EQ(failed.text, "Unable to start generation (No device present)");
  platform::PumpUiEvents();
  EXPECT_EQ(app.OpenDocumentOfPath(script), users);
  ASSERT_NE(app.Frame()->MDIGetActive(), nullptr);
  EXPECT_EQ(app.Frame()->MDIGetActive()->GetActiveDocument(), users);
  // The held script is forgotten, not closed later: another script the
  // next call asks for leaves the user's alone.
  const std::string other = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/other.utg";
  std::ofstream(other) << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=ACK idle=0x4\n";
  EXPECT_EQ(client->Analyzer("StartGeneration", {QString::fromStdString(other), 0, 1}).text, failed.text);
  platform::PumpUiEvents();
  EXPECT_EQ(OpenPaths(), std::set<std::string>{script});

  // A script the call opened itself is closed again.
  users->OnCloseDocument();
  platform::PumpUiEvents();
  ASSERT_TRUE(OpenPaths().empty());
  EXPECT_EQ(client->Analyzer("StartGeneration", args).text, failed.text);
  EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
  EXPECT_TRUE(boxes.Texts().empty());
}

// Recording on the simulated unit.
class AutomationRecording : public AutomationBus {
 protected:
  void SetUp() override {
    std::ofstream(folder / "mem.dat", std::ios::binary) << apptest::TwoChannelMemory(50);
    std::string error;
    SimulatedUnit::Settings settings;
    settings.slotB = 0x40;  // the host generator plug-in and its engine
    settings.engine = 0x1257;
    ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, folder / "mem.dat", &error)) << error;
    ASSERT_TRUE(SimulatedGenerator::Create(folder / "unit", 0x100000));
    unit = std::make_unique<SimulatedUnit>(folder / "unit");
    previous = SetDriverTransport(unit.get());
    AutomationBus::SetUp();
    if (IsSkipped()) return;
    GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
    GetCurrentRecordingOptions()->Set(CCoreRecOptions::kAutoMerge, 0);
  }
  void TearDown() override {
    AutomationBus::TearDown();
    SetDriverTransport(previous);
  }
  testsupport::TestFolder folder;
  std::unique_ptr<SimulatedUnit> unit;
  DriverTransport* previous = nullptr;
};

TEST_F(AutomationRecording, StartRecordingReportsStatusThenTheFirstChannelsTrace) {
  ASSERT_TRUE(client->Call("/Analyzer", "ZEDA.IConnectionPoint", "Advise").Ok());
  Answer serial = client->Analyzer("GetSerialNumber");
  EXPECT_TRUE(serial.Ok()) << serial.text.toStdString();
  EXPECT_EQ(serial.Int(), 0x1234);
  EXPECT_EQ(client->Analyzer("GetVersion", {1}).Int(), 0x0109);
  // The engine's version word is not masked (a short: 0x1257 stays).
  EXPECT_EQ(client->Analyzer("GetVersion", {2}).Int(), 0x1257);
  Answer started = client->Analyzer("StartRecording", {QString()});
  ASSERT_TRUE(started.Ok()) << started.text.toStdString();
  // A second analyzer object may not start another request meanwhile.
  Answer made = client->Call("/Analyzer", "ZEDA.IClassFactory", "CreateInstance");
  ASSERT_TRUE(made.Ok());
  Answer busy = client->Call(made.Path(), "ZEDA.IAnalyzer", "StartRecording", {QString()});
  EXPECT_EQ(busy.error, "ZEDA.Error.H80040203");
  EXPECT_EQ(busy.text, "Unable to execute multiple asynchronous requests");
  // The client lets go of its analyzer right away: the trace still comes.
  ASSERT_TRUE(client->Call("/Analyzer", "ZEDA.IUnknown", "Release").Ok());

  auto created = [&] {
    for (const QDBusMessage& m : client->events)
      if (m.member() == "OnTraceCreated") return true;
    return false;
  };
  ASSERT_TRUE(PumpUntil(created));
  ASSERT_GE(client->events.size(), 2u);
  EXPECT_EQ(client->events.front().member(), "OnStatusReport");
  const QDBusMessage& last = client->events.back();
  EXPECT_EQ(last.member(), "OnTraceCreated");
  const QString trace = last.arguments().value(0).value<QDBusObjectPath>().path();
  ASSERT_TRUE(trace.startsWith("/Trace/"));
  Answer name = client->Trace(trace, "GetName");
  EXPECT_EQ(name.values.value(0).toString(), "bus_0.usb");
  EXPECT_GT(client->Trace(trace, "GetPacketsCount").Int(), 0);
  // The trace says that an automation client recorded it (header byte 678).
  const std::string report = folder / "info.txt";
  ASSERT_TRUE(client->Trace(trace, "ReportFileInfo", {QString::fromStdString(report)}).Ok());
  std::ifstream in(report);
  std::stringstream info;
  info << in.rdbuf();
  EXPECT_NE(info.str().find("Recorded using Automation API\r\n"), std::string::npos) << info.str();
  EXPECT_TRUE(boxes.Texts().empty());
}

// A recording a client started ends by itself and the client never calls
// StopRecording; the user's Upload Again from the menu afterwards is the
// user's own: its traces are not marked as recorded through automation.
TEST_F(AutomationRecording, AnUploadAgainAfterAClientsRecordingIsTheUsersOwn) {
  ASSERT_TRUE(client->Call("/Analyzer", "ZEDA.IConnectionPoint", "Advise").Ok());
  ASSERT_TRUE(client->Analyzer("StartRecording", {QString()}).Ok());
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (const QDBusMessage& m : client->events)
          if (m.member() == "OnTraceCreated") return true;
        return false;
      },
      30));
  CUsbMainFrame* frame = app.Frame();
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr; }));
  GetCurrentRecordingOptions()->SetPathField(folder / "again.usb");
  auto previousHandler = platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    d.ClickButton(adjust_upload_ids::kFullBuffer);
    d.ClickButton(adjust_upload_ids::kUploadSelection);
    return platform::IDOK;
  });
  frame->UpdateCommandUi();
  ASSERT_TRUE(frame->QueryCommandState(kCmdUploadAgain).enabled);
  ASSERT_TRUE(frame->OnCommand(kCmdUploadAgain));
  platform::Dialog::SetModalHandler(previousHandler);
  auto again = [] {
    std::vector<CUsbTraceFile*> traces;
    for (platform::DocTemplate* t : platform::Application::Current()->DocTemplates())
      for (platform::Document* d : t->Documents())
        if (d->GetPathName().find("again_") != std::string::npos) traces.push_back(dynamic_cast<CUsbTraceFile*>(d));
    return traces;
  };
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && again().size() == 2; }));
  for (CUsbTraceFile* trace : again()) {
    ASSERT_NE(trace, nullptr);
    std::string info;
    trace->ShowFileInformation(info);
    EXPECT_EQ(info.find("Recorded using Automation API"), std::string::npos) << trace->GetPathName();
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(AutomationRecording, ARefusedSecondStartKeepsTheRunningRequest) {
  // The unit's clock stands still: the recording runs until it is stopped.
  const auto start = std::chrono::steady_clock::now();
  unit->SetClock([start] { return start; });
  ASSERT_TRUE(client->Call("/Analyzer", "ZEDA.IConnectionPoint", "Advise").Ok());
  ASSERT_TRUE(client->Analyzer("StartRecording", {QString()}).Ok());
  // The same object asks again while its recording runs: refused.
  Answer again = client->Analyzer("StartRecording", {QString()});
  EXPECT_EQ(again.error, "ZEDA.Error.H80040203");
  EXPECT_EQ(again.text, "Unable to start recording (Already is in the recording state)");
  // The refusal is no result of the running recording: its stop succeeds.
  ASSERT_NE(app.Frame()->GetRecording(), nullptr);
  Answer stopped = client->Analyzer("StopRecording", {0});
  EXPECT_TRUE(stopped.Ok()) << stopped.error.toStdString() << " " << stopped.text.toStdString();
  // The running request still ends with its trace and gives the ownership up.
  auto created = [&] {
    for (const QDBusMessage& m : client->events)
      if (m.member() == "OnTraceCreated") return true;
    return false;
  };
  ASSERT_TRUE(PumpUntil(created));
  EXPECT_EQ(app.GetAutomationOwner(), nullptr);
}

// A client's start refused while the user's own recording runs does not
// make that recording a client's: it keeps the messages the user sees.
TEST_F(AutomationRecording, ARefusedStartLeavesTheUsersRecordingTheirs) {
  const auto start = std::chrono::steady_clock::now();
  unit->SetClock([start] { return start; });
  ASSERT_TRUE(app.Frame()->OnCommand(kCmdRecordStart));
  ASSERT_NE(app.Frame()->GetRecording(), nullptr);
  Answer refused = client->Analyzer("StartRecording", {QString()});
  EXPECT_EQ(refused.text, "Unable to start recording (Already is in the recording state)");
  EXPECT_FALSE(app.Frame()->startedByAutomation);
  ASSERT_TRUE(app.Frame()->OnCommand(kCmdRecordStop));
  ASSERT_TRUE(PumpUntil([&] { return app.Frame()->GetRecording() == nullptr; }));
}

// A trace file that cannot be made: a client's start asks nobody for
// another name (no message box during its call) and fails, and no request
// is left running; the user's own start asks, and a Cancel fails it too.
TEST_F(AutomationRecording, AStartWhoseTraceFileIsRefusedFails) {
  const std::string unwritable = folder / "missing/bus.usb";
  GetCurrentRecordingOptions()->SetPathField(unwritable);
  boxes.Clear();
  Answer started = client->Analyzer("StartRecording", {QString()});
  EXPECT_EQ(started.error, "ZEDA.Error.H80040203");
  EXPECT_EQ(started.text, "Unable to start recording (Invalid Recording Options)");
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(app.Frame()->GetRecording(), nullptr);
  EXPECT_EQ(app.GetAutomationOwner(), nullptr);
  Answer made = client->Analyzer("MakeRecording", {QString()});
  EXPECT_EQ(made.text, "Unable to start recording (Invalid Recording Options)");

  boxes.QueueAnswer(platform::IDCANCEL);
  ASSERT_TRUE(app.Frame()->OnCommand(kCmdRecordStart));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cannot create trace file " + unwritable +
                                                    "\n\nDo you want to specify a different file name?"});
  EXPECT_EQ(app.Frame()->GetRecording(), nullptr);
  EXPECT_NE(app.Frame()->lastRecordingResult, 0);
}

// Recording options of a later program: the client's start fails with the
// options' error, and the reading's stop box, meant for the user, does not
// come up during the call (nobody would be there to close it).
TEST_F(AutomationRecording, AStartWithOptionsOfALaterProgramFailsWithoutABox) {
  const std::string later = folder / "later.rec";
  apptest::RecOptionsOfALaterProgram(later);
  boxes.Clear();
  for (const char* method : {"StartRecording", "MakeRecording"}) {
    Answer refused = client->Analyzer(method, {QString::fromStdString(later)});
    EXPECT_EQ(refused.error, "ZEDA.Error.H80040203") << method;
    EXPECT_EQ(refused.text.toStdString(), "Unable to load recording options from '" + later + "'") << method;
  }
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  EXPECT_EQ(app.Frame()->GetRecording(), nullptr);
}

TEST_F(AutomationRecording, MakeRecordingAnswersWithItsOwnTrace) {
  // A document of an earlier recording that arrives meanwhile is not taken.
  platform::Document* stale = app.OpenDocumentFile(apptest::MakeTrace("earlier.usb"));
  ASSERT_NE(stale, nullptr);
  app.Frame()->channelDocumentSerials[stale] = app.Frame()->recordingSerial;
  QDBusMessage call = QDBusMessage::createMethodCall("ZEDA.USBVantix", "/Analyzer", "ZEDA.IAnalyzer", "MakeRecording");
  call.setArguments({QString()});
  QDBusPendingCall own = client->bus.asyncCall(call, kWaitSeconds * 1000);
  ASSERT_TRUE(PumpUntil([&] { return app.Frame()->GetRecording() != nullptr; }));
  app.Frame()->Post(kMsgChannelDocument, reinterpret_cast<platform::WPARAM>(stale), 0);
  ASSERT_TRUE(PumpUntil([&] { return own.isFinished(); }));
  ASSERT_FALSE(own.isError()) << own.error().message().toStdString();
  const QString made = own.reply().arguments().value(0).value<QDBusObjectPath>().path();
  EXPECT_EQ(client->Trace(made, "GetName").values.value(0).toString(), "bus_0.usb");
  Answer badOptions = client->Analyzer("MakeRecording", {QString("/no/such.rec")});
  EXPECT_EQ(badOptions.error, "ZEDA.Error.H80040203");
  EXPECT_EQ(badOptions.text, "Unable to load recording options from '/no/such.rec'");

  // A program that closes while the call waits answers it with an error.
  QDBusMessage m = QDBusMessage::createMethodCall("ZEDA.USBVantix", "/Analyzer", "ZEDA.IAnalyzer", "MakeRecording");
  m.setArguments({QString()});
  QDBusPendingCall waiting = client->bus.asyncCall(m, kWaitSeconds * 1000);
  ASSERT_TRUE(PumpUntil([&] { return app.Frame()->GetRecording() != nullptr; }));
  app.server.reset();
  ASSERT_TRUE(PumpUntil([&] { return waiting.isFinished(); }));
  EXPECT_EQ(waiting.error().name(), "ZEDA.Error.H80040203");
  EXPECT_EQ(waiting.error().message(), "Error during recording (the program is closing)");
  ASSERT_TRUE(PumpUntil([&] { return app.Frame()->GetRecording() == nullptr; }));
}

TEST_F(AutomationRecording, GenerationReusesItsScriptUntilAReloadIsAsked) {
  const std::string script = folder / "idle.utg";
  std::ofstream(script) << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=ACK idle=0x4\n";
  auto* analyzer = dynamic_cast<CAnalyzerAutomation*>(app.server->Find("/Analyzer/1"));
  auto idle = [&] { return app.Frame()->Generation().State() == 0; };
  auto start = [&](int mode) {
    Answer a = client->Analyzer("StartGeneration", {QString::fromStdString(script), mode, 1});
    EXPECT_TRUE(a.Ok()) << a.text.toStdString();
    if (!idle()) EXPECT_TRUE(client->Analyzer("StopGeneration").Ok());
    EXPECT_TRUE(PumpUntil(idle));
  };
  client->Analyzer("GetVersion", {0});  // makes the caller's analyzer object
  analyzer = dynamic_cast<CAnalyzerAutomation*>(app.server->Find("/Analyzer/1"));
  ASSERT_NE(analyzer, nullptr);
  start(0);
  platform::Document* held = analyzer->HeldGeneratorDocument();
  ASSERT_NE(held, nullptr);
  held->SetTitle("opened once");
  start(0);  // the same unchanged file: not opened again
  ASSERT_EQ(analyzer->HeldGeneratorDocument(), held);
  EXPECT_EQ(held->GetTitle(), "opened once");
  start(static_cast<int>(0x80000000u));  // reload
  ASSERT_NE(analyzer->HeldGeneratorDocument(), nullptr);
  EXPECT_EQ(analyzer->HeldGeneratorDocument()->GetTitle(), "idle.utg");
  EXPECT_EQ(OpenPaths(), std::set<std::string>{script});
  // A script with unsaved edits is never closed by a reload.
  platform::Document* edited = analyzer->HeldGeneratorDocument();
  edited->SetTitle("edited");
  edited->SetModifiedFlag(true);
  start(static_cast<int>(0x80000000u));
  EXPECT_EQ(analyzer->HeldGeneratorDocument(), edited);
  EXPECT_EQ(edited->GetTitle(), "edited");
  EXPECT_TRUE(boxes.Texts().empty());
  edited->SetModifiedFlag(false);

  // Closed by the user, the held script is forgotten, not closed again.
  app.CloseAllDocuments(true);
  platform::PumpUiEvents();
  start(0);
  EXPECT_EQ(OpenPaths(), std::set<std::string>{script});
}

#include "AutomationBusTest.moc"

namespace {

// A task of the progress reporter as the work told it: the units it was
// to do, those it did, and whether it was told to stop.
struct ReportedTask {
  std::string caption;
  std::uint32_t total = 0;
  std::uint64_t done = 0;
  bool cancelled = false;
  bool onUiThread = false;  // work under a progress window, not a job's
};

// The program's progress reporter, noting every task the work reports; a
// hook runs on the user-interface thread at the first advance of a task.
class NotingReporter : public ProgressReporter {
 public:
  static inline ProgressReporterFactory inner = nullptr;
  static inline std::mutex mutex;
  static inline std::vector<ReportedTask> tasks;
  static inline std::function<void(const std::string&)> atFirstAdvance;

  static std::unique_ptr<ProgressReporter> Make() { return std::make_unique<NotingReporter>(); }
  NotingReporter() : reporter_(inner != nullptr ? inner() : nullptr) {}
  void Begin(const std::string& caption, bool cancellable, std::uint32_t total, CJobThread* thread) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      index_ = tasks.size();
      tasks.push_back({caption, total, 0, false, platform::IsUiThread()});
    }
    caption_ = caption;
    if (reporter_) reporter_->Begin(caption, cancellable, total, thread);
  }
  int Advance(std::uint32_t units) override {
    if (first_ && platform::IsUiThread() && atFirstAdvance) {
      first_ = false;
      atFirstAdvance(caption_);
    }
    const int stop = reporter_ ? reporter_->Advance(units) : 0;
    std::lock_guard<std::mutex> lock(mutex);
    tasks[index_].done += units;
    if (stop != 0) tasks[index_].cancelled = true;
    return stop;
  }
  void End() override {
    if (reporter_) reporter_->End();
  }
  int IsCancelled() const override { return reporter_ ? reporter_->IsCancelled() : 0; }

 private:
  std::unique_ptr<ProgressReporter> reporter_;
  std::size_t index_ = 0;
  std::string caption_;
  bool first_ = true;
};

// Transactions decoded by a script as a level of its own (level 7).
const char kTransactionKindsScript[] =
    "set ModuleType = \"Transaction Decoder\";\n"
    "set OutputType = \"Trans 7\";\n"
    "set InputType = \"Transaction\";\n"
    "set LevelName = \"Txn Kinds\";\n"
    "ProcessData() {\n"
    "  kind = NextNBits(8, \"Kind\");\n"
    "  AddCell(\"Kind\", Format(\"%02X\", kind));\n"
    "  return Complete();\n"
    "}\n";

class CloseDuringWork : public AutomationBus {
 protected:
  void BeforeStart() override {
    scripts_ = std::filesystem::path(platform::UserDataFolder()) / "Scripts";
    std::filesystem::create_directories(scripts_);
    std::ofstream(scripts_ / "kinds.dec") << kTransactionKindsScript;
  }
  void TearDown() override {
    if (NotingReporter::inner != nullptr) SetProgressReporterFactory(NotingReporter::inner);
    NotingReporter::inner = nullptr;
    NotingReporter::atFirstAdvance = nullptr;
    // Later programs of the process start without the script.
    if (!scripts_.empty()) std::filesystem::remove(scripts_ / "kinds.dec");
    AutomationBus::TearDown();
  }

  // The trace at path opened by the client and settled, its transactions
  // built, the progress reports noted from here on: its window.
  CChildFrame* OpenForWork(const std::string& path, Answer& trace) {
    // The window opens without the graphs pane the last one left shown.
    platform::Profile::User().RemoveKey("BU", "Visible");
    CChildFrame* child = OpenSettled(path, trace);
    if (child == nullptr) return nullptr;
    if (!child->GetViewSettings()->GetViewLevels().Has(1)) {
      app.Frame()->OnCommand(kCmdFirstLevel + 1);  // the script reads the transactions
      apptest::SettleChildFrame(child);
    }
    {
      std::lock_guard<std::mutex> lock(NotingReporter::mutex);
      NotingReporter::tasks.clear();
    }
    if (NotingReporter::inner == nullptr) NotingReporter::inner = SetProgressReporterFactory(&NotingReporter::Make);
    return child;
  }

  // The user's click on the menu item of the command, dispatched as the
  // progress window's pump dispatches it.
  void ChooseMenuCommand(std::uint32_t command) {
    QAction* item = nullptr;
    for (QAction* a : app.Frame()->findChildren<QAction*>())
      if (platform::FrameWnd::CommandIdOf(a) == command) item = a;
    ASSERT_NE(item, nullptr);
    // Its state as the opened menu shows it, whether or not the idle
    // update has come round since the window opened.
    app.Frame()->UpdateCommandUi();
    ASSERT_TRUE(item->isEnabled()) << item->text().toStdString() << " is greyed";
    bool chosen = false;
    QMetaObject::invokeMethod(
        item,
        [&] {
          item->trigger();
          chosen = true;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return chosen; })) << item->text().toStdString() << " was never chosen";
  }

  // Runs the command from the event loop, as a menu choice does, until it
  // has returned and until() holds (at most kWaitSeconds).
  bool RunCommandUntil(std::uint32_t command, const std::function<bool()>& until) {
    bool returned = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          app.Frame()->OnCommand(command);
          returned = true;
        },
        Qt::QueuedConnection);
    return PumpUntil([&] { return returned && until(); });
  }

  // The noted task of the user-interface thread whose caption begins with
  // the given text (a job of the document's thread may report under a
  // like caption meanwhile).
  static std::optional<ReportedTask> TaskOf(const std::string& caption) {
    std::lock_guard<std::mutex> lock(NotingReporter::mutex);
    auto it = std::find_if(NotingReporter::tasks.begin(), NotingReporter::tasks.end(), [&](const ReportedTask& t) {
      return t.onUiThread && t.caption.rfind(caption, 0) == 0;
    });
    if (it == NotingReporter::tasks.end()) return std::nullopt;
    return *it;
  }

  std::filesystem::path scripts_;
};

}  // namespace

// A trace closes while long work on it runs on the window's thread under
// its progress window (the Bus Utilization pane's graph walk, a level a
// script builds): the client's Close, or the user's File > Close, stops the
// work as the progress window's Cancel does, and the window closes then,
// not once the work would have ended. The work ends cancelled, not done.
TEST_F(CloseDuringWork, AClientsCloseOrFileCloseCancelsTheWorkAndClosesTheWindow) {
  const std::string path = apptest::MakeTrace("work.usb", Transactions(200000));
  app.Frame()->show();
  const struct {
    const char* what;
    std::uint32_t command;
    const char* caption;  // of the work's task
  } works[] = {{"graph walk", kCmdBusUtilization, "Analyzing "}, {"script level", kCmdFirstLevel + 7, "Decoding "}};
  for (const auto& work : works) {
    for (const bool byClient : {true, false}) {
      SCOPED_TRACE(std::string(work.what) + (byClient ? ", the client's Close" : ", File > Close"));
      Answer trace;
      CChildFrame* child = OpenForWork(path, trace);
      ASSERT_NE(child, nullptr) << trace.text.toStdString();
      ASSERT_TRUE(child->GetAnalyzerDoc()->GetTraPool()->IsComplete(1));
      const QPointer<CChildFrame> window(child);

      // At the work's first step the close comes, as the progress window's
      // pump dispatches it.
      std::optional<QDBusPendingCall> closed;
      bool closeCame = false;
      NotingReporter::atFirstAdvance = [&](const std::string& caption) {
        if (caption.rfind(work.caption, 0) != 0 || closeCame) return;
        closeCame = true;
        if (byClient) {
          closed = client->Send(trace.Path(), "ZEDA.ITrace", "Close");
          const bool came = PumpUntil([&] {
            auto* object = dynamic_cast<CTraceAutomation*>(app.server->Find(trace.Path()));
            return object == nullptr || object->Document() == nullptr;
          });
          EXPECT_TRUE(came) << "the client's Close never reached the trace";
        } else {
          ChooseMenuCommand(kCmdFileClose);
        }
      };
      const bool gone = RunCommandUntil(work.command, [&] { return window == nullptr || window->IsDestroying(); });
      NotingReporter::atFirstAdvance = nullptr;
      ASSERT_TRUE(closeCame) << "the work reported no step";
      ASSERT_TRUE(gone) << "the window did not close";
      if (closed) {
        ASSERT_TRUE(PumpUntil([&] { return closed->isFinished(); }));
        EXPECT_FALSE(closed->isError()) << closed->error().message().toStdString();
      }
      const std::optional<ReportedTask> it = TaskOf(work.caption);
      ASSERT_TRUE(it.has_value());
      EXPECT_TRUE(it->cancelled) << it->caption << " was not cancelled";
      EXPECT_LT(it->done, it->total / 2) << it->caption << " went on after the close";
      EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
    }
  }
}

// A client's Close of a trace that prints (File > Print of a long range)
// stops the print as the print's Cancel does: the window closes then, not
// once the print would have ended, and the older file of the PDF's name
// stays as it was. (A print the close does not stop is cancelled by the
// test a while later, and the test fails.)
TEST_F(CloseDuringWork, AClientsCloseStopsARunningPrint) {
  const std::string path = apptest::MakeLongTrace("print.usb", 60000);
  app.Frame()->show();
  Answer trace;
  CChildFrame* child = OpenSettled(path, trace);
  ASSERT_NE(child, nullptr) << trace.text.toStdString();
  const QPointer<CChildFrame> window(child);
  testsupport::TestFolder folder;
  const std::string pdf = folder / "print.pdf";
  std::ofstream(pdf) << "old";
  const testsupport::HookGuard range(platform::Dialog::SetModalHandler, [](platform::Dialog& dialog) {
    dialog.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  const testsupport::HookGuard chooser(platform::SetFileDialogHandler,
                                       [&](platform::FileDialogRequest&) { return std::vector<std::string>{pdf}; });
  std::optional<QDBusPendingCall> closed;
  bool stoppedByTest = false;
  QElapsedTimer since;
  QTimer watch;
  // The client's Close comes once the print's progress window shows.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* progress = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Printing") progress = w;
    if (progress == nullptr || stoppedByTest) return;
    if (!closed) {
      closed = client->Send(trace.Path(), "ZEDA.ITrace", "Close");
      since.start();
    } else if (since.elapsed() > 20000) {
      stoppedByTest = true;
      for (QPushButton* button : progress->findChildren<QPushButton*>())
        if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
    }
  });
  watch.start(20);
  const bool gone = RunCommandUntil(kCmdFilePrint, [&] { return window == nullptr || window->IsDestroying(); });
  watch.stop();
  ASSERT_TRUE(closed.has_value()) << "no progress window showed";
  EXPECT_FALSE(stoppedByTest) << "the print ran on after the client's Close";
  ASSERT_TRUE(gone) << "the window did not close";
  ASSERT_TRUE(PumpUntil([&] { return closed->isFinished(); }));
  EXPECT_FALSE(closed->isError()) << closed->error().message().toStdString();
  EXPECT_TRUE(apptest::ReadFile(pdf) == "old") << "the print replaced the file";
  EXPECT_TRUE(PumpUntil([] { return OpenPaths().empty(); }));
}

// The program closes while long work runs on the window's thread under its
// progress window (File > Exit, or SIGTERM at the end of the session): the
// work stops as the progress window's Cancel does, and the program closes
// then, its traces with it, not once the work would have ended.
TEST_F(CloseDuringWork, TheProgramsCloseCancelsTheWorkAndClosesTheProgram) {
  const std::string path = apptest::MakeTrace("work.usb", Transactions(200000));
  const struct {
    const char* what;
    std::uint32_t command;
    const char* caption;  // of the work's task
  } works[] = {{"graph walk", kCmdBusUtilization, "Analyzing "}, {"script level", kCmdFirstLevel + 7, "Decoding "}};
  for (const auto& work : works) {
    // File > Exit first: the end of the session asks nothing from then on.
    for (const bool byExit : {true, false}) {
      SCOPED_TRACE(std::string(work.what) + (byExit ? ", File > Exit" : ", SIGTERM"));
      app.Frame()->show();
      Answer trace;
      CChildFrame* child = OpenForWork(path, trace);
      ASSERT_NE(child, nullptr) << trace.text.toStdString();

      // At the work's first step the program is told to close, as the
      // progress window's pump dispatches it.
      bool closeCame = false;
      NotingReporter::atFirstAdvance = [&](const std::string& caption) {
        if (caption.rfind(work.caption, 0) != 0 || closeCame) return;
        closeCame = true;
        if (!byExit) {
          app.Terminate();
          return;
        }
        ChooseMenuCommand(kCmdAppExit);
      };
      const bool closed = RunCommandUntil(work.command, [&] { return !app.Frame()->isVisible() && OpenPaths().empty(); });
      NotingReporter::atFirstAdvance = nullptr;
      ASSERT_TRUE(closeCame) << "the work reported no step";
      ASSERT_TRUE(closed) << "the program did not close";
      const std::optional<ReportedTask> it = TaskOf(work.caption);
      ASSERT_TRUE(it.has_value());
      EXPECT_TRUE(it->cancelled) << it->caption << " was not cancelled";
      EXPECT_LT(it->done, it->total / 2) << it->caption << " went on after the close";
    }
  }
}
