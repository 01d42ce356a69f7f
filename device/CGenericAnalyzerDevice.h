// The two driver transports of the analyzer device: the pipe transport of
// the USB driver (a device path with three pipes below it, 12-byte request
// blocks) and the card-bus transport (a device found by interface
// enumeration, 108-byte request blocks with the data inline). Threads as
// CAnalyzerDevice.
#pragma once

#include <vector>

#include "device/CAnalyzerDevice.h"

class CGenericAnalyzerDevice : public CAnalyzerDevice {
 public:
  using CAnalyzerDevice::CAnalyzerDevice;

  bool OpenRecordingPipe() override;
  int CloseRecordingPipe() override;
  long ReadRecordingPipe(std::uint8_t* buffer, long length) override;
  bool WritePipe(const std::uint8_t* buffer, long length, int kind) override;
  bool EnterFlashMode() override;
  bool LeaveFlashMode() override;
  int TransportWrite(int request, int index, int value, int length, std::uint8_t* data) override;
  int TransportRead(int request, int index, int value, int length, std::uint8_t* data) override;
  bool QueryFirmwareVersion() override;
  void BuildDevicePath(std::uint16_t productId) override;

  // The 12-byte request block as the driver receives it.
  static std::vector<std::uint8_t> MakeRequestBlock(int request, int index, int value, int length,
                                                    const std::uint8_t* data);
  // Bytes a recording-pipe read asks the driver for at least.
  static constexpr long kMinimumRead = 2048;
  static constexpr int kReadTimeoutMs = 3000;

 protected:
  int Request(bool read, int request, int index, int value, int length, std::uint8_t* data);
  bool FlashMode(std::uint8_t leave);
  void SetPipeNames();
};

class CPcmciaAnalyzerDevice : public CAnalyzerDevice {
 public:
  using CAnalyzerDevice::CAnalyzerDevice;

  std::string GetFirmwareLabel() const override { return "Driver"; }
  std::string GetRomLabel() const override { return {}; }
  bool OpenRecordingPipe() override;
  int CloseRecordingPipe() override;
  long ReadRecordingPipe(std::uint8_t* buffer, long length) override;
  bool WritePipe(const std::uint8_t* buffer, long length, int kind) override;
  bool EnterFlashMode() override { return true; }
  bool LeaveFlashMode() override { return true; }
  int TransportWrite(int request, int index, int value, int length, std::uint8_t* data) override;
  int TransportRead(int request, int index, int value, int length, std::uint8_t* data) override;
  bool QueryFirmwareVersion() override;
  void BuildDevicePath(std::uint16_t productId) override;

  // The 108-byte request block (the data copied in for a write).
  static std::vector<std::uint8_t> MakeRequestBlock(int request, int index, int value, int length,
                                                    const std::uint8_t* data);
  static constexpr const char* kCardBusClass = "{2A5CB063-4192-42E1-951C-BEF099E3A645}";
  static constexpr const char* kCardBusHsClass = "{B5BEE6A7-0E71-4FD7-BD53-CB39C158B938}";

 protected:
  int Request(bool read, int request, int index, int value, int length, std::uint8_t* data);
  // The board kind whose interface class names the device (3 or 4; 0 none).
  virtual int CardBusKind() const { return 0; }
};
