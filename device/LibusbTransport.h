// The driver transport of real units over libusb-1.0: a device path names a
// unit by the maker's vendor id and its product id (and instance), vendor
// requests travel as control transfers and the pipes as bulk endpoints.
// Card-bus units are found over sysfs. The wire form is this program's
// choice (see WireForm below and the README). Any thread (internally
// locked).
#pragma once

#include <map>
#include <mutex>

#include "device/DriverTransport.h"

struct libusb_context;
struct libusb_device_handle;

namespace wire_form {
// Vendor requests: bmRequestType 0x40 (vendor, device, host to device) or
// 0xC0 (device to host); bRequest, wValue, wIndex and the data as the
// request block gives them.
constexpr std::uint8_t kRequestTypeOut = 0x40;
constexpr std::uint8_t kRequestTypeIn = 0xC0;
// Flash mode: vendor request 0xF8, wValue 0 enter, 1 leave, no data.
constexpr std::uint8_t kFlashModeRequest = 0xF8;
// The firmware version is the device descriptor's bcdDevice.
// Bulk endpoints of the pipes.
constexpr std::uint8_t kRecordingEndpoint = 0x82;
constexpr std::uint8_t kFlashEndpoint = 0x02;
constexpr std::uint8_t kGeneratorEndpoint = 0x04;
constexpr unsigned kControlTimeoutMs = 1000;
constexpr unsigned kWriteTimeoutMs = 5000;
// Card-bus units: folders below this sysfs class whose "interface_class"
// file holds the class GUID; the device node is /dev/<folder name>.
constexpr const char* kCardBusSysfsClass = "/sys/class/zeda_cardbus";
}  // namespace wire_form

class LibusbTransport : public DriverTransport {
 public:
  LibusbTransport();
  ~LibusbTransport() override;

  int Open(const std::string& path, Access access) override;
  void Close(int handle) override;
  bool Control(int handle, std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               std::span<std::uint8_t> buffer) override;
  long Read(int handle, std::uint8_t* buffer, std::size_t length, int timeoutMs) override;
  long Write(int handle, const std::uint8_t* data, std::size_t length) override;
  std::optional<std::string> FirstDeviceInterface(const std::string& classGuid) override;

 private:
  struct Handle {
    libusb_device_handle* usb = nullptr;
    int fd = -1;  // card-bus device node
    UnitPath path;
    bool claimed = false;
  };
  bool EnsureContext();
  libusb_device_handle* OpenUnit(std::uint16_t productId, int instance);

  std::mutex mutex_;
  libusb_context* context_ = nullptr;
  bool contextTried_ = false;
  std::map<int, Handle> handles_;
  int next_ = 1;
};
