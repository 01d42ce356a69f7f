// The USB analyzer devices: CUsbAnalyzerDevice on the pipe transport (the
// platform unit with plug-in boards, or the stand-alone high-speed board)
// and CUsbPcmciaAnalyzerDevice on the card-bus transport. Each is also the
// board interface. Threads as CAnalyzerDevice.
#pragma once

#include "device/CGenericAnalyzerDevice.h"
#include "device/CUsbAnalyzerBoard.h"

// One override here answers both the device base and the board interface, so a caller holding
// either pointer gets the same behaviour. boardKind_ tells the platform unit (2) from the
// stand-alone board (1) at run time.
class CUsbAnalyzerDevice : public CGenericAnalyzerDevice, public CUsbAnalyzerBoard {
 public:
  explicit CUsbAnalyzerDevice(int simulation = 0);
  ~CUsbAnalyzerDevice() override;

  CUsbAnalyzerBoard* GetBoard() override { return this; }
  bool SoftReset(int kind) override;
  bool SetAction(int action, int resource) override;
  bool SetMatch(bool mask, int resource, int length, const std::uint8_t* bytes) override;
  bool SetRecOption(int value, int option) override;
  bool SelectChannel(int channel) override;
  std::uint32_t GetRecStatus() override;
  int GetChannelCount() override { return boardKind_ == 2 ? 2 : 1; }
  // The emulation engine, kind 3, leaves only one of the platform unit's two channels active.
  int GetActiveChannelCount() override { return boardKind_ == 2 && GetEngineKind() != 3 ? 2 : 1; }
  std::uint32_t GetMaxRecAddress() override;
  bool HasGenerator() override { return HasGeneratorEngine(); }
  bool HasGeneratorEngine() override;
  bool HasAnalyzerBoard() override;
  bool Connect() override;
  bool ReadCounterBlock(std::uint32_t* out, int length, int selector) override;
  void ReadCounters() override;
  // A frame lasts 125 microseconds, so 8000 frames, the wrap in FrameCounterDelta, make one
  // second.
  double FramesToSeconds(std::uint32_t frames) override { return frames * 0.000125; }
  int FrameCounterDelta(int first, int second) override;
  // Answers from the counters last read by ReadCounters and sends no request itself.
  std::uint32_t GetFrameCounter() override { return GetCounter(0, 0); }
  std::uint32_t GetCounterValue(int n) override { return 0; }
  std::string GetBoardName(int id) override;
  std::string GetEngineName(int kind, bool shortForm) override;
  int GetEngineKind() const override { return CAnalyzerDevice::GetEngineKind(); }
  void RebuildCompatibilityTable() override;

  void InitBoard();
  // Call it after construction, which has already selected the platform unit; it replaces the
  // paths and ids and sets kind 1.
  void SelectStandaloneBoard();
  void SelectPlatformUnit();

 protected:
  // The board interface has no device base of its own and sends its requests through this
  // reference.
  CAnalyzerDevice& BoardDevice() override { return *this; }

 private:
  // Four words for channel 0, then four for channel 1. The base's counters_ points here until the
  // destructor clears it.
  std::uint32_t counterArray_[8] = {};
};

// A single-channel device without generator, counters or emulation. Operations it lacks are
// overridden with fixed answers, so shared callers need no special case and no request goes out:
// SetGeneratorAddress reports success, GetGeneratorAddress returns 0.
class CUsbPcmciaAnalyzerDevice : public CPcmciaAnalyzerDevice, public CUsbAnalyzerBoard {
 public:
  explicit CUsbPcmciaAnalyzerDevice(int simulation = 0);

  CUsbAnalyzerBoard* GetBoard() override { return this; }
  bool SoftReset(int kind) override;
  // The base must be named, or the override would call itself. No channel is selected first, as
  // SelectChannel sends nothing on this device.
  bool SetAction(int action, int resource) override { return CAnalyzerDevice::SetAction(action, resource); }
  bool SetMatch(bool mask, int resource, int length, const std::uint8_t* bytes) override {
    return CAnalyzerDevice::SetMatch(mask, resource, length, bytes);
  }
  bool SetRecOption(int value, int option) override;
  bool SelectChannel(int channel) override;
  std::uint32_t GetRecStatus() override { return CAnalyzerDevice::GetRecStatus() & 0xE000; }
  int GetChannelCount() override { return 1; }
  int GetActiveChannelCount() override { return 1; }
  std::uint32_t GetMaxRecAddress() override;
  bool HasGenerator() override { return false; }
  bool HasGeneratorEngine() override { return false; }
  // False while boardKind_ is still the default 2, as when the product type was neither 3 nor 4.
  bool HasAnalyzerBoard() override { return boardKind_ == 3 || boardKind_ == 4; }
  bool Connect() override { return CAnalyzerDevice::Connect(); }
  bool ReadCounterBlock(std::uint32_t*, int, int) override { return false; }
  void ReadCounters() override {}
  double FramesToSeconds(std::uint32_t) override { return 0.0; }
  int FrameCounterDelta(int, int) override { return 0; }
  std::uint32_t GetFrameCounter() override { return 0; }
  std::uint32_t GetCounterValue(int) override { return 0; }
  std::string GetBoardName(int) override { return "PCMCIA"; }
  std::string GetEngineName(int, bool) override { return "PCMCIA Kestralon"; }
  int GetEngineKind() const override { return CAnalyzerDevice::GetEngineKind(); }
  void RebuildCompatibilityTable() override {}

  std::uint32_t GetMemorySize() override;
  bool SetChannelSpeed(int word) override;
  bool SendRequest42(int, std::uint32_t) override { return true; }
  bool GetLinkStatus(std::uint8_t* out) override;
  bool SetGeneratorAddress(std::uint32_t, int) override { return true; }
  std::uint32_t GetGeneratorAddress(int) override { return 0; }
  bool SetGeneratorControl(int) override { return true; }
  bool SendRequests65To67(std::uint32_t, std::uint32_t, int) override { return true; }
  bool HasSlotAId11To13() override { return false; }
  bool IsGeneratorVersion4() override { return false; }
  bool GetHighSpeedCapability() override;
  std::uint32_t GetCounter(int, int) override { return 0; }
  int SetEmulationMode(int) override { return 0; }
  int GetEmulationMode() const override { return 0; }
  // False also stops the interface's non-virtual calls, such as SendRequest71 and
  // SendEmulationBytes, before they send anything.
  bool IsEmulationEngine() override { return false; }
  int GetRecordingChannelCount() override { return 1; }
  int GetGeneratorVersion() override { return 0; }
  int GetGeneratorWord() const override { return 0; }
  int SetPluginControl(int) override { return 0; }
  int GetPluginControl() const override { return 0; }
  int UpdatePluginControl(int, int) override { return 0; }
  long ReadGeneratorMemory(std::uint32_t, std::uint8_t*, long) override { return 0; }
  int ResetPluginControl() override { return 0; }
  std::uint32_t SetGeneratorOutputBits(int, bool) override { return 0; }

  void InitBoard();
  void SelectCardBusUnit(int kind);

 protected:
  CAnalyzerDevice& BoardDevice() override { return *this; }
  // Gives what SelectCardBusUnit stored, or the default 2 if no unit was selected.
  int CardBusKind() const override { return boardKind_; }
};
