/*
 * Compiles a generator text into binary packet records, with a length word per record, for up to
 * two channels. The constructor does all the reading: a character state machine collects keyword
 * and value pairs and hands them to Statement, which starts a packet, sets a field of the open one
 * or changes a channel's settings. A packet stays open until something closes it through Finish,
 * which completes its CRC, time and length word and stores it in the current channel. TakeResult
 * then joins both channels and moves the data out, so it can deliver them only once.
 */
#include "legacy/GeneratorTextReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "platform/core/File.h"
#include "trace/UsbCrc.h"

namespace legacy {

namespace {

// Keyword and value characters, and list bytes, beyond these limits are dropped without an error.
constexpr std::size_t kMaxKeyword = 99;
constexpr std::size_t kMaxValue = 29999;
constexpr std::size_t kMaxList = 4096;
// A PID gives a type of 0 to 15 (its low four bits), so the types from 16 on are free for raw
// packets and bus events.
constexpr int kRaw = 16, kReset = 33, kSuspend = 34, kResume = 35, kWrap = 36;
// One tick is a full-speed bit time; a low-speed bit takes 8 of them (1500 * 8 = 12000).
constexpr std::int64_t kTicksPerMs = 12000;
constexpr std::int64_t kLowSpeedBitsPerMs = 1500;  // low-speed bit times in a millisecond

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Word {
  const char* keyword;
  const char* word;
  long value;
};
// The pid values are whole PID bytes with the first bit sent on top; their low four bits become
// the packet type, so "in" (150, 0x96) gives type 6. A -1 asks for an automatic value.
const Word kWords[] = {
    {"pid", "out", 135},        {"pid", "in", 150},          {"pid", "setup", 180},   {"pid", "ack", 75},
    {"pid", "nak", 90},         {"pid", "stall", 120},       {"pid", "data0", 195},   {"pid", "data1", 210},
    {"pid", "pre", 60},         {"idle", "to_eof", -1},      {"chan", "p", 0},        {"chan", "s", 1},
    {"channel", "p", 0},        {"channel", "s", 1},         {"frame", "auto", -1},   {"frame", "keep_alive", -1},
    {"speed", "low", 2},        {"speed", "full", 0},        {"speed", "high", 1},    {"file_speed", "low", 1},
    {"global_speed", "low", 1}, {"reset", "ls_eop", -1},     {"bit_stuff", "off", 1},
};

// Only a is folded, so b must be in lower case.
bool EqualsNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size() && b[i] == 0;
}

// keyword: already in lower case.
bool LookUpWord(const std::string& keyword, const std::string& value, long* out) {
  if (keyword.empty() || value.empty()) return false;
  const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(value[0])));
  for (const Word& w : kWords) {
    if (keyword[0] != w.keyword[0] || first != w.word[0]) continue;
    if (keyword == w.keyword && EqualsNoCase(value, w.word)) {
      *out = w.value;
      return true;
    }
  }
  if (keyword == "idle" && value.size() > 9) {
    const std::string v = Lower(value);
    int n = -1;
    char tail = 0;
    // The extra %c catches trailing characters: a result of 1 means that the text ends with the
    // number. "bytes_in_8" gives 48 + 64 = 112, "ls_bytes_in_8" gives 384 + 512 = 896.
    if (std::sscanf(v.c_str(), "bytes_in_%d%c", &n, &tail) == 1 && n >= 0 && n <= 64) return *out = 48 + 8 * n, true;
    if (std::sscanf(v.c_str(), "ls_bytes_in_%d%c", &n, &tail) == 1 && n >= 0 && n <= 64) return *out = 384 + 64 * n, true;
  }
  return false;
}

// Base 0 makes a leading zero octal, so "010" is 8. A text that does not start with a digit gives
// 0, and so does an unknown word that comes here from Value.
long Number(const std::string& value) {
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
    return std::strtol(value.c_str() + 2, nullptr, 16);
  if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) return std::strtol(value.c_str(), nullptr, 0);
  return 0;
}

// Writes the time into bytes 2 to 7 as three 16-bit words, low byte first: the ticks within the
// millisecond, the milliseconds with the low four bits of the seconds above bit 9, and the higher
// seconds. For 17 s and 5 ms the second word is 5 + 1024 = 1029 and the third is 1.
void PutTime(std::uint8_t* head, std::int64_t ticks) {
  const std::int64_t ms = ticks / kTicksPerMs;
  const std::int64_t rest = ticks % kTicksPerMs;
  const std::int64_t seconds = ms / 1000;
  const unsigned w2 = static_cast<unsigned>(rest);
  const unsigned w4 = static_cast<unsigned>((ms % 1000) | ((seconds & 0xF) << 10));
  const unsigned w6 = static_cast<unsigned>((seconds >> 4) & 0xFFFF);
  head[2] = static_cast<std::uint8_t>(w2);
  head[3] = static_cast<std::uint8_t>(w2 >> 8);
  head[4] = static_cast<std::uint8_t>(w4);
  head[5] = static_cast<std::uint8_t>(w4 >> 8);
  head[6] = static_cast<std::uint8_t>(w6);
  head[7] = static_cast<std::uint8_t>(w6 >> 8);
}

}  // namespace

// The open packet. Its idle time, CRC and stuffing wish stay outside the record until Finish,
// since they can be set in any order; a crc of -1 means that it is calculated.
struct GeneratorTextReader::Packet {
  std::vector<std::uint8_t> record;
  int type = 0;
  long idle = 10;
  long crc = -1;
  long bitStuff = 0;
  std::string marker;
  bool IsEvent() const { return type > 32; }
};

GeneratorTextReader::GeneratorTextReader(const std::string& path, bool twoChannels)
    : twoChannels_(twoChannels), path_(path) {
  std::ifstream in(path);
  if (!in) return;
  opened_ = true;
  // Records take about as many bytes as their statements: room for the
  // primary channel's from the start saves growing it step by step.
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::int64_t>(in.tellg());
  in.seekg(0, std::ios::beg);
  if (size > 0) {
    channels_[0].bytes.reserve(static_cast<std::size_t>(size));
    channels_[0].words.reserve(static_cast<std::size_t>(size / 12));
    channels_[0].spans.reserve(static_cast<std::size_t>(size / 12));
  }
  // States: 0 seeks a keyword, 1 is inside it, 2 waits behind it for a sign or bracket, 3 waits
  // for the value, 4 is inside a simple value and 5 inside a bracketed one. The state outlives the
  // line, so a bracketed value may run over several lines.
  int state = 0;
  std::string keyword, value;
  bool bracketed = false;
  std::string line;
  std::string whole;
  std::size_t from = 0;
  // Lines are read 255 characters at a time: the rest of a longer line is
  // read as the next piece, so nothing of it is lost.
  auto nextPiece = [&]() {
    if (from >= whole.size()) {
      if (!std::getline(in, whole)) return false;
      // The line break put back here ends a simple value that stands last in the file, which would
      // otherwise not reach Statement.
      whole += "\n";
      from = 0;
    }
    const std::size_t n = std::min<std::size_t>(255, whole.size() - from);
    line.assign(1, ' ');
    line.append(whole, from, n);
    from += n;
    return true;
  };
  while (nextPiece()) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (state == 5) {
        if (c == ')' || c == '"') {
          Statement(keyword, value, bracketed);
          state = 0;
        } else if (value.size() < kMaxValue) {
          value.push_back(c);
        }
        continue;
      }
      if (state == 0) {
        if (c == ';' || c == '#') break;
        if (WordChar(c)) {
          keyword.assign(1, c);
          state = 1;
        }
      } else if (state == 1) {
        if (WordChar(c)) {
          if (keyword.size() < kMaxKeyword) keyword.push_back(c);
        } else if (c == '=' || c == '(' || c == '"') {
          // Straight behind the keyword a bracket starts a simple value.
          state = 3;
        } else {
          state = 2;
        }
      } else if (state == 2) {
        if (c == '(' || c == '"') {
          value.clear();
          bracketed = true;
          state = 5;
        } else if (c == '=') {
          state = 3;
        } else if (WordChar(c)) {
          keyword.assign(1, c);
          state = 1;
        } else if (c == ';' || c == '#') {
          state = 0;
          break;
        }
      } else if (state == 3) {
        if (c == ';' || c == '#') {
          state = 0;
          break;
        }
        if (c == '(' || c == '"') {
          value.clear();
          bracketed = true;
          state = 5;
        } else if (WordChar(c)) {
          value.assign(1, c);
          bracketed = false;
          state = 4;
        }
      } else if (state == 4) {
        if (WordChar(c)) {
          if (value.size() < kMaxValue) value.push_back(c);
        } else {
          Statement(keyword, value, false);
          state = 0;
        }
      }
    }
  }
  // No statement follows the last packet to close it, so it is closed here, before the waiting PRE
  // and the end time are dealt with.
  Finish();
  // A PRE still waiting for its token is stored as it stands.
  for (Channel& c : channels_) {
    if (c.prePending) {
      Store(c, c.preRecord, c.preWord);
      ++c.count;
      c.prePending = false;
    }
  }
  for (Channel& c : channels_) c.ticks += 10;
  endTimeMs_ = std::max(channels_[0].ticks, channels_[1].ticks) / kTicksPerMs;
  // The closing head carries only a time and has neither a length word nor a place in the count.
  // With secondary packets it is left to TakeResult, which puts it behind their records.
  if (channels_[1].count == 0) {
    std::uint8_t end[8] = {0x00, 0x18};
    PutTime(end, channels_[0].ticks);
    channels_[0].bytes.insert(channels_[0].bytes.end(), end, end + 8);
  }
  sourceTime_ = platform::FileModificationTime(path);
}

GeneratorTextReader::~GeneratorTextReader() = default;

long GeneratorTextReader::Value(const std::string& keyword, const std::string& value) const {
  long v = 0;
  if (LookUpWord(keyword, value, &v)) return v;
  return Number(value);
}

// Closes the open packet and lays out a new one: an 8-byte head, then SYNC and PID (10 bytes), two
// more bytes for a token's address, endpoint and CRC5 (12), or an event's duration as a double
// (16).
void GeneratorTextReader::Start(int type) {
  Finish();
  packet_ = std::make_unique<Packet>();
  packet_->type = type;
  Channel& c = channels_[current_];
  const bool low = c.speed == 1;
  if (type == rec::kSof && low) packet_->type = type = kReset;  // a keep-alive
  std::size_t size = 8;
  if (type == 2 || type == 3 || type == 8 || type == 10 || type == 11 || type == 12 || type == kRaw) size = 10;
  else if (type >= 4 && type <= 7) size = 12;
  else if (type >= kReset && type <= kWrap) size = 16;
  packet_->record.assign(size, 0);
  auto& r = packet_->record;
  if (type <= 32) {
    // A packet of no known kind is a bare 8-byte record: no SYNC byte.
    if (r.size() > 8) r[8] = 1;
    if (type != rec::kPre) r[1] = 0x18;
  } else {
    r[0] = type == kReset ? 0x80 : type == kSuspend ? 0x20 : type == kResume ? 0x10 : 0x02;
    if (low) r[0] |= rec::kLowSpeed;
  }
}

void GeneratorTextReader::SetField(const std::string& name, const std::string& text) {
  if (!packet_) return;
  const std::string& n = name;  // in lower case already
  const long v = Value(n, text);
  auto& r = packet_->record;
  // Puts the low `width` bits of v at bit `position` of the given byte; bits past bit 7 go on in
  // the byte before. Fields at a position above 0 are reversed, as the first bit sent is the
  // highest. Endpoint 1 (byte 11, position 5, width 4) reverses to 8 and so sets bit 0 of byte 10.
  auto field = [&](std::size_t byte, int position, int width) {
    // A field that the packet has no room for is ignored, such as an address in a 10-byte
    // handshake.
    if (byte >= r.size()) return;
    std::uint32_t bits = static_cast<std::uint32_t>(v) & ((1u << width) - 1);
    if (position > 0) bits = ReverseBits(bits, width);
    for (int k = 0; k < width; ++k) {
      const int at = position + k;
      const std::size_t b = byte - static_cast<std::size_t>(at / 8);
      const int bit = at % 8;
      r[b] = static_cast<std::uint8_t>((r[b] & ~(1u << bit)) | (((bits >> k) & 1u) << bit));
    }
  };
  if (n == "idle" || (packet_->IsEvent() && n == "suspend")) {
    packet_->idle = v;
  } else if (n == "speed") {
    field(0, 2, 2);
  } else if (packet_->IsEvent()) {
    if (n == "reset" || n == "resume" || n == "frame") {
      // The value is in microseconds: 10000 is stored as about 480000, and Finish divides by 4 to
      // get 120000 ticks, which is 10 ms. The small excess over 0.048 keeps that truncation from
      // losing a tick. The automatic 64 gives 16 ticks, two low-speed bit times.
      const double duration = v == -1 ? 64.0 : static_cast<double>(v) * 1000 * 0.048000000000768005;
      std::memcpy(&r[8], &duration, 8);
    }
  } else if (n == "pid") {
    field(9, 0, 8);
  } else if (n == "addr") {
    field(10, 1, 7);
  } else if (n == "endp") {
    field(11, 5, 4);
  } else if (n == "frame") {
    field(11, 5, 11);
  } else if (n == "crc") {
    packet_->crc = v;
  } else if (n == "bit_stuff") {
    packet_->bitStuff = v;
  } else if (n == "sync") {
    // Leaves v zero bits above the final 1 of the SYNC byte: 3 gives 0xF1, 7 gives the usual 0x01.
    if (v >= 1 && v <= 7 && r.size() > 8) r[8] = static_cast<std::uint8_t>((0xFE << v) | 1);
  } else if (n == "eop") {
    if (v >= 2 && v <= 4) {
      const unsigned code = static_cast<unsigned>(4 * v);
      // The code's low four bits go to bits 0 to 3 and its next two to bits 5 and 6; the mask 0x90
      // keeps bits 4 and 7. From the initial 0x18, an eop of 3 (code 12) gives 0x1C.
      r[1] = static_cast<std::uint8_t>((r[1] & 0x90) | (code & 0x0F) | ((code & 0x30) << 1));
    }
  }
}

void GeneratorTextReader::Statement(const std::string& keyword, const std::string& value, bool bracketed) {
  const std::string k = Lower(keyword);
  Channel& c = channels_[current_];
  if (bracketed) {
    if (k == "marker") {
      if (packet_) packet_->marker = value;
      return;
    }
    if (!packet_) return;
    std::vector<std::uint8_t> bytes;
    std::string token;
    auto flush = [&]() {
      if (!token.empty() && bytes.size() < kMaxList) bytes.push_back(static_cast<std::uint8_t>(std::strtol(token.c_str(), nullptr, 16)));
      token.clear();
    };
    for (char ch : value) {
      if (ch == ';' || ch == '#') break;
      if (WordChar(ch)) token.push_back(ch);
      else flush();
    }
    flush();
    // Records hold bytes in sending order, first bit on top, while the text gives them as values.
    for (auto& b : bytes) b = ReverseByteBits(b);
    // A record's length word holds 11 bits: bytes that would not fit are
    // cut, so that the records after it stay where the table says.
    const std::size_t crc = k == "raw_data" ? 0 : 2;
    const std::size_t used = packet_->record.size() - 8 + crc;
    bytes.resize(std::min(bytes.size(), used < rec::kLengthMask ? rec::kLengthMask - used : 0));
    if (k == "raw_data") {
      if (packet_->type == kRaw) packet_->record.insert(packet_->record.end(), bytes.begin(), bytes.end());
    } else if (packet_->type != kRaw) {
      packet_->record.insert(packet_->record.end(), bytes.begin(), bytes.end());
      // Room for the CRC16, which Finish writes into the last two bytes of DATA0 and DATA1
      // packets.
      packet_->record.push_back(0);
      packet_->record.push_back(0);
    }
    return;
  }
  if (k == "pid") {
    long dummy = 0;
    // A number instead of a word makes a raw packet with that number as its PID byte. An unknown
    // word gives type 0, a bare head.
    const bool word = LookUpWord(k, value, &dummy) ||
                      (!value.empty() && (std::isalpha(static_cast<unsigned char>(value[0])) || value[0] == '_'));
    Start(word ? static_cast<int>(Value(k, value) & 0x0F) : kRaw);
    SetField("pid", value);
  } else if (k == "frame") {
    // The last packet must be closed before the frame start is taken: with "idle = to_eof" it
    // moves the time to the old frame start plus 1 ms, where the new frame begins.
    Finish();
    for (Channel& ch : channels_) ch.frameStart = ch.ticks;
    Start(rec::kSof);
    if (c.speed == 0) {
      packet_->record[9] = 0xA5;
      long number = Value(k, value);
      if (number == -1) number = c.autoFrame;
      // Automatic numbering goes on from the last number used, given or automatic; 2047 is
      // followed by 0.
      c.autoFrame = static_cast<int>((number + 1) % 2048);
      SetField("frame", std::to_string(number));
    } else {
      SetField("frame", value);
    }
  } else if (k == "reset" || k == "resume" || k == "wrap") {
    Start(k == "reset" ? kReset : k == "resume" ? kResume : kWrap);
    if (k != "wrap") SetField(k, value);
  } else if (k == "suspend") {
    // The first 3 ms of idle bus are not part of the suspend, so a value up to 3000 microseconds
    // would leave no length; such a statement is skipped.
    if (Value(k, value) <= 3000) return;
    Start(kSuspend);
    packet_->idle = Value(k, value);
  } else if (k == "file_speed" || k == "global_speed" || k == "file_speed_primary" || k == "global_speed_primary") {
    // Looked up as "file_speed" because the table has no words for the longer names; under those
    // "low" would turn into 0, full speed.
    channels_[0].speed = static_cast<int>(Value("file_speed", value));
  } else if (k == "file_speed_secondary" || k == "global_speed_secondary") {
    channels_[1].speed = static_cast<int>(Value("file_speed", value));
  } else if (k == "chan" || k == "channel") {
    // Finish stores into the current channel, so the open packet must be closed before the switch.
    // With a single channel the statement has no further effect.
    Finish();
    if (twoChannels_) current_ = Value(k, value) ? 1 : 0;
  } else if (k == "timestamp_primary" || k == "timestamp_secondary") {
    Finish();
    long high = 0, ms = 0, ticks = 0;
    std::sscanf(value.c_str(), "%ld_%ld_%ld", &high, &ms, &ticks);
    // Takes apart the words that PutTime builds: "1_1029_0" gives 1 * 16 + 1 = 17 seconds and 1029
    // & 0x3FF = 5 ms. Parts missing from the text count as 0.
    const std::int64_t seconds = high * 16 + ((ms >> 10) & 0xF);
    channels_[k == "timestamp_primary" ? 0 : 1].ticks = (seconds * 1000 + (ms & 0x3FF)) * kTicksPerMs + ticks;
  } else {
    SetField(k, value);
  }
}

void GeneratorTextReader::Store(Channel& c, const std::vector<std::uint8_t>& record, std::uint16_t word) {
  // The span must be taken before the bytes are added, as the old size is the record's offset.
  // Spans and words get one entry per record and so share their index.
  c.spans.push_back({c.bytes.size(), record.size()});
  c.bytes.insert(c.bytes.end(), record.begin(), record.end());
  c.words.push_back(word);
}

// Completes the open packet and stores it. The order matters: the bit count needs the CRC in
// place, and must come before the stuffing marks, which lengthen the record but take no time on
// the bus.
void GeneratorTextReader::Finish() {
  if (!packet_) return;
  // Taking the packet out leaves none open, so a second Finish does nothing.
  std::unique_ptr<Packet> p = std::move(packet_);
  Channel& c = channels_[current_];
  auto& r = p->record;
  const int type = p->type;
  // First the CRC.
  if ((type == rec::kData0 || type == rec::kData1) && r.size() >= 12) {
    const int n = static_cast<int>(r.size()) - 8;
    const std::uint16_t crc = p->crc != -1 ? static_cast<std::uint16_t>(p->crc) : DataCrc16(r.data() + 8, n);
    r[r.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    r[r.size() - 1] = static_cast<std::uint8_t>(crc);
  } else if (type >= 4 && type <= 7 && r.size() >= 12) {
    // The CRC5 goes into the low five bits of byte 11, which the endpoint and frame fields leave
    // at zero.
    r[11] |= static_cast<std::uint8_t>(p->crc != -1 ? (p->crc & 0x1F) : TokenCrc5(r.data() + 8));
  }
  // Then the time.
  const bool lowChannel = c.speed == 1;
  if (p->IsEvent()) {
    PutTime(r.data(), c.ticks);
    std::int64_t length;
    std::int64_t idle = p->idle;
    if (type == kSuspend) {
      c.ticks += 3 * kTicksPerMs;
      PutTime(r.data(), c.ticks);
      // The suspend is stamped 3 ms late and its length is shortened to match: 5000 microseconds
      // give 60000 - 36000 = 24000 ticks.
      length = p->idle * 12 - 36000;
      idle = 0;  // the suspend's own time is its length
    } else {
      double duration = 0;
      std::memcpy(&duration, &r[8], 8);
      length = static_cast<std::int64_t>(duration / 4);
    }
    if (lowChannel) {
      // A low-speed channel counts event lengths in low-speed bit times:
      // 1500 of them make a millisecond, and the rest and the idle time
      // advance the ticks eight at a time.
      const std::int64_t bits = length / 8;
      c.ticks += bits / kLowSpeedBitsPerMs * kTicksPerMs + (bits % kLowSpeedBitsPerMs + idle) * 8;
    } else {
      c.ticks += length + idle;
    }
  } else {
    const bool lowPacket = (r[0] & rec::kLowSpeed) != 0 || lowChannel;
    // The time stamp stands at the end of the SYNC, 8 bit times in, so the length below leaves
    // those out.
    c.ticks += lowPacket ? 64 : 8;
    PutTime(r.data(), c.ticks);
    // Three bit times are added for the EOP, which a PRE does not have. A full-speed handshake
    // without stuffed bits has 16 + 3 = 19 bits: 8 before the stamp, 11 after it, then the idle
    // time.
    const int bits = CountBitTimesWithStuffing(r.data() + 8, static_cast<int>(r.size()) - 8) + (type == rec::kPre ? 0 : 3);
    std::int64_t length;
    if (lowChannel) length = (bits - 8) * 8;
    else if (lowPacket) length = bits * 8 - 64;
    else length = bits - 8;
    if (p->idle == -1) {
      // An idle of -1 runs to the end of the frame: the next packet starts 1 ms after the frame
      // start, whatever this one's length.
      c.ticks = c.frameStart + kTicksPerMs;
    } else {
      c.ticks += length + p->idle * (lowChannel ? 8 : 1);
    }
  }
  // A wrap statement marks where the generator starts over.
  if (type == kWrap) {
    // The wrap point is measured on the primary channel even if the statement stands in the
    // secondary one, and its count is taken before this record is added.
    const Channel& primary = channels_[0];
    const std::int64_t perMs = primary.speed == 1 ? kLowSpeedBitsPerMs : kTicksPerMs;
    wrapTicks_ = primary.ticks / kTicksPerMs * perMs + primary.ticks % kTicksPerMs;
    wrapPacket_ = primary.count;
  }
  // Then the stuffing error marks.
  if (p->bitStuff && r.size() > 9) {
    r[1] |= 0x80;
    // One mark byte for each byte behind the SYNC.
    r.insert(r.end(), r.size() - 9, ReverseByteBits(0xC0));
  }
  // Then the length word.
  std::uint16_t word = static_cast<std::uint16_t>(r.size() - 8);
  // The word keeps the length without the marks: a 12-byte record grows to 15, and (15 - 8 + 1) /
  // 2 is again 4. Bit 15 tells that marks follow.
  if (p->bitStuff && r.size() > 9) word = static_cast<std::uint16_t>(((r.size() - 8 + 1) / 2) | 0x8000);
  if (type < 2 || type > 12 || type == rec::kSof || type == 9) word |= rec::kOutsideTransaction;
  if (type == rec::kPre) {
    // A PRE is held back because its word depends on the next packet: before a low-speed token the
    // PRE opens the transaction, before a full-speed one it stays outside and the token opens it.
    c.prePending = true;
    c.preWord = word;
    c.preRecord = r;
  } else {
    const bool token = type == rec::kSetup || type == rec::kIn || type == rec::kOut;
    const bool lowPacket = (r[0] & rec::kLowSpeed) != 0 || lowChannel;
    if (token) {
      if (c.prePending && lowPacket) c.preWord |= rec::kOpensTransaction;
      else {
        if (c.prePending) c.preWord |= rec::kOutsideTransaction;
        word |= rec::kOpensTransaction;
      }
    }
    if (c.prePending) {
      Store(c, c.preRecord, c.preWord);
      ++c.count;
      c.prePending = false;
    }
    Store(c, r, word);
  }
  // Last the marker and the count (a PRE counts when stored).
  if (!p->marker.empty()) c.markers.push_back(MarkerInfo(static_cast<std::int32_t>(c.count), p->marker));
  if (type != rec::kPre) ++c.count;
}

// Primary records and words come first, so primaryCount is also the index of the first secondary
// word in the length table.
void GeneratorTextReader::TakeResult(GeneratorTextResult& result) {
  result.primaryCount = channels_[0].count;
  result.secondaryCount = channels_[1].count;
  result.data = std::move(channels_[0].bytes);
  result.data.insert(result.data.end(), channels_[1].bytes.begin(), channels_[1].bytes.end());
  if (channels_[1].count) {
    // The secondary side gets its closing head as well.
    std::uint8_t end[8] = {0x00, 0x18};
    PutTime(end, channels_[1].ticks);
    result.data.insert(result.data.end(), end, end + 8);
  }
  result.lengthTable = std::move(channels_[0].words);
  result.lengthTable.insert(result.lengthTable.end(), channels_[1].words.begin(), channels_[1].words.end());
  result.primaryMarkers = std::move(channels_[0].markers);
  result.secondaryMarkers = std::move(channels_[1].markers);
  result.trigger = 0;
  result.lowSpeedClock = channels_[0].speed == 1;
  result.sourcePath = path_;
  result.sourceTime = sourceTime_;
}

}  // namespace legacy
