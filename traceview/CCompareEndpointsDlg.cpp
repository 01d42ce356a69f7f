/*
 * Asks for two endpoints, the order of comparison and whether to save, and lets OK through only
 * for an OUT and an IN endpoint of one address. The endpoints come from a selector, either lent by
 * the caller or a plain list the dialog makes for itself; both are used through the same
 * interface. The selector creates its page during initialisation, and OnOK reads the selection
 * back as packed items. Callers read the getters after the dialog has ended with IDOK, since a
 * refused OK leaves its values in the members too.
 */
#include "traceview/CCompareEndpointsDlg.h"

#include <QListWidget>

#include "platform/core/MessageBox.h"
#include "traceview/CTraceView.h"

namespace {

using platform::ControlKind;

platform::DialogTemplate CompareTemplate() {
  platform::DialogTemplate t;
  t.id = CCompareEndpointsDlg::kTemplateId;
  t.caption = "Compare Endpoint Data";
  t.size = {240, 200};
  t.controls = {
      {CCompareEndpointsDlg::kSelectorId, ControlKind::Placeholder, "", {7, 7, 233, 120}, false, true},
      {1, ControlKind::GroupBox, "", {7, 124, 233, 154}},
      {CCompareEndpointsDlg::kOutFirstId, ControlKind::RadioButton, "OU&T data vs. IN (Device echo)",
       {13, 130, 228, 140}},
      {CCompareEndpointsDlg::kInFirstId, ControlKind::RadioButton, "&IN data vs. OUT (Host echo)",
       {13, 142, 228, 152}},
      {CCompareEndpointsDlg::kSaveId, ControlKind::CheckBox, "&Save Results to File", {7, 160, 150, 170}},
      {platform::IDOK, ControlKind::DefButton, "OK", {127, 179, 177, 193}},
      {platform::IDCANCEL, ControlKind::Button, "Cancel", {183, 179, 233, 193}},
  };
  return t;
}

// The plain multi-selection list of the given endpoints.
class ListSelector : public CEndpointSelector {
 public:
  explicit ListSelector(std::vector<std::uint32_t> endpoints) : endpoints_(std::move(endpoints)) {}
  QWidget* CreatePage(QWidget* parent) override {
    list_ = new QListWidget(parent);
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    for (std::uint32_t item : endpoints_) {
      auto* row = new QListWidgetItem(CCompareEndpointsDlg::EndpointText(item), list_);
      // The packed item travels with its row, so the selection is read back without parsing the
      // row's text.
      row->setData(Qt::UserRole, static_cast<qulonglong>(item));
    }
    return list_;
  }
  int GetSelectedItems() const override { return static_cast<int>(Chosen().size()); }
  std::uint32_t GetFirstSelection() const override {
    const auto chosen = Chosen();
    return chosen.empty() ? 0 : chosen[0];
  }
  std::uint32_t GetSecondSelection() const override {
    const auto chosen = Chosen();
    return chosen.size() < 2 ? 0 : chosen[1];
  }

 private:
  // Goes through the rows from top to bottom, so first and second mean list order, not the order
  // of the clicks. Before CreatePage there is no list and the result is empty.
  std::vector<std::uint32_t> Chosen() const {
    std::vector<std::uint32_t> chosen;
    for (int i = 0; list_ != nullptr && i < list_->count(); ++i) {
      if (list_->item(i)->isSelected())
        chosen.push_back(static_cast<std::uint32_t>(list_->item(i)->data(Qt::UserRole).toULongLong()));
    }
    return chosen;
  }
  std::vector<std::uint32_t> endpoints_;
  QListWidget* list_ = nullptr;
};

}  // namespace

// The selector is only borrowed here and must outlive the dialog.
CCompareEndpointsDlg::CCompareEndpointsDlg(QWidget* parent, CEndpointSelector& selector, CTraceView* view, int level)
    : platform::Dialog(CompareTemplate(), parent), selector_(&selector), view_(view), level_(level) {}

// The dialog owns this selector; selector_ points into ownSelector_, which is declared before it
// and therefore already set.
CCompareEndpointsDlg::CCompareEndpointsDlg(QWidget* parent, std::vector<std::uint32_t> endpoints, CTraceView* view,
                                           int level)
    : platform::Dialog(CompareTemplate(), parent),
      ownSelector_(std::make_unique<ListSelector>(std::move(endpoints))),
      selector_(ownSelector_.get()),
      view_(view),
      level_(level) {}

CCompareEndpointsDlg::~CCompareEndpointsDlg() = default;

CAnalyzerDoc* CCompareEndpointsDlg::GetDocument() const {
  return view_ != nullptr ? view_->GetTraceDocument() : nullptr;
}

// Unpacks one item for display. For example 0x4205 has address 5 in the low byte, endpoint 2 in
// the next five bits and kind 2 above them, giving "Addr 5  Endp 2  OUT".
QString CCompareEndpointsDlg::EndpointText(std::uint32_t item) {
  const int kind = static_cast<int>((item >> 13) & 7);
  const char* direction = kind == 2 ? "OUT" : kind == 3 ? "IN" : "Control";
  return QString("Addr %1  Endp %2  %3").arg(item & 0xFF).arg((item >> 8) & 0x1F).arg(direction);
}

bool CCompareEndpointsDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  // The selector's page takes the place of the hidden item 2748.
  QWidget* placeholder = GetDlgItem(kSelectorId);
  page_ = selector_->CreatePage(this);
  list_ = qobject_cast<QListWidget*>(page_);
  // The placeholder's place is taken over before the page is registered under the same id.
  if (placeholder != nullptr) page_->setGeometry(placeholder->geometry());
  AddControl(kSelectorId, page_);
  page_->show();
  setWindowTitle("Compare Endpoint Data");
  CheckRadioButton(kOutFirstId, kInFirstId, kOutFirstId);
  return true;
}

// Each failed check shows its message and returns without EndDialog, so the dialog stays open for
// another try.
void CCompareEndpointsDlg::OnOK() {
  if (selector_->GetSelectedItems() != 2) {
    platform::MessageBox("You must select 2 Endpoints for data comparison.  Try Again!");
    return;
  }
  inFirst_ = IsDlgButtonChecked(kInFirstId) != 0;
  save_ = IsDlgButtonChecked(kSaveId) != 0;
  first_ = selector_->GetFirstSelection();
  second_ = selector_->GetSecondSelection();
  if ((first_ & 0xFF) != (second_ & 0xFF)) {
    platform::MessageBox("You must select 2 Endpoints from the same Address.  Try Again!");
    return;
  }
  const std::uint32_t a = (first_ >> 13) & 7, b = (second_ >> 13) & 7;
  // Either order of the two kinds will do, and the endpoint numbers need not match: 0x4205 and
  // 0x6105 pass as OUT 2 and IN 1 of address 5. A control endpoint fails here whatever its partner
  // is.
  if (!((a == 2 && b == 3) || (a == 3 && b == 2))) {
    platform::MessageBox("You must select 1 OUT and 1 IN Endpoint.  Try Again!");
    return;
  }
  EndDialog(platform::IDOK);
}
