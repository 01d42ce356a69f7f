// The flash update of the analyzer set-up: writes a firmware image (Intel
// HEX, turned into its binary image) or a recording-engine image (sent as
// the file holds it) into the unit through the flash pipe, and tells the
// user how it went. The set-up dialog drives it through a host that shows
// the progress; the unit tool drives it without a window. User-interface
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CAnalyzerDevice;

// What the flash update shows while it runs.
class FlashUpdateHost {
 public:
  virtual ~FlashUpdateHost() = default;
  virtual void SetMessage(const std::string& text) {}
  virtual void EnableButtons(bool enable) {}
  virtual void StepProgress() {}
  virtual void ResetProgress() {}
  // Handles pending window messages between chunks (commands are dropped).
  virtual void PumpMessages() {}
};

// The parts that the update prompt asks the automatic set-up to write.
struct AutomaticUpdateRequest {
  std::string caption;
  bool firmware = false;
  bool engine = false;
  std::string firmwarePath;
  std::string enginePath;
};

class CFlashUpdate {
 public:
  // Bytes of the buffer that receives a firmware image.
  static constexpr std::uint32_t kFirmwareBufferSize = 65600;
  // Repeats of a flash start that the unit refuses (status 1).
  static constexpr int kStartRepeats = 5;

  CFlashUpdate(CAnalyzerDevice& device, FlashUpdateHost* host, bool automatic);

  // 0 done, 1 the file cannot be opened, -1 the update failed (an image the
  // HEX reader refuses, or an empty one, is never sent; ImageCutShort then
  // tells whether the HEX text ended before its end-of-file record).
  int UpdateImage(const std::string& path, bool firmware);
  bool ImageCutShort() const { return imageCutShort_; }
  // Writes an image whose path is chosen and tells the result in a box.
  void RunUpdate(const std::string& path, bool firmware);

  bool automatic = false;
  bool firmwareRequested = false;
  bool engineRequested = false;
  bool engineDone = false;
  bool updating = false;

 private:
  CAnalyzerDevice& device_;
  FlashUpdateHost* host_;
  FlashUpdateHost noHost_;
  bool imageCutShort_ = false;
};

// The automatic update that the update prompt runs (the set-up dialog in
// automatic mode); without an installed runner the update runs without a
// window.
using AutomaticUpdateRunner = std::function<void(CAnalyzerDevice&, const AutomaticUpdateRequest&)>;
AutomaticUpdateRunner SetAutomaticUpdateRunner(AutomaticUpdateRunner runner);
void RunAutomaticUpdate(CAnalyzerDevice& device, const AutomaticUpdateRequest& request);
// Where an image that the program offers lies: the data folder's copy (the
// user's first), else the installed data folder's name.
std::string ImagePathInDataFolder(const std::string& name);
