/*
 * Keeps the USB recording settings as 32-bit words and bit fields inside one 120-byte block, so
 * the getters and setters work directly on the bytes that Read and Write exchange with a file. The
 * product type decides which events the sequences hold and which channel speeds they start with,
 * and the block remembers the product its defaults were made for. Loading goes through a fresh
 * object and CopyFrom, so a refused file leaves the caller's options as they were.
 * ProgramRegisters turns the settings into board requests once ProgramAnalyzer has succeeded,
 * selecting a channel before each per-channel write.
 */
#include "device/CUsbRecOptions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>

#include "appservices/AnalyzerAppServices.h"
#include "device/CAnalyzerDevice.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/RecOptionsArchive.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"

const char CUsbRecOptions::kIncompatibleBlockText[] =
    "Incompatible Recording Options Record.\nSize of Recording optionsrecord\non disk is larger than current record "
    "definition.\nCannot continue.";

int RecOptionsProductType() {
  const AnalyzerAppServices* app = GetAnalyzerApp();
  return app ? app->GetProductType() : 2;
}

namespace {

// Event names of the packet identifiers, by their 4-bit code (none for the
// reserved code).
const char* PidEventName(int pidByte) {
  static const char* const kNames[16] = {nullptr, "OUT", "ACK", "DATA0", "PING", "SOF", "NYET", "DATA2",
                                         "SPLIT", "IN", "NAK", "DATA1", "ERR/PRE", "SETUP", "STALL", "MDATA"};
  // A USB packet identifier carries its code in the low four bits and the inverted code in the
  // high four. 0x69 passes, since 6 is the inverse of 9, and gives "IN"; 0x00 fails and gives no
  // name.
  if (((pidByte >> 4) & 0xF) != (~pidByte & 0xF)) return nullptr;
  return kNames[pidByte & 0xF];
}

// The four numbers go unchanged to the CRecEvent constructor in BuildEvents. The table is in list
// order, not in order of id.
struct CatalogueEntry {
  int id, first, second, wordC;
};
// The USB events in the order every sequence holds them.
constexpr CatalogueEntry kCatalogue[] = {
    {1, 2, 0, 0},   {4, 0, 2, 0},   {5, 0, 2, 0},   {6, 0, 2, 0},   {8, 4, 4, 1},   {9, 4, 4, 1},
    {10, 4, 4, 1},  {11, 4, 4, 1},  {16, 16, 16, 0}, {2, 2, 8, 0},  {3, 2, 2, 0},   {25, 0, 0, 1},
    {26, 0, 0, 1},  {27, 0, 0, 1},  {12, 8, 8, 0},  {13, 8, 8, 0},  {28, 0, 2, 0},  {14, 4, 4, 1},
    {29, 2, 2, 0}};

// Bytes past the end of a short buffer count as zero, so {0x12, 0x34} gives 0x12340000 and an
// empty buffer gives 0.
std::uint32_t BigEndianWord(const std::vector<std::uint8_t>& b) {
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < 4; ++i) w = (w << 8) | (i < b.size() ? b[i] : 0);
  return w;
}

}  // namespace

CUsbRecOptions::CUsbRecOptions() {
  // Must be set before BuildEvents and ApplyChannelDefaults, which both choose by it.
  productType_ = RecOptionsProductType();
  highestStep_ = 79;
  // GetBufferUnits divides by this. With 10, step 79 is seven doublings and nine tenths of the way
  // to the next size.
  stepsPerDoubling_ = 10;
  wordSize_ = 8;
  SetBufferStep(10);
  SetBlock(kBlockSizeField, kBlockSize);
  SetBlock(kBlockVersionField, kBlockVersion);
  SetFilterBadPid(true);
  SetSlowClockDivisor(2);
  SetResumeDelay(1);
  SetResumeTime(20);
  SetChirpResetLength(50);
  SetDeviceAddress(1);
  SetUseGeneratorFileAddress(true);
  SetAddressMask(127);
  SetDefaultCadenzorMode(true);
  SetDeviceName(0, "A");
  SetDeviceName(1, "B");
  BuildEvents();
  // The block starts zeroed, so the product recorded for its defaults is 0 and the channel
  // defaults are filled in for any other product type.
  ApplyChannelDefaults();
  RecomputeMemoryUnits();
}

// Rebuilds the sequences from nothing, so changes made to their events are lost. The two counters
// come first, then the catalogue without the events the product lacks: type 3 drops 3, 14 and 29,
// type 4 drops 3 and 29.
void CUsbRecOptions::BuildEvents() {
  for (auto& events : sequences_) {
    events.clear();
    events.reserve(2 + std::size(kCatalogue));
    events.push_back(CRecEvent::Counter(CRecEvent::kCounterA, 0xFFFF));
    events.push_back(CRecEvent::Counter(CRecEvent::kCounterB, 0xFFFF));
    for (const CatalogueEntry& c : kCatalogue) {
      if (c.id == 3 && (productType_ == 3 || productType_ == 4)) continue;
      if (c.id == 14 && productType_ == 3) continue;
      if (c.id == 29 && (productType_ == 3 || productType_ == 4)) continue;
      events.emplace_back(c.id, c.first, c.second, c.wordC, 1, c.id == 3 ? 1 : 0, 1, 0);
    }
  }
  const bool cardBus = productType_ == 3 || productType_ == 4;
  // Product types 3 and 4 work on sequence 1, the same channel ProgramRegisters selects for their
  // boards.
  currentSequence_ = cardBus ? 1 : 0;
  if (cardBus) SetActiveSequence(1);
}

// An unchanged type returns early, which keeps edited events. A new type rebuilds them, while the
// block keeps its settings apart from the channel speeds and the recorded defaults product.
void CUsbRecOptions::SetProductType(int type) {
  if (type == productType_) return;
  productType_ = type;
  BuildEvents();
  ApplyChannelDefaults();
}

// The value is copied in the machine's own byte order, and Write puts the block out as it stands,
// so that order is also the file's.
std::uint32_t CUsbRecOptions::GetBlock(BlockField f) const {
  std::uint32_t v;
  std::memcpy(&v, block_.data() + f, 4);
  return v;
}

void CUsbRecOptions::SetBlock(BlockField f, std::uint32_t value) { std::memcpy(block_.data() + f, &value, 4); }

void CUsbRecOptions::SetBits(BlockField f, int shift, int width, std::uint32_t value) {
  // Width 32 has its own case because shifting a 32-bit value by 32 is undefined. Bits of the
  // value beyond the width are dropped: 200 written to the 7-bit field at shift 16 is stored as
  // 72.
  const std::uint32_t mask = (width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) << shift;
  SetBlock(f, (GetBlock(f) & ~mask) | ((value << shift) & mask));
}

// A per-channel field is four consecutive words, so the speed of channel 1 lies at 24 + 4 = 28.
// The range check keeps a bad channel from reading a neighbouring field; it answers 0, and
// SetChannelWord ignores such a channel.
std::uint32_t CUsbRecOptions::ChannelWord(BlockField f, int channel) const {
  if (channel < 0 || channel > 3) return 0;
  std::uint32_t v;
  std::memcpy(&v, block_.data() + f + 4 * channel, 4);
  return v;
}

void CUsbRecOptions::SetChannelWord(BlockField f, int channel, std::uint32_t value) {
  if (channel < 0 || channel > 3) return;
  std::memcpy(block_.data() + f + 4 * channel, &value, 4);
}

std::string CUsbRecOptions::GetDeviceName(int index) const {
  if (index != 0 && index != 1) return "??";
  const char* p = reinterpret_cast<const char*>(block_.data() + (index == 0 ? kNameA : kNameB));
  // The length is bounded because a block read from a file may hold a name with no terminating
  // zero.
  return std::string(p, strnlen(p, 9));
}

void CUsbRecOptions::SetDeviceName(int index, const std::string& name) {
  if (index != 0 && index != 1) return;
  std::uint8_t* p = block_.data() + (index == 0 ? kNameA : kNameB);
  // Clearing all nine bytes first removes the rest of a longer old name. At most eight are then
  // copied, so the ninth stays zero as the terminator.
  std::memset(p, 0, 9);
  std::memcpy(p, name.data(), std::min<std::size_t>(name.size(), 8));
}

std::uint32_t CUsbRecOptions::GetEventMaskWord(const CRecEvent& e) { return BigEndianWord(e.First()); }
std::uint32_t CUsbRecOptions::GetEventMatchWord(const CRecEvent& e) { return BigEndianWord(e.Second()); }

// Asks the connected board, not productType_, so without a device the answer is false even for
// product types 3 and 4.
bool CUsbRecOptions::IsCardBusBoard() const {
  CAnalyzerDevice* device = Device();
  CUsbAnalyzerBoard* board = device ? device->GetBoard() : nullptr;
  return board && (board->GetBoardKind() == 3 || board->GetBoardKind() == 4);
}

bool CUsbRecOptions::IsSlowClockUsable() const { return !IsCardBusBoard() && IsSlowClockOn(); }

// Acts only when the block's defaults belong to another product, so repeated calls keep speeds set
// since. Type 2 gets automatic speed on all four channels; other types get fixed speeds, 0 on
// channel 0 and 1 on the rest.
void CUsbRecOptions::ApplyChannelDefaults() {
  const int type = productType_;
  if (GetDefaultsProductType() == type) return;
  SetDefaultsProductType(type);
  for (int c = 0; c < 4; ++c) {
    SetAutoSpeed(c, type == 2);
    SetSpeed(c, type != 2 && c >= 1 ? 1 : 0);
  }
}

// Type 2 only has its product number recorded; types 1, 3 and 4 get the settings below reset.
// Write calls this on the live options, so the object holds the reset values after a save too.
void CUsbRecOptions::ApplyProductDefaults(int type) {
  SetDefaultsProductType(type);
  if (type != 1 && type != 3 && type != 4) return;
  SetSlowClockDivisor(2);
  SetSlowClock(false);
  // Clears three settings at once: generator memory (bit 0), emulation mode (bits 1 and 2) and
  // device resumes (bit 3).
  SetBits(kFlags, 0, 4, 0);
  SetResumeDelay(1);
  SetResumeTime(20);
  SetUseGeneratorFileAddress(true);
  SetDeviceAddress(1);
  SetAddressMask(127);
  if (type != 1) return;
  SetOtgSrp(false);
  SetTwoDrds(false);
  SetAssumeBFirstHost(false);
  SetBlock(static_cast<BlockField>(92), 0);
  SetBlock(static_cast<BlockField>(96), 0);
  SetDeviceName(0, "A");
  SetDeviceName(1, "B");
}

void CUsbRecOptions::RecomputeMemoryUnits() {
  CAnalyzerDevice* device = Device();
  // The device gives its highest address, so the number of units is one more.
  memoryUnits_ = device ? device->GetMaxRecAddress() + 1 : 0x1000000;
}

int CUsbRecOptions::ApplyToBoard() {
  CAnalyzerDevice* device = Device();
  CUsbAnalyzerBoard* board = device ? device->GetBoard() : nullptr;
  int mode = GetDeviceEmulationMode();
  if (board != nullptr) {
    board->SetFullMemory(IsGeneratorMemoryDisabled());
    mode = board->SetEmulationMode(mode);
  }
  // Has to follow SetFullMemory, so that the units are counted with the board's new memory
  // setting.
  RecomputeMemoryUnits();
  return mode;
}

std::string CUsbRecOptions::GetSignatureText() const {
  const char* title = productType_ == 1   ? "USB Quorbel"
                      : productType_ == 3 ? "USBNimbra"
                      : productType_ == 4 ? "USBNimbraHS"
                                          : "USBVantix";
  return std::string(title) + " Recording Options";
}

// Accepts the title of any product in the list, not just this object's own. Only the title's
// length is compared, so what follows it is ignored; field must offer 29 readable bytes, the
// longest title.
bool CUsbRecOptions::CheckSignature(const std::uint8_t* field) const {
  for (const char* product : {"USB Quorbel", "USBVantix", "USBNimbra", "USBNimbraHS"}) {
    std::string text = std::string(product) + " Recording Options";
    if (std::memcmp(field, text.data(), text.size()) == 0) return true;
  }
  return false;
}

std::string CUsbRecOptions::GetChannelLabel(int channel) const {
  if (productType_ == 2) return channel == 0 || channel == 1 ? platform::StrFormat(" %d", channel) : std::string();
  if (productType_ == 3 || productType_ == 4) return channel == 1 ? platform::StrFormat("%d", channel) : std::string();
  if (channel == 0) return "High Speed";
  if (channel == 1) return "Classic Speeds";
  return {};
}

// Turns the buffer step into units per channel. Each group of ten steps spans one doubling,
// divided evenly: step 10 is 1/128 of the full size, step 70 is half and step 79 is 95 percent.
// Steps 0 to 9 rise from zero to 1/128.
std::uint32_t CUsbRecOptions::GetBufferUnits() const {
  CAnalyzerDevice* device = Device();
  CUsbAnalyzerBoard* board = device ? device->GetBoard() : nullptr;
  // At least one channel is assumed, because the result is divided by this count at the end.
  const int channels = device ? std::max(1, device->GetChannelCount()) : 1;
  const double full = device ? static_cast<double>(device->GetMaxRecAddress()) * channels : double{0xFFFFFF};
  const int s = GetBufferStep();
  const int k = s / stepsPerDoubling_;
  const int r = s % stepsPerDoubling_;
  const double hi = full / std::ldexp(1.0, 7 - k);
  const double lo = k == 0 ? 0.0 : full / std::ldexp(1.0, 8 - k);
  double size = std::trunc(lo + (hi - lo) / stepsPerDoubling_ * r);
  const double memory = board ? static_cast<double>(board->GetMemorySize()) : double{0x8000000};
  // A step far past the table (a damaged file) gives an endless size or
  // none at all (NaN): the memory bounds it either way.
  const double most = (memory - 0x4000) / wordSize_;
  // The comparison is negated because NaN fails every comparison, so a plain "size > most" would
  // let it through.
  if (!(size <= most)) size = most;
  // Catches a memory size below 0x4000, which makes the limit negative.
  if (!(size >= 0)) size = 0;
  return static_cast<std::uint32_t>(std::min(size / channels, double{0xFFFFFFFFu}));
}

bool CUsbRecOptions::CanDriveExternalOutput(int id) const {
  if (IsCardBusBoard()) return false;
  // These ranges match the ids in kCatalogue, so an event added there needs its id here as well.
  return (id >= 1 && id <= 6) || (id >= 8 && id <= 14) || id == 16 || (id >= 25 && id <= 29);
}

int CUsbRecOptions::SelectDeviceChannel() {
  CAnalyzerDevice* device = Device();
  CUsbAnalyzerBoard* board = device ? device->GetBoard() : nullptr;
  if (board == nullptr) return 0;
  if (board->GetBoardKind() == 2) {
    // The second call decides which channel stays selected: that of the active sequence.
    device->SetSelectedChannel(GetCurrentSequence());
    device->SetSelectedChannel(GetActiveSequence());
  } else if (board->GetBoardKind() == 3 || board->GetBoardKind() == 4) {
    device->SetSelectedChannel(1);
  }
  return 0;
}

int CUsbRecOptions::GetResourceIndex(int id) const {
  if (id == CRecEvent::kCounterA) return 0x12;
  if (id == CRecEvent::kCounterB) return 0x13;
  return id;
}

int CUsbRecOptions::GetActionWord(const CRecEvent& event) const {
  int w = CCoreRecOptions::GetActionWord(event);
  if (event.GetLinked() >= CRecEvent::kCounterA) {
    const int counter = event.GetLinked() == CRecEvent::kCounterA ? 0x12 : 0x13;
    // The mask empties bits 8 to 12 for the counter's resource index and leaves the other low 16
    // bits alone. With counter A, 0x2305 becomes 0x3205.
    w = (w & 0xE0FF) | (counter << 8);
  }
  return w;
}

std::string CUsbRecOptions::GetEventName(int id) const {
  const CRecEvent* e = FindEvent(id);
  // A missing event or a buffer that is too short reads as 0.
  auto byte = [e](const std::vector<std::uint8_t>& b, std::size_t i) { return e && i < b.size() ? b[i] : 0; };
  switch (id) {
    case 1: return "Bus Cond.";
    case 4:
    case 5:
    case 6: {
      std::string name = platform::StrFormat("PID%d", id - 3);
      // The identifier is byte 1 of the match buffer. For event 4 with 0x69 there the name is
      // "PID1(IN)"; an invalid identifier leaves plain "PID1".
      if (const char* pid = e ? PidEventName(byte(e->Second(), 1)) : nullptr) name += std::string("(") + pid + ")";
      return name;
    }
    case 8:
    case 9:
    case 10: return platform::StrFormat("Token%d", id - 7);
    case 11:
      // A nonzero mask byte 2 means a frame number is being matched. It has 11 bits, three from
      // byte 1 and eight from byte 2, so 0x05 and 0x2A show as "Frm:52A".
      if (e && byte(e->First(), 2) != 0)
        return platform::StrFormat("Frm:%X", ((byte(e->Second(), 1) << 8) & 0x7FF) | byte(e->Second(), 2));
      return "SOF";
    case 16: return "Data Pattern";
    case 2: return "Errors";
    case 3: return "Extrn IN";
    case 25:
    case 26:
    case 27: return platform::StrFormat("Trans%d", id - 24);
    case 12: return "Request1";
    case 13: return "Request2";
    case 28: return "Data Len";
    case 14: return "Split";
    case 29: return "Data7-0 IN";
    default: return {};
  }
}

// The base part is taken from any options, the USB part only from USB options. This object's
// product type is not assigned here, so LoadRecordingOptions gives its fresh object the same type
// beforehand.
void CUsbRecOptions::CopyFrom(const CCoreRecOptions& other) {
  CCoreRecOptions::CopyFrom(other);
  const auto* o = dynamic_cast<const CUsbRecOptions*>(&other);
  if (o == nullptr) return;
  // These 32 bytes are the automatic flags and speeds of the four channels, offsets 8 to 39.
  std::memcpy(block_.data() + kAutoSpeed, o->block_.data() + kAutoSpeed, 32);
  SetBlock(kBlockSizeField, o->GetBlock(kBlockSizeField));
  SetBlock(kBlockVersionField, o->GetBlock(kBlockVersionField));
  SetDefaultsProductType(o->GetDefaultsProductType());
  SetFilterBadPid(o->GetFilterBadPid());
  // Copies the usable state, not the stored flag, so the slow clock arrives switched off while a
  // card-bus board is connected.
  SetSlowClock(o->IsSlowClockUsable());
  SetSlowClockDivisor(o->GetSlowClockDivisor());
  SetGeneratorMemoryDisabled(o->IsGeneratorMemoryDisabled());
  SetDeviceEmulationMode(o->GetDeviceEmulationMode());
  SetDeviceResumes(o->GetDeviceResumes());
  SetResumeDelay(o->GetResumeDelay());
  SetResumeTime(o->GetResumeTime());
  SetUseGeneratorFileAddress(o->GetUseGeneratorFileAddress());
  SetDeviceAddress(o->GetDeviceAddress());
  SetAddressMask(o->GetAddressMask());
  SetDefaultCadenzorMode(o->GetDefaultCadenzorMode());
  SetBlock(kCleared72, 0);
  SetBlock(kCleared76, 0);
  SetChirpResetLength(o->GetChirpResetLength());
  RecomputeMemoryUnits();
  // Runs from offset 80 to the end of the block: the On-The-Go settings, the words at 92 and 96,
  // and both device names.
  std::memcpy(block_.data() + kOtgSrp, o->block_.data() + kOtgSrp, 40);
}

bool CUsbRecOptions::Read(RecOptionsReader& in) {
  readError_.clear();
  // The base part has already been read when the USB block is refused, so a caller that must keep
  // its old options reads into a fresh object.
  if (!CCoreRecOptions::Read(in)) return false;
  const std::uint32_t size = in.U32();
  if (size > kBlockSize) {
    // The reading itself tells the user, whoever asked for it; an
    // automation call's read asks nobody.
    readError_ = kIncompatibleBlockText;
    platform::MessageBox(kIncompatibleBlockText, platform::MB_OK | platform::MB_ICONERROR);
    return false;
  }
  // Eight bytes are the size and version words, the least the code below relies on.
  if (size < 8) throw RecOptionsFormatError("USB block too short");
  // Reading into a copy keeps block_ whole if the reader throws. Starting from the current block
  // lets a shorter record keep present values for its missing tail: a size of 80 replaces offsets
  // 0 to 79 only.
  std::array<std::uint8_t, kBlockSize> block = block_;
  std::memcpy(block.data(), &size, 4);
  in.Read(block.data() + 4, size - 4);
  block_ = block;
  // Blocks before version 2 get fixed speeds here, 0 on channel 0 and 1 on channel 1, and are
  // marked as product 1 defaults.
  if (GetBlock(kBlockVersionField) < 2) {
    SetDefaultsProductType(1);
    SetAutoSpeed(0, false);
    SetAutoSpeed(1, false);
    SetSpeed(0, 0);
    SetSpeed(1, 1);
  }
  if (CAnalyzerDevice* device = Device())
    if (CUsbAnalyzerBoard* board = device->GetBoard()) board->SetFullMemory(IsGeneratorMemoryDisabled());
  RecomputeMemoryUnits();
  // Overrides whatever sequence the base part read, since these products work on sequence 1.
  if (productType_ == 3 || productType_ == 4) {
    SetActiveSequence(1);
    SetCurrentSequence(1);
  }
  return true;
}

void CUsbRecOptions::Write(RecOptionsWriter& out) {
  CCoreRecOptions::Write(out);
  // Read may have left an older version and a smaller size in the block, but the full block is
  // written, so both words are renewed first.
  SetBlock(kBlockVersionField, kBlockVersion);
  SetBlock(kBlockSizeField, kBlockSize);
  ApplyProductDefaults(productType_);
  out.Write(block_.data(), block_.size());
}

bool CUsbRecOptions::ProgramRegisters() {
  const bool result = ProgramAnalyzer();
  if (!result) return false;
  CAnalyzerDevice* device = Device();
  CUsbAnalyzerBoard* board = device ? device->GetBoard() : nullptr;
  if (board == nullptr) return result;
  const int kind = board->GetBoardKind();
  bool ok = true;
  // Moves the options' current sequence and the device's channel together.
  auto select = [&](int channel) {
    SetCurrentSequence(channel);
    device->SetSelectedChannel(channel);
  };

  if (IsTruncationOn()) {
    const int b = std::clamp(GetTruncationLength(), 1, 245);
    // One byte is taken off, the rest is rounded up to 4-byte words and two words are added: 64
    // bytes give 18. The longest length, 245, gives exactly 63.
    const int words = std::clamp((b - 1 + 3) / 4 + 2, 2, 63);
    const std::uint8_t pattern[2] = {0, static_cast<std::uint8_t>(words)};
    if (kind == 2) {
      for (int c = 0; c < board->GetRecordingChannelCount() && ok; ++c) {
        select(c);
        ok = device->SetMatch(false, 0x18, 2, pattern) && device->SetAction(3, 0x18);
      }
      select(0);
    } else {
      ok = device->SetMatch(false, 0x18, 2, pattern) && device->SetAction(3, 0x18);
    }
    if (!ok) return false;
  }

  if (kind == 2) {
    for (int c = 0; c < board->GetRecordingChannelCount() && ok; ++c) {
      select(c);
      const bool autoSpeed = GetAutoSpeed(c);
      const int speed = GetSpeed(c);
      const int slotA = device->GetSlotAId() & 0x3FF;
      const int f = c == 0 && slotA >= 0x15 && slotA <= 0x1F && GetOtgSrp() ? 1 : 0;
      // Bit 9 marks a fixed speed, bits 10 to 14 hold the speed and bit 15 the On-The-Go flag.
      // Fixed speed 1 without the flag is 0x600.
      ok = board->SetChannelSpeed((autoSpeed ? 0 : 1) << 9 | (speed & 0x1F) << 10 | f << 15);
      int d = 0;
      // The slow clock: the divisor counts high-speed channels in units of
      // 80; the register holds the divisor less one, bit 15 for high speed.
      if (ok && IsSlowClockUsable() && !autoSpeed) {
        // At speed 0 a divisor of 800 becomes 10, then 9, and is written as 0x8009; below 80 it
        // becomes 0x8000. At speed 1 a divisor of 2 is written as 1.
        d = std::min(GetSlowClockDivisor(), 0xFFFE);
        if (speed == 0) d /= 80;
        if (d != 0) d -= 1;
        if (speed == 0) d |= 0x8000;
      }
      // Written even when the slow clock is not in use, so that a divisor from an earlier run is
      // replaced by 0.
      ok = ok && device->SetRegister(d, 0x6884);
    }
    select(0);
    if (!ok) return false;
    ok = device->SetRegister(board->HasGenerator() && !board->GetFullMemory() ? 0x8000 : 0, 0x6906);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } else if (kind == 3 || kind == 4) {
    select(1);
    // These boards always get a fixed speed, and kind 3 always speed 0 whatever the options say.
    const int speed = kind == 4 ? GetSpeed(1) : 0;
    ok = board->SetChannelSpeed(0x200 | (speed & 0x1F) << 10 | (GetOtgSrp() ? 1 : 0) << 15);
    if (ok && kind == 4) ok = device->SetRegister(0, 0x6884);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ok;
}

namespace {

// Reads into fresh options of the same product; the options change only
// when the whole read succeeded.
template <typename Load>
bool LoadRecordingOptions(CUsbRecOptions& options, std::string* message, Load load) {
  CUsbRecOptions fresh;
  // Done before the read, so that the fresh object already has this product's events and sequence.
  fresh.SetProductType(options.GetProductType());
  if (!load(fresh)) {
    if (message) *message = fresh.GetReadError();
    return false;
  }
  options.CopyFrom(fresh);
  return true;
}

}  // namespace

bool LoadRecordingOptionsFile(CUsbRecOptions& options, const std::string& path, std::string* message) {
  bool cutShort = false;
  const bool loaded = LoadRecordingOptions(options, message, [&](CUsbRecOptions& fresh) {
    const bool read = fresh.LoadFile(path);
    // Asked inside the callback because the fresh object is gone once LoadRecordingOptions
    // returns.
    cutShort = !read && fresh.WasCutShort();
    return read;
  });
  // A file cut short is named and said so.
  if (cutShort && message) *message = platform::StrFormat(CCoreRecOptions::kCutShortText, path.c_str());
  return loaded;
}

bool LoadRecordingOptionsBytes(CUsbRecOptions& options, const std::uint8_t* data, std::size_t size,
                               std::string* message) {
  return LoadRecordingOptions(options, message,
                              [&](CUsbRecOptions& fresh) { return fresh.LoadFromMemory(data, size); });
}
