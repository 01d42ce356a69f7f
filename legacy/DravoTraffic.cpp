/*
 * Turns a recorded trace into words for the unit's generator, downloads them in blocks of 16 and
 * controls their playback. The word source keeps its position between calls, while the download
 * carries leftover words and a running count modulo 16 from one call to the next. Starting and
 * stopping share one toggle: it sets the document pointer, runs the download with its checks, and
 * makes the two starting control writes only if that succeeds. The idle handler uses the same
 * toggle to end a single run once the unit no longer reports it as running.
 */
#include "legacy/DravoTraffic.h"

#include <algorithm>
#include <cstring>

#include "device/DravoUSB.h"
#include "device/DriverTransport.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/DravoRecorder.h"

namespace legacy {

using namespace dravo_usb;

namespace {

constexpr std::uint32_t kEndWord = 0xFFFFFFFF;
constexpr std::uint32_t kBufferWords = 16000;
// The most words one call of the producer delivers: with the 15 words kept
// from the previous call and the 16 end words it stays inside the buffer.
constexpr std::uint32_t kWordsPerCall = 15000;

int Write19(std::uint16_t value) { return DeviceWriteVendorRequest(19, 0, value, 0, nullptr, false); }

}  // namespace

// Finds frame starts by looking for the SOF identifier 0xA5 in the second data byte, which follows
// the 8-byte record header. With two channels, the scan stops before the first secondary packet.
DocumentWordSource::DocumentWordSource(const CScrutanelDoc& doc) : doc_(doc) {
  lowSpeed_ = doc.lowSpeedClock;
  std::vector<std::uint8_t> bytes;
  const std::uint32_t primary = doc.TwoChannels() ? doc.FirstSecondary() : doc.GetPacketCount();
  for (std::uint32_t p = 0; p < primary; ++p) {
    if ((doc.GetTableEntry(p) & 0x1000) || (doc.GetTableEntry(p) & 0x7FF) < 2) continue;
    if (doc.ReadRecord(p, bytes) && bytes.size() >= 10 && bytes[9] == 0xA5) frameStarts_.push_back(p);
  }
  // Packets before the first SOF belong to the first frame.
  if (frameStarts_.empty()) frameStarts_.push_back(0);
  frameStarts_[0] = 0;
}

// Returns 1 while packets remain and 0 with the final words. The caller starts state at 0 and
// passes it unchanged between calls, because the closing padding depends on the words of all calls
// together.
int DocumentWordSource::NextGeneratorWords(std::uint32_t* buffer, std::uint32_t& count, int& state) {
  count = 0;
  std::vector<std::uint8_t> bytes;
  const std::uint32_t primary = doc_.TwoChannels() ? doc_.FirstSecondary() : doc_.GetPacketCount();
  auto put = [&](std::uint32_t w) {
    buffer[count++] = w;
    state = (state + 1) % 16;
  };
  while (frame_ < frameStarts_.size() && count < kWordsPerCall) {
    const std::uint32_t end = frame_ + 1 < frameStarts_.size() ? frameStarts_[frame_ + 1] : primary;
    if (packet_ < frameStarts_[frame_]) packet_ = frameStarts_[frame_];
    for (; packet_ < end; ++packet_) {
      const std::uint32_t p = packet_;
      const std::uint16_t entry = doc_.GetTableEntry(p);
      if ((entry & 0x1000) || !doc_.ReadRecord(p, bytes)) continue;
      // A record shorter than its 8-byte header makes n negative, so the next test skips it.
      const int n = std::min<int>(entry & 0x7FF, static_cast<int>(bytes.size()) - 8);
      if (n <= 0) continue;
      // A frame larger than the caller's buffer (a trace without SOFs) goes
      // out over several calls, a whole packet at a time.
      const auto words = static_cast<std::uint32_t>(std::min(n, 3) + (n > 3 ? (n - 2) / 2 : 0));
      // Leaves packet_ on this packet, so the next call sends it whole. An empty buffer takes any
      // packet: 2047 bytes, the largest length the mask allows, need 1025 words.
      if (count > 0 && count + words > kWordsPerCall) return 1;
      const std::uint8_t* b = bytes.data() + 8;
      const std::uint32_t bit = bytes[2] | (bytes[3] << 8), ms = bytes[4] | (bytes[5] << 8);
      // The top two bits give the word's place in the packet: 11, 10 and 01 for the first three
      // bytes, 00 for the rest. The 14-bit masks keep other values out of them. Six bytes become
      // five words: three tagged, one pair and a single byte with 0x400.
      put(0xC0000000u | ((bit & 0x3FFF) << 16) | (bytes[0] << 8) | b[0]);
      if (n > 1) put(0x80000000u | ((ms & 0x3FFF) << 16) | b[1]);
      if (n > 2) put(0x40000000u | b[2]);
      for (int k = 3; k < n; k += 2) put(k + 1 < n ? (b[k] | (b[k + 1] << 16)) : (b[k] | 0x400u));
    }
    ++frame_;
  }
  if (frame_ < frameStarts_.size()) return 1;
  frame_ = 0;
  packet_ = 0;
  while (state != 0) put(kEndWord);
  // From state 5 the loop adds eleven end words and this adds a twelfth, so the stream ends one
  // word past a multiple of 16.
  put(kEndWord);
  state = 0;
  return 0;
}

// Nothing is written to the unit here; the control word picks up the mode at the next start.
void DravoTraffic::SetRepeatMode(bool repeat) {
  repeat_ = repeat;
  host_.SetTrafficState(generating_, repeat_);
}

void DravoTraffic::ReportError(int code, bool quiet) {
  if (quiet) return;
  switch (code) {
    case 0: host_.ShowMessage("You don't have the USB Dravo device attached!", "Error"); break;
    case -3:
      host_.ShowMessage(
          "It seems like your unit doesn't have the latest firmware\ncapable of Traffic Generation. Please "
          "upgrade\nyour USB Dravo Unit with the latest firmware.",
          "USB Dravo Unit doesn't have the latest firmware");
      break;
    case -4:
      host_.ShowMessage(
          "The recorded data is being uploaded at this moment.\nPlease wait till the upload is finished before "
          "starting the generation.",
          "Cannot proceed");
      break;
    case -5: host_.ShowMessage(kDeviceNotReadyText, "Device not ready"); break;
    default: break;
  }
}

// A call while generating stops the traffic whatever document is passed. Results other than 1 tell
// why nothing was started.
int DravoTraffic::StartStopTraffic(GeneratorWordSource* doc, bool isGeneratorText, bool forceStop, bool quiet) {
  if (GetRecordingEngineKind() == 2) {
    if (!quiet)
      host_.ShowMessage(
          "Kestralon is Secondary Channel variety.\nYou have to change it back to Primary\nvia the "
          "Setup/Secondary Channel menu item.\n\n",
          "Wrong Kestralon");
    return 11;
  }
  if (generating_ || forceStop) {
    generating_ = false;
    Write19(0x80);
    if (doc_ != nullptr) doc_->generating = false;
    doc_ = nullptr;
    host_.SetTrafficState(false, repeat_);
    return 1;
  }
  if (doc == nullptr) {
    if (!quiet) host_.ShowMessage("You don't have generation file opened!", "Error");
    return 2;
  }
  if (!isGeneratorText) {
    if (!quiet) host_.ShowMessage("This is not a Generator ( .utg ) file!", "Error");
    return 3;
  }
  // The download reads the source through doc_, so it is set first and cleared again on each
  // failure.
  doc_ = doc;
  const int r = DownloadGeneratorTraffic();
  switch (r) {
    case 0: ReportError(0, quiet); doc_ = nullptr; return 4;
    case -5: ReportError(-5, quiet); doc_ = nullptr; return 8;
    case -4: ReportError(-4, quiet); doc_ = nullptr; return 7;
    case -3: ReportError(-3, quiet); doc_ = nullptr; return 6;
    case -7:
      if (!quiet)
        host_.ShowMessage(
            "In order to perform traffic generation you have\nto reserve half of the USB Dravo's memory in\n"
            "Recording Options.\nPlease check the \"Reserve Memory for Traffic\nGeneration\" check box in "
            "Recording Options\\General,\n\"Options\" group. If you have recording in progress,\nyou have to stop "
            "recording in order to modify\nRecording Options.",
            "Memory not reserved for traffic generation");
      doc_ = nullptr;
      return 10;
    case -2:
      if (!quiet) {
        host_.ShowMessage(
            "In order to perform traffic generation\nyou have to physically disconnect the host\nside of the "
            "Recording and Generation channel.\n\nPlease select the \"Detach\" option in the\n\"Host "
            "Connection\" group in the Power and\nConnection dialog box.\n\nThis is a modeless dialog box. "
            "Please keep it\nopen for all the time you are working with\ntraffic generation.",
            "Generation requires special connection setup");
        host_.ShowPowerDialog();
      }
      doc_ = nullptr;
      return 9;
    // Cancelling from the progress display also returns 1, but generating_ stays false.
    case -6:
      Write19(0x80);
      doc_ = nullptr;
      return 1;
    default: break;
  }
  doc->generating = true;
  generating_ = true;
  host_.SetTrafficState(true, repeat_);
  // A single run at low speed writes 0x4880 and then 0x4C80; the second write differs only by
  // 0x400.
  std::uint16_t d = repeat_ ? 0x80 : 0x880;
  if (doc->LowSpeed()) d |= 0x4000;
  Write19(d);
  Write19(static_cast<std::uint16_t>(d | 0x400));
  return 1;
}

// Returns 1 when the words are in place, 0 without a device, or a negative code that the caller
// turns into a message. The checks come before any generator data is sent.
int DravoTraffic::DownloadGeneratorTraffic() {
  std::uint32_t address = 0;
  const int r13 = DeviceReadVendorRequest(13, 0, 0, 4, &address, true);
  if (r13 == 0) return 0;
  if (r13 < 0) return -5;
  if (address & (1u << 29)) return -4;
  if (Write19(0x80) < 0) return -3;
  if (!options_.reserveGenerationMemory) return -7;
  std::uint16_t status = 0;
  DeviceReadVendorRequest(9, 0, 0, 2, &status, false);
  if ((status & 0x08) == 0) return -2;
  std::uint32_t baseAnswer = 0;
  DeviceReadVendorRequest(18, 0, 0xFFFF, 4, &baseAnswer, true);
  const std::int64_t base = baseAnswer & 0x1FFFFFF;
  std::int64_t start = 0;
  if (repeat_ && doc_->WrapPoint() != 0) {
    // With a base of 5000 and a wrap point of 1600, start is 4900.
    start = base - static_cast<std::int64_t>(doc_->WrapPoint()) / 16;
    // A wrap point that lies before the generator memory starts nothing.
    if (start < 0) return -5;
  }
  std::uint32_t start32 = static_cast<std::uint32_t>(start);
  DeviceWriteVendorRequest(8, 0, 0, 4, &start32, false);
  Write19(0x2080);

  std::vector<std::uint32_t> buffer(kBufferWords, 0);
  // Used just for the warning and the progress steps; the loop limits itself by the words really
  // sent. At 750 words a frame, 200 frames give 10 steps, the fewest that show progress.
  std::uint64_t estimate = static_cast<std::uint64_t>(doc_->LowSpeed() ? 94 : 750) * doc_->Frames();
  if (estimate > 0xFFFFFF) {
    host_.ShowMessage(
        "Not all of the traffic specified in this\ngenerator file fits in the\ngeneration memory. The traffic "
        "is\ngoing to be truncated for downloading.",
        "Not enough generator memory");
    estimate = 0xFFFFFF;
  }
  const auto steps = static_cast<int>(estimate / 15000);
  const bool dialog = steps >= 10;
  if (dialog) host_.ProgressStart(steps);
  int result = 1;
  std::uint32_t k = 1;
  std::uint64_t total = 0;
  int state = 0;
  for (;;) {
    std::uint32_t count = 0;
    const int more = doc_->NextGeneratorWords(buffer.data() + (k - 1), count, state);
    const std::uint32_t m = count + k - 1;
    std::uint32_t g;
    if (more) {
      // Only whole blocks are sent. For m = 15000, g is 14992 and k becomes 9: eight words are
      // left over and the next call writes from index 8.
      g = (m / 16) * 16;
      k = m % 16 + 1;
    } else {
      g = (m / 16 + 1) * 16;
    }
    // A pipe that cannot be opened, or a write that fails, leaves the
    // generator without its traffic: the unit is reported as not ready.
    if (WriteGeneratorPipe(buffer.data(), static_cast<std::size_t>(g) * 4) <= 0) {
      result = -5;
      break;
    }
    if (!more) {
      total += m;
      break;
    }
    std::memmove(buffer.data(), buffer.data() + g, static_cast<std::size_t>(k) * 4);
    // Clears old words, which would otherwise go out as filler when the last block is rounded up.
    std::fill(buffer.begin() + k, buffer.end(), 0u);
    total += g;
    // Stops while a full buffer still fits: 16761214 + 16000 is just below 0xFFFFFF.
    if (total > 16761214) break;
    if (dialog && host_.ProgressStep()) {
      result = -6;
      break;
    }
  }
  Write19(0x80);
  if (result == 1) {
    std::uint32_t end = static_cast<std::uint32_t>(total - 1);
    // Continuing the example above, a total of 1601 gives an end of 1500; with start 0 it would be
    // 1600. Filler in the last block is not counted.
    if (start != 0) end = static_cast<std::uint32_t>(static_cast<std::int64_t>(total) - 1 + start - base);
    DeviceWriteVendorRequest(8, 0, 0xFFFF, 4, &end, false);
    DeviceWriteVendorRequest(8, 0, 0, 4, &start32, false);
  }
  if (dialog) host_.ProgressEnd();
  return result;
}

// In repeat mode the answer is the object's own flag. Otherwise the unit is asked, and a failed or
// empty read counts as stopped.
int DravoTraffic::IsGeneratorRunning() {
  if (repeat_) return generating_ ? 1 : 0;
  std::uint32_t answer = 0;
  if (DeviceReadVendorRequest(18, 0, 0, 4, &answer, false) < 1) return 0;
  return (answer >> 26) & 1;
}

void DravoTraffic::OnIdle() {
  if (generating_ && doc_ != nullptr && doc_->generating && IsGeneratorRunning() == 0)
    StartStopTraffic(nullptr, false, false, false);
}

}  // namespace legacy
