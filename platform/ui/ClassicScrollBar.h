// The look of the scroll bars the program's windows were drawn with: two
// raised arrow buttons, a track dithered in the scroll-bar colour and the
// 3-D highlight, and a raised thumb in the 3-D face colour, so that the
// thumb stands out from its track. The trace view's own bar draws with the
// pieces; ClassicScrollBar is a QScrollBar that does (its parts, keys and
// mouse are the style's, only the drawing is this). User-interface thread.
#pragma once

#include <QPixmap>
#include <QScrollBar>

#include "platform/ui/Dc.h"

namespace platform {

enum class ScrollArrow { Up, Down, Left, Right };

// The dithered track: an 8 x 8 checkerboard of the scroll-bar colour and
// the 3-D highlight.
const QPixmap& ScrollTrackPattern();

// A raised 3-D edge two pixels wide: outer top-left in `outerTopLeft`,
// outer bottom-right black, inner highlight and shadow.
void DrawRaisedEdge(Dc& dc, const Rect& r, COLORREF outerTopLeft);

// An arrow button: raised (or pressed flat, its triangle one pixel down
// and right), its triangle in the button-text colour (the shadow colour
// when the bar is disabled).
void DrawScrollArrow(Dc& dc, const Rect& r, ScrollArrow direction, bool pressed, bool enabled = true);

class ClassicScrollBar : public QScrollBar {
 public:
  explicit ClassicScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace platform
