/*
 * Runs the property sheet that edits display options on a private working copy and carries them to
 * the live target on Apply or OK. Pages report changes through onModified, which decides whether
 * Apply is enabled. ApplyToTarget collects the pages, copies the working options to the target and
 * tells the frame to redraw and adjust its panes. Loading a file or restoring the presets changes
 * the working copy and refreshes the pages, so the target waits for Apply. The USB sheet's
 * constructor creates the working copy before the pages, because they keep a pointer to it.
 */
#include "displayoptions/dialogs/CDispOptionsPSheetEx.h"

#include <QPushButton>
#include <QTabWidget>

#include "appservices/AnalyzerAppServices.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "displayoptions/dialogs/CDispOptionsPages.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "trace/WindowMessageIds.h"
#include "documents/CommandIds.h"

namespace {

int g_lastActivePage = 0;
constexpr int kLastUsedOptionsFile = 1;

// Empty if there is no application object; the file dialog then gets no suggested name.
std::string LastUsedOptionsFile() {
  AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr ? app->GetLastUsedEntity(kLastUsedOptionsFile) : std::string();
}

void SetLastUsedOptionsFile(const std::string& path) {
  if (AnalyzerAppServices* app = GetAnalyzerApp()) app->SetLastUsedEntity(kLastUsedOptionsFile, path);
}

}  // namespace

int CDispOptionsPSheetEx::LastActivePage() { return g_lastActivePage; }
void CDispOptionsPSheetEx::SetLastActivePage(int index) { g_lastActivePage = index; }

std::string CDispOptionsPSheetEx::DefaultOptionsPath() {
  return platform::UserDataPath(CUsbDisplayOptions::kDefaultFileName);
}

// The frame, target and main pointers are borrowed. ApplyToTarget tests them for null, so the
// steps that need an absent one are left out.
CDispOptionsPSheetEx::CDispOptionsPSheetEx(const std::string& caption, CDispOptionsFrameLink* frame,
                                           CDisplayOptions* target, CDispOptionsMainLink* main, int startPage,
                                           QWidget* parent)
    : PropertySheet(caption, parent, startPage), frame_(frame), target_(target), main_(main) {}

CDispOptionsPSheetEx::~CDispOptionsPSheetEx() {
  // The page shown at closing is shown first next time.
  if (GetActiveIndex() >= 0) g_lastActivePage = GetActiveIndex();
  // The pages go before the sheet: their tabs leave quietly.
  if (auto* tabs = findChild<QTabWidget*>()) tabs->blockSignals(true);
}

void CDispOptionsPSheetEx::AddOptionPage(CDispOptionsPage* page) {
  // Connected before the page joins the sheet, so that its first reports are not missed.
  page->onModified = [this](CDispOptionsPage& p, bool modified) { PageModified(p, modified); };
  AddPage(page);
}

// Asks all pages again and ignores the arguments: a page that has become unmodified must not
// disable Apply while another still holds changes.
void CDispOptionsPSheetEx::PageModified(CDispOptionsPage&, bool) {
  bool any = false;
  for (const auto* page : {static_cast<CDispOptionsPage*>(general_.get()), static_cast<CDispOptionsPage*>(cfh_.get()),
                           static_cast<CDispOptionsPage*>(hiding_.get())}) {
    if (page != nullptr && page->IsModified()) any = true;
  }
  if (applyButton_ != nullptr) applyButton_->setEnabled(any);
}

bool CDispOptionsPSheetEx::IsApplyEnabled() const { return applyButton_ != nullptr && applyButton_->isEnabled(); }

bool CDispOptionsPSheetEx::OnInitDialog() {
  // Apply joins OK and Cancel in the bottom row; the sheet's own buttons
  // take the row above it, "Restore Factory Presets" at its left end.
  if (applyButton_ == nullptr) {
    // The null test around this block keeps a second call from adding the buttons twice.
    applyButton_ = AddApplyButton(kApply, "Apply");
    applyButton_->setEnabled(false);
    OnControl(kApply, platform::BN_CLICKED, [this] { OnApplyNow(); });
    AddButtonRow({{kRestoreFactory, "Restore Factory Presets", true},
                  {kSave, "Save..."},
                  {kSaveAsDefault, "Save As Default"},
                  {kLoad, "Load..."}});
    OnControl(kRestoreFactory, platform::BN_CLICKED, [this] { OnRestoreFactoryPresets(); });
    OnControl(kSave, platform::BN_CLICKED, [this] { OnSave(); });
    OnControl(kSaveAsDefault, platform::BN_CLICKED, [this] { OnSaveAsDefault(); });
    OnControl(kLoad, platform::BN_CLICKED, [this] { OnLoad(); });
  }
  PropertySheet::OnInitDialog();
  // Every page's window exists from the start, then the remembered page shows.
  for (int i = GetPageCount() - 1; i >= 0; --i) SetActivePage(i);
  // The remembered index may come from a sheet with more pages. With three pages, 2 shows the last
  // one and 3 falls back to the first.
  SetActivePage(g_lastActivePage < GetPageCount() ? g_lastActivePage : 0);
  // Pages can mark themselves modified while they are filled, so the marks are cleared for Apply
  // to start disabled.
  for (int i = 0; i < GetPageCount(); ++i) static_cast<CDispOptionsPage*>(GetPage(i))->SetModified(false);
  return true;
}

void CDispOptionsPSheetEx::CollectPages(CDisplayOptions& options) {
  auto* usb = dynamic_cast<CUsbDisplayOptions*>(&options);
  if (usb == nullptr) return;
  // Pages that have not been initialised are skipped, which leaves their settings in the options
  // as they are.
  if (general_ && general_->Initialized()) general_->StoreIntoOptions(*usb);
  if (cfh_ && cfh_->Initialized()) cfh_->StoreIntoOptions(*usb);
  if (hiding_ && hiding_->Initialized()) hiding_->StoreIntoOptions(*usb);
}

// Called after the contents of the working copy were replaced. The pages show the new values and
// count as modified, so Apply becomes available although the user changed no control.
void CDispOptionsPSheetEx::RefreshPages() {
  auto* usb = dynamic_cast<CUsbDisplayOptions*>(working_.get());
  if (usb == nullptr) return;
  if (general_ && general_->Initialized()) general_->FillFromOptions(*usb);  // marks it modified
  if (cfh_ && cfh_->Initialized()) {
    cfh_->SetOptions(usb);
    cfh_->SetModified(true);
  }
  if (hiding_ && hiding_->Initialized()) {
    hiding_->FillFromOptions(usb);
    hiding_->SetModified(true);
    // Makes the next ApplyToTarget send the message that applies hiding again, as the replaced
    // options may hide other items.
    hiding_->hidingChanged = 1;
  }
  if (platform::PropertyPage* page = GetPage(GetActiveIndex())) page->OnSetActive();
}

void CDispOptionsPSheetEx::ApplyToTarget() {
  CollectPages(*working_);
  if (target_ != nullptr) {
    // The level model's thread reads the target while it rebuilds: its job
    // is stopped before the copy; the shown-level broadcast below starts it
    // again.
    if (frame_ != nullptr) frame_->StopModelJob();
    target_->CopyFrom(*working_);
  }
  const CDisplayOptions& options = *working_;
  if (frame_ != nullptr) {
    if (hiding_ && hiding_->hidingChanged != 0) frame_->Broadcast(kMsgViewReapplyHiding);
    for (std::uint32_t message : {kMsgViewFontsChanged, kMsgViewDisplayChanged, kMsgViewLevelsChanged,
                                  kMsgViewRebuildRows}) {
      frame_->Broadcast(message);
    }
    const bool timing = main_ != nullptr && main_->IsTimingCalculatorShown();
    // The commands here and below are sent only if the shown state differs from the wanted one; a
    // pane that is already right is left alone. ShowNavigator instead takes the wanted state
    // itself.
    if (timing != (options.TimingCalculatorPane != 0)) frame_->SendCommand(kCmdTimingCalculations);
    frame_->ShowNavigator(options.NavigatorPane != 0);
    const bool report = frame_->IsReportPaneShown();
    const bool errorShown = report && frame_->IsErrorReportSelected();
    if (errorShown != (options.ErrorReportPane != 0)) frame_->SendCommand(kCmdErrorSummary);
    // The error report and the traffic summary share the report pane, so the summary is considered
    // only if the error report is not wanted.
    if (options.ErrorReportPane == 0) {
      const bool summaryShown = report && !frame_->IsErrorReportSelected();
      if (summaryShown != (options.TrafficSummaryPane != 0)) frame_->SendCommand(kCmdTrafficSummary);
    }
    if ((options.BusUtilizationPane != 0) != frame_->IsBusUtilizationShown()) frame_->SendCommand(kCmdBusUtilization);
  }
  if (main_ != nullptr && main_->HasRealTimeStatistics() && main_->GetDefaultOptions() != nullptr) {
    // This pane follows the main window's default options, not the working copy.
    if ((main_->GetDefaultOptions()->RealTimeStatisticsPane != 0) != main_->IsRealTimeStatisticsShown()) {
      main_->SendCommand(kCmdRealTimeStatistics);
    }
  }
}

void CDispOptionsPSheetEx::OnOK() {
  // Without changes the sheet closes and spares the views a rebuild.
  if (IsApplyEnabled()) ApplyToTarget();
  EndDialog(platform::IDOK);
}

void CDispOptionsPSheetEx::OnApplyNow() {
  ApplyToTarget();
  // Nothing is pending after the copy, so the marks are cleared and Apply can go grey while the
  // sheet stays open.
  for (int i = 0; i < GetPageCount(); ++i) static_cast<CDispOptionsPage*>(GetPage(i))->SetModified(false);
}

// Writes the working copy, including edits not yet applied, and leaves the target alone. Returns 1
// on success and 0 on failure.
int CDispOptionsPSheetEx::SaveToFile(const std::string& path) {
  CollectPages(*working_);
  auto* usb = dynamic_cast<CUsbDisplayOptions*>(working_.get());
  if (usb == nullptr) return 0;
  std::string message;
  // A failed write leaves the old file as it was and says why.
  if (usb->SaveToFile(path, &message) == 0) {
    platform::MessageBox(message.empty() ? "Cannot save the display options to " + path + "." : message,
                         platform::MB_OK | platform::MB_ICONERROR);
    return 0;
  }
  // Writing the default file by either save command also reloads the main window's defaults, so
  // that memory and file agree. A failed reload is reported, but the result is still 1 because the
  // file was written.
  if (path == DefaultOptionsPath() && main_ != nullptr && main_->GetDefaultOptions() != nullptr) {
    std::string reloadMessage;
    if (main_->GetDefaultOptions()->LoadFromFile(path, &reloadMessage) == 0 && !reloadMessage.empty()) {
      platform::MessageBox(reloadMessage, platform::MB_OK | platform::MB_ICONERROR);
    }
  }
  return 1;
}

int CDispOptionsPSheetEx::LoadFromFile(const std::string& path) {
  std::string message;
  // A file that is not a display-options file leaves the working copy as it was.
  if (working_->LoadFromFile(path, &message) == 0) {
    platform::MessageBox(message.empty() ? "Cannot load the display options from " + path + "." : message,
                         platform::MB_OK | platform::MB_ICONERROR);
    return 0;
  }
  RefreshPages();
  return 1;
}

void CDispOptionsPSheetEx::OnSave() {
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "opt";
  request.filter = filter_;
  request.fileName = LastUsedOptionsFile();
  request.overwritePrompt = true;
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  // An empty list means that the dialog gave no file, so the last used name is kept too.
  if (paths.empty()) return;
  SetLastUsedOptionsFile(paths.front());
  SaveToFile(paths.front());
}

void CDispOptionsPSheetEx::OnLoad() {
  platform::FileDialogRequest request;
  request.open = true;
  request.defaultExtension = "opt";
  request.filter = filter_;
  request.fileName = LastUsedOptionsFile();
  request.fileMustExist = true;
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  if (paths.empty()) return;
  // Noted before loading, so the next dialog suggests this file even if loading fails.
  SetLastUsedOptionsFile(paths.front());
  LoadFromFile(paths.front());
}

void CDispOptionsPSheetEx::OnSaveAsDefault() { SaveToFile(DefaultOptionsPath()); }

// ---- the USB sheet ----------------------------------------------------------------

CUsbDispOptionsPSheetEx::CUsbDispOptionsPSheetEx(const std::string& caption, CDispOptionsFrameLink* frame,
                                                 CDisplayOptions* target, CDispOptionsMainLink* main, int startPage,
                                                 QWidget* parent)
    : CDispOptionsPSheetEx(caption, frame, target, main, startPage, parent) {
  auto* source = dynamic_cast<CUsbDisplayOptions*>(target);
  working_ = std::make_unique<CUsbDisplayOptions>(source);
  filter_ = "Varnel USB Analyzer Display Options (*.opt)|*.opt|";
  CUsbDisplayOptions* working = Working();
  // The last argument is true without a main window, or if that window has real-time statistics.
  general_ = std::make_unique<CDispOptionsGeneralDlgEx>(working, main != nullptr ? main->GetDefaultOptions() : nullptr,
                                                        main == nullptr || main->HasRealTimeStatistics());
  cfh_ = std::make_unique<CDispOptionsCFHDlg>(working);
  hiding_ = std::make_unique<CDispOptionsHidingDlgEx>(working);
  AddOptionPage(general_.get());
  AddOptionPage(cfh_.get());
  AddOptionPage(hiding_.get());
}

CUsbDisplayOptions* CUsbDispOptionsPSheetEx::Working() const {
  // The cast needs no check because the constructor stores a CUsbDisplayOptions, and later changes
  // copy into that object.
  return static_cast<CUsbDisplayOptions*>(working_.get());
}

void CUsbDispOptionsPSheetEx::OnRestoreFactoryPresets() {
  const CUsbDisplayOptions factory;
  // Copies into the existing object instead of replacing it, since the pages still point to it.
  working_->CopyFrom(factory);
  RefreshPages();
}
