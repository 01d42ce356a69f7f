// Replacing the older unit's recording engine (".rbf") and firmware (Intel
// HEX ".ihx"): the image is announced with vendor request 15 and sent in
// chunks through pipe 0; a new engine is followed by the unit's timed
// re-initialisation. Also the analyzer reset. User-interface thread; the
// waits go through DeviceSleep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace legacy {

// What the dialogs show while a download runs.
struct ImageDownloadUi {
  std::function<void(const std::string&)> status;  // status text 1031
  std::function<void()> step;                      // progress bar 1028: one step of 5
  std::function<void(const std::string& text, const std::string& caption)> message;
};

// The largest firmware image.
inline constexpr std::size_t kFirmwareImageCapacity = 65600;
// How often a refused announcement (request 15) is repeated at most.
inline constexpr int kAnnounceAttempts = 10;

// Intel HEX text into a memory image: 0, a negative error code, or a bad
// digit's code; `sum` gains the image bytes (16 bits).
int ReadIntelHex(const char* text, std::size_t length, std::uint8_t* image, std::size_t capacity,
                 std::uint32_t& imageLength, std::uint32_t& sum);
// Resets the unit and wakes it: false only when it cannot be opened.
bool ResetAnalyzer();
// Downloads an image: 0 done, -1 failed (the status text says why), 1 the
// file cannot be opened (nothing sent, nothing shown). `busyText` is the
// status text while the chunks go.
int DownloadImage(const std::string& path, bool firmware, const std::string& busyText, ImageDownloadUi& ui);
// The timed sequence after a new engine image (17 seconds).
void ReinitializeUnit(ImageDownloadUi& ui);

}  // namespace legacy
