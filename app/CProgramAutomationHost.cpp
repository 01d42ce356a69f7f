#include "app/CProgramAutomationHost.h"

#include <algorithm>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

#include "app/CTaskProgressDlg_p.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "automation/CAutomationServer.h"
#include "device/CAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CTraceFile.h"
#include "platform/core/MessageBox.h"
#include "generator/CGenerationControl.h"
#include "trace/WindowMessageIds.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Printing.h"
#include "platform/ui/QtSupport.h"
#include "traceview/CChildFrame.h"

std::string RecordingErrorText(int code, CAnalyzerDevice* device);

namespace {

// The child frames of the main window, in the MDI area's order.
std::vector<CChildFrame*> ChildFrames(platform::MdiFrameWnd* main) {
  std::vector<CChildFrame*> out;
  if (main == nullptr || main->MdiArea() == nullptr) return out;
  for (QMdiSubWindow* sub : main->MdiArea()->subWindowList()) {
    auto* frame = dynamic_cast<CChildFrame*>(sub->widget());
    if (frame == nullptr) frame = sub->findChild<CChildFrame*>();
    if (frame != nullptr) out.push_back(frame);
  }
  return out;
}

std::function<void()>& ReadingHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void CProgramAutomationHost::SetReadingHookForTests(std::function<void()> hook) { ReadingHook() = std::move(hook); }

CProgramAutomationHost::CProgramAutomationHost(CUsbAnalyzerApp& app) : app_(app), openEnds_(std::make_unique<QObject>()) {
  app_.SetPendingOpens(this);
}

CProgramAutomationHost::~CProgramAutomationHost() {
  if (app_.GetPendingOpens() == this) app_.SetPendingOpens(nullptr);
  for (const std::shared_ptr<PendingOpen>& open : opening_) {
    if (open->reading.valid()) open->reading.wait();
  }
  openEnds_.reset();  // with the ends of the readings not yet handled
  // The documents read for nobody go.
  for (const std::shared_ptr<PendingOpen>& open : opening_) CloseUnshown(std::move(open->document));
  opening_.clear();
}

void CProgramAutomationHost::CloseUnshown(std::unique_ptr<platform::Document> document) {
  if (document == nullptr) return;
  // As a document closes: its jobs (the information job its read posted)
  // stop before any of it goes.
  platform::Document* closing = document.release();
  closing->SetAutoDelete(true);
  closing->OnCloseDocument();
}

CUsbMainFrame* CProgramAutomationHost::Frame() const { return dynamic_cast<CUsbMainFrame*>(app_.GetMainFrame()); }

bool CProgramAutomationHost::GetUserControl() const { return app_.IsUserControl(); }

void CProgramAutomationHost::SetUserControl(bool on) { app_.SetUserControl(on); }

void CProgramAutomationHost::SetCallActive(bool active) {
  if (CUsbMainFrame* frame = Frame()) frame->automationCallActive = active;
}

void CProgramAutomationHost::ActivateMainWindow() {
  // Every call brings the program to the front; one already there is left
  // as it is (a raise per call would slow a client's call loop).
  platform::MdiFrameWnd* main = app_.MainWnd();
  QWidget* active = QApplication::activeWindow();
  if (main != nullptr && main->isVisible() && !main->isMinimized() && active != nullptr &&
      (active == main || active == QApplication::activeModalWidget())) {
    return;
  }
  app_.ActivateMainWindow();
}

void CProgramAutomationHost::LockModule() { AddAutomationClient(); }

void CProgramAutomationHost::UnlockModule() {
  ReleaseAutomationClient();
  // A program that a client started ends when its last client has gone and
  // no new one came for a while (a client that calls again right away
  // finds it still there). It gives up its bus name first, so that a later
  // call starts a new program instead of reaching one that is closing.
  if (GetAutomationClientCount() == 0 && !app_.IsUserControl()) {
    if (CUsbMainFrame* frame = Frame()) {
      QTimer::singleShot(kIdleExitMs, frame, [this] {
        if (GetAutomationClientCount() != 0 || app_.IsUserControl() || Frame() == nullptr) return;
        if (CAutomationServer* server = CAutomationServer::Instance()) server->ReleaseServiceName();
        Frame()->close();
      });
    }
  }
}

std::uint16_t CProgramAutomationHost::ProgramVersion() const { return app_.GetProgramVersion(); }

CAnalyzerDevice* CProgramAutomationHost::Device() { return GetCurrentAnalyzerDevice(); }

platform::Document* CProgramAutomationHost::OpenDocumentFile(const std::string& path) {
  return app_.OpenDocumentFile(path);
}

void CProgramAutomationHost::OpenDocumentFileAsync(const std::string& path, QObject* context,
                                                   std::function<void(const ShowDocument& show)> done) {
  platform::DocTemplate* docTemplate = app_.OpenDocumentOfPath(path) == nullptr ? app_.TemplateToOpen(path) : nullptr;
  std::unique_ptr<platform::Document> document = docTemplate != nullptr ? docTemplate->CreateDocumentToOpen() : nullptr;
  if (dynamic_cast<CTraceFile*>(document.get()) == nullptr) {
    // An open document of the path (activated), a kind of file other than
    // a trace, or none that fits: at once, as the program opens it.
    document.reset();
    done([this, &path] { return OpenDocumentFile(path); });
    return;
  }
  // The document reads its file on a thread of its own: nothing else knows
  // of it until it is read and its window opens on this thread.
  auto open = std::make_shared<PendingOpen>();
  open->path = platform::DocTemplate::OpenedPath(path);
  open->docTemplate = docTemplate;
  open->document = std::move(document);
  open->context = context;
  open->done = std::move(done);
  opening_.push_back(open);
  // The reading holds no reference on the open (the open holds the
  // reading): the list keeps it until its end, which waits for the reading.
  open->reading = std::async(std::launch::async, [this, reading = open.get(), ended = std::weak_ptr<PendingOpen>(open),
                                                  ends = openEnds_.get()] {
    if (ReadingHook()) ReadingHook()();
    {
      platform::QuietMessageBoxes quiet;
      reading->opened = reading->document->OnOpenDocument(reading->path);
    }
    QMetaObject::invokeMethod(
        ends,
        [this, ended] {
          if (const std::shared_ptr<PendingOpen> open = ended.lock()) FinishOpen(open);
        },
        Qt::QueuedConnection);
  });
}

void CProgramAutomationHost::FinishOpen(const std::shared_ptr<PendingOpen>& open) {
  // Ended already (the program's own open of the file ended it).
  if (std::find(opening_.begin(), opening_.end(), open) == opening_.end()) return;
  open->reading.wait();
  std::erase(opening_, open);
  const std::vector<platform::DocTemplate*> templates = app_.DocTemplates();
  const bool known = std::find(templates.begin(), templates.end(), open->docTemplate) != templates.end();
  if (open->context != nullptr) {
    if (open->opened && !open->abandoned && known && Frame() != nullptr) {
      open->done([&] { return open->docTemplate->ShowOpenedDocument(std::move(open->document), open->path); });
    } else {
      open->done({});
    }
  }
  CloseUnshown(std::move(open->document));  // read for nobody, or not read
}

void CProgramAutomationHost::FinishPendingOpen(const std::string& path) {
  const std::string full = platform::DocTemplate::OpenedPath(path);
  const std::vector<std::shared_ptr<PendingOpen>> opens = opening_;
  for (const std::shared_ptr<PendingOpen>& open : opens)
    if (open->path == full) FinishOpen(open);
}

void CProgramAutomationHost::AbandonPendingOpens() {
  for (const std::shared_ptr<PendingOpen>& open : opening_) open->abandoned = true;
}

bool CProgramAutomationHost::IsOpening(const std::string& path) {
  const std::string full = platform::DocTemplate::OpenedPath(path);
  return std::any_of(opening_.begin(), opening_.end(),
                     [&](const std::shared_ptr<PendingOpen>& open) { return open->path == full; });
}

platform::Document* CProgramAutomationHost::FindOpenDocument(const std::string& path) {
  return app_.OpenDocumentOfPath(path);
}

bool CProgramAutomationHost::IsOpenDocument(const platform::Document* document) {
  for (platform::DocTemplate* t : app_.DocTemplates()) {
    for (platform::Document* d : t->Documents()) {
      if (d == document) return true;
    }
  }
  return false;
}

CChildFrame* CProgramAutomationHost::ActivateFrameOf(const platform::Document* document) {
  CUsbMainFrame* main = Frame();
  if (main == nullptr || document == nullptr) return nullptr;
  for (CChildFrame* frame : ChildFrames(main)) {
    if (frame->GetAnalyzerDoc() != document) continue;
    if (QMdiSubWindow* sub = frame->SubWindow()) main->MdiArea()->setActiveSubWindow(sub);
    return frame;
  }
  return nullptr;
}

std::vector<QObject*> CProgramAutomationHost::FramesOf(const platform::Document* document) {
  std::vector<QObject*> out;
  for (CChildFrame* frame : ChildFrames(Frame())) {
    if (frame->GetAnalyzerDoc() == document) out.push_back(frame);
  }
  return out;
}

void CProgramAutomationHost::CloseLastActivePopup() {
  // A dialog the user has open stays: only the window of running work is
  // closed, which stops that work.
  QWidget* popup = QApplication::activeModalWidget();
  if (popup != nullptr && popup != app_.MainWnd() && dynamic_cast<TaskProgressDialog*>(popup) != nullptr)
    popup->close();
}

void CProgramAutomationHost::CloseFrame(CChildFrame* frame) {
  // As the user's close, and at once: a call that comes next (an OpenFile
  // of the same file) never finds the document that is closing.
  if (HoldBackClose(frame, [this](CChildFrame* held) { CloseFrame(held); })) return;
  QMdiSubWindow* sub = frame->SubWindow();
  QWidget* target = sub != nullptr ? static_cast<QWidget*>(sub) : frame;
  target->close();
}

void CProgramAutomationHost::CloseDocument(platform::Document* document) {
  if (!platform::HandlerWaitsInPump()) {
    document->OnCloseDocument();
    return;
  }
  // Held back while the handler below works on the document, the close
  // follows the frame that shows it: a document closed by then (or never
  // shown) is left alone.
  CChildFrame* frame = ActivateFrameOf(document);
  if (frame == nullptr) return;
  HoldBackClose(frame, [this](CChildFrame* held) {
    if (platform::Document* doc = held->GetAnalyzerDoc(); doc != nullptr && IsOpenDocument(doc)) CloseDocument(doc);
  });
}

bool CProgramAutomationHost::HoldBackClose(CChildFrame* frame, std::function<void(CChildFrame*)> close) {
  if (!platform::HandlerWaitsInPump()) return false;
  // A handler below waits in a pump and may work on the frame's document
  // (a level change of a large trace answering calls as it goes): the
  // close comes once it is done. Meanwhile the document counts as closing,
  // so that an OpenFile of its file waits for the close and opens it anew
  // instead of taking the document that is about to go.
  closesHeldBack_.emplace_back(frame);
  // Work that runs under the handler with a window that can cancel it (a
  // graph walk, a level built by a script) stops as its Cancel does: the
  // close follows within moments, not when the work would have ended.
  TaskProgressWindow::CancelRunningTasks();
  platform::PrintProgress::CancelRunning();
  QTimer::singleShot(platform::kCloseRetryMs, frame, [this, frame = QPointer<CChildFrame>(frame), close] {
    ForgetHeldBackClose(frame);
    if (frame != nullptr && !frame->IsDestroying()) close(frame);
  });
  return true;
}

void CProgramAutomationHost::ForgetHeldBackClose(const CChildFrame* frame) {
  auto held = std::find(closesHeldBack_.begin(), closesHeldBack_.end(), frame);
  if (held != closesHeldBack_.end()) closesHeldBack_.erase(held);
  std::erase_if(closesHeldBack_, [](const QPointer<CChildFrame>& f) { return f == nullptr || f->IsDestroying(); });
}

bool CProgramAutomationHost::IsClosing(const platform::Document* document) {
  if (auto* doc = dynamic_cast<const CAnalyzerDoc*>(document); doc != nullptr && doc->IsClosing()) return true;
  return std::any_of(closesHeldBack_.begin(), closesHeldBack_.end(), [document](const QPointer<CChildFrame>& f) {
    return f != nullptr && !f->IsDestroying() && f->GetAnalyzerDoc() == document;
  });
}

bool CProgramAutomationHost::LoadDefaultDisplayOptions(const std::string& path) {
  CUsbMainFrame* frame = Frame();
  CUsbDisplayOptions* options = frame != nullptr ? frame->GetDefaultDisplayOptions() : nullptr;
  if (options == nullptr) return false;
  try {
    return options->LoadFromFile(path) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool CProgramAutomationHost::ApplyDisplayOptions(CChildFrame* frame, const std::string& path) {
  CUsbDisplayOptions* options = frame->GetDisplayOptions();
  if (options == nullptr) return false;
  if (platform::HandlerWaitsInPump()) {
    // A level change or a hiding pass of a large trace answers calls as it
    // goes and works on these options' hiding criteria: the file is checked
    // now and loaded into the trace's options once that work is done.
    CUsbDisplayOptions check;
    try {
      if (check.LoadFromFile(path) == 0) return false;
    } catch (const std::exception&) {
      return false;
    }
    QTimer::singleShot(platform::kCloseRetryMs, frame, [this, frame = QPointer<CChildFrame>(frame), path] {
      if (frame != nullptr && !frame->IsDestroying()) ApplyDisplayOptions(frame, path);
    });
    return true;
  }
  try {
    if (options->LoadFromFile(path) == 0) return false;
  } catch (const std::exception&) {
    return false;
  }
  for (std::uint32_t message : {kMsgViewReapplyHiding, kMsgViewFontsChanged, kMsgViewLevelsChanged, kMsgViewRebuildRows}) {
    frame->BroadcastToPanes(message, 0, 0);
  }
  return true;
}

bool CProgramAutomationHost::LoadRecordingOptionsFile(const std::string& path) {
  if (path.empty()) return true;
  auto* options = dynamic_cast<CUsbRecOptions*>(GetCurrentRecordingOptions());
  return options != nullptr && ::LoadRecordingOptionsFile(*options, path, nullptr);
}

int CProgramAutomationHost::StartRecording() {
  CUsbMainFrame* frame = Frame();
  if (frame == nullptr) return 2;
  // A start refused because a recording runs leaves that recording as it
  // was started: the user's own keeps its messages.
  if (frame->GetRecording() == nullptr) frame->startedByAutomation = true;
  return frame->StartRecording();
}

int CProgramAutomationHost::StopRecording(int mode) {
  CUsbMainFrame* frame = Frame();
  return frame != nullptr ? frame->StopRecording(mode) : 0;
}

void CProgramAutomationHost::ClearStartedByAutomation() {
  if (CUsbMainFrame* frame = Frame()) frame->startedByAutomation = false;
}

int CProgramAutomationHost::RecordingSerial() {
  CUsbMainFrame* frame = Frame();
  return frame != nullptr ? frame->recordingSerial : 0;
}

int CProgramAutomationHost::LastRecordingResult() {
  CUsbMainFrame* frame = Frame();
  return frame != nullptr ? frame->lastRecordingResult : 0;
}

std::string CProgramAutomationHost::RecordingErrorText(int code) {
  return ::RecordingErrorText(code, GetCurrentAnalyzerDevice());
}

bool CProgramAutomationHost::AcquireAutomationOwner(CAutomationListener* listener) {
  return app_.AcquireAutomationOwner(listener);
}

void CProgramAutomationHost::ReleaseAutomationOwner() { app_.ReleaseAutomationOwner(); }

CAutomationListener* CProgramAutomationHost::GetAutomationOwner() { return app_.GetAutomationOwner(); }

int CProgramAutomationHost::GenerationState() {
  CUsbMainFrame* frame = Frame();
  return frame != nullptr ? frame->Generation().State() : 0;
}

int CProgramAutomationHost::SetRepeatCount(int count) {
  CUsbMainFrame* frame = Frame();
  return frame != nullptr ? frame->SetRepeatCount(count) : -1;
}

int CProgramAutomationHost::SelectGenerationMode(int mode, platform::Document* document) {
  CUsbMainFrame* frame = Frame();
  return frame != nullptr ? frame->SelectGenerationMode(mode, document) : 7;
}

int CProgramAutomationHost::StartStopGeneration() {
  CUsbMainFrame* frame = Frame();
  return frame != nullptr ? frame->StartStopGeneration(0) : 7;
}

std::string CProgramAutomationHost::GenerationErrorText(int code) { return gen::GenerationErrorText(code); }

CCoreRecOptions* CProgramAutomationHost::CurrentRecordingOptions() { return GetCurrentRecordingOptions(); }

std::unique_ptr<CCoreRecOptions> CProgramAutomationHost::DefaultRecordingOptions() {
  return std::unique_ptr<CCoreRecOptions>(app_.CreateRecordingOptions());
}
