/*
 * Records each text as it is drawn and turns a mouse drag into a selection by comparing character
 * edges with the dragged band. DrawText fills the list, SetAnchor must come before
 * ExtendSelection, and BeginRepaint and EndRepaint bracket a redraw. A highlight is an inversion
 * of pixels, so inverting the same area again removes it. The code therefore relies on each text's
 * selectedRect matching what is inverted on the screen.
 */
#include "traceview/CDrawnTextList.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>

#include "controls/CFontCache.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/QtSupport.h"

using platform::Dc;
using platform::Rect;

namespace {

Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Rectangles that don't meet give crossed edges, such as left 50 and right 30; these become the
  // default rectangle.
  if (r.IsEmpty()) return {};
  return r;
}

Rect Union(const Rect& a, const Rect& b) {
  // An empty rectangle is left out, or its zero corner would stretch the result to the origin.
  // ExtendSelection starts its union from such a rectangle.
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

QRegion ToRegion(const Rect& r) {
  return r.IsEmpty() ? QRegion() : QRegion(r.left, r.top, r.Width(), r.Height());
}

// Inverts what lies in exactly one of the two rectangles.
void InvertDifference(Dc& dc, const Rect& before, const Rect& after) {
  // The exclusive-or keeps the common part untouched: a highlight growing from 10..50 to 10..70
  // inverts 50..70 alone, which also avoids flicker.
  const QRegion changed = ToRegion(before).xored(ToRegion(after));
  // QRect::right() is left + width - 1, so the exclusive right and bottom edges are computed from
  // the width and height.
  for (const QRect& r : changed) dc.InvertRect({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
}

}  // namespace

// The parameter f has been moved from by the time the font object is fetched, so the lookup uses
// the member font. This needs font to stay declared before fontObject.
CDrawnText::CDrawnText(std::string t, const Rect& r, platform::FontDesc f)
    : text(std::move(t)), rect(r), font(std::move(f)),
      fontObject(CFontCache::Program().GetFont(LogFont::FromFontDesc(font))) {}

CDrawnText::~CDrawnText() { CFontCache::Program().Release(fontObject); }

void CDrawnText::ClearSelection(Dc& screen) {
  // The old rectangle is needed to undo the inversion, so it is reset only afterwards.
  InvertDifference(screen, selectedRect, {});
  selectedRect = {};
  selectedText.clear();
}

void CDrawnText::SelectWithin(Dc& screen, Dc& measure, const Rect& band) {
  const Rect covered = Intersect(rect, band);
  if (covered.IsEmpty()) {
    ClearSelection(screen);
    return;
  }
  measure.SelectFont(font, *fontObject);
  const QString chars = platform::ToQString(text);
  // Character boundaries (a surrogate pair is one character).
  std::vector<int> ends;
  // ends holds the UTF-16 index after each character. For "a", a surrogate pair and "b" it is 1,
  // 3, 4, so a pair is never split.
  for (int i = 0; i < chars.size(); ++i) {
    if (chars[i].isHighSurrogate() && i + 1 < chars.size()) ++i;
    ends.push_back(i + 1);
  }
  const auto rightOf = [&](std::size_t k) {
    // The whole prefix is measured rather than widths summed, so kerning counts in each edge.
    return rect.left + measure.GetTextExtent(platform::FromQString(chars.left(ends[k]))).cx;
  };
  std::size_t first = ends.size();
  int firstLeft = 0;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    const int right = rightOf(k);
    // A character partly under the band counts as covered: with edges 10 and 18 and a band
    // starting at 17 it is taken, with a band starting at 18 it is not.
    if (right > covered.left) {
      first = k;
      // Its left edge: the right edge of the characters before it (the
      // same as its right edge less its width, kerning included).
      firstLeft = k == 0 ? rect.left : rightOf(k - 1);
      break;
    }
  }
  if (first == ends.size()) {
    selectedText.clear();
    return;
  }
  std::size_t last = ends.size() - 1;
  // These defaults stand when no character's right edge reaches the band's right side: the
  // selection then runs to the last character and the highlight to the covered edge.
  int selectionRight = covered.right;
  for (std::size_t k = first; k < ends.size(); ++k) {
    const int right = rightOf(k);
    if (right >= covered.right) {
      last = k;
      selectionRight = right;
      break;
    }
  }
  const int begin = first == 0 ? 0 : ends[first - 1];
  selectedText = platform::FromQString(chars.mid(begin, ends[last] - begin));
  if (selectedText.empty()) return;
  // The highlight takes the text's full height, however little of it the band covers vertically.
  const Rect selected{firstLeft, rect.top, selectionRight, rect.bottom};
  InvertDifference(screen, selectedRect, selected);
  selectedRect = selected;
}

void CDrawnTextList::DrawText(Dc& dc, const std::string& text, const Rect& rect, unsigned format) {
  Rect target = rect;
  dc.DrawText(text, target, format);
  if (text.empty()) return;
  Rect extent = rect;
  dc.DrawText(text, extent, format | platform::DT_CALCRECT);
  // Record where the text stands, not only its size.
  if ((format & platform::DT_SINGLELINE) && (format & platform::DT_VCENTER)) {
    // The measured extent starts at the top of rect, so it is moved as the drawing was: a text 12
    // high in a rectangle 20 high goes down by 4.
    extent.Offset(0, (rect.Height() - extent.Height()) / 2);
  } else if ((format & platform::DT_SINGLELINE) && (format & platform::DT_BOTTOM)) {
    extent.Offset(0, rect.bottom - extent.bottom);
  }
  if (format & platform::DT_CENTER) {
    extent.Offset((rect.Width() - extent.Width()) / 2, 0);
  } else if (format & platform::DT_RIGHT) {
    extent.Offset(rect.right - extent.right, 0);
  }
  const QTransform& origin = dc.Painter()->worldTransform();
  // Adding the painter's translation turns the extent into device coordinates, which the mouse
  // points are compared with.
  extent.Offset(static_cast<int>(origin.dx()), static_cast<int>(origin.dy()));
  texts_.push_back(std::make_unique<CDrawnText>(text, extent, dc.GetFont()));
}

void CDrawnTextList::RemoveAll() {
  texts_.clear();
  selectedText_.clear();
  selectionRect_ = {};
}

void CDrawnTextList::BeginRepaint() {
  before_ = std::move(texts_);
  // A moved-from vector has no guaranteed content, so it is cleared before the repaint records
  // into it.
  texts_.clear();
}

void CDrawnTextList::EndRepaint(Dc& screen) {
  // Taking the old texts into a local empties before_ on every way out and frees them at the end.
  std::vector<std::unique_ptr<CDrawnText>> before = std::move(before_);
  before_.clear();
  // The sizes are compared first because this form of std::equal would read past the end of a
  // shorter texts_.
  const bool same = before.size() == texts_.size() &&
                    std::equal(before.begin(), before.end(), texts_.begin(), [](const auto& a, const auto& b) {
                      return a->text == b->text && a->rect == b->rect && a->font == b->font;
                    });
  if (!same || selectedText_.empty()) {
    selectedText_.clear();
    selectionRect_ = {};
    return;
  }
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    CDrawnText& now = *texts_[i];
    now.selectedText = before[i]->selectedText;
    // The fresh picture carries no highlight, so the entire old rectangle is inverted, not a
    // difference. The joined text and its union rectangle are still valid and stay as they are.
    InvertDifference(screen, {}, before[i]->selectedRect);
    now.selectedRect = before[i]->selectedRect;
  }
}

int CDrawnTextList::ExtendSelection(Dc& dc, int x, int y) {
  selectedText_.clear();
  if (x == anchor_.x && y == anchor_.y) return 1;
  Rect band{std::min(x, anchor_.x), std::min(y, anchor_.y), std::max(x, anchor_.x), std::max(y, anchor_.y)};
  // A level or upright drag has no height or width; one pixel keeps the band from being empty.
  // With both points at y 40 it covers 40..41.
  if (band.right == band.left) ++band.right;
  if (band.bottom == band.top) ++band.bottom;
  // Measuring on a separate context leaves the font selected in dc alone.
  platform::MemoryDc measure(1, 1);
  Rect all;
  bool havePrevious = false;
  int previousTop = 0;
  for (const auto& item : texts_) {
    item->SelectWithin(dc, measure, band);
    if (item->selectedText.empty()) continue;
    all = Union(all, item->selectedRect);
    // A text more than 2 pixels below the previous selected one starts a new line: after a top of
    // 100, 103 does and 102 gets a blank. The comparison follows drawing order, so the texts are
    // not sorted.
    if (havePrevious && previousTop < item->selectedRect.top - 2) {
      selectedText_ += "\r\n";
    } else if (!selectedText_.empty()) {
      selectedText_ += " ";
    }
    selectedText_ += item->selectedText;
    havePrevious = true;
    previousTop = item->selectedRect.top;
  }
  selectionRect_ = all;
  return 1;
}

int CDrawnTextList::ClearSelection(Dc& dc) {
  selectedText_.clear();
  selectionRect_ = {};
  for (const auto& item : texts_) item->ClearSelection(dc);
  return 1;
}

bool CDrawnTextList::IsOnSelection(int x, int y) const {
  return std::any_of(texts_.begin(), texts_.end(),
                     [&](const auto& item) { return item->selectedRect.Contains({x, y}); });
}

CDrawnText* CDrawnTextList::HitTest(int x, int y) const {
  for (const auto& item : texts_) {
    if (item->rect.Contains({x, y})) return item.get();
  }
  return nullptr;
}

int CDrawnTextList::CopyToClipboard() const {
  // With nothing selected the clipboard keeps its present contents.
  if (selectedText_.empty()) return 1;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    platform::MessageBox("Cannot open the Clipboard", platform::MB_OK);
    return 0;
  }
  clipboard->setText(platform::ToQString(selectedText_), QClipboard::Clipboard);
  return 1;
}
