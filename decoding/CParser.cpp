/*
 * Loads a script with its includes into functions, globals and constants, and runs its functions
 * by name. A parse takes the parser's lock, then the process-wide parse lock, clears the earlier
 * state, scans and parses the source, then binds the resulting functions. Parsing, outermost calls
 * and the deletion of trees go through RunOnScriptStack, which picks a stack with enough room and
 * sets the limit for the depth guard. The per-thread state holds that limit, the call depth and
 * the current parser, which is put back after each parse or call. Problems are collected as
 * bounded text and counters.
 */
#include "decoding/CParser.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

// The sanitizers that follow stack switches: GCC names them with macros,
// clang before 15 only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define SCRIPT_STACK_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define SCRIPT_STACK_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(SCRIPT_STACK_ASAN)
#define SCRIPT_STACK_ASAN 1
#endif
#if __has_feature(thread_sanitizer) && !defined(SCRIPT_STACK_TSAN)
#define SCRIPT_STACK_TSAN 1
#endif
#endif
#if defined(SCRIPT_STACK_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif
#include <sys/stat.h>

// Without a sanitizer that must follow stack switches, x86-64 switches to
// the script stack directly: ucontext's switches save and restore the
// signal mask, two system calls per script call.
#if defined(__x86_64__) && !defined(SCRIPT_STACK_ASAN) && !defined(SCRIPT_STACK_TSAN)
#define SCRIPT_STACK_DIRECT 1
#endif

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "decoding/CPBuiltin.h"
#include "decoding/CPContext.h"
#include "decoding/CParser_p.h"
#include "decoding/ScriptScanner_p.h"

const char kStackDepthError[] = "Maximum stack depth exceeded (check for non-terminating recursion)\n";
const char kOutOfMemoryError[] = "Out of memory: the script was stopped\n";

namespace {

thread_local ScriptThreadState t_ownState;

// Script work needs room for 1000 nested calls and the deepest tree the
// parser accepts; the guard keeps this much in reserve below the limit.
// Threads with less room run script work on a private stack of this size.
constexpr std::size_t kScriptStackSize = 256u << 20;
constexpr std::size_t kStackReserve = 512u << 10;
// Inaccessible low end of the private stack. The limit set for work there is base + 64 KiB + 512
// KiB, so 576 KiB of the 256 MiB stay out of reach of guarded work.
constexpr std::size_t kGuardSize = 64u << 10;

// Lets one parse run at a time in the whole process. It is taken after the parser's own lock_, an
// order to keep, and it is not recursive: code run by a parse must not start another one on the
// same thread.
std::mutex& GlobalParseLock() {
  static std::mutex lock;
  return lock;
}

std::mutex& SharedFolderLock() {
  static std::mutex lock;
  return lock;
}

// To be touched only with SharedFolderLock held; the public accessors copy the string in or out
// under it.
std::string& SharedFolder() {
  static std::string folder;
  return folder;
}

// Name and value alternately.
std::vector<std::pair<std::string, CPValue>>& PredefinedConstants() {
  // Created on first use, so registration also works from static initialisers. No lock guards it:
  // registration has to be over before parsers are made or run on other threads.
  static std::vector<std::pair<std::string, CPValue>> constants;
  return constants;
}

// The lowest address of the calling thread's stack, or null when unknown.
const char* FindStackBottom() {
  pthread_attr_t attr;
  // On failure attr was never initialised, so it must not be destroyed.
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  void* address = nullptr;
  std::size_t size = 0;
  const bool ok = pthread_attr_getstack(&attr, &address, &size) == 0;
  pthread_attr_destroy(&attr);
  return ok ? static_cast<const char*>(address) : nullptr;
}

// The same, found once per thread (finding it may read the process's maps).
const char* StackBottom() {
  // The initialiser runs on the thread's first call; an unknown bottom (null) is remembered as
  // well.
  thread_local const char* bottom = FindStackBottom();
  return bottom;
}

// A private stack of this thread for script work, switched to in place
// (the thread and its thread-local state stay the same). Reserved once per
// thread; pages are committed only as deep work touches them.
struct ScriptStack {
  void* base = nullptr;
  ucontext_t caller{};
  ucontext_t callee{};
  // Borrowed from the caller of RunOnScriptStack, which waits until the work is done.
  const std::function<void()>* work = nullptr;
  // Carries an exception over the stack switch, to be thrown again on the caller's stack.
  std::exception_ptr error;
  ~ScriptStack() {
    if (base) ::munmap(base, kScriptStackSize);
  }
};

thread_local std::unique_ptr<ScriptStack> t_scriptStack;

ScriptStack* ThisThreadScriptStack() {
  if (!t_scriptStack) {
    void* base = ::mmap(nullptr, kScriptStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    // Nothing is stored on failure, so the next call tries again.
    if (base == MAP_FAILED) return nullptr;
    ::mprotect(base, kGuardSize, PROT_NONE);  // an overflow faults instead of writing beyond
    t_scriptStack = std::make_unique<ScriptStack>();
    t_scriptStack->base = base;
  }
  return t_scriptStack.get();
}

void RunScriptStackWork();

#ifdef SCRIPT_STACK_DIRECT
// Calls fn with the stack pointer at top (16-byte aligned) and returns on
// the caller's stack. fn follows the calling convention, so it keeps rbx,
// which holds the caller's stack pointer; every register a call may change
// is named as changed. No exception leaves fn (RunScriptStackWork keeps it).
__attribute__((noinline)) void CallOnStack(void* top, void (*fn)()) {
  // Both operands must be in registers: one addressed relative to rsp would be read from the wrong
  // stack after the second instruction. The call pushes its return address on the new stack, so
  // the caller's red zone stays intact.
  asm volatile(
      "movq %%rsp, %%rbx\n\t"
      "movq %[top], %%rsp\n\t"
      "callq *%[fn]\n\t"
      "movq %%rbx, %%rsp\n\t"
      :
      : [top] "r"(top), [fn] "r"(fn)
      : "rbx", "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1",
        "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
        "xmm15", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"
#ifdef __AVX512F__
        , "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27",
        "xmm28", "xmm29", "xmm30", "xmm31", "k1", "k2", "k3", "k4", "k5", "k6", "k7"
#endif
  );
}
#endif

// Entry function of the private stack. It takes no arguments and finds its job through
// t_scriptStack. Exceptions are kept in the stack record because unwinding cannot pass the switch
// to the caller's frames.
void RunScriptStackWork() {
  ScriptStack* stack = t_scriptStack.get();
#ifdef SCRIPT_STACK_ASAN
  const void* callerBottom = nullptr;
  std::size_t callerSize = 0;
  // Completes the switch for AddressSanitizer and gets the bounds of the caller's stack, which are
  // needed to announce the way back.
  __sanitizer_finish_switch_fiber(nullptr, &callerBottom, &callerSize);
#endif
  try {
    (*stack->work)();
  } catch (...) {
    stack->error = std::current_exception();
  }
#ifdef SCRIPT_STACK_ASAN
  // The null first argument tells AddressSanitizer that this fiber ends here, so its fake stack
  // can be released.
  __sanitizer_start_switch_fiber(nullptr, callerBottom, callerSize);
#endif
  // Returning resumes the caller's context (uc_link).
}

// Accepts regular files only, since a directory can also be opened for reading; st stays filled
// for the caller's record.
bool StatFile(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NormaliseSeparators(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

}  // namespace

ScriptThreadState& ScriptThread() { return t_ownState; }

// Runs work to its end before returning, in one of three ways: in place when already inside script
// work or when this stack has room, on the thread's private stack, or in place with whatever room
// there is. Exceptions of the work reach the caller in each case.
void RunOnScriptStack(const std::function<void()>& work) {
  ScriptThreadState& state = ScriptThread();
  if (state.stackLimit) {  // already on a script stack
    work();
    return;
  }
  char probe;
  const char* bottom = StackBottom();
  // Clears the limit on return and on exception. It is declared after the nested case above, so
  // that a nested call leaves the outer limit in force.
  struct ClearLimit {
    ScriptThreadState& state;
    ~ClearLimit() { state.stackLimit = nullptr; }
  } clear{state};
  // The address of probe stands for the current stack pointer. With 300 MiB left below it the work
  // runs here; on a common 8 MiB stack it moves to the private one.
  if (bottom && static_cast<std::size_t>(&probe - bottom) >= kScriptStackSize) {
    state.stackLimit = bottom + kStackReserve;
    work();
    return;
  }
  ScriptStack* stack = ThisThreadScriptStack();
#ifdef SCRIPT_STACK_DIRECT
  if (stack) {
    stack->work = &work;
    stack->error = nullptr;
    state.stackLimit = static_cast<const char*>(stack->base) + kGuardSize + kStackReserve;
    // The stack grows down, so it starts at the end of the mapping. That address is 16-byte
    // aligned, as the mapping is page aligned and its size a multiple of 16.
    CallOnStack(static_cast<char*>(stack->base) + kScriptStackSize, &RunScriptStackWork);
    // The exchange empties the record, so the exception object does not live on until the next
    // call.
    if (stack->error) std::rethrow_exception(std::exchange(stack->error, nullptr));
    return;
  }
#endif
  // makecontext needs a context filled by getcontext first. This way serves the builds without the
  // direct switch.
  if (stack && ::getcontext(&stack->callee) == 0) {
    stack->callee.uc_stack.ss_sp = stack->base;
    stack->callee.uc_stack.ss_size = kScriptStackSize;
    stack->callee.uc_link = &stack->caller;
    ::makecontext(&stack->callee, &RunScriptStackWork, 0);
    stack->work = &work;
    stack->error = nullptr;
    state.stackLimit = static_cast<const char*>(stack->base) + kGuardSize + kStackReserve;
#ifdef SCRIPT_STACK_ASAN
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, stack->base, kScriptStackSize);
#endif
    // Returns 0 once the work has ended and uc_link has resumed this context; on failure nothing
    // ran and the code below takes over.
    const bool switched = ::swapcontext(&stack->caller, &stack->callee) == 0;
#ifdef SCRIPT_STACK_ASAN
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
    if (switched) {
      if (stack->error) std::rethrow_exception(std::exchange(stack->error, nullptr));
      return;
    }
  }
  // No private stack: run here, guarded by what this stack has.
  state.stackLimit = bottom ? bottom + kStackReserve : nullptr;
  work();
}

void ReportScriptSizeLimit() {
  // The figures in the text repeat kMaxScriptSize (16777215 + 1) and kMaxListBytes (16 * 16777216
  // = 268435456); a change of either constant has to be made here too.
  if (CParser* parser = CParser::GetCurrentParser())
    parser->AddRunError(
        "Maximum size exceeded (a string, list or byte array holds at most 16777216 elements, a list at most "
        "268435456 bytes)\n");
}

// ---------------------------------------------------------------------------

CParser::CParser() : CPNode(Untracked{}) {
  parseTime_ = std::time(nullptr);
  AddPredefinedConstants();
}

// The delegated constructor has completed the object by then, so the destructor runs even if
// ParseFile throws.
CParser::CParser(const std::string& path) : CParser() { ParseFile(path); }

CParser::~CParser() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Deleting a tree recurses as deep as the tree nests.
  RunOnScriptStack([this] {
    for (auto& [name, function] : functions_) delete function;
  });
  while (CloseSourceFile()) {
  }
}

CParser* CParser::GetCurrentParser() { return ScriptThread().currentParser; }

CPContext* CParser::GetCurrentInputContext() {
  CParser* parser = GetCurrentParser();
  return parser ? parser->input_ : nullptr;
}

CPContext* CParser::GetCurrentOutputContext() {
  CParser* parser = GetCurrentParser();
  return parser ? parser->output_ : nullptr;
}

void CParser::RegisterScriptConstant(const std::string& name, const CPValue& value) {
  // Reaches parsers that are constructed or parse after this; the others keep their constants
  // until their next parse.
  PredefinedConstants().emplace_back(name, value);
}

void CParser::SetSharedScriptFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(SharedFolderLock());
  SharedFolder() = folder;
}

std::string CParser::GetSharedScriptFolder() {
  std::lock_guard<std::mutex> lock(SharedFolderLock());
  return SharedFolder();
}

void CParser::AddPredefinedConstants() {
  // SetConstant overwrites, so of two registrations under one name the later wins.
  for (const auto& [name, value] : PredefinedConstants()) SetConstant(name, value);
}

// Brings the parser back to its empty state, limits included. It deletes whole trees, so it has to
// run on the script stack, as it does when called from ParseLocked.
void CParser::ResetInterpreter() {
  input_ = output_ = nullptr;
  messageCount_ = errorCount_ = 0;
  halt_.store(0);
  loopLimit_ = 40000;
  callDepthLimit_ = 1000;
  errorText_.clear();
  messageText_.clear();
  for (auto& [name, function] : functions_) delete function;
  functions_.clear();
  globals_.clear();
  constants_.clear();
  sources_.clear();
  while (CloseSourceFile()) {
  }
  filesOpened_ = 0;
}

void CParser::ParseFile(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::lock_guard<std::mutex> parseLock(GlobalParseLock());
  RunOnScriptStack([&] { ParseLocked(path, nullptr); });
}

void CParser::ParseText(const std::string& path, const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::lock_guard<std::mutex> parseLock(GlobalParseLock());
  RunOnScriptStack([&] { ParseLocked(path, &text); });
}

// Needs both locks and the script stack. A null text means that the source is read from the file
// at path.
void CParser::ParseLocked(const std::string& path, const std::string* text) {
  ScriptThreadState& ts = ScriptThread();
  CParser* previous = ts.currentParser;
  ResetInterpreter();
  AddPredefinedConstants();
  filePath_ = path;
  if (text != nullptr ? !OpenSourceText(path, *text) : !OpenSourceFile(path)) {
    AddParseError("Unable to open input file: " + path + "\n", -1);
    // Run errors are later added to the same counter and text; these copies keep what the parse
    // alone reported.
    parseErrorCount_ = errorCount_;
    parseErrorText_ = errorText_;
    return;
  }
  ts.currentParser = this;
  ScanRestart(open_.back().file, this);
  // Starts as a failure, so that a parse left by an exception counts as one.
  int result = 1;
  try {
    // The initialisers of globals and constants run script code.
    const ScriptMemoryBudget budget(0);
    result = ParseScript();
  } catch (const std::exception&) {
    AddParseError(kOutOfMemoryError, -1);
  }
  // Makes sure that a failed parse never ends with an error count of zero.
  if (result != 0 && errorCount_ == 0) AddParseError("An unknown error occurred", -1);
  // The scanner reads from the open files, so it is shut down before they are closed.
  ScanCleanup();
  while (CloseSourceFile()) {
  }
  parseTime_ = std::time(nullptr);
  DeleteParentlessNodes();
  Bind();
  ts.currentParser = previous;
  parseErrorCount_ = errorCount_;
  parseErrorText_ = errorText_;
}

CPNode* CParser::Bind() {
  ScriptThreadState& ts = ScriptThread();
  CParser* previous = ts.currentParser;
  ts.currentParser = this;
  for (auto& [name, function] : functions_) {
    // Bind may return another node than the one it was called on, so the map entry is replaced and
    // the parent set again. The cast relies on a function binding to a function.
    CPNode* bound = function->Bind();
    bound->SetParent(this);
    function = static_cast<CPFunction*>(bound);
  }
  ts.currentParser = previous;
  return this;
}

void CParser::Dump(int depth) const {
  DumpLine(depth, "File \"" + filePath_ + "\":\n");
  for (const auto& [name, function] : functions_) function->Dump(depth + 1);
}

CPValue CParser::Evaluate() {
  CPValue result;
  // A script without this function yields NULL and a message.
  CallFunction(result, "ProcessData", CPValue());
  return result;
}

// The outermost call on a thread sets up the stack and the memory budget; nested calls run inside
// them. Running out of memory in a nested call therefore unwinds to the handler of the outermost
// one.
void CParser::CallFunction(CPValue& result, const std::string& name, const CPValue& arguments, bool keepHalt) {
  ScriptThreadState& ts = ScriptThread();
  const bool outermost = ts.callDepth == 0;
  // A nested call must not wipe out a halt request meant for the work around it; keepHalt lets a
  // request made before the call stand too.
  if (outermost && !keepHalt) halt_.store(0);
  CPFunction* function = FindFunction(name);
  CParser* previous = ts.currentParser;
  ts.currentParser = this;
  if (function) {
    if (outermost) {
      RunOnScriptStack([&] {
        try {
          // The globals and constants exist before the budget begins, so their memory is passed in
          // as already taken.
          const ScriptMemoryBudget budget(HeldMemory());
          result = function->Call(arguments);
        } catch (const std::exception&) {
          // Memory ran out: the script stops, the program goes on.
          result = CPValue();
          AddRunError(kOutOfMemoryError);
        }
      });
    } else {
      result = function->Call(arguments);
    }
  } else {
    // Counts as a message, not as an error: errorCount_ stays as it is.
    AddMessage("Call to undefined function: '" + name + "'\n");
    result = CPValue();
  }
  // A nested call left by an exception skips this line; the outermost call catches inside its
  // lambda and still restores its own previous parser.
  ts.currentParser = previous;
  // Only the outermost call reports the halt and clears it, so each nested level still sees the
  // request.
  if (ts.callDepth == 0 && halt_.load()) {
    AddMessage("Evaluation terminated by halt request.");
    halt_.store(0);
  }
}

CPFunction* CParser::FindFunction(const std::string& name) const {
  // The script's own functions come first, so a script can replace a built-in by defining one of
  // the same name.
  auto it = functions_.find(name);
  if (it != functions_.end()) return it->second;
  return CPBuiltin::Find(name);
}

// Takes ownership in either case: a duplicate is deleted at once, so the caller must not use the
// pointer afterwards unless it looks the function up.
void CParser::AddFunction(CPFunction* function) {
  if (functions_.count(function->Name())) {
    AddParseError("Multiply defined function '" + function->Name() + "', using 1st definition.", -1);
    delete function;
    return;
  }
  function->SetParent(this);
  functions_.emplace(function->Name(), function);
}

// Leaves value untouched when the name is unknown.
bool CParser::GetGlobal(const std::string& name, CPValue& value) const {
  auto it = globals_.find(name);
  if (it == globals_.end()) return false;
  value = it->second;
  return true;
}

bool CParser::GetConstant(const std::string& name, CPValue& value) const {
  auto it = constants_.find(name);
  if (it == constants_.end()) return false;
  value = it->second;
  return true;
}

CPValue CParser::GetVariable(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  CPValue value;
  // A global hides a constant of the same name; an unknown name gives NULL.
  if (GetGlobal(name, value) || GetConstant(name, value)) return value;
  return {};
}

// Sums the counts as last taken. A list shared by two globals counts twice: with 100 integers it
// adds 2 * 100 * 64 = 12800 bytes, so sharing makes the sum too high rather than too low.
std::size_t CParser::HeldMemory() const {
  std::size_t held = 0;
  for (const auto& [name, value] : globals_) held += value.CountedMemory();
  for (const auto& [name, value] : constants_) held += value.CountedMemory();
  return held;
}

void CParser::SetGlobal(const std::string& name, const CPValue& value) { globals_[name] = value; }
void CParser::SetConstant(const std::string& name, const CPValue& value) { constants_[name] = value; }

// Gives the stored value itself for change in place, not a copy. The pointer ends with the entry,
// at the latest when ResetInterpreter clears the globals.
CPValue* CParser::FindGlobalSlot(const std::string& name) {
  auto it = globals_.find(name);
  return it == globals_.end() ? nullptr : &it->second;
}

void CParser::AppendBounded(std::string& text, const std::string& piece) {
  // Also keeps the unsigned subtraction below from wrapping. With 10 bytes left, a piece of 25
  // adds its first 10; the callers go on counting entries after the text is full.
  if (text.size() >= kMaxTextLength) return;
  text.append(piece, 0, kMaxTextLength - text.size());
}

void CParser::AddParseError(const std::string& text, int line) {
  std::string entry = "\n";
  if (!open_.empty()) entry += "Error in file '" + open_.back().path + "' ";
  else entry += "Error ";
  if (line >= 0) entry += "at line " + std::to_string(line);
  entry += " : " + text;
  AppendBounded(errorText_, entry);
  ++errorCount_;
}

void CParser::AddRunError(const std::string& text) {
  AppendBounded(errorText_, text);
  ++errorCount_;
}

void CParser::AddMessage(const std::string& text) {
  AppendBounded(messageText_, text);
  ++messageCount_;
}

bool CParser::OpenSourceFile(const std::string& path) {
  struct stat st;
  if (!StatFile(path, st)) return false;
  // Counts the files opened since the last reset, not those open now, so a file that includes
  // itself comes to an end here.
  if (filesOpened_ >= kMaxIncludedFiles) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  ++filesOpened_;
  char* resolved = ::realpath(path.c_str(), nullptr);
  // Falls back to the path as given when it cannot be resolved.
  std::string full = resolved ? resolved : path;
  std::free(resolved);
  const auto slash = full.find_last_of('/');
  // Keeps the trailing slash, so include names can simply be appended: "/a/b/c" gives "/a/b/".
  std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
  open_.push_back({file, full, folder});
  // The record outlives the open file; IsOutOfDate compares the file with it later.
  SourceFile record;
  record.path = full;
  record.modified = st.st_mtim.tv_sec;
  record.modifiedNs = st.st_mtim.tv_nsec;
  record.size = st.st_size;
  sources_.push_back(record);
  return true;
}

// The text is read through a stream over its bytes, as a file would be.
bool CParser::OpenSourceText(const std::string& path, const std::string& text) {
  static char none = 0;
  // The stream reads the caller's bytes in place, so text must live until the file is closed. The
  // const_cast is sound because the mode only reads. Empty text gets a one-byte buffer, as a zero
  // size may be refused.
  std::FILE* file = text.empty() ? ::fmemopen(&none, 1, "rb") : ::fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (!file) return false;
  if (text.empty()) std::fseek(file, 0, SEEK_END);  // an empty script: at its end at once
  ++filesOpened_;
  const auto slash = path.find_last_of('/');
  open_.push_back({file, path, slash == std::string::npos ? std::string() : path.substr(0, slash + 1)});
  SourceFile record;
  record.path = path;
  record.size = static_cast<long long>(text.size());
  sources_.push_back(record);
  return true;
}

// Closes the innermost source, and reading goes back to the one that included it. The result lets
// callers loop until none is left.
bool CParser::CloseSourceFile() {
  if (open_.empty()) return false;
  std::fclose(open_.back().file);
  open_.pop_back();
  return true;
}

std::FILE* CParser::GetCurrentSourceFile() const { return open_.empty() ? nullptr : open_.back().file; }

bool CParser::FindIncludeFile(const std::string& rawName) {
  // Names are resolved against the including file's folder (the process's
  // current directory is never changed), then the include folder, then the
  // shared script folder; a backslash reads as a folder separator.
  const std::string name = NormaliseSeparators(rawName);
  // An absolute name is tried as it stands, without the search below.
  if (!name.empty() && name.front() == '/') return OpenSourceFile(name);
  const std::string here = open_.empty() ? std::string() : open_.back().folder;
  // The first candidate that opens wins. From a file in "/s/", the name "sub\x" is tried as
  // "/s/sub/x".
  if (OpenSourceFile(here + name)) return true;
  const std::string includeFolder = NormaliseSeparators(GetIncludeFolder());
  // The folder is put in front of the name as it is, so it has to end in a separator; the same
  // goes for the shared folder.
  if (!includeFolder.empty() && OpenSourceFile(includeFolder + name)) return true;
  const std::string shared = NormaliseSeparators(GetSharedScriptFolder());
  return !shared.empty() && OpenSourceFile(shared + name);
}

bool CParser::IsOutOfDate() const {
  // A parser at work on this thread never reports itself out of date, whatever happened to its
  // files.
  if (ScriptThread().currentParser == this) return false;
  for (const SourceFile& source : sources_) {
    struct stat st;
    // A source that is gone counts as changed, and so does text parsed under a path where no file
    // exists.
    if (::stat(source.path.c_str(), &st) != 0) return true;
    // Tests for a different time, not a later one, so putting back an older file is noticed too.
    if (st.st_mtim.tv_sec != source.modified || st.st_mtim.tv_nsec != source.modifiedNs) return true;
  }
  // With no source on record, as before the first parse or after a failed opening, the parser
  // counts as out of date.
  return sources_.empty();
}
