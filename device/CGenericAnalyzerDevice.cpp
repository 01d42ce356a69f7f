/*
 * Carries requests, flash data and recording data between the analyzer object and its driver, or
 * answers from a raw data file and fixed bytes in simulation. A request opens the device, makes
 * one control call with a block that describes it, closes the handle and logs the exchange. The
 * recording handle is different: it stays open from OpenRecordingPipe to CloseRecordingPipe, and
 * the reads in between depend on it. Both transports use the same status numbers: 0 for done, 1
 * for refused or incomplete, 2 when the device or file could not be opened.
 */
#include "device/CGenericAnalyzerDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/DeviceIds.h"
#include "device/DriverTransport.h"

using namespace device_ids;

namespace {

// The simulated recording's raw data: a regular file only (a FIFO is
// never waited on, a folder never read); -1 for anything else.
int OpenRawData(const std::string& path) {
  // O_NONBLOCK is needed for the open itself: a FIFO without a writer would otherwise block here,
  // before its type can be tested. It is cleared again once the file is known to be regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // The type is taken from the open descriptor, not from the path, so the file tested is the file
  // that is read later.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Value comes before index in the bytes, the reverse of the parameter order. Each 16-bit field has
// its low byte first: a value of 0x1234 gives b[2] = 0x34 and b[3] = 0x12. Higher bits are
// dropped.
void FillBlockHeader(std::uint8_t* b, int request, int index, int value, int length) {
  b[0] = static_cast<std::uint8_t>(request);
  b[1] = 0;
  b[2] = value & 0xFF;
  b[3] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  b[4] = index & 0xFF;
  b[5] = static_cast<std::uint8_t>((index >> 8) & 0xFF);
  b[6] = length & 0xFF;
  b[7] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
}

// What a simulated read answers without a unit.
void FillSimulatedRead(int request, int length, std::uint8_t* data) {
  // Other requests leave data as it was, so a caller in simulation gets back its own initial
  // bytes. The length tests keep a short buffer from being overrun.
  if (request == GET_REC_ADDRESS && length >= 4) std::memset(data, 0, 4);
  if (request == GET_REC_STATUS && length >= 2) {
    data[0] = 0x00;
    data[1] = 0x40;
  }
}

// Goes on after short reads and stops at the end of the file or on an error. Both show just as a
// total below length, never as a negative value.
long ReadRawFile(int fd, std::uint8_t* buffer, long length) {
  long total = 0;
  while (total < length) {
    const ssize_t n = ::read(fd, buffer + total, static_cast<std::size_t>(length - total));
    if (n <= 0) break;
    total += n;
  }
  return total;
}

}  // namespace

// ---- Pipe transport ----

std::vector<std::uint8_t> CGenericAnalyzerDevice::MakeRequestBlock(int request, int index, int value, int length,
                                                                   const std::uint8_t* data) {
  std::vector<std::uint8_t> block(kPipeBlockSize, 0);
  FillBlockHeader(block.data(), request, index, value, length);
  // The address of the caller's buffer, as the driver's 32-bit field holds it.
  const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
  // Lowest byte first: the address 0x12345678 is stored as 78 56 34 12 in bytes 8 to 11.
  for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<std::uint8_t>(address >> (8 * i));
  return block;
}

// In simulation a write does nothing and succeeds, and a read takes its bytes from
// FillSimulatedRead. Otherwise each request has a handle of its own, which is closed whether the
// control call worked or not.
int CGenericAnalyzerDevice::Request(bool read, int request, int index, int value, int length, std::uint8_t* data) {
  int status = 0;
  if (AppCommandSimulation() || simulation_) {
    if (read) FillSimulatedRead(request, length, data);
  } else {
    DriverTransport& t = Transport();
    const int handle = t.Open(devicePath_, read ? DriverTransport::Access::read : DriverTransport::Access::write);
    if (handle < 0) {
      status = 2;
    } else {
      std::vector<std::uint8_t> block = MakeRequestBlock(request, index, value, length, data);
      // Receives the driver's output block, which is not looked at. A read's answer has to arrive
      // through the span over data; a null data makes that span empty whatever length says.
      std::uint8_t out[kPipeBlockSize] = {};
      const bool ok =
          t.Control(handle, read ? kPipeReadRequest : kPipeWriteRequest, block,
                    read ? std::span<std::uint8_t>(out, sizeof out) : std::span<std::uint8_t>(),
                    std::span<std::uint8_t>(data, data != nullptr ? static_cast<std::size_t>(length) : 0));
      t.Close(handle);
      status = ok ? 0 : 1;
    }
  }
  // Comes after the transfer so that a read is logged with its answer. Failed and simulated
  // requests are logged too.
  WriteActivityLog(request, index, value, length, data);
  return status;
}

int CGenericAnalyzerDevice::TransportWrite(int request, int index, int value, int length, std::uint8_t* data) {
  return Request(false, request, index, value, length, data);
}

int CGenericAnalyzerDevice::TransportRead(int request, int index, int value, int length, std::uint8_t* data) {
  return Request(true, request, index, value, length, data);
}

// True says that the device could be opened, not that it answered: a refused query also returns
// true and sets the version to 0. The answer is low byte first, so the bytes 05 01 give 0x0105.
// Simulation leaves the stored version alone.
bool CGenericAnalyzerDevice::QueryFirmwareVersion() {
  if (simulation_) return true;
  DriverTransport& t = Transport();
  const int handle = t.Open(devicePath_, DriverTransport::Access::read);
  if (handle < 0) return false;
  std::uint8_t in[2] = {};
  std::uint8_t out[2] = {};
  const bool ok = t.Control(handle, kPipeFirmwareVersion, in, out, {});
  t.Close(handle);
  actualFirmwareVersion_ = ok ? static_cast<std::uint16_t>(out[0] | (out[1] << 8)) : 0;
  return true;
}

// Sends one byte, 0 to enter and 1 to leave. Unlike WritePipe it does not touch lastStatus_, so
// leaving flash mode keeps the status of the last write.
bool CGenericAnalyzerDevice::FlashMode(std::uint8_t leave) {
  if (simulation_) return true;
  DriverTransport& t = Transport();
  const int handle = t.Open(devicePath_, DriverTransport::Access::write);
  if (handle < 0) return false;
  const bool ok = t.Control(handle, kPipeFlashMode, std::span<const std::uint8_t>(&leave, 1), {}, {});
  t.Close(handle);
  return ok;
}

bool CGenericAnalyzerDevice::EnterFlashMode() { return FlashMode(0); }
bool CGenericAnalyzerDevice::LeaveFlashMode() { return FlashMode(1); }

// The names are built from devicePath_ and do not follow it by themselves, so this must run again
// after the path changes.
void CGenericAnalyzerDevice::SetPipeNames() {
  recordingPipe_ = devicePath_ + "\\READ_RECORDING_MEMORY_PIPE";
  flashPipe_ = devicePath_ + "\\WRITE_FLASH_PIPE";
  generatorPipe_ = devicePath_ + "\\WRITE_GENERATOR_PIPE";
}

void CGenericAnalyzerDevice::BuildDevicePath(std::uint16_t productId) {
  if (!platform_ || pathFixed_) return;
  // A product id of 0 stands for the device's own stored id.
  const std::uint16_t id = productId != 0 ? productId : productId_;
  switch (id) {
    case 0x100: devicePath_ = "\\\\.\\ZEDA_Generic_QMX_0"; break;
    case 0x200: devicePath_ = "\\\\.\\ZEDA_Generic_QMX_30K_0"; break;
    case 0x300: devicePath_ = "\\\\.\\ZEDA_Generic_QMX_4100H_0"; break;
    default: {
      char path[64];
      // Product 0x2A with instance 1 gives a name ending in Product_02A_1. The fixed names above
      // end in 0 and take no account of instance_. The longest result has 37 characters, so the
      // buffer is large enough.
      std::snprintf(path, sizeof path, "\\\\.\\ZEDA_QMX_Product_%03X_%i", id, instance_);
      devicePath_ = path;
    }
  }
  SetPipeNames();
}

bool CGenericAnalyzerDevice::OpenRecordingPipe() {
  simStatusCounter_ = 0;
  simRecordedSize_ = 0;
  if (simulation_) {
    // A file already open is kept with its read position, so a second open without a close goes on
    // where the last read stopped.
    if (simRawFd_ < 0) {
      simRawFd_ = OpenRawData(RawDataPath());
      if (simRawFd_ < 0) {
        lastStatus_ = 2;
        return false;
      }
    }
    return true;
  }
  if (recordingHandle_ < 0) recordingHandle_ = Transport().Open(recordingPipe_, DriverTransport::Access::read);
  if (recordingHandle_ < 0) {
    lastStatus_ = 2;
    return false;
  }
  return true;
}

long CGenericAnalyzerDevice::ReadRecordingPipe(std::uint8_t* buffer, long length) {
  // The driver is always asked for at least 2048 bytes; they go into a
  // buffer of this read's own and only what the caller asked for is copied.
  const long n = std::max(length, kMinimumRead);
  // The 0xFF fill shows in simulation: past the end of the raw file the caller gets 0xFF bytes and
  // still the full length as the result. A request for 512 bytes takes up to 2048 from the file or
  // the driver and drops the other 1536, so small reads do not join up.
  std::vector<std::uint8_t> own(static_cast<std::size_t>(n), 0xFF);
  if (simulation_) {
    if (simRawFd_ >= 0) ReadRawFile(simRawFd_, own.data(), n);
    std::memcpy(buffer, own.data(), static_cast<std::size_t>(length));
    return length;
  }
  if (recordingHandle_ < 0) return -1;
  const long got = Transport().Read(recordingHandle_, own.data(), static_cast<std::size_t>(n), kReadTimeoutMs);
  if (got < 0) return -1;
  const long count = std::min(length, got);
  std::memcpy(buffer, own.data(), static_cast<std::size_t>(count));
  return count;
}

// Closes whatever is open without asking for the simulation mode, so a change of mode in between
// leaks no descriptor. The -1 values make a second call harmless.
int CGenericAnalyzerDevice::CloseRecordingPipe() {
  if (recordingHandle_ >= 0) Transport().Close(recordingHandle_);
  recordingHandle_ = -1;
  if (simRawFd_ >= 0) ::close(simRawFd_);
  simRawFd_ = -1;
  simStatusCounter_ = 0;
  simRecordedSize_ = 0;
  return 0;
}

bool CGenericAnalyzerDevice::WritePipe(const std::uint8_t* buffer, long length, int kind) {
  if (simulation_) {
    lastStatus_ = 0;
    return true;
  }
  // A kind other than 1 or 2 has no pipe and ends like a pipe that cannot be opened, with status
  // 2. The pipe is opened and closed again for each call, so for each chunk of a flash update.
  const std::string* pipe = kind == 1 ? &flashPipe_ : kind == 2 ? &generatorPipe_ : nullptr;
  const int handle = pipe != nullptr ? Transport().Open(*pipe, DriverTransport::Access::write) : -1;
  if (handle < 0) {
    lastStatus_ = 2;
    return false;
  }
  const long written = Transport().Write(handle, buffer, static_cast<std::size_t>(length));
  Transport().Close(handle);
  // A partial write counts as a failure; the rest is not sent again.
  lastStatus_ = written == length ? 0 : 1;
  return lastStatus_ == 0;
}

// ---- Card-bus transport ----

std::vector<std::uint8_t> CPcmciaAnalyzerDevice::MakeRequestBlock(int request, int index, int value, int length,
                                                                  const std::uint8_t* data) {
  std::vector<std::uint8_t> block(kCardBlockSize, 0);
  FillBlockHeader(block.data(), request, index, value, length);
  // The copy is capped to the block's data area, but the header keeps the full length. Request
  // turns longer transfers away before it gets here.
  if (data != nullptr && length > 0) std::memcpy(block.data() + 8, data, static_cast<std::size_t>(std::min(length, kCardBlockData)));
  return block;
}

int CPcmciaAnalyzerDevice::Request(bool read, int request, int index, int value, int length, std::uint8_t* data) {
  int status = 0;
  if (AppCommandSimulation() || simulation_) {
    if (read) FillSimulatedRead(request, length, data);
  } else if (length > kCardBlockData) {
    status = 1;  // the block holds 100 data bytes at most
  } else {
    DriverTransport& t = Transport();
    const int handle = t.Open(devicePath_, read ? DriverTransport::Access::read : DriverTransport::Access::write);
    if (handle < 0) {
      status = 2;
    } else {
      // A read passes null, so its block goes out with a zeroed data area and not with the
      // caller's old bytes.
      std::vector<std::uint8_t> block = MakeRequestBlock(request, index, value, length, read ? nullptr : data);
      std::uint8_t out[kCardBlockSize] = {};
      const bool ok = t.Control(handle, read ? kCardReadRequest : kCardWriteRequest, block,
                                read ? std::span<std::uint8_t>(out, sizeof out) : std::span<std::uint8_t>(), {});
      t.Close(handle);
      status = ok ? 0 : 1;
      // The answer comes back inside the block, after the 8 header bytes. Length is at most 100
      // here because longer requests were refused above, so the copy stays within out. After a
      // failure data is left unchanged.
      if (ok && read && data != nullptr && length > 0) std::memcpy(data, out + 8, static_cast<std::size_t>(length));
    }
  }
  WriteActivityLog(request, index, value, length, data);
  return status;
}

int CPcmciaAnalyzerDevice::TransportWrite(int request, int index, int value, int length, std::uint8_t* data) {
  return Request(false, request, index, value, length, data);
}

int CPcmciaAnalyzerDevice::TransportRead(int request, int index, int value, int length, std::uint8_t* data) {
  return Request(true, request, index, value, length, data);
}

// Works like the pipe transport's query with the card's own control code: true with version 0
// means that the device was opened but did not answer.
bool CPcmciaAnalyzerDevice::QueryFirmwareVersion() {
  if (simulation_) return true;
  DriverTransport& t = Transport();
  const int handle = t.Open(devicePath_, DriverTransport::Access::read);
  if (handle < 0) return false;
  std::uint8_t in[2] = {};
  std::uint8_t out[2] = {};
  const bool ok = t.Control(handle, kCardFirmwareVersion, in, out, {});
  t.Close(handle);
  actualFirmwareVersion_ = ok ? static_cast<std::uint16_t>(out[0] | (out[1] << 8)) : 0;
  return true;
}

void CPcmciaAnalyzerDevice::BuildDevicePath(std::uint16_t) {
  // The product id plays no part; the board kind selects the interface class. The base class
  // answers 0 and so keeps its path, as does a kind whose interface is not found.
  const int kind = CardBusKind();
  if (kind != 3 && kind != 4) return;
  const std::optional<std::string> path = Transport().FirstDeviceInterface(kind == 3 ? kCardBusClass : kCardBusHsClass);
  if (path.has_value()) devicePath_ = *path;
}

bool CPcmciaAnalyzerDevice::OpenRecordingPipe() {
  simStatusCounter_ = 0;
  simRecordedSize_ = 0;
  if (simulation_) {
    if (simRawFd_ < 0) simRawFd_ = OpenRawData(RawDataPath());
    if (simRawFd_ < 0) {
      lastStatus_ = 2;
      return false;
    }
    return true;
  }
  // There is no separate recording pipe here: the handle is opened on the device path itself.
  if (recordingHandle_ < 0) recordingHandle_ = Transport().Open(devicePath_, DriverTransport::Access::read);
  if (recordingHandle_ < 0) {
    lastStatus_ = 2;
    return false;
  }
  return true;
}

// Reads straight into the caller's buffer with no minimum size. At the end of the raw file a
// simulated read returns fewer bytes, where the pipe transport fills up with 0xFF.
long CPcmciaAnalyzerDevice::ReadRecordingPipe(std::uint8_t* buffer, long length) {
  if (simulation_) return simRawFd_ >= 0 ? ReadRawFile(simRawFd_, buffer, length) : -1;
  if (recordingHandle_ < 0) return -1;
  return Transport().Read(recordingHandle_, buffer, static_cast<std::size_t>(length), -1);
}

// The simulation counters are not reset here; OpenRecordingPipe clears them before the next
// recording.
int CPcmciaAnalyzerDevice::CloseRecordingPipe() {
  if (recordingHandle_ >= 0) Transport().Close(recordingHandle_);
  recordingHandle_ = -1;
  if (simRawFd_ >= 0) ::close(simRawFd_);
  simRawFd_ = -1;
  return 0;
}

// Nothing is sent on this transport. Outside simulation each write fails with status 1, which
// UpdateImage reports as a failed update.
bool CPcmciaAnalyzerDevice::WritePipe(const std::uint8_t*, long, int) {
  lastStatus_ = simulation_ ? 0 : 1;
  return simulation_ != 0;
}
