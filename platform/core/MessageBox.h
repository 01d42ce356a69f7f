// The message box of the program: one function that model and window code
// call with the program's own texts. The user interface installs a handler
// that shows a QMessageBox on its thread (from any calling thread); tests
// install a handler that records text, icon and buttons and answers.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Buttons (low nibble), icons, default button: the values the program's
// texts were written with.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONERROR = 0x10;        // stop / hand
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;      // exclamation
constexpr unsigned MB_ICONINFORMATION = 0x40;  // asterisk
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_BUTTONMASK = 0xF;
constexpr unsigned MB_ICONMASK = 0xF0;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxRequest {
  std::string text;     // exactly as the program gives it ("\r\n" kept)
  std::string caption;  // empty: the program's title
  unsigned type = MB_OK;
  unsigned buttons() const { return type & MB_BUTTONMASK; }
  unsigned icon() const { return type & MB_ICONMASK; }
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows the message and returns the button pressed (IDOK, IDYES, ...).
// Without an installed handler the text goes to standard error and the
// default button's answer comes back.
int MessageBox(const std::string& text, unsigned type = MB_OK, const std::string& caption = {});
// While one lives on a thread, every message box that thread raises answers
// 0 at once without appearing: work done there for an automation client
// never waits for a user.
class QuietMessageBoxes {
 public:
  QuietMessageBoxes();
  ~QuietMessageBoxes();
  QuietMessageBoxes(const QuietMessageBoxes&) = delete;
  QuietMessageBoxes& operator=(const QuietMessageBoxes&) = delete;
};
// While one lives on a thread, the message boxes that thread raises wait:
// the thread paints a window, lays one out or builds rows, whose half-done
// state the event loop of a box must not see (another paint in that loop
// would draw from it). Each waiting box answers its default button at
// once and is shown when the outermost hold ends: after the event being
// handled, through the poster the user interface installs, or right then
// when there is none.
class HeldMessageBoxes {
 public:
  HeldMessageBoxes();
  ~HeldMessageBoxes();
  HeldMessageBoxes(const HeldMessageBoxes&) = delete;
  HeldMessageBoxes& operator=(const HeldMessageBoxes&) = delete;
};
// While one lives, the holds around it on the thread do not count: an
// event that a wait loop dispatches inside a paint raises its boxes as
// anywhere else, so that a question is asked and its caller goes on with
// the user's answer, not with a default the user never saw. The boxes held
// before it stay held.
class ReleasedMessageBoxes {
 public:
  ReleasedMessageBoxes();
  ~ReleasedMessageBoxes();
  ReleasedMessageBoxes(const ReleasedMessageBoxes&) = delete;
  ReleasedMessageBoxes& operator=(const ReleasedMessageBoxes&) = delete;

 private:
  int holds_;
  std::vector<MessageBoxRequest> held_;
};
// Runs a function once the event in hand has been handled (the user
// interface queues it to its event loop); returns the previous poster.
using HeldMessagePoster = std::function<void(std::function<void()>)>;
HeldMessagePoster SetHeldMessagePoster(HeldMessagePoster poster);
// Installs a handler for the whole process; returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
// The answer of the default button of a request (first button, or the
// second/third with MB_DEFBUTTON2/3).
int DefaultAnswer(unsigned type);

// Test helper: installed for its lifetime; records every request and answers
// with queued answers first, then the default button.
class RecordingMessageBoxes {
 public:
  RecordingMessageBoxes();
  ~RecordingMessageBoxes();
  void QueueAnswer(int answer);
  std::vector<MessageBoxRequest> Shown() const;
  std::vector<std::string> Texts() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<MessageBoxRequest> shown_;
  std::deque<int> answers_;
  MessageBoxHandler previous_;
};

}  // namespace platform
