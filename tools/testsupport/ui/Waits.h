// For tests that wait on a program's windows: for a state to come (a menu
// up, a selection made, the clipboard's text), with the program's events
// flowing, however slowly the machine runs, and never for ever.
// User-interface thread.
#pragma once

#include <functional>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace testsupport {

// Closes every menu and dialog that is up (a wait that gave up leaves none
// behind, and none of their loops runs on).
inline void CloseMenusAndDialogs() {
  for (int i = 0; i < 20; ++i) {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
    } else if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      dialog->reject();
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
    } else {
      return;
    }
  }
}

// Runs `step` every 20 ms while the program's events flow, also inside the
// loops of the menus and dialogs that a step brings up, until it answers
// true. After `limitMs` (generous: a loaded machine is slow) the menus and
// dialogs still up are closed, so that none of their loops outlives the
// wait; false then, and the failure says that `what` never came (nothing
// is said when `what` is empty: the caller tells).
inline bool Drive(const std::function<bool()>& step, const std::string& what, int limitMs = 60000) {
  QElapsedTimer clock;
  clock.start();
  bool done = false, timedOut = false, busy = false;
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (done || timedOut || busy) return;
    if (clock.elapsed() > limitMs) {
      timedOut = true;
      CloseMenusAndDialogs();
      return;
    }
    busy = true;
    done = step();
    busy = false;
  });
  driver.start();
  while (!done && !timedOut) QTest::qWait(10);
  driver.stop();
  if (timedOut && !what.empty()) ADD_FAILURE() << what << " never came (waited " << limitMs / 1000 << " s)";
  return done;
}

// Waits for `done` as Drive does.
inline bool WaitFor(const std::function<bool()>& done, const std::string& what, int limitMs = 60000) {
  return Drive(done, what, limitMs);
}

}  // namespace testsupport
