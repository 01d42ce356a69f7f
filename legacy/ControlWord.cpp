/*
 * Keeps the control word in the caller's recording options in step with the unit. Setters change
 * bits in that word first, then send the masked word in one vendor request, so a failed send
 * leaves the word changed. A refresh goes the other way, merging the unit's status into the word.
 */
#include "legacy/ControlWord.h"

#include "device/DravoUSB.h"
#include "device/DriverTransport.h"

namespace legacy {

namespace {
// The mask 0x33F leaves out kVoltageBad (0x80), which is only ever read from the unit.
int Send(const RecordingOptions& options) {
  return dravo_usb::DeviceWriteVendorRequest(4, 0, options.controlWord & 0x33F, 0, nullptr, true);
}
}  // namespace

int RefreshConnectionStatus(RecordingOptions& options) {
  DeviceSleep(200);
  std::uint16_t status = 0;
  const int r = dravo_usb::DeviceReadVendorRequest(9, 0, 0, 2, &status, true);
  if (r > 0) {
    const std::uint16_t reported = kCurrentMeasure | kDeviceDetached | kHostDetached | kVoltageBad;
    // Pull-up bits survive only if the unit reports the device detached: word 0x0301 with status
    // 0x0110 becomes 0x0111, with status 0 it becomes 0x0001.
    std::uint16_t word = static_cast<std::uint16_t>((options.controlWord & ~(reported | 0x300)) | (status & reported));
    if (status & kDeviceDetached) word |= status & 0x300;
    options.controlWord = word;
  }
  return r;
}

void SetControlBits(RecordingOptions& options, std::uint16_t bits, bool on) {
  if (on) options.controlWord |= bits;
  else options.controlWord &= static_cast<std::uint16_t>(~bits);
}

int SetControlBitsAndSend(RecordingOptions& options, std::uint16_t bits, bool on) {
  SetControlBits(options, bits, on);
  return Send(options);
}

int SetHostDetached(RecordingOptions& options, bool on) { return SetControlBitsAndSend(options, kHostDetached, on); }

int SetCurrentMeasure(RecordingOptions& options, bool on) {
  return SetControlBitsAndSend(options, kCurrentMeasure, on);
}

int SetDeviceDetached(RecordingOptions& options, bool on) {
  // Both pull-ups are dropped whether detaching or reattaching, so SetPullUps must come after this
  // call.
  SetControlBits(options, kPullUpPlus | kPullUpMinus, false);
  return SetControlBitsAndSend(options, kDeviceDetached, on);
}

int SetPullUps(RecordingOptions& options, bool dMinus, bool dPlus) {
  SetControlBits(options, kPullUpPlus | kPullUpMinus, false);
  if (dMinus) SetControlBits(options, kPullUpMinus, true);
  if (dPlus) SetControlBits(options, kPullUpPlus, true);
  return Send(options);
}

int RestoreConnectionDefaults(RecordingOptions& options) { return SetControlBitsAndSend(options, 0x338, false); }

bool IsVoltageBad(const RecordingOptions& options) { return (options.controlWord & kVoltageBad) != 0; }

std::uint16_t QueryConnectionStatus(RecordingOptions& options) {
  // 0xFFFF cannot be mistaken for a status, since the mask limits those to 0x33F.
  if (RefreshConnectionStatus(options) <= 0) return 0xFFFF;
  return options.controlWord & 0x33F;
}

}  // namespace legacy
