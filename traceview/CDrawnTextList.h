// Texts that a window draws itself, remembered with their place and font so
// that the user can select them with a rubber band (the covered characters
// are highlighted by inverting them) and copy the selection to the
// clipboard as plain text: a blank between texts on one line, "\r\n" between
// lines. The trace view and the report views keep one list each.
// User-interface thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dc.h"

// One drawn text and its selected part.
class CDrawnText {
 public:
  // Takes the font's object from the program's font cache (one reference,
  // given back when the text is forgotten).
  CDrawnText(std::string text, const platform::Rect& rect, platform::FontDesc font);
  ~CDrawnText();
  CDrawnText(const CDrawnText&) = delete;
  CDrawnText& operator=(const CDrawnText&) = delete;

  // The selected part of the text.
  const std::string& GetText() const { return selectedText; }
  // Selects the characters that `band` covers; the highlight on `screen`
  // changes only where the selected rectangle changed. `measure` measures
  // the text in its font.
  void SelectWithin(platform::Dc& screen, platform::Dc& measure, const platform::Rect& band);
  // Clears the selection and removes its highlight from `screen`.
  void ClearSelection(platform::Dc& screen);

 public:  // state
  std::string text;
  platform::Rect rect;             // the text's extent in device coordinates
  platform::FontDesc font;         // the font it was drawn in
  const QFont* fontObject;         // its object in the program's font cache
  std::string selectedText;
  platform::Rect selectedRect;     // the inverted area; empty when nothing is selected
};

class CDrawnTextList {
 public:
  CDrawnTextList() = default;
  CDrawnTextList(const CDrawnTextList&) = delete;
  CDrawnTextList& operator=(const CDrawnTextList&) = delete;

  // Draws the text (DrawText with the format) and, when it is not empty,
  // records it with the extent it was drawn in and the current font.
  void DrawText(platform::Dc& dc, const std::string& text, const platform::Rect& rect, unsigned format);
  void RemoveAll();
  // A repaint records the texts anew. BeginRepaint puts the recorded texts
  // aside; EndRepaint keeps their selection when the repaint drew the same
  // texts at the same places in the same fonts (a window uncovered, a key
  // that changed nothing), drawing its highlight again on `screen`, and
  // forgets it otherwise (the rows moved or changed).
  void BeginRepaint();
  void EndRepaint(platform::Dc& screen);

  void SetAnchor(int x, int y) { anchor_ = {x, y}; }
  // Selects what the band from the anchor to (x, y) covers, inverting the
  // changed highlight on dc. Returns 1.
  int ExtendSelection(platform::Dc& dc, int x, int y);
  // Empties the selection and removes every highlight from dc. Returns 1.
  int ClearSelection(platform::Dc& dc);
  bool IsOnSelection(int x, int y) const;
  // The first recorded text whose rectangle contains the point, or null.
  CDrawnText* HitTest(int x, int y) const;
  std::string GetSelectedText() const { return selectedText_; }
  const platform::Rect& GetSelectionRect() const { return selectionRect_; }
  // Puts the selected text on the clipboard: 1 on success or when nothing
  // is selected, 0 after telling the user of a failure.
  int CopyToClipboard() const;

  int GetCount() const { return static_cast<int>(texts_.size()); }
  CDrawnText& GetAt(int index) const { return *texts_[static_cast<std::size_t>(index)]; }

 private:  // state
  std::vector<std::unique_ptr<CDrawnText>> texts_;
  std::vector<std::unique_ptr<CDrawnText>> before_;  // the texts of the picture being repainted
  std::string selectedText_;       // the joined selection
  platform::Rect selectionRect_;   // union of the texts' selected rectangles
  platform::Point anchor_;         // where the drag started
};
