#include "app/CFramedDialog.h"

#include <algorithm>

#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include "displayoptions/CDisplayOptions.h"
#include "packetkinds/ColorUtils.h"
#include "platform/core/Document.h"
#include "platform/ui/KeyboardReturn.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/View.h"
#include "traceview/CTraceView.h"

namespace {

constexpr int kTraceBackgroundGroup = 114;
// The etched edge around a docked dialog.
constexpr int kEdge = 2;
QColor ToQColor(COLORREF c) { return QColor(RgbRed(c), RgbGreen(c), RgbBlue(c)); }

}  // namespace

CFramedDialog::CFramedDialog(const platform::DialogTemplate& dialogTemplate, CPinnedTipHost* host, bool seeThrough,
                             QWidget* parent)
    : CPinnableTipDlg(dialogTemplate, host, parent), seeThrough_(seeThrough), owner_(parent) {}

bool CFramedDialog::OnInitDialog() {
  const bool result = CPinnableTipDlg::OnInitDialog();
  floatingHeight = height();
  UpdateCaption();
  UseBackgroundColors();
  return result;
}

QRect CFramedDialog::CaptionRect() const {
  return QRect(kEdge, kEdge, width() - 2 * kEdge, platform::GetSystemMetrics(platform::SM_CYSMCAPTION));
}

std::string CFramedDialog::DocumentTitle() const {
  CPinnedTipHost* host = GetHost();
  auto* view = host != nullptr ? dynamic_cast<platform::View*>(host->GetHostWindow()) : nullptr;
  platform::Document* document = view != nullptr ? view->GetDocument() : nullptr;
  return document != nullptr ? document->GetTitle() : std::string();
}

std::string CFramedDialog::CaptionText() const {
  std::string caption = GetCaptionText();
  if (!IsPinned()) caption += " - [" + DocumentTitle() + "]";
  return caption;
}

void CFramedDialog::UpdateCaption() { setWindowTitle(platform::ToQString(CaptionText())); }

void CFramedDialog::TogglePin() {
  // The pin button docks and undocks as well.
  if (docking_) {
    CPinnableTipDlg::TogglePin();
    return;
  }
  DockToParent();
}

void CFramedDialog::DockToParent() {
  docking_ = true;
  CPinnableTipDlg::TogglePin();
  docking_ = false;
  UpdateCaption();
  SetDocked(IsPinned());
}

void CFramedDialog::SetDocked(bool docked) {
  CPinnedTipHost* host = GetHost();
  QWidget* view = host != nullptr ? host->GetHostWindow() : nullptr;
  const QRect before = isWindow() ? frameGeometry() : QRect(mapToGlobal(QPoint(0, 0)), size());
  const bool visible = isVisible();
  hide();
  if (docked && view != nullptr) {
    // A part of the view with mnemonics of its own, as a dialog in the view
    // has: they act only while the keyboard is in it (and there before the
    // menu bar's); with the keyboard in the rows the menu bar keeps its
    // Alt keys.
    setParent(view, platform::kMnemonicScope);
    // The dialog draws its frame: the etched edge and the small caption
    // with its etched bottom line stand around the client area.
    setContentsMargins(kEdge, CaptionRect().bottom() + 1 + kEdge, kEdge, kEdge);
    platform::Rect r{before.left(), before.top(), before.left() + width(), before.top() + height()};
    host->CalcTipPosition(r, this);
    const QPoint local = view->mapFromGlobal(QPoint(r.left, r.top));
    setGeometry(local.x(), local.y(), r.Width(), r.Height());
  } else {
    setParent(owner_, kFloatingWindowFlags);
    setContentsMargins(0, 0, 0, 0);
    setGeometry(before.left(), before.top(), width(), floatingHeight > 0 ? floatingHeight : height());
  }
  dragging_ = false;
  UseBackgroundColors();
  PlacePinButton();
  RememberRelativePosition();
  if (visible) show();
  update();
}

void CFramedDialog::RememberRelativePosition() {
  QWidget* view = parentWidget();
  if (!IsDocked() || view == nullptr) return;
  const int border = platform::GetSystemMetrics(platform::SM_CYBORDER);
  // Measured so that a dialog at the bottom is at the bottom again after
  // the view's resizing places it (a share of 1 reaches past the bottom by
  // the border, which the placing takes back).
  const int room = view->height() - height() - platform::GetSystemMetrics(platform::SM_CYHSCROLL) - border;
  SetRelativePosition(room > 0 ? std::clamp(static_cast<double>(y() - border) / room, 0.0, 1.0) : 0.0);
}

void CFramedDialog::UseBackgroundColors() {
  // Static texts in the colour that stands out against the background.
  QPalette p = palette();
  p.setColor(QPalette::WindowText, ToQColor(ContrastTextColor(BackgroundColor())));
  setPalette(p);
}

void CFramedDialog::OnMoving(const QPoint& topLeft) {
  QWidget* parent = parentWidget();
  if (!IsDocked() || GetHost() == nullptr || parent == nullptr) return;
  const QPoint global = parent->mapToGlobal(topLeft);
  platform::Rect r{global.x(), global.y(), global.x() + width(), global.y() + height()};
  GetHost()->CalcTipPosition(r, this);
  // The move repaints the view's rows around the dialog (moveEvent).
  setGeometry(QRect(parent->mapFromGlobal(QPoint(r.left, r.top)), QSize(r.Width(), r.Height())));
  RememberRelativePosition();
}

void CFramedDialog::mousePressEvent(QMouseEvent* e) {
  if (!IsDocked()) {
    CPinnableTipDlg::mousePressEvent(e);
    return;
  }
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  const QPoint p = e->position().toPoint();
  if (CalcCloseBoxRect().contains(p)) {
    PressCloseBox();
  } else if (CaptionRect().contains(p)) {
    dragging_ = true;
    dragOffset_ = p;
  }
}

void CFramedDialog::mouseMoveEvent(QMouseEvent* e) {
  if (!IsDocked()) {
    CPinnableTipDlg::mouseMoveEvent(e);
    return;
  }
  e->accept();
  const QPoint p = e->position().toPoint();
  if (IsCapturingCloseBox()) {
    TrackCloseBox(p);
  } else if (dragging_) {
    OnMoving(mapToParent(p) - dragOffset_);
  }
}

void CFramedDialog::mouseReleaseEvent(QMouseEvent* e) {
  if (!IsDocked()) {
    CPinnableTipDlg::mouseReleaseEvent(e);
    return;
  }
  e->accept();
  dragging_ = false;
  if (IsCapturingCloseBox()) ReleaseCloseBox(e->position().toPoint());
}

void CFramedDialog::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!IsDocked()) {
    CPinnableTipDlg::mouseDoubleClickEvent(e);
    return;
  }
  e->accept();
  const QPoint p = e->position().toPoint();
  if (e->button() == Qt::LeftButton && CaptionRect().contains(p) && !CalcCloseBoxRect().contains(p)) {
    dragging_ = false;
    TogglePin();
  }
}

COLORREF CFramedDialog::BackgroundColor() const {
  if (IsPinned()) {
    CPinnedTipHost* host = GetHost();
    auto* view = host != nullptr ? dynamic_cast<CTraceView*>(host->GetHostWindow()) : nullptr;
    CDisplayOptions* options = view != nullptr ? view->GetDisplayOptions() : nullptr;
    if (options != nullptr) return options->GetGroupColor(kTraceBackgroundGroup);
  }
  const QColor face = palette().color(QPalette::Button);
  return MakeRgb(face.red(), face.green(), face.blue());
}

void CFramedDialog::paintEvent(QPaintEvent* e) {
  if (!IsPinned() || isWindow()) {
    CPinnableTipDlg::paintEvent(e);
    return;
  }
  QPainter p(this);
  const COLORREF back = BackgroundColor();
  QWidget* view = GetHost() != nullptr ? GetHost()->GetHostWindow() : nullptr;
  const int depth = QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->depth() : 32;
  if (seeThrough_ && depth > 15 && view != nullptr) {
    // The view's own picture under the dialog shows through: the view is
    // drawn without its child windows (this dialog among them), so the
    // dialog need not hide and show itself, which asked for a new paint
    // each time.
    QPixmap behind(size());
    behind.fill(ToQColor(back));
    view->render(&behind, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    p.drawPixmap(0, 0, behind);
  } else {
    p.fillRect(rect(), ToQColor(back));
  }
  // The etched frame and the small caption bar with the title and the
  // close box.
  const QColor dark = platform::ToQColor(platform::GetSysColor(platform::COLOR_BTNSHADOW));
  const QColor light = platform::ToQColor(platform::GetSysColor(platform::COLOR_BTNHIGHLIGHT));
  p.setPen(dark);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(light);
  p.drawRect(rect().adjusted(1, 1, -2, -2));
  const QRect caption = CaptionRect();
  p.fillRect(caption, ToQColor(back));
  p.setPen(dark);
  p.drawLine(caption.left(), caption.bottom() + 1, caption.right(), caption.bottom() + 1);
  p.setPen(light);
  p.drawLine(caption.left(), caption.bottom() + 2, caption.right(), caption.bottom() + 2);
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  small.setBold(true);
  p.setFont(small);
  p.setPen(ToQColor(ContrastTextColor(back)));
  const QRect closeBox = CalcCloseBoxRect();
  p.drawText(QRect(4, caption.top(), closeBox.left() - 6, caption.height()), Qt::AlignVCenter | Qt::AlignLeft,
             platform::ToQString(GetCaptionText()));
  DrawCloseBox(p);
}

void CFramedDialog::moveEvent(QMoveEvent* e) {
  CPinnableTipDlg::moveEvent(e);
  if (!IsPinned() || isWindow() || GetHost() == nullptr) return;
  if (auto* view = dynamic_cast<CTraceView*>(GetHost()->GetHostWindow())) view->InvalidateTraceArea();
  update();
}

void CFramedDialog::resizeEvent(QResizeEvent* e) {
  CPinnableTipDlg::resizeEvent(e);
  KeepControlsWhole();
}

bool CFramedDialog::event(QEvent* e) {
  const bool handled = CPinnableTipDlg::event(e);
  if (e->type() == QEvent::LayoutRequest) KeepControlsWhole();
  return handled;
}

void CFramedDialog::KeepControlsWhole() {
  // Docked into a view lower than itself, the dialog is shortened to the
  // view: its controls keep the places and sizes they have at its whole
  // height, and what does not fit is cut at its bottom (the layout alone
  // would squeeze them over one another).
  QLayout* own = layout();
  if (own == nullptr || !IsDocked()) return;
  const QMargins margins = contentsMargins();
  const int whole = GetCreatedSize().cy - margins.top() - margins.bottom();
  const QRect room = contentsRect();
  if (room.height() >= whole) return;
  own->setGeometry(QRect(room.topLeft(), QSize(room.width(), whole)));
}

void CFramedDialog::showEvent(QShowEvent* e) {
  CPinnableTipDlg::showEvent(e);
  if (IsPinned() && GetHost() != nullptr && !isWindow()) GetHost()->PlaceTip(this);
}
