/*
 * Shows graph areas in Qt windows and turns mouse, key, menu and scroll bar input into changes of
 * the area models. An area window paints its model into a back buffer and lays ruler, drag band
 * and status text over it, so moving those does not repaint the model. After a range change the
 * scroll bars are refreshed, the buffer goes stale and the frame may copy the active area's X
 * range to others. The frame also runs the commands and the timer behind live graphs. Layout
 * follows the visibility flags in the model, so it must be recalculated when they change.
 */
#include "graphs/draw/CBUFrameWnd.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QHelpEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <cmath>

#include "graphs/CRTView.h"
#include "graphs/GraphRaster.h"
#include "graphs/GraphScale.h"
#include "graphs/draw/GraphDialogs.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "platform/core/WorkPulse.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Printing.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/ToolBarMenu.h"
#include "trace/LevelItemId.h"

using namespace graphcmd;
using platform::Dc;
using platform::Rect;

namespace {

// Thickness of both scroll bars in pixels. PictureSize subtracts it from each dimension, and
// resizeEvent, StatusHeight and the corner fill in paintEvent rely on the same value, so the parts
// meet without gap or overlap.
constexpr int kBarSize = 16;
// A picture whose rasters need more samples than this is not made inside a
// paint: its rasters are made first, with the window answering meanwhile.
constexpr std::int64_t kSamplesRasteredInPaint = 500000;

// Lets ComputeTicks measure labels through Qt font metrics without a painter. The height ignores
// the text, because a single line is as high as its font whatever it says.
class FontMeasurer : public GraphTextMeasurer {
 public:
  explicit FontMeasurer(const QFont& font) : metrics_(font) {}
  int TextWidth(const std::string& text) override {
    return metrics_.horizontalAdvance(QString::fromStdString(text));
  }
  int TextHeight(const std::string&) override { return metrics_.height(); }

 private:
  QFontMetrics metrics_;
};

}  // namespace

// ---- area window -----------------------------------------------------------

CBUAreaWnd::CBUAreaWnd(CBUFrameWnd& frame, CBUView& area, QWidget* parent)
    : QWidget(parent), frame_(frame), area_(area) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends move events only while a button is held, and the ruler and status
  // text could not follow a free pointer.
  setMouseTracking(true);
  // Qt no longer erases the background before a paint, so paintEvent has to cover every pixel that
  // the scroll bars and buttons leave open: picture, status bar and the corner between the bars.
  setAttribute(Qt::WA_OpaquePaintEvent);
  hBar_ = new QScrollBar(Qt::Horizontal, this);
  hBar_->setObjectName("1000");
  vBar_ = new QScrollBar(Qt::Vertical, this);
  vBar_->setObjectName("1001");
  // The flat "menu" and "hide" buttons of the title line.
  const auto button = [this](int id, const char* tip, QStyle::StandardPixmap icon) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::number(id));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it was, so the navigation keys go on
    // working in the graph.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(14, 14);
    b->setIconSize(QSize(10, 10));
    b->setIcon(style()->standardIcon(icon));
    return b;
  };
  menuButton_ = button(kAreaMenu, "Graph area menu", QStyle::SP_TitleBarUnshadeButton);
  hideButton_ = button(kHideArea, "Hide graph area", QStyle::SP_TitleBarCloseButton);
  connect(menuButton_, &QToolButton::clicked, this, [this] {
    // Under the button, without "Go to".
    QMenu menu(this);
    BuildAreaMenu(menu, false);
    QAction* chosen = menu.exec(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
    // The menu's actions are not connected to anything here. They carry the command id as data,
    // and exec answers null when the menu is dismissed without a choice.
    if (chosen != nullptr) RunCommand(chosen->data().toInt());
  });
  connect(hideButton_, &QToolButton::clicked, this, [this] { RunCommand(kHideArea); });
  for (QScrollBar* bar : {hBar_, vBar_}) {
    // An empty range with a full page means there is nothing to scroll. UpdateScrollBars puts in
    // the real figures once the window has a size.
    bar->setRange(0, 0);
    bar->setPageStep(kScrollRange);
    const bool horizontal = bar == hBar_;
    // Qt emits actionTriggered after it has moved the slider position but before it takes that
    // position over as the value. The handler therefore reads sliderPosition(), as value() would
    // still be the old one.
    connect(bar, &QScrollBar::actionTriggered, this, [this, bar, horizontal](int action) {
      OnScroll(horizontal, action, bar->sliderPosition());
    });
  }
}

// Height of the status bar, 0 unless status type 1 is set. PictureSize subtracts the result, so a
// change of status type, axis font, titles or window width can resize the picture and with it
// force a new back buffer.
int CBUAreaWnd::StatusHeight() const {
  if (frame_.statusType != 1) return 0;
  QFont font = this->font();
  if (!frame_.Look().axisFont.faceName.empty()) font = platform::ToQFont(frame_.Look().axisFont);
  // As high as the longest text it shows needs, wrapped at words to the
  // width it is drawn in: the axis titles, the level name and numbers of
  // five digits stand for the texts.
  const std::string xTitle = area_.xType != nullptr ? area_.xType->GetName() : std::string();
  const std::string yTitle = area_.yType != nullptr ? area_.yType->GetName() : std::string();
  const std::string sample = platform::StrFormat("%s:%ld%s, %s:%ld%s, %s:%ld", xTitle.c_str(), 10000L, "XUNIT",
                                                 yTitle.c_str(), 10000L, "YUNIT", area_.levelName.c_str(), 10000L);
  // Must equal the text width that paintEvent draws in, which is the picture less 3 pixels on each
  // side. A window 400 wide has a picture of 384 and a text width of 378 = 400 - 16 - 6.
  const int textWidth = std::max(width() - kBarSize - 6, 1);
  // The height of 100000 is only a generous limit, so the width alone decides where the lines
  // wrap.
  const QRect wrapped = QFontMetrics(font).boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap,
                                                        QString::fromStdString(sample));
  return std::max(wrapped.height(), QFontMetrics(font).height()) + 6;
}

// The size of the back buffer, without scroll bars and status bar. The lower limit of 1 keeps the
// buffer paintable in a tiny window, since a QImage with a zero side is null and takes no painter.
QSize CBUAreaWnd::PictureSize() const {
  return QSize(std::max(width() - kBarSize, 1), std::max(height() - kBarSize - StatusHeight(), 1));
}

// Finds the plot by taking the margins off the picture. ComputeMargins measures text through a Dc,
// so a throwaway image of one pixel supplies one outside a paint event. The corners are inclusive:
// right() and bottom() are the last plot pixels, which is why the mappings elsewhere use right() +
// 1 and bottom() + 1 as far edges. With margins wider than the picture at least one pixel remains.
QRect CBUAreaWnd::PlotRect() {
  const QRect client(QPoint(0, 0), PictureSize());
  QImage probe(1, 1, QImage::Format_RGB32);
  QPainter painter(&probe);
  Dc dc(&painter, QSize(1, 1));
  // The margins depend on the label sizes, so the font has to be chosen before they are computed.
  if (!frame_.Look().axisFont.faceName.empty()) dc.SelectFont(frame_.Look().axisFont);
  const AreaMargins m = ComputeMargins(dc, area_);
  return QRect(QPoint(client.left() + m.left, client.top() + m.top),
               QPoint(std::max(client.right() - m.right, client.left() + m.left),
                      std::max(client.bottom() - m.bottom, client.top() + m.top)));
}

void CBUAreaWnd::resizeEvent(QResizeEvent*) {
  hBar_->setGeometry(0, height() - kBarSize, std::max(width() - kBarSize, 0), kBarSize);
  vBar_->setGeometry(width() - kBarSize, 0, kBarSize, std::max(height() - kBarSize, 0));
  // The buttons are 14 pixels wide. Starting 33 and 19 pixels before the picture's right edge they
  // touch each other (33 - 14 = 19) and leave 5 pixels free at the edge.
  const int right = PictureSize().width();
  menuButton_->move(right - 33, 3);
  hideButton_->move(right - 19, 3);
  Redraw();
  UpdateScrollBars();
}

// Marks the back buffer stale, so the next paint draws the model again. Where just an overlay such
// as the ruler, drag band or status text has changed, a plain update() is enough and much cheaper.
void CBUAreaWnd::Redraw() {
  bufferValid_ = false;
  update();
}

// Shifts the finished picture instead of painting it all again, for live strips that move a few
// pixels per refresh. A dx of 0 repaints the whole plot in place, for new samples that did not
// move the range.
void CBUAreaWnd::ScrollBuffer(int dx) {
  // The plot moves on by dx pixels (negative: to the left): its pixels are
  // moved in the back buffer and only the exposed band and the X axis'
  // label band below the plot are painted from the model.
  const QSize size = PictureSize();
  const QRect plot = PlotRect();
  // Moving pixels needs a valid buffer of the current size, a shift that leaves part of the old
  // plot in view, and an X axis that runs across the screen. In the other cases the whole picture
  // is painted.
  if (!bufferValid_ || buffer_.size() != size || std::abs(dx) >= plot.width() || !area_.xHorizontal) {
    Redraw();
    return;
  }
  // The moved part: the plot and the 5 pixels above it where the markers'
  // and selection's lines start.
  const QRect moving(QPoint(plot.left(), std::max(plot.top() - 5, 0)), plot.bottomRight());
  QPainter painter(&buffer_);
  if (dx != 0) {
    // The strip is copied first because source and target overlap in the same image.
    const QImage moved = buffer_.copy(moving);
    // The clip keeps shifted pixels from running over the Y axis labels beside the plot.
    painter.setClipRect(moving);
    painter.drawImage(moving.topLeft() + QPoint(dx, 0), moved);
  }
  // The rows below the plot hold the X labels, which change with the range. With plot.bottom() at
  // 199 and a picture 240 high, these are the 40 rows 200 to 239.
  QRegion exposed(QRect(0, plot.bottom() + 1, size.width(), size.height() - plot.bottom() - 1));
  // The band that the shift uncovered. With dx = -3 and the moved part ending at column 373, it
  // starts at 373 - 3 + 1 = 371 and covers the three columns 371 to 373.
  if (dx < 0) exposed += QRect(QPoint(moving.right() + dx + 1, moving.top()), moving.bottomRight());
  else if (dx > 0) exposed += QRect(moving.topLeft(), QPoint(moving.left() + dx - 1, moving.bottom()));
  else exposed += moving;
  // Replaces the clip set for the move. PaintArea is then asked for the whole picture, but only
  // the exposed pixels change, so the moved ones have to match what a full paint would give.
  painter.setClipRegion(exposed);
  Dc dc(&painter, size);
  PaintArea(dc, area_, Rect{0, 0, size.width(), size.height()}, frame_.Look());
  painter.end();
  update();
}

// The mapping that the raster checks and PrepareRaster share. The + 1 turns the inclusive plot
// corners into far edges, as in ValueAt.
PlotMapping CBUAreaWnd::PictureMapping() {
  const QRect plot = PlotRect();
  return area_.MakePlotMapping(plot.left(), plot.top(), plot.right() + 1, plot.bottom() + 1);
}

// Adds up the samples in the visible range of the shown graphs that have no raster for the current
// mapping yet. The sum counts, not the single graph: two graphs of 300000 samples wait together
// though neither would alone, while a total of exactly 500000 is still drawn within the paint.
bool CBUAreaWnd::RastersWait() {
  const PlotMapping mapping = PictureMapping();
  std::int64_t samples = 0;
  for (const auto& g : area_.Graphs())
    if (g->shown != 0 && !area_.HasRaster(*g, mapping)) samples += CountRasterSamples(*g, mapping.xVisMin, mapping.xVisMax);
  return samples > kSamplesRasteredInPaint;
}

// Makes the missing rasters outside the paint event, started by the zero timer of paintEvent. The
// flag is cleared first so that a later paint can queue another pass, for instance when this one
// stops early.
void CBUAreaWnd::PreparePicture() {
  pictureScheduled_ = false;
  if (!isVisible()) return;
  // A QPointer turns null when the window is destroyed, which is how the code below notices that
  // this object has gone while events were handled.
  QPointer<CBUAreaWnd> self(this);
  const PlotMapping mapping = PictureMapping();
  std::vector<const CBUGraph*> graphs;
  for (const auto& g : area_.Graphs())
    if (g->shown != 0) graphs.push_back(g.get());
  platform::WorkPulse pulse;
  for (const CBUGraph* graph : graphs) {
    const std::int64_t count = graph->GetSampleCount();
    // What runs while the window answers may take the window, the graph or
    // its samples away: the raster is then left for a later paint.
    const std::function<bool()> keepGoing = [&] {
      // The checks below run only when Beat answers true; otherwise the work simply goes on.
      if (!pulse.Beat()) return true;
      // Must come before the look at area_, because area_ is reached through this window.
      if (self.isNull()) return false;
      const auto& now = area_.Graphs();
      const bool there = std::any_of(now.begin(), now.end(), [&](const auto& g) { return g.get() == graph; });
      // The order matters: the graph is asked for its sample count only after it was found in the
      // area's list. A different count also ends the work, as the raster was begun for another set
      // of samples.
      return there && graph->GetSampleCount() == count;
    };
    const bool made = area_.PrepareRaster(*graph, mapping, keepGoing);
    // Returns at once instead of leaving the loop, since Redraw below would use members of a
    // destroyed window.
    if (self.isNull()) return;
    // An unfinished raster is not retried here. The Redraw below leads to a paint, which queues a
    // new pass if the rasters still have to wait.
    if (!made) break;
  }
  Redraw();
}

// Brings the back buffer up to date, or queues PreparePicture when that would take too long, then
// copies it to the window and draws the status bar, ruler and drag band on top. The overlays are
// not painted into the buffer, so a following update() removes them without a trace.
void CBUAreaWnd::paintEvent(QPaintEvent*) {
  const QSize size = PictureSize();
  if ((!bufferValid_ || buffer_.size() != size) && RastersWait()) {
    // The window shows what it showed (or its background) until the
    // rasters are made.
    if (!pictureScheduled_) {
      // Keeps several paints that arrive before the timer fires from queuing a pass each.
      pictureScheduled_ = true;
      QTimer::singleShot(0, this, [this] { PreparePicture(); });
    }
    // A buffer of the right size keeps its old picture in view. One of another size is replaced by
    // plain background. Either way bufferValid_ stays false, so the real picture is still due.
    if (buffer_.size() != size) {
      buffer_ = QImage(size, QImage::Format_RGB32);
      buffer_.fill(platform::ToQColor(frame_.Look().background));
    }
  } else if (!bufferValid_ || buffer_.size() != size) {
    if (buffer_.size() != size) buffer_ = QImage(size, QImage::Format_RGB32);
    QPainter painter(&buffer_);
    Dc dc(&painter, size);
    PaintArea(dc, area_, Rect{0, 0, size.width(), size.height()}, frame_.Look());
    painter.end();
    bufferValid_ = true;
  }
  QPainter painter(this);
  painter.drawImage(0, 0, buffer_);
  // The square where the two scroll bars would meet belongs to no child widget, so it is filled
  // here.
  painter.fillRect(QRect(size.width(), height() - kBarSize, kBarSize, kBarSize), palette().button());
  if (const int status = StatusHeight(); status > 0) {
    // The status bar: a sunken frame with the values under the pointer.
    const QRect bar(0, size.height(), size.width(), status);
    painter.fillRect(bar, palette().button());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(bar.topLeft(), bar.topRight());
    painter.drawLine(bar.topLeft(), bar.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(bar.bottomLeft(), bar.bottomRight());
    painter.drawLine(bar.topRight(), bar.bottomRight());
    if (!frame_.Look().axisFont.faceName.empty()) painter.setFont(platform::ToQFont(frame_.Look().axisFont));
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(bar.adjusted(3, 1, -3, -1), Qt::TextWordWrap | Qt::AlignVCenter,
                     QString::fromStdString(statusText_));
  }
  // The ruler: an inverted one-pixel line across the frame rectangle.
  if (rulerX_ >= 0 && frame_.ShowRulers()) {
    const QRect f = FrameRect();
    // XOR with white flips each colour bit: black becomes white and a byte of 0x20 becomes 0xDF.
    // No separate ruler colour is needed against light or dark parts.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(area_.xHorizontal ? QRect(rulerX_, f.top(), 1, f.height()) : QRect(f.left(), rulerX_, f.width(), 1),
                     Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  // Overlays: the inverted drag band over the plot's full height or width.
  if (dragActive_ && dragDirection_ != 0) {
    const QRect plot = PlotRect();
    // Taking the smaller and larger coordinate lets the user drag either way: from x = 120 back to
    // x = 80 gives the band 80 to 120.
    QRect band = dragDirection_ == 1
                     ? QRect(QPoint(std::min(dragStart_.x(), dragCurrent_.x()), plot.top()),
                             QPoint(std::max(dragStart_.x(), dragCurrent_.x()), plot.bottom()))
                     : QRect(QPoint(plot.left(), std::min(dragStart_.y(), dragCurrent_.y())),
                             QPoint(plot.right(), std::max(dragStart_.y(), dragCurrent_.y())));
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(band, Qt::white);
  }
}

// Distance between two ticks of one screen direction, in data values; scrolling and zooming in use
// it. It is 0 when no tick fits the range. An axis without a value type uses a tenth of the
// visible range, so 0 to 50 gives 5.
double CBUAreaWnd::TickStep(bool horizontal) {
  double lo, hi;
  // The argument names a screen direction, not a data axis. The two agree on X when both flags are
  // equal: horizontal with X lying across, or vertical with X upright. In the mixed cases the
  // direction shows Y.
  const bool onX = horizontal == area_.xHorizontal;
  if (onX) area_.GetVisibleXRange(lo, hi);
  else area_.GetVisibleYRange(lo, hi);
  const CGraphValueType* type = onX ? area_.xType : area_.yType;
  const QRect plot = PlotRect();
  if (type == nullptr) return (hi - lo) / 10;
  FontMeasurer m(font());
  TickChoice ticks;
  if (!ComputeTicks(lo, hi, horizontal ? plot.width() : plot.height(), m, horizontal, *type, ticks)) return 0.0;
  return ticks.step;
}

// Turns a window pixel into the value at that place on the axis lying in this screen direction.
// With a linear range 0 to 100 and a plot from column 40 to 439, the edges are 40 and 440, so
// pixel 240 gives 50.
double CBUAreaWnd::ValueAt(bool horizontal, int pixel) {
  const QRect plot = PlotRect();
  double lo, hi;
  const bool onX = horizontal == area_.xHorizontal;
  if (onX) area_.GetVisibleXRange(lo, hi);
  else area_.GetVisibleYRange(lo, hi);
  const int scale = onX ? area_.xScaleType : area_.yScaleType;
  // The vertical axis runs bottom to top while X is horizontal.
  if (horizontal) return MapToValue(scale, lo, hi, plot.left(), plot.right() + 1, pixel);
  // Swapped edges turn the axis round: the plot's top gives the largest Y value. An upright X axis
  // runs from top to bottom instead, so its edges keep their order.
  return area_.xHorizontal ? MapToValue(scale, lo, hi, plot.bottom() + 1, plot.top(), pixel)
                           : MapToValue(scale, lo, hi, plot.top(), plot.bottom() + 1, pixel);
}

// The common end of an action that changed a range or scale. The columns rendered for the old
// mapping are dropped before anything is drawn again. Pass false when the X range is untouched, as
// there is then nothing to hand on to the other areas.
void CBUAreaWnd::Changed(bool notify) {
  area_.ClearRenderedColumns();
  UpdateScrollBars();
  Redraw();
  if (notify) frame_.SynchronizeAreas();
}

// Sets both scroll bars from the visible and data ranges of the model. While it runs updatingBars_
// is set, and OnScroll returns at once, so setting a bar cannot scroll the area back.
void CBUAreaWnd::UpdateScrollBars() {
  updatingBars_ = true;
  const QRect plot = PlotRect();
  for (QScrollBar* bar : {hBar_, vBar_}) {
    const bool horizontal = bar == hBar_;
    const bool onX = horizontal == area_.xHorizontal;
    double lo, hi;
    if (onX) area_.GetVisibleXRange(lo, hi);
    else area_.GetVisibleYRange(lo, hi);
    const double dmin = onX ? area_.XDataMin() : area_.YDataMin();
    const double dmax = onX ? area_.XDataMax() : area_.YDataMax();
    // With X lying across, the upright bar shows Y, whose large values are at the top while a
    // scroll bar counts downwards.
    const bool reversed = !horizontal && area_.xHorizontal;
    const ScrollInfo info =
        ComputeScrollInfo(onX ? area_.xScaleType : area_.yScaleType, dmin, dmax, lo, hi,
                          horizontal ? plot.left() : plot.top(), horizontal ? plot.right() : plot.bottom(), reversed);
    bar->setPageStep(std::max(info.page, 1));
    // The range must be set before the value, because Qt limits the value to the range in force. A
    // page of 8000 leaves positions 0 to 24000, so position plus page stays within kScrollRange.
    bar->setRange(0, std::max(kScrollRange - info.page, 0));
    bar->setValue(info.position);
  }
  updatingBars_ = false;
}

// Translates a Qt slider action into the code that the area's Scroll takes, moves the area, and
// passes the new range on. The value matters for a dragged slider; actions outside the list change
// nothing.
void CBUAreaWnd::OnScroll(bool horizontal, int action, int value) {
  if (updatingBars_) return;
  int code;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = 0; break;
    case QAbstractSlider::SliderSingleStepAdd: code = 1; break;
    case QAbstractSlider::SliderPageStepSub: code = 2; break;
    case QAbstractSlider::SliderPageStepAdd: code = 3; break;
    case QAbstractSlider::SliderToMinimum: code = 6; break;
    case QAbstractSlider::SliderToMaximum: code = 7; break;
    case QAbstractSlider::SliderMove: code = 5; break;
    default: return;
  }
  // With X horizontal the vertical bar is reversed: larger values at the top.
  const bool reversed = !horizontal && area_.xHorizontal;
  const QRect plot = PlotRect();
  area_.Scroll(code, value, horizontal, reversed, TickStep(horizontal), horizontal ? plot.width() : plot.height());
  if (code != 5) {
    // The bar shows the moved range once the action is done.
    QMetaObject::invokeMethod(this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
  }
  // Has to come before SynchronizeAreas, which copies the range of the active area. Otherwise the
  // scrolled area could be set back to another one's range.
  frame_.SetActiveArea(this);
  Redraw();
  frame_.SynchronizeAreas();
}

// Scrolls this area by a navigation key and answers whether the key was one. Callers pass other
// keys on. Both the area windows and the frame call it, and always on the splitter's active area.
bool CBUAreaWnd::HandleKeyDown(int key) {
  int code;
  switch (key) {
    case Qt::Key_PageUp: code = 33; break;
    case Qt::Key_PageDown: code = 34; break;
    case Qt::Key_End: code = 35; break;
    case Qt::Key_Home: code = 36; break;
    case Qt::Key_Left: code = 37; break;
    case Qt::Key_Up: code = 38; break;
    case Qt::Key_Right: code = 39; break;
    case Qt::Key_Down: code = 40; break;
    default: return false;
  }
  const QRect plot = PlotRect();
  if (code >= 33 && code <= 36) {
    // Page and end keys scroll the X axis, whichever way it lies.
    const bool horizontal = area_.xHorizontal;
    // Keys have no slider position, hence the 0. Reversed is false because the X axis grows to the
    // right or downwards, the way scroll positions do.
    area_.Scroll(code, 0, horizontal, false, TickStep(horizontal), horizontal ? plot.width() : plot.height());
  } else if (code == 37 || code == 39) {
    area_.Scroll(code, 0, true, false, TickStep(true), plot.width());
  } else {
    // Up and down follow the screen. When X lies across, the upright axis is Y with large values
    // on top, so the direction is reversed.
    area_.Scroll(code, 0, false, area_.xHorizontal, TickStep(false), plot.height());
  }
  UpdateScrollBars();
  Redraw();
  frame_.SynchronizeAreas();
  return true;
}

void CBUAreaWnd::keyPressEvent(QKeyEvent* e) {
  // The navigation keys go to the active area once, through HandleKeyDown;
  // they do not scroll a second time here.
  if (frame_.Splitter()->activeArea != nullptr && frame_.Splitter()->activeArea->HandleKeyDown(e->key())) {
    e->accept();
    return;
  }
  // Escape is used up here only if it ended a drag. Otherwise the base class ignores the event, it
  // travels up to the frame, and there it can leave full screen.
  if (e->key() == Qt::Key_Escape && RunCommand(kEscape)) {
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

// Clears the drag state without repainting or zooming. Callers that still need the direction must
// copy it first, and they repaint afterwards to remove the band.
void CBUAreaWnd::EndDrag() {
  dragActive_ = false;
  dragDirection_ = 0;
  dragCurrent_ = QPoint();
  releaseMouse();
}

void CBUAreaWnd::mousePressEvent(QMouseEvent* e) {
  frame_.SetActiveArea(this);
  setFocus();
  if (e->button() != Qt::LeftButton) return;
  const QPoint p = e->position().toPoint();
  // A drag starts only inside the plot, in drag mode and while the area is not live.
  if (PlotRect().contains(p) && area_.zoomMode == kDragMode && !area_.IsLive()) {
    dragStart_ = dragCurrent_ = p;
    dragActive_ = true;
    // Direction 0 means not decided yet. A release in this state counts as a click and zooms
    // nothing.
    dragDirection_ = 0;
  }
}

// Moves the ruler and status text with the pointer, then extends a running drag. The first part
// needs samples and a really changed position, because Qt may report a move without one.
void CBUAreaWnd::mouseMoveEvent(QMouseEvent* e) {
  const QPoint point = e->position().toPoint();
  bool samples = false;
  for (const auto& g : area_.Graphs()) samples = samples || g->GetSampleCount() > 0;
  if (samples && point != lastMouse_) {
    const QRect f = FrameRect();
    if (frame_.ShowRulers() && !dragActive_ && f.contains(point)) DrawPlumbLine(point, true);
    else HidePlumbLine(true);
    if (f.contains(point)) {
      ShowStatusAt(point);
    } else if (frame_.statusType == 1 && !statusText_.empty()) {
      statusText_.clear();
      update();
    }
    lastMouse_ = point;
  }
  if (!dragActive_) return;
  const QRect plot = PlotRect();
  QPoint p = point;
  // Holds the band inside the plot even when the pointer leaves it, so the zoom cannot reach
  // beyond the visible range.
  p.setX(std::clamp(p.x(), plot.left(), plot.right()));
  p.setY(std::clamp(p.y(), plot.top(), plot.bottom()));
  if (dragDirection_ == 0) {
    const int dx = std::abs(p.x() - dragStart_.x()), dy = std::abs(p.y() - dragStart_.y());
    // The direction is fixed by the first move of more than 3 pixels and then kept to the end of
    // the drag. A move of 2 across and 5 down gives 2 (vertical); equal distances such as 5 and 5
    // give 1 (horizontal).
    if (dx > 3 || dy > 3) dragDirection_ = dx < dy ? 2 : 1;
  }
  dragCurrent_ = p;
  update();
}

void CBUAreaWnd::leaveEvent(QEvent*) {
  HidePlumbLine(true);
  // Forgets the position, so a return at the same pixel counts as a move and brings ruler and
  // status back.
  lastMouse_ = QPoint(-1, -1);
}

// Finds the unit that the axis labels use at the current zoom, so the status text can show its
// values in the same unit. An axis without a type gets an empty unit.
UnitScale CBUAreaWnd::LabelUnit(bool xAxis) {
  const CGraphValueType* type = xAxis ? area_.xType : area_.yType;
  if (type == nullptr) return UnitScale{};
  double lo, hi;
  if (xAxis) area_.GetVisibleXRange(lo, hi);
  else area_.GetVisibleYRange(lo, hi);
  const QRect plot = PlotRect();
  const bool horizontal = xAxis == area_.xHorizontal;
  // The choice of step and unit depends on label sizes, so the axis font must be measured here
  // rather than the window's own font.
  FontMeasurer m(frame_.Look().axisFont.faceName.empty() ? font() : platform::ToQFont(frame_.Look().axisFont));
  TickChoice ticks;
  if (!ComputeTicks(lo, hi, horizontal ? plot.width() : plot.height(), m, horizontal, *type, ticks)) {
    // When no tick fits, the first unit of the type stands in; a type without units leaves the
    // default one.
    if (!type->GetUnits().empty()) return type->GetUnits().front();
  }
  return ticks.unit;
}

// Finds the sample the pointer belongs to, remembers it for "Go to", and writes the status text.
// The X and Y values in the text are those of the pointer; only the item number and legend come
// from the sample. If no sample qualifies, the previous nearest sample and text stay.
void CBUAreaWnd::ShowStatusAt(const QPoint& point) {
  // A marker chosen by an earlier context menu stops being the "Go to" target as soon as the
  // pointer moves over the frame again.
  markerTarget_.reset();
  bool samples = false;
  for (const auto& g : area_.Graphs()) samples = samples || g->GetSampleCount() > 0;
  if (!samples) return;
  const double x = ValueAt(area_.xHorizontal, area_.xHorizontal ? point.x() : point.y());
  const double y = ValueAt(!area_.xHorizontal, area_.xHorizontal ? point.y() : point.x());
  // The last sample of each graph that begins left of x; of several, the
  // one nearest in y.
  NearestSample best;
  // Starts one below the smallest X value, so that a sample at the data minimum still passes the
  // strict comparison below.
  best.extent.x = area_.XDataMin() - 1;
  best.extent.y = area_.YDataMin();
  for (const auto& g : area_.Graphs()) {
    if (g->GetSampleCount() == 0) continue;
    SampleExtent e;
    g->GetExtent(FindLastSampleAtOrBefore(*g, x), e);
    // The sample must begin left of the pointer and further right than the best one so far.
    if (!(e.x < x && e.x > best.extent.x)) continue;
    // Once a sample was found, the next must also be strictly nearer in Y, so the order of the
    // graphs counts. For a pointer at (100, 50), a first sample at (90, 60) gives way to a second
    // at (95, 52), but a third at (92, 50) is skipped because 92 is left of 95.
    if (best.found && !(std::fabs(e.y - y) < std::fabs(best.extent.y - y))) continue;
    best.found = true;
    best.extent = e;
    best.graph = g.get();
  }
  if (!best.found) return;
  nearest_ = best;
  const CBUGraphBuilder* builder = best.graph->GetBuilder();
  std::string legend;
  if (const LegendEntry* entry = builder != nullptr ? builder->FindLegendEntry(best.extent.key) : nullptr;
      entry != nullptr && !entry->name.empty())
    legend = "(" + entry->name + ")";
  const UnitScale xUnit = LabelUnit(true), yUnit = LabelUnit(false);
  // A factor of 0 would divide by zero, so it counts as 1.
  const double xFactor = xUnit.factor != 0 ? xUnit.factor : 1.0, yFactor = yUnit.factor != 0 ? yUnit.factor : 1.0;
  const std::string xTitle = area_.xType != nullptr ? area_.xType->GetName() : std::string();
  const std::string yTitle = area_.yType != nullptr ? area_.yType->GetName() : std::string();
  const std::string separator = frame_.statusType == 2 ? "\n" : "";
  // floor cuts off the fraction where the format alone would round: a value of 1999 with factor
  // 1000 is shown as 1, not 2.
  std::string text = platform::StrFormat("%s:%.0f%s, %s:%.0f%s", xTitle.c_str(), std::floor(x / xFactor),
                                         xUnit.unit.c_str(), yTitle.c_str(), std::floor(y / yFactor), yUnit.unit.c_str());
  if (!area_.levelName.empty())
    text += platform::StrFormat(", %s%s:%ld %s", separator.c_str(), area_.levelName.c_str(),
                                static_cast<long>(best.extent.item), legend.c_str());
  statusText_ = text;
  if (frame_.statusType == 1) {
    // Only the strip below the picture has changed, so the graphs need not be copied to the screen
    // again.
    update(QRect(0, PictureSize().height(), width(), StatusHeight()));
  } else if (frame_.statusType == 2 && isVisible()) {
    QToolTip::showText(mapToGlobal(point), QString::fromStdString(text), this);
  }
}

// Drops the remembered sample when its graph has left the area. It compares addresses only, as the
// pointer may already lead to a deleted graph; it must run before nearest_.graph is used again.
void CBUAreaWnd::ForgetRemovedNearest() {
  if (nearest_.graph == nullptr) return;
  const auto& graphs = area_.Graphs();
  if (std::none_of(graphs.begin(), graphs.end(), [this](const auto& g) { return g.get() == nearest_.graph; }))
    nearest_ = NearestSample{};
}

// Sends the trace view to the marked item, or else to the nearest sample's item, and answers
// whether it did. The marker already holds an item handle, while the sample holds an index that
// its builder has to turn into one.
bool CBUAreaWnd::GoToNearest() {
  bool samples = false;
  for (const auto& g : area_.Graphs()) samples = samples || g->GetSampleCount() > 0;
  if (markerTarget_ && samples && frame_.goToItem) {
    if (frame_.IsFullScreen()) frame_.SetFullScreen(false);
    frame_.goToItem(*markerTarget_);
    return true;
  }
  if (!samples || !nearest_.found || nearest_.graph == nullptr || !frame_.goToItem) return false;
  if (frame_.IsFullScreen()) frame_.SetFullScreen(false);
  const CBUGraphBuilder* builder = nearest_.graph->GetBuilder();
  if (builder == nullptr) return false;
  frame_.goToItem(static_cast<std::int32_t>(builder->MakeItemHandle(nearest_.extent.item)));
  return true;
}

// Places the ruler at a point and, with broadcast, shows it in the other areas too. Just the
// coordinate along the X axis is kept. Live areas show no ruler.
void CBUAreaWnd::DrawPlumbLine(const QPoint& point, bool broadcast) {
  if (area_.IsLive() || rulerGuard_) return;
  const int x = area_.xHorizontal ? point.x() : point.y();
  if (x == rulerX_) return;
  rulerX_ = x;
  update(FrameRect());
  if (broadcast) {
    // While the guard is set, a call that comes back to this window from the frame's round is
    // ignored.
    rulerGuard_ = true;
    // The value is sent, not the pixel, because the other areas may have other sizes and ranges.
    frame_.ShowPlumbLine(ValueAt(area_.xHorizontal, x), this);
    rulerGuard_ = false;
  }
}

// Shows the ruler at a value sent by another area, without sending it on. A value outside this
// area's visible range removes the ruler instead.
void CBUAreaWnd::ShowPlumbLineAt(double x) {
  if (area_.IsLive() || rulerGuard_) return;
  double lo, hi;
  area_.GetVisibleXRange(lo, hi);
  if (x < lo || x > hi) {
    HidePlumbLine(false);
    return;
  }
  const QRect plot = PlotRect();
  const int pixel = static_cast<int>(area_.xHorizontal ? MapToPixel(area_.xScaleType, lo, hi, plot.left(), plot.right() + 1, x)
                                                      : MapToPixel(area_.xScaleType, lo, hi, plot.top(), plot.bottom() + 1, x));
  // The second coordinate has no effect on the ruler, so the plot's edge is used.
  DrawPlumbLine(area_.xHorizontal ? QPoint(pixel, plot.top()) : QPoint(plot.left(), pixel), false);
}

// Removes the ruler here and, with broadcast, in the other areas. A position of -1 stands for no
// ruler, so a repeated call causes no repaint.
void CBUAreaWnd::HidePlumbLine(bool broadcast) {
  if (area_.IsLive() || rulerGuard_) return;
  if (broadcast) {
    rulerGuard_ = true;
    frame_.HidePlumbLine(this);
    rulerGuard_ = false;
  }
  if (rulerX_ >= 0) {
    rulerX_ = -1;
    update(FrameRect());
  }
}

// Chooses the tip by place when X lies across: first a marker, then the selection, then the title
// line. A later test runs only if the earlier ones found nothing. Elsewhere an open tip is closed.
bool CBUAreaWnd::event(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return QWidget::event(e);
  // Tips above the frame: a marker's name, the current selection, the
  // graph names the title line could not show, or a titled area's legend.
  auto* help = static_cast<QHelpEvent*>(e);
  const QPoint p = help->pos();
  const QRect plot = PlotRect();
  const QRect f = FrameRect();
  double lo, hi;
  area_.GetVisibleXRange(lo, hi);
  QString tip;
  if (area_.xHorizontal && p.y() < f.top()) {
    const auto pixel = [&](double x) {
      return static_cast<int>(MapToPixel(area_.xScaleType, lo, hi, plot.left(), plot.right() + 1, x));
    };
    if (frame_.Look().showMarkers)
      for (const GraphMarker& m : area_.Markers().Markers()) {
        if (m.shown == 0 || m.name.empty() || m.x < lo || m.x > hi) continue;
        // The sensitive spot reaches 3 pixels to each side of the line and five rows up and down.
        // With the frame's top at 60, t is 55 and the rows are 54 to 58. The selection's spot
        // below covers the same rows.
        const int x = pixel(m.x), t = f.top() - 5;
        if (QRect(QPoint(x - 3, t - 1), QPoint(x + 3, t + 3)).contains(p)) tip = QString::fromStdString(m.name);
      }
    if (tip.isEmpty() && area_.HasSelection() && area_.selectionX >= lo && area_.selectionX <= hi) {
      const int x = pixel(area_.selectionX);
      if (QRect(QPoint(x - 3, f.top() - 6), QPoint(x + 3, f.top() - 2)).contains(p)) tip = "Current selection";
    }
    if (tip.isEmpty() && p.y() < f.top() - 6) {
      if (!area_.title.empty()) {
        // The legend: every graph, hidden ones too, with its colour.
        tip = "<table>";
        for (const auto& g : area_.Graphs()) {
          // The red part is in the lowest byte, as in a COLORREF, so 0x000000FF is pure red.
          const QColor c(g->colour & 0xFF, (g->colour >> 8) & 0xFF, (g->colour >> 16) & 0xFF);
          // Graph names are escaped because the tip is HTML and a name with "<" or "&" would break
          // the table. Both arguments go in with one arg call, so a "%1" inside a name is not
          // replaced again.
          tip += QString("<tr><td style=\"background:%1\">&nbsp;&nbsp;&nbsp;&nbsp;</td><td>%2</td></tr>")
                     .arg(c.name(), QString::fromStdString(g->name).toHtmlEscaped());
        }
        tip += "</table>";
      } else {
        // The names as the title line writes them, joined by " & ".
        QString names;
        for (const auto& g : area_.Graphs()) {
          if (g->shown == 0 || g->name.empty()) continue;
          if (!names.isEmpty()) names += " & ";
          names += QString::fromStdString(g->name);
        }
        QFont font = this->font();
        if (!frame_.Look().titleFont.faceName.empty()) font = platform::ToQFont(frame_.Look().titleFont);
        // The names appear as a tip only when they are wider than the plot and so do not fit the
        // title line.
        if (QFontMetrics(font).horizontalAdvance(names) > plot.width()) tip = names;
      }
    }
  }
  if (tip.isEmpty()) QToolTip::hideText();
  else QToolTip::showText(help->globalPos(), tip, this);
  return true;
}

void CBUAreaWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    // The right button breaks off a drag without zooming.
    if (dragActive_) {
      EndDrag();
      update();
    }
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  frame_.SetActiveArea(this);
  const QRect plot = PlotRect();
  QPoint p = e->position().toPoint();
  // The same limits as while moving, so the zoomed range is the band that was shown.
  p.setX(std::clamp(p.x(), plot.left(), plot.right()));
  p.setY(std::clamp(p.y(), plot.top(), plot.bottom()));
  if (dragActive_) {
    // Copied because EndDrag resets the direction, which is needed again below.
    const int direction = dragDirection_;
    if (direction == 1) area_.ZoomToBand(true, ValueAt(true, dragStart_.x()), ValueAt(true, p.x()));
    else if (direction == 2) area_.ZoomToBand(false, ValueAt(false, dragStart_.y()), ValueAt(false, p.y()));
    EndDrag();
    // Even a cancelled direction needs a repaint, but only a zoom needs the buffer, scroll bars
    // and other areas renewed.
    if (direction != 0) Changed(true);
    else update();
    return;
  }
  // Tests the raw position, because p was limited to the plot above and would pass every time.
  if (!plot.contains(e->position().toPoint())) return;
  const int mode = area_.zoomMode;
  // The four zoom modes must have consecutive ids, with drag mode outside them, for this range
  // test to hold.
  if (mode >= kVZoomInMode && mode <= kHZoomOutMode) {
    const bool horizontal = mode == kHZoomInMode || mode == kHZoomOutMode;
    area_.ZoomAtValue(mode, ValueAt(horizontal, horizontal ? p.x() : p.y()));
    Changed(true);
  }
}

// Finds the marker whose tip lies under p and returns its item. It repeats the spot used for the
// tool tip and adds the one for an upright X axis, so a change to the size of one must be made in
// the other.
std::optional<std::int32_t> CBUAreaWnd::MarkerTipAt(const QPoint& p) {
  if (!frame_.Look().showMarkers) return std::nullopt;
  const QRect plot = PlotRect();
  const QRect f = FrameRect();
  double lo, hi;
  area_.GetVisibleXRange(lo, hi);
  // The first marker of the list is drawn last, over the others.
  for (const GraphMarker& m : area_.Markers().Markers()) {
    if (m.shown == 0 || m.name.empty() || m.x < lo || m.x > hi) continue;
    QRect tip;
    if (area_.xHorizontal) {
      const int x = static_cast<int>(MapToPixel(area_.xScaleType, lo, hi, plot.left(), plot.right() + 1, m.x));
      const int t = f.top() - 5;
      tip = QRect(QPoint(x - 3, t - 1), QPoint(x + 3, t + 3));
    } else {
      const int y = static_cast<int>(MapToPixel(area_.xScaleType, lo, hi, plot.top(), plot.bottom() + 1, m.x));
      // With X upright the tips stand to the right of the frame. A right edge at 400 gives r = 405
      // and the columns 404 to 408.
      const int r = f.right() + 5;
      tip = QRect(QPoint(r - 1, y - 3), QPoint(r + 3, y + 3));
    }
    if (tip.contains(p)) return m.item;
  }
  return std::nullopt;
}

// Acts by place and mode: a marker tip goes to its item, drag mode goes to the nearest sample, a
// zoom mode zooms at the point. Inside the frame it then sets the selection, provided a nearest
// sample is known and there is a trace view to go to.
void CBUAreaWnd::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (!FrameRect().contains(p)) {
    // A marker's tip: the trace view shows the marked item.
    const std::optional<std::int32_t> marker = MarkerTipAt(p);
    if (marker && frame_.goToItem) {
      if (frame_.IsFullScreen()) frame_.SetFullScreen(false);
      frame_.goToItem(*marker);
    }
    return;
  }
  const int mode = area_.zoomMode;
  if (mode == kDragMode) {
    RunCommand(kGoTo);
  } else if (mode >= kVZoomInMode && mode <= kHZoomOutMode) {
    const bool horizontal = mode == kHZoomInMode || mode == kHZoomOutMode;
    area_.ZoomAtValue(mode, ValueAt(horizontal, horizontal ? p.x() : p.y()));
    Changed(true);
  }
  // Areas of a trace: the point becomes the current selection of every
  // area of the same X value type.
  if (frame_.goToItem && nearest_.found && nearest_.graph != nullptr) {
    const double x = ValueAt(area_.xHorizontal, area_.xHorizontal ? p.x() : p.y());
    const double y = ValueAt(!area_.xHorizontal, area_.xHorizontal ? p.y() : p.x());
    area_.SetCurrentSelection(x, y);
    Redraw();
    frame_.SyncAreaRange(x, this);
  }
}

// Taking the event without acting on it keeps the wheel from reaching the parent widgets.
void CBUAreaWnd::wheelEvent(QWheelEvent* e) { e->accept(); }

void CBUAreaWnd::contextMenuEvent(QContextMenuEvent* e) {
  frame_.SetActiveArea(this);
  // A context menu request during a drag only ends the drag; the menu needs a second one.
  if (dragActive_) {
    EndDrag();
    update();
    return;
  }
  if (!FrameRect().contains(e->pos())) {
    // Outside the frame the menu opens only over a marker's tip, and its
    // "Go to" goes to the marked item.
    const std::optional<std::int32_t> marker = MarkerTipAt(e->pos());
    if (!marker) return;
    // Stays set after the menu closes, until ShowStatusAt clears it, so both the menu text and
    // GoToNearest refer to the marker.
    markerTarget_ = marker;
  }
  QMenu menu(this);
  BuildAreaMenu(menu, true);
  QAction* chosen = menu.exec(e->globalPos());
  if (chosen != nullptr) RunCommand(chosen->data().toInt());
}

// Fills the menu with actions that carry their command id as data. Nothing is connected to them,
// so the caller must pass the chosen id to RunCommand.
void CBUAreaWnd::BuildAreaMenu(QMenu& menu, bool withGoTo) {
  menu.setObjectName("2005");
  const auto add = [&](int id, const char* text) {
    QAction* a = menu.addAction(QString::fromUtf8(text));
    a->setData(id);
    return a;
  };
  if (frame_.goToItem && withGoTo) {
    // "Go to" the nearest sample's item (or the marked item), the default
    // of the menu.
    bool samples = false;
    for (const auto& g : area_.Graphs()) samples = samples || g->GetSampleCount() > 0;
    const bool known = samples && (nearest_.found || markerTarget_);
    // A marker stores a level item id, from which ItemIndex takes the number to show. The nearest
    // sample has the plain number already.
    const long item = markerTarget_ ? static_cast<long>(ItemIndex(static_cast<LevelItemId>(*markerTarget_)))
                                    : static_cast<long>(nearest_.extent.item);
    QAction* go =
        add(kGoTo, known ? platform::StrFormat("Go to %s %ld", area_.levelName.c_str(), item).c_str() : "Go to");
    go->setEnabled(known);
    menu.setDefaultAction(go);
    menu.addSeparator();
  }
  add(kUndoZoom, "Undo Zoom")->setEnabled(area_.ZoomHistorySize() != 0);
  frame_.ExtendAreaMenu(menu, *this);
  // Offered while a visible range lies inside its data range on an axis.
  double xLo, xHi, yLo, yHi;
  area_.GetVisibleXRange(xLo, xHi);
  area_.GetVisibleYRange(yLo, yHi);
  add(kFitToArea, "Fit to Graph Area")
      ->setEnabled(xLo > area_.XDataMin() || xHi < area_.XDataMax() || yLo > area_.YDataMin() || yHi < area_.YDataMax());
  menu.addSeparator();
  QMenu* scale = menu.addMenu("Y Scale Type");
  QAction* linear = scale->addAction("Linear");
  linear->setData(kLinear);
  linear->setCheckable(true);
  linear->setChecked(area_.yScaleType == 0);
  QAction* log = scale->addAction("Logarithmic");
  log->setData(kLogarithmic);
  log->setCheckable(true);
  log->setChecked(area_.yScaleType == 1);
  menu.addSeparator();
  add(kHideArea, "Hide");
  // Only areas with id -1 can be removed. RunCommand and RemoveGraphArea test the same, so the
  // rule holds however the command arrives.
  add(kRemoveArea, "Remove")->setEnabled(area_.areaId == -1);
  menu.addSeparator();
  add(kProperties, "Properties");
}

// Runs a command on this area and answers whether it was dealt with. False for Escape without a
// drag tells the frame to go on with it; ids not handled here go to the frame's own area commands.
bool CBUAreaWnd::RunCommand(int id) {
  double lo, hi;
  switch (id) {
    case kZoomInH:
    case kZoomInV:
      frame_.SetActiveArea(this);
      // A zoom that changed nothing answers false and skips the repaint and the synchronizing of
      // the other areas.
      if (area_.ZoomIn(id == kZoomInH, TickStep(id == kZoomInH))) Changed(true);
      return true;
    case kZoomOutH:
    case kZoomOutV:
      frame_.SetActiveArea(this);
      if (area_.ZoomOut(id == kZoomOutH)) Changed(true);
      return true;
    // The X and Y commands turn into the horizontal or vertical one that matches how the axes lie
    // at the moment.
    case kXZoomIn: return RunCommand(area_.xHorizontal ? kZoomInH : kZoomInV);
    case kXZoomOut: return RunCommand(area_.xHorizontal ? kZoomOutH : kZoomOutV);
    case kYZoomIn: return RunCommand(area_.xHorizontal ? kZoomInV : kZoomInH);
    case kYZoomOut: return RunCommand(area_.xHorizontal ? kZoomOutV : kZoomOutH);
    case kEscape:
      frame_.SetActiveArea(this);
      if (!dragActive_) return false;
      EndDrag();
      update();
      return true;
    case kUndoZoom:
      if (area_.UndoZoom()) Changed(true);
      return true;
    case kFitToArea:
      area_.FitToGraphArea();
      Changed(true);
      return true;
    case kLinear:
    case kLogarithmic:
      area_.yScaleType = id == kLinear ? 0 : 1;
      // Only the Y scale changed, so the other areas' X ranges need no update.
      Changed(false);
      return true;
    case kGoTo: GoToNearest(); return true;
    case kProperties:
      // The area's window is given, so the template index is not used, and -1 stands for none.
      frame_.OpenSetupDialog(this, -1);
      frame_.SetActiveArea(this);
      return true;
    case kRemoveArea:
      if (area_.areaId != -1) return true;
      // The window outlives this call although its area is removed, because the splitter deletes
      // it with deleteLater.
      if (platform::MessageBox("Are you sure that you want to permanently remove graph area?",
                               platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES)
        frame_.RemoveGraphArea(this);
      return true;
    case kHideArea: {
      const auto& areas = frame_.Model().Areas();
      // ToggleAreaVisible takes a position in the model's list, so the area is looked up by
      // address.
      for (std::size_t i = 0; i < areas.size(); ++i)
        if (areas[i].get() == &area_) frame_.ToggleAreaVisible(static_cast<int>(i));
      return true;
    }
    default:
      (void)lo, (void)hi;
      return frame_.RunAreaCommand(id, *this);
  }
}

// ---- splitter ---------------------------------------------------------------

CBUViewSplitter::CBUViewSplitter(QWidget* parent) : QWidget(parent) { setObjectName(QString::number(0xE900)); }

// Adds a window to the layout order; the last visible one added becomes active. isVisibleTo is
// used because isVisible would be false as long as the splitter itself is not on the screen.
void CBUViewSplitter::AddArea(CBUAreaWnd* area) {
  if (area->isVisibleTo(this)) activeArea = area;
  areas_.push_back(area);
}

// Takes the window out of the list before the layout is recalculated, so it gets no space. If it
// was the active one, RecalcLayout picks the first that is still shown.
void CBUViewSplitter::RemoveArea(CBUAreaWnd* area) {
  areas_.erase(std::remove(areas_.begin(), areas_.end(), area), areas_.end());
  if (activeArea == area) activeArea = nullptr;
  area->deleteLater();
  area->hide();
  RecalcLayout();
}

void CBUViewSplitter::SetFormView(QWidget* view, int width, int height) {
  formView_ = view;
  // At least what the form needs to show its fields whole.
  const QSize least = view != nullptr ? view->minimumSizeHint() : QSize();
  formWidth_ = std::max(width, least.width());
  formHeight_ = std::max(height, least.height());
  RecalcLayout();
}

CBUAreaWnd* CBUViewSplitter::GetArea(int index) const {
  return index >= 0 && index < static_cast<int>(areas_.size()) ? areas_[static_cast<std::size_t>(index)] : nullptr;
}

// Counts the flags in the model rather than the widgets on screen, so the result also holds while
// the whole frame is hidden.
int CBUViewSplitter::CountVisibleAreas() const {
  int n = 0;
  for (CBUAreaWnd* a : areas_) n += a->Area().visible ? 1 : 0;
  return n;
}

// Gives the form its place, shows or hides the area windows by the flags in their models, and
// divides the remaining space evenly. It also mends activeArea: afterwards that is a visible area,
// or null if there is none.
void CBUViewSplitter::RecalcLayout() {
  int l = 0, t = 0, r = width(), b = height();
  if (formView_ != nullptr && !formView_->isHidden()) {
    // The form goes where it leaves the graphs the larger part: at the
    // right unless the bottom leaves more.
    const long right = static_cast<long>(r - formWidth_ - l) * (b - t);
    const long bottom = static_cast<long>(b - formHeight_ - t) * (r - l);
    // Compares the areas left for the graphs. In 1000 x 400 a form of 200 x 150 leaves 800 x 400 =
    // 320000 at the right and 250 x 1000 = 250000 at the bottom, so it goes to the right. A tie
    // also goes to the right.
    if (right >= bottom) {
      formView_->setGeometry(r - formWidth_, t, formWidth_, b - t);
      r -= formWidth_;
    } else {
      formView_->setGeometry(l, b - formHeight_, r - l, formHeight_);
      b -= formHeight_;
    }
  }
  std::vector<CBUAreaWnd*> shown;
  for (CBUAreaWnd* a : areas_) {
    a->setVisible(a->Area().visible);
    if (a->Area().visible) shown.push_back(a);
  }
  if (shown.empty()) {
    activeArea = nullptr;
    // With no area left the splitter repaints to show its hint.
    update();
    return;
  }
  if (activeArea != nullptr && !activeArea->Area().visible) activeArea = nullptr;
  const int n = static_cast<int>(shown.size());
  for (int i = 0; i < n; ++i) {
    if (tile) {
      // Whole pixels are shared out and the last window takes the rest: a height of 100 for three
      // areas gives 33, 33 and 34. The columns below work the same way.
      const int row = (b - t) / n;
      const int top = t + i * row;
      shown[static_cast<std::size_t>(i)]->setGeometry(l, top, r - l, i + 1 == n ? b - top : row);
    } else {
      const int column = (r - l) / n;
      const int left = l + i * column;
      shown[static_cast<std::size_t>(i)]->setGeometry(left, t, i + 1 == n ? r - left : column, b - t);
    }
  }
  if (activeArea == nullptr) activeArea = shown.front();
}

void CBUViewSplitter::InvalidateAreas() {
  for (CBUAreaWnd* a : areas_) a->Redraw();
}

void CBUViewSplitter::paintEvent(QPaintEvent*) {
  if (CountVisibleAreas() != 0) return;
  QPainter painter(this);
  QRect rect = this->rect();
  if (formView_ != nullptr && !formView_->isHidden()) {
    const QRect form = formView_->geometry();
    // A form that starts right of the left edge stands at the right side; otherwise it lies at the
    // bottom, and the hint gets the space above it.
    if (form.left() > rect.left()) rect.setRight(form.left() - 1);
    else rect.setBottom(form.top() - 1);
  }
  painter.fillRect(rect, palette().button());
  painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, "Select graph area to display");
}

// ---- frame -------------------------------------------------------------------

namespace {

// A picture of the graph toolbar (graphs/draw/icons), 16 x 16.
QIcon ToolBarPicture(const char* name) {
  return platform::SvgIcon(QString(":/graphs/icons/%1.svg").arg(QString::fromUtf8(name)), QSize(16, 16));
}

}  // namespace

// Builds the toolbar, the menus and the shortcuts, which all lead to RunCommand with an id. The
// area windows come later, from CreateAreaWindows, once the model has areas.
CBUFrameWnd::CBUFrameWnd(int frameId, std::string profileSection, QWidget* parent)
    : QWidget(parent), frameId_(frameId) {
  model_.profileSection = std::move(profileSection);
  setObjectName(QString::number(frameId));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName("2002");
  toolBar_->setProperty("controlId", frameId);
  viewMenu_ = new QMenu("View settings", this);
  viewMenu_->setObjectName("2004");
  areasMenu_ = new QMenu("Graph areas", this);
  areasMenu_->setObjectName("2006");
  areasMenu_->addSeparator();

  // Each button shows its picture, its text as the tip.
  toolBar_->setIconSize(QSize(16, 16));
  toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  const auto button = [this](int id, const char* text, const char* picture, bool checkable = false) {
    // Without a menu the action is only registered and connected; the toolbar gets it below.
    QAction* a = AddCommand(nullptr, id, text, checkable);
    a->setIcon(ToolBarPicture(picture));
    a->setToolTip(QString::fromUtf8(text));
    toolBar_->addAction(a);
    return a;
  };
  button(kSaveGraph, "Save graph", "graph-save");
  button(kSendMail, "Send as E-Mail", "graph-mail");
  button(kPrint, "Print", "graph-print");
  toolBar_->addSeparator();
  button(kFullScreen, "Full screen", "graph-full-screen", true);
  button(kViewSettings, "View settings", "graph-view-settings", true);
  toolBar_->addSeparator();
  button(kHZoomInMode, "Horizontal zoom in", "graph-h-zoom-in", true);
  button(kHZoomOutMode, "Horizontal zoom out", "graph-h-zoom-out", true);
  button(kVZoomInMode, "Vertical zoom in", "graph-v-zoom-in", true);
  button(kVZoomOutMode, "Vertical zoom out", "graph-v-zoom-out", true);
  button(kDragMode, "Click and drag", "graph-drag", true);
  toolBar_->addSeparator();
  button(kSelectRange, "Select range", "graph-select-range");
  button(kSynchronize, "Synchronize graph areas", "graph-synchronize", true);
  button(kGraphAreas, "Graph areas", "graph-areas", true);
  toolBar_->addSeparator();
  button(kStartStatistics, "Start real-time statistics", "graph-start", true);
  button(kStopStatistics, "Stop real-time statistics", "graph-stop", true);
  button(kResetGraphs, "Reset graphs", "graph-reset");

  AddCommand(viewMenu_, kToggleOrientation, "Orient horizontally");
  AddCommand(viewMenu_, kToggleTile, "Tile vertically");
  viewMenu_->addSeparator();
  AddCommand(viewMenu_, kShowMarkers, "Show Markers", true);
  AddCommand(viewMenu_, kShowRulers, "Show Plumb Line", true);
  QMenu* grid = viewMenu_->addMenu("Grid");
  AddCommand(grid, kGridX, "X Axis", true);
  AddCommand(grid, kGridY, "Y Axis", true);
  AddCommand(grid, kGridBoth, "Both Axes", true);
  AddCommand(grid, kGridNone, "No Grid", true);
  grid->addSeparator();
  AddCommand(grid, kGridOnTop, "Grid on top", true);
  QMenu* status = viewMenu_->addMenu("Status");
  AddCommand(status, kStatusBar, "Bar", true);
  AddCommand(status, kStatusTip, "Tooltip", true);
  AddCommand(status, kStatusNone, "None", true);
  viewMenu_->addSeparator();
  AddCommand(viewMenu_, kFontsColors, "Fonts && Colors...");

  // Accelerators of the frame.
  const auto key = [this](const QKeySequence& sequence, int id) {
    auto* s = new QShortcut(sequence, this);
    // The keys work while the frame or a child of it has the focus, and leave the rest of the
    // program alone.
    s->setContext(Qt::WidgetWithChildrenShortcut);
    connect(s, &QShortcut::activated, this, [this, id] { RunCommand(id); });
  };
  key(QKeySequence(Qt::Key_F11), kFullScreen);
  key(QKeySequence(Qt::Key_Plus), kXZoomIn);
  key(QKeySequence(Qt::Key_Minus), kXZoomOut);
  key(QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)), kYZoomIn);
  key(QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)), kYZoomOut);
  key(QKeySequence(Qt::CTRL | Qt::Key_Z), kUndoZoom);

  splitter_ = new CBUViewSplitter(this);
  layout->addWidget(toolBar_);
  // The stretch factor gives the splitter the height that the toolbar does not need.
  layout->addWidget(splitter_, 1);
  UpdateCommandStates();
}

CBUFrameWnd::~CBUFrameWnd() {
  // The timer goes first, so no refresh can run while the statistics are being stopped.
  timer_.stop();
  if (HasLiveArea()) {
    if (CBUGraphManager* m = model_.GetGraphManager()) m->Stop();
    NotifyForm(1028);
  }
}

// Makes an action owned by the frame and enters it under its id. A second action with the same id
// takes over the entry, so Action and UpdateCommandStates then reach the newer one.
QAction* CBUFrameWnd::AddCommand(QMenu* menu, int id, const char* text, bool checkable) {
  auto* a = new QAction(QString::fromUtf8(text), this);
  a->setData(id);
  a->setObjectName(QString::number(id));
  a->setCheckable(checkable);
  connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
  if (menu != nullptr) menu->addAction(a);
  actions_[id] = a;
  return a;
}

QAction* CBUFrameWnd::Action(int id) const {
  auto it = actions_.find(id);
  return it != actions_.end() ? it->second : nullptr;
}

// Removes only the button. The command stays registered and its shortcut, if it has one, still
// works.
void CBUFrameWnd::RemoveToolBarButton(int id) {
  if (QAction* a = Action(id)) toolBar_->removeAction(a);
}

// Passes a message to the form if it exists and is not hidden. The frame sends 1026 after new
// samples were computed, 1027 when live statistics start and 1028 when they stop.
void CBUFrameWnd::NotifyForm(int message) {
  if (notifyFormView && splitter_->FormView() != nullptr && !splitter_->FormView()->isHidden()) notifyFormView(message);
}

void CBUFrameWnd::CreateAreaWindows() {
  for (const auto& area : model_.Areas()) {
    // Areas that have a window keep it, so this can be called again after an area was added.
    if (AreaWindow(area.get()) != nullptr) continue;
    auto* wnd = new CBUAreaWnd(*this, *area, splitter_);
    wnd->setObjectName(QString::number(8001 + static_cast<int>(areaWindows_.size())));
    // Must come before AddArea, which looks at the window's visibility to choose the active area.
    wnd->setVisible(area->visible);
    area->xHorizontal = orientation_ != 0;
    areaWindows_.push_back(wnd);
    splitter_->AddArea(wnd);
    area->zoomMode = kDragMode;
  }
  splitter_->RecalcLayout();
  RebuildAreasMenu();
  UpdateCommandStates();
}

CBUAreaWnd* CBUFrameWnd::AreaWindow(const CBUView* area) const {
  for (CBUAreaWnd* w : areaWindows_)
    if (&w->Area() == area) return w;
  return nullptr;
}

// Builds the list of templates, the form and the areas anew. An area's id is 8001 plus its
// position and a template's is kStopStatistics plus its index, and RunCommand calculates back from
// both. The menu must therefore be rebuilt after the area list changes, or an entry would switch
// the wrong area.
void CBUFrameWnd::RebuildAreasMenu() {
  areasMenu_->clear();
  // "New..." of each template that names one, newest first.
  for (const GraphAreaMenuItem& item : model_.AreaMenu())
    if (item.kind == GraphAreaMenuItem::kNewAreaTemplate)
      AddCommand(areasMenu_, kStopStatistics + item.index, item.text.c_str());
  if (splitter_->FormView() != nullptr) {
    QAction* form = AddCommand(areasMenu_, kFormView, formTitle_.toUtf8().constData(), true);
    form->setChecked(!splitter_->FormView()->isHidden());
  }
  areasMenu_->addSeparator();
  const auto& areas = model_.Areas();
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const int id = 8001 + static_cast<int>(i);
    QAction* a = AddCommand(areasMenu_, id, areas[i]->GetTitle().c_str(), true);
    a->setChecked(areas[i]->visible);
  }
}

// Has the model build its graphs, then renews what depends on their data: scroll bars, pictures,
// layout and the titles in the menu.
void CBUFrameWnd::BuildGraphs() {
  model_.BuildGraphs();
  for (CBUAreaWnd* w : areaWindows_) {
    w->UpdateScrollBars();
    w->Redraw();
  }
  splitter_->RecalcLayout();
  RebuildAreasMenu();
}

// Keeps the splitter's and the model's active area in step. A null or hidden area is ignored and
// the previous one stays active.
void CBUFrameWnd::SetActiveArea(CBUAreaWnd* area) {
  if (area != nullptr && area->Area().visible) {
    splitter_->activeArea = area;
    model_.activeArea = &area->Area();
  }
}

// Shows or hides the area at a position in the model's list; a position out of range does nothing.
// Afterwards layout, menu and command states are brought into line with the new flag.
void CBUFrameWnd::ToggleAreaVisible(int position) {
  const auto& areas = model_.Areas();
  if (position < 0 || position >= static_cast<int>(areas.size())) return;
  CBUView& area = *areas[static_cast<std::size_t>(position)];
  area.visible = !area.visible;
  if (area.visible) {
    // Refresh leaves hidden areas out, so a shown area has to catch up on its samples and markers
    // first.
    area.ClearRenderedColumns();
    area.ComputeGraphs();
    area.RebuildMarkers();
  }
  // The area joins the state of the others: live if at least one area is live.
  area.SetLive(HasLiveArea());
  if (!area.visible && area.IsLive()) {
    // A hidden area's graphs get no samples while it is hidden: an idle
    // sample now breaks their lines at the gap. That computation takes a
    // reading of the unit's counters like a refresh does, so the form adds
    // it to its totals as it adds every refresh's.
    GraphList graphs;
    area.CollectGraphsToCompute(graphs);
    if (CBUGraphManager* manager = model_.GetGraphManager(); manager != nullptr && !graphs.empty()) {
      manager->Compute(graphs, 2);
      NotifyForm(1026);
    }
  }
  splitter_->RecalcLayout();
  // Comes before the shown area is made active, so it takes over the range of the area active
  // until now instead of forcing its own on the others.
  SynchronizeAreas();
  if (CBUAreaWnd* w = AreaWindow(&area); w != nullptr && area.visible) {
    SetActiveArea(w);
    // Comes after the layout, because the scroll bars are worked out from the plot's size in the
    // window.
    w->UpdateScrollBars();
    w->Redraw();
  }
  RebuildAreasMenu();
  UpdateCommandStates();
}

// Copies the active area's visible X range to the visible areas with the same X value type, if
// synchronizing is on. It sets the ranges directly and not through Changed, which would call back
// here.
void CBUFrameWnd::SynchronizeAreas() {
  CBUAreaWnd* active = splitter_->activeArea;
  if (!model_.synchronize || active == nullptr) return;
  double lo, hi;
  active->Area().GetVisibleXRange(lo, hi);
  for (CBUAreaWnd* w : areaWindows_) {
    if (w == active || !w->Area().visible || w->Area().xType != active->Area().xType) continue;
    w->Area().SetVisibleXRange(lo, hi);
    w->UpdateScrollBars();
    w->Redraw();
  }
}

bool CBUFrameWnd::HasLiveArea() const {
  for (const auto& a : model_.Areas())
    if (a->IsLive()) return true;
  return false;
}

// Live graphs are refreshed every 100 ms, so about ten times a second.
void CBUFrameWnd::StartTimer() { timer_.start(100, this); }
void CBUFrameWnd::StopTimer() { timer_.stop(); }

// Pauses and resumes live statistics when the bar is hidden and shown. Stopping notes in resume_
// whether an area was live, and starting does nothing unless it was. A bar hidden while idle thus
// stays idle when it is shown again.
void CBUFrameWnd::StartStopStatistics(bool start) {
  CBUGraphManager* manager = model_.GetGraphManager();
  if (manager == nullptr) return;
  if (!start) resume_ = HasLiveArea() ? 1 : 0;
  if (resume_ == 0) return;
  if (start) {
    if (manager->Start() == 0) return;
  } else {
    manager->Stop();
  }
  GraphList graphs;
  for (const auto& a : model_.Areas()) {
    // The flag is set on hidden areas too, but only the visible ones have their graphs computed.
    a->SetLive(start);
    if (a->visible) a->CollectGraphsToCompute(graphs);
  }
  if (start) {
    if (manager->Prepare(graphs) == 0) return;
    manager->Compute(graphs, 2);
  }
  // Reads the flags just set in the loop above, so this tells start from stop.
  if (HasLiveArea()) {
    StartTimer();
    NotifyForm(1027);
  } else {
    StopTimer();
    NotifyForm(1028);
  }
  UpdateCommandStates();
}

void CBUFrameWnd::timerEvent(QTimerEvent* e) {
  if (e->timerId() == timer_.timerId()) Refresh();
}

// One step of the live display. The graphs of all visible areas go to the manager in a single
// call, then the form hears of it, and last the strip areas move on. Areas of other kinds are not
// redrawn here.
void CBUFrameWnd::Refresh() {
  CBUGraphManager* manager = model_.GetGraphManager();
  if (manager == nullptr) return;
  GraphList graphs;
  for (const auto& a : model_.Areas())
    if (a->visible) a->CollectGraphsToCompute(graphs);
  manager->Compute(graphs, 0);
  NotifyForm(1026);
  for (CBUAreaWnd* w : areaWindows_) {
    auto* strip = dynamic_cast<CRTViewStripe*>(&w->Area());
    if (strip == nullptr) continue;
    double oldLo = 0, oldHi = 0;
    const CRTViewStripe::Refresh r = strip->OnRefresh(&oldLo, &oldHi);
    if (r == CRTViewStripe::Refresh::kNone) continue;
    w->UpdateScrollBars();
    // A full refresh paints everything again. The remaining case moves the picture and paints just
    // the part that is new.
    if (r == CRTViewStripe::Refresh::kFull) {
      w->Redraw();
    } else {
      double lo, hi;
      strip->GetVisibleXRange(lo, hi);
      const QRect plot = w->PlotRect();
      // Finds where the old left end lies in the new range. With a linear range moved from 0..100
      // to 10..110 on a plot 400 pixels wide, the old start 0 falls 40 pixels left of the plot, so
      // the picture shifts by -40.
      const double shift = MapToPixel(strip->xScaleType, lo, hi, plot.left(), plot.right() + 1, oldLo) - plot.left();
      w->ScrollBuffer(static_cast<int>(std::lround(shift)));
    }
  }
}

// The single entry for toolbar, menus and shortcuts. Zoom commands go to the active area, then
// come the calculated ids of templates and areas, then the fixed ones. Cases that change a setting
// leave the switch with break so that UpdateCommandStates runs; the others return directly. False
// means an unknown id.
bool CBUFrameWnd::RunCommand(int id) {
  CBUAreaWnd* active = splitter_->activeArea;
  CBUGraphManager* manager = model_.GetGraphManager();
  // Zoom commands go to the active area first.
  if (id == kUndoZoom || (id >= kXZoomIn && id <= kEscape)) {
    if (active != nullptr && active->RunCommand(id)) return true;
    // Escape arrives here only if it ended no drag in the active area, and then it leaves full
    // screen.
    if (id == kEscape && fullScreen_) SetFullScreen(false);
    return true;
  }
  if (id > kStopStatistics && id <= kStopStatistics + static_cast<int>(model_.Templates().size())) {
    // The first id after kStopStatistics belongs to template 0, hence the - 1.
    OpenSetupDialog(nullptr, id - kStopStatistics - 1);
    return true;
  }
  if (id >= 8001 && id <= 8151) {
    ToggleAreaVisible(id - 8001);
    return true;
  }
  switch (id) {
    case kSaveGraph: {
      if (splitter_->CountVisibleAreas() == 0) return true;
      platform::FileDialogRequest request;
      request.open = false;
      request.defaultExtension = "bmp";
      request.filter = "Bitmap Format (*.bmp)|*.bmp|Scalable Vector Graphics Format (*.svg)|*.svg||";
      const std::vector<std::string> chosen = platform::RunFileDialog(request);
      // An empty list means that the dialog was cancelled.
      if (chosen.empty()) return true;
      const std::string& path = chosen.front();
      // As with the metafile it stands for, only the vector writer's own
      // extension as written, lower case, takes the vector picture; any
      // other name gets the bitmap.
      if (std::filesystem::path(path).extension().string() == ".svg") {
        SaveGraphAsSvg(path, VisiblePictureAreas(), splitter_->tile, look_);
      } else {
        SaveGraphAsBitmap(path, VisiblePictureAreas(), splitter_->tile, look_);
      }
      setFocus();
      return true;
    }
    case kSendMail:
      if (splitter_->CountVisibleAreas() != 0) SendGraphByMail(VisiblePictureAreas(), splitter_->tile, fileName, look_);
      setFocus();
      return true;
    case kPrint: {
      if (splitter_->CountVisibleAreas() == 0) return true;
      // Straight to the default printer; without one into a PDF file.
      QPrinter printer(QPrinter::HighResolution);
      platform::PrintOnChosenPrinter(printer, "Print",
                                     [this](QPrinter& chosen) { return PrintGraphAreas(chosen, VisiblePictureAreas(), look_); });
      return true;
    }
    case kFontsColors: {
      CBUViewOptionsDlg dialog(look_, this);
      if (dialog.DoModal() == platform::IDOK) {
        for (CBUAreaWnd* w : areaWindows_) {
          // Other fonts change the label sizes and so the plot's place and size. Rendered columns
          // and scroll bars are both worked out from these.
          w->Area().ClearRenderedColumns();
          w->UpdateScrollBars();
          w->Redraw();
        }
      }
      return true;
    }
    case kViewSettings: platform::PopupUnderToolBarButton(toolBar_, Action(kViewSettings), viewMenu_); return true;
    case kGraphAreas: platform::PopupUnderToolBarButton(toolBar_, Action(kGraphAreas), areasMenu_); return true;
    case kFullScreen: SetFullScreen(!fullScreen_); return true;
    case kSynchronize:
      model_.synchronize = !model_.synchronize;
      SynchronizeAreas();
      break;
    case kToggleOrientation:
      orientation_ = orientation_ != 0 ? 0 : 1;
      for (CBUAreaWnd* w : areaWindows_) {
        w->Area().xHorizontal = orientation_ != 0;
        w->Area().ClearRenderedColumns();
        // The ruler's position is a pixel along the old X direction and would mean nothing on the
        // turned axis.
        w->HidePlumbLine(false);
        w->UpdateScrollBars();
        w->Redraw();
      }
      splitter_->RecalcLayout();
      break;
    case kToggleTile:
      // With fewer than two visible areas both arrangements look alike, so the setting is left as
      // it is.
      if (splitter_->CountVisibleAreas() < 2) return true;
      splitter_->tile = !splitter_->tile;
      model_.tile = splitter_->tile;
      splitter_->RecalcLayout();
      break;
    case kShowMarkers: look_.showMarkers = !look_.showMarkers; splitter_->InvalidateAreas(); break;
    case kShowRulers: showRulers_ = !showRulers_; splitter_->InvalidateAreas(); break;
    // The X axis is marked by the vertical lines and the Y axis by the horizontal ones.
    case kGridX: look_.verticalGrid = true, look_.horizontalGrid = false; splitter_->InvalidateAreas(); break;
    case kGridY: look_.verticalGrid = false, look_.horizontalGrid = true; splitter_->InvalidateAreas(); break;
    case kGridBoth: look_.verticalGrid = look_.horizontalGrid = true; splitter_->InvalidateAreas(); break;
    case kGridNone: look_.verticalGrid = look_.horizontalGrid = false; splitter_->InvalidateAreas(); break;
    case kGridOnTop: gridOnTop_ = !gridOnTop_; splitter_->InvalidateAreas(); break;
    case kStatusBar:
    case kStatusTip:
    case kStatusNone:
      statusType = id == kStatusBar ? 1 : id == kStatusTip ? 2 : 0;
      for (CBUAreaWnd* w : areaWindows_) {
        // The status bar takes its height from the picture, so the plot and with it the scroll
        // bars change.
        w->UpdateScrollBars();
        w->Redraw();
      }
      break;
    case kVZoomInMode:
    case kVZoomOutMode:
    case kHZoomInMode:
    case kHZoomOutMode:
    case kDragMode:
      // All areas share one mode. UpdateCommandStates relies on this when it reads the mode from
      // the first area alone.
      for (const auto& a : model_.Areas()) a->zoomMode = id;
      break;
    case kFormView:
      if (QWidget* form = splitter_->FormView()) {
        form->setVisible(form->isHidden());
        splitter_->RecalcLayout();
        SynchronizeAreas();
        splitter_->update();
      }
      break;
    case kStartStatistics: {
      // Start answers 0 when it fails; nothing has been changed at that point.
      if (HasLiveArea() || manager == nullptr || manager->Start() == 0) break;
      GraphList graphs;
      for (const auto& a : model_.Areas()) {
        // Unlike Refresh, the start takes in hidden areas as well.
        a->SetLive(true);
        a->CollectGraphsToCompute(graphs);
      }
      if (manager->Prepare(graphs) != 0) {
        StartTimer();
        manager->Compute(graphs, 2);
        NotifyForm(1027);
      }
      break;
    }
    case kStopStatistics:
      if (!HasLiveArea() || manager == nullptr) break;
      manager->Stop();
      StopTimer();
      for (const auto& a : model_.Areas()) a->SetLive(false);
      NotifyForm(1028);
      break;
    case kResetGraphs:
      if (manager != nullptr) manager->ResetTime();
      for (const auto& a : model_.Areas()) {
        // Strip areas have a reset of their own; the rest empty their graphs.
        if (auto* strip = dynamic_cast<CRTViewStripe*>(a.get())) strip->ResetStrip();
        else a->ResetGraphs();
        if (a->visible) {
          a->SetXUninitialized();
          a->RebuildMarkers();
        }
      }
      splitter_->InvalidateAreas();
      // Does not go through NotifyForm, because a hidden form has to hear of a reset too.
      if (notifyFormView && splitter_->FormView() != nullptr) notifyFormView(1029);
      break;
    default: return false;
  }
  UpdateCommandStates();
  return true;
}

// Sets marks, texts and availability of the commands from the actual state. It has to run after
// each command, since Qt flips the mark of a checkable action on a click by itself, even if the
// command then did nothing.
void CBUFrameWnd::UpdateCommandStates() {
  const bool anyVisible = splitter_ != nullptr && splitter_->CountVisibleAreas() != 0;
  for (int id : {kSaveGraph, kSendMail, kPrint})
    if (QAction* a = Action(id)) a->setEnabled(anyVisible);
  if (QAction* a = Action(kToggleTile)) {
    a->setEnabled(splitter_ != nullptr && splitter_->CountVisibleAreas() > 1);
    // The text names what the command will do next, not how the areas lie now. The orientation
    // command below works alike.
    a->setText(splitter_ != nullptr && splitter_->tile ? "Tile vertically" : "Tile horizontally");
  }
  const bool live = HasLiveArea();
  if (QAction* a = Action(kStartStatistics)) a->setChecked(live);
  if (QAction* a = Action(kStopStatistics)) a->setChecked(!live);
  if (QAction* a = Action(kFullScreen)) a->setChecked(fullScreen_);
  if (QAction* a = Action(kToggleOrientation)) a->setText(orientation_ != 0 ? "Orient horizontally" : "Orient vertically");
  if (QAction* a = Action(kSynchronize)) a->setChecked(model_.synchronize);
  if (QAction* a = Action(kShowMarkers)) a->setChecked(look_.showMarkers);
  if (QAction* a = Action(kShowRulers)) a->setChecked(showRulers_);
  if (QAction* a = Action(kGridOnTop)) {
    a->setChecked(gridOnTop_);
    a->setEnabled(look_.verticalGrid || look_.horizontalGrid);
  }
  // Vertical lines count 1 and horizontal ones 2, which gives the place in the list below: both
  // together are 3, so kGridBoth gets the mark.
  const int grid = (look_.verticalGrid ? 1 : 0) + (look_.horizontalGrid ? 2 : 0);
  const int gridIds[] = {kGridNone, kGridX, kGridY, kGridBoth};
  for (int i = 0; i < 4; ++i)
    if (QAction* a = Action(gridIds[i])) a->setChecked(i == grid);
  // The order must follow the values of statusType: 0 none, 1 bar, 2 tip.
  const int statusIds[] = {kStatusNone, kStatusBar, kStatusTip};
  for (int i = 0; i < 3; ++i)
    if (QAction* a = Action(statusIds[i])) a->setChecked(statusType == i);
  const int mode = model_.Areas().empty() ? kDragMode : model_.Areas().front()->zoomMode;
  // Needs the mode ids from kVZoomInMode to kDragMode to be consecutive.
  for (int id = kVZoomInMode; id <= kDragMode; ++id)
    if (QAction* a = Action(id)) a->setChecked(id == mode);
}

// Shows the ruler in the other visible areas whose X axis has the same value type; on another type
// the value would have no meaning.
void CBUFrameWnd::ShowPlumbLine(double x, CBUAreaWnd* from) {
  for (CBUAreaWnd* w : areaWindows_)
    if (w != from && w->Area().visible && w->Area().xType == from->Area().xType) w->ShowPlumbLineAt(x);
}

void CBUFrameWnd::HidePlumbLine(CBUAreaWnd* from) {
  for (CBUAreaWnd* w : areaWindows_)
    if (w != from && w->Area().visible) w->HidePlumbLine(false);
}

// Sets the current selection of the other areas to x, if their X value type has the same id. Their
// visible ranges do not change, whatever the name suggests.
void CBUFrameWnd::SyncAreaRange(double x, CBUAreaWnd* from) {
  const CGraphValueType* type = from->Area().xType;
  for (CBUAreaWnd* w : areaWindows_) {
    CBUView& a = w->Area();
    if (w == from || a.xType == nullptr || type == nullptr || a.xType->GetId() != type->GetId()) continue;
    double lo, hi;
    a.GetVisibleYRange(lo, hi);
    // The Y value of the clicked area says nothing about this one, so the lower end of its own
    // visible range is used.
    a.SetCurrentSelection(x, lo);
    w->Redraw();
  }
}

// Opens the setup dialog either for an existing area, whose graph list it edits directly, or for a
// new area made from a template. With no window, an index outside the templates does nothing.
void CBUFrameWnd::OpenSetupDialog(CBUAreaWnd* areaWnd, int templateIndex) {
  const CBUView* shape = areaWnd != nullptr ? &areaWnd->Area() : nullptr;
  if (shape == nullptr) {
    if (templateIndex < 0 || templateIndex >= static_cast<int>(model_.Templates().size())) return;
    shape = model_.Templates()[static_cast<std::size_t>(templateIndex)].get();
  }
  // A new area's graphs wait in this list until the first Apply makes it.
  GraphOwnerList pending;
  GraphOwnerList& graphs = areaWnd != nullptr ? areaWnd->Area().MutableGraphs() : pending;
  const int templateId = shape->templateId;
  std::unique_ptr<CBUGraphAreaSetupNoBuildersDlg> dialog;
  std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver;
  if (areaWnd != nullptr) {
    receiver = [this, areaWnd](CBUGraphAreaSetupNoBuildersDlg&) { OnGraphsChanged(*areaWnd); };
  } else {
    // Runs at the first Apply for a new area: it copies the template, moves the waiting graphs in,
    // adds the area to the model and makes its window.
    receiver = [this, templateId](CBUGraphAreaSetupNoBuildersDlg& d) {
      const CBUView* prototype = model_.FindAreaTemplate(templateId);
      if (prototype == nullptr) return;
      std::unique_ptr<CBUView> fresh = prototype->MakePrototype();
      for (auto& g : d.Graphs()) fresh->InsertGraph(std::move(g));
      // The graphs were moved out above, which leaves empty pointers in the dialog's list.
      d.Graphs().clear();
      CBUView* added = model_.AddGraphArea(std::move(fresh), true, -1);
      added->zoomMode = model_.Areas().empty() ? kDragMode : model_.Areas().front()->zoomMode;
      CreateAreaWindows();
      CBUAreaWnd* wnd = AreaWindow(added);
      // From now on the dialog works on the new area's own list, and a further Apply changes that
      // area instead of making a second one.
      d.Rebind(added->MutableGraphs(), [this, wnd](CBUGraphAreaSetupNoBuildersDlg&) { OnGraphsChanged(*wnd); });
      added->ComputeGraphs();
      added->RebuildMarkers();
      splitter_->RecalcLayout();
      SynchronizeAreas();
      if (wnd != nullptr) {
        wnd->UpdateScrollBars();
        wnd->Redraw();
      }
    };
  }
  const int kind = shape->GetSetupDialogKind();
  if (kind == 1) {
    dialog = std::make_unique<CBUGraphAreaSetupNoBuildersDlg>(graphs, templateId, receiver, this);
  } else if (kind == 2 && !graphs.empty()) {
    // This dialog takes the builder of the first graph, which is why an empty list goes to the
    // dialog for several builders instead.
    dialog = std::make_unique<CBUGraphAreaSetupOneBuilderDlg>(graphs, model_.GetGraphManager(),
                                                              graphs.front()->GetBuilder(), templateId, receiver, this);
  } else {
    dialog = std::make_unique<CBUGraphAreaSetupMulBuildersDlg>(graphs, model_.Builders(), model_.GetGraphManager(),
                                                               templateId, receiver, this);
  }
  // Modal, so the local list of waiting graphs and the dialog stay alive until the user closes it.
  dialog->DoModal();
}

// Brings an area up to date after its graphs were edited: value types, level name, samples,
// markers and display. An area left without graphs is just redrawn and keeps its types.
void CBUFrameWnd::OnGraphsChanged(CBUAreaWnd& wnd) {
  CBUView& area = wnd.Area();
  // Comes first, since the edit may have deleted the graph that the window still remembers.
  wnd.ForgetRemovedNearest();
  if (area.Graphs().empty()) {
    wnd.Redraw();
    return;
  }
  const CGraphValueType* oldX = area.xType;
  const CGraphValueType* oldY = area.yType;
  for (const auto& g : area.Graphs()) {
    const CBUGraphBuilder* b = g->GetBuilder();
    if (b == nullptr) continue;
    // Later graphs overwrite earlier ones, so the last graph with a builder decides the types and
    // the level name.
    if (b->GetXValueType() != nullptr) area.xType = b->GetXValueType();
    if (b->GetYValueType() != nullptr) area.yType = b->GetYValueType();
    area.levelName = b->GetLevelName();
  }
  area.ClearRenderedColumns();
  area.ComputeGraphs();
  area.RebuildMarkers();
  if (area.xType != oldX || area.yType != oldY) {
    // The old visible range is in values of another type, so the area goes back to its full range.
    // The command also updates the scroll bars and the other areas.
    wnd.RunCommand(kFitToArea);
  } else {
    wnd.UpdateScrollBars();
    wnd.Redraw();
    SynchronizeAreas();
  }
  RebuildAreasMenu();
}

// Removes an area with id -1 together with its window. The window leaves the frame's list first,
// so refreshes and synchronizing no longer reach it.
void CBUFrameWnd::RemoveGraphArea(CBUAreaWnd* wnd) {
  CBUView* area = &wnd->Area();
  if (area->areaId != -1) return;
  areaWindows_.erase(std::remove(areaWindows_.begin(), areaWindows_.end(), wnd), areaWindows_.end());
  // The area lives as long as its window, which goes at the next turn of
  // the event loop.
  std::unique_ptr<CBUView> taken = model_.RemoveGraphArea(area);
  // The window keeps a reference to the area, so the area is deleted only on the window's
  // destroyed signal, when the window's own destructor has already run.
  connect(wnd, &QObject::destroyed, [gone = taken.release()] { delete gone; });
  splitter_->RemoveArea(wnd);
  RebuildAreasMenu();
  UpdateCommandStates();
}

// Switches between a full-screen top-level window and the former place in the parent. Asking for
// the state already in force does nothing.
void CBUFrameWnd::SetFullScreen(bool on) {
  if (on == fullScreen_) return;
  if (on) {
    previousParent_ = parentWidget();
    // Qt hides a widget when its parent changes, so each branch has to show it again.
    setParent(nullptr, Qt::Window);
    fullScreen_ = true;
    showFullScreen();
    setFocus();
  } else {
    fullScreen_ = false;
    QWidget* back = previousParent_.data();
    // With no parent to return to, the frame stays a normal top-level window.
    if (back == nullptr) {
      showNormal();
      return;
    }
    setParent(back);
    // The change of parent took the frame out of the layout, so it has to be added again to be
    // given a size.
    if (back->layout() != nullptr) back->layout()->addWidget(this);
    show();
    setFocus();
  }
  UpdateCommandStates();
}

// Handles keys that reach the frame itself or that an area window passed up. Navigation keys go to
// the active area, and Escape runs as a command that may leave full screen.
void CBUFrameWnd::keyPressEvent(QKeyEvent* e) {
  CBUAreaWnd* active = splitter_->activeArea;
  if (active != nullptr && active->HandleKeyDown(e->key())) return;
  if (e->key() == Qt::Key_Escape) {
    RunCommand(kEscape);
    return;
  }
  QWidget::keyPressEvent(e);
}

void CBUFrameWnd::resizeEvent(QResizeEvent* e) { QWidget::resizeEvent(e); }

void CBUFrameWnd::AddFormView(QWidget* view, const std::string& title, int width, int height, bool visible) {
  view->setParent(splitter_);
  view->setObjectName(QString::number(kFormView));
  // Visibility and title are set before the next calls, because SetFormView lays out at once by
  // the form's visibility and the menu shows the title.
  view->setVisible(visible);
  formTitle_ = QString::fromStdString(title);
  splitter_->SetFormView(view, width, height);
  RebuildAreasMenu();
}

namespace {

// A font of the profile (LOGFONT height, weight, italic, face) over a
// default.
platform::FontDesc LoadFont(const platform::Profile& p, const std::string& s, const std::string& prefix,
                            platform::FontDesc font) {
  // A missing entry leaves the default's value, so a profile may hold just some of the four
  // settings.
  font.height = p.GetInt(s, prefix + "FontSize", font.height);
  font.weight = p.GetInt(s, prefix + "FontWeight", font.weight);
  font.italic = p.GetInt(s, prefix + "FontItalic", font.italic ? 1 : 0) != 0;
  font.faceName = p.GetString(s, prefix + "FontFace", font.faceName);
  return font;
}

// Writes the same four entries that LoadFont reads; a change to the key names must be made in
// both.
void SaveFont(platform::Profile& p, const std::string& s, const std::string& prefix, const platform::FontDesc& font) {
  p.WriteInt(s, prefix + "FontSize", font.height);
  p.WriteInt(s, prefix + "FontWeight", font.weight);
  p.WriteInt(s, prefix + "FontItalic", font.italic ? 1 : 0);
  p.WriteString(s, prefix + "FontFace", font.faceName);
}

}  // namespace

// Reads the look, layout and status settings from the user's profile section, with a default for
// each entry. The keys must match those in SaveSettings.
void CBUFrameWnd::LoadSettings() {
  const platform::Profile& p = platform::Profile::User();
  const std::string& s = model_.profileSection;
  // Defaults: the axes in the menu font, the title in the caption font.
  platform::FontDesc menuFont = platform::FromQFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  platform::FontDesc captionFont = platform::FromQFont(QFontDatabase::systemFont(QFontDatabase::TitleFont));
  look_.axisFont = LoadFont(p, s, "Axis", menuFont);
  look_.titleFont = LoadFont(p, s, "Title", captionFont);
  splitter_->tile = p.GetInt(s, "Tile", 1) != 0;
  orientation_ = p.GetInt(s, "Orientation", 1) != 0 ? 1 : 0;
  // Areas that exist already get the orientation here; later ones receive it from
  // CreateAreaWindows.
  for (const auto& a : model_.Areas()) a->xHorizontal = orientation_ != 0;
  model_.tile = splitter_->tile;
  // The default 16777215 is 0xFFFFFF, white. The grid's default 14474460 is 0xDCDCDC, a light grey
  // with 220 in each colour byte.
  look_.background = static_cast<COLORREF>(p.GetInt(s, "BackgroundColor", 16777215));
  look_.grid = static_cast<COLORREF>(p.GetInt(s, "GridColor", 14474460));
  look_.axis = static_cast<COLORREF>(p.GetInt(s, "AxisColor", 0));
  look_.title = static_cast<COLORREF>(p.GetInt(s, "TitleColor", 0));
  look_.verticalGrid = p.GetInt(s, "DrawVGrid", 1) != 0;
  look_.horizontalGrid = p.GetInt(s, "DrawHGrid", 1) != 0;
  gridOnTop_ = p.GetInt(s, "GridOnTop", 0) != 0;
  look_.showMarkers = p.GetInt(s, "ShowMarkers", 1) != 0;
  showRulers_ = p.GetInt(s, "ShowRulers", 0) != 0;
  statusType = p.GetInt(s, "StatusType", 1);
  for (CBUAreaWnd* w : areaWindows_) w->Redraw();
  UpdateCommandStates();
}

void CBUFrameWnd::SaveSettings() {
  platform::Profile& p = platform::Profile::User();
  const std::string& s = model_.profileSection;
  SaveFont(p, s, "Axis", look_.axisFont);
  SaveFont(p, s, "Title", look_.titleFont);
  p.WriteInt(s, "Tile", splitter_->tile ? 1 : 0);
  p.WriteInt(s, "Orientation", orientation_);
  p.WriteInt(s, "BackgroundColor", static_cast<int>(look_.background));
  p.WriteInt(s, "GridColor", static_cast<int>(look_.grid));
  p.WriteInt(s, "AxisColor", static_cast<int>(look_.axis));
  p.WriteInt(s, "TitleColor", static_cast<int>(look_.title));
  p.WriteInt(s, "DrawVGrid", look_.verticalGrid ? 1 : 0);
  p.WriteInt(s, "DrawHGrid", look_.horizontalGrid ? 1 : 0);
  p.WriteInt(s, "GridOnTop", gridOnTop_ ? 1 : 0);
  p.WriteInt(s, "ShowMarkers", look_.showMarkers ? 1 : 0);
  p.WriteInt(s, "ShowRulers", showRulers_ ? 1 : 0);
  p.WriteInt(s, "StatusType", statusType);
}

// Collects the visible areas with their on-screen picture sizes for saving, mailing and printing.
// The entries point to the live areas, so they are meant for immediate use and not for keeping.
std::vector<GraphPictureArea> CBUFrameWnd::VisiblePictureAreas() const {
  std::vector<GraphPictureArea> out;
  for (CBUAreaWnd* w : areaWindows_)
    if (w->Area().visible) out.push_back({&w->Area(), w->PictureSize().width(), w->PictureSize().height()});
  return out;
}

// ---- bar ---------------------------------------------------------------------

CBUBar::CBUBar(CBUFrameWnd* frame, QWidget* parent) : QWidget(parent), frame_(frame) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  frame_->setParent(this);
  layout->addWidget(frame_);
}

CBUBar::~CBUBar() {
  // The settings are written here, while the frame still exists; as a child of the bar it is
  // deleted only after this destructor has run.
  if (frame_ != nullptr) frame_->SaveSettings();
  // The dock keeps its own caption for the bar that follows.
  disconnect(floating_);
  if (QDockWidget* dock = Dock(); dock != nullptr && !caption_.isEmpty()) dock->setWindowTitle(caption_);
}

// Null when the bar is not directly inside a dock, so callers have to test the result.
QDockWidget* CBUBar::Dock() const { return qobject_cast<QDockWidget*>(parentWidget()); }

void CBUBar::SetDocumentTitle(const std::string& title) {
  documentTitle_ = title;
  QDockWidget* dock = Dock();
  if (dock == nullptr) return;
  // The connection also serves as the sign that the caption was recorded. Reading it a second time
  // could take a caption that already has the document title in it.
  if (!floating_) {
    caption_ = dock->windowTitle();
    floating_ = connect(dock, &QDockWidget::topLevelChanged, this, [this] { UpdateCaption(); });
  }
  UpdateCaption();
}

// Adds the document title only while the dock floats. A caption "Graphs" with the title "run1"
// becomes "Graphs - [run1]", and turns back to "Graphs" when docked.
void CBUBar::UpdateCaption() {
  QDockWidget* dock = Dock();
  if (dock == nullptr) return;
  const bool withTitle = dock->isFloating() && !documentTitle_.empty();
  dock->setWindowTitle(withTitle ? caption_ + " - [" + QString::fromStdString(documentTitle_) + "]" : caption_);
}

void CBUBar::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!shownOnce_) {
    // Set before the callback, so a show event that the callback sets off does not run it a second
    // time.
    shownOnce_ = true;
    if (onFirstShow) onFirstShow();
  }
  // Takes up only what hideEvent paused. Statistics that were not running stay off.
  frame_->StartStopStatistics(true);
}

void CBUBar::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  frame_->StartStopStatistics(false);
}

// Fits the arrangement to the bar's shape: a bar wider than high gets a horizontal X axis and tile
// on, any other, a square one included, the opposite. The commands toggle, so each is sent only
// when the present state differs.
void CBUBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (frame_ == nullptr || width() <= 0 || height() <= 0) return;
  const bool wide = width() > height();
  if ((frame_->Orientation() != 0) != wide) frame_->RunCommand(kToggleOrientation);
  if (frame_->Splitter()->tile != wide) frame_->RunCommand(kToggleTile);
}

// True once the model has a graph manager. Both save methods test it, so a bar that has none yet
// writes no layout.
bool CBUBar::IsInitialized() const { return frame_ != nullptr && frame_->Model().GetGraphManager() != nullptr; }

void CBUBar::SaveLayoutToBlock(CGraphLayoutBlock& block) const {
  if (IsInitialized()) frame_->Model().SaveLayoutToBlock(block);
}

void CBUBar::SaveLayout() const {
  if (IsInitialized()) frame_->Model().SaveLayoutToRegistry();
}
