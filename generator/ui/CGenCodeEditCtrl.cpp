/*
 * Edits generator-language text in a QScintilla control that colours words, folds brace blocks,
 * shows help tips and completion values, and names the user's undo steps. The lexer's styleText
 * writes both the colours and, while automatic outlining is on, the fold levels; otherwise
 * ApplyUserOutline derives the levels from pairs of invisible markers. Key presses go through
 * keyPressEvent, which finds the kind of edit, refuses it on a read-only document and leaves the
 * kind in pendingAction_ before the base class edits. OnModified reads that field while the edit
 * runs and keeps undoLog_ and redoLog_ in step with the editor's undo history.
 */
#include "generator/ui/CGenCodeEditCtrl.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QContextMenuEvent>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>
#include <Qsci/qscilexercustom.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <utility>

#include "generator/GenVocabulary.h"
#include "platform/core/MessageBox.h"

const char CGenCodeEditCtrl::kCannotEditText[] = "You cannot edit the document!";

namespace {

// Windows colour values are 0x00BBGGRR.
QColor FromColorRef(std::uint32_t value) {
  // The low byte is red: 0x0000FF gives pure red, 0x00FFFF yellow and 0x008000 a dark green.
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

bool IsWordChar(char c) {
  // std::isalnum is undefined for negative values, which a plain char above 0x7F can have, hence
  // the cast.
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '_';
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A status square or breakpoint glyph drawn as the margin shows it.
QImage SquareImage(const QColor& colour, int cell) {
  QImage image(cell, cell, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels, so it has to be cleared before anything is drawn on
  // it.
  image.fill(Qt::transparent);
  QPainter p(&image);
  // The square leaves a rim of three pixels: a cell of 14 gives side 8 and offset 3. The floor of
  // 2 keeps the rectangle from vanishing in a very small cell.
  const int side = std::max(2, cell - 6);
  const int off = (cell - side) / 2;
  p.setPen(QColor(0x7F, 0x7F, 0x7F));
  p.setBrush(colour);
  // A one-pixel pen makes the outline one pixel wider and higher than the size passed in, so side
  // - 1 covers exactly side pixels.
  p.drawRect(off, off, side - 1, side - 1);
  return image;
}

QImage CircleImage(int cell) {
  QImage image(cell, cell, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor darkRed(0x7F, 0, 0);
  p.setPen(darkRed);
  p.setBrush(darkRed);
  // The circle leaves a rim of one pixel: a cell of 14 gives a diameter of 12 drawn at offset 1.
  const int d = std::max(2, cell - 2);
  p.drawEllipse((cell - d) / 2, (cell - d) / 2, d - 1, d - 1);
  return image;
}

}  // namespace

// The generator language's colouring and its "{...}" outline (blocks are not
// nested: a "{" inside an open block opens nothing).
class CGenLexer : public QsciLexerCustom {
 public:
  // Word styles start at 40 because Scintilla reserves styles 32 to 39 for its own use, such as
  // the default text and the line numbers.
  enum Style { kDefault = 0, kKeyword = 1, kValueWord = 2, kComment = 3, kFirstWordStyle = 40 };

  explicit CGenLexer(QObject* parent) : QsciLexerCustom(parent) {
    setDefaultFont(QFont("Courier New", 10));
    setColor(FromColorRef(gen::kGenKeywordColour), kKeyword);
    setColor(FromColorRef(gen::kGenValueWordColour), kValueWord);
    setColor(FromColorRef(gen::kGenCommentColour), kComment);
    // The words that carry colours of their own get one style each.
    int style = kFirstWordStyle;
    for (const auto* table : {&gen::GenKeywordTable(), &gen::GenValueTable()}) {
      for (const gen::GenWord& word : *table) {
        const std::optional<gen::GenWordColour> colour = gen::GenGetWordColour(word.text);
        // A word found in both tables keeps the style from the first one. A word without a colour
        // of its own gets no entry here and is coloured by StyleOfWord as a plain keyword or value
        // word.
        if (!colour.has_value() || wordStyles_.count(word.text) != 0) continue;
        wordStyles_[word.text] = style;
        colours_[style] = *colour;
        setColor(FromColorRef(colour->text), style);
        // A negative fixedBackground means that the word has no fixed paper colour; its style then
        // keeps the default paper unless ApplyResolver sets one.
        if (colour->fixedBackground >= 0)
          setPaper(FromColorRef(static_cast<std::uint32_t>(colour->fixedBackground)), style);
        ++style;
      }
    }
  }

  const char* language() const override { return "Generator"; }
  QString description(int style) const override {
    if (style == kDefault) return "Default";
    if (style == kKeyword) return "Keyword";
    if (style == kValueWord) return "Value word";
    if (style == kComment) return "Comment";
    // QScintilla takes an empty description to mean that a style is not in use, so each word style
    // needs some text here for its colours to be installed in the editor.
    return style < kFirstWordStyle + static_cast<int>(colours_.size()) && style >= kFirstWordStyle ? "Word" : QString();
  }

  // Display-option colours for the word backgrounds (and the "to_eof"
  // text); without them only the table's text colour applies.
  void ApplyResolver(const CGenCodeEditCtrl::ColourResolver& resolver) {
    for (const auto& [style, colour] : colours_) {
      if (!colour.textGroup.empty()) {
        // No resolver and a resolver that returns no colour lead to the same fallback, so a call
        // with an empty resolver also undoes the colours of an earlier one.
        std::optional<QColor> c = resolver ? resolver(colour.textGroup) : std::nullopt;
        setColor(c.value_or(FromColorRef(colour.text)), style);
      }
      if (!colour.backgroundGroup.empty()) {
        std::optional<QColor> c = resolver ? resolver(colour.backgroundGroup) : std::nullopt;
        setPaper(c.value_or(defaultPaper()), style);
      }
    }
  }

  // Whether the parser sets the outline, and a one-time pass over the whole
  // text however long it is.
  bool autoOutline_ = true;
  bool wholeText_ = false;

  // Matching ignores case, since the word is lowered first; table words are therefore found only
  // if they are stored in lower case. Words that start with a digit or an underscore stay in the
  // default style. A word with a colour of its own wins over the keyword and value word lookups.
  int StyleOfWord(const std::string& word) const {
    const std::string lower = Lower(word);
    if (lower.empty() || lower[0] < 'a' || lower[0] > 'z') return kDefault;
    auto it = wordStyles_.find(lower);
    if (it != wordStyles_.end()) return it->second;
    if (gen::LookupKeywordId(lower)) return kKeyword;
    if (gen::LookupValueWordId(lower)) return kValueWord;
    return kDefault;
  }

  // Works in two passes over the same text: the first sets the character styles, the second sets
  // one fold level for each line. The second is skipped when the outline belongs to the user or
  // the span is too long.
  void styleText(int start, int end) override {
    QsciScintilla* ed = editor();
    if (ed == nullptr || end <= start) return;
    const long firstLine = ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, start);
    // The range is widened back to the start of its line, because whether a character lies in a
    // comment and what level a line has depend on everything before it on that line.
    start = static_cast<int>(ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, firstLine));
    std::string text(static_cast<std::size_t>(end - start), '\0');
    ed->SendScintilla(QsciScintilla::SCI_GETTEXTRANGE, start, end, text.data());
    startStyling(start);
    // Styles first.
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == ';' || c == '#') {
        // A comment runs up to the newline but leaves it out; the newline is then styled as
        // default text by the last branch.
        std::size_t e = text.find('\n', i);
        if (e == std::string::npos) e = text.size();
        setStyling(static_cast<int>(e - i), kComment);
        i = e;
      } else if (IsWordChar(c)) {
        std::size_t e = i;
        while (e < text.size() && IsWordChar(text[e])) ++e;
        // The lengths passed to setStyling must add up to the whole text, as each call continues
        // where the one before it stopped. Every branch therefore styles exactly the characters
        // that it steps over.
        setStyling(static_cast<int>(e - i), StyleOfWord(text.substr(i, e - i)));
        i = e;
      } else {
        setStyling(1, kDefault);
        ++i;
      }
    }
    // Without automatic outlining the blocks are the user's own; a re-parse
    // over a long span leaves the outline as it is (unless the whole text
    // is outlined on request).
    if (!autoOutline_) return;
    if (end - start > gen::kGenOutlineMaxSpan && !wholeText_) return;
    const int base = QsciScintilla::SC_FOLDLEVELBASE;
    bool open = false;
    if (firstLine > 0) {
      // Styling can start in the middle of the document, so whether a block is open has to be
      // recovered from the level stored for the line above.
      const long prev = ed->SendScintilla(QsciScintilla::SCI_GETFOLDLEVEL, firstLine - 1);
      const bool prevHeader = (prev & QsciScintilla::SC_FOLDLEVELHEADERFLAG) != 0;
      const long prevLevel = prev & QsciScintilla::SC_FOLDLEVELNUMBERMASK;
      // The previous line leaves a block open when it is a header or inside
      // one, unless it closed the block itself.
      open = (prevHeader || prevLevel > base) && !closedOn_.count(static_cast<int>(firstLine - 1));
    }
    long line = firstLine;
    bool header = false;
    bool closes = false;
    // A line's level is fixed by the state at its start. The line holding the "{" thus stays at
    // the base level as a header, and the lines after it, including the one with the "}", are one
    // level deeper.
    int levelAtStart = open ? base + 1 : base;
    bool inComment = false;
    // Stores the finished line's level. For the lines "a {", "b", "}" and "c" the levels are base
    // with the header flag, base + 1, base + 1 and base. The third line is noted in closedOn_,
    // because its level looks the same as that of a line that leaves the block open.
    auto flush = [&] {
      int level = levelAtStart;
      if (header) level |= QsciScintilla::SC_FOLDLEVELHEADERFLAG;
      ed->SendScintilla(QsciScintilla::SCI_SETFOLDLEVEL, line, level);
      if (closes) closedOn_.insert(static_cast<int>(line));
      else closedOn_.erase(static_cast<int>(line));
    };
    for (char c : text) {
      if (c == '\n') {
        flush();
        ++line;
        header = closes = inComment = false;
        levelAtStart = open ? base + 1 : base;
        continue;
      }
      // Braces after ";" or "#" are comment text and do not open or close blocks.
      if (inComment) continue;
      if (c == ';' || c == '#') inComment = true;
      else if (c == '{' && !open) {
        // On a line such as "} {" the old block ends and a new one starts, so the earlier closes
        // flag is taken back: the line leaves a block open after all.
        open = true;
        header = true;
        closes = false;
      } else if (c == '}' && open) {
        open = false;
        // A block that closes on its own line folds nothing.
        if (header) header = false;
        else closes = true;
      }
    }
    // Text that does not end in a newline still has its last line pending.
    flush();
  }

 private:
  std::map<std::string, int> wordStyles_;
  // Kept by style number so that ApplyResolver can set the colours again without going through the
  // word tables.
  std::map<int, gen::GenWordColour> colours_;
  // Lines whose "}" ended a block. styleText consults it when it resumes below such a line.
  std::set<int> closedOn_;
};

// The low byte of the code is masked off, so codes that differ only there share one name. Codes of
// an unlisted kind give "<Unknown>".
QString CGenCodeEditCtrl::ActionName(std::uint32_t code) {
  switch (code & ~0xFFu) {
    case kActCutIn: return "<Cut-in>";
    case kActTyping: return "Typing";
    case kActCut: return "Cut";
    case kActPaste: return "Paste";
    case kActDelete: return "Delete";
    case kActBackspace: return "Backspace";
    case kActDragDrop: return "Drag/drop";
    case kActEnter: return "Enter";
    case kActIndent: return "Indent";
    case kActUnindent: return "Unindent";
    case kActTab: return "Tab";
    default: return "<Unknown>";
  }
}

CGenCodeEditCtrl::CGenCodeEditCtrl(QWidget* parent) : QsciScintilla(parent) {
  setObjectName("CGenCodeEditCtrl");
  setUtf8(false);
  // The control is the lexer's parent, so Qt deletes the lexer together with it.
  lexer_ = new CGenLexer(this);
  setLexer(lexer_);
  // For plain ASCII this is the same set that IsWordChar accepts, so the word that TipAtPosition
  // picks matches the word that the lexer coloured. The cast selects the SendScintilla overload
  // that takes a number and a string.
  SendScintilla(SCI_SETWORDCHARS, static_cast<unsigned long>(0),
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
  // Margins: line numbers, markers, outline.
  setMarginType(kMarginLineNumbers, NumberMargin);
  setMarginWidth(kMarginLineNumbers, kLineNumberWidth);
  setMarginType(kMarginSymbols, SymbolMargin);
  setMarginWidth(kMarginSymbols, 16);
  setMarginSensitivity(kMarginSymbols, true);
  // The mask 0x3F admits markers 0 to 5 to this margin. A marker that is to appear as a symbol
  // here needs a number in that range.
  setMarginMarkerMask(kMarginSymbols, 0x3F);
  setFolding(BoxedTreeFoldStyle, kMarginFold);
  setMarginWidth(kMarginFold, kOutlineWidth);
  const int cell = 14;
  markerDefine(CircleImage(cell), kMarkBreakpoint);
  markerDefine(Background, kMarkBreakpointLine);
  setMarkerBackgroundColor(QColor(0x7F, 0, 0), kMarkBreakpointLine);
  setMarkerForegroundColor(Qt::white, kMarkBreakpointLine);
  // The background marker colours the line but not its letters, which keep the lexer's colours.
  // This indicator turns them white so that they can be read on the dark red.
  indicatorDefine(TextColorIndicator, kIndicBreakpointText);
  setIndicatorForegroundColor(Qt::white, kIndicBreakpointText);
  markerDefine(SquareImage(FromColorRef(0x0000FF), cell), kMarkSquareRed);
  markerDefine(SquareImage(FromColorRef(0x00FFFF), cell), kMarkSquareYellow);
  markerDefine(SquareImage(FromColorRef(0x008000), cell), kMarkSquareGreen);
  markerDefine(Bookmark, kMarkBookmark);
  // The user's own outline blocks are kept by markers that move with the
  // text; they draw nothing.
  markerDefine(Invisible, kMarkBlockStart);
  markerDefine(Invisible, kMarkBlockEnd);
  setMarkerBackgroundColor(QColor(0x40, 0x80, 0xFF), kMarkBookmark);
  // Hover help.
  SendScintilla(SCI_SETMOUSEDWELLTIME, 500);
  // A right click emits customContextMenuRequested instead of opening QScintilla's built-in menu.
  setContextMenuPolicy(Qt::CustomContextMenu);
  // No list opens by itself while the user types words; lists come from ShowCompletion, which
  // OnCharAdded also calls after "=".
  setAutoCompletionSource(AcsNone);
  connect(this, &QsciScintillaBase::SCN_MODIFIED, this, &CGenCodeEditCtrl::OnModified);
  connect(this, &QsciScintillaBase::SCN_CHARADDED, this, &CGenCodeEditCtrl::OnCharAdded);
  connect(this, &QsciScintillaBase::SCN_DWELLSTART, this, &CGenCodeEditCtrl::OnDwellStart);
  connect(this, &QsciScintillaBase::SCN_DWELLEND, this, [this](int, int, int) { CloseTip(); });
}

CGenCodeEditCtrl::~CGenCodeEditCtrl() = default;

void CGenCodeEditCtrl::SetColourResolver(ColourResolver resolver) {
  // Passing the resolver on changes the style definitions; the text is then coloured again. The
  // resolver itself is not stored here, so changed display options need another call.
  lexer_->ApplyResolver(resolver);
  recolor();
}

// ---- breakpoints, squares, bookmarks -------------------------------------------------

void CGenCodeEditCtrl::ToggleBreakpoint(int line) {
  // A negative line stands for the line of the caret.
  if (line < 0) {
    int index = 0;
    getCursorPosition(&line, &index);
  }
  if (line < 0 || line >= lines()) return;
  // A breakpoint has three parts: the glyph, the line background and the white text. They have to
  // be set and cleared together, since HasBreakpoint looks at the glyph alone.
  if (HasBreakpoint(line)) {
    markerDelete(line, kMarkBreakpoint);
    markerDelete(line, kMarkBreakpointLine);
    clearIndicatorRange(line, 0, line, lineLength(line), kIndicBreakpointText);
  } else {
    markerAdd(line, kMarkBreakpoint);
    markerAdd(line, kMarkBreakpointLine);
    fillIndicatorRange(line, 0, line, lineLength(line), kIndicBreakpointText);
  }
}

bool CGenCodeEditCtrl::HasBreakpoint(int line) const { return (markersAtLine(line) & (1u << kMarkBreakpoint)) != 0; }

void CGenCodeEditCtrl::RemoveAllBreakpoints() {
  markerDeleteAll(kMarkBreakpoint);
  markerDeleteAll(kMarkBreakpointLine);
  // The clear message works on whichever indicator is current, so the breakpoint one has to be
  // selected first.
  SendScintilla(SCI_SETINDICATORCURRENT, kIndicBreakpointText);
  SendScintilla(SCI_INDICATORCLEARRANGE, 0, SendScintilla(SCI_GETLENGTH));
}

// Returns the previous setting, which lets a caller put it back later.
bool CGenCodeEditCtrl::SetMarginOwner(bool owner) { return std::exchange(marginOwner_, owner); }

// Colour 1 is yellow, 2 is green and any other value is red. The result is the marker's handle as
// markerAdd gives it. Squares already on the line stay there until RemoveStatusSquares clears
// them.
int CGenCodeEditCtrl::AddStatusSquare(int line, int colour) {
  const int marker = colour == 1 ? kMarkSquareYellow : colour == 2 ? kMarkSquareGreen : kMarkSquareRed;
  return markerAdd(line, marker);
}

void CGenCodeEditCtrl::RemoveStatusSquares() {
  for (int m : {kMarkSquareRed, kMarkSquareYellow, kMarkSquareGreen}) markerDeleteAll(m);
}

void CGenCodeEditCtrl::ToggleBookmark(int line) {
  if (line < 0) {
    int index = 0;
    getCursorPosition(&line, &index);
  }
  if (markersAtLine(line) & (1u << kMarkBookmark)) markerDelete(line, kMarkBookmark);
  else markerAdd(line, kMarkBookmark);
}

bool CGenCodeEditCtrl::NextBookmark() {
  int line = 0, index = 0;
  getCursorPosition(&line, &index);
  int next = markerFindNext(line + 1, 1u << kMarkBookmark);
  if (next < 0) next = markerFindNext(0, 1u << kMarkBookmark);
  if (next < 0) return false;
  setCursorPosition(next, 0);
  ensureLineVisible(next);
  return true;
}

bool CGenCodeEditCtrl::PreviousBookmark() {
  int line = 0, index = 0;
  getCursorPosition(&line, &index);
  int prev = line > 0 ? markerFindPrevious(line - 1, 1u << kMarkBookmark) : -1;
  if (prev < 0) prev = markerFindPrevious(lines() - 1, 1u << kMarkBookmark);
  if (prev < 0) return false;
  setCursorPosition(prev, 0);
  ensureLineVisible(prev);
  return true;
}

void CGenCodeEditCtrl::ClearAllBookmarks() { markerDeleteAll(kMarkBookmark); }

bool CGenCodeEditCtrl::HasBookmarks() const { return markerFindNext(0, 1u << kMarkBookmark) >= 0; }

// ---- outlining ---------------------------------------------------------------------

void CGenCodeEditCtrl::SetOutlining(bool on) {
  outlining_ = on;
  // Closed blocks are opened before the fold margin goes; otherwise their lines would stay hidden
  // with no box left to click.
  if (!on) foldAll(false), clearFolds();
  setFolding(on ? BoxedTreeFoldStyle : NoFoldStyle, kMarginFold);
  setMarginWidth(kMarginFold, on ? kOutlineWidth : 0);
}

void CGenCodeEditCtrl::ToggleAllOutlining() {
  if (outlining_) foldAll(false);
}

bool CGenCodeEditCtrl::IsAutoOutlining() const { return lexer_->autoOutline_; }

void CGenCodeEditCtrl::OutlineWholeText() {
  // The flag lifts the span limit in styleText for this one request and is taken back at once, so
  // that later edits obey the limit again. With automatic outlining off the pass only colours.
  lexer_->wholeText_ = true;
  SendScintilla(SCI_COLOURISE, 0, -1);
  lexer_->wholeText_ = false;
}

void CGenCodeEditCtrl::SetAutoOutlining(bool on) {
  if (on == lexer_->autoOutline_) return;
  if (on) {
    // The user's blocks are dropped before the parser takes over, so they do not come back when
    // automatic outlining is switched off later.
    markerDeleteAll(kMarkBlockStart);
    markerDeleteAll(kMarkBlockEnd);
    lexer_->autoOutline_ = true;
    OutlineWholeText();
    return;
  }
  // The parser's blocks stay as the user's own, to be removed or added to.
  lexer_->autoOutline_ = false;
  for (int line = 0; line < lines(); ++line) {
    if (!IsFoldHeader(line)) continue;
    // The last line at a deeper level ends the block. A header without such lines would give a
    // result before the header or equal to it, and std::max then makes it a block of one line.
    const long last = SendScintilla(SCI_GETLASTCHILD, line, -1);
    markerAdd(line, kMarkBlockStart);
    markerAdd(static_cast<int>(std::max<long>(last, line)), kMarkBlockEnd);
  }
  ApplyUserOutline();
}

void CGenCodeEditCtrl::CollapseAllBlocks() {
  SetAutoOutlining(true);
  // SetAutoOutlining returns early if the mode was already on, and a long text may not have been
  // outlined by ordinary styling. This pass makes sure that the blocks exist before they are
  // folded.
  OutlineWholeText();
  SendScintilla(SCI_FOLDALL, SC_FOLDACTION_CONTRACT);
}

void CGenCodeEditCtrl::RemoveAllBlocks() {
  clearFolds();
  markerDeleteAll(kMarkBlockStart);
  markerDeleteAll(kMarkBlockEnd);
  // The flag is set directly because SetAutoOutlining(false) would turn the parser's blocks into
  // user blocks, which is the opposite of removing them.
  lexer_->autoOutline_ = false;
  ApplyUserOutline();
}

// Pairs each start marker with the next end marker at or below it and goes on after that end. The
// blocks therefore come out in order and without overlap. Starts on 2 and 8 with ends on 5 and 9
// give 2-5 and 8-9. A start with no end after it counts as a block of one line.
std::vector<std::pair<int, int>> CGenCodeEditCtrl::UserBlocks() const {
  std::vector<std::pair<int, int>> blocks;
  int line = markerFindNext(0, 1u << kMarkBlockStart);
  while (line >= 0) {
    int end = markerFindNext(line, 1u << kMarkBlockEnd);
    if (end < 0) end = line;
    blocks.emplace_back(line, end);
    line = markerFindNext(std::max(line, end) + 1, 1u << kMarkBlockStart);
  }
  return blocks;
}

void CGenCodeEditCtrl::ApplyUserOutline() {
  if (lexer_->autoOutline_) return;
  const int count = lines();
  std::vector<int> levels(static_cast<std::size_t>(count), SC_FOLDLEVELBASE);
  for (const auto& [first, last] : UserBlocks()) {
    if (first >= count) continue;
    if (last > first) levels[static_cast<std::size_t>(first)] |= SC_FOLDLEVELHEADERFLAG;
    for (int l = first + 1; l <= last && l < count; ++l) levels[static_cast<std::size_t>(l)] = SC_FOLDLEVELBASE + 1;
  }
  for (int l = 0; l < count; ++l) {
    // Lines that already have the right level are left alone, which spares needless change
    // notifications.
    if (SendScintilla(SCI_GETFOLDLEVEL, l) == levels[static_cast<std::size_t>(l)]) continue;
    // A line that stops being a block's first line shows its lines again.
    if (IsFoldHeader(l) && !SendScintilla(SCI_GETFOLDEXPANDED, l)) SendScintilla(SCI_FOLDLINE, l, SC_FOLDACTION_EXPAND);
    SendScintilla(SCI_SETFOLDLEVEL, l, levels[static_cast<std::size_t>(l)]);
  }
}

void CGenCodeEditCtrl::SelectedLines(int& first, int& last) const {
  int indexFrom = 0, indexTo = 0;
  getSelection(&first, &indexFrom, &last, &indexTo);
  if (first < 0) {
    int index = 0;
    getCursorPosition(&first, &index);
    last = first;
    return;
  }
  // A selection that ends at the start of a line does not take that line.
  if (indexTo == 0 && last > first) --last;
}

bool CGenCodeEditCtrl::HideSelection() {
  if (!outlining_ || lexer_->autoOutline_ || !hasSelectedText()) return false;
  int first = 0, last = 0;
  SelectedLines(first, last);
  // Blocks are not nested: those the selection touches give way.
  RemoveBlocks(first, last);
  markerAdd(first, kMarkBlockStart);
  markerAdd(last, kMarkBlockEnd);
  ApplyUserOutline();
  // Folding works only once ApplyUserOutline has made the first line a header. A block of one line
  // has no header and is not folded.
  if (last > first) SendScintilla(SCI_FOLDLINE, first, SC_FOLDACTION_CONTRACT);
  return true;
}

void CGenCodeEditCtrl::RemoveBlocks(int first, int last) {
  for (const auto& [from, to] : UserBlocks()) {
    if (to < first || from > last) continue;
    if (IsFoldHeader(from) && !SendScintilla(SCI_GETFOLDEXPANDED, from))
      SendScintilla(SCI_FOLDLINE, from, SC_FOLDACTION_EXPAND);
    markerDelete(from, kMarkBlockStart);
    markerDelete(to, kMarkBlockEnd);
  }
}

void CGenCodeEditCtrl::StopHidingCurrent() {
  if (!outlining_ || lexer_->autoOutline_) return;
  int first = 0, last = 0;
  SelectedLines(first, last);
  RemoveBlocks(first, last);
  ApplyUserOutline();
}

// With a selection, every block whose first line is selected is toggled on its own, so open and
// closed ones swap. If no header is selected, the block around the first line is used.
void CGenCodeEditCtrl::ToggleCurrentBlock() {
  if (!outlining_) return;
  int first = 0, last = 0;
  SelectedLines(first, last);
  bool toggled = false;
  if (hasSelectedText()) {
    for (int l = first; l <= last; ++l) {
      if (!IsFoldHeader(l)) continue;
      SendScintilla(SCI_FOLDLINE, l, SC_FOLDACTION_TOGGLE);
      toggled = true;
    }
  }
  if (toggled) return;
  // The block at the caret: its first line, or the block the line lies in.
  const long header = IsFoldHeader(first) ? first : SendScintilla(SCI_GETFOLDPARENT, first);
  // The parent is -1 for a line outside all blocks, and then nothing happens.
  if (header >= 0) SendScintilla(SCI_FOLDLINE, header, SC_FOLDACTION_TOGGLE);
}

// A fold level combines a number with flag bits, so the header flag has to be masked out rather
// than compared.
bool CGenCodeEditCtrl::IsFoldHeader(int line) const {
  return (SendScintilla(SCI_GETFOLDLEVEL, line) & SC_FOLDLEVELHEADERFLAG) != 0;
}

// ---- tips and completion ----------------------------------------------------------

QString CGenCodeEditCtrl::TipAtPosition(int position) const {
  const long start = SendScintilla(SCI_WORDSTARTPOSITION, position, true);
  const long end = SendScintilla(SCI_WORDENDPOSITION, position, true);
  // The two ends coincide when the position does not touch a word.
  if (end <= start) return {};
  // A word inside a comment has no tip.
  const long style = SendScintilla(SCI_GETSTYLEAT, start);
  if (style == CGenLexer::kComment) return {};
  std::string word(static_cast<std::size_t>(end - start), '\0');
  SendScintilla(SCI_GETTEXTRANGE, static_cast<int>(start), static_cast<int>(end), word.data());
  return QString::fromStdString(gen::GenHelpText(word));
}

void CGenCodeEditCtrl::OnDwellStart(int position, int x, int y) {
  if (!tipsEnabled_ || position < 0) return;
  // The tip's delay can run out while a menu is up (a right click before
  // it did opens the context menu under a still pointer): no tip is drawn
  // over a menu.
  if (QApplication::activePopupWidget() != nullptr) return;
  const QString tip = TipAtPosition(position);
  if (tip.isEmpty()) return;
  // The signal's coordinates are relative to the viewport, while QToolTip expects screen
  // coordinates.
  QToolTip::showText(viewport()->mapToGlobal(QPoint(x, y)), tip, this);
}

void CGenCodeEditCtrl::CloseTip() { QToolTip::hideText(); }

// Lists the values for the keyword just before the caret, looking back no further than the start
// of the line. With "abc=" before the caret, the word looked up is "abc=", while without the "="
// it is "abc".
QStringList CGenCodeEditCtrl::CompletionForCaret() const {
  const long caret = SendScintilla(SCI_GETCURRENTPOS);
  const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, SendScintilla(SCI_LINEFROMPOSITION, caret));
  std::string before(static_cast<std::size_t>(caret - lineStart), '\0');
  if (caret > lineStart)
    SendScintilla(SCI_GETTEXTRANGE, static_cast<int>(lineStart), static_cast<int>(caret), before.data());
  // The word before the caret, an "=" right before the caret included.
  std::size_t end = before.size();
  std::string word;
  if (end > 0 && before[end - 1] == '=') {
    word = "=";
    --end;
  }
  std::size_t begin = end;
  while (begin > 0 && IsWordChar(before[begin - 1])) --begin;
  word = before.substr(begin, end - begin) + word;
  QStringList list;
  // An "=" with no word right before it, as in "abc =", gives no list.
  if (begin == end || !gen::IsKeywordWithValues(word)) return list;
  for (const std::string& value : gen::ListValuesForKeyword(word)) list << QString::fromStdString(value);
  return list;
}

bool CGenCodeEditCtrl::ShowCompletion() {
  const QStringList list = CompletionForCaret();
  // Without values for a keyword, QScintilla offers words from the document instead. The result is
  // still false, since it tells only whether a value list was shown.
  if (list.isEmpty()) {
    autoCompleteFromDocument();
    return false;
  }
  // Values are joined with newlines, so one that contains a space stays a single entry. The custom
  // order keeps them as ListValuesForKeyword returned them.
  SendScintilla(SCI_AUTOCSETSEPARATOR, static_cast<long>('\n'));
  SendScintilla(SCI_AUTOCSETORDER, static_cast<long>(SC_ORDER_CUSTOM));
  // The 0 says that no part of a value has been typed yet, so the chosen one is inserted whole at
  // the caret. Latin-1 fits the control's non-UTF-8 mode.
  SendScintilla(SCI_AUTOCSHOW, static_cast<unsigned long>(0), list.join('\n').toLatin1().constData());
  return true;
}

void CGenCodeEditCtrl::OnCharAdded(int ch) {
  // The list is checked first because ShowCompletion would otherwise offer document words after
  // every "=" that follows no known keyword.
  if (ch == '=' && !CompletionForCaret().isEmpty()) ShowCompletion();
}

// ---- searching ---------------------------------------------------------------------

QStringList& CGenCodeEditCtrl::FindHistory() {
  // One list serves all editors of this class and lasts as long as the program. The caller gets a
  // reference, so changes made through it persist.
  static QStringList history;
  return history;
}

void CGenCodeEditCtrl::AddToFindHistory(const QString& text) {
  QStringList& history = FindHistory();
  // The newest text comes first and appears once: adding "b" to "a", "b" gives "b", "a".
  history.removeAll(text);
  history.prepend(text);
}

bool CGenCodeEditCtrl::FindText(const QString& text, bool down) {
  if (text.isEmpty()) return false;
  AddToFindHistory(text);
  int line = 0, index = 0;
  // An upward search starts at the beginning of the selection; from its end it could find the
  // selected match again and not move on.
  if (!down && hasSelectedText()) {
    int l2 = 0, i2 = 0;
    getSelection(&line, &index, &l2, &i2);
  } else {
    getCursorPosition(&line, &index);
  }
  return findFirst(text, false, false, false, true, down, line, index, true);
}

// ---- undo log ----------------------------------------------------------------------

void CGenCodeEditCtrl::LoadText(const QByteArray& text) {
  // Collecting is off while the text is replaced, so the user cannot undo the loading itself. The
  // save point then marks the text as unmodified, and both logs are emptied to match the empty
  // undo buffer.
  SendScintilla(SCI_SETUNDOCOLLECTION, false);
  SendScintilla(SCI_SETTEXT, text.constData());
  SendScintilla(SCI_SETUNDOCOLLECTION, true);
  SendScintilla(SCI_EMPTYUNDOBUFFER);
  SendScintilla(SCI_SETSAVEPOINT);
  undoLog_.clear();
  redoLog_.clear();
}

void CGenCodeEditCtrl::OnModified(int, int type, const char*, int, int linesAdded, int, int, int, int, int) {
  // The same signal also reports changes of markers, styles and fold levels, which do not concern
  // the undo log.
  if ((type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT)) == 0) return;
  // The user's blocks follow their marked lines once the edit is done.
  if (linesAdded != 0 && !lexer_->autoOutline_)
    QMetaObject::invokeMethod(this, [this] { ApplyUserOutline(); }, Qt::QueuedConnection);
  // Scintilla sets the start flag only on the first change of a new undo action, so typing that it
  // merges adds one entry and not one per letter. A fresh edit empties the redo log, as it does
  // the editor's own redo history.
  if ((type & SC_PERFORMED_USER) && (type & SC_STARTACTION)) {
    undoLog_.push_back(pendingAction_);
    redoLog_.clear();
  } else if ((type & SC_PERFORMED_UNDO) && (type & SC_LASTSTEPINUNDOREDO)) {
    // An undo can take several steps; the entry moves across on the last one, so one entry stands
    // for one whole action.
    if (!undoLog_.empty()) {
      redoLog_.push_back(undoLog_.back());
      undoLog_.pop_back();
    }
  } else if ((type & SC_PERFORMED_REDO) && (type & SC_LASTSTEPINUNDOREDO)) {
    if (!redoLog_.empty()) {
      undoLog_.push_back(redoLog_.back());
      redoLog_.pop_back();
    }
  }
}

// ---- keys and mouse ----------------------------------------------------------------

QAction* CGenCodeEditCtrl::FrameKey(const QWidget* from, const QKeyEvent* key) {
  // Climbs from the parent widget and returns the nearest match. Only enabled actions whose
  // shortcut covers a widget and its children count, so shortcuts that apply to the whole window
  // are passed over.
  const QKeySequence pressed(key->keyCombination());
  for (QWidget* w = from->parentWidget(); w != nullptr; w = w->parentWidget()) {
    for (QAction* a : w->actions())
      if (a->isEnabled() && a->shortcutContext() == Qt::WidgetWithChildrenShortcut && a->shortcuts().contains(pressed))
        return a;
    // The window's own actions have been looked at by now; the climb does not go on into the
    // window's parent.
    if (w->isWindow()) break;
  }
  return nullptr;
}

namespace {

// The editor frame's key of the editor; an open completion list keeps Esc,
// which closes it.
QAction* FrameKeyAction(const QsciScintilla* editor, const QKeyEvent* key) {
  if (key->key() == Qt::Key_Escape && editor->isListActive()) return nullptr;
  return CGenCodeEditCtrl::FrameKey(editor, key);
}

}  // namespace

// Qt sends ShortcutOverride before it tries shortcuts. Accepting it makes the key arrive as an
// ordinary key press, which keyPressEvent then handles.
bool CGenCodeEditCtrl::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(e);
    // The editor frame's keys come before those of the main window (which
    // binds some of the same keys, Ctrl+S or Ctrl+P): the key press runs
    // them (keyPressEvent). Shift combinations belong to the editor, not
    // to the accelerators of the frames around it.
    if (FrameKeyAction(this, key) != nullptr ||
        (key->modifiers() & Qt::ShiftModifier)) {
      e->accept();
      return true;
    }
  }
  return QsciScintilla::event(e);
}

// Common end of each refused edit; the document is left as it was, and EditRefused tells whoever
// listens.
void CGenCodeEditCtrl::Refuse() {
  platform::MessageBox(kCannotEditText);
  QApplication::beep();
  emit EditRefused();
}

// Frame keys run first, then the edit is classified, then refused if the document is read-only.
// What is left goes to the base class, with pendingAction_ set for the time of the edit.
void CGenCodeEditCtrl::keyPressEvent(QKeyEvent* e) {
  if (QAction* own = FrameKeyAction(this, e)) {
    own->trigger();
    e->accept();
    return;
  }
  const int key = e->key();
  const Qt::KeyboardModifiers mods = e->modifiers();
  const bool ctrl = (mods & Qt::ControlModifier) != 0;
  const bool shift = (mods & Qt::ShiftModifier) != 0;
  // The kind of edit that the key makes, for the undo names.
  std::uint32_t action = kActTyping;
  bool edits = false;
  // The Shift combinations have to be tested before plain Delete, whose branch does not look at
  // the modifiers.
  if ((key == Qt::Key_Delete && shift) || (ctrl && key == Qt::Key_X)) {
    action = kActCut, edits = true;
  } else if ((key == Qt::Key_Insert && shift) || (ctrl && key == Qt::Key_V)) {
    action = kActPaste, edits = true;
  } else if (key == Qt::Key_Delete) {
    action = kActDelete, edits = true;
  } else if (key == Qt::Key_Backspace) {
    // Alt+Backspace does not count as an edit here, so it is not refused on a read-only document
    // and reaches the base class unnamed.
    action = kActBackspace, edits = !(mods & Qt::AltModifier);
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    action = kActEnter, edits = true;
  } else if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
    // Tab moves whole lines only when the selection spans more than one; otherwise the key counts
    // as a plain tab. Qt usually reports Shift+Tab as Key_Backtab, so both forms are tested.
    const bool multiLine = hasSelectedText() && selectedText().contains('\n');
    action = multiLine ? (shift || key == Qt::Key_Backtab ? kActUnindent : kActIndent) : kActTab;
    edits = true;
  } else if (!ctrl && !e->text().isEmpty() && e->text().at(0).isPrint()) {
    action = kActTyping, edits = true;
  }
  if (edits && isReadOnly()) {
    Refuse();
    return;
  }
  // Shift+Del cuts and Shift+Ins pastes here, whatever the frames bind.
  if (shift && !ctrl && key == Qt::Key_Delete) return CutSelection();
  if (shift && !ctrl && key == Qt::Key_Insert) return PasteText();
  if (!edits) return QsciScintilla::keyPressEvent(e);
  pendingAction_ = action;
  // A key of another kind than the last one starts an undo action of its
  // own (typing after typing merges as the editor merges it).
  const bool boundary = action != lastKeyAction_;
  lastKeyAction_ = action;
  // An empty undo action changes no text but stops the editor from merging the next edit into the
  // last. For the keys a, b, Enter, c the breaks fall before Enter and before c.
  if (boundary) {
    beginUndoAction();
    endUndoAction();
  }
  QsciScintilla::keyPressEvent(e);
  // Edits that arrive by another route are logged as typing unless that route sets its own kind
  // first.
  pendingAction_ = kActTyping;
}

int CGenCodeEditCtrl::MarginsWidth() const {
  int width = 0;
  // Covers margins 0 to 2; a margin added with a higher number would not count as margin area for
  // the double click.
  for (int m = 0; m < 3; ++m) width += marginWidth(m);
  return width;
}

void CGenCodeEditCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
  // The -1 toggles the breakpoint on the caret's line; the line is not worked out from the mouse
  // position. The base class still handles the double click afterwards.
  if (marginOwner_ && e->position().x() < MarginsWidth()) ToggleBreakpoint(-1);
  QsciScintilla::mouseDoubleClickEvent(e);
}

void CGenCodeEditCtrl::CutSelection() {
  if (isReadOnly()) return Refuse();
  // The kind has to be set before cut(), because OnModified reads it during that call. Setting
  // lastKeyAction_ too makes typing after the cut start an undo action of its own.
  pendingAction_ = lastKeyAction_ = kActCut;
  cut();
  pendingAction_ = kActTyping;
}

void CGenCodeEditCtrl::PasteText() {
  if (isReadOnly()) return Refuse();
  pendingAction_ = lastKeyAction_ = kActPaste;
  paste();
  pendingAction_ = kActTyping;
}

// Undoes up to count actions and returns how many were undone: a request for 5 with 2 available
// returns 2. Each undo() moves its log entry through OnModified, so the logs need no handling
// here.
int CGenCodeEditCtrl::UndoActions(int count) {
  int done = 0;
  while (done < count && isUndoAvailable()) {
    undo();
    ++done;
  }
  return done;
}

// Mirror of UndoActions; it stops early when nothing is left to redo.
int CGenCodeEditCtrl::RedoActions(int count) {
  int done = 0;
  while (done < count && isRedoAvailable()) {
    redo();
    ++done;
  }
  return done;
}

// Turns the editor's zero-based position into one that starts at 1. The column counts characters,
// so a tab adds one whatever its width on screen.
void CGenCodeEditCtrl::CaretLineColumn(int& line, int& column) const {
  int l = 0, i = 0;
  getCursorPosition(&l, &i);
  line = l + 1;
  column = i + 1;
}
