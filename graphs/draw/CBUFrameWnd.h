// The windows of a graph frame: CBUAreaWnd shows one area (painted into a
// back buffer, the drag band and ruler laid over it in the paint) and takes
// the user's zooms, scrolls and keys; CBUViewSplitter tiles the areas and
// the optional form view; CBUFrameWnd is the frame around a CBUFrame model
// with toolbar 2002, menus 2004 and 2006, full screen, the profile settings
// and timer 9999 that refreshes live areas; CBUBar is the docking bar's
// content that hosts a frame and starts and stops its statistics as it is
// shown and hidden. User-interface thread.
#pragma once

#include <QBasicTimer>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QToolButton;

#include "graphs/CBUFrame.h"
#include "graphs/draw/GraphDraw.h"
#include "graphs/draw/GraphSave.h"

class QAction;
class QDockWidget;
class QMenu;
class QScrollBar;
class QToolBar;
class CBUFrameWnd;
class CGraphLayoutBlock;

// Command ids of the graph frame and its areas.
namespace graphcmd {
constexpr int kZoomInH = 8152, kZoomOutH = 8153, kZoomInV = 8154, kZoomOutV = 8155;
constexpr int kUndoZoom = 8156, kToggleOrientation = 8157;
constexpr int kXZoomIn = 8158, kXZoomOut = 8159, kYZoomIn = 8160, kYZoomOut = 8161, kEscape = 8162;
constexpr int kSaveGraph = 8163, kSendMail = 8164, kPrint = 8165, kViewSettings = 8166;
constexpr int kGridX = 8169, kGridY = 8170, kGridBoth = 8171, kGridNone = 8172, kGridOnTop = 8173;
constexpr int kSynchronize = 8175, kFullScreen = 8180, kToggleTile = 8181, kGraphAreas = 8182;
constexpr int kProperties = 8184, kFontsColors = 8186, kRemoveArea = 8187, kSelectRange = 8188, kGoTo = 8189;
constexpr int kVZoomInMode = 8190, kVZoomOutMode = 8191, kHZoomInMode = 8192, kHZoomOutMode = 8193;
constexpr int kDragMode = 8194, kShowMarkers = 8196, kFitToArea = 8197, kShowRulers = 8198;
constexpr int kStatusBar = 8199, kStatusTip = 8200, kStatusNone = 8201, kHideArea = 8202;
constexpr int kZoomToTraceView = 8203, kLinear = 8204, kLogarithmic = 8205, kAreaMenu = 8206;
constexpr int kFormView = 8207, kResetGraphs = 8208, kStartStatistics = 8209, kStopStatistics = 8210;
constexpr int kRefreshTimer = 9999;
}  // namespace graphcmd

class CBUAreaWnd : public QWidget {
 public:
  CBUAreaWnd(CBUFrameWnd& frame, CBUView& area, QWidget* parent);
  CBUView& Area() const { return area_; }
  // Keys the frame hands over first (Page Up/Down, End, Home, arrows).
  bool HandleKeyDown(int key);
  bool RunCommand(int id);
  // The plot rectangle in this window's coordinates.
  QRect PlotRect();
  // Repaints from the model (the back buffer is redrawn).
  void Redraw();
  // Moves the buffer by the shift of the X range (a live strip's refresh).
  void ScrollBuffer(int dx);
  // The back buffer (valid after a paint).
  const QImage& Buffer() const { return buffer_; }
  void UpdateScrollBars();
  bool IsDragging() const { return dragActive_; }
  QScrollBar* HorizontalBar() const { return hBar_; }
  QScrollBar* VerticalBar() const { return vBar_; }
  // The drag band being drawn (screen axis 1 horizontal, 2 vertical).
  int DragDirection() const { return dragDirection_; }

  // The sample nearest to the pointer (the last that begins left of it) and
  // the status text made of it.
  struct NearestSample {
    bool found = false;
    SampleExtent extent;
    const CBUGraph* graph = nullptr;
  };
  const NearestSample& Nearest() const { return nearest_; }
  // Forgets the nearest sample when its graph is no longer the area's (the
  // set-up dialog deleted it).
  void ForgetRemovedNearest();
  const std::string& StatusText() const { return statusText_; }
  // Finds the nearest sample under a point of the plot and shows the
  // values there (status bar, tool tip or nothing, by the status type).
  void ShowStatusAt(const QPoint& point);
  // "Go to": the trace view shows the nearest sample's item, or the item
  // of the marker whose tip was right-clicked last.
  bool GoToNearest();
  // The item of the marker whose tip (above the frame) lies under a point.
  std::optional<std::int32_t> MarkerTipAt(const QPoint& point);
  // "Go to" takes the marker's item until the pointer finds another sample.
  void TargetMarker(std::int32_t item) { markerTarget_ = item; }
  // The area's menu: "Go to" (when the frame has a trace view and withGoTo)
  // and its separator, the zoom commands, "Y Scale Type", "Hide", "Remove"
  // and "Properties"; each action's data is its command.
  void BuildAreaMenu(QMenu& menu, bool withGoTo);
  // The "menu" (8206) and "hide" (8202) buttons at the top-right corner.
  QToolButton* MenuButton() const { return menuButton_; }
  QToolButton* HideButton() const { return hideButton_; }
  // The ruler: a one-pixel line across the frame at the pointer's X, drawn
  // in every visible area (broadcast) while rulers are on.
  void DrawPlumbLine(const QPoint& point, bool broadcast);
  void ShowPlumbLineAt(double x);
  void HidePlumbLine(bool broadcast);
  int RulerPosition() const { return rulerX_; }
  // The status bar's height (status type 1) below the picture.
  int StatusHeight() const;
  // The picture's size (the window less scroll bars and status bar).
  QSize PictureSize() const;
  // The frame rectangle: the plot and the 5 pixels above it (X horizontal)
  // or right of it (X vertical).
  QRect FrameRect() { return area_.xHorizontal ? PlotRect().adjusted(0, -5, 0, 0) : PlotRect().adjusted(0, 0, 5, 0); }
  // The values under a window point.
  double ValueAt(bool horizontal, int pixel);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void leaveEvent(QEvent*) override;
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  double TickStep(bool horizontal);
  void EndDrag();
  // The mapping that a paint of the picture uses.
  PlotMapping PictureMapping();
  // Whether the picture waits for rasters of too many samples to make
  // inside a paint; PreparePicture makes them, then repaints.
  bool RastersWait();
  void PreparePicture();
  // The label unit of an axis (as the axes choose it).
  UnitScale LabelUnit(bool xAxis);
  void Changed(bool notify);
  void OnScroll(bool horizontal, int action, int value);

  CBUFrameWnd& frame_;
  CBUView& area_;
  QImage buffer_;
  bool bufferValid_ = false;
  bool pictureScheduled_ = false;
  QScrollBar* hBar_ = nullptr;
  QScrollBar* vBar_ = nullptr;
  bool dragActive_ = false;
  int dragDirection_ = 0;
  QPoint dragStart_, dragCurrent_;
  bool updatingBars_ = false;
  NearestSample nearest_;
  std::optional<std::int32_t> markerTarget_;
  QToolButton* menuButton_ = nullptr;
  QToolButton* hideButton_ = nullptr;
  std::string statusText_;
  int rulerX_ = -1;
  bool rulerGuard_ = false;
  QPoint lastMouse_{-1, -1};
};

class CBUViewSplitter : public QWidget {
 public:
  explicit CBUViewSplitter(QWidget* parent);
  void AddArea(CBUAreaWnd* area);
  void RemoveArea(CBUAreaWnd* area);
  void SetFormView(QWidget* view, int width, int height);
  QWidget* FormView() const { return formView_; }
  CBUAreaWnd* GetArea(int index) const;
  int GetAreaCount() const { return static_cast<int>(areas_.size()); }
  int CountVisibleAreas() const;
  void RecalcLayout();
  void InvalidateAreas();
  CBUAreaWnd* activeArea = nullptr;
  bool tile = true;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override { RecalcLayout(); }

 private:
  std::vector<CBUAreaWnd*> areas_;
  QWidget* formView_ = nullptr;
  int formWidth_ = 0, formHeight_ = 0;
};

class CBUFrameWnd : public QWidget {
 public:
  // model: the frame's registries, areas and manager (owned); frameId and
  // section as the creator gives them.
  CBUFrameWnd(int frameId, std::string profileSection, QWidget* parent = nullptr);
  ~CBUFrameWnd() override;

  CBUFrame& Model() { return model_; }
  CBUViewSplitter* Splitter() const { return splitter_; }
  QToolBar* ToolBar() const { return toolBar_; }
  QMenu* ViewSettingsMenu() const { return viewMenu_; }
  QMenu* GraphAreasMenu() const { return areasMenu_; }
  QAction* Action(int id) const;
  GraphViewLook& Look() { return look_; }

  // Makes the windows of the model's areas (after registration or a
  // loaded layout), then computes every visible area's graphs.
  void CreateAreaWindows();
  void BuildGraphs();
  CBUAreaWnd* AreaWindow(const CBUView* area) const;
  void SetActiveArea(CBUAreaWnd* area);
  void ToggleAreaVisible(int position);
  void SynchronizeAreas();
  bool HasLiveArea() const;
  // The bar shows (true) or hides (false) the frame.
  void StartStopStatistics(bool start);
  bool IsTimerRunning() const { return timer_.isActive(); }
  bool RunCommand(int id);
  void SetFullScreen(bool on);
  bool IsFullScreen() const { return fullScreen_; }
  void AddFormView(QWidget* view, const std::string& title, int width, int height, bool visible);
  // What a subclass adds to an area's context menu (before "Fit to Graph
  // Area") and the commands it handles for an area.
  virtual void ExtendAreaMenu(QMenu& menu, CBUAreaWnd& area) {}
  virtual bool RunAreaCommand(int id, CBUAreaWnd& area) { return false; }

  // Settings in the profile section.
  virtual void LoadSettings();
  void SaveSettings();

  // The visible areas and their window sizes, for pictures.
  std::vector<GraphPictureArea> VisiblePictureAreas() const;
  // The host bar's file name (the mail subject).
  std::string fileName;
  // The timer's refresh (tests call it instead of waiting).
  void Refresh();
  // The trace view shows an item (message 0x8007); unset without one.
  std::function<void(std::int32_t item)> goToItem;
  bool ShowRulers() const { return showRulers_; }
  bool GridOnTop() const { return gridOnTop_; }
  int Orientation() const { return orientation_; }
  // Rulers of the other visible areas at an X value (from) or hidden.
  void ShowPlumbLine(double x, CBUAreaWnd* from);
  void HidePlumbLine(CBUAreaWnd* from);
  // Every other area with the source's X value type takes the selection at
  // (x, its own visible Y minimum).
  void SyncAreaRange(double x, CBUAreaWnd* from);
  // The area set-up dialog for an area ("Properties") or for a new area of
  // a template (index into the model's templates).
  void OpenSetupDialog(CBUAreaWnd* area, int templateIndex);
  // The area's graphs were changed by the set-up dialog (WM_USER+1).
  void OnGraphsChanged(CBUAreaWnd& area);
  // Removes an area made from a template (its window and its graphs).
  void RemoveGraphArea(CBUAreaWnd* area);
  // Form-view notifications: 1026 refreshed, 1027 started, 1028 stopped,
  // 1029 reset.
  std::function<void(int)> notifyFormView;
  int statusType = 1;

 protected:
  void timerEvent(QTimerEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  // Removes a toolbar button by command.
  void RemoveToolBarButton(int id);
  void NotifyForm(int message);
  void UpdateCommandStates();

 private:
  QAction* AddCommand(QMenu* menu, int id, const char* text, bool checkable = false);
  void RebuildAreasMenu();
  void StartTimer();
  void StopTimer();

  CBUFrame model_;
  int frameId_;
  GraphViewLook look_;
  QToolBar* toolBar_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QMenu* areasMenu_ = nullptr;
  CBUViewSplitter* splitter_ = nullptr;
  std::map<int, QAction*> actions_;
  std::vector<CBUAreaWnd*> areaWindows_;
  QBasicTimer timer_;
  int resume_ = 1;
  bool fullScreen_ = false;
  QPointer<QWidget> previousParent_;
  QString formTitle_;
  bool showRulers_ = false;
  bool gridOnTop_ = false;
  // 1: X runs left to right (Y upwards); 0: Y left to right, X downwards.
  int orientation_ = 1;
};

// The docking bar's content: one frame, shown and hidden with the bar.
class CBUBar : public QWidget {
 public:
  CBUBar(CBUFrameWnd* frame, QWidget* parent = nullptr);
  ~CBUBar() override;
  CBUFrameWnd* Frame() const { return frame_; }
  // Room for a few areas when the bar docks, or the size its owner gives
  // the pane: the size the bar takes when it first docks (a layout the
  // user left gives its own).
  QSize sizeHint() const override { return initialSize_.isValid() ? initialSize_ : QSize(640, 320); }
  void SetInitialSize(QSize size) { initialSize_ = size; }
  QSize minimumSizeHint() const override { return {160, 160}; }
  // Runs once when the bar is first shown (the producer builds the graphs).
  std::function<void()> onFirstShow;
  // The frame has its graphs set up (a graph manager): only then is there a
  // layout to keep.
  bool IsInitialized() const;
  // What the user arranged, into the trace's graph-layout block or the
  // profile value "Graphs" of the frame's section; nothing before the
  // graphs were set up.
  void SaveLayoutToBlock(CGraphLayoutBlock& block) const;
  void SaveLayout() const;
  // The title of the document whose graphs the bar shows: while the bar
  // floats in a window of its own, that window is titled with the bar's
  // caption, " - [", the title and "]" (the caption alone without a
  // title); docked, the bar shows its caption.
  void SetDocumentTitle(const std::string& title);

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  // A bar wider than high shows its areas' X axes across and the areas one
  // above the other; a taller bar turns both.
  void resizeEvent(QResizeEvent*) override;

 private:
  // The dock that holds the bar, once the bar follows its floating.
  QDockWidget* Dock() const;
  void UpdateCaption();

  CBUFrameWnd* frame_;
  bool shownOnce_ = false;
  QSize initialSize_;
  std::string documentTitle_;
  QString caption_;  // the dock's own caption, taken when the title is set
  QMetaObject::Connection floating_;
};
