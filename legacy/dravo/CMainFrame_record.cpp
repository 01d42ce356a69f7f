// The main frame's recording: the current recording options (from
// "default.rec"), Start and Stop, the 10 ms timer that polls the unit and
// uploads, the status-bar panes, the gauge and the trigger tones.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTimer>

#include "device/DravoUSB.h"
#include "device/DriverTransport.h"
#include "documents/CommandIds.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/DravoRecorder.h"
#include "legacy/DravoTraffic.h"
#include "documents/RecordingOptions.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CMainFrame_recopts.h"
#include "legacy/dravo/CProgressDlg.h"
#include "legacy/dravo/CRecordingGauge.h"
#include "legacy/dravo/SearchDialogs.h"
#include "legacy/view/ViewDisplayOptions.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"

namespace legacy {

namespace {

// "RecStream.read" and the other names without a folder live in the data
// folders: the user's copy first, then the installed one.
std::string DataFile(const std::string& name) {
  const std::string found = platform::FindDataFile(name);
  return found.empty() ? platform::UserDataPath(name) : found;
}

class FrameHost : public DravoRecorderHost {
 public:
  explicit FrameHost(CMainFrame& frame) : frame_(frame) {}

  // A message of the polls or the upload comes once no menu shows.
  void ShowMessage(const std::string& text, const std::string& caption) override {
    frame_.WhenNoMenuShows(
        [text, caption] { platform::MessageBox(text, platform::MB_OK | platform::MB_ICONWARNING, caption); });
  }
  void SetPane(int pane, const std::string& text) override {
    if (pane == 0 && text.empty()) frame_.statusBar()->clearMessage();
    else if (pane == 0) frame_.statusBar()->showMessage(QString::fromStdString(text));
    else if (QLabel* label = frame_.Pane(pane)) label->setText(QString::fromStdString(text));
  }
  std::string SearchDirectionText(bool twoChannel) override { return CChildFrame::SearchStatusText(twoChannel); }
  void SetStartPressed(bool pressed) override {
    if (QAction* start = frame_.Action(kCmdRecordStart)) start->setChecked(pressed);
  }
  void StartTimer() override { timer_->start(10); }
  void StopTimer() override { timer_->stop(); }
  void PlayTones(const std::vector<std::pair<int, int>>& tones) override {
    // One beep per tone, spaced by the tones' lengths, from the event loop:
    // the polls go on meanwhile.
    int at = 0;
    for (const auto& [frequency, ms] : tones) {
      if (frequency != 0) QTimer::singleShot(at, &frame_, [] { platform::Beep(); });
      at += ms;
    }
  }
  void CloseDocumentByPath(const std::string& path) override { frame_.CloseDocumentByPath(path); }
  void OpenTrace(const std::string& path) override { frame_.OpenDocumentFile(path); }
  int AskAbortUpload() override {
    CAbortUploadDlg dialog(&frame_);
    switch (dialog.DoModal()) {
      case 6: return 0;  // "&Stop": keep what was uploaded
      case 7: return 1;  // "&Flush": discard the trace
      default: return 2;  // "&Continue", or closed
    }
  }
  bool AskAbortTrace() override {
    return platform::MessageBox(
               "Do you want to abort this trace?\n\nClick OK to abort this trace;\nClick CANCEL to continue uploading.",
               platform::MB_OKCANCEL | platform::MB_ICONQUESTION, "Abort uploading") == platform::IDOK;
  }
  void GaugeStart(std::uint32_t memoryWords, std::uint32_t n, std::uint32_t t) override {
    const auto& colours = frame_.DefaultColors();
    frame_.Gauge()->StartGauge(static_cast<int>(memoryWords), static_cast<int>(n), static_cast<int>(t), colours[18],
                               colours[19]);
    frame_.Gauge()->show();
  }
  void GaugeSetAddresses(std::uint32_t a0, std::uint32_t a1, bool triggered) override {
    frame_.Gauge()->SetAddresses(static_cast<int>(a0), static_cast<int>(a1), triggered);
  }
  void GaugeSetUploadTotal(std::uint32_t words) override { frame_.Gauge()->SetUploadTotal(static_cast<int>(words)); }
  void GaugeSetUploadPosition(std::uint32_t words) override {
    frame_.Gauge()->SetUploadPosition(static_cast<int>(words));
  }
  void GaugeReset() override {
    frame_.Gauge()->ResetGauge();
    frame_.Gauge()->hide();
  }

  QTimer* timer_ = nullptr;

 private:
  CMainFrame& frame_;
};

class FrameTrafficHost : public DravoTrafficHost {
  std::unique_ptr<CProgressDlg> progress_;

 public:
  explicit FrameTrafficHost(CMainFrame& frame) : frame_(frame) {}
  void ShowMessage(const std::string& text, const std::string& caption) override {
    platform::MessageBox(text, platform::MB_OK | platform::MB_ICONWARNING, caption);
  }
  // The host side is still attached: the user detaches it there.
  void ShowPowerDialog() override { legacy::ShowPowerDialog(frame_); }
  void SetTrafficState(bool generating, bool repeat) override {
    if (QAction* start = frame_.Action(kCmdStartTraffic)) {
      start->setChecked(generating);
      start->setText(generating ? "&Stop Traffic" : "&Start Traffic");
    }
    if (QAction* mode = frame_.Action(kCmdRepeatMode)) {
      mode->setChecked(repeat);
      mode->setEnabled(!generating);
    }
  }
  void ProgressStart(int steps) override {
    progress_ = std::make_unique<CProgressDlg>();
    progress_->Start("Downloading traffic...", true, steps, 1, 0);
  }
  bool ProgressStep() override {
    if (!progress_) return false;
    progress_->StepIt();
    return progress_->m_bAbort;
  }
  void ProgressEnd() override { progress_.reset(); }

 private:
  CMainFrame& frame_;
};

std::string (*const kStreamFile)(const std::string&) = [](const std::string& name) { return DataFile(name); };

}  // namespace

void CMainFrame::SetUpRecording() {
  recOptions_ = std::make_unique<RecordingOptions>();
  const std::string rec = platform::FindDataFile("default.rec");
  if (!rec.empty()) {
    try {
      platform::File file(rec, platform::File::modeRead);
      platform::FileArchiveStream stream(&file);
      platform::Archive ar(platform::Archive::load, &stream);
      std::unique_ptr<RecordingOptions> read(ar.ReadObjectAs<RecordingOptions>());
      if (read) {
        if (read->timestampMode == 1) read->timestampMode = 2;
        *recOptions_ = *read;
      }
    } catch (const std::exception&) {
      // An unreadable "default.rec" leaves the defaults.
    }
  }
  auto host = std::make_unique<FrameHost>(*this);
  recTimer_ = new QTimer(this);
  recTimer_->setTimerType(Qt::PreciseTimer);
  host->timer_ = recTimer_;
  recHost_ = std::move(host);
  recorder_ = std::make_unique<DravoRecorder>(*recOptions_, *recHost_);
  // Only while "&Keep Across Recordings" is on: turned off, the set stays
  // but no recording takes it.
  recorder_->keptAssociations = [this]() -> const CDecodeAssociations* {
    return keepAssociations ? &keptAssociations : nullptr;
  };
  recorder_->debugWordSource = [] { return GetDiagnosticFlags(); };
  connect(recTimer_, &QTimer::timeout, this, [this] {
    // While a progress window pumps, the poll waits for the next tick.
    if (CProgressDlg::Pumping()) return;
    // While a menu shows, the unit is polled and read, and the status bar
    // follows, as at any other time; only the end of the upload waits for
    // the menu to close: it closes the windows on the trace file and opens
    // the new trace, with windows of loops of their own. A message waits
    // likewise (FrameHost::ShowMessage).
    if (recorder_->State() == 3 && QApplication::activePopupWidget() != nullptr) return;
    recorder_->OnTimer();
    UpdateCommands();
  });
  dravo_usb::SetStreamFileResolver(kStreamFile);
  dravo_usb::SetUnitIdentityValid(false);
  dravo_usb::ResetDevice(1, false);

  trafficHost_ = std::make_unique<FrameTrafficHost>(*this);
  traffic_ = std::make_unique<DravoTraffic>(*recOptions_, *trafficHost_);
  // The idle check: a single run ends the generating state by itself.
  idleTimer_ = new QTimer(this);
  connect(idleTimer_, &QTimer::timeout, this, [this] {
    // Idle work waits for the main loop (no progress window's, no menu's).
    if (CProgressDlg::Pumping() || QApplication::activePopupWidget() != nullptr) return;
    traffic_->OnIdle();
    if (!traffic_->Generating()) idleTimer_->stop();
  });

  heldTimer_ = new QTimer(this);
  heldTimer_->setInterval(20);
  connect(heldTimer_, &QTimer::timeout, this, [this] {
    if (QApplication::activePopupWidget() != nullptr || CProgressDlg::Pumping()) return;
    heldTimer_->stop();
    // Taken first: a box shown here may hold more work.
    std::vector<std::function<void()>> held;
    held.swap(held_);
    for (const auto& work : held) work();
  });

  gauge_ = new CRecordingGauge;
  gauge_->setFixedWidth(160);
  gauge_->hide();
  gauge_->clicked = [this] {
    recorder_->AbortUpload(false, 1);
    UpdateCommands();
  };
  statusBar()->addPermanentWidget(gauge_);
  const int widths[5] = {0, 160, 60, 60, 70};
  for (int pane = 2; pane <= 3; ++pane) {
    panes_[pane] = new QLabel;
    panes_[pane]->setMinimumWidth(widths[pane]);
    statusBar()->addPermanentWidget(panes_[pane]);
  }
  panes_[4] = searchPane_;
  searchPane_->setMinimumWidth(widths[4]);
}

void CMainFrame::WhenNoMenuShows(std::function<void()> work) {
  if (QApplication::activePopupWidget() == nullptr && held_.empty()) {
    work();
    return;
  }
  held_.push_back(std::move(work));
  heldTimer_->start();
}

std::uint16_t CMainFrame::StartRecording(bool quiet) {
  // The Start button and menu item show what runs. Chosen, the checkable
  // command has turned itself on (or off, while a recording runs): it goes
  // back to what runs, and the start presses it once a recording starts
  // (or runs already); a start refused leaves it up.
  if (QAction* start = Action(kCmdRecordStart)) start->setChecked(recorder_->State() != -1);
  dravo_usb::SetFromFile(recOptions_->fromFile != 0);
  const std::uint16_t result = recorder_->StartRecording(quiet);
  UpdateCommands();
  return result;
}

std::uint16_t CMainFrame::StopRecordingOrUpload(bool quiet, int how) {
  const std::uint16_t result = recorder_->StopRecordingOrUpload(quiet, how);
  UpdateCommands();
  return result;
}

bool CMainFrame::CloseDocumentByPath(const std::string& path) {
  const std::string cut = path.substr(0, path.find('.'));
  bool closed = false;
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    auto* child = qobject_cast<CChildFrame*>(sub->widget());
    if (!child || !child->Document()) continue;
    const std::string& name = child->Document()->GetPathName();
    if (name == path || name == cut) {
      sub->close();
      closed = true;
    }
  }
  return closed;
}

int CMainFrame::StartStopTraffic(bool forceStop, bool quiet) {
  CChildFrame* child = ActiveChild();
  CScrutanelDoc* doc = child ? child->Document() : nullptr;
  GeneratorWordSource* source = nullptr;
  if (doc != nullptr && !traffic_->Generating()) {
    trafficWords_ = std::make_unique<DocumentWordSource>(*doc);
    trafficDoc_ = doc;
    source = trafficWords_.get();
    // Closing the generating document stops the traffic first (one such
    // watch at a time: the last document asked for is the one).
    disconnect(trafficClosed_);
    trafficClosed_ = connect(child, &QObject::destroyed, this, [this, doc] {
      if (trafficDoc_ == doc && traffic_->Generating()) StartStopTraffic(true, false);
      if (trafficDoc_ == doc) trafficDoc_ = nullptr;
    });
  }
  const int result = traffic_->StartStopTraffic(source, doc != nullptr && doc->generatorText, forceStop, quiet);
  if (traffic_->Generating()) idleTimer_->start(100);
  // The checkable command turned itself on when chosen: a start that
  // failed leaves the button up.
  if (QAction* start = Action(kCmdStartTraffic)) start->setChecked(traffic_->Generating());
  return result;
}

void CMainFrame::SetRepeatMode(bool repeat) { traffic_->SetRepeatMode(repeat); }

int CMainFrame::UnplugReplug(bool quiet) {
  // The button is down only while the device side is pulsed. Chosen, the
  // checkable command has turned itself on: it goes up again, and a
  // refusal leaves it up.
  QAction* action = Action(kCmdUnplugReplug);
  if (action) action->setChecked(false);
  std::uint16_t status = 0;
  if (dravo_usb::DeviceReadVendorRequest(9, 0, 0, 2, &status, true) <= 0) {
    if (!quiet) platform::MessageBox("The analyzer device is not connected!", platform::MB_OK, "No device");
    return 0;
  }
  // An already detached device is not pulsed: the user is shown the Power
  // and Connection window, where it is attached again.
  if (recOptions_->controlWord & 0x10) {
    if (quiet) return 0;
    ShowPowerDialog(*this);
    return 1;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (action) action->setChecked(true);
  const std::uint16_t word = recOptions_->controlWord;
  dravo_usb::DeviceWriteVendorRequest(4, 0, static_cast<std::uint16_t>((word & 0x32F) | 0x10), 0, nullptr, false);
  DeviceSleep(2000);
  dravo_usb::DeviceWriteVendorRequest(4, 0, word & 0x33F, 0, nullptr, false);
  if (action) action->setChecked(false);
  QApplication::restoreOverrideCursor();
  return 1;
}

int CMainFrame::GetCurrentRecordingAddress() {
  std::uint32_t address = 0;
  if (dravo_usb::DeviceReadVendorRequest(13, 0, 0, 4, &address, false) <= 0) return -1;
  return static_cast<int>(address);
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) recorder_->AbortUpload(false, 1);
  QMainWindow::keyPressEvent(event);
}

const CScrutanelDoc* CMainFrame::GeneratingDocument() const {
  return traffic_ && traffic_->Generating() ? trafficDoc_ : nullptr;
}

}  // namespace legacy
