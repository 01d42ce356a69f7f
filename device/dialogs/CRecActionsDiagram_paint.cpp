// Layout and drawing of the event-sequence diagram.
#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QToolTip>

#include "device/CCoreRecOptions.h"
#include "device/dialogs/CRecActionsDiagram.h"
#include "device/dialogs/DiagramPaint.h"
#include "packetkinds/ColorUtils.h"

namespace {

QColor ToColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

// Sets a box's rectangle and the points derived from it around the centre x, y. The box is wider
// than w and leans left: w = 90 gives 50 pixels left of x and 45 right of it, 95 in all. Tall
// boxes get one and a half times h.
void CRecActionsDiagram::Place(CDiagramNode* n, int x, int y, int w, int h) {
  const int hh = n->tall ? h * 3 / 2 : h;
  const int left = x - w * 5 / 9, top = y - hh / 2, right = x + w - w / 2, bottom = y + hh - hh / 2;
  n->rect = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));  // right and bottom exclusive
  const int height = bottom - top, width = right - left;
  n->entry = QPoint(left, top + height / 2);
  n->exit = QPoint(right, top + height / 2);
  n->fontHeight = height < 20 ? height * 8 / 10 : 14;
  // The default run ends where DrawBox puts the tip of the arrowhead, for example 95 / 3 - 7 = 24
  // pixels. Layout may lengthen it later.
  n->run = n->target != nullptr ? width / 3 - 7 : 0;
  n->placed = true;
}

// Places a chain as a staircase from its head and stops at a fixed box or a missing target. y
// comes in as the head's centre and leaves as the centre for the next row; order collects the
// boxes for routing.
void CRecActionsDiagram::PlaceChain(CDiagramNode* head, int x0, int& y, int h, int d, int pitch,
                                    std::vector<CDiagramNode*>& order) {
  int x = x0, cy = y;
  Place(head, x, cy, layoutWidth_, h);
  order.push_back(head);
  int guard = static_cast<int>(drawing_.size()) + 1;
  for (CDiagramNode* cur = head; guard-- > 0;) {
    CDiagramNode* next = cur->target;
    if (next == nullptr || next == trigger_.get() || next == filter_.get() || next == restart_.get()) break;
    if (next->IsCounter()) {
      // A counter stays in the same column, and the one pixel less makes it share an edge row with
      // a box of height h above it. Events step right by d as well as down.
      cy += h - 1;
    } else {
      x += d;
      cy += h;
    }
    Place(next, x, cy, layoutWidth_, h);
    order.push_back(next);
    cur = next;
  }
  y = cy + 5 * pitch / 4;
}

// Places all boxes from the client size, then routes the arrows. For 500 by 300 pixels it gets w =
// 92, pitch = 21, h = 17 and d = 22.
void CRecActionsDiagram::Layout(int wc, int hc) {
  const int w = std::min(wc / 5, 92);
  const int pitch = std::min(hc / 11, 21);
  const int h = std::min(5 * pitch / 6, 17);
  const int r = 2 * w / 3;
  // Seven steps plus one box width take at most half the client width, which leaves room for the
  // arrows to the right-hand column.
  const int d = std::min(w / 2, (wc / 2 - w) / 7);
  const int m = 13 * pitch / 30;
  layoutWidth_ = w;
  // Boxes not reached below stay unplaced, and so are neither drawn nor hit.
  for (CDiagramNode* n : drawing_) n->placed = false;

  const int fx = wc - r;
  Place(trigger_.get(), fx, static_cast<int>(hc - 4.5 * pitch), w, h);
  Place(filter_.get(), fx, static_cast<int>(hc - 3.0 * pitch), w, h);
  Place(restart_.get(), fx, static_cast<int>(hc - 1.5 * pitch), w, h);
  const int c1 = m / 2 + pitch / 2;
  // Counters start on top of their placeholders. PlaceChain later moves the ones in use, so this
  // has to come before the chains are placed.
  Place(count1_.get(), fx, c1, w, h);
  Place(place1_.get(), fx, c1, w, h);
  Place(count2_.get(), fx, c1 + pitch, w, h);
  Place(place2_.get(), fx, c1 + pitch, w, h);

  const int x0 = r * 13 / 12;
  int y = m / 2 + pitch / 2;
  std::vector<CDiagramNode*> order;
  auto chainEnd = [this](CDiagramNode* head) {
    CDiagramNode* x = head;
    int guard = static_cast<int>(drawing_.size()) + 1;
    while (x->target != nullptr && guard-- > 0) x = x->target;
    return x;
  };
  // A box pointing straight at a fixed box is no chain head; it is placed on a single row by the
  // second loop of each group.
  auto isChainHead = [this](CDiagramNode* n) { return n->predecessor == nullptr && IsChainable(n->target); };
  // Groups follow the top-to-bottom order of the fixed boxes on the right. Within a group the
  // chains come first, then the single boxes.
  for (CDiagramNode* group : {static_cast<CDiagramNode*>(trigger_.get()), static_cast<CDiagramNode*>(filter_.get()),
                              restart_.get()}) {
    for (CDiagramNode* n : eventBoxes_)
      if (isChainHead(n) && chainEnd(n) == group) PlaceChain(n, x0, y, h, d, pitch, order);
    for (CDiagramNode* n : eventBoxes_) {
      if (n->predecessor == nullptr && n->target == group) {
        Place(n, x0, y, w, h);
        order.push_back(n);
        y += pitch;
      }
    }
  }
  y += pitch / 4;
  for (CDiagramNode* n : eventBoxes_)
    if (isChainHead(n) && chainEnd(n)->extra != 0) PlaceChain(n, x0, y, h, d, pitch, order);
  for (CDiagramNode* n : eventBoxes_) {
    // Boxes with neither predecessor nor target have no arrow to draw, so they go below all the
    // others.
    if (n->predecessor == nullptr && n->target == nullptr) {
      Place(n, x0, y, w, h);
      order.push_back(n);
      y += pitch;
    }
  }

  // Horizontal runs: the arrow's first leg reaches past every box its
  // straight part would cross.
  auto route = [this](CDiagramNode* b) {
    CDiagramNode* t = b->target;
    if (t == nullptr) return;
    const int right = b->rect.right() + 1;
    const QPoint from(right + (right - b->rect.left()) / 3, b->exit.y());
    for (CDiagramNode* o : drawing_) {
      // The arrow's own box and its target are left out, since the line has to touch both.
      if (o == b || o == t || !o->placed) continue;
      // The box's rectangle with its edges inclusive, widened by its own run.
      const QRect widened(o->rect.topLeft(), QPoint(o->rect.right() + 1 + o->run, o->rect.bottom() + 1));
      if (SegmentHitsRect(from, t->entry, widened)) {
        // The bend moves to the right edge of the first box in the way. With right = 150 and a
        // widened edge at 200, run becomes 50.
        b->run = widened.right() - right;
        return;
      }
    }
  };
  for (CDiagramNode* b : order) route(b);
  // The second pass, in reverse, is needed because a run set late in the first pass widens a box
  // that earlier arrows were tested against.
  for (auto it = order.rbegin(); it != order.rend(); ++it) route(*it);
}

// Tests whether the segment a-b touches r, edges included. Each end gets a bit for every side of r
// it lies beyond, which settles most cases without any line arithmetic.
bool CRecActionsDiagram::SegmentHitsRect(QPoint a, QPoint b, const QRect& r) {
  auto code = [&r](QPoint p) {
    int c = 0;
    if (p.x() < r.left()) c |= 1;
    if (p.x() > r.right()) c |= 2;
    if (p.y() < r.top()) c |= 4;
    if (p.y() > r.bottom()) c |= 8;
    return c;
  };
  const int ca = code(a), cb = code(b);
  if (ca == 0 && cb == 0) return true;
  // A shared bit means both ends lie beyond the same side, so the segment cannot reach r.
  if ((ca & cb) != 0) return false;
  // With both ends outside, the segment misses r when all four corners lie on one side of its
  // line. From (0,0) to (10,10), a rectangle spanning x 6 to 8 and y 0 to 2 gives only negative
  // values, so it is missed.
  if (ca != 0 && cb != 0) {
    const long long dx = b.x() - a.x(), dy = b.y() - a.y();
    auto side = [&](int x, int y) { return dx * (y - a.y()) - dy * (x - a.x()) >= 0; };
    const bool s0 = side(r.left(), r.top());
    if (side(r.right(), r.top()) == s0 && side(r.left(), r.bottom()) == s0 && side(r.right(), r.bottom()) == s0)
      return false;
  }
  return true;
}

void CRecActionsDiagram::resizeEvent(QResizeEvent*) { Relayout(); }

void CRecActionsDiagram::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Draw(painter, rect());
}

void CRecActionsDiagram::Draw(QPainter& painter, const QRect& client) {
  EraseDiagramBackground(painter, client);
  painter.setPen(QPen(QColor(0, 0, 100), 1));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen draws a rectangle one pixel larger than its size, so the frame is shrunk to
  // stay inside the client area.
  painter.drawRect(client.adjusted(0, 0, -1, -1));
  painter.setClipRect(client.adjusted(1, 1, -1, -1));
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (built_) {
    // Later boxes in drawing_ paint over earlier ones. The rubber line follows after them and so
    // stays on top.
    for (CDiagramNode* n : drawing_) DrawBox(painter, n);
  }
  if (bandFrom_.x() >= 0 && bandTo_.x() >= 0) DrawRubberLine(painter, bandFrom_, bandTo_);
}

// Paints one box with its button, arrow and marker. It also stores menuButton and captionRect, so
// mouse tests on the button rely on the last paint.
void CRecActionsDiagram::DrawBox(QPainter& painter, CDiagramNode* n) {
  if (!n->placed) return;
  const QRect r = n->rect;
  QPen pen(Qt::black, 1);
  if (n->kind == 0 && !n->highlight) pen.setStyle(Qt::DotLine);
  painter.setPen(pen);
  // A counter inside a chain gets short side lines reaching six pixels above its top edge, which
  // tie it to the box it follows.
  if (n->IsCounter() && n->predecessor != nullptr) {
    painter.drawLine(r.left(), r.top() - 6, r.left(), r.top() + 6);
    painter.drawLine(r.right(), r.top() - 6, r.right(), r.top() + 6);
    painter.drawLine(r.left(), r.top(), r.right(), r.top());
  }
  if (n->kind == 0 && !n->highlight) {
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(r, 3, 3);
  } else {
    painter.setBrush(n->highlight ? QColor(255, 255, 0) : QColor(0, 0, 0));
    painter.drawRoundedRect(r, 3, 3);
    const int rim = r.height() + 1 < 20 ? 2 : 3;
    // Only a highlighted box is inset, so the yellow fill beneath shows as a rim two or three
    // pixels wide.
    const QRect inner = n->highlight ? r.adjusted(rim, rim, -rim, -rim) : r;
    // COLORREF keeps red in the lowest byte, so 0x0000FF becomes pure red.
    painter.setBrush(QColor(n->colour & 0xFF, (n->colour >> 8) & 0xFF, (n->colour >> 16) & 0xFF));
    painter.drawRoundedRect(inner, 3, 3);
  }
  const int side = n->HasMenuButton() ? (n->tall ? (r.height() + 1) / 3 : (r.height() + 1) / 2) : 0;
  n->captionRect = QRect();
  if (!n->caption.empty()) {
    // The caption is centred in the box; where the menu button in the
    // top-left corner would cover its start, it is centred in the room
    // right of the button instead.
    const QString caption = QString::fromStdString(n->caption);
    const QFont base = painter.font();
    QRect room = r;
    painter.setFont(BoxCaptionFont(base, n->fontHeight, caption, r.width()));
    if (side > 0) {
      const int buttonEnd = r.left() + side + 2;
      // For a box with left 0, width 95 and a 9-pixel button, the button's room ends at 11. A
      // caption 80 pixels wide would start at 47 - 40 = 7, so it is moved right and its font is
      // chosen again for the narrower room.
      if (r.center().x() - painter.fontMetrics().horizontalAdvance(caption) / 2 < buttonEnd) {
        room.setLeft(buttonEnd);
        painter.setFont(BoxCaptionFont(base, n->fontHeight, caption, room.width()));
      }
    }
    const COLORREF text = ContrastTextColor(n->colour);
    painter.setPen(QColor(text & 0xFF, (text >> 8) & 0xFF, (text >> 16) & 0xFF));
    painter.drawText(room, Qt::AlignCenter | Qt::TextSingleLine, caption, &n->captionRect);
  }
  // Menu button.
  if (side > 0) {
    const QRect b(r.left(), r.top(), side, side);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(n->IsCounter() ? QColor(230, 180, 255) : QColor(0, 255, 255));
    painter.drawRoundedRect(b, 3, 3);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(b.adjusted(2, 2, -3, -3));
    n->menuButton = b;
  } else {
    // An empty rectangle contains no point, so a box without a button cannot open a menu.
    n->menuButton = QRect();
  }
  // Arrow to a fixed box.
  CDiagramNode* t = n->target;
  // A counter with nothing leading into it may still have Trigger as its target, but gets no
  // arrow. Links between chained boxes show by position alone, so only arrows to the three fixed
  // boxes are drawn.
  if (t != nullptr && !(n->IsCounter() && n->incoming == 0) &&
      (t == trigger_.get() || t == filter_.get() || t == restart_.get())) {
    const int width = r.width();
    painter.setPen(QPen(Qt::black, 1));
    const QPoint bend(n->exit.x() + n->run, n->exit.y());
    painter.drawLine(n->exit, bend);
    painter.drawLine(bend, t->entry);
    // The head stays at the default run even when routing has moved the bend further right. With
    // width 95 its tip is 24 pixels from the box and its base 15 pixels behind the tip.
    const int tip = n->exit.x() + width / 3 - 7;
    QPolygon head;
    head << QPoint(tip, n->exit.y()) << QPoint(tip - width / 6, n->exit.y() - width / 24)
         << QPoint(tip - width / 6, n->exit.y() + width / 24);
    painter.setBrush(Qt::black);
    painter.drawPolygon(head);
  }
  // External-output marker.
  if (n->ExternalOutputFlag() != 0 && n->IsEventBox()) {
    const int height = r.height();
    // Scales the marker with the box height. Its shape stays within the ten rows above bottom,
    // matching the tooltip square in event().
    const int a = height < 16 ? 1 : (height < 20 ? 2 : 3);
    const int right = r.right() + 1, bottom = r.bottom() + 1, yb = bottom - a;
    QPolygon marker;
    marker << QPoint(right, yb - 3) << QPoint(right + 6, yb - 3) << QPoint(right + 6, bottom - 2 * a - 3)
           << QPoint(right + 10, yb - 2) << QPoint(right + 6, bottom - 1) << QPoint(right + 6, yb - 1)
           << QPoint(right - 1, yb - 1);
    painter.setPen(QPen(QColor(128, 0, 128), 1));
    painter.setBrush(QColor(255, 0, 255));
    painter.drawPolygon(marker);
  }
}
