/*
 * Resets the unit and sends it new images over USB. DownloadImage reads the whole file into
 * memory, converts it first when it is firmware, and only then touches the unit: between
 * ResetDevice(1) and ResetDevice(0) it announces the size, writes the data through the pipe and
 * turns the last result into a status text. ReinitializeUnit is not called from here, so the
 * caller runs it after an engine image. The functions block until they are done and report through
 * the ImageDownloadUi callbacks, which are tested before use and may be empty.
 */
#include "legacy/DravoImageDownload.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "device/DravoUSB.h"
#include "device/DriverTransport.h"
#include "device/IntelHexImage.h"

namespace legacy {

using namespace dravo_usb;

int ReadIntelHex(const char* text, std::size_t length, std::uint8_t* image, std::size_t capacity,
                 std::uint32_t& imageLength, std::uint32_t& sum) {
  return ParseIntelHexImage(text, length, image, capacity, imageLength, sum);
}

bool ResetAnalyzer() {
  ResetDevice(1, false);
  DeviceSleep(200);
  // A result of 0 means there is no device; a negative one still goes on to the closing
  // ResetDevice(0).
  if (DeviceWriteVendorRequest(0, 0, 2, 0, nullptr, false) == 0) return false;
  ResetDevice(0, false);
  return true;
}

int DownloadImage(const std::string& path, bool firmware, const std::string& busyText, ImageDownloadUi& ui) {
  // Only a file is an image: a folder opens, and its first read throws.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return 1;
  std::ifstream file(path, std::ios::binary);
  if (!file) return 1;
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::uint32_t checksum = 0;
  if (firmware) {
    // A HEX file the reader refuses, or one too large, sends nothing.
    std::vector<std::uint8_t> converted(kFirmwareImageCapacity);
    std::uint32_t length = 0;
    const int r = ReadIntelHex(reinterpret_cast<const char*>(image.data()), image.size(), converted.data(),
                               converted.size(), length, checksum);
    if (r < 0 || length > kFirmwareImageCapacity) {
      if (ui.status) ui.status("FAILED !");
      return -1;
    }
    converted.resize(length);
    image.swap(converted);
  }
  ResetDevice(1, false);
  const auto total = static_cast<std::uint32_t>(image.size());
  const std::uint16_t index = firmware ? 0xFFFF : 0;
  const std::uint16_t value = firmware ? static_cast<std::uint16_t>(checksum) : 0;
  // Only -1 is tried again. A result of 0 (no device) ends the loop too, and the pipe writes below
  // then decide the outcome.
  for (int attempt = 0; attempt < kAnnounceAttempts; ++attempt) {
    if (DeviceWriteVendorRequest(15, index, value, 4, &total, false) != -1) break;
  }
  if (ui.status) ui.status(busyText);
  // A multiple of 32 bytes near 1/24 of the image: 100000 bytes give 4166, rounded down to 4160,
  // so 24 chunks go out and 160 bytes remain.
  const std::uint32_t chunk = (total / 24) & ~31u;
  // Starting at 1 makes an empty image end as a success without a write.
  int last = 1;
  std::uint32_t sent = 0;
  if (chunk == 0) {
    // Images under 768 bytes go in one write.
    last = total > 0 ? WriteRecordingPipe(image.data(), total) : 1;
    sent = total;
  } else {
    const std::uint32_t n = total / chunk;
    for (std::uint32_t i = 0; i < n; ++i) {
      last = WriteRecordingPipe(image.data() + static_cast<std::size_t>(i) * chunk, chunk);
      if (last <= 0) break;
      if (i + 1 < n && ui.step) ui.step();
    }
    sent = n * chunk;
    if (sent < total) {
      // The remainder goes in one more write; its failure fails the download.
      const int rest = WriteRecordingPipe(image.data() + sent, total - sent);
      if (last > 0) last = rest;
    }
  }
  int result = 0;
  if (last == 0) {
    if (ui.status) ui.status("No device!");
    result = -1;
  } else if (last < 0) {
    if (ui.status) ui.status("FAILED !");
    result = -1;
  } else if (ui.status) {
    ui.status("");
  }
  ResetDevice(0, false);
  return result;
}

// Runs to its end even when the wake-up request finds no device, so ResetDevice(0) still follows
// the ResetDevice(1) above it.
void ReinitializeUnit(ImageDownloadUi& ui) {
  auto status = [&ui](const char* text) {
    if (ui.status) ui.status(text);
  };
  status("Re-Initializing.\r\nTime remaining: 17 seconds");
  DeviceSleep(1000);
  status("Re-Initializing.\r\nTime remaining: 16 seconds");
  DeviceWriteVendorRequest(0, 0, 0x7F, 0, nullptr, false);
  DeviceSleep(1000);
  status("Re-Initializing.\r\nTime remaining: 15 seconds");
  ResetDevice(1, false);
  DeviceSleep(4000);
  status("Re-Initializing.\r\nTime remaining: 11 seconds");
  DeviceSleep(4000);
  status("Re-Initializing.\r\nTime remaining: 7 seconds");
  if (DeviceWriteVendorRequest(0, 0, 2, 0, nullptr, false) == 0) {
    status("");
    if (ui.message) ui.message("The analyzer is not connected!", "No device");
  }
  DeviceSleep(2000);
  status("Re-Initializing.\r\nTime remaining: 2 seconds");
  ResetDevice(0, true);
  DeviceSleep(2000);
  status("");
}

}  // namespace legacy
