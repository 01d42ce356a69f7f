/*
 * Turns a generator script into command images for the unit's nine memory segments, writes them to
 * the unit, and starts, pauses and stops their playback. A start compares the current settings and
 * script with those of the last download and compiles and downloads again only when they differ or
 * the unit holds no image. Host emulation plays segment 0 and device emulation segments 1 to 8,
 * and this range steers the download, the start and the stop alike. A periodic poll reads the
 * unit's status and drives the same start/stop switch as the user. The control word is kept in a
 * field between calls, so the order in which its bits are set, written and cleared matters.
 * Results are integer codes with 0 for success.
 */
#include "generator/CGenerationControl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "device/CAnalyzerDevice.h"
#include "device/CUsbAnalyzerBoard.h"
#include "generator/CGenCompiler.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"

namespace gen {

namespace {

// Diagnostic flags of a compiled script.
constexpr std::uint32_t kDiagDump = 0x4;
// Has an effect only together with kDiagDump, because Dump returns early without that flag.
constexpr std::uint32_t kDiagDumpMemory = 0x20;
constexpr std::uint32_t kDiagStopTexts = 0x100;
constexpr std::uint32_t kDiagAskBeforeStart = 0x400;
constexpr std::uint32_t kDiagCompare = 0x800;
// Lets a download go on past a unit that is not ready or refuses a write, lets a start go on after
// a download code other than 7, and makes Poll take the unit as still running.
constexpr std::uint32_t kDiagIgnoreFailures = 0x1000;

int Box(const std::string& text, unsigned type = platform::MB_OK) { return platform::MessageBox(text, type); }

}  // namespace

// Codes without a case of their own get the default text with their number, so 12 gives "Unknown
// error: 12".
std::string GenerationErrorText(int code) {
  switch (code) {
    case 0: return "";
    case 2: return "Canceled by user";
    case 3: return "No device present";
    case 4: return "Device is not ready";
    case 7: return "Generation file is not loaded";
    case 8: return "Generation is not supported by bus engine";
    case 9: return "Generation is not supported";
    case 10: return "Parsing error";
    case 11: return "Generation file download in progress";
    default: return platform::StrFormat("Unknown error: %ld", static_cast<long>(code));
  }
}

namespace {

// The number at the start of a text (0 without one); large values stop at
// a bound above every count.
long LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  long n = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    // Clamping at each digit keeps long input from overflowing: the largest value before the clamp
    // is 100000000 * 10 + 9 = 1,000,000,009, which still fits a 32-bit long.
    n = std::min(n * 10 + (text[i] - '0'), 100000000L);
  }
  return any ? n : 0;
}

}  // namespace

// -1 stands for endless repetition. Text without a leading number, such as "Run once", reads as 0
// and is raised to 1, while "5 times" gives 5.
int RepeatCountOfText(const std::string& text) {
  if (text == "Infinite") return -1;
  return static_cast<int>(std::max(1L, LeadingNumber(text)));
}

// The inverse of RepeatCountOfText: 0, 1 and negative counts other than -1 all become "Run once",
// and a count above kMaxRepeatCount becomes "Infinite".
std::string RepeatTextOfCount(int count) {
  if (count == -1 || count > kMaxRepeatCount) return "Infinite";
  if (count <= 1) return "Run once";
  return platform::StrFormat("%d times", count);
}

// Brings typed text to one of the three forms that RepeatTextOfCount produces, with the same
// bounds: "7" and "007 x" become "7 times", "1" and "abc" become "Run once".
std::string NormalizeRepeatText(const std::string& text) {
  if (text == "Infinite" || text == "Run once") return text;
  const long n = LeadingNumber(text);
  if (n >= kMaxRepeatCount + 1) return "Infinite";
  if (n < 2) return "Run once";
  return platform::StrFormat("%d times", static_cast<int>(n));
}

CGenerationControl::CGenerationControl(CAnalyzerDevice* device) : device_(device) { ResetSegments(); }

CUsbAnalyzerBoard* CGenerationControl::Board() const { return GetAnalyzerBoard(device_); }

// An empty path leaves the mode as it was. No download is triggered here: NeedsDownload notices
// the change later by comparing path and text with the loaded ones.
void CGenerationControl::SetScript(const GenerationScript& script) {
  script_ = script;
  if (!script.path.empty()) mode_ = script.frameAware ? 1 : 0;
}

void CGenerationControl::ResetSegments() {
  for (Segment& s : segments_) s = Segment{};
}

// Returns 0 when the unit can generate with the current settings, else a code, in most cases after
// telling the user why. Both the download and the start/stop switch call it first and rely on it
// for a board that is not null.
int CGenerationControl::CheckGeneration() {
  // A call that arrives while a check is still running, for example while one of its boxes is
  // open, gets "not ready" instead of a second set of boxes.
  if (checking_) return 4;
  checking_ = true;
  struct Clear {
    bool& flag;
    // Clears the flag on every return path below; a flag left set would make all later checks
    // answer 4.
    ~Clear() { flag = false; }
  } clear{checking_};
  CUsbAnalyzerBoard* board = Board();
  if (device_ == nullptr || board == nullptr) return 3;
  if (!board->HasGeneratorEngine()) {
    // A unit that does not connect is checked with the user (powering up,
    // a configuration error, an offer to update), unless an automation
    // call runs: then nobody is asked.
    if (!device_->Connect() && (settings_.automation || !device_->CheckAndOfferUpdate()))
      return device_->GetLastStatus() == 2 ? 3 : 4;
    if (board->GetBoardKind() != 2) {
      Box("The Quorbel Analyzer does not support Generation.\n\nContact a Varnel Sales representative or \nyour local "
          "distributor for information on \nthe Varnel Quimexa System (QMXS)\nwhich supports USB 2.0 Generation.",
          platform::MB_ICONWARNING);
      return 9;
    }
    // The engine is asked for again because the connection or the update offer above may have
    // changed the answer since the first test.
    if (device_->GetLastStatus() == 2 || !board->HasGeneratorEngine()) {
      Box(platform::StrFormat(
              "\nSystem is not configured for generation.\nThis could be caused by one or more of the following:\n\n1.  "
              "The QMXS system is not powered up.\n2.  The QMXS is not attached to the Host via its rear USB "
              "connector.\n3.  A USBPolmera Generator Plug-in is not inserted into Slot 2 (The right one).\n\nSlot1:0x%X"
              "   Slot2:0x%X",
              device_->GetSlotAId(), device_->GetSlotBId()),
          platform::MB_ICONERROR);
      return 3;
    }
  }
  if (settings_.generatorMemoryDisabled) {
    Box("\nNo analyzer memory available for generation.\nTo fix this, go to the Recording Options and\nGo to the Misc "
        "tab.  Uncheck the \n\"Disable Generator Memory\"\nButton.",
        platform::MB_ICONERROR);
    return 12;
  }
  // The loaded engine must match the emulation setting, where 1 means device and any other value
  // host. Later code picks its segment range from the one or the other, so a mismatch must end
  // here.
  const bool engineDevice = board->IsEmulationEngine();
  if (engineDevice && settings_.emulationMode != 1) {
    Box("The bus engine loaded is for Device Emulation.\nYou have currently selected Host Emulation in the "
        "RecordingOptions/Misc tab");
    return 8;
  }
  if (!engineDevice && settings_.emulationMode == 1) {
    Box("The bus engine loaded is for Host Emulation.\nYou have currently selected Device Emulation in the "
        "RecordingOptions/Misc tab");
    return 8;
  }
  return 0;
}

// The mode is stored even when the result is not 0. Only the low bit counts, so 3 selects mode 1;
// 7 means that no script is set and 14 that the script is of the other mode.
int CGenerationControl::SelectGenerationMode(int mode) {
  mode_ = mode & 1;
  if (script_.path.empty()) return 7;
  return (script_.frameAware ? 1 : 0) == (mode & 1) ? 0 : 14;
}

// Checks the unit, compiles the script twice (a layout pass for the file's speed and address, then
// the full compile), copies the segments and writes them to the unit. Every failure before
// loadedScript_ is cleared leaves the unit's generator memory unwritten.
int CGenerationControl::DownloadGenerator() {
  if (state_ == kGenDownloading) {
    Box("Generation Download in progress or hung.\nTry again in a few minutes or \nclose and restart the application.",
        platform::MB_ICONWARNING);
    return 11;
  }
  CUsbAnalyzerBoard* board = Board();
  if (board != nullptr) board->ResetPluginControl();
  // Marks the download for the duration of the call: a second call gets 11 and Poll leaves the
  // unit alone.
  state_ = kGenDownloading;
  struct Idle {
    int& state;
    // Every exit ends in the idle state, success too, so StartGeneration sets the running state
    // itself afterwards.
    ~Idle() { state = kGenIdle; }
  } idle{state_};

  ResetSegments();
  if (const int code = CheckGeneration(); code != 0) return code;
  board = Board();
  if (script_.path.empty()) return 7;

  const bool device = settings_.emulationMode == 1;
  const int divider = settings_.slowClockDivider;
  lastDivider_ = divider;
  if (divider > 1) {
    if (device && settings_.autoDetect[0]) {
      Box("Cannot generate with slow clock\nwhile channel 0 is in Auto-Detect Speed mode.\n\nGo to the Recording "
          "Options/Misc Dialog and\neither turn off the slow clock or the auto-detection.");
      return 1;
    }
    if (!device && (settings_.autoDetect[0] || settings_.autoDetect[1])) {
      Box("Cannot generate with slow clock\nwhile either channel is in Auto-Detect Speed mode.\n\nGo to the Recording "
          "Options/Misc Dialog and\neither turn off the slow clock or the auto-detection.");
      return 1;
    }
  }
  // Only the low 7 bits of the address are used, so 0x85 becomes 5. With the address taken from
  // the script the compiler is given 0.
  const int address = settings_.addressFromScript ? 0 : (settings_.deviceAddress & 0x7F);
  // A half-open range: segments 1 to 8 for device emulation, segment 0 alone for host emulation.
  firstSegment_ = device ? 1 : 0;
  endSegment_ = device ? 9 : 1;

  // Layout pass, then the full compile.
  // Each pass compiles on a job thread of its own: the window stays
  // responsive and shows the progress, whose Cancel ends the download
  // before anything reaches the unit.
  auto layout = std::make_unique<CGenCompiler>(script_.path, mode_ == 1, std::max(divider, 1), false, device, address);
  if (script_.text) layout->SetSourceText(*script_.text);
  RunCompileJob([&] { layout->Compile(true); });
  if (layout->Failed()) return 10;
  fileSpeed_ = layout->FileSpeed();
  // The layout pass already knows the device address, so a script without a usable one is refused
  // before the full compile.
  if (device && (layout->DeviceAddress() < 1 || layout->DeviceAddress() > 127)) {
    Box("Device Emulation .utg file must have a device with addr= <1-127>");
    return 10;
  }
  if (divider > 1) {
    if (mode_ == 1 && !device) return 1;
    // File speed 0 is high speed, for which StartGeneration divides the divider by 80. A value
    // below 80 would come out as 0 there, so it is refused here.
    if (fileSpeed_ == 0 && divider < 80) {
      Box(platform::StrFormat("Cannot generate at high speed\nwith slow clock divider less than %d.\n\nGo to the "
                              "Recording Options/Misc Dialog and\nturn off the slow clock.",
                              80));
      return 1;
    }
  }
  if (device) {
    lastSpeeds_[0] = settings_.channelSpeed[0];
    // Device emulation uses channel 0 alone, so only its speed must match, unless that channel
    // detects the speed itself.
    if (settings_.channelSpeed[0] != fileSpeed_ && !settings_.autoDetect[0]) {
      Box(".utg generation file_speed does not match\nChannel 0's recording speed.\n\nGo to the Recording "
          "Options/Misc Dialog and\nselect a different speed.");
      return 1;
    }
  } else {
    lastSpeeds_[0] = settings_.channelSpeed[0];
    lastSpeeds_[1] = settings_.channelSpeed[1];
    // In host emulation one matching channel is enough, and a channel in auto-detection counts as
    // a match.
    if (settings_.channelSpeed[0] != fileSpeed_ && settings_.channelSpeed[1] != fileSpeed_ &&
        !settings_.autoDetect[0] && !settings_.autoDetect[1]) {
      Box(".utg generation file_speed does not match\neither recording channel's recording speed.\n\nGo to the "
          "Recording Options/Misc Dialog and\nselect a different speed.");
      return 1;
    }
  }
  // Frees the layout pass's compiler before the full compile creates its own.
  layout.reset();
  CGenCompiler compiler(script_.path, mode_ == 1, std::max(divider, 1), false, device, address);
  if (script_.text) compiler.SetSourceText(*script_.text);
  RunCompileJob([&] { compiler.Compile(false); });
  if (compiler.Failed()) return 10;
  emulatedAddress_ = compiler.DeviceAddress();
  // All nine entries are copied, unused ones as well, so that Dump and Verify see the table's
  // addresses. Unused segments keep an empty image.
  for (int n = 0; n < 9; ++n) {
    const GenSegmentTableEntry& t = compiler.SegmentTable(n);
    Segment& s = segments_[n];
    s.used = t.inUse;
    s.attribute = t.endpoint;
    s.kind = t.direction;
    s.start = t.start;
    s.end = t.end;
    s.loops = t.loops;
    s.wrap = t.wrap;
    s.wrapEnd = t.wrapEnd;
    if (!t.inUse) continue;
    // The image of the segment: its command words, little-endian.
    const CGenBitStream& words = compiler.Segment(n);
    s.image.resize(static_cast<std::size_t>(words.Count()) * 4);
    for (int k = 0; k < words.Count(); ++k) {
      const std::uint32_t w = words.Words()[k];
      // The lowest byte goes first: the word 0x11223344 is stored as 44 33 22 11.
      for (int b = 0; b < 4; ++b) s.image[static_cast<std::size_t>(k) * 4 + b] = static_cast<std::uint8_t>(w >> (8 * b));
    }
  }
  // A script's diagnostic flags act only in the program's debug setting.
  diagnostics_ = settings_.debug ? compiler.DebugFlags() : 0;
  lastMode_ = mode_;
  // The file speed goes into bits 14 and 15: speed 1 in mode 0 gives 0x2880 | 0x4000 = 0x6880. The
  // enable bits stay clear until StartGeneration sets them.
  control_ = static_cast<std::uint16_t>(0x2880 | (mode_ == 1 ? kGenControlFrameAware : 0) | ((fileSpeed_ & 3) << 14));

  int result = 0;
  const std::uint32_t last = device_->GetRecAddress(0);
  if (last == 0) {
    Box("Cannot download Generation file:\nHardware not Initialized.\n\nRun a quick trace to initialize the "
        "hardware,\nthen try Generating again.");
    // The three cases are tested in this order because values can overlap: 0xFFFFFFFF has both the
    // sign bit and 0x20000000 set and must report powering up, not uploading.
    result = 3;
  } else if (static_cast<std::int32_t>(last) < 0) {
    Box("Cannot download Generation file:\nStill Powering Up.\n\nWait a minute and try again.");
    result = 4;
  } else if (last & 0x20000000) {
    Box("Cannot download Generation file:\nUploading in progress.");
    result = 5;
  }
  // With the diagnostic flag the download goes on, but the code is still returned at the end.
  if (result != 0 && !Diagnostic(kDiagIgnoreFailures)) return result;

  // From here the unit's memory changes: until a start sees this download
  // through, no script counts as loaded (a failed or cancelled download
  // must not be started as if it were whole).
  loadedScript_.clear();
  board->SoftReset(3);
  WriteControl();
  board->SetGeneratorRegister6914(0);
  // WriteSegments leaves register 6914 at 0, whether it succeeds, is refused or is cancelled,
  // which is why the first segment is selected again after it.
  if (const int code = WriteSegments(firstSegment_, endSegment_); code != 0) return code;
  Dump(0);
  if (Diagnostic(kDiagCompare)) Verify();
  board->SetGeneratorRegister6914(firstSegment_);
  if (result == 0 || Diagnostic(kDiagIgnoreFailures)) {
    board->SetGeneratorAddress(static_cast<std::uint32_t>(segments_[firstSegment_].start), kGenAddrCurrent);
    // The unit gets the write-off bit here, while the field drops it on the next line, so that the
    // control writes of a following start go out without it.
    board->SetGeneratorControl((control_ | kGenControlWriteOff) & ~kGenControlLatch);
    control_ = static_cast<std::uint16_t>(control_ & ~kGenControlWriteOff);
  }
  imageChanged_ = false;
  return result;
}

// Writes one ready-made image without a script, replacing all segments held here. Returns 3
// without a board or for a segment outside 0 to 8, otherwise the result of WriteSegments.
int CGenerationControl::WriteImage(int segment, std::vector<std::uint8_t> image, int start) {
  if (Board() == nullptr || segment < 0 || segment > 8) return 3;
  ResetSegments();
  Segment& s = segments_[segment];
  s.used = 1;
  s.start = start;
  // The end address is inclusive and counts 16-byte units: 64 bytes at start 100 end at 100 + 4 -
  // 1 = 103. It must be computed before the image is moved away on the next line.
  s.end = start + static_cast<int>(image.size() / 16) - 1;
  s.image = std::move(image);
  return WriteSegments(segment, segment + 1);
}

// Writes the used segments from first up to, but not including, end. Returns 0 when all were sent,
// 7 when the unit refused a write and 2 when the user cancelled.
int CGenerationControl::WriteSegments(int first, int end) {
  CUsbAnalyzerBoard* board = Board();
  std::vector<std::uint8_t> chunk(kChunkBytes);
  for (int n = first; n < end; ++n) {
    Segment& s = segments_[n];
    if (!s.used) continue;
    const std::size_t size = s.image.size();
    if (size % 16 != 0 && diagnostics_ != 0)
      Box(platform::StrFormat("Internal Error:  Block Size not modulo 16 command blocks (64 bytes) : %d",
                              static_cast<int>(size)));
    // The image is counted in 16-byte units of memory.
    std::size_t units = size / 16;
    // Register 6914 selects the segment that the address calls refer to. In a download the start
    // address is written while it is 0, the end address while it is n, and it is 0 again before
    // the data goes through the pipe, so these four calls must keep their order.
    board->SetGeneratorAddress(static_cast<std::uint32_t>(s.start), kGenAddrCurrent);
    board->SetGeneratorRegister6914(n);
    board->SetGeneratorAddress(static_cast<std::uint32_t>(s.end), kGenAddrEog);
    board->SetGeneratorRegister6914(0);
    if (units > kMaxUnits) {
      Box("Not all of the traffic specified in this\ngenerator file fits in the\ngeneration memory. The traffic "
          "is\ngoing to be truncated \nto 128Mb for downloading.");
      units = kMaxUnits;
    }
    const std::size_t bytes = units * 16;
    // Progress is shown only for segments of at least ten steps; the number of steps passed to
    // Begin is rounded up.
    const bool showProgress = progress_ != nullptr && bytes >= 10 * kStepBytes;
    if (showProgress)
      progress_->Begin(platform::StrFormat("Downloading traffic to Memory Segment %d...", n),
                       static_cast<int>((bytes + kStepBytes - 1) / kStepBytes));
    std::size_t stepped = 0;
    bool cancelled = false;
    for (std::size_t done = 0; done < bytes && !cancelled;) {
      // The last chunk may be shorter. Chunks must stay a multiple of 8 bytes, or the group copy
      // below would run past the chunk and split a group.
      const std::size_t length = std::min(kChunkBytes, bytes - done);
      // Every 8-byte group goes out in reversed byte order.
      for (std::size_t g = 0; g < length; g += 8) {
        std::uint64_t group;
        std::memcpy(&group, s.image.data() + done + g, 8);
        group = __builtin_bswap64(group);
        std::memcpy(chunk.data() + g, &group, 8);
      }
      // A write the unit refuses ends the download: the image is not loaded.
      if (!device_->WritePipe(chunk.data(), static_cast<long>(length), 2) && !Diagnostic(kDiagIgnoreFailures)) {
        // The progress display has to be closed on this early exit too, since the End call after
        // the loop is not reached.
        if (showProgress) progress_->End();
        return 7;
      }
      done += length;
      // Steps and chunks may differ in size, so one chunk can complete several steps or none. A
      // cancel takes effect after the chunk just sent, and also counts when that chunk was the
      // last.
      while (showProgress && stepped + kStepBytes <= done) {
        stepped += kStepBytes;
        if (!progress_->Step()) cancelled = true;
      }
    }
    if (showProgress) progress_->End();
    if (cancelled) {
      // After a cancel the current address of every used segment in the range is put at its end,
      // including segments that were already sent in full or not yet begun.
      for (int k = first; k < end; ++k) {
        if (!segments_[k].used) continue;
        board->SetGeneratorRegister6914(k);
        board->SetGeneratorAddress(static_cast<std::uint32_t>(segments_[k].end), kGenAddrCurrent);
      }
      board->SetGeneratorRegister6914(0);
      Box("Download Cancelled by User.");
      return 2;
    }
  }
  return 0;
}

void CGenerationControl::WriteControl() {
  if (CUsbAnalyzerBoard* board = Board()) board->SetGeneratorControl(control_);
}

// Writes the unit's segment addresses, and on request the start of each segment's memory, to a
// text file that each call overwrites. DownloadGenerator passes location 0, StartGeneration passes
// 2 when a download failed. The caller must have a board.
void CGenerationControl::Dump(int location) {
  if (!Diagnostic(kDiagDump)) return;
  const std::string folder = dumpFolder_.empty() ? platform::UserDataFolder() : dumpFolder_;
  std::FILE* f = std::fopen((folder + "/BEDump.txt").c_str(), "wb");
  if (f == nullptr) return;
  CUsbAnalyzerBoard* board = Board();
  std::fprintf(f, "Location: %d\r\n", location);
  for (int n = 0; n < 9; ++n) {
    board->SetGeneratorRegister6914(n);
    std::fprintf(f, "Seg%d  GenAddCurr:%08X ", n, board->GetGeneratorAddress(kGenAddrCurrent));
    std::fprintf(f, " GenAddEOG:%08X \r\n", board->GetGeneratorAddress(kGenAddrEog));
  }
  // The loop above moved the segment selection, so it is put back to the first segment in use.
  board->SetGeneratorRegister6914(firstSegment_);
  std::fprintf(f, "\r\n\r\n\r\n\r\n\r\n");
  if (location == 0 && Diagnostic(kDiagDumpMemory)) {
    for (int n = 0; n < 9; ++n) {
      const Segment& s = segments_[n];
      if (s.start < 0) continue;
      const int bytes = static_cast<int>(s.image.size());
      // At most 256 bytes of each segment are read and printed, to keep the file short.
      const int printed = std::min(bytes, 256);
      std::fprintf(f, "\r\n\r\n\r\nSegment %d   StartAddress: 0x%08X  Bytes: %d (0x%08X)   Printed: %d\r\n", n,
                   static_cast<unsigned>(s.start), bytes, static_cast<unsigned>(bytes), printed);
      std::vector<std::uint8_t> memory(static_cast<std::size_t>(printed) + 8);
      board->ReadGeneratorMemory(static_cast<std::uint32_t>(s.start), memory.data(), printed);
      for (int i = 0; i + 8 <= printed; i += 8) {
        const std::uint8_t* b = &memory[static_cast<std::size_t>(i)];
        // The upper half comes first because memory holds each 8-byte group reversed: b[4] to b[7]
        // are the group's first command word, highest byte first, and b[0] to b[3] its second.
        std::fprintf(f, "\r\n %05d  %02X %02X %02X%02X", i + 4, b[4], b[5], b[6], b[7]);
        std::fprintf(f, "\r\n %05d  %02X %02X %02X%02X", i, b[0], b[1], b[2], b[3]);
      }
    }
  }
  std::fflush(f);
  std::fclose(f);
}

// Reads the segments back and compares them with the images byte by byte. It only informs the user
// and does not change the download's result.
void CGenerationControl::Verify() {
  CUsbAnalyzerBoard* board = Board();
  for (int n = 0; n < 9 && showMismatches_; ++n) {
    const Segment& s = segments_[n];
    if (s.start < 0) continue;
    // The end address is inclusive, hence the + 1: 100 to 103 is 4 units or 64 bytes. The image
    // size limits it so that the comparison cannot read past the image.
    const std::size_t bytes = std::min(static_cast<std::size_t>(s.end - s.start + 1) * 16, s.image.size());
    std::vector<std::uint8_t> memory(bytes);
    board->ReadGeneratorMemory(static_cast<std::uint32_t>(s.start), memory.data(), static_cast<long>(bytes));
    for (std::size_t i = 0; i + 8 <= bytes && showMismatches_; i += 8) {
      for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t at = i + k;
        // Undoes the byte reversal of WriteSegments: memory byte 0 of a group is image byte 7.
        const std::uint8_t image = s.image[i + 7 - k];
        // Byte 55 of every 64 in memory is left out of the comparison; through the reversal it is
        // image byte 48 of the block.
        if (memory[at] == image || at % 64 == 55) continue;
        const int answer = Box(platform::StrFormat("Missmatch with Generator Memory:  \n\nSegment %d  Byte %d (0x%08X)  "
                                                   "\n\nbuf=%02X  blk=%02X\n\n Do you want to see any more of these?",
                                                   n, static_cast<int>(at), static_cast<unsigned>(at), memory[at], image),
                               platform::MB_YESNO);
        if (answer == platform::IDNO) {
          // The break leaves only the innermost loop; the two outer loops end because they test
          // this flag. It stays false afterwards, so later downloads show no mismatches either.
          showMismatches_ = false;
          break;
        }
      }
    }
  }
}

// True when the unit's image cannot be reused. eog is the end address read from the first segment;
// its low 24 bits are 0 when the unit holds no image.
bool CGenerationControl::NeedsDownload(std::uint32_t eog) const {
  if ((eog & 0xFFFFFF) == 0) return true;
  if (settings_.emulationMode != lastEmulation_) return true;
  if ((settings_.addressFromScript ? 0 : settings_.deviceAddress & 0x7F) != lastAddress_) return true;
  if (settings_.slowClockDivider != lastDivider_) return true;
  // The text is compared as well as the path, so an edited script under the same name is
  // downloaded again.
  if (imageChanged_ || loadedScript_ != script_.path || loadedText_ != script_.text) return true;
  if (mode_ != lastMode_) return true;
  // Mode 1 with a slow clock is never reused, so DownloadGenerator's tests of that combination run
  // at every start.
  if (mode_ == 1 && settings_.slowClockDivider > 1) return true;
  if (settings_.channelSpeed[0] != lastSpeeds_[0]) return true;
  // Channel 1 matters only in host emulation, the one case in which DownloadGenerator records its
  // speed.
  if (settings_.emulationMode != 1 && settings_.channelSpeed[1] != lastSpeeds_[1]) return true;
  return false;
}

// Downloads if needed, then sets addresses, loops, clock, timeout and emulation data, and turns
// generation on last. StartStopGeneration must have checked the unit first, as the board is used
// without a null test.
int CGenerationControl::StartGeneration() {
  CUsbAnalyzerBoard* board = Board();
  board->ResetPluginControl();
  if (script_.path.empty()) return 7;
  // Selected before the read so that the end address is that of the first segment in use.
  board->SetGeneratorRegister6914(firstSegment_);
  std::uint32_t eog = board->GetGeneratorAddress(kGenAddrEog);
  if (NeedsDownload(eog)) {
    const int code = DownloadGenerator();
    // The empty path was ruled out above, so 7 can only come from a write that the unit refused.
    if (code == 7) {
      // The unit refused the image half-way (it went away, or cannot keep
      // it): the user hears that the download failed, as when the unit
      // holds no image after it.
      Dump(2);
      Box("Generation file not able\nto download successfully.");
      return code;
    }
    if (code != 0 && !Diagnostic(kDiagIgnoreFailures)) return code;
    // Recorded only after a download that went through; NeedsDownload compares the next start with
    // these two values.
    lastEmulation_ = settings_.emulationMode;
    lastAddress_ = settings_.addressFromScript ? 0 : settings_.deviceAddress & 0x7F;
    // The end address is read back from the unit as proof that it holds an image. Only then does
    // the script count as loaded.
    board->SetGeneratorRegister6914(firstSegment_);
    eog = board->GetGeneratorAddress(kGenAddrEog);
    if ((eog & 0xFFFFFF) == 0) {
      Dump(2);
      Box("Generation file not able\nto download successfully.");
      return 7;
    }
    loadedScript_ = script_.path;
    loadedText_ = script_.text;
  }
  const bool device = settings_.emulationMode == 1;
  board->SoftReset(3);
  // The latch bit is pulsed, set and then cleared, without changing the field.
  board->SetGeneratorControl(control_ | kGenControlLatch);
  board->SetGeneratorControl(control_ & ~kGenControlLatch);
  // The addresses are written at every start, so a start that reuses the image also begins at the
  // start of each segment.
  for (int n = firstSegment_; n < endSegment_; ++n) {
    const Segment& s = segments_[n];
    if (!s.used) continue;
    board->SetGeneratorRegister6914(n);
    board->SetGeneratorAddress(static_cast<std::uint32_t>(s.start), kGenAddrCurrent);
    board->SetGeneratorAddress(static_cast<std::uint32_t>(s.end), kGenAddrEog);
  }
  if (device) {
    for (int n = 1; n < 9; ++n) {
      const Segment& s = segments_[n];
      if (!s.used) continue;
      board->SetGeneratorRegister6914(n);
      board->SendRequests65To67(static_cast<std::uint32_t>(s.wrap), static_cast<std::uint32_t>(s.wrapEnd),
                                s.loops == -1 ? 0x8000 : (s.loops & 0x3FFF));
    }
  } else {
    // The unit is told the repeats after the first run: 5 runs give 4, a single run gives 0, and
    // endless repetition is 0x8000.
    const int loop = repeatCount_ == -1 ? 0x8000 : repeatCount_ <= 1 ? 0 : repeatCount_ - 1;
    board->SendRequests65To67(static_cast<std::uint32_t>(segments_[0].wrap),
                              static_cast<std::uint32_t>(segments_[0].wrapEnd), loop);
  }
  int slow = 0;
  if (settings_.slowClockDivider >= 2) {
    // The register takes the divider minus 1: 100 gives 99. At high speed it is divided by 80
    // first and bit 15 is set: 160 gives 2, then 1, then 0x8001. Dividers below 2 write 0, which
    // turns off an earlier slow clock.
    slow = std::min(settings_.slowClockDivider, 0xFFFE);
    if (fileSpeed_ == 0) slow /= 80;
    if (slow != 0) --slow;
    if (fileSpeed_ == 0) slow |= 0x8000;
  }
  device_->SetRegister(slow, 0x690A);
  // The timeout is sent at 60000 per minute. Zero or a negative setting means 50 minutes, that is
  // 3000000.
  board->SendRequest42(0x6D14, static_cast<std::uint32_t>(std::max(settings_.timeoutMinutes, 0) < 1
                                                               ? 50 * 60000
                                                               : settings_.timeoutMinutes * 60000));
  if (device) {
    std::uint8_t bytes[8] = {};
    for (int n = 1; n < 9; ++n)
      bytes[n - 1] = segments_[n].used ? static_cast<std::uint8_t>(0x40 | (segments_[n].attribute & 0xF)) : 0;
    // The two 16-bit halves of each group of four are swapped.
    for (int g = 0; g < 8; g += 4) {
      // Bytes 0 1 2 3 become 2 3 0 1, so segment 1's byte is sent third. A used segment with
      // endpoint 2 has the byte 0x42, an unused one 0.
      std::swap(bytes[g], bytes[g + 2]);
      std::swap(bytes[g + 1], bytes[g + 3]);
    }
    board->SendEmulationBytes(bytes);
    // The address goes into the high byte: script address 5 gives 5 * 256 + 127 = 0x057F.
    const int word = settings_.addressFromScript ? emulatedAddress_ * 256 + 127
                                                 : settings_.deviceAddress * 256 + settings_.secondAddressByte;
    board->SendRequest71(static_cast<std::uint16_t>(word));
    // Without the extras both registers are written as 0, so values from an earlier start do not
    // linger.
    board->SetGeneratorRegister6912(settings_.emulationExtras ? settings_.emulationWord1 : 0);
    board->SetGeneratorRegister6916(settings_.emulationExtras ? settings_.emulationWord2 : 0);
    control_ |= kGenControlDeviceEnable;
  } else {
    control_ |= kGenControlHostEnable;
  }
  if (Diagnostic(kDiagAskBeforeStart) &&
      Box("Hit Yes to turn on Generation, No to leave the bit unset", platform::MB_YESNO) == platform::IDNO)
    control_ = static_cast<std::uint16_t>(control_ & ~(kGenControlDeviceEnable | kGenControlHostEnable));
  // The current address is set once more just before the enable bit goes out, with the first
  // segment selected.
  board->SetGeneratorRegister6914(firstSegment_);
  board->SetGeneratorAddress(static_cast<std::uint32_t>(segments_[firstSegment_].start), kGenAddrCurrent);
  WriteControl();
  if (device) {
    board->SetGeneratorOutputBits(0x6, true);
  } else {
    Sleep(2);
    board->SetGeneratorOutputBits(0x5, true);
    Sleep(2);
    board->UpdatePluginControl(0, 0xFFFF);
    Sleep(100);
  }
  board->SetGeneratorControl(kGenControlStart);
  state_ = kGenRunning;
  return 0;
}

// One switch for start, pause, resume and stop, chosen by the current state. Without stop, a
// running unit that is holding becomes paused, and a paused one resumes; with stop, both end in
// the idle state. The user's calls and Poll both come through here.
int CGenerationControl::StartStopGeneration(bool stop) {
  if (const int code = CheckGeneration(); code != 0) {
    if (CUsbAnalyzerBoard* board = Board()) board->ResetPluginControl();
    return code;
  }
  CUsbAnalyzerBoard* board = Board();
  engineEmulation_ = board->IsEmulationEngine() ? 1 : 0;
  firstSegment_ = engineEmulation_ == 1 ? 1 : 0;
  endSegment_ = engineEmulation_ == 1 ? 9 : 1;
  if (board->GetEmulationMode() != 255 && board->GetEmulationMode() != engineEmulation_)
    Box("Kestralon does not match Emulation Mode");
  // Set for the whole call and cleared at the end, so the control writes of a stop or a resume
  // carry it. A download within the call rebuilds the word and drops it earlier.
  control_ |= kGenControlWriteOff;
  blink_ = 0;
  int result = 0;
  const bool device = settings_.emulationMode == 1;
  if (state_ == kGenIdle) {
    result = StartGeneration();
  } else if (state_ == kGenRunning || (state_ == kGenPaused && stop)) {
    const std::uint32_t status = board->GetGeneratorAddress(kGenAddrCurrent);
    if (Diagnostic(kDiagStopTexts))
      Box(platform::StrFormat("User Stopping: GetGeneratorAddress(GENADDR_CURRENT):\n  returned 0x%08X  LR=0x%08X",
                              status, static_cast<unsigned>(device_->GetLastStatus())));
    // The unit is already holding by itself, so a pause only changes the state and writes nothing.
    if ((status & kGenStatusHolding) && !stop) {
      state_ = kGenPaused;
    } else {
      control_ = static_cast<std::uint16_t>(control_ & ~(kGenControlDeviceEnable | kGenControlHostEnable));
      const bool ok = board->SetGeneratorControl(control_);
      board->ResetPluginControl();
      Sleep(2);
      // 0x7 covers both output patterns used at the start, 0x6 for a device and 0x5 for a host.
      board->SetGeneratorOutputBits(0x7, false);
      Sleep(2);
      state_ = kGenIdle;
      if (Diagnostic(kDiagStopTexts))
        Box(platform::StrFormat("User Stopping: SetGeneratorControl(STOP_GEN):\n  returned 0x%08X  LR=0x%08X",
                                ok ? 1u : 0u, static_cast<unsigned>(device_->GetLastStatus())));
      // Uses the status read before the stop, since the unit's answer may differ once generation
      // is off.
      if (status & kGenStatusWaitingForDevice)
        Box("Generator was waiting for device response\nwhen user stopped generation.");
    }
  } else if (state_ == kGenPaused) {
    control_ |= device ? kGenControlDeviceEnable : kGenControlHostEnable;
    WriteControl();
    state_ = kGenRunning;
  }
  control_ = static_cast<std::uint16_t>(control_ & ~kGenControlWriteOff);
  return result;
}

// Called repeatedly to follow the unit: it notices the end of a run, a hold and its release, and
// start requests from the unit, and passes each to StartStopGeneration. A call made while an
// earlier one is still busy, for example with a box open, returns at once.
void CGenerationControl::Poll() {
  if (polling_) return;
  polling_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{polling_};
  ++blink_;
  CUsbAnalyzerBoard* board = Board();
  if (board == nullptr) return;
  if (!answering_) {
    // The countdown is tested first, so Connect is tried only when it has run out. After a failure
    // at 8 the next eight polls just count down and the ninth tries again.
    if (probeCountdown_ <= 0 && board->Connect()) {
      answering_ = true;
    } else {
      probeCountdown_ = probeCountdown_ > 0 ? probeCountdown_ - 1 : 8;
      return;
    }
  }
  // 255 means that the engine kind is not known yet; it is read once the unit answers.
  if (engineEmulation_ == 255) engineEmulation_ = board->IsEmulationEngine() ? 1 : 0;
  std::uint32_t status = board->GetGeneratorAddress(kGenAddrCurrent);
  // The last status belongs to the address read just above, so no other call to the unit may come
  // between them.
  if (device_->GetLastStatus() != 0) {
    answering_ = false;
    probeCountdown_ = 8;
    Box(platform::StrFormat("res=0x%X\n\nProblem communicating with USBVantix.\n\nWill keep retrying...",
                            static_cast<unsigned>(device_->GetLastStatus())),
        platform::MB_ICONWARNING);
    return;
  }
  const bool startRequested =
      (status & kGenStatusStartRequested) && !settings_.generatorMemoryDisabled && board->HasGeneratorEngine();
  switch (state_) {
    case kGenRunning:
      if (Diagnostic(kDiagIgnoreFailures)) status |= kGenStatusRunning;
      // The run ended by itself. The enable bits are cleared and written first, then the switch,
      // still in the running state, finishes the stop and sets idle, unless the unit reports a
      // hold.
      if (!(status & kGenStatusRunning)) {
        control_ = static_cast<std::uint16_t>((control_ & ~(kGenControlDeviceEnable | kGenControlHostEnable)) |
                                              kGenControlWriteOff);
        WriteControl();
        StartStopGeneration(false);
      } else if (status & kGenStatusHolding) {
        StartStopGeneration(false);
      } else if (imageChanged_) {
        // A changed image ends the current run; NeedsDownload then makes the next start download
        // it.
        StartStopGeneration(false);
      }
      break;
    case kGenPaused:
      // The hold is over: normally generation resumes, but if the unit asks for a start the paused
      // run is stopped instead, and a later poll can start anew from idle.
      if (!(status & kGenStatusHolding)) StartStopGeneration(startRequested);
      break;
    case kGenDownloading: break;
    default:
      if (startRequested) StartStopGeneration(false);
  }
}

}  // namespace gen
