/*
 * Decides what becomes of a message box. A quiet scope on the thread answers 0, a hold stores the
 * request and answers its default button, and otherwise the installed handler answers or standard
 * error takes the text. The quiet and hold counts and the held requests belong to the thread, so
 * the scope objects need no lock but must end on the thread that made them. Handler and poster are
 * shared by the process under handlerMutex and are copied out first, so neither runs with the lock
 * held.
 */
#include "platform/core/MessageBox.h"

#include <cstdio>
#include <utility>

#include "platform/core/Folders.h"

namespace platform {

namespace {
std::mutex handlerMutex;
MessageBoxHandler& Handler() {
  static auto* handler = new MessageBoxHandler;  // usable during static destruction
  return *handler;
}

const char* IconName(unsigned icon) {
  switch (icon) {
    case MB_ICONERROR: return "error";
    case MB_ICONQUESTION: return "question";
    case MB_ICONWARNING: return "warning";
    case MB_ICONINFORMATION: return "information";
    default: return "message";
  }
}
}  // namespace

// Bits 0 to 3 pick the row and bits 8 to 11 the column: MB_YESNO | MB_DEFBUTTON2 is 0x104, so row
// 4, column 1, IDNO. A 0 marks a button the box lacks, and the first button answers instead.
int DefaultAnswer(unsigned type) {
  static const int kAnswers[][3] = {
      {IDOK, 0, 0},                    // MB_OK
      {IDOK, IDCANCEL, 0},             // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},    // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},         // MB_YESNOCANCEL
      {IDYES, IDNO, 0},                // MB_YESNO
      {IDRETRY, IDCANCEL, 0},          // MB_RETRYCANCEL
  };
  const unsigned buttons = type & MB_BUTTONMASK;
  if (buttons >= sizeof(kAnswers) / sizeof(kAnswers[0])) return IDOK;
  const unsigned which = (type >> 8) & 0xF;
  if (which < 3 && kAnswers[buttons][which] != 0) return kAnswers[buttons][which];
  return kAnswers[buttons][0];
}

namespace {
thread_local int t_quietBoxes = 0;
thread_local int t_holds = 0;
thread_local std::vector<MessageBoxRequest> t_held;

HeldMessagePoster& Poster() {
  static auto* poster = new HeldMessagePoster;  // usable during static destruction
  return *poster;
}

void ShowAll(const std::vector<MessageBoxRequest>& requests) {
  // The answers are dropped, since each caller already got its default when the box was held.
  for (const MessageBoxRequest& r : requests) MessageBox(r.text, r.type, r.caption);
}
}  // namespace

QuietMessageBoxes::QuietMessageBoxes() { ++t_quietBoxes; }

QuietMessageBoxes::~QuietMessageBoxes() { --t_quietBoxes; }

HeldMessageBoxes::HeldMessageBoxes() { ++t_holds; }

HeldMessageBoxes::~HeldMessageBoxes() {
  if (--t_holds > 0 || t_held.empty()) return;
  // Taken out before anything is shown, so that holds made while a box is up start with an empty
  // list.
  std::vector<MessageBoxRequest> held = std::move(t_held);
  t_held.clear();
  HeldMessagePoster poster;
  {
    std::lock_guard<std::mutex> lock(handlerMutex);
    poster = Poster();
  }
  if (poster) {
    // The function owns the list because the poster may run it after this destructor has returned.
    poster([held = std::move(held)] { ShowAll(held); });
  } else {
    ShowAll(held);
  }
}

// With the count at 0, a hold made inside is an outermost one and shows its own boxes when it
// ends.
ReleasedMessageBoxes::ReleasedMessageBoxes() : holds_(t_holds), held_(std::move(t_held)) {
  t_holds = 0;
  t_held.clear();
}

ReleasedMessageBoxes::~ReleasedMessageBoxes() {
  // Holds made inside have shown theirs when they ended.
  for (MessageBoxRequest& r : t_held) held_.push_back(std::move(r));
  // Boxes held earlier stay in front, so the order in which they were raised is kept.
  t_held = std::move(held_);
  t_holds = holds_;
}

HeldMessagePoster SetHeldMessagePoster(HeldMessagePoster poster) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  return std::exchange(Poster(), std::move(poster));
}

int MessageBox(const std::string& text, unsigned type, const std::string& caption) {
  // Tested before the holds, so a quiet box is dropped and never shown later.
  if (t_quietBoxes > 0) return 0;
  MessageBoxRequest request{text, caption, type};
  if (t_holds > 0) {
    t_held.push_back(std::move(request));
    return DefaultAnswer(type);
  }
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex);
    handler = Handler();
  }
  if (handler) return handler(request);
  const std::string title = caption.empty() ? ProgramName() : caption;
  std::fprintf(stderr, "%s (%s): %s\n", title.c_str(), IconName(request.icon()), text.c_str());
  return DefaultAnswer(type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  return std::exchange(Handler(), std::move(handler));
}

RecordingMessageBoxes::RecordingMessageBoxes() {
  // The handler keeps a pointer to this object and may run on any thread, hence mutex_.
  previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.push_back(request);
    if (!answers_.empty()) {
      int answer = answers_.front();
      answers_.pop_front();
      return answer;
    }
    return DefaultAnswer(request.type);
  });
}

// Puts back the handler found at construction, so nested recorders must end in reverse order.
RecordingMessageBoxes::~RecordingMessageBoxes() { SetMessageBoxHandler(std::move(previous_)); }

void RecordingMessageBoxes::QueueAnswer(int answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(answer);
}

std::vector<MessageBoxRequest> RecordingMessageBoxes::Shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

std::vector<std::string> RecordingMessageBoxes::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& r : shown_) texts.push_back(r.text);
  return texts;
}

void RecordingMessageBoxes::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.clear();
  answers_.clear();
}

}  // namespace platform
