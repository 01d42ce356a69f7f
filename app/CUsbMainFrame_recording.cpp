// The main frame's recording: Start checks the unit and starts a recording,
// timer 1 polls it every 100 ms and shows its state in panes 3 and 4 and the
// meter in pane 2, Stop (or a full memory) begins the upload, which an upload
// thread drains into the channel traces; the finished traces open as
// documents. Esc during an upload pauses it and asks how to go on; Upload
// Again reads the last recording's memory anew. User-interface thread, but
// the upload thread, which only drains the recording and posts 0x8067 and
// 0x8065 to the frame.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <QColor>
#include <QLabel>
#include <QMdiArea>
#include <QVBoxLayout>

#include "app/CAdjustUploadDlg.h"
#include "app/CAnalyzerApp.h"
#include "app/CMainFrame_p.h"
#include "app/CPluginTesterDlg.h"
#include "app/CRecordingMeter.h"
#include "app/CUsbMainFrame.h"
#include "appservices/AnalyzerAppServices.h"
#include "automation/CAutomationListener.h"
#include "automation/CAutomationServer.h"
#include "device/CAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"
#include "device/CUsbRecording.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/dialogs/CCoreRecOptsGeneralPage.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbTraceFile.h"
#include "documents/RecordingChannelDocument.h"
#include "generator/CGenerationControl.h"
#include "graphs/usb/CTraceBUFrame.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"
#include "platform/core/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/ModalLoop.h"
#include "traceview/CFileInfoDlg.h"

namespace {

const char kDeviceNotReady[] =
    "Device not ready\n\nThe analyzer is not responding properly.\nPlease make sure the it is\nproperly connected, "
    "powered and\nhas finished power-on self test\nbefore performing this operation.";
const char kNoDevice[] = "No device!\n\nThe analyzer device is not connected.";
const char kNoSpace[] =
    "Not enough space!\n\nThere might not be enough space on this drive to save the amount\nof data you have "
    "specified for this recording.\nPlease free some additional space or specify smaller buffer size.";
const char kAbortQuestion[] =
    "Do you want to abort this trace?\n\nClick OK to abort this trace;\nClick CANCEL to continue uploading.";
const char kNoTrace[] = "No trace to display\n\nNo bus activity recorded.";
const char kJustConnected[] =
    "Cannot perform upload!\n\nThe analyzer device was just now powered up\nor connected to the system.";
const char kNotConfigured[] =
    "System is not configured for tracing.\nThis may be due to it not\nbeing powered up or attached\nto the host.";
const char kNotConfiguredSlots[] =
    "\nSystem is not configured for tracing.\nThis could be caused by one or more of the following:\n\n1.  The QMXS "
    "system is not powered up.\n2.  The QMXS is not attached to the Host via its rear USB connector.\n3.  An "
    "Analyzer Plug-in is not inserted into Slot 1 (The left one).\n\nSlot1:0x%X   Slot2:0x%X";

// The state texts of pane 3, by recording state.
const char* StateText(int state) {
  switch (state) {
    case 0: return "Trigger?";
    case 1: return "Triggered!";
    case 2: return "Uploading";
    case 3: return "Saving";
    default: return "";
  }
}

QColor ToColour(std::uint32_t colorref) {
  return QColor(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
                static_cast<int>((colorref >> 16) & 0xFF));
}

constexpr int kPauseWaits = 75;    // 75 waits of 200 ms: 15 s
constexpr int kPauseWaitMs = 200;

}  // namespace

// The automation text of a recording result code.
std::string RecordingErrorText(int code, CAnalyzerDevice* device) {
  switch (code) {
    case 0: return "";
    case 2: return "The analyzer device is not connected";
    case 3: return device != nullptr ? device->GetConfigurationText() : "The analyzer device is not ready";
    case 4: return "Already is in the recording state";
    case 5: return "Might be not enough space on the drive";
    case 6: return "The analyzer device is not configured";
    case 8: return "Invalid Recording Options";
    case 9: return "Invalid set of analyzer devices included in recording";
    default: return "Unknown error: " + std::to_string(code);
  }
}

bool CUsbMainFrame::OnCreate() {
  if (!CMainFrame::OnCreate()) return false;
  // The meter lives hidden in pane 2 until a recording starts.
  QWidget* pane = statusBar_->Pane(GetPaneIndex(2));
  meter_ = new CRecordingMeter(pane);
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->addWidget(meter_);
  return true;
}

void CUsbMainFrame::ShutDownRecording() {
  CFileInfoHtmlCtrl::SetLinkHandler(nullptr);
  // The upload thread ends before the recording it drains goes.
  if (recording_) recording_->AbortUpload();
  JoinUploadThread();
  KillTimer(kRecordingTimer);
  recording_.reset();
}

void CUsbMainFrame::RegisterRecordingCommands() {
  OnCommandId(kCmdRecordStart, [this] {
    if (multiAnalyzer_) return;
    startedByAutomation = false;
    PutStopButton(true);
    StartRecording();
  });
  OnCommandId(kCmdRecordStop, [this] {
    startedByAutomation = false;
    if (!multiAnalyzer_) StopRecording(0);
  });
  // The user uploads again: an automation client's recording that ended
  // by itself (its client never called Stop) leaves no quiet mode or
  // automation mark behind for it.
  OnCommandId(kCmdUploadAgain, [this] {
    startedByAutomation = false;
    UploadAgain();
  });
  OnCommandId(kCmdRecordingOptions, [this] { EditRecordingOptions(); });
  // The File Information page's two recording-options links.
  CFileInfoHtmlCtrl::SetLinkHandler([this](const std::string& command) {
    if (platform::EqualsNoCase(command, "recoptions_show")) OpenRecordingOptionsOfActiveTrace();
    else if (platform::EqualsNoCase(command, "recoptions_apply")) UseRecordingOptionsOfTrace();
  });
  // Not while a recording runs or traffic is generated; each update also
  // counts down to the next refresh of the speed pane.
  OnUpdateId(kCmdRecordingOptions, [this](platform::CmdUI& ui) {
    ui.Enable(!recording_ && (!generation_ || generation_->State() == gen::kGenIdle));
    UpdateSpeedPane();
  });
  // Card-bus variants: the trigger by hand while the recording waits for it.
  OnCommandId(kCmdManualTrigger, [this] { TriggerManually(); });
  OnUpdateId(kCmdManualTrigger, [this](platform::CmdUI& ui) {
    CUsbAnalyzerBoard* board = GetAnalyzerBoard();
    const int kind = board != nullptr ? board->GetBoardKind() : 0;
    ui.Enable((kind == 3 || kind == 4) && GetRecordingState() == 0);
  });
  // The plug-in tester keeps the value sent last from one opening to the next.
  OnCommandId(kCmdPluginTester, [this] {
    CPluginTesterDlg dialog(GetCurrentAnalyzerDevice(), lastPluginValueSent_, this);
    dialog.DoModal();
    lastPluginValueSent_ = dialog.GetLastSent();
  });
  OnUpdateId(kCmdPluginTester, [](platform::CmdUI& ui) { ui.Enable(true); });
  OnUpdateId(kCmdRecordStart, [this](platform::CmdUI& ui) { ui.Enable(!multiAnalyzer_ && !recording_); });
  OnUpdateId(kCmdRecordStop, [this](platform::CmdUI& ui) {
    const int state = GetRecordingState();
    ui.Enable(state >= 0 && state <= 2);
  });
  OnUpdateId(kCmdUploadAgain, [this](platform::CmdUI& ui) {
    ui.Enable(!recording_ && template_ && template_->ArePositionsKnown());
  });
}

void CUsbMainFrame::EditRecordingOptions() {
  // A running recording keeps the options (and the unit settings the sheet
  // may change) it started with, whatever state the menus show.
  if (recording_) return;
  CCoreRecOptions* options = GetCurrentRecordingOptions();
  if (options == nullptr) return;
  // Card-bus boards offer truncation and the trigger beep only.
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  CUsbAnalyzerBoard* board = device ? device->GetBoard() : nullptr;
  const int kind = board ? board->GetBoardKind() : 0;
  ShowRecordingOptionsSheet(*options, *options, {}, this, kind == 3 || kind == 4 ? 3 : 15);
  // The options as the program uses them: its product type, the board's
  // generator memory and emulation mode, and the size of the unit's
  // recording memory; the speed pane shows them at once.
  if (auto* usb = dynamic_cast<CUsbRecOptions*>(options)) {
    usb->SetProductType(productType_);
    const int wanted = usb->GetDeviceEmulationMode();
    const int kept = usb->ApplyToBoard();
    if (kept != wanted) {
      char text[128];
      std::snprintf(text, sizeof text, "UsbMainFrame OnRecOptions DEBUG:: Can't set Emulation Mode to %d.  Remains %d.",
                    wanted, kept);
      platform::MessageBox(text, platform::MB_OK | platform::MB_ICONINFORMATION);
    }
  }
  speedPaneCountdown_ = 0;
  UpdateSpeedPane();
}

void CUsbMainFrame::TriggerManually() {
  CUsbAnalyzerBoard* board = GetAnalyzerBoard();
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  if (board == nullptr || device == nullptr || (board->GetBoardKind() != 3 && board->GetBoardKind() != 4)) return;
  // The status word's high 16 bits carry the read's own status.
  const std::uint32_t status = device->GetRecStatus();
  if ((status >> 16) != 0) return;
  device->SetRecControl(static_cast<int>((status & 0xFFFF) | 0x1800));
}

std::string CUsbMainFrame::RecordingSpeedText(int boardKind, int channels, const CCoreRecOptions& options) {
  const auto* usb = dynamic_cast<const CUsbRecOptions*>(&options);
  if (usb == nullptr) return {};
  const auto speed = [usb](int channel) -> std::string {
    switch (usb->GetSpeed(channel)) {
      case 0: return "Hi";
      case 1: return "Full";
      case 2: return "Low";
      default: return "??";
    }
  };
  if (boardKind == 4) return "Recording Speed: " + speed(1);
  if (boardKind != 2) return {};
  std::string text = "Rec Speed  Ch0:";
  for (int channel = 0; channel < std::min(channels, 2); ++channel) {
    if (channel == 1) text += "  Ch1:";
    text += usb->GetAutoSpeed(channel) ? "Auto" : speed(channel);
  }
  return text;
}

void CUsbMainFrame::UpdateSpeedPane() {
  CCoreRecOptions* options = GetCurrentRecordingOptions();
  if (recording_ || options == nullptr || statusBar_ == nullptr) return;
  if (speedPaneCountdown_ > 0) {
    --speedPaneCountdown_;
    return;
  }
  CUsbAnalyzerBoard* board = GetAnalyzerBoard();
  const int kind = board != nullptr ? board->GetBoardKind() : 0;
  const int channels = board != nullptr ? board->GetRecordingChannelCount() : 0;
  statusBar_->SetPaneText(GetPaneIndex(2), RecordingSpeedText(kind, channels, *options));
  speedPaneCountdown_ = 100;
}

namespace {

// The recording options stored with the active trace, or null.
CAnalyzerDoc* ActiveTraceWithOptions(CMainFrame& frame) {
  auto* doc = dynamic_cast<CAnalyzerDoc*>(frame.GetActiveAnalyzerDoc());
  return doc != nullptr && doc->GetRecordingOptions() != nullptr ? doc : nullptr;
}

}  // namespace

void CUsbMainFrame::OpenRecordingOptionsOfActiveTrace() {
  CAnalyzerDoc* doc = ActiveTraceWithOptions(*this);
  CCoreRecOptions* current = GetCurrentRecordingOptions();
  if (doc == nullptr || current == nullptr) return;
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  CUsbAnalyzerBoard* board = device ? device->GetBoard() : nullptr;
  const int kind = board ? board->GetBoardKind() : 0;
  // The trace's own options are never changed: OK sets the current ones.
  ShowRecordingOptionsSheet(*doc->GetRecordingOptions(), *current, doc->GetTitle(), this,
                            kind == 3 || kind == 4 ? 3 : 15);
}

void CUsbMainFrame::UseRecordingOptionsOfTrace() {
  CAnalyzerDoc* doc = ActiveTraceWithOptions(*this);
  CCoreRecOptions* current = GetCurrentRecordingOptions();
  if (doc == nullptr || current == nullptr) return;
  current->CopyFrom(*doc->GetRecordingOptions());
  platform::Application* app = platform::Application::Current();
  platform::MessageBox(platform::StrFormat(
                           "The Recording Options used for trace '%s' are successfully set as current %s Recording Options",
                           doc->GetTitle().c_str(), app != nullptr ? app->AppName().c_str() : ""),
                       platform::MB_OK | platform::MB_ICONINFORMATION);
}

int CUsbMainFrame::GetRecordingState() const { return recording_ ? recording_->GetState() : -1; }

bool CUsbMainFrame::AbortUploadForClose() {
  if (!recording_ || recording_->GetState() != CRecording::kUploading) return false;
  recording_->AbortUpload();
  return true;
}

void CUsbMainFrame::StopRecordingForClose() {
  if (!recording_) return;
  const int state = recording_->GetState();
  if (state != CRecording::kWaiting && state != CRecording::kTriggered) return;
  if (CAnalyzerDevice* device = GetCurrentAnalyzerDevice()) device->SetRecControl(0);
  KillTimer(kRecordingTimer);
  recording_.reset();
}

std::unique_ptr<CUsbRecording> CUsbMainFrame::CreateRecording() {
  CCoreRecOptions* options = GetCurrentRecordingOptions();
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  auto recording = std::make_unique<CUsbRecording>(*options, *device, productType_);
  // Its traces say whether an automation client started it.
  recording->SetTraceFactory(MakeRecordingDocumentFactory(options, device, startedByAutomation));
  if (defaultDisplayOptions_ != nullptr) recording->SetDebugFlags(static_cast<int>(defaultDisplayOptions_->DebugFlags));
  // A trace path that cannot be written: the user names another file.
  recording->SetPathChooser([options] { ChooseTracePath(*options); });
  // The files the recording makes (the path, the channel files and the
  // merged file) are closed in the program's windows before they are
  // replaced: no window goes on showing a file rewritten under it, and the
  // merge finds its file free.
  recording->SetDocumentCloser([](const std::string& path) { return CloseTraceOnPath(path); });
  return recording;
}

bool CUsbMainFrame::CloseTraceOnPath(const std::string& path) {
  CAnalyzerApp* app = CAnalyzerApp::Current();
  return app != nullptr && app->CloseDocumentOfFile(path) != 0;
}

void CUsbMainFrame::ShowRecordingFailure(int code) {
  if (startedByAutomation) return;
  switch (code) {
    case 1: platform::MessageBox(kDeviceNotReady, platform::MB_OK | platform::MB_ICONERROR); break;
    case 2: platform::MessageBox(kNoDevice, platform::MB_OK | platform::MB_ICONERROR); break;
    case 3: platform::MessageBox(kNoSpace, platform::MB_OK | platform::MB_ICONERROR); break;
    default: break;
  }
}

int CUsbMainFrame::StartRecording() {
  auto* options = dynamic_cast<CUsbRecOptions*>(GetCurrentRecordingOptions());
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  // Refused while a recording runs: the running recording's result stays
  // the last one (its stop answers with it, not with this refusal).
  if (recording_) return 4;
  if (options == nullptr || device == nullptr) return lastRecordingResult = 2;
  // The log of this recording starts empty while command logging is on.
  if (const AnalyzerAppServices* app = GetAnalyzerApp(); app != nullptr && app->IsCommandLogging()) {
    std::error_code ec;
    std::filesystem::remove(CAnalyzerDevice::ActivityLogPath(), ec);
  }
  if (!device->Connect() && (startedByAutomation || !device->CheckAndOfferUpdate())) {
    return lastRecordingResult = device->GetLastStatus() == 2 ? 2 : 3;
  }
  // A unit without an analyzer board records nothing; the simulated
  // analyzer records whatever its unit holds.
  const AnalyzerAppServices* app = GetAnalyzerApp();
  if (!device->IsConfiguredForTracing() && !(app != nullptr && app->IsCommandSimulation())) {
    const std::string text = device->IsPlatformUnit()
                                 ? platform::StrFormat(kNotConfiguredSlots, static_cast<unsigned>(device->GetSlotAId()),
                                                       static_cast<unsigned>(device->GetSlotBId()))
                                 : std::string(kNotConfigured);
    platform::MessageBox(text, platform::MB_OK | platform::MB_ICONERROR);
    return lastRecordingResult = 6;
  }
  // This start takes the news of a newly connected unit: Upload Again
  // refuses only after a connect that no start has followed.
  device->TakeJustConnected();
  // The options take the size of this unit's recording memory.
  options->RecomputeMemoryUnits();
  discardUpload_ = false;
  adjustResult_ = 0;
  // The unit's memory is recorded anew: the positions of the last upload
  // no longer point at what Upload Again would repeat.
  template_.reset();
  auto recording = CreateRecording();
  if (!recording->Prepare() || !recording->Start()) {
    const int code = recording->GetResultCode();
    ShowRecordingFailure(code);
    return lastRecordingResult = code;
  }
  recording_ = std::move(recording);
  ++recordingSerial;
  blinkTicks_ = 0;
  pollActive_ = true;
  SetTimer(kRecordingTimer, 100);
  meter_->show();
  meter_->Attach(recording_.get(), ToColour(defaultDisplayOptions_->GetCellColor(107)),
                 ToColour(defaultDisplayOptions_->GetCellColor(108)));
  statusPhase_ = 1;
  // Started once: the real-time statistics reset it as a later start does.
  unitStarted_ = true;
  return lastRecordingResult = 0;
}

void CUsbMainFrame::OnTimer(std::uint32_t id) {
  if (id == kRecordingTimer) {
    if (pollActive_) PollRecording();
    return;
  }
  CMainFrame::OnTimer(id);
}

void CUsbMainFrame::PollRecording() {
  if (!recording_->Poll()) {
    const int code = recording_->GetResultCode();
    if (code == CRecording::kNoUnit) {
      KillTimer(kRecordingTimer);
      pollActive_ = false;
      EndRecordingDisplay();
      Post(kMsgChannelDocument, 0, 2);
      // The unit went away: the user hears why the recording ended.
      ShowRecordingFailure(code);
      return;
    }
    if (code == CRecording::kEnded) {
      meter_->Update();
      StopRecording(0);
    } else if (code == CRecording::kNothing) {
      // The unit ended with nothing to upload: polling again would only
      // repeat that, so the recording ends here.
      KillTimer(kRecordingTimer);
      pollActive_ = false;
      EndRecordingDisplay();
      Post(kMsgChannelDocument, 0, 4);
      if (!startedByAutomation) platform::MessageBox(kNoTrace, platform::MB_OK | platform::MB_ICONINFORMATION);
      return;
    }
  }
  if (!recording_) return;
  ++blinkTicks_;
  BlinkStateText();
  statusBar_->SetPaneText(GetPaneIndex(4), recording_->GetStatusText());
  meter_->Update();
  if (CAutomationListener* owner = GetAutomationOwnerOfApp()) {
    owner->ReportStatus(1, static_cast<std::int16_t>(std::min(recording_->GetState(), 1)), recording_->GetFillPercent());
    if (GetAutomationOwnerOfApp() == owner && recording_) owner->OnStatusText(recording_->GetStatusText());
  }
}

void CUsbMainFrame::BlinkStateText() {
  // Once a second the state's text alternates with nothing; without a
  // status phase the pane is empty.
  const bool shown = statusPhase_ != 0 && recording_ && (blinkTicks_ / 10) % 2 == 0;
  statusBar_->SetPaneText(GetPaneIndex(3), shown ? StateText(recording_->GetState()) : "");
}

int CUsbMainFrame::StopRecording(int mode) {
  if (!recording_) return lastRecordingResult;
  if (multiAnalyzer_) return lastRecordingResult;
  const int state = recording_->GetState();
  if (state == CRecording::kWaiting || state == CRecording::kTriggered) {
    KillTimer(kRecordingTimer);
    pollActive_ = false;
    if (!recording_->BeginUpload()) {
      const int code = recording_->GetResultCode();
      EndRecordingDisplay();
      if (code == CRecording::kNothing) {
        Post(kMsgChannelDocument, 0, 4);
        if (!startedByAutomation && mode != 1) platform::MessageBox(kNoTrace, platform::MB_OK | platform::MB_ICONINFORMATION);
      } else {
        // A unit that went away or does not answer: the user hears why no
        // upload runs.
        ShowRecordingFailure(code);
      }
      return lastRecordingResult;
    }
    statusBar_->SetPaneText(GetPaneIndex(3), StateText(CRecording::kUploading));
    if (mode == 1) {
      discardUpload_ = true;
      StartUploadThread();
      recording_->AbortUpload();
    } else {
      if (!template_) template_ = CreateRecording();
      template_->CopyPositions(*recording_);
      StartUploadThread();
    }
    return lastRecordingResult;
  }
  if (state != CRecording::kUploading) return lastRecordingResult;
  if (automationCallActive) {
    if (mode == 1) {
      discardUpload_ = true;
      recording_->AbortUpload();
    }
    return 0;
  }
  if (mode == 1) {
    discardUpload_ = true;
    recording_->AbortUpload();
    return lastRecordingResult;
  }
  if (!recording_->PauseUpload()) {
    if (platform::MessageBox(kAbortQuestion, platform::MB_OKCANCEL | platform::MB_ICONQUESTION, "Abort uploading") ==
        platform::IDOK) {
      discardUpload_ = true;
    }
    return lastRecordingResult;
  }
  // Wait for the collector to pause, keeping the window alive meanwhile.
  for (int i = 0; i < kPauseWaits && recording_ && recording_->GetState() == CRecording::kUploading &&
                  recording_->GetUploadState() == 2;
       ++i) {
    platform::PumpUiEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseWaitMs));
  }
  if (!recording_) {
    platform::MessageBox("Recording Completed: Can't abort!", platform::MB_OK);
    return lastRecordingResult;
  }
  if (recording_->GetUploadState() != 3) {
    recording_->ResumeUpload();
    recording_->AbortUpload();
    return lastRecordingResult;
  }
  const bool known = template_ && template_->ArePositionsKnown();
  const std::uint64_t total = recording_->GetUploadBytes();
  const AdjustChoice choice = AskAdjustUpload(known ? 1 : 0, total, recording_->GetPreTriggerBytes());
  if (!recording_) {
    platform::MessageBox("Recording Completed: Too late to abort!", platform::MB_OK);
    return lastRecordingResult;
  }
  adjustResult_ = choice.result;
  selection_ = choice;
  if (choice.result == 1 && choice.from < 0x100000 / 10) {
    const bool reached = recording_->ShortenUpload(choice.to);
    recording_->ResumeUpload();
    if (reached) recording_->AbortUpload();
    return lastRecordingResult;
  }
  recording_->ResumeUpload();
  if (choice.result == 7 || choice.result == 1) {
    discardUpload_ = true;
    recording_->AbortUpload();
  } else if (choice.result == 6) {
    recording_->AbortUpload();
  }
  return lastRecordingResult;
}

CUsbMainFrame::AdjustChoice CUsbMainFrame::AskAdjustUpload(int mode, std::uint64_t total, std::uint64_t preTrigger) {
  if (askAdjustUpload) return askAdjustUpload(mode, total, preTrigger);
  CAdjustUploadDlg dialog(mode, defaultDisplayOptions_->GetCellColor(107), defaultDisplayOptions_->GetCellColor(108),
                          this);
  dialog.SetRange(total, preTrigger);
  dialog.DoModal();
  return AdjustChoice{dialog.Result(), dialog.GetRangeStart(), dialog.GetRangeEnd()};
}

void CUsbMainFrame::StartUploadThread() {
  JoinUploadThread();
  CUsbRecording* recording = recording_.get();
  uploadThread_ = std::thread([this, recording] {
    // Only the recording and posts to the frame: no window is touched here.
    // Whatever happens, the frame hears of the end (the recording keeps the
    // note of why it stopped); no exception leaves the thread.
    try {
      UploadPercentFilter posted;
      while (recording->DrainCollector()) {
        const int percent = recording->GetUploadPercent();
        if (posted.Changed(percent)) {
          Post(kMsgUploadProgress, static_cast<platform::WPARAM>(CRecording::kUploading),
               static_cast<platform::LPARAM>(percent));
        }
      }
    } catch (...) {
      recording->AbortUpload();
    }
    Post(kMsgUploadFinished, 0, 0);
  });
}

void CUsbMainFrame::JoinUploadThread() {
  if (uploadThread_.joinable()) uploadThread_.join();
}

platform::LRESULT CUsbMainFrame::OnUploadProgress(platform::WPARAM wParam, platform::LPARAM lParam) {
  if (!recording_) return 0;
  statusBar_->SetPaneText(GetPaneIndex(4), std::to_string(static_cast<int>(lParam)) + "% done");
  meter_->Update(static_cast<int>(lParam));
  (void)wParam;
  if (CAutomationListener* owner = GetAutomationOwnerOfApp()) {
    owner->ReportStatus(1, static_cast<std::int16_t>(recording_->GetState()), static_cast<std::int32_t>(lParam));
  }
  return 0;
}

platform::LRESULT CUsbMainFrame::OnUploadFinished(platform::WPARAM, platform::LPARAM) {
  JoinUploadThread();
  if (!recording_) return 0;
  if (CAutomationListener* owner = GetAutomationOwnerOfApp()) owner->ReportStatus(1, -1, 100);
  if (closePending_) {
    EndRecordingDisplay();
    close();
    return 0;
  }
  if (template_ && template_->ArePositionsKnown()) PutStopButton(false);
  if (discardUpload_) {
    recording_->DeleteTraceFiles();
    recording_.reset();
    EndProgressDisplay();
    discardUpload_ = false;
    if (adjustResult_ == 1) {
      adjustResult_ = 0;
      // The chosen range is uploaded anew.
      recording_ = CreateRecording();
      recording_->CopyPositions(*template_);
      recording_->SetUploadRange(selection_.from, selection_.to);
      meter_->show();
      meter_->Attach(recording_.get(), ToColour(defaultDisplayOptions_->GetCellColor(107)),
                     ToColour(defaultDisplayOptions_->GetCellColor(108)));
      statusPhase_ = 1;
      StopRecording(0);
      return 0;
    }
    // The discarded recording ends without a trace.
    if (CAutomationListener* owner = GetAutomationOwnerOfApp()) owner->OnRecordingFinished(nullptr);
    if (CAutomationServer* server = CAutomationServer::Instance()) server->OnRecordingDone(nullptr, recordingSerial);
    return 0;
  }
  FinishUpload();
  return 0;
}

void CUsbMainFrame::FinishUpload() {
  const std::string note = recording_->GetUploadNote();
  std::vector<std::string> paths;
  std::size_t channels = 0;
  {
    // The channel traces let go of their files before anything opens them.
    const auto traces = recording_->Finish();
    channels = traces.size();
    for (auto& trace : traces) {
      if (std::filesystem::exists(trace->GetPath())) paths.push_back(trace->GetPath());
    }
  }
  recording_.reset();
  CCoreRecOptions* options = GetCurrentRecordingOptions();
  const bool merge = channels == 2 && options != nullptr && options->IsAutoMergeOn();
  EndProgressDisplay();
  if (paths.empty()) {
    Post(kMsgChannelDocument, 0, 4);
    if (!startedByAutomation) {
      platform::MessageBox(note.empty() ? kNoTrace : note, platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    return;
  }
  // An upload that ended early keeps what it read; the user hears why.
  if (!note.empty() && !startedByAutomation) platform::MessageBox(note, platform::MB_OK | platform::MB_ICONWARNING);
  // A window the user opened on one of these files while the recording ran
  // shows the file the upload has replaced: it closes, and the new trace
  // opens in its place (so does one on the merged file, which the merge
  // would otherwise find held).
  std::vector<std::string> replaced = paths;
  if (merge && options != nullptr) {
    std::string merged;
    MakeMergedFileName(options->GetTracePath(), merged);
    replaced.push_back(merged);
  }
  for (const std::string& path : replaced)
    while (CloseTraceOnPath(path)) {
    }
  if (merge && MergeRecordedChannels(paths)) return;
  OpenRecordedTraces(paths);
}

bool CUsbMainFrame::MergeRecordedChannels(const std::vector<std::string>& paths) {
  CCoreRecOptions* options = GetCurrentRecordingOptions();
  if (paths.size() != 2 || options == nullptr) {
    platform::MessageBox("Did not find valid files for both channels.\n\nCannot Merge.",
                         platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }
  std::string merged;
  MakeMergedFileName(options->GetTracePath(), merged);
  CUsbTraceFile first, second;
  if (!first.OnOpenDocument(paths[0]) || !second.OnOpenDocument(paths[1])) {
    platform::MessageBox("Did not find valid files for both channels.\n\nCannot Merge.",
                         platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }
  // MergeWith shows its own refusals; the channel traces then open as they are.
  if (!first.MergeWith(merged, second)) return false;
  platform::Application* app = platform::Application::Current();
  platform::Document* document = app ? app->OpenDocumentFile(merged) : nullptr;
  if (document != nullptr) channelDocumentSerials[document] = recordingSerial;
  Post(kMsgChannelDocument, reinterpret_cast<platform::WPARAM>(document), 0);
  return true;
}

void CUsbMainFrame::OpenRecordedTraces(const std::vector<std::string>& paths) {
  platform::Application* app = platform::Application::Current();
  if (app == nullptr) return;
  std::vector<platform::Document*> opened;
  for (const std::string& path : paths) {
    platform::Document* document = app->OpenDocumentFile(path);
    if (document == nullptr) continue;
    opened.push_back(document);
    channelDocumentSerials[document] = recordingSerial;
    Post(kMsgChannelDocument, reinterpret_cast<platform::WPARAM>(document), 0);
  }
  if (paths.size() != 2) return;
  // The channels one above the other, channel 0 at the top, as their tabs
  // stand.
  std::vector<platform::MdiChildWnd*> windows;
  for (platform::Document* document : opened) {
    for (platform::MdiChildWnd* child : ChildFrames()) {
      if (child->GetActiveDocument() == document) {
        windows.push_back(child);
        break;
      }
    }
  }
  MDITileHorizontal(windows);
}

void CUsbMainFrame::EndRecordingDisplay() {
  recording_.reset();
  EndProgressDisplay();
}

void CUsbMainFrame::EndProgressDisplay() {
  statusPhase_ = 0;
  BlinkStateText();
  meter_->Reset();
  meter_->hide();
  statusBar_->SetPaneText(GetPaneIndex(4), "");
  // Index 7 leaves the unit as stopped real-time statistics expect it.
  const bool statisticsStopped = rtFrame_ != nullptr && !rtFrame_->HasLiveArea();
  if (CAnalyzerDevice* device = GetCurrentAnalyzerDevice()) device->SoftReset(statisticsStopped ? 7 : 6);
}

void CUsbMainFrame::PutStopButton(bool stop) {
  // Stop and Upload Again share one place on the Standard toolbar.
  const ToolbarResource* standard = FindToolbarResource(236);
  if (standardBar_ == nullptr || standard == nullptr) return;
  const std::uint32_t wanted = stop ? kCmdRecordStop : kCmdUploadAgain;
  const std::uint32_t other = stop ? kCmdUploadAgain : kCmdRecordStop;
  if (standardBar_->HasButton(wanted) || !standardBar_->HasButton(other)) return;
  for (const ToolbarButton& b : standard->buttons) {
    if (b.command == wanted) standardBar_->ReplaceButton(other, b);
  }
}

void CUsbMainFrame::UploadAgain() {
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  if (recording_ || !template_ || !template_->ArePositionsKnown() || device == nullptr) return;
  if (!device->Connect() && !device->CheckAndOfferUpdate()) return;
  // No unit answers: there is nothing to upload from, and the user hears so.
  if (!device->IsConnected()) {
    ShowRecordingFailure(CRecording::kNoUnit);
    return;
  }
  // A unit just powered up or connected has lost the memory of the last
  // recording: there is nothing to upload again.
  if (device->IsConnected() && device->TakeJustConnected()) {
    platform::MessageBox(kJustConnected, platform::MB_OK | platform::MB_ICONERROR);
    PutStopButton(true);
    return;
  }
  const AdjustChoice choice = AskAdjustUpload(2, template_->GetUploadBytes(), template_->GetPreTriggerBytes());
  if (choice.result == 2) return;
  PutStopButton(true);
  discardUpload_ = false;
  adjustResult_ = 0;
  recording_ = CreateRecording();
  recording_->CopyPositions(*template_);
  recording_->SetUploadRange(choice.from, choice.to);
  meter_->show();
  meter_->Attach(recording_.get(), ToColour(defaultDisplayOptions_->GetCellColor(107)),
                 ToColour(defaultDisplayOptions_->GetCellColor(108)));
  statusPhase_ = 1;
  meter_->Update();
  StopRecording(0);
  meter_->Update(0);
}
