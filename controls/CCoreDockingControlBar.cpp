#include "controls/CCoreDockingControlBar.h"

#include <QApplication>

namespace {
bool g_rememberFocus = true;
}  // namespace

CCoreDockingControlBar::CCoreDockingControlBar(const QString& title, QWidget* parent) : QDockWidget(title, parent) {
  // The panes can be closed, moved and floated, as the docking kit's panes.
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  // Focus changes that enter, move inside or leave the pane. A change to
  // no widget at all (another program became active) is not one.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (now == nullptr) return;
    const bool involved = (old != nullptr && (old == this || isAncestorOf(old))) || now == this || isAncestorOf(now);
    if (involved) OnFocusNotification(now);
  });
}

CCoreDockingControlBar::~CCoreDockingControlBar() { disconnect(focusWatch_); }

bool CCoreDockingControlBar::Create(const QString& title, QWidget* parent, int controlId) {
  setWindowTitle(title);
  if (parent != nullptr && parentWidget() != parent) setParent(parent);
  controlId_ = controlId;
  setObjectName(title);
  return true;
}

bool CCoreDockingControlBar::OnFocusNotification(QWidget* now) {
  const bool child = now != nullptr && now != this && isAncestorOf(now);
  if (g_rememberFocus) {
    if (child) {
      rememberedFocus_ = now;
    } else {
      rememberedFocus_.clear();
    }
  }
  return child;
}

bool CCoreDockingControlBar::RestoreFocus() {
  if (rememberedFocus_.isNull()) return false;
  QWidget* target = rememberedFocus_.data();
  rememberedFocus_.clear();
  target->setFocus(Qt::OtherFocusReason);
  return true;
}

void CCoreDockingControlBar::SetRememberFocus(bool on) { g_rememberFocus = on; }

bool CCoreDockingControlBar::RememberFocus() { return g_rememberFocus; }
