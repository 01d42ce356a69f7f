// Resizable dialogs: every child control is bound to two anchor points of
// the dialog's client area (percentages of its width and height) and keeps
// fixed pixel margins to them, so it moves and stretches with the dialog.
// Children the dialog does not anchor itself are anchored by the quarter in
// which their top-left corner lies. The smallest and largest tracking sizes
// are found by probing ever smaller (larger) client rectangles until the
// controls would collide, leave the client area or break their size limits.
// The layout follows the drag live, shows a size grip and can keep the
// dialog's placement in the profile section "WindowPlacements".
// User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>

#include "platform/ui/Dc.h"
#include "platform/ui/Dialog.h"

class QEvent;
class QSizeGrip;

namespace platform {

// A point of the client area: percentages of its width (x) and height (y).
struct Anchor {
  int x = -1;
  int y = -1;
  bool operator==(const Anchor&) const = default;
};

extern const Anchor AnchorNone;
extern const Anchor AnchorTopLeft;
extern const Anchor AnchorTopCenter;
extern const Anchor AnchorTopRight;
extern const Anchor AnchorMiddleLeft;
extern const Anchor AnchorMiddleCenter;
extern const Anchor AnchorMiddleRight;
extern const Anchor AnchorBottomLeft;
extern const Anchor AnchorBottomCenter;
extern const Anchor AnchorBottomRight;

// One anchored child window.
struct CLayoutAnchor {
  virtual ~CLayoutAnchor() = default;
  QPointer<QWidget> control;
  Rect current;  // where the control was last placed
  Rect target;   // computed for the latest client rectangle
  Anchor topLeft = AnchorNone;
  Anchor bottomRight = AnchorNone;
  int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
  int minWidth = 10, minHeight = 10;
  int maxWidth = -1, maxHeight = -1;  // -1: no limit
  bool opaque = false;
  bool checkWhenHidden = false;

  // The target rectangle for a client rectangle.
  Rect TargetFor(const Rect& client) const;
  // True when the target breaks the control's size limits.
  bool FailsSizeTest() const;
};

// What concerns the dialog's frame: tracking sizes and placement.
class CWindowPlacementState {
 public:
  static constexpr std::uint8_t kMaxSizeSet = 0x01, kMaxPositionSet = 0x02, kMinTrackSet = 0x04,
                                kMaxTrackSet = 0x08;
  virtual ~CWindowPlacementState() = default;
  virtual QWidget* GetOwner() const = 0;

  std::uint8_t setFlags = 0;
  bool persistPlacement = false;
  bool restoreOnlyIfUsedBefore = true;
  bool rectangleOnly = false;
  std::string placementName;
  Size maxSize;
  Point maxPosition;
  Size minTrackSize;  // window sizes (frame included)
  Size maxTrackSize{100000, 100000};
  int initialWidth = -1, initialHeight = -1;
};

class CResizableLayout : public CWindowPlacementState {
 public:
  static constexpr int kDefaultMinControl = 10;  // also the coarse probing step
  static constexpr const char* kPlacementSection = "WindowPlacements";
  static constexpr const char* kPlacementFormat = "%d,%d,%d,%d,%d,%d";

  CResizableLayout();
  ~CResizableLayout() override;
  CResizableLayout(const CResizableLayout&) = delete;
  CResizableLayout& operator=(const CResizableLayout&) = delete;

  // The dialog whose children are laid out (set when its window is made).
  void SetOwner(QWidget* owner);
  QWidget* GetOwner() const override { return owner_; }

  // Anchoring: the record index, or -1 for a missing control.
  int AddAnchor(std::uint32_t id, Anchor topLeft, Anchor bottomRight = AnchorNone, bool opaque = false,
                bool checkWhenHidden = false);
  int AddAnchorWnd(QWidget* control, Anchor topLeft, Anchor bottomRight = AnchorNone, bool opaque = false,
                   bool checkWhenHidden = false);
  int AddAnchorEx(QWidget* control, Anchor topLeft, Anchor bottomRight, int minWidth, int minHeight,
                  int maxWidth, int maxHeight, bool opaque, bool checkWhenHidden);
  // Anchors every child without a record by the quarter of its corner.
  void AnchorRemainingByQuarter();

  // The owner's current window size becomes the initial and the minimum
  // tracking size.
  void SetMinTrackSize();
  void SetMinTrackSizeFrom(int width, int height);
  void SetMinTrackWidth(int width);
  void SetMinTrackHeight(int height);
  void SetMaxTrackWidth(int width);
  void SetMaxTrackHeight(int height);

  // Placement persistence under a name (see the rules in the source);
  // true when the placement was restored now.
  virtual bool PersistPlacement(const std::string& name, bool rectOnly);

  // Hooks of the derived dialogs (nothing in the base).
  virtual void PrepareLayout() {}
  virtual void AddAnchors() {}
  virtual void FinishLayout() {}
  virtual void ResetTips();

  // Initialisation from the dialog's OnInitDialog.
  void Initialize();
  // True when every record fits into the client rectangle.
  bool Fits(const Rect& client);
  // Finds the tracking sizes (once).
  void ProbeTrackingSizes();
  // Places every control for the owner's current client rectangle.
  void ApplyLayout();
  // The owner's size changed.
  void OnSize();
  // The owner's window goes away: saves the placement when asked, drops
  // the records.
  void OnDestroy();
  bool RestorePlacement();
  void SavePlacement();

  // Tips: the owner's events are relayed to this function first (its tip
  // window); ResetTips calls the reset function.
  std::function<void(QObject*, QEvent*)> tipRelay;
  std::function<void()> tipReset;

  const std::vector<CLayoutAnchor>& Records() const { return records_; }
  QSizeGrip* SizeGrip() const { return grip_; }
  Rect GripRect() const { return gripRect_; }
  // The grip's hit-test code (17, bottom-right sizing border) or 0 for a
  // point in owner client coordinates.
  int GripHitTest(Point clientPoint) const;

  bool skipOverlapTest = false;
  bool skipInsideClientTest = false;
  bool skipSizeTest = false;
  int defaultMinWidth = kDefaultMinControl, defaultMinHeight = kDefaultMinControl;
  int defaultMaxWidth = -1, defaultMaxHeight = -1;
  int overlapGap = 2;
  bool showSizeGrip = true;
  bool anchorByQuarter = true;
  bool trackingSizesProbed = false;

  // The names under which placements were kept during this run.
  static std::vector<std::string>& PlacementNames();

 private:
  Rect ClientRect() const;
  Size FrameSize() const;
  void ApplyTrackLimits();
  void PlaceGrip();
  bool Visible(const CLayoutAnchor& r) const;

  QPointer<QWidget> owner_;
  QSizeGrip* grip_ = nullptr;
  Rect gripRect_;
  std::vector<CLayoutAnchor> records_;
  std::unordered_map<const QWidget*, int> index_;
};

// The base of every resizable dialog: a dialog with a CResizableLayout.
// Whatever its template says, the dialog is resizable.
class CResizableDialog : public Dialog {
  Q_OBJECT

 public:
  CResizableDialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
  ~CResizableDialog() override;

  CResizableLayout& Layout() { return layout_; }
  bool OnInitDialog() override;

 protected:
  // Hooks: create extra controls and set track sizes; anchor the controls;
  // finish.
  virtual void PrepareLayout() {}
  virtual void AddAnchors() {}
  virtual void FinishLayout() {}

  void resizeEvent(QResizeEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  bool event(QEvent* e) override;

 private:
  class Layout_ : public CResizableLayout {
   public:
    explicit Layout_(CResizableDialog& d) : dialog_(d) {}
    void PrepareLayout() override { dialog_.PrepareLayout(); }
    void AddAnchors() override { dialog_.AddAnchors(); }
    void FinishLayout() override { dialog_.FinishLayout(); }

   private:
    CResizableDialog& dialog_;
  };
  Layout_ layout_;
  bool destroyed_ = false;
};

}  // namespace platform
