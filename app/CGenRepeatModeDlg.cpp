#include "app/CGenRepeatModeDlg.h"

#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"

namespace {

platform::DialogTemplate RepeatTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CGenRepeatModeDlg::kIdd;
  t.caption = "Generation repeat mode";
  t.controls = {
      {CGenRepeatModeDlg::kRunOnce, ControlKind::RadioButton, "Run once", {}},
      // "Run [count] times" reads as one line.
      {CGenRepeatModeDlg::kRun, ControlKind::RadioButton, "Run", {}},
      platform::Beside({CGenRepeatModeDlg::kCountEdit, ControlKind::Edit, "", {}}),
      platform::Beside({0, ControlKind::Static, "times", {}}),
      {CGenRepeatModeDlg::kRunInfinite, ControlKind::RadioButton, "Run infinite", {}},
      {platform::IDOK, ControlKind::DefButton, "OK", {}},
      {platform::IDCANCEL, ControlKind::Button, "Cancel", {}},
  };
  return t;
}

}  // namespace

CGenRepeatModeDlg::CGenRepeatModeDlg(int repeat, int infinite, int count, QWidget* parent)
    : platform::Dialog(RepeatTemplate(), parent), repeat_(repeat), infinite_(infinite), count_(count) {
  // The count edit stands between "Run" and "Run infinite", so the three
  // radios are not one run in the template: a click checks its own and
  // clears the others.
  for (std::uint32_t id : {kRunOnce, kRun, kRunInfinite}) {
    OnControl(id, platform::BN_CLICKED, [this, id] {
      for (std::uint32_t other : {kRunOnce, kRun, kRunInfinite}) CheckDlgButton(other, other == id);
      UpdateCountEdit();
    });
  }
}

bool CGenRepeatModeDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  const std::uint32_t selected = repeat_ && infinite_ ? kRunInfinite : repeat_ ? kRun : kRunOnce;
  for (std::uint32_t id : {kRunOnce, kRun, kRunInfinite}) CheckDlgButton(id, id == selected);
  UpdateCountEdit();
  return true;
}

void CGenRepeatModeDlg::UpdateCountEdit() { EnableItem(kCountEdit, IsDlgButtonChecked(kRun)); }

void CGenRepeatModeDlg::DoDataExchange(platform::DataExchange& dx) {
  if (!dx.saveAndValidate) {
    SetDlgItemInt(kCountEdit, count_);
    return;
  }
  // The count's check: a failed one leaves the keyboard in the count,
  // its text selected, for the next try.
  int count = count_;
  platform::DDX_Text(dx, kCountEdit, count);
  platform::DDV_MinMaxInt(dx, kCountEdit, count, 1, 16382);
  if (dx.failed) return;
  count_ = count;
  infinite_ = IsDlgButtonChecked(kRunInfinite) ? 1 : 0;
  repeat_ = infinite_ || IsDlgButtonChecked(kRun) ? 1 : 0;
}

void CGenRepeatModeDlg::GetValues(int* repeat, int* infinite, int* count) const {
  *repeat = repeat_;
  *infinite = infinite_;
  *count = count_;
}
