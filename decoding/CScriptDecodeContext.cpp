#include "decoding/CScriptDecodeContext.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "decoding/CPBuiltin.h"
#include "decoding/CParser.h"
#include "decoding/CParser_p.h"
#include "platform/core/Messages.h"
#include "trace/CJobThread.h"

CScriptDecodeContext::CScriptDecodeContext() { stack_.emplace_back(); }

CScriptDecodeContext::CScriptDecodeContext(int dialogFlag) : CScriptDecodeContext() {
  if (dialogFlag == 1) SetMember("PrepareFldsForDlg", CPValue(1));
}

CScriptDecodeContext::~CScriptDecodeContext() = default;

void CScriptDecodeContext::AddToCurrentList(const CPValue& value) { stack_.front().AddTail(value); }

std::string CScriptDecodeContext::BlockNameOf(const CPValue& header) {
  if (header.GetCount() <= 0 || !header.IsList()) return {};
  CPValue::Walk walk = header.GetHeadPosition();
  const CPValue first = header.GetNext(walk);
  std::string name = first.IsString() ? first.Text() : std::string();
  int index = 1;
  while (walk.valid) {
    const CPValue element = header.GetNext(walk);
    if (index++ < 4) continue;  // elements 1 to 3: value, description, colour
    if (element.IsList() && element.GetCount() >= 1) {
      const CPValue code = element.GetAt(0);
      if (code.IsInt() && code.Int() == ScriptCellOption::kBlockName) name = element.GetAt(1).AsString();
    }
  }
  return name;
}

void CScriptDecodeContext::OpenBlock(const CPValue& header) {
  stack_.push_front(header);
  CPValue content = CPValue::NewList();
  content.AddTail(CPValue(ScriptCellOption::kBlockContent));
  stack_.push_front(content);
  blockNames_.push_front(BlockNameOf(header));
}

bool CScriptDecodeContext::CloseBlock() {
  if (stack_.size() < 2) return false;
  CPValue content = std::move(stack_.front());
  stack_.pop_front();
  CPValue header = std::move(stack_.front());
  stack_.pop_front();
  // A header given with fewer than four elements is filled up with NULLs,
  // so that the content lands among the options and not in the
  // description or colour slot.
  if (!header.IsList()) header = CPValue::NewList();
  while (header.GetCount() < 4) header.AddTail(CPValue());
  header.AddTail(content);
  stack_.front().AddTail(header);
  if (!blockNames_.empty()) blockNames_.pop_front();
  return true;
}

void CScriptDecodeContext::AddEventPair(const std::string& first, const std::string& second) {
  events_.push_back(first);
  events_.push_back(second);
}

void CScriptDecodeContext::Finish() {
  while (stack_.size() > 1) CloseBlock();
  const CPValue list = stack_.front();
  AddCells(list, 0, ScriptBlockState::kTopLevel);
}

CScriptDataContext::CScriptDataContext(const std::uint8_t* data, std::int32_t length, std::int32_t expanded,
                                       int dialogFlag)
    : CScriptDecodeContext(dialogFlag) {
  if (data) {
    const std::int32_t n = std::max<std::int32_t>(length, 0);
    SetMember("Data", CPValue::Bytes(std::vector<std::uint8_t>(data, data + n)));
    SetMember("DataLength", CPValue(n));
    // Points this thread's bit reader at Data, bit 0.
    if (CPFunction* getBits = CPBuiltin::Find("GetNBits")) {
      CPValue arguments = CPValue::NewList();
      arguments.AddTail(GetMember("Data"));
      arguments.AddTail(CPValue(0));
      arguments.AddTail(CPValue(0));
      getBits->Call(arguments);
    }
  }
  if (expanded != 0) SetMember("Expanded", CPValue(expanded));
}

CScriptRequestContext::CScriptRequestContext(const std::uint8_t* data, std::int32_t length,
                                             const std::uint8_t* params, std::int32_t paramLength,
                                             std::int32_t expanded, int dialogFlag)
    : CScriptDataContext(data, length, expanded, dialogFlag) {
  if (params) {
    const std::int32_t n = std::max<std::int32_t>(paramLength, 0);
    SetMember("DecodeParams", CPValue::Bytes(std::vector<std::uint8_t>(params, params + n)));
    SetMember("DecodeParamLen", CPValue(n));
  }
}

// ---------------------------------------------------------------------------
// Running calls: halting by owner, and the time limit of calls on the
// user-interface thread (one watchdog thread, made on first use).

namespace {

struct RunningCall {
  CParser* parser;
  const void* owner;
  bool timed;
  std::chrono::steady_clock::time_point deadline;
  const CJobSlot* job;  // the job the call runs in (its cancel halts the call), or null
};

class ScriptCallWatch {
 public:
  static constexpr int kPollMs = 50;

  ~ScriptCallWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Registers the call; should the list be unable to grow, nothing is
  // registered and the exception goes to the caller.
  void Begin(RunningCall* call) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The watchdog looks every kPollMs; a call is never woken for (that
    // would cost more than most calls take). When the system refuses the
    // thread, the call runs without a time limit and without its job's
    // cancel (both are the watchdog's); a halt by its owner or a cancel
    // made before it began still reaches it, and the next call tries again.
    if ((call->timed || call->job) && !thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
      }
    }
    calls_.push_back(call);
    // A job cancelled before its call was registered stops the call at once.
    if (call->job && call->job->IsCancelled()) call->parser->SetHaltFlag(1);
  }
  void End(RunningCall* call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.erase(std::remove(calls_.begin(), calls_.end(), call), calls_.end());
  }
  void HaltOwner(const void* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (RunningCall* call : calls_)
      if (call->owner == owner) call->parser->SetHaltFlag(1);
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      for (RunningCall* call : calls_)
        if ((call->timed && call->deadline <= now) || (call->job && call->job->IsCancelled()))
          call->parser->SetHaltFlag(1);  // repeated until the call ends
      wake_.wait_for(lock, std::chrono::milliseconds(kPollMs));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<RunningCall*> calls_;
  std::thread thread_;
  bool stop_ = false;
};

ScriptCallWatch& Watch() {
  static ScriptCallWatch watch;
  return watch;
}

// A call's stay with the watchdog and in the interpreter: the watchdog
// forgets the call and the interpreter gets the contexts it had before,
// however the call ends (an exception included), so neither points at a
// call that is over.
class WatchedScriptCallScope {
 public:
  WatchedScriptCallScope(RunningCall& call, bool watched, CPContext* input, CPContext* output)
      : call_(call), watched_(watched), input_(call.parser->GetInputContext()), output_(call.parser->GetOutputContext()) {
    // Registered first: should that throw, nothing is left to undo.
    if (watched_) Watch().Begin(&call_);
    call_.parser->SetInputContext(input);
    call_.parser->SetOutputContext(output);
  }
  ~WatchedScriptCallScope() {
    if (watched_) Watch().End(&call_);
    // A call made from inside another call (the same thread) gets the outer
    // contexts back; the outermost call leaves none behind.
    call_.parser->SetInputContext(input_);
    call_.parser->SetOutputContext(output_);
  }
  WatchedScriptCallScope(const WatchedScriptCallScope&) = delete;
  WatchedScriptCallScope& operator=(const WatchedScriptCallScope&) = delete;

 private:
  RunningCall& call_;
  bool watched_;
  CPContext* input_;
  CPContext* output_;
};

}  // namespace

void CallScriptFunction(CParser& parser, CPValue& result, CPContext* input, CPContext* output,
                        const std::string& name, const CPValue& arguments, const void* owner) {
  std::lock_guard<std::recursive_mutex> lock(parser.GetLock());
  parser.ClearRunErrors();
  const bool timed = platform::IsUiThread();
  // A call made by a job (on a job thread with a running slot) stops when
  // the job is cancelled.
  CJobThread* jobThread = timed ? nullptr : CJobThread::Current();
  const CJobSlot* job = jobThread ? jobThread->FindRunningSlot() : nullptr;
  const bool watched = timed || owner != nullptr || job != nullptr;
  RunningCall call{&parser, owner, timed,
                   std::chrono::steady_clock::now() + std::chrono::milliseconds(kUiScriptTimeLimitMs), job};
  // The halt flag is cleared before the call can be found by a halt: a halt
  // that lands after registration must stop this call, not be cleared by it.
  // A call made from inside a running call keeps a halt meant for the outer.
  if (ScriptThread().callDepth == 0) parser.SetHaltFlag(0);
  WatchedScriptCallScope scope(call, watched, input, output);
  parser.CallFunction(result, name, arguments, true);
}

void HaltScriptsOf(const void* owner) {
  if (owner) Watch().HaltOwner(owner);
}
