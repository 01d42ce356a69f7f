/*
 * Runs the recording-options editing pass and the file work behind the sheet's three extra
 * buttons. The host fills one working copy, builds pages and a sheet that refer to it, and runs
 * the sheet modally in a loop. Saving first walks the pages so that their controls reach the
 * working copy, then writes it out. Loading replaces the object inside the working copy, raises a
 * reload flag and closes the sheet, whereupon the host builds fresh pages on the new object.
 * Because the object can be swapped, code here reaches it through the working copy and keeps no
 * pointer to it across a load.
 */
#include "device/dialogs/CCoreRecOptsSheet.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include <QTimer>

#include "appservices/AnalyzerAppServices.h"
#include "device/CAnalyzerDevice.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/CUsbRecOptions.h"
#include "device/dialogs/CCoreRecOptsGeneralPage.h"
#include "device/dialogs/CRecOptionsActionsPage.h"
#include "device/dialogs/CUsbRecOptionsEvents.h"
#include "device/dialogs/CUsbRecOptionsExtras.h"
#include "documents/CTraceFile.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/QtSupport.h"
#include "trace/WindowMessageIds.h"

const char CCoreRecOptsSheet::kLoadFailedText[] = "Failed to load recording options.  Factory defaults will be used.";

namespace {

// The application's product-specific options come first. Without an application, or when it makes
// none, a plain object set to the current product type stands in, so callers need no null check.
// The returned pointer owns the object.
std::unique_ptr<CUsbRecOptions> FactoryDefaults() {
  if (AnalyzerAppServices* app = GetAnalyzerApp()) {
    if (CUsbRecOptions* made = app->CreateRecordingOptions()) return std::unique_ptr<CUsbRecOptions>(made);
  }
  auto options = std::make_unique<CUsbRecOptions>();
  options->SetProductType(RecOptionsProductType());
  return options;
}

std::string LastUsed() {
  AnalyzerAppServices* app = GetAnalyzerApp();
  return app ? app->GetLastUsedEntity(CCoreRecOptsSheet::kLastUsedKey) : std::string();
}

void SetLastUsed(const std::string& path) {
  if (AnalyzerAppServices* app = GetAnalyzerApp()) app->SetLastUsedEntity(CCoreRecOptsSheet::kLastUsedKey, path);
}

// The trace documents' filter name and extension ("" when there is none).
void TraceFileFilter(std::string& name, std::string& extension) {
  // Both strings stay as the caller passed them when no template matches, so callers start with
  // empty ones. The first template whose filter name contains "Trace File" wins.
  platform::Application* app = platform::Application::Current();
  if (app == nullptr) return;
  for (platform::DocTemplate* t : app->DocTemplates()) {
    std::string filter, ext;
    if (t->GetDocString(filter, platform::DocTemplate::filterName) &&
        filter.find("Trace File") != std::string::npos && t->GetDocString(ext, platform::DocTemplate::filterExt)) {
      name = filter;
      extension = ext;
      return;
    }
  }
}

// Works on the last path component, so a dot in a folder name does not count. "a.b.rec" gives
// "rec", without the dot and with its case unchanged; a name without a dot gives "".
std::string ExtensionOf(const std::string& path) {
  const std::string leaf = std::filesystem::path(path).filename().string();
  const auto dot = leaf.rfind('.');
  return dot == std::string::npos ? std::string() : leaf.substr(dot + 1);
}

// Reads a ".rec" file into options; false when it holds no readable options.
// A file that cannot be opened raises the file exception.
bool ReadRecFile(const std::string& path, CCoreRecOptions& options) {
  // Writers are shut out while the file is read in blocks of up to 4096 bytes; a read of 0 bytes
  // marks the end. The options parse the whole content in one go.
  platform::File file(path, platform::File::modeRead | platform::File::shareDenyWrite);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  for (;;) {
    const std::uint32_t n = file.Read(chunk, sizeof chunk);
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return options.LoadFromMemory(bytes.data(), bytes.size());
}

void ShowFileError(const platform::FileException& e) {
  platform::MessageBox(e.what(), platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace

CCoreRecOptsSheet::CCoreRecOptsSheet(const std::string& caption, RecOptionsWorkingCopy& working, QWidget* parent,
                                     int startPage)
    : platform::PropertySheet(caption, parent, startPage), working_(working) {
  // While the sheet runs modally the pages' controls update their command
  // state in the idle passes.
  OnMessage(kMsgKickIdle, [this](platform::WPARAM, platform::LPARAM) {
    // The modal loop has no idle pass of its own here, so the timer below sends the kick that this
    // handler spreads to the pages' controls.
    SendToDescendants(kMsgIdleUpdateCmdUI, 1, 0);
    return 0;
  });
  // The idle pass of the modal loop: a kick while the sheet is shown.
  auto* idle = new QTimer(this);
  idle->setInterval(kIdleKickMs);
  connect(idle, &QTimer::timeout, this, [this] {
    if (isVisible()) Send(kMsgKickIdle, 0, 0);
  });
  // The timer is a child of the sheet and ends with it. It ticks from construction on, but the
  // visibility test holds the kicks back until the sheet is shown.
  idle->start();
}

bool CCoreRecOptsSheet::OnInitDialog() {
  platform::PropertySheet::OnInitDialog();
  // "Save...", "Save As Default" and "Load..." take the row where OK and
  // Cancel stood, which move down to a row of their own; there is no Apply.
  if (GetDlgItem(kSave) == nullptr) {
    // The check for an existing Save button keeps a repeated initialisation from adding a second
    // row and connecting the clicks twice.
    AddButtonRow({{kSave, "Save..."}, {kSaveAsDefault, "Save As Default"}, {kLoad, "Load..."}});
    for (std::uint32_t id : {kSave, kSaveAsDefault, kLoad})
      OnControl(id, platform::BN_CLICKED, [this, id] { OnCommand(id); });
  }
  return true;
}

bool CCoreRecOptsSheet::OnCommand(std::uint32_t id) {
  switch (id) {
    case kSave: OnSave(); return true;
    case kLoad: OnLoad(); return true;
    case kSaveAsDefault: OnSaveAsDefault(); return true;
    default: return platform::PropertySheet::OnCommand(id);
  }
}

std::string CCoreRecOptsSheet::FileFilter(bool forLoad) const {
  // The filter is a run of "name|pattern|" pairs. The trace extension brings its own dot, so
  // ".abc" becomes the pattern "*.abc".
  std::string filter = working_.get()->GetSignatureText() + " (*.rec)|*.rec|";
  if (!forLoad) return filter;
  std::string traceName, traceExt;
  TraceFileFilter(traceName, traceExt);
  if (!traceName.empty()) filter += traceName + "|*" + traceExt + "|";
  AnalyzerAppServices* app = GetAnalyzerApp();
  // The rules-file entry depends on a setting and is offered for loading, not for saving.
  if (app && app->GetMiscSettings().recRulesLog != 0) filter += "Recording Rules Files (*.rr)|*.rr|";
  return filter + "|";
}

// Activating each page in turn forces the one before it to be left, which is when a page can store
// its controls or refuse. With four pages and page 2 active, the walk leaves 2, 0, 1 and 2, and
// the return to page 2 leaves 3. Painting is off meanwhile to avoid flicker and has to be switched
// on again on both ways out.
bool CCoreRecOptsSheet::CommitPages() {
  const int before = GetActiveIndex();
  setUpdatesEnabled(false);
  for (int i = 0; i < GetPageCount(); ++i) {
    if (!SetActivePage(i)) {
      setUpdatesEnabled(true);
      return false;
    }
  }
  if (before >= 0 && before != GetActiveIndex()) SetActivePage(before);
  setUpdatesEnabled(true);
  return true;
}

bool CCoreRecOptsSheet::SaveTo(const std::string& path, const CCoreRecOptions& options) {
  std::vector<std::uint8_t> bytes;
  // The options are turned into bytes before the file is touched, so a failure at this step leaves
  // an existing file as it was. The cast is needed because SaveToMemory cannot be called on a
  // const object.
  if (!const_cast<CCoreRecOptions&>(options).SaveToMemory(bytes)) return false;
  try {
    platform::ReplaceFileAtomically(path, bytes.data(), bytes.size());
  } catch (const platform::FileException& e) {
    ShowFileError(e);
    return false;
  }
  return true;
}

void CCoreRecOptsSheet::OnSave() {
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "rec";
  request.filter = FileFilter(false);
  request.fileName = LastUsed();
  if (request.fileName.empty()) request.initialFolder = DefaultFolder();
  const std::vector<std::string> chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return;
  // The chosen path is remembered before the pages commit, so the next dialog proposes it even if
  // a page refuses and nothing is written.
  SetLastUsed(chosen.front());
  if (!CommitPages()) return;
  SaveTo(chosen.front(), *working_.get());
}

void CCoreRecOptsSheet::OnLoad() {
  platform::FileDialogRequest request;
  request.open = true;
  request.defaultExtension = "rec";
  request.filter = FileFilter(true);
  request.fileName = LastUsed();
  if (request.fileName.empty()) request.initialFolder = DefaultFolder();
  const std::vector<std::string> chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return;
  const std::string& path = chosen.front();
  SetLastUsed(path);
  // The host reopens the sheet on this page. The lower bound of 0 covers the case of no active
  // page.
  reloadPage_ = std::max(GetActiveIndex(), 0);

  std::string traceName, traceExt;
  TraceFileFilter(traceName, traceExt);
  const std::string ext = ExtensionOf(path);
  // ExtensionOf gives no dot while the template's extension has one, so the last three characters
  // are compared: ".abc" becomes "abc".
  const std::string traceTail = traceExt.size() >= 3 ? traceExt.substr(traceExt.size() - 3) : traceExt;
  bool loaded = false, cutShort = false;
  if (!traceTail.empty() && ext == traceTail) {
    std::unique_ptr<CCoreRecOptions> fromTrace = LoadRecordingOptionsFromTrace(path);
    auto* usb = dynamic_cast<CUsbRecOptions*>(fromTrace.get());
    if (usb != nullptr) {
      // Ownership moves only after the cast has succeeded. Options of another type stay with
      // fromTrace, are freed there, and count as a failed load.
      fromTrace.release();
      working_.options.reset(usb);
      working_.get()->ApplyChannelDefaults();
      loaded = true;
    }
  } else if (ext != "rr") {
    // Read into a copy so that a damaged file leaves nothing half read.
    std::unique_ptr<CCoreRecOptions> copy = working_.get()->Clone();
    // A file exception is reported and ends the load here: the working copy is unchanged, no
    // reload is requested and the sheet stays open. Unreadable content, by contrast, goes on to
    // the factory defaults below.
    try {
      loaded = ReadRecFile(path, *copy);
    } catch (const platform::FileException& e) {
      ShowFileError(e);
      return;
    }
    if (loaded) {
      // The copy is a clone of the working CUsbRecOptions, which is what the static cast relies
      // on. The reset destroys the previous options object.
      working_.options.reset(static_cast<CUsbRecOptions*>(copy.release()));
      working_.get()->ApplyChannelDefaults();
    }
    // The copy still owns its object here, since it is released only after a successful read.
    cutShort = !loaded && copy->WasCutShort();
  }
  if (!loaded) {
    working_.options = FactoryDefaults();
    // A file cut short is named and said so after the message.
    platform::MessageBox(cutShort ? std::string(kLoadFailedText) + "\n\n" +
                                        platform::StrFormat(CCoreRecOptions::kCutShortText, path.c_str())
                                  : std::string(kLoadFailedText));
  }
  // The flag lets the host tell this close from a real Cancel. Closing with IDOK instead would
  // make the host copy the options to its target and leave its loop.
  reloadRequested_ = true;
  EndDialog(platform::IDCANCEL);
}

std::string CCoreRecOptsSheet::DefaultFolder() { return platform::UserDataFolder(); }

bool CCoreRecOptsSheet::IsNumberedDefaultName(const std::string& name) {
  // "default", a decimal number above 0, ".rec" and nothing else.
  static const std::string kHead = "default", kTail = ".rec";
  // The length test demands at least one character between head and tail, so "default.rec" itself
  // is refused.
  if (name.size() <= kHead.size() + kTail.size() || name.compare(0, kHead.size(), kHead) != 0 ||
      name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0)
    return false;
  const std::string digits = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  // Nine digits at most keep the value within int for stoi. "default12.rec" passes with 12, while
  // "default0.rec" fails the last test.
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  return std::stoi(digits) > 0;
}

// Writes default.rec and then brings each existing numbered default file into line with it. File
// names are appended directly, so the folder string has to end with a separator. The first write
// that fails stops the run, leaving the remaining files as they were.
void CCoreRecOptsSheet::OnSaveAsDefault() {
  const std::string folder = DefaultFolder();
  if (!CommitPages()) return;
  if (!SaveTo(folder + "default.rec", *working_.get())) return;
  std::error_code error;
  std::vector<std::string> names;
  // Names are gathered before any numbered file is rewritten, so the iteration is not running
  // while entries are replaced. A folder that cannot be opened yields no names.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) names.push_back(entry.path().filename().string());
  }
  // The order is that of text, not of numbers: "default10.rec" comes before "default2.rec".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!IsNumberedDefaultName(name)) continue;
    const std::string path = folder + name;
    std::unique_ptr<CUsbRecOptions> numbered = FactoryDefaults();
    try {
      // Each file is read first, so anything CopyFrom does not carry over keeps that file's own
      // value. An unreadable file starts from new factory defaults, which also discards a
      // half-finished read.
      if (!ReadRecFile(path, *numbered)) numbered = FactoryDefaults();
    } catch (const platform::FileException&) {
      numbered = FactoryDefaults();
    }
    numbered->CopyFrom(*working_.get());
    if (!SaveTo(path, *numbered)) return;
  }
}

// ---- the host -------------------------------------------------------------------------

int ShowRecordingOptionsSheet(const CCoreRecOptions& shown, CCoreRecOptions& target, const std::string& traceTitle,
                              QWidget* parent, int panelFlags) {
  // Declared outside the loop so that loaded options survive from one sheet to the next. The
  // caller's objects are not edited directly; target changes on OK alone.
  RecOptionsWorkingCopy working;
  working.options = FactoryDefaults();
  working.options->CopyFrom(shown);
  std::string caption = "Recording Options";
  if (!traceTitle.empty()) caption += " of " + traceTitle;

  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  CUsbAnalyzerBoard* board = device ? device->GetBoard() : nullptr;
  // Without a device or board the extras page is included. The choice is made once, so the page
  // index kept for a reload means the same page in the next pass.
  const bool withExtras = board == nullptr || board->GetBoardKind() != 1;
  int page = 0;
  for (;;) {
    // The pages outlive the sheet, which gives them back when it goes.
    CCoreRecOptsGeneralPage general(working, panelFlags);
    general.SetSheetCaption(caption);
    std::unique_ptr<CUsbRecOptionsExtras> extras;
    if (withExtras) extras = std::make_unique<CUsbRecOptionsExtras>(working);
    CUsbRecOptionsEvents events(working, RecOptionsProductType());
    CRecOptionsActionsPage actions(working);
    // The sheet is declared after its pages and is therefore destroyed before them, at the end of
    // each pass.
    CCoreRecOptsSheet sheet(caption, working, parent, page);
    sheet.AddPage(&general);
    if (extras) sheet.AddPage(extras.get());
    sheet.AddPage(&events);
    sheet.AddPage(&actions);
    const int result = sheet.DoModal();
    if (result == platform::IDOK) {
      target.CopyFrom(*working.get());
      return result;
    }
    if (!sheet.IsReloadRequested()) return result;
    sheet.ClearReloadRequest();
    page = sheet.GetReloadPage();
  }
}
