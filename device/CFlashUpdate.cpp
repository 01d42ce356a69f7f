/*
 * Loads an image file whole, turns a HEX firmware text into its bytes, and sends the result to the
 * unit in chunks while a host shows the progress. RunUpdate calls UpdateImage and turns its result
 * code into a message box; RunAutomaticUpdate calls RunUpdate for the engine first and the
 * firmware second. How a transfer went is read from the device's last status after the writes, so
 * the order of the device calls matters. The request flags and engineDone carry state from one run
 * to the next, which lets two automatic updates end in one message.
 */
#include "device/CFlashUpdate.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string_view>
#include <vector>

#include "device/CAnalyzerDevice.h"
#include "device/DriverTransport.h"
#include "device/IntelHexImage.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"

namespace {

// Built on first use, so a runner can be installed during another file's static initialisation. An
// empty function means that none is installed.
AutomaticUpdateRunner& Runner() {
  static AutomaticUpdateRunner runner;
  return runner;
}

// Appends to out; a short read just leads to another turn. On an error out keeps what was read so
// far, so the result must be tested first.
bool ReadWholeFile(int fd, std::vector<std::uint8_t>& out) {
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) return false;
    if (n == 0) return true;
    out.insert(out.end(), block, block + n);
  }
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// A null host is replaced by the object's own do-nothing host, so the other methods call host_
// without a test.
CFlashUpdate::CFlashUpdate(CAnalyzerDevice& device, FlashUpdateHost* host, bool automaticMode)
    : automatic(automaticMode), device_(device), host_(host != nullptr ? host : &noHost_) {}

int CFlashUpdate::UpdateImage(const std::string& path, bool firmware) {
  imageCutShort_ = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  std::vector<std::uint8_t> content;
  const bool read = ReadWholeFile(fd, content);
  ::close(fd);
  if (!read) return 1;

  // A firmware image is checked whole before the unit is touched: an image
  // that the reader refuses is never written.
  std::vector<std::uint8_t> image;
  // Stays 0 for an engine image, which is not parsed; the flash start is then given 0 as its sum.
  std::uint32_t sum = 0;
  if (firmware) {
    image.assign(kFirmwareBufferSize, 0);
    std::uint32_t length = 0;
    const int result = ParseIntelHexImage(reinterpret_cast<const char*>(content.data()), content.size(),
                                          image.data(), image.size(), length, sum);
    if (result < 0) {
      // Every HEX image ends in the end-of-file record: a HEX text (its
      // first record begins with a colon) without one was cut short. Any
      // other file (text, a binary image, nothing) is simply no HEX image.
      const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
      imageCutShort_ = text.starts_with(':') && text.find(":00000001FF") == std::string_view::npos &&
                       text.find(":00000001ff") == std::string_view::npos;
      return -1;
    }
    // The reader was given the whole 65600-byte buffer; the bytes beyond the reported length are
    // zero fill and must not be sent.
    image.resize(length);
  } else {
    image = std::move(content);
  }
  // An empty image would start a flash update that writes nothing and then
  // report it done.
  if (image.empty()) return -1;

  host_->EnableButtons(false);
  host_->SetMessage("Preparing flash for update...");
  device_.EnterFlashMode();
  if (firmware) {
    device_.SetActualFirmwareVersion(0);
  } else {
    device_.SetActualEngineVersion(0);
  }
  const auto n = static_cast<std::uint32_t>(image.size());
  const int target = firmware ? 0xFFFF : 0;
  bool started = device_.StartFlashUpdate(static_cast<int>(sum), target, n, false);
  // Status 1 alone is worth another try. With the first call above this makes six starts at most;
  // a true answer or another status ends the loop at once.
  for (int repeat = 0; !started && device_.GetLastStatus() == 1 && repeat < kStartRepeats; ++repeat) {
    started = device_.StartFlashUpdate(static_cast<int>(sum), target, n, false);
  }
  // A unit without a flash header answers false without a status; its image
  // is written all the same. A start the unit kept refusing is a failure.
  const bool refused = !started && device_.GetLastStatus() == 1;
  host_->SetMessage((firmware ? "Updating device firmware...\n" : "Updating Kestralon...\n") + BaseName(path));

  if (!refused) {
    // About a 24th of the image, rounded down to a multiple of 32. For n = 65536 this is 2730,
    // rounded to 2720: 24 chunks cover 65280 bytes and a rest of 256 follows. Below 768 bytes the
    // rounding gives 0.
    std::uint32_t chunk = (n / 24) & ~31u;
    if (chunk == 0) chunk = n;  // small images go in one piece
    const std::uint32_t chunks = chunk == 0 ? 0 : n / chunk;
    bool failed = false;
    for (std::uint32_t i = 0; i < chunks; ++i) {
      host_->PumpMessages();
      if (!device_.WritePipe(image.data() + static_cast<std::size_t>(i) * chunk, chunk, 1)) {
        failed = true;
        break;
      }
      // No step follows the last chunk, so 24 chunks make 23 steps.
      if (i + 1 < chunks) host_->StepProgress();
    }
    const std::uint32_t rest = n - chunks * chunk;
    // The result is not tested here because a failed write leaves its status for the check below.
    if (!failed && rest > 0) device_.WritePipe(image.data() + static_cast<std::size_t>(chunks) * chunk, rest, 1);
  }

  int result = 0;
  if (device_.GetLastStatus() == 1) {
    host_->SetMessage("FAILED !");
    result = -1;
  } else if (device_.GetLastStatus() == 2) {
    host_->SetMessage("No device!");
    result = -1;
  } else {
    host_->SetMessage("");
    DeviceSleep(200);
  }
  // Runs after a failure too, so a refused or broken transfer also leaves flash mode. The
  // exception is an automatic update of a platform unit, which stays in it.
  if (!(automatic && device_.IsPlatformUnit())) device_.LeaveFlashMode();
  host_->EnableButtons(true);
  return result;
}

void CFlashUpdate::RunUpdate(const std::string& path, bool firmware) {
  updating = true;
  const int result = UpdateImage(path, firmware);
  const unsigned box = platform::MB_OK | platform::MB_ICONWARNING;
  // Neither failure branch clears a request flag, so a requested part that failed keeps its flag.
  if (result == 1) {
    platform::MessageBox(firmware ? "Cannot Update.\n\nCannot find or open Firmware file \n\n     " + path
                                  : "Cannot Update.\n\nCannot find or open Kestralon file:\n\n     " + path,
                         box);
  } else if (result == -1) {
    std::string text = firmware ? "Cannot Update.\n\nError while trying to update Firmware."
                                : "Cannot Update.\n\nError while trying to update Kestralon";
    // A file cut short is named and said so after the message.
    if (imageCutShort_) text += "\n\n" + path + ": the file ends before its end-of-file record.";
    platform::MessageBox(text, box);
  } else {
    host_->ResetProgress();
    const unsigned done = platform::MB_OK | platform::MB_ICONINFORMATION;
    if (!firmware) {
      const std::string text =
          "Update Complete!\n\nThe Kestralon has been successfully updated!\nPlease power the analyzer off and back "
          "on\nfor the update to take effect.";
      if (!automatic) {
        platform::MessageBox(text, done);
      } else if (!device_.IsPlatformUnit()) {
        // With the firmware still to come, the engine's box is held back and engineDone is set;
        // the firmware run then reports both in one box.
        if (firmwareRequested) {
          engineDone = true;
        } else {
          platform::MessageBox(text, done);
        }
      }
      engineRequested = false;
    } else {
      // An automatic update of a platform unit ends without a success box, for the firmware here
      // as for the engine above.
      if (!(automatic && device_.IsPlatformUnit())) {
        if (automatic && engineDone) {
          platform::MessageBox(
              "Update Complete!\n\nThe Analyzer has been successfully updated!\nPlease power the analyzer off and "
              "back on\nfor the update to take effect.",
              done);
        } else if (device_.IsPlatformUnit() && device_.IsFirstFamily()) {
          platform::MessageBox(
              "Update Complete!\n\nThe Firmware has been successfully updated!\nPlease power the analyzer off and "
              "back on\nfor the update to take effect.",
              done);
        } else {
          platform::MessageBox(
              "Update Complete!\n\nThe Firmware has been successfully updated!\nPlease unplug the analyzer's rear "
              "USB plug, then plug it back in\nfor the update to take effect.",
              done);
        }
      }
      firmwareRequested = false;
    }
  }
  updating = false;
}

// Returns the runner installed before, so a caller can put it back later. Passing an empty
// function removes the runner.
AutomaticUpdateRunner SetAutomaticUpdateRunner(AutomaticUpdateRunner runner) {
  AutomaticUpdateRunner previous = std::move(Runner());
  Runner() = std::move(runner);
  return previous;
}

void RunAutomaticUpdate(CAnalyzerDevice& device, const AutomaticUpdateRequest& request) {
  if (Runner()) {
    Runner()(device, request);
    return;
  }
  CFlashUpdate update(device, nullptr, true);
  // Both flags are set before the first run, because the engine run looks at firmwareRequested to
  // decide whether to show its own box. A failed engine update does not stop the firmware update.
  update.firmwareRequested = request.firmware;
  update.engineRequested = request.engine;
  if (update.engineRequested) update.RunUpdate(request.enginePath, false);
  if (update.firmwareRequested) update.RunUpdate(request.firmwarePath, true);
}

// The fallback path is not checked for existence; if nothing is there, UpdateImage returns 1 and
// the box names the path.
std::string ImagePathInDataFolder(const std::string& name) {
  const std::string found = platform::FindDataFile(name);
  return found.empty() ? platform::InstalledDataFolder() + name : found;
}
