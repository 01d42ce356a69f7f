/*
 * Opens a menu below its toolbar button and ties the action's check mark to the time the menu is
 * showing.
 */
#include "platform/ui/ToolBarMenu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QToolBar>

namespace platform {

void PopupUnderToolBarButton(QToolBar* bar, QAction* action, QMenu* menu) {
  if (menu == nullptr) return;
  QWidget* button = bar != nullptr && action != nullptr ? bar->widgetForAction(action) : nullptr;
  const QPoint at = button != nullptr && button->isVisible() ? button->mapToGlobal(QPoint(0, button->height()))
                                                             : QCursor::pos();
  if (action != nullptr) {
    action->setCheckable(true);
    action->setChecked(true);
    QPointer<QAction> held(action);
    // popup returns at once, so the uncheck waits for the hide signal. The single-shot connection
    // keeps a reused menu from gathering one connection per opening.
    QObject::connect(
        menu, &QMenu::aboutToHide, action,
        [held] {
          if (held != nullptr) held->setChecked(false);
        },
        Qt::SingleShotConnection);
  }
  menu->popup(at);
}

}  // namespace platform
