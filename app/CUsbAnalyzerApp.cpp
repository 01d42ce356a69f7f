#include "app/CUsbAnalyzerApp.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include "app/CProgramAutomationHost.h"
#include "automation/CAutomationServer.h"
#include "automation/ServiceRegistration.h"

#include <filesystem>

#include "app/CAboutDlgDyn.h"
#include "app/CMainFrame.h"
#include "app/CTaskProgressDlg.h"
#include "app/CUsbMainFrame.h"
#include "app/CZedaFancyStyle.h"
#include "decoding/CUsbLevelDescriptor.h"
#include "device/CUsbAnalyzerDevice.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/CommandIds.h"
#include "documents/CUsbTraceFile.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenSaveAsDialog.h"
#include "device/CUsbRecOptions.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"
#include "platform/core/Version.h"
#include "platform/core/VirtualMemory.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/RecentFileList.h"
#include "platform/ui/SingleInstance.h"
#include "platform/ui/View.h"
#include "trace/LargeBlock.h"
#include "traceview/CTraceView.h"
#include "traceview/CUsbChildFrame.h"
#include "packetkinds/CFieldNameTable.h"
#include "packetkinds/CPacketKind.h"
#include "packetkinds/UsbFieldNameData.h"
#include "documents/CReportCellEvents.h"
#include "reports/CTraceReportFrame.h"

namespace {

// The recent-file list's length until the end of start-up ("Misc" "MRUSize").
constexpr int kDefaultRecentFileCount = 6;

// Document string resources of the two templates.
const char kTraceStrings[] =
    "\nUSBVantix\nUSBVantix  \nVarnel USB Trace Files (*.usb)\n.usb\nUSBVantix.TraceDocument\nVarnel USB trace file";
const char kGeneratorStrings[] =
    "\nUSBVantix\nUSBVantix  \nVarnel USB Generator Files (*.utg)\n.utg\nUSBVantix.GenDocument\nVarnel USB "
    "generation file";

// The generator document with what the application asks of its documents.
class UsbGenDocument : public CUsbGenDocument, public AnalyzerDocumentFacts {
 public:
  bool UsesGenericLevels() const override { return false; }
  bool WasRecordedWithDataTruncation() const override { return false; }
};

// The template of generator scripts: a script without a file yet (Save of
// a new script) is saved through the generator's own Save As, which can
// take the included files along.
class GeneratorDocTemplate : public platform::DocTemplate {
 public:
  using platform::DocTemplate::DocTemplate;
  bool SaveDocumentAs(platform::Document* doc) override {
    auto* generator = dynamic_cast<CUsbGenDocument*>(doc);
    return generator != nullptr ? RunGeneratorSaveAs(*generator) : platform::DocTemplate::SaveDocumentAs(doc);
  }
};

// The USB trace document with what the application asks of its documents.
class UsbTraceDocument : public CUsbTraceFile, public AnalyzerDocumentFacts {
 public:
  bool UsesGenericLevels() const override { return false; }
  bool WasRecordedWithDataTruncation() const override {
    return const_cast<UsbTraceDocument*>(this)->IsRecordedWithDataTruncation();
  }
};

}  // namespace

CUsbAnalyzerApp::CUsbAnalyzerApp() : previousServices_(GetAnalyzerApp()) {
  SetAppName("USBVantix");
  SetAnalyzerApp(this);
  InstallTaskProgressWindows();
}

CUsbAnalyzerApp::~CUsbAnalyzerApp() {
  // Documents still open (an automation run, a program told to quit) close
  // while the main window that their jobs report to still exists.
  CloseAllDocuments(true);
  UninstallTaskProgressWindows();
  RemoveMessageBoxFilter();
  delete MainWnd();
  SetMainWnd(nullptr);
  if (GetAnalyzerApp() == this) SetAnalyzerApp(previousServices_);
}

void CUsbAnalyzerApp::SetUpProduct(int productType) {
  ParseCommandLine(commandLine_);
  programTitle_ = "USB Protocol Analyzer";
  productType_ = productType;
  sharedBlockName_ = "ZEDAUSBVantixSharedFile";
  usbLevels_ = std::make_unique<CUsbLevelDescriptor>();
  ApplyUsbLevelValues(*usbLevels_);
  SetActiveLevelDescriptor(usbLevels_.get());
  SelectRequiredFirmwareVersion();
  SelectRequiredEngineVersion();
  programVersion_ = platform::kProgramVersion;
  programBuild_ = platform::kProgramBuild;
}

ProductFacts CUsbAnalyzerApp::Facts() const {
  ProductFacts f;
  f.productType = productType_;
  if (CAnalyzerDevice* device = GetCurrentAnalyzerDevice()) {
    f.highSpeedPlatform = device->IsSecondFamily();
    CUsbAnalyzerBoard* board = device->GetBoard();
    f.boardHighSpeed = board != nullptr && board->GetHighSpeedCapability();
    if (device->IsConnected() && board != nullptr && board->GetBoardKind() == 1) {
      f.boardId = static_cast<std::uint8_t>(board->GetGeneratorVersion());
    }
    f.serialNumber = static_cast<std::uint16_t>(device->GetSerialNumber());
  }
  return f;
}

void CUsbAnalyzerApp::SelectRequiredFirmwareVersion() {
  requiredFirmwareVersion_ = product::RequiredFirmwareVersion(productType_);
}

void CUsbAnalyzerApp::SelectRequiredEngineVersion() {
  requiredEngineVersion_ = product::RequiredEngineVersion(productType_, Facts().boardId);
}

void CUsbAnalyzerApp::SelectEngineVersionForBoard(std::uint8_t boardId) {
  requiredEngineVersion_ = product::EngineVersionForBoard(boardId);
}

bool CUsbAnalyzerApp::GetSerialNumber(std::uint16_t& out) const {
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  if (device == nullptr) return false;
  const bool connected = device->Connect();
  const int code = device->GetDiscoveryCode();
  const bool usable = connected || code == 103 || code == 104 || code == 150 ||
                      (code == 151 && device->CheckAndOfferUpdate());
  if (!usable || !device->IsConnected()) return false;
  out = static_cast<std::uint16_t>(device->GetSerialNumber());
  return true;
}

std::uint16_t CUsbAnalyzerApp::GetDeviceId() const {
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  return device != nullptr ? device->GetProductId() : 0;
}

CUsbRecOptions* CUsbAnalyzerApp::CreateRecordingOptions() {
  auto* options = new CUsbRecOptions;
  options->SetProductType(productType_);
  return options;
}

CErrorIndex* CUsbAnalyzerApp::CreateErrorIndex() { return new CUsbErrorIndex; }

bool CUsbAnalyzerApp::GetTraceFileFilter(std::string& name, std::string& extension) const {
  for (platform::DocTemplate* t : DocTemplates()) {
    std::string filter;
    if (t->GetDocString(filter, platform::DocTemplate::filterName) && filter.find("Trace File") != std::string::npos) {
      name = filter;
      t->GetDocString(extension, platform::DocTemplate::filterExt);
      return true;
    }
  }
  return false;
}

LevelMask CUsbAnalyzerApp::ValidateRequestedLevels(LevelMask levels, platform::Document* document) {
  auto* facts = dynamic_cast<AnalyzerDocumentFacts*>(document);
  return admission_.Validate(levels, document != nullptr, facts != nullptr && facts->WasRecordedWithDataTruncation());
}

bool CUsbAnalyzerApp::IsAutomationCallActive() const {
  CMainFrame* frame = GetMainFrame();
  return frame != nullptr && frame->automationCallActive;
}

void CUsbAnalyzerApp::SelectWorkingDirectory(const std::string& helpFile) {
  const std::string programFolder = GetProgramDirectory();
  std::error_code ec;
  if (std::filesystem::exists(programFolder + helpFile, ec)) {
    workingFolder_ = programFolder;
    return;
  }
  const std::filesystem::path parent = std::filesystem::path(programFolder).parent_path().parent_path();
  if (!parent.empty() && std::filesystem::exists(parent / helpFile, ec)) workingFolder_ = parent.string() + "/";
}

void CUsbAnalyzerApp::CreateDocumentTemplates() {
  // Trace files open in the USB child frame with its own copy of the main
  // frame's default display options.
  const auto traceFrame = [this]() -> platform::MdiChildWnd* {
    CMainFrame* main = GetMainFrame();
    return new CUsbChildFrame(main != nullptr ? main->GetDefaultDisplayOptions() : nullptr);
  };
  traceTemplate_ =
      new platform::DocTemplate(210, kTraceStrings, {[] { return new UsbTraceDocument; }, traceFrame, {}});
  AddDocTemplate(traceTemplate_);
  if (product::HasGeneratorTemplate(productType_)) {
    // Generator scripts show their rows in the same trace frame.
    AddDocTemplate(
        new GeneratorDocTemplate(211, kGeneratorStrings, {[] { return new UsbGenDocument; }, traceFrame, {}}));
  }
}

CMainFrame* CUsbAnalyzerApp::CreateMainFrame() { return new CUsbMainFrame; }

int CUsbAnalyzerApp::RunShellCommand(CShellCommandLineInfo& info) {
  const bool embedded = info.runEmbedded;
  if (info.shellCommand == platform::CommandLineInfo::AppUnregister) {
    info.runEmbedded = true;
    UnregisterAutomationServer();
  }
  if (ProcessShellCommand(info)) {
    return info.mode == CShellCommandLineInfo::kRegister || info.mode == CShellCommandLineInfo::kRemoteAccess ? 0 : 1;
  }
  info.runEmbedded = embedded;
  return 0;
}

bool CUsbAnalyzerApp::InitInstance() {
  // The window's heap grown ahead: its allocations while a trace's jobs
  // run need no change of the memory map, which waits for the jobs' page
  // requests.
  platform::KeepMainHeapAhead();
  InstallMessageBoxFilter();
  // Product set-up; the names of the USB cells' fields and the packet
  // kinds' field layouts.
  SetUpEdition();
  SetFieldNameTable(&UsbFieldNameTable());
  InstallPacketKindFieldDeclarer();

  // Core initialisation.
  platform::CommandLineInfo plain;
  ParseCommandLine(plain);
  startedForAutomation_ = plain.runEmbedded || plain.runAutomated;
  userControl_ = !startedForAutomation_;
  if (!startedForAutomation_ && CheckSingleInstance(sharedBlockName_, true) == 0) {
    // The running program was brought forward. A command-line action
    // (registration, remote access) was not carried out: that is no success.
    CShellCommandLineInfo action;
    ParseCommandLine(action);
    if (HandedOverToRunningInstance() &&
        (action.mode == CShellCommandLineInfo::kRegister || action.mode == CShellCommandLineInfo::kRemoteAccess ||
         action.shellCommand == platform::CommandLineInfo::AppUnregister)) {
      std::fprintf(stderr, "%s is running: close it, then run this command again.\n", AppName().c_str());
      exitStatus_ = 4;
    }
    return false;
  }
  platform::InitProgram(AppName());  // settings under "ZEDA" and the program's name
  registryBase_ = startup::RegistryBase(programVersion_, programBuild_);
  // A size the list cannot have is a damaged setting: the default serves.
  recentFileCount_ = platform::Profile::User().GetInt("Misc", "MRUSize", kDefaultRecentFileCount);
  if (recentFileCount_ < 0 || recentFileCount_ > platform::RecentFileList::kMaxSize)
    recentFileCount_ = kDefaultRecentFileCount;
  LoadStdProfileSettings(recentFileCount_);
  // The display options' master view flags and the application's checks.
  InstallDisplayOptionsServices();

  // The working folder by the product's help file.
  SelectWorkingDirectory(product::HelpFileName(productType_));

  // The reports of trace windows and their navigation mode.
  InstallTraceReports();

  // Document templates.
  CreateDocumentTemplates();

  // The shell command line and the file types.
  CShellCommandLineInfo shell;
  ParseCommandLine(shell);
  const bool automationStart = shell.runEmbedded || shell.runAutomated;
  if (!automationStart && shell.shellCommand != platform::CommandLineInfo::FileDDE &&
      shell.shellCommand != platform::CommandLineInfo::AppUnregister) {
    multiAnalyzer_ = shell.mode == CShellCommandLineInfo::kMultiAnalyzer;
    if (shell.mode != CShellCommandLineInfo::kRegister) RegisterFileTypes();
  }

  // The automation server.
  registerOnly_ = shell.mode == CShellCommandLineInfo::kRegister || shell.mode == CShellCommandLineInfo::kRemoteAccess ||
                  shell.shellCommand == platform::CommandLineInfo::AppUnregister;
  unregistering_ = shell.shellCommand == platform::CommandLineInfo::AppUnregister;
  automationRegistered_ = RegisterAutomationServer();
  if (shell.mode == CShellCommandLineInfo::kRemoteAccess && !automationStart) ConfigureRemoteAccess();

  // The shell command.
  if (RunShellCommand(shell) == 0) return false;

  // 8-10. The main frame, drawn in the program's own style.
  InstallProgramStyle();
  CMainFrame* frame = CreateMainFrame();
  if (!frame->LoadFrame(productType_, multiAnalyzer_)) {
    delete frame;
    return false;
  }
  SetMainWnd(frame);
  PublishMainWindow();

  // Settings and the version check.
  if (!LoadSettings(shell)) return false;

  // The trace windows' fonts, loaded once the window is up: the first
  // trace that opens (a client's OpenFile among them) does not load them
  // while its jobs start.
  QTimer::singleShot(0, frame, [this] {
    if (CMainFrame* main = GetMainFrame()) traceViewFonts_ = CTraceView::LoadFonts(main->GetDefaultDisplayOptions());
  });

  // Show the window and open the named trace.
  if (!automationStart) {
    // Where the window was left; maximised at the first start.
    if (frame->HasStoredPlacement()) {
      frame->show();
    } else {
      frame->showMaximized();
    }
    // Find the unit and offer to update it when its images are not the
    // ones this program needs.
    if (CAnalyzerDevice* device = GetCurrentAnalyzerDevice()) {
      device->Connect();
      device->CheckAndOfferUpdate();
    }
    if (!commandLine_.usbFileName.empty()) OpenDocumentFile(commandLine_.usbFileName);
    SetRecentFileCount(10);
  }
  return true;
}

bool CUsbAnalyzerApp::LoadSettings(const CShellCommandLineInfo& shell) {
  platform::Profile& profile = platform::Profile::User();
  lastUsed_.Load(profile);
  misc_.noBlinkView = profile.GetInt("Misc", "NoBlinkView", 1);
  misc_.debug = profile.GetInt("Misc", "Debug", 0);
  misc_.recRulesLog = profile.GetInt("Misc", "RecRulesLog", 0);
  misc_.controlPacketIterator = profile.GetInt("Misc", "ControlPacketIterator", 0);
  misc_.bunchOfPacketsBufSizeBusUnits = profile.GetInt("Misc", "BunchOfPacketsBufSizeBusUnits", 200000);
  misc_.zeroTimeStampWhenSavePortion = profile.GetInt("Misc", "ZeroTimeStampWhenSavePortion", 0);
  misc_.analyzerCommandSimulation = profile.GetInt("Misc", "AnalyzerCommandSimulation", 0);
  misc_.analyzerCommandLogging = profile.GetInt("Misc", "AnalyzerCommandLogging", 0);
  navigatorMode_ = static_cast<std::uint32_t>(profile.GetInt("Report", "NavMode", 2));
  // The report finders' mode for hidden items follows the stored value.
  SetReportNavMode(static_cast<int>(navigatorMode_));
  startNavMode_ = GetReportNavMode();
  // The record store's diagnostic memory map ("Misc" "MemMap").
  InitMemoryMapTrace();

  const std::string conflict = startup::VersionConflict(ReadVersionResource(), programVersion_, programBuild_);
  if (!conflict.empty()) {
    platform::MessageBox(conflict);
    if (IsVersionConflictFatal()) return false;
  }

  // Only the edition with real-time statistics shows their bar again.
  if (CMainFrame* frame = productType_ == 2 ? GetMainFrame() : nullptr) {
    if (profile.GetInt(frame->RealTimeStatisticsSection(), "Visible", 0) != 0) {
      frame->Post(platform::WM_COMMAND, kCmdRealTimeStatistics);
    }
  }
  return true;
}

std::optional<startup::FileVersion> CUsbAnalyzerApp::ReadVersionResource() const {
  // The version resource of the program file is generated with the
  // program's version: major.minor.build reads as major.minor.0.build.
  return startup::FileVersion{platform::kFileVersionMajor, platform::kFileVersionMinor, platform::kFileVersionBuild};
}

void CUsbAnalyzerApp::WriteSettings() {
  platform::Profile& profile = platform::Profile::User();
  lastUsed_.Save(profile);
  profile.WriteInt("Misc", "MRUSize", recentFileCount_);
  // A mode chosen in a report this run is the one stored.
  if (GetReportNavMode() != startNavMode_) navigatorMode_ = static_cast<std::uint32_t>(GetReportNavMode());
  profile.WriteInt("Report", "NavMode", static_cast<int>(navigatorMode_));
  SaveStdProfileSettings();
  profile.Flush();
}

int CUsbAnalyzerApp::ExitInstance() {
  // Waiting clients hear that the program goes; nobody calls in any more.
  automationServer_.reset();
  automationHost_.reset();
  if (instanceOwner_) WriteSettings();
  ClearPublishedWindow();
  instance_.reset();
  instanceOwner_ = false;
  const int status = CAnalyzerApp::ExitInstance();
  return exitStatus_ != 0 ? exitStatus_ : status;
}

void CUsbAnalyzerApp::GetDeviceConfigurationText(CAboutDlgDyn& dialog) const {
  AboutFacts facts;
  facts.pageName = GetAboutPageName();
  facts.appName = AppName();
  facts.programTitle = GetProgramTitle();
  facts.programVersion = GetProgramVersion();
  facts.programBuild = GetProgramBuild();
  facts.productText = GetProductString();
  facts.multiAnalyzer = IsMultiAnalyzer();
  if (CAnalyzerDevice* device = GetCurrentAnalyzerDevice()) {
    facts.hasDevice = true;
    // A unit is open when one answered: connected, or found by the last
    // discovery (with whatever result). The device path is always built,
    // unit or not.
    facts.unitOpen = device->IsConnected() || device->IsSimulation() ||
                     device->GetDiscoveryCode() != QMX_NO_DEVICE_FOUND;
    facts.connects = device->IsConnected();
    facts.lastDiscovery = device->GetDiscoveryCode();
    facts.firmwareLabel = device->GetFirmwareLabel();
    facts.firmwareVersion = device->GetActualFirmwareVersion();
    facts.engineVersion = device->GetActualEngineVersion();
    facts.requiredFirmware = static_cast<std::uint16_t>(device->GetFirmwareVersion());
    facts.requiredEngine = static_cast<std::uint16_t>(device->GetEngineVersion());
    if (device->GetRomVersion() != 0) {
      facts.romLabel = device->GetRomLabel();
      facts.romVersion = static_cast<std::uint16_t>(device->GetRomVersion());
    }
    facts.engineVariant = static_cast<std::uint16_t>(device->GetEngineKind() & 0xFFFF);
    facts.variantText = [device](int kind) { return device->GetEngineName(kind, true); };
    facts.serialNumber = static_cast<std::uint16_t>(device->GetSerialNumber());
    facts.slotWords[0] = device->GetSlotAId();
    facts.slotWords[1] = device->GetSlotBId();
    facts.partNumberName = [device](std::uint16_t word) { return device->GetBoardName(word); };
  }
  FillAboutTexts(facts, dialog.texts);
}

std::string CUsbAnalyzerApp::ProgramIdentifierBusName() const {
  // The version-independent program identifier ("ZEDA.UsbVantix"; edition
  // B and its card-bus variants "ZEDA.UsbQuorbel"); the versioned one
  // ("ZEDA.UsbVantix.1") is no bus name, as a name's part may not start
  // with a digit. Empty where it is the service name itself.
  const std::string name = automation::BusName(product::AutomationAppName(GetProductType()));
  return name == automation::BusName(AppName()) ? std::string() : name;
}

bool CUsbAnalyzerApp::RegisterAutomationServer() {
  const std::string busName = automation::BusName(AppName());
  const std::string identifier = ProgramIdentifierBusName();
  std::string error;
  bool registered = true;
  if (!unregistering_) {
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    registered = automation::WriteServiceFile(busName, program, &error, AutomationStartSwitches());
    // The program identifier starts the program as it is, without the
    // switches of a card-bus variant, as the class's registration does.
    if (registered && !identifier.empty()) registered = automation::WriteServiceFile(identifier, program, &error);
    if (!registered) {
      std::fprintf(stderr, "%s\n", error.c_str());
      if (registerOnly_) exitStatus_ = 1;
    }
  }
  if (registerOnly_) return registered;
  // Serve automation clients on the session bus (none when there is no bus).
  automationHost_ = std::make_unique<CProgramAutomationHost>(*this);
  automationServer_ = std::make_unique<CAutomationServer>(*automationHost_, QDBusConnection::sessionBus());
  automationServer_->SetCallerPolicy(CallerPolicy::FromSettings());
  if (!automationServer_->Start(QString::fromStdString(busName), &error)) {
    if (startedForAutomation_) std::fprintf(stderr, "%s\n", error.c_str());
    automationServer_.reset();
    automationHost_.reset();
    return false;
  }
  // Another program of the edition may hold the identifier already (a
  // card-bus variant beside edition B): then this one answers its own name.
  if (!identifier.empty() && !automationServer_->AddServiceName(QString::fromStdString(identifier), &error) &&
      startedForAutomation_) {
    std::fprintf(stderr, "%s\n", error.c_str());
  }
  return registered;
}

void CUsbAnalyzerApp::UnregisterAutomationServer() {
  if (!automation::RemoveServiceFile(automation::BusName(AppName()))) exitStatus_ = 1;
  const std::string identifier = ProgramIdentifierBusName();
  if (!identifier.empty() && !automation::RemoveServiceFile(identifier)) exitStatus_ = 1;
}

bool CUsbAnalyzerApp::ConfigureRemoteAccess() {
  std::string message;
  const bool enabled = automation::EnableRemoteAccess(message);
  std::fprintf(enabled ? stdout : stderr, "%s\n", message.c_str());
  if (!enabled || !automationRegistered_) exitStatus_ = enabled ? 3 : 2;
  return enabled;
}
