/*
 * Collects the choices for a data export and then carries the export out. OnInitDialog fills the
 * controls from the source, the small handlers keep output kind, size and screen consistent while
 * the user edits, and OnOK writes the result back into the source. ExportDocumentData reads its
 * settings from that source and not from the dialog, so it can run after the dialog has closed.
 * SetSource has to come before the dialog opens: without a source the controls show defaults and
 * OK acts as Cancel.
 */
#include "traceview/CExportDlg.h"

#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "documents/CAnalyzerDoc.h"
#include "documents/CExportDataSource.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "trace/CLevelDescriptor.h"
#include "traceview/CDataBlockDlg.h"
#include "traceview/CTraceView.h"
#include "platform/core/Text.h"
#include "trace/CTraPool.h"
#include "traceview/CTraceItemPicker.h"

namespace {

// Places given as x, y, width, height in dialog units.
platform::Rect At(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

// The three Place Holder controls only reserve room: OnInitDialog looks them up by id to place the
// From and To pickers and the source's settings panel. Without the panel's area the panel is
// neither placed nor shown.
platform::DialogTemplate ExportTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CExportDlg::kTemplateId;
  t.caption = "Export data";
  t.size = {452, 190};
  t.controls = {
      {platform::IDOK, ControlKind::DefButton, "OK", At(4, 172, 50, 14)},
      {platform::IDCANCEL, ControlKind::Button, "Cancel", At(397, 172, 50, 14)},
      {static_cast<std::uint32_t>(-1), ControlKind::GroupBox, "Export Settings", At(4, 3, 220, 165)},
      {CExportDlg::kFromAreaId, ControlKind::GroupBox, "Place Holder From", At(6, 11, 216, 27), false, true},
      {CExportDlg::kToAreaId, ControlKind::GroupBox, "Place Holder To", At(6, 40, 216, 27), false, true},
      {CExportDlg::kBinaryId, ControlKind::RadioButton, "&Binary", At(16, 76, 35, 10)},
      {CExportDlg::kTextId, ControlKind::RadioButton, "&Text", At(16, 93, 30, 10)},
      {CExportDlg::kSizeCheckId, ControlKind::CheckBox, "&Size (KB) :", At(78, 78, 51, 10)},
      {CExportDlg::kSizeEditId, ControlKind::Edit, "", At(133, 76, 48, 14)},
      {CExportDlg::kToScreenId, ControlKind::CheckBox, "&To Screen", At(78, 103, 62, 10)},
      {static_cast<std::uint32_t>(-1), ControlKind::GroupBox, "Data source", At(228, 3, 220, 165)},
      {CExportDlg::kPanelAreaId, ControlKind::Static, "Place Holder", At(232, 11, 210, 154), false, true},
  };
  return t;
}

}  // namespace

CExportDlg::CExportDlg(QWidget* parent, CAnalyzerDoc* document)
    : platform::Dialog(ExportTemplate(), parent), document_(document) {
  // Binary and Text share one handler, which reads the resulting state and not which button was
  // pressed.
  OnControl(kBinaryId, platform::BN_CLICKED, [this] { OnOutputKind(); });
  OnControl(kTextId, platform::BN_CLICKED, [this] { OnOutputKind(); });
  OnControl(kSizeCheckId, platform::BN_CLICKED, [this] { OnSizeCheck(); });
  OnControl(kToScreenId, platform::BN_CLICKED, [this] { OnToScreen(); });
  OnControl(kSizeEditId, platform::EN_CHANGE, [this] { OnSizeEdited(); });
}

// Defaulted here and not in the header because the picker class is only declared there, and
// unique_ptr needs the complete type to delete it.
CExportDlg::~CExportDlg() = default;

bool CExportDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  // Six characters cap the size at 999999, which keeps the later atoi within the range of int.
  if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kSizeEditId))) edit->setMaxLength(6);
  const LevelItemId from = source_ != nullptr ? source_->from : kNoItem;
  const LevelItemId to = source_ != nullptr ? source_->to : kNoItem;
  fromPicker_.reset(CTraceItemPicker::CreateOver(GetDlgItem(kFromAreaId), kFromAreaId, from, "From:", document_));
  toPicker_.reset(CTraceItemPicker::CreateOver(GetDlgItem(kToAreaId), kToAreaId, to, "To:", document_));
  if (fromPicker_ != nullptr && toPicker_ != nullptr) fromPicker_->CopyFrom(*toPicker_);
  if (source_ != nullptr) {
    QWidget* area = GetDlgItem(kPanelAreaId);
    panel_ = source_->CreateSettingsPanel(this);
    if (panel_ != nullptr && area != nullptr) {
      panel_->setGeometry(area->geometry());
      panel_->show();
    }
  }
  // Binary is the default when there is no source. To Screen is restored further down only for
  // text output, the same rule that OnOutputKind enforces.
  const bool binary = source_ == nullptr || source_->binary != 0;
  CheckDlgButton(kBinaryId, binary ? 1 : 0);
  CheckDlgButton(kTextId, binary ? 0 : 1);
  CheckDlgButton(kSizeCheckId, source_ != nullptr && source_->sizeLimit != 0 ? 1 : 0);
  // The stored size goes in before OnSizeCheck runs, because that puts 1 into an empty box when
  // the limit is ticked.
  if (source_ != nullptr && source_->sizeLimit != 0) SetDlgItemText(kSizeEditId, platform::StrFormat("%i", source_->size));
  CheckDlgButton(kToScreenId, !binary && source_ != nullptr && source_->toScreen != 0 ? 1 : 0);
  // Run once by hand so that the enabled states match the check marks just set.
  OnOutputKind();
  OnSizeCheck();
  return true;
}

// Screen output goes with text only, so choosing Binary both unticks To Screen and disables it.
// Going back to Text enables the box again but does not restore an earlier tick.
void CExportDlg::OnOutputKind() {
  const bool binary = IsDlgButtonChecked(kBinaryId) != 0;
  if (binary) CheckDlgButton(kToScreenId, 0);
  if (QWidget* screen = GetDlgItem(kToScreenId)) screen->setEnabled(!binary);
}

// Unticking only disables the edit and leaves its text, so ticking again brings the former number
// back.
void CExportDlg::OnSizeCheck() {
  const bool limited = IsDlgButtonChecked(kSizeCheckId) != 0;
  if (QWidget* edit = GetDlgItem(kSizeEditId)) edit->setEnabled(limited);
  if (limited && GetDlgItemText(kSizeEditId).empty()) SetDlgItemText(kSizeEditId, "1");
}

// Ticking To Screen turns the size limit on. OnSizeCheck must come first, since it may fill in the
// default that OnSizeEdited then compares with the source's largest size. Unticking leaves the
// limit as it is.
void CExportDlg::OnToScreen() {
  if (IsDlgButtonChecked(kToScreenId) == 0) return;
  CheckDlgButton(kSizeCheckId, 1);
  OnSizeCheck();
  OnSizeEdited();
}

// Caps the number for screen output only. With a largest size of 64, a typed 100 is replaced by
// 64. If setting the text raises the change event again, the value no longer exceeds the largest
// size, so the handler stops there.
void CExportDlg::OnSizeEdited() {
  if (IsDlgButtonChecked(kToScreenId) == 0 || source_ == nullptr) return;
  const int size = std::atoi(GetDlgItemText(kSizeEditId).c_str());
  if (size > source_->GetLargestSizeKb()) SetDlgItemText(kSizeEditId, platform::StrFormat("%i", source_->GetLargestSizeKb()));
}

void CExportDlg::OnOK() {
  // Without a source there is nothing to export into.
  if (source_ == nullptr) {
    EndDialog(platform::IDCANCEL);
    return;
  }
  source_->ApplySettings();
  // A missing picker keeps the range end already stored in the source.
  LevelItemId from = fromPicker_ != nullptr ? fromPicker_->GetItem() : source_->from;
  LevelItemId to = toPicker_ != nullptr ? toPicker_->GetItem() : source_->to;
  CTraPool* store = document_ != nullptr ? document_->GetTraPool() : nullptr;
  // Ends picked in reverse are swapped. If either end is unset, or there is no store to compare
  // by, they stay as picked.
  if (from != kNoItem && to != kNoItem && store != nullptr && store->CompareOrder(from, to) > 0) std::swap(from, to);
  source_->from = from;
  source_->to = to;
  source_->binary = IsDlgButtonChecked(kBinaryId) != 0 ? 1 : 0;
  source_->sizeLimit = IsDlgButtonChecked(kSizeCheckId) != 0 ? 1 : 0;
  // An unticked limit leaves the stored size alone. Empty or non-numeric text is read by atoi as
  // 0.
  if (source_->sizeLimit != 0) source_->size = std::atoi(GetDlgItemText(kSizeEditId).c_str());
  source_->toScreen = IsDlgButtonChecked(kToScreenId) != 0 ? 1 : 0;
  EndDialog(platform::IDOK);
}

void ExportDocumentData(CTraceView* view, CAnalyzerDoc& document, CExportDataSource& source) {
  if (source.toScreen != 0) {
    // A negative buffer size counts as 0, since converting it straight to size_t would ask for an
    // enormous vector.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(0, source.GetScreenBufferSize())));
    const std::int64_t length = document.WriteExportData(buffer.data(), source, nullptr);
    const int level = source.from == kNoItem ? 0 : ItemLevel(source.from);
    const std::string title =
        platform::StrFormat("Data exported starting from %s # %i", GetActiveLevelDescriptor().GetLevelName(level).c_str(),
                            source.from == kNoItem ? -1 : ItemIndex(source.from));
    // The returned length is clamped to the buffer: a negative one shows no bytes, and 1500 with a
    // buffer of 1024 shows 1024. The dialog gets a raw pointer, so the buffer has to live until
    // DoModal returns.
    CDataBlockDlg dialog(view, view, &document, source.from, false, buffer.data(),
                         std::clamp<std::int64_t>(length, 0, static_cast<std::int64_t>(buffer.size())), true, 0, -1, -1);
    dialog.SetTitle(title);
    dialog.DoModal();
    return;
  }
  const bool binary = source.binary != 0;
  platform::FileDialogRequest request;
  request.open = false;
  request.overwritePrompt = true;
  request.title = "Select the file for saving exported data";
  request.filter = binary ? "Data Files (*.dat)|*.dat|" : "Text Files (*.txt)|*.txt|";
  request.defaultExtension = binary ? "dat" : "txt";
  const std::vector<std::string> chosen = platform::RunFileDialog(request);
  // An empty list means that no file was chosen; nothing has been written by then.
  if (chosen.empty()) return;
  // Written beside the target and renamed over it once complete.
  try {
    platform::FileReplacement file(chosen.front());
    if (file.Stream() == nullptr) throw platform::FileException::FromErrno(errno, chosen.front());
    document.WriteExportData(nullptr, source, file.Stream());
    // An exception from the writer skips the commit, so a partial export does not replace the
    // target.
    file.Commit();
  } catch (const platform::FileException&) {
    platform::MessageBox("Error!\r\n\r\nUnable to save exported data", platform::MB_ICONERROR);
  }
}
