/*
 * Handles the 8-byte USB records of a recording: writes them as a text dump, sorts them by channel
 * and chooses the trace name for each channel. A record is two 32-bit words whose byte order
 * depends on productType_. PrepareDevice sets the dump form from the debug flags and restarts the
 * packet count; WriteRawBlock then carries the packet kind and numbers from one record to the
 * next, so blocks must reach it in recording order.
 */
#include "device/CUsbRecording.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "device/CAnalyzerDevice.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/CUsbRecOptions.h"
#include "device/UsbRecordingNames.h"

CUsbRecording::CUsbRecording(CCoreRecOptions& options, CAnalyzerDevice& device, int productType)
    : CRecording(options, device), productType_(productType) {
  // SplitBlock uses the USB channel bits only while this is 8; any other size goes to the base
  // class.
  recordSize_ = 8;
}

namespace {

// Counts the packet starts of text dumps, program-wide.
int g_dumpPacketStarts = 0;

// Names in each table are padded to one width to keep the dump's columns straight. Sixteen entries
// cover every value of the 4-bit index.
const char* const kKindNames[16] = {"HiSpd  ", "FullSpd", "LowSpd ", "?Speed?", "SUSPEND", "RESUME ",
                                    "SE1    ", "SE0    ", "CHIRP_K", "CHIRP_J", "FS_K   ", "FS_J   ",
                                    "VBUS   ", "13-??? ", "14-??? ", "15-??? "};
const char* const kPidNames[16] = {"RESVD", "OUT  ", "ACK  ", "DATA0", "PING ", "SOF  ", "NYET ", "DATA2",
                                   "SPLIT", "IN   ", "NAK  ", "DATA1", "PREER", "SETUP", "STALL", "MDATA"};

}  // namespace

void CUsbRecording::PrepareDevice() {
  // The options may be of another class, and then there is no raw dump switch to set.
  if (auto* usb = dynamic_cast<CUsbRecOptions*>(&options_)) usb->SetRawDump((debugFlags_ & 1) != 0);
  rawDumpForm_ = (debugFlags_ & 4) != 0 ? 1 : 0;
  device_.SetRegister((debugFlags_ & 0x80) != 0 ? 0x303 : 0x101, 0x660C);
  g_dumpPacketStarts = 0;
}

// The text dump: one line per record word pair, a heading per packet start.
// Channel 1's lines go to the one dump file as well.
void CUsbRecording::WriteRawBlock(const std::uint8_t* data, std::size_t size) {
  if (rawDumpForm_ == 1) {
    CRecording::WriteRawBlock(data, size);
    return;
  }
  if (rawDump_ == nullptr) return;
  auto word = [this](const std::uint8_t* p) {
    if (productType_ == 2) return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
  };
  std::string text;
  char line[128];
  // Works on whole records; up to seven bytes left at the end of a block are not dumped.
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    const std::uint32_t h = word(data + at);
    const std::uint32_t w = word(data + at + 4);
    ++dumpRecords_;
    text.clear();
    // A value of 3 in the top two bits marks a packet start. The all-ones terminator has those
    // bits set too, so it is tested first below.
    const bool start = (h >> 30) == 3;
    if (h == 0xFFFFFFFFu) {
      text += "   Termination\n";
    } else if (start) {
      const std::uint32_t kind = (w >> 8) & 0xF;
      // Kinds 5 to 11 with 0xFF in the low byte get no heading and do not advance the packet
      // count.
      if (!(kind > 4 && kind < 12 && (w & 0xFF) == 0xFF)) {
        std::snprintf(line, sizeof line, "\n   Packet Start %d  Blk %d\n", g_dumpPacketStarts++, dumpRecords_);
        text += line;
      }
      // The first number has 19 bits, its top three from the header word: 1 there and 0x0005 in
      // the upper half of w give 0x10005. The other two are 13-bit fields of the header.
      numbers_[0] = ((h & 7) << 16) | (w >> 16);
      numbers_[1] = (h >> 3) & 0x1FFF;
      numbers_[2] = (h >> 16) & 0x1FFF;
    } else {
      // The field holds the count less one, so 0 to 3 mean 1 to 4 valid bytes.
      validBytes_ = static_cast<int>((h >> 16) & 3) + 1;
    }
    std::snprintf(line, sizeof line, "%08X ", h);
    text += line;
    if (start) {
      packetKind_ = static_cast<int>((w >> 8) & 0xF);
      std::snprintf(line, sizeof line, "%08X  %s %s %X:%04X:%04X\n", w, kKindNames[packetKind_],
                    packetKind_ == 0 ? kPidNames[w & 0xF] : "", numbers_[0], numbers_[1], numbers_[2]);
      text += line;
    } else if (h != 0xFFFFFFFFu) {
      // High-speed packets name their identifier on the start line. For full and low speed it
      // comes from a data record whose top bits are 2, which relies on packetKind_ from the start
      // record before it.
      const bool pidWord = (h >> 30) == 2 && (packetKind_ == 1 || packetKind_ == 2);
      const char* name = pidWord ? kPidNames[w & 0xF] : "";
      // With bit 29 set the line also shows the 4-bit E field, and for high speed the 11-bit PL
      // field.
      if (h & (1u << 29)) {
        std::snprintf(line, sizeof line, "%08X %s V:%d E:%d PL:%d\n", w, name, validBytes_,
                      static_cast<int>((h >> 24) & 0xF), packetKind_ == 0 ? static_cast<int>(h & 0x7FF) : 0);
      } else {
        std::snprintf(line, sizeof line, "%08X %s V:%d\n", w, name, validBytes_);
      }
      text += line;
    }
    std::fwrite(text.data(), 1, text.size(), rawDump_);
  }
  std::fflush(rawDump_);
}

std::uint32_t CUsbRecording::ReadChannelMask() {
  CUsbAnalyzerBoard* board = device_.GetBoard();
  if (board == nullptr) return 1;
  // Drops the held status first, so that the mask reflects the link as it is now. Bit 0 of the
  // mask is channel 0, which product types 3 and 4 never report; without a board channel 0 is
  // assumed.
  board->InvalidateLinkStatus();
  std::uint8_t link[5] = {};
  board->GetLinkStatus(link);
  std::uint32_t mask = 0;
  if ((link[1] & 1) && productType_ != 3 && productType_ != 4) mask |= 1;
  if (link[2] & 1) mask |= 2;
  return mask;
}

namespace {

// The channel bits of an 8-byte record: a start word carries them in its
// second half, a data word in its first. Product type 2 stores each half
// most significant byte first.
template <bool kSwapped>
int UsbRecordChannel(const std::uint8_t* r) {
  auto word = [r](int at) {
    const std::uint8_t* p = r + at;
    if constexpr (kSwapped) return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    else return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
  };
  const std::uint32_t first = word(0);
  // A start record with 0x00001000 as its second word belongs to channel 1.
  if ((first >> 30) == 3) return static_cast<int>((word(4) >> 12) & 3);
  return static_cast<int>((first >> 20) & 3);
}

template <bool kSwapped>
void SplitUsbRecords(const std::uint8_t* data, std::size_t size, std::uint8_t* out[2], std::size_t filled[2]) {
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    // Channel values other than 1 go to the first output. Records are appended in order from
    // filled[], which the caller must have set, and each output needs room for the whole block in
    // case one channel owns it all.
    const int channel = UsbRecordChannel<kSwapped>(data + i) == 1 ? 1 : 0;
    std::memcpy(out[channel] + filled[channel], data + i, 8);
    filled[channel] += 8;
  }
}

}  // namespace

int CUsbRecording::GetRecordChannel(const std::uint8_t* r) const {
  return productType_ == 2 ? UsbRecordChannel<true>(r) : UsbRecordChannel<false>(r);
}

void CUsbRecording::SplitBlock(const std::uint8_t* data, std::size_t size, std::uint8_t* out[2],
                               std::size_t filled[2]) {
  if (recordSize_ != 8) return CRecording::SplitBlock(data, size, out, filled);
  if (productType_ == 2) SplitUsbRecords<true>(data, size, out, filled);
  else SplitUsbRecords<false>(data, size, out, filled);
}

void CUsbRecording::CreateChannelTraces(const std::string& path) {
  const bool cardBus = productType_ == 3 || productType_ == 4;
  // A single recorded channel keeps the path as given. With more, product type 1 puts channel 0
  // there and channel 1 under a second name, while types other than 1, 3 and 4 give each recorded
  // channel its own name. Types 3 and 4 only ever trace channel 1.
  if (channelsRecorded_ == 1) {
    if (cardBus) {
      if (recorded_[1]) MakeTrace(1, path, 1);
    } else {
      MakeTrace(lastChannel_, path, lastChannel_);
    }
    return;
  }
  if (productType_ == 1) {
    MakeTrace(0, path, 0);
    MakeTrace(1, usbrec::SecondChannelName(path, productType_), 1);
  } else if (cardBus) {
    if (recorded_[1]) MakeTrace(0, path, 1);
  } else {
    for (int c = 0; c < 2; ++c)
      if (recorded_[c]) MakeTrace(c, usbrec::ChannelTraceName(path, c), c);
  }
}

// Closes documents on the derived names as well as on the path, because CreateChannelTraces may
// put a channel under a name other than the one given.
void CUsbRecording::CloseDocumentsOnPath(const std::string& path) {
  CRecording::CloseDocumentsOnPath(path);
  CRecording::CloseDocumentsOnPath(usbrec::FirstChannelName(path, productType_));
  CRecording::CloseDocumentsOnPath(usbrec::SecondChannelName(path, productType_));
  CRecording::CloseDocumentsOnPath(usbrec::MergedName(path, productType_));
}
