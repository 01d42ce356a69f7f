// unittool: makes simulated analyzer units, finds the unit the program would
// find and writes flash images into it, without the program's windows.
//   unittool sim-init DIR [--product|--serial|--firmware|--engine|--slot-a|--slot-b N]
//                         [--memory FILE] [--trigger-at N] [--speed high|full|low]
//   unittool discover [--unit DIR]
//   unittool flash [--unit DIR] [--log] --firmware|--engine FILE
//   unittool sim-init DIR --generator   (a unit with a generator engine that
//                                        has recorded once)
//   unittool generate [--unit DIR] SCRIPT [--cadenzor|--bitstream]
//                     [--repeat N] [--seconds S]
//   unittool rec defaults [-o FILE] [--product-type N]
//   unittool record [--unit DIR] [--options FILE]
// Exit codes: 0 done, 1 refused (no unit, update failed), 2 usage.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <iostream>
#include <ostream>
#include <sstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "device/CFlashUpdate.h"
#include "device/CUsbAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"
#include "device/CUsbRecording.h"
#include "device/SimulatedGenerator.h"
#include "device/SimulatedUnit.h"
#include "documents/RecordingChannelDocument.h"
#include "generator/CGenCompiler.h"
#include "generator/CGenerationControl.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "tools/CommandHelp.h"
#include "tools/CommandLine.h"

int RecDiagram(const std::vector<std::string>& args);  // RecDiagram.cpp

// What the tool says of a ".rec" file it cannot read: the reason, after
// the file unless it names it itself.
bool LoadRecOptionsQuietly(CUsbRecOptions& options, const std::string& file, std::string* why) {
  // The reading's own message box says what the refusal line says: the
  // tool says it once, on that line.
  const platform::MessageBoxHandler previous =
      platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) { return platform::DefaultAnswer(r.type); });
  const bool loaded = LoadRecordingOptionsFile(options, file, why);
  platform::SetMessageBoxHandler(previous);
  return loaded;
}

std::string RecOptionsRefusal(const std::string& file, const std::string& why) {
  return "unittool: cannot read the recording options " +
         (why.find(file) != std::string::npos ? why : file + (why.empty() ? "" : ": " + why));
}

namespace {

int Usage(std::ostream& out = std::cerr) {
  out << "usage: unittool sim-init DIR [--product|--serial|--firmware|--engine|--slot-a|--slot-b N]\n"
               "                         [--memory FILE] [--trigger-at N] [--speed high|full|low] [--generator]\n"
               "       unittool discover [--unit DIR]\n"
               "       unittool flash [--unit DIR] [--log] --firmware|--engine FILE\n"
               "       unittool generate [--unit DIR] SCRIPT [--cadenzor|--bitstream] [--repeat N] [--seconds S]\n"
               "       unittool rec defaults [-o FILE] [--product-type N]\n"
               "       unittool rec diagram FILE.rec [--sequence N] [--size WxH] [--png OUT.png] [--write OUT.rec]\n"
               "       unittool record [--unit DIR] [--options FILE]\n";
  return 2;
}

// The options of every command. Each command still refuses one that is
// not its own, with the usage.
const char* const kOptions[] = {
    "-o",       "--bitstream", "--cadenzor", "--engine",  "--firmware",   "--generator", "--log",    "--memory",
    "--options", "--png",      "--product",  "--product-type", "--repeat", "--seconds",  "--sequence", "--serial",
    "--size",   "--slot-a",    "--slot-b",   "--speed",   "--trigger-at", "--unit",      "--write"};

// Why a unit folder holds no unit, in the system's words where it has
// them: it is not there, it is no folder, or it has no unit in it (no
// state file); empty for a unit, or when no folder was named.
std::string UnitFolderProblem(const std::string& unitFolder) {
  struct stat folder;
  if (unitFolder.empty()) return {};
  if (::stat(unitFolder.c_str(), &folder) != 0) return std::strerror(errno);
  if (!S_ISDIR(folder.st_mode)) return std::strerror(ENOTDIR);
  return SimulatedUnit::HoldsUnit(unitFolder) ? std::string() : "no simulated unit in it";
}

// A unit folder that holds no unit: named on a line of its own after what
// the program said, with the reason.
void SayWhenUnitFolderHoldsNoUnit(const std::string& unitFolder, std::ostream& out) {
  if (const std::string problem = UnitFolderProblem(unitFolder); !problem.empty())
    out << "Unit folder " << unitFolder << ": " << problem << "\n";
}

bool Number(const char* text, std::uint32_t limit, std::uint32_t& out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (end == text || *end != '\0' || value > limit) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

// Prints what the update shows: its progress messages.
class PrintingHost : public FlashUpdateHost {
 public:
  void SetMessage(const std::string& text) override {
    if (!text.empty()) std::cout << "message: " << text << "\n";
  }
};

int SimInit(const std::vector<std::string>& args) {
  if (args.empty() || args[0].rfind("--", 0) == 0) return Usage();
  SimulatedUnit::Settings s;
  std::string memory;
  bool generator = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--generator") {
      // The host generator plug-in in slot B and its engine.
      generator = true;
      s.slotB = 0x40;
      s.engine = 0x1257;
      continue;
    }
    if (i + 1 >= args.size()) return Usage();
    const char* v = args[++i].c_str();
    std::uint32_t n = 0;
    if (a == "--memory") {
      memory = v;
      continue;
    }
    if (a == "--speed") {
      const std::string speed = v;
      if (speed == "high") s.linkSpeed = 0;
      else if (speed == "full") s.linkSpeed = 1;
      else if (speed == "low") s.linkSpeed = 2;
      else return Usage();
      continue;
    }
    if (a == "--trigger-at") {
      if (!Number(v, 0xFFFFFFFF, s.triggerAt)) return Usage();
      continue;
    }
    if (!Number(v, 0xFFFF, n)) return Usage();
    const auto word = static_cast<std::uint16_t>(n);
    if (a == "--product") s.product = word;
    else if (a == "--serial") s.serial = word;
    else if (a == "--firmware") s.firmware = word;
    else if (a == "--engine") s.engine = word;
    else if (a == "--slot-a") s.slotA = word;
    else if (a == "--slot-b") s.slotB = word;
    else return Usage();
  }
  // Checked before the unit's folder is made: a refused image leaves none.
  if (const std::string refusal = memory.empty() ? std::string() : tools::InputFileRefusal(memory); !refusal.empty()) {
    std::cerr << "unittool: " << refusal << "\n";
    return 1;
  }
  std::string error;
  if (!SimulatedUnit::Create(args[0], s, memory, &error)) {
    std::cerr << "unittool: " << error << "\n";
    return 1;
  }
  // Its one recording ended at the memory's last address.
  if (generator && !SimulatedGenerator::Create(args[0], 0x100000)) {
    std::cerr << "unittool: cannot write " << args[0] << "/generator.txt\n";
    return 1;
  }
  return 0;
}

// Writes the default recording options of a product as a ".rec" file (the
// user data folder's "default.rec" unless told otherwise).
int RecDefaults(const std::vector<std::string>& args) {
  std::string out = platform::UserDataPath("default.rec");
  std::uint32_t type = 2;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return Usage();
    if (args[i] == "-o") out = args[++i];
    else if (args[i] == "--product-type" && Number(args[i + 1].c_str(), 4, type) && type >= 1) ++i;
    else return Usage();
  }
  CUsbRecOptions options;
  options.SetProductType(static_cast<int>(type));
  if (!options.SaveFile(out)) {
    std::cerr << "unittool: cannot write " << out << "\n";
    return 1;
  }
  std::cout << out << "\n";
  return 0;
}

// Records as Start, Poll and Stop do, without windows: until the unit ends
// its recording, then uploads and prints each trace written.
int Record(const std::vector<std::string>& args) {
  std::string unitFolder, optionsFile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return Usage();
    if (args[i] == "--unit") unitFolder = args[++i];
    else if (args[i] == "--options") optionsFile = args[++i];
    else return Usage();
  }
  std::unique_ptr<SimulatedUnit> unit;
  if (!unitFolder.empty()) {
    unit = std::make_unique<SimulatedUnit>(unitFolder);
    SetDriverTransport(unit.get());
  }
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) {
    std::cout << "box: " << r.text << "\n";
    return platform::DefaultAnswer(r.type);
  });
  int exitCode = 1;
  {
    CUsbAnalyzerDevice device(0);
    SetCurrentAnalyzerDevice(&device);
    CUsbRecOptions options;
    if (!device.Connect()) {
      std::cerr << "unittool: no unit (code " << device.GetDiscoveryCode() << ")\n";
      SayWhenUnitFolderHoldsNoUnit(unitFolder, std::cerr);
    } else if (std::string why; !optionsFile.empty() && !LoadRecOptionsQuietly(options, optionsFile, &why)) {
      std::cerr << RecOptionsRefusal(optionsFile, why) << "\n";
    } else {
      options.RecomputeMemoryUnits();
      CUsbRecording recording(options, device, 2);
      recording.SetTraceFactory(MakeRecordingDocumentFactory(&options, &device));
      bool ok = recording.Prepare() && recording.Start();
      if (ok) {
        while (recording.Poll()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ok = recording.GetResultCode() == CRecording::kEnded && recording.BeginUpload();
      }
      if (!ok) {
        std::cerr << "unittool: the recording failed (code " << recording.GetResultCode() << ")"
                  << (recording.GetUploadNote().empty() ? "" : ": " + recording.GetUploadNote()) << "\n";
      } else {
        while (recording.DrainCollector()) {
        }
        if (!recording.GetUploadNote().empty()) std::cout << "note: " << recording.GetUploadNote() << "\n";
        // The traces written; one that could not be saved fails the command.
        const std::vector<std::string> saved = recording.GetSavedTracePaths();
        for (const std::string& path : saved) std::cout << path << "\n";
        exitCode = saved.size() == recording.GetTracePaths().size() ? 0 : 1;
        recording.Finish();
      }
    }
    SetCurrentAnalyzerDevice(nullptr);
  }
  SetDriverTransport(nullptr);
  return exitCode;
}

// A download and start of a script on the unit, then the 500 ms polls for
// the given time and a stop.
int Generate(const std::vector<std::string>& args) {
  std::string unitFolder, script;
  int mode = -1, repeat = 1;
  double seconds = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--unit" && i + 1 < args.size()) {
      unitFolder = args[++i];
    } else if (a == "--cadenzor" || a == "--bitstream") {
      mode = a == "--cadenzor" ? 1 : 0;
    } else if (a == "--repeat" && i + 1 < args.size()) {
      // The text goes through the repeat combo's rule.
      const std::string text = gen::NormalizeRepeatText(args[++i]);
      repeat = gen::RepeatCountOfText(text);
      std::cout << "repeat: " << text << "\n";
    } else if (a == "--seconds" && i + 1 < args.size()) {
      char* end = nullptr;
      seconds = std::strtod(args[++i].c_str(), &end);
      if (end == args[i].c_str() || *end != '\0' || !(seconds >= 0 && seconds <= 3600)) return Usage();
    } else if (script.empty() && a.rfind("--", 0) != 0) {
      script = a;
    } else {
      return Usage();
    }
  }
  if (script.empty()) return Usage();
  // A unit folder that holds no unit: the program's answer for no device
  // and the reason, without the hardware causes the program lists for a
  // unit that answers without a generator.
  if (!UnitFolderProblem(unitFolder).empty()) {
    std::cout << "code=3\n" << gen::GenerationErrorText(3) << "\n";
    SayWhenUnitFolderHoldsNoUnit(unitFolder, std::cout);
    return 1;
  }
  std::unique_ptr<SimulatedUnit> unit;
  if (!unitFolder.empty()) {
    unit = std::make_unique<SimulatedUnit>(unitFolder);
    SetDriverTransport(unit.get());
  }
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) {
    std::cout << "message: " << r.text << "\n";
    return platform::DefaultAnswer(r.type);
  });
  const tools::UnreadableFileNamed named(gen::CGenCompiler::kCannotOpenText, script);
  CUsbAnalyzerDevice device(0);
  gen::CGenerationControl control(&device);
  gen::GenerationScript active;
  active.path = script;
  active.frameAware = mode != 0;
  control.SetScript(active);
  control.SetRepeatCount(repeat);
  const int code = control.StartStopGeneration(false);
  std::cout << "code=" << code << "\n" << gen::GenerationErrorText(code) << "\n";
  if (code != 0) SayWhenUnitFolderHoldsNoUnit(unitFolder, std::cout);
  if (code == 0) {
    const int ticks = static_cast<int>(seconds * 2);
    for (int t = 0; t < ticks; ++t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      control.Poll();
    }
    // Command 9639 stops what still runs.
    const int stop = control.State() == gen::kGenIdle ? 0 : control.StartStopGeneration(true);
    std::cout << "code=" << stop << "\n";
  }
  SetDriverTransport(nullptr);
  return code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProgram("USBVantix");
  if (argc < 2) return Usage();
  // "--help" is no unknown option: the usage of the command it follows, as
  // the other tools give it.
  if (const std::vector<std::string> all(argv + 1, argv + argc); tools::AsksForHelp(all)) {
    std::ostringstream usage;
    Usage(usage);
    std::cout << tools::UsageOf(usage.str(), "unittool", all[0]);
    return 0;
  }
  if (const std::string unknown = tools::FirstUnknownOption({argv + 1, argv + argc}, kOptions); !unknown.empty()) {
    std::cerr << "unittool: unknown option " << unknown << "\n";
    return Usage();
  }
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "sim-init") return SimInit(args);
  if (command == "generate") return Generate(args);
  if (command == "record") return Record(args);
  if (command == "rec") {
    if (!args.empty() && args[0] == "diagram") return RecDiagram(std::vector<std::string>(args.begin() + 1, args.end()));
    if (args.empty() || args[0] != "defaults") return Usage();
    return RecDefaults(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  if (command != "discover" && command != "flash") return Usage();

  std::string unitFolder, image;
  bool log = false, firmware = false, haveImage = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--unit" && i + 1 < args.size()) {
      unitFolder = args[++i];
    } else if (a == "--log" && command == "flash") {
      log = true;
    } else if ((a == "--firmware" || a == "--engine") && command == "flash" && i + 1 < args.size() && !haveImage) {
      firmware = a == "--firmware";
      image = args[++i];
      haveImage = true;
    } else {
      return Usage();
    }
  }
  if (command == "flash" && !haveImage) return Usage();

  std::unique_ptr<SimulatedUnit> unit;
  if (!unitFolder.empty()) {
    unit = std::make_unique<SimulatedUnit>(unitFolder);
    SetDriverTransport(unit.get());
  }
  std::vector<std::string> boxes;
  platform::SetMessageBoxHandler([&boxes](const platform::MessageBoxRequest& r) {
    std::cout << "box: " << r.text << "\n";
    boxes.push_back(r.text);
    return platform::DefaultAnswer(r.type);
  });

  CUsbAnalyzerDevice device(0);
  if (command == "discover") {
    const bool connected = device.Connect();
    std::cout << "connected=" << (connected ? 1 : 0) << "\n";
    std::cout << "code=" << device.GetDiscoveryCode() << "\n";
    // What the program would say of a unit it refuses; a unit found has
    // nothing to say ("No device found" is also the text of code 0).
    if (!connected) {
      std::cout << device.GetConfigurationText() << "\n";
      SayWhenUnitFolderHoldsNoUnit(unitFolder, std::cout);
    }
    SetDriverTransport(nullptr);
    return connected ? 0 : 1;
  }
  if (log) device.SetCommandLogging(true);
  PrintingHost host;
  CFlashUpdate update(device, &host, false);
  update.RunUpdate(image, firmware);
  if (log) std::cout << "log=" << CAnalyzerDevice::ActivityLogPath() << "\n";
  SetDriverTransport(nullptr);
  for (const std::string& b : boxes) {
    if (b.rfind("Update Complete!", 0) == 0) return 0;
  }
  SayWhenUnitFolderHoldsNoUnit(unitFolder, std::cout);
  return 1;
}
