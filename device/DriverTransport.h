// The driver-transport interface: what the device object asks of the units'
// kernel driver (open a device or pipe path, make a control call, read or
// write a pipe, find a card-bus device). Three implementations: libusb-1.0
// for real units, a simulated unit kept in a folder, and a scripted fake for
// tests. Any thread; each handle is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

class DriverTransport {
 public:
  enum class Access { read, write };
  virtual ~DriverTransport() = default;

  // Opens a device path or a pipe path: a handle (0 or more), or -1 when
  // it cannot be opened (no device).
  virtual int Open(const std::string& path, Access access) = 0;
  virtual void Close(int handle) = 0;
  // One control call. `input` is sent, `output` receives the driver's
  // answer; `buffer` is the caller's data buffer that a pipe request block
  // names by address (the driver copies from or into it). True when the
  // driver did the operation.
  virtual bool Control(int handle, std::uint32_t code, std::span<const std::uint8_t> input,
                       std::span<std::uint8_t> output, std::span<std::uint8_t> buffer) = 0;
  // Reads up to `length` bytes, waiting at most timeoutMs: the count, or -1
  // when the read failed or did not complete in time (it is cancelled).
  virtual long Read(int handle, std::uint8_t* buffer, std::size_t length, int timeoutMs) = 0;
  // Writes the bytes: the count written, or -1.
  virtual long Write(int handle, const std::uint8_t* data, std::size_t length) = 0;
  // The path of the first present device interface of a class: empty when
  // none is present; nullopt when enumeration is not available.
  virtual std::optional<std::string> FirstDeviceInterface(const std::string& classGuid) = 0;
};

// The transport the device objects use: the one installed, else the one
// the settings name (profile "Misc", "SimulatedUnit": the folder of a
// simulated unit), else libusb.
DriverTransport& GetDriverTransport();
// Installs a transport (not owned; null: back to the configured one) and
// answers the previous installed one.
DriverTransport* SetDriverTransport(DriverTransport* transport);
// The transport the settings name, made anew.
std::unique_ptr<DriverTransport> CreateConfiguredTransport();

// Pauses of the device access (flash writes, waits for the unit). Tests
// replace them; the default sleeps.
void DeviceSleep(int milliseconds);
void SetDeviceSleepFunction(void (*sleep)(int milliseconds));
// Whether a replacement (a test's, or a window's that keeps painting) is
// installed.
bool DeviceSleepReplaced();

// What a device or pipe path names, as the pipe and card-bus drivers spell
// them ("\\.\ZEDA_QMX_Product_301_0\WRITE_FLASH_PIPE").
struct UnitPath {
  enum Kind { none, platform, standalone, cardbus };
  enum Pipe { device, recording, flash, generator, pipe00 };
  Kind kind = none;
  std::uint16_t productId = 0;  // platform units; 0x10 for the stand-alone board
  int instance = 0;
  Pipe pipe = device;
};
UnitPath ParseUnitPath(const std::string& path);
// The USB product id of the older units (device "DravoUSB").
inline constexpr std::uint16_t kDravoProductId = 0x0D70;
// The USB product ids (vendor kMakerVendorId) of every unit the device
// layer opens: the stand-alone board, the platform units' families (their
// generic ids 0x0100, 0x0200, 0x0300, the products found in them, 0x0301
// among them) and the older units. The udev rules (data/zeda-analyzer.rules)
// grant each of them; the libusb transport opens nothing else.
struct ProductIdRange {
  std::uint16_t first;
  std::uint16_t last;
};
inline constexpr ProductIdRange kUnitProductIds[] = {
    {0x0010, 0x0010}, {0x0100, 0x01FF}, {0x0200, 0x02FF}, {0x0300, 0x03FF},
    {0x0400, 0x04FF}, {0x0500, 0x05FF}, {kDravoProductId, kDravoProductId},
};
bool IsUnitProductId(std::uint16_t productId);
