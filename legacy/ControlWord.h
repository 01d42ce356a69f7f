// The hardware control bits of the current recording options (power,
// detaching host or device, pull-ups) and what the unit reports of them.
// Results are those of the vendor request: 0 the unit cannot be opened, -1
// the request failed, 1 (or the read length) on success.
// User-interface thread.
#pragma once

#include <cstdint>

#include "documents/RecordingOptions.h"

namespace legacy {

inline constexpr std::uint16_t kHostDetached = 0x0008;
inline constexpr std::uint16_t kDeviceDetached = 0x0010;
inline constexpr std::uint16_t kCurrentMeasure = 0x0020;
inline constexpr std::uint16_t kVoltageBad = 0x0080;
inline constexpr std::uint16_t kPullUpPlus = 0x0100;
inline constexpr std::uint16_t kPullUpMinus = 0x0200;

// Waits 200 ms and reads the status into the word.
int RefreshConnectionStatus(RecordingOptions& options);
void SetControlBits(RecordingOptions& options, std::uint16_t bits, bool on);
int SetControlBitsAndSend(RecordingOptions& options, std::uint16_t bits, bool on);
int SetHostDetached(RecordingOptions& options, bool on);
int SetCurrentMeasure(RecordingOptions& options, bool on);
int SetDeviceDetached(RecordingOptions& options, bool on);
int SetPullUps(RecordingOptions& options, bool dMinus, bool dPlus);
int RestoreConnectionDefaults(RecordingOptions& options);
bool IsVoltageBad(const RecordingOptions& options);
// The word & 0x33F after a refresh, or 0xFFFF when the unit cannot be read.
std::uint16_t QueryConnectionStatus(RecordingOptions& options);

}  // namespace legacy
