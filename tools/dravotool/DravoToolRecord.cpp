// dravotool's commands around the older units: sim-init, record and rec.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "device/DravoUSB.h"
#include "device/DriverTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/DravoImageDownload.h"
#include "legacy/DravoTraffic.h"
#include "legacy/DravoRecorder.h"
#include "documents/RecordingOptions.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"
#include "tools/CommandLine.h"
#include "tools/dravotool/DravoTool.h"

namespace {

// Makes simulated units, records from them or from a memory image, sends generator traffic, loads
// firmware or engine images, and reads or writes recording options. A command that drives a
// simulated unit installs it as the driver transport, runs the legacy code against it and puts the
// previous transport back at the end. The transport, the stream resolver and the sleep function
// are set through free functions and outlast the call that sets them, so each is set before the
// work and reset after it. Option files are read in one place, which the sheet commands reach
// through an exported wrapper.
bool Value(const std::vector<std::string>& args, const char* name, std::string& value) {
  // Stops one short of the end, so a name given as the last argument has no value and counts as
  // absent. When a name is repeated, the first one wins.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) {
      value = args[i + 1];
      return true;
    }
  }
  return false;
}

bool Number(const std::string& text, std::uint32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is 10.
  const unsigned long v = std::strtoul(text.c_str(), &end, 0);
  // Text left over after the digits refuses the whole argument, as in "12x". The value is written
  // only on success, so a caller's default survives a refusal.
  if (*end != '\0' || v > 0xFFFFFFFFul) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// Reads one recording-options object from a ".rec" file; the reason when
// it cannot.
std::unique_ptr<legacy::RecordingOptions> ReadRec(const std::string& path, std::string& error) {
  try {
    platform::File file(path, platform::File::modeRead);
    platform::FileArchiveStream stream(&file);
    platform::Archive ar(platform::Archive::load, &stream);
    std::unique_ptr<legacy::RecordingOptions> options(ar.ReadObjectAs<legacy::RecordingOptions>());
    if (!options) {
      error = "no recording options in " + path;
      return nullptr;
    }
    // A stored mode of 1 becomes 2 here, so recording, show, describe and the sheet commands all
    // start from 2 for such a file.
    if (options->timestampMode == 1) options->timestampMode = 2;
    return options;
  } catch (const platform::ArchiveException& e) {
    error = e.TextFor(path);  // a file cut short is named
    return nullptr;
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

std::string Hex(const std::uint8_t* bytes, int n) {
  std::string text;
  char buf[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    text += buf;
  }
  return text;
}

void Show(const legacy::RecordingOptions& o, std::ostream& out) {
  out << "recordingType=" << o.recordingType << "\nbufferSetting=" << o.bufferSetting
      << "\npostTriggerPercent=" << o.postTriggerPercent << "\noptionsName=" << o.optionsName
      << "\ntraceFileName=" << o.traceFileName << "\n";
  char word[16];
  std::snprintf(word, sizeof word, "0x%04X", o.controlWord);
  out << "controlWord=" << word << "\ntimestampMode=" << o.timestampMode << "\nbeepOnTrigger=" << o.beepOnTrigger
      << "\nreserveGenerationMemory=" << o.reserveGenerationMemory << "\ntwoChannelEngine=" << o.twoChannelEngine
      << "\nexternalOutputForm=" << o.externalOutputForm << "\nfilterOut=" << o.filterOut
      << "\ntriggerInActiveLow=" << o.triggerInActiveLow << "\nnoAutoDisplay=" << o.noAutoDisplay << "\n";
  for (int i = 0; i < 24; ++i) {
    const legacy::RecEventBlock* b = o.Event(i);
    // Empty slots are left out, so the printed event numbers are slot indexes and may have gaps.
    if (b == nullptr) continue;
    out << "event" << i << "=action:" << b->action << " target:" << b->target << " enabled:" << b->enabled
        << " mask:" << Hex(b->mask, 8) << " value:" << Hex(b->value, 8) << "\n";
  }
}

// Turns the recorder's message boxes into "caption: text" lines. It keeps only a reference, so the
// stream must outlive the host.
class ToolHost : public legacy::DravoRecorderHost {
 public:
  explicit ToolHost(std::ostream& err) : err_(err) {}
  void ShowMessage(const std::string& text, const std::string& caption) override {
    err_ << caption << ": " << text << "\n";
  }

 private:
  std::ostream& err_;
};

// The resolver is a plain function that can carry no state, so the path reaches it through this
// global. Record fills it in before it installs the resolver.
std::string g_streamFile;
std::string StreamFile(const std::string&) { return g_streamFile; }

// A simulated unit and a memory image exclude each other. The exit code is 0 only when the
// recorder reports a finished trace, whose path is then printed.
int Record(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string unit, memory, rec;
  Value(args, "--unit", unit);
  Value(args, "--memory", memory);
  Value(args, "--options", rec);
  if (!unit.empty() && !memory.empty()) return DravoUsage(err);
  legacy::RecordingOptions options;
  if (!rec.empty()) {
    std::string error;
    auto read = ReadRec(rec, error);
    if (!read) {
      err << error << "\n";
      return 1;
    }
    options = *read;
  }
  std::unique_ptr<SimulatedDravoUnit> simulated;
  DriverTransport* previous = nullptr;
  // A null previous transport cannot tell "nothing installed" from "there was none before", so a
  // flag of its own decides whether to restore.
  bool installed = false;
  if (!unit.empty()) {
    if (!SimulatedDravoUnit::IsDravoFolder(unit)) {
      err << "no simulated unit in " << unit << "\n";
      return 1;
    }
    simulated = std::make_unique<SimulatedDravoUnit>(unit);
    previous = SetDriverTransport(simulated.get());
    installed = true;
  }
  if (!memory.empty()) {
    // The memory image is read as the unit's recording: a folder or a file
    // that is not there is no recording.
    if (const std::string refusal = tools::InputFileRefusal(memory); !refusal.empty()) {
      err << refusal << "\n";
      return 1;
    }
    // Set after the options file is read, so --memory overrides whatever source the file names.
    options.fromFile = 1;
    g_streamFile = memory;
    dravo_usb::SetStreamFileResolver(StreamFile);
  }
  // The source has to be settled before the simulation and the device are reset and recording
  // starts.
  dravo_usb::SetFromFile(options.fromFile != 0);
  dravo_usb::ResetSimulation();
  ToolHost host(err);
  legacy::DravoRecorder recorder(options, host);
  dravo_usb::ResetDevice(0, true);
  int result = 1;
  if (recorder.StartRecording(false) == 0) {
    // No event loop runs here, so the recorder's timer is called by hand until its state is -1.
    // The limit of ten million calls ends a recording that never gets there; TraceFinished then
    // decides the result.
    for (long tick = 0; tick < 10000000 && recorder.State() != -1; ++tick) recorder.OnTimer();
    if (recorder.TraceFinished()) {
      out << recorder.TracePath() << "\n";
      result = 0;
    }
  }
  dravo_usb::SetFromFile(false);
  dravo_usb::ResetSimulation();
  dravo_usb::SetStreamFileResolver(nullptr);
  // The simulated unit is destroyed on return, so the transport must not point at it any longer.
  if (installed) SetDriverTransport(previous);
  return result;
}

int SimInit(const std::vector<std::string>& args, std::ostream& err) {
  if (args.size() < 2) return DravoUsage(err);
  SimulatedDravoUnit::Settings s;
  std::string memory, text;
  Value(args, "--memory", memory);
  std::uint32_t v = 0;
  // Pairs each option with its 16-bit field so that one loop can parse and check them: 0xFFFF is
  // taken, 0x10000 gives the usage text. An option not given leaves the default of Settings in
  // place.
  const struct {
    const char* name;
    std::uint16_t* field;
  } words[] = {{"--serial", &s.serial}, {"--firmware", &s.firmware}, {"--rom", &s.rom}, {"--engine", &s.engine},
               {"--status", &s.status}};
  for (const auto& w : words) {
    if (!Value(args, w.name, text)) continue;
    if (!Number(text, v) || v > 0xFFFF) return DravoUsage(err);
    *w.field = static_cast<std::uint16_t>(v);
  }
  // Checked before the unit's folder is made: a refused image leaves none.
  if (const std::string refusal = memory.empty() ? std::string() : tools::InputFileRefusal(memory); !refusal.empty()) {
    err << refusal << "\n";
    return 1;
  }
  std::string error;
  if (!SimulatedDravoUnit::Create(args[1], s, memory, &error)) {
    err << error << "\n";
    return 1;
  }
  return 0;
}

int RecCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 3) return DravoUsage(err);
  const std::string& what = args[1];
  if (what == "defaults") {
    std::string output;
    if (!Value(args, "-o", output)) return DravoUsage(err);
    try {
      platform::FileReplacement file(output);
      platform::FileArchiveStream stream(&file.file());
      platform::Archive ar(platform::Archive::store, &stream);
      legacy::RecordingOptions options;
      ar.WriteObject(&options);
      // The archive is closed before the commit, so that the object is completely written when the
      // file is put in place. An exception on the way skips the commit.
      ar.Close();
      file.Commit();
    } catch (const std::exception& e) {
      err << e.what() << "\n";
      return 1;
    }
    return 0;
  }
  if (what != "show" && what != "describe") return DravoUsage(err);
  std::string error;
  auto options = ReadRec(args[2], error);
  if (!options) {
    err << error << "\n";
    return 1;
  }
  if (what == "show") {
    Show(*options, out);
  } else {
    std::string text;
    options->DescribeOptions(text);
    out << text;
  }
  return 0;
}

void NoSleep(int) {}

class TrafficHost : public legacy::DravoTrafficHost {
 public:
  explicit TrafficHost(std::ostream& err) : err_(err) {}
  void ShowMessage(const std::string& text, const std::string& caption) override {
    err_ << caption << ": " << text << "\n";
  }
  // No window to open on a command line: the message says what to set.
  void ShowPowerDialog() override {}

 private:
  std::ostream& err_;
};

int Generate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string unit;
  Value(args, "--unit", unit);
  std::string file;
  // The trace is the argument that is neither an option nor the value of --unit: "generate a.utg
  // --unit dir --repeat" leaves "a.utg". If several remain, the last one is used.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--unit") ++i;
    else if (args[i] != "--repeat") file = args[i];
  }
  if (unit.empty() || file.empty()) return DravoUsage(err);
  if (!SimulatedDravoUnit::IsDravoFolder(unit)) {
    err << "no simulated unit in " << unit << "\n";
    return 1;
  }
  // Opened before the transport is exchanged, so a trace that cannot be read returns with nothing
  // to put back.
  const std::unique_ptr<legacy::CScrutanelDoc> opened = OpenDravoTrace(file, err);
  if (!opened) return 1;
  legacy::CScrutanelDoc& doc = *opened;
  SimulatedDravoUnit simulated(unit);
  DriverTransport* previous = SetDriverTransport(&simulated);
  legacy::RecordingOptions options;
  options.reserveGenerationMemory = 1;
  TrafficHost host(err);
  legacy::DravoTraffic traffic(options, host);
  traffic.SetRepeatMode(std::find(args.begin(), args.end(), "--repeat") != args.end());
  legacy::DocumentWordSource words(doc);
  const int result = traffic.StartStopTraffic(&words, doc.generatorText, false, false);
  SetDriverTransport(previous);
  out << "result=" << result << "\n";
  // StartStopTraffic reports success as 1, which is turned round into exit code 0; the raw number
  // is printed above.
  return result == 1 ? 0 : 1;
}

int Flash(const std::vector<std::string>& args, std::ostream& err) {
  std::string unit, firmware, engine;
  Value(args, "--unit", unit);
  const bool isFirmware = Value(args, "--firmware", firmware);
  const bool isEngine = Value(args, "--engine", engine);
  // Equal flags mean that both images were named or neither was; exactly one is needed.
  if (unit.empty() || isFirmware == isEngine) return DravoUsage(err);
  if (!SimulatedDravoUnit::IsDravoFolder(unit)) {
    err << "no simulated unit in " << unit << "\n";
    return 1;
  }
  SimulatedDravoUnit simulated(unit);
  DriverTransport* previous = SetDriverTransport(&simulated);
  // The simulated unit needs no time to take its new image.
  SetDeviceSleepFunction(NoSleep);
  legacy::ImageDownloadUi ui;
  std::string status;
  // Each status text replaces the one before, so only the last is left to explain a failure.
  ui.status = [&status](const std::string& text) { status = text; };
  ui.message = [&err](const std::string& text, const std::string& caption) { err << caption << ": " << text << "\n"; };
  const std::string& path = isFirmware ? firmware : engine;
  const int r = legacy::DownloadImage(path, isFirmware, isFirmware ? "Updating device firmware..." : "Updating Kestralon...", ui);
  // Only a new engine image is followed by a reinitialization, and only when its download
  // succeeded.
  if (r == 0 && !isFirmware) legacy::ReinitializeUnit(ui);
  SetDeviceSleepFunction(nullptr);
  SetDriverTransport(previous);
  // Result 1 is reported as a file that could not be opened, with the more exact refusal when
  // there is one. Other failures show the last status text.
  if (const std::string refusal = tools::InputFileRefusal(path); r == 1 && !refusal.empty()) err << refusal << "\n";
  else if (r == 1) err << "cannot open " << path << "\n";
  else if (r != 0) err << status << "\n";
  return r == 0 ? 0 : 1;
}

}  // namespace

std::unique_ptr<legacy::RecordingOptions> ReadDravoRecOptions(const std::string& path, std::string& error) {
  return ReadRec(path, error);
}

void ShowDravoRecOptions(const legacy::RecordingOptions& options, std::ostream& out) { Show(options, out); }

// Returns -1 for a command that is not handled here, so that the caller can try another
// dispatcher.
int RunDravoRecordCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return -1;
  if (args[0] == "sim-init") return SimInit(args, err);
  if (args[0] == "record") return Record(args, out, err);
  if (args[0] == "rec") return RecCommand(args, out, err);
  if (args[0] == "flash") return Flash(args, err);
  if (args[0] == "generate") return Generate(args, out, err);
  return -1;
}
