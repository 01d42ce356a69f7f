// Numbers the device access shares with the unit's driver: control codes,
// vendor request codes, flash targets, record-control words and status
// bits. The "Setup &Analyzer..." dialog's ids stand beside the dialog
// (app/CAnalyzerSetupDlg.h). Any thread.
#pragma once

#include <cstdint>

namespace device_ids {

// Control codes of the pipe transport (12-byte request block).
constexpr std::uint32_t kPipeWriteRequest = 0x220000;
constexpr std::uint32_t kPipeReadRequest = 0x220004;
constexpr std::uint32_t kPipeFlashMode = 0x220008;      // 1 byte: 0 enter, 1 leave
constexpr std::uint32_t kPipeFirmwareVersion = 0x22000C;
// Control codes of the card-bus transport (108-byte request block).
constexpr std::uint32_t kCardWriteRequest = 0x222000;
constexpr std::uint32_t kCardReadRequest = 0x222004;
constexpr std::uint32_t kCardFirmwareVersion = 0x222008;

constexpr int kPipeBlockSize = 12;
constexpr int kCardBlockSize = 108;
constexpr int kCardBlockData = 100;

// Vendor requests.
enum Request : int {
  SOFT_RESET = 0,
  SET_REGISTER = 1,
  SET_ACTION = 2,
  SET_MATCH = 3,
  SET_REC_OPTION = 4,
  SET_REC_CONTROL = 5,
  SET_POST_COUNTER = 6,
  SET_REC_ADDRESS = 7,
  SET_GENERATOR_ADDRESS = 8,
  GET_REC_STATUS = 9,
  GET_REGISTER = 10,
  GET_REC_ADDRESS = 13,
  GET_TRIG_ADDRESS = 14,
  UPDATE_FLASH = 15,
  READ_SERIAL_NUMBER = 17,
  GET_GENERATOR_ADDRESS = 18,
  SET_GENERATOR_CONTROL = 19,
  PLUGIN_INFO = 27,
  COUNTER_BLOCK = 28,
  READ_GENERATOR_MEMORY = 29,
  COMMAND_33 = 33,
  FLASH_AREA = 34,
  REQUEST_42 = 42,
  REGISTER_16 = 38,
  SET_CHANNEL_NUM = 64,
  DIRECT_FLASH_START = 80,
};

// Flash targets of UPDATE_FLASH: the firmware image and the engine image.
constexpr int kFirmwareTarget = 0xFFFF;
constexpr int kEngineTarget = 0;

// Record-control words.
constexpr int kRecControlTrigger = 0x800;
constexpr int kRecControlSnapshot = 0x1800;
constexpr int kRecControlUpload = 0x2000;

// Status word bits of GET_REC_STATUS, as the recording options test them.
constexpr int kStatusTriggered = 0x2000;
constexpr int kStatusDone = 0x4000;
constexpr int kStatusWrapped = 0x8000;

}  // namespace device_ids
