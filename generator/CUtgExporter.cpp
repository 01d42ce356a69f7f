/*
 * Turns a range of recorded packets and bus events into the text of a generator script and writes
 * it to a file. PrepareExport settles channel and range first. BuildText then joins the header,
 * the endpoint configuration, which needs a pass over the range of its own, and the statements of
 * a second pass. That second pass must visit records in order, because the side that sent a packet
 * is inferred from the packets before it, and a packet's statement stays open until the next
 * record shows how long the idle after it was. CollapseEmptyFrames finishes the text, and
 * WriteFile stores it through a temporary file. A Cancel in a pass sets cancelled_, which empties
 * the text and stops the write.
 */
#include "generator/CUtgExporter.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "appservices/CTaskProgress.h"
#include "documents/CUsbTraceFile.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace gen {

namespace {
// The caption of the export's progress window, over its passes and its
// writing.
const char kProgressCaption[] = "Exporting to Generator Text File...";
}  // namespace

namespace {

// PID types: the low nibble of the transmission-order PID byte.
enum PidType { kMdata = 0, kData2, kData1, kData0, kSetup, kSof, kIn, kOut, kStall, kNyet, kNak, kAck, kPre, kPing, kSplit };

// Relies on the four data types being the first enum values. PacketStatement also indexes its name
// table with them, so the enum order must not change.
bool IsDataType(int t) { return t >= kMdata && t <= kData0; }
// Only types that carry an address and endpoint count. SOF is left out because its 11 field bits
// are a frame number, so it must not change lastTokenType_ or mark an address as used.
bool IsTokenType(int t) { return t == kSetup || t == kIn || t == kOut || t == kPing; }

// Gives -1 for bus events, for records too short to hold a PID, and for a PID whose high nibble is
// not the complement of its low one. For example 0x4B passes, since the complement of 0xB is 0x4,
// and gives 11, kAck.
int PidTypeOf(const UtgRecord& r) {
  if (r.event || r.bytes.size() < 11) return -1;
  const int pid = r.bytes[10];
  if (((pid >> 4) & 0xF) != ((~pid) & 0xF)) return -1;
  return pid & 0xF;
}

// 11 field bits after the PID (stored bytes 11 and 12), in true order.
std::uint32_t TokenField(const UtgRecord& r) {
  // A truncated token reads as field 0, that is address 0, endpoint 0.
  if (r.bytes.size() < 13) return 0;
  // The bits are stored first-sent first, so the joined 11 bits are reversed to get the number.
  // Bytes 0x80 0x80 join to 0x404 and reverse to 0x101: the low 7 bits give address 1, the upper 4
  // endpoint 2.
  const std::uint32_t stored = (std::uint32_t{r.bytes[11]} << 3) | (r.bytes[12] >> 5);
  return ReverseBits(stored, 11);
}

}  // namespace

CUtgExporter::CUtgExporter(UtgExportSource& source, const UtgExportOptions& options)
    : source_(source), options_(options) {
  // Durations are multiplied by the divider, so it is kept at 1 or more; a source that reports 0
  // would otherwise make every record zero long.
  divider_ = std::max(1, source.Divider());
  channel_ = options.channel < 0 ? 0 : options.channel;
  speed_ = source.ChannelSpeed(channel_);
}

int CUtgExporter::RoundUpAboveTenth(double x) {
  const double whole = std::floor(x);
  return static_cast<int>(whole) + (x - whole > 0.1 + 1e-9 ? 1 : 0);
}

std::string CUtgExporter::SafeMarker(const std::string& text) {
  // The quoted value must stay one value for both readers of the script:
  // a quote or bracket would end it (or leave it open to the end of the
  // file), a comment character fails it, "/*" hides the rest of the file.
  std::string out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (c == '"') c = '\'';
    else if (c == '(') c = '[';
    else if (c == ')') c = ']';
    else if (c == '\r' || c == '\n' || c == ';' || c == '#') c = ' ';
    else if (c == '*' && i > 0 && out[i - 1] == '/') c = ' ';
  }
  return out;
}

std::string CUtgExporter::Header(int from, int to) {
  const bool device = options_.deviceEmulation;
  // The path stands in a comment line: a line end in a file name would
  // make the rest of the name statements of the script.
  std::string path = source_.Path();
  for (char& c : path)
    if (c == '\r' || c == '\n') c = ' ';
  std::string h = ";" + platform::StrFormat("  File %s.\n;  Packets %i to %i.\n\n", path.c_str(), from, to);
  if (device) h += ";  Only Device Side Packets saved: Device Emulation Mode\n";
  else if (!options_.includeDeviceSide) h += ";  Device Side Packets were filter out during Export\n";
  else h += ";  Includes Device Side Packets \n";
  h += !options_.includeNaks ? ";  NAK'ed transactions were filtered out during Export\n" : ";  Includes NAK'ed transactions\n";
  h += platform::StrFormat(";  Saved from Channel  %i.\n\n", channel_);
  if (divider_ > 1) {
    h += ";  WARNING:  EXPORTED FROM FILE WHICH WAS RECORDED WHILE \n";
    h += ";  GENERATING AND RECORDING WITH A SLOW CLOCK!!!!\n";
    h += ";  TIME VALUES AND BIT VALUES MAY HAVE ERRORS.\n";
    h += ";  YOU NEED TO CHECK ALL VALUES BY HAND TO USE \n";
    h += ";  THIS GENERATION FILE RELIABLY!!!\n";
  }
  h += "\nfile_type=QMXS \n";
  h += platform::StrFormat("file_version=%d\n", 4);
  h += device ? "\nfile_mode=DEVICE   ; Emulates a HOST or DEVICE\n" : "\nfile_mode=HOST   ; Emulates a HOST or DEVICE\n";
  // Speed 3 is the value ChooseExportChannel takes as a channel without data, and it gets no
  // file_speed line. Other values outside 0 to 2 are written as UNDEFINED.
  switch (speed_) {
    case 0: h += "file_speed=HIGH \n"; break;
    case 1: h += "file_speed=FULL \n"; break;
    case 2: h += "file_speed=LOW \n"; break;
    case 3: break;
    default: h += "file_speed=UNDEFINED \n";
  }
  h += "\n";
  return h;
}

std::string CUtgExporter::ConfigBlock(const UtgPassStep& step) {
  if (!source_.HasEndpointInfo()) return {};
  static const char* const kTypeNames[4] = {"CONTROL    ", "ISOCHRONOUS", "BULK       ", "INTERRUPT  "};
  UtgEndpointTable table;
  // The pass over the range reports false when its step callback asks to stop. cancelled_ carries
  // that to BuildText, because an empty string alone also means that the source has no endpoint
  // information.
  if (!source_.EndpointTable(channel_, from_, to_, table, step)) {
    cancelled_ = true;
    return {};
  }
  const std::vector<UtgDescriptor> descriptors = source_.Descriptors();
  const bool device = options_.deviceEmulation;
  std::string out = "\n\nbegin_config=HERE";
  int segment = 1;
  for (int address = 0; address < 128; ++address) {
    // Bit 3 of an address's endpoint 0 entry marks the address as used. In an entry the low three
    // bits are the OUT type and bits 4 to 6 the IN type, with 7 for a direction that was not seen.
    const bool active = (table[static_cast<std::size_t>(address * 16)] & 0x08) != 0;
    for (int endpoint = 0; endpoint < 16; ++endpoint) {
      const std::uint8_t entry = table[static_cast<std::size_t>(address * 16 + endpoint)];
      for (int in = 0; in < 2; ++in) {
        const int type = in ? (entry >> 4) & 7 : entry & 7;
        // Types above 3 are dropped here, which also keeps the index into kTypeNames in range. An
        // isochronous OUT entry is listed even when its address is not marked as used.
        if (!((type <= 3 && active) || (type == 1 && !in))) continue;
        out += platform::StrFormat("\nconfig_endpoint=%s addr=%3d endp=%2d direction=%s", kTypeNames[type], address,
                                   endpoint, in ? "IN " : "OUT");
        if (device) {
          if (segment >= 9) {
            platform::MessageBox("Error: To many endpoints for Device Emulation.  Limit is 8.");
          } else {
            out += address == 0 ? platform::StrFormat(" endp_mem_seg=%d", segment)
                                : platform::StrFormat(" endp_mem_seg=%d loop_count=0", segment);
            // OUT comes before IN, so not advancing after a control OUT makes both directions of a
            // control endpoint share a segment. Address 0 never uses one up. With endpoint 0 and a
            // bulk IN endpoint 1 at address 5, both control lines get segment 1 and the bulk line
            // gets 2.
            if (address > 0 && !(type == 0 && !in)) ++segment;
          }
        } else if (speed_ == 0) {
          if (type == 1)
            out += " retry=FALSE ping_on_retry=FALSE ping_after_nyet=FALSE retry_next_frame=FALSE";
          else if (type == 3)
            out += " retry=TRUE  ping_on_retry=FALSE ping_after_nyet=FALSE retry_next_frame=TRUE ";
          else if (!in)
            out += " retry=TRUE  ping_on_retry=TRUE  ping_after_nyet=TRUE  retry_next_frame=FALSE";
          else
            out += " retry=TRUE  ping_on_retry=FALSE  ping_after_nyet=FALSE  retry_next_frame=FALSE";
        } else {
          if (type == 1) out += " retry=FALSE retry_next_frame=FALSE";
          else if (type == 3) out += " retry=TRUE  retry_next_frame=TRUE ";
          else out += " retry=TRUE  retry_next_frame=FALSE";
        }
        // The descriptor fields of the endpoint: IN entries where the
        // device's side is exported, OUT entries in host mode.
        const bool describe = in ? (device || options_.includeDeviceSide) : !device;
        if (!describe) continue;
        for (const UtgDescriptor& d : descriptors) {
          // Bit 7 of the descriptor's endpoint byte is its direction, set for IN, and the low four
          // bits are the number. The first match wins, and its zero fields are left out of the
          // line.
          if (d.address != address || (d.endpoint & 0x0F) != endpoint || ((d.endpoint & 0x80) != 0) != (in != 0))
            continue;
          out += "\n                           ";
          const std::pair<const char*, int> fields[] = {
              {" sd_bm_req_type=%d", d.bmRequestType}, {" sd_interface=%d", d.interfaceNumber},
              {" sd_class_code=%d", d.classCode},      {" sd_subclass=%d", d.subclass},
              {" sd_protocol=%d", d.protocol},         {" sd_vend=%d", d.vendor},
              {" sd_prod=%d", d.product}};
          for (const auto& [format, value] : fields)
            if (value != 0) out += platform::StrFormat(format, value);
          break;
        }
      }
    }
  }
  out += "\nend_config=HERE\n\n";
  if (device) out += "wait_vbus=VALID\ntermination=HERE\n\n";
  return out;
}

// Tells who sent a packet: 2 the host, 3 the device, 1 not known. Data follows the direction of
// the last token, so it must be called before the caller updates lastTokenType_, previousPidType_
// and previousClass_ for the same packet.
int CUtgExporter::DirectionClass(int t) {
  if (IsDataType(t)) {
    if (lastTokenType_ == kSetup || lastTokenType_ == kOut || lastTokenType_ == kPing) return 2;
    if (lastTokenType_ == kIn) return 3;
    return 1;
  }
  if (t == kNak || t == kStall || t == kNyet) return 3;
  // An ACK comes from the side that did not send the packet before it: after IN and device data it
  // is the host's, after OUT and host data the device's. After a PRE it is the host's, since only
  // the host sends that.
  if (t == kAck) {
    if (previousPidType_ == kPre) return 2;
    if (previousClass_ == 2) return 3;
    if (previousClass_ == 3) return 2;
    return 1;
  }
  return 2;
}

// Gives -1 past the end of the range, on a failed read and for bus events, so a look-ahead pattern
// does not match across any of these.
int CUtgExporter::PidTypeAt(int index, int to) {
  if (index > to) return -1;
  UtgRecord r;
  if (!source_.Read(static_cast<std::uint32_t>(index), r)) return -1;
  return PidTypeOf(r);
}

// Returns the index just after a NAK'ed transaction that starts here, or 0 when there is none.
// OUT, DATA0, NAK at 30 to 32 gives 33. Patterns that start at a data packet or at a lone NAK
// catch a transaction whose first packets lie before the range.
int CUtgExporter::NakTransactionEnd(int index, int to) {
  const int t = PidTypeAt(index, to);
  auto at = [&](int k) { return PidTypeAt(index + k, to); };
  auto data01 = [](int p) { return p == kData0 || p == kData1; };
  switch (t) {
    case kData1: case kData0: case kIn: case kPing:
      if (at(1) == kNak) return index + 2;
      return 0;
    case kSetup: case kOut:
      if (data01(at(1)) && at(2) == kNak) return index + 3;
      if (at(1) == kPre && data01(at(2)) && at(3) == kNak) return index + 4;
      return 0;
    // Low-speed traffic behind a PRE: the host repeats the PRE before its own data, so a NAK'ed
    // OUT spans five packets, while a NAK'ed IN spans three because the device sends no PRE.
    case kPre:
      if ((at(1) == kSetup || at(1) == kOut) && at(2) == kPre && data01(at(3)) && at(4) == kNak) return index + 5;
      if (at(1) == kIn && data01(at(2))) return 0;
      if (at(1) == kIn && at(2) == kNak) return index + 3;
      return 0;
    case kNak: return index + 1;
    default: return 0;
  }
}

// An idle is at least one bit, so packets that touch or overlap in the recording still give a
// value of 1.
std::string CUtgExporter::IdleText(int bits) { return platform::StrFormat(" idle=%d", std::max(1, bits)); }

std::string CUtgExporter::EopText(const UtgRecord& r) {
  if (!options_.exactEop) return {};
  if (r.speed == 1 || r.speed == 2) {
    // Divides by five rounding up, then adds one: a measured 10 gives 3 and 11 gives 4. A packet
    // without a measurement gets 1.
    const int n = r.measuredEop >= 0 ? (r.measuredEop + 4) / 5 + 1 : 1;
    return platform::StrFormat(" eop=%d", n);
  }
  if (r.speed == 0 && !r.hsEop.empty()) {
    std::string text = " hi_eop=(";
    for (std::uint8_t b : r.hsEop) text += platform::StrFormat(" %02X", b);
    return text + " )";
  }
  return {};
}

// The fields lie in bytes 11 to 13 in the order they were sent, so the ones wider than a bit are
// reversed. Byte 11 of 0x81 holds 0x40 in its upper seven bits, which reverses to hub 1, and its
// lowest bit gives sc=1.
std::string CUtgExporter::SplitText(const UtgRecord& r) {
  if (r.bytes.size() < 14) return {};
  const int hub = static_cast<int>(ReverseBits(r.bytes[11] >> 1, 7));
  const int sc = r.bytes[11] & 1;
  const int port = static_cast<int>(ReverseBits(r.bytes[12] >> 1, 7));
  const int s = r.bytes[12] & 1;
  const int e = (r.bytes[13] >> 7) & 1;
  const int et = static_cast<int>(ReverseBits((r.bytes[13] >> 5) & 3, 2));
  return platform::StrFormat(" sc=%d hub_addr=%d port=%d s=%d e=%d et=%d", sc, hub, port, s, e, et);
}

// Returns a statement with its brace still open. The caller appends the packet's options, counts
// the brace in openBraces_, and closes it when the next statement begins. Uses currentClass_,
// which must already be set for this packet.
std::string CUtgExporter::PacketStatement(const UtgRecord& r, int t) {
  std::string text = "\n";
  if (currentClass_ == 3) text += "device_";
  else if (currentClass_ == 2 && options_.deviceEmulation && t != kSof) text += "host_exp_";
  if (IsDataType(t)) {
    static const char* const names[4] = {"pid=MDATA {", "pid=DATA2 {", "pid=DATA1 {", "pid=DATA0 {"};
    text += names[t];
    // In device emulation only the device's own data carries its bytes; a host data packet is
    // written as host_exp_ with its PID and no data list.
    if (!(options_.deviceEmulation && currentClass_ != 3)) {
      text += "\n  data=(\n    ";
      const std::uint32_t length = r.payloadLength;
      // The length counts the PID and the two CRC bytes, so length - 3 data bytes are written,
      // starting at byte 11 after the PID. A length of 3 is an empty data packet and leaves the
      // list empty. The size test keeps the loop inside the stored record.
      if (length >= 4 && length <= 1042 && r.bytes.size() >= 10 + length) {
        for (std::uint32_t i = 0; i + 3 < length; ++i) {
          text += platform::StrFormat("%02X ", ReverseByteBits(r.bytes[11 + i]));
          if ((i + 1) % 32 == 0) text += "\n    ";
        }
      }
      text += "\n    )\n ";
    }
    return text;
  }
  switch (t) {
    case kSetup: case kIn: case kOut: case kPing: {
      // For these tokens the low seven bits are the address and the upper four the endpoint, so
      // 0x101 is written as addr=1 endp=2.
      const std::uint32_t field = TokenField(r);
      text += t == kSetup ? "pid=SETUP" : t == kIn ? "pid=IN" : t == kOut ? "pid=OUT" : "pid=PING";
      text += platform::StrFormat(" addr=%d endp=%d {", field & 0x7F, field >> 7);
      if (t == kSetup && !options_.deviceEmulation && speed_ == 0) text += " ping_on_retry=FALSE ping_after_nyet=FALSE";
      return text;
    }
    case kSof:
      text += "frame=";
      text += options_.autoFrames ? std::string("AUTO") : std::to_string(TokenField(r));
      return text + " {";
    case kStall: return text + "pid=STALL {";
    case kNyet: return text + "pid=NYET {";
    case kNak: return text + "pid=NAK {";
    case kAck: return text + "pid=ACK {";
    case kPre: return text + "pid=PRE {";
    case kSplit: return text + "pid=SPLIT {";
    default: return text + platform::StrFormat("pid=UNKNOWN:%d {", t);
  }
}

// Stands in for a device packet that was filtered out of a host script. Tokens give an empty text,
// as does a NAK when NAKs are excluded, and the caller then writes nothing at all.
std::string CUtgExporter::ExpectedStatement(int t) {
  if (options_.deviceEmulation) return {};
  switch (t) {
    case kMdata: return "\nexpected_pid=MDATA {";
    case kData2: return "\nexpected_pid=DATA2 {";
    case kData1: return "\nexpected_pid=DATA1 {";
    case kData0: return "\nexpected_pid=DATA0 {";
    case kStall: return "\nexpected_pid=STALL {";
    case kNyet: return "\nexpected_pid=NYET {";
    case kNak: return options_.includeNaks ? "\nexpected_pid=NAK {" : "";
    case kAck: return "\nexpected_pid=ACK {";
    default: return {};
  }
}

std::string CUtgExporter::BuildText(int from, int to) {
  from_ = from;
  to_ = to;
  // The passes over the packets show their progress and can be cancelled:
  // the endpoint configuration's (which reads every packet of the range
  // before the first statement) and the statements'.
  // WriteFile keeps the window up after them, while the text is finished
  // and written.
  cancelled_ = false;
  // The range includes both ends, hence the added one; packets 10 to 12 count as three. A reversed
  // range counts as none.
  const std::uint32_t packets = static_cast<std::uint32_t>(std::max(0, to - from + 1));
  CTaskProgress own;
  CTaskProgress& progress = writeProgress_ != nullptr ? *writeProgress_ : own;
  progress.Begin(kProgressCaption, true, source_.HasEndpointInfo() ? 2 * packets : packets, nullptr);
  std::string text = Header(from, to) + ConfigBlock([&progress] { return progress.Advance(1) == 0; });
  // A Cancel that comes in while the pass takes its last step is seen here:
  // the statements' pass does not start then.
  if (progress.IsCancelled()) cancelled_ = true;
  if (cancelled_) {
    progress.End();
    return {};
  }
  const bool device = options_.deviceEmulation;
  const bool filterDevice = !device && !options_.includeDeviceSide;
  const bool filterNaks = !options_.includeNaks;
  bool first = true;
  double previousEnd = 0;
  int previousKind = 0;  // 1 packet or SOF, 2 bus event, 3 chirp, 4 PRE
  int pendingExpected = -1;
  bool inChirpRun = false;
  bool lastWasResume = false;
  bool lastWasSof = false;
  previousClass_ = 1;
  previousPidType_ = -1;
  lastTokenType_ = -1;
  openBraces_ = 0;

  // Finishes the previous statement once the time after it is known, so the idle goes inside its
  // brace. Then it writes the expected packet that was held back, with the same idle. For IN,
  // filtered DATA1, ACK with 4 bits before the ACK, the IN gets idle=4, then comes
  // expected_pid=DATA1 with idle=4, then the ACK.
  auto closePrevious = [&](const std::string& idle) {
    std::string out;
    if (!first) {
      out += idle;
      if (openBraces_ > 0) {
        out += " }";
        --openBraces_;
      }
    }
    if (pendingExpected >= 0) {
      const std::string expected = ExpectedStatement(pendingExpected);
      if (!expected.empty()) {
        out += expected + idle + " }";
      }
      pendingExpected = -1;
    }
    return out;
  };

  int counted = from;  // the packets before this one are counted
  for (int index = from; index <= to; ++index) {
    // Counts the packets a NAK skip jumped over together with this one. If 20 was handled and 21
    // skipped, counted is 21 at index 22 and the step is 2.
    if (progress.Advance(static_cast<std::uint32_t>(index - counted + 1)) != 0) {
      cancelled_ = true;
      break;
    }
    counted = index + 1;
    UtgRecord r;
    // A record that cannot be read ends the statements but is not a cancel: the text so far is
    // still finished and returned.
    if (!source_.Read(static_cast<std::uint32_t>(index), r)) break;
    if (r.channel != channel_) continue;
    const int speed = r.event ? (speed_ >= 0 && speed_ <= 2 ? speed_ : 1) : r.speed;
    // Length of one bit in nanoseconds for high, low and full speed. Events use the channel's
    // speed, or full speed when that is not 0 to 2.
    const double bit = speed == 0 ? 1 / 0.48 : speed == 2 ? 666.67 : 83.333;
    const double start = r.startNs;
    const double end = start + divider_ * r.durationNs;
    // The gap since the last accounted record, in bits. At full speed 300 ns is 3.6 bits and gives
    // 4. Overlapping records count as a gap of zero.
    const int measured = RoundUpAboveTenth(std::max(0.0, start - previousEnd) / bit);
    const int t = PidTypeOf(r);

    if (t >= 0) {
      if (filterNaks) {
        // previousEnd is left alone on a skip, so the time of the dropped transaction becomes part
        // of the idle before the next statement. The index is set one short because the loop adds
        // one.
        const int skipTo = NakTransactionEnd(index, to);
        if (skipTo > index) {
          index = skipTo - 1;
          continue;
        }
      }
      currentClass_ = DirectionClass(t);
      // A filtered device packet still updates the direction state and previousEnd. Without that,
      // the host's ACK after it would be classed wrongly, and its idle would start at the token
      // and not at the end of the device's packet.
      if (currentClass_ == 3 && filterDevice) {
        pendingExpected = t;
        previousPidType_ = t;
        if (IsTokenType(t)) lastTokenType_ = t;
        previousClass_ = 3;
        previousEnd = end;
        continue;
      }
      std::string idle;
      if (!first) {
        // This idle belongs to the statement before the packet. A frame start makes it run to the
        // end of the frame, a chirp takes none, and a PRE always gets 4 bits whatever was
        // measured. With a slow clock divider measured gaps are not written.
        if (t == kSof) idle = " idle=TO_EOF";
        else if (previousKind == 3) idle = "";
        else if (previousKind == 4) idle = IdleText(4);
        else if (divider_ <= 1) idle = IdleText(measured);
        // In device emulation a measured idle is kept only ahead of the device's own data and
        // handshakes, whose timing the script controls. The idle up to a frame start stays in all
        // cases.
        if (device && !(currentClass_ == 3 && (IsDataType(t) || t == kAck || t == kNak || t == kStall || t == kNyet)) &&
            idle != " idle=TO_EOF")
          idle.clear();
      }
      text += closePrevious(idle);
      text += PacketStatement(r, t);
      ++openBraces_;
      if (t == kSplit) text += SplitText(r);
      // Marks a low-speed packet on a channel of another speed, where the file's speed setting
      // would otherwise apply to it.
      if (r.speed == 2 && speed_ != 2) text += " speed=LOW";
      text += EopText(r);
      if (r.hasMarker) text += "\n  marker=\"" + SafeMarker(r.marker) + "\"\n ";
      first = false;
      previousKind = t == kPre ? 4 : 1;
      previousPidType_ = t;
      if (IsTokenType(t)) lastTokenType_ = t;
      previousClass_ = currentClass_;
      previousEnd = end;
      inChirpRun = false;
      lastWasResume = false;
      lastWasSof = t == kSof;
      continue;
    }

    // Bus events.
    const int code = r.eventCode;
    const bool chirp = code == 0 || code == 1;
    if (device && !chirp) continue;
    // Consecutive chirps make a single chirp statement. previousEnd still moves on, so the next
    // record is measured from the end of the run.
    if (chirp && inChirpRun) {
      previousEnd = end;
      continue;
    }
    const std::string idle = (!first && previousKind != 3 && divider_ <= 1) ? IdleText(measured) : std::string();
    const double d = r.durationNs;
    std::string statement;
    double newEnd = end;
    bool opensBrace = false;
    bool closes = true;
    bool countsAsSof = false;
    switch (code) {
      case 0: case 1: statement = "\nchirp=HERE"; break;
      case 4: {
        const double gap = std::max(0.0, start - previousEnd);
        // The idle before the event is counted as part of the suspend, in microseconds: 3,000,000
        // ns after a gap of 500 ns is 3000.5 and gives suspend=3001.
        statement = platform::StrFormat("\nsuspend=%d", RoundUpAboveTenth((d + gap) / 1000.0));
        newEnd = start + divider_ * (d - gap);
        break;
      }
      case 5: statement = platform::StrFormat("\nresume=%d", RoundUpAboveTenth(d / 1000.0)); break;
      case 6:
        // Written as a comment line, since it starts with a semicolon. newEnd is set to the
        // event's start, so the gap measured for the next record includes the event's own time.
        statement = platform::StrFormat("\n;SE1=%d  Can't generate this!!  Add SE1 time to following idle time.",
                                        static_cast<int>(d / 1000.0));
        newEnd = start;
        break;
      case 7:
        // Between 670 and 2500 ns right after a resume this is the low-speed EOP that ends the
        // resume. It is written with closes off, so no idle comes between the two.
        if (lastWasResume && d >= 670 && d < 2500) {
          statement = "\nreset=LS_EOP speed=LOW";
          closes = false;
        } else if (d >= 2500) {
          // The time is cut to whole microseconds and 2 is raised to 3, so 2600 ns gives reset=3
          // and 10200 ns gives reset=10.
          int us = static_cast<int>(d / 1000.0);
          if (us == 0) us = 1;
          if (us == 2) us = 3;
          statement = platform::StrFormat("\nreset=%d", us);
        } else if (d < 670 || speed_ != 2) {
          statement = platform::StrFormat("\nse0=%d", std::max(34, static_cast<int>(d)));
        } else {
          statement = "\nframe=KEEP_ALIVE {";
          opensBrace = true;
          countsAsSof = true;
        }
        break;
      case 44:
        statement = platform::StrFormat("\n;VBUS_VOLTAGE_CHANGE=%d  Can't generate this!! Ignoring it.",
                                        static_cast<int>(d));
        newEnd = start;
        break;
      default:
        // An unknown event writes nothing, and moving previousEnd past it keeps its duration out
        // of the next idle. The chirp and resume flags stay as they were.
        previousEnd = end;
        continue;
    }
    if (countsAsSof) text += closePrevious(first ? std::string() : " idle=TO_EOF");
    else if (closes) text += closePrevious(idle);
    text += statement;
    if (opensBrace) ++openBraces_;
    first = false;
    previousKind = chirp ? 3 : countsAsSof ? 1 : 2;
    previousEnd = newEnd;
    inChirpRun = chirp;
    lastWasResume = code == 5;
    lastWasSof = countsAsSof;
  }
  if (progress.IsCancelled()) cancelled_ = true;  // a Cancel at the last step
  // When WriteFile owns the window it stays open after a complete pass, because the writing
  // continues under it. A cancel closes it either way.
  if (writeProgress_ == nullptr || cancelled_) progress.End();
  if (cancelled_) return {};
  // A final frame start is a whole empty frame.
  if (lastWasSof && openBraces_ > 0) text += " idle=TO_EOF";
  // Closes the last statement, which has no following record to do it through closePrevious.
  for (int i = 0; i < 2 && openBraces_ > 0; ++i, --openBraces_) text += " }";
  text += "\n";
  return CollapseEmptyFrames(text);
}

// Replaces a run of empty frame lines by one empty_frames count, three in a row giving
// empty_frames=3; in device emulation they are dropped. The match is on the whole line, so it
// depends on the exact spacing made by PacketStatement and closePrevious, and a frame with an eop,
// a marker or a real frame number is kept.
std::string CUtgExporter::CollapseEmptyFrames(const std::string& text) {
  const std::string frameLine = speed_ == 2 ? "frame=KEEP_ALIVE { idle=TO_EOF }" : "frame=AUTO { idle=TO_EOF }";
  std::string out;
  out.reserve(text.size());
  int run = 0;
  auto flush = [&] {
    if (run > 0 && !options_.deviceEmulation) out += platform::StrFormat("empty_frames=%d\n", run);
    run = 0;
  };
  // Lines are compared and copied in place: the text of a large range
  // holds millions of them.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    if (text.compare(pos, nl - pos, frameLine) == 0) {
      ++run;
    } else {
      flush();
      out.append(text, pos, nl - pos);
      // A line end is added only where the text had one, so a last line without one stays that
      // way.
      if (nl < text.size()) out += '\n';
    }
    pos = nl + 1;
  }
  // Writes out a run that reaches the end of the text, which no later line would flush.
  flush();
  return out;
}

// The piece size must be above zero, or the loop would not advance, and must fit 32 bits. The step
// runs after each piece, the last included, so a false result can also come once everything is
// written. An empty text writes nothing and succeeds.
bool WriteInPieces(platform::File& file, const std::string& text, std::size_t piece, const UtgPassStep& step) {
  for (std::size_t done = 0; done < text.size(); done += piece) {
    file.Write(text.data() + done, static_cast<std::uint32_t>(std::min(piece, text.size() - done)));
    if (step && !step()) return false;
  }
  return true;
}

bool DeriveEndpointTable(UtgExportSource& source, int channel, int from, int to, UtgEndpointTable& table,
                         const UtgPassStep& step) {
  // 0x77 sets both directions to 7, not seen, with the in-use bit clear.
  table.fill(0x77);
  auto setType = [&](int address, int endpoint, bool in, int type) {
    std::uint8_t& b = table[static_cast<std::size_t>(address * 16 + endpoint)];
    // Replaces one direction's three bits and keeps the rest of the entry. On 0x77, IN with type 2
    // gives 0x27 and OUT with type 1 gives 0x71.
    b = in ? static_cast<std::uint8_t>((b & 0x8F) | (type << 4)) : static_cast<std::uint8_t>((b & 0xF8) | type);
  };
  // The packets of the channel in order; the token's endpoint is judged
  // by the two packets after it.
  std::vector<UtgRecord> window;
  auto typeOf = [](const UtgRecord& r) { return PidTypeOf(r); };
  UtgRecord r;
  std::vector<int> types;
  std::vector<std::uint32_t> fields;
  for (int i = std::max(0, from); i <= to; ++i) {
    if (step && !step()) return false;
    // Events, other channels and unreadable records are left out, so the packets that follow a
    // token in the list are the next ones on its own channel.
    if (!source.Read(static_cast<std::uint32_t>(i), r) || r.channel != channel || r.event) continue;
    const int t = typeOf(r);
    if (t < 0) continue;
    types.push_back(t);
    fields.push_back(IsTokenType(t) ? TokenField(r) : 0);
  }
  for (std::size_t i = 0; i < types.size(); ++i) {
    const int t = types[i];
    if (!IsTokenType(t)) continue;
    const int address = static_cast<int>(fields[i] & 0x7F), endpoint = static_cast<int>((fields[i] >> 7) & 0x0F);
    std::uint8_t& zero = table[static_cast<std::size_t>(address * 16)];
    // The first token to an address marks it as used and makes endpoint 0 control in both
    // directions, turning its entry from 0x77 into 0x08.
    if (!(zero & 0x08)) {
      zero |= 0x08;
      setType(address, 0, false, 0);
      setType(address, 0, true, 0);
    }
    if (endpoint == 0) continue;
    if (t == kSetup) {
      setType(address, endpoint, false, 0);
      setType(address, endpoint, true, 0);
      continue;
    }
    const bool in = t == kIn;
    const std::uint8_t b = table[static_cast<std::size_t>(address * 16 + endpoint)];
    const int known = in ? (b >> 4) & 7 : b & 7;
    // A control or bulk result is final. Isochronous is provisional, since it rests on a handshake
    // being absent, and later traffic can still change it.
    if (known <= 3 && known != 1) continue;
    // Data that no handshake answers: isochronous.
    const bool data = i + 1 < types.size() && IsDataType(types[i + 1]);
    // IN, DATA0, IN makes the endpoint isochronous; a later IN, NAK turns it into bulk for good.
    // Past the end of the range a missing packet counts as no handshake. Interrupt is never
    // derived, so such endpoints come out as bulk.
    const int after = i + 2 < types.size() ? types[i + 2] : -1;
    const bool handshake = after == kAck || after == kNak || after == kStall || after == kNyet;
    const bool iso = data && !handshake;
    if (known == 1 && iso) continue;
    setType(address, endpoint, in, iso ? 1 : 2);
  }
  return true;
}

bool CUtgExporter::WriteFile(const std::string& path, int from, int to) {
  // One progress window from the first pass to the last piece written.
  CTaskProgress progress;
  // Clears writeProgress_ on every way out, exceptions included, so the exporter keeps no pointer
  // to the local window. It is declared after progress and so is destroyed before it.
  struct Ended {
    CUtgExporter& exporter;
    CTaskProgress& progress;
    ~Ended() {
      exporter.writeProgress_ = nullptr;
      progress.End();
    }
  } ended{*this, progress};
  writeProgress_ = &progress;
  // A cancel returns false without a message, while a file error below shows one; callers see the
  // same false for both.
  const std::string text = BuildText(from, to);
  // A cancelled export writes nothing.
  if (cancelled_) return false;
  try {
    platform::TempFile temp(platform::FolderOf(path), ".utgexport");
    // The file layer writes at most 4 GB - 1 bytes a call: larger texts go
    // in pieces. The text of a large range (hundreds of megabytes) is
    // written under the export's progress window, which keeps painting and
    // takes its Cancel (the temporary file then goes, nothing is written).
    constexpr std::size_t kShownPiece = std::size_t{1} << 22;
    if (text.size() > kShownPiece) {
      // The step count is the number of pieces rounded up: 9 MB in pieces of 4 MB takes three.
      // Smaller texts go out in one write without steps.
      progress.Begin(kProgressCaption, true,
                     static_cast<std::uint32_t>((text.size() + kShownPiece - 1) / kShownPiece), nullptr);
      if (!WriteInPieces(temp.file(), text, kShownPiece, [&progress] { return progress.Advance(1) == 0; }) ||
          progress.IsCancelled()) {
        cancelled_ = true;
        return false;
      }
    } else {
      WriteInPieces(temp.file(), text);
    }
    // The target is touched only here, after all pieces were written, so a cancel or error before
    // this leaves it as it was.
    temp.CommitTo(path);
  } catch (const platform::FileException&) {
    platform::MessageBox("Error: Unable to save packets in text format");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- a trace file as the source

namespace {

// Reads records through one packet entity that each Read loads anew. The document is borrowed and
// must outlive the source. doc_ has to stay declared before entity_, because the entity is
// constructed from it.
class TraceFileSource : public UtgExportSource {
 public:
  explicit TraceFileSource(CUsbTraceFile& doc) : doc_(&doc), entity_(doc_) {}
  std::uint32_t PacketCount() override { return doc_->GetLevelItemCount(0); }
  int ChannelSpeed(int channel) override { return doc_->GetChannelSpeed(channel); }
  std::uint32_t RecordedChannels() override { return doc_->GetRecordedChannels(); }
  int Divider() override { return std::max(1, doc_->GetSlowClockDivider()); }
  std::string Path() override { return doc_->GetPathName(); }
  bool HasEndpointInfo() override { return true; }
  bool EndpointTable(int channel, int from, int to, UtgEndpointTable& table, const UtgPassStep& step) override {
    return DeriveEndpointTable(*this, channel, from, to, table, step);
  }
  // Fills every field of the record, since callers pass the same one again and old values would
  // carry over. The bytes are copied, so the record stays valid after the entity loads another.
  // Records under 10 bytes are refused.
  bool Read(std::uint32_t index, UtgRecord& r) override {
    if (index >= PacketCount()) return false;
    const LevelItemId item = MakeItemId(0, index);
    entity_.LoadRecord(item);
    const std::uint8_t* bytes = entity_.GetRecordBytes();
    const std::uint32_t length = entity_.GetRecordLength();
    if (bytes == nullptr || length < 10) return false;
    r.bytes.assign(bytes, bytes + length);
    r.channel = entity_.GetChannel();
    r.event = IsUsbEventRecord(bytes);
    r.eventCode = entity_.GetEventCode();
    r.speed = entity_.GetSpeedKind();
    CBusTimeStamp stamp;
    entity_.GetTime(stamp, false);
    // The stamp counts hundredths of a nanosecond: 250 is 2.5 ns.
    r.startNs = static_cast<double>(stamp.Time()) / 100.0;
    r.durationNs = entity_.GetDuration();
    r.payloadLength = r.event ? 0 : entity_.GetPayloadLength();
    // The measured EOP applies to low and full speed and only when its valid bit is set; otherwise
    // -1 tells EopText that there is none. High-speed packets carry their EOP as bytes instead.
    r.measuredEop = (bytes[1] & UsbRecord::kEopValidBit) && r.speed != 0 ? UsbRecordEopField(bytes) : -1;
    r.hsEop.clear();
    if (r.speed == 0) {
      if (const RecordByteRange* eop = entity_.GetEopBytes(); eop && eop->address && eop->count > 0)
        r.hsEop.assign(eop->address, eop->address + eop->count);
    }
    r.hasMarker = doc_->HasMarker(item);
    r.marker = r.hasMarker ? doc_->GetMarkerText(item) : std::string();
    return true;
  }

 private:
  CUsbTraceFile* doc_;
  CUsbPacketEntity entity_;
};

}  // namespace

std::unique_ptr<UtgExportSource> MakeTraceSource(CUsbTraceFile& document) {
  return std::make_unique<TraceFileSource>(document);
}

bool ChooseExportChannel(UtgExportSource& source, UtgChannelChoice& choice) {
  // A file that names no recorded channel is judged by its speeds, as one of
  // two channels.
  const std::uint32_t recorded = source.RecordedChannels() & 3;
  // Bit 0 stands for channel 0 and bit 1 for channel 1. With exactly one set there is no choice to
  // make. Both set, or none, falls through to the speeds.
  if (recorded == 1 || recorded == 2) {
    choice.channel = recorded == 2 ? 1 : 0;
    choice.otherDisabled = true;
    return true;
  }
  const int s0 = source.ChannelSpeed(0), s1 = source.ChannelSpeed(1);
  if (s0 == 3 && s1 == 3) {
    platform::MessageBox("Cannot determine existence of trace data to export.  Aborting.");
    return false;
  }
  // Speed 3 means a channel without data. When both have data, channel 0 is preselected and the
  // other stays selectable.
  choice.channel = s0 == 3 ? 1 : 0;
  choice.otherDisabled = s0 == 3 || s1 == 3;
  return true;
}

// Completes the options in place and must run before the exporter is built from them. It returns
// false after showing a message, or silently when the user cancels.
bool PrepareExport(UtgExportSource& source, UtgExportOptions& options) {
  const int count = static_cast<int>(source.PacketCount());
  if (options.channel < 0) {
    UtgChannelChoice choice;
    if (!ChooseExportChannel(source, choice)) return false;
    options.channel = choice.channel;
  }
  // A device script consists of the device's side, so its packets are forced in whatever was asked
  // for, and frame numbers are left automatic.
  if (options.deviceEmulation) {
    options.includeDeviceSide = true;
    options.autoFrames = true;
  }
  // A negative end means the last packet. With 100 packets, -1 and -1 give 0 to 99, and 50 to 10
  // is swapped to 10 to 50. An empty file ends up as 0 to 0 and is refused by the equality test
  // below.
  int from = std::min(options.from, count - 1), to = std::min(options.to < 0 ? count - 1 : options.to, count - 1);
  // No selected row gives From -1: the range then starts at the first packet
  // (a negative index would end the walk at once and export nothing).
  from = std::max(0, from);
  to = std::max(0, to);
  if (from > to) std::swap(from, to);
  if (from == to) {
    platform::MessageBox("Error\n\nFromPacket and ToPacket are the same!\n\n Cannot Export.");
    return false;
  }
  options.from = from;
  options.to = to;
  // A device emulation emulates one device: the configuration block of a
  // range with several would give their endpoints segments that the
  // program's own reader and compiler refuse, so such a range is refused
  // before anything is written.
  if (options.deviceEmulation && source.HasEndpointInfo()) {
    // A pass over the range, shown as the export's: its Cancel ends the
    // command before the file is asked for.
    UtgEndpointTable table;
    CTaskProgress progress;
    progress.Begin(kProgressCaption, true, static_cast<std::uint32_t>(to - from + 1), nullptr);
    const bool read =
        source.EndpointTable(options.channel, from, to, table, [&progress] { return progress.Advance(1) == 0; });
    progress.End();
    // A Cancel that comes in while the pass takes its last step ends the
    // command too: the export's passes do not start after it.
    if (!read || progress.IsCancelled()) return false;
    std::vector<int> devices;
    // Address 0 is left out, because a device answers there until the host assigns its address; a
    // recording of one device being enumerated would otherwise count as two.
    for (int address = 1; address < 128; ++address)
      if ((table[static_cast<std::size_t>(address * 16)] & 0x08) != 0) devices.push_back(address);
    if (devices.size() > 1) {
      platform::MessageBox(platform::StrFormat("Packets %i to %i hold more than 1 device address ( %d and %d ).\n"
                                               "Device Emulation emulates one device.\n\n"
                                               "Please select packets of one device and try again.",
                                               from, to, devices[0], devices[1]));
      return false;
    }
  }
  return true;
}

// Takes the options by value, since PrepareExport changes them. Automatic deletion is turned off
// because the unique_ptr owns the document, which is declared first and so outlives the source and
// exporter that use it.
bool ExportTraceRange(const std::string& tracePath, UtgExportOptions options, const std::string& output) {
  auto doc = std::make_unique<CUsbTraceFile>();
  doc->SetAutoDelete(false);
  if (!doc->OpenTraceFile(tracePath)) return false;
  TraceFileSource source(*doc);
  if (!PrepareExport(source, options)) return false;
  CUtgExporter exporter(source, options);
  if (!exporter.WriteFile(output, options.from, options.to)) return false;
  platform::MessageBox("Export to Generator File (.utg) Completed.");
  return true;
}

}  // namespace gen
