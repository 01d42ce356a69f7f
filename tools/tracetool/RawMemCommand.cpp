// tracetool rawmem: the recording memory that a trace's packets leave in a
// unit, word by word as the unit stores them and in whole address units,
// so that a simulated unit can be given a memory whose upload gives the
// trace back.
#include "tools/tracetool/RawMemCommand.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "documents/TraceFileHeader.h"
#include "platform/core/File.h"
#include "tools/tracetool/ToolTraceFile.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbPacketRecord.h"

namespace {

constexpr std::uint32_t kStartBits = 0xC0000000u;
constexpr std::uint32_t kLastWord = 1u << 29;
constexpr double kHighSpeedByteNs = 16.666666666666668;

std::uint8_t Reverse(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<std::uint8_t>(0x80 >> i);
  return r;
}

class MemoryWriter {
 public:
  explicit MemoryWriter(bool swapped) : swapped_(swapped) {}
  void Word(std::uint32_t w0, std::uint32_t w1) {
    for (std::uint32_t w : {w0, w1}) {
      for (int b = 0; b < 4; ++b) {
        const int shift = swapped_ ? 8 * (3 - b) : 8 * b;
        bytes_.push_back(static_cast<char>(w >> shift));
      }
    }
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  bool swapped_;
  std::string bytes_;
};

// The time bits of a start word from a record's 6-byte stamp: W0 bits 0-15
// and 16-28, W1 bits 16-31 (the reverse of the start word's conversion).
void StampBits(const std::uint8_t* stamp, std::uint32_t& w0, std::uint32_t& w1) {
  const std::uint32_t ticks = (stamp[0] | std::uint32_t{stamp[1]} << 8) & 0x1FFF;
  w0 = kStartBits | ticks << 16 | stamp[4] | std::uint32_t{stamp[5]} << 8;
  w1 = (stamp[2] | std::uint32_t{stamp[3]} << 8) << 16;
}

void StampLater(const std::uint8_t* stamp, double ns, std::uint8_t* out) {
  CBusTimeStamp t;
  t.SetPosition(BusPosition::FromBytes(stamp, 6));
  t.UpdateTimeFromPosition();
  t.SetTime(t.Time() + static_cast<std::int64_t>(std::llround(ns * 100)));
  t.UpdatePositionFromTime();
  std::uint8_t stored[BusPosition::kStoredSize];
  t.Position().ToBytes(stored);
  std::copy(stored, stored + 6, out);
}

// A bus condition: the unit stamps its end and counts its length in
// high-speed byte times (255 while it goes on, then the same condition
// again at its end).
void EncodeEvent(MemoryWriter& out, const std::uint8_t* r, std::uint32_t length, std::uint32_t channel,
                 int family, bool trigger) {
  const int code = (r[0] & 7) + ((r[0] & UsbRecord::kExtendedEventBit) ? 40 : 0);
  const std::uint32_t kind = code >= 40 ? static_cast<std::uint32_t>(code - 40 + 12)
                                        : (code < 4 ? static_cast<std::uint32_t>(code + 8) : static_cast<std::uint32_t>(code));
  double d = 0;
  if (length >= 18) std::memcpy(&d, r + 10, sizeof d);
  const std::uint32_t head = channel << 12 | kind << 8;
  std::uint32_t w0, w1;
  const std::uint32_t flag = trigger ? kLastWord : 0;
  if (code == UsbRecord::kSuspend || code == UsbRecord::kVBus) {
    StampBits(r + 4, w0, w1);
    const std::uint32_t b = code == UsbRecord::kVBus ? static_cast<std::uint32_t>(std::lround(d)) & 0xFF : 0;
    out.Word(w0 | flag, w1 | head | b);
    return;
  }
  double base = 0;
  if (code == 0 || code == 1) base = 10000;
  else if ((code == 2 || code == 3) && family == 4) base = 1000;
  const long b = std::lround((d - base) / kHighSpeedByteNs);
  std::uint8_t end[6];
  StampLater(r + 4, d, end);
  if (b <= 254 || d <= base + 4250) {
    StampBits(end, w0, w1);
    out.Word(w0 | flag, w1 | head | static_cast<std::uint32_t>(std::clamp<long>(b, 1, 254)));
    return;
  }
  // Too long for a count: going on (stamped as long after its start as the
  // unit's first guess), then the same condition at its end.
  std::uint8_t start[6];
  StampLater(r + 4, base + 4250, start);
  StampBits(start, w0, w1);
  out.Word(w0 | flag, w1 | head | 255);
  StampBits(end, w0, w1);
  out.Word(w0, w1 | head | 255);
}

// The external-input samples of a packet record: one of w bits per data
// word, packed most significant bit first; the unit reports each in the top
// w bits of bits 8-15 of its data word's W0.
struct InputSamples {
  const std::uint8_t* block = nullptr;
  int bytes = 0;
  int width = 0;
  std::uint32_t WordBits(int word) const {
    if (block == nullptr || width < 1 || width > 8) return 0;
    std::uint32_t sample = 0;
    for (int b = 0; b < width; ++b) {
      const int bit = word * width + b;
      const bool set = bit / 8 < bytes && ((block[bit / 8] >> (7 - bit % 8)) & 1) != 0;
      sample = sample << 1 | (set ? 1u : 0u);
    }
    return sample << (16 - width);
  }
};

void EncodePacket(MemoryWriter& out, const std::uint8_t* r, std::uint32_t length, std::uint32_t payload,
                  std::uint32_t channel, bool trigger, const InputSamples& inputs) {
  const int speed = r[0] & UsbRecord::kSpeedMask;
  std::uint32_t w0, w1;
  StampBits(r + 4, w0, w1);
  if (trigger) w0 |= kLastWord;
  const std::uint8_t* bytes = r + UsbRecord::kHeaderSize;
  const std::uint32_t dataChannel = channel << 20;
  auto dataWords = [&](std::uint32_t from, std::uint32_t lastBits, bool lastCarriesBytes) {
    std::uint32_t i = from;
    int word = 0;
    while (i < payload) {
      const std::uint32_t n = std::min<std::uint32_t>(4, payload - i);
      std::uint32_t v = 0;
      for (std::uint32_t k = 0; k < n; ++k) v |= std::uint32_t{Reverse(bytes[i + k])} << (8 * k);
      i += n;
      const bool last = i >= payload && lastCarriesBytes;
      out.Word(dataChannel | (n - 1) << 16 | inputs.WordBits(word++) | (last ? kLastWord | lastBits : 0), v);
    }
    if (!lastCarriesBytes || from >= payload) out.Word(dataChannel | kLastWord | lastBits, 0);
  };
  if (speed == UsbRecord::kFullSpeed || speed == UsbRecord::kLowSpeed) {
    // The start word carries the SYNC byte; every payload byte follows.
    int syncZeros = 7;
    if ((r[1] & UsbRecord::kSyncBit) && UsbRecord::kHeaderSize + payload < length)
      syncZeros = bytes[payload] & 7;
    out.Word(w0, w1 | channel << 12 | static_cast<std::uint32_t>(speed) << 8 | (1u << syncZeros));
    int eop = 2;
    if (r[1] & UsbRecord::kEopValidBit) eop = (r[1] & 0x0F) | ((r[2] >> 2) & 3) << 4;
    if (eop > 14) eop = 14;  // 15 would make the unit measure it in the next word
    dataWords(0, static_cast<std::uint32_t>(eop) << 24, true);
    return;
  }
  // High speed: the PID in the start word, the other bytes in data words,
  // then a word with the length count and no bytes.
  const std::uint32_t pid = payload > 0 ? Reverse(bytes[0]) : 0;
  out.Word(w0, w1 | channel << 12 | pid);
  std::uint32_t count = (r[1] & 0x1F) | std::uint32_t{static_cast<std::uint8_t>(r[2] >> 2)} << 5;
  if (count < payload + 3) count = payload + 5;
  dataWords(1, count & 0xFFFF, false);
}

}  // namespace

int RunRawMemCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  (void)out;
  const char usage[] = "usage: tracetool rawmem INPUT -o MEM [--product-type N]\n";
  std::string input, output;
  int productType = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
    else if (args[i] == "--product-type" && i + 1 < args.size()) productType = std::atoi(args[++i].c_str());
    else if (input.empty()) input = args[i];
    else {
      err << usage;
      return 2;
    }
  }
  if (input.empty() || output.empty()) {
    err << usage;
    return 2;
  }
  // A text is made into a trace first, as synth writes it.
  std::string tracePath = input;
  std::unique_ptr<std::filesystem::path> temporary;
  std::string extension = std::filesystem::path(input).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".usb") {
    if (const std::string refusal = tools::InputFileRefusal(input); !refusal.empty()) {
      err << refusal << "\n";
      return 1;
    }
    std::ifstream in(input, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    temporary = std::make_unique<std::filesystem::path>(output + ".synth.usb");
    std::string error;
    if (!WriteUsbSynthTrace(text.str(), temporary->string(), productType, &error)) {
      std::filesystem::remove(*temporary);
      err << error << "\n";
      return 1;
    }
    tracePath = temporary->string();
  } else if (!CanReadTraceFile(input)) {
    // Refused as every command refuses it (a trace of an earlier analyzer
    // with the hint to convert it).
    return 1;
  }
  struct Cleanup {
    std::filesystem::path* path;
    ~Cleanup() {
      if (path) std::filesystem::remove(*path);
    }
  } cleanup{temporary.get()};

  auto doc = std::make_unique<CToolTraceFile>();
  doc->SetAutoDelete(false);
  if (!doc->OpenTraceFile(tracePath)) return 1;
  const TraceFileHeader* header = doc->GetHeader();
  if (productType == 0) productType = header->GetProductType();
  const int family = UsbHardwareFamilyOf(productType);
  MemoryWriter memory(family == 2);
  const std::int64_t trigger = header->GetTriggerItem();
  CUsbPacketEntity reader(doc.get());
  const std::uint32_t count = doc->GetLevelItemCount(0);
  for (std::uint32_t i = 0; i < count; ++i) {
    reader.LoadRecord(MakeItemId(0, i));
    const std::uint8_t* r = reader.GetRecordBytes();
    const std::uint32_t length = reader.GetRecordLength();
    if (r == nullptr || length < UsbRecord::kHeaderSize) continue;
    const auto channel = static_cast<std::uint32_t>(reader.GetChannel() & 1);
    const bool isTrigger = trigger >= 0 && static_cast<std::int64_t>(i) == trigger;
    if (r[0] & UsbRecord::kEventBit) {
      EncodeEvent(memory, r, length, channel, family, isTrigger);
      continue;
    }
    InputSamples inputs;
    if (const RecordByteRange* block = reader.GetExternalData()) {
      inputs.block = block->address;
      inputs.bytes = block->count;
      inputs.width = doc->GetExternalInputCount();
    }
    EncodePacket(memory, r, length, reader.GetPayloadLength(), channel, isTrigger, inputs);
  }
  // A two-channel unit addresses its memory in units of two words and
  // records whole units: an odd last word is followed by an idle one (all
  // bits set, which also ends the packet before it).
  if (family == 2 && memory.Bytes().size() % 16 != 0) memory.Word(0xFFFFFFFFu, 0xFFFFFFFFu);
  std::string error;
  if (!platform::WriteFileAtomically(output, memory.Bytes(), &error)) {
    err << "Unable to write " << output << ": " << error << "\n";
    return 1;
  }
  return 0;
}
