/*
 * Implements the USB trace document: opening files, describing a recording as text, filling the
 * header and info block of a new recording, and keeping per-packet marks and On-The-Go values.
 * Opening sorts files by the text at their start: current traces go on to the base class, while
 * the two older formats are converted into a second file that the application then opens as a
 * document of its own. Much of the rest depends on the hardware family, which comes from the
 * header when there is one and from a member otherwise. For a recording, InitRecordingHeader
 * chooses the branch speed mode that FillInfoBlockFromBoard later falls back on.
 */
#include "documents/CUsbTraceFile.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "appservices/AnalyzerAppServices.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/RecordingSource.h"
#include "displayoptions/CDisplayOptions.h"
#include "documents/DocumentServices.h"
#include "documents/CUsbOldFileConvertor.h"
#include "documents/TaskProgressBridge.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/UsbPacketRecord.h"

const char kExtremelyLargeTraceText[] =
    "This is an EXTREMELY large trace. (%d packets)\nHit 'Yes' to use the default conservative decoding "
    "algorithm\nto try to fit this into the computer's \nVirtual Memory Addresss space.\nIf the software "
    "crashes, try it again next time\nwith 'NO' selected.\nDifferent assumptions about the worst-case "
    "ratio\nof packets to transactions are made in that case\nto try to fit into memory.  If neither works, "
    "\nyou need to trace with a smaller trace buffer.";

const char CUsbTraceFile::kNotATraceFileText[] = "Not a trace file";
const char CUsbTraceFile::kUnableToOpenText[] = "Unable to open file";
const char CUsbTraceFile::kUnknownFormatText[] = "%s\n\nis not a trace file of a known format.";
// Takes three strings in this order: the older analyzer's name, then the name of the current
// program twice.
const char CUsbTraceFile::kConvertOfferText[] =
    "The trace file you are trying to open \nwas recorded using the Varnel %s analyzer,\nan earlier version of "
    "Varnel analyzer. \nTo open this file the %s software has to \nconvert the file to fit the %s file "
    "format.\nThe converted file will be saved as \"convert.usb\".\nWould you like to convert the file now?";
const char CUsbTraceFile::kConvertSharingText[] =
    "Sharing violation:\n\nThe file \"convert.usb\" is currently in use.\nThe conversion cannot be performed at "
    "this time.";

namespace {

// The codes are those of channelSpeed in the info block. GetFileInfoText skips code 3 before it
// gets here.
const char* SpeedWord(std::uint32_t code) {
  switch (code) {
    case 0: return "High";
    case 1: return "Full";
    case 2: return "Low";
    default: return "Undefined";
  }
}

// Compares the last three characters without regard to case and does not look for a dot, so both
// "a.USB" and "myusb" pass.
bool EndsWithUsb(const std::string& path) {
  if (path.size() < 3) return false;
  std::string tail = path.substr(path.size() - 3);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == "usb";
}

}  // namespace

// Counts the zero bits below the first set bit of the low byte, starting at bit 1 when skip is
// nonzero. For 0x08 the result is 3, or 2 with skip; for 0 it is 8, or 7 with skip.
int CountLowZeroBits(std::uint32_t value, int skip) {
  int count = 0;
  for (int bit = skip ? 1 : 0; bit < 8 && !(value & (1u << bit)); ++bit) ++count;
  return count;
}

CUsbTraceFile::CUsbTraceFile() {
  InstallTaskProgressReporter();
  hardwareFamily_ = 2;
  Reset();
}

CUsbTraceFile::CUsbTraceFile(const std::string& path) : CUsbFileMixin<CTraceFile>(path) {
  InstallTaskProgressReporter();
  recOptionsFlag_ = 0;
  AnalyzerAppServices* app = GetAnalyzerApp();
  hardwareFamily_ = app ? app->GetProductType() : 2;
  // Asked through the method rather than the member, so that the product type of a header already
  // present wins over the one of the running program.
  const int family = GetHardwareFamily();
  externalInputsPerSample_ = UsbExternalInputCountOf(family);
  Reset();
}

CUsbTraceFile::~CUsbTraceFile() = default;

bool CUsbTraceFile::DiagnosticsOn() {
  const CDisplayOptions* options = GetDocumentServices().GetMainFrameDisplayOptions();
  return options != nullptr && (options->DebugFlags & kDiagnosticsFlag) != 0;
}

// Puts the decoding state back to its start for both channels. A frame number of -1 cannot be
// mistaken for a real one, as USB frame numbers start at 0.
void CUsbTraceFile::Reset() {
  // The array and its count have to be cleared together, since GetItemMark checks its index
  // against the count. The next SetItemMark allocates anew for the packet count of that moment.
  marks_.reset();
  markCount_ = 0;
  marksOn_ = 0;
  // A snapshot: a later change of the display option reaches this member at the next Reset, while
  // GetFileInfoText asks for the option afresh.
  diagnostics_ = DiagnosticsOn() ? 1 : 0;
  layerActive_ = 1;
  goToLists_.Reset();
  gapLimitLong_ = 32;
  gapLimitShort_ = 10;
  for (int c = 0; c < 2; ++c) {
    frameNumber_[c] = prevFrameNumber_[c] = -1;
    frameRepeat_[c] = prevFrameRepeat_[c] = 14;
    lastPacketStart_[c] = lastPacketEnd_[c] = lastFrameStart_[c] = 0;
    afterResume_[c] = 0;
    packetCount_[c] = 0;
  }
  for (int i = 1; i <= 4; ++i) SetOtgNotice(i, 0);
  // 0 means not chosen yet; InitRecordingHeader sets 1 or 2 for families 1, 2 and 4.
  branchSpeedMode_ = 0;
}

std::unique_ptr<CAnalyzerDoc> CUsbTraceFile::CreateEmptyDocument() { return std::make_unique<CUsbTraceFile>(); }

// Finds the reason for a failed read by trying to open the file once more. If that works and the
// path is no folder, the preset reason, an empty file, stands.
std::string CUsbTraceFile::UnableToOpenText(const std::string& path) {
  platform::File file;
  platform::FileException error;
  std::string why = "the file is empty";
  std::error_code ec;
  // With an error code a missing path does not throw here; the failed open below supplies the
  // reason.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyNone, &error)) {
    why = error.Reason();
    // A FIFO or a device is never read as a trace.
    if (error.osError() <= 0 && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
      why = "not a regular file";
  } else if (std::filesystem::is_directory(status)) {
    why = std::strerror(EISDIR);  // the system opens a folder, but it holds no file to read
  }
  return std::string(kUnableToOpenText) + " " + path + " (" + why + ")";
}

// Returns true solely through the base class. The conversion path ends in false even when it
// succeeds, because the converted file is opened by the application and not by this document.
bool CUsbTraceFile::OnOpenDocument(const std::string& path) {
  if (!EndsWithUsb(path)) {
    platform::MessageBox(kNotATraceFileText);
    return false;
  }
  std::string head;
  if (!ReadFileStart(path, head)) {
    // The message names the file and why it cannot be read.
    platform::MessageBox(UnableToOpenText(path));
    return false;
  }
  if (head.find(TraceFileHeader::kMagicText) != std::string::npos) return CTraceFile::OnOpenDocument(path);

  const char* older = nullptr;
  if (head.find("ZEDAUSBDravoScrulFile") != std::string::npos) older = "USB Dravo";
  else if (head.find("ZEDAUSBKQ") != std::string::npos) older = "Scrutanel/Quasivant";
  if (older == nullptr) {
    // Refused with a message rather than silently: the user sees why no
    // window opened.
    platform::MessageBox(platform::StrFormat(kUnknownFormatText, path.c_str()), platform::MB_ICONWARNING);
    return false;
  }
  AnalyzerAppServices* app = GetAnalyzerApp();
  const int product = app ? app->GetProductType() : 2;
  const char* current = product == 1 ? "Quorbel" : product == 2 ? "USBVantix" : product == 3 ? "USBNimbra"
                                                  : product == 4 ? "USBNimbraHS" : "??";
  if (platform::MessageBox(platform::StrFormat(kConvertOfferText, older, current, current), platform::MB_YESNO) !=
      platform::IDYES) {
    return false;
  }
  // "convert.usb" goes beside the source: the current folder may be any
  // folder, or one the user cannot write. A document holding it keeps it.
  const std::string target = platform::JoinPath(platform::FolderOf(platform::AbsolutePath(path)), "convert.usb");
  // A source that is itself that "convert.usb" is in use by the conversion:
  // writing the target would replace it.
  std::error_code sameError;
  // The overload with an error code returns false when the comparison fails, for example because
  // the target does not exist yet, so the conversion can go on.
  if (platform::IsPathOpen(target) || std::filesystem::equivalent(target, path, sameError)) {
    platform::MessageBox(kConvertSharingText);
    return false;
  }
  // The display name chosen above also tells the two formats apart. Changing it there but not here
  // would send the older program's files to the converter of the oldest format.
  const bool olderProgram = older == std::string("USB Dravo");
  // Only a file the conversion wrote is opened; it stays the only one open.
  if (ConvertOlderTrace(path, target, olderProgram) && app) app->OpenDocumentFile(target);
  return false;
}

// The convertor does its work in its constructor and is destroyed on return, so it is gone before
// the caller opens the target.
bool CUsbTraceFile::ConvertOlderTrace(const std::string& path, const std::string& target, bool olderProgram) {
  CUsbOldFileConvertor convertor(path, target, olderProgram);
  return convertor.Succeeded();
}

// Builds the text from the header, the info block and the upload counters of the error index.
// Without a header, or for trace kind 1, the result is empty; a missing info block or index just
// leaves its parts out or uses defaults.
std::string CUsbTraceFile::GetFileInfoText() {
  const TraceFileHeader* h = GetHeader();
  if (!h || h->GetTraceKind() == 1) return {};
  std::string text;
  const std::uint32_t present = h->GetU32(TraceHeaderField::kChannelsPresent);
  if ((std::popcount(present) <= 1 || h->GetText(TraceHeaderField::kSource1Name, 64).empty()) &&
      h->GetHeaderVersion() > 1) {
    const int channel = h->GetU8(TraceHeaderField::kChannel);
    text += platform::StrFormat("Recorded on Channel number :   %d\r\n", channel);
    // Takes the trace's own channel out of the mask: recorded 3 with channel 1 leaves 1, so
    // channel 0 is listed. The & 31 keeps the shift within 32 bits whatever byte the header holds.
    const std::uint32_t others = h->GetU32(TraceHeaderField::kRecordedChannels) & ~(1u << (channel & 31));
    if (others != 0) {
      text += "   while Recording other Channels : ";
      for (int c = 0; c < 2; ++c) {
        if (others & (1u << c)) text += platform::StrFormat("%d ", c);
      }
      text += "\r\n";
    }
  }
  const int family = GetHardwareFamily();
  bool anySpeed = false;
  for (int c = 0; c < 4; ++c) {
    // Without an info block all four channels count as undefined, which leads to the line about
    // missing branch speeds.
    const std::uint32_t code = infoBlock_ ? infoBlock_->channelSpeed[c] : 3;
    if (code == 3) continue;
    anySpeed = true;
    // These two families record a single branch on channel 1, so the text speaks of the branch and
    // gives no channel number. FillInfoBlockFromBoard keeps to the same channel.
    if (family == 3 || family == 4) {
      if (c == 1) text += platform::StrFormat("\r\nThe recorded branch is %s Speed.", SpeedWord(code));
    } else {
      text += platform::StrFormat("\r\nChannel %d  is %s Speed.", c, SpeedWord(code));
    }
  }
  if (!anySpeed) text += "\r\n-> Problem: No Branch Speeds Recorded for either Channel!\r\n";

  switch (family) {
    case 1: {
      const std::uint32_t id = infoBlock_ ? (infoBlock_->daughterboardId & 0xFF) : 0;
      text += "\r\nRecorded on product : Quorbel";
      // A stored ID of 0 is shown as 0x40.
      text += platform::StrFormat("    (Daughterboard ID: 0x%02X)", id == 0 ? 0x40u : id);
      break;
    }
    case 2:
      if (h->GetProductType() == 12) {
        text += "\r\nRecorded on product : USBVantix ";
        text += infoBlock_ && infoBlock_->hiSpeedBoard ? "Hi-Speed" : "Classic";
        text += "  QMXS 4100H";
      } else {
        text += "\r\nRecorded on product : USBVantix QMXS 4100";
      }
      break;
    case 3:
      text += platform::StrFormat("\r\nRecorded on product : %s HW Version 1.0", "USBNimbra");
      break;
    case 4:
      // The hardware version is told from the serial number: 1036 gives 1.0, and 1037 and above
      // give 1.1.
      text += platform::StrFormat(h->GetU16(TraceHeaderField::kSerialNumber) < 1037
                                      ? "\r\nRecorded on product : %s HW Version 1.0"
                                      : "\r\nRecorded on product : %s HW Version 1.1",
                                  "USBNimbraHS");
      break;
    default:
      text += "\r\n";
      break;
  }
  const CUsbErrorIndex* index = GetUsbErrorIndex();
  if (index && index->UploadCounters()[1] > 0) {
    text += platform::StrFormat("\r\n\r\nBad Tranceiver PID Blocks detected or discarded on upload: %d",
                                static_cast<int>(index->UploadCounters()[1]));
  }
  if (index && index->UploadCounters()[19] > 0) {
    text += platform::StrFormat(
        "\r\n\r\nFiltering occured before %d packets.\r\nWARNING: Filtering during recording may cause transaction "
        "decoding problems,\r\nfalse turnaround and toggle errors, and possibly other false errors to be reported!",
        static_cast<int>(index->UploadCounters()[19]));
  }
  text += "\r\n";
  if (DiagnosticsOn() && index) {
    text += "\r\n\r\n";
    for (int i = 0; i < kNamedUploadCounters; ++i) {
      text += platform::StrFormat("\r\n%s: %d", kUploadCounterNames[i], static_cast<int>(index->UploadCounters()[i]));
    }
    text += "\r\n";
  }
  return text;
}

// Appends to the caller's text. The program name follows from the hardware family of the trace,
// and the trigger time is added when the header has a recording time, a trigger and at least one
// item.
void CUsbTraceFile::AppendRunInfoText(std::string& text) {
  const int family = GetHardwareFamily();
  const char* program = family == 1 ? "USBQuorbel" : family == 2 ? "USBVantix" : family == 3 ? "USBNimbra"
                                                 : family == 4 ? "USBNimbraHS" : "<unknown>";
  text += platform::StrFormat("The name of the application run by user:  %s", (std::string(program) + ".exe").c_str());
  const TraceFileHeader* h = GetHeader();
  if (!h) return;
  const std::uint32_t recorded = h->GetU32(TraceHeaderField::kRecordingTime);
  const std::int32_t trigger = h->GetTriggerItem();
  const std::uint32_t count = h->GetItemCount();
  // Both 0 and -1 stand for no trigger. An item count of 0 has to leave here, as count - 1 below
  // would wrap around.
  if (recorded == 0 || trigger == 0 || trigger == -1 || count == 0) return;
  auto secondsOf = [this](std::uint32_t item) {
    std::unique_ptr<CTraceEntity> reader = CreateLevelReader(0);
    reader->LoadRecord(MakeItemId(0, item));
    CBusTimeStamp stamp;
    reader->GetStartTime(stamp);
    return stamp.Time() / CBusTimeStamp::kUnitsPerSecond;
  };
  // Treats the recording time as the moment of the last item and steps back from there. With the
  // last item at 90 s and the trigger at 30 s, the trigger lies 60 s before the recording time.
  const std::time_t when = static_cast<std::time_t>(recorded) - secondsOf(count - 1) +
                           secondsOf(static_cast<std::uint32_t>(trigger));
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[128];
  std::strftime(buffer, sizeof buffer, "\r\nTrigger date & time:   %A, %B %d, %Y  %H:%M:%S", &local);
  text += buffer;
}

void CUsbTraceFile::InitRecordingHeader(CAnalyzerDevice* device) {
  TraceFileHeader* h = GetHeader();
  if (h == nullptr) return;
  // Edition A's unit says which model it is; the other editions write
  // their own codes.
  if (device != nullptr && h->GetProductType() == 11 && GetRecordingDeviceFacts(device).highSpeedModel)
    h->SetU8(TraceHeaderField::kProductType, 12);
  const int family = GetHardwareFamily();
  if (family == 2 || family == 4) {
    // Families 2 and 4 get mode 2 whatever the unit reports. Family 3 matches neither branch and
    // keeps the 0 from Reset.
    branchSpeedMode_ = 2;
  } else if (family == 1) {
    CUsbAnalyzerBoard* board = GetAnalyzerBoard(device);
    // Mode 1 needs a board that reports generator version 4; with no board at all the mode is 2.
    branchSpeedMode_ = board != nullptr && board->IsGeneratorVersion4() ? 1 : 2;
  }
}

// Version and input count are written whenever there is an info block; the values after them need
// a recording unit. InitRecordingHeader has to run first, since branchSpeedMode_ is used below.
void CUsbTraceFile::FillInfoBlockFromBoard() {
  if (!infoBlock_) return;
  infoBlock_->version = UsbInfoBlock::kCurrentVersion;
  infoBlock_->externalInputCount = static_cast<std::uint32_t>(externalInputsPerSample_);
  // Only a recording asks its unit; other new files keep the defaults.
  CUsbAnalyzerBoard* board = GetAnalyzerBoard(sourceDevice_);
  if (board == nullptr) return;
  const int family = GetHardwareFamily();
  // Zeroed so that a channel whose byte is not filled in has bit 0 clear and keeps its speed.
  std::uint8_t report[5] = {};
  board->GetLinkStatus(report);
  for (int c = 0; c < 4; ++c) {
    if ((family == 3 || family == 4) && c != 1) continue;
    // Byte 1 + c belongs to channel c. Bit 0 says that the speed is known, and bits 4 and 5 hold
    // its code: 0x21 gives 2, low speed, while 0x20 changes nothing.
    if (report[1 + c] & 1) infoBlock_->channelSpeed[c] = (report[1 + c] >> 4) & 3;
  }
  infoBlock_->hiSpeedBoard = board->GetHighSpeedCapability() ? 1 : 0;
  const std::uint32_t id = static_cast<std::uint32_t>(board->GetGeneratorVersion()) & 0xFF;
  infoBlock_->daughterboardId = id;
  // The upper half of the ID byte decides where it can: 0x4x forces mode 1 and 0x5x mode 2. Other
  // IDs keep the mode chosen earlier.
  std::uint32_t mode = static_cast<std::uint32_t>(branchSpeedMode_);
  if ((id & 0xF0) == 0x40) mode = 1;
  else if ((id & 0xF0) == 0x50) mode = 2;
  infoBlock_->SetDaughterboardMode(mode);
}

// The header comes first, so a file recorded on another model is treated by its own product type.
// The member serves while there is no header.
int CUsbTraceFile::GetHardwareFamily() {
  const TraceFileHeader* h = GetHeader();
  if (!h) return hardwareFamily_;
  return UsbHardwareFamilyOf(h->GetProductType());
}

// The On-The-Go settings of the document's recording options.
bool CUsbTraceFile::IsOtgSetup() {
  const auto* options = dynamic_cast<const CUsbRecOptions*>(GetRecordingOptions());
  return options && options->GetOtgSrp();
}
bool CUsbTraceFile::HasTwoDualRoleDevices() {
  // The second cast needs no null check, because IsOtgSetup returns true only if the same cast
  // succeeded.
  return IsOtgSetup() && dynamic_cast<const CUsbRecOptions*>(GetRecordingOptions())->AreTwoDrdsOn();
}

// Notices are numbered 1 to 4 and stored at 0 to 3; other numbers are ignored.
void CUsbTraceFile::SetOtgNotice(int which, std::int32_t value) {
  if (which >= 1 && which <= 4) otgNotice_[which - 1] = value;
}

void CUsbTraceFile::SetOtgTimingParameters(const double* values, int count) {
  std::lock_guard<std::mutex> lock(otgTimingLock_);
  // Surplus values are ignored, and a shorter list leaves the remaining entries as they were.
  for (int i = 0; i < count && i < static_cast<int>(otgTiming_.size()); ++i)
    otgTiming_[static_cast<std::size_t>(i)] = values[i];
}

double CUsbTraceFile::GetOtgTimingParameter(int index) {
  std::lock_guard<std::mutex> lock(otgTimingLock_);
  // Index n answers values[n] of the setter, with no shift as for the notices. Index 0 and indexes
  // past the end give 0.0.
  return index >= 1 && index < static_cast<int>(otgTiming_.size()) ? otgTiming_[static_cast<std::size_t>(index)] : 0.0;
}

// Stores a mark even while marks are switched off; marksOn_ matters to GetItemMark alone.
void CUsbTraceFile::SetItemMark(std::int32_t packetIndex, std::uint8_t mark) {
  const std::uint32_t count = GetPacketCount();
  if (packetIndex < 0 || static_cast<std::uint32_t>(packetIndex) >= count) return;
  if (!marks_) {
    // Allocated at the first mark, with all entries zero, for the packet count of that moment.
    // Packets added later get no mark until Reset drops the array.
    marks_ = std::make_unique<std::uint8_t[]>(count);
    markCount_ = count;
  }
  if (static_cast<std::uint32_t>(packetIndex) < markCount_) marks_[packetIndex] = mark;
}

int CUsbTraceFile::GetItemMark(std::int32_t packetIndex) {
  // The index has to lie within both the array and the current packet count, as the two can differ
  // once the count has changed.
  if (!marks_ || !marksOn_ || packetIndex < 0 || static_cast<std::uint32_t>(packetIndex) >= markCount_ ||
      static_cast<std::uint32_t>(packetIndex) >= GetPacketCount()) {
    return 0;
  }
  // Just bit 0 is reported: a stored 3 gives 1, a stored 2 gives 0.
  return marks_[packetIndex] & 1;
}

// The names the recording options give dual-role devices A (0) and B (1).
std::string& CUsbTraceFile::GetDualRoleDeviceName(std::string& out, int index) {
  if (index != 0 && index != 1) {
    out = "??";
  } else {
    const auto* options = dynamic_cast<const CUsbRecOptions*>(GetRecordingOptions());
    out = options != nullptr ? options->GetDeviceName(index) : std::string();
  }
  return out;
}
