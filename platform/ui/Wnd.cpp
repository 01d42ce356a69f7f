/*
 * Gives a widget numbered messages. Post and Send queue events to a WndReceiver, which calls
 * DispatchMessage and so WindowProc, where registered handlers come before the built-in cases.
 * WndShared ties the window to its receiver under a mutex; once the receiver pointer is cleared,
 * later posts fail. A Send from another thread waits on a record that the event's destructor
 * signals, so it ends whether the message ran or was dropped. Timers go through a replaceable
 * clock: QTimer by default, or ManualTimerClock, which moves only through Advance.
 */
#include "platform/ui/Wnd.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "platform/core/Sync.h"

namespace platform {

namespace {

const char kWndProperty[] = "platformWnd";
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The answer slot of a Send from another thread; signalled when the
// message ran or when its event was dropped with the window.
struct SendRecord {
  Event done{true, false};
  LRESULT result = 0;
};

// Qt hands a posted event to the user-interface thread under its own lock,
// which ThreadSanitizer cannot see inside the uninstrumented Qt library: say
// so, or everything a worker wrote before posting reads as a race.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void HandOverRelease(const void* event) { __tsan_release(const_cast<void*>(event)); }
inline void HandOverAcquire(const void* event) { __tsan_acquire(const_cast<void*>(event)); }
#else
inline void HandOverRelease(const void*) {}
inline void HandOverAcquire(const void*) {}
#endif

class MessageEvent : public QEvent {
 public:
  MessageEvent(const Message& m, std::shared_ptr<SendRecord> send, std::shared_ptr<const void> payload = nullptr)
      : QEvent(kMessageEvent), message(m), send(std::move(send)), payload(std::move(payload)) {
    // Runs before postEvent, and pairs with the acquire at the top of WndReceiver::event.
    HandOverRelease(this);
  }
  ~MessageEvent() override {
    // Qt deletes a posted event after delivery or when it is removed, so this one place covers
    // both. On delivery the result is already stored by then.
    if (send) send->done.Set();
  }
  Message message;
  std::shared_ptr<SendRecord> send;
  std::shared_ptr<const void> payload;  // what wParam points at, if the message owns it
};

}  // namespace

// Receives the queued messages of one window on the user-interface thread.
class WndReceiver : public QObject {
 public:
  explicit WndReceiver(Wnd* wnd) : wnd_(wnd) {}
  bool event(QEvent* e) override {
    HandOverAcquire(e);
    if (e->type() != kMessageEvent) return QObject::event(e);
    auto* me = static_cast<MessageEvent*>(e);
    // After Detach a message is swallowed, and a waiting sender gets the record's initial 0.
    if (wnd_ == nullptr) return true;
    const LRESULT result = wnd_->DispatchMessage(me->message.message, me->message.wParam, me->message.lParam);
    if (me->send) me->send->result = result;
    return true;
  }
  void Detach() { wnd_ = nullptr; }

 private:
  Wnd* wnd_;
};

// Held by shared_ptr because a sender in another thread still lowers queuedSends after its wait,
// when the window may be gone.
struct WndShared {
  std::mutex mutex;
  Wnd* wnd = nullptr;
  WndReceiver* receiver = nullptr;
  std::atomic<int> queuedSends{0};  // Sends from other threads not yet answered
};

namespace {

// Window timers on QTimer.
class QtTimerClock : public TimerClock {
 public:
  void Start(Wnd* wnd, std::uint32_t id, int ms) override {
    Stop(wnd, id);
    auto* timer = new QTimer;
    // A QTimer with interval 0 would fire on each pass of the event loop.
    timer->setInterval(std::max(ms, 1));
    // The raw window pointer holds because the Wnd destructor stops its timers on this clock.
    QObject::connect(timer, &QTimer::timeout, [wnd, id] { wnd->DispatchMessage(WM_TIMER, id, 0); });
    timers_[{wnd, id}] = timer;
    timer->start();
  }
  void Stop(Wnd* wnd, std::uint32_t id) override {
    auto it = timers_.find({wnd, id});
    if (it == timers_.end()) return;
    it->second->stop();
    // Stop may be called from this timer's own timeout, so the timer cannot be deleted here
    // directly.
    it->second->deleteLater();
    timers_.erase(it);
  }
  void StopAll(Wnd* wnd) override {
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->first.first == wnd) {
        it->second->stop();
        it->second->deleteLater();
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  std::map<std::pair<Wnd*, std::uint32_t>, QTimer*> timers_;
};

QtTimerClock& QtClock() {
  static QtTimerClock clock;
  return clock;
}

TimerClock* g_clock = nullptr;

}  // namespace

// Returns the clock in effect, so the result is the Qt clock, not null, when none was set. Passing
// null goes back to the Qt clock.
TimerClock* SetTimerClock(TimerClock* clock) {
  TimerClock* previous = CurrentTimerClock();
  g_clock = clock;
  return previous;
}

TimerClock* CurrentTimerClock() { return g_clock != nullptr ? g_clock : &QtClock(); }

Wnd::Wnd(QWidget* widget) : widget_(widget), shared_(std::make_shared<WndShared>()) {
  shared_->wnd = this;
  shared_->receiver = new WndReceiver(this);
  if (widget_ != nullptr) widget_->setProperty(kWndProperty, QVariant::fromValue<void*>(this));
}

Wnd::~Wnd() {
  // Both clocks are cleared, since a timer may have been started before another clock was put in
  // place.
  QtClock().StopAll(this);
  if (g_clock != nullptr) g_clock->StopAll(this);
  WndReceiver* receiver = nullptr;
  {
    // Taking the pointer under the mutex means no Post is halfway through queuing to the receiver
    // when it is deleted below.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->wnd = nullptr;
    receiver = shared_->receiver;
    shared_->receiver = nullptr;
  }
  // Deleting the receiver drops its queued messages and so answers waiting
  // senders with 0.
  delete receiver;
  if (widget_ != nullptr) widget_->setProperty(kWndProperty, QVariant());
}

// Afterwards Post returns false and Send returns 0, even on the window's own thread, while a
// direct DispatchMessage still works. A second call finds no receiver and returns.
void Wnd::CloseMessages() {
  QtClock().StopAll(this);
  if (g_clock != nullptr) g_clock->StopAll(this);
  WndReceiver* receiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    receiver = shared_->receiver;
    shared_->receiver = nullptr;
  }
  if (receiver == nullptr) return;
  // This may run inside a message of the receiver: it goes later, but its
  // queued messages go now (waiting senders get 0).
  receiver->Detach();
  QCoreApplication::removePostedEvents(receiver);
  receiver->deleteLater();
}

Wnd* Wnd::FromWidget(const QObject* object) {
  if (object == nullptr) return nullptr;
  const QVariant v = object->property(kWndProperty);
  return v.isValid() ? static_cast<Wnd*>(v.value<void*>()) : nullptr;
}

void AcceptPostedEvent(const QEvent* event) { HandOverAcquire(event); }

Wnd* Wnd::FromWidgetOrParent(const QObject* object) {
  for (; object != nullptr; object = object->parent()) {
    if (Wnd* wnd = FromWidget(object)) return wnd;
  }
  return nullptr;
}

bool Wnd::Post(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  // The mutex is held across postEvent so that the receiver cannot be deleted between the check
  // and the post. True means queued, not handled.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->receiver == nullptr) return false;
  QCoreApplication::postEvent(shared_->receiver, new MessageEvent({message, wParam, lParam}, nullptr));
  return true;
}

bool Wnd::PostWithPayload(std::uint32_t message, std::shared_ptr<const void> payload, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->receiver == nullptr) return false;
  // Read before payload is moved into the event, which then keeps the pointed-at data alive until
  // its dispatch is over.
  const auto wParam = reinterpret_cast<WPARAM>(payload.get());
  QCoreApplication::postEvent(shared_->receiver, new MessageEvent({message, wParam, lParam}, nullptr, std::move(payload)));
  return true;
}

LRESULT Wnd::Send(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  // The shared state outlives the window while a sender waits for it.
  const std::shared_ptr<WndShared> shared = shared_;
  auto record = std::make_shared<SendRecord>();
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->receiver == nullptr) return 0;
    if (QThread::currentThread() != shared->receiver->thread()) {
      QCoreApplication::postEvent(shared->receiver, new MessageEvent({message, wParam, lParam}, record));
      ++shared->queuedSends;
    } else {
      record.reset();
    }
  }
  // On the window's own thread the message runs at once, ahead of those already queued. The mutex
  // is released by now, because a handler that posts to this window locks it again.
  if (!record) return DispatchMessage(message, wParam, lParam);
  PumpingWait(record->done);
  --shared->queuedSends;
  return record->result;
}

int Wnd::QueuedSendCount() const { return shared_->queuedSends.load(); }

LRESULT Wnd::DispatchMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return WindowProc(message, wParam, lParam);
}

void Wnd::OnMessage(std::uint32_t message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
  handlers_[message] = std::move(handler);
}

LRESULT Wnd::WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  auto it = handlers_.find(message);
  // A registered handler replaces the built-in case: with one for WM_TIMER, OnTimer is not called
  // from here.
  if (it != handlers_.end()) return it->second(wParam, lParam);
  switch (message) {
    case WM_TIMER:
      OnTimer(static_cast<std::uint32_t>(wParam));
      return 0;
    case WM_COMMAND:
      // The command id is the low 16 bits: a wParam of 0x10064 gives id 0x64, which is 100.
      return OnCommand(static_cast<std::uint32_t>(wParam & 0xFFFF)) ? 1 : 0;
    case WM_CLOSE:
      if (widget_ != nullptr) widget_->close();
      return 0;
    default:
      return 0;
  }
}

bool Wnd::OnCommand(std::uint32_t id) { return OnCmdMsg(id, nullptr); }

void Wnd::SendToDescendants(std::uint32_t message, WPARAM wParam, LPARAM lParam, bool deep) {
  if (widget_ == nullptr) return;
  std::function<void(QObject*)> walk = [&](QObject* parent) {
    // A handler may delete or add children, so the walk goes over a copy whose pointers turn null
    // when a child dies.
    QList<QPointer<QObject>> children;
    for (QObject* child : parent->children()) children.append(child);
    for (const QPointer<QObject>& child : children) {
      if (child.isNull() || !child->isWidgetType()) continue;
      if (Wnd* wnd = FromWidget(child)) wnd->DispatchMessage(message, wParam, lParam);
      // Checked again because the message just dispatched may have deleted the child. Parents get
      // the message before their own children.
      if (deep && !child.isNull()) walk(child);
    }
  };
  walk(widget_);
}

bool Wnd::SetTimer(std::uint32_t id, int ms) {
  CurrentTimerClock()->Start(this, id, ms);
  return true;
}

bool Wnd::KillTimer(std::uint32_t id) {
  // The timer may have been started on either clock, so both are asked to stop it.
  QtClock().Stop(this, id);
  if (g_clock != nullptr) g_clock->Stop(this, id);
  return true;
}

ManualTimerClock::ManualTimerClock() : previous_(SetTimerClock(this)) {}

ManualTimerClock::~ManualTimerClock() {
  // A clock that is no longer the current one leaves the setting alone. The Qt clock is stored as
  // null, its usual form.
  if (g_clock == this) g_clock = (previous_ == &QtClock()) ? nullptr : previous_;
}

void ManualTimerClock::Start(Wnd* wnd, std::uint32_t id, int ms) {
  Stop(wnd, id);
  ms = std::max(ms, 1);
  entries_.push_back({wnd, id, ms, now_ + ms, nextOrder_++});
}

void ManualTimerClock::Stop(Wnd* wnd, std::uint32_t id) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return e.wnd == wnd && e.id == id; }),
                 entries_.end());
}

void ManualTimerClock::StopAll(Wnd* wnd) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.wnd == wnd; }),
                 entries_.end());
}

bool ManualTimerClock::IsRunning(const Wnd* wnd, std::uint32_t id) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.wnd == wnd && e.id == id; });
}

// Fires due timers in time order, repeating ones as often as they fit. With intervals 10 and 25
// started at 0, Advance(30) fires at 10, 20, 25 and 30, as a timer due exactly at the target still
// counts.
void ManualTimerClock::Advance(int ms) {
  const std::int64_t target = now_ + ms;
  for (;;) {
    auto next = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->due > target) continue;
      // Timers due at the same time fire by lower order number; each firing takes a new number, so
      // equal timers take turns.
      if (next == entries_.end() || it->due < next->due || (it->due == next->due && it->order < next->order)) next = it;
    }
    if (next == entries_.end()) break;
    now_ = next->due;
    // The next due time is set and the window and id are copied before the dispatch, because a
    // handler that starts or stops timers changes entries_ and can invalidate next.
    next->due += next->interval;
    next->order = nextOrder_++;
    Wnd* wnd = next->wnd;
    const std::uint32_t id = next->id;
    wnd->DispatchMessage(WM_TIMER, id, 0);  // may start or stop timers
  }
  now_ = target;
}

}  // namespace platform
