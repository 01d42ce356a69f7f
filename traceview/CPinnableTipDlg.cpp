/*
 * Runs both halves of the tip window scheme: the host's list and placement code, and the window's
 * pin, close box and stored position. A window enters the host's list in its constructor and
 * leaves it in its destructor; a host that dies first clears the back pointers, so either side may
 * go first. A click on the pin button and a double click on the caption both end in TogglePin,
 * which makes the host unpin the others. Placement works in screen coordinates and converts to the
 * parent's only for docked windows. Showing and hiding maintain the remembered place that
 * SaveTipState falls back on.
 */
#include "traceview/CPinnableTipDlg.h"

#include <algorithm>

#include <QCloseEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include "platform/core/Profile.h"
#include "platform/ui/QtSupport.h"

using platform::Rect;

namespace {

// The pin images: upright (pinned) and lying on its side (unpinned), on the
// button face.
QIcon PinImage(bool pinned) {
  QPixmap pixmap(16, 16);
  pixmap.fill(platform::ToQColor(platform::GetSysColor(platform::COLOR_BTNFACE)));
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  if (pinned) {
    p.setBrush(QColor(220, 40, 40));
    p.drawRect(5, 1, 5, 6);   // head
    p.drawLine(3, 7, 12, 7);  // collar
    p.drawLine(7, 8, 7, 14);  // needle
  } else {
    p.setBrush(Qt::white);
    p.drawRect(8, 5, 6, 5);   // head
    p.drawLine(8, 3, 8, 12);  // collar
    p.drawLine(1, 7, 7, 7);   // needle
  }
  return QIcon(pixmap);
}

}  // namespace

// Each window drops its pointer here; otherwise its own destructor would call RemoveTip on a host
// that is gone.
CPinnedTipHost::~CPinnedTipHost() {
  for (CPinnableTipDlg* tip : tips_) tip->DetachHost();
  tips_.clear();
}

// Null and a window already listed are ignored, so one RemoveTip is enough to take a window out.
void CPinnedTipHost::AddTip(CPinnableTipDlg* tip) {
  if (tip != nullptr && std::find(tips_.begin(), tips_.end(), tip) == tips_.end()) tips_.push_back(tip);
}

void CPinnedTipHost::RemoveTip(CPinnableTipDlg* tip) { tips_.erase(std::remove(tips_.begin(), tips_.end(), tip), tips_.end()); }

void CPinnedTipHost::UnpinOthers(CPinnableTipDlg* tip) {
  // Walks a copy of the list, because TogglePin is virtual and an override may add or remove
  // windows meanwhile. Each call turns a pinned window to unpinned, and that direction does not
  // call UnpinOthers again, so the recursion ends here.
  for (CPinnableTipDlg* other : std::vector<CPinnableTipDlg*>(tips_)) {
    if (other != tip && other->IsPinned()) other->TogglePin();
  }
}

// Of the incoming rectangle only the top is used; the other three sides are computed. Without a
// host window or a tip the rectangle stays as it was. Example: host 0..1000 by 100..700, tip 200 x
// 300, scroll bars 17, borders 1. Left is 782 and right 982; a wanted top of 600 is pulled up to
// 383, and the bottom becomes 683, just above the horizontal scroll bar.
void CPinnedTipHost::CalcTipPosition(Rect& rect, CPinnableTipDlg* tip) const {
  if (host_ == nullptr || tip == nullptr) return;
  const QPoint origin = host_->mapToGlobal(QPoint(0, 0));
  const Rect w{origin.x(), origin.y(), origin.x() + host_->width(), origin.y() + host_->height()};
  const int cx = tip->GetCreatedSize().cx;
  const int cy = tip->GetCreatedSize().cy;
  const int vScroll = platform::GetSystemMetrics(platform::SM_CXVSCROLL);
  const int hScroll = platform::GetSystemMetrics(platform::SM_CYHSCROLL);
  const int borderX = platform::GetSystemMetrics(platform::SM_CXBORDER);
  const int borderY = platform::GetSystemMetrics(platform::SM_CYBORDER);
  rect.left = w.right - cx - vScroll - borderX;
  rect.right = w.right - vScroll - borderX;
  // A tip taller than the free height starts at the host's top, and the last line of the method
  // then cuts its bottom at the scroll bar.
  if (w.Height() - hScroll - borderY < cy) {
    rect.top = w.top + borderY;
  } else {
    rect.top = std::max(rect.top, w.top + borderY);
    if (rect.top >= w.bottom - cy - hScroll) rect.top = w.bottom - cy - hScroll;
  }
  rect.bottom = cy < w.bottom - rect.top - hScroll ? rect.top + cy : w.bottom - hScroll;
}

void CPinnedTipHost::PlaceTip(CPinnableTipDlg* tip) {
  if (tip == nullptr) return;
  const QRect frame = tip->frameGeometry();
  // Right and bottom are built from width and height, since QRect::right() and bottom() name the
  // last pixel inside and Rect here ends one past it.
  Rect r{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
  // A docked window's geometry is relative to its parent, while CalcTipPosition compares with the
  // host's screen rectangle; hence the shift here and the way back after the call.
  if (QWidget* parent = tip->parentWidget(); parent != nullptr && !tip->isWindow()) {
    const QPoint g = parent->mapToGlobal(QPoint(r.left, r.top));
    r.Offset(g.x() - r.left, g.y() - r.top);
  }
  CalcTipPosition(r, tip);
  QPoint topLeft(r.left, r.top);
  if (QWidget* parent = tip->parentWidget(); parent != nullptr && !tip->isWindow()) topLeft = parent->mapFromGlobal(topLeft);
  // The frame goes to the place; the client area follows inside it.
  const QMargins frameMargins(tip->geometry().left() - frame.left(), tip->geometry().top() - frame.top(),
                              frame.right() - tip->geometry().right(), frame.bottom() - tip->geometry().bottom());
  tip->move(topLeft);
  // Qt's move() places the frame but resize() sets the client area, so the frame's margins come
  // off first. The floor of 1 keeps the size positive when the margins use up the whole rectangle.
  tip->resize(std::max(r.Width() - frameMargins.left() - frameMargins.right(), 1),
              std::max(r.Height() - frameMargins.top() - frameMargins.bottom(), 1));
  tip->update();
}

// Takes the first match in list order; a rectangle that only touches yFrom or yTo counts too.
// `rect` is written only when the answer is true.
bool CPinnedTipHost::FindPinnedTipInRange(int yFrom, int yTo, Rect& rect) const {
  if (host_ == nullptr) return false;
  for (CPinnableTipDlg* tip : tips_) {
    if (!tip->isVisible() || !tip->IsPinned()) continue;
    const QRect frame = tip->frameGeometry();
    const QPoint topLeft =
        host_->mapFromGlobal(tip->isWindow() ? frame.topLeft() : tip->parentWidget()->mapToGlobal(frame.topLeft()));
    const Rect r{topLeft.x(), topLeft.y(), topLeft.x() + frame.width(), topLeft.y() + frame.height()};
    if (r.bottom >= yFrom && r.top <= yTo) {
      rect = r;
      return true;
    }
  }
  return false;
}

CPinnableTipDlg::CPinnableTipDlg(const platform::DialogTemplate& dialogTemplate, CPinnedTipHost* host, QWidget* parent)
    : Dialog(dialogTemplate, parent), host_(host) {
  // Its host gives it its size, floating or pinned into the view.
  keepLeastSize_ = false;
  setWindowFlags(kFloatingWindowFlags);
  setModal(false);
  QPalette p = palette();
  p.setColor(QPalette::Window, platform::ToQColor(platform::GetSysColor(platform::COLOR_BTNFACE)));
  setPalette(p);
  setAutoFillBackground(true);
  // A template without a size gets one from its contents, so that createdSize_ is usable for
  // placement at once.
  if (dialogTemplate.size.cx <= 0 || dialogTemplate.size.cy <= 0) adjustSize();
  createdSize_ = {frameGeometry().width(), frameGeometry().height()};
  // The handler is tied to the button's id, so it can be set before CreatePinButton runs. The
  // lambda calls the virtual TogglePin and so reaches overrides.
  OnControl(kPinButtonId, platform::BN_CLICKED, [this] { TogglePin(); });
  if (host_ != nullptr) host_->AddTip(this);
}

CPinnableTipDlg::~CPinnableTipDlg() {
  if (host_ != nullptr) host_->RemoveTip(this);
}

bool CPinnableTipDlg::Create() { return OnInitDialog(); }

// CalcTipPosition uses this size for every placement, so it must be taken again once later
// controls have changed the layout.
void CPinnableTipDlg::RememberCreatedSize() {
  adjustSize();
  createdSize_ = {frameGeometry().width(), frameGeometry().height()};
}

bool CPinnableTipDlg::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  // The caption is copied once the base has initialised; a later change of the window title does
  // not reach GetCaptionText.
  caption_ = platform::FromQString(windowTitle());
  return result;
}

// The new state is set before the host is told, so the window already counts as pinned while the
// others are released. Without a host no other window changes.
void CPinnableTipDlg::TogglePin() {
  pinned_ = !pinned_;
  UpdatePinButton();
  if (pinned_ && host_ != nullptr) host_->UnpinOthers(this);
}

void CPinnableTipDlg::UpdatePinButton() {
  if (pinButton_ == nullptr) return;
  pinButton_->setIcon(PinImage(pinned_));
  // A click has already flipped the checkable button, but a double click on the caption or
  // UnpinOthers has not; this brings both cases in line. setChecked() does not emit clicked(), so
  // TogglePin is not entered again.
  pinButton_->setChecked(pinned_);
}

void CPinnableTipDlg::SaveTipState(const std::string& section) {
  platform::Profile& profile = platform::Profile::User();
  // Screen coordinates, also while docked into the view. A window out of
  // sight takes the place it had when it went: the program's window hides
  // before the trace windows close, and the window manager may place it
  // elsewhere by then, or the trace window is already taken apart.
  const QPoint screen = !isVisible() && placeOutOfSight_.has_value() ? *placeOutOfSight_ : ScreenPlace();
  profile.WriteInt(section, "Pinned", pinned_ ? 1 : 0);
  profile.WriteInt(section, "XPos", screen.x());
  profile.WriteInt(section, "YPos", screen.y());
}

// pos() is relative to the parent for a docked window, so that case maps its origin to the screen
// instead.
QPoint CPinnableTipDlg::ScreenPlace() const { return isWindow() ? pos() : mapToGlobal(QPoint(0, 0)); }

void CPinnableTipDlg::showEvent(QShowEvent* event) {
  // While the window is shown its live position counts, so the remembered one is dropped.
  placeOutOfSight_.reset();
  Dialog::showEvent(event);
}

void CPinnableTipDlg::hideEvent(QHideEvent* event) {
  // Taken while the window still has its place; SaveTipState may run much later.
  placeOutOfSight_ = ScreenPlace();
  Dialog::hideEvent(event);
}

// Only reports the stored values and leaves pinned_ and the position alone; the caller applies
// them. An empty section yields unpinned at 50, 50.
void CPinnableTipDlg::LoadTipState(const std::string& section, int& pinned, int& x, int& y) {
  const platform::Profile& profile = platform::Profile::User();
  pinned = profile.GetInt(section, "Pinned", 0);
  x = profile.GetInt(section, "XPos", 50);
  y = profile.GetInt(section, "YPos", 50);
}

void CPinnableTipDlg::CreatePinButton() {
  // A second call keeps the first button, so the id is registered once.
  if (pinButton_ != nullptr) return;
  auto* button = new QToolButton(this);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::TabFocus);
  button->setIconSize(QSize(16, 16));
  pinButton_ = button;
  AddControl(kPinButtonId, button);
  // The button shows the state itself: the click only toggles the pin.
  pinButton_->setChecked(pinned_);
  UpdatePinButton();
  PlacePinButton();
  pinButton_->show();
  pinButton_->raise();
}

void CPinnableTipDlg::PlacePinButton() {
  if (pinButton_ == nullptr) return;
  // In the client area: below a caption that the window draws itself.
  const int bx = platform::GetSystemMetrics(platform::SM_CXBORDER);
  const int by = platform::GetSystemMetrics(platform::SM_CYBORDER);
  const QRect client = contentsRect();
  // With a client area 200 wide starting at 0 and a border of 1, the button covers x 177 to 196, 3
  // pixels short of the edge. It is placed again on each resize.
  pinButton_->setGeometry(bx + client.right() + 1 - 24, by + client.top() + 2, 20, 20);
}

QRect CPinnableTipDlg::CalcCloseBoxRect() const {
  const int s = platform::GetSystemMetrics(platform::SM_CXSMSIZE);
  // For s = 17 and a window 200 wide the box is 15 square at x = 200 - 23 = 177; the cast drops
  // the half pixel.
  return QRect(width() - static_cast<int>(1.5 * s - 2), 5, s - 2, s - 2);
}

void CPinnableTipDlg::DrawCloseBox(QPainter& painter) {
  const QRect box = CalcCloseBoxRect();
  const QColor face = platform::ToQColor(platform::GetSysColor(platform::COLOR_BTNFACE));
  const QColor light = platform::ToQColor(platform::GetSysColor(platform::COLOR_BTNHIGHLIGHT));
  const QColor shadow = platform::ToQColor(platform::GetSysColor(platform::COLOR_BTNSHADOW));
  painter.save();
  painter.fillRect(box, face);
  // Raised: light above and left, shadow below and right; pushed: the other
  // way round, and the cross one pixel down and right.
  const QColor topLeft = closePressed_ ? shadow : light;
  const QColor bottomRight = closePressed_ ? light : shadow;
  painter.setPen(topLeft);
  painter.drawLine(box.topLeft(), box.topRight());
  painter.drawLine(box.topLeft(), box.bottomLeft());
  painter.setPen(bottomRight);
  painter.drawLine(box.bottomLeft(), box.bottomRight());
  painter.drawLine(box.topRight(), box.bottomRight());
  const int shift = closePressed_ ? 1 : 0;
  // The cross sits 3 pixels inside the box. Pushed, the insets become 4 and 2, which moves it by
  // one pixel and keeps its size.
  const QRect cross = box.adjusted(3 + shift, 3 + shift, -3 + shift, -3 + shift);
  QPen pen(platform::ToQColor(platform::GetSysColor(platform::COLOR_BTNTEXT)));
  pen.setWidth(2);
  painter.setPen(pen);
  painter.drawLine(cross.topLeft(), cross.bottomRight());
  painter.drawLine(cross.topRight(), cross.bottomLeft());
  painter.restore();
}

// Does not test the point: the caller must have found the press inside CalcCloseBoxRect.
void CPinnableTipDlg::PressCloseBox() {
  closePressed_ = true;
  closeCapture_ = true;
  update(CalcCloseBoxRect());
}

void CPinnableTipDlg::TrackCloseBox(const QPoint& point) {
  if (!closeCapture_) return;
  const bool on = CalcCloseBoxRect().contains(point);
  // Repaints only when the pointer crosses the box's edge, not on each move.
  if (on != closePressed_) {
    closePressed_ = on;
    update(CalcCloseBoxRect());
  }
}

void CPinnableTipDlg::ReleaseCloseBox(const QPoint& point) {
  // The capture is read before it is cleared, because a release hides the window only if its press
  // began on the box.
  const bool capture = closeCapture_;
  closePressed_ = false;
  closeCapture_ = false;
  update(CalcCloseBoxRect());
  if (capture && CalcCloseBoxRect().contains(point)) hide();
}

void CPinnableTipDlg::resizeEvent(QResizeEvent* event) {
  Dialog::resizeEvent(event);
  // Resizes also arrive before the button exists; PlacePinButton returns then.
  PlacePinButton();
}

void CPinnableTipDlg::closeEvent(QCloseEvent* event) {
  // The close box hides the window; its owner keeps it.
  event->ignore();
  hide();
}

bool CPinnableTipDlg::event(QEvent* event) {
  if (event->type() == QEvent::NonClientAreaMouseButtonDblClick) {
    TogglePin();
    return true;
  }
  return Dialog::event(event);
}
