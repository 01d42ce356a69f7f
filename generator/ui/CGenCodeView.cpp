/*
 * Runs one editor tab: it moves a script between disk and the edit control, ties error entries to
 * markers in the text, and carries out editor commands by id. Menu actions go through OnCommand,
 * which first asks QueryCommand whether the command is enabled and then calls the control or the
 * view's own search and jump methods. The path, the load-failed flag and the control's read-only
 * and modified states have to change together, since saving and error marking rely on them. The
 * document is reached through the frame, and either may be null.
 */
#include "generator/ui/CGenCodeView.h"

#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <Qsci/qsciprinter.h>

#include <cstdio>

#include "documents/CommandIds.h"
#include "documents/UpdateHintIds.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenCodeEditCtrl.h"
#include "generator/ui/CGenCodeFrame.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Printing.h"

const char CGenCodeView::kJumpItemFormat[] = "Position Trace View on %s %d";

bool CGenCodeView::PrintTo(const std::string& pdfPath) {
  QsciPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(path_));
  // Long lines wrap rather than run off the page.
  printer.setWrapMode(QsciScintilla::WrapWord);
  try {
    platform::PrintToPdfFile(printer, pdfPath, [&](QPrinter&) {
      QPainter painter;
      if (!painter.begin(&printer)) return false;
      const bool printed = printer.printRange(edit_, painter) != 0;
      // end() comes first so that the painter is closed even when the control reported a printing
      // failure; either failure makes the callback return false.
      return painter.end() && printed;
    });
  } catch (const platform::FileException&) {
    return false;
  }
  return true;
}

CGenCodeView::CGenCodeView(CGenCodeFrame* frame, QWidget* parent)
    : QWidget(parent), frame_(frame), edit_(new CGenCodeEditCtrl(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit_);
  edit_->SetMarginOwner(false);
  connect(edit_, &QsciScintilla::modificationChanged, this, [this](bool) {
    // The document's modified flag and mark follow the editor's.
    if (frame_ != nullptr) frame_->RefreshTitle();
  });
  connect(edit_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (QMenu* menu = CreateContextMenu(pos)) {
      // A shown tip goes before the menu comes, so that it is never drawn
      // over it.
      edit_->CloseTip();
      menu->exec(edit_->mapToGlobal(pos + QPoint(2, 2)));
      delete menu;
    }
  });
}

CGenCodeView::~CGenCodeView() = default;

// ---- file --------------------------------------------------------------------------

bool CGenCodeView::LoadFile(const std::string& path) {
  path_ = path;
  loadFailed_ = false;
  // An earlier failed load may have left the control read-only, and Scintilla takes no text
  // changes in that state. For the same reason the failure path below clears the text before it
  // sets read-only.
  edit_->setReadOnly(false);
  if (path.empty()) {
    edit_->LoadText({});
    return true;
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    // An empty tab must not be saved over the file it could not show.
    edit_->LoadText({});
    edit_->setReadOnly(true);
    loadFailed_ = true;
    // Why, in the system's words.
    platform::File probe;
    platform::FileException error;
    const std::string why = !probe.Open(path, platform::File::modeRead | platform::File::shareDenyNone, &error)
                                ? error.Reason()
                                : file.errorString().toStdString();
    platform::MessageBox("Unable to open file " + path + " (" + why + ")", platform::MB_OK | platform::MB_ICONERROR);
    return false;
  }
  edit_->LoadText(file.readAll());
  if (frame_ != nullptr && frame_->Document() != nullptr) frame_->Document()->SetModifiedFlag(false);
  return true;
}

bool CGenCodeView::SaveFile(const std::string& path) {
  if (loadFailed_ && path == path_) return false;  // nothing of the file was shown
  const QByteArray text = edit_->text().toLatin1();
  try {
    platform::ReplaceFileAtomically(path, text.constData(), static_cast<std::size_t>(text.size()));
  } catch (const platform::FileException& e) {
    platform::MessageBox("Unable to save file " + path + " (" + e.Reason() + ")",
                         platform::MB_OK | platform::MB_ICONERROR);
    return false;
  }
  // The view's state changes only after the write has succeeded. The path is set before
  // setModified(false), whose signal can run the frame's RefreshTitle, so that the new path is
  // already in place.
  path_ = path;
  loadFailed_ = false;
  edit_->setReadOnly(false);
  edit_->setModified(false);
  if (frame_ != nullptr && frame_->Document() != nullptr) frame_->Document()->SetModifiedFlag(false);
  RemoveErrorMarks();
  return true;
}

bool CGenCodeView::IsModified() const { return edit_->isModified(); }

void CGenCodeView::TookPath(const std::string& path) {
  path_ = path;
  loadFailed_ = false;
  edit_->setReadOnly(false);
  edit_->setModified(false);
}

// ---- error marks -------------------------------------------------------------------

void CGenCodeView::RemoveErrorMarks() {
  edit_->RemoveStatusSquares();
  marks_.clear();
}

void CGenCodeView::RefreshErrorMarks(const std::vector<gen::GenError>& errors) {
  RemoveErrorMarks();
  for (const gen::GenError& entry : errors) {
    if (entry.file != path_ || entry.line == 0) continue;
    const int handle = edit_->AddStatusSquare(entry.line - 1, entry.code);
    if (handle >= 0) marks_[handle] = entry;
  }
}

void CGenCodeView::GoToLine(int line) {
  const int l = std::max(0, line - 1);
  edit_->setCursorPosition(l, 0);
  edit_->ensureLineVisible(l);
}

void CGenCodeView::ShowErrorEntry(const gen::GenError& entry) {
  for (const auto& [handle, marked] : marks_) {
    if (marked.line == entry.line && marked.message == entry.message && marked.file == entry.file) {
      const int line = edit_->markerLine(handle);
      if (line >= 0) return GoToLine(line + 1);
    }
  }
  GoToLine(entry.line);
}

// ---- commands ----------------------------------------------------------------------

QString CGenCodeView::PositionText() const {
  int line = 0, column = 0;
  edit_->CaretLineColumn(line, column);
  char text[64];
  std::snprintf(text, sizeof text, "Ln %d, Col %d", line, column);
  return QString::fromLatin1(text);
}

// The order of this list matters: the context menu numbers its jump items by their position in it,
// and JumpToPacket looks the same position up again. Without a frame or document the list is
// empty, so no jump items appear.
std::vector<int> CGenCodeView::PacketsOfCaretLine() const {
  std::vector<int> rows;
  if (frame_ == nullptr || frame_->Document() == nullptr) return rows;
  int line = 0, column = 0;
  edit_->CaretLineColumn(line, column);
  frame_->Document()->Model().SourceToRows(path_, line, rows);
  return rows;
}

bool CGenCodeView::Search(const QString& text, bool down) {
  if (text.isEmpty()) return false;
  if (edit_->FindText(text, down)) return true;
  platform::MessageBox("Cannot find the string \"" + text.toStdString() + "\"");
  return false;
}

// A call without a matching selection only searches; the replacement happens on a call that finds
// the match selected. The comparison ignores case, so a selected "Packet" counts as "packet". The
// result says whether a further occurrence was found, not whether anything was replaced.
bool CGenCodeView::ReplaceNext(const QString& find, const QString& with) {
  if (find.isEmpty()) return false;
  if (edit_->isReadOnly()) {
    edit_->Refuse();
    return false;
  }
  if (edit_->hasSelectedText() && edit_->selectedText().compare(find, Qt::CaseInsensitive) == 0)
    edit_->replaceSelectedText(with);
  return Search(find, true);
}

int CGenCodeView::ReplaceAll(const QString& find, const QString& with) {
  if (find.isEmpty()) return 0;
  if (edit_->isReadOnly()) {
    edit_->Refuse();
    return 0;
  }
  CGenCodeEditCtrl::AddToFindHistory(find);
  int count = 0;
  edit_->beginUndoAction();
  // Goes forward from the start of the text without wrapping, ignoring case. findNext continues
  // after the replaced text, so replacing "a" by "aa" in "aba" gives "aabaa" and a count of 2
  // instead of never ending.
  for (bool found = edit_->findFirst(find, false, false, false, false, true, 0, 0, false); found;
       found = edit_->findNext()) {
    edit_->replace(with);
    ++count;
  }
  edit_->endUndoAction();
  if (count == 0) platform::MessageBox("Cannot find the string \"" + find.toStdString() + "\"");
  return count;
}

void CGenCodeView::JumpToPacket(int k) {
  // The rows are looked up afresh from the caret, so k is checked against the present list: with
  // rows 40, 41 and 57, k = 2 jumps to packet 57 and k = 3 does nothing.
  const std::vector<int> rows = PacketsOfCaretLine();
  if (rows.empty() || k < 0 || k >= static_cast<int>(rows.size())) return;
  if (frame_ != nullptr && frame_->Document() != nullptr)
    frame_->Document()->UpdateAllViewsFromAnyThread(nullptr, kHintMarkersOrLevels, nullptr);
  if (frame_ != nullptr) frame_->JumpToPacket(rows[static_cast<std::size_t>(k)]);
}

bool CGenCodeView::OnCommand(std::uint32_t id) {
  // Checked here so that the rule holds for every caller, whether or not it showed the command as
  // disabled. Ids without a case in QueryCommand count as enabled; unknown ones reach the final
  // false.
  if (!QueryCommand(id).enabled) return false;
  CGenCodeEditCtrl& e = *edit_;
  switch (id) {
    case kCmdToggleBookmark: e.ToggleBookmark(-1); return true;
    case kCmdNextBookmark: e.NextBookmark(); return true;
    case kCmdPreviousBookmark: e.PreviousBookmark(); return true;
    case kCmdToggleBreakpoint: e.ToggleBreakpoint(-1); return true;
    case kCmdClearAllBookmarks: e.ClearAllBookmarks(); return true;
    case kCmdIncreaseIndent: e.SendScintilla(QsciScintilla::SCI_TAB); return true;
    case kCmdDecreaseIndent: e.SendScintilla(QsciScintilla::SCI_BACKTAB); return true;
    case kCmdListValues: e.ShowCompletion(); return true;
    case kCmdRemoveAllBreakpoints: e.RemoveAllBreakpoints(); return true;
    case kCmdHideSelection: e.HideSelection(); return true;
    case kCmdToggleOutlineBlock: e.ToggleCurrentBlock(); return true;
    case kCmdStopHidingCurrent: e.StopHidingCurrent(); return true;
    case kCmdStopOutlining: e.RemoveAllBlocks(); return true;
    case kCmdAutoOutlining: e.SetAutoOutlining(!e.IsAutoOutlining()); return true;
    case kCmdToggleAllOutlining: e.ToggleAllOutlining(); return true;
    case kCmdCollapseOutline: e.CollapseAllBlocks(); return true;
    case kCmdEnableOutlining: e.SetOutlining(!e.IsOutlining()); return true;
    case kCmdShowLineNumbers:
      e.setMarginWidth(CGenCodeEditCtrl::kMarginLineNumbers,
                       e.marginWidth(CGenCodeEditCtrl::kMarginLineNumbers) > 0 ? 0 : CGenCodeEditCtrl::kLineNumberWidth);
      return true;
    case kCmdShowEditorTips: e.SetTipsEnabled(!e.TipsEnabled()); return true;
    case kCmdCloseEditorTip:
      if (e.TipsEnabled()) e.CloseTip();
      return true;
    case kCmdFindWordAtCaret: {
      const QString word = e.wordAtLineIndex([&] { int l, i; e.getCursorPosition(&l, &i); return l; }(),
                                             [&] { int l, i; e.getCursorPosition(&l, &i); return i; }());
      if (!word.isEmpty()) Search(word, true);
      return true;
    }
    case kCmdEditCut: e.CutSelection(); return true;
    case kCmdEditCopy: e.copy(); return true;
    case kCmdEditPaste: e.PasteText(); return true;
    case kCmdEditSelectAll: e.selectAll(true); return true;
    case kCmdEditUndo: e.UndoActions(1); return true;
    case kCmdEditRedo: e.RedoActions(1); return true;
    default: break;
  }
  // The jump ids form a block of kMaxJumpItems whose offset is the item's position, so the base id
  // plus 2 is the third item. An offset past the caret line's packets still counts as handled.
  if (id >= kCmdGoToTracePacket && id < kCmdGoToTracePacket + kMaxJumpItems) {
    JumpToPacket(static_cast<int>(id - kCmdGoToTracePacket));
    return true;
  }
  return false;
}

// Starts from enabled with no check mark, so a command needs a case only if it can be disabled or
// shows a check. Hiding a selection and stopping at the current block need manual outlining, while
// removing all blocks needs automatic outlining.
CGenCodeView::CommandState CGenCodeView::QueryCommand(std::uint32_t id) const {
  CommandState s;
  const CGenCodeEditCtrl& e = *edit_;
  switch (id) {
    case kCmdClearAllBookmarks: s.enabled = e.HasBookmarks(); break;
    case kCmdListValues: s.enabled = !e.CompletionForCaret().isEmpty(); break;
    case kCmdHideSelection: s.enabled = e.hasSelectedText() && e.IsOutlining() && !e.IsAutoOutlining(); break;
    case kCmdToggleOutlineBlock:
    case kCmdToggleAllOutlining:
    case kCmdCollapseOutline: s.enabled = e.IsOutlining(); break;
    case kCmdStopHidingCurrent: s.enabled = e.IsOutlining() && !e.IsAutoOutlining(); break;
    case kCmdStopOutlining: s.enabled = e.IsOutlining() && e.IsAutoOutlining(); break;
    case kCmdAutoOutlining: s.enabled = e.IsOutlining(); s.checked = e.IsAutoOutlining() ? 1 : 0; break;
    case kCmdEnableOutlining: s.checked = e.IsOutlining() ? 1 : 0; break;
    case kCmdShowLineNumbers: s.checked = e.marginWidth(CGenCodeEditCtrl::kMarginLineNumbers) > 0 ? 1 : 0; break;
    case kCmdShowEditorTips: s.checked = e.TipsEnabled() ? 1 : 0; break;
    case kCmdEditUndo: s.enabled = e.isUndoAvailable(); break;
    case kCmdEditRedo: s.enabled = e.isRedoAvailable(); break;
    case kCmdEditCut: case kCmdEditCopy: s.enabled = e.hasSelectedText(); break;
    default: break;
  }
  return s;
}

QMenu* CGenCodeView::CreateContextMenu(const QPoint& pos) {
  if (pos.x() < edit_->MarginsWidth()) {
    // In the margins the caret moves to the start of the line.
    const long position = edit_->SendScintilla(QsciScintilla::SCI_POSITIONFROMPOINT, pos.x() + edit_->MarginsWidth(), pos.y());
    const long line = edit_->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, position);
    edit_->setCursorPosition(static_cast<int>(line), 0);
    return nullptr;
  }
  auto* menu = new QMenu(this);
  menu->setObjectName("2175");
  auto add = [&](const char* text, std::uint32_t id) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setData(id);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return a;
  };
  // The text after the tab character is only displayed; no shortcut is set on the action. Cut and
  // Copy stay enabled without a selection, and OnCommand then does nothing.
  add("Cu&t\tCtrl+X", kCmdEditCut);
  add("&Copy\tCtrl+C", kCmdEditCopy);
  add("&Paste\tCtrl+V", kCmdEditPaste);
  menu->addSeparator();
  const std::vector<int> rows = PacketsOfCaretLine();
  for (std::size_t k = 0; k < rows.size() && k < static_cast<std::size_t>(kMaxJumpItems); ++k) {
    char text[96];
    std::snprintf(text, sizeof text, kJumpItemFormat, "Packet", rows[k]);
    add(text, kCmdGoToTracePacket + static_cast<std::uint32_t>(k));
  }
  QAction* values = add("List &Values\tCtrl+Alt+T", kCmdListValues);
  values->setEnabled(QueryCommand(kCmdListValues).enabled);
  menu->addSeparator();
  add("Toggle Outlining", kCmdToggleAllOutlining);
  return menu;
}

QStringList CGenCodeView::ActionNames(bool redo) const {
  QStringList names;
  const std::vector<std::uint32_t>& log = redo ? edit_->RedoLog() : edit_->UndoLog();
  // Reading the log backwards puts the latest action first. An action without a name still gets an
  // entry, which keeps list positions in step with the log.
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    QString name = CGenCodeEditCtrl::ActionName(*it);
    names << (name.isEmpty() ? QString("<?>") : name);
  }
  return names;
}
