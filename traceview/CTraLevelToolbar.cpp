/*
 * Computes where each level's button belongs in a tree and shows the result as a widget.
 * CalcTreeSize starts at the levels without button sources and lets Place walk down to the derived
 * levels, working with the roots at the top; a final pass turns the picture upside down. Levels
 * without a button are bridged, so their neighbours connect directly. The panel runs the layout
 * once in its constructor, then creates the buttons from the places and later draws the lines from
 * the same data.
 */
#include "traceview/CTraLevelToolbar.h"

#include <algorithm>

#include <QAction>
#include <QPainter>
#include <QToolButton>

#include "trace/CLevelDescriptor.h"

namespace {

// Descriptors come from decoding scripts: a level that names itself among
// its sources must not recurse for ever.
constexpr int kMaxDepth = kLevelCount + 2;

// Right and bottom are exclusive, so places that merely touch do not intersect.
bool Intersect(const CTraLevelToolbar::LevelPlace& a, const CTraLevelToolbar::LevelPlace& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

int CTraLevelToolbar::FindLevelButton(int level) const {
  const auto it = std::find(buttons_.begin(), buttons_.end(), level);
  return it != buttons_.end() ? static_cast<int>(it - buttons_.begin()) : -1;
}

// Walks from the mask along sources or derived levels and stops each branch at the first level
// with a button. If level 5 has no button and is built from 2 and 3, which have one, a source walk
// through 5 yields 2 and 3. A branch that ends without meeting a button adds nothing.
LevelMask CTraLevelToolbar::ButtonLevels(LevelMask mask, bool sources, int depth) const {
  LevelMask result;
  if (descriptor_ == nullptr || depth > kMaxDepth) return result;
  for (int level = 0; level < kLevelCount; ++level) {
    if (!mask.Has(level)) continue;
    if (FindLevelButton(level) >= 0) {
      result.Add(level);
    } else {
      const LevelMask next = sources ? descriptor_->sourceLevels[static_cast<std::size_t>(level)]
                                     : descriptor_->derivedLevels[static_cast<std::size_t>(level)];
      result.Unite(ButtonLevels(next, sources, depth + 1));
    }
  }
  return result;
}

LevelMask CTraLevelToolbar::GetButtonSourceLevels(int level) const {
  if (descriptor_ == nullptr || level < 0 || level >= kLevelCount) return {};
  return ButtonLevels(descriptor_->sourceLevels[static_cast<std::size_t>(level)], true, 0);
}

LevelMask CTraLevelToolbar::GetButtonDerivedLevels(int level) const {
  if (descriptor_ == nullptr || level < 0 || level >= kLevelCount) return {};
  return ButtonLevels(descriptor_->derivedLevels[static_cast<std::size_t>(level)], false, 0);
}

// Shifts everything placed above a level in the hierarchy, with its line ends, but not the level
// itself; the caller moves that. Levels not placed yet are skipped, as they will get their
// position from Place.
void CTraLevelToolbar::MoveDerived(int level, int dx, int dy, int depth) {
  if (depth > kMaxDepth) return;
  const LevelMask derived = GetButtonDerivedLevels(level);
  for (int d = 0; d < kLevelCount; ++d) {
    if (!derived.Has(d)) continue;
    LevelPlace& place = places_[static_cast<std::size_t>(d)];
    if (place.IsEmpty()) continue;
    place.left += dx;
    place.right += dx;
    place.top += dy;
    place.bottom += dy;
    for (auto& point : place.points) {
      point.first += dx;
      point.second += dy;
    }
    MoveDerived(d, dx, dy, depth + 1);
  }
}

void CTraLevelToolbar::Place(int level, int x, int y, int depth) {
  if (depth > kMaxDepth) return;
  // The reference stays valid through the recursive calls because places_ is a fixed array.
  LevelPlace& place = places_[static_cast<std::size_t>(level)];
  const LevelMask children = GetButtonDerivedLevels(level);
  if (place.IsEmpty()) {
    if (!children.IsEmpty()) {
      int cx = x;
      int right = x;
      for (int child = 0; child < kLevelCount; ++child) {
        if (!children.Has(child)) continue;
        // Children go one row further, side by side from the parent's left edge. They are placed
        // first because the parent's width depends on where the last of them ends.
        Place(child, cx, y + h_ + 7, depth + 1);
        const LevelPlace& placed = places_[static_cast<std::size_t>(child)];
        cx = placed.right + 8;
        right = std::max(right, placed.right);
      }
      place.left = x;
      place.top = y;
      place.right = right;
      place.bottom = y + h_ - 1;
      // One line end is recorded per visit, in the middle of the edge that faces the sources.
      place.points.emplace_back((x + right) / 2, y);
    } else {
      place.left = x;
      place.top = y;
      place.right = x + w_;
      place.bottom = y + h_ - 1;
      place.points.emplace_back(x + w_ / 2, y);
    }
    return;
  }
  // Built from more than one placed level: the place spans them all.
  LevelPlace moved = place;
  // The level was already reached through another source. It widens to cover the new position too
  // and takes the deeper of the two rows.
  moved.left = std::min(place.left, x);
  moved.right = std::max(place.right, x + w_);
  moved.top = std::max(place.top, y);
  moved.bottom = moved.top + h_;
  moved.bottom -= 1;
  // The derived levels follow by half the shift of the centre. If a place from 1 to 41 widens to 1
  // to 89, the centre goes from 21 to 45 and they move by 12.
  const int dx = ((moved.left + moved.right) / 2 - (place.left + place.right) / 2) / 2;
  const int dy = moved.top - place.top;
  MoveDerived(level, dx, dy, depth + 1);
  // Drops the level and its derived levels row by row until it overlaps no other place. The scan
  // restarts after each drop, since the new row may hold a level that was already checked.
  for (bool clash = true; clash;) {
    clash = false;
    for (int other = 0; other < kLevelCount; ++other) {
      const LevelPlace& o = places_[static_cast<std::size_t>(other)];
      if (other == level || o.IsEmpty() || !Intersect(moved, o)) continue;
      moved.top += h_ + 7;
      moved.bottom += h_ + 7;
      for (auto& point : moved.points) point.second += h_ + 7;
      MoveDerived(level, 0, h_ + 7, depth + 1);
      clash = true;
      break;
    }
  }
  moved.points.emplace_back(x + w_ / 2, y);
  place = moved;
}

std::pair<int, int> CTraLevelToolbar::CalcTreeSize(int buttonWidth, int buttonHeight, int frameWidth,
                                                   int frameHeight) {
  // Places must be cleared first: Place would take leftovers of an earlier run for levels reached
  // a second time and would add to their line ends.
  for (LevelPlace& place : places_) place = LevelPlace();
  w_ = buttonWidth - 1;
  h_ = buttonHeight;
  if (descriptor_ == nullptr) return {0, 0};
  const LevelMask all = descriptor_->ExpandWithDerivedLevels();
  int x = 1;
  for (int level = 0; level < kLevelCount; ++level) {
    // Only roots start a tree: levels with a button whose sources lead to no other button. The
    // rest are reached through Place.
    if (!all.Has(level) || !GetButtonSourceLevels(level).IsEmpty() || FindLevelButton(level) < 0) continue;
    Place(level, x, 1, 0);
    const LevelPlace& placed = places_[static_cast<std::size_t>(level)];
    x += placed.right - placed.left + 8;
  }
  int right = 0, bottom = 0;
  for (const LevelPlace& place : places_) {
    if (place.IsEmpty()) continue;
    right = std::max(right, place.right);
    bottom = std::max(bottom, place.bottom);
  }
  // Upside down: the roots at the bottom, every level above its sources.
  const int height = bottom + 1;
  for (LevelPlace& place : places_) {
    if (place.IsEmpty()) continue;
    // Top and bottom swap roles in the mirroring. With a height of 48, a root from 1 to 20 ends up
    // from 28 to 47, and a derived level from 28 to 47 from 1 to 20.
    const int top = height - place.bottom;
    place.bottom = height - place.top;
    place.top = top;
    for (auto& point : place.points) point.second = height - point.second;
  }
  return {right + 2 * frameWidth + 1, height + 2 * frameHeight};
}

// ---- the floating picture ----

CTraLevelTreePanel::CTraLevelTreePanel(const CLevelDescriptor& descriptor,
                                       const std::vector<std::pair<int, QAction*>>& levels, QSize buttonSize,
                                       QWidget* parent)
    : QWidget(parent) {
  std::vector<int> buttonLevels;
  for (const auto& [level, action] : levels) buttonLevels.push_back(level);
  // The layout keeps this pointer and paintEvent still reads through it, so the descriptor must
  // outlive the panel.
  layout_.SetLevelDescriptor(&descriptor);
  layout_.SetButtonLevels(buttonLevels);
  const auto [width, height] = layout_.CalcTreeSize(buttonSize.width(), buttonSize.height());
  setFixedSize(width, height);
  for (const auto& entry : levels) {
    // Plain names: clang 14 cannot capture structured bindings.
    const int level = entry.first;
    QAction* const action = entry.second;
    const CTraLevelToolbar::LevelPlace& place = layout_.GetPlace(level);
    // A level the tree walk did not reach has no place and gets no button.
    if (place.IsEmpty()) continue;
    // The button shows and triggers the action it is given (an enabled
    // one: the row's own actions are hidden, and so disabled, while the
    // picture shows).
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setDefaultAction(action);
    button->setGeometry(place.left, place.top, place.right - place.left, place.bottom - place.top);
    // The panel owns the buttons as their Qt parent; the list only refers to them.
    buttons_.emplace_back(level, button);
  }
}

void CTraLevelTreePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (const auto& [level, button] : buttons_) {
    const QRect r = button->geometry();
    p.setPen(palette().color(QPalette::Mid));
    // The frame lies one pixel outside the button on all four sides, so the button does not cover
    // it.
    p.drawRect(r.adjusted(-1, -1, 0, 0));
    // Roots carry line ends as well, but have nothing beneath them to connect to.
    if (layout_.GetButtonSourceLevels(level).IsEmpty()) continue;
    p.setPen(QPen(palette().color(QPalette::Dark), 1));
    // Rows are 7 pixels apart: a line end at 20 gives a line down to 27, where the frame of a
    // source button starting at 28 runs.
    for (const auto& [x, y] : layout_.GetPlace(level).points) p.drawLine(x, r.bottom() + 1, x, y + 7);
  }
}
