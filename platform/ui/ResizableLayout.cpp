/*
 * Moves a dialog's children as it is resized, works out how small and large it may become, and
 * stores its placement in the user profile. CResizableDialog forwards its events: OnInitDialog
 * starts Initialize, which gathers the anchor records through the hooks, probes the limits and
 * places the grip; a later resize goes through OnSize to ApplyLayout. A record keeps the margins
 * measured when it was made, and TargetFor turns them into a rectangle, both for the real layout
 * and for the probe's trial sizes. SetOwner has to come first, since Initialize and ApplyLayout do
 * nothing without an owner.
 */
#include "platform/ui/ResizableLayout.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QStyle>

#include "platform/core/Profile.h"
#include "platform/ui/QtSupport.h"

namespace platform {

const Anchor AnchorNone{-1, -1};
const Anchor AnchorTopLeft{0, 0};
const Anchor AnchorTopCenter{50, 0};
const Anchor AnchorTopRight{100, 0};
const Anchor AnchorMiddleLeft{0, 50};
const Anchor AnchorMiddleCenter{50, 50};
const Anchor AnchorMiddleRight{100, 50};
const Anchor AnchorBottomLeft{0, 100};
const Anchor AnchorBottomCenter{50, 100};
const Anchor AnchorBottomRight{100, 100};

namespace {

// Right and bottom lie one past the last pixel, unlike QRect::right(): left 10 and width 20 give
// 30 here, where QRect says 29.
Rect RectOf(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Rectangles that do not meet would give inverted edges; they come back as the default rectangle,
// so callers can test the result with IsEmpty or compare it.
Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.IsEmpty()) return {};
  return r;
}

}  // namespace

// Each edge is its anchor point plus its margin. With an x anchor of 100 and a margin of -10, the
// right edge is 190 in a client 200 wide and 290 in one 300 wide. The division truncates just as
// in AddAnchorEx, so the size at anchoring gives back the original rectangle exactly.
Rect CLayoutAnchor::TargetFor(const Rect& client) const {
  const int w = client.Width(), h = client.Height();
  return {w * topLeft.x / 100 + marginLeft, h * topLeft.y / 100 + marginTop, w * bottomRight.x / 100 + marginRight,
          h * bottomRight.y / 100 + marginBottom};
}

// Judges the stored target, so TargetFor's result must be assigned first. The limits themselves
// are allowed: a width equal to minWidth passes.
bool CLayoutAnchor::FailsSizeTest() const {
  const int w = target.Width(), h = target.Height();
  return w < minWidth || h < minHeight || (maxWidth != -1 && w > maxWidth) || (maxHeight != -1 && h > maxHeight);
}

// ------------------------------------------------------------------ layout

CResizableLayout::CResizableLayout() {
  // The system's maximum tracking size: the virtual screen and a frame.
  QSize screen(4096, 4096);
  // Without a screen the 4096 square stands.
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->virtualSize();
  // Until kMaxTrackSet is set this only bounds the probe for a maximum; ApplyTrackLimits does not
  // pass it to the owner.
  maxTrackSize = {screen.width() + 16, screen.height() + 16};
  maxSize = {screen.width(), screen.height()};
}

CResizableLayout::~CResizableLayout() = default;

// One list shared by all layouts of the process, so a second dialog using the same name finds what
// the first one entered.
std::vector<std::string>& CResizableLayout::PlacementNames() {
  static std::vector<std::string> names;
  return names;
}

void CResizableLayout::SetOwner(QWidget* owner) {
  owner_ = owner;
  if (owner_ != nullptr && grip_ == nullptr) {
    // The grip is a child of the owner, which deletes it. It therefore turns up among
    // owner_->children(), and the loops over the children have to leave it out.
    grip_ = new QSizeGrip(owner_);
    grip_->setObjectName("ResizableLayoutGrip");
    const int extent = owner_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    grip_->resize(extent, extent);
  }
}

Rect CResizableLayout::ClientRect() const {
  if (owner_ == nullptr) return {};
  return {0, 0, owner_->width(), owner_->height()};
}

Size CResizableLayout::FrameSize() const {
  if (owner_ == nullptr) return {};
  const QSize frame = owner_->frameGeometry().size() - owner_->size();
  return {std::max(frame.width(), 0), std::max(frame.height(), 0)};
}

int CResizableLayout::AddAnchor(std::uint32_t id, Anchor topLeft, Anchor bottomRight, bool opaque,
                                bool checkWhenHidden) {
  // Looking up by id needs an owner that is a Dialog. With any other owner the control stays null
  // and AddAnchorEx answers -1.
  auto* dialog = dynamic_cast<Dialog*>(owner_.data());
  QWidget* control = dialog != nullptr ? dialog->GetDlgItem(id) : nullptr;
  return AddAnchorWnd(control, topLeft, bottomRight, opaque, checkWhenHidden);
}

int CResizableLayout::AddAnchorWnd(QWidget* control, Anchor topLeft, Anchor bottomRight, bool opaque,
                                   bool checkWhenHidden) {
  return AddAnchorEx(control, topLeft, bottomRight, defaultMinWidth, defaultMinHeight, defaultMaxWidth,
                     defaultMaxHeight, opaque, checkWhenHidden);
}

int CResizableLayout::AddAnchorEx(QWidget* control, Anchor topLeft, Anchor bottomRight, int minWidth,
                                  int minHeight, int maxWidth, int maxHeight, bool opaque, bool checkWhenHidden) {
  if (control == nullptr) return -1;
  CLayoutAnchor r;
  r.control = control;
  r.topLeft = topLeft;
  // With one anchor for both corners the two edges move by the same amount, so the control travels
  // but keeps its size.
  r.bottomRight = bottomRight == AnchorNone ? topLeft : bottomRight;
  r.minWidth = minWidth;
  r.minHeight = minHeight;
  r.maxWidth = maxWidth;
  r.maxHeight = maxHeight;
  r.opaque = opaque;
  r.checkWhenHidden = checkWhenHidden;
  const Rect rect = RectOf(control->geometry());
  const QWidget* parent = control->parentWidget();
  const int w = parent != nullptr ? parent->width() : 0, h = parent != nullptr ? parent->height() : 0;
  // The margins are the present edges less the anchor points, so a control must be anchored while
  // its parent still has the size for which the control was placed.
  r.marginLeft = rect.left - w * r.topLeft.x / 100;
  r.marginTop = rect.top - h * r.topLeft.y / 100;
  r.marginRight = rect.right - w * r.bottomRight.x / 100;
  r.marginBottom = rect.bottom - h * r.bottomRight.y / 100;
  r.current = rect;
  r.target = rect;
  // Anchoring a control again replaces its record in place: indexes handed out earlier stay valid
  // and no control has two records.
  auto it = index_.find(control);
  if (it != index_.end()) {
    records_[static_cast<std::size_t>(it->second)] = r;
    return it->second;
  }
  records_.push_back(r);
  const int index = static_cast<int>(records_.size()) - 1;
  index_[control] = index;
  return index;
}

void CResizableLayout::AnchorRemainingByQuarter() {
  if (owner_ == nullptr) return;
  const int w = owner_->width(), h = owner_->height();
  const Rect quarters[4] = {{0, 0, w / 2, h / 2}, {w / 2, 0, w, h / 2}, {w / 2, h / 2, w, h}, {0, h / 2, w / 2, h}};
  // Entry q belongs to quarters[q]; both arrays run clockwise from the top left and must be
  // changed together.
  const Anchor anchors[4] = {AnchorTopLeft, AnchorTopRight, AnchorBottomRight, AnchorBottomLeft};
  for (QObject* o : owner_->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    // Controls already anchored keep their record. Child windows such as open dialogs are not part
    // of the client area's layout.
    if (child == nullptr || child == grip_ || child->isWindow() || index_.count(child) != 0) continue;
    const Point corner{child->x(), child->y()};
    // A corner outside the client area keeps the top-left anchor.
    Anchor anchor = AnchorTopLeft;
    for (int q = 0; q < 4; ++q) {
      if (quarters[q].Contains(corner)) {
        anchor = anchors[q];
        break;
      }
    }
    AddAnchorEx(child, anchor, anchor, defaultMinWidth, defaultMinHeight, defaultMaxWidth, defaultMaxHeight, false,
                false);
  }
}

void CResizableLayout::SetMinTrackSize() {
  if (owner_ == nullptr) return;
  const QSize size = owner_->frameGeometry().size();
  initialWidth = size.width();
  initialHeight = size.height();
  SetMinTrackSizeFrom(size.width(), size.height());
}

// The flag is set before ApplyTrackLimits, which ignores a size whose flag is clear.
void CResizableLayout::SetMinTrackSizeFrom(int width, int height) {
  minTrackSize = {width, height};
  setFlags |= kMinTrackSet;
  ApplyTrackLimits();
}

void CResizableLayout::SetMinTrackWidth(int width) {
  minTrackSize.cx = width;
  setFlags |= kMinTrackSet;
  ApplyTrackLimits();
}

void CResizableLayout::SetMinTrackHeight(int height) {
  minTrackSize.cy = height;
  setFlags |= kMinTrackSet;
  ApplyTrackLimits();
}

// The flag covers both dimensions: setting only the width also puts the height now in maxTrackSize
// into force, at first the virtual screen's height plus 16.
void CResizableLayout::SetMaxTrackWidth(int width) {
  maxTrackSize.cx = width;
  setFlags |= kMaxTrackSet;
  ApplyTrackLimits();
}

void CResizableLayout::SetMaxTrackHeight(int height) {
  maxTrackSize.cy = height;
  setFlags |= kMaxTrackSet;
  ApplyTrackLimits();
}

void CResizableLayout::ApplyTrackLimits() {
  // The window system's tracking sizes are window sizes; Qt's limits are
  // client sizes.
  if (owner_ == nullptr) return;
  const Size frame = FrameSize();
  if ((setFlags & kMinTrackSet) != 0) {
    // A minimum window width of 300 with 16 pixels of frame becomes a client width of 284. The
    // floor keeps a frame larger than the limit from giving a negative size.
    owner_->setMinimumSize(std::max(minTrackSize.cx - frame.cx, 0), std::max(minTrackSize.cy - frame.cy, 0));
  }
  if ((setFlags & kMaxTrackSet) != 0) {
    owner_->setMaximumSize(std::max(maxTrackSize.cx - frame.cx, 1), std::max(maxTrackSize.cy - frame.cy, 1));
  }
}

bool CResizableLayout::Visible(const CLayoutAnchor& r) const {
  if (r.control == nullptr) return false;
  return r.checkWhenHidden || !r.control->isHidden();
}

// Tries a size without moving a control, but overwrites every record's target with the trial
// result, so a caller must compute the targets anew afterwards. When all three tests are skipped
// the targets stay untouched.
bool CResizableLayout::Fits(const Rect& client) {
  if (skipOverlapTest && skipInsideClientTest && skipSizeTest) return true;
  for (CLayoutAnchor& r : records_) r.target = r.TargetFor(client);
  if (!skipSizeTest) {
    for (const CLayoutAnchor& r : records_) {
      if (Visible(r) && r.FailsSizeTest()) return false;
    }
  }
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (!Visible(records_[i])) continue;
    Rect a = records_[i].target;
    if (!skipOverlapTest) {
      // Only the first of each pair is widened, so the gap counts once. With a gap of 2, a control
      // ending at 100 collides with one starting at 101, but not with one starting at 102.
      a.Inflate(overlapGap, overlapGap);
      for (std::size_t j = i + 1; j < records_.size(); ++j) {
        if (!Visible(records_[j])) continue;
        const Rect& b = records_[j].target;
        const Rect cut = Intersect(a, b);
        // A cut equal to one of the two means that it lies wholly inside the other, as a control
        // in a group box does; that is no collision.
        if (!cut.IsEmpty() && !(cut == a) && !(cut == b)) return false;
      }
    }
    // When the overlap test is on, a is still widened by the gap, so the control must also keep
    // that distance from the client's edges.
    if (!skipInsideClientTest && !(Intersect(client, a) == a)) return false;
  }
  return true;
}

void CResizableLayout::ProbeTrackingSizes() {
  // Leaving here does not mark the sizes as probed, so a call made before any control is anchored
  // does not prevent a later probe.
  if (records_.empty() || trackingSizesProbed || (skipOverlapTest && skipInsideClientTest && skipSizeTest)) return;
  const Rect c = ClientRect();
  const Size frame = FrameSize();
  // The coarse loops advance by these steps, so both must be greater than zero.
  const int stepX = defaultMinWidth, stepY = defaultMinHeight;
  // 1. Minimum width.
  if (c.right > minTrackSize.cx) {
    // Coarse steps first, then single pixels. If the controls need a width of 283 and the client
    // has 400, the steps stop at 280, go back to 290 and creep down to 282, the first width that
    // fails; the minimum is then 283 plus the frame.
    Rect p = c;
    while (Fits(p) && p.right > minTrackSize.cx) p.right -= stepX;
    // If the loop stopped at the old minimum instead of at a failure, that minimum stays as it is.
    if (!Fits(p) && p.right > minTrackSize.cx) {
      p.right += stepX;
      while (Fits(p)) --p.right;
      minTrackSize.cx = p.right + frame.cx + 1;
      setFlags |= kMinTrackSet;
    }
  }
  // 2. Maximum width.
  if (c.right < maxTrackSize.cx) {
    Rect p = c;
    while (Fits(p) && p.right < maxTrackSize.cx) p.right += stepX;
    // The mirror case: if the controls fit up to 523, the steps from 400 fail at 530, go back to
    // 520 and creep up to 524, so the maximum is 523 plus the frame.
    if (!Fits(p) && p.right < maxTrackSize.cx) {
      p.right -= stepX;
      while (Fits(p)) ++p.right;
      maxTrackSize.cx = p.right + frame.cx - 1;
      setFlags |= kMaxTrackSet;
    }
  }
  // 3. Minimum height.
  if (c.bottom > minTrackSize.cy) {
    // The width is back at its real value: each limit is probed with the other dimension
    // unchanged, and the two minimums are never tried together.
    Rect p = c;
    while (Fits(p) && p.bottom > minTrackSize.cy) p.bottom -= stepY;
    if (!Fits(p) && p.bottom > minTrackSize.cy) {
      p.bottom += stepY;
      while (Fits(p)) --p.bottom;
      minTrackSize.cy = p.bottom + frame.cy + 1;
      setFlags |= kMinTrackSet;
    }
  }
  // 4. Maximum height.
  if (c.bottom < maxTrackSize.cy) {
    Rect p = c;
    while (Fits(p) && p.bottom < maxTrackSize.cy) p.bottom += stepY;
    if (!Fits(p) && p.bottom < maxTrackSize.cy) {
      p.bottom -= stepY;
      while (Fits(p)) ++p.bottom;
      // p.bottom is the first height that fails, hence one less.
      maxTrackSize.cy = p.bottom + frame.cy - 1;
      setFlags |= kMaxTrackSet;
    }
  }
  trackingSizesProbed = true;
  // The probes left their targets behind: compute them for the real size.
  for (CLayoutAnchor& r : records_) r.target = r.TargetFor(c);
  // Hands the limits found to the owner, with the frame taken off again.
  ApplyTrackLimits();
}

void CResizableLayout::ApplyLayout() {
  if (owner_ == nullptr) return;
  const Rect client = ClientRect();
  // All moves at once: no repaint between them.
  const RepaintsHeldOff held(owner_);
  for (CLayoutAnchor& r : records_) {
    r.target = r.TargetFor(client);
    // Compares with where the layout last put the control, not with its actual geometry: a control
    // moved by other code stays there until its target changes. A deleted control leaves a null
    // pointer in its record and is passed over.
    if (r.target == r.current || r.control == nullptr) continue;
    r.control->setGeometry(r.target.left, r.target.top, r.target.Width(), r.target.Height());
    r.current = r.target;
  }
}

void CResizableLayout::PlaceGrip() {
  if (owner_ == nullptr || grip_ == nullptr) return;
  const int w = grip_->width(), h = grip_->height();
  gripRect_ = {owner_->width() - w, owner_->height() - h, owner_->width(), owner_->height()};
  grip_->move(gripRect_.left, gripRect_.top);
  grip_->setVisible(showSizeGrip && !owner_->isMaximized());
  // Controls created later or lying in the corner would otherwise cover the grip.
  grip_->raise();
}

int CResizableLayout::GripHitTest(Point p) const {
  if (!showSizeGrip || p.x < 0 || p.y < 0) return 0;
  // Uses the rectangle stored by the latest PlaceGrip, so the answer fits the size last laid out.
  return gripRect_.Contains(p) ? 17 : 0;
}

void CResizableLayout::OnSize() {
  ApplyLayout();
  if (owner_ == nullptr) return;
  for (const CLayoutAnchor& r : records_) {
    if (r.control == nullptr) continue;
    // A control not marked opaque is repainted even if it did not move, because the dialog's
    // background behind it may have changed.
    if (!r.opaque || r.control->isHidden()) r.control->update();
  }
  PlaceGrip();
  bool hasChild = false;
  // The grip alone does not count: without another child there are no tips to reset.
  for (QObject* o : owner_->children()) hasChild = hasChild || (qobject_cast<QWidget*>(o) != nullptr && o != grip_);
  if (hasChild) ResetTips();
}

void CResizableLayout::ResetTips() {
  if (tipReset) tipReset();
}

void CResizableLayout::Initialize() {
  if (owner_ == nullptr) return;
  initialWidth = owner_->frameGeometry().width();
  initialHeight = owner_->frameGeometry().height();
  PrepareLayout();
  // Runs between the two hooks: a control anchored in PrepareLayout keeps its record, while
  // AddAnchors replaces the quarter's record for the controls it names.
  if (anchorByQuarter) AnchorRemainingByQuarter();
  AddAnchors();
  FinishLayout();
  // Needs the complete set of records, because the limits are found only once.
  ProbeTrackingSizes();
  PlaceGrip();
  ResetTips();
}

bool CResizableLayout::PersistPlacement(const std::string& name, bool rectOnly) {
  // Puts the size limits into force before a restore resizes the owner, as Qt holds a new size
  // within them.
  ProbeTrackingSizes();
  placementName = name;
  rectangleOnly = rectOnly;
  persistPlacement = true;
  std::vector<std::string>& names = PlacementNames();
  if (std::find(names.begin(), names.end(), name) != names.end()) return RestorePlacement();
  names.push_back(name);
  // By default the first use of a name in a run only enters it. The dialog opens at its own size,
  // and the next one with that name gets the placement saved in between.
  if (restoreOnlyIfUsedBefore) return false;
  return RestorePlacement();
}

bool CResizableLayout::RestorePlacement() {
  if (owner_ == nullptr || placementName.empty()) return false;
  const std::string text = Profile::User().GetString(kPlacementSection, placementName, "");
  if (text.empty()) return false;
  int l = 0, t = 0, r = 0, b = 0, show = 0, flags = 0;
  // All six numbers must be read; a damaged entry leaves the owner where it is.
  if (std::sscanf(text.c_str(), kPlacementFormat, &l, &t, &r, &b, &show, &flags) != 6) return false;
  if (r <= l || b <= t) return false;
  if (rectangleOnly) {
    const Size frame = FrameSize();
    owner_->move(l, t);
    // The stored rectangle includes the frame. move() takes the frame's corner but resize() the
    // client size: 100 to 516 with a 16 pixel frame gives a width of 400.
    owner_->resize(std::max(r - l - frame.cx, 1), std::max(b - t - frame.cy, 1));
  } else {
    owner_->setGeometry(l, t, r - l, b - t);
    // Set after the normal geometry, so that leaving the maximised state returns to it. A
    // placement saved as minimised (2) comes back at normal size.
    if (show == 3) owner_->setWindowState(owner_->windowState() | Qt::WindowMaximized);
  }
  return true;
}

void CResizableLayout::SavePlacement() {
  if (owner_ == nullptr || !persistPlacement || placementName.empty()) return;
  Rect r;
  int show = 1, flags = 0;
  if (rectangleOnly) {
    r = RectOf(owner_->frameGeometry());
  } else {
    // A maximised or minimised window stores the size it would return to, not the one it has now.
    r = RectOf(owner_->isMaximized() || owner_->isMinimized() ? owner_->normalGeometry() : owner_->geometry());
    show = owner_->isMaximized() ? 3 : owner_->isMinimized() ? 2 : 1;
  }
  // Six ints of at most 11 characters, five commas and the end mark need 72 bytes.
  char text[96];
  std::snprintf(text, sizeof text, kPlacementFormat, r.left, r.top, r.right, r.bottom, show, flags);
  Profile::User().WriteString(kPlacementSection, placementName, text);
}

void CResizableLayout::OnDestroy() {
  // Saved while the owner can still be asked for its geometry. The index refers to positions in
  // records_, so both are emptied together.
  if (persistPlacement) SavePlacement();
  records_.clear();
  index_.clear();
}

// ------------------------------------------------------------------ dialog

CResizableDialog::CResizableDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : Dialog(dialogTemplate, parent), layout_(*this) {
  // Its least size is the layout's track size.
  keepLeastSize_ = false;
  // Whatever the template says, the dialog is resizable, with the
  // layout's own grip.
  setSizeGripEnabled(false);
  // A Qt layout would otherwise impose its own minimum size on the dialog and override the track
  // sizes.
  if (QLayout* l = layout()) l->setSizeConstraint(QLayout::SetNoConstraint);
  layout_.SetOwner(this);
}

CResizableDialog::~CResizableDialog() {
  if (!destroyed_) layout_.SavePlacement();
}

bool CResizableDialog::OnInitDialog() {
  Dialog::OnInitDialog();
  // Calls back into this dialog's PrepareLayout, AddAnchors and FinishLayout by way of Layout_.
  layout_.Initialize();
  return true;
}

void CResizableDialog::resizeEvent(QResizeEvent* e) {
  Dialog::resizeEvent(e);
  // A resize before OnInitDialog finds no records, so it only places the grip.
  layout_.OnSize();
}

// A spontaneous hide comes from the window system, as when the window is minimised, and saves
// nothing.
void CResizableDialog::hideEvent(QHideEvent* e) {
  // Closing a dialog hides it: the placement is kept then.
  if (!e->spontaneous()) layout_.SavePlacement();
  Dialog::hideEvent(e);
}

bool CResizableDialog::event(QEvent* e) {
  // The relay returns nothing, so it can watch an event but not keep it from the dialog.
  if (layout_.tipRelay) layout_.tipRelay(this, e);
  return Dialog::event(e);
}

}  // namespace platform
