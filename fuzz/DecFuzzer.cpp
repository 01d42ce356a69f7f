// Fuzz target: a ".dec" decoding script, parsed in memory (its set and
// const initialisers run) and its "ProcessData" called on a few data
// bytes, as "tracetool script call" does. A watch thread, started once,
// halts the interpreter when a run takes longer than a tenth of a second,
// so that a script that loops for ever ends the run.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoding/CParser.h"
#include "fuzz/FuzzSupport.h"
#include "tools/tracetool/ScriptCommands.h"

namespace {

// Sets the halt flag of the armed interpreter once its time is up, and
// again until it is disarmed (a call clears the flag as it starts).
class Watch {
 public:
  Watch() : thread_([this] { Run(); }) { thread_.detach(); }

  void Arm(CParser& parser, std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    parser_ = &parser;
    deadline_ = std::chrono::steady_clock::now() + limit;
    wake_.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    parser_ = nullptr;
  }

 private:
  [[noreturn]] void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (parser_ == nullptr) {
        wake_.wait(lock);
      } else if (std::chrono::steady_clock::now() < deadline_) {
        wake_.wait_until(lock, deadline_);
      } else {
        parser_->SetHaltFlag(1);
        wake_.wait_for(lock, std::chrono::milliseconds(5));
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  CParser* parser_ = nullptr;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Watch* watch = new Watch;
  static const std::string path = fuzzsupport::PathOf("fuzz.dec");
  static const std::vector<std::uint8_t> bytes = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00};
  CParser parser;
  watch->Arm(parser, std::chrono::milliseconds(100));
  parser.ParseText(path, std::string(reinterpret_cast<const char*>(data), size));
  CallScriptFunction(parser, "ProcessData", &bytes);
  watch->Disarm();
  return 0;
}
