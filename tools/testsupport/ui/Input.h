// For tests that reach a program's commands as a user does: a menu of the
// menu bar opened from the keyboard, a check box clicked on its square.
// User-interface thread.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace testsupport {

// Alt and the menu's mnemonic key on the (active) window: the menu that
// pops up, null when none did within half a second.
inline QMenu* OpenMenuByKey(QWidget* window, Qt::Key key) {
  QTest::keyClick(window, key, Qt::AltModifier);
  QMenu* menu = nullptr;
  for (int i = 0; i < 50 && menu == nullptr; ++i) {
    QTest::qWait(10);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  return menu;
}

// Chooses `item` of a menu of the menu bar from the keyboard: Alt and the
// menu's mnemonic key, Down until the item is the active one, Return.
// False when the menu did not open or the item was not reached.
inline bool ChooseMenuItemByKeys(QWidget* window, Qt::Key menuKey, QAction* item) {
  QMenu* menu = OpenMenuByKey(window, menuKey);
  if (menu == nullptr) return false;
  for (int i = 0; i < menu->actions().size() && menu->activeAction() != item; ++i) QTest::keyClick(menu, Qt::Key_Down);
  if (menu->activeAction() != item) {
    menu->close();
    return false;
  }
  QTest::keyClick(menu, Qt::Key_Return);
  QTest::qWait(50);
  return true;
}

// Clicks the box on its square when it does not show the state wanted;
// answers the state it shows then.
inline bool ClickToCheck(QCheckBox* box, bool checked = true) {
  if (box->isChecked() != checked) {
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect square = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, square.center());
    QApplication::processEvents();
  }
  return box->isChecked();
}

}  // namespace testsupport
