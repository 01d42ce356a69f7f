/*
 * Turns board operations into numbered control requests and register writes, and keeps copies of
 * what was sent, such as speed words, control words and the selected channel. The shared board
 * code reaches its device through BoardDevice(), so one implementation serves both device classes,
 * and the card-bus class overrides what differs. A request result of 0 counts as success. Both
 * constructors run InitBoard before they store simulation_. The pipe device skips selecting a
 * channel it believes is current, so ForgetChannel must be called whenever that memory may be
 * stale.
 */
#include "device/CUsbAnalyzerDevice.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "appservices/AnalyzerAppServices.h"
#include "device/DeviceIds.h"
#include "platform/core/MessageBox.h"

using namespace device_ids;

namespace {

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Without an application object the answer is 2, so the card-bus InitBoard, which looks for 3 or
// 4, selects no unit.
int AppProductType() {
  const AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr ? app->GetProductType() : 2;
}

// LinkStateName masks the state to 0..15 and indexes directly, so all 16 entries must stay; state
// 17 yields entry 1.
constexpr const char* kLinkNames[16] = {"HiSpd  ", "FullSpd", "LowSpd ", "?Speed?", "SUSPEND", "RESUME ",
                                        "SE1    ", "SE0    ", "CHIRP_K", "CHIRP_J", "FS_K   ", "FS_J   ",
                                        "VBUS   ", "13-??? ", "14-??? ", "15-??? "};

}  // namespace

// ---- The board interface ----

const char* CUsbAnalyzerBoard::LinkStateName(int state) { return kLinkNames[state & 15]; }

int CUsbAnalyzerBoard::BoardWrite(int request, int index, int value, int length, std::uint8_t* data) {
  return BoardDevice().WriteRequest(request, index, value, length, data);
}

int CUsbAnalyzerBoard::BoardRead(int request, int index, int value, int length, std::uint8_t* data) {
  return BoardDevice().ReadRequest(request, index, value, length, data);
}

// On kind 2 a generator engine halves the size reported unless fullMemory_ is set.
// GetMaxRecAddress repeats this test, so change both together.
std::uint32_t CUsbAnalyzerBoard::GetMemorySize() {
  if (boardKind_ == 2) return HasGeneratorEngine() && !fullMemory_ ? 0x10000000 : 0x20000000;
  return 0x8000000;
}

// Request 68 carries no channel number, so the channel is selected first. The word is remembered
// even if the write fails, and GetChannelSpeed answers from that copy.
bool CUsbAnalyzerBoard::SetChannelSpeed(int word) {
  CAnalyzerDevice& d = BoardDevice();
  d.SelectChannel(d.GetSelectedChannel());
  speedWords_[d.GetSelectedChannel() & 1] = static_cast<std::uint16_t>(word);
  return BoardWrite(68, 0, word, 0, nullptr) == 0;
}

// High byte first, unlike the requests built with PutLe32: 0x12345678 is sent as 12 34 56 78.
bool CUsbAnalyzerBoard::SendRequest42(int index, std::uint32_t word) {
  std::uint8_t b[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                       static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
  return BoardWrite(REQUEST_42, index, 0, 4, b) == 0;
}

// out must hold 5 bytes. Byte 0 carries status bits 13 to 15 in its top three bits. For kind 2,
// bytes 1 to 4 belong to channels 0 to 3; for other kinds bytes 3 and 4 stay 0.
bool CUsbAnalyzerBoard::GetLinkStatus(std::uint8_t* out) {
  if (!linkValid_) {
    CAnalyzerDevice& d = BoardDevice();
    std::memset(linkStatus_, 0, sizeof linkStatus_);
    int status = 0;
    if (boardKind_ == 2) {
      for (int n = 0; n < 4; ++n) {
        SelectChannel(n);
        // The base version is named because the GetRecStatus override keeps only bits 13 to 15,
        // and the lower bits are needed here.
        status = static_cast<int>(d.CAnalyzerDevice::GetRecStatus() & 0xFFFF);
        // Bit 0 is status bit 9 + n, bit 1 is status bit n, and the high nibble is copied. For n =
        // 1, status 0x0452 gives 0x53.
        linkStatus_[1 + n] = static_cast<std::uint8_t>(((status >> (9 + n)) & 1) | (((status >> n) & 1) << 1) |
                                                       (status & 0xF0));
      }
      SelectChannel(d.GetSelectedChannel());
    } else {
      status = static_cast<int>(d.CAnalyzerDevice::GetRecStatus() & 0xFFFF);
      linkStatus_[1] = (status >> 10) & 1;
      linkStatus_[2] = static_cast<std::uint8_t>(((status >> 9) & 1) | (((status >> 2) & 1) << 1) |
                                                 ((status & 0x8) ? 0x20 : 0x10));
    }
    linkStatus_[0] = static_cast<std::uint8_t>(((status >> 13) & 7) << 5);
    if (d.IsSimulation()) {
      // A simulated unit records the channels that its raw data names.
      const int mask = d.GetSimulatedChannelMask();
      // Only bit 0 is replaced. A mask of 2 clears it in byte 1 and sets it in byte 2.
      linkStatus_[1] = static_cast<std::uint8_t>((linkStatus_[1] & ~1) | (mask & 1));
      linkStatus_[2] = static_cast<std::uint8_t>((linkStatus_[2] & ~1) | ((mask >> 1) & 1));
    }
    linkValid_ = 1;
  }
  std::memcpy(out, linkStatus_, sizeof linkStatus_);
  return true;
}

bool CUsbAnalyzerBoard::SetGeneratorAddress(std::uint32_t address, int selector) {
  std::uint8_t b[4];
  PutLe32(b, address);
  return BoardWrite(SET_GENERATOR_ADDRESS, 0, selector, 4, b) == 0;
}

std::uint32_t CUsbAnalyzerBoard::GetGeneratorAddress(int selector) {
  std::uint8_t b[4] = {};
  BoardRead(GET_GENERATOR_ADDRESS, 0, selector, 4, b);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

bool CUsbAnalyzerBoard::SetGeneratorControl(int word) {
  return BoardWrite(SET_GENERATOR_CONTROL, 0, word, 0, nullptr) == 0;
}

bool CUsbAnalyzerBoard::SendRequests65To67(std::uint32_t first, std::uint32_t second, int value) {
  std::uint8_t b[4];
  PutLe32(b, first);
  if (BoardWrite(65, 0, 0, 4, b) != 0) return false;
  PutLe32(b, second);
  if (BoardWrite(66, 0, 0, 4, b) != 0) return false;
  return BoardWrite(67, 0, value, 0, nullptr) == 0;
}

bool CUsbAnalyzerBoard::HasSlotAId11To13() {
  const int id = BoardDevice().GetSlotAId();
  return id == 0x11 || id == 0x12 || id == 0x13;
}

bool CUsbAnalyzerBoard::IsGeneratorVersion4() { return boardKind_ == 1 && (GetGeneratorVersion() & 0xF0) == 0x40; }

// Each channel has four words in descending type order, with the type in the top 5 bits and a
// 27-bit count below. Type 1 of channel 1 is word 4 + 2 = 6; 0x08000005 there returns 5. A word
// tagged with another type returns 0.
std::uint32_t CUsbAnalyzerBoard::GetCounter(int type, int channel) {
  CAnalyzerDevice& d = BoardDevice();
  if (!d.IsConnected() || channel < 0 || channel > 1 || type < 0 || type > 3 || d.Counters() == nullptr) return 0;
  const std::uint32_t word = d.Counters()[channel * 4 + (3 - type)];
  return static_cast<int>(word >> 27) == type ? (word & 0x07FFFFFF) : 0;
}

// Decodes bits 9 to 11 of the stored speed word: 0x0600 is full speed. A word never set is 0 and
// gives -1.
int CUsbAnalyzerBoard::GetChannelSpeed(int channel) const {
  switch (speedWords_[channel & 1] & 0xE00) {
    case 0x200: return 0;
    case 0x600: return 1;
    case 0xA00: return 2;
    default: return -1;
  }
}

// Returns the mode in force afterwards, which shows a caller whether a request was refused. Mode 1
// needs a slot B revision of at least 7; modes other than 1 and 255 are stored as 0.
int CUsbAnalyzerBoard::SetEmulationMode(int mode) {
  if (mode == 255) {
    emulationMode_ = 255;
    return emulationMode_;
  }
  if (mode == emulationMode_) return emulationMode_;
  CAnalyzerDevice& d = BoardDevice();
  int result = 0;
  if (mode == 1) {
    if (d.GetSlotAId() == 0) Connect();
    const int revision = d.GetSlotBId() & 0xF;
    if (revision == 0) return emulationMode_;
    if (revision <= 6) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "Device Emulation not possible with this version of the Generator Plug-In.\n\nVersion Found: "
                    "0x%X    Version Required: 0x7\n\nContact Varnel for upgrade information.",
                    revision);
      platform::MessageBox(text, platform::MB_OK | platform::MB_ICONWARNING);
      return emulationMode_;
    }
    result = 1;
  }
  emulationMode_ = result;
  // The table's engine file depends on emulationMode_, so the rebuild must follow the assignment.
  RebuildCompatibilityTable();
  return emulationMode_;
}

// Cached after the first nonzero reading. 0 also means not read yet, so a zero low byte makes the
// next call read again.
int CUsbAnalyzerBoard::GetGeneratorVersion() {
  if (boardKind_ != 1) return 0;
  if (generatorVersion_ == 0) {
    generatorVersion_ = static_cast<std::uint8_t>(BoardDevice().GetRegister(0x4400) & 0xFF);
    if (AnalyzerAppServices* app = GetAnalyzerApp()) app->SelectEngineVersionForBoard(generatorVersion_);
  }
  return generatorVersion_;
}

bool CUsbAnalyzerBoard::SetGeneratorRegister6914(int value) {
  return IsEmulationEngine() && BoardDevice().SetRegister(value, 0x6914);
}
bool CUsbAnalyzerBoard::SetGeneratorRegister6912(int value) {
  return IsEmulationEngine() && BoardDevice().SetRegister(value, 0x6912);
}
bool CUsbAnalyzerBoard::SetGeneratorRegister6916(int value) {
  return IsEmulationEngine() && BoardDevice().SetRegister(value, 0x6916);
}

bool CUsbAnalyzerBoard::SendEmulationBytes(const std::uint8_t* bytes) {
  if (!IsEmulationEngine()) return false;
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = bytes[i] & 0x7F;
  return BoardWrite(69, 0, 0, 8, b) == 0;
}

bool CUsbAnalyzerBoard::SendRequest71(std::uint16_t word) {
  if (!IsEmulationEngine()) return false;
  std::uint8_t b[2] = {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
  return BoardWrite(71, 0, 0, 2, b) == 0;
}

bool CUsbAnalyzerBoard::ReadRequest75(std::uint8_t* out) {
  if (!IsEmulationEngine()) return false;
  BoardRead(75, 0, 0, 8, out);
  return true;
}

// Below slot B revision 8 neither the register nor pluginControl_ changes. Otherwise the copy is
// kept for UpdatePluginControl to work from.
int CUsbAnalyzerBoard::SetPluginControl(int word) {
  if ((BoardDevice().GetSlotBId() & 0xF) < 8) return 0;
  BoardDevice().SetRegister(word, 0x6942);
  pluginControl_ = static_cast<std::uint16_t>(word);
  return word;
}

// Changes only the bits in mask. With 0xC5 stored, bits 0x10 and mask 0x3F give 0xC0 | 0x10 =
// 0xD0.
int CUsbAnalyzerBoard::UpdatePluginControl(int bits, int mask) {
  return SetPluginControl((pluginControl_ & ~mask) | (bits & mask));
}

// Reads chunks of up to 64 bytes into a zeroed buffer, then copies length bytes from offset 8, so
// destination must hold length bytes. The total is length rounded down to a multiple of 16, plus
// 16: length 100 reads 112 bytes as 64 and 48, and returns 96.
long CUsbAnalyzerBoard::ReadGeneratorMemory(std::uint32_t address, std::uint8_t* destination, long length) {
  CAnalyzerDevice& d = BoardDevice();
  if (GetEngineKind() == 0 || length <= 0) return 0;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length) + 40, 0);
  d.SetRegister(0, 0x6906);
  std::uint32_t c = (address | 0x1000000) - 2;
  const long total = (length & 0xFFFFF0) + 16;
  long done = 0;
  while (done < total) {
    const long chunk = std::min<long>(64, total - done);
    if (static_cast<std::size_t>(done + chunk) > buffer.size()) break;
    // The address is split over index and value: address 0x1000 starts at 0x1000FFE, sent as 0x100
    // and 0x0FFE.
    if (BoardRead(READ_GENERATOR_MEMORY, static_cast<int>(c >> 16), static_cast<int>(c & 0xFFFF),
                  static_cast<int>(chunk), buffer.data() + done) != 0) {
      break;
    }
    done += chunk;
    c += 4;
  }
  d.SetRegister(0x8000, 0x6906);
  std::memcpy(destination, buffer.data() + 8, static_cast<std::size_t>(length));
  return done - 16;
}

// The low half of the result is the new output word. The high half is 0 after a successful write,
// otherwise the device's last status.
std::uint32_t CUsbAnalyzerBoard::SetGeneratorOutputBits(int bits, bool on) {
  outputBits_ = static_cast<std::uint16_t>(on ? (outputBits_ | bits) : (outputBits_ & ~bits));
  const bool ok = BoardDevice().SetRegister(outputBits_, 0x6944);
  return (static_cast<std::uint32_t>(ok ? 0 : BoardDevice().GetLastStatus()) << 16) | outputBits_;
}

CUsbAnalyzerBoard* GetAnalyzerBoard(CAnalyzerDevice* device) { return device != nullptr ? device->GetBoard() : nullptr; }
CUsbAnalyzerBoard* GetAnalyzerBoard() { return GetAnalyzerBoard(GetCurrentAnalyzerDevice()); }

std::string GetDeviceTextOrAppText(int boardId) {
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  if (device == nullptr || device->GetBoard() == nullptr) return "UNKNOWN";
  return device->GetBoard()->GetBoardName(boardId);
}

// ---- The pipe-transport USB device ----

CUsbAnalyzerDevice::CUsbAnalyzerDevice(int simulation) : CGenericAnalyzerDevice(0) {
  InitBoard();
  simulation_ = simulation;
}

// counterArray_ is destroyed before the base classes are, so the base must not keep pointing at
// it.
CUsbAnalyzerDevice::~CUsbAnalyzerDevice() { counters_ = nullptr; }

void CUsbAnalyzerDevice::InitBoard() {
  // 255 differs from the 0 set further down, so that later call does not return early and rebuilds
  // the table.
  SetEmulationMode(255);
  generatorWord_ = 0;
  SelectPlatformUnit();
  pluginControl_ = 0;
  outputBits_ = 0;
  ForgetChannel();
  selectedChannel_ = 0;
  std::memset(counterArray_, 0, sizeof counterArray_);
  counters_ = counterArray_;
  speedWords_[0] = speedWords_[1] = 0;
  fullMemory_ = 0;
  // Emulation off until the main frame hands over the recording options' mode.
  SetEmulationMode(0);
  InvalidateLinkStatus();
  generatorVersion_ = 0;
}

void CUsbAnalyzerDevice::SelectStandaloneBoard() {
  devicePath_ = "\\\\.\\VeltisUSB20";
  recordingPipe_ = "\\\\.\\VeltisUSB20\\PIPE00";
  flashPipe_ = "\\\\.\\VeltisUSB20\\PIPE00";
  bcdSerial_ = 1;
  platform_ = 0;
  engineVersionRegister_ = 0x6002;
  auxVersionRegister_ = 0x03D0;
  productId_ = 0x10;
  SetBoardKind(1);
}

// familyFlag2_ must be set before the table is rebuilt, because it picks the firmware file and
// version.
void CUsbAnalyzerDevice::SelectPlatformUnit() {
  platform_ = 1;
  bcdSerial_ = 0;
  rebuildOnSelect_ = 1;
  familyFlag2_ = 1;
  productId_ = 0x0301;
  RebuildCompatibilityTable();
  BuildDevicePath(0);
  SetBoardKind(2);
}

// Only the entry for slot A 0x10 with slot B 0x40 depends on emulation. The test is for nonzero,
// so mode 255 counts as emulation.
void CUsbAnalyzerDevice::RebuildCompatibilityTable() {
  CAnalyzerDevice::RebuildCompatibilityTable();
  const std::string firmwareFile = familyFlag2_ ? "Qmxs_H_Usb2_fw.hex" : "Qmxs_Usb2_fw.ihx";
  const std::uint16_t firmware = familyFlag2_ ? 0x0109 : 0x0110;
  const bool emulation = emulationMode_ != 0;
  auto add = [&](std::uint16_t a, std::uint16_t b, std::uint16_t engine, const char* engineFile) {
    CompatibilityEntry e;
    e.slotAId = a;
    e.slotBId = b;
    e.engineVersion = engine;
    e.firmwareVersion = firmware;
    e.engineFile = engineFile;
    e.firmwareFile = firmwareFile;
    e.mask = 0x3F0;
    e.valid = 1;
    compatibility_.push_back(e);
  };
  add(0x10, 0, 0x0257, "Qmxs_Usb2_2A_be.rbf");
  add(0x10, 0x40, emulation ? 0x3259 : 0x1257, emulation ? "Qmxs_Usb2_1A_1G_be.rbf" : "Qmxs_Usb2_2A_1G_be.rbf");
  add(0, 0x40, 0x1257, "Qmxs_Usb2_2A_1G_be.rbf");
}

// Dropping the remembered channel makes the next SelectChannel reach the base class again. Reset
// kind 2 also returns the plug-in control bits to their reset value.
bool CUsbAnalyzerDevice::SoftReset(int kind) {
  ForgetChannel();
  const bool ok = CAnalyzerDevice::SoftReset(kind);
  if (kind == 2) ResetPluginControl();
  return ok;
}

bool CUsbAnalyzerDevice::SetAction(int action, int resource) {
  SelectChannel(selectedChannel_);
  return CAnalyzerDevice::SetAction(action, resource);
}

bool CUsbAnalyzerDevice::SetMatch(bool mask, int resource, int length, const std::uint8_t* bytes) {
  SelectChannel(selectedChannel_);
  return CAnalyzerDevice::SetMatch(mask, resource, length, bytes);
}

// Boards other than kind 2 get the channel in bits 8 and 9 of the value: 0x1234 on channel 1
// becomes 0x1134.
bool CUsbAnalyzerDevice::SetRecOption(int value, int option) {
  SelectChannel(selectedChannel_);
  if (boardKind_ != 2) value = (value & 0xFCFF) | ((selectedChannel_ & 3) << 8);
  return CAnalyzerDevice::SetRecOption(value, option);
}

// Only kind 2 passes the selection on to the base class. ForgetChannel stores -1, so the next
// valid channel is not skipped.
bool CUsbAnalyzerDevice::SelectChannel(int channel) {
  if (channel == lastSelectedChannel_) return true;
  lastSelectedChannel_ = channel;
  if (boardKind_ == 2) return CAnalyzerDevice::SelectChannel(channel);
  return true;
}

std::uint32_t CUsbAnalyzerDevice::GetRecStatus() { return CAnalyzerDevice::GetRecStatus() & 0xE000; }

std::uint32_t CUsbAnalyzerDevice::GetMaxRecAddress() {
  if (boardKind_ == 2 && !(HasGeneratorEngine() && !fullMemory_)) return 0x1FFFFFF;
  return 0xFFFFFF;
}

bool CUsbAnalyzerDevice::HasGeneratorEngine() {
  const int kind = GetEngineKind();
  return kind == 1 || kind == 3;
}

bool CUsbAnalyzerDevice::HasAnalyzerBoard() { return boardKind_ == 1 || (boardKind_ == 2 && (slotAId_ & 0x3F0) == 0x10); }

bool CUsbAnalyzerDevice::Connect() {
  if (boardKind_ == 1) GetGeneratorVersion();
  // The recording options take their memory size from GetMaxRecAddress
  // when they learn it; they read it on demand.
  return CAnalyzerDevice::Connect();
}

// Each channel gets half the block: of 32 bytes, words 0 to 3 are channel 0 and words 4 to 7
// channel 1, as GetCounter expects. Channel 1 is read only if channel 0 succeeded.
bool CUsbAnalyzerDevice::ReadCounterBlock(std::uint32_t* out, int length, int selector) {
  const int words = length / 4;
  std::memset(out, 0, static_cast<std::size_t>(words) * 4);
  const int remembered = selectedChannel_;
  SelectChannel(0);
  if (CAnalyzerDevice::ReadCounterBlock(out, length / 2, 0)) {
    SelectChannel(1);
    CAnalyzerDevice::ReadCounterBlock(out + words / 2, length / 2, 0);
  }
  SelectChannel(remembered);
  return true;
}

void CUsbAnalyzerDevice::ReadCounters() { ReadCounterBlock(counterArray_, 32, 3); }

// Allows for a counter that wraps at 8000: from 7990 to 10 the result is 10 - 7990 + 8000 = 20.
int CUsbAnalyzerDevice::FrameCounterDelta(int first, int second) {
  return first < second ? second - first : second - first + 8000;
}

std::string CUsbAnalyzerDevice::GetBoardName(int id) {
  switch (id & 0x3F0) {
    case 0x10: return "KV318RA";
    case 0x40: return (id & 8) ? "KV318RG" : "KV307RG";
    default: return "UNKNOWN";
  }
}

std::string CUsbAnalyzerDevice::GetEngineName(int kind, bool shortForm) {
  switch (kind) {
    case 0: return {};
    case 1: return shortForm ? "g" : "USBPolmera";
    case 3: return shortForm ? "d" : "USBPolmeraDeviceEmulation";
    default: return shortForm ? "?" : "Undefined";
  }
}

// ---- The card-bus USB device ----

CUsbPcmciaAnalyzerDevice::CUsbPcmciaAnalyzerDevice(int simulation) : CPcmciaAnalyzerDevice(0) {
  InitBoard();
  simulation_ = simulation;
}

void CUsbPcmciaAnalyzerDevice::InitBoard() {
  const int type = AppProductType();
  if (type == 3 || type == 4) SelectCardBusUnit(type);
  ForgetChannel();
  selectedChannel_ = 0;
  speedWords_[0] = speedWords_[1] = 0;
  fullMemory_ = 0;
  emulationMode_ = 0;
  InvalidateLinkStatus();
}

void CUsbPcmciaAnalyzerDevice::SelectCardBusUnit(int kind) {
  // CardBusKind() returns boardKind_, so the kind is stored before BuildDevicePath can ask for it.
  boardKind_ = kind;
  BuildDevicePath(0);
  productId_ = kind == 3 ? 0x21 : 0x22;
  bcdSerial_ = 0;
  engineVersionRegister_ = 0x6002;
  auxVersionRegister_ = 0x03D0;
  SetBoardKind(kind);
}

bool CUsbPcmciaAnalyzerDevice::SoftReset(int kind) {
  ForgetChannel();
  return CAnalyzerDevice::SoftReset(kind);
}

bool CUsbPcmciaAnalyzerDevice::SetRecOption(int value, int option) {
  value = (value & 0xFCFF) | ((selectedChannel_ & 3) << 8);
  return CAnalyzerDevice::SetRecOption(value, option);
}

bool CUsbPcmciaAnalyzerDevice::SelectChannel(int) {
  lastSelectedChannel_ = 1;
  return true;
}

// Both limits equal GetMemorySize() / 8 - 1, so change the two together: 0x4000000 / 8 - 1 is
// 0x7FFFFF.
std::uint32_t CUsbPcmciaAnalyzerDevice::GetMaxRecAddress() { return AppProductType() == 4 ? 0x7FFFFF : 0x3FFFFF; }

std::uint32_t CUsbPcmciaAnalyzerDevice::GetMemorySize() { return AppProductType() == 4 ? 0x4000000 : 0x2000000; }

bool CUsbPcmciaAnalyzerDevice::SetChannelSpeed(int word) {
  speedWords_[selectedChannel_ & 1] = static_cast<std::uint16_t>(word);
  return WriteRequest(68, 0, word, 0, nullptr) == 0;
}

bool CUsbPcmciaAnalyzerDevice::GetHighSpeedCapability() { return AppProductType() == 4; }

bool CUsbPcmciaAnalyzerDevice::GetLinkStatus(std::uint8_t* out) {
  if (!linkValid_) {
    std::memset(linkStatus_, 0, sizeof linkStatus_);
    const int status = static_cast<int>(CAnalyzerDevice::GetRecStatus() & 0xFFFF);
    linkStatus_[0] = static_cast<std::uint8_t>(((status >> 13) & 7) << 5);
    linkStatus_[1] = (status >> 10) & 1;
    int high = (status & 0x8) ? 0x20 : 0x10;
    // Product type 4 takes the high nibble from the stored speed word, not the status: full speed
    // gives 0x10, low speed 0x20, high speed 0, and unknown (-1) 0xF0.
    if (AppProductType() == 4) high = (GetChannelSpeed(1) & 0xF) << 4;
    linkStatus_[2] = static_cast<std::uint8_t>(((status >> 9) & 1) | (((status >> 2) & 1) << 1) | high);
    if (IsSimulation()) {
      const int mask = GetSimulatedChannelMask();
      linkStatus_[1] = static_cast<std::uint8_t>((linkStatus_[1] & ~1) | (mask & 1));
      linkStatus_[2] = static_cast<std::uint8_t>((linkStatus_[2] & ~1) | ((mask >> 1) & 1));
    }
    linkValid_ = 1;
  }
  std::memcpy(out, linkStatus_, sizeof linkStatus_);
  return true;
}
