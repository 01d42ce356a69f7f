// The window side of the platform layer: a QWidget that receives numbered
// messages (Post, Send, send to descendants), runs window timers by id and
// handles command ids. Subclasses derive from a QWidget class first and Wnd
// second, and pass themselves. Post and Send may be called from any thread;
// everything else on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/core/CommandTarget.h"
#include "platform/core/Messages.h"

class QEvent;
class QObject;
class QWidget;

namespace platform {

// Another thread's message reaches this thread as a Qt event, handed over
// under Qt's own lock. An application-wide event filter, which sees events
// before their receiver, calls this first so that a ThreadSanitizer build
// knows of the hand-over (it does nothing in other builds).
void AcceptPostedEvent(const QEvent* event);

constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_COMMAND = 0x0111;

struct WndShared;

class Wnd : public MessageTarget, public CommandTarget {
 public:  // any thread
  // Queued on the user-interface thread; false once the window is gone.
  bool Post(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) override;
  // The payload lives in the queued event: a window closed or destroyed
  // with the message still queued frees it.
  bool PostWithPayload(std::uint32_t message, std::shared_ptr<const void> payload, LPARAM lParam = 0) override;
  // Runs on the user-interface thread and returns its answer; 0 when the
  // window is gone (or goes before handling it). A sending thread keeps
  // its own messages flowing while it waits.
  LRESULT Send(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) override;
  // Sends from other threads that wait for this window's answer. Any thread.
  int QueuedSendCount() const;

 public:  // user-interface thread
  explicit Wnd(QWidget* widget);
  ~Wnd() override;
  Wnd(const Wnd&) = delete;
  Wnd& operator=(const Wnd&) = delete;

  QWidget* Widget() const { return widget_; }
  // The Wnd that a widget stands for, or null.
  static Wnd* FromWidget(const QObject* object);
  // The nearest Wnd among the widget and its ancestors.
  static Wnd* FromWidgetOrParent(const QObject* object);

  // Sends the message to every descendant window (deep: through all levels,
  // else only direct children), in creation order, parents before children.
  void SendToDescendants(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0,
                         bool deep = true);

  // Window timers: WM_TIMER with the id as wParam every `ms` milliseconds
  // (OnTimer by default). Setting an id again restarts it.
  bool SetTimer(std::uint32_t id, int ms);
  bool KillTimer(std::uint32_t id);

  // The window is destroyed while its widget stays a while (its deletion
  // waits for a nested loop to end): its timers stop, its queued messages
  // are dropped (waiting senders get 0) and later posts and sends fail.
  void CloseMessages();

  // Delivers a message now (what Send does on this thread).
  LRESULT DispatchMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam);

  // Handles a command id through the window's command routing.
  virtual bool OnCommand(std::uint32_t id);

 protected:
  // Message handlers by number; later registrations win.
  void OnMessage(std::uint32_t message, std::function<LRESULT(WPARAM, LPARAM)> handler);
  // Default: the message map; WM_TIMER -> OnTimer, WM_COMMAND -> OnCommand,
  // WM_CLOSE -> close the widget.
  virtual LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam);
  virtual void OnTimer(std::uint32_t id) {}

 private:
  QWidget* widget_;
  std::shared_ptr<WndShared> shared_;
  std::map<std::uint32_t, std::function<LRESULT(WPARAM, LPARAM)>> handlers_;
};

// Where window timers come from: Qt timers in the program; tests install a
// ManualTimerClock and drive it.
class TimerClock {
 public:
  virtual ~TimerClock() = default;
  virtual void Start(Wnd* wnd, std::uint32_t id, int ms) = 0;
  virtual void Stop(Wnd* wnd, std::uint32_t id) = 0;
  virtual void StopAll(Wnd* wnd) = 0;
};

// Installs a clock for the windows' timers (null: the Qt clock); returns the
// previous one. Timers already running stay with the clock they started on.
TimerClock* SetTimerClock(TimerClock* clock);
TimerClock* CurrentTimerClock();

// A clock that only moves when told: Advance delivers every timer that falls
// due, in time order (equal times in starting order).
class ManualTimerClock : public TimerClock {
 public:
  ManualTimerClock();   // installs itself
  ~ManualTimerClock() override;  // restores the previous clock
  void Start(Wnd* wnd, std::uint32_t id, int ms) override;
  void Stop(Wnd* wnd, std::uint32_t id) override;
  void StopAll(Wnd* wnd) override;
  void Advance(int ms);
  std::int64_t Now() const { return now_; }
  bool IsRunning(const Wnd* wnd, std::uint32_t id) const;

 private:
  struct Entry {
    Wnd* wnd;
    std::uint32_t id;
    int interval;
    std::int64_t due;
    std::uint64_t order;
  };
  std::vector<Entry> entries_;
  std::int64_t now_ = 0;
  std::uint64_t nextOrder_ = 0;
  TimerClock* previous_;
};

}  // namespace platform
