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
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "trace/LevelItemId.h"

class CDisplayOptions;
class CNavModel;
class CTraceView;
class QMenu;
class QToolButton;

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
}  // namespace navrange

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
  void SetProfileSection(const std::string& section) { profileSection_ = section; }
  const std::string& GetProfileSection() const { return profileSection_; }

  void BuildPanesMenu(QMenu& menu);
  void BuildRangesMenu(QMenu& menu);
  void TogglePane(int key);
  void SetRange(int start, int end);
  void SetRangeNear();
  std::pair<int, int> GetRange() const { return {rangeStart_, rangeEnd_}; }
  const std::vector<std::pair<int, int>>& RecentRanges() const { return recent_; }
  // The tip of a point: the name of the group drawn there, or empty.
  std::string TipAt(QPoint point) const;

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
};

// The navigator frame: its toolbar ("Panes" 9932 and "Ranges" 9933) and the
// view. Sized after the number of shown panes.
class CNavFrame : public QWidget {
 public:
  static constexpr std::uint32_t kCmdPanes = 9932;
  static constexpr std::uint32_t kCmdRanges = 9933;
  static constexpr std::uint32_t kToolbarId = 9931;

  explicit CNavFrame(QWidget* parent = nullptr);
  CNavView* View() const { return view_; }
  // 32 pixels a shown pane, at least 70.
  static int Thickness(int shownPanes);
  void RecalcSize();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  CNavView* view_;
  QToolButton* panes_;
  QToolButton* ranges_;
};
