/*
 * Carries each vendor request, pipe transfer and reset over the current driver transport as one
 * open, one transfer and one close, so no handle outlives a call. The device read and write
 * functions sit on IssueVendorRequest and, when asked, answer a failed transfer with a reset and
 * one more try. The identity, the mode flag, the status counter and the stream file are shared
 * without a lock. In "From File" mode a read request 13 with value 0 opens the stream that
 * ReadRecordingPipe then consumes, so it has to come first.
 */
#include "device/DravoUSB.h"

#include <cstdio>
#include <cstring>

#include "device/DriverTransport.h"

namespace dravo_usb {

namespace {

UnitIdentity g_identity;
bool g_fromFile = false;
int g_statusCounter = 0;
std::FILE* g_stream = nullptr;
std::string (*g_resolve)(const std::string&) = nullptr;

// Stores the low byte first whatever the host's byte order: 0x6000 becomes 00 60.
void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void CloseStream() {
  if (g_stream != nullptr) std::fclose(g_stream);
  g_stream = nullptr;
}

// The simulated answer of a vendor read in "From File" mode.
int SimulatedRead(std::uint8_t request, std::uint16_t value, void* buffer) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (request == 9) {
    // Polls 1 to 100 answer 0, polls 101 to 200 answer 0x4000 (complete), and poll 201 answers
    // 0x6000 (complete and triggered) and starts the count again.
    ++g_statusCounter;
    std::uint16_t status = 0;
    if (g_statusCounter > 200) {
      status = 0x6000;
      g_statusCounter = 0;
    } else if (g_statusCounter > 100) {
      status = 0x4000;
    }
    if (out != nullptr) PutLe16(out, status);
  } else if (request == 13) {
    // An open stream is kept, so repeating the request does not disturb the read position. After
    // ReadRecordingPipe has closed the stream, the next such request starts the file from its
    // beginning. If the file cannot be opened, the answer stays 0xFFFFFFFF.
    if (value == 0 && g_stream == nullptr) {
      const std::string path = g_resolve != nullptr ? g_resolve("RecStream.read") : std::string("RecStream.read");
      g_stream = std::fopen(path.c_str(), "rb");
    }
    std::uint32_t answer = 0xFFFFFFFF;
    if (g_stream != nullptr) {
      // The size is measured by seeking to the end, so the position is saved and put back for the
      // next ReadRecordingPipe. The answer counts whole groups of 4 bytes: a file of 1026 bytes
      // gives 256.
      const long here = std::ftell(g_stream);
      std::fseek(g_stream, 0, SEEK_END);
      answer = static_cast<std::uint32_t>(std::ftell(g_stream) / 4);
      std::fseek(g_stream, here, SEEK_SET);
    }
    if (out != nullptr) std::memcpy(out, &answer, 4);
  } else if (request == 14) {
    const std::uint8_t answer[4] = {0x20, 0x00, 0x00, 0x40};
    if (out != nullptr) std::memcpy(out, answer, 4);
  }
  return 4;
}

int PipeWrite(const char* path, const void* buffer, std::size_t length) {
  DriverTransport& t = GetDriverTransport();
  const int h = t.Open(path, DriverTransport::Access::write);
  if (h < 0) return 0;
  const long n = t.Write(h, static_cast<const std::uint8_t*>(buffer), length);
  t.Close(h);
  // A short write counts as a failed one.
  return n == static_cast<long>(length) ? 1 : -1;
}

}  // namespace

int IssueVendorRequest(std::uint8_t request, std::uint16_t index, std::uint16_t value, std::uint16_t length,
                       void* buffer, bool isWrite) {
  // The block holds the request in byte 0, then value, index and length as 16-bit words at offsets
  // 2, 4 and 6. The value comes before the index here, although the parameters list the index
  // first.
  std::uint8_t block[12] = {};
  block[0] = request;
  PutLe16(block + 2, value);
  PutLe16(block + 4, index);
  PutLe16(block + 6, length);
  DriverTransport& t = GetDriverTransport();
  const int h = t.Open(kControlDevice, isWrite ? DriverTransport::Access::write : DriverTransport::Access::read);
  if (h < 0) return 0;
  std::uint8_t answer[12];
  // The answer starts as a copy of the request, so its length word holds the requested length
  // until the transport puts the transferred count there.
  std::memcpy(answer, block, sizeof block);
  std::span<std::uint8_t> data;
  if (buffer != nullptr && length > 0) data = std::span<std::uint8_t>(static_cast<std::uint8_t*>(buffer), length);
  const bool ok = t.Control(h, isWrite ? kVendorWrite : kVendorRead, std::span<const std::uint8_t>(block, 12),
                            isWrite ? std::span<std::uint8_t>() : std::span<std::uint8_t>(answer, 12), data);
  t.Close(h);
  if (!ok) return -1;
  if (isWrite) return 1;
  return answer[6] | (answer[7] << 8);
}

int DeviceWriteVendorRequest(std::uint8_t request, std::uint16_t index, std::uint16_t value, std::uint16_t length,
                             const void* buffer, bool retry) {
  if (g_fromFile) return 1;
  void* data = const_cast<void*>(buffer);  // the driver only reads it
  int r = IssueVendorRequest(request, index, value, length, data, true);
  // Only -1 is worth a retry: 0 means the device could not be opened, and the reset needs the same
  // device. The result of the reset is not looked at, because the second request decides the
  // outcome.
  if (r == -1 && retry) {
    ResetDevice(0, true);
    r = IssueVendorRequest(request, index, value, length, data, true);
  }
  return r;
}

int DeviceReadVendorRequest(std::uint8_t request, std::uint16_t index, std::uint16_t value, std::uint16_t length,
                            void* buffer, bool retry) {
  if (g_fromFile) return SimulatedRead(request, value, buffer);
  int r = IssueVendorRequest(request, index, value, length, buffer, false);
  if (r == -1 && retry) {
    // This reset also reads the identity again, so a retried read can change what GetUnitIdentity
    // answers.
    ResetDevice(0, true);
    r = IssueVendorRequest(request, index, value, length, buffer, false);
  }
  return r;
}

int ReadRecordingPipe(void* buffer, std::size_t length, std::size_t* delivered) {
  if (delivered != nullptr) *delivered = 0;
  if (g_fromFile) {
    // With no open stream, or at the end of the file, this stays 0 while the result is still 1, so
    // `delivered` alone shows that nothing came.
    std::size_t n = 0;
    if (g_stream != nullptr) n = std::fread(buffer, 1, length, g_stream);
    if (delivered != nullptr) *delivered = n;
    // The last chunk of an upload is always shorter than a full one.
    if (length < 64000) CloseStream();
    return 1;
  }
  DriverTransport& t = GetDriverTransport();
  const int h = t.Open(kRecordingPipe, DriverTransport::Access::read);
  if (h < 0) return 0;
  const long n = t.Read(h, static_cast<std::uint8_t*>(buffer), length, 5000);
  t.Close(h);
  // A read that delivered nothing failed; it does not mean "no device".
  if (n <= 0) return -1;
  if (delivered != nullptr) *delivered = static_cast<std::size_t>(n);
  return static_cast<int>(n);
}

int WriteRecordingPipe(const void* buffer, std::size_t length) { return PipeWrite(kRecordingPipe, buffer, length); }

int WriteGeneratorPipe(const void* buffer, std::size_t length) { return PipeWrite(kGeneratorPipe, buffer, length); }

int ResetDevice(int mode, bool reloadIdentity) {
  if (g_fromFile) return 1;
  if (mode == 0 && reloadIdentity) {
    std::uint8_t config[12] = {};
    // Calls the plain request function: the retrying wrappers call ResetDevice themselves, and a
    // retry from here would recurse.
    if (IssueVendorRequest(17, 0, 0, 12, config, false) <= 0) {
      // Just the flag is cleared. The other fields keep the values of an earlier read, so `valid`
      // must be tested before they are used.
      g_identity.valid = 0;
    } else {
      g_identity.valid = 1;
      g_identity.serialLow = config[0];
      g_identity.serialHigh = config[1];
      g_identity.optionFlag = config[8];
      g_identity.firmwareVersion = GetFirmwareVersion();
      std::uint8_t reg[2] = {};
      // Register words arrive low byte first: 0x34, 0x12 gives 0x1234.
      if (IssueVendorRequest(10, 0x3D0, 0, 2, reg, false) > 0) g_identity.romVersion = reg[0] | (reg[1] << 8);
      if (IssueVendorRequest(10, 0x6002, 0, 2, reg, false) > 0) g_identity.engineVersion = reg[0] | (reg[1] << 8);
    }
  }
  DriverTransport& t = GetDriverTransport();
  const int h = t.Open(kControlDevice, DriverTransport::Access::write);
  if (h < 0) return 0;
  // The libusb transport passes this byte on as the value of its flash-mode request, where 1 means
  // leave.
  const std::uint8_t byte = mode == 0 ? 1 : 0;
  const bool ok = t.Control(h, kReset, std::span<const std::uint8_t>(&byte, 1), {}, {});
  t.Close(h);
  return ok ? 1 : -1;
}

std::uint16_t GetFirmwareVersion() {
  DriverTransport& t = GetDriverTransport();
  const int h = t.Open(kControlDevice, DriverTransport::Access::read);
  if (h < 0) return 0xFFFF;
  const std::uint8_t in[2] = {0, 0};
  std::uint8_t out[2] = {0xFF, 0xFF};
  const bool ok = t.Control(h, kVersion, std::span<const std::uint8_t>(in, 2), std::span<std::uint8_t>(out, 2), {});
  t.Close(h);
  return ok ? static_cast<std::uint16_t>(out[0] | (out[1] << 8)) : 0xFFFF;
}

int GetRecordingEngineKind() {
  // A failed version query is taken as no usable unit, which saves the register read; both
  // failures answer 1.
  if (GetFirmwareVersion() == 0xFFFF) return 1;
  std::uint8_t reg[2] = {};
  if (DeviceReadVendorRequest(10, 0x6002, 0, 2, reg, false) <= 0) return 1;
  // The top four bits of the register word select the engine: 0xA123 has the high byte 0xA1, which
  // shifts to 0xA and answers 2.
  return (reg[1] >> 4) == 0xA ? 2 : 1;
}

const UnitIdentity& GetUnitIdentity() { return g_identity; }
void SetUnitIdentityValid(bool valid) { g_identity.valid = valid ? 1 : 0; }

// Switches the flag alone. A stream left open and the status count survive until ResetSimulation.
void SetFromFile(bool on) { g_fromFile = on; }
bool IsFromFile() { return g_fromFile; }
void SetStreamFileResolver(std::string (*resolve)(const std::string&)) { g_resolve = resolve; }

void ResetSimulation() {
  g_statusCounter = 0;
  CloseStream();
}

}  // namespace dravo_usb
