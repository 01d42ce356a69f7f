/*
 * Turns lines of text into USB trace records, each line becoming a setting, a packet or an event.
 * Words and key=value overrides are separated first; speed and channel settings hold for the lines
 * that follow, a gap for the next record. Packets and events are built as raw bytes and both end
 * in Emit, which stamps the record, measures it, appends it to the trace and moves the clock to
 * its end, so each record's start depends on those before it. The first bad line stops the text
 * with a numbered message, and Take hands over the trace and begins an empty one.
 */
#include "tools/tracesynth/TraceSynth.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace tracesynth {

namespace {

constexpr std::int64_t kUnitsPerNs = 100;             // times are counted in 0.01 ns
constexpr std::int64_t kTicksPerSecond = 60000000;    // 60 MHz
constexpr int kMaxRecordLength = 4095;                // what a size-table word holds
constexpr int kMaxPayload = 2000;
// Used as a word index it is never below the number of words, so the lookup by position is
// skipped.
constexpr std::size_t kKeyOnly = static_cast<std::size_t>(-1);  // a value given only as key=value

std::string Lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A number in decimal or, with 0x, hexadecimal.
std::optional<long> ParseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  // Anything left after the number makes it invalid, so "12x" is refused rather than read as 12.
  if (*end != '\0') return std::nullopt;
  return value;
}

// The prefix is optional: "1f" and "0x1F" both give 31.
std::optional<long> ParseHex(std::string text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 16);
  if (*end != '\0') return std::nullopt;
  return value;
}

// Hex digits as bytes ("5CA0" or "5c,a0").
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
  std::string digits;
  for (char c : text) {
    if (c == ',' || c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits.push_back(c);
  }
  // An odd number of digits gets a leading zero: "5CA" becomes the bytes 05 and CA.
  if (digits.size() % 2) digits.insert(digits.begin(), '0');
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::strtol(digits.substr(i, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

// A duration ("500ns", "1.5us", "10ms", "2s", or a bare number of ns) in
// 0.01 ns units.
std::optional<std::int64_t> ParseDuration(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || value < 0 || !std::isfinite(value)) return std::nullopt;
  // Whatever follows the number is the unit: "1.5us" leaves "us", makes 1500 ns and returns
  // 150000.
  const std::string unit = Lower(end);
  double ns;
  if (unit.empty() || unit == "ns") ns = value;
  else if (unit == "us" || unit == "\xC2\xB5s") ns = value * 1e3;
  else if (unit == "ms") ns = value * 1e6;
  else if (unit == "s") ns = value * 1e9;
  else return std::nullopt;
  // The limit, about 11.6 days, gives at most 1e17 units, which an int64_t holds with room for the
  // sums made later.
  if (ns > 1e15) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(ns * kUnitsPerNs));
}

// The shape decides which words a packet line takes and how its payload is laid out; several names
// can share one shape.
struct PidInfo {
  const char* name;
  unsigned pid;  // USB PID<3:0>
  enum Shape { kToken, kSof, kData, kHandshake, kSplit } shape;
};

// ERR and PRE have the same PID, so lines with either name make the same record.
constexpr PidInfo kPids[] = {
    {"OUT", 0x1, PidInfo::kToken},      {"IN", 0x9, PidInfo::kToken},     {"SETUP", 0xD, PidInfo::kToken},
    {"PING", 0x4, PidInfo::kToken},     {"SOF", 0x5, PidInfo::kSof},      {"DATA0", 0x3, PidInfo::kData},
    {"DATA1", 0xB, PidInfo::kData},     {"DATA2", 0x7, PidInfo::kData},   {"MDATA", 0xF, PidInfo::kData},
    {"ACK", 0x2, PidInfo::kHandshake},  {"NAK", 0xA, PidInfo::kHandshake}, {"STALL", 0xE, PidInfo::kHandshake},
    {"NYET", 0x6, PidInfo::kHandshake}, {"ERR", 0xC, PidInfo::kHandshake}, {"PRE", 0xC, PidInfo::kHandshake},
    {"SPLIT", 0x8, PidInfo::kSplit},
};

// Case does not matter. The result points into the static table and is null for an unknown name.
const PidInfo* FindPid(const std::string& name) {
  for (const auto& info : kPids) {
    if (Lower(info.name) == Lower(name)) return &info;
  }
  return nullptr;
}

// The stored form of a PID byte as USB writes it (PID, then its complement).
std::uint8_t StoredPid(unsigned usbByte) { return ReverseByteBits(static_cast<std::uint8_t>(usbByte)); }
// The low four bits are the PID and the high four its complement: ACK, 0x2, gives 0xD2.
unsigned UsbPidByte(unsigned pid) { return (pid & 0xF) | ((~pid & 0xF) << 4); }

struct EventName {
  const char* name;
  int code;
};
// Several names may stand for one code: reset, se0 and keepalive differ only in the duration that
// the line gives.
constexpr EventName kEvents[] = {
    {"reset", UsbRecord::kSe0},   {"se0", UsbRecord::kSe0},       {"keepalive", UsbRecord::kSe0},
    {"keep-alive", UsbRecord::kSe0}, {"se1", UsbRecord::kSe1},     {"suspend", UsbRecord::kSuspend},
    {"resume", UsbRecord::kResume}, {"chirp", UsbRecord::kChirpK}, {"chirpk", UsbRecord::kChirpK},
    {"chirpj", UsbRecord::kChirpJ}, {"fsk", UsbRecord::kFullSpeedK}, {"fsj", UsbRecord::kFullSpeedJ},
    {"vbus", UsbRecord::kVBus},
};

// Decides how a high-speed packet tells its length on the wire: with a duration count in the
// header, or else with an EOP field and the EOP bytes stored after the payload.
bool CarriesDurationCount(const SynthOptions& options) {
  const int family = UsbHardwareFamilyOf(options.productType);
  return family == 2 || family == 4 || (family == 1 && (options.daughterboardId & 0xF0) == 0x50);
}

}  // namespace

// One input line: its words and its key=value overrides.
struct TraceSynth::Line {
  std::vector<std::string> words;
  std::map<std::string, std::string> keys;
  std::map<std::string, bool> used;

  // Asking for a key marks it as used. AddLine refuses keys left unmarked, so a builder must ask
  // through here for each key it supports; looking in keys directly does not mark it.
  std::optional<std::string> Key(const char* name) {
    auto it = keys.find(name);
    if (it == keys.end()) return std::nullopt;
    used[name] = true;
    return it->second;
  }
};

TraceSynth::TraceSynth(SynthOptions options) : options_(options), trace_(std::make_unique<SynthTrace>(options)) {}

// The new trace gets the same options and its clock starts at 0, but speed, channel and line
// number carry over to the text added next.
std::unique_ptr<SynthTrace> TraceSynth::Take() {
  auto trace = std::move(trace_);
  trace_ = std::make_unique<SynthTrace>(options_);
  now_ = 0;
  // -1 stands for no gap asked for; 0 is a real request for no idle time.
  gap_ = -1;
  first_ = true;
  return trace;
}

// Returns false so that a caller can report and leave in one statement.
bool TraceSynth::Fail(const std::string& message) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "line %d: ", lineNumber_);
  error_ = prefix + message;
  return false;
}

// Stops at the first line that fails; records made by the lines before it stay in the trace. The
// <= also passes on the empty rest after a final newline, which counts as a line.
bool TraceSynth::AddText(std::string_view text) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (!AddLine(text.substr(pos, end - pos))) return false;
    pos = end + 1;
  }
  return true;
}

bool TraceSynth::AddLine(std::string_view raw) {
  ++lineNumber_;
  const std::size_t hash = raw.find('#');
  // A # ends the line even inside a word.
  if (hash != std::string_view::npos) raw = raw.substr(0, hash);
  Line line;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    while (pos < raw.size() && std::isspace(static_cast<unsigned char>(raw[pos]))) ++pos;
    std::size_t end = pos;
    while (end < raw.size() && !std::isspace(static_cast<unsigned char>(raw[end]))) ++end;
    if (end > pos) {
      const std::string word(raw.substr(pos, end - pos));
      const std::size_t eq = word.find('=');
      // A word that begins with = has no key and stays an ordinary word.
      if (eq != std::string::npos && eq > 0) {
        // Keys are put in lower case and values kept as written; of a key given twice the last
        // value counts.
        line.keys[Lower(word.substr(0, eq))] = word.substr(eq + 1);
      } else {
        line.words.push_back(word);
      }
    }
    pos = end;
  }
  if (line.words.empty()) {
    if (!line.keys.empty()) return Fail("a line of overrides needs a packet or event");
    return true;
  }

  const std::string command = Lower(line.words[0]);
  if (command == "speed" || command == "channel" || command == "gap") {
    if (line.words.size() != 2 || !line.keys.empty()) return Fail(command + " takes one value");
    const std::string value = Lower(line.words[1]);
    if (command == "speed") {
      if (value == "hs") speed_ = UsbRecord::kHighSpeed;
      else if (value == "fs") speed_ = UsbRecord::kFullSpeed;
      else if (value == "ls") speed_ = UsbRecord::kLowSpeed;
      else if (value == "none") speed_ = UsbRecord::kNoSpeed;
      else return Fail("unknown speed '" + line.words[1] + "' (ls, fs, hs or none)");
    } else if (command == "channel") {
      if (value != "0" && value != "1") return Fail("channel must be 0 or 1");
      channel_ = value == "1" ? 1 : 0;
    } else {
      const auto gap = ParseDuration(line.words[1]);
      if (!gap) return Fail("bad gap '" + line.words[1] + "' (a number with ns, us, ms or s)");
      // Holds for one record, since Emit sets it back to -1; a second gap line before that record
      // replaces the first instead of adding to it.
      gap_ = *gap;
    }
    return true;
  }
  const bool ok = command == "event" ? AddEvent(line) : AddPacket(line);
  if (!ok) return false;
  for (const auto& [key, value] : line.keys) {
    // Catches misspelled keys and those that do not fit the line, such as crc16 on a token.
    if (!line.used.count(key)) return Fail("unknown key '" + key + "' for this line");
  }
  return true;
}

// Puts the finished record at its start time, in 0.01 ns units, and ends by setting the clock for
// the next one. The record needs its complete header and sections by now, because its duration is
// measured from the bytes.
void TraceSynth::Emit(std::vector<std::uint8_t> record, std::int64_t start) {
  // The unit stamps full- and low-speed packets at the end of their SYNC.
  std::int64_t stamp = start;
  // A slow clock stretches the SYNC by its divider; dividers of 0 and 1 both mean the normal
  // clock.
  const int d = options_.slowClockDivider > 1 ? options_.slowClockDivider : 1;
  if (!IsUsbEventRecord(record.data())) {
    const int speed = record[0] & UsbRecord::kSpeedMask;
    if (speed == UsbRecord::kFullSpeed) stamp += d * 200000 / 3;        // 666.667 ns
    else if (speed == UsbRecord::kLowSpeed) stamp += d * 1600000 / 3;   // 5333.333 ns
  }
  auto toStamp = [](std::int64_t units, std::uint16_t& ticks, std::uint32_t& secondsWord) {
    // A tick is 1666.67 units. 500 ns is 50000 units: (3000000 + 50000) / 100000 gives 30 ticks.
    const std::int64_t total = (units * 60 + 50000) / 100000;  // nearest 60 MHz tick
    const std::int64_t seconds = total / kTicksPerSecond;
    const std::int64_t rest = total % kTicksPerSecond;
    // 7500 ticks are 125 us, one microframe. The remainder goes into ticks, the microframe number
    // (0 to 7999) into the bits from 19 up, and the seconds into the 19 bits below. A time of 1 ms
    // is 60000 ticks, stored as ticks 0 and microframe 8.
    ticks = static_cast<std::uint16_t>(rest % 7500);
    secondsWord = static_cast<std::uint32_t>(seconds & 0x7FFFF) | (static_cast<std::uint32_t>(rest / 7500) << 19);
  };
  std::uint16_t ticks;
  std::uint32_t secondsWord;
  toStamp(stamp, ticks, secondsWord);
  SetUsbRecordStamp(record.data(), ticks, secondsWord);

  CUsbPacketEntity entity(trace_.get());
  entity.SetRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem, true);
  // Measured and its event code read before the bytes are moved into the SynthRecord, since record
  // is empty after that.
  const double duration = entity.GetDuration();
  const int code = UsbRecordEventCode(record.data());
  // A VBus record holds a level code where other events hold a duration, so it takes no time.
  const std::int64_t length = code == UsbRecord::kVBus ? 0 : static_cast<std::int64_t>(std::llround(duration * kUnitsPerNs));

  SynthRecord synth;
  synth.bytes = std::move(record);
  synth.wordBits = static_cast<std::uint16_t>(channel_ << UsbRecord::kWordChannelShift);
  synth.line = lineNumber_;
  // Counted from the end of the previous record; the first record gets 0 even when a gap line
  // moved its start.
  synth.gap = first_ ? 0 : start - now_;
  trace_->Append(std::move(synth));

  // Reckoned from the start and not from the stamp, so the SYNC shift does not add up from packet
  // to packet.
  now_ = start + (length > 0 ? length : 0);
  toStamp(now_, ticks, secondsWord);
  // Rewritten after each record, so the trace can be read to its end whenever the text stops.
  trace_->SetEndStamp(ticks, secondsWord);
  gap_ = -1;
  first_ = false;
}

// Builds the payload first, with its CRC, then the header and the sections behind it, whose sizes
// depend on the payload length. Values not given are filled in by default or calculated; an
// override replaces just its own field, so a test can make a packet with, say, a wrong CRC.
bool TraceSynth::AddPacket(Line& line) {
  const PidInfo* info = FindPid(line.words[0]);
  if (!info) return Fail("unknown packet or command '" + line.words[0] + "'");
  const std::size_t args = line.words.size() - 1;
  // A key wins over the word at that position, and without either the fallback is used: "OUT 5 1
  // endp=2" goes to endpoint 2. The fallback itself is not checked against the range.
  auto number = [&](std::size_t index, const char* key, long fallback, long max, long& out) -> bool {
    std::optional<std::string> text = line.Key(key);
    if (!text && index < line.words.size()) text = line.words[index];
    if (!text) {
      out = fallback;
      return true;
    }
    const auto value = ParseNumber(*text);
    if (!value || *value < 0 || *value > max) {
      char message[96];
      std::snprintf(message, sizeof message, "bad %s '%s' (0 to %ld)", key, text->c_str(), max);
      return Fail(message);
    }
    out = *value;
    return true;
  };

  unsigned pidByte = UsbPidByte(info->pid);
  if (auto text = line.Key("pid")) {
    const auto value = ParseNumber(*text);
    if (!value || *value < 0 || *value > 0xFF) return Fail("bad pid '" + *text + "' (a byte)");
    // Replaces the whole byte, complement included, while the name on the line still decides the
    // packet's layout.
    pidByte = static_cast<unsigned>(*value);
  }
  std::vector<std::uint8_t> payload{StoredPid(pidByte)};
  bool isSof = false;

  auto appendCrc5 = [&](std::uint32_t field, int bits, bool split) -> bool {
    const std::uint32_t stored = ReverseBits(field, bits);
    // An 11-bit field fills one byte and a 19-bit one two; the 3 bits left over go to the top of
    // the last byte, above the 5 CRC bits.
    if (split) {
      payload.push_back(static_cast<std::uint8_t>(stored >> 11));
      payload.push_back(static_cast<std::uint8_t>(stored >> 3));
    } else {
      payload.push_back(static_cast<std::uint8_t>(stored >> 3));
    }
    payload.push_back(static_cast<std::uint8_t>((stored & 7) << 5));
    // Calculated while the CRC bits of the last byte are still 0; they are put in below, so this
    // order matters.
    unsigned crc = UsbTokenCrc5(payload.data(), split ? 1 : 0);
    if (auto text = line.Key("crc5")) {
      const auto value = ParseNumber(*text);
      if (!value || *value < 0 || *value > 0x1F) return Fail("bad crc5 '" + *text + "' (0 to 0x1F)");
      crc = static_cast<unsigned>(*value);
    }
    payload.back() |= static_cast<std::uint8_t>(crc);
    return true;
  };

  switch (info->shape) {
    case PidInfo::kToken: {
      // Both values as words, or both as keys: "OUT addr=5 endp=1" will do, "OUT 5 endp=1" will
      // not.
      if (args != 2 && !(args == 0 && line.keys.count("addr") && line.keys.count("endp"))) {
        return Fail(std::string(info->name) + " needs an address and an endpoint");
      }
      long address, endpoint;
      if (!number(1, "addr", 0, 127, address) || !number(2, "endp", 0, 15, endpoint)) return false;
      // The address takes the low 7 bits and the endpoint the 4 above: address 5, endpoint 2 makes
      // 5 + 256 = 261.
      if (!appendCrc5(static_cast<std::uint32_t>(address | (endpoint << 7)), 11, false)) return false;
      break;
    }
    case PidInfo::kSof: {
      if (args != 1 && !(args == 0 && line.keys.count("frame"))) return Fail("SOF needs a frame number");
      long frame;
      if (!number(1, "frame", 0, 2047, frame)) return false;
      if (!appendCrc5(static_cast<std::uint32_t>(frame), 11, false)) return false;
      // Remembered because a high-speed SOF has a longer EOP, which changes the defaults below.
      isSof = true;
      break;
    }
    case PidInfo::kSplit: {
      if (args != 3) return Fail("SPLIT needs a hub address, a port and start or complete");
      long hub, port, s, e;
      if (!number(1, "hub", 0, 127, hub) || !number(2, "port", 0, 127, port)) return false;
      std::string sc = Lower(line.words[3]);
      // The third word must be there even when sc= overrides it.
      if (auto text = line.Key("sc")) sc = Lower(*text);
      long complete;
      if (sc == "start" || sc == "0") complete = 0;
      else if (sc == "complete" || sc == "1") complete = 1;
      else return Fail("SPLIT is start or complete, not '" + line.words[3] + "'");
      if (!number(kKeyOnly, "s", 0, 1, s) || !number(kKeyOnly, "e", 0, 1, e)) return false;
      long et = 0;
      if (auto text = line.Key("et")) {
        const std::string value = Lower(*text);
        if (value == "control") et = 0;
        else if (value == "iso" || value == "isochronous") et = 1;
        else if (value == "bulk") et = 2;
        else if (value == "interrupt") et = 3;
        else if (auto n = ParseNumber(value); n && *n >= 0 && *n <= 3) et = *n;
        else return Fail("bad et '" + *text + "' (control, iso, bulk, interrupt or 0-3)");
      }
      // Hub address in bits 0-6, start or complete in 7, port in 8-14, S in 15, E in 16 and the
      // endpoint type in 17-18. Hub 2, port 1, complete makes 2 + 128 + 256 = 386.
      const std::uint32_t field = static_cast<std::uint32_t>(hub | (complete << 7) | (port << 8) | (s << 15) |
                                                             (e << 16) | (et << 17));
      if (!appendCrc5(field, 19, true)) return false;
      break;
    }
    case PidInfo::kData: {
      for (std::size_t i = 1; i < line.words.size(); ++i) {
        const auto value = ParseHex(line.words[i]);
        if (!value || *value < 0 || *value > 0xFF) return Fail("bad data byte '" + line.words[i] + "' (hex)");
        payload.push_back(ReverseByteBits(static_cast<std::uint8_t>(*value)));
      }
      // The limit counts the PID and both CRC bytes, which leaves room for 1997 data bytes.
      if (payload.size() + 2 > kMaxPayload) return Fail("too many data bytes");
      // Room for the CRC, so that the length passed to UsbDataCrc16 is that of the whole packet;
      // both bytes are overwritten below.
      payload.push_back(0);
      payload.push_back(0);
      const int n = static_cast<int>(payload.size());
      unsigned crc = UsbDataCrc16(payload.data(), n);
      if (auto text = line.Key("crc16")) {
        const auto value = ParseNumber(*text);
        if (!value || *value < 0 || *value > 0xFFFF) return Fail("bad crc16 '" + *text + "' (0 to 0xFFFF)");
        crc = static_cast<unsigned>(*value);
      }
      payload[n - 2] = static_cast<std::uint8_t>(crc >> 8);
      payload[n - 1] = static_cast<std::uint8_t>(crc);
      break;
    }
    case PidInfo::kHandshake:
      if (args != 0) return Fail(std::string(info->name) + " takes no values");
      break;
  }

  // The header and the trailing sections in their stored order.
  const int speed = speed_;
  const int n = static_cast<int>(payload.size());
  std::vector<std::uint8_t> record(UsbRecord::kHeaderSize, 0);
  record[0] = static_cast<std::uint8_t>(speed | (channel_ ? UsbRecord::kChannelBit : 0));
  long value;
  std::vector<std::uint8_t> eopBytes;
  int syncByte = -1;
  // The speed decides which timing keys are asked for. A key of another speed, such as sync= on a
  // high-speed packet, stays unused and makes AddLine refuse the line.
  if (speed == UsbRecord::kFullSpeed || speed == UsbRecord::kLowSpeed) {
    long eop, sync;
    if (!number(kKeyOnly, "eop", 10, 63, eop) || !number(kKeyOnly, "sync", 7, 255, sync)) return false;
    record[1] = UsbRecord::kEopValidBit | UsbRecord::kSyncBit;
    SetUsbRecordEopField(record.data(), static_cast<int>(eop));
    syncByte = static_cast<int>(sync);
  } else if (speed == UsbRecord::kHighSpeed) {
    record[1] = UsbRecord::kEopValidBit;
    if (CarriesDurationCount(options_)) {
      // Bytes on the wire: SYNC (4), the packet, EOP (1, or 5 for an SOF).
      long count;
      // An ACK has 1 payload byte and counts 6; an SOF has 3 and counts 12.
      if (!number(kKeyOnly, "count", n + (isSof ? 9 : 5), 0x7FF, count)) return false;
      SetUsbRecordDurationCount(record.data(), static_cast<int>(count));
    } else {
      long eop;
      if (!number(kKeyOnly, "eop", isSof ? 5 : 1, 63, eop)) return false;
      SetUsbRecordEopField(record.data(), static_cast<int>(eop));
      // One stored byte for each EOP byte, the first 0x7F and the rest 0xFF; by default 1, or 5
      // for an SOF.
      for (long i = 0; i < eop; ++i) eopBytes.push_back(i == 0 ? 0x7F : 0xFF);
    }
  }
  if (auto text = line.Key("truncated")) {
    if (!number(kKeyOnly, "truncated", 0, 1, value)) return false;
    if (value) record[2] |= UsbRecord::kTerminatedBit;
  }
  if (line.keys.count("incomplete")) {
    if (!number(kKeyOnly, "incomplete", 0, 1, value)) return false;
    if (value) record[2] |= UsbRecord::kLastByteIncompleteBit;
  }
  if (line.keys.count("filtered")) {
    if (!number(kKeyOnly, "filtered", 0, 1, value)) return false;
    if (value) record[0] |= UsbRecord::kFilteredBit;
  }
  if (line.keys.count("crcflags")) {
    if (!number(kKeyOnly, "crcflags", 0, 3, value)) return false;
    // The two flags land in bits 4 and 5: crcflags=3 sets 0x30.
    record[3] |= static_cast<std::uint8_t>(value << 4);
  }

  // From here on the order of the inserts is the stored order: payload, EOP bytes, SYNC byte,
  // external inputs, bit-stuff flags, status trailer.
  record.insert(record.end(), payload.begin(), payload.end());
  record.insert(record.end(), eopBytes.begin(), eopBytes.end());
  if (syncByte >= 0) record.push_back(static_cast<std::uint8_t>(syncByte));

  const int w = options_.externalInputCount;
  const auto inputsText = line.Key("inputs");
  const bool inputsSaved = options_.saveExternalInputs && (w == 2 || w == 4 || w == 8);
  // A block is sized by the inputs per sample: without any there is none.
  if (inputsText && (w < 1 || w > 32))
    return Fail("inputs= needs external inputs: the unit of product type " + std::to_string(options_.productType) +
                " records none");
  // With saved inputs each packet has a block, all zero unless the line gives values; otherwise
  // inputs= adds one to this packet alone.
  if (inputsSaved || inputsText) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(UsbExternalInputBlockLength(n, speed, options_.origin, w)), 0);
    if (inputsText) {
      const auto bytes = ParseHexBytes(*inputsText);
      if (!bytes) return Fail("bad inputs '" + *inputsText + "' (hex bytes)");
      // The block keeps its calculated length: missing bytes stay 0 and surplus ones are dropped.
      for (std::size_t i = 0; i < bytes->size() && i < block.size(); ++i) block[i] = (*bytes)[i];
    }
    record[1] |= UsbRecord::kExternalBit;
    record.insert(record.end(), block.begin(), block.end());
  }
  if (auto text = line.Key("stuff")) {
    const auto bytes = ParseHexBytes(*text);
    if (!bytes) return Fail("bad stuff '" + *text + "' (hex bytes)");
    // Sized and filled as the input block is, but present only when the line gives stuff=.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(UsbFlagBlockLength(n, speed)), 0);
    for (std::size_t i = 0; i < bytes->size() && i < block.size(); ++i) block[i] = (*bytes)[i];
    record[3] |= UsbRecord::kBitStuffBit;
    record.insert(record.end(), block.begin(), block.end());
  }
  if (line.keys.count("status")) {
    if (!number(kKeyOnly, "status", 0, 255, value)) return false;
    record[0] |= UsbRecord::kTrailerBit;
    record.insert(record.end(), {static_cast<std::uint8_t>(value), 0, 6, 0, 0, 0});
  }
  // Checked before Emit, so a record that is too long leaves trace and clock untouched.
  if (static_cast<int>(record.size()) > kMaxRecordLength) return Fail("the record would be longer than 4095 bytes");

  std::int64_t start = now_;
  if (gap_ >= 0) {
    start += gap_;
  } else if (!first_) {
    // Idle time when no gap was given: 200 ns at high speed, 4 us at low speed, 500 ns otherwise.
    // The very first record starts at once.
    start += speed == UsbRecord::kHighSpeed ? 20000 : speed == UsbRecord::kLowSpeed ? 400000 : 50000;
  }
  Emit(std::move(record), start);
  return true;
}

bool TraceSynth::AddEvent(Line& line) {
  if (line.words.size() < 2) return Fail("event needs a name and a duration");
  std::size_t next = 2;
  std::string name = Lower(line.words[1]);
  // "keep alive" written as two words moves the value one word on, hence next.
  if (name == "keep" && line.words.size() > 2 && Lower(line.words[2]) == "alive") {
    name = "keepalive";
    next = 3;
  }
  int code = -1;
  for (const auto& event : kEvents) {
    if (name == event.name) code = event.code;
  }
  if (code < 0) {
    const auto number = ParseNumber(name);
    // A code without a name can be given as a number, from 0 to 7 or from 40 to 47.
    if (number && ((*number >= 0 && *number <= 7) || (*number >= 40 && *number <= 47))) {
      code = static_cast<int>(*number);
    } else {
      return Fail("unknown event '" + line.words[1] + "'");
    }
  }
  // Exactly one value must follow the name, so surplus words are refused too.
  if (line.words.size() != next + 1) {
    return Fail(code == UsbRecord::kVBus ? "event vbus needs a level code (0-7)"
                                         : "event " + line.words[1] + " needs a duration");
  }
  // The stored value: the duration in ns, or a VBus record's level code.
  double value;
  if (code == UsbRecord::kVBus) {
    const auto level = ParseNumber(line.words[next]);
    if (!level || *level < 0 || *level > 255) return Fail("bad vbus level '" + line.words[next] + "'");
    value = static_cast<double>(*level);
  } else {
    const auto duration = ParseDuration(line.words[next]);
    if (!duration) return Fail("bad duration '" + line.words[next] + "' (a number with ns, us, ms or s)");
    // Back from 0.01 ns units to ns: "10ms" is parsed to 1000000000 and stored as 10000000.0.
    value = static_cast<double>(*duration) / kUnitsPerNs;
  }
  std::vector<std::uint8_t> record(UsbRecord::kHeaderSize + UsbRecord::kEventPayloadSize, 0);
  record[0] = UsbEventHeaderByte(code, channel_);
  // Stored as the raw bytes of a double, which Emit needs in place to measure the event.
  std::memcpy(record.data() + UsbRecord::kHeaderSize, &value, sizeof value);
  if (auto text = line.Key("status")) {
    const auto status = ParseNumber(*text);
    if (!status || *status < 0 || *status > 255) return Fail("bad status '" + *text + "'");
    record[0] |= UsbRecord::kTrailerBit;
    record.insert(record.end(), {static_cast<std::uint8_t>(*status), 0, 6, 0, 0, 0});
  }
  if (auto text = line.Key("resume")) {
    if (*text == "1") record[2] |= UsbRecord::kAfterResumeBit;
  }
  std::int64_t start = now_;
  // Events wait 500 ns by default, whatever the speed set.
  if (gap_ >= 0) start += gap_;
  else if (!first_) start += 50000;
  Emit(std::move(record), start);
  return true;
}

// Gives null when a line fails, and the records made so far go with the builder. The message is
// written only on failure and only when error is not null.
std::unique_ptr<SynthTrace> SynthesizeTrace(std::string_view text, std::string* error, SynthOptions options) {
  TraceSynth synth(options);
  if (!synth.AddText(text)) {
    if (error) *error = synth.Error();
    return nullptr;
  }
  return synth.Take();
}

}  // namespace tracesynth
