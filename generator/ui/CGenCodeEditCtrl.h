// The edit control of the generator script editor: a QScintilla editor with
// the generator language's colours (keywords, value words, comments and the
// words that carry colours of their own), hover help, completion of values
// after "=", "{...}" outlining, breakpoint glyphs with their line colour,
// error squares, bookmarks and a find history shared by all editors. It
// keeps a log of its undo and redo actions in step with QScintilla's undo
// stack so that the undo drop-downs can name them. User-interface thread.
#pragma once

#include <QStringList>
#include <Qsci/qsciscintilla.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QColor;
class QKeyEvent;
class CGenLexer;

class CGenCodeEditCtrl : public QsciScintilla {
  Q_OBJECT

 public:
  // The total width of the left margins.
  int MarginsWidth() const;
  // Marker numbers of the margin.
  enum Marker {
    kMarkBreakpoint = 0,     // filled dark red circle
    kMarkBreakpointLine = 1, // dark red line colour
    kMarkSquareRed = 2,      // status squares, by marker data 0, 1, 2
    kMarkSquareYellow = 3,
    kMarkSquareGreen = 4,
    kMarkBookmark = 5,
    kMarkBlockStart = 6,     // first and last line of a block of the user's
    kMarkBlockEnd = 7,       // own (not drawn)
  };
  enum Margin { kMarginLineNumbers = 0, kMarginSymbols = 1, kMarginFold = 2 };
  // The white text of breakpoint lines.
  static constexpr int kIndicBreakpointText = 8;
  static constexpr int kLineNumberWidth = 45;
  static constexpr int kOutlineWidth = 20;

  // Undo action codes (the low 8 bits carry nothing).
  enum ActionCode : std::uint32_t {
    kActCutIn = 0x0,
    kActTyping = 0x100,
    kActCut = 0x200,
    kActPaste = 0x400,
    kActDelete = 0x800,
    kActBackspace = 0x1000,
    kActDragDrop = 0x2000,
    kActEnter = 0x4000,
    kActIndent = 0x8000,
    kActUnindent = 0x10000,
    kActTab = 0x20000,
  };
  // The name of an action by its code ("<Unknown>" for others).
  static QString ActionName(std::uint32_t code);

  static const char kCannotEditText[];  // "You cannot edit the document!"

  explicit CGenCodeEditCtrl(QWidget* parent = nullptr);
  ~CGenCodeEditCtrl() override;

  // The key of the frames around `from`, up to its window (the editor
  // frame's accelerators), that the pressed key gives; null when none has
  // it.
  static QAction* FrameKey(const QWidget* from, const QKeyEvent* key);

  // Breakpoints: glyph and line colour together (-1: the caret line).
  void ToggleBreakpoint(int line = -1);
  void RemoveAllBreakpoints();
  bool HasBreakpoint(int line) const;
  // Enables toggling breakpoints by a double click in the margin; returns
  // the previous value.
  bool SetMarginOwner(bool owner);

  // Status square on a line: colour 0 red, 1 yellow, 2 green (others red).
  // Returns the marker handle.
  int AddStatusSquare(int line, int colour);
  void RemoveStatusSquares();

  // Bookmarks.
  void ToggleBookmark(int line = -1);
  bool NextBookmark();
  bool PreviousBookmark();
  void ClearAllBookmarks();
  bool HasBookmarks() const;

  // Outlining: "{" to "}" blocks, not nested.
  void SetOutlining(bool on);
  bool IsOutlining() const { return outlining_; }
  void ToggleAllOutlining();
  // Automatic outlining: the parser makes the "{...}" blocks. Switched off,
  // the blocks it made stay as the user's own, which the user adds
  // (HideSelection) and removes (StopHidingCurrent, RemoveAllBlocks).
  bool IsAutoOutlining() const;
  void SetAutoOutlining(bool on);
  // Automatic outlining on, the whole text outlined, every block collapsed.
  void CollapseAllBlocks();
  // Automatic outlining off and every block removed.
  void RemoveAllBlocks();
  // The selected lines as one collapsed block (automatic outlining off).
  bool HideSelection();
  // Removes the blocks of the selection or at the caret.
  void StopHidingCurrent();
  // Toggles the block at the caret, or the blocks of the selection.
  void ToggleCurrentBlock();
  // The user's blocks, first and last line each.
  std::vector<std::pair<int, int>> UserBlocks() const;
  // The fold level of a line as the outline parser set it.
  bool IsFoldHeader(int line) const;

  // Tool tips of the words under the mouse.
  void SetTipsEnabled(bool on) { tipsEnabled_ = on; }
  bool TipsEnabled() const { return tipsEnabled_; }
  // The tip of the word at a text position (empty: none).
  QString TipAtPosition(int position) const;
  void CloseTip();

  // Completion: the value list of the word before the caret when it is a
  // keyword with values ("pid=" gives OUT, IN, ...); empty otherwise.
  QStringList CompletionForCaret() const;
  // Shows the completion list; false when it is empty.
  bool ShowCompletion();

  // Searching: the text goes to the front of the shared history first.
  bool FindText(const QString& text, bool down);
  static QStringList& FindHistory();
  static void AddToFindHistory(const QString& text);

  // Undo and redo action logs, most recent last.
  const std::vector<std::uint32_t>& UndoLog() const { return undoLog_; }
  const std::vector<std::uint32_t>& RedoLog() const { return redoLog_; }
  // Cut and paste as commands (named so in the undo log); refused while
  // the control is read-only.
  void CutSelection();
  void PasteText();
  // Undo or redo up to `count` actions, stopping at the first refusal;
  // returns how many were done.
  int UndoActions(int count);
  int RedoActions(int count);
  // Replaces the text without an undo action (loading a file).
  void LoadText(const QByteArray& text);

  // A resolver of display-option colour groups for word backgrounds.
  using ColourResolver = std::function<std::optional<QColor>(const std::string& group)>;
  void SetColourResolver(ColourResolver resolver);

  // The caret's line and column counted from 1.
  void CaretLineColumn(int& line, int& column) const;

  // Reports a refused edit of a read-only text ("You cannot edit the
  // document!" and a beep).
  void Refuse();

 signals:
  // A refused edit was reported.
  void EditRefused();

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void OnModified(int position, int type, const char* text, int length, int linesAdded, int line, int foldNow,
                  int foldPrev, int token, int annotationLinesAdded);
  void OnCharAdded(int ch);
  void OnDwellStart(int position, int x, int y);
  void OutlineWholeText();
  // Fold levels from the user's blocks.
  void ApplyUserOutline();
  void RemoveBlocks(int first, int last);
  // The lines of the selection (the caret line without one).
  void SelectedLines(int& first, int& last) const;

  CGenLexer* lexer_ = nullptr;
  bool marginOwner_ = false;
  bool tipsEnabled_ = true;
  bool outlining_ = true;
  std::uint32_t pendingAction_ = kActTyping;
  std::uint32_t lastKeyAction_ = 0xFFFFFFFF;
  std::vector<std::uint32_t> undoLog_;
  std::vector<std::uint32_t> redoLog_;
};
