// The older program's progress window (dialog 159: caption, bar 1115 and
// "&Cancel"): a modeless window that long work on the user-interface thread
// steps and that, at each step, lets only its own events through, so that
// it repaints and the user can ask to stop with Esc or Cancel. The work
// polls the abort flag; the window stops nothing by itself. While a step
// pumps, the rest of the program waits: input to other windows is dropped,
// the main frame's poll timer skips its ticks and automation calls are held
// until the work has returned to the main loop (RunOutsidePump). A quit
// request seen during a step ends that step's pumping and is posted again
// for the main loop. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>

#include "legacy/WalkProgress.h"

class QProgressBar;
class QPushButton;

namespace legacy {

class CProgressDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 159;
  static constexpr int kIdcProgress = 1115;
  static constexpr int kIdCancel = 2;

  // The window exists at once, hidden, without a parent; caption "Dialog".
  CProgressDlg();
  ~CProgressDlg() override;

  // Caption, Cancel enabled or not, bar range 0..upper (16-bit), its step
  // and position; centres the window on its owner (the program's window,
  // or the dialog the work runs from) and shows it over that one.
  void Start(const std::string& caption, bool cancelEnabled, int upper, int step, int position);
  // Advances the bar one step (past the top it starts over), then handles
  // the events waiting for this window.
  void StepIt();

  QProgressBar* ProgressBar() const { return bar_; }
  QPushButton* CancelButton() const { return cancel_; }

  // Set by Esc or Cancel; read by the work after each step.
  bool m_bAbort = false;

  // True while a progress window's step pumps events.
  static bool Pumping();
  // Runs fn now when no step pumps, else once the work has returned to the
  // main loop; nothing when context is gone by then. Calls keep their order.
  static void RunOutsidePump(QObject* context, std::function<void()> fn);

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool InThisWindow(QObject* object) const;

  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  int step_ = 1;
  bool quitSeen_ = false;
  bool destroying_ = false;
};

// Makes the trace walks show their progress in a CProgressDlg; returns
// the factory it replaces.
WalkProgressFactory InstallWalkProgressWindows();

}  // namespace legacy
