#include "app/CTaskProgressDlg.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "app/CTaskProgressDlg_p.h"
#include "platform/core/Messages.h"
#include "platform/ui/Application.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/QtSupport.h"

namespace {

QWidget* MainWindow() {
  platform::Application* app = platform::Application::Current();
  return app != nullptr ? app->MainWnd() : nullptr;
}

}  // namespace

// ------------------------------------------------------------ the window

TaskProgressDialog::TaskProgressDialog(std::shared_ptr<std::atomic<bool>> cancelFlag)
    : platform::Dialog(CTaskProgressDlg::Template(), MainWindow()), cancelFlag_(std::move(cancelFlag)) {
  // A caption and a frame, no close box: the job ends the window.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // While it shows, the rest of the program takes no input.
  setWindowModality(Qt::ApplicationModal);
  if (auto* bar = Item<QProgressBar>(CTaskProgressDlg::kProgressBarId)) {
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
  }
  captionLine_ = new QLabel(this);
  captionLine_->setObjectName("caption");
  // A user who comes back from another program to the progress window gets
  // the whole program in front, with the progress window above it.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && isVisible()) BringProgramToFront();
  });
}

void TaskProgressDialog::ShowProgress(const std::string& caption, bool cancellable) {
  setWindowTitle(platform::ToQString(caption));
  captionLine_->setText(windowTitle());
  cancellable_ = cancellable;
  EnableItem(platform::IDCANCEL, cancellable);
  LayOut();
  QWidget* main = MainWindow();
  if (main == nullptr || !main->isVisible()) return;
  // Centred over the main window where it first shows: a window moved once
  // on the screen would leave its old place unpainted while the work holds
  // the program.
  winId();  // the window system's window, with the frame it knows of
  const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  const QSize outer = size().grownBy(frame);
  const QRect over = main->frameGeometry();
  move(over.left() + (over.width() - outer.width()) / 2, over.top() + (over.height() - outer.height()) / 2);
  show();
  platform::WaitUntilOnScreen(this);
  platform::PaintNow(this);
}

void TaskProgressDialog::LayOut() {
  // The template's measures, in dialog units: 7 around, the bar 120 x 10,
  // Cancel 50 x 14 and 7 below the bar.
  const auto x = [this](int units) { return MapDialogRect({0, 0, units, 0}).right; };
  const auto y = [this](int units) { return MapDialogRect({0, 0, 0, units}).bottom; };
  const int margin = x(7);
  const int width = std::max(x(120), captionLine_->sizeHint().width());
  int top = y(7);
  captionLine_->setGeometry(margin, top, width, captionLine_->sizeHint().height());
  top += captionLine_->height() + y(4);
  if (auto* bar = Item<QProgressBar>(CTaskProgressDlg::kProgressBarId)) {
    bar->setGeometry(margin, top, width, y(10));
    top += bar->height() + y(7);
  }
  const int full = width + 2 * margin;
  if (QWidget* cancel = GetDlgItem(platform::IDCANCEL)) {
    cancel->setGeometry((full - x(50)) / 2, top, x(50), y(14));
    top += cancel->height();
  }
  setFixedSize(full, top + y(7));
}

void TaskProgressDialog::SetBar(std::int32_t maximum, std::int32_t step, std::int32_t position) {
  if (auto* bar = Item<QProgressBar>(CTaskProgressDlg::kProgressBarId)) {
    bar->setRange(0, maximum);
    bar->setValue(position);
  }
  platform::PaintNow(this);
}

void TaskProgressDialog::SetBarPosition(std::int32_t position) {
  if (auto* bar = Item<QProgressBar>(CTaskProgressDlg::kProgressBarId)) bar->setValue(position);
  platform::PaintNow(this);
}

void TaskProgressDialog::OnCancel() {
  // The Cancel command asks the job to stop; the window stays.
  cancelFlag_->store(true);
}

void TaskProgressDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    if (cancellable_) cancelFlag_->store(true);
    return;
  }
  // No dialog keyboard navigation: Enter does not press the button.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
  platform::Dialog::keyPressEvent(e);
}

void TaskProgressDialog::closeEvent(QCloseEvent* e) {
  // A close sent to the window (an automation client's Close of the trace
  // whose work it shows) asks the work to stop as Cancel does; the work
  // ends the window.
  if (cancellable_) cancelFlag_->store(true);
  e->ignore();
}

void TaskProgressDialog::BringProgramToFront() {
  if (QWidget* main = MainWindow()) {
    main->raise();
    main->update();
  }
  raise();
  activateWindow();
}

// --------------------------------------------- the user-interface thread

CTaskProgressDlg::CTaskProgressDlg() = default;

CTaskProgressDlg::~CTaskProgressDlg() { delete window_.data(); }

platform::DialogTemplate CTaskProgressDlg::Template() {
  using platform::ControlKind;
  return {kTemplateId,
          "Dialog",
          {134, 45},
          {
              {platform::IDCANCEL, ControlKind::DefButton, "&Cancel", {42, 24, 92, 38}},
              {kProgressBarId, ControlKind::Progress, "Progress1", {7, 7, 127, 17}},
          }};
}

bool CTaskProgressDlg::Create() {
  if (!window_) window_ = new TaskProgressDialog(CancelFlag());
  return true;
}

platform::Dialog* CTaskProgressDlg::GetWindow() const { return window_.data(); }

QProgressBar* CTaskProgressDlg::GetProgressBar() const {
  return window_ ? window_->Item<QProgressBar>(kProgressBarId) : nullptr;
}

bool CTaskProgressDlg::HasWindow() const { return !window_.isNull(); }

void CTaskProgressDlg::CreateWindow() { Create(); }

void CTaskProgressDlg::ShowWindow(const std::string& caption, bool cancellable) {
  if (window_) window_->ShowProgress(caption, cancellable);
}

void CTaskProgressDlg::SetWindowBar(std::int32_t maximum, std::int32_t step, std::int32_t position) {
  if (window_) window_->SetBar(maximum, step, position);
}

void CTaskProgressDlg::SetWindowBarPosition(std::int32_t position) {
  if (window_) window_->SetBarPosition(position);
}

void CTaskProgressDlg::PumpWindow() {
  // The window's input (Cancel, Esc) and painting. Input to the program's
  // other windows is blocked while the window shows; a window closed
  // meanwhile (an automation client's Close) closes once the task is done.
  platform::PumpQtEvents();
}

void CTaskProgressDlg::HideWindow() {
  if (window_) window_->hide();
}

// ---------------------------------------------------- another thread

RemoteTaskProgressWindow::RemoteTaskProgressWindow() : shared_(std::make_shared<Shared>()) {}

RemoteTaskProgressWindow::~RemoteTaskProgressWindow() {
  OnUiThread([](Shared& s) {
    if (s.window) {
      s.window->hide();
      s.window->deleteLater();
    }
  });
}

template <class F>
void RemoteTaskProgressWindow::OnUiThread(F call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  // Queued calls to one receiver run in the order they were made.
  QMetaObject::invokeMethod(
      app, [shared = shared_, call] { call(*shared); }, Qt::QueuedConnection);
}

void RemoteTaskProgressWindow::CreateWindow() {
  created_ = true;
  OnUiThread([cancel = CancelFlag()](Shared& s) {
    if (!s.window) s.window = new TaskProgressDialog(cancel);
  });
}

void RemoteTaskProgressWindow::ShowWindow(const std::string& caption, bool cancellable) {
  OnUiThread([caption, cancellable](Shared& s) {
    if (s.window) s.window->ShowProgress(caption, cancellable);
  });
}

void RemoteTaskProgressWindow::SetWindowBar(std::int32_t maximum, std::int32_t step, std::int32_t position) {
  OnUiThread([=](Shared& s) {
    if (s.window) s.window->SetBar(maximum, step, position);
  });
}

void RemoteTaskProgressWindow::SetWindowBarPosition(std::int32_t position) {
  OnUiThread([=](Shared& s) {
    if (s.window) s.window->SetBarPosition(position);
  });
}

void RemoteTaskProgressWindow::HideWindow() {
  OnUiThread([](Shared& s) {
    if (s.window) s.window->hide();
  });
}

// ------------------------------------------------------------ the factory

void InstallTaskProgressWindows() {
  SetTaskProgressWindowFactory([]() -> std::unique_ptr<TaskProgressWindow> {
    if (platform::IsUiThread()) return std::make_unique<CTaskProgressDlg>();
    return std::make_unique<RemoteTaskProgressWindow>();
  });
}

void UninstallTaskProgressWindows() { SetTaskProgressWindowFactory({}); }
