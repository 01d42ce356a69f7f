/*
 * Turns a generator script into command words in nine memory segments. Compile reads the script in
 * line pieces, ScanLine cuts them into keys with a value or a list, and InterpretStatement and
 * InterpretList look the words up. ApplyKey then changes settings or fills record_, the statement
 * being built, which reaches FlushStatement only when the next one starts, so that later keys can
 * still add to it. Failures are shown in message boxes and set error_, which ends the pass and
 * stops a later Compile. RunCompileJob runs work on a thread of its own while the caller keeps
 * handling messages.
 */
#include "generator/CGenCompiler.h"

#include <cctype>
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <memory>
#include <fstream>
#include <sstream>
#include <thread>

#include "appservices/CTaskProgress.h"
#include "generator/GenVocabulary.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Messages.h"
#include "trace/UsbCrc.h"

namespace gen {

namespace {

// These are the PID bytes of the USB standard with their bits reversed, the first bit sent being
// the highest: OUT is 0xE1 in the standard and 0x87 here. The low four bits are the complement of
// the high four.
constexpr int kPidSplit = 0x1E, kPidPing = 0x2D, kPidPre = 0x3C, kPidAck = 0x4B, kPidNak = 0x5A, kPidNyet = 0x69,
              kPidStall = 0x78, kPidOut = 0x87, kPidIn = 0x96, kPidSof = 0xA5, kPidSetup = 0xB4, kPidData0 = 0xC3,
              kPidData1 = 0xD2, kPidData2 = 0xE1, kPidMdata = 0xF0;

// 0x0F, the sixteenth byte whose halves are complements, is left out and gives false, as does the
// -1 of a statement without a PID.
bool IsPacketPid(int pid) {
  switch (pid) {
    case kPidSplit: case kPidPing: case kPidPre: case kPidAck: case kPidNak: case kPidNyet: case kPidStall:
    case kPidOut: case kPidIn: case kPidSof: case kPidSetup: case kPidData0: case kPidData1: case kPidData2:
    case kPidMdata:
      return true;
    default:
      return false;
  }
}

// Name characters: ASCII letters and digits, "$", ":", "@", "[", "]", "_".
struct NameTable {
  bool name[256] = {};
  NameTable() {
    for (int c = 0; c < 256; ++c)
      name[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == ':' ||
                c == '@' || c == '[' || c == ']' || c == '_';
  }
};
const NameTable kNames;

// The cast keeps the index within 0 to 255: a byte from 0x80 up would be negative where char is
// signed.
inline bool IsNameChar(int c) { return kNames.name[static_cast<unsigned char>(c)]; }

// A script is a file: a folder, a pipe or a device is none that can be
// opened (a folder would read as a file of no end, a pipe would wait).
bool IsScriptFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Hexadecimal digits up to the first other character.
unsigned long HexValue(const char* p, const char* end) {
  // The x of a 0x prefix is no digit and ends the number, so list items are written as plain
  // digits: 2D gives 45.
  unsigned long v = 0;
  for (; p < end; ++p) {
    const char c = *p;
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else break;
    v = v * 16 + d;
  }
  return v;
}

std::string Format(const char* format, ...) {
  // Longer text is cut at 2,047 characters, with the ending zero still in place.
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// A number of the compile: 0x hexadecimal, else a C integer literal;
// text that does not start with a digit gives 0.
int ParseNumberText(const std::string& text, bool hex) {
  if (text.empty()) return 0;
  if (hex) return static_cast<int>(std::strtoul(text.c_str(), nullptr, 16));
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return static_cast<int>(std::strtoul(text.c_str() + 2, nullptr, 16));
  if (!std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
  // Base 0 reads a leading zero as octal, so 010 gives 8. A value above 2,147,483,647 can turn
  // negative in the cast: 3000000000 becomes -1294967296.
  return static_cast<int>(std::strtoul(text.c_str(), nullptr, 0));
}

}  // namespace

std::string GenPidName(int pid) {
  if (pid < 0) return "UNDEFINED!!";
  // Indexed by the low half of the PID byte, which is the complement of the type bits; names are
  // padded to five characters.
  static const char* const names[16] = {"MDATA", "DATA2", "DATA1", "DATA0", "SETUP", "SOF  ", "IN   ", "OUT  ",
                                         "STALL", "NYET ", "NAK  ", "ACK  ", "PREER", "PING ", "SPLIT", "RESVD"};
  // The halves of a proper PID are complements: in 0x87 the complement of 7 is 8, so index 7 gives
  // OUT, while 0x86 fails the test and is shown as a number.
  if (((pid >> 4) & 0xF) != ((~pid) & 0xF)) return Format("0x%4X ", pid);
  return names[pid & 0xF];
}

// A -1 means that no key has given the value yet, which keeps it apart from a real 0, and kind 11
// means that no statement is open. The data and hiEop arrays keep their old bytes; their lengths
// of -1 say that none count.
void CGenStatement::Reset() {
  kind = 11;
  blockCommand = 32;
  syncBits = pid = frameNumber = address = endpoint = crc = sc = hubAddress = port = s = e = et = condition = -1;
  lowSpeed = 0;
  duration = -1;
  nsFlag = 0;
  idleBits = idleSetting = -3;
  noStuffing = directionClass = raw = 0;
  hiEopCount = eopLength = dataLength = rawDataBits = -1;
}

// ---------------------------------------------------------------- construction

CGenCompiler::CGenCompiler(std::string fileName, bool cadenzor, int divider, bool checkOnly, bool emulation,
                           int addressOverride)
    : fileName_(std::move(fileName)),
      rawBits_(kBufferSize),
      stuffedBits_(kBufferSize),
      symbols_(kBufferSize),
      endpointConfig_(128 * 16 * 2, 0),
      cadenzor_(cadenzor),
      checkOnly_(checkOnly),
      addressOverride_(addressOverride),
      emulation_(emulation) {
  // No memory is taken here: each stream allocates with its first word and grows by 4,000,000
  // words at a time. An owner of -1 marks a segment that no endpoint has.
  for (int i = 0; i < 9; ++i) {
    segments_[i].Init(4000000);
    segments_[i].segment = i;
    segmentOwner_[i] = -1;
  }
  for (int& e : endpointMap_) e = -1;
  ResetEndpointConfig();
  record_.Reset();
  // A refused combination already sets error_ here, so a later Compile returns without reading the
  // script. With emulation the same divider is accepted.
  if (cadenzor && divider >= 2 && !emulation) {
    platform::MessageBox(
        "Cannot generate Host Traffic with slow clock\nin Cadenzor mode.\nEither change to Bitstream Mode,\nor turn off "
        "Slow Clock \nin the Misc page of \nthe RecordingOptions dialog.");
    error_ = true;
  } else {
    dividerInUse_ = divider >= 2;
    divider_ = dividerInUse_ ? divider : 1;
  }
  // Has to follow Init, which sets the factor back to 1. A divider of 4 writes each symbol, cell
  // or repeated word four times; file_speed=HIGH later puts the factor back to 1.
  for (CGenBitStream& s : segments_) s.repeatFactor = divider_;
}

CGenCompiler::~CGenCompiler() {
  // A pass that fails can leave its listings open, and they are closed here. Compile sets each
  // pointer to null after closing, so none is closed twice.
  for (std::FILE* f : {parseFile_, blockFile_, fpgaFile_, bitsFile_})
    if (f) std::fclose(f);
  for (CGenBitStream& s : segments_) s.Free();
}

std::string CGenCompiler::ErrorPrefix() const { return Format("Error in .utg file near line: %d\n\n", line_); }

// Does not leave the caller: the scanning loops look at error_ and stop, and a method that calls
// this has to return by itself.
void CGenCompiler::Fail(const std::string& message) {
  platform::MessageBox(message);
  error_ = true;
}

void CGenCompiler::FailPrefixed(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Fail(ErrorPrefix() + buffer);
}

bool CGenCompiler::Ask(const std::string& text) {
  return platform::MessageBox(text, platform::MB_YESNO) == platform::IDYES;
}

// Sets the speed and nrziLevel_ only; the file_speed= key also sets the default gaps and, for high
// speed, the repeat factor.
void CGenCompiler::SetSpeedForTest(int speed) {
  fileSpeed_ = speed;
  nrziLevel_ = speed == 2 ? 0 : 1;
}

// ---------------------------------------------------------------- the pass

void CGenCompiler::Compile(bool preScan) {
  if (error_) return;
  preScan_ = preScan;
  std::unique_ptr<std::istream> source;
  if (sourceText_) {
    source = std::make_unique<std::istringstream>(*sourceText_);
  } else if (IsScriptFile(fileName_)) {
    source = std::make_unique<std::ifstream>(fileName_, std::ios::binary);
  }
  if (!source || !*source) {
    Fail(kCannotOpenText);
    return;
  }
  std::istream& in = *source;
  // The size is found by moving to the end; a stream that cannot do so reports -1 and is refused
  // below together with an empty script.
  in.seekg(0, std::ios::end);
  const long long size = static_cast<long long>(in.tellg());
  in.seekg(0, std::ios::beg);
  if (size <= 0) {
    Fail(Format("Selected .utg file too small: %d bytes", static_cast<int>(size)));
    return;
  }
  // The size limits belong to the pre-scan: a script of 60,000,000 bytes is refused there and one
  // of 450,000 bytes asks the user. A full pass makes neither check.
  if (preScan) {
    if (size > 50000000) {
      Fail(Format("Selected .utg file too big to open!\nLimit is %d bytes.\nThe selected file is %d bytes.\n\nPlease "
                  "edit .utg file down to below\nthe maximum limit and try again!",
                  50000000, static_cast<int>(size)));
      return;
    }
    if (size > 400000 &&
        !Ask(Format("Selected .utg file is fairly large (%d bytes).\nIt could take a while to parse and "
                    "download.\n\nDo you want to continue?",
                    static_cast<int>(size)))) {
      error_ = true;
      return;
    }
  }
  // Scanning state and the open statement start anew. The speed, file type and configuration that
  // a pre-scan read stay in place for the full pass on the same object.
  packetCount_ = 0;
  stop_ = false;
  line_ = 0;  // raised before each line: the first line is line 1
  scanState_ = 0;
  pieceOpen_ = inComment_ = false;
  scanKey_.clear();
  scanValue_.clear();
  record_.Reset();
  pendingIdle_ = 0;
  multiplier_ = 1;
  if (!preScan) OpenListings();

  // The progress window: 200 steps over the bytes read, at most one a line.
  // Each step reaches the window (a reporter that gathers its units in
  // batches would show nothing and hear no Cancel before the end).
  CTaskProgress progress;
  progress.Begin("Parsing .utg file...", true, 200, nullptr);
  long long bytesRead = 0;
  int steps = 0;

  const int limits[2] = {kSegmentLimit0, kSegmentLimit};
  // Lines are cut from a buffer of up to 1 MB (no larger than the script).
  std::vector<char> buffer(static_cast<std::size_t>(std::min<long long>(1 << 20, size + 1)));
  std::string carry;
  bool eof = false, readFailed = false;
  std::size_t start = 0, filled = 0;
  // A pre-scan needs no more than the configuration and ends at end_config=, without looking at
  // the traffic after it.
  while (!stop_ && !error_ && !(preScan && configDone_)) {
    // AppendWord only drops words and sets a flag when memory runs out, so the flag is looked at
    // before each piece. The counts go into the message before Free gives the memory back.
    if (Current().outOfMemory) {
      CGenBitStream& s = Current();
      Fail(Format("%sRan out of virtual memory!\nStopped at %d bytes of Gen Mem\n%dallocations\n\nPlease edit .utg "
                  "file to make\nit smaller and try again!",
                  ErrorPrefix().c_str(), s.Count() * 4, s.allocations));
      s.Free();
      break;
    }
    // Next line from the buffer.
    const char* lineStart = nullptr;
    std::size_t lineLength = 0;
    // Taken before the next piece changes pieceOpen_: true when that piece goes on with a line
    // already counted.
    const bool continuation = pieceOpen_;
    for (;;) {
      const char* begin = buffer.data() + start;
      // Lines are read in pieces of at most 4,095 characters.
      const std::size_t window = std::min<std::size_t>(filled - start, kMaxLinePiece);
      const void* nl = std::memchr(begin, '\n', window);
      // A full window without a newline is a piece of a longer line: with pieces of 4,095, a line
      // of 10,000 bytes comes as 4,095, 4,095 and 1,810.
      if (nl != nullptr || window == kMaxLinePiece) {
        lineStart = begin;
        lineLength = nl != nullptr ? static_cast<const char*>(nl) - begin + 1 : window;
        pieceOpen_ = nl == nullptr;
        start += lineLength;
        break;
      }
      if (eof) {
        // A last line without a newline is still handed on; with nothing left, lineStart stays
        // null and ends the reading.
        if (filled > start) {
          lineStart = begin;
          lineLength = filled - start;
          start = filled;
        }
        break;
      }
      // Move the rest to the front and read more.
      std::memmove(buffer.data(), begin, filled - start);
      filled -= start;
      start = 0;
      if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
      in.read(buffer.data() + filled, static_cast<std::streamsize>(buffer.size() - filled));
      filled += static_cast<std::size_t>(in.gcount());
      if (in.bad()) {
        // A read that fails is no end of the file: the line it was reading
        // cannot be had.
        readFailed = true;
        break;
      }
      // A short read is not yet taken as the end. The read after it brings nothing, and only that
      // sets eof.
      if (in.gcount() == 0) eof = true;
    }
    if (readFailed) {
      // The line that failed has not been counted yet, unless this was a later piece of it;
      // counting it here makes the message name it.
      if (!continuation) ++line_;
      FailPrefixed("Line too long!\nLines limited to 250 characters.\nPlease edit .utg file and try again!");
      break;
    }
    if (lineStart == nullptr) break;
    // The scanner's state carries over into the next piece of a long line
    // (a long data list stays one statement); the line is counted once,
    // and a comment runs on to the line's end.
    if (!continuation) {
      ++line_;
      inComment_ = false;
    }
    const int limit = limits[currentSegment_ == 0 ? 0 : 1];
    // Checked once per piece, so a single line may go past the limit before it is noticed. Count
    // is in words, hence the factor 4 for the bytes in the messages.
    if (Current().Count() > limit) {
      if (mode_ == 1) {
        // Owners are numbered as in ChooseDeviceSegment, the endpoint plus 16 for IN: 18 is shown
        // as IN endpoint 2.
        const int owner = segmentOwner_[currentSegment_];
        Fail(Format("%sToo much traffic on %s endpoint %d to fit in Generator Memory!\n(%d bytes so far)\nMax "
                    "Allowed: %d\n\nPlease edit .utg file to\nreduce the size and try again!",
                    ErrorPrefix().c_str(), owner >= 16 ? "IN" : "OUT", owner & 15, Current().Count() * 4, limit * 4));
      } else {
        Fail(Format("%sToo much traffic to fit in Generator Memory!\n(%d bytes so far)\nMax Allowed: %d\n\nPlease edit "
                    ".utg file to\nreduce the size and try again!",
                    ErrorPrefix().c_str(), Current().Count() * 4, limit * 4));
      }
      break;
    }
    bytesRead += static_cast<long long>(lineLength);
    // For a script of 1,000 bytes a step is due every 5 bytes, but a line of 40 bytes still moves
    // the bar by one, so it can lag behind the reading.
    if (steps < bytesRead * 200 / size) {
      ++steps;
      if (progress.Advance(1) != 0) {
        Fail("Download Cancelled by User.");
        break;
      }
    }
    if (!(continuation && inComment_)) ScanLine(lineStart, lineLength);
  }
  progress.End();

  // A pre-scan stops here: the statement still open is not flushed and nothing is dumped.
  if (preScan || error_) return;
  // A skip= without its skip_end= runs to the end of the script; the statement that was open
  // before it is still written.
  if (skipping_) record_ = saved_;
  // No further key will start a statement, so the last one has to be flushed here.
  FlushStatement();
  // Idle time still pending has no later statement to go with, so an extra one of kind 3 carries
  // it out, as in WrapPoint.
  if (!error_ && pendingIdle_ > 0) {
    record_.Reset();
    record_.kind = 3;
    record_.condition = 2;
    record_.idleSetting = 0;
    FlushStatement();
  }
  if (error_) return;
  TerminateSegments();
  AssignAddresses();
  if (parseFile_) {
    std::fclose(parseFile_);
    parseFile_ = nullptr;
  }
  if (!error_) {
    DumpBlockStream();
    DumpFpgaStream();
  }
  for (std::FILE** f : {&blockFile_, &fpgaFile_, &bitsFile_}) {
    if (*f) std::fclose(*f);
    *f = nullptr;
  }
}

// ---------------------------------------------------------------- scanner

namespace {
enum ScanState { kBetween, kInKey, kAfterKey, kBeforeValue, kInValue, kInList };
}

void CGenCompiler::ScanLine(const char* text, std::size_t length) {
  // The scanner state carries over from line to line.
  int& state = scanState_;
  std::string& key = scanKey_;
  std::string& value = scanValue_;
  for (std::size_t i = 0; i < length && !error_ && !stop_; ++i) {
    const char c = text[i];
    // Carriage returns vanish in every state, so CR LF line ends read like LF alone.
    if (c == '\r') continue;
    switch (state) {
      case kBetween:
        if (c == ';' || c == '#') return void(inComment_ = true);
        if (IsNameChar(c)) {
          key.assign(1, c);
          state = kInKey;
        }
        break;
      case kInKey:
        if (IsNameChar(c)) {
          key += c;
        } else if (c == '=' || c == '(' || c == '"') {
          state = kBeforeValue;
        } else if (c == ';' || c == '#') {
          state = kBetween;
          inComment_ = true;
          return;
        } else {
          state = kAfterKey;
        }
        break;
      case kAfterKey:
        if (c == '=') {
          state = kBeforeValue;
        } else if (c == '(' || c == '"') {
          value.clear();
          state = kInList;
        } else if (c == ';' || c == '#') {
          state = kBetween;
          inComment_ = true;
          return;
        } else if (IsNameChar(c)) {
          // A second name with no equals sign before it replaces the first, so in "note pid=IN"
          // the word note is dropped without an error.
          key.assign(1, c);
          state = kInKey;
        }
        break;
      case kBeforeValue:
        // A newline does not leave this state, so the value may stand on the next line; a comment
        // that comes first drops the key.
        if (c == ';' || c == '#') {
          state = kBetween;
          inComment_ = true;
          return;
        }
        if (c == '(' || c == '"') {
          value.clear();
          state = kInList;
        } else if (IsNameChar(c)) {
          value.assign(1, c);
          state = kInValue;
        }
        break;
      case kInValue:
        if (IsNameChar(c)) {
          value += c;
        } else {
          state = kBetween;
          InterpretStatement(key, value);
          // The character that ended the value is used up here, so a comment sign directly after
          // it must be noticed now.
          if (c == ';' || c == '#') return void(inComment_ = true);
        }
        break;
      case kInList:
        // Either sign closes the list, whichever opened it. Newlines before it are taken in as
        // separators, so a list can run over several lines.
        if (c == ')' || c == '"') {
          state = kBetween;
          InterpretList(key, value);
        } else if (c == ';' || c == '#') {
          Fail(ErrorPrefix() + "Comments not allowed within brackets (parentheses).\n\nPlease edit .utg file to fix this.");
        } else {
          value += c;
        }
        break;
    }
  }
  // The end of the file ends a key or value like a newline.
  if (length > 0 && text[length - 1] != '\n' && !error_ && !stop_) {
    if (state == kInValue) {
      state = kBetween;
      InterpretStatement(key, value);
    } else if (state == kInKey) {
      state = kAfterKey;
    }
  }
}

// ---------------------------------------------------------------- statements

void CGenCompiler::InterpretStatement(std::string keyText, std::string valueText) {
  keyText = Lower(std::move(keyText));
  valueText = Lower(std::move(valueText));
  const std::optional<int> keyId = LookupKeywordId(keyText);
  // Comes before the unknown-key check, so unknown keys and values between skip= and skip_end=
  // raise no error.
  if (skipping_ && !(keyId && *keyId == kTokSkipEnd)) return;
  if (!keyId) {
    Fail(ErrorPrefix() + "Bad key string.\n\nPlease edit .utg file to fix this.");
    return;
  }
  int number = 0;
  bool valueWord = false;
  // Values that start with a letter or underscore are words and must be known; the rest go to
  // ParseNumberText, where 0x1F gives 31.
  if (!valueText.empty() && (std::isalpha(static_cast<unsigned char>(valueText[0])) || valueText[0] == '_')) {
    valueWord = true;
    const std::optional<int> word = LookupValueWordId(valueText);
    const bool special = valueText.rfind("bytes_in_", 0) == 0 || valueText.rfind("ls_bytes_in_", 0) == 0;
    if (!word && !special) {
      Fail(Format("%sBad value string after \n\n    %s=\n\nPlease edit .utg file to fix this.", ErrorPrefix().c_str(),
                  keyText.c_str()));
      return;
    }
    // The number depends on the key as well as on the word. A known word that has none for this
    // key leaves 0, unless it names an idle time.
    std::optional<int> mapped = word ? MapValue(*keyId, *word) : std::nullopt;
    if (mapped) {
      number = *mapped;
    } else if (special) {
      // An idle time as the row reads it: one the row refuses is no value.
      const std::optional<std::int32_t> bits = GenIdleBits(valueText);
      if (!bits) {
        Fail(Format("%sBad value string after \n\n    %s=\n\nPlease edit .utg file to fix this.", ErrorPrefix().c_str(),
                    keyText.c_str()));
        return;
      }
      number = *bits;
    }
  } else {
    number = ParseNumberText(valueText, false);
  }
  if (stop_ || error_) return;
  // CheckKeyForSpeed shows the message itself, so only the flag is set here, after the statement
  // before this key has been flushed.
  if (!CheckKeyForSpeed(*keyId, keyText)) {
    FlushStatement();
    error_ = true;
    return;
  }
  // previousKey_ holds the last key with a value that got this far, so any such key but resume=
  // directly after wait_resume= is refused.
  if (previousKey_ == kTokWaitResume && *keyId != kTokResume) {
    Fail("wait_resume=HERE must be followed immediately by a resume=<>");
    return;
  }
  previousKey_ = *keyId;
  ApplyKey(*keyId, keyText, number, valueWord);
}

void CGenCompiler::InterpretList(std::string keyText, const std::string& text) {
  keyText = Lower(std::move(keyText));
  const std::optional<int> keyId = LookupKeywordId(keyText);
  if (skipping_ && !(keyId && *keyId == kTokSkipEnd)) return;
  if (!keyId) {
    Fail(ErrorPrefix() + "Bad key string.\n\nPlease edit .utg file to fix this!");
    return;
  }
  // A marker's text is free and must not be read as hexadecimal items.
  if (*keyId == kTokMarker) return;
  // Items are read into a list of their own; the record takes them only
  // when the count fits its buffer.
  std::vector<std::uint8_t> items;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ';' || c == '#') break;
    if (!IsNameChar(c)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && IsNameChar(text[j])) ++j;
    // Each item keeps its low byte only: 1FF is stored as FF.
    items.push_back(static_cast<std::uint8_t>(HexValue(text.data() + i, text.data() + j)));
    i = j;
  }
  const int count = static_cast<int>(items.size());
  // This wide limit holds for any key with a list; the data and EOP cases below have lower ones
  // that fit their buffers.
  if (count > 4000) {
    Fail(Format("%sToo many values in array.\n\nBytes found: %d\nMax allowed is %d\n", ErrorPrefix().c_str(), count,
                1049));
    return;
  }
  if (stop_ || error_) return;
  switch (*keyId) {
    case kTokRawData:
      if (record_.pid < 0) {
        FlushStatement();
        Fail(ErrorPrefix() + "'raw_data=' needs a 'pid='\nstatement to precede it.");
        return;
      }
      // Raw data marks the packet and then falls through, so that its bytes are stored like
      // ordinary data under the same length limit.
      record_.raw = 1;
      record_.idleSetting = -2;
      [[fallthrough]];
    case kTokData:
      if (count >= 1050) {
        Fail(Format("%sToo many values in array.\n\nBytes found: %d\nMax allowed is %d\n", ErrorPrefix().c_str(), count,
                    1049));
        return;
      }
      // An empty list gives length 0, which differs from the -1 of a packet without a data key.
      record_.dataLength = count;
      // "data=()" has no values (and no array to copy from).
      if (!items.empty()) std::memcpy(record_.data, items.data(), items.size());
      break;
    case kTokHiEop:
      if (count > 14) {
        Fail(Format("%sToo many values in array.\n\nBytes found: %d\nMax allowed is %d\n", ErrorPrefix().c_str(), count,
                    14));
        return;
      }
      record_.hiEopCount = count;
      if (!items.empty()) std::memcpy(record_.hiEop, items.data(), items.size());
      break;
    default:
      break;
  }
}

bool CGenCompiler::CheckKeyForSpeed(int key, const std::string& keyName) {
  // These keys pass without a known speed; any other key is refused until file_speed= has been
  // read.
  switch (key) {
    case kTokFileSpeed: case kTokFileType: case kTokFileVersion: case kTokVornTrace: case kTokInterpacket:
    case kTokTurnaround: case kTokDeviceCadenzor: case kTokSdProd: case kTokSdVend: case kTokSdBmReqType:
    case kTokSdInterface: case kTokSdHostId: case kTokSdClassCode: case kTokSdSubclass: case kTokSdProtocol:
    case kTokFileMode: case kTokSetSeg:
      return true;
    default:
      break;
  }
  if (fileSpeed_ < 0) {
    platform::MessageBox(ErrorPrefix() +
                         "Cannot continue downloading.utg file because\n.utg File Speed is unknown.\nPlease add the "
                         "speed selection line \n\n     FileSpeed=<HIGH,LOW,FULL>\n\nto the beginning of the file and "
                         "try again!");
    return false;
  }
  const bool hsOnly = key == kTokEt || key == kTokS || key == kTokSc || key == kTokE || key == kTokHubAddr ||
                      key == kTokPort || key == kTokHiEop || key == kTokChirp;
  // The EOP length key is the mirror case: it is refused at high speed, while the keys in hsOnly
  // are refused at the other two.
  if ((fileSpeed_ != 0 && hsOnly) || (fileSpeed_ == 0 && key == kTokEop)) {
    platform::MessageBox(Format("%sCannot continue downloading.utg file because\n\n     \"%s=\"\n\nis not an "
                                "appropriate Key Code for a\nfile of this speed.\nPlease edit the .utg file and try "
                                "again!",
                                ErrorPrefix().c_str(), keyName.c_str()));
    return false;
  }
  return true;
}

// Starting a statement is what ends the one before it, which is flushed with all that later keys
// added. A change to that older statement therefore has to be made before this call.
void CGenCompiler::StartRecord(int kind) {
  FlushStatement();
  record_.Reset();
  record_.kind = kind;
}

// Returns false for a value out of range, a key unfit for the speed or a field that needs a known
// PID. The field keeps its old value then, and ApplyKey shows the message.
bool CGenCompiler::SetParameter(int key, int value) {
  const bool packetPid = IsPacketPid(record_.pid);
  switch (key) {
    case kTokEt: case kTokS: case kTokAddr: case kTokEndp: case kTokCrc: case kTokSc: case kTokE: case kTokHubAddr:
    case kTokPort:
      if (!packetPid) return false;
      break;
    default:
      break;
  }
  const bool high = fileSpeed_ == 0;
  auto in = [value](int lo, int hi) { return value >= lo && value <= hi; };
  switch (key) {
    case kTokEt: if (!high || !in(0, 3)) return false; record_.et = value; return true;
    case kTokS: if (!high || !in(0, 1)) return false; record_.s = value; return true;
    case kTokSc: if (!high || !in(0, 1)) return false; record_.sc = value; return true;
    case kTokE: if (!high || !in(0, 1)) return false; record_.e = value; return true;
    case kTokHubAddr: if (!high || !in(0, 127)) return false; record_.hubAddress = value; return true;
    case kTokPort: if (!high || !in(0, 127)) return false; record_.port = value; return true;
    // The key says whether stuffing is on and the field whether it is off, so 1 is stored as 0.
    case kTokBitStuff: if (!in(0, 1)) return false; record_.noStuffing = value ? 0 : 1; return true;
    case kTokAddr: if (!in(0, 127)) return false; record_.address = value; return true;
    case kTokEndp: if (!in(0, 15)) return false; record_.endpoint = value; return true;
    case kTokCrc: if (!in(0, 65535)) return false; record_.crc = value; return true;
    case kTokEop: if (high || !in(1, 7)) return false; record_.eopLength = value; return true;
    case kTokSync: if (!in(2, 49)) return false; record_.syncBits = value; return true;
    case kTokSpeed:
      // Only a low-speed packet in a full-speed script changes anything; other speeds are accepted
      // and ignored.
      if (value == 2 && fileSpeed_ == 1) record_.lowSpeed = 1;
      return true;
    default:
      return false;
  }
}

// A negative frame asks for the next number, which wraps from 2047 to 0. At high speed eight
// microframes share a number: after frame 2047, microframe 7, comes frame 0, microframe 0.
int CGenCompiler::NextFrameNumber(int frame) {
  if (frame < 0) {
    if (fileSpeed_ == 0) {
      if (++microframe_ > 7) {
        microframe_ = 0;
        frameNumber_ = frameNumber_ >= 2047 ? 0 : frameNumber_ + 1;
      }
    } else {
      frameNumber_ = frameNumber_ >= 2047 ? 0 : frameNumber_ + 1;
    }
  } else {
    if (frame > 2047) frame = 2047;
    if (fileSpeed_ == 0) {
      // At high speed, frame=5 after frame 5 counts as its next microframe and frame=6 starts at
      // microframe 0; a jump to another number leaves the microframe as it was.
      if (frame == frameNumber_) ++microframe_;
      else if (frame == (frameNumber_ >= 2047 ? 0 : frameNumber_ + 1)) microframe_ = 0;
    }
    frameNumber_ = frame;
  }
  return frameNumber_;
}

void CGenCompiler::ChooseDeviceSegment() {
  if (record_.endpoint < 0) return;
  // Each direction of an endpoint has an index of its own: 2 for OUT endpoint 2 and 18 for IN
  // endpoint 2. The direction comes from the last token emitted, not from the statement being
  // built.
  const int index = record_.endpoint + (lastEmittedTokenPid_ == kPidIn ? 16 : 0);
  if (endpointMap_[index] >= 1) {
    currentSegment_ = endpointMap_[index];
    return;
  }
  auto warn = [this](const std::string& text) {
    if (!warnedDevice_) platform::MessageBox(text, platform::MB_ICONWARNING);
    warnedDevice_ = true;
    error_ = true;
  };
  if (deviceAddress_ < 0) {
    warn("Address not declared in config statements..");
    return;
  }
  // Address 0 is let through beside the declared one, since a USB device answers there until the
  // host gives it an address.
  if (currentAddress_ != 0 && currentAddress_ != deviceAddress_) {
    warn(Format("Only 1 address allowed for device emulation. Found addresses %d and %d", deviceAddress_,
                currentAddress_));
    return;
  }
  // The first segment without an owner is taken and stays with this index, so the next packet
  // finds it in endpointMap_. Segment 0 is never given out here.
  for (int s = 1; s <= 8; ++s) {
    if (segmentOwner_[s] < 0) {
      segmentOwner_[s] = index;
      endpointMap_[index] = s;
      currentSegment_ = s;
      return;
    }
  }
  warn("Too Many Endpoint/Direction combinations found.\nOnly 8 supported.");
}

// Keys that are dealt with return from inside the switch. The rest fall out of it and are tried as
// part of an open configuration block, then as a field of the open packet statement; one that fits
// neither is an error, apart from a speed= after certain resets.
void CGenCompiler::ApplyKey(int key, const std::string& keyName, int v, bool valueWord) {
  const bool device = mode_ == 1;
  const bool high = fileSpeed_ == 0, low = fileSpeed_ == 2;
  switch (key) {
    case kTokPid:
      // Acts on the expected packet that is still open, and so has to come before StartRecord
      // flushes it.
      if (cadenzor_ && v == kPidAck && record_.kind == 2) record_.idleSetting = 0;
      StartRecord(1);
      record_.pid = v;
      record_.directionClass = (fileType_ == 3 && fileVersion_ >= 2) ? 3 : 1;
      record_.idleSetting = v == kPidPre ? 3 : -2;
      devicePidFlag_ = 0;
      return;
    case kTokExpectedPid:
      // Kind 2 is used only in Cadenzor mode with deviceCadenzor_ off; every other setting gives
      // 12.
      StartRecord(cadenzor_ && !deviceCadenzor_ ? 2 : 12);
      record_.pid = v;
      record_.directionClass = 2;
      record_.idleSetting = -2;
      devicePidFlag_ = 0;
      return;
    case kTokDevicePid:
      StartRecord(!cadenzor_ || deviceCadenzor_ || device ? 1 : 12);
      record_.pid = v;
      record_.directionClass = 2;
      record_.idleSetting = device ? 0 : -2;
      devicePidFlag_ = 1;
      return;
    case kTokHostExpPid:
      StartRecord(device ? 2 : 12);
      record_.pid = v;
      record_.directionClass = 3;
      record_.idleSetting = (v == kPidIn || v == kPidPing) ? -2 : 0;
      devicePidFlag_ = 0;
      return;
    case kTokIdle:
      // Kind 11 means that there is no statement to take the idle time. While packetCount_ is 0
      // the key then has no effect; afterwards it is an error.
      if (record_.kind == 11) {
        if (packetCount_ > 0)
          Fail(ErrorPrefix() +
               "'idle=' command must be associated with a\npacket or bus condition.\nSome other command must have "
               "been\ninserted before 'idle=' which caused this.\nFor example, 'wrap='\n\nPlease edit .utg file to "
               "correct it.");
        return;
      }
      if (v == 0 && record_.pid >= 0) {
        Fail(ErrorPrefix() +
             "'idle='   Value must be 1 or larger for normal USB packet.\nPlease edit .utg file to correct it.");
        return;
      }
      record_.idleSetting = (v == -1 && device) ? -2 : v;
      return;
    case kTokFrame: {
      if (device) return;
      // Asks about the packet before this frame, so record_ must not have been flushed yet, and
      // the message names the line before. Idle settings of 0, -1 and -3 raise no question.
      if (checkOnly_ && (record_.kind == 1 || record_.kind == 2) && record_.idleSetting != 0 &&
          record_.idleSetting != -1 && record_.idleSetting != -3) {
        const std::string prefix = Format("Error in .utg file near line: %d\n\n", line_ - 1);
        if (!Ask(prefix + "Warning: You might need an \"idle=TO_EOF\" before the \"frame= \" line\nto prevent a "
                          "framing error.\n\n    Ignore this error?")) {
          error_ = true;
          return;
        }
      }
      StartRecord(4);
      record_.pid = kPidSof;
      record_.idleSetting = -2;
      // As the messages show, -2 is AUTO and -3 is KEEP_ALIVE. In Cadenzor mode both store -1 and
      // leave the frame counter alone.
      if (v == -2) {
        if (low) {
          FailPrefixed("Downloading stopped.\nframe=AUTO invalid when file_speed=LOW.\nTry frame=KEEP_ALIVE.\nPlease "
                       "edit .utg file to fix statement or modify/add the\n\"file_speed=\" statement at the beginning "
                       "of the file ");
          return;
        }
        record_.frameNumber = cadenzor_ ? -1 : NextFrameNumber(-1);
      } else if (v == -3) {
        if (!low) {
          FailPrefixed("Downloading stopped.\nFrame=KEEP_ALIVE invalid when file_speed=FULL or "
                       "file_speed=HIGH.\nPlease edit .utg file to fix statement or modify/add the\n\"file_speed=\" "
                       "statement at the beginning of the file.");
          return;
        }
        record_.frameNumber = cadenzor_ ? -1 : NextFrameNumber(-1);
      } else {
        if (low) {
          FailPrefixed("Downloading stopped.\nFrame=%d invalid when file_speed=LOW.\nPlease edit .utg file to fix "
                       "statement or modify/add the\n\"file_speed=\" statement at the beginning of the file.",
                       v);
          return;
        }
        if (cadenzor_) {
          FailPrefixed("Downloading stopped.\nFrame=%d invalid when using Cadenzor mode.\nTry again in Bitstream mode.",
                       v);
          return;
        }
        record_.frameNumber = NextFrameNumber(v);
      }
      return;
    }
    case kTokEmptyFrames:
      if (checkOnly_ && (record_.kind == 1 || record_.kind == 2) && record_.idleSetting != 0 &&
          record_.idleSetting != -1 && record_.idleSetting != -3) {
        const std::string prefix = Format("Error in .utg file near line: %d\n\n", line_ - 1);
        if (!Ask(prefix + "Warning: You might need an \"idle=TO_EOF\" before before the \"empty_frames= \" line\nto "
                          "prevent a framing error.\n\n    Ignore this error?")) {
          error_ = true;
          return;
        }
      }
      if (device) return;
      // Each turn flushes the statement before it: empty_frames=3 writes two frames here and
      // leaves the third open for the next key. With 0 the open statement stays as it is.
      for (int i = 0; i < v && !error_; ++i) {
        StartRecord(4);
        record_.pid = kPidSof;
        record_.idleSetting = -1;
        record_.frameNumber = cadenzor_ ? -1 : NextFrameNumber(-1);
      }
      return;
    case kTokFileSpeed:
      // High speed needs file type 3 and version 2 or above, so both of those keys have to stand
      // before file_speed=.
      if (v == 0 && !(fileType_ == 3 && fileVersion_ >= 2)) {
        FailPrefixed("Downloading stopped.\n\"file_speed=HIGH\" statement not supported in pre-USBVantix/Quorbel "
                     "type\n.utg files.\nPlease edit .utg file conform to current syntax.\nSee Help for further "
                     "description.");
        return;
      }
      fileSpeed_ = v;
      nrziLevel_ = v == 2 ? 0 : 1;
      // High speed runs undivided, so a divider from the constructor is undone in all segments.
      // The gaps set here are defaults that interpacket= and turnaround= can replace later.
      if (v == 0) {
        interpacket_ = 140;
        turnaround_ = 224;
        dividerInUse_ = false;
        divider_ = 1;
        for (CGenBitStream& s : segments_) {
          s.repeatFactor = 1;
          s.fillWithOnes = 1;
        }
      } else {
        interpacket_ = 4;
        turnaround_ = 14;
      }
      return;
    case kTokGlobalSpeed: case kTokFileSpeedPrimary: case kTokGlobalSpeedPrimary:
      if (v != fileSpeed_) {
        FlushStatement();
        FailPrefixed("Downloading stopped due\nto conflicting File Speeds.\n\n    file_speed=\n\nis the required key "
                     "statement.\nPlease edit .utg file to delete %s statement.",
                     key == kTokGlobalSpeed ? "global_speed=" : key == kTokFileSpeedPrimary ? "file_speed_primary="
                                                                                          : "global_speed_primary=");
      }
      return;
    case kTokChan: case kTokChannel: case kTokFileSpeedSecondary: case kTokGlobalSpeedSecondary:
    case kTokTimestampPrimary: case kTokTimestampSecondary: case kTokTermination:
      return;
    case kTokReset:
      if (device) return;
      StartRecord(3);
      record_.condition = 7;
      // The value 1334 is stored as duration -2, which also lets a speed= key after it pass at the
      // end of this method.
      if (v == 1334) {
        record_.duration = -2;
        record_.idleSetting = 1;
      } else {
        record_.duration = v;
        record_.idleSetting = 0;
      }
      return;
    case kTokSe0:
      if (device) return;
      StartRecord(3);
      record_.condition = 7;
      record_.nsFlag = 1;
      record_.duration = v;
      record_.idleSetting = 0;
      if (v > 2499)
        FailPrefixed("se0=<> value too large.\nMust be below 2500. \nIf you want larger, use the \"reset=<>\" "
                     "statement.\nPlease edit .utg file to fix statement or change to the\n\"reset=\" statement.");
      return;
    case kTokSuspend:
      if (device) return;
      // Starts as kind 11, no statement, and becomes kind 3 only after both range checks. A number
      // too big for an int can arrive negative, as 3000000000 does, and is caught by the first.
      StartRecord(11);
      record_.idleSetting = 0;
      if (v < 0 || v == 2147483647) {
        FailPrefixed("suspend=<> value out of range.\nMust be at least 3000 and less than 2,147,483,647 to\ncreate a "
                     "Suspend condition (max 134 seconds).\nPlease edit .utg file to fix statement.");
        return;
      }
      if (v < 3000) {
        FailPrefixed("suspend=<> value too low.\nMust be at least 3000 to\ncreate a Suspend condition.\nPlease edit "
                     ".utg file to fix statement.");
        return;
      }
      record_.kind = 3;
      record_.condition = 4;
      record_.duration = v;
      return;
    case kTokResume:
      StartRecord(3);
      record_.condition = 5;
      record_.duration = v;
      record_.idleSetting = high ? 1 : 0;
      return;
    case kTokChirp:
      StartRecord(7);
      record_.idleSetting = 0;
      currentSegment_ = device ? 1 : 0;
      return;
    case kTokWaitVbus:
      StartRecord(14);
      record_.syncBits = v;
      record_.condition = v;
      record_.idleSetting = 0;
      return;
    case kTokWaitResume:
      StartRecord(15);
      record_.idleSetting = 0;
      return;
    case kTokGenBlock:
      StartRecord(9);
      record_.rawBlockWord = static_cast<std::uint32_t>(v);
      record_.idleSetting = 0;
      return;
    case kTokBreak:
      // Outside Cadenzor mode the key is ignored. In it the open statement must be a frame, whose
      // idle setting is changed before StartRecord flushes it.
      if (!cadenzor_) return;
      if (record_.kind != 4) {
        FailPrefixed("'break=HERE must follow a 'frame=AUTO statement.\n\nPlease edit .utg file to fix this.");
        return;
      }
      record_.idleSetting = -1;
      StartRecord(6);
      record_.idleSetting = 0;
      return;
    case kTokStop:
      FlushStatement();
      // Emptied so that the final flush in Compile does not meet the same statement again.
      record_.Reset();
      stop_ = true;
      return;
    case kTokWrap: case kTokLoop:
      WrapPoint(v);
      return;
    case kTokRawData:
      if (record_.pid >= 0) {
        record_.raw = 1;
        record_.idleSetting = -2;
      } else {
        FlushStatement();
        Fail(ErrorPrefix() + "'raw_data=' needs a 'pid='\nstatement to precede it.");
      }
      return;
    case kTokRawDataBits:
      record_.rawDataBits = v;
      return;
    case kTokSetSeg:
      if (v >= 0 && v <= 8) {
        currentSegment_ = v;
        record_.idleSetting = 0;
      }
      return;
    case kTokInterpacket: case kTokTurnaround: {
      const bool ip = key == kTokInterpacket;
      if (fileSpeed_ < 0) {
        FailPrefixed(ip ? "'file_speed=' must be declared before\nsetting interpacket value.\n\nPlease edit .utg file "
                          "to fix this."
                        : "'file_speed=' must be declared before\nsetting turnaround value.\n\nPlease edit .utg file "
                          "to fix this.");
        return;
      }
      // At high speed the gap between packets may be 80 to 250 and the turnaround 80 to 900;
      // otherwise they are 1 to 9 and 3 to 20. That is why file_speed= has to be known first.
      const int lo = high ? 80 : ip ? 1 : 3;
      const int hi = high ? (ip ? 250 : 900) : (ip ? 9 : 20);
      if (v < lo || v > hi) {
        FailPrefixed(ip ? "'interpacket=' value out of range.\nAllowed rang is %d - %d.\n\nPlease edit .utg file to "
                          "fix this."
                        : "'turnaround=' value out of range.\nAllowed rang is %d - %d.\n\nPlease edit .utg file to fix "
                          "this.",
                     lo, hi);
        return;
      }
      (ip ? interpacket_ : turnaround_) = v;
      return;
    }
    case kTokDeviceCadenzor:
      deviceCadenzor_ = v == 1 && cadenzor_;
      return;
    case kTokFileType:
      fileType_ = v;
      return;
    case kTokFileVersion:
      if (fileType_ != 3) {
        FailPrefixed("Downloading stopped.\n\"file_type=\" statement required before\"file_version=\"\n\nPlease edit "
                     ".utg file to fix statement.");
        return;
      }
      fileVersion_ = v;
      // Scripts up to version 3 cannot use file_mode=, which needs version 4, so the table is set
      // here: segment 0 is in use from 0 and the others get a start of -1.
      if (v <= 3) {
        table_[0].inUse = 1;
        table_[0].start = 0;
        for (int i = 1; i < 9; ++i) table_[i].start = -1;
      }
      return;
    case kTokFileMode:
      if (fileVersion_ < 4) {
        FailPrefixed("Downloading stopped.\n\"file_version=<4 or above>\" statement required before\"file_mode=\"\n\n"
                     "Please edit .utg file to fix statement.");
        return;
      }
      // A check-only compile leaves out the comparison with the emulation setting, so a script for
      // either mode passes.
      if (!checkOnly_) {
        if (v == 1 && !emulation_) {
          FailPrefixed("Device Emulation is NOT selected in RecordingOptions Misc Tab,\nyet this .utg file contains "
                       "the statement file_mode=DEVICE");
          return;
        }
        if (v != 1 && emulation_) {
          FailPrefixed("Device Emulation is selected in RecordingOptions Misc Tab,\nyet this .utg file contains the "
                       "statement file_mode=HOST");
          return;
        }
        if (v == 0) {
          table_[0].inUse = 1;
          table_[0].start = 0;
          for (int i = 1; i < 9; ++i) table_[i].start = -1;
        }
      }
      // emulationFileMode_ holds for the whole script, while mode_ begins the same and can be
      // changed by mode= later.
      emulationFileMode_ = mode_ = v;
      currentSegment_ = 0;
      return;
    case kTokMode:
      if (fileVersion_ < 4) {
        FailPrefixed("Downloading stopped.\n\"file_version=<4 or above>\" statement required before\"mode=\"\n\nPlease "
                     "edit .utg file to fix statement.");
        return;
      }
      mode_ = v;
      // Device traffic starts in segment 1 until ChooseDeviceSegment finds the one of its
      // endpoint; host traffic goes to segment 0.
      currentSegment_ = v == 1 ? 1 : 0;
      return;
    case kTokBeginConfig:
      // configState_ is 0 before the block, 1 inside it and 2 after it, so a second block in one
      // full pass is refused.
      if (configState_ != 0) {
        FailPrefixed("'begin_config=here' must be declared once\nin the .utg file,\nbefore any traffic "
                     "packets.\n\nPlease edit .utg file to fix this.");
        return;
      }
      configState_ = 1;
      ResetEndpointConfig();
      return;
    case kTokEndConfig:
      if (configState_ != 1) {
        FailPrefixed("'end_config=here' must be declared once\nin the .utg file,\nafter bigin_config=here,\nbut before "
                     "any actual traffic keys.\n\nPlease edit .utg file to fix this.");
        return;
      }
      EndConfig();
      return;
    case kTokConfigEndpoint: case kTokDirection: case kTokEndpMemSeg:
      if (configState_ != 1) {
        FailPrefixed("direction= or config_endpoint= \nkey is illegal except within\nbegin_config - end_config block.");
        return;
      }
      ConfigKey(key, keyName, v);
      return;
    case kTokRetry: case kTokPingAfterNyet: case kTokPingOnRetry: case kTokRetryNextFrame:
      // Inside the configuration block these keys describe the endpoint; outside they set a
      // one-shot value, of which only the low bit counts.
      if (configState_ == 1) {
        ConfigKey(key, keyName, v);
      } else {
        (key == kTokRetry            ? oneShotRetry_
         : key == kTokPingAfterNyet  ? oneShotPingAfterNyet_
         : key == kTokPingOnRetry    ? oneShotPingOnRetry_
                                     : oneShotRetryNextFrame_) = v & 1;
      }
      return;
    case kTokSkip:
      // From here on other keys are dropped until skip_end=, which puts the saved statement back,
      // so keys after it can still add to it.
      skipping_ = true;
      saved_ = record_;
      return;
    case kTokSkipEnd:
      skipping_ = false;
      record_ = saved_;
      return;
    case kTokVornTrace:
      // The listings are opened here too, as the flags have just changed; a pre-scan leaves both
      // alone.
      if (!preScan_) {
        debugFlags_ = static_cast<std::uint32_t>(v);
        if (debugFlags_ & 0x2000) Current().padWithOnes = 0;
        OpenListings();
      }
      return;
    default:
      break;
  }
  if (configState_ == 1) {
    ConfigKey(key, keyName, v);
    return;
  }
  if (record_.pid >= 0 && record_.kind != 11) {
    if (!SetParameter(key, v)) {
      FlushStatement();
      FailPrefixed("Downloading stopped due\nto illegal parameter for key \"%s\".", keyName.c_str());
      return;
    }
    // Must be set before ChooseDeviceSegment, which compares currentAddress_ with the device's
    // address.
    if (record_.address >= 0) currentAddress_ = record_.address;
    if (record_.endpoint >= 0) currentEndpoint_ = record_.endpoint;
    if (device) ChooseDeviceSegment();
    else currentSegment_ = 0;
    return;
  }
  if (key == kTokSpeed && record_.kind == 3 && record_.duration == -2) return;
  FailPrefixed("Key :\"%s\"  is either an unknown key, \nor is a known key which must be \nassociated with a "
               "prior\npid=, expected_pid=, or device_pid=\nstatement. \nUnable to find this association.",
               keyName.c_str());
  (void)valueWord;
}

void CGenCompiler::ConfigKey(int key, const std::string& keyName, int v) {
  switch (key) {
    case kTokAddr:
      cfgAddress_ = v;
      // The first address above 0 in the block becomes the device's own, and later ones do not
      // replace it.
      if (v > 0 && deviceAddress_ < 0) deviceAddress_ = v;
      return;
    case kTokEndp: cfgEndpoint_ = v; return;
    case kTokDirection: cfgDirection_ = v; return;
    case kTokConfigEndpoint:
      // Stores the endpoint before this one and clears its values, so addr=, endp= and the rest
      // have to follow their config_endpoint=.
      StoreEndpointConfig();
      // Bit 0 marks an endpoint to be stored and bits 1 and 2 hold its type; the retry and ping
      // keys set bits 3 to 6. Type 2 with retry=1 gives 0x0D when bit 7 is clear.
      cfgFlags_ = (cfgFlags_ & 0x80) | 1 | ((v & 3) << 1);
      return;
    case kTokRetry: cfgFlags_ = (cfgFlags_ & ~0x08) | ((v & 1) << 3); return;
    case kTokPingOnRetry: cfgFlags_ = (cfgFlags_ & ~0x10) | ((v & 1) << 4); return;
    case kTokPingAfterNyet: cfgFlags_ = (cfgFlags_ & ~0x20) | ((v & 1) << 5); return;
    case kTokRetryNextFrame: cfgFlags_ = (cfgFlags_ & ~0x40) | ((v & 1) << 6); return;
    case kTokEndpMemSeg: cfgSegment_ = v & 0xF; return;
    case kTokLoopCount: case kTokWrapCount: cfgLoops_ = v; return;
    case kTokSdProd: case kTokSdVend: case kTokSdBmReqType: case kTokSdInterface: case kTokSdHostId:
    case kTokSdClassCode: case kTokSdSubclass: case kTokSdProtocol:
      return;
    default:
      FailPrefixed("Downloading stopped due\nto illegal key during\nEndpoint Configuration: \"%s\".", keyName.c_str());
  }
}

void CGenCompiler::ResetEndpointConfig() {
  // Bit 7 alone outlives an endpoint. Segment 15 means that none was chosen: it fails the test for
  // 1 to 8 in StoreEndpointConfig.
  cfgFlags_ &= 0x80;
  cfgSegment_ = 15;
  cfgAddress_ = cfgEndpoint_ = cfgDirection_ = -1;
  cfgLoops_ = 0;
}

void CGenCompiler::StoreEndpointConfig() {
  if (cfgFlags_ & 1) {
    if (cfgAddress_ < 0) {
      FailPrefixed("addr=<>  missing.  It must be specified.");
      return;
    }
    if (cfgEndpoint_ < 0) {
      FailPrefixed("endp=<> missing.  It must be specified.");
      return;
    }
    const int type = (cfgFlags_ >> 1) & 3;
    if (type != 0 && cfgDirection_ < 0) {
      FailPrefixed("direction=<> missing.  It must be specified.");
      return;
    }
    if (emulationFileMode_ != 0 && (cfgSegment_ < 1 || cfgSegment_ > 8)) {
      Fail("endp_mem_seg= parameter missing from config_endpoint= statement.");
      return;
    }
    // Type 0 needs no direction: its entry is stored for both, here by way of direction 2 and then
    // once more in the odd place.
    if (type == 0) cfgDirection_ = 2;
    // The flags fill the low byte and the segment bits 8 to 11: flags 0x0D with segment 3 give
    // 0x30D.
    const std::uint16_t entry = static_cast<std::uint16_t>((cfgFlags_ & 0xFF) | ((cfgSegment_ & 0xF) << 8));
    // Each address has 16 endpoints with two places each: address 5, endpoint 2 begins at (80 + 2)
    // * 2 = 164, and direction 3 uses 165.
    const int base = (cfgAddress_ * 16 + cfgEndpoint_) * 2;
    endpointConfig_[base + (cfgDirection_ == 3 ? 1 : 0)] = entry;
    if (type == 0) endpointConfig_[base + 1] = entry;
    if (emulationFileMode_ != 0 && cfgSegment_ >= 1 && cfgSegment_ <= 8) {
      GenSegmentTableEntry& t = table_[cfgSegment_];
      t.endpoint = cfgEndpoint_;
      // A segment used in both directions, 2 and 3, ends as 4. A 1 is replaced by the direction
      // given; any other value stays.
      t.direction = (t.direction == 2 && cfgDirection_ == 3) || (t.direction == 3 && cfgDirection_ == 2)
                        ? 4
                        : (t.direction == 1 ? cfgDirection_ : t.direction);
      t.loops = cfgLoops_;
      // The same numbering as in ChooseDeviceSegment, which then finds this segment instead of
      // taking a free one.
      const int index = cfgEndpoint_ + (cfgDirection_ == 3 ? 16 : 0);
      endpointMap_[index] = cfgSegment_;
      segmentOwner_[cfgSegment_] = index;
    }
  }
  ResetEndpointConfig();
}

void CGenCompiler::EndConfig() {
  // The last endpoint has no config_endpoint= after it that would store it.
  StoreEndpointConfig();
  oneShotRetry_ = oneShotPingOnRetry_ = oneShotPingAfterNyet_ = oneShotRetryNextFrame_ = -1;
  ResetEndpointConfig();
  // A device script uses segments 1 to 8 and not segment 0, a host script the other way round; a
  // start of -1 marks a segment left out.
  if (emulationFileMode_ != 0) {
    table_[0].inUse = 0;
    table_[0].start = -1;
    for (int i = 1; i < 9; ++i) table_[i].start = 0;
  } else {
    table_[0].inUse = 1;
    table_[0].start = 0;
    for (int i = 1; i < 9; ++i) table_[i].start = -1;
  }
  configState_ = 2;
  // The state goes back to 0 so that the full pass may meet begin_config= again, and configDone_
  // ends the loop in Compile.
  if (preScan_) {
    configState_ = 0;
    configDone_ = true;
  }
}

void CGenCompiler::WrapPoint(int n) {
  if (n < 1 || n > 8) n = 0;
  FlushStatement();
  record_.Reset();
  bool idleFlushed = false;
  // Pending idle time has to be written before the wrap point is fixed, or it would land in the
  // part after it.
  if (pendingIdle_ != 0) {
    record_.kind = 3;
    record_.condition = 2;
    record_.idleSetting = 0;
    FlushStatement();
    idleFlushed = true;
  }
  record_.Reset();
  record_.kind = 8;
  FlushStatement();
  // Wrap points lie on multiples of 16 words: 37 words need 11 more to reach 48. The number is
  // worked out once, so each flush below has to add exactly one word; the test after the loop
  // reports when the sum is off.
  const int count = segments_[n].Count() % 16 == 0 ? 0 : 16 - segments_[n].Count() % 16;
  for (int i = 0; i < count; ++i) {
    record_.Reset();
    // Outside high speed the first filler is a fixed raw word, unless pending idle time was
    // written just before.
    if (i == 0 && !idleFlushed && fileSpeed_ != 0) {
      record_.kind = 9;
      record_.rawBlockWord = 0x0101FFFF;
    } else {
      record_.kind = 8;
    }
    FlushStatement();
  }
  wrapPoint_[n] = segments_[n].Count();
  if (wrapPoint_[n] % 16 != 0)
    platform::MessageBox(Format("Software error calculating wrap/loop address\nWrapBlockNumber=0x%8X  Seg=%d",
                                wrapPoint_[n], n));
}

// Returns only when work has ended, so work may refer to the caller's local variables. An
// exception that leaves work ends the program, since it would leave a std::thread.
void RunCompileJob(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread job([&] {
    work();
    // Set last, because the caller stops pumping messages as soon as it sees it; join then waits
    // only for the thread to finish.
    done = true;
  });
  platform::PumpingWaitUntil([&] { return done.load(); });
  job.join();
  // What the job left for this thread (its progress window going away) is
  // handled before the caller goes on: a message box shown next would
  // otherwise take that window as its owner and go with it.
  platform::PumpCurrentThread();
}

}  // namespace gen
