/*
 * Builds the reports' dialogs from templates written in code: a text input, a read-only text that
 * can be saved, and the question about a hidden item. Each constructor passes its template to
 * platform::Dialog, and OnInitDialog then sets the starting state of the controls. Results are
 * left in public members, which the caller reads after DoModal: text is filled by the data
 * exchange, mode and doNotAskAgain by OnOK. InstallNavModeQuestion registers the last dialog as
 * the finders' way to ask.
 */
#include "reports/ReportDialogs.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

#include "documents/CReportCellEvents.h"
#include "platform/core/File.h"
#include "platform/ui/CommonDialogs.h"

namespace {

// Only kMultiLineTemplate selects the large form; another id gets the one-line layout but is still
// stored as the template's id.
platform::DialogTemplate InputTemplate(std::uint32_t id) {
  platform::DialogTemplate t;
  t.id = id;
  t.caption = "Input";
  if (id == CTextInputDlg::kMultiLineTemplate) {
    t.size = {224, 149};
    // Rectangles are left, top, right, bottom and not width and height: the OK button from 57 to
    // 107 is 50 wide, and its bottom at 141 leaves 8 of the height of 149.
    t.controls = {{CTextInputDlg::kEditId, platform::ControlKind::MultiLineEdit, "", {8, 8, 216, 107}},
                  {0xFFFF, platform::ControlKind::Static, "Press <Ctrl - Enter> to insert a line break.", {8, 111, 216, 119}},
                  {platform::IDOK, platform::ControlKind::DefButton, "&OK", {57, 127, 107, 141}},
                  {platform::IDCANCEL, platform::ControlKind::Button, "&Cancel", {117, 127, 167, 141}}};
  } else {
    t.size = {347, 50};
    t.controls = {{CTextInputDlg::kEditId, platform::ControlKind::Edit, "", {7, 7, 340, 21}},
                  {platform::IDOK, platform::ControlKind::DefButton, "OK", {120, 29, 170, 43}},
                  {platform::IDCANCEL, platform::ControlKind::Button, "Cancel", {178, 29, 228, 43}}};
  }
  return t;
}

platform::DialogTemplate ReportTemplate() {
  platform::DialogTemplate t;
  t.id = CTextReportDlg::kTemplateId;
  t.caption = "Textual Report";
  t.size = {516, 230};
  t.controls = {{CTextReportDlg::kEditId, platform::ControlKind::MultiLineEdit, "", {0, 8, 514, 206}},
                {CTextReportDlg::kSaveAsId, platform::ControlKind::Button, "&Save As...", {175, 212, 225, 226}},
                {platform::IDOK, platform::ControlKind::DefButton, "&OK", {292, 212, 342, 226}}};
  return t;
}

platform::DialogTemplate NavModeTemplate() {
  platform::DialogTemplate t;
  t.id = CNavModeDlg::kTemplateId;
  t.caption = "Navigation Mode Selection";
  // No size or rectangles are given, unlike in the other two templates, so placement is left to
  // the dialog base.
  t.controls = {
      {0xFFFF, platform::ControlKind::Static,
       "Search has located the requested item, but it is hidden.  How would you like to proceed?", {}},
      {CNavModeDlg::kSkipId, platform::ControlKind::RadioButton, "Skip hidden item and find next unhidden one", {}},
      {CNavModeDlg::kUnhideId, platform::ControlKind::RadioButton, "Unhide item and go to it", {}},
      {CNavModeDlg::kDoNotAskId, platform::ControlKind::CheckBox,
       "Do not ask again (you may change your preference later via the Options menu)", {}},
      {platform::IDOK, platform::ControlKind::DefButton, "OK", {}}};
  return t;
}

// Reads whichever edit widget the template's control became. A null or different widget yields an
// empty string, which UpdateOk treats as no text.
std::string EditText(QWidget* w) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text().toStdString();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText().toStdString();
  if (auto* rich = qobject_cast<QTextEdit*>(w)) return rich->toPlainText().toStdString();
  return {};
}

}  // namespace

// ---- text input -----------------------------------------------------------------------------

CTextInputDlg::CTextInputDlg(int maximumLength, QWidget* parent, bool multiLine, int templateId)
    : platform::Dialog(InputTemplate(templateId != -1 ? static_cast<std::uint32_t>(templateId)
                                                       : (multiLine ? kMultiLineTemplate : kSingleLineTemplate)),
                       parent),
      maximumLength(maximumLength) {
  OnControl(kEditId, platform::EN_CHANGE, [this] { UpdateOk(); });
  // Only the several-line edit needs the filter; for the one-line form the cast gives null and
  // nothing is installed.
  if (auto* plain = qobject_cast<QPlainTextEdit*>(GetDlgItem(kEditId))) plain->installEventFilter(this);
}

bool CTextInputDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == GetDlgItem(kEditId)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if ((key->modifiers() & Qt::ControlModifier) != 0) {
        // The cast relies on the constructor installing this filter for a QPlainTextEdit and
        // nothing else.
        static_cast<QPlainTextEdit*>(watched)->insertPlainText("\n");
      } else {
        ClickButton(platform::IDOK);
      }
      // Swallows the key. Passed on, Enter would also reach the edit and add a line break of its
      // own.
      return true;
    }
  }
  return platform::Dialog::eventFilter(watched, event);
}

void CTextInputDlg::UpdateOk() { EnableItem(platform::IDOK, !EditText(GetDlgItem(kEditId)).empty()); }

bool CTextInputDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  setWindowTitle(QString::fromStdString(caption));
  QWidget* edit = GetDlgItem(kEditId);
  // setMaxLength counts UTF-16 units, not bytes, so it cannot replace the check in DoDataExchange:
  // 50 euro signs count as 50 here but take 150 bytes in text. A limit of 0 or less means no
  // limit.
  if (auto* line = qobject_cast<QLineEdit*>(edit); line != nullptr && maximumLength > 0) line->setMaxLength(maximumLength);
  // Copies text into the edit. It has to precede selectAll, which needs the preset text, and
  // UpdateOk, which tests it.
  UpdateData(false);
  if (edit != nullptr) {
    edit->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) plain->selectAll();
    if (auto* rich = qobject_cast<QTextEdit*>(edit)) rich->selectAll();
  }
  UpdateOk();
  // By Windows convention false says that the focus has been set here, so the dialog does not move
  // it to its first control.
  return false;
}

void CTextInputDlg::DoDataExchange(platform::DataExchange& dx) {
  platform::DDX_Text(dx, kEditId, text);
  // A longer text is refused, as the class library's maximum-characters
  // check does: the dialog stays open on the edit. The limit is that of the
  // field the text is stored in, in bytes.
  if (dx.saveAndValidate && !dx.failed && maximumLength > 0 && static_cast<int>(text.size()) > maximumLength) {
    platform::MessageBox("Enter no more than " + std::to_string(maximumLength) + " characters.",
                         platform::MB_OK | platform::MB_ICONWARNING);
    if (QWidget* edit = GetDlgItem(kEditId)) edit->setFocus();
    dx.failed = true;
  }
}

// ---- the textual report -----------------------------------------------------------------------

CTextReportDlg::CTextReportDlg(QWidget* parent, std::string title, std::string text)
    : platform::Dialog(ReportTemplate(), parent), title_(std::move(title)), text_(std::move(text)) {
  OnControl(kSaveAsId, platform::BN_CLICKED, [this] { OnSaveAs(); });
}

bool CTextReportDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  setWindowTitle(QString::fromStdString(title_));
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no screen a height of 768 is assumed, which gives 16 pixels; only heights of 480 and 600
  // give 14.
  const int height = FontHeightFor(screen != nullptr ? screen->geometry().height() : 768);
  QFont font("Monospace");
  // The hint and the fixed pitch steer Qt to another fixed-width font where no family named
  // Monospace is found.
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(height);
  QWidget* edit = GetDlgItem(kEditId);
  if (edit != nullptr) {
    edit->setFont(font);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
      plain->setReadOnly(true);
      plain->setPlainText(QString::fromStdString(text_));
    } else if (auto* rich = qobject_cast<QTextEdit*>(edit)) {
      rich->setReadOnly(true);
      rich->setPlainText(QString::fromStdString(text_));
    }
  }
  return true;
}

bool CTextReportDlg::SaveTo(const std::string& path) {
  std::string crlf;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    // Adds a CR only before an LF that has none, so "a\r\nb\n" becomes "a\r\nb\r\n" and existing
    // pairs are not doubled. The test for i == 0 keeps text_[i - 1] from reading before the start.
    if (text_[i] == '\n' && (i == 0 || text_[i - 1] != '\r')) crlf += '\r';
    crlf += text_[i];
  }
  try {
    platform::ReplaceFileAtomically(path, crlf.data(), crlf.size());
  } catch (const platform::FileException&) {
    platform::MessageBox("Error!\r\n\r\nUnable to save Transaction Summary", platform::MB_OK | platform::MB_ICONERROR);
    return false;
  }
  return true;
}

void CTextReportDlg::OnSaveAs() {
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "txt";
  request.filter = "Text Files (*.txt)|*.txt|";
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  // An empty list means no file was chosen, and nothing is written. The result of SaveTo can be
  // ignored because it has already shown its message on failure.
  if (!paths.empty()) SaveTo(paths.front());
}

// ---- the navigation mode question ---------------------------------------------------------------

CNavModeDlg::CNavModeDlg(QWidget* parent) : platform::Dialog(NavModeTemplate(), parent) {}

bool CNavModeDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  // Checks "skip" and clears the other buttons in the id range, which works because the two radio
  // ids are consecutive (2780 and 2781). The check box, 2782, lies outside it.
  CheckRadioButton(kSkipId, kUnhideId, kSkipId);
  return true;
}

void CNavModeDlg::OnOK() {
  // The answers are copied into members before EndDialog, as the asker reads them after DoModal
  // returns.
  mode = IsDlgButtonChecked(kUnhideId) ? ReportNavMode::kUnhide : ReportNavMode::kSkip;
  doNotAskAgain = IsDlgButtonChecked(kDoNotAskId) != 0;
  EndDialog(platform::IDOK);
}

void InstallNavModeQuestion() {
  SetNavModeAsker([] {
    CNavModeDlg dialog;
    // The result is not needed: OnCancel does nothing, so the dialog ends through OnOK. A new
    // dialog is made for each question, so "skip" is preselected every time.
    dialog.DoModal();
    return NavModeAnswer{dialog.mode, dialog.doNotAskAgain};
  });
}
