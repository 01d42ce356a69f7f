/*
 * Turns a dialog into a child page of another window, rescaled to that window's dialog units and
 * put where a placeholder control stands. Embedding notes the placeholder's area, reparents the
 * page, runs its initialisation (which does the scaling), restores its size and, if asked, lets
 * the host grow before the page is moved into place. The growing itself sits in virtual hooks that
 * are empty in the base class; the derived class fills them and can also pass commands on to the
 * parent.
 */
#include "platform/ui/DialogPlacer.h"

#include <algorithm>

#include <QLabel>
#include <QTabWidget>

#include "platform/ui/PropertySheet.h"

namespace platform {

// Only direct children are switched; deeper widgets follow through Qt's own parent rule, and the
// window itself stays as it is.
void EnableChildWindows(QWidget* window, bool enable) {
  if (window == nullptr) return;
  for (QObject* o : window->children()) {
    if (auto* w = qobject_cast<QWidget*>(o); w != nullptr && !w->isWindow()) w->setEnabled(enable);
  }
}

CDialogPlacer::CDialogPlacer(const DialogTemplate& dialogTemplate, QWidget* parent)
    : Dialog(dialogTemplate, parent) {}

CDialogPlacer::~CDialogPlacer() = default;

bool CDialogPlacer::OnInitDialog() {
  auto* reference = dynamic_cast<Dialog*>(ReferenceWindow());
  if (reference != nullptr && reference != this) {
    // The scale: the reference's pixels per 100 dialog units over ours.
    const Rect theirs = reference->MapDialogRect({0, 0, 100, 100});
    const Rect ours = MapDialogRect({0, 0, 100, 100});
    if (ours.Width() > 0 && ours.Height() > 0) {
      // If 100 units are 150 pixels here and 180 in the reference, sx is 1.2: a child at x 50 and
      // 40 wide goes to x 60 and becomes 48 wide. Fractions are cut off.
      const double sx = static_cast<double>(theirs.Width()) / ours.Width();
      const double sy = static_cast<double>(theirs.Height()) / ours.Height();
      for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr || w->isWindow()) continue;
        w->setFont(reference->font());
        const QRect g = w->geometry();
        auto* label = qobject_cast<QLabel*>(w);
        // A label showing a pixmap moves with the rest but keeps its size, so the picture's area
        // is not stretched.
        const bool icon = label != nullptr && !label->pixmap().isNull();
        const int width = icon ? g.width() : static_cast<int>(g.width() * sx);
        const int height = icon ? g.height() : static_cast<int>(g.height() * sy);
        w->setGeometry(static_cast<int>(g.x() * sx), static_cast<int>(g.y() * sy), width, height);
      }
      setFont(reference->font());
      const QRect g = geometry();
      setGeometry(static_cast<int>(g.x() * sx), static_cast<int>(g.y() * sy), static_cast<int>(g.width() * sx),
                  static_cast<int>(g.height() * sy));
    }
  }
  return Dialog::OnInitDialog();
}

bool CDialogPlacer::CreateAsChild(QWidget* host, std::uint32_t controlId) {
  if (host == nullptr) return false;
  // A child window without caption or frame, reached by tab.
  setParent(host, Qt::Widget);
  setFocusPolicy(Qt::TabFocus);
  if (auto* dialog = dynamic_cast<Dialog*>(host)) dialog->AddControl(controlId, this);
  // Comes after setParent, because ReferenceWindow takes the parent as the source of font and
  // scale. The show that follows is needed since Qt hides a widget when its parent changes.
  OnInitDialog();
  show();
  return true;
}

bool CDialogPlacer::EmbedAtPlaceholder(Dialog* host, std::uint32_t placeholderId, bool grow, bool keepPlaceholder) {
  if (host == nullptr) return false;
  QWidget* placeholder = host->GetDlgItem(placeholderId);
  if (placeholder == nullptr) return false;
  // Read now, because the placeholder may be deleted further down.
  const QRect g = placeholder->geometry();
  // Right and bottom lie one past the last pixel: left 10 and width 100 give 110, where
  // QRect::right() would give 109.
  const Rect rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  // The size from before the initialisation, which can rescale the page; it is put back below and
  // decides how much the host grows.
  const QSize own = size();
  if (keepPlaceholder) {
    // The placeholder stays in the host, behind the page; the page takes
    // the id without replacing it.
    setParent(host, Qt::Widget);
    OnInitDialog();
    show();
    placeholder->lower();
  } else {
    // AddControl replaces (and deletes) the placeholder of that id.
    if (!CreateAsChild(host, placeholderId)) return false;
  }
  resize(own);
  if (grow) {
    // A page 140 wide over a placeholder 100 wide gives 40; a smaller page gives 0, so the host
    // never shrinks.
    const int dx = std::max(0, width() - rect.Width());
    const int dy = std::max(0, height() - rect.Height());
    if (dx > 0 || dy > 0) {
      if (dynamic_cast<PropertyPage*>(host) != nullptr) {
        GrowPropertyPage(host, rect, dx, dy);
      } else {
        GrowDialog(host, rect, dx, dy);
      }
    }
  }
  move(rect.left, rect.top);
  raise();
  show();
  return true;
}

CDialogPlacerEx::CDialogPlacerEx(const DialogTemplate& dialogTemplate, QWidget* parent, bool forwardToParent)
    : CDialogPlacer(dialogTemplate, parent), forwardToParent_(forwardToParent) {}

CDialogPlacerEx::~CDialogPlacerEx() = default;

bool CDialogPlacerEx::OnCommand(std::uint32_t id) {
  if (forwardToParent_) {
    // The parent's answer is final: when it returns false, this dialog's own handling is not
    // tried. That runs only when forwarding is off or no parent window is found.
    if (Wnd* parent = Wnd::FromWidgetOrParent(parentWidget())) return parent->OnCommand(id);
  }
  return CDialogPlacer::OnCommand(id);
}

// Each axis is decided on its own, by the control's top left corner. With a placeholder from x 10
// to 110 and dx 40, a control at 110 moves to 150 and one at 60 stays. The page itself is skipped,
// as its caller places it.
void CDialogPlacerEx::GrowDialog(QWidget* host, const Rect& placeholder, int dx, int dy) {
  host->resize(host->width() + dx, host->height() + dy);
  for (QObject* o : host->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w == nullptr || w == this || w->isWindow()) continue;
    const QPoint p = w->pos();
    const int x = p.x() >= placeholder.right ? p.x() + dx : p.x();
    const int y = p.y() >= placeholder.bottom ? p.y() + dy : p.y();
    if (x != p.x() || y != p.y()) w->move(x, y);
  }
}

void CDialogPlacerEx::GrowPropertyPage(QWidget* page, const Rect& placeholder, int dx, int dy) {
  // The sheet grows as a dialog (its buttons move), then the page and the
  // sheet's tab control.
  QWidget* sheet = page->parentWidget();
  while (sheet != nullptr && dynamic_cast<PropertySheet*>(sheet) == nullptr) sheet = sheet->parentWidget();
  if (sheet != nullptr) {
    GrowDialog(sheet, placeholder, dx, dy);
    if (auto* tabs = sheet->findChild<QTabWidget*>()) {
      // GrowDialog only moves children, so the tab control gets its extra room through its minimum
      // size.
      tabs->setMinimumSize(tabs->width() + dx, tabs->height() + dy);
    }
  }
  GrowDialog(page, placeholder, dx, dy);
  // Keeps a layout around the page from squeezing it back below the grown size.
  page->setMinimumSize(page->width(), page->height());
  keptWidth = page->width();
  keptHeight = page->height();
}

}  // namespace platform
