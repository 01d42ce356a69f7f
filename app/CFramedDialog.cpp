#include "app/CFramedDialog.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include "displayoptions/CDisplayOptions.h"
#include "packetkinds/ColorUtils.h"
#include "platform/core/Document.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/View.h"
#include "traceview/CTraceView.h"

namespace {

constexpr int kTraceBackgroundGroup = 114;
QColor ToQColor(COLORREF c) { return QColor(RgbRed(c), RgbGreen(c), RgbBlue(c)); }

}  // namespace

CFramedDialog::CFramedDialog(const platform::DialogTemplate& dialogTemplate, CPinnedTipHost* host, bool seeThrough,
                             QWidget* parent)
    : CPinnableTipDlg(dialogTemplate, host, parent), seeThrough_(seeThrough), owner_(parent) {}

bool CFramedDialog::OnInitDialog() {
  const bool result = CPinnableTipDlg::OnInitDialog();
  floatingHeight = height();
  UpdateCaption();
  return result;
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
    setParent(view, Qt::Widget);
    platform::Rect r{before.left(), before.top(), before.left() + width(), before.top() + height()};
    host->CalcTipPosition(r, this);
    const QPoint local = view->mapFromGlobal(QPoint(r.left, r.top));
    setGeometry(local.x(), local.y(), r.Width(), r.Height());
  } else {
    setParent(owner_, Qt::Tool);
    setGeometry(before.left(), before.top(), width(), floatingHeight > 0 ? floatingHeight : height());
  }
  if (visible) show();
  update();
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
  // The etched frame and the small caption bar with the title.
  const int captionH = style()->pixelMetric(QStyle::PM_TitleBarHeight) * 3 / 4;
  p.setPen(palette().color(QPalette::Dark));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(palette().color(QPalette::Light));
  p.drawRect(rect().adjusted(1, 1, -2, -2));
  p.drawLine(1, captionH, width() - 2, captionH);
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  p.setFont(small);
  p.setPen(ToQColor(ContrastTextColor(back)));
  p.drawText(QRect(4, 0, width() - 8, captionH), Qt::AlignVCenter | Qt::AlignLeft,
             platform::ToQString(GetCaptionText()));
}

void CFramedDialog::moveEvent(QMoveEvent* e) {
  CPinnableTipDlg::moveEvent(e);
  if (!IsPinned() || isWindow() || GetHost() == nullptr) return;
  if (auto* view = dynamic_cast<CTraceView*>(GetHost()->GetHostWindow())) view->InvalidateTraceArea();
  update();
}

void CFramedDialog::showEvent(QShowEvent* e) {
  CPinnableTipDlg::showEvent(e);
  if (IsPinned() && GetHost() != nullptr && !isWindow()) GetHost()->PlaceTip(this);
}
