// The USB board interface of the analyzer device: board kind, channels,
// memory size, link status, real-time counters, generator and
// device-emulation registers. The two USB device classes implement it as
// their second base; GetAnalyzerBoard reaches it. Threads as
// CAnalyzerDevice.
#pragma once

#include <cstdint>
#include <string>

class CAnalyzerDevice;

class CUsbAnalyzerBoard {
 public:
  virtual ~CUsbAnalyzerBoard() = default;

  // Operations that the device class answers with its own.
  virtual std::uint32_t GetMaxRecAddress() = 0;
  virtual int GetChannelCount() = 0;
  virtual bool SoftReset(int kind) = 0;
  virtual bool SetAction(int action, int resource) = 0;
  virtual bool SetMatch(bool mask, int resource, int length, const std::uint8_t* bytes) = 0;
  virtual bool SetRecOption(int value, int option) = 0;
  virtual std::uint32_t GetRecStatus() = 0;
  virtual int GetActiveChannelCount() = 0;
  virtual bool SelectChannel(int channel) = 0;
  virtual bool HasGenerator() = 0;
  virtual bool HasGeneratorEngine() = 0;
  virtual bool HasAnalyzerBoard() = 0;
  virtual bool Connect() = 0;
  virtual std::string GetEngineName(int kind, bool shortForm) = 0;
  virtual int GetEngineKind() const = 0;
  virtual void ReadCounters() = 0;
  virtual double FramesToSeconds(std::uint32_t frames) = 0;
  virtual int FrameCounterDelta(int first, int second) = 0;
  virtual std::uint32_t GetFrameCounter() = 0;
  virtual bool ReadCounterBlock(std::uint32_t* out, int length, int selector) = 0;
  virtual std::uint32_t GetCounterValue(int n) = 0;
  virtual std::string GetBoardName(int id) = 0;
  virtual void RebuildCompatibilityTable() = 0;

  // Board operations (the card-bus class answers its neutral values).
  virtual void SetBoardKind(int kind) { boardKind_ = kind; }
  int GetBoardKind() const { return boardKind_; }
  virtual std::uint32_t GetMemorySize();
  std::uint32_t GetLastMemoryAddress() { return GetMemorySize() / 8 - 1; }
  virtual bool SetChannelSpeed(int word);
  virtual bool SendRequest42(int index, std::uint32_t word);
  // The 5-byte link-status record (cached until InvalidateLinkStatus).
  virtual bool GetLinkStatus(std::uint8_t* out);
  void ForgetChannel() { lastSelectedChannel_ = -1; }
  virtual bool SetGeneratorAddress(std::uint32_t address, int selector);
  virtual std::uint32_t GetGeneratorAddress(int selector);
  virtual bool SetGeneratorControl(int word);
  virtual bool SendRequests65To67(std::uint32_t first, std::uint32_t second, int value);
  virtual bool HasSlotAId11To13();
  virtual bool IsGeneratorVersion4();
  bool GetCapabilityA() const { return true; }
  virtual bool GetHighSpeedCapability() { return true; }
  virtual std::uint32_t GetCounter(int type, int channel);
  // 0 high, 1 full, 2 low speed; -1 unknown.
  int GetChannelSpeed(int channel) const;
  void SetFullMemory(bool flag) { fullMemory_ = flag ? 1 : 0; }
  bool GetFullMemory() const { return fullMemory_ != 0; }
  virtual int SetEmulationMode(int mode);
  virtual int GetEmulationMode() const { return emulationMode_; }
  virtual bool IsEmulationEngine() { return GetEngineKind() == 3; }
  virtual int GetRecordingChannelCount() { return GetEngineKind() == 3 ? 1 : 2; }
  void InvalidateLinkStatus() { linkValid_ = 0; }
  virtual int GetGeneratorVersion();
  bool SetGeneratorRegister6914(int value);
  virtual int GetGeneratorWord() const { return generatorWord_; }
  bool SendEmulationBytes(const std::uint8_t* bytes);
  bool SendRequest71(std::uint16_t word);
  bool SetGeneratorRegister6912(int value);
  bool SetGeneratorRegister6916(int value);
  bool ReadRequest75(std::uint8_t* out);
  virtual int SetPluginControl(int word);
  virtual int GetPluginControl() const { return pluginControl_; }
  virtual int UpdatePluginControl(int bits, int mask);
  virtual long ReadGeneratorMemory(std::uint32_t address, std::uint8_t* destination, long length);
  virtual int ResetPluginControl() { return UpdatePluginControl(0x10, 0x3F); }
  virtual std::uint32_t SetGeneratorOutputBits(int bits, bool on);

  // The link and speed names (7 characters each) by state number.
  static const char* LinkStateName(int state);

 protected:
  virtual CAnalyzerDevice& BoardDevice() = 0;
  int BoardWrite(int request, int index, int value, int length, std::uint8_t* data);
  int BoardRead(int request, int index, int value, int length, std::uint8_t* data);

 protected:  // state
  int boardKind_ = 2;
  int lastSelectedChannel_ = -1;
  std::uint16_t speedWords_[2] = {};
  int emulationMode_ = 255;
  int fullMemory_ = 0;
  std::uint8_t linkStatus_[5] = {};
  int linkValid_ = 0;
  std::uint8_t generatorVersion_ = 0;
  std::uint16_t generatorWord_ = 0;
  std::uint16_t pluginControl_ = 0;
  std::uint16_t outputBits_ = 0;
};

// The board interface of a device object, or null.
CUsbAnalyzerBoard* GetAnalyzerBoard(CAnalyzerDevice* device);
// The board interface of the program's device object, or null.
CUsbAnalyzerBoard* GetAnalyzerBoard();
// The device's name of a plug-in board, or "UNKNOWN" without a device.
std::string GetDeviceTextOrAppText(int boardId);
