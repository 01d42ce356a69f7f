/*
 * Asks where and how to save a trace and then saves it. RunTraceSaveAs proposes the whole trace,
 * runs the chooser and hands the answer to the document, either as a plain save or as a range. The
 * panel's handlers keep the three option fields in step with the controls, so that renaming goes
 * only with a whole, unfiltered save. Both ways to confirm, accept and AcceptPath, pass through
 * OnFileNameOK, which fixes the range and its last packet and can refuse; GetResult is meaningful
 * only after DoModal returned IDOK.
 */
#include "traceview/CSaveRangeFileDlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>

#include "appservices/AnalyzerAppServices.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/TraceFileHeader.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/QtSupport.h"
#include "search/CSearchOptions.h"
#include "trace/CTraPool.h"
#include "traceview/CTraceItemPicker.h"
#include "traceview/CTraceView.h"

namespace {

// Shared by all dialogs of this class: while it is set, DoModal asks it instead of showing the
// chooser.
CSaveRangeFileDlg::ModalHandler g_modalHandler;

// The application's remembered folder of the last Save As.
constexpr int kSaveAsFolderKind = 8;

platform::DialogTemplate PanelTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CSaveRangeFileDlg::kTemplateId;
  // Below the chooser's own controls (which the hidden box 1119 stands
  // for): "All" and "Save Range" beside the two check boxes, then the From
  // and To pickers in the places of their hidden group boxes.
  t.controls = {
      {CSaveRangeFileDlg::kPanelAreaId, ControlKind::GroupBox, "Static", {}, false, true},
      {CSaveRangeFileDlg::kAllId, ControlKind::RadioButton, "All", {}},
      {CSaveRangeFileDlg::kSaveRangeId, ControlKind::RadioButton, "Save Range", {}},
      platform::ColumnBreak(),
      {CSaveRangeFileDlg::kExcludeHiddenId, ControlKind::CheckBox, "Do not save hidden packets", {}},
      {CSaveRangeFileDlg::kRenameId, ControlKind::CheckBox, "Rename original file (faster)", {}},
      platform::ColumnsEnd(),
      {CSaveRangeFileDlg::kFromAreaId, ControlKind::GroupBox, "From Packet", {}, false, true},
      {CSaveRangeFileDlg::kToAreaId, ControlKind::GroupBox, "To Packet", {}, false, true},
  };
  return t;
}

// The later of two items in trace order.
LevelItemId Later(const CTraPool& store, LevelItemId a, LevelItemId b) {
  // kNoItem loses to any real item, so an item without a leaf does not hide the other's; only two
  // missing ones give kNoItem.
  if (a == kNoItem) return b;
  if (b == kNoItem) return a;
  return store.CompareOrder(a, b) > 0 ? a : b;
}

}  // namespace

// The constructor calls this for its base's arguments, before any member exists, so it may use
// only the document passed and the application. An empty result means that neither knows a folder.
std::string CSaveRangeFileDlg::FirstFolder(const CAnalyzerDoc* document) {
  // The folder of the last Save As; before the first, the trace's own.
  std::string folder;
  if (AnalyzerAppServices* app = GetAnalyzerApp()) folder = app->GetLastUsedEntity(kSaveAsFolderKind);
  if (folder.empty() && document != nullptr && !document->GetPathName().empty())
    folder = platform::FolderOf(document->GetPathName());
  return folder;
}

CSaveRangeFileDlg::ModalHandler CSaveRangeFileDlg::SetModalHandler(ModalHandler handler) {
  ModalHandler old = std::move(g_modalHandler);
  g_modalHandler = std::move(handler);
  return old;
}

CSaveRangeFileDlg::CSaveRangeFileDlg(CAnalyzerDoc* document, CTraceView* view, LevelItemId from, LevelItemId to,
                                     const std::string& defaultExtension, const std::string& fileName,
                                     unsigned flags, const std::string& filter, QWidget* parent, bool showRename,
                                     const std::string& title)
    : QFileDialog(parent != nullptr ? parent : platform::DialogOwner(), QString(),
                  platform::ToQString(FirstFolder(document))),
      document_(document), view_(view), initialFrom_(from), initialTo_(to), showRename_(showRename) {
  platform::NameFileTypesByName(*this);
  // The chooser of the window system takes no panel of ours.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  // Overwriting is confirmed only when the caller sets bit 0x2 in flags.
  setOption(QFileDialog::DontConfirmOverwrite, (flags & 0x2) == 0);
  setWindowTitle(platform::ToQString(title));
  // The file chooser with the panel of template 213 (the chooser's size is
  // its own).
  platform::SetWindowTemplate(*this, kTemplateId, {});
  if (const std::string folder = FirstFolder(document); !folder.empty()) setDirectory(platform::ToQString(folder));
  if (!fileName.empty()) selectFile(platform::ToQString(fileName));
  if (!defaultExtension.empty()) setDefaultSuffix(platform::ToQString(defaultExtension));
  QStringList filters;
  for (const std::string& f : platform::ToQtNameFilters(filter)) filters << platform::ToQString(f);
  if (!filters.isEmpty()) setNameFilters(filters);
  // Comes after native dialogs are turned off, because the panel goes into the grid layout of Qt's
  // own chooser.
  BuildPanel();
}

CSaveRangeFileDlg::~CSaveRangeFileDlg() {
  // The pickers' controls belong to the panel; they go before it.
  fromPicker_.reset();
  toPicker_.reset();
}

void CSaveRangeFileDlg::BuildPanel() {
  panel_ = new platform::Dialog(PanelTemplate(), this);
  panel_->setWindowFlags(Qt::Widget);
  // The label becomes "Do not save hidden Packets/Transactions/Transfers"; 7 is the length of
  // "packets". OnFileNameOK quotes the label in its question and so follows this text.
  std::string text = panel_->GetDlgItemText(kExcludeHiddenId);
  const std::size_t at = text.find("packets");
  if (at != std::string::npos) text.replace(at, 7, "Packets/Transactions/Transfers");
  panel_->SetDlgItemText(kExcludeHiddenId, text);
  // The hidden box 1119 stands for the chooser's own controls, which are
  // laid out above the panel here; the panel lines up with them.
  if (panel_->layout() != nullptr) panel_->layout()->setContentsMargins(0, 0, 0, 0);
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    grid->addWidget(panel_, grid->rowCount(), 0, 1, -1);
  }
  panel_->ShowItem(kRenameId, showRename_);
  panel_->CheckDlgButton(kRenameId, 1);
  panel_->CheckDlgButton(kExcludeHiddenId, 0);
  panel_->CheckRadioButton(kAllId, kSaveRangeId, kAllId);
  fromPicker_.reset(
      CTraceItemPicker::CreateOver(panel_->GetDlgItem(kFromAreaId), kFromAreaId, initialFrom_, "From :", document_));
  toPicker_.reset(
      CTraceItemPicker::CreateOver(panel_->GetDlgItem(kToAreaId), kToAreaId, initialTo_, "To :", document_));
  if (fromPicker_ != nullptr && toPicker_ != nullptr) {
    fromPicker_->CopyFrom(*toPicker_);
    fromPicker_->DisableAll();
    toPicker_->DisableAll();
  }
  excludeHidden_ = 0;
  rename_ = 1;
  all_ = 1;
  struct Handler {
    std::uint32_t id;
    void (CSaveRangeFileDlg::*handler)();
  };
  for (const Handler& h : {Handler{kAllId, &CSaveRangeFileDlg::OnAll}, Handler{kSaveRangeId, &CSaveRangeFileDlg::OnSaveRange},
                           Handler{kExcludeHiddenId, &CSaveRangeFileDlg::OnExcludeHidden},
                           Handler{kRenameId, &CSaveRangeFileDlg::OnRename}}) {
    if (auto* button = qobject_cast<QAbstractButton*>(panel_->GetDlgItem(h.id))) {
      // Qt emits clicked for the user's click and for click(), not for setChecked. h is captured
      // by value, as the table is gone when the slot runs.
      connect(button, &QAbstractButton::clicked, this, [this, h] { (this->*h.handler)(); });
    }
  }
}

void CSaveRangeFileDlg::ClickPanelButton(std::uint32_t id) {
  if (auto* button = qobject_cast<QAbstractButton*>(panel_->GetDlgItem(id))) button->click();
}

void CSaveRangeFileDlg::OnAll() {
  all_ = 1;
  excludeHidden_ = 0;
  rename_ = 1;
  panel_->CheckRadioButton(kAllId, kSaveRangeId, kAllId);
  panel_->CheckDlgButton(kExcludeHiddenId, 0);
  panel_->CheckDlgButton(kRenameId, 1);
  // "All" is the whole trace the caller proposed: a range chosen before
  // must not be what "All" saves when hidden items are then left out.
  if (fromPicker_ != nullptr) {
    fromPicker_->SetItem(initialFrom_);
    fromPicker_->DisableAll();
  }
  if (toPicker_ != nullptr) {
    toPicker_->SetItem(initialTo_);
    toPicker_->DisableAll();
  }
}

// Leaving out hidden items is only the starting choice and can be unticked; renaming is cleared
// since a range is written as a new document.
void CSaveRangeFileDlg::OnSaveRange() {
  all_ = 0;
  excludeHidden_ = 1;
  rename_ = 0;
  panel_->CheckRadioButton(kAllId, kSaveRangeId, kSaveRangeId);
  panel_->CheckDlgButton(kExcludeHiddenId, 1);
  panel_->CheckDlgButton(kRenameId, 0);
  if (fromPicker_ != nullptr) fromPicker_->EnableAll();
  if (toPicker_ != nullptr) toPicker_->EnableAll();
  if (fromPicker_ != nullptr) fromPicker_->SetFocus();
}

void CSaveRangeFileDlg::OnExcludeHidden() {
  excludeHidden_ = panel_->IsDlgButtonChecked(kExcludeHiddenId) != 0 ? 1 : 0;
  if (excludeHidden_ != 0) {
    panel_->CheckDlgButton(kRenameId, 0);
    rename_ = 0;
  }
}

// Ticking rename falls back to OnAll, as OnExcludeHidden clears rename in turn: rename_ is 1 only
// while all_ is 1 and excludeHidden_ is 0. Unticking changes nothing else.
void CSaveRangeFileDlg::OnRename() {
  rename_ = panel_->IsDlgButtonChecked(kRenameId) != 0 ? 1 : 0;
  if (rename_ != 0) OnAll();
}

// The last item of a range need not end last, since items above packet level may interleave. If
// transfers 3, 4 and 5 end at packets 90, 70 and 80, the loop keeps the latest, 90, although the
// range ends with transfer 5.
LevelItemId CSaveRangeFileDlg::LastPacketOfRange(const CTraPool* store, LevelItemId from, LevelItemId to) {
  if (from == kNoItem || to == kNoItem) return kNoItem;
  if (store == nullptr) return to;
  const int level = ItemLevel(from);
  // Indexes of different levels cannot be counted through, so only the last leaves of the two ends
  // are compared.
  if (level != ItemLevel(to)) return Later(*store, store->GetLastLeaf(from), store->GetLastLeaf(to));
  if (store->IsLeafLevel(level)) return to;
  LevelItemId last = GetFirstLeafOfItem(*store, from);
  const std::uint32_t end = static_cast<std::uint32_t>(ItemIndex(to));
  for (std::uint32_t i = static_cast<std::uint32_t>(ItemIndex(from)); i <= end; ++i) {
    last = Later(*store, last, store->GetLastLeaf(MakeItemId(level, i)));
  }
  return last;
}

// Returning false keeps the chooser open. from_ and to_ are set even when a later check refuses.
bool CSaveRangeFileDlg::OnFileNameOK(const std::string& path) {
  const LevelItemId from = fromPicker_ != nullptr ? fromPicker_->GetItem() : initialFrom_;
  const LevelItemId to = toPicker_ != nullptr ? toPicker_->GetItem() : initialTo_;
  from_ = from;
  to_ = to;
  if (from == kNoItem || to == kNoItem) {
    lastPacket_ = kNoItem;
    return true;
  }
  CTraPool* store = document_ != nullptr ? document_->GetTraPool() : nullptr;
  if (store != nullptr && store->CompareOrder(from, to) > 0) {
    platform::MessageBox("Specified range is empty", platform::MB_OK);
    return false;
  }
  lastPacket_ = LastPacketOfRange(store, from, to);
  if (panel_->IsDlgButtonChecked(kExcludeHiddenId) != 0 && view_ != nullptr) {
    CSearchOptions* hidden = view_->GetHideItems();
    // Without items in the view's hide options there is nothing to warn about, so no question is
    // asked.
    if (hidden != nullptr && (hidden->HasPacketItems(0) || hidden->HasTraItems(0))) {
      const std::string question =
          "Selecting \"" + panel_->GetDlgItemText(kExcludeHiddenId) +
          "\" may result      \r\nin a file which cannot be decoded into higher levels correctly,\r\nand which may "
          "falsely report some types of errors.\r\n\r\nWould you like to continue?";
      if (platform::MessageBox(question, platform::MB_YESNO) != platform::IDYES) return false;
    }
  }
  if (document_ != nullptr && !document_->CheckSavePath(path)) return false;
  // Remembered only after the checks above have passed, so a refused name leaves the last folder
  // as it was.
  if (AnalyzerAppServices* app = GetAnalyzerApp()) {
    std::string folder = platform::FolderOf(platform::AbsolutePath(path));
    // "/traces/" becomes "/traces"; the size test keeps a root of "/" from becoming empty.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    app->SetLastUsedEntity(kSaveAsFolderKind, folder);
  }
  return true;
}

// Confirms a path without the chooser, for a modal handler: DoModal accepts the handler's IDOK
// only if result_ was set here.
bool CSaveRangeFileDlg::AcceptPath(const std::string& path) {
  if (!OnFileNameOK(path)) return false;
  path_ = path;
  result_ = platform::IDOK;
  return true;
}

void CSaveRangeFileDlg::accept() {
  const QStringList files = selectedFiles();
  if (files.isEmpty() || QFileInfo(files.first()).isDir()) {
    QFileDialog::accept();  // into the folder
    return;
  }
  const std::string path = platform::FromQString(files.first());
  if (!OnFileNameOK(path)) return;
  // Set before the base runs, which may still ask about overwriting and stay open; DoModal reads
  // path_ only after Accepted.
  path_ = path;
  QFileDialog::accept();
}

int CSaveRangeFileDlg::DoModal() {
  // Clears the answer of an earlier run; otherwise a handler that does not call AcceptPath could
  // return with the old IDOK.
  result_ = platform::IDCANCEL;
  if (g_modalHandler) {
    const int answer = g_modalHandler(*this);
    return answer == platform::IDOK && result_ == platform::IDOK ? platform::IDOK : platform::IDCANCEL;
  }
  if (platform::ExecDialog(*this) != QDialog::Accepted || path_.empty()) return platform::IDCANCEL;
  result_ = platform::IDOK;
  return platform::IDOK;
}

void CSaveRangeFileDlg::GetResult(int& excludeHidden, int& rename, int& all, LevelItemId& from, LevelItemId& to,
                                  LevelItemId& lastPacket) const {
  excludeHidden = excludeHidden_;
  rename = rename_;
  all = all_;
  from = from_;
  to = to_;
  lastPacket = lastPacket_;
}

// Cancelling and a failed save both return false.
bool RunTraceSaveAs(CAnalyzerDoc& document, CTraceView* view, CViewSettings* model) {
  // The proposed range: the whole trace.
  LevelItemId from = kNoItem, to = kNoItem;
  if (CTraPool* store = document.GetTraPool()) {
    const LevelMask active = store->GetActiveLevels();
    // The first item can be of an inactive level; the loop steps on until the level is active or
    // no item is left.
    from = store->GetFirstDun();
    while (from != kNoItem && !active.Has(ItemLevel(from))) from = store->GetNextInActiveLevels(from);
    // The proposed end is a leaf while the start may be of a higher level; LastPacketOfRange then
    // compares their last leaves.
    to = store->GetLastLeaf(store->GetLastDun());
  } else {
    // Without a pool, the header's count gives the range: 100 items make 0 to 99. For 0 the end is
    // kNoItem, since 0 - 1 would wrap to the largest unsigned value.
    const std::uint32_t count = document.GetHeader() != nullptr ? document.GetHeader()->GetItemCount() : 0;
    from = MakeItemId(0, 0);
    to = count > 0 ? MakeItemId(0, count - 1) : kNoItem;
  }
  std::string filter, extension, defaultExtension;
  auto* docTemplate = dynamic_cast<platform::DocTemplate*>(document.Host());
  if (docTemplate != nullptr && docTemplate->GetDocString(filter, platform::DocTemplate::filterName) &&
      docTemplate->GetDocString(extension, platform::DocTemplate::filterExt)) {
    // A name "Traces" with extension ".abc" gives "Traces|*.abc||" and the default extension
    // "abc".
    filter += "|*" + extension + "||";
    defaultExtension = extension.size() > 1 ? extension.substr(1) : extension;
  }
  CSaveRangeFileDlg dialog(&document, view, from, to, defaultExtension, document.GetTitle(),
                           CSaveRangeFileDlg::kSaveAsFlags, filter, platform::DialogOwner(), true, "File Save As");
  if (dialog.DoModal() != platform::IDOK) return false;
  int excludeHidden = 0, rename = 0, all = 0;
  LevelItemId lastPacket = kNoItem;
  dialog.GetResult(excludeHidden, rename, all, from, to, lastPacket);
  const std::string& path = dialog.GetPathName();
  // Set before either way of saving: without renaming, the document is to be saved as a copy.
  document.SetCopyOnSave(rename == 0);
  // "All" with hidden items left out still goes the range way, with the proposed ends that OnAll
  // restored.
  if (docTemplate != nullptr && all != 0 && excludeHidden == 0) return document.OnSaveDocument(path);
  try {
    // Only 1 counts as success; a FileException is shown to the user and reported as false.
    return document.SaveRangeAsNewDocument(path, from, to, lastPacket, excludeHidden != 0, model) == 1;
  } catch (const platform::FileException& e) {
    platform::MessageBox(e.what(), platform::MB_ICONERROR);
    return false;
  }
}
