/*
 * Builds the report windows: an error summary with its packet lists, two text windows that can be
 * saved and a transaction summary that can be printed. They are laid out from templates, wire
 * their buttons in the constructor and fill their controls in OnInitDialog, so what they show must
 * be in place by then. Saving runs from AskTextPath to the window's own SaveReport, which also
 * takes a path directly and answers a failed write with a message box and false. The error summary
 * keeps one list position per row, and a click travels through the button's text to the goTo
 * callback.
 */
#include "legacy/dravo/ReportDialogs.h"

#include <QFont>

#include <algorithm>
#include <sstream>

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include "legacy/ErrorSummaryText.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"

namespace legacy {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::Rect;

constexpr std::uint32_t kSaveAs = 1111;
constexpr const char* kTextFilter = "Text Files (*.txt)|*.txt|";

// Rows are 16 units apart from 7, so the last one (r = 12) starts at 199 and its button ends at
// 212, just above the tip at 218. A change to the row count or the spacing must move the tip, the
// two bottom buttons and the dialog's height too.
DialogTemplate ErrorSummaryTemplate() {
  DialogTemplate t{219, "Error Summary", {316, 250}, {}};
  for (int r = 0; r < 13; ++r) {
    const ErrorSummaryRow& row = kErrorSummaryRows[r];
    const int y = 7 + 16 * r;
    t.controls.push_back({0, ControlKind::Static, row.text, Rect{7, y + 2, 133, y + 12}});
    t.controls.push_back({static_cast<std::uint32_t>(row.labelId), ControlKind::Static, "", Rect{135, y + 2, 233, y + 12}});
    t.controls.push_back({static_cast<std::uint32_t>(row.buttonId), ControlKind::Button, "", Rect{235, y, 283, y + 13}});
    // The placeholder only reserves the spin's rectangle; the dialog's constructor puts the real
    // control there under the same id.
    t.controls.push_back({static_cast<std::uint32_t>(row.spinId), ControlKind::Placeholder, "", Rect{285, y, 308, y + 13}});
  }
  t.controls.push_back({0, ControlKind::Static, "Tip: Click on packet number to switch to it.", Rect{7, 218, 200, 228}});
  t.controls.push_back({kSaveAs, ControlKind::Button, "&Save As...", Rect{156, 232, 226, 246}});
  t.controls.push_back({platform::IDOK, ControlKind::DefButton, "&Done", Rect{236, 232, 306, 246}});
  return t;
}

DialogTemplate FileInfoTemplate() {
  DialogTemplate t{153, "File Information", {}, {}};
  t.controls.push_back({1110, ControlKind::MultiLineEdit, "", {}});
  t.controls.push_back({kSaveAs, ControlKind::Button, "&Save As...", {}});
  t.controls.push_back({platform::IDOK, ControlKind::DefButton, "&OK", {}});
  return t;
}

// A spin control: two arrows, up steps +1 and down -1.
QWidget* MakeSpin(QWidget* parent, std::function<void(int)> step) {
  auto* spin = new QWidget(parent);
  auto* layout = new QHBoxLayout(spin);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* down = new QToolButton(spin);
  down->setArrowType(Qt::DownArrow);
  auto* up = new QToolButton(spin);
  up->setArrowType(Qt::UpArrow);
  layout->addWidget(down);
  layout->addWidget(up);
  // The spin is the context of both connections, so they end with it; the step function is copied
  // into each and must stay callable for as long as the spin lives.
  QObject::connect(up, &QToolButton::clicked, spin, [step] { step(1); });
  QObject::connect(down, &QToolButton::clicked, spin, [step] { step(-1); });
  return spin;
}

// The lines a report window shows at most when it opens; a longer text
// scrolls.
constexpr int kOpeningRows = 40;
constexpr int kMeasuredLines = 5000;

// Opens a report window at a size where its widest line shows whole and up
// to kOpeningRows lines show, as far as the screen's free area allows: the
// reports are tables of up to 80 columns, which the window's first size
// would wrap line by line.
void OpenAtTextSize(platform::Dialog& dialog, QWidget* control, const std::string& text) {
  auto* edit = qobject_cast<QPlainTextEdit*>(control);
  if (edit == nullptr) return;
  const QFontMetrics metrics(edit->font());
  // Without a tab distance from the edit, eight spaces stand in, which also keeps the division
  // below away from zero.
  const qreal tab = edit->tabStopDistance() > 0 ? edit->tabStopDistance() : 8 * metrics.horizontalAdvance(' ');
  // The widest line, a tab advancing to the edit's next tab stop. Only
  // the first kMeasuredLines count: a long export's later lines have the
  // form of its first.
  int widest = 0;
  std::istringstream in(text);
  std::string line;
  for (int n = 0; n < kMeasuredLines && std::getline(in, line); ++n) {
    // getline splits at the line feed alone, so a carriage return before it would be measured as
    // text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    qreal x = 0;
    std::size_t from = 0, tabAt;
    while ((tabAt = line.find('\t', from)) != std::string::npos) {
      x += metrics.horizontalAdvance(QString::fromStdString(line.substr(from, tabAt - from)));
      // The next stop lies strictly beyond the text: with stops every 80 pixels, 50 goes to 80 and
      // exactly 80 goes to 160.
      x = (static_cast<int>(x / tab) + 1) * tab;
      from = tabAt + 1;
    }
    x += metrics.horizontalAdvance(QString::fromStdString(line.substr(from)));
    // Adding 0.999 before the cut to int rounds a fraction up, so 120.3 becomes 121 and the line
    // does not wrap for want of part of a pixel.
    widest = std::max(widest, static_cast<int>(x + 0.999));
  }
  // The edit's frame, its page margins and the scroll bar that a longer
  // text brings, around the text.
  const int margins = 2 * edit->frameWidth() + 2 * static_cast<int>(edit->document()->documentMargin() + 0.999);
  const int bar = edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, edit);
  // A line's height as the edit lays it out (a face's leading may add to
  // the font's line spacing).
  QTextDocument* document = edit->document();
  // The first block's height stands for all lines, so the edit must already hold its text and its
  // final font when this runs.
  const QRectF first = document->documentLayout()->blockBoundingRect(document->firstBlock());
  const int lineHeight = std::max(metrics.lineSpacing(), static_cast<int>(first.height() + 0.999));
  // One spare line: the edit scrolls by whole lines and would otherwise
  // keep the last one out of view.
  const int lines = std::min(document->blockCount(), kOpeningRows) + 1;
  const QSize textSize(widest + margins + bar + edit->cursorWidth() + 2, lines * lineHeight + margins);
  // What the dialog needs beyond the edit, such as its buttons and spacing, is the difference of
  // the two size hints. A negative difference counts as zero, so it can't shrink the space for the
  // text.
  const QSize around = dialog.sizeHint() - edit->sizeHint();
  QSize size = textSize + around.expandedTo(QSize(0, 0));
  if (const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen()) {
    // Room for the window's frame and title bar.
    const QSize room = screen->availableGeometry().size() - QSize(16, 48);
    size = size.boundedTo(room);
  }
  // The minimum is applied after the screen limit and therefore wins on a very small screen.
  dialog.resize(size.expandedTo(dialog.minimumSizeHint()));
}

// Returns an empty string when the dialog yields no path, which the callers take as a cancelled
// save.
std::string AskTextPath() {
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "txt";
  request.filter = kTextFilter;
  request.keepFolder = true;
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  return paths.empty() ? std::string() : paths.front();
}

}  // namespace

// Puts a carriage return before each line feed that lacks one and leaves existing pairs alone, so
// a second pass changes nothing: "a\nb\r\n" becomes "a\r\nb\r\n". The reserve guesses one added
// character in 16 and is no limit.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

CErrorSummaryDlg::CErrorSummaryDlg(QWidget* parent, std::function<void(std::int64_t)> goTo, const ErrorSummary& errors,
                                   bool twoChannels, std::uint32_t firstSecondary, std::string fileName)
    : platform::Dialog(ErrorSummaryTemplate(), parent),
      goTo_(std::move(goTo)),
      errors_(errors),
      twoChannels_(twoChannels),
      firstSecondary_(firstSecondary),
      fileName_(std::move(fileName)) {
  // Each row's spin takes over its placeholder's geometry and id, so later lookups by id can move
  // or disable it. The handlers capture r by value because they outlive the loop.
  for (int r = 0; r < 13; ++r) {
    const ErrorSummaryRow& row = kErrorSummaryRows[r];
    QWidget* place = GetDlgItem(static_cast<std::uint32_t>(row.spinId));
    QWidget* spin = MakeSpin(this, [this, r](int step) { OnSpin(r, step); });
    if (place) spin->setGeometry(place->geometry());
    AddControl(static_cast<std::uint32_t>(row.spinId), spin);
    OnControl(static_cast<std::uint32_t>(row.buttonId), platform::BN_CLICKED, [this, r] { OnPacketClicked(r); });
  }
  OnControl(kSaveAs, platform::BN_CLICKED, [this] { OnSaveAs(); });
  // Runs last, since it shifts the spins along with the template's controls.
  WidenColumnsForTheLists();
}

// Widens the label and button columns until the largest values in the lists fit, and pushes what
// lies to their right along. One row is measured for all, as the template gives every row the same
// columns. If the labels lack 12 pixels and the buttons 5, the buttons move by 12 and grow by 5,
// while the spins and the bottom buttons move by 17 and the dialog grows by 17.
void CErrorSummaryDlg::WidenColumnsForTheLists() {
  std::size_t most = 0;
  std::uint32_t primary = 0, secondary = 0;
  bool anySecondary = false;
  for (const ErrorSummaryRow& row : kErrorSummaryRows) {
    const auto& list = errors_.lists[row.kind];
    most = std::max(most, list.size());
    for (std::uint32_t packet : list) {
      // The highest number is kept per channel, because the text made for a packet also depends on
      // the channel split and the higher number need not give the wider text.
      if (twoChannels_ && packet >= firstSecondary_) {
        secondary = std::max(secondary, packet);
        anySecondary = true;
      } else {
        primary = std::max(primary, packet);
      }
    }
  }
  if (most == 0) return;
  auto* firstLabel = GetDlgItem(static_cast<std::uint32_t>(kErrorSummaryRows[0].labelId));
  auto* firstButton = qobject_cast<QPushButton*>(GetDlgItem(static_cast<std::uint32_t>(kErrorSummaryRows[0].buttonId)));
  if (firstLabel == nullptr || firstButton == nullptr) return;
  // The widest texts, measured as the controls show them.
  const QString label = QString::fromStdString(SummaryRowLabel(static_cast<int>(most) - 1, most));
  const QMargins margins = firstLabel->contentsMargins();
  const int labelNeed = firstLabel->fontMetrics().horizontalAdvance(label) + margins.left() + margins.right();
  int buttonNeed = 0;
  for (std::uint32_t packet : {primary, secondary}) {
    if (packet == secondary && !anySecondary) continue;
    // The button carries each candidate text just long enough to give its size hint. It is emptied
    // afterwards, and ShowRow writes the real text when the dialog initialises.
    firstButton->setText(QString::fromStdString(FormatSummaryPacket(packet, twoChannels_, firstSecondary_)));
    buttonNeed = std::max(buttonNeed, firstButton->sizeHint().width());
  }
  firstButton->setText(QString());
  const int labelMore = std::max(0, labelNeed - firstLabel->width());
  const int buttonMore = std::max(0, buttonNeed - firstButton->width());
  if (labelMore == 0 && buttonMore == 0) return;
  for (const ErrorSummaryRow& row : kErrorSummaryRows) {
    if (QWidget* w = GetDlgItem(static_cast<std::uint32_t>(row.labelId))) w->resize(w->width() + labelMore, w->height());
    if (QWidget* w = GetDlgItem(static_cast<std::uint32_t>(row.buttonId))) {
      w->move(w->x() + labelMore, w->y());
      w->resize(w->width() + buttonMore, w->height());
    }
    if (QWidget* w = GetDlgItem(static_cast<std::uint32_t>(row.spinId))) w->move(w->x() + labelMore + buttonMore, w->y());
  }
  for (std::uint32_t id : {kSaveAs, static_cast<std::uint32_t>(platform::IDOK)})
    if (QWidget* w = GetDlgItem(id)) w->move(w->x() + labelMore + buttonMore, w->y());
  resize(width() + labelMore + buttonMore, height());
}

bool CErrorSummaryDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  index_.fill(0);
  for (int r = 0; r < 13; ++r) ShowRow(r);
  return true;
}

// Brings a row's controls in line with its list and position. The position must be a valid index
// unless the list is empty; the reset in OnInitDialog and the clamp in OnSpin see to that. An
// empty list disables the row, and the spin needs at least two entries to be of use.
void CErrorSummaryDlg::ShowRow(int r) {
  const ErrorSummaryRow& row = kErrorSummaryRows[r];
  const auto& list = errors_.lists[row.kind];
  const int i = index_[static_cast<std::size_t>(r)];
  const auto label = static_cast<std::uint32_t>(row.labelId), button = static_cast<std::uint32_t>(row.buttonId);
  SetDlgItemText(label, SummaryRowLabel(i, list.size()));
  if (!list.empty()) {
    EnableItem(label, true);
    SetDlgItemText(button, FormatSummaryPacket(list[static_cast<std::size_t>(i)], twoChannels_, firstSecondary_));
    EnableItem(button, true);
  } else {
    EnableItem(label, false);
    SetDlgItemText(button, "");
    EnableItem(button, false);
  }
  EnableItem(static_cast<std::uint32_t>(row.spinId), list.size() > 1);
}

void CErrorSummaryDlg::OnSpin(int r, int step) {
  const auto& list = errors_.lists[kErrorSummaryRows[r].kind];
  int& i = index_[static_cast<std::size_t>(r)];
  // The size becomes an int before 1 is taken off, so an empty list gives -1, which the outer max
  // turns into 0. With three entries, a step up from 2 stays at 2 and a step down from 0 stays at
  // 0.
  i = std::max(0, std::min(i + step, static_cast<int>(list.size()) - 1));
  ShowRow(r);
  // Stepping also goes to the packet, using the text ShowRow has just put on the button; the order
  // of these two calls matters.
  OnPacketClicked(r);
}

// Reads the packet back from the button's text, so parsing must get the same channel settings as
// the formatting in ShowRow. A negative result or an empty callback leaves the view where it is.
void CErrorSummaryDlg::OnPacketClicked(int r) {
  const std::string text = GetDlgItemText(static_cast<std::uint32_t>(kErrorSummaryRows[r].buttonId));
  const std::int64_t packet = ParseSummaryPacket(text, twoChannels_, firstSecondary_);
  if (packet >= 0 && goTo_) goTo_(packet);
}

bool CErrorSummaryDlg::SaveReport(const std::string& path) {
  // The report is built from the complete lists, whatever positions the rows show.
  if (platform::WriteFileAtomically(path, BuildSavedErrorReport(errors_, fileName_))) return true;
  platform::MessageBox("Unable to save Error Report", platform::MB_OK | platform::MB_ICONERROR, "Error!");
  return false;
}

void CErrorSummaryDlg::OnSaveAs() {
  const std::string path = AskTextPath();
  if (!path.empty()) SaveReport(path);
}

CFileInfoDlg::CFileInfoDlg(QWidget* parent, std::string text)
    : platform::Dialog(FileInfoTemplate(), parent), text_(std::move(text)) {
  OnControl(kSaveAs, platform::BN_CLICKED, [this] {
    const std::string path = AskTextPath();
    if (!path.empty()) SaveReport(path);
  });
}

bool CFileInfoDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  // The text goes in before the sizing, which reads the line count and height from the edit's
  // document.
  SetDlgItemText(1110, text_);
  if (auto* edit = GetDlgItem(1110)) edit->setProperty("readOnly", true);
  OpenAtTextSize(*this, GetDlgItem(1110), text_);
  return true;
}

bool CFileInfoDlg::SaveReport(const std::string& path) {
  // Line ends are converted for the file only; text_ keeps the form the window was given.
  if (platform::WriteFileAtomically(path, WithCrLf(text_))) return true;
  platform::MessageBox("Unable to save File Information Report", platform::MB_OK | platform::MB_ICONERROR, "Error!");
  return false;
}

// ---------------------------------------------------------------- report text

CReportTextWnd::CReportTextWnd(QWidget* parent, std::string caption)
    : platform::Dialog(
          platform::DialogTemplate{230, caption, {},
                                   {{1362, platform::ControlKind::MultiLineEdit, "", {}, false, false},
                                    {platform::IDOK, platform::ControlKind::DefButton, "&OK", {}, false, false},
                                    {1111, platform::ControlKind::Button, "&Save As...", {}, false, false}}},
          parent),
      caption_(std::move(caption)) {
  OnControl(1111, platform::BN_CLICKED, [this] {
    const std::string path = AskTextPath();
    if (!path.empty()) SaveReport(path);
  });
}

bool CReportTextWnd::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  setWindowTitle(QString::fromStdString(caption_));
  // The font has to be set before OpenAtTextSize measures with it. The style hint lets Qt pick
  // another typewriter face where Courier is absent, which keeps table columns aligned.
  if (QWidget* edit = GetDlgItem(1362)) {
    QFont font("Courier");
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(10);
    edit->setFont(font);
    edit->setProperty("readOnly", true);
  }
  // The window takes the text as it is now, while SaveReport reads the member again; a later
  // change would reach the saved file but not the window.
  SetDlgItemText(1362, text);
  OpenAtTextSize(*this, GetDlgItem(1362), text);
  return true;
}

bool CReportTextWnd::SaveReport(const std::string& path) {
  if (platform::WriteFileAtomically(path, WithCrLf(text))) return true;
  platform::MessageBox("Unable to save Transaction Report", platform::MB_OK | platform::MB_ICONERROR, "Error!");
  return false;
}

// ---------------------------------------------------------------- transaction summary

namespace {
// Holds the replacement for the print dialog, shared by all transaction summaries. It starts
// empty, and Print then shows the real dialog.
CTransactionSummaryDlg::PrintDialogRunner& PrintRunner() {
  static CTransactionSummaryDlg::PrintDialogRunner runner;
  return runner;
}
}  // namespace

// Hands back the previous runner so that a caller can restore it; an empty one brings the normal
// dialog back.
CTransactionSummaryDlg::PrintDialogRunner CTransactionSummaryDlg::SetPrintDialogRunner(PrintDialogRunner runner) {
  PrintDialogRunner old = std::move(PrintRunner());
  PrintRunner() = std::move(runner);
  return old;
}

CTransactionSummaryDlg::CTransactionSummaryDlg(QWidget* parent, std::string text)
    : platform::Dialog(
          platform::DialogTemplate{203, "Transaction Summary", {},
                                   {{kSummary, platform::ControlKind::MultiLineEdit, "", {}, false, false},
                                    {platform::IDOK, platform::ControlKind::DefButton, "OK", {}, false, false},
                                    {kPrint, platform::ControlKind::Button, "&Print", {}, false, false}}},
          parent),
      text_(std::move(text)) {
  OnControl(kPrint, platform::BN_CLICKED, [this] { Print(); });
}

bool CTransactionSummaryDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  SetDlgItemText(kSummary, text_);
  if (QWidget* edit = GetDlgItem(kSummary)) edit->setProperty("readOnly", true);
  return true;
}

// Prints the summary's visible area as a picture on one page, so text scrolled out of view is not
// on the paper. Returns false when the user or the runner declines, when there is nothing to draw,
// or when painting can't begin or end properly.
bool CTransactionSummaryDlg::Print() {
  QPrinter printer(QPrinter::HighResolution);
  if (const PrintDialogRunner& runner = PrintRunner()) {
    if (!runner(printer)) return false;
  } else {
    // No printing to a file, no page numbers, no selection; copies and
    // collation are the printer's.
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    if (dialog.exec() != QDialog::Accepted) return false;
  }
  QWidget* edit = GetDlgItem(kSummary);
  auto* area = qobject_cast<QAbstractScrollArea*>(edit);
  // The viewport leaves the frame and the scroll bars out of the print; a control that is no
  // scroll area is drawn whole.
  QWidget* client = area ? area->viewport() : edit;
  if (!client) return false;
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // The client area as the screen shows it, at the printer's resolution.
  const double scale = static_cast<double>(printer.logicalDpiX()) / std::max(1, client->logicalDpiX());
  painter.scale(scale, scale);
  // DrawChildren alone leaves out the window background, so the paper isn't filled with the
  // screen's colour by that step.
  client->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  return painter.end();
}

}  // namespace legacy
