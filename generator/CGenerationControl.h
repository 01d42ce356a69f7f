// Traffic generation on a unit: checks that the unit and the recording
// settings allow it, compiles the active generator script into the memory
// image, downloads it segment by segment through the generator pipe,
// programs addresses, wrap parameters, slow clock and time-out, and starts,
// pauses, resumes and stops the generator; the 500 ms poll follows the
// unit's status. The main frame owns one; tools drive it without windows.
// User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CAnalyzerDevice;
class CUsbAnalyzerBoard;

namespace gen {

// Generation states.
enum GenerationState { kGenIdle = 0, kGenRunning = 1, kGenPaused = 2, kGenDownloading = 3 };

// Generator control word bits and commands.
constexpr int kGenControlDownload = 0x0080;
constexpr int kGenControlFrameAware = 0x0100;
constexpr int kGenControlDeviceEnable = 0x0200;
constexpr int kGenControlHostEnable = 0x0400;
constexpr int kGenControlWriteOff = 0x0800;
constexpr int kGenControlLatch = 0x2000;
constexpr int kGenControlStart = 0x0001;  // START_GEN
// Selectors of SetGeneratorAddress / GetGeneratorAddress.
constexpr int kGenAddrCurrent = 0;
constexpr int kGenAddrEog = 0xFFFF;
// Status bits above the address of GetGeneratorAddress.
constexpr std::uint32_t kGenStatusWaitingForDevice = 0x02000000;
constexpr std::uint32_t kGenStatusRunning = 0x04000000;
constexpr std::uint32_t kGenStatusStartRequested = 0x08000000;
constexpr std::uint32_t kGenStatusHolding = 0x10000000;

// The automation text of a generation result code.
std::string GenerationErrorText(int code);

// The repeat combo's rules: the count of a text (-1 "Infinite", else the
// number at its start, at least 1), the text of a count, and the text as
// the combo shows it once the user leaves it.
constexpr int kMaxRepeatCount = 16382;
int RepeatCountOfText(const std::string& text);
std::string RepeatTextOfCount(int count);
std::string NormalizeRepeatText(const std::string& text);

// What the recording options and the program say for a generation.
struct GenerationSettings {
  int emulationMode = 0;          // 1 device, 0 host
  int slowClockDivider = 0;       // 0: slow clock off
  int channelSpeed[2] = {1, 1};   // 0 high, 1 full, 2 low
  bool autoDetect[2] = {false, false};
  bool addressFromScript = true;  // the emulated device takes the script's address
  int deviceAddress = 0;
  int secondAddressByte = 0;
  bool emulationExtras = false;
  int emulationWord1 = 0;
  int emulationWord2 = 0;
  int timeoutMinutes = 0;
  bool generatorMemoryDisabled = false;
  bool automation = false;
  // "Misc" "Debug": only then do a script's diagnostic flags act.
  bool debug = false;
};

// The generator script to download.
struct GenerationScript {
  std::string path;
  // The editor's text of the script when it is edited and not saved: that
  // is what is compiled.
  std::optional<std::string> text;
  bool frameAware = true;
  bool hasErrors = false;
};

// What the frame shows while a download runs.
class GenerationProgress {
 public:
  virtual ~GenerationProgress() = default;
  virtual void Begin(const std::string& title, int steps) = 0;
  // False once the user cancelled.
  virtual bool Step() = 0;
  virtual void End() = 0;
};

class CGenerationControl {
 public:
  static constexpr std::size_t kChunkBytes = 64000;
  static constexpr std::size_t kStepBytes = 63000;
  static constexpr std::uint32_t kMaxUnits = 0x7FFFFF;

  explicit CGenerationControl(CAnalyzerDevice* device);
  void SetDevice(CAnalyzerDevice* device) { device_ = device; }
  void SetSettings(const GenerationSettings& settings) { settings_ = settings; }
  GenerationSettings& Settings() { return settings_; }
  // The active generator script (none: path empty).
  void SetScript(const GenerationScript& script);
  const GenerationScript& Script() const { return script_; }
  void SetProgress(GenerationProgress* progress) { progress_ = progress; }
  // Tests and tools replace the waits.
  void SetSleep(std::function<void(int)> sleep) { sleep_ = std::move(sleep); }
  // Folder of "BEDump.txt" (the user data folder when empty).
  void SetDumpFolder(const std::string& folder) { dumpFolder_ = folder; }

  // Writes a ready image into one segment as a download does (addresses,
  // progress, the pipe); the benchmark's entry. 0, or 2 when cancelled.
  int WriteImage(int segment, std::vector<std::uint8_t> image, int start);

  int CheckGeneration();
  int DownloadGenerator();
  int StartStopGeneration(bool stop);
  int SelectGenerationMode(int mode);
  // The repeat count of host emulation: 1 off, -1 forever, else the count.
  void SetRepeatCount(int count) { repeatCount_ = count; }
  int RepeatCount() const { return repeatCount_; }
  // A save of the generator script: the next poll stops a running
  // generation and the next start downloads again.
  void ImageChanged() { imageChanged_ = true; }
  bool IsImageChanged() const { return imageChanged_; }
  // The 500 ms poll.
  void Poll();

  int State() const { return state_; }
  int GenerationMode() const { return mode_; }
  void SetGenerationMode(int mode) { mode_ = mode & 1; }
  int BlinkCounter() const { return blink_; }
  std::uint16_t ControlWord() const { return control_; }
  std::uint32_t DiagnosticFlags() const { return diagnostics_; }
  bool IsAnswering() const { return answering_; }

 private:
  struct Segment {
    int used = 0;
    int attribute = -1;
    int kind = 1;
    int start = -1;
    int end = 0;
    int loops = 0;
    int wrap = 0;
    int wrapEnd = 0;
    std::vector<std::uint8_t> image;
  };
  CUsbAnalyzerBoard* Board() const;
  void ResetSegments();
  bool Diagnostic(std::uint32_t flag) const { return (diagnostics_ & flag) != 0; }
  int WriteSegments(int first, int end);
  void Dump(int location);
  void Verify();
  void Sleep(int ms) {
    if (sleep_) sleep_(ms);
  }
  bool NeedsDownload(std::uint32_t eog) const;
  int StartGeneration();
  void WriteControl();

  CAnalyzerDevice* device_ = nullptr;
  GenerationSettings settings_;
  GenerationScript script_;
  GenerationProgress* progress_ = nullptr;
  std::function<void(int)> sleep_;
  std::string dumpFolder_;

  int state_ = kGenIdle;
  int mode_ = 1;
  int lastMode_ = 1;
  int lastDivider_ = 0;
  std::uint32_t diagnostics_ = 0;
  int fileSpeed_ = 1;
  int engineEmulation_ = 255;
  int lastSpeeds_[2] = {-1, -1};
  std::uint16_t control_ = 0;
  bool answering_ = false;
  int probeCountdown_ = 0;
  int emulatedAddress_ = -1;
  Segment segments_[9];
  int firstSegment_ = 0;
  int endSegment_ = 1;
  bool imageChanged_ = false;
  int lastEmulation_ = 255;
  int lastAddress_ = 255;
  std::string loadedScript_;
  std::optional<std::string> loadedText_;
  int repeatCount_ = 1;
  int blink_ = 0;
  bool checking_ = false;
  bool polling_ = false;
  bool showMismatches_ = true;
};

}  // namespace gen
