#include "app/CUsbMainFrame.h"
#include "controls/ToolbarImages.h"
#include "decoding/CScriptLevelDecoder.h"
#include "decoding/CUsbClassDecoderModule.h"

#include "generator/CGenerationControl.h"
#include "generator/ui/CGenControls.h"

#include <QCursor>
#include <QMenu>

#include "app/CMainFrame_p.h"
#include "app/CAnalyzerSetupDlg.h"
#include "app/CRecordingMeter.h"
#include "device/CUsbRecording.h"
#include "app/MainFrameServices_p.h"
#include "appservices/AnalyzerAppServices.h"
#include "decoding/CClassDecodingManager.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/CUsbAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"
#include "platform/core/File.h"
#include "device/DeviceIds.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "generator/CGenerationControl.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "search/CUsbSearchOptions.h"
#include "search/dialogs/CFindEventsDlg.h"
#include "search/dialogs/CUsbEndpointSelector.h"
#include "search/dialogs/CUsbFindDlg.h"
#include "search/dialogs/CUsbHideAddrEndpBar.h"
#include "search/dialogs/CUsbHidingCriteriaPage.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbErrorIndex.h"
#include "graphs/usb/CUsbBUGraphBuilders.h"
#include "traceview/CTraceViewServices.h"
#include "traceview/CUsbTraceView.h"
#include "traceview/CTraLevelToolbar.h"
#include "trace/CLevelDescriptor.h"

namespace {

// The hiding panel as the USB graphs' settings page shows it, for the
// display options of a graph.
class UsbGraphHidingPanel : public CGraphHidingPanel {
 public:
  explicit UsbGraphHidingPanel(CAnalyzerDoc* document) : page_(std::make_unique<CUsbHidingCriteriaPage>(document)) {
    page_->onChanged = [this](int) {
      if (onChanged) onChanged();
    };
  }
  QWidget* Create(QWidget* parent) override {
    page_->CreateAsChild(parent);
    return page_.get();
  }
  void Fill(CDisplayOptions& options) override { page_->FillFromOptions(options); }
  void Apply(CDisplayOptions& options) override { page_->ApplyToOptions(options); }

 private:
  std::unique_ptr<CUsbHidingCriteriaPage> page_;
};

}  // namespace

CUsbMainFrame::CUsbMainFrame() {
  AnalyzerAppServices* app = GetAnalyzerApp();
  productType_ = app != nullptr ? app->GetProductType() : 2;
  // The default display options from "default.opt": a missing file leaves
  // the defaults silently, a damaged one says so and leaves them too.
  InitDisplayOptionsClasses();
  defaultDisplayOptions_ = new CUsbDisplayOptions();
  std::string message;
  if (defaultDisplayOptions_->LoadDefault(&message) == 0 && !message.empty()) {
    platform::MessageBox(message, platform::MB_OK | platform::MB_ICONWARNING);
  }
  // The current recording options: "default.rec" from the data folders
  // when there is one; a file that does not read leaves the defaults (a
  // block of a later program says so as it is read).
  auto* options = new CUsbRecOptions;
  options->SetProductType(productType_);
  const std::string defaultRec = CCoreRecOptions::GetDefaultOptionsPath(-1);
  if (platform::FileExists(defaultRec)) LoadRecordingOptionsFile(*options, defaultRec, nullptr);
  SetCurrentRecordingOptions(options);
  // The device object of the product type; it simulates the unit when the
  // Kestralon output collector is switched on.
  const int simulation = platform::Profile::User().GetInt("Misc", "UseKestralonOutputCollector", 0);
  if (productType_ == 3 || productType_ == 4) {
    SetCurrentAnalyzerDevice(new CUsbPcmciaAnalyzerDevice(simulation));
  } else {
    SetCurrentAnalyzerDevice(new CUsbAnalyzerDevice(simulation));
  }
  // The board starts in the 512 MB trace mode and the device emulation mode
  // of the recording options (card-bus units have no emulation), as the
  // Misc page of the options would give them. A board that cannot emulate
  // stays in host emulation: a generator plug-in too old says so itself.
  options->ApplyToBoard();
  // Debug flag bit 7 of the default display options: the unit's register
  // 0x660C takes 0x0303. The plug-in control starts from its reset value.
  if ((defaultDisplayOptions_->DebugFlags & 0x80) != 0) GetCurrentAnalyzerDevice()->SetRegister(0x0303, 0x660C);
  if (CUsbAnalyzerBoard* board = GetAnalyzerBoard()) board->ResetPluginControl();
  InstallAutomaticSetupDialog();
  OnCommandId(kCmdSetupAnalyzer, [this] {
    CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
    if (device == nullptr || (!device->Connect() && !device->CheckAndOfferUpdate())) return;
    CAnalyzerSetupDlg dialog(*device, this, "Analyzer Setup", false, false, false);
    dialog.DoModal();
  });
  InitSearchOptionsClass();
  searchOptions_ = new CUsbSearchOptions;
  decodingManager_ = new CClassDecodingManager;
  SetClassDecodingManager(decodingManager_);
  CreateDecoderRegistry();
  viewServices_ = std::make_unique<MainFrameTraceViewServices>(*this);
  SetTraceViewServices(viewServices_.get());
  childFrameHost_ = std::make_unique<MainFrameChildFrameHost>(*this);
  previousHost_ = SetChildFrameHost(childFrameHost_.get());
  RegisterGoToUpdates();
  RegisterGenerationCommands();
  RegisterRecordingCommands();
  RegisterRealTimeCommands();
  RegisterImportCommands();
  // The "&More..." entries of the go-to menus open the one-page "Find...".
  CUsbTraceView::SetMoreDialogHandler([](CUsbTraceView& view, CUsbTraceView::MoreDialog kind, int level,
                                         CSearchOptions& options) {
    const auto pageKind = kind == CUsbTraceView::MoreDialog::kDataLength ? MoreSearchPage::kDataLength
                          : kind == CUsbTraceView::MoreDialog::kAddrEndp ? MoreSearchPage::kAddrEndp
                                                                          : MoreSearchPage::kSplit;
    std::string name;
    std::unique_ptr<CSearchCriteriaDlg> page = CreateMoreSearchPage(pageKind, level, name);
    CFindEventsDlg dialog(&view, SearchEventItem{name, static_cast<std::uint32_t>(level), page.get()}, &view, options);
    return dialog.DoModal() == platform::IDOK;
  });
  // Search > "&Find..." opens the levels "Find..." dialog.
  CUsbTraceView::SetFindDialogHandler([](CUsbTraceView& view, CSearchOptions& options) {
    CUsbFindDlg dialog("Find...", &view, &view, options);
    return dialog.DoModal() == platform::IDOK;
  });
  CUsbTraceView::SetHideDevicesHandler([](CUsbTraceView& view) {
    auto* frame = dynamic_cast<CUsbMainFrame*>(view.window());
    ShowHideDevicesPopup(view, frame != nullptr ? frame->GetHideDevicesAnchor() : QCursor::pos());
  });
  // "Compare Endpoint Data" picks its endpoints on the address/endpoint page.
  CUsbTraceView::SetEndpointSelectorFactory([](CUsbTraceView& view, int level) -> std::unique_ptr<CEndpointSelector> {
    return std::make_unique<CUsbEndpointSelector>(view, GetTraceViewServices().GetSearchOptions(), level);
  });
  // The Level Hiding page shows the USB hiding panel for the active trace.
  SetHidingPanelFactory([this]() -> std::unique_ptr<CHidingCriteriaPage> {
    return std::make_unique<CUsbHidingCriteriaPage>(dynamic_cast<CAnalyzerDoc*>(GetActiveAnalyzerDoc()));
  });
  // The same panel is the settings page of the bus utilisation graphs.
  SetGraphHidingPanelFactory([this]() -> std::unique_ptr<CGraphHidingPanel> {
    return std::make_unique<UsbGraphHidingPanel>(dynamic_cast<CAnalyzerDoc*>(GetActiveAnalyzerDoc()));
  });
  OnCommandId(kGeneratorToolBarId, [this] {
    if (generatorBar_ != nullptr) generatorBar_->setVisible(generatorBar_->isHidden());
  });
  OnUpdateId(kGeneratorToolBarId, [this](platform::CmdUI& ui) {
    ui.Enable(generatorBar_ != nullptr);
    ui.SetCheck(generatorBar_ != nullptr && !generatorBar_->isHidden() ? 1 : 0);
  });
}

CUsbMainFrame::~CUsbMainFrame() {
  // The program's picture strip keeps the generator button as drawn: the
  // next frame makes its traffic-light copies from it.
  ShowTrafficLight(gen::kGenIdle);
  if (decoderRegistry_) SetScriptLevelModuleFinder(nullptr);
  ShutDownStatistics();
  ShutDownRecording();
  if (&GetTraceViewServices() == viewServices_.get()) SetTraceViewServices(nullptr);
  if (&GetChildFrameHost() == childFrameHost_.get()) SetChildFrameHost(previousHost_);
  CUsbTraceView::SetMoreDialogHandler(nullptr);
  CUsbTraceView::SetFindDialogHandler(nullptr);
  SetHidingPanelFactory(nullptr);
  SetGraphHidingPanelFactory(nullptr);
  CUsbTraceView::SetHideDevicesHandler(nullptr);
  CUsbTraceView::SetEndpointSelectorFactory(nullptr);
}

void CUsbMainFrame::SetDefaultDisplayOptions(const CUsbDisplayOptions& options) {
  if (defaultDisplayOptions_ != nullptr) defaultDisplayOptions_->CopyFrom(options);
}

void CUsbMainFrame::ShowLevelTree(bool floating) {
  CommandToolBar* bar = levelBar_;
  if (bar == nullptr) return;
  // The tree is an action of its own on the bar (reloading the bar's
  // buttons deletes it with them).
  constexpr char kTreeName[] = "levelTree";
  for (QAction* action : bar->actions()) {
    if (action->objectName() != kTreeName) continue;
    bar->removeAction(action);
    action->deleteLater();
  }
  std::vector<std::pair<int, QAction*>> levels;
  for (std::uint32_t command : bar->Commands()) {
    if (command < kCmdFirstLevel || command >= kCmdLastLevel) continue;
    QAction* row = bar->ButtonAction(command);
    if (row == nullptr) continue;
    row->setVisible(!floating);
    if (!floating) continue;
    // A hidden action is a disabled one: the tree's buttons have actions
    // of their own for the same command, which the update pass enables and
    // checks as it does the row's; picture and tip follow the row's (the
    // blinker and the decoding scripts change those).
    QAction* own = CreateCommandAction(command, "", bar);
    auto follow = [own, row] {
      own->setIcon(row->icon());
      own->setText(row->text());
      own->setToolTip(row->toolTip());
      own->setStatusTip(row->statusTip());
    };
    follow();
    connect(row, &QAction::changed, own, follow);
    ApplyCommandState(own);
    levels.emplace_back(static_cast<int>(command - kCmdFirstLevel), own);
  }
  if (!floating) return;
  const QSize button = bar->iconSize() + QSize(7, 7);
  auto* panel = new CTraLevelTreePanel(GetActiveLevelDescriptor(), levels, button, bar);
  for (const auto& entry : levels) entry.second->setParent(panel);
  bar->addWidget(panel)->setObjectName(kTreeName);
}

bool CUsbMainFrame::CreateToolBars() {
  levelBar_ = new CommandToolBar(this, kLevelToolBarId, "View Level");
  connect(levelBar_, &QToolBar::topLevelChanged, this, [this](bool floating) { ShowLevelTree(floating); });
  generatorBar_ = new CommandToolBar(this, kGeneratorToolBarId, "Generator");
  if (!levelBar_->LoadToolBar(237) || !generatorBar_->LoadToolBar(238)) return false;
  return CMainFrame::CreateToolBars();
}

void CUsbMainFrame::AddToolBarImages() {
  CMainFrame::AddToolBarImages();
  AddToolbarResourceImages(237);
  AddToolbarResourceImages(238);
  AddToolbarResourceImages(14903);
  // The pictures of the quick hiding buttons that the Frequently Used bar
  // may take.
  AddToolbarResourceImages(14902);
}

QPoint CUsbMainFrame::GetHideDevicesAnchor() const {
  QAction* action = frequentlyUsedBar_ != nullptr ? frequentlyUsedBar_->ButtonAction(kCmdHideDevices) : nullptr;
  QWidget* button = action != nullptr ? frequentlyUsedBar_->widgetForAction(action) : nullptr;
  if (button == nullptr || !button->isVisible()) return QCursor::pos();
  return button->mapToGlobal(QPoint(0, button->height()));
}

void CUsbMainFrame::AdjustToolBars() {
  CMainFrame::AdjustToolBars();
  // 1. The quick hiding buttons of resource 14902 (all but its last, the
  // plug-in alternate of "Hide SOF's") that the Frequently Used bar lacks,
  // at their resource position + 3.
  bool inserted = false;
  if (const ToolbarResource* quick = FindToolbarResource(14902); quick != nullptr && frequentlyUsedBar_ != nullptr) {
    for (std::size_t i = 0; i + 1 < quick->buttons.size(); ++i) {
      const ToolbarButton& b = quick->buttons[i];
      const bool present = frequentlyUsedBar_->HasButton(b.command) ||
                           (b.command == kCmdHideSofs && frequentlyUsedBar_->HasButton(kCmdHideEmptyFrameSofs));
      if (present) continue;
      frequentlyUsedBar_->InsertButton(static_cast<int>(i) + 3, b);
      inserted = true;
    }
  }
  // 2. The card-bus variants (board kinds 3 and 4): the buttons of resource
  // 11316 that the Standard bar lacks, right after the Stop button.
  const CUsbAnalyzerBoard* board = GetAnalyzerBoard();
  const int kind = board != nullptr ? board->GetBoardKind() : 2;
  if ((kind == 3 || kind == 4) && standardBar_ != nullptr) {
    if (const ToolbarResource* cardBus = FindToolbarResource(11316)) {
      int at = standardBar_->CommandToIndex(kCmdRecordStop);
      for (const ToolbarButton& b : cardBus->buttons) {
        if (standardBar_->HasButton(b.command)) continue;
        if (at < 0) {
          standardBar_->InsertButton(standardBar_->GetCount(), b);
        } else {
          standardBar_->InsertButton(++at, b);
        }
      }
    }
  }
  // 3. A separator before them; "Hide Unassociated Traffic" leaves the bar
  // unless it comes first.
  if (inserted) {
    frequentlyUsedBar_->InsertButton(3, ToolbarButton{0, nullptr, nullptr});
    if (frequentlyUsedBar_->CommandToIndex(kCmdHideUnassociated) > 0) frequentlyUsedBar_->RemoveButton(kCmdHideUnassociated);
  }
  // 4. The generator's mode buttons: 9012, 33096, 33095, 9013.
  if (generatorBar_ != nullptr && !generatorBar_->HasButton(kCmdBitstreamMode)) {
    if (const ToolbarResource* modes = FindToolbarResource(14903)) {
      for (const ToolbarButton& b : modes->buttons) {
        if (b.command == kCmdFrameAwareMode && !generatorBar_->HasButton(kCmdFrameAwareMode)) generatorBar_->InsertButton(1, b);
      }
      for (const ToolbarButton& b : modes->buttons) {
        if (b.command == kCmdBitstreamMode && generatorBar_->HasButton(kCmdGenerateStartStop)) generatorBar_->InsertButton(1, b);
      }
    }
  }
  // The repeat count, after the repeat mode button.
  if (generatorBar_ != nullptr && generatorBar_->findChild<CRepeatComboButton*>() == nullptr) {
    auto* combo = new CRepeatComboButton(generatorBar_);
    combo->setMinimumContentsLength(11);
    combo->SetRepeatSetter([this](int count) { SetRepeatCount(count); });
    generatorBar_->addWidget(combo);
  }
}

void CUsbMainFrame::AddToolbarMenuItems(QMenu* menu) {
  const QList<QAction*> items = menu->actions();
  QAction* generator = CreateCommandAction(kGeneratorToolBarId, "&Generator", menu);
  if (items.size() > 3) {
    menu->insertAction(items[3], generator);
  } else {
    menu->addAction(generator);
  }
}

void CUsbMainFrame::MakeMergedFileName(const std::string& name, std::string& out) {
  const std::size_t dot = name.rfind('.');
  out = (dot == std::string::npos ? name : name.substr(0, dot)) + "_merged.usb";
}

int CUsbMainFrame::GetActionSetCode() const { return productType_ == 3 || productType_ == 4 ? 3 : 15; }
