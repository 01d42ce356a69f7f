#include "traceview/CGoToItemDlg.h"

#include "traceview/CTraceItemPicker.h"
#include "traceview/CTraceView.h"

namespace {

platform::DialogTemplate GoToItemTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CGoToItemDlg::kTemplateId;
  t.caption = "Go to Trace Item";
  t.controls = {
      {CGoToItemDlg::kPickerAreaId, ControlKind::GroupBox, "", {}, false, true},
      {platform::IDOK, ControlKind::DefButton, "OK", {}},
      {platform::IDCANCEL, ControlKind::Button, "Cancel", {}},
  };
  return t;
}

}  // namespace

CGoToItemDlg::CGoToItemDlg(CTraceView& view, const std::string& word)
    : platform::Dialog(GoToItemTemplate(), &view), view_(view), document_(view.GetTraceDocument()),
      title_("Go to " + word) {}

CGoToItemDlg::~CGoToItemDlg() = default;

bool CGoToItemDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  // The picker starts at the row at the top of the view, selected whole,
  // so that typing replaces it.
  picker_.reset(
      CTraceItemPicker::CreateOver(GetDlgItem(kPickerAreaId), kPickerAreaId, view_.GetTopItem(), "Go to :", document_));
  setWindowTitle(QString::fromStdString(title_));
  if (picker_ != nullptr) {
    picker_->SetFocus();
    picker_->SelectNumber(0, -1);
  }
  return false;  // the focus is set
}

void CGoToItemDlg::OnOK() {
  item_ = picker_ != nullptr ? picker_->GetItem() : kNoItem;
  if (item_ != kNoItem) view_.GoToItem(item_, view_.MakeItemVisible(item_, true) == 0);
  EndDialog(platform::IDOK);
}
