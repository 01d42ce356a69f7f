/*
 * Builds a dialog from an in-memory template and runs it over three item pickers that share one
 * document. OnInitDialog creates the pickers, so OnCompare and OnOK, which read them unchecked,
 * must run after it. Comparing only writes a result text; OK copies the chosen item and action
 * into members that the caller reads once the dialog has closed.
 */
#include "traceview/CTraceTestDlg.h"

#include "documents/CAnalyzerDoc.h"
#include "trace/CTraPool.h"
#include "traceview/CTraceItemPicker.h"

namespace {

platform::DialogTemplate TraceTestTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CTraceTestDlg::kTemplateId;
  t.caption = "Transaction Test Dialog";
  t.size = {300, 196};
  // The four radio buttons take consecutive ids from kHideId in the order of the action numbers;
  // OnOK turns the offset straight into the action.
  t.controls = {
      {CTraceTestDlg::kExerciseGroupId, ControlKind::GroupBox, "Specify Dun To Exercise:", {7, 7, 293, 34}},
      {CTraceTestDlg::kHideId, ControlKind::RadioButton, "Hide Dun", {14, 40, 80, 50}},
      {CTraceTestDlg::kHideId + 1, ControlKind::RadioButton, "UnHide Dun", {84, 40, 150, 50}},
      {CTraceTestDlg::kHideId + 2, ControlKind::RadioButton, "Collapse Dun", {154, 40, 220, 50}},
      {CTraceTestDlg::kHideId + 3, ControlKind::RadioButton, "Expand Dun", {224, 40, 290, 50}},
      {CTraceTestDlg::kFirstGroupId, ControlKind::GroupBox, "First Dun To Compare:", {7, 60, 293, 87}},
      {CTraceTestDlg::kSecondGroupId, ControlKind::GroupBox, "Second Dun To Compare:", {7, 112, 293, 139}},
      {CTraceTestDlg::kCompareId, ControlKind::Button, "Compare!", {7, 92, 60, 106}},
      {CTraceTestDlg::kResultId, ControlKind::Edit, "", {66, 92, 180, 106}, true},
      {platform::IDOK, ControlKind::DefButton, "OK", {180, 172, 230, 186}},
      {platform::IDCANCEL, ControlKind::Button, "Cancel", {240, 172, 290, 186}},
  };
  return t;
}

}  // namespace

CTraceTestDlg::CTraceTestDlg(QWidget* parent, CAnalyzerDoc& document, CTraceView* view)
    : platform::Dialog(TraceTestTemplate(), parent), document_(document), view_(view) {
  OnControl(kCompareId, platform::BN_CLICKED, [this] { OnCompare(); });
}

CTraceTestDlg::~CTraceTestDlg() = default;

// Null for an index outside 0 to 2, and for each index until OnInitDialog has run.
CTraceItemPicker* CTraceTestDlg::Picker(int index) const {
  return index >= 0 && index < 3 ? pickers_[index].get() : nullptr;
}

bool CTraceTestDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  const LevelItemId first = document_.GetFirstShownItem();
  // The pickers cover the inside of their group boxes, below the title.
  auto inside = [this](std::uint32_t id) {
    // A box 27 pixels high gives a picker that starts 9 below its top and is 18 high.
    QRect r = GetDlgItem(id)->geometry();
    return r.adjusted(4, r.height() / 3, -4, 0);
  };
  // Picker 0 supplies the item for OnOK, pickers 1 and 2 the two sides of OnCompare.
  pickers_[0] = std::make_unique<CTraceItemPicker>(kExerciseGroupId, first, "Dun:", this, &document_,
                                                   inside(kExerciseGroupId));
  pickers_[1] = std::make_unique<CTraceItemPicker>(kFirstGroupId, first, " ", this, &document_, inside(kFirstGroupId));
  pickers_[2] = std::make_unique<CTraceItemPicker>(kSecondGroupId, first, " ", this, &document_,
                                                   inside(kSecondGroupId));
  CheckRadioButton(kHideId, kHideId + 3, kHideId);
  return true;
}

void CTraceTestDlg::OnCompare() {
  CTraPool* store = document_.GetTraPool();
  if (store == nullptr) return;
  const int order = store->CompareOrder(pickers_[1]->GetItem(), pickers_[2]->GetItem());
  // The text reads from the first item to the second: -1 means the first comes earlier. A result
  // outside -1 to 1 shows question marks.
  const char* text = order == -1 ? "is before the" : order == 0 ? "is the same as" : order == 1 ? "is after the" : "?????";
  SetDlgItemText(kResultId, text);
}

void CTraceTestDlg::OnOK() {
  item_ = pickers_[0]->GetItem();
  // Hide stands when no button is checked; with button 1702 checked, i is 2 and the action is
  // collapse.
  action_ = 0;
  for (int i = 0; i < 4; ++i) {
    if (IsDlgButtonChecked(kHideId + static_cast<std::uint32_t>(i)) != 0) action_ = i;
  }
  EndDialog(platform::IDOK);
}
