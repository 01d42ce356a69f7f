/*
 * Carries out the driver's control codes and pipe transfers on real hardware, through libusb for
 * USB units and through a device node for card-bus units. Open parses the path and files either a
 * USB handle or a file descriptor under a new number, which the other calls look up. The mutex
 * guards the table, but Control, Read and Write copy the entry and transfer outside the lock. A
 * handle must therefore not be closed while a transfer on it is running.
 */
#include "device/LibusbTransport.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "device/CAnalyzerDevice.h"
#include "device/DeviceIds.h"

using namespace device_ids;

LibusbTransport::LibusbTransport() = default;

// USB handles have to be closed before libusb_exit ends the context they belong to.
LibusbTransport::~LibusbTransport() {
  for (auto& [id, h] : handles_) {
    if (h.usb != nullptr) {
      if (h.claimed) libusb_release_interface(h.usb, 0);
      libusb_close(h.usb);
    }
    if (h.fd >= 0) ::close(h.fd);
  }
  if (context_ != nullptr) libusb_exit(context_);
}

bool LibusbTransport::EnsureContext() {
  // Initialisation is tried once. A failure is remembered, and every later USB open then fails
  // without another attempt, while card-bus paths do not need the context.
  if (!contextTried_) {
    contextTried_ = true;
    if (libusb_init(&context_) != 0) context_ = nullptr;
  }
  return context_ != nullptr;
}

libusb_device_handle* LibusbTransport::OpenUnit(std::uint16_t productId, int instance) {
  if (!IsUnitProductId(productId) || !EnsureContext()) return nullptr;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context_, &list);
  libusb_device_handle* result = nullptr;
  int seen = 0;
  for (ssize_t i = 0; i < count && result == nullptr; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
    if (d.idVendor != kMakerVendorId || d.idProduct != productId) continue;
    // Instances count from 0 among the devices with matching vendor and product: instance 1 is the
    // second match. If opening that one fails, the count has already moved past it, so no other
    // unit is opened in its place.
    if (seen++ != instance) continue;
    if (libusb_open(list[i], &result) != 0) result = nullptr;
  }
  // Drops the list's references too; an opened handle holds its own reference to its device.
  if (list != nullptr) libusb_free_device_list(list, 1);
  return result;
}

int LibusbTransport::Open(const std::string& path, Access) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle h;
  h.path = ParseUnitPath(path);
  if (h.path.kind == UnitPath::cardbus) {
    // Opened for both directions whatever access was asked, since the parameter is not used.
    // O_CLOEXEC keeps the descriptor out of programs started later.
    h.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (h.fd < 0) return -1;
  } else if (h.path.kind == UnitPath::platform || h.path.kind == UnitPath::standalone) {
    h.usb = OpenUnit(h.path.productId, h.path.instance);
    if (h.usb == nullptr) return -1;
    // Only bulk transfers need the interface claimed. Control requests use the default endpoint,
    // so a plain device path opens without a claim.
    if (h.path.pipe != UnitPath::device) {
      // Set before the claim, so that a kernel driver bound to the interface is detached by the
      // claim and attached again on release.
      libusb_set_auto_detach_kernel_driver(h.usb, 1);
      if (libusb_claim_interface(h.usb, 0) != 0) {
        // The handle is not in the table yet, so nothing else would close it.
        libusb_close(h.usb);
        return -1;
      }
      h.claimed = true;
    }
  } else {
    return -1;
  }
  const int id = next_++;
  handles_[id] = h;
  return id;
}

void LibusbTransport::Close(int handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return;
  if (it->second.usb != nullptr) {
    if (it->second.claimed) libusb_release_interface(it->second.usb, 0);
    libusb_close(it->second.usb);
  }
  if (it->second.fd >= 0) ::close(it->second.fd);
  handles_.erase(it);
}

bool LibusbTransport::Control(int handle, std::uint32_t code, std::span<const std::uint8_t> input,
                              std::span<std::uint8_t> output, std::span<std::uint8_t> buffer) {
  Handle h;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    h = it->second;
  }
  if (h.fd >= 0) {
    // Card-bus driver: the block goes to the device node's control call.
    std::uint8_t block[kCardBlockSize] = {};
    // A shorter input leaves the rest of the block zero. The driver answers in the same block,
    // which is then copied out as far as `output` reaches.
    std::memcpy(block, input.data(), std::min<std::size_t>(input.size(), sizeof block));
    if (::ioctl(h.fd, code, block) < 0) return false;
    std::memcpy(output.data(), block, std::min<std::size_t>(output.size(), sizeof block));
    return true;
  }
  if (h.usb == nullptr) return false;
  switch (code) {
    case kPipeWriteRequest:
    case kPipeReadRequest: {
      if (input.size() < static_cast<std::size_t>(kPipeBlockSize)) return false;
      const bool in = code == kPipeReadRequest;
      // The words are low byte first, as dravo_usb::IssueVendorRequest packs them: 02 60 at offset
      // 4 gives index 0x6002.
      const std::uint16_t value = static_cast<std::uint16_t>(input[2] | (input[3] << 8));
      const std::uint16_t index = static_cast<std::uint16_t>(input[4] | (input[5] << 8));
      const std::uint16_t length = static_cast<std::uint16_t>(input[6] | (input[7] << 8));
      // The length comes from the block and the memory from the caller, so a longer length would
      // make libusb run past the buffer.
      if (length > buffer.size()) return false;
      const int r = libusb_control_transfer(h.usb, in ? wire_form::kRequestTypeIn : wire_form::kRequestTypeOut,
                                            input[0], value, index, length ? buffer.data() : nullptr, length,
                                            wire_form::kControlTimeoutMs);
      if (r < 0) return false;
      std::memcpy(output.data(), input.data(), std::min(output.size(), input.size()));
      // The driver answers the bytes transferred in the block's length word.
      if (in && output.size() >= 8) {
        // A read that asked for 12 bytes and got 10 answers 0A 00 here, which callers take as the
        // count.
        output[6] = static_cast<std::uint8_t>(r);
        output[7] = static_cast<std::uint8_t>(r >> 8);
      }
      return true;
    }
    case kPipeFlashMode: {
      // The byte travels as the request's value, with no data stage; an empty input counts as 0.
      const std::uint16_t leave = input.empty() ? 0 : input[0];
      return libusb_control_transfer(h.usb, wire_form::kRequestTypeOut, wire_form::kFlashModeRequest, leave, 0,
                                     nullptr, 0, wire_form::kControlTimeoutMs) >= 0;
    }
    case kPipeFirmwareVersion: {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(libusb_get_device(h.usb), &d) != 0 || output.size() < 2) return false;
      // The version is the release number in the USB device descriptor, low byte first: 0x0123
      // gives 23 01. No vendor request is sent for it.
      output[0] = d.bcdDevice & 0xFF;
      output[1] = static_cast<std::uint8_t>(d.bcdDevice >> 8);
      return true;
    }
    default: return false;
  }
}

long LibusbTransport::Read(int handle, std::uint8_t* buffer, std::size_t length, int timeoutMs) {
  Handle h;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return -1;
    h = it->second;
  }
  if (h.fd >= 0) {
    const ssize_t n = ::read(h.fd, buffer, length);
    return n < 0 ? -1 : static_cast<long>(n);
  }
  // A negative timeout becomes 0 below, which libusb takes as no time limit.
  int transferred = 0;
  // libusb cancels a transfer that times out before it returns.
  const int r = libusb_bulk_transfer(h.usb, wire_form::kRecordingEndpoint, buffer, static_cast<int>(length),
                                     &transferred, timeoutMs < 0 ? 0 : static_cast<unsigned>(timeoutMs));
  // A timeout is a failure even if some bytes had arrived. A transfer that ends normally with
  // fewer bytes than asked returns its real count.
  if (r != 0) return -1;
  return transferred;
}

long LibusbTransport::Write(int handle, const std::uint8_t* data, std::size_t length) {
  Handle h;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return -1;
    h = it->second;
  }
  // Card-bus handles have no USB handle, so writing to them fails.
  if (h.usb == nullptr) return -1;
  // Generator paths get their own endpoint; the flash pipe and PIPE00 share the other. The next
  // test refuses device and recording paths, which would otherwise fall to the flash endpoint.
  const std::uint8_t endpoint =
      h.path.pipe == UnitPath::generator ? wire_form::kGeneratorEndpoint : wire_form::kFlashEndpoint;
  if (h.path.pipe == UnitPath::device || h.path.pipe == UnitPath::recording) return -1;
  int transferred = 0;
  // libusb takes a non-const pointer for both directions, hence the copy of the caller's constant
  // data.
  std::vector<std::uint8_t> copy(data, data + length);
  const int r = libusb_bulk_transfer(h.usb, endpoint, copy.data(), static_cast<int>(length), &transferred,
                                     wire_form::kWriteTimeoutMs);
  // The count may be below the requested length, so callers must compare the two.
  return r == 0 ? transferred : -1;
}

std::optional<std::string> LibusbTransport::FirstDeviceInterface(const std::string& classGuid) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> names;
  // With the error code given, a class directory that does not exist yields no names instead of an
  // exception, and the result is an empty string.
  for (const fs::directory_entry& e : fs::directory_iterator(wire_form::kCardBusSysfsClass, ec)) {
    names.push_back(e.path().filename().string());
  }
  // Directory order is unspecified; sorting makes the first match repeatable. The order is
  // textual, so a name ending in 10 precedes one ending in 2.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::ifstream in(std::string(wire_form::kCardBusSysfsClass) + "/" + name + "/interface_class");
    std::string guid;
    // Compares the first word of the file exactly, including letter case. The path returned starts
    // with a slash, which ParseUnitPath recognises as card-bus.
    if (in >> guid && guid == classGuid) return "/dev/" + name;
  }
  return std::string();
}
