// The navigator of a trace child frame: the shown panes of the document's
// navigator model drawn as parallel strips of 3000 samples beside a range
// band that shows and sets the part of the trace the trace view displays.
// A double click on a strip sends the trace view to that sample's item
// (0x8007); a committed range tells the trace view its first and last item
// (0x800B). The frame holds a small toolbar with the "Panes" and "Ranges"
// menus above the view. User-interface thread; every read of the model
// takes its lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "controls/CCoreDockingControlBar.h"
#include "trace/LevelItemId.h"

class CDisplayOptions;
class CNavModel;
class CNavPane;
class QFont;
class QDialog;
class CTraceView;
class QMenu;
class QToolButton;
class QDockWidget;

// The range arithmetic of the band, apart from the drawing.
namespace navrange {
constexpr int kSamples = 3000;
// The sample a point at offset along a band of length pixels stands for,
// the margins beyond its ends taken as the nearest sample.
int SampleAt(int offset, int length);
// The range of about 10 band pixels around a position.
std::pair<int, int> Near(int position, int bandLength);
// Appends a committed range (not the whole trace) to the recent list,
// moving an equal one to the newest place; at most four stay.
void Remember(std::vector<std::pair<int, int>>& recent, std::pair<int, int> range);
// Where the range tip of a size goes, beside the view (both rectangles in
// screen coordinates) next to the pointer: right of a vertical view (left
// when that side has more room), below a horizontal one (above when that
// side has more room); nothing when it fits on neither side or is larger
// than the screen.
std::optional<QRect> TipPlacement(QSize tip, QPoint pointer, QRect view, QRect screen, bool vertical);
}  // namespace navrange

// The small topmost popup that shows the range while it is dragged: its
// text in the menu font on the tip colours inside a black frame. It never
// takes the focus.
class CNavRangeTip : public QWidget {
 public:
  explicit CNavRangeTip(QWidget* owner);
  // Shows the text beside the view next to the pointer, or hides the tip
  // when it does not fit.
  void ShowAt(const std::string& text, QPoint pointer, QRect view, bool vertical);
  const std::string& Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  std::string text_;
};

class CNavView : public QWidget {
 public:
  static constexpr std::uint32_t kCmdLegend = 9934;
  static constexpr std::uint32_t kCmdWholeTrace = 9935;
  static constexpr std::uint32_t kCmdRangeNear = 9936;
  static constexpr std::uint32_t kCmdFirstRecentRange = 9937;
  static constexpr std::uint32_t kCmdFirstPane = 9942;

  explicit CNavView(QWidget* parent = nullptr);

  void SetModel(CNavModel* model);
  void SetDisplayOptions(CDisplayOptions* options);
  void SetTraceView(CTraceView* view) { traceView_ = view; }
  void SetSampleTable(const std::vector<LevelItemId>& samples);
  void SetCurrentPosition(int sample, LevelItemId item);
  void SetVertical(bool vertical);
  bool IsVertical() const { return vertical_; }
  int GetShownPaneCount() const;
  // The extent of one strip across, in pixels, as last laid out.
  double PaneWidth() const { return paneWidth_; }
  void SetProfileSection(const std::string& section) { profileSection_ = section; }
  const std::string& GetProfileSection() const { return profileSection_; }

  void BuildPanesMenu(QMenu& menu);
  // The legend dialog of the model (the caller runs and deletes it); null
  // without a model.
  QDialog* CreateLegendDialog();
  // The legend dialog changed the shown panes or their groups: the strips
  // are resampled and drawn again and the frame takes its new thickness.
  void LegendApplied();
  void BuildRangesMenu(QMenu& menu);
  void TogglePane(int key);
  void SetRange(int start, int end);
  void SetRangeNear();
  std::pair<int, int> GetRange() const { return {rangeStart_, rangeEnd_}; }
  const std::vector<std::pair<int, int>>& RecentRanges() const { return recent_; }
  // The tip of a point: the name of the group drawn there, or empty.
  std::string TipAt(QPoint point) const;
  CNavRangeTip* RangeTip() const { return rangeTip_; }
  // Drawings of the strips into the back buffer so far (the band and the
  // position are drawn over it on every paint).
  int StripDrawings() const { return stripDrawings_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  bool event(QEvent* e) override;

 private:
  QRect StripArea() const;
  // Along and across the sample axis of a point.
  int Along(QPoint p) const { return vertical_ ? p.y() : p.x(); }
  int Across(QPoint p) const { return vertical_ ? p.x() : p.y(); }
  int BandStart() const;
  int BandLength() const;
  void CommitRange();
  void CancelDrag();
  void Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam);
  // Draws the strips into the back buffer when the area, the model's
  // panes or their colours changed since the last time.
  void UpdateBackBuffer();
  void DrawStrips(QPainter& p, const QRect& area, int shown);
  // The box with a pane's name at the start of its strip.
  void DrawLabel(QPainter& p, const CNavPane& pane, const QRect& strip, const QFont& font, int length, int height);
  void ShowRangeTip(QPoint pointer);
  std::string ItemText(LevelItemId item) const;

  CNavModel* model_ = nullptr;
  CDisplayOptions* options_ = nullptr;
  CTraceView* traceView_ = nullptr;
  std::string profileSection_;
  bool vertical_ = true;
  int rangeStart_ = 0;
  int rangeEnd_ = navrange::kSamples;
  int position_ = 100;
  LevelItemId currentItem_ = kNoItem;
  std::vector<LevelItemId> samples_ = std::vector<LevelItemId>(navrange::kSamples, kNoItem);
  std::vector<std::pair<int, int>> recent_;
  double paneWidth_ = 0;
  QRect lastArea_;
  // Dragging: 0 none, 1 the range, 2 its start edge, 3 its end edge.
  int mode_ = 0;
  bool dragging_ = false;
  int dragStart_ = 0;
  int dragEnd_ = 0;
  int dragFrom_ = 0;
  int lastAlong_ = 0;
  // The strips as last drawn, and what they were drawn from.
  QPixmap back_;
  QRect backArea_;
  std::vector<std::uint32_t> backSignature_;
  int stripDrawings_ = 0;
  CNavRangeTip* rangeTip_ = nullptr;
};

// The navigator frame: its toolbar ("Panes" 9932 and "Ranges" 9933) and the
// view. The bar that holds it is sized after the number of shown panes:
// docked at any edge of its frame or floating, the bar is as thick as the
// panes need, and a bar dragged from a side edge to the top or bottom (or
// back) makes room for the toolbar above the strips.
class CNavFrame : public QWidget {
 public:
  static constexpr std::uint32_t kCmdPanes = 9932;
  static constexpr std::uint32_t kCmdRanges = 9933;
  static constexpr std::uint32_t kToolbarId = 9931;
  // What a bar moved between a side edge and the top or bottom edge grows
  // or shrinks by: the toolbar's room.
  static constexpr int kToolbarRoom = 30;

  explicit CNavFrame(QWidget* parent = nullptr);
  CNavView* View() const { return view_; }
  // 32 pixels a shown pane, at least 70.
  static int Thickness(int shownPanes);
  // Follows the docking bar that holds the frame: its drags between edges
  // and its floating. Called once the frame is the bar's widget.
  void AttachToBar(QDockWidget* bar);
  // The shown panes changed: the bar takes the thickness they need.
  void RecalcSize();
  // The bar was opened on an edge: as thick as its shown panes need, with
  // the toolbar's room when it lies along the top or bottom edge.
  void SizeOpenedBar();
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Sets the bar's extent across its edge (its width when it is at least
  // as tall as wide, else its height), docked or floating.
  void ResizeBar(int extent, bool width);
  void OnDockLocationChanged(Qt::DockWidgetArea area);

  CNavView* view_;
  QToolButton* panes_;
  QToolButton* ranges_;
  QPointer<QDockWidget> bar_;
  // The thickness last given to the bar (70 at the start).
  int defaultThickness_ = 70;
  // Whether the bar was at least as tall as wide when a drag took it off
  // its edge or the user took hold of it floating (-1: no drag), and its
  // smaller side then.
  int dragStartVertical_ = -1;
  int dockedSide_ = 0;
  // Opened while its frame did not show: sized once it shows.
  bool sizeWhenShown_ = false;
};

// The docking bar of the navigator. Docked, its caption is drawn without
// its text (the bar is too thin for it); floating, its window shows the
// text. The first time the user floats it (its float button or a double
// click on its caption) it goes to a tall, thin window near the screen's
// right edge; a bar dragged off its edge floats where the pointer takes it.
class CNavBar : public CCoreDockingControlBar {
 public:
  explicit CNavBar(const QString& title = QString(), QWidget* parent = nullptr);
  // Where the bar first floats on a screen of that size (global).
  static QRect FirstFloatRect(const QRect& screen);

 protected:
  bool event(QEvent* e) override;
  void initStyleOption(QStyleOptionDockWidget* option) const override;

 private:
  void OnTopLevelChanged(bool floating);

  // Set while the user's float command (the float button, a double click
  // on the caption) runs.
  bool userFloats_ = false;
  bool floatedBefore_ = false;
};
