// The commands of the developer tool (synth, header, info, records), callable
// from tests with their own output streams. Output is plain, stable text;
// errors go to the error stream in the program's own words. Results: 0 done,
// 1 the input was refused, 2 wrong usage.
#pragma once

#include <cstdint>
#include <ostream>
#include "platform/core/MessageBox.h"
#include <string>
#include <vector>

class CTraceFile;
namespace tracesynth {
class SynthTrace;
}

// Texts are printed with their control characters escaped.
std::string Escape(const std::string& text);

// The commands the model libraries run (no drawing, no view rows); for any
// other command kNotACoreCommand, with nothing written. The tool's light
// program runs these itself and hands every other command to the program
// that loads the user-interface libraries.
constexpr int kNotACoreCommand = -1;
int RunTraceToolCore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// These and the graph commands (graphs, rtstats, graph-save, info --html).
int RunTraceTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
void PrintTraceToolUsage(std::ostream& err);

// While it lives, the program's message boxes print their text on err.
class ErrorStreamMessages {
 public:
  explicit ErrorStreamMessages(std::ostream& err);
  ~ErrorStreamMessages();
  ErrorStreamMessages(const ErrorStreamMessages&) = delete;
  ErrorStreamMessages& operator=(const ErrorStreamMessages&) = delete;

 private:
  platform::MessageBoxHandler previous_;
};

// Writes the trace of synth input text to path through the program's
// writer; false with the reason in *error.
bool WriteSynthTrace(const std::string& text, const std::string& path, int productType, std::string* error);
// The same into a document made for a new file.
bool WriteSynthTrace(const std::string& text, CTraceFile& doc, int productType, std::string* error);
// A trace already built, into a document made for a new file (the header
// takes the trace's product type).
// The recording channel (header byte 542) is the lowest channel of the
// packets; recordingId goes to header field 469.
bool WriteSynthTrace(const tracesynth::SynthTrace& trace, CTraceFile& doc, std::string* error,
                     std::uint32_t recordingId = 0);
// The records command's lines for a trace file.
int PrintTraceRecords(const std::string& path, std::ostream& out, std::ostream& err);
