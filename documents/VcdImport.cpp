/*
 * Turns a VCD logic dump of the two USB data lines into a ".usb" trace in two passes. The parse
 * pass reads the text, tracks both lines as one two-bit state and writes each change with its time
 * in picoseconds to a scratch signal file. The decode pass reads that file back, turns the time
 * between changes into bits, bits into packets, and writes packet, SE0 and idle records to a
 * second scratch file, from which a separate converter makes the trace. Both passes share the
 * importer's members, so they must run once and in this order. Import settings are kept in a
 * fixed-size binary file.
 */
#include "documents/VcdImport.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <string_view>

#include "documents/CUsbVCDtoTraceFile.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/ProgressReporter.h"

namespace {

// Low byte first whatever the host's byte order, so stored files do not depend on the machine;
// GetU32 is the exact inverse.
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Mirrors the bit order by swapping nibbles, then pairs, then neighbours: 0x69 becomes 0x96, 0x69
// and finally 0x96.
std::uint8_t Reverse(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The ps of a time unit, 0 for no unit of the standard.
double UnitPs(std::string_view unit) {
  if (unit == "s") return 1e12;
  if (unit == "ms") return 1e9;
  if (unit == "us") return 1e6;
  if (unit == "ns") return 1e3;
  if (unit == "ps") return 1.0;
  if (unit == "fs") return 1e-3;
  return 0;
}

// The state holds D+ in bit 1 and D- in bit 0. Full speed (1) has its J with D+ high, so state 2
// is J there and K in the other table. The mask keeps the index inside the four entries.
const char* StateName(int state, int speed) {
  static const char* const kFull[] = {"SE0 ", "0-K ", "1-J ", "idle"};
  static const char* const kOther[] = {"SE0 ", "1-J ", "0-K ", "idle"};
  return speed == 1 ? kFull[state & 3] : kOther[state & 3];
}

// Both lines low is SE0. Both high is taken as an explicit idle, so only states 1 and 2 carry
// bits.
constexpr int kSe0 = 0;
constexpr int kIdle = 3;

}  // namespace

// ---- parameters ---------------------------------------------------------------

std::vector<std::uint8_t> VcdImportParams::ToBytes() const {
  // Layout: seven 32-bit words at 0, the D+ name at 28, the D- name at 48 and the marker at 68.
  // The zero fill gives a name shorter than its field its closing zero byte.
  std::vector<std::uint8_t> b(kStoredSize, 0);
  // The order of this list is the file format and must match the list in FromBytes.
  const std::int32_t words[] = {speed, keepIntermediateFiles, printIgnoredLines, bitstreamText,
                                packetText, confirmed, explicitIdle};
  for (int i = 0; i < 7; ++i) PutU32(b.data() + 4 * i, static_cast<std::uint32_t>(words[i]));
  // At most 19 characters are copied into the 20-byte field, so the last byte stays zero; a longer
  // signal name is cut.
  std::memcpy(b.data() + 28, dPlusName.data(), std::min(dPlusName.size(), kNameSize - 1));
  std::memcpy(b.data() + 48, dMinusName.data(), std::min(dMinusName.size(), kNameSize - 1));
  PutU32(b.data() + 68, kMarker);
  return b;
}

bool VcdImportParams::FromBytes(const std::uint8_t* bytes, std::size_t size) {
  // The size test comes before the marker is read, and both come before any field is set, so a
  // refused block leaves the parameters as they were.
  if (bytes == nullptr || size < kStoredSize || GetU32(bytes + 68) != kMarker) return false;
  std::int32_t* words[] = {&speed, &keepIntermediateFiles, &printIgnoredLines, &bitstreamText,
                           &packetText, &confirmed, &explicitIdle};
  for (int i = 0; i < 7; ++i) *words[i] = static_cast<std::int32_t>(GetU32(bytes + 4 * i));
  // The speed selects the bit time and the J polarity, so a value outside 0 to 2 falls back to
  // full speed.
  if (speed < 0 || speed > 2) speed = 1;
  // A stored name need not end with a zero byte: it ends at 19 characters.
  auto name = [](const std::uint8_t* p) {
    const char* c = reinterpret_cast<const char*>(p);
    return std::string(c, strnlen(c, kNameSize - 1));
  };
  dPlusName = name(bytes + 28);
  dMinusName = name(bytes + 48);
  return true;
}

std::string VcdImportParams::DefaultPath() { return platform::JoinPath(platform::UserDataFolder(), "ImportVCDParams.dat"); }

bool VcdImportParams::Load(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::uint8_t b[kStoredSize];
  // A short file gives a count below kStoredSize and is refused by FromBytes; bytes past that size
  // are not read.
  const std::size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  return FromBytes(b, n);
}

bool VcdImportParams::Save(const std::string& path) const {
  const std::vector<std::uint8_t> b = ToBytes();
  return platform::WriteFileAtomically(path, std::string(b.begin(), b.end()));
}

// ---- the importer ---------------------------------------------------------------

struct CVcdImporter::Files {
  std::FILE* vcd = nullptr;
  std::FILE* parse = nullptr;
  std::FILE* sig = nullptr;
  std::FILE* pktText = nullptr;
  std::FILE* pkt = nullptr;
  void CloseOutputs() {
    for (std::FILE** f : {&parse, &sig, &pktText, &pkt}) {
      if (*f) std::fclose(*f);
      *f = nullptr;
    }
  }
  ~Files() {
    CloseOutputs();
    if (vcd) std::fclose(vcd);
  }
};

CVcdImporter::CVcdImporter(const std::string& vcdPath, const VcdImportParams& params)
    : vcdPath_(vcdPath), params_(params), files_(std::make_unique<Files>()) {
  // bitPs_ is the bit time in use and can change for low-speed packets on a full-speed bus;
  // baseBitPs_ keeps the chosen speed, for the glitch limit and for switching back.
  bitPs_ = params_.speed == 0 ? kHighBitPs : params_.speed == 2 ? kLowBitPs : kFullBitPs;
  baseBitPs_ = bitPs_;
  rawBits_.reserve(kMaxRawBits);
  unstuffedBits_.reserve(kMaxUnstuffedBits);
  packetBytes_.reserve(kMaxUnstuffedBits / 8);
  packet_.data.reserve(kMaxUnstuffedBits / 8);
}

// Defined here because the unique_ptr can only destroy Files where that type is complete.
CVcdImporter::~CVcdImporter() = default;

void CVcdImporter::Warn(const char* format, ...) {
  // Later warnings are not shown, so they are not even formatted: a damaged
  // dump can give one for every few bits.
  if (warningsShown_ >= kMaxWarnings) return;
  ++warningsShown_;
  std::va_list args;
  va_start(args, format);
  const std::string detail = platform::StrFormatV(format, args);
  va_end(args);
  platform::MessageBox(platform::StrFormat("Index %d in file %s\nPacket %d\n", recordNumber_, vcdPath_.c_str(),
                                           packetCounter_) +
                           detail,
                       platform::MB_ICONWARNING);
}

// Lines marked as ignored appear only when the user asked for them. Without kept intermediate
// files the parse stream is null and the call does nothing.
void CVcdImporter::Log(const std::string& text, bool ignored) {
  if (!files_->parse || (ignored && !params_.printIgnoredLines)) return;
  std::fprintf(files_->parse, "\nl:%04ld %s", lineNumber_, text.c_str());
}

bool CVcdImporter::Run() {
  files_->vcd = std::fopen(vcdPath_.c_str(), "rb");
  // A folder opens too, and reads as an empty dump.
  if (struct stat st {}; files_->vcd != nullptr && (::fstat(::fileno(files_->vcd), &st) != 0 || S_ISDIR(st.st_mode))) {
    std::fclose(files_->vcd);
    files_->vcd = nullptr;
  }
  if (files_->vcd == nullptr) {
    platform::MessageBox("Cannot open .vcd file.\nImport Aborted.");
    return false;
  }
  // The decode pass needs the signal file that the parse pass leaves open.
  const bool ok = ParsePass() && DecodePass();
  // Closing flushes the buffered records, so whoever opens the files by path afterwards sees them
  // whole.
  files_->CloseOutputs();
  return ok;
}

bool CVcdImporter::ParsePass() {
  // The signal file is opened for update because the decode pass reads it back through the same
  // stream. The others are only written.
  struct Out {
    const char* suffix;
    const char* mode;
    std::FILE** file;
    const char* message;
  } outs[] = {{".parse.txt", "w", &files_->parse, "Cannot open output .txt file."},
              {".sig.dat", "w+b", &files_->sig, "Cannot open output .sig.dat file."},
              {".pkt.txt", "w", &files_->pktText, "Cannot open output .pkt.txt file."},
              {".pkt.dat", "wb", &files_->pkt, "Cannot open output .pkt.dat file."}};
  for (Out& o : outs) {
    *o.file = std::fopen(IntermediatePath(o.suffix).c_str(), o.mode);
    if (*o.file == nullptr) {
      platform::MessageBox(o.message);
      return false;
    }
  }
  // The text files of an import that deletes its intermediate files are
  // made (a folder that refuses them refuses the import alike) but nothing
  // is written to them: nobody reads them before they go.
  if (!params_.keepIntermediateFiles) {
    for (std::FILE** f : {&files_->parse, &files_->pktText}) {
      std::fclose(*f);
      *f = nullptr;
    }
  }
  std::fseek(files_->vcd, 0, SEEK_END);
  const long length = std::ftell(files_->vcd);
  std::fseek(files_->vcd, 0, SEEK_SET);
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  // Progress is counted in units of 1 kB. A length of -1 from a stream that cannot tell its size
  // is shown as 0.
  progress->Begin("Parsing VCD file...", true, static_cast<std::uint32_t>(std::max(0L, length) / 1024), nullptr);

  // Lines are cut from a buffer of 1 MB (a smaller file: one that holds
  // it whole; a file of unknown length: 64 kB); a line longer than the
  // buffer and than 64 kB is taken in pieces (no VCD token is that long).
  // A small file's buffer grows to 64 kB when a line fills it: the file grew
  // after its length was taken (its writer still running).
  constexpr std::size_t kShortestCut = 65536;
  std::vector<char> buffer(length < 0 ? kShortestCut
                                      : static_cast<std::size_t>(std::clamp(length + 1, 4096L, 1L << 20)));
  std::size_t held = 0;
  std::uint64_t sinceReport = 0;
  for (;;) {
    // There must be free room in the buffer at each read, since a request for zero bytes would
    // return 0 and look like the end of the file. The loop below guarantees it: a full buffer is
    // either consumed in part, grown or cut.
    const std::size_t got = std::fread(buffer.data() + held, 1, buffer.size() - held, files_->vcd);
    const bool atEnd = got == 0;
    held += got;
    std::size_t start = 0;
    while (start < held && !stopped_) {
      const char* base = buffer.data() + start;
      const char* nl = static_cast<const char*>(std::memchr(base, '\n', held - start));
      if (nl == nullptr) {
        const bool full = start == 0 && held == buffer.size();
        if (!atEnd && full && buffer.size() < kShortestCut) {
          // Growing can move the storage and leaves base dangling, so the inner loop is left and
          // the next read appends to the same unfinished line.
          buffer.resize(kShortestCut);
          break;
        }
        // An unfinished line waits for more data; at the end of the file it is parsed as it
        // stands, so the last line needs no newline.
        if (!atEnd && !full) break;
        nl = buffer.data() + held;
      }
      ++lineNumber_;
      ParseTokens(base, nl);
      // The step past the newline is capped at held, because a cut piece or a last line has no
      // newline to skip.
      start = std::min(held, static_cast<std::size_t>(nl - buffer.data()) + 1);
    }
    sinceReport += start;
    if (sinceReport >= 1024) {
      if (progress->Advance(static_cast<std::uint32_t>(sinceReport / 1024))) stopped_ = true;
      // The rest below 1 kB is carried over: 2500 bytes report 2 units and keep 452 for the next
      // round.
      sinceReport %= 1024;
    }
    // The unfinished tail moves to the front so that the next read can complete it.
    std::memmove(buffer.data(), buffer.data() + start, held - start);
    held -= start;
    if (atEnd || stopped_) break;
  }
  progress->End();
  // A change after the last time line has no end and is not written.
  std::fflush(files_->sig);
  // A stop by the user or by a broken header still returns true, so the changes recorded up to
  // then are decoded.
  return true;
}

// Splits a line at blanks and control characters. Section and vector state live in members, so a
// $var block or a vector value may continue on the next line.
void CVcdImporter::ParseTokens(const char* begin, const char* end) {
  const char* p = begin;
  while (p < end) {
    while (p < end && static_cast<unsigned char>(*p) <= ' ') ++p;
    const char* q = p;
    while (q < end && static_cast<unsigned char>(*q) > ' ') ++q;
    if (q == p) break;
    const std::string_view token(p, static_cast<std::size_t>(q - p));
    p = q;
    // The common lines first: times and scalar value changes.
    if (section_ == Section::kNone && !expectVectorId_) {
      const char c = token[0];
      if (c == '#') {
        double t = 0;
        // The whole token must be a number: "#12a" is logged and skipped, and the current time
        // stays as it was. Fractions are accepted.
        const auto [ptr, ec] = std::from_chars(token.data() + 1, token.data() + token.size(), t);
        if (ec != std::errc() || ptr != token.data() + token.size()) {
          Log("Ignored.  " + std::string(begin, end) + "     ", true);
          continue;
        }
        // Must come before the new time is stored: the changes gathered so far belong to the time
        // line above them. For "#100", "1!", "#200" the change is written with time 100 when
        // "#200" arrives.
        WritePendingLineState();
        currentTimePs_ = t * timescalePs_;
        sawTime_ = true;
        continue;
      }
      if (c == '0' || c == '1' || c == 'x' || c == 'X' || c == 'z' || c == 'Z') {
        const std::string_view id = token.substr(1);
        // D+ is bit value 2 and D- is 1, the same coding as in the state tables. Values x and z
        // take this path too but leave the line at its last known level.
        const int bit = id == dPlusId_ ? 2 : id == dMinusId_ ? 1 : 0;
        if (bit != 0 && (c == '0' || c == '1')) {
          const int state = c == '1' ? (lineState_ | bit) : (lineState_ & ~bit);
          lineState_ = state;
          changePending_ = true;
        }
        continue;
      }
      if (c == 'b' || c == 'B' || c == 'r' || c == 'R') {
        // The identifier of a vector follows as a separate token, so the value is held until
        // HandleToken sees it.
        vectorValue_.assign(token.substr(1));
        expectVectorId_ = true;
        continue;
      }
    }
    HandleToken(std::string(token));
    if (stopped_) return;
  }
}

// Handles what the fast path leaves over: vector identifiers, header blocks and unknown words.
// Tokens of a block are collected up to $end and evaluated only then.
void CVcdImporter::HandleToken(const std::string& token) {
  if (expectVectorId_) {
    // A one-bit vector of one of the two lines counts as its value; the
    // vectors of other signals are passed over.
    expectVectorId_ = false;
    const int bit = token == dPlusId_ ? 2 : token == dMinusId_ ? 1 : 0;
    if (bit != 0 && !vectorValue_.empty() && (vectorValue_.back() == '0' || vectorValue_.back() == '1')) {
      lineState_ = vectorValue_.back() == '1' ? (lineState_ | bit) : (lineState_ & ~bit);
      changePending_ = true;
    }
    return;
  }
  if (section_ != Section::kNone) {
    if (token != "$end") {
      // A new header keyword inside a skipped block means its $end never came. Going on would
      // swallow the rest of the dump as block text, so parsing stops.
      if (section_ == Section::kIgnored && (token == "$date" || token == "$version" || token == "$timescale")) {
        Log("Error. Stopped.  " + token + "\n", false);
        stopped_ = true;
        return;
      }
      sectionTokens_.push_back(token);
      return;
    }
    const std::vector<std::string> tokens = std::move(sectionTokens_);
    // A moved-from vector has no guaranteed contents; the clear makes it empty for the next block.
    sectionTokens_.clear();
    const Section section = section_;
    section_ = Section::kNone;
    if (section == Section::kTimescale) {
      // "1ns", "1 ns", "10 ps", ...: the number, then the unit.
      std::string all;
      // Joining the tokens makes "10 ps" and "10ps" the same. The digits then give 10 and the rest
      // "ps", so one dump unit is 10 ps; "1ns" gives 1000 ps.
      for (const std::string& t : tokens) all += t;
      std::size_t digits = 0;
      while (digits < all.size() && std::isdigit(static_cast<unsigned char>(all[digits]))) ++digits;
      const double number = digits ? std::atof(all.substr(0, digits).c_str()) : 0;
      const double unit = UnitPs(all.substr(digits));
      if (number > 0 && unit > 0) timescalePs_ = number * unit;
      else Log("Ignored. Unknown parameter.  $timescale " + all + "     ", false);
      Log(platform::StrFormat("   bits_per_unit = %f", timescalePs_ / bitPs_), false);
    } else if (section == Section::kVar && tokens.size() >= 4) {
      // type, size, identifier, reference [index]
      const std::string& id = tokens[2];
      // For "$var wire 1 ! DP $end" the identifier is "!" and the reference "DP". The first
      // declaration of a name wins, so the same name in a later scope does not replace it.
      const std::string& reference = tokens[3];
      if (reference == params_.dMinusName && dMinusId_.empty()) dMinusId_ = id;
      else if (reference == params_.dPlusName && dPlusId_.empty()) dPlusId_ = id;
    }
    return;
  }
  if (token.empty() || token[0] != '$') {
    Log("Ignored.  " + token + "     ", false);
    return;
  }
  if (token == "$date" || token == "$version" || token == "$comment") section_ = Section::kIgnored;
  else if (token == "$timescale") section_ = Section::kTimescale;
  else if (token == "$var") section_ = Section::kVar;
  else if (token == "$scope" || token == "$upscope" || token == "$enddefinitions") section_ = Section::kOther;
  else if (token == "$dumpvars" || token == "$dumpall" || token == "$dumpon" || token == "$dumpoff" || token == "$end") {
    // The value changes inside these blocks are read as any other.
  } else {
    Log("Ignored. Unknown parameter.  " + token + "     ", false);
    section_ = Section::kOther;
  }
}

// Writes one record for all line changes at one time, so D+ and D- switching together do not leave
// a false state between them.
void CVcdImporter::WritePendingLineState() {
  if (!changePending_) return;
  changePending_ = false;
  if (lineState_ == writtenState_) return;  // both lines back where they were
  if (params_.bitstreamText && files_->parse) {
    if (writtenState_ >= 0) std::fprintf(files_->parse, "%.2f\n", (currentTimePs_ - lastWrittenTimePs_) / bitPs_);
    std::fprintf(files_->parse, "l:%04ld  %d %d  %s  %.0f  ", lineNumber_, (lineState_ >> 1) & 1, lineState_ & 1,
                 StateName(lineState_, params_.speed), currentTimePs_);
  }
  // Nine bytes: the state, then the time as a double in the host's own format. DecodePass reads
  // the same layout.
  std::uint8_t record[9];
  record[0] = static_cast<std::uint8_t>(lineState_);
  std::memcpy(record + 1, &currentTimePs_, 8);
  std::fwrite(record, 1, sizeof record, files_->sig);
  ++sigRecords_;
  writtenState_ = lineState_;
  lastWrittenTimePs_ = currentTimePs_;
}

// ---- decoding ---------------------------------------------------------------------

bool CVcdImporter::IsJ(int state) const {
  if (params_.speed == 1) return state == 2;
  if (params_.speed == 2) return state == 1;
  return false;
}

bool CVcdImporter::DecodePass() {
  std::FILE* sig = files_->sig;
  // An update stream must be repositioned or flushed between writing and reading.
  std::fseek(sig, 0, SEEK_SET);
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Converting Bits to Bytes...", true, static_cast<std::uint32_t>(sigRecords_), nullptr);
  // Room for up to 65536 records at a time; the lower limit of 1 keeps the buffer usable when no
  // change was recorded.
  std::vector<std::uint8_t> buffer(9 * std::clamp<std::uint64_t>(sigRecords_, 1, 65536));
  // Glitches (shorter than a tenth of a bit time) are dropped: their time
  // goes to the next state, and a state that then equals the one before
  // extends it. The run in hand is decoded once the next one differs.
  bool haveRun = false;
  int runState = 0;
  double runTime = 0, runDuration = 0;
  bool haveCarry = false;
  double carryTime = 0;
  bool havePrev = false;
  int prevState = 0;
  double prevTime = 0;
  // Filters and merges states before they are decoded. Counted in bit times: J at 0 for 10, K at
  // 10 for 0.05, then J at 10.05 for 5. The K is carried, the second J becomes 5.05 long from 10,
  // and the run ends as one J of 15.05.
  auto take = [&](int state, double time, double duration, bool last) {
    if (!last && duration > 0 && duration < 0.1 * baseBitPs_) {
      // With several glitches in a row the first one's start is kept, so no time between them is
      // lost.
      if (!haveCarry) carryTime = time;
      haveCarry = true;
      return;
    }
    if (haveCarry) {
      duration += time - carryTime;
      time = carryTime;
      haveCarry = false;
    }
    if (haveRun && state == runState) {
      runDuration += duration;
      return;
    }
    if (haveRun) DecodeRecord(runState, runTime, runDuration);
    haveRun = true;
    runState = state;
    runTime = time;
    runDuration = duration;
  };
  bool cancelled = false;
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 9, buffer.size() / 9, sig);
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* r = buffer.data() + 9 * i;
      double time;
      std::memcpy(&time, r + 1, 8);
      // A state's length is known only when the next record arrives, so each record is handled one
      // step late.
      if (havePrev) take(prevState, prevTime, time - prevTime, false);
      havePrev = true;
      prevState = r[0] & 3;
      prevTime = time;
    }
    if (progress->Advance(static_cast<std::uint32_t>(n))) {
      cancelled = true;
      break;
    }
  }
  // After the last record an idle of 1000 ps is assumed.
  if (havePrev && !cancelled) take(prevState, prevTime, 1000.0, true);
  if (haveRun) DecodeRecord(runState, runTime, runDuration);
  // The condition still pending at the end is written too: it ended with the dump.
  WritePendingCondition();
  progress->End();
  return true;
}

// Clears what belongs to one packet. Unless the dump shows idle explicitly, J counts as idle from
// here on, so a caller about to decode the first bit must clear jIsIdle_ afterwards.
void CVcdImporter::ResetPacket() {
  rawBits_.clear();
  rawOverrun_ = false;
  syncEnded_ = false;
  syncBits_ = 0;
  eopBits_ = 0;
  if (!params_.explicitIdle) jIsIdle_ = true;
}

// The state machine of the decoder, driven by the pair of previous and current state. SE0 and idle
// times are only accumulated; they are written when something else begins, which keeps the records
// in time order.
void CVcdImporter::DecodeRecord(int current, double timePs, double durationPs) {
  const int previous = previous_;
  previous_ = current;
  // A negative previous state means nothing was seen yet and is treated like idle.
  const bool prevSe0 = previous == kSe0, prevIdle = previous == kIdle || previous < 0;
  const bool curSe0 = current == kSe0, curIdle = current == kIdle;
  if (prevSe0 && curSe0) {
    Warn("Same J/K value SE0 (%d) 2 times in a row?", current);
    se0Ps_ += durationPs;
    return;
  }
  if (prevIdle && curIdle) {
    if (previous >= 0)
      Warn("Same J/K value IDLE (%d) 2 times in a row?", current);
    if (idlePs_ == 0) idleStartPs_ = timePs;
    idlePs_ += durationPs;
    return;
  }
  if ((prevSe0 || prevIdle) && curIdle) {  // SE0 -> idle
    WritePendingCondition();
    idleStartPs_ = timePs;
    idlePs_ = durationPs;
    return;
  }
  if ((prevSe0 || prevIdle) && curSe0) {  // idle -> SE0
    WritePendingCondition();
    se0StartPs_ = timePs;
    se0Ps_ = durationPs;
    return;
  }
  if (prevSe0 || prevIdle) {  // SE0 or idle -> J or K
    if (jIsIdle_ && IsJ(current)) {
      // The bus idles in J after a packet or a reset.
      if (idlePs_ == 0) idleStartPs_ = timePs;
      idlePs_ += durationPs;
      return;
    }
    WritePendingCondition();
    ResetPacket();
    // Must follow ResetPacket, which may set it again; otherwise the J states inside the packet
    // would be taken for idle.
    jIsIdle_ = false;
    DecodeBits(current, timePs, durationPs);
    return;
  }
  // previous J or K
  if (curSe0) {
    if (jIsIdle_) {
      // The bus was idling in J, so that idle must be written before the SE0 that ends it.
      WritePendingCondition();
      jIsIdle_ = false;
    }
    // An SE0 of more than 0.9 and less than 5 bits is an end of packet and is stored with the
    // packet; 2 bits is the usual length. Any other length becomes a condition of its own, pending
    // until after the packet is written.
    const double bits = durationPs / bitPs_;
    if (bits > 0.9 && bits < 5) {
      eopBits_ = bits;
    } else {
      eopBits_ = 0;
      se0StartPs_ = timePs;
      se0Ps_ = durationPs;
    }
    EndPacket(false);
    return;
  }
  // A packet that ends in idle without SE0. The idle time is set up first but written later, so
  // its record follows the packet's.
  if (curIdle) {
    if (jIsIdle_) WritePendingCondition();
    idleStartPs_ = timePs;
    idlePs_ = durationPs;
    EndPacket(true);
    return;
  }
  if (jIsIdle_) {
    if (IsJ(current)) {  // J after J: the idle goes on (only after a glitch)
      if (idlePs_ == 0) idleStartPs_ = timePs;
      idlePs_ += durationPs;
      return;
    }
    WritePendingCondition();
    ResetPacket();
    jIsIdle_ = false;
  } else if (current == previous) {
    Warn("Same J/K value (%d) 2 times in a row?", current);
  }
  DecodeBits(current, timePs, durationPs);
}

// Undoes the NRZI coding: a change of state is a 0 and each further bit time without a change is a
// 1. A state held for 4 bits therefore gives 0, 1, 1, 1.
void CVcdImporter::DecodeBits(int state, double timePs, double durationPs) {
  double n = durationPs / bitPs_;
  // While low-speed timing is in use on a full-speed bus, a state this short must be full speed
  // again: one full-speed bit is an eighth, 0.125, of a low-speed bit.
  if (params_.speed == 1 && bitPs_ == kLowBitPs && n < 0.2) {
    bitPs_ = kFullBitPs;
    n = durationPs / bitPs_;
  }
  // A length of 2.95 counts as 3 bits and 2.05 as 2. A length of 2.4 also counts as 2, but gives a
  // warning.
  double whole = std::floor(n);
  const double fraction = n - whole;
  if (fraction > 0.9) whole += 1;
  else if (fraction >= 0.1 && (state == 1 || state == 2))
    Warn("Bad bit fraction: %f", fraction);
  // A state held longer than the raw store could take counts as that many
  // bits (a huge or broken time would not fit a long).
  if (!(whole > 0)) return;
  long count = static_cast<long>(std::min(whole, static_cast<double>(kMaxRawBits + 8)));
  // Bit stuffing puts a 0 after six 1 bits, so a state may last 7 bits at most: its opening 0 and
  // six 1 bits.
  if (count > 7) {
    // After a PRE packet, 8 full-speed bits within the SYNC are one low-speed bit. The timing
    // switches and the state counts as a single bit.
    if (afterPre_ && !syncEnded_ && count == 8 && params_.speed == 1) {
      bitPs_ = kLowBitPs;
      count = 1;
    } else {
      Warn("Bit stuff missing? bits till change = %d", static_cast<int>(count));
    }
  }
  if (count <= 0) return;
  // A long state cannot add more bits than the raw store holds.
  count = std::min<long>(count, kMaxRawBits + 8);
  PushBit(0, timePs);
  if (count < 2) return;
  PushBit(1, timePs + bitPs_);
  // The SYNC has ended now: the further 1 bits go to the raw store as far
  // as it has room.
  const std::size_t ones = static_cast<std::size_t>(count - 2);
  const std::size_t room = static_cast<std::size_t>(kMaxRawBits) - std::min(rawBits_.size(), std::size_t{kMaxRawBits});
  if (ones > room) rawOverrun_ = true;  // the rest of the packet is dropped
  rawBits_.insert(rawBits_.end(), std::min(ones, room), 1);
}

// Leading 0 bits are counted as SYNC and the first 1 ends it; neither is stored. That 1 also sets
// the packet's time. A full SYNC of KJKJKJKK counts seven 0 bits.
void CVcdImporter::PushBit(int bit, double timePs) {
  if (!syncEnded_) {
    if (bit == 0) {
      ++syncBits_;
      return;
    }
    if (syncBits_ < 3)
      Warn("Sync too short? bits till 1 seen = %d\nBits Till Change =%d\nBit=%d", syncBits_, syncBits_ + 1, bit);
    syncEnded_ = true;
    packetTimePs_ = timePs;
    return;
  }
  if (static_cast<int>(rawBits_.size()) >= kMaxRawBits) {
    rawOverrun_ = true;  // the rest of the packet is dropped
    return;
  }
  rawBits_.push_back(static_cast<std::uint8_t>(bit));
}

// Turns the raw bits into a packet record. The SYNC count and the EOP length must be set before
// the call, because the reset at the end clears them.
void CVcdImporter::EndPacket(bool withPreTest) {
  // Without data bits no record is written, and the PRE flag and bit timing stay in force for the
  // next packet.
  if (rawBits_.empty()) {
    ResetPacket();
    return;
  }
  // The bit and byte stores live as long as the importer: a dump holds
  // many packets.
  std::vector<std::uint8_t>& bits = unstuffedBits_;
  bits.clear();
  int ones = 0;
  for (std::size_t i = 0; i < rawBits_.size(); ++i) {
    const std::uint8_t b = rawBits_[i];
    // The bit after six 1 bits is dropped whatever its value: 1111110 followed by 1 leaves seven 1
    // bits. A 1 in that place only gives a warning.
    if (ones == 6) {
      ones = 0;
      if (b == 1)
        Warn("NumRawBits %d\nBit %d\nUnstuffing: Expected Stuff Bit 0, saw 1.", static_cast<int>(rawBits_.size()),
             static_cast<int>(i));
      continue;  // the stuffed bit
    }
    ones = b ? ones + 1 : 0;
    if (static_cast<int>(bits.size()) < kMaxUnstuffedBits) bits.push_back(b);
  }
  const std::size_t remainder = bits.size() % 8;
  if (remainder != 0)
    Warn("%d bits not divisible by 8.\n%d remained", static_cast<int>(bits.size()), static_cast<int>(remainder));
  VcdPacketRecord& record = packet_;
  record.kind = 255;
  // The stored count is one less than the 0 bits seen, so a SYNC with seven of them is stored as
  // 6.
  record.syncBits = static_cast<std::uint8_t>(std::max(0, syncBits_ - 1));
  // The EOP is stored as whole bits times 5, so 2.1 bits give 10.
  record.eop = static_cast<std::uint8_t>(std::min(255L, std::lround(eopBits_) * 5));
  record.timePs = packetTimePs_;
  std::vector<std::uint8_t>& bytes = packetBytes_;
  // USB sends the lowest bit first, so bits 1,0,0,1,0,1,1,0 make 0x69. Left-over bits that do not
  // fill a byte are not stored.
  bytes.assign(bits.size() / 8, 0);
  for (std::size_t i = 0; i < bytes.size() * 8; ++i)
    if (bits[i]) bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | (1u << (i % 8)));
  record.data.clear();
  // The record holds each byte mirrored, 0x96 for 0x69, while the text output and the PRE test use
  // the unmirrored bytes.
  for (std::uint8_t b : bytes) record.data.push_back(Reverse(b));
  std::string text;
  if (params_.packetText && files_->pktText) {
    text = platform::StrFormat("%6d Packet S:%d %4db   ", recordNumber_, syncBits_, static_cast<int>(bytes.size()));
    static const char kHex[] = "0123456789ABCDEF";
    for (std::uint8_t b : bytes) {
      const char digits[] = {kHex[b >> 4], kHex[b & 15], ' '};
      text.append(digits, sizeof digits);
    }
    text += platform::StrFormat(" EOP:%.2f\n", eopBits_);
  }
  WriteRecord(record, text);
  ++packetCounter_;
  // 0x3C is the PID byte of PRE, which announces low-speed traffic on a full-speed bus and has no
  // SE0 at its end. Hence the test is made only for packets that ended in idle.
  const bool pre = withPreTest && !bytes.empty() && bytes[0] == 0x3C && params_.speed == 1;
  ResetPacket();
  // Set after the reset so that the flag describes the packet just finished; it is what lets
  // DecodeBits switch to low speed in the next one.
  afterPre_ = pre;
  if (!pre) bitPs_ = baseBitPs_;
}

// Writes at most one record, SE0 before idle, and clears both times. With nothing pending it does
// nothing, so it may be called before any change of condition.
void CVcdImporter::WritePendingCondition() {
  VcdPacketRecord record;
  const char* word = nullptr;
  if (se0Ps_ > 0) {
    record.kind = 7;
    record.durationPs = se0Ps_;
    record.timePs = se0StartPs_;
    word = "SE0    ";
  } else if (idlePs_ > 0) {
    record.kind = 254;
    record.durationPs = idlePs_;
    record.timePs = idleStartPs_;
    word = "Idle   ";
  }
  se0Ps_ = idlePs_ = 0;
  if (word == nullptr) return;
  std::string text;
  if (params_.packetText && files_->pktText)
    text = platform::StrFormat("%6d %s: %.1lf Bits   (%.3lf uSec)\n", recordNumber_, word, record.durationPs / bitPs_,
                               record.durationPs / 1e6);
  WriteRecord(record, text);
}

// Lays out the record: marker, kind, SYNC count and EOP, then the number at 4, the data length at
// 8, the duration at 12 and the start time at 20, followed by the data. A length of 300 is stored
// as 0x2C, 0x01. ReadPacketRecord depends on the same offsets.
void CVcdImporter::WriteRecord(const VcdPacketRecord& record, const std::string& text) {
  std::uint8_t head[VcdPacketRecord::kHeaderSize] = {};
  head[0] = 0xCC;
  head[1] = record.kind;
  head[2] = record.syncBits;
  head[3] = record.eop;
  // Packets and conditions share one running number, raised only after the record is written.
  PutU32(head + 4, static_cast<std::uint32_t>(recordNumber_));
  const std::uint16_t count = static_cast<std::uint16_t>(record.data.size());
  head[8] = static_cast<std::uint8_t>(count);
  head[9] = static_cast<std::uint8_t>(count >> 8);
  std::memcpy(head + 12, &record.durationPs, 8);
  std::memcpy(head + 20, &record.timePs, 8);
  std::fwrite(head, 1, sizeof head, files_->pkt);
  if (!record.data.empty()) std::fwrite(record.data.data(), 1, record.data.size(), files_->pkt);
  if (!text.empty() && files_->pktText) std::fputs(text.c_str(), files_->pktText);
  ++recordNumber_;
}

// Returns false at the end of the file as well as for a wrong marker or cut-off data; the record
// may then be partly filled, so its contents count only on true.
bool CVcdImporter::ReadPacketRecord(std::FILE* file, VcdPacketRecord& record) {
  std::uint8_t head[VcdPacketRecord::kHeaderSize];
  if (std::fread(head, 1, sizeof head, file) != sizeof head || head[0] != 0xCC) return false;
  record.kind = head[1];
  record.syncBits = head[2];
  record.eop = head[3];
  record.number = static_cast<std::int32_t>(GetU32(head + 4));
  const std::size_t count = std::size_t{head[8]} | (std::size_t{head[9]} << 8);
  // Bytes 10 and 11 give a number of extra bytes after the data. They are read to keep the file
  // position right and then cut off; WriteRecord leaves this field zero.
  const std::size_t extra = std::size_t{head[10]} | (std::size_t{head[11]} << 8);
  std::memcpy(&record.durationPs, head + 12, 8);
  std::memcpy(&record.timePs, head + 20, 8);
  record.data.resize(count + extra);
  if (count + extra != 0 && std::fread(record.data.data(), 1, count + extra, file) != count + extra) return false;
  record.data.resize(count);
  return true;
}

void CVcdImporter::DeleteIntermediateFiles() {
  // The streams are closed before the files are removed, as some systems refuse to delete an open
  // file.
  files_->CloseOutputs();
  for (const char* suffix : {".parse.txt", ".sig.dat", ".pkt.txt", ".pkt.dat"})
    std::remove(IntermediatePath(suffix).c_str());
}

// ---- the import run -------------------------------------------------------------------

std::string ImportVcdFile(const std::string& vcdPath, const VcdImportParams& params, int* recordCount) {
  const std::string target = vcdPath + ".usb";
  // The count is cleared first, so every early return leaves it at 0. An empty result path means
  // that no trace was made.
  if (recordCount) *recordCount = 0;
  // A trace that an open document holds is never replaced under its reader.
  if (platform::IsPathOpen(target)) {
    platform::MessageBox("File " + target + " cannot be removed", platform::MB_OK);
    return {};
  }
  std::string result;
  {
    CVcdImporter importer(vcdPath, params);
    if (!importer.Run()) return {};
    const int records = importer.PacketRecordCount();
    if (records > 0) {
      // The converter lives only inside this block, so it is gone before the intermediate files
      // are deleted below.
      CUsbVCDtoTraceFile convert(vcdPath, records, params.speed);
      if (convert.Succeeded()) result = target;
      if (recordCount) *recordCount = convert.StoredCount();
    } else {
      if (!importer.FoundSignals())
        platform::MessageBox(
            "Did not find symbol definitions for DPlus and DMinus\nPlease check your .vcd file for the $var "
            "statements.");
      platform::MessageBox("No packets found in source file.\nImport abandoned.");
      // Nothing was written to the trace path: a file there is not ours.
    }
    if (!params.keepIntermediateFiles) importer.DeleteIntermediateFiles();
  }
  return result;
}
