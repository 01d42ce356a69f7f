// The application activation: the user comes back to the program from
// another program. The toolkit reports the program inactive whenever none
// of its windows has the focus, also for a moment while one of the
// program's own windows (a message box, a dialog) closes and the focus
// passes to another of them; such a moment is no activation. The program
// counts as left at once when it becomes inactive while the window that
// had its focus stays on the screen (the user took the focus elsewhere, if
// only for a glance), and else only once it stayed inactive for a while;
// the next time it becomes active it is activated. User-interface thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWindow;

namespace platform {

class ProgramActivation : public QObject {
  Q_OBJECT

 public:
  // The process's one, made on first use (a QApplication must exist).
  static ProgramActivation& Instance();

  // How long the program must stay inactive to count as left when the
  // window that had its focus went away (closed or hidden): the focus
  // passing on to another of its windows (through the window manager on a
  // loaded machine) takes less.
  static constexpr int kLeftAfterMs = 500;

 signals:
  // The user came back to the program from another program.
  void Activated();

 private:
  ProgramActivation();
  void OnStateChanged(Qt::ApplicationState state);

  QTimer leaving_;            // runs while the program is inactive and not yet left
  bool left_ = false;         // the user is (or was) in another program
  QPointer<QWindow> focused_;  // the window of the program that had the focus last
};

}  // namespace platform
