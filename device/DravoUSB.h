// The older analyzer units' driver interface (device "DravoUSB"): vendor
// requests through the control device, the recording-memory and image pipe
// PIPE00 and the generator pipe PIPE01. Every call opens the device or pipe,
// makes one transfer and closes it again. The layer keeps the unit identity
// read at the last reset. With the "From File" mode on, the vendor and pipe
// calls answer from the file "RecStream.read" and never touch the unit.
// User-interface thread (the simulation counter and file are not locked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dravo_usb {

// Device paths.
inline constexpr const char* kControlDevice = "\\\\.\\DravoUSB";
inline constexpr const char* kRecordingPipe = "\\\\.\\DravoUSB\\PIPE00";
inline constexpr const char* kGeneratorPipe = "\\\\.\\DravoUSB\\PIPE01";

// Control codes of the driver.
inline constexpr std::uint32_t kVendorWrite = 0x220000;
inline constexpr std::uint32_t kVendorRead = 0x220004;
inline constexpr std::uint32_t kReset = 0x220008;
inline constexpr std::uint32_t kVersion = 0x22000C;

// Status word bits (request 9).
inline constexpr std::uint16_t kStatusCurrentOn = 0x0020;
inline constexpr std::uint16_t kStatusLowSpeed = 0x0040;
inline constexpr std::uint16_t kStatusTriggered = 0x2000;
inline constexpr std::uint16_t kStatusComplete = 0x4000;

// The unit's identity, 20 bytes when copied into a trace.
struct UnitIdentity {
  std::uint32_t valid = 0;
  std::uint32_t optionFlag = 0;
  std::uint8_t serialLow = 0;
  std::uint8_t serialHigh = 0;
  std::uint16_t firmwareVersion = 0;
  std::uint16_t romVersion = 0;
  std::uint16_t engineVersion = 0;
  std::uint32_t reserved = 0;
};

// Result convention: 0 the device or pipe cannot be opened, -1 the transfer
// failed, otherwise success (1 for writes, the transferred length for
// reads).
int IssueVendorRequest(std::uint8_t request, std::uint16_t index, std::uint16_t value, std::uint16_t length,
                       void* buffer, bool isWrite);
int DeviceWriteVendorRequest(std::uint8_t request, std::uint16_t index, std::uint16_t value, std::uint16_t length,
                             const void* buffer, bool retry);
int DeviceReadVendorRequest(std::uint8_t request, std::uint16_t index, std::uint16_t value, std::uint16_t length,
                            void* buffer, bool retry);
// Reads up to `length` bytes of the recording memory: 0 the pipe cannot be
// opened, -1 the read failed or delivered nothing, else the bytes read (in
// "From File" mode 1, as the older program answered). `delivered`, when
// given, receives the bytes actually placed in the buffer in both modes.
int ReadRecordingPipe(void* buffer, std::size_t length, std::size_t* delivered = nullptr);
// One write of an image on pipe 0: 0, -1, or 1.
int WriteRecordingPipe(const void* buffer, std::size_t length);
// One write of generator memory on pipe 1: 0, -1, or 1.
int WriteGeneratorPipe(const void* buffer, std::size_t length);
// Resets the unit (mode 0: control byte 1; else 0); with mode 0 and
// reloadIdentity the identity is read again first. 0, -1 or 1.
int ResetDevice(int mode, bool reloadIdentity);
// The version control code's answer, 0xFFFF when it fails.
std::uint16_t GetFirmwareVersion();
// 2 with the two-channel recording engine, else 1.
int GetRecordingEngineKind();
const UnitIdentity& GetUnitIdentity();
void SetUnitIdentityValid(bool valid);

// "From File" mode: the recording options' fromFile flag turns it on. The
// stream file is found by the function installed (default: the name itself).
void SetFromFile(bool on);
bool IsFromFile();
void SetStreamFileResolver(std::string (*resolve)(const std::string& name));
// Forgets the simulation counter and closes the stream file (tests).
void ResetSimulation();

}  // namespace dravo_usb
