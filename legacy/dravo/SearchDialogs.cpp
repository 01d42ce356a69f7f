/*
 * Builds four small modal dialogs from control templates and leaves the user's answers in public
 * members. A caller sets the inputs, runs the dialog and reads the members afterwards. The marker
 * list and the export write them in their OK handlers, the search question and the abort question
 * in button handlers. The end code alone does not carry the whole answer: both search buttons of
 * the search question end it with the cancel code.
 */
#include "legacy/dravo/SearchDialogs.h"

#include <algorithm>
#include <cstdlib>

#include <QFontMetrics>
#include <QListWidget>

#include "documents/RecFileInfo.h"
#include "legacy/dravo/DialogControls_p.h"

namespace legacy {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

using dialog_controls::C;

// Reads the leading decimal digits: "120x" gives 120, and an empty field or plain words give 0
// without a message.
std::uint32_t Number(const std::string& text) {
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

// ---------------------------------------------------------------- All Markers

CMarkersDlg::CMarkersDlg(const RecFileInfo* info, QWidget* parent)
    : platform::Dialog(DialogTemplate{183, "All Markers", {},
                                      {C(1187, ControlKind::ListBox, ""),
                                       C(platform::IDOK, ControlKind::DefButton, "OK"),
                                       C(platform::IDCANCEL, ControlKind::Button, "Cancel")}},
                       parent),
      info_(info) {
  // A double click goes through OnOK, so selected is set on the same path as with the button.
  OnControl(1187, platform::LBN_DBLCLK, [this] { OnOK(); });
}

bool CMarkersDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  auto* list = Item<QListWidget>(1187);
  // Without marker information the dialog still opens, with an empty list, and OK then leaves
  // selected at -1.
  if (!list || !info_) return true;
  std::vector<std::string> lines;
  const std::size_t longest = info_->FillMarkerListBox(lines);
  for (const std::string& line : lines) list->addItem(QString::fromStdString(line));
  const QFontMetrics metrics(list->font());
  // One and a half average character widths per character leave room for lines with many wide
  // letters: 40 characters at 7 pixels give 420 pixels.
  list->setMinimumWidth(static_cast<int>(static_cast<double>(longest) * 1.5 * metrics.averageCharWidth()));
  return true;
}

void CMarkersDlg::OnOK() {
  // currentRow is -1 when no row is current, so a caller must test selected even after OK.
  if (auto* list = Item<QListWidget>(1187)) selected = list->currentRow();
  EndDialog(platform::IDOK);
}

// ---------------------------------------------------------------- Search

CSearchContinueDlg::CSearchContinueDlg(QWidget* parent)
    : platform::Dialog(
          DialogTemplate{234, "Search", {},
                         {C(0, ControlKind::Static, "Specified event not found !"),
                          C(1370, ControlKind::Static,
                            "Hit Reverse Direction Search to continue searching the opposite direction, or hit Wrap "
                            "Search to continue searching at the beginning or end, as appropriate."),
                          C(1368, ControlKind::Button, "&Reverse Direction Search"),
                          C(1369, ControlKind::Button, "&Wrap Search"),
                          C(platform::IDCANCEL, ControlKind::DefButton, "&Cancel Search")}},
          parent) {
  // Both search buttons end with the cancel code, so the caller has to look at reverse and wrap,
  // not at the return value; both at 0 means the search is given up. Nothing here sets the flags
  // back to 0, so a second run of the same object would still show the earlier choice.
  OnControl(1368, platform::BN_CLICKED, [this] {
    reverse = 1;
    EndDialog(platform::IDCANCEL);
  });
  OnControl(1369, platform::BN_CLICKED, [this] {
    wrap = 1;
    EndDialog(platform::IDCANCEL);
  });
}

// ---------------------------------------------------------------- generator text

CGeneratorExportDlg::CGeneratorExportDlg(QWidget* parent)
    : platform::Dialog(DialogTemplate{235, "Export to Generator Text", {},
                                      {C(0, ControlKind::Static, "From Packet:"), C(1112, ControlKind::Edit, ""),
                                       C(0, ControlKind::Static, "To Packet:"), C(1113, ControlKind::Edit, ""),
                                       C(1368, ControlKind::GroupBox, "Frame Numbering"),
                                       C(1369, ControlKind::RadioButton, "&Generate Automatically"),
                                       C(1370, ControlKind::RadioButton, "&Keep Original Values"),
                                       platform::GroupEnd(),
                                       C(1371, ControlKind::CheckBox, "Include &NAK'ed Transactions"),
                                       C(1372, ControlKind::CheckBox, "Include &Device Side Packets"),
                                       C(platform::IDOK, ControlKind::DefButton, "OK"),
                                       C(platform::IDCANCEL, ControlKind::Button, "Cancel")}},
                       parent) {}

// Shows the values the caller put in the members. A frameNumbering of 1 selects the original
// values; 0 and the initial -1 both select automatic numbering.
bool CGeneratorExportDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  SetDlgItemText(1112, std::to_string(from));
  SetDlgItemText(1113, std::to_string(to));
  CheckRadioButton(1369, 1370, frameNumbering == 1 ? 1370 : 1369);
  CheckDlgButton(1371, includeNaks);
  CheckDlgButton(1372, includeDeviceSide);
  if (QWidget* edit = GetDlgItem(1112)) edit->setFocus();
  return true;
}

// Reads the controls back into the members that filled them, so they change on OK and not before.
// The radio pair comes down to one test: 1370 checked gives 1, otherwise 0.
void CGeneratorExportDlg::OnOK() {
  frameNumbering = IsDlgButtonChecked(1370) ? 1 : 0;
  includeNaks = IsDlgButtonChecked(1371);
  includeDeviceSide = IsDlgButtonChecked(1372);
  from = Number(GetDlgItemText(1112));
  to = Number(GetDlgItemText(1113));
  EndDialog(platform::IDOK);
}

// ---------------------------------------------------------------- Abort Upload

CAbortUploadDlg::CAbortUploadDlg(QWidget* parent)
    : platform::Dialog(
          DialogTemplate{237, "Abort Upload", {},
                         // Each choice's text beside its button: the button's
                         // word and the text read as one ("Stop, but preserve
                         // existing uploaded data").
                         {C(0, ControlKind::Static, "Abort Upload ?"),
                          C(0, ControlKind::Static, "Select an option:"),
                          platform::InOwnRow(C(6, ControlKind::Button, "&Stop")),
                          platform::Beside(C(0, ControlKind::Static, ", but preserve existing uploaded data")),
                          platform::InOwnRow(C(7, ControlKind::DefButton, "&Flush")),
                          platform::Beside(C(0, ControlKind::Static, "data and cancel trace completely")),
                          platform::InOwnRow(C(platform::IDCANCEL, ControlKind::Button, "&Continue")),
                          platform::Beside(C(0, ControlKind::Static, "as if Abort not initiated"))}},
          parent) {
  // The buttons as wide as the widest, so that the texts start in one
  // column.
  int width = 0;
  // The widest size must be known before a button is set, hence two passes over the same three
  // buttons.
  for (std::uint32_t id : {6u, 7u, static_cast<std::uint32_t>(platform::IDCANCEL)})
    if (QWidget* button = GetDlgItem(id)) width = std::max(width, button->sizeHint().width());
  for (std::uint32_t id : {6u, 7u, static_cast<std::uint32_t>(platform::IDCANCEL)})
    if (QWidget* button = GetDlgItem(id)) button->setMinimumWidth(width);
  for (int id : {6, 7})
    OnControl(static_cast<std::uint32_t>(id), platform::BN_CLICKED, [this, id] {
      // The button's id is both the stored choice and the dialog's end code: 6 stops, 7 flushes.
      choice = id;
      EndDialog(id);
    });
  // choice already starts at 2, so a dialog closed without one of these handlers reads as continue
  // too.
  OnControl(platform::IDCANCEL, platform::BN_CLICKED, [this] {
    choice = 2;
    EndDialog(platform::IDCANCEL);
  });
}

}  // namespace legacy
