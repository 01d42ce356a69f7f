// The analyzer device object: the one object through which the program
// talks to an analyzer unit. A minimal stand-in until the device subsystem
// exists: it holds the facts the application asks about and finds no unit
// (every request answers status 2, no device). User-interface thread.
#pragma once

#include <cstdint>
#include <string>

// The board interface of the current device.
class CUsbAnalyzerBoard {
 public:
  // The board id byte (register 0x4400 of the unit); 0 without a unit.
  std::uint8_t GetBoardId() const { return boardId; }
  bool IsHighSpeedTracing() const { return highSpeedTracing; }
  // 1 recording only, 2 with plug-in slots, 3 and 4 the card-bus variants.
  int GetKind() const { return kind; }

  std::uint8_t boardId = 0;
  bool highSpeedTracing = false;
  int kind = 1;
};

class CAnalyzerDevice {
 public:
  explicit CAnalyzerDevice(int engineSetting = 0) : engineSetting_(engineSetting) {}
  virtual ~CAnalyzerDevice() = default;

  // Nonzero when a unit is connected (never, for now: status 2).
  virtual int Connect();
  // The follow-up check after discovery result 151: nonzero when usable.
  virtual int CheckAfterStall() { return 0; }
  virtual std::string GetFirmwareLabel() const { return "Firmware"; }
  std::uint16_t GetSerialNumber() const { return serialNumber; }
  CUsbAnalyzerBoard* GetBoard() { return &board_; }

  int lastStatus = 2;            // 0 success, 1 failure, 2 no device
  bool unitPresent = false;
  bool connected = false;
  bool highSpeedModel = false;   // the high-speed platform
  int lastDiscovery = 0;         // 0, 100-104, 150, 151
  std::uintptr_t openUnit = 0;   // nonzero while a unit is open
  std::uint16_t serialNumber = 0;
  std::uint16_t deviceId = 0;
  void* pluginInfo = nullptr;
  std::uint32_t displayFlags = 0;

 private:
  int engineSetting_;
  CUsbAnalyzerBoard board_;
};

// The USB units.
class CUsbAnalyzerDevice : public CAnalyzerDevice {
 public:
  using CAnalyzerDevice::CAnalyzerDevice;
};

// The card-bus units (product types 3 and 4).
class CUsbPcmciaAnalyzerDevice : public CAnalyzerDevice {
 public:
  using CAnalyzerDevice::CAnalyzerDevice;
  std::string GetFirmwareLabel() const override { return "Driver"; }
};

// The program-wide device object (set by the main frame), or null.
CAnalyzerDevice* GetCurrentAnalyzerDevice();
void SetCurrentAnalyzerDevice(CAnalyzerDevice* device);
// The board interface of the current device, or null without one.
CUsbAnalyzerBoard* GetAnalyzerBoard();
