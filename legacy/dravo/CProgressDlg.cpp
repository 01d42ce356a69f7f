#include "legacy/dravo/CProgressDlg.h"

#include <algorithm>
#include <deque>
#include <memory>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/ui/Dialog.h"
#include "platform/ui/QtSupport.h"

namespace legacy {

namespace {

int g_pumping = 0;

struct Pending {
  QPointer<QObject> context;
  bool hasContext;
  std::function<void()> fn;
};
std::deque<Pending>& Queue() {
  static std::deque<Pending> queue;
  return queue;
}
bool g_flushPosted = false;

void Flush();

// Posts one flush unless one waits already; a step that pumps posts it when
// it ends.
void ScheduleFlush() {
  if (g_flushPosted || g_pumping > 0 || Queue().empty() || QCoreApplication::instance() == nullptr) return;
  g_flushPosted = true;
  QMetaObject::invokeMethod(QCoreApplication::instance(), &Flush, Qt::QueuedConnection);
}

void Flush() {
  g_flushPosted = false;
  while (!Queue().empty() && g_pumping == 0) {
    Pending next = std::move(Queue().front());
    Queue().pop_front();
    if (!next.hasContext || next.context) next.fn();
  }
  ScheduleFlush();
}

void PostOutsidePump(QObject* context, std::function<void()> fn) {
  Queue().push_back({QPointer<QObject>(context), context != nullptr, std::move(fn)});
  ScheduleFlush();
}

bool IsInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
      return true;
    default:
      return false;
  }
}

}  // namespace

CProgressDlg::CProgressDlg() : QDialog(nullptr) {
  setObjectName(QString("dialog%1").arg(kTemplateId));
  // Built by code after its template, which gives no size: as wide as each
  // caption it gets needs.
  platform::SetWindowTemplate(*this, kTemplateId, {});
  setWindowTitle("Dialog");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QString("control%1").arg(kIdcProgress));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  layout->addWidget(bar_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  cancel_ = new QPushButton("&Cancel", this);
  cancel_->setObjectName(QString("control%1").arg(kIdCancel));
  cancel_->setAutoDefault(false);
  row->addWidget(cancel_);
  row->addStretch();
  layout->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, [this] { m_bAbort = true; });
  resize(320, 90);
}

CProgressDlg::~CProgressDlg() {
  destroying_ = true;
  QCoreApplication::instance()->removeEventFilter(this);
}

void CProgressDlg::Start(const std::string& caption, bool cancelEnabled, int upper, int step, int position) {
  setWindowTitle(QString::fromStdString(caption));
  // The bar's range is a 16-bit one.
  bar_->setRange(0, std::clamp(upper, 0, 0xFFFF));
  step_ = step;
  bar_->setValue(std::clamp(position, 0, bar_->maximum()));
  cancel_->setEnabled(cancelEnabled);
  // Made without a parent, the window belongs to the program's window (or
  // to the dialog the work runs from): the window manager keeps it above
  // that one, and it is centred on it.
  QWidget* owner = parentWidget() != nullptr ? parentWidget() : platform::DialogOwner();
  if (owner == this) owner = nullptr;
  if (owner != nullptr && parentWidget() == nullptr) {
    winId();  // the window system's window, to be told its owner
    if (QWindow* handle = windowHandle()) handle->setTransientParent(owner->window()->windowHandle());
  }
  const QRect area = owner ? owner->window()->frameGeometry()
                           : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                               : QRect());
  if (!area.isEmpty()) move(area.center() - QPoint(width() / 2, height() / 2));
  showNormal();
}

void CProgressDlg::StepIt() {
  int position = bar_->value() + step_;
  if (position > bar_->maximum()) position = bar_->minimum();  // past the top the bar starts over
  bar_->setValue(position);
  quitSeen_ = false;
  ++g_pumping;
  QCoreApplication::instance()->installEventFilter(this);
  platform::PumpQtEvents();
  QCoreApplication::instance()->removeEventFilter(this);
  --g_pumping;
  // The main loop sees the quit request again and ends the program.
  if (quitSeen_) QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
  ScheduleFlush();
}

bool CProgressDlg::InThisWindow(QObject* object) const {
  if (auto* widget = qobject_cast<QWidget*>(object)) return widget == this || isAncestorOf(widget);
  if (auto* window = qobject_cast<QWindow*>(object)) return window == windowHandle();
  return false;
}

bool CProgressDlg::eventFilter(QObject* watched, QEvent* event) {
  if (destroying_) return false;
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
    quitSeen_ = true;
    return true;
  }
  const bool mine = InThisWindow(watched);
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && mine &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    m_bAbort = true;
    return false;
  }
  // Other windows wait for the work to end: their input is dropped, and
  // the window system's close requests too.
  if (!mine && IsInputEvent(event->type())) return true;
  if (!mine && event->type() == QEvent::Close && event->spontaneous()) {
    event->ignore();
    return true;
  }
  return false;
}

void CProgressDlg::reject() { m_bAbort = true; }

void CProgressDlg::closeEvent(QCloseEvent* event) {
  // The window stays until its owner destroys it; closing asks to stop.
  m_bAbort = true;
  event->ignore();
}

bool CProgressDlg::Pumping() { return g_pumping > 0; }

void CProgressDlg::RunOutsidePump(QObject* context, std::function<void()> fn) {
  if (g_pumping == 0 && Queue().empty()) {
    fn();
    return;
  }
  PostOutsidePump(context, std::move(fn));
}

// ------------------------------------------------------------------ document walks

namespace {

// A walk's progress window: created hidden, shown by Start.
class ProgressDlgWalk : public WalkProgress {
 public:
  void Start(const std::string& caption, bool cancelEnabled, int upper, int step, int position) override {
    window_.Start(caption, cancelEnabled, upper, step, position);
  }
  void StepIt() override { window_.StepIt(); }
  bool Aborted() const override { return window_.m_bAbort; }
  void Hide() override { window_.hide(); }

 private:
  CProgressDlg window_;
};

}  // namespace

WalkProgressFactory InstallWalkProgressWindows() {
  return SetWalkProgressFactory([] { return std::make_unique<ProgressDlgWalk>(); });
}

}  // namespace legacy
