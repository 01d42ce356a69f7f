// The analyzer object: versions, serial number, opening traces, display and
// recording options, recording and generation, and its events.
#include <memory>

#include <QDBusObjectPath>

#include "automation/AutomationHost.h"
#include "automation/AutomationObjects.h"
#include "automation/CAutomationServer.h"
#include "device/CAnalyzerDevice.h"
#include "documents/CAnalyzerDoc.h"

using automation::AutoResult;
using automation::Fail;

namespace {

std::string Quoted(const char* before, const std::string& text, const char* after) {
  return before + text + after;
}

}  // namespace

void AutomationCall::Set(std::size_t index, const QVariant& value) {
  while (outputs.size() <= static_cast<qsizetype>(index)) outputs << QVariant();
  outputs[static_cast<qsizetype>(index)] = value;
}

std::int32_t AutomationCall::Int(int index) const { return message.arguments().value(index).toInt(); }

QString AutomationCall::Text(int index) const { return message.arguments().value(index).toString(); }

CAutomationObject::CAutomationObject(CAutomationServer& server, QString path)
    : eventPath(path), server_(server), path_(std::move(path)) {}

int CAutomationObject::RefCount() const {
  int total = internalRefs;
  for (const auto& [client, count] : clientRefs) total += count;
  return total;
}

CAnalyzerAutomation::CAnalyzerAutomation(CAutomationServer& server, QString path)
    : CAutomationObject(server, std::move(path)) {
  server_.AnalyzerCreated();
}

CAnalyzerAutomation::~CAnalyzerAutomation() = default;

void CAnalyzerAutomation::Final() {
  connections_.clear();
  statusMemory_.clear();
  if (server_.Host().GetAutomationOwner() == this) server_.Host().ReleaseAutomationOwner();
  server_.AnalyzerDestroyed();
}

void CAnalyzerAutomation::Invoke(const QString& method, AutomationCall& call) {
  const std::string path = call.Text(0).toStdString();
  if (method == "GetVersion") call.result = GetVersion(call.Int(0), call);
  else if (method == "GetSerialNumber") call.result = GetSerialNumber(call);
  else if (method == "OpenFile") call.result = OpenFile(path, call);
  else if (method == "StartGeneration") call.result = StartGeneration(path, call.Int(1), call.Int(2));
  else if (method == "StopGeneration") call.result = StopGeneration();
  else if (method == "StartRecording") call.result = StartRecording(path);
  else if (method == "StopRecording") call.result = StopRecording(call.Int(0));
  else if (method == "MakeRecording") call.result = MakeRecording(path, call);
  else if (method == "LoadDisplayOptions") call.result = LoadDisplayOptions(path);
  else if (method == "GetRecordingOptions") call.result = GetRecordingOptions(call);
  else if (method == "ReservedMethod") call.result = Fail(automation::kE_NOTIMPL);
}

AutoResult CAnalyzerAutomation::GetVersion(std::int32_t type, AutomationCall& call) {
  if (type == 0) {
    call.Set(0, static_cast<int>(server_.Host().ProgramVersion()));
    return {};
  }
  if (type != 1 && type != 2) return Fail(automation::kErrVersionType, "Invalid version type");
  CAnalyzerDevice* device = server_.Host().Device();
  if (device != nullptr) device->Connect();
  if (device == nullptr || !device->IsConnected()) {
    return Fail(automation::kErrNoDevice, "Analyzer device is not connected");
  }
  const int version = type == 1 ? (device->GetActualFirmwareVersion() & 0x0FFF) : device->GetActualEngineVersion();
  call.Set(0, version);
  return {};
}

AutoResult CAnalyzerAutomation::GetSerialNumber(AutomationCall& call) {
  CAnalyzerDevice* device = server_.Host().Device();
  if (device != nullptr) {
    device->Connect();
    device->GetRecStatus();
  }
  if (device == nullptr || !device->IsConnected()) {
    return Fail(automation::kErrNoDevice, "Analyzer device is not connected");
  }
  call.Set(0, device->GetSerialNumber());
  return {};
}

AutoResult CAnalyzerAutomation::HandOutTrace(platform::Document* document, AutomationCall& call) {
  CTraceAutomation* trace = server_.TraceObjectFor(document, *this);
  call.Set(0, QVariant::fromValue(server_.HandOut(trace, call.caller)));
  return {};
}

AutoResult CAnalyzerAutomation::OpenFile(const std::string& path, AutomationCall& call) {
  AutomationHost& host = server_.Host();
  if (host.IsOpening(path)) {
    // Another call reads the file now: this one takes its document once it
    // is open.
    call.delayed = true;
    server_.DispatchAgainLater(call.message);
    return {};
  }
  platform::Document* const before = host.FindOpenDocument(path);
  if (before != nullptr && host.IsClosing(before)) {
    // The document of the file closes below this call (a Close that waits
    // for its jobs runs events), or its close waits for a level change to
    // end: the file is opened anew once it is gone.
    call.delayed = true;
    server_.DispatchAgainLater(call.message);
    return {};
  }
  // A large trace's file takes longer to read than the program may keep its
  // windows without an answer: it is read on another thread, and the window
  // opens and the client has its answer once it is done. The object stays
  // until then.
  call.delayed = true;
  call.message.setDelayedReply(true);
  server_.AddInternal(this);
  auto returned = std::make_shared<bool>(false);
  host.OpenDocumentFileAsync(path, &server_,
                             [this, path, before, message = call.message, caller = call.caller,
                              returned](const AutomationHost::ShowDocument& show) {
                               auto finish = [&] {
                                 platform::Document* document = show ? show() : nullptr;
                                 AutomationCall done;
                                 done.message = message;
                                 done.caller = caller;
                                 done.result = FinishOpenFile(path, before, document, done);
                                 if (done.delayed) return;
                                 if (!done.result.Ok()) server_.ReplyError(message, done.result);
                                 else server_.Reply(message, {done.outputs.value(0)});
                               };
                               // At once: still inside this call's frame;
                               // later the window opens in a call frame of its
                               // own. A read that failed only answers: it
                               // brings up no window (the program may have
                               // ended).
                               if (!*returned || !show) finish();
                               else server_.RunInCallFrame(finish);
                               server_.ReleaseInternal(this);  // may be the last reference
                             });
  *returned = true;
  return {};
}

AutoResult CAnalyzerAutomation::FinishOpenFile(const std::string& path, platform::Document* before,
                                               platform::Document* document, AutomationCall& call) {
  const std::string failure = Quoted("Unable to open file '", path, "'");
  if (document == nullptr) return Fail(automation::kErrOpenFile, failure);
  auto* doc = dynamic_cast<CAnalyzerDoc*>(document);
  if (server_.Host().IsClosing(document)) {
    // The document of the file closes below this call (a Close that waits
    // for its jobs runs events), or its close waits for a level change to
    // end: the file is opened anew once it is gone.
    call.delayed = true;
    server_.DispatchAgainLater(call.message);
    return {};
  }
  if (doc == nullptr || doc->IsGeneratorDocument()) {
    // Only a document this call opened is closed: a script the user has
    // open stays as it is.
    if (document != before && !document->IsModified()) document->OnCloseDocument();
    return Fail(automation::kErrOpenFile, failure);
  }
  return HandOutTrace(document, call);
}

AutoResult CAnalyzerAutomation::LoadDisplayOptions(const std::string& path) {
  if (!server_.Host().LoadDefaultDisplayOptions(path)) {
    return Fail(automation::kErrDisplayOptions, Quoted("Unable to load display options from '", path, "'"));
  }
  return {};
}

AutoResult CAnalyzerAutomation::GetRecordingOptions(AutomationCall& call) {
  auto* options = new CRecOptionsAutomation(server_, server_.NewPath("/RecOptions"), *this);
  server_.Add(options);
  const QDBusObjectPath handed = server_.HandOut(options, call.caller);
  server_.Host().ActivateMainWindow();
  call.Set(0, QVariant::fromValue(handed));
  return {};
}

// Recording.

void CAnalyzerAutomation::GiveBackRequest() {
  server_.Host().ReleaseAutomationOwner();
  server_.Host().UnlockModule();
  server_.ReleaseInternal(this);  // the caller or the subscriber still holds it, or it goes here
}

AutoResult CAnalyzerAutomation::StartRecording(const std::string& path) {
  AutomationHost& host = server_.Host();
  recordedDocument_ = nullptr;
  waiting_ = false;
  if (!host.LoadRecordingOptionsFile(path)) {
    return Fail(automation::kErrRecording, Quoted("Unable to load recording options from '", path, "'"));
  }
  if (!host.AcquireAutomationOwner(this)) {
    return Fail(automation::kErrRecording, "Unable to execute multiple asynchronous requests");
  }
  // The same object may ask again while its request runs; a start that
  // then fails gives back only its own part, the running request stays.
  const bool earlierPending = requestPending_;
  host.LockModule();
  server_.AddInternal(this);
  requestPending_ = true;
  statusMemory_.clear();
  const int code = host.StartRecording();
  if (code != 0) {
    const std::string text = host.RecordingErrorText(code);
    server_.AddInternal(this);  // kept through the give-back, whoever holds it
    GiveBackRequest();
    requestPending_ = earlierPending;
    AutoResult result = Fail(automation::kErrRecording, "Unable to start recording (" + text + ")");
    server_.ReleaseInternal(this);
    return result;
  }
  waiting_ = true;
  return {};
}

AutoResult CAnalyzerAutomation::StopRecording(std::int32_t abort) {
  AutomationHost& host = server_.Host();
  const int code = host.StopRecording(abort != 0 ? 1 : 2);
  host.ClearStartedByAutomation();
  if (code != 0) return Fail(automation::kErrStopRecording, "Error " + std::to_string(code) + " during recording");
  return {};
}

AutoResult CAnalyzerAutomation::MakeRecording(const std::string& path, AutomationCall& call) {
  AutomationHost& host = server_.Host();
  recordedDocument_ = nullptr;
  waiting_ = false;
  if (!host.LoadRecordingOptionsFile(path)) {
    return Fail(automation::kErrRecording, Quoted("Unable to load recording options from '", path, "'"));
  }
  const int code = host.StartRecording();
  if (code != 0) {
    return Fail(automation::kErrRecording, "Unable to start recording (" + host.RecordingErrorText(code) + ")");
  }
  // The reply goes when this recording's document arrives; the program
  // goes on meanwhile.
  waiting_ = true;
  call.delayed = true;
  server_.AddPending(call.message, this);
  return {};
}

void CAnalyzerAutomation::FinishMakeRecording(const QDBusMessage& call, platform::Document* document, bool quitting) {
  AutomationHost& host = server_.Host();
  waiting_ = false;
  if (quitting) {
    server_.ReplyError(call, Fail(automation::kErrRecording, "Error during recording (the program is closing)"));
    return;
  }
  const int code = host.LastRecordingResult();
  host.ClearStartedByAutomation();
  if (code != 0 || document == nullptr) {
    if (document != nullptr && host.IsOpenDocument(document)) document->OnCloseDocument();
    server_.ReplyError(call, Fail(automation::kErrRecording,
                                  "Error during recording (" + host.RecordingErrorText(code) + ")"));
    return;
  }
  recordedDocument_ = document;
  CTraceAutomation* trace = server_.TraceObjectFor(document, *this);
  server_.Reply(call, {QVariant::fromValue(server_.HandOut(trace, call.service()))});
}

// Events.

std::uint32_t CAnalyzerAutomation::Advise(const QString& client) {
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    if (!connections_[i]) {
      connections_[i] = client;
      return static_cast<std::uint32_t>(i + 1);
    }
  }
  connections_.push_back(client);
  return static_cast<std::uint32_t>(connections_.size());
}

bool CAnalyzerAutomation::Unadvise(std::uint32_t cookie, const QString& client) {
  if (cookie == 0 || cookie > connections_.size()) return false;
  std::optional<QString>& place = connections_[cookie - 1];
  if (!place || *place != client) return false;
  place.reset();
  return true;
}

std::vector<std::uint32_t> CAnalyzerAutomation::Connections() const {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    if (connections_[i]) out.push_back(static_cast<std::uint32_t>(i + 1));
  }
  return out;
}

void CAnalyzerAutomation::DropSubscriber(const QString& client) {
  for (std::optional<QString>& place : connections_) {
    if (place && *place == client) place.reset();
  }
}

void CAnalyzerAutomation::ReportStatus(std::int16_t subsystem, std::int16_t state, std::int32_t percent) {
  auto known = statusMemory_.find(subsystem);
  if (known != statusMemory_.end() && known->second == std::make_pair(state, percent)) return;
  statusMemory_[subsystem] = {state, percent};
  for (const std::optional<QString>& place : connections_) {
    if (!place) continue;
    server_.SendEvent(eventPath, *place, "OnStatusReport",
                      {QVariant::fromValue<short>(subsystem), QVariant::fromValue<short>(state),
                       QVariant::fromValue<int>(percent)});
  }
}

void CAnalyzerAutomation::FireTraceCreated(platform::Document* document) {
  CTraceAutomation* trace = document != nullptr ? server_.TraceObjectFor(document, *this) : nullptr;
  if (trace != nullptr) server_.AddInternal(trace);  // the event's own reference
  const QString path = trace != nullptr ? trace->Path() : QString("/");
  const std::vector<std::optional<QString>> subscribers = connections_;
  for (const std::optional<QString>& place : subscribers) {
    if (!place) continue;
    // Each subscriber receives one reference of its own; one that has left
    // the bus gets neither.
    if (trace != nullptr && !server_.AddRef(trace, *place)) continue;
    server_.SendEvent(eventPath, *place, "OnTraceCreated", {QVariant::fromValue(QDBusObjectPath(path))});
  }
  if (trace != nullptr) server_.ReleaseInternal(trace);
}

void CAnalyzerAutomation::OnRecordingFinished(platform::Document* document) {
  recordedDocument_ = document;
  waiting_ = false;
  if (!requestPending_) return;
  AutomationHost& host = server_.Host();
  host.ReleaseAutomationOwner();
  host.UnlockModule();
  requestPending_ = false;
  FireTraceCreated(document);
  server_.ReleaseInternal(this);  // the request's reference: may be the last
}

// Generation.

void CAnalyzerAutomation::DropGeneratorDocument() {
  if (genDocument_ != nullptr && server_.Host().IsOpenDocument(genDocument_) && !genDocument_->IsModified()) {
    genDocument_->OnCloseDocument();
  }
  genDocument_ = nullptr;
}

AutoResult CAnalyzerAutomation::StartGeneration(const std::string& path, std::int32_t mode, std::int32_t loops) {
  AutomationHost& host = server_.Host();
  reloadGenerator_ = (static_cast<std::uint32_t>(mode) & 0x80000000u) != 0;
  // A held document the user closed is forgotten.
  if (genDocument_ != nullptr && !host.IsOpenDocument(genDocument_)) genDocument_ = nullptr;
  if (host.GenerationState() != 0) {
    DropGeneratorDocument();
    return Fail(automation::kErrGeneration, "Unable to start generation - already running");
  }
  if (host.SetRepeatCount(loops) != 0) {
    DropGeneratorDocument();
    return Fail(automation::kE_INVALIDARG, "Invalid loop count specified - " + std::to_string(loops));
  }
  const int answer = host.SelectGenerationMode(mode, genDocument_);
  if (answer == 14) {
    DropGeneratorDocument();
  } else if (answer != 0 && answer != 7) {
    DropGeneratorDocument();
    return Fail(automation::kE_INVALIDARG, "Invalid generation mode specified - " + std::to_string(mode));
  }
  if (genDocument_ != nullptr) {
    auto* held = dynamic_cast<CAnalyzerDoc*>(genDocument_);
    if (genDocument_->GetPathName() != path || (held != nullptr && held->HasFileChangedOnDisk()) || reloadGenerator_) {
      DropGeneratorDocument();
    }
  }
  if (genDocument_ == nullptr) {
    if (path.empty()) return {};
    platform::Document* const before = host.FindOpenDocument(path);
    platform::Document* document = host.OpenDocumentFile(path);
    if (document == nullptr) {
      return Fail(automation::kErrOpenFile, Quoted("Unable to open file '", path, "' for generation"));
    }
    auto* doc = dynamic_cast<CAnalyzerDoc*>(document);
    if (doc == nullptr || !doc->IsGeneratorDocument()) {
      // Only a document this call opened is closed: a trace the user or a
      // client has open (the open found it open) stays, with its window
      // and its trace object.
      if (document != before && !document->IsModified()) host.CloseDocument(document);
      return Fail(automation::kErrOpenFile, Quoted("Not a generation file '", path, "'"));
    }
    genDocument_ = document;
    genDocumentOpenedHere_ = document != before;
  }
  const int code = host.StartStopGeneration();
  if (code != 0) {
    // The script is closed only when StartGeneration opened it: a script
    // the user (or another client) has open stays in its window.
    if (genDocumentOpenedHere_) DropGeneratorDocument();
    else genDocument_ = nullptr;
    return Fail(automation::kErrGeneration, "Unable to start generation (" + host.GenerationErrorText(code) + ")");
  }
  return {};
}

AutoResult CAnalyzerAutomation::StopGeneration() {
  AutomationHost& host = server_.Host();
  if (host.GenerationState() == 0) return {};
  const int code = host.StartStopGeneration();
  if (code != 0) {
    return Fail(automation::kErrGeneration, "Error when stopping generation (" + host.GenerationErrorText(code) + ")");
  }
  return {};
}
