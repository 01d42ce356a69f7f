#include "tools/tracetool/ScriptCommands.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "decoding/CPBuiltin.h"
#include "decoding/CPContext.h"
#include "decoding/CParser.h"
#include "tools/tracetool/TraceTool.h"

namespace {

const char kScriptUsage[] =
    "usage: tracetool script check FILE.dec\n"
    "       tracetool script call FILE.dec FUNCTION [--data HEX] [--timeout SECONDS]\n"
    "       tracetool script modules | rows | request ... (script modules on traces)\n";

constexpr double kMaxTimeout = 365.0 * 24 * 3600;

bool ParseHex(const std::string& text, std::vector<std::uint8_t>& bytes) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  if (digits.size() % 2) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return true;
}

// Why a script file cannot be opened for reading, as the system says it.
std::string OpenFailureReason(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  return "it could not be read";
}

// The interpreter's errors; its "Unable to open input file: %s" of the
// script given gets the reason after it.
std::string ErrorTextWithReason(const CParser& parser, const std::string& path) {
  return WithOpenFailureReason(parser.GetErrorText(), path);
}

void PrintResult(const CPValue& result, const CParser& parser, const std::string& path, std::ostream& out) {
  out << "result=" << Escape(result.DumpText()) << "\n";
  out << "errors=" << Escape(ErrorTextWithReason(parser, path)) << "\n";
  out << "messages=" << Escape(parser.GetMessageText()) << "\n";
}

// Sets the interpreter's halt flag when the time is up, unless stopped first.
// The time covers the parse too (its set and const initialisers run script
// code), and the flag is set again until the timer stops: starting the call
// clears it.
class HaltTimer {
 public:
  HaltTimer(CParser& parser, double seconds) {
    thread_ = std::thread([this, &parser, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto stopped = [this] { return stopped_; };
      if (done_.wait_for(lock, std::chrono::duration<double>(seconds), stopped)) return;
      fired_ = true;
      do parser.SetHaltFlag(1);
      while (!done_.wait_for(lock, std::chrono::milliseconds(10), stopped));
    });
  }
  // Whether the time ran out (read once the timer has stopped).
  bool Fired() const { return fired_; }
  ~HaltTimer() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool stopped_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace

std::string WithOpenFailureReason(std::string text, const std::string& path) {
  const std::string unable = "Unable to open input file: " + path;
  const std::size_t at = text.find(unable + "\n");
  if (at != std::string::npos) text.insert(at + unable.size(), " (" + OpenFailureReason(path) + ")");
  return text;
}

bool IsScriptLevelCommand(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "modules" || args[0] == "rows" || args[0] == "request");
}

CPValue CallScriptFunction(CParser& parser, const std::string& name, const std::vector<std::uint8_t>* data) {
  CPContext input, output;
  std::lock_guard<std::recursive_mutex> lock(parser.GetLock());
  parser.SetInputContext(&input);
  parser.SetOutputContext(&output);
  if (data != nullptr) {
    const CPValue bytes(data->data(), data->size());
    input.SetMember("Data", bytes);
    input.SetMember("DataLength", CPValue(static_cast<std::int32_t>(data->size())));
    // Points the bit reader at the data, as the decode contexts do.
    if (CPFunction* getNBits = CPBuiltin::Find("GetNBits")) {
      CPValue arguments = CPValue::NewList();
      arguments.AddTail(bytes);
      arguments.AddTail(CPValue(0));
      arguments.AddTail(CPValue(0));
      getNBits->Call(arguments);
    }
  }
  CPValue result;
  parser.CallFunction(result, name, CPValue());
  parser.SetInputContext(nullptr);
  parser.SetOutputContext(nullptr);
  return result;
}

int RunScriptCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 2 && args[0] == "check") {
    CParser parser;
    parser.ParseFile(args[1]);
    PrintResult(CPValue(), parser, args[1], out);
    return parser.GetErrorCount() == 0 ? 0 : 1;
  }
  if (args.size() < 3 || args[0] != "call") {
    err << kScriptUsage;
    return 2;
  }
  std::vector<std::uint8_t> data;
  bool hasData = false;
  double timeout = 0;
  std::size_t timeoutArg = 0;
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--data" && i + 1 < args.size()) {
      if (!ParseHex(args[++i], data)) {
        err << "Invalid hexadecimal data: " << args[i] << "\n";
        return 2;
      }
      hasData = true;
    } else if (args[i] == "--timeout" && i + 1 < args.size()) {
      char* end = nullptr;
      timeoutArg = ++i;
      timeout = std::strtod(args[i].c_str(), &end);
      // Beyond a year the wait would overflow the clock: no such limit
      // is meant.
      if (!end || *end || !std::isfinite(timeout) || timeout <= 0 || timeout > kMaxTimeout) {
        err << kScriptUsage;
        return 2;
      }
    } else {
      err << kScriptUsage;
      return 2;
    }
  }
  CParser parser;
  std::unique_ptr<HaltTimer> timer;
  if (timeout > 0) timer = std::make_unique<HaltTimer>(parser, timeout);
  parser.ParseFile(args[1]);
  const CPValue result = CallScriptFunction(parser, args[2], hasData ? &data : nullptr);
  bool timedOut = false;
  if (timer) {
    timer->Stop();
    timedOut = timer->Fired();
  }
  PrintResult(result, parser, args[1], out);
  // A script stopped by the time-out gave no result of its own.
  if (timedOut) {
    err << "Time-out: the script was stopped (--timeout " << args[timeoutArg] << ")\n";
    return 1;
  }
  return parser.GetErrorCount() == 0 ? 0 : 1;
}
