/*
 * Serves the commands of a command-line tool that reads, builds, decodes and converts bus traces.
 * RunDravoTool checks the options, sends message boxes to the error stream, offers the arguments
 * to the record and match commands, where a negative answer means "not mine", and then compares
 * the first word with its own commands. Commands that read a trace get a document from Open, query
 * it and print to `out` or write the file named by -o. The synth command goes the other way:
 * SynthToGeneratorText turns text into records, which a document installs and saves. Exit status
 * is 0 for success, 1 for a failed run and 2 for wrong usage.
 */
#include "tools/dravotool/DravoTool.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "documents/COlderFileReader.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/DravoDefinitions.h"
#include "legacy/ErrorSummaryText.h"
#include "legacy/OldestConverter.h"
#include "legacy/OlderRecord.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/CommandLine.h"
#include "tools/tracesynth/TraceSynth.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace {

// One text for the whole tool, so it also names commands that RunDravoTool itself answers with the
// usage, such as rows, print and export. It goes to the error stream together with status 2.
const char kUsage[] =
    "usage: dravotool synth FILE -o OUT.usb [--trigger N]\n"
    "       dravotool header TRACE\n"
    "       dravotool info TRACE\n"
    "       dravotool records TRACE\n"
    "       dravotool report TRACE --transactions|--errors [--from P --to Q]\n"
    "       dravotool save-range TRACE -o OUT --from P --to Q [--skip-hidden]\n"
    "       dravotool export-data TRACE --address A [--endpoint E] [--binary] -o OUT\n"
    "       dravotool decode --dump 1|2 TRACE [--rows]\n"
    "       dravotool request TRACE --packet N [--command ID]\n"
    "       dravotool image TRACE -o OUT.bin\n"
    "       dravotool convert OLDEST -o OUT.usb\n"
    "       dravotool rows TRACE [--from P --to Q] [--generator]\n"
    "       dravotool print TRACE --from P --to Q -o OUT.pdf [--zoom Z]\n"
    "       dravotool opt IN.opt|--defaults -o OUT.opt\n"
    "       dravotool error-report TRACE -o OUT.txt\n"
    "       dravotool sim-init DIR [--memory F] [--serial|--firmware|--rom|--engine|--status N]\n"
    "       dravotool record [--unit DIR|--memory F] [--options F.rec]\n"
    "       dravotool rec defaults -o F | rec show F | rec describe F\n"
    "       dravotool rec sheet F.rec [--page general|events|actions] [--set ID=VALUE]... [--ok OUT.rec]\n"
    "       dravotool rec diagram F.rec [--size WxH] [--write OUT.rec]\n"
    "       dravotool flash --unit DIR --firmware|--engine F\n"
    "       dravotool generate --unit DIR F.utg [--repeat]\n"
    "       dravotool export TRACE --text|--generator --from P --to Q -o OUT [--keep-frames]\n"
    "                [--include-naks] [--include-device]\n"
    "       dravotool timing TRACE --from P --to Q [--device A[:E]]\n"
    "       dravotool bustree (FILE.tsf | --unit DIR --reset 1..4 [--gap N]) [--save OUT.tsf] [--png OUT.png]\n"
    "                [--zoom Z] [--pdf OUT.pdf] [--show]\n"
    "       dravotool rom FILE.rom [--dest ID]\n"
    "       dravotool gentext F.utg\n"
    "       dravotool errors TRACE\n";

// Bit times in nanoseconds: at 12 Mbit/s a bit lasts 83.33 ns, and a low-speed bit eight times as
// long, 666.67 ns.
constexpr double kFullBitNs = 1000.0 / 12.0;
constexpr double kLowBitNs = kFullBitNs * 8;

// Message boxes of the program print their text on the error stream.
class ErrorStreamMessages {
 public:
  // Setting a handler gives back the one before it, which is kept for the destructor, so these
  // objects can nest. The stream is captured by reference and must outlive the object. The box is
  // answered with the default for its type, so no command waits for a user.
  explicit ErrorStreamMessages(std::ostream& err) {
    previous_ = platform::SetMessageBoxHandler([&err](const platform::MessageBoxRequest& r) {
      err << r.text << "\n";
      return platform::DefaultAnswer(r.type);
    });
  }
  // Puts back the handler found at construction. Nested objects must therefore end in reverse
  // order, as locals do; otherwise a handler of a destroyed object would be put back.
  ~ErrorStreamMessages() { platform::SetMessageBoxHandler(previous_); }

 private:
  platform::MessageBoxHandler previous_;
};

// False only when the file cannot be opened; an empty file gives true and an empty text. Binary
// mode keeps the bytes as they are, line ends included.
bool ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Names a record from its head and PID for the table of PrintRecords. `r` points at the head with
// the payload behind it, and `payload` is the payload's length. The result is a string literal, so
// nobody has to free it.
const char* KindName(const std::uint8_t* r, int payload) {
  using namespace legacy;
  if (IsEventRecord(r, payload)) {
    // The upper four bits are compared as a whole: a head with two of them set, such as 0xC0,
    // matches no case and is named EVENT. The lower bits are masked off here, and SE0 looks at the
    // low-speed flag separately to tell a keep-alive.
    const std::uint8_t f = r[0] & 0xF0;
    if (f == 0x80) return (r[0] & rec::kLowSpeed) ? "KEEPALIVE" : "SE0";
    if (f == 0x40) return "SE1";
    if (f == 0x20) return "SUSPEND";
    if (f == 0x10) return "RESUME";
    return "EVENT";
  }
  // The length test comes first because r[9] is the second payload byte: a shorter payload has no
  // PID to read.
  if (payload < 2 || !IsValidPid(r[9])) return "BADPID";
  // The low four bits are enough to tell the PIDs apart once IsValidPid has accepted the whole
  // byte. A valid PID without a case of its own is shown as PID.
  switch (r[9] & 0x0F) {
    case rec::kOut: return "OUT";
    case rec::kIn: return "IN";
    case rec::kSof: return "SOF";
    case rec::kSetup: return "SETUP";
    case rec::kData0: return "DATA0";
    case rec::kData1: return "DATA1";
    case rec::kAck: return "ACK";
    case rec::kNak: return "NAK";
    case rec::kStall: return "STALL";
    case rec::kPre: return "PRE";
    default: return "PID";
  }
}

// Whether the file starts as a trace of the oldest analyzers does (the
// converter's own test).
bool IsOldestTrace(const std::string& path) {
  // Nine bytes without a terminator, so `sizeof head` is exactly the length read and compared. A
  // file shorter than that fails the read and counts as no such trace.
  char head[9] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(head, sizeof head) && std::memcmp(head, "ZEDAUSBKQ", sizeof head) == 0;
}

// For its lifetime (a trace being opened), a yes/no question of USBDravo is
// answered No without being shown: a tool cannot ask, and writes nothing
// it was not asked to. USBDravo asks whether to convert any ".usb" file it
// cannot read into "convert.usb"; for a trace of the oldest analyzers the
// tool gives the program's words on it without the question, and says how
// its own convert converts it. The program's answer to No follows.
class NoQuestions {
 public:
  // The handler reads previous_ through `this` when a box comes up, because previous_ is assigned
  // only after the handler is installed. The object must therefore stay where it is, which is why
  // copying is deleted. The path is captured by value, the stream by reference.
  NoQuestions(const std::string& path, std::ostream& err) {
    previous_ = platform::SetMessageBoxHandler([this, path, &err](const platform::MessageBoxRequest& r) {
      // Boxes that are not yes/no questions go on to the handler that was in force before, so
      // notices still reach the error stream when the caller has sent them there.
      if (r.buttons() != platform::MB_YESNO) return previous_ ? previous_(r) : platform::DefaultAnswer(r.type);
      if (r.caption == "Old file format" && IsOldestTrace(path))
        err << tools::NameFileIn(r.text.substr(0, r.text.find("\nBut it can be converted")), path) << "\n"
            << "dravotool convert " << path << " -o OUT.usb converts it.\n";
      return platform::IDNO;
    });
  }
  ~NoQuestions() { platform::SetMessageBoxHandler(previous_); }
  NoQuestions(const NoQuestions&) = delete;
  NoQuestions& operator=(const NoQuestions&) = delete;

 private:
  platform::MessageBoxHandler previous_;
};

// Gives the opened document, owned by the caller, or null when the opening failed. The reason for
// a failure has then gone through the message box handlers, so callers just return 1. The two
// handler objects end with this call; boxes the document raises later go to the caller's handler.
std::unique_ptr<legacy::CScrutanelDoc> Open(const std::string& path, std::ostream& err) {
  auto doc = std::make_unique<legacy::CScrutanelDoc>();
  // Every command only reads the trace: it reads one that USBDravo has
  // open too.
  doc->readOnly = true;
  // The program's notices name the file ("Unexpected file format." alone
  // would not say which).
  const tools::FileNamedMessages named(path);
  // Declared after `named`, so its handler is the first to see a box during the opening and the
  // first to be taken away again.
  const NoQuestions noQuestions(path, err);
  if (!doc->OnOpenDocument(path)) return nullptr;
  return doc;
}

// Finds the first place where the name stands with an argument after it and takes that argument as
// it is. A name that comes last has no value and counts as absent. `value` is left alone when the
// result is false, so callers can set a default before.
bool Arg(const std::vector<std::string>& args, const char* name, std::string& value) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) {
      value = args[i + 1];
      return true;
    }
  }
  return false;
}

bool Flag(const std::vector<std::string>& args, const char* name) {
  for (const auto& a : args)
    if (a == name) return true;
  return false;
}

// Base 0 lets the user write 0x10 for 16, and also reads 010 as 8. The whole text must be a
// number: "12a" stores 12 but returns false. `value` is written either way, so it means something
// only after true.
bool Number(const std::string& text, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 0);
  return !text.empty() && *end == '\0';
}

// Whether input line `line` (from 1) is a keep-alive event line.
bool LineNamesKeepAlive(const std::string& text, int line) {
  std::size_t pos = 0;
  for (int n = 1; n < line && pos != std::string::npos; ++n) {
    pos = text.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  if (pos == std::string::npos) return false;
  // On a last line without a line end, find gives npos and the length becomes larger than what is
  // left, so substr takes the rest of the text.
  std::string words = text.substr(pos, text.find('\n', pos) - pos);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F would be where char is signed.
  for (auto& c : words) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return words.find("keep") != std::string::npos;
}


// The timing block of a packet range as the calculator's Calculate fills it.
int PrintTiming(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Takes the range, puts it in time order, lets the document fill the request `q`, and prints its
  // numbers as name=value lines. The least it accepts is six arguments: the command, the trace and
  // two options with their values. In `return err << kUsage, 2` the comma operator prints first
  // and then returns 2.
  std::string a, b, device;
  long from = 0, to = 0;
  if (args.size() < 6 || !Arg(args, "--from", a) || !Arg(args, "--to", b) || !Number(a, from) || !Number(b, to))
    return err << kUsage, 2;
  legacy::TimingRequest q;
  q.device = 0;
  if (Arg(args, "--device", device)) {
    const std::size_t colon = device.find(':');
    // The endpoint stays at 128, outside the 0 to 15 a user can give, when --device names an
    // address alone. "5:2" gives address 5 and endpoint 2; "5" gives address 5 and endpoint 128.
    long address = 0, endpoint = 128;
    if (!Number(device.substr(0, colon), address) || address < 0 || address > 127) return err << kUsage, 2;
    if (colon != std::string::npos && (!Number(device.substr(colon + 1), endpoint) || endpoint < 0 || endpoint > 15))
      return err << kUsage, 2;
    q.device = 1;
    q.address = static_cast<std::uint8_t>(address);
    q.endpoint = static_cast<std::uint16_t>(endpoint);
  }
  auto doc = Open(args[1], err);
  if (!doc) return 1;
  const long count = static_cast<long>(doc->GetPacketCount());
  // Checked while the numbers are still signed, before the casts below would turn a negative one
  // into a large packet number. An empty trace refuses any range.
  if (from < 0 || to < 0 || from >= count || to >= count) {
    err << "packet range outside the trace (0 - " << count - 1 << ")\n";
    return 1;
  }
  // The order of numbers is not the order of time when a trace has two channels, since the
  // secondary packets are numbered after the primary ones. That is why the document compares them
  // and not `from > to`.
  if (doc->IsBefore(static_cast<std::uint32_t>(to), static_cast<std::uint32_t>(from))) std::swap(from, to);
  q.startPacket = static_cast<std::uint32_t>(from);
  q.endPacket = static_cast<std::uint32_t>(to);
  // Must follow the swap: the channel is that of the earlier packet. The request takes 0 for the
  // secondary channel and 1 for the primary.
  q.channel = doc->IsSecondary(q.startPacket) ? 0 : 1;
  const int result = doc->CalculateTiming(q);
  // Results 1 to 3 are explained here; another nonzero result ends with status 1 and no text from
  // this function.
  if (result == 1 || result == 2 || result == 3) {
    err << (result == 1 ? "The starting packet is an illegal short packet\n"
            : result == 2 ? "The ending packet is an illegal short packet\n"
                          : "Both packets are illegal short packets\n");
    return 1;
  }
  if (result != 0) return 1;
  static const char* const kNames[6] = {"global", "low_speed", "full_speed", "transactions", "device", "data_only"};
  char line[96];
  // kNames follows the index order of q.bits and q.times, so the three must change together. Bit
  // counts print without decimals, times with three.
  for (int k = 0; k < 6; ++k) {
    std::snprintf(line, sizeof line, "%s_bits=%.0f\n", kNames[k], q.bits[k]);
    out << line;
  }
  for (int k = 0; k < 6; ++k) {
    std::snprintf(line, sizeof line, "%s_ns=%.3f\n", kNames[k], q.times[k]);
    out << line;
  }
  std::snprintf(line, sizeof line, "total_ns=%.3f\n", q.totalTime);
  out << line;
  // Places 3 and 4 are the transactions and device entries, the same indexes as in kNames.
  std::snprintf(line, sizeof line, "transactions_idle_ns=%.3f\ndevice_idle_ns=%.3f\n", q.timesWithIdle[3],
                q.timesWithIdle[4]);
  out << line;
  return 0;
}
}  // namespace

// Turns synth text into the data of a generator text. Each record becomes a head, a payload and
// one 16-bit table entry that holds the payload length and flags. Records gather per channel and
// are joined at the end, while one clock runs over both channels. On failure `result` is untouched
// and `error`, which may be null, gets the reason. The caller sets the trigger and the source
// path.
bool SynthToGeneratorText(const std::string& text, legacy::GeneratorTextResult& result, std::string* error) {
  using namespace legacy;
  std::string reason;
  std::unique_ptr<tracesynth::SynthTrace> trace = tracesynth::SynthesizeTrace(text, &reason);
  if (!trace) {
    if (error) *error = reason;
    return false;
  }
  // What one channel has gathered: `data` and `table` grow together, one table entry per record.
  // preIndex means something only while prePending is set: it is then the table place of a PRE
  // whose follower is not yet known.
  struct Out {
    std::vector<std::uint8_t> data;
    std::vector<std::uint16_t> table;
    bool prePending = false;
    std::size_t preIndex = 0;
  } channels[2];
  double now = 0;  // ns: where the next line starts before its gap
  bool first = true;
  for (const tracesynth::SynthRecord& record : trace->Records()) {
    const std::uint8_t* bytes = record.bytes.data();
    const int channel = (bytes[0] & UsbRecord::kChannelBit) ? 1 : 0;
    Out& out = channels[channel];
    // The gap counts hundredths of a nanosecond from the end of the previous record, whichever
    // channel that was on: a gap of 25000 is 250 ns. The first record starts at 0 and its gap is
    // ignored.
    const double start = first ? 0 : now + static_cast<double>(record.gap) / 100.0;
    first = false;
    std::uint8_t head[rec::kHeadSize] = {};
    std::vector<std::uint8_t> payload;
    std::uint16_t entry = 0;
    if (IsUsbEventRecord(bytes)) {
      const int code = UsbRecordEventCode(bytes);
      double durationNs = 0;
      // An event record carries its duration in nanoseconds as a double right behind the header.
      // It is copied out with memcpy because that place need not be aligned for a double.
      std::memcpy(&durationNs, bytes + UsbRecord::kHeaderSize, sizeof durationNs);
      std::uint8_t flags;
      switch (code) {
        case UsbRecord::kSe0: flags = 0x80; break;
        case UsbRecord::kSe1: flags = 0x40; break;
        case UsbRecord::kSuspend: flags = 0x20; break;
        case UsbRecord::kResume: flags = 0x10; break;
        default:
          if (error) {
            char line[64];
            std::snprintf(line, sizeof line, "line %d: the older program has no such event", record.line);
            *error = line;
          }
          return false;
      }
      // A keep-alive is the low-speed SE0: its line names it so.
      if (code == UsbRecord::kSe0 && LineNamesKeepAlive(text, record.line)) flags |= rec::kLowSpeed;
      head[0] = flags;
      // An event's payload is a single double, its duration counted in quarter bits. This is why
      // the length in the table entry is the constant 8.
      const double quarters = durationNs / rec::kQuarterBitNs;
      payload.resize(8);
      std::memcpy(payload.data(), &quarters, 8);
      EncodeTimestamp(head, start);
      now = start + durationNs;
      entry = static_cast<std::uint16_t>(8 | rec::kOutsideTransaction);
    } else {
      const int speed = bytes[0] & UsbRecord::kSpeedMask;
      if (speed == UsbRecord::kHighSpeed) {
        if (error) {
          char line[64];
          std::snprintf(line, sizeof line, "line %d: the older program records no high speed", record.line);
          *error = line;
        }
        return false;
      }
      const bool low = speed == UsbRecord::kLowSpeed;
      // The entity serves only to find how many bytes of the record are payload. It works on the
      // bytes the trace holds, so `trace` must live through the loop; the const_cast is there
      // because SetRecord takes a pointer to non-const.
      CUsbPacketEntity entity(trace.get());
      entity.SetRecord(const_cast<std::uint8_t*>(bytes), static_cast<std::uint32_t>(record.bytes.size()), kNoItem, true);
      const int n = static_cast<int>(entity.GetPayloadLength());
      // Each packet's payload begins with an added 0x01, so the PID is payload[1] and the length
      // in the table is one more than the packet's own bytes.
      payload.push_back(0x01);
      payload.insert(payload.end(), bytes + UsbRecord::kHeaderSize, bytes + UsbRecord::kHeaderSize + n);
      head[0] = low ? rec::kLowSpeed : 0;
      head[1] = 0x18;
      const double bit = low ? kLowBitNs : kFullBitNs;
      // A packet is stamped eight bit times after its start, which is 666.67 ns at full speed and
      // 5333.33 ns at low speed. Events are stamped at their start.
      EncodeTimestamp(head, start + 8 * bit);
      // The duration counts the added first byte and the stuffed bits, plus three bit times. A
      // full-speed packet of a PID alone has two payload bytes: 16 bits without stuffing, so 19
      // bit times or 1583.33 ns.
      const int bits = CountBitTimesWithStuffing(payload.data(), static_cast<int>(payload.size()));
      now = start + (bits + 3) * bit;
      entry = static_cast<std::uint16_t>(payload.size() & rec::kLengthMask);
      // -1 stands for a packet without a valid PID. It matches none of the tests below, so such a
      // packet gets no flag, but it still ends the wait after a PRE.
      const int pid = payload.size() >= 2 && IsValidPid(payload[1]) ? (payload[1] & 0x0F) : -1;
      if (pid == rec::kSof) entry |= rec::kOutsideTransaction;
      // Whether a PRE opens a transaction depends on the next packet of its channel, so its place
      // is noted for a later change. The size of the table is that place, as the entry is pushed
      // at the end of this pass.
      if (pid == rec::kPre) {
        out.prePending = true;
        out.preIndex = out.table.size();
      }
      if (pid == rec::kOut || pid == rec::kIn || pid == rec::kSetup) {
        // The opening flag goes to the PRE when a low-speed token follows it, otherwise to the
        // token itself. With a PRE at entry 4 and a low-speed IN at entry 5, entry 4 gets the flag
        // and entry 5 does not.
        if (out.prePending && low) {
          out.table[out.preIndex] |= rec::kOpensTransaction;
        } else {
          entry |= rec::kOpensTransaction;
        }
      }
      // Any packet but another PRE ends the wait. Event records do not come through here, so an
      // event between a PRE and its token leaves the wait in force.
      if (pid != rec::kPre) out.prePending = false;
    }
    out.data.insert(out.data.end(), head, head + rec::kHeadSize);
    out.data.insert(out.data.end(), payload.begin(), payload.end());
    out.table.push_back(entry);
  }
  // The counts must be taken before the tables are moved away below. They are also what tells a
  // reader of the joined data where the primary records stop.
  result.primaryCount = static_cast<std::uint32_t>(channels[0].table.size());
  result.secondaryCount = static_cast<std::uint32_t>(channels[1].table.size());
  result.data = std::move(channels[0].data);
  result.data.insert(result.data.end(), channels[1].data.begin(), channels[1].data.end());
  result.lengthTable = std::move(channels[0].table);
  result.lengthTable.insert(result.lengthTable.end(), channels[1].table.begin(), channels[1].table.end());
  // The closing head read after the last record.
  std::uint8_t end[rec::kHeadSize] = {0x00, 0x18};
  // Stamped with the end of the last record in the order of the text, on either channel, or 0 when
  // there were none. This head has no table entry and is not in the counts.
  EncodeTimestamp(end, now);
  result.data.insert(result.data.end(), end, end + rec::kHeadSize);
  return true;
}

// Carries text through to a saved file: convert, install in a fresh document, save. `error` is
// filled for the first two stages only; a failed save gives false without a text, so the caller
// must expect an empty one.
bool WriteDravoSynthTrace(const std::string& text, const std::string& path, std::int32_t trigger, std::string* error) {
  legacy::GeneratorTextResult result;
  if (!SynthToGeneratorText(text, result, error)) return false;
  result.trigger = trigger;
  result.sourcePath = path;
  legacy::CScrutanelDoc doc;
  if (!doc.InstallGeneratorText(std::move(result), path)) {
    if (error) *error = "the trace cannot be built";
    return false;
  }
  if (trigger == 0) doc.trigger = 0;
  return doc.OnSaveDocument(path);
}

namespace {

int PrintHeader(const std::string& path, std::ostream& out, std::ostream& err) {
  auto doc = Open(path, err);
  if (!doc) return 1;
  static const char* const kNames[12] = {"packet_count",    "data_end",          "trigger",
                                         "marker_offset",   "marker_count",      "association_offset",
                                         "transactions_offset", "transfers_offset", "header_length",
                                         "first_secondary", "secondary_offset",  "hidden_left_out"};
  // The names stand in the order of the document's header numbers, so the index picks both; a name
  // moved in the list would label another value.
  for (int i = 0; i < 12; ++i) out << kNames[i] << "=" << doc->Quadlet(i) << "\n";
  out << "data_start=" << doc->DataStart() << "\n";
  out << "info_schema=" << doc->fileInfo->schemaRead << "\n";
  char version[16];
  std::snprintf(version, sizeof version, "0x%03X", doc->fileInfo->applicationVersion);
  out << "application_version=" << version << "\n";
  out << "recording_mode=" << doc->recordingMode << "\n";
  out << "markers=" << doc->fileInfo->markers.size() << "\n";
  return 0;
}

// Prints one tab-separated line per packet: number, channel, speed, time in nanoseconds, kind,
// payload length and table entry. A record that cannot be read stops the list with status 1; the
// lines before it have been printed by then.
int PrintRecords(const std::string& path, std::ostream& out, std::ostream& err) {
  auto doc = Open(path, err);
  if (!doc) return 1;
  std::vector<std::uint8_t> bytes;
  char line[160];
  // An empty trace must leave here, since the loop would otherwise start by reading packet 0.
  if (doc->GetPacketCount() == 0) return 0;
  // Follows the document's chain of packets instead of counting up, because with two channels the
  // next packet to show need not have the next number. A negative number ends the chain.
  for (std::int64_t i = doc->TwoChannels() ? doc->firstShown : 0; i >= 0; i = doc->NextPacket(i)) {
    const auto p = static_cast<std::uint32_t>(i);
    if (!doc->ReadRecord(p, bytes)) {
      err << tools::NameFileIn("Unexpected file format.", path) << "\n";
      return 1;
    }
    const int payload = doc->GetPayloadLength(p);
    std::snprintf(line, sizeof line, "%u\t%s\t%s\t%.3f\t%s\t%d\t0x%04X\n", p, doc->IsSecondary(p) ? "S" : "P",
                  (bytes[0] & legacy::rec::kLowSpeed) ? "LS" : "FS", legacy::RecordTimeNs(bytes.data()),
                  KindName(bytes.data(), payload), payload, doc->GetTableEntry(p));
    out << line;
  }
  return 0;
}

}  // namespace

int DravoUsage(std::ostream& err) {
  err << kUsage;
  return 2;
}

// Returns -1 when there is nothing to object to, otherwise 2 after the message; callers go on only
// for a negative result. An option added to any command must be listed here too, or it is refused
// before the command sees it.
int CheckDravoOptions(const std::vector<std::string>& args, std::ostream& err) {
  // The options of every command. Each command still refuses one that is
  // not its own, with the usage.
  static const char* const kOptions[] = {
      "-o", "--address", "--binary", "--command", "--defaults", "--dest", "--device", "--dump", "--endpoint",
      "--engine", "--errors", "--firmware", "--from", "--gap", "--generator", "--help", "--include-device",
      "--include-naks", "--keep-frames", "--memory", "--ok", "--options", "--packet", "--page", "--pdf", "--png",
      "--repeat", "--reset", "--rom", "--rows", "--save", "--serial", "--set", "--show", "--size", "--skip-hidden",
      "--status", "--text", "--to", "--transactions", "--trigger", "--unit", "--write", "--zoom"};
  const std::string unknown = tools::FirstUnknownOption(args, kOptions);
  if (unknown.empty()) return -1;
  err << "dravotool: unknown option " << unknown << "\n" << kUsage;
  return 2;
}

// For callers that have not sent message boxes to `err` themselves. Within a command that has, the
// handlers nest and the caller's is back in force on return. Null means the trace did not open.
std::unique_ptr<legacy::CScrutanelDoc> OpenDravoTrace(const std::string& path, std::ostream& err) {
  ErrorStreamMessages messages(err);
  return Open(path, err);
}

int RunDravoTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (const int r = CheckDravoOptions(args, err); r >= 0) return r;
  ErrorStreamMessages messages(err);
  // These two come before the test for two arguments, so a command they serve may stand alone as a
  // single word.
  if (const int r = RunDravoRecordCommand(args, out, err); r >= 0) return r;
  if (const int r = RunDravoMatchCommand(args, out, err); r >= 0) return r;
  if (args.size() < 2) {
    err << kUsage;
    return 2;
  }
  const std::string& command = args[0];
  const std::string& input = args[1];
  std::string output;
  // Without -o, `output` stays empty, and that is how the commands that need it notice and answer
  // with the usage.
  Arg(args, "-o", output);
  try {
    if (command == "synth") {
      if (output.empty()) {
        err << kUsage;
        return 2;
      }
      // -1 is passed on when --trigger is absent, which keeps "not given" apart from a trigger at
      // packet 0.
      long trigger = -1;
      std::string value;
      if (Arg(args, "--trigger", value) && !Number(value, trigger)) {
        err << kUsage;
        return 2;
      }
      std::string text, error;
      if (const std::string refusal = tools::InputFileRefusal(input); !refusal.empty()) {
        err << refusal << "\n";
        return 1;
      }
      if (!ReadText(input, text)) {
        err << "cannot read " << input << "\n";
        return 1;
      }
      if (!WriteDravoSynthTrace(text, output, static_cast<std::int32_t>(trigger), &error)) {
        if (!error.empty()) err << error << "\n";
        return 1;
      }
      return 0;
    }
    // "rows" and "print" need the trace view: RunDravoToolWithView serves them.
    if (command == "rows" || command == "print" || command == "export") return DravoUsage(err);
    if (command == "error-report") {
      // Exactly four arguments: the command, the trace, -o and its value.
      if (output.empty() || args.size() != 4) return err << kUsage, 2;
      auto doc = Open(input, err);
      if (!doc) return 1;
      // The summary is asked for only after the analysis has succeeded; the null test then lets
      // the next statement use it directly.
      if (!doc->AnalyzeProtocolErrors() || !doc->GetErrorSummary()) return 1;
      const std::string text = legacy::BuildSavedErrorReport(*doc->GetErrorSummary(), doc->GetDisplayFileName());
      if (!platform::WriteFileAtomically(output, text)) {
        err << "Unable to save Error Report\n";
        return 1;
      }
      return 0;
    }
    if (command == "timing") return PrintTiming(args, out, err);
    // header, records and info take nothing but the trace. With more arguments they match no
    // branch and end at the usage at the bottom.
    if (command == "header" && args.size() == 2) return PrintHeader(input, out, err);
    if (command == "records" && args.size() == 2) return PrintRecords(input, out, err);
    if (command == "info" && args.size() == 2) {
      auto doc = Open(input, err);
      if (!doc) return 1;
      std::string text;
      doc->BuildFileInformationText(text);
      out << text << "\n";
      return 0;
    }
    if (command == "report") {
      const bool transactions = Flag(args, "--transactions"), errors = Flag(args, "--errors");
      // Equal means neither or both were given; the report needs exactly one.
      if (transactions == errors) {
        err << kUsage;
        return 2;
      }
      long from = 0, to = 0;
      std::string value;
      if (Arg(args, "--from", value) && !Number(value, from)) return err << kUsage, 2;
      if (Arg(args, "--to", value) && !Number(value, to)) return err << kUsage, 2;
      auto doc = Open(input, err);
      if (!doc) return 1;
      std::string text;
      if (transactions) {
        // Only this report uses the range, and both ends are 0 when the options are left out. The
        // error report covers what the analysis found.
        doc->BuildTransactionSummary(text, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
      } else {
        if (!doc->AnalyzeProtocolErrors()) return 1;
        doc->BuildErrorReportText(text);
      }
      out << text << "\n";
      return 0;
    }
    if (command == "save-range") {
      long from = 0, to = 0;
      std::string a, b;
      if (output.empty() || !Arg(args, "--from", a) || !Arg(args, "--to", b) || !Number(a, from) || !Number(b, to)) {
        err << kUsage;
        return 2;
      }
      auto doc = Open(input, err);
      if (!doc) return 1;
      legacy::TraceViewState view;
      // The view needs one flag for each packet before hiding is applied. Without --skip-hidden
      // the flags stay 0; with it, the document's default options decide what is hidden, and
      // SaveAs gets the same view.
      view.flags.assign(doc->GetPacketCount(), 0);
      view.shownLines = doc->GetPacketCount();
      if (Flag(args, "--skip-hidden")) doc->ApplyHiding(doc->defaultOptions, view, false);
      // As the program's Save As with a range: the two numbers in time
      // order, a range beyond the trace refused with its message.
      legacy::CScrutanelDoc::SaveAsChoice choice;
      choice.path = output;
      choice.first = static_cast<std::uint32_t>(from);
      choice.last = static_cast<std::uint32_t>(to);
      choice.all = false;
      choice.skipHidden = Flag(args, "--skip-hidden");
      return doc->SaveAs(choice, &view) ? 0 : 1;
    }
    if (command == "export-data") {
      // 128 is the value passed on when no endpoint is given, as in PrintTiming.
      long address = 0, endpoint = 128;
      std::string value;
      if (output.empty() || !Arg(args, "--address", value) || !Number(value, address)) {
        err << kUsage;
        return 2;
      }
      if (Arg(args, "--endpoint", value) && !Number(value, endpoint)) return err << kUsage, 2;
      auto doc = Open(input, err);
      if (!doc) return 1;
      legacy::ExportRequest request;
      request.address = static_cast<std::uint16_t>(address);
      request.endpoint = static_cast<std::uint16_t>(endpoint);
      request.binary = Flag(args, "--binary") ? 1 : 0;
      request.toScreen = 0;
      std::vector<std::uint8_t> binary;
      std::string textFile, screen;
      // The request keeps only pointers to these buffers, so they must live until the export is
      // done. One of the two is then written to the file, depending on --binary.
      request.binarySink = &binary;
      request.textSink = &textFile;
      // An empty trace has no last packet, and its count minus one would not be a packet number.
      // The export is skipped then and an empty file is written.
      if (doc->GetPacketCount() > 0) doc->ExportData(0, doc->GetPacketCount() - 1, request, screen);
      const std::string bytes = request.binary ? std::string(binary.begin(), binary.end()) : textFile;
      std::string error;
      if (!platform::WriteFileAtomically(output, bytes, &error)) {
        err << "cannot write " << output << ": " << error << "\n";
        return 1;
      }
      return 0;
    }
    if (command == "image") {
      if (output.empty()) return err << kUsage, 2;
      auto doc = Open(input, err);
      if (!doc) return 1;
      doc->HoldInMemory();
      // Room for 15000 words of four bytes. BuildTrafficBlock gets the pointer without the size,
      // so the buffer must not become smaller than the largest block it makes.
      std::vector<std::uint32_t> block(15000);
      int words = 0, sample = 0;
      try {
        platform::FileReplacement file(output);
        for (;;) {
          const int more = doc->BuildTrafficBlock(block.data(), &words, &sample);
          // Written before the test for more, because the last block carries data too. `words`
          // counts 32-bit words, hence the factor: 100 words are 400 bytes.
          file.Write(block.data(), static_cast<std::size_t>(words) * 4);
          if (!more) break;
        }
        // Reached only when all blocks are written; an exception on the way skips it and ends with
        // status 1.
        file.Commit();
      } catch (const platform::FileException& e) {
        err << e.what() << "\n";
        return 1;
      }
      return 0;
    }
    // The empty row writer makes RunDravoDecode refuse --rows with the usage.
    if (command == "decode") return RunDravoDecode(args, out, err, {});
    if (command == "request") return RunDravoRequest(args, out, err);
    if (command == "convert") {
      if (output.empty()) return err << kUsage, 2;
      bool cutShort = false;
      if (!legacy::ConvertOldTrace(input, output, &cutShort)) {
        std::error_code error;
        // The form with an error code does not throw. When the size cannot be read, the message
        // below is built with length 0.
        const std::uintmax_t length = std::filesystem::file_size(input, error);
        err << (cutShort ? COlderFileReader::ShortFileText(input, error ? 0 : length)
                         : tools::NameFileIn("Unexpected file format.", input))
            << "\n";
        return 1;
      }
      return 0;
    }
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return 1;
  }
  err << kUsage;
  return 2;
}

// Prints one line of tab-separated name=value fields per transaction (level 1) or transfer (level
// 2). The arguments are taken by position: decode --dump 1|2 TRACE, then --rows if wanted. `rows`
// may be empty as long as --rows is not given.
int RunDravoDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const DecodedRowWriter& rows) {
  const bool withRows = args.size() == 5 && args[4] == "--rows";
  if ((args.size() != 4 && !withRows) || args[1] != "--dump" || (args[2] != "1" && args[2] != "2"))
    return DravoUsage(err);
  if (withRows && !rows) return DravoUsage(err);
  ErrorStreamMessages messages(err);
  auto doc = OpenDravoTrace(args[3], err);
  if (!doc) return 1;
  // Decoded as the program decodes: by the decoding definition files it
  // reads (the user's, then the installed ones), which give the grouping
  // the endpoints' traits and the rows the requests' names.
  legacy::CDravoDefinitions definitions;
  // Comes before the reading, which takes no argument and so relies on the definitions in use.
  // Declared after `definitions`, it also ends before them.
  legacy::DravoDefinitionsInUse inUse(definitions);
  legacy::ReadDravoDefinitions();
  const int level = args[2] == "1" ? 1 : 2;
  legacy::TraceViewState view;
  legacy::LegacyDisplayOptions options;
  // Level 2 needs both saved lists, the transactions first. If one is missing, the level is
  // decoded anew.
  if (!doc->LoadSavedTransactions(1) || (level == 2 && !doc->LoadSavedTransfers())) {
    // Not saved in the file: decoded in memory, the file stays as it is.
    if (!doc->HoldInMemory()) return 1;
    doc->LayOutDecodingLevel(level, view, options);
  }
  const legacy::CDecodedItemList* list = level == 1 ? doc->Transactions() : doc->Transfers();
  if (!list) return 1;
  // Numbers with commas between them: 3, 4 and 5 give "3,4,5", and an empty list gives an empty
  // text.
  auto joined = [](const std::vector<std::uint32_t>& numbers) {
    std::string text;
    for (std::uint32_t n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
  };
  for (std::size_t i = 0; i < list->Count(); ++i) {
    const legacy::CDecodedItem& item = list->Item(i);
    if (level == 1) {
      static const char* const kTokens[] = {"-", "SETUP", "IN", "OUT"};
      const bool token = item.HasToken();
      // A negative length means there was no data packet and prints as "-", while a data packet
      // without bytes prints as 0.
      const int length = item.DataLength();
      // The first bit that matches wins, so an item with both 0x40 and 0x10 set shows NAK.
      const char* handshake = (item.flags & 0x40)   ? "NAK"
                              : (item.flags & 0x20) ? "STALL"
                              : (item.flags & 0x10) ? "ACK"
                                                    : "-";
      out << "T" << i << "\tpackets=" << joined(list->Packets(i)) << "\ttoken=" << kTokens[item.TokenKind()]
          << "\taddr=" << (token ? std::to_string(item.address & 0x7F) : "-")
          << "\tendp=" << (token ? std::to_string(item.endpoint & 0x0F) : "-")
          << "\tdata=" << (length >= 0 ? std::to_string(length) : "-") << "\ths=" << handshake
          << "\terror=" << ((item.flags & 0x04) ? 1 : 0);
    } else {
      static const char* const kTypes[] = {"control", "isochronous", "bulk", "interrupt"};
      std::vector<std::uint32_t> transactions;
      // The low 24 bits are the transaction's number and the upper eight are dropped: 0x01000005
      // becomes 5.
      for (std::uint32_t v : item.values) transactions.push_back(v & 0xFFFFFF);
      // The type's low two bits choose the name, which keeps the index within the four, and bit
      // 0x80 the direction: 0x82 is bulk, IN.
      out << "X" << i << "\ttype=" << kTypes[item.type & 3] << "\tdir=" << ((item.type & 0x80) ? "IN" : "OUT")
          << "\taddr=" << static_cast<int>(item.address & 0x7F) << "\tendp=" << static_cast<int>(item.endpoint & 0x0F)
          << "\tbytes=" << item.byteCount << "\tcomplete=" << ((item.flags & 0x10) ? 1 : 0)
          << "\terror=" << ((item.flags & 0x04) ? 1 : 0) << "\tstalled=" << ((item.flags & 0x20) ? 1 : 0)
          << "\ttransactions=" << joined(transactions);
    }
    // Called before the line end is written, so what the writer puts out first continues the
    // item's own line.
    if (withRows) rows(*doc, *list, i, out);
    out << "\n";
  }
  return 0;
}

// Prints the caption, setup and data texts of the request at a packet. The options come as one or
// two name and value pairs after the trace, hence four or six arguments. Without --command, the
// decoder is chosen from the setup packet.
int RunDravoRequest(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 4 && args.size() != 6) return DravoUsage(err);
  long packet = -1, command = 0;
  auto number = [](const std::string& text, long& value) {
    char* end = nullptr;
    // Base 10, unlike Number above: a value such as 0x10 is refused here.
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && end && *end == '\0';
  };
  for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
    if (args[i] == "--packet" && number(args[i + 1], packet)) continue;
    // The command id must lie in one of two ranges, a request decoder or an endpoint decoder. An
    // id outside them falls through to the usage, so the calls below get only ids from these
    // ranges or the 0 of "not given".
    if (args[i] == "--command" && number(args[i + 1], command) &&
        ((command > legacy::kCmdRequestRecipients && command <= legacy::kCmdDecodePlainRequest) ||
         (command >= legacy::kCmdDecodeFirstEndpoint && command <= legacy::kCmdDecodeLastEndpoint)))
      continue;
    return DravoUsage(err);
  }
  // Tells a missing --packet from a negative one: without the option the usage is shown, while
  // "--packet -5" goes on to the range message below.
  if (packet < 0 && args[2] != "--packet" && (args.size() < 6 || args[4] != "--packet")) return DravoUsage(err);
  ErrorStreamMessages messages(err);
  auto doc = OpenDravoTrace(args[1], err);
  if (!doc) return 1;
  if (packet < 0 || static_cast<std::uint64_t>(packet) >= doc->GetPacketCount()) {
    err << "packet outside the trace (0 - " << static_cast<long long>(doc->GetPacketCount()) - 1 << ")\n";
    return 1;
  }
  legacy::CDravoDefinitions definitions;
  const std::uint32_t p = static_cast<std::uint32_t>(packet);
  legacy::RequestTexts texts;
  if (command >= legacy::kCmdDecodeFirstEndpoint) {
    std::vector<std::uint8_t> record;
    // 0x96 is passed on only when the record can be read and has that PID; a record that fails to
    // read or is too short gives 0x87.
    const std::uint8_t pid = doc->ReadRecord(p, record) && record.size() > 9 && record[9] == 0x96 ? 0x96 : 0x87;
    texts = definitions.DecodeEndpointDataText(static_cast<int>(command), *doc, p, pid);
  } else {
    if (command == 0) {
      // The decoder the request's menu offers first.
      legacy::EndpointDataRequest setup;
      setup.startPacket = p;
      setup.mode = 1;
      setup.tokenPid = 0xB4;
      doc->CollectEndpointData(setup);
      // The address is stored with its bits in reverse order, and its eighth bit belongs to
      // something else. A byte of 0xA1 reverses to 0x85, and the mask leaves address 5.
      const std::uint8_t address = ReverseByteBits(setup.addressBytes[0]) & 0x7F;
      // Bits 5 and 6 of the first setup byte give the kind of request: 0xA1 shifted by five is 5,
      // and the mask leaves 1.
      command = definitions.GetRequestDecodeCommand((setup.setupBytes[0] >> 5) & 3,
                                                    legacy::CDravoDefinitions::RequestProbe(address, setup.setupBytes),
                                                    doc->associations);
    }
    texts = definitions.DecodeRequestText(static_cast<int>(command), *doc, p);
  }
  // Drops the carriage returns of the program's texts, so the output has plain line feeds.
  auto lines = [](std::string text) {
    std::string plain;
    for (char c : text)
      if (c != '\r') plain += c;
    return plain;
  };
  out << "caption: " << texts.caption << "\n[setup]\n" << lines(texts.setup) << "\n[data]\n" << lines(texts.data)
      << "\n";
  return 0;
}
