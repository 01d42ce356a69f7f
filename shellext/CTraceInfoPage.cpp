/*
 * Shows a ready-made description in a dialog: the constructor keeps the text, and OnInitDialog
 * puts it into the label once the controls exist.
 */
#include "shellext/CTraceInfoPage.h"

#include <QLabel>

namespace zedashell {

namespace {

platform::DialogTemplate PageTemplate() {
  platform::DialogTemplate t;
  t.id = CTraceInfoPage::kTemplate;
  t.caption = "Trace information";
  t.size = {235, 156};
  t.controls = {{CTraceInfoPage::kDescription, platform::ControlKind::Static, "", {7, 7, 228, 149}}};
  return t;
}

}  // namespace

CTraceInfoPage::CTraceInfoPage(const std::string& description, QWidget* parent)
    : Dialog(PageTemplate(), parent), description_(description) {}

bool CTraceInfoPage::OnInitDialog() {
  // The description's line ends are CR LF and LF alike.
  std::string text;
  for (std::size_t i = 0; i < description_.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR, or one at the very end, stays.
    if (description_[i] == '\r' && i + 1 < description_.size() && description_[i + 1] == '\n') continue;
    text.push_back(description_[i]);
  }
  SetDlgItemText(kDescription, text);
  if (auto* label = Item<QLabel>(kDescription)) {
    // Long lines wrap inside the label, and the text starts at its top left corner.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  return Dialog::OnInitDialog();
}

}  // namespace zedashell
