/*
 * Talks to an analyzer unit in numbered requests, each with an index, a value and a small byte
 * buffer. The wrappers pack their arguments into such a request and unpack the reply; most of them
 * go through WriteRequest or ReadRequest, which hold one lock, may re-initialize the unit and
 * repeat a request once, and keep the outcome in lastStatus_. A simulated unit takes neither step:
 * its writes are only logged and its reads are answered from a counter, the raw data file or
 * zeros. Flash updates call the transport directly and send a header describing the unit before
 * the update request, unless the direct form is chosen.
 */
#include "device/CAnalyzerDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "appservices/AnalyzerAppServices.h"
#include "appservices/ProductAnswers.h"
#include "device/DeviceIds.h"
#include "device/DriverTransport.h"
#include "platform/core/Folders.h"

using namespace device_ids;

namespace {

// Not owned: setting it neither deletes the former device nor takes charge of the new one. Null
// means there is no current device.
CAnalyzerDevice* g_device = nullptr;

// Indexed by request number, so the order matters and the size must agree with the range check in
// WriteActivityLog. An empty entry logs as its number alone, for example "(0x08)".
constexpr const char* kRequestNames[22] = {
    "SOFT_RESET",       "SET_REGISTER",        "SET_ACTION",        "SET_MATCH",       "SET_REC_OPTION",
    "SET_REC_CONTROL",  "SET_POST_COUNTER",    "SET_REC_ADDRESS",   "",                "GET_REC_STATUS",
    "GET_REGISTER",     "GET_STATE",           "GET_MATCH",         "GET_REC_ADDRESS", "GET_TRIG_ADDRESS",
    "UPDATE_FLASH",     "WRITE_SERIAL_NUMBER", "READ_SERIAL_NUMBER", "",               "",
    "",                 ""};

// Stores the low byte first whatever the host's byte order: 0x40000020 becomes 20 00 00 40.
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The top byte is widened to unsigned before the shift, since shifting a promoted int by 24 would
// run into the sign bit for bytes from 0x80 up.
std::uint32_t GetLe32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Text beyond 511 characters is cut, so long output has to be assembled from several calls, as the
// log does with its data bytes.
std::string Format(const char* format, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

}  // namespace

// The digits are hexadecimal and a single-digit major part is padded with a blank: 0x0123 gives "
// 1.23".
std::string VersionText(int version) { return Format("%2X.%02X", (version >> 8) & 0xFF, version & 0xFF); }

// Positive values are versions; zero and below are states with their own texts. Only the low four
// bits of the upper byte are shown, unlike in VersionText: 0x1234 gives " 2.34".
std::string ImageRecord::GetVersionText(bool actual) const {
  const int v = actual ? actualVersion : requiredVersion;
  if (v > 0) return Format("%2X.%02X", (v >> 8) & 0xF, v & 0xFF);
  switch (v) {
    case -1: return "Not Programmed";
    case -2: return "Wrong Product";
    case -3: return "Wrong Data";
    case 0: return "? ? ?";
    default: return "Undefined";
  }
}

CAnalyzerDevice* GetCurrentAnalyzerDevice() { return g_device; }
void SetCurrentAnalyzerDevice(CAnalyzerDevice* device) { g_device = device; }

CAnalyzerDevice::CAnalyzerDevice(int simulation) : simulation_(simulation) {}

// Closing the recording handle goes through Transport(), so a transport set for this device must
// outlive it.
CAnalyzerDevice::~CAnalyzerDevice() {
  if (simRawFd_ >= 0) ::close(simRawFd_);
  if (recordingHandle_ >= 0) Transport().Close(recordingHandle_);
}

DriverTransport& CAnalyzerDevice::Transport() const {
  return transport_ != nullptr ? *transport_ : GetDriverTransport();
}

bool CAnalyzerDevice::AppCommandSimulation() const {
  const AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr && app->IsCommandSimulation();
}

// A negative logging_ leaves the decision to the application; zero or more overrides it for this
// device. With neither, nothing is logged.
bool CAnalyzerDevice::AppCommandLogging() const {
  if (logging_ >= 0) return logging_ != 0;
  const AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr && app->IsCommandLogging();
}

int CAnalyzerDevice::ProductType() const {
  const AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr ? app->GetProductType() : 2;
}

// ---- The request path ----

int CAnalyzerDevice::WriteRequest(int request, int index, int value, int length, std::uint8_t* data) {
  // The lock must be recursive: ReInitialize runs while it is held and comes back through
  // ReadRequest on the same thread.
  std::lock_guard<std::recursive_mutex> lock(requestLock_);
  if (simulation_) {
    WriteActivityLog(request, index, value, length, data);
    lastStatus_ = 0;
    return 0;
  }
  int status = TransportWrite(request, index, value, length, data);
  // Only status 1 leads to a second attempt, and there is just one. If the re-initialization
  // fails, the status stays 1.
  if (status == 1 && IsRetryableRequest(request, false)) {
    status = ReInitialize() ? TransportWrite(request, index, value, length, data) : 1;
  }
  // Stored after the retry because the requests made by ReInitialize overwrite lastStatus_ with
  // their own results.
  lastStatus_ = status;
  // Status 2 alone counts as disconnected; a unit that refuses a request with status 1 is still
  // there. Under command simulation the unit is never reported as connected.
  NoteConnected(!AppCommandSimulation() && status != 2);
  return status;
}

// Same course as WriteRequest, with data receiving the reply. It must have room for length bytes,
// as the simulated answer fills it too.
int CAnalyzerDevice::ReadRequest(int request, int index, int value, int length, std::uint8_t* data) {
  std::lock_guard<std::recursive_mutex> lock(requestLock_);
  if (simulation_) return SimulatedRead(request, index, value, length, data);
  int status = TransportRead(request, index, value, length, data);
  if (status == 1 && IsRetryableRequest(request, true)) {
    status = ReInitialize() ? TransportRead(request, index, value, length, data) : 1;
  }
  lastStatus_ = status;
  NoteConnected(!AppCommandSimulation() && status != 2);
  return status;
}

// Tells whether a request may be repeated after a re-initialization. The exceptions hand their
// first status straight back to the caller.
bool CAnalyzerDevice::IsRetryableRequest(int request, bool read) const {
  if (read) return request != PLUGIN_INFO && request != REGISTER_16;
  return request != SOFT_RESET;
}

bool CAnalyzerDevice::ReInitialize() {
  // The requests of the re-initialization are not retried themselves: a
  // unit that keeps refusing would otherwise recurse without end.
  if (reinitializing_) return false;
  // Must be cleared again on success and failure alike: a return added between the two assignments
  // would switch off the retry for the rest of the device's life.
  reinitializing_ = 1;
  const bool ok = ReadUnitVersions(false);
  if (ok) LeaveFlashMode();
  reinitializing_ = 0;
  return ok;
}

// Only a failed serial number read makes this fail. The register reads after it are not checked,
// and their buffers start at zero so that there is a defined value to store.
bool CAnalyzerDevice::ReadUnitVersions(bool force) {
  if (!ReadSerialNumber()) return false;
  QueryFirmwareVersion();
  std::uint8_t word[2] = {};
  ReadRequest(GET_REGISTER, engineVersionRegister_, 0, 2, word);
  // The two version registers use opposite byte orders: the bytes 34 12 mean 0x1234 here, while
  // the auxiliary version below takes its high byte first.
  actualEngineVersion_ = static_cast<std::uint16_t>(word[0] | (word[1] << 8));
  std::uint8_t aux[2] = {};
  ReadRequest(GET_REGISTER, auxVersionRegister_, 0, 2, aux);
  auxVersion_ = static_cast<std::uint16_t>((aux[0] << 8) | aux[1]);
  if (IsPlatformUnit()) ReadBoardIds();
  versionsRead_ = 1;
  return true;
}

// Reports a completed version read once: asking clears the flag, so a second call gives false
// until ReadUnitVersions succeeds again.
bool CAnalyzerDevice::TakeVersionsReadFlag() {
  const bool flag = versionsRead_ != 0;
  versionsRead_ = 0;
  return flag;
}

bool CAnalyzerDevice::ReadSerialNumber() {
  if (simulation_) return true;
  if ((productId_ & 0xFF00) == 0x400) return false;  // read through a chassis device, which this program lacks
  std::uint8_t reply[12] = {};
  if (ReadRequest(READ_SERIAL_NUMBER, 0, 0, 12, reply) != 0) return false;
  // The bit is inverted: bit 0 of byte 8 being clear means that the unit has a generator.
  generatorFlag_ = (reply[8] & 1) ? 0 : 1;
  serialNumber_ = static_cast<std::uint16_t>(reply[0] | (reply[1] << 8));
  return true;
}

// In the BCD case each hex digit is one decimal digit: 0x1234 gives 4 + 30 + 200 + 1000 = 1234.
// Otherwise the stored number is returned as it is.
int CAnalyzerDevice::GetSerialNumber() const {
  const int s = serialNumber_;
  if (!bcdSerial_) return s;
  return (s & 0xF) + ((s >> 4) & 0xF) * 10 + ((s >> 8) & 0xF) * 100 + (s >> 12) * 1000;
}

// ---- Request wrappers ----

std::uint16_t CAnalyzerDevice::ReadRegister16(int reg) {
  // High byte first, unlike GetRegister. The result has no room for the status, which remains in
  // lastStatus_.
  std::uint8_t b[2] = {};
  ReadRequest(REGISTER_16, reg, 0, 2, b);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

bool CAnalyzerDevice::SoftReset(int kind) { return WriteRequest(SOFT_RESET, 0, kind, 0, nullptr) == 0; }
bool CAnalyzerDevice::SoftResetAt(int value, int index) { return WriteRequest(SOFT_RESET, index, value, 0, nullptr) == 0; }
bool CAnalyzerDevice::SetRegister(int value, int reg) { return WriteRequest(SET_REGISTER, reg, value, 0, nullptr) == 0; }
bool CAnalyzerDevice::SetAction(int action, int resource) {
  return WriteRequest(SET_ACTION, resource, action, 0, nullptr) == 0;
}
// The value field tells the unit whether the bytes are the mask (0xFFFF) or the pattern (0). They
// are copied because WriteRequest takes a pointer to non-const data.
bool CAnalyzerDevice::SetMatch(bool mask, int resource, int length, const std::uint8_t* bytes) {
  std::vector<std::uint8_t> copy(bytes, bytes + length);
  return WriteRequest(SET_MATCH, resource, mask ? 0xFFFF : 0, length, copy.data()) == 0;
}
bool CAnalyzerDevice::SetRecControl(int word) { return WriteRequest(SET_REC_CONTROL, 0, word, 0, nullptr) == 0; }
bool CAnalyzerDevice::SetRecOption(int value, int option) {
  return WriteRequest(SET_REC_OPTION, option, value, 0, nullptr) == 0;
}
bool CAnalyzerDevice::SetPostCounter(std::uint32_t count) {
  std::uint8_t b[4];
  PutLe32(b, count);
  return WriteRequest(SET_POST_COUNTER, 0, 0, 4, b) == 0;
}
bool CAnalyzerDevice::SetRecAddress(std::uint32_t address) {
  // A simulated recording is positioned by moving the open raw file to the matching byte. The
  // address is widened before the multiplication so that the product is not formed in 32 bits.
  if (simulation_ && simRawFd_ >= 0) {
    ::lseek(simRawFd_, static_cast<off_t>(address) * GetBytesPerAddress(), SEEK_SET);
  }
  std::uint8_t b[4];
  PutLe32(b, address);
  return WriteRequest(SET_REC_ADDRESS, 0, 0, 4, b) == 0;
}

// Packs the status into the upper half and the word into the lower: status 0 with word 0x6000
// gives 0x00006000. A result of 0x10000 or more therefore means failure, and callers must test for
// it before using the word.
std::uint32_t CAnalyzerDevice::GetRecStatus() {
  std::uint8_t b[2] = {};
  const int status = ReadRequest(GET_REC_STATUS, 0, 0, 2, b);
  return (static_cast<std::uint32_t>(status) << 16) | b[0] | (b[1] << 8);
}

std::uint32_t CAnalyzerDevice::GetRegister(int reg) {
  std::uint8_t b[2] = {};
  const int status = ReadRequest(GET_REGISTER, reg, 0, 2, b);
  return (static_cast<std::uint32_t>(status) << 16) | b[0] | (b[1] << 8);
}

// Zero is both a valid address and the answer to a failed request; lastStatus_ tells them apart.
std::uint32_t CAnalyzerDevice::GetRecAddress(int selector) {
  std::uint8_t b[4] = {};
  if (ReadRequest(GET_REC_ADDRESS, 0, selector, 4, b) != 0) return 0;
  return GetLe32(b);
}

std::uint32_t CAnalyzerDevice::GetTrigAddress() {
  std::uint8_t b[4] = {};
  if (ReadRequest(GET_TRIG_ADDRESS, 0, 0, 4, b) != 0) return 0;
  return GetLe32(b);
}

int CAnalyzerDevice::ReadPluginBlock(int block, std::uint8_t* out) {
  std::memset(out, 0, 6);
  return ReadRequest(PLUGIN_INFO, 0, block, 6, out);
}

// Reduces the words at bytes 0 and 4 to their low ten bits, so FF FF becomes FF 03. Bytes 2 and 3
// pass through unchanged, and out needs room for six bytes.
int CAnalyzerDevice::ReadPluginIds(int block, std::uint8_t* out) {
  const int status = ReadPluginBlock(block, out);
  const int w0 = (out[0] | (out[1] << 8)) & 0x03FF;
  const int w2 = (out[4] | (out[5] << 8)) & 0x03FF;
  out[0] = w0 & 0xFF;
  out[1] = static_cast<std::uint8_t>(w0 >> 8);
  out[4] = w2 & 0xFF;
  out[5] = static_cast<std::uint8_t>(w2 >> 8);
  return status;
}

int CAnalyzerDevice::ReadPluginInfo(int block, std::uint8_t* out) {
  std::memset(out, 0, 24);
  return ReadRequest(PLUGIN_INFO, 0, block, 24, out);
}

bool CAnalyzerDevice::SendRequest33(int index, int value) {
  return WriteRequest(COMMAND_33, index, value, 0, nullptr) == 0;
}

bool CAnalyzerDevice::WriteFlashArea(int bank, int sector, int index, const std::uint8_t* buffer, long length,
                                     int lowByte) {
  std::uint8_t b[4];
  PutLe32(b, static_cast<std::uint32_t>(length));
  // The upper byte holds the bank above a five-bit sector: bank 1, sector 3 and low byte 0x10 give
  // 0x2310. A sector above 31 would spill into the bank bits.
  const int value = (((sector | (bank << 5)) & 0xFF) << 8) | (lowByte & 0xFF);
  // The length has to be announced and accepted before the data goes down the pipe.
  if (WriteRequest(FLASH_AREA, index, value, 4, b) != 0) return false;
  return WritePipe(buffer, length, 1);
}

bool CAnalyzerDevice::SelectChannel(int channel) {
  return WriteRequest(SET_CHANNEL_NUM, 0, channel, 0, nullptr) == 0;
}

bool CAnalyzerDevice::HasGenerator() { return generatorFlag_ != 0; }
bool CAnalyzerDevice::HasGeneratorEngine() { return generatorFlag_ != 0; }

// Keeps the low 27 bits of the counter. A number outside 0 to 7, or no counter block at all, reads
// as 0.
std::uint32_t CAnalyzerDevice::GetCounterValue(int n) {
  return counters_ != nullptr && n >= 0 && n < 8 ? (counters_[n] & 0x07FFFFFF) : 0;
}

// length is in bytes, while out receives length / 4 words, sent high byte first: 10 bytes fill two
// words and the rest is dropped. On failure out is left untouched.
bool CAnalyzerDevice::ReadCounterBlock(std::uint32_t* out, int length, int selector) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0);
  if (ReadRequest(COUNTER_BLOCK, selector, 0, length, bytes.data()) != 0) return false;
  for (int i = 0; i < length / 4; ++i) {
    const std::uint8_t* p = &bytes[static_cast<std::size_t>(i) * 4];
    out[i] = (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  }
  return true;
}

// ---- Names and files ----

std::string CAnalyzerDevice::GetModelName() const {
  // The upper byte of the product id selects the model; the lower byte plays no part.
  switch (productId_ & 0xFF00) {
    case 0x100: return "QMX4100";
    case 0x200: return "QMX30K";
    case 0x300: return "QMX4100H";
    case 0x400:
    case 0x500: return "QMXS300K";
    default: return {};
  }
}

std::string CAnalyzerDevice::GetProductName() const { return platform::ProgramName(); }

namespace {
// Gathers what the product functions need, so that file names and filters can be given even
// without an application object.
ProductFacts FactsOf(const CAnalyzerDevice& d, int productType) {
  ProductFacts f;
  f.productType = productType;
  f.highSpeedPlatform = d.IsSecondFamily();
  return f;
}
}  // namespace

// A file named by the matched compatibility entry wins, but only on a platform unit. An empty name
// there falls through to the application and then to the product defaults.
std::string CAnalyzerDevice::GetFirmwareFileName() {
  if (IsPlatformUnit() && matched_.valid && !matched_.firmwareFile.empty()) return matched_.firmwareFile;
  const AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr ? app->GetFirmwareFileName() : product::GetFirmwareFileName(FactsOf(*this, ProductType()));
}

std::string CAnalyzerDevice::GetEngineFileName() {
  if (IsPlatformUnit() && matched_.valid && !matched_.engineFile.empty()) return matched_.engineFile;
  const AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr ? app->GetEngineFileName() : product::GetEngineFileName(FactsOf(*this, ProductType()));
}

std::string CAnalyzerDevice::GetFirmwareFileFilter() {
  const AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr ? app->GetFirmwareFileFilter() : product::GetFirmwareFileFilter(FactsOf(*this, ProductType()));
}

std::string CAnalyzerDevice::GetEngineFileFilter() {
  const AnalyzerAppServices* app = GetAnalyzerApp();
  return app != nullptr ? app->GetEngineFileFilter() : product::GetEngineFileFilter(FactsOf(*this, ProductType()));
}

// ---- Flash ----

int CAnalyzerDevice::MapFlashTarget(int target) const {
  // Gives the code under which the header of a target is sent: 0 becomes 1, 16 to 22 become 8 to
  // 14, 0xFFFF becomes 2, and other targets become 0.
  if (target == 0) return 1;
  if (target >= 16 && target <= 22) return target - 8;
  if (target == 0xFFFF) return 2;
  return 0;
}

bool CAnalyzerDevice::WriteFlashBlock(int code, const std::uint8_t* buffer, long length) {
  // This is also how a missing header is caught: BuildFlashHeader returns an empty block, and
  // StartFlashUpdate stops here before anything is sent.
  if (length < 1) return false;
  DeviceSleep(20);
  std::uint8_t b[4];
  PutLe32(b, static_cast<std::uint32_t>(length));
  // Sent straight to the transport, so the re-initialization and repeat of WriteRequest do not
  // apply to flash writes.
  const int status = TransportWrite(UPDATE_FLASH, code, 0, 4, b);
  lastStatus_ = status;
  DeviceSleep(10);
  if (status == 0) {
    WritePipe(buffer, length, 1);
    DeviceSleep(20);
  }
  return status == 0;
}

// Returns an empty block if the unit is not a platform unit or no compatibility entry fits it. If
// the first search fails, the board ids are read again and the search repeated once, except for
// the 0x500 family.
std::vector<std::uint8_t> CAnalyzerDevice::BuildFlashHeader(int code) {
  if (!IsPlatformUnit()) return {};
  if (!FindCompatibilityEntry()) {
    if ((productId_ & 0xFF00) == 0x500) return {};
    ReadBoardIds();
    if (!FindCompatibilityEntry()) return {};
  }
  std::vector<std::uint8_t> block;
  if (IsEngineTarget(code)) {
    // Engine layout: product id in bytes 0 and 1, version in 2 and 3, checksum in 5, number of
    // pairs in 6, and from byte 7 four bytes for each pair of slot ids. The firmware block is just
    // the first six bytes.
    block.assign(1031, 0);
    const int version = GetEngineVersion();
    block[0] = productId_ & 0xFF;
    block[1] = static_cast<std::uint8_t>(productId_ >> 8);
    block[2] = version & 0xFF;
    block[3] = static_cast<std::uint8_t>(version >> 8);
    std::size_t pos = 7;
    int n = 0;
    for (const CompatibilityEntry& e : compatibility_) {
      // The bound admits at most 255 pairs, the last ending at byte 1027, so the count still fits
      // the single byte at block[6].
      if (e.engineVersion != version || pos + 4 > 1028) continue;
      std::uint16_t ids[2] = {e.slotAId, e.slotBId};
      for (std::uint16_t id : ids) {
        // This family wants the middle two digits moved up by one: 0x0123 becomes 0x1203. The top
        // digit of the id is lost.
        if ((productId_ & 0xFF00) == 0x400) id = static_cast<std::uint16_t>(((id & 0x0FF0) << 4) | (id & 0x000F));
        block[pos++] = id & 0xFF;
        block[pos++] = static_cast<std::uint8_t>(id >> 8);
      }
      ++n;
    }
    block[6] = static_cast<std::uint8_t>(n);
  } else {
    block.assign(6, 0);
    const int version = GetFirmwareVersion();
    block[0] = productId_ & 0xFF;
    block[1] = static_cast<std::uint8_t>(productId_ >> 8);
    block[2] = version & 0xFF;
    block[3] = static_cast<std::uint8_t>(version >> 8);
  }
  // The sum of the first five bytes modulo 256, so it has to follow their filling: 01 05 34 12 00
  // gives 0x4C. The pair count and the slot ids are not covered.
  block[5] = static_cast<std::uint8_t>(block[0] + block[1] + block[2] + block[3] + block[4]);
  return block;
}

bool CAnalyzerDevice::StartFlashUpdate(int checksum, int target, std::uint32_t length, bool direct) {
  std::uint8_t b[4];
  PutLe32(b, length);
  if (direct) {
    lastStatus_ = TransportWrite(DIRECT_FLASH_START, target, checksum, 4, b);
    return lastStatus_ == 0;
  }
  // The mapped code serves the header only; the update request that follows carries the target as
  // the caller gave it, with the checksum in the value field.
  const int code = MapFlashTarget(target);
  const std::vector<std::uint8_t> header = BuildFlashHeader(code);
  if (!WriteFlashBlock(code, header.data(), static_cast<long>(header.size()))) return false;
  lastStatus_ = TransportWrite(UPDATE_FLASH, target, checksum, 4, b);
  return lastStatus_ == 0;
}

// ---- Simulation and the activity log ----

std::string CAnalyzerDevice::RawDataPath() const {
  // An explicitly set file wins, then an existing data file; failing both, the path in the user's
  // folder is returned whether or not a file is there.
  if (!rawDataFile_.empty()) return rawDataFile_;
  std::string path = platform::FindDataFile("KestralonRaw.dat");
  return path.empty() ? platform::UserDataPath("KestralonRaw.dat") : path;
}

int CAnalyzerDevice::SimulatedRead(int request, int index, int value, int length, std::uint8_t* data) {
  if (request == GET_REC_STATUS) {
    // Polling drives the simulated recording: calls 1 to 100 answer 0, calls 101 to 200 answer
    // 0x4000, and call 201 answers 0x6000 and starts the cycle over.
    ++simStatusCounter_;
    int word = 0;
    if (simStatusCounter_ > 200) {
      word = 0x6000;
      simStatusCounter_ = 0;
    } else if (simStatusCounter_ > 100) {
      word = 0x4000;
    }
    if (length >= 2) {
      data[0] = word & 0xFF;
      data[1] = static_cast<std::uint8_t>(word >> 8);
    }
  } else if (request == GET_REC_ADDRESS) {
    // The file size is looked up only for selector 0 and only while none is known; once set, the
    // stored size is used again.
    if (value == 0 && simRecordedSize_ == 0) {
      struct stat st {};
      if (::stat(RawDataPath().c_str(), &st) == 0) simRecordedSize_ = st.st_size;
    }
    // A file that ends inside an address unit still records that unit (the
    // pipe reads idle bytes beyond the file): its last word is not lost.
    const std::int64_t unit = GetBytesPerAddress();
    // Rounds up to whole units: with 8 bytes per address, 17 bytes give (17 + 7) / 8 = 3.
    if (length >= 4) PutLe32(data, static_cast<std::uint32_t>((simRecordedSize_ + unit - 1) / unit));
  } else if (request == GET_TRIG_ADDRESS) {
    if (length >= 4) PutLe32(data, 0x40000020);
  } else if (length > 0 && data != nullptr) {
    std::memset(data, 0, static_cast<std::size_t>(length));
  }
  // Logged after the buffer is filled, so the entry shows the answer and not what the caller
  // passed in.
  WriteActivityLog(request, index, value, length, data);
  lastStatus_ = 0;
  return 0;
}

// Scans the raw file in records of 8 bytes and sets bit 0 or bit 1 for the channels it finds. It
// stops early once both are set, and a file that cannot be opened gives 0.
int CAnalyzerDevice::GetSimulatedChannelMask() {
  const int fd = ::open(RawDataPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int mask = 0;
  std::uint8_t block[8192];
  long n;
  while (mask != 3 && (n = ::read(fd, block, sizeof block)) >= 8) {
    for (long i = 0; i + 8 <= n; i += 8) {
      // Each half of a record arrives with its bytes in the other order.
      const std::uint32_t first = (static_cast<std::uint32_t>(block[i]) << 24) | (block[i + 1] << 16) |
                                  (block[i + 2] << 8) | block[i + 3];
      const std::uint32_t second = (static_cast<std::uint32_t>(block[i + 4]) << 24) | (block[i + 5] << 16) |
                                   (block[i + 6] << 8) | block[i + 7];
      if (first == 0xFFFFFFFF) continue;
      // The channel field sits in bits 12 and 13 of the second half if the top two bits of the
      // first are both set, otherwise in bits 20 and 21 of the first. A first half of 0x00100000
      // gives channel 1 and so mask bit 1; the other channel values set bit 0.
      const int channel = (first >> 30) == 3 ? (second >> 12) & 3 : (first >> 20) & 3;
      mask |= channel == 1 ? 2 : 1;
    }
  }
  ::close(fd);
  return mask;
}

std::string CAnalyzerDevice::ActivityLogPath() { return platform::UserDataPath("AnalyzerActivity.txt"); }

void CAnalyzerDevice::WriteActivityLog(int request, int index, int value, int length, const std::uint8_t* data) {
  if (!AppCommandLogging()) return;
  // Never through a symbolic link, and readable by the user alone.
  const int fd = ::open(ActivityLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string name;
  if (request >= 0 && request <= 21) {
    name = Format("%s(0x%02X)", kRequestNames[request], request);
  } else if (request == SET_CHANNEL_NUM) {
    name = Format("%s(0x%02X)", "SET_CHANNEL_NUM", request);
  } else {
    name = Format("Unknown CMD(0x%02X)", request);
  }
  std::string text = Format("Command: %s .   Index = 0x%04X; Value = 0x%04X .\n", name.c_str(), index & 0xFFFF,
                            value & 0xFFFF);
  // Only the low 16 bits of the length count, and data must hold that many bytes.
  const int count = length & 0xFFFF;
  if (count > 0 && data != nullptr) {
    text += "\tData: ";
    for (int i = 0; i < count; ++i) text += Format("%02X ", data[i]);
    text += ".\n";
  } else {
    text += "\tNo Data.\n";
  }
  text += "\t";
  if (request == SET_REC_OPTION) {
    // The trigger type starts at bit 9, so 0x0200, 0x0400 and 0x0600 select the three named types.
    // Lower bits are ignored: 0x03FF is still type 1.
    switch ((value & 0xFFFF) / 512) {
      case 1: text += "External Trigger Type: Pulse Low"; break;
      case 2: text += "External Trigger Type: Pulse High"; break;
      case 3: text += "External Trigger Type: Toggle"; break;
      default: text += "External Trigger Type: Unknown"; break;
    }
    text += ".\n";
  }
  text += "\n";
  const char* p = text.data();
  std::size_t left = text.size();
  // write may accept only part of the text, so the rest is sent in further rounds. On an error the
  // entry stays cut short and the request itself is unaffected.
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w <= 0) break;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  ::close(fd);
}
