// Fuzz target: the automation objects' methods with the arguments a client
// sends. An input is a short sequence of operations of one client: a call of
// a method of an object it was handed (the analyzer, a trace, its error
// lists, the recording options), with arguments of the types it chooses
// (strings, longs, shorts, unsigned longs, byte arrays, object paths); a
// reference taken or given back; the client leaving the bus. A call whose
// arguments do not match the method's is refused, as the server refuses it;
// the others run in the server's call frame on the objects themselves.
// No bus is needed: the server is made on a connection that never connects,
// and its watcher is told of the client, so its references count as a
// connected client's do. The program around the objects is a stand-in: a
// main window with trace documents in their child frames, display and
// recording options, no analyzer unit and no generator; the main window
// is never shown. Every path a method is given lies in the run's own
// folder, which starts each run with the same traces, and every run starts
// with the same two of them open in their frames, as a user keeps traces
// open while a client works on them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QIcon>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "automation/AutomationHost.h"
#include "automation/AutomationInterfaces.h"
#include "automation/AutomationObjects.h"
#include "automation/CAutomationServer.h"
#include "device/CUsbRecOptions.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "documents/CUsbTraceFile.h"
#include "fuzz/FuzzSupport.h"
#include "generator/CGenerationControl.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Messages.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/QtSupport.h"
#include "tools/tracetool/TraceTool.h"
#include "trace/WindowMessageIds.h"
#include "traceview/CChildFrame.h"
#include "traceview/CUsbChildFrame.h"

namespace {

constexpr char kClient[] = ":1.7";
constexpr std::size_t kMaxOperations = 16;

// The program as the automation objects see it.
class FuzzAutomationHost : public AutomationHost {
 public:
  FuzzAutomationHost(platform::Application& app, platform::MdiFrameWnd& main) : app_(app), main_(main) {}

  // A run starts with the program's own options: those the last run
  // could have changed are made again.
  void ResetOptions() {
    if (recOptions_ == nullptr || recOptionsUsed_) recOptions_ = std::make_unique<CUsbRecOptions>();
    if (displayOptions_ == nullptr || displayOptionsUsed_) displayOptions_ = std::make_unique<CUsbDisplayOptions>();
    recOptionsUsed_ = displayOptionsUsed_ = false;
    owner_ = nullptr;
  }
  // Whether the run loaded display options into the frame.
  bool Restyled(const CChildFrame* frame) const {
    return std::find(restyled_.begin(), restyled_.end(), frame) != restyled_.end();
  }
  void ForgetRestyled() { restyled_.clear(); }

  bool GetUserControl() const override { return userControl_; }
  void SetUserControl(bool on) override { userControl_ = on; }
  void SetCallActive(bool) override {}
  void ActivateMainWindow() override {}
  void LockModule() override { ++locks_; }
  void UnlockModule() override { --locks_; }

  std::uint16_t ProgramVersion() const override { return 0x020F; }
  CAnalyzerDevice* Device() override { return nullptr; }
  platform::Document* OpenDocumentFile(const std::string& path) override { return app_.OpenDocumentFile(path); }
  platform::Document* FindOpenDocument(const std::string& path) override { return app_.OpenDocumentOfPath(path); }
  bool IsOpenDocument(const platform::Document* document) override {
    for (platform::DocTemplate* t : app_.DocTemplates())
      for (platform::Document* d : t->Documents())
        if (d == document) return true;
    return false;
  }
  CChildFrame* ActivateFrameOf(const platform::Document* document) override {
    for (CChildFrame* frame : Frames())
      if (frame->GetAnalyzerDoc() == document) return frame;
    return nullptr;
  }
  std::vector<QObject*> FramesOf(const platform::Document* document) override {
    std::vector<QObject*> out;
    for (CChildFrame* frame : Frames())
      if (frame->GetAnalyzerDoc() == document) out.push_back(frame);
    return out;
  }
  void CloseFrame(CChildFrame* frame) override {
    // As the user's close, after the call has answered.
    QMdiSubWindow* sub = frame->SubWindow();
    QObject* target = sub != nullptr ? static_cast<QObject*>(sub) : frame;
    QTimer::singleShot(0, target, [target] {
      if (auto* widget = qobject_cast<QWidget*>(target)) widget->close();
    });
  }
  void CloseDocument(platform::Document* document) override { document->OnCloseDocument(); }
  bool IsClosing(const platform::Document* document) override {
    auto* doc = dynamic_cast<const CAnalyzerDoc*>(document);
    return doc != nullptr && doc->IsClosing();
  }
  bool LoadDefaultDisplayOptions(const std::string& path) override {
    displayOptionsUsed_ = true;
    try {
      return displayOptions_->LoadFromFile(path) != 0;
    } catch (const std::exception&) {
      return false;
    }
  }
  bool ApplyDisplayOptions(CChildFrame* frame, const std::string& path) override {
    restyled_.push_back(frame);
    CUsbDisplayOptions* options = frame->GetDisplayOptions();
    if (options == nullptr) return false;
    try {
      if (options->LoadFromFile(path) == 0) return false;
    } catch (const std::exception&) {
      return false;
    }
    for (std::uint32_t message : {kMsgViewReapplyHiding, kMsgViewFontsChanged, kMsgViewLevelsChanged, kMsgViewRebuildRows})
      frame->BroadcastToPanes(message, 0, 0);
    return true;
  }

  // No analyzer unit: a recording never starts.
  bool LoadRecordingOptionsFile(const std::string& path) override {
    recOptionsUsed_ = true;
    return path.empty() || ::LoadRecordingOptionsFile(*recOptions_, path, nullptr);
  }
  int StartRecording() override { return 2; }
  int StopRecording(int) override { return 0; }
  void ClearStartedByAutomation() override {}
  int RecordingSerial() override { return 0; }
  int LastRecordingResult() override { return 0; }
  std::string RecordingErrorText(int code) override { return "Analyzer device is not connected"; }
  bool AcquireAutomationOwner(CAutomationListener* listener) override {
    if (owner_ != nullptr && owner_ != listener) return false;
    owner_ = listener;
    return true;
  }
  void ReleaseAutomationOwner() override { owner_ = nullptr; }
  CAutomationListener* GetAutomationOwner() override { return owner_; }

  // No generator: what the main frame answers without one.
  int GenerationState() override { return 0; }
  int SetRepeatCount(int) override { return 0; }
  int SelectGenerationMode(int, platform::Document*) override { return 7; }
  int StartStopGeneration() override { return 7; }
  std::string GenerationErrorText(int code) override { return gen::GenerationErrorText(code); }

  CCoreRecOptions* CurrentRecordingOptions() override {
    recOptionsUsed_ = true;
    return recOptions_.get();
  }
  std::unique_ptr<CCoreRecOptions> DefaultRecordingOptions() override { return std::make_unique<CUsbRecOptions>(); }

 private:
  std::vector<CChildFrame*> Frames() const {
    std::vector<CChildFrame*> out;
    for (platform::MdiChildWnd* child : main_.ChildFrames())
      if (auto* frame = dynamic_cast<CChildFrame*>(child)) out.push_back(frame);
    return out;
  }

  platform::Application& app_;
  platform::MdiFrameWnd& main_;
  std::unique_ptr<CUsbRecOptions> recOptions_;
  std::unique_ptr<CUsbDisplayOptions> displayOptions_;
  bool recOptionsUsed_ = false;
  bool displayOptionsUsed_ = false;
  CAutomationListener* owner_ = nullptr;
  std::vector<const CChildFrame*> restyled_;
  bool userControl_ = true;
  int locks_ = 0;
};

// The style of the windows, keeping the icons it is asked for: Qt's own
// reads an icon's image files again for every tool bar and sub-window,
// the better part of making a trace's frame.
class IconKeepingStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
    if (option != nullptr) return QProxyStyle::standardIcon(which, option, widget);
    auto it = icons_.find(which);
    if (it == icons_.end()) it = icons_.emplace(which, QProxyStyle::standardIcon(which, nullptr, widget)).first;
    return it->second;
  }

 private:
  mutable std::map<StandardPixmap, QIcon> icons_;
};

// Reads the input; past its end every value is 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return pos_ >= size_; }
  std::uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{U8()} << (8 * i);
    return v;
  }
  std::string Bytes() {
    const std::size_t n = std::min<std::size_t>(U8(), size_ - std::min(pos_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

std::string& RunFolder() {
  static std::string folder;
  return folder;
}

std::string& FixtureFolder() {
  static std::string folder;
  return folder;
}

// A string argument that names a file: the same name inside the run's
// folder ("/" leading or doubled dropped, ".." never leaves it). The
// string of SetTracePath is only stored and stays as sent.
QString ConfinedPath(const QString& text) {
  if (text.isEmpty()) return text;
  QStringList parts;
  for (const QString& part : text.split('/', Qt::SkipEmptyParts)) parts << (part == ".." ? QString("__") : part);
  if (parts.isEmpty()) parts << "_";
  return QString::fromStdString(RunFolder()) + "/" + parts.join('/');
}

// One argument of the type the input chooses, and its D-Bus signature.
QVariant NextArgument(InputReader& in, std::string& signature, bool confine) {
  switch (in.U8() % 6) {
    case 0: {
      std::string bytes = in.Bytes();
      bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());  // not sendable
      signature += "s";
      const QString text = QString::fromUtf8(bytes);
      return confine ? ConfinedPath(text) : text;
    }
    case 1:
      signature += "i";
      return QVariant::fromValue<int>(static_cast<int>(in.U32()));
    case 2: {
      signature += "n";
      const auto low = std::uint16_t{in.U8()};
      return QVariant::fromValue<short>(static_cast<short>(low | (std::uint16_t{in.U8()} << 8)));
    }
    case 3:
      signature += "u";
      return QVariant::fromValue<uint>(in.U32());
    case 4: {
      signature += "ay";
      const std::string bytes = in.Bytes();
      return QVariant::fromValue(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    default: {
      // An object path: "/" and elements of letters, digits and "_".
      std::string path;
      for (char c : in.Bytes()) {
        const auto u = static_cast<unsigned char>(c);
        if (u % 8 == 0 && !path.empty() && path.back() != '/') path += '/';
        else path += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"[u % 63];
      }
      if (!path.empty() && path.back() == '/') path.pop_back();
      signature += "o";
      return QVariant::fromValue(QDBusObjectPath(QString::fromStdString("/" + path)));
    }
  }
}

struct FuzzProgram {
  platform::Application* app = nullptr;
  platform::MdiFrameWnd* main = nullptr;
  FuzzAutomationHost* host = nullptr;
};

FuzzProgram& Program() {
  static FuzzProgram program;
  return program;
}

// The traces every run starts with: one plain, one with errors of every
// level.
void WriteFixtures() {
  FixtureFolder() = fuzzsupport::PathOf("fixtures");
  RunFolder() = fuzzsupport::PathOf("run");
  platform::MakeFolders(FixtureFolder());
  const struct {
    const char* name;
    const char* text;
  } traces[] = {
      {"a.usb", "SOF 100\nSETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\nIN 0 0\nDATA1 12 01 00 02\nACK\n"
                "OUT 0 0\nDATA1\nACK\n"},
      {"e.usb", "speed ls\nchannel 1\ngap 500ns\nIN 1 1 crc5=0x00\nDATA1 01 crc16=0\nACK pid=0x55\n"
                "event se0 200ns\nevent vbus 4\nSTALL\nPRE\nIN 1 1\nDATA0 01\nDATA0 02\nACK\n"},
  };
  for (const auto& trace : traces) {
    std::string error;
    if (!WriteSynthTrace(trace.text, FixtureFolder() + "/" + trace.name, 0, &error)) {
      std::fprintf(stderr, "the fixture %s cannot be written: %s\n", trace.name, error.c_str());
      std::abort();
    }
  }
  CUsbDisplayOptions options;
  if (options.SaveToFile(FixtureFolder() + "/v.opt") == 0) std::abort();
  CUsbRecOptions recording;
  if (!recording.SaveFile(FixtureFolder() + "/r.rec")) std::abort();
}

namespace fs = std::filesystem;

// The fixtures of the run's folder as last copied there.
struct FixtureCopy {
  std::uintmax_t size;
  fs::file_time_type time;
};
std::map<std::string, FixtureCopy>& FixtureCopies() {
  static std::map<std::string, FixtureCopy> copies;
  return copies;
}

// Notes a fixture of the run's folder as it is now. Its write time is set
// well in the past first, so that any write of a run shows, however soon
// after the copy and whatever size it leaves.
void NoteFixtureCopy(const std::string& name) {
  const fs::path copy = fs::path(RunFolder()) / name;
  std::error_code ec;
  const fs::file_time_type past = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(copy, past, ec);
  FixtureCopies()[name] = {fs::file_size(copy, ec), fs::last_write_time(copy, ec)};
}

// What the last run made or changed in the run's folder (most runs change
// nothing): the entries that are not the fixtures as copied. The names of
// the fixtures among them, and of those it removed, go to changedFixtures.
std::vector<fs::path> ChangedEntries(std::vector<std::string>& changedFixtures) {
  std::error_code ec;
  std::vector<fs::path> changed;
  std::size_t intact = 0;
  for (const auto& entry : fs::directory_iterator(RunFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    auto it = FixtureCopies().find(name);
    if (it != FixtureCopies().end() && entry.is_regular_file(ec) && entry.file_size(ec) == it->second.size &&
        entry.last_write_time(ec) == it->second.time) {
      ++intact;
      continue;
    }
    changed.push_back(entry.path());
    if (it != FixtureCopies().end()) changedFixtures.push_back(name);
  }
  if (intact + changedFixtures.size() != FixtureCopies().size()) {
    for (const auto& [name, copy] : FixtureCopies())
      if (!fs::exists(fs::path(RunFolder()) / name, ec) &&
          std::find(changedFixtures.begin(), changedFixtures.end(), name) == changedFixtures.end())
        changedFixtures.push_back(name);
  }
  return changed;
}

// Puts the run's folder back as the fixtures are: what the run made goes,
// the fixtures it changed or removed are copied again.
void RestoreRunFolder(const std::vector<fs::path>& changed, const std::vector<std::string>& changedFixtures) {
  std::error_code ec;
  for (const fs::path& path : changed) fs::remove_all(path, ec);
  for (const std::string& name : changedFixtures) FixtureCopies().erase(name);
  if (!changedFixtures.empty() || FixtureCopies().empty()) {
    fs::create_directories(RunFolder(), ec);
    for (const auto& fixture : fs::directory_iterator(FixtureFolder(), ec)) {
      const std::string name = fixture.path().filename().string();
      if (FixtureCopies().count(name) != 0) continue;
      const fs::path copy = fs::path(RunFolder()) / name;
      if (!fs::copy_file(fixture.path(), copy, fs::copy_options::overwrite_existing, ec)) std::abort();
      NoteFixtureCopy(name);
    }
  }
}

// The fixture traces stay open in their frames from run to run, as the
// program keeps a document open for every client that opens its file: a
// run that leaves one as it was opened does not pay for opening it again.
// One the run changed (display options loaded into its frame, a job left
// running, its file written over, a frame closed or added) is closed and
// opened again.
struct KeptTrace {
  explicit KeptTrace(const char* fixture) : name(fixture) {}
  const char* name;
  CAnalyzerDoc* document = nullptr;
  QPointer<CChildFrame> frame;
};

std::vector<KeptTrace>& KeptTraces() {
  static std::vector<KeptTrace> kept{KeptTrace("a.usb"), KeptTrace("e.usb")};
  return kept;
}

bool JobsIdle(CAnalyzerDoc& document) {
  CDocJobThread* jobs = document.GetJobThread();
  if (jobs == nullptr) return true;
  for (int slot = 0; slot < jobs->GetSlotCount(); ++slot)
    if (jobs->GetSlot(slot).GetState() != CJobSlot::stateIdle) return false;
  return true;
}

bool AsOpened(const KeptTrace& kept, const std::vector<std::string>& changedFixtures) {
  FuzzProgram& program = Program();
  if (kept.document == nullptr || kept.frame.isNull() || kept.frame->IsDestroying() ||
      !program.host->IsOpenDocument(kept.document) || kept.frame->GetAnalyzerDoc() != kept.document)
    return false;
  return !kept.document->IsClosing() && !kept.document->IsModified() && !kept.document->IsEmbedded() &&
         program.host->FramesOf(kept.document).size() == 1 && !program.host->Restyled(kept.frame.data()) &&
         JobsIdle(*kept.document) &&
         std::find(changedFixtures.begin(), changedFixtures.end(), kept.name) == changedFixtures.end();
}

// Opens the fixture trace in its frame and waits for the jobs of its
// opening, so that a run never sees them finish.
void OpenKept(KeptTrace& kept) {
  FuzzProgram& program = Program();
  kept.document = dynamic_cast<CAnalyzerDoc*>(program.app->OpenDocumentFile(RunFolder() + "/" + kept.name));
  if (kept.document == nullptr) std::abort();
  kept.frame = program.host->ActivateFrameOf(kept.document);
  if (kept.frame.isNull()) std::abort();
  if (CDocJobThread* jobs = kept.document->GetJobThread())
    for (int slot = 0; slot < jobs->GetSlotCount(); ++slot) jobs->GetSlot(slot).WaitIdle();
  platform::PumpUiEvents();
  // Opening writes what it found into the file: the file as the document
  // left it is what a run may not change.
  NoteFixtureCopy(kept.name);
}

// Puts the program back as every run starts: the fixture traces open as
// opened, no other document, the run's folder as the fixtures are.
void ResetProgram() {
  FuzzProgram& program = Program();
  std::vector<std::string> changedFixtures;
  const std::vector<fs::path> changed = ChangedEntries(changedFixtures);
  std::vector<platform::Document*> keep;
  for (KeptTrace& kept : KeptTraces()) {
    if (AsOpened(kept, changedFixtures)) {
      keep.push_back(kept.document);
    } else {
      kept.document = nullptr;
      // It opens again from the fixture as first copied, so that every run
      // starts from the same document whatever ended the last one (an
      // opening rewrites the file it opens).
      if (std::find(changedFixtures.begin(), changedFixtures.end(), kept.name) == changedFixtures.end())
        changedFixtures.push_back(kept.name);
    }
  }
  std::vector<platform::Document*> open;
  for (platform::DocTemplate* t : program.app->DocTemplates())
    for (platform::Document* d : t->Documents())
      if (std::find(keep.begin(), keep.end(), d) == keep.end()) open.push_back(d);
  for (platform::Document* d : open)
    if (program.host->IsOpenDocument(d)) d->OnCloseDocument();
  platform::PumpUiEvents();
  // Windows closed during the run go once control is back in an event
  // loop, which a fuzzer never runs: they go now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  RestoreRunFolder(changed, changedFixtures);
  for (KeptTrace& kept : KeptTraces())
    if (kept.document == nullptr) OpenKept(kept);
  program.host->ForgetRestyled();
  // The last trace opened is the active one, as after the first opening.
  CChildFrame* last = KeptTraces().back().frame.data();
  if (program.main->MDIGetActive() != last) last->MDIActivate();
}

// Runs one call as the server does once the method is found: arguments
// of another signature are refused, the rest runs in the call frame.
void Call(CAutomationServer& server, CAutomationObject& object, const automation::InterfaceSpec& spec,
          const automation::MethodSpec& method, const QVariantList& arguments, std::vector<QString>& handed) {
  AutomationCall call;
  call.message = QDBusMessage::createMethodCall("ZEDA.USBVantix", object.Path(), spec.name, method.name);
  call.message.setArguments(arguments);
  call.caller = kClient;
  AutomationHost& host = server.Host();
  const bool savedUserControl = host.GetUserControl();
  host.SetUserControl(false);
  host.SetCallActive(true);
  host.ActivateMainWindow();
  object.Invoke(method.name, call);
  host.SetCallActive(false);
  host.SetUserControl(savedUserControl);
  if (call.delayed || !call.result.Ok()) return;
  for (const QVariant& output : call.outputs)
    if (output.canConvert<QDBusObjectPath>()) {
      const QString path = output.value<QDBusObjectPath>().path();
      if (server.Find(path) != nullptr && std::find(handed.begin(), handed.end(), path) == handed.end())
        handed.push_back(path);
    }
}

// The call the input names: a method of the object's interface with the
// arguments it chooses; arguments of another signature are refused.
void RunCall(CAutomationServer& server, CAutomationObject& object, InputReader& in, std::vector<QString>& handed) {
  const automation::InterfaceSpec* spec = automation::FindInterface(object.Interface().toStdString());
  if (spec == nullptr || spec->methods.empty()) return;
  const automation::MethodSpec& method = spec->methods[in.U8() % spec->methods.size()];
  const bool confine = std::string(method.name) != "SetTracePath";
  QVariantList arguments;
  std::string signature;
  for (int n = in.U8() % 4; n > 0; --n) arguments << NextArgument(in, signature, confine);
  if (signature != method.in) return;
  Call(server, object, *spec, method, arguments, handed);
}

// A server on a connection that never connects, with the client's own
// analyzer as its first call makes it.
class RunServer {
 public:
  explicit RunServer(AutomationHost& host)
      : server_(host, QDBusConnection(QStringLiteral("automation-fuzz"))) {
    // Its check for a lost bus would find this connection down a second in
    // and drop every client, objects whose call is still running among
    // them (a run that opens traces takes longer on a loaded machine):
    // only the client's own leaving is fuzzed.
    for (QTimer* busCheck : server_.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) busCheck->stop();
    auto* watcher = server_.findChild<QDBusServiceWatcher*>();
    if (watcher == nullptr) std::abort();
    watcher->addWatchedService(kClient);
    auto* analyzer = new CAnalyzerAutomation(server_, server_.NewPath("/Analyzer"));
    analyzer->eventPath = "/Analyzer";
    server_.Add(analyzer);
    if (!server_.AddRef(analyzer, kClient)) std::abort();
    handed_.push_back(analyzer->Path());
  }
  CAutomationServer& Server() { return server_; }
  std::vector<QString>& Handed() { return handed_; }

 private:
  CAutomationServer server_;
  std::vector<QString> handed_;
};

// Calls every method of every object the client is handed once, with
// plain arguments (the fixture traces opened, files named in the run's
// folder), the traces' Close last, and leaves: what the program makes
// once, on first use, is made before the runs.
void WarmUp() {
  FuzzProgram& program = Program();
  program.host->ResetOptions();
  {
    RunServer run(*program.host);
    std::vector<QString>& handed = run.Handed();
    for (std::size_t i = 0; i < handed.size(); ++i) {
      CAutomationObject* object = run.Server().Find(handed[i]);
      const automation::InterfaceSpec* spec =
          object != nullptr ? automation::FindInterface(object->Interface().toStdString()) : nullptr;
      if (spec == nullptr) continue;
      for (const auto& method : spec->methods) {
        const std::string name = method.name;
        if (name == "Close") continue;
        std::vector<QVariantList> calls(name == "OpenFile" ? KeptTraces().size() : 1);
        for (std::size_t c = 0; c < calls.size(); ++c)
          for (const char* p = method.in; *p != '\0'; ++p) {
            if (*p == 's') calls[c] << ConfinedPath(name == "OpenFile" ? KeptTraces()[c].name : "w.txt");
            else if (*p == 'i') calls[c] << QVariant::fromValue<int>(0);
            else if (*p == 'n') calls[c] << QVariant::fromValue<short>(0);
            else if (*p == 'u') calls[c] << QVariant::fromValue<uint>(0);
          }
        for (const QVariantList& arguments : calls) {
          Call(run.Server(), *object, *spec, method, arguments, handed);
          platform::PumpUiEvents();
        }
      }
    }
    for (const QString& path : handed) {
      CAutomationObject* object = run.Server().Find(path);
      const automation::InterfaceSpec* spec =
          object != nullptr ? automation::FindInterface(object->Interface().toStdString()) : nullptr;
      if (spec == nullptr) continue;
      for (const auto& method : spec->methods)
        if (std::string(method.name) == "Close") Call(run.Server(), *object, *spec, method, {}, handed);
      platform::PumpUiEvents();
    }
    run.Server().DropClient(kClient);
    platform::PumpUiEvents();
  }
  ResetProgram();
}

}  // namespace

// The font library keeps what it reads of the fonts on the first paint
// for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::MarkUiThread();
  if (!platform::EnsureQtApplication()) std::abort();
  QApplication::setStyle(new IconKeepingStyle(QStyleFactory::create(QApplication::style()->name())));
  // Refusals and questions are messages: they are not shown.
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) { return platform::DefaultAnswer(r.type); });
  FuzzProgram& program = Program();
  program.app = new platform::Application;
  program.main = new platform::MdiFrameWnd;
  // The main window is never shown: its frames and views exist, but
  // nothing is laid out or painted. Its window area, never shown, keeps
  // every sub-window it is given in its list of windows to place at its
  // first showing, closed ones too: 32 bytes a trace frame opened, and the
  // one allocation most runs that reopen a trace end with more than they
  // freed. Showing it off the screen ends that but costs a third of the
  // runs a second (frames laid out and painted).
  program.main->resize(1000, 700);
  program.app->SetMainWnd(program.main);
  program.app->AddDocTemplate(new platform::DocTemplate(
      210, "\nUSBVantix\nUSBVantix\nTrace Files (*.usb)\n.usb\nUSBVantix.TraceDocument\nUSB trace file",
      {[] { return new CUsbTraceFile; }, []() -> platform::MdiChildWnd* { return new CUsbChildFrame; }, {}}));
  program.host = new FuzzAutomationHost(*program.app, *program.main);
  WriteFixtures();
  ResetProgram();
  // Twice: the second pass finds what the first made on first use.
  WarmUp();
  WarmUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzProgram& program = Program();
  program.host->ResetOptions();
  {
    RunServer run(*program.host);
    CAutomationServer& server = run.Server();
    std::vector<QString>& handed = run.Handed();
    InputReader in(data, size);
    for (std::size_t n = 0; n < kMaxOperations && !in.AtEnd(); ++n) {
      const std::uint8_t operation = in.U8();
      CAutomationObject* object = server.Find(handed[in.U8() % handed.size()]);
      switch (operation % 8) {
        case 5:
          if (object != nullptr) server.AddRef(object, kClient);
          break;
        case 6:
          if (object != nullptr) server.Release(object, kClient);
          break;
        case 7:
          // It leaves the bus; the next operation is a new client of the
          // same name.
          server.DropClient(kClient);
          break;
        default:
          if (object != nullptr) RunCall(server, *object, in, handed);
          break;
      }
      platform::PumpUiEvents();
    }
  }
  ResetProgram();
  return 0;
}
