/*
 * Runs the Save As dialog of a trace: a Qt file chooser with an extra panel for the packet range
 * and two switches. The panel fills its controls from first and last, and Enable greys out what
 * the current choice rules out. On OK the panel's controls are read back into its public fields
 * before the chooser's own accept step. Those fields hold absolute packet indexes, while the user
 * of a two-channel trace sees secondary packets counted from zero with an S box checked.
 */
#include "legacy/dravo/CSaveAsFileDialog.h"

#include <cstdlib>

#include <QGridLayout>
#include <QLineEdit>

#include "platform/ui/CommonDialogs.h"

namespace legacy {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

// The panel under the file chooser, in dialog units: the two choices, the
// range's numbers each followed by its "S" box on one line, then the two
// switches.
DialogTemplate PanelTemplate() {
  auto c = [](std::uint32_t id, ControlKind kind, const char* text, int l, int t, int r, int b) {
    ControlTemplate control;
    control.id = id;
    control.kind = kind;
    control.text = text;
    control.rect = {l, t, r, b};
    return control;
  };
  return DialogTemplate{241, "", {},
                        {c(1404, ControlKind::RadioButton, "All", 7, 4, 60, 14),
                         c(1405, ControlKind::RadioButton, "Save packet range:", 7, 16, 110, 26),
                         c(1041, ControlKind::Static, "From:", 19, 31, 45, 41),
                         c(1112, ControlKind::Edit, "", 47, 29, 93, 42),
                         c(1393, ControlKind::CheckBox, "S", 97, 30, 119, 41),
                         c(1042, ControlKind::Static, "To:", 129, 31, 145, 41),
                         c(1113, ControlKind::Edit, "", 147, 29, 193, 42),
                         c(1394, ControlKind::CheckBox, "S", 197, 30, 219, 41),
                         c(1406, ControlKind::CheckBox, "Do not save hidden packets", 7, 46, 160, 56),
                         c(1407, ControlKind::CheckBox, "Rename original file (faster)", 7, 58, 160, 68)}};
}

}  // namespace

CSaveAsPanel::CSaveAsPanel(const CScrutanelDoc* doc, std::int64_t firstPacket, std::int64_t lastPacket, QWidget* parent)
    : platform::Dialog(PanelTemplate(), parent), first(firstPacket), last(lastPacket), doc_(doc) {
  // Qt::Widget drops the window flags of a dialog, so the panel can sit in the chooser's grid
  // instead of opening as its own window.
  setWindowFlags(Qt::Widget);
  // Each radio choice presets the hidden-packet switch: the whole trace keeps hidden packets, a
  // range leaves them out. The user can still change it afterwards.
  OnControl(1404, platform::BN_CLICKED, [this] {
    wholeTrace = 1;
    CheckDlgButton(1406, 0);
    leaveOutHidden = 0;
    Enable();
  });
  OnControl(1405, platform::BN_CLICKED, [this] {
    wholeTrace = 0;
    CheckDlgButton(1406, 1);
    leaveOutHidden = 1;
    Enable();
    if (QWidget* from = GetDlgItem(1112)) from->setFocus();
  });
  OnControl(1406, platform::BN_CLICKED, [this] {
    leaveOutHidden = IsDlgButtonChecked(1406);
    Enable();
  });
  OnControl(1407, platform::BN_CLICKED, [this] { renameChoice = IsDlgButtonChecked(1407); });
}

// Number of packets that can be named without an S box. With 100 packets and the secondary channel
// starting at 60 this is 60; with a single channel it is 100.
std::int64_t CSaveAsPanel::Limit() const {
  if (!doc_) return 0;
  return doc_->TwoChannels() ? doc_->FirstSecondary() : doc_->GetPacketCount();
}

void CSaveAsPanel::Enable() {
  const bool all = IsDlgButtonChecked(1404) != 0;
  for (std::uint32_t id : {1041u, 1112u, 1393u, 1042u, 1113u, 1394u}) EnableItem(id, !all);
  // Renaming is offered only for the whole trace with hidden packets kept. While it is unavailable
  // the box is cleared, and renameChoice brings the user's choice back.
  if (all) {
    EnableItem(1407, !leaveOutHidden);
    CheckDlgButton(1407, leaveOutHidden ? 0 : renameChoice);
  } else {
    EnableItem(1407, false);
    CheckDlgButton(1407, 0);
  }
}

bool CSaveAsPanel::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  for (std::uint32_t id : {1112u, 1113u})
    if (auto* edit = Item<QLineEdit>(id)) edit->setMaxLength(8);
  CheckRadioButton(1404, 1405, 1404);
  Enable();
  const bool two = doc_ && doc_->TwoChannels();
  ShowItem(1393, two);
  ShowItem(1394, two);
  const std::int64_t limit = Limit();
  // With the secondary channel starting at 60, index 75 is shown as 15 with S checked. In a single
  // channel an index past the end is shown as the last packet.
  auto show = [&](std::int64_t x, std::uint32_t edit, std::uint32_t box) {
    std::int64_t shown = x;
    if (x > limit - 1) shown = two ? x - static_cast<std::int64_t>(doc_->FirstSecondary()) : (doc_ ? doc_->GetPacketCount() : 0) - 1;
    SetDlgItemText(edit, std::to_string(shown));
    CheckDlgButton(box, two && shown != x);
  };
  show(first, 1112, 1393);
  show(last, 1113, 1394);
  return true;
}

// Turns a field back into an absolute index. An empty From means packet 0, an empty To the last
// packet below Limit(). With 100 packets and the secondary at 60, 15 with S gives 75, and 50 with
// S is cut to 39 and gives 99.
std::int64_t CSaveAsPanel::Read(std::uint32_t edit, std::uint32_t box, bool isLast) {
  const std::int64_t limit = Limit();
  const std::string text = GetDlgItemText(edit);
  if (text.empty()) return isLast ? limit - 1 : 0;
  std::int64_t n = std::strtoll(text.c_str(), nullptr, 0);  // C notation: 0x.. and 0..
  if (n < 0) n = 0;
  if (doc_ && doc_->TwoChannels() && IsDlgButtonChecked(box)) {
    const std::int64_t s0 = doc_->FirstSecondary(), count = doc_->GetPacketCount();
    if (n >= count - s0) n = count - s0 - 1;
    return s0 + n;
  }
  if (n < limit) return n;
  SetDlgItemText(edit, std::to_string(limit - 1));
  return limit - 1;
}

void CSaveAsPanel::Accept() {
  first = Read(1112, 1393, false);
  last = Read(1113, 1394, true);
  leaveOutHidden = IsDlgButtonChecked(1406);
  renameChoice = IsDlgButtonChecked(1407);
  wholeTrace = IsDlgButtonChecked(1404);
  // A range typed as 0 to 99 of 100 packets counts as the whole trace, whichever radio button is
  // set.
  if (doc_ && doc_->GetPacketCount() > 0 && first == 0 && last == static_cast<std::int64_t>(doc_->GetPacketCount()) - 1)
    wholeTrace = 1;
}

CSaveAsFileDialog::CSaveAsFileDialog(const CScrutanelDoc* doc, std::int64_t first, std::int64_t last,
                                     const std::string& extension, const std::string& fileName,
                                     const std::string& filter, QWidget* parent)
    : QFileDialog(parent), panel_(new CSaveAsPanel(doc, first, last, this)) {
  platform::NameFileTypesByName(*this);
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setWindowTitle("Save As");
  // The file chooser with the panel of template 241 (the chooser's size is
  // its own).
  platform::SetWindowTemplate(*this, 241, {});
  setLabelText(QFileDialog::Accept, "Save");
  setDefaultSuffix(QString::fromStdString(extension));
  QStringList filters;
  for (const std::string& f : platform::ToQtNameFilters(filter)) filters << QString::fromStdString(f);
  setNameFilters(filters);
  selectFile(QString::fromStdString(fileName));
  // The panel takes a new row across all columns. Its OnInitDialog is called by hand because the
  // panel is never run as a dialog.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(panel_, grid->rowCount(), 0, 1, -1);
  panel_->setFont(font());
  panel_->OnInitDialog();
}

std::string CSaveAsFileDialog::Path() const {
  const QStringList files = selectedFiles();
  return files.isEmpty() ? std::string() : files.front().toStdString();
}

void CSaveAsFileDialog::accept() {
  panel_->Accept();
  QFileDialog::accept();
}

}  // namespace legacy
