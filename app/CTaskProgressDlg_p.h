// The window of CTaskProgressDlg and the stand-in that lets another thread
// drive one. User-interface thread unless said otherwise.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <QPointer>

#include "appservices/CTaskProgress.h"
#include "platform/ui/Dialog.h"

class QLabel;

// Dialog 206: caption, progress bar 1101 and Cancel (2). The caption also
// stands above the bar, where it is read whole whatever the window manager
// makes of a narrow window's title (or without one). The window is drawn at
// once when it shows and at each step of its bar: the work it reports
// holds the thread, and with it the event loop. The Cancel button and,
// while cancelling is allowed, Esc set the shared cancel flag; the window
// never closes itself.
class TaskProgressDialog : public platform::Dialog {
  Q_OBJECT

 public:
  explicit TaskProgressDialog(std::shared_ptr<std::atomic<bool>> cancelFlag);

  // Title and Cancel button; centred over the main window and shown (and
  // painted at once) when the main window is visible.
  void ShowProgress(const std::string& caption, bool cancellable);
  void SetBar(std::int32_t maximum, std::int32_t step, std::int32_t position);
  void SetBarPosition(std::int32_t position);
  bool IsCancellable() const { return cancellable_; }

  void OnCancel() override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void BringProgramToFront();
  // The caption line over the bar, the bar and Cancel, as wide as the
  // caption needs and at least as the template.
  void LayOut();

  std::shared_ptr<std::atomic<bool>> cancelFlag_;
  bool cancellable_ = false;
  QLabel* captionLine_ = nullptr;
};

// A progress window for a reporting thread other than the user-interface
// thread: the window lives on the user-interface thread (which waits for
// the job and so keeps its events flowing), every change reaches it as a
// queued call, and the cancel request comes back through the shared flag.
// The reporting thread.
class RemoteTaskProgressWindow : public TaskProgressWindow {
 public:
  RemoteTaskProgressWindow();
  ~RemoteTaskProgressWindow() override;  // the window goes with the next turn of the event loop

 protected:
  bool HasWindow() const override { return created_; }
  void CreateWindow() override;
  void ShowWindow(const std::string& caption, bool cancellable) override;
  void SetWindowBar(std::int32_t maximum, std::int32_t step, std::int32_t position) override;
  void SetWindowBarPosition(std::int32_t position) override;
  void PumpWindow() override {}
  void HideWindow() override;

 private:
  // Reached on the user-interface thread only.
  struct Shared {
    QPointer<TaskProgressDialog> window;
  };
  template <class F>
  void OnUiThread(F call);

  std::shared_ptr<Shared> shared_;
  bool created_ = false;
};
