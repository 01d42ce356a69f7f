// The emitting half of the compiler: statement records into command words,
// line symbols and bit cells; segment termination and addresses; listings.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "generator/CGenCompiler.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "trace/UsbCrc.h"

namespace gen {

namespace {

// Turns each completed statement record into output for the current memory segment. FlushStatement
// maps the record's kind to a block command, settles the idle time owed from the statement before,
// and passes the record through EmitRecord to the Cadenzor or Bitstream emitter. Packets go
// through one chain of shared buffers: raw bits, stuffed bits, then line symbols at full and low
// speed. After the last record, TerminateSegments must pad the segments before AssignAddresses
// places them. The dump methods write optional listings of the same records, bits and words.
constexpr int kPidSplit = 0x1E, kPidPing = 0x2D, kPidPre = 0x3C, kPidAck = 0x4B, kPidNak = 0x5A, kPidNyet = 0x69,
              kPidStall = 0x78, kPidOut = 0x87, kPidIn = 0x96, kPidSof = 0xA5, kPidSetup = 0xB4;

// PIDs are held here in the order their bits go out, so IN is 0x96 where the usual notation has
// 0x69. PING counts as a token because it carries address and endpoint; SOF and SPLIT have other
// fields and are handled apart.
bool IsToken(int pid) { return pid == kPidOut || pid == kPidIn || pid == kPidSetup || pid == kPidPing; }
// These are DATA0, DATA1, DATA2 and MDATA in transmission order. Watch the mix-up with the usual
// notation: 0xD2 is DATA1 here, while ACK is 0x4B.
bool IsDataPid(int pid) { return pid == 0xC3 || pid == 0xD2 || pid == 0xE1 || pid == 0xF0; }

// Text beyond 511 characters is cut off by the fixed buffer.
std::string Fmt(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Hardware overhead of Cadenzor mode: [speed][0 inter-packet, 1 turnaround].
constexpr int kOverhead[3][2] = {{8, 224}, {2, 4}, {2, 3}};

}  // namespace

// ---------------------------------------------------------------- packet bits

void CGenCompiler::BuildPacketBits() {
  // Bits land in rawBits_ in the order they go out: sync, PID, fields, CRC. Field values and data
  // bytes go lowest bit first, the PID and the CRC highest bit first. The counter runs on past the
  // buffer end without storing and is clamped at the close, so an overlong packet is cut rather
  // than written out of bounds.
  CGenStatement& r = record_;
  const bool high = fileSpeed_ == 0;
  int n = 0;
  auto put = [this, &n](int bit) {
    if (n < kBufferSize) rawBits_[n] = static_cast<std::uint8_t>(bit & 1);
    ++n;
  };
  // The count covers the zeros only; the closing 1 comes on top. The default 7 gives the 8-bit
  // sync of full and low speed, and 31 gives the 32-bit sync of high speed.
  const int sync = r.syncBits >= 0 ? r.syncBits : (high ? 31 : 7);
  // An even high-speed count swaps its first zero for a 1 and keeps the length: 30 gives a 1, 29
  // zeros and the closing 1, 31 bits in all. TokenCrc5 and DataCrc16 count on that length to find
  // the fields.
  if (high && sync % 2 == 0) {
    put(1);
    for (int i = 1; i < sync; ++i) put(0);
  } else {
    for (int i = 0; i < sync; ++i) put(0);
  }
  put(1);
  for (int b = 7; b >= 0; --b) put((r.pid >> b) & 1);
  const int fieldStart = n;

  if (r.raw) {
    // A raw packet without an end of its own gets the one byte 0x7F, which AppendHighSpeedEop
    // sends as a 0 and seven ones. Setting the count also keeps a raw packet with the SOF PID from
    // getting the long SOF end.
    if (high && r.hiEopCount <= 0) {
      r.hiEop[0] = 0x7F;
      r.hiEopCount = 1;
    }
    const int length = std::max(0, r.dataLength);
    int bits = length * 8;
    // Allows a packet to end inside a byte: with two data bytes and rawDataBits 12, only 12 bits
    // go out. A count above the bytes given is ignored and the whole data is sent.
    if (r.rawDataBits >= 0 && r.rawDataBits <= bits) bits = r.rawDataBits;
    for (int i = 0; i < bits; ++i) put((r.data[i / 8] >> (i % 8)) & 1);
    if (r.address >= 0 || r.endpoint >= 0 || r.crc >= 0 || r.frameNumber >= 0 || r.hubAddress >= 0 || r.port >= 0)
      Fail(ErrorPrefix() +
           " Additional parameters such as address, crc, etc.\nare not allowed with the raw_data= statement.");
  } else if (IsToken(r.pid)) {
    if (r.address < 0) {
      Fail(ErrorPrefix() + "addr=<> missing.  It must be specified.");
    } else if (r.endpoint < 0) {
      Fail(ErrorPrefix() + "endp=<> missing.  It must be specified.");
    } else {
      int address = r.address;
      // The address is swapped before its bits are stored, so a computed CRC covers the new
      // address. A CRC given in the script is sent as it stands.
      if (emulationFileMode_ == 1 && address == deviceAddress_ && addressOverride_ != 0) address = addressOverride_;
      for (int i = 0; i < 7; ++i) put((address >> i) & 1);
      for (int i = 0; i < 4; ++i) put((r.endpoint >> i) & 1);
      // The CRC is computed from the bits already in rawBits_, so the address and endpoint must be
      // put first. Here the count is 7 + 4 = 11 bits; the SPLIT branch passes 7 + 1 + 7 + 1 + 1 +
      // 2 = 19.
      const int crc = r.crc >= 0 ? r.crc : TokenCrc5(n - fieldStart, false);
      for (int b = 4; b >= 0; --b) put((crc >> b) & 1);
    }
  } else if (r.pid == kPidSof) {
    const int frame = r.frameNumber >= 0 ? r.frameNumber : 0;
    for (int i = 0; i < 11; ++i) put((frame >> i) & 1);
    const int crc = r.crc >= 0 ? r.crc : TokenCrc5(11, false);
    for (int b = 4; b >= 0; --b) put((crc >> b) & 1);
  } else if (r.pid == kPidSplit) {
    if (r.hubAddress < 0 || r.port < 0 || r.sc < 0 || r.s < 0 || r.e < 0 || r.et < 0)
      Fail(ErrorPrefix() +
           "SPLIT parameter missing.\nAll parameters must be specified:\n\nhub_addr=  port=  sc=  s=  e=  et=  ");
    for (int i = 0; i < 7; ++i) put((r.hubAddress >> i) & 1);
    put(r.sc);
    for (int i = 0; i < 7; ++i) put((r.port >> i) & 1);
    put(r.s);
    put(r.e);
    for (int i = 0; i < 2; ++i) put((r.et >> i) & 1);
    const int crc = r.crc >= 0 ? r.crc : TokenCrc5(19, true);
    for (int b = 4; b >= 0; --b) put((crc >> b) & 1);
  } else if (IsDataPid(r.pid)) {
    int length = r.dataLength;
    if (length < 0) {
      Fail(ErrorPrefix() + "data= []  parameter missing.\nIt must be specified");
      length = 0;
    }
    for (int i = 0; i < length * 8; ++i) put((r.data[i / 8] >> (i % 8)) & 1);
    const int crc = r.crc >= 0 ? r.crc : DataCrc16(length);
    for (int b = 15; b >= 0; --b) put((crc >> b) & 1);
  }
  rawCount_ = std::min(n, static_cast<int>(kBufferSize));
}

// Packs the field bits from rawBits_ highest bit first, starting at byte 1 and leaving byte 0, the
// PID's place, at zero. The start index is worked out from the sync length again, so it has to
// stay in step with what BuildPacketBits puts ahead of the fields.
int CGenCompiler::TokenCrc5(int count, bool split) {
  std::uint8_t buffer[8] = {};
  // The field bits follow the sync and the PID.
  const int sync = record_.syncBits >= 0 ? record_.syncBits : (fileSpeed_ == 0 ? 31 : 7);
  const int first = sync + 1 + 8;
  for (int i = 0; i < count; ++i)
    if (rawBits_[first + i]) buffer[1 + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return UsbTokenCrc5(buffer, split ? 1 : 0);
}

// Works as TokenCrc5 does, for the data bytes. The length passed on is the data plus three: one
// byte for the PID place and two for the CRC.
int CGenCompiler::DataCrc16(int length) {
  std::uint8_t buffer[1056] = {};
  const int sync = record_.syncBits >= 0 ? record_.syncBits : (fileSpeed_ == 0 ? 31 : 7);
  const int first = sync + 1 + 8;
  for (int i = 0; i < length * 8; ++i)
    if (rawBits_[first + i]) buffer[1 + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return UsbDataCrc16(buffer, length + 3);
}

// Adds a 0 after six ones in a row, so seven ones go out as 11111101. The closing 1 of the sync
// takes part in the count. With stuffing off the bits are copied unchanged, and rawCount_ and
// stuffedCount_ then agree.
void CGenCompiler::StuffBits(bool off) {
  int n = 0;
  if (off) {
    std::memcpy(stuffedBits_.data(), rawBits_.data(), static_cast<std::size_t>(rawCount_));
    n = rawCount_;
  } else {
    int ones = 0;
    for (int i = 0; i < rawCount_ && n < kBufferSize; ++i) {
      stuffedBits_[n++] = rawBits_[i];
      if (rawBits_[i]) {
        if (++ones == 6 && n < kBufferSize) {
          stuffedBits_[n++] = 0;
          ones = 0;
        }
      } else {
        ones = 0;
      }
    }
  }
  stuffedCount_ = n;
  eopCount_ = n;
}

// A 0 flips the line level and a 1 keeps it. From level 1, the default sync 00000001 becomes the
// symbols 1 2 1 2 1 2 1 1. The level is a local copy, so each packet starts from nrziLevel_ and
// not from where the last one ended.
void CGenCompiler::EncodeNrzi() {
  int level = nrziLevel_;
  for (int i = 0; i < stuffedCount_; ++i) {
    if (stuffedBits_[i] == 0) level ^= 1;
    symbols_[i] = level ? 2 : 1;
  }
  eopCount_ = stuffedCount_;
}

// The length in eopLength includes the closing J: 3 gives two SE0 symbols and a J, the same as the
// default. Lengths 0 and 1 both leave just the J. The J is symbol 1 at low speed and 2 otherwise.
void CGenCompiler::AppendEop() {
  int n = record_.eopLength >= 0 ? std::max(0, record_.eopLength - 1) : 2;
  int count = stuffedCount_;
  for (int i = 0; i < n && count < kBufferSize; ++i) symbols_[count++] = 0;
  if (count < kBufferSize) symbols_[count++] = fileSpeed_ == 2 ? 1 : 2;
  eopCount_ = count;
}

// The end is written behind the stuffed bits, after StuffBits has run, because its run of ones
// must stay unbroken. The default is a 0 with 7 ones, or with 39 ones for an SOF. It extends
// stuffedBits_ up to eopCount_, while stuffedCount_ keeps the length without it.
void CGenCompiler::AppendHighSpeedEop() {
  int count = stuffedCount_;
  auto put = [this, &count](int bit) {
    if (count < kBufferSize) stuffedBits_[count++] = static_cast<std::uint8_t>(bit);
  };
  put(0);
  if (record_.hiEopCount < 0) {
    const int ones = record_.pid == kPidSof ? 39 : 7;
    for (int i = 0; i < ones; ++i) put(1);
  } else {
    const int k = record_.hiEopCount;
    // The loop starts at bit 1 because the 0 put above takes the place of the first byte's top
    // bit. Two bytes therefore make 16 bits in all, and a count of 0 leaves the single 0.
    for (int i = 1; i < 8 * k; ++i) put((record_.hiEop[i / 8] >> (7 - i % 8)) & 1);
  }
  eopCount_ = count;
}

// ---------------------------------------------------------------- records

void CGenCompiler::NoteDirection(int pid) {
  // Class 3 is the host as sender, 2 the device and 1 unknown. A class set in the script wins over
  // the one deduced from the PID. The result decides which gap EmitPendingIdle puts ahead of this
  // packet, so this has to run before it.
  int cls = record_.directionClass;
  if (cls != 2 && cls != 3) {
    if (IsToken(pid) || pid == kPidSof || pid == kPidSplit || pid == kPidPre) {
      cls = 3;
    } else if (pid == kPidNak || pid == kPidStall || pid == kPidNyet) {
      cls = 2;
    } else if (IsDataPid(pid)) {
      // Data belongs to the device after an IN token and to the host after another token. Before
      // the first token its sender is unknown.
      cls = lastTokenPid_ == kPidIn ? 2 : lastTokenPid_ >= 0 ? 3 : 1;
    } else if (pid == kPidAck) {
      // An ACK comes from the side that did not send the packet before it, so after device data it
      // counts as the host's. If that sender is unknown, so is this one.
      cls = previousClass_ == 3 ? 2 : previousClass_ == 2 ? 3 : 1;
    } else {
      // For a PID with no known sender both flags are cleared, and EmitPendingIdle then takes the
      // longer of the two default gaps. previousClass_ stays as it was.
      bothHost_ = directionChanged_ = false;
      previousPid_ = -1;
      return;
    }
  }
  if (IsToken(pid)) lastTokenPid_ = pid;
  currentClass_ = cls;
  bothHost_ = previousClass_ == 3 && cls == 3;
  directionChanged_ = (previousClass_ == 3 && cls == 2) || (previousClass_ == 2 && cls == 3);
  previousClass_ = cls;
  previousPid_ = pid;
}

// Takes the gap that the Cadenzor hardware adds by itself off the requested idle time, never going
// below zero. At full speed a turnaround of 14 bits leaves 14 - 4 = 10 to emit, and an
// inter-packet gap of 4 leaves 4 - 2 = 2. With multiplier 8 the latter is 32 - 2 = 30. A speed
// outside 0 to 2 uses the full-speed row.
int CGenCompiler::IdleAfterOverhead(int bits, bool interpacket, int multiplier) const {
  if (!cadenzor_) return bits;
  const int speed = fileSpeed_ >= 0 && fileSpeed_ <= 2 ? fileSpeed_ : 1;
  const int v = bits * multiplier - kOverhead[speed][interpacket ? 0 : 1];
  return v > 0 ? v : 0;
}

// Puts out the idle time the previous statement asked for, ahead of the current one. A positive
// value is a bit count, -1 means up to the end of the frame, -2 the default gap, and 0 nothing.
// lineState is true for packets and line states and false for an SOF, which gets no default gap
// and no overhead taken off. pendingIdle_ is left unchanged; FlushStatement sets it anew
// afterwards.
void CGenCompiler::EmitPendingIdle(bool lineState) {
  const int pending = pendingIdle_;
  if (pending == -1) {
    // In Cadenzor mode a wait for the end of the frame is preceded by an idle of 1, unless an idle
    // was the last item or nothing has been emitted yet.
    if (cadenzor_ && lastItem_ != 4 && emittedAny_) EmitItem(2, 1);
    EmitItem(4);
    return;
  }
  if (pending >= 1) {
    int n = lineState ? IdleAfterOverhead(pending, bothHost_, multiplier_) : pending * multiplier_;
    // When the overhead uses up the whole gap, Cadenzor mode still emits an idle of 1, while
    // Bitstream mode emits none.
    if (lineState && n < 1) n = cadenzor_ ? 1 : 0;
    if (n >= 1) EmitItem(2, n);
    return;
  }
  if (pending == -2 && lineState) {
    const int ip = IdleAfterOverhead(interpacket_, true, multiplier_);
    const int ta = IdleAfterOverhead(turnaround_, false, multiplier_);
    // Two host packets in a row take the inter-packet gap, and a change of sender takes the
    // turnaround. If neither is established, the longer one is used, which satisfies both.
    int n = bothHost_ ? ip : directionChanged_ ? ta : std::max(ip, ta);
    if (n < 1) n = cadenzor_ ? 1 : 0;
    if (n >= 1) EmitItem(2, n);
  }
}

// Emits a helper item such as an idle while another statement is still pending. The emitters read
// record_, so it is set aside, filled for the helper and put back. Going straight to EmitRecord
// bypasses FlushStatement, so no idle is inserted twice and the packet count stays the same.
void CGenCompiler::EmitItem(int blockCommand, int idleBits) {
  CGenStatement saved = record_;
  record_.Reset();
  record_.kind = 3;
  record_.blockCommand = blockCommand;
  record_.idleBits = idleBits;
  EmitRecord();
  record_ = saved;
}

// Finishes the pending record: checks, idle time, emission, then a reset for the next statement.
// Kinds 11, the reset state, and 12 hold nothing to emit. The early returns leave the record as it
// is, without a reset.
void CGenCompiler::FlushStatement() {
  CGenStatement& r = record_;
  if (r.kind == 11 || r.kind == 12) return;
  if (!trafficStarted_) {
    // The first traffic statement closes the configuration phase. Mode 1 needs a configuration
    // that was explicitly ended (state 2). Other modes may have none at all, in which case
    // EndConfig is called for them below, but one that was begun must also be ended.
    if ((mode_ == 1 && configState_ != 2) || (mode_ != 1 && configState_ == 1)) {
      Fail(ErrorPrefix() + "end_config=here statement missing\n\nPlease edit the .utg file and try again!");
      return;
    }
    if (fileVersion_ < 4 && emulation_ && !checkOnly_) {
      Fail(ErrorPrefix() + "Device Emulation is selected in RecordingOptions Misc Tab,\nyet this .utg file does not "
                           "contain the statement file_mode=DEVICE");
      return;
    }
    if (mode_ != 1 && configState_ == 0) EndConfig();
    // The pre-scan gets the configuration checks and the implied EndConfig, but emits nothing and
    // does not mark traffic as started.
    if (preScan_) return;
    configState_ = 3;
    trafficStarted_ = true;
  }
  if (preScan_) return;

  bool emit = true;
  switch (r.kind) {
    case 1:
    case 3:
      // Only packets update the direction. A line state of kind 3 uses the flags left by the
      // packet before it.
      if (r.kind == 1) NoteDirection(r.pid);
      EmitPendingIdle(true);
      r.blockCommand = 1;
      break;
    case 2:
      // Waiting for a packet is emitted only in Cadenzor mode and not when deviceCadenzor_ is set.
      // When it is skipped, the idle time still pending is kept for the next statement.
      if (!cadenzor_ || deviceCadenzor_) {
        emit = false;
        break;
      }
      if (mode_ == 1) {
        if (IsToken(r.pid)) {
          if ((r.address != 0 && r.address != deviceAddress_) || r.endpoint < 0) {
            Fail(ErrorPrefix() + "Illegal Address or Endpoint referenced.");
            return;
          }
          const int dir = r.pid == kPidIn ? 1 : 0;
          // The index is (address * 16 + endpoint) * 2 + direction, so address 2, endpoint 1, IN
          // is (32 + 1) * 2 + 1 = 67. Bits 8 to 11 of the entry name the segment; a value outside
          // 1 to 8 means the endpoint was not configured.
          const int segment = (endpointConfig_[(std::max(0, r.address) * 16 + r.endpoint) * 2 + dir] >> 8) & 0xF;
          if (segment < 1 || segment > 8) {
            Fail(Fmt("%s Addr:%d Endp:%d Dir:%s is not configured in the .utg file.", ErrorPrefix().c_str(), r.address,
                     r.endpoint, dir ? "In" : "Out"));
            return;
          }
          // The awaited token selects the segment into which this wait and the statements after it
          // go. The address and endpoint are kept because the wait command and the retry lookup in
          // EmitCadenzor read them from here, not from the record.
          currentSegment_ = segment;
          currentAddress_ = r.address;
          currentEndpoint_ = r.endpoint;
        } else if (!(IsDataPid(r.pid) || r.pid == kPidAck)) {
          Fail(ErrorPrefix() + "Illegal Expected Host Pid type.");
          return;
        }
      } else if (pendingIdle_ == -1) {
        // No idle is emitted ahead of a wait for a packet. A wait up to the end of the frame must
        // not get lost, though, so it moves to this record's own setting and takes effect after
        // the wait.
        r.idleSetting = -1;
      }
      pendingIdle_ = 0;
      multiplier_ = 1;
      r.blockCommand = 3;
      break;
    case 4:
      EmitPendingIdle(false);
      r.blockCommand = 5;
      // A start of frame comes from the host, so a host packet right after it takes the
      // inter-packet gap.
      currentClass_ = previousClass_ = 3;
      break;
    case 6: r.blockCommand = 12; break;
    case 7: r.blockCommand = 7; break;
    case 8: r.blockCommand = 9; break;
    case 9: r.blockCommand = 11; break;
    case 10: r.blockCommand = 10; break;
    case 15: r.blockCommand = 17; break;
    case 14:
      r.blockCommand = 16;
      if (mode_ == 1) currentSegment_ = 1;
      break;
    default: emit = false;
  }
  if (error_) return;
  if (emit) {
    EmitRecord();
    // A line state with a duration is followed by a wait of that time; a
    // reset or SE0 then by a single J.
    if (r.blockCommand == 1 && r.pid < 0 && r.duration > 0 && r.condition != 2) {
      // This adds nothing in Bitstream mode, where EmitBitstream has already repeated the state
      // for its whole duration. The single J after a reset goes out in both modes.
      EmitWaitTime(r.duration, r.nsFlag != 0);
      if (r.condition == 7) EmitSingleJ();
    }
  }
  const bool lowOnFull = r.kind == 1 && r.lowSpeed;
  // The record's idle setting applies ahead of the next statement, so it is handed over before the
  // reset. A setting never given (-3) becomes no idle.
  pendingIdle_ = emit ? r.idleSetting : pendingIdle_;
  if (pendingIdle_ == -3) pendingIdle_ = 0;
  // Idle time after a low-speed packet is counted in low-speed bit times, each as long as eight
  // full-speed ones.
  multiplier_ = lowOnFull ? 8 : 1;
  ++packetCount_;
  r.Reset();
}

void CGenCompiler::EmitRecord() {
  if (parseFile_) DumpParse();
  if (cadenzor_) EmitCadenzor();
  else EmitBitstream();
  emittedAny_ = true;
}

// Comes before command words are appended, so that cells still collecting in a partly filled word
// are dealt with first and keep their place in the order.
void CGenCompiler::FlushPartialWord() { Current().FlushPartial(fileSpeed_ != 0, 1); }

void CGenCompiler::EmitSingleJ() {
  const std::uint8_t j = fileSpeed_ == 2 ? 1 : 2;
  Current().AppendSymbols(&j, 1, 0x1000000u, false, 0);
  if (!cadenzor_) ++frameBits_;
  lastItem_ = 5;
}

// Two SE0 symbols and a J, the low-speed keep-alive. In a file that is not low speed the symbols
// are appended as slow ones. frameBits_ is not touched here; the start of frame in EmitBitstream
// adds the three bits itself.
void CGenCompiler::EmitKeepAlive(bool bitstream) {
  const bool low = fileSpeed_ == 2;
  const std::uint8_t symbols[3] = {0, 0, static_cast<std::uint8_t>(low ? 1 : 2)};
  Current().AppendSymbols(symbols, 3, 0x1000000u, !low, 0);
  (void)bitstream;
}

// At high speed the bit count becomes 16-bit words, at least one, so 100 bits give 6. The divider
// is applied after that.
void CGenCompiler::EmitIdleCommand(int n) {
  CGenBitStream& s = Current();
  FlushPartialWord();
  if (fileSpeed_ == 0) n = std::max(1, n / 16);
  long long total = static_cast<long long>(n) * divider_;
  if (total <= 65535) {
    s.AppendCommand(0x82000000u | static_cast<std::uint32_t>(total));
  } else {
    // A command word holds a count of up to 65535, so longer idles are split. For 150000 there are
    // two full words and a last one of 18930. The formula keeps the last count between 1 and
    // 65535, even when the total is an exact multiple. Only the first word carries the top bit;
    // the others continue it.
    const long long full = (total + 65534) / 65535 - 1;
    for (long long i = 0; i < full; ++i) s.AppendCommand(i == 0 ? 0x8200FFFFu : 0x0200FFFFu);
    s.AppendCommand(0x02000000u | static_cast<std::uint32_t>((total - 1) % 65535 + 1));
  }
  lastItem_ = 4;
}

void CGenCompiler::EmitWaitTime(double duration, bool ns) {
  if (!cadenzor_ || duration <= 0) return;
  // The factor is the number of time units per microsecond: 30 at high speed, 12 at full speed and
  // 12 / 8 = 1.5 at low speed. A full-speed reset of 10000 microseconds with divider 1 is 120000
  // units, sent as one word of 65535 and one of 54465.
  double t = duration * (fileSpeed_ == 0 ? 30 : 12) * divider_;
  if (ns) t *= 0.001;
  if (fileSpeed_ == 2) t *= 0.125;
  FlushPartialWord();
  bool first = true;
  while (t > 65535) {
    Current().AppendCommand(first ? 0x8800FFFFu : 0x0800FFFFu);
    first = false;
    t -= 65535;
  }
  // The fraction is dropped, so a time below one unit emits no word: 50 ns at full speed is 0.6.
  const std::uint32_t rest = static_cast<std::uint32_t>(t);
  if (rest > 0) Current().AppendCommand((first ? 0x88000000u : 0x08000000u) | rest);
  lastItem_ = 3;
}

// Runs the packet chain in its fixed order, since each step reads the buffer and count left by the
// one before. High speed stays with bits and adds its end to them; the other speeds are encoded to
// symbols first.
void CGenCompiler::EmitPacketWords(bool withRetry, bool retry) {
  CGenStatement& r = record_;
  const bool slow = r.lowSpeed != 0;
  BuildPacketBits();
  StuffBits(r.noStuffing != 0);
  const bool high = fileSpeed_ == 0;
  if (high) {
    AppendHighSpeedEop();
  } else {
    EncodeNrzi();
    if (r.pid == kPidPre) {
      // A PRE has no SE0 end. One J follows it, and the low-speed packet comes next.
      symbols_[stuffedCount_] = 2;
      eopCount_ = stuffedCount_ + 1;
    } else {
      AppendEop();
    }
  }
  if (bitsFile_) DumpPacketBits();
  const std::uint32_t flags = 0x1000000u | (withRetry && retry ? 0x800000u : 0u);
  const std::uint32_t tail = (cadenzor_ && r.pid == kPidAck) ? 0x100000u : 0u;
  CGenBitStream& s = Current();
  if (high) {
    s.AppendCells(stuffedBits_.data(), eopCount_, flags, tail);
    if (!cadenzor_) frameBits_ += eopCount_;
  } else {
    s.AppendSymbols(symbols_.data(), eopCount_, flags, slow, tail);
    // The frame position is kept in full-speed bit times, so each symbol of a slow packet counts
    // as eight.
    if (!cadenzor_) frameBits_ += static_cast<long long>(eopCount_) * (slow ? 8 : 1);
  }
}

void CGenCompiler::EmitCadenzor() {
  CGenStatement& r = record_;
  CGenBitStream& s = Current();
  auto command = [&](std::uint32_t word) {
    FlushPartialWord();
    s.AppendCommand(word);
    lastItem_ = 3;
  };
  const bool high = fileSpeed_ == 0, low = fileSpeed_ == 2;
  switch (r.blockCommand) {
    case 1:
      if (r.pid >= 0) {
        if (IsToken(r.pid)) {
          const int dir = r.pid == kPidIn ? 1 : 0;
          // The token takes its retry and ping flags from the endpoint's configuration entry: bit
          // 0 marks it as configured and bits 3 to 6 hold the flags. An entry that is not
          // configured clears all four, so nothing is carried over from another endpoint.
          const std::uint16_t entry = endpointConfig_[(currentAddress_ * 16 + currentEndpoint_) * 2 + dir];
          if (entry & 1) {
            retryFlag_ = (entry >> 3) & 1;
            pingOnRetry_ = (entry >> 4) & 1;
            pingAfterNyet_ = (entry >> 5) & 1;
            retryNextFrame_ = (entry >> 6) & 1;
          } else {
            retryFlag_ = pingOnRetry_ = pingAfterNyet_ = retryNextFrame_ = 0;
          }
          // A one-shot setting overrides the configuration for one token and is then used up.
          // retryFlag_ itself lasts until the next wait for a packet, so a data packet following
          // the token carries the retry mark too.
          if (oneShotRetry_ >= 0) {
            retryFlag_ = oneShotRetry_;
            oneShotRetry_ = -1;
          }
          lastEmittedTokenPid_ = r.pid;
        }
        // The PRE ahead of a low-speed token was emitted before the retry flag was known, so its
        // start word gets the mark afterwards. lastPreWord_ is an index into one segment, which is
        // why the segment must be the same.
        if (retryFlag_ && r.lowSpeed && lastPreWord_ >= 0 && lastPreSegment_ == currentSegment_) {
          std::uint32_t& pre = s.Words()[lastPreWord_];
          if ((pre >> 24) == 0x81) pre |= 0x800000u;
        }
        EmitPacketWords(true, retryFlag_ != 0);
        if (r.pid == kPidPre) {
          lastPreWord_ = s.LastStartWord();
          lastPreSegment_ = currentSegment_;
          lastItem_ = 2;
        } else {
          lastItem_ = high ? 2 : 5;
        }
        return;
      }
      switch (r.condition) {
        case 1: EmitSingleJ(); return;
        case 4: command(high ? 0x8D000000u : 0x8101FFFFu); return;
        // These words carry one line state; its duration follows as a wait from FlushStatement. In
        // a symbol word, bit i is the high bit of symbol i and bit i + 8 its low bit, so FF00
        // stands for symbol 1 (the full-speed K) and 00FF for symbol 2 (the low-speed K).
        case 5:
          command(high ? 0x8E000000u : low ? 0x810100FFu : 0x8101FF00u);
          if (!high) lastItem_ = 6;
          return;
        case 7:
          if (r.duration == -2) {
            FlushPartialWord();
            EmitKeepAlive(false);
            lastItem_ = 3;
          } else {
            command(0x81010000u);
          }
          return;
        default: return;
      }
    case 2: EmitIdleCommand(r.idleBits); return;
    case 3: {
      // Endpoint in bits 11 to 14, address in bits 4 to 10, and the low nibble of the PID in its
      // usual bit order. Waiting for IN at address 5, endpoint 2 gives 0x83001059 before the
      // flags: 0x1000 for the endpoint, 0x50 for the address and 9 for IN.
      std::uint32_t word = 0x83000000u | (static_cast<std::uint32_t>(currentEndpoint_ & 0xF) << 11) |
                           (static_cast<std::uint32_t>(currentAddress_ & 0x7F) << 4) |
                           (ReverseByteBits(static_cast<std::uint8_t>(r.pid)) & 0xFu);
      if (retryFlag_) word |= 0x800000u;
      if (oneShotRetryNextFrame_ >= 0) {
        retryNextFrame_ = oneShotRetryNextFrame_;
        oneShotRetryNextFrame_ = -1;
      }
      if (retryNextFrame_) word |= 0x40000000u;
      // The ping flags apply at high speed only and not after a SETUP. In those cases the one-shot
      // ping settings are not used up and stay for a later wait.
      if (high && lastEmittedTokenPid_ != kPidSetup) {
        if (oneShotPingAfterNyet_ >= 0) {
          pingAfterNyet_ = oneShotPingAfterNyet_;
          oneShotPingAfterNyet_ = -1;
        }
        if (oneShotPingOnRetry_ >= 0) {
          pingOnRetry_ = oneShotPingOnRetry_;
          oneShotPingOnRetry_ = -1;
        }
        if (pingAfterNyet_) word |= 0x200000u;
        if (pingOnRetry_) word |= 0x400000u;
      }
      if (r.pid == kPidAck) word |= 0x100000u;
      // The wait ends the stretch marked for retry; the next token sets the flag again.
      retryFlag_ = 0;
      command(word);
      return;
    }
    case 4: command(0x84000000u); return;
    case 5:
      if (low) {
        FlushPartialWord();
        EmitKeepAlive(false);  // opcode 1 (Immed) like every other symbol append
        lastItem_ = 5;
      } else {
        // In Cadenzor mode a start of frame is a single command without the record's frame number,
        // whereas Bitstream mode builds the whole packet.
        command(0x85000000u);
        lastItem_ = 5;
      }
      return;
    case 7: command(0x87000000u); return;
    case 9: command(retryFlag_ ? 0x89800000u : 0x89000000u); return;
    case 10: command(0x8A000000u); return;
    case 11: command(r.rawBlockWord); return;
    case 12: command(0x8C000000u); return;
    case 15: command(0x8F000000u); return;
    case 16: command(0x90000000u | (static_cast<std::uint32_t>(r.condition) & 3u)); return;
    case 17: command(0x91000000u); return;
    default: return;
  }
}

void CGenCompiler::EmitBitstream() {
  CGenStatement& r = record_;
  CGenBitStream& s = Current();
  const bool high = fileSpeed_ == 0, low = fileSpeed_ == 2;
  // Bit times in one frame: 12000 or 1500 for a millisecond at full or low speed, and 60000 for a
  // high-speed microframe of 125 microseconds. frameBits_ counts towards this, so that case 4
  // knows how much is left to fill.
  const long long frame = high ? 60000 : low ? 1500 : 12000;
  auto command = [&](std::uint32_t word) {
    FlushPartialWord();
    s.AppendCommand(word);
  };
  // Nanoseconds are rounded up, microseconds cut down. At full speed 100 ns is 1.2 bit times and
  // gives 2, so a short state does not vanish.
  auto lineTime = [&](double d, bool ns) -> long long {
    // Bit times (FULL/LOW) or 16-cell words (HIGH) of a duration.
    if (high) return ns ? static_cast<long long>(std::ceil(d * 30 / 1000.0)) : static_cast<long long>(d * 30);
    const double perUs = low ? 1.5 : 12.0;
    return ns ? static_cast<long long>(std::ceil(d * perUs / 1000.0)) : static_cast<long long>(d * perUs);
  };
  switch (r.blockCommand) {
    case 1:
      if (r.pid >= 0) {
        EmitPacketWords(false, false);
        return;
      }
      switch (r.condition) {
        case 1: EmitSingleJ(); return;
        case 4: case 7: {
          if (r.condition == 7 && r.duration == -2) {
            EmitKeepAlive(true);
            return;
          }
          const long long n = lineTime(r.duration, r.nsFlag != 0);
          if (high) {
            s.RepeatWord(r.condition == 4 ? 0x0D000000u : 0x01010000u, static_cast<int>(n));
            // A state longer than a whole microframe (3750 words of 16 cells are 60000 bits) makes
            // the old position meaningless, so counting starts again at 0. The branch for the
            // other speeds does the same with its own frame length.
            frameBits_ = n > 3750 ? 0 : frameBits_ + 16 * n;
          } else {
            s.RepeatSymbol(r.condition == 4 ? 3 : 0, static_cast<int>(n), 0x1000000u, false);
            frameBits_ = n > frame ? 0 : frameBits_ + n;
          }
          return;
        }
        case 5: {
          frameBits_ = 0;
          const long long n = lineTime(r.duration, false);
          if (high) s.RepeatWord(0x0E000000u, static_cast<int>(n));
          else s.RepeatSymbol(low ? 2 : 1, static_cast<int>(n), 0x1000000u, false);
          return;
        }
        default: return;
      }
    case 2: {
      const int n = r.idleBits;
      if (high) {
        const int words = std::max(1, n / 16);
        s.RepeatWord(0x01010000u, words);
        // Counts what was really emitted, not what was asked for: 100 idle bits at high speed are
        // 6 words, or 96 bits.
        frameBits_ += 16LL * words;
      } else {
        s.RepeatSymbol(3, n, 0x1000000u, false);
        frameBits_ += n;
      }
      return;
    }
    case 4: {
      // Fills the frame with idle. At full speed, after an SOF of 32 bits without stuffing plus 3
      // end symbols, 12000 - 35 = 11965 bit times are left. If the traffic already exceeds the
      // frame, nothing is added.
      const long long rest = frame - frameBits_;
      if (high) {
        if (rest / 16 > 0) s.RepeatWord(0x01010000u, static_cast<int>(rest / 16));
      } else if (rest > 0) {
        s.RepeatSymbol(3, static_cast<int>(rest), 0x1000000u, false);
      }
      // The frame now counts as full, so a second wait adds nothing until a start of frame sets
      // the count back to 0.
      frameBits_ = frame;
      return;
    }
    case 5:
      // The count restarts before the packet goes out, so the SOF's own bits belong to the new
      // frame.
      frameBits_ = 0;
      if (low) {
        EmitKeepAlive(true);
        frameBits_ += 3;
      } else {
        EmitPacketWords(false, false);
      }
      return;
    case 7: command(0x87000000u); return;
    case 9: command(0x89000000u); return;
    case 10: command(0x8A000000u); return;
    case 11: command(r.rawBlockWord); return;
    default: return;
  }
}

// ---------------------------------------------------------------- end of a compile

void CGenCompiler::TerminateSegments() {
  // Endpoint segments are in use when the configuration declared them or
  // traffic went into them.
  for (int i = 1; i < 9; ++i)
    if ((mode_ == 1 || emulationFileMode_ != 0) && (table_[i].endpoint >= 0 || segments_[i].Count() > 0))
      table_[i].inUse = 1;
  if (emulationFileMode_ == 0 && segments_[0].Count() > 0) table_[0].inUse = 1;
  // FlushPartialWord works on the current segment, so the index is switched for each one and put
  // back at the end.
  const int saved = currentSegment_;
  for (int i = 0; i < 9; ++i) {
    if (!table_[i].inUse) continue;
    currentSegment_ = i;
    CGenBitStream& s = segments_[i];
    FlushPartialWord();
    s.AppendCommand(0x89000000u);
    // Four end blocks close a segment, unless bit 20 of the debug flags is set; then bits 16 to 19
    // give the number.
    int last = 4;
    if (debugFlags_ & 0x100000u) last = static_cast<int>((debugFlags_ >> 16) & 0xF);
    const int r = s.Count() % 16;
    // Brings the count to a multiple of 16 with the end blocks last. At 37 words, r is 5 and the
    // filler 32 - 5 - 4 = 23, which makes 64. As r and last are at most 15, the filler cannot
    // become negative.
    const int filler = r == 0 ? 16 - last : 32 - r - last;
    for (int k = 0; k < filler; ++k) s.AppendCommand(0x89000000u);
    for (int k = 0; k < last; ++k) s.AppendCommand(0x8A000000u);
    if (s.Count() % 16 != 0)
      platform::MessageBox(Fmt("Error filling LAST BLOCKS \n\norig_remain=%d\nblocks_to_add=%d\nfinal_remainder=%d", r,
                               filler, s.Count() % 16));
  }
  currentSegment_ = saved;
}

// Lays the used segments out one after the other in units of four words. It relies on
// TerminateSegments having padded each to a multiple of 16 words and fails otherwise.
void CGenCompiler::AssignAddresses() {
  long long remaining = kMemoryUnits;
  long long next = 0;
  for (int i = 0; i < 9; ++i) {
    if (!table_[i].inUse) continue;
    const int words = segments_[i].Count();
    if (words % 16 != 0) {
      Fail(Fmt("Oh Crap, Block Size not modulo 16 command blocks (64 bytes) : %d", words));
      return;
    }
    const long long units = words / 4;
    if (units > remaining) {
      Fail("Too mush device traffic.  Will not fit in Generator memory");
      // A segment that does not fit keeps its table entry without addresses, and the loop goes on
      // to the next.
      continue;
    }
    GenSegmentTableEntry& t = table_[i];
    t.units = static_cast<int>(units);
    t.start = static_cast<int>(next);
    t.end = static_cast<int>(next + units - 1);
    // The wrap point is counted in words and therefore divided by four. wrapEnd is the last unit
    // before the final 16-word block. A first segment of 64 words has 16 units: start 0, end 15,
    // wrapEnd 11.
    t.wrap = static_cast<int>(next + wrapPoint_[i] / 4);
    t.wrapEnd = t.end - 4;
    // Four units are left free behind each segment, so after a first segment of 16 units the next
    // one starts at 20.
    next += units + 4;
    remaining -= units + 4;
    while (next % 4 != 0) {
      ++next;
      --remaining;
    }
  }
}

// ---------------------------------------------------------------- listings

void CGenCompiler::OpenListings() {
  // Bits 0 to 3 of the debug flags each turn on one listing. A listing that is already open is
  // kept, and one that cannot be opened stays null, which the callers or the dump methods check
  // before writing.
  if ((debugFlags_ & 0xF) == 0) return;
  std::string folder = listingFolder_.empty() ? platform::UserDataFolder() : listingFolder_;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string name = fileName_.substr(fileName_.find_last_of('/') == std::string::npos ? 0 : fileName_.find_last_of('/') + 1);
  // Takes off the last four characters, the length of ".utg", without looking at what they are.
  if (name.size() >= 4) name.resize(name.size() - 4);
  const std::string base = folder + name + (cadenzor_ ? "_i_" : "_b_");
  auto open = [](std::FILE*& f, const std::string& path) {
    if (!f) f = std::fopen(path.c_str(), "wb");
  };
  if (debugFlags_ & 1) open(parseFile_, base + "GenParse.txt");
  if (debugFlags_ & 2) open(bitsFile_, base + "GenPacketBits.txt");
  if (debugFlags_ & 4) open(blockFile_, base + "GenBlockStream.txt");
  if (debugFlags_ & 8) open(fpgaFile_, base + "GenFPGAStream.txt");
}

void CGenCompiler::ListingHeader(std::FILE* f, bool fpga) {
  std::fprintf(f, fpga ? "\r\n// FileName=%s" : "\r\nFileName=%s", fileName_.c_str());
  std::fputs(cadenzor_ ? "     Cadenzor" : "     Bitstream", f);
  if (dividerInUse_) std::fprintf(f, "   ClockDivider=%d", divider_);
}

// Writes one line for each emitted record, helper items from EmitItem included. It runs before the
// emitter, so values that BuildPacketBits fills in, such as a computed CRC or the default raw end,
// do not show.
void CGenCompiler::DumpParse() {
  std::FILE* f = parseFile_;
  const CGenStatement& r = record_;
  if (!parseHeader_) {
    ListingHeader(f, false);
    std::fprintf(f, "\r\nFileType=%d  FileVersion=%d  FileEmulationMode=%d, FileSpeed=%d\r\n", fileType_, fileVersion_,
                 emulationFileMode_, fileSpeed_);
    parseHeader_ = true;
  }
  std::fprintf(f, "Line:%4d [%d] ", line_, currentSegment_);
  auto lineState = [&] {
    if (r.pid >= 0) {
      std::fputs(r.directionClass == 3 ? ">>>Pid:" : r.directionClass == 2 ? "<<<Pid:" : "<?>Pid:", f);
      std::fputs(GenPidName(r.pid).c_str(), f);
      return;
    }
    switch (r.condition) {
      case 1: std::fputs("------1 bit J", f); break;
      case 4: std::fputs("------SUSPEND", f); break;
      case 5: std::fputs("------RESUME ", f); break;
      case 7: std::fputs(r.duration == -2 ? "------LOW SPEED EOP  " : r.nsFlag ? "------SE0  " : "------RESET  ", f); break;
      default: std::fputs("UNDEFINED!!!   ", f);
    }
  };
  switch (r.blockCommand) {
    case 2: std::fprintf(f, "Idle    %d", r.idleBits); break;
    case 3: std::fputs("WAIT FOR  ", f); lineState(); break;
    case 1: std::fputs("          ", f); lineState(); break;
    case 4: std::fputs("Wait till EOF...", f); break;
    case 5: std::fputs("Send SOF ", f); break;
    case 7: std::fputs("Chirp ", f); break;
    case 8: std::fprintf(f, "Wait  %d MicroSeconds....", r.duration); break;
    case 9: std::fputs("NOP", f); break;
    case 10: std::fputs("END_OF_GEN_BLOCK", f); break;
    case 11: std::fprintf(f, "RAW BLOCK: 0x%08X", r.rawBlockWord); break;
    case 12: std::fputs("Breakpoint", f); break;
    case 15: std::fputs("Termination ", f); break;
    case 16: std::fputs("Wait for Vbus ", f); break;
    case 17: std::fputs("Wait for Resume ", f); break;
    default: std::fprintf(f, "!!!!!!!!!!!!ERROR!!!!!!!!!!! BlockCommand=0x%08X", r.blockCommand);
  }
  if (r.pid >= 0) {
    if (r.syncBits >= 0) std::fprintf(f, " SyncZeroBits:%d", r.syncBits);
    if (r.frameNumber >= 0) std::fprintf(f, " Frame#:%d", r.frameNumber);
    if (r.address >= 0) std::fprintf(f, " Address:%d", r.address);
    if (r.endpoint >= 0) std::fprintf(f, " EndPoint:%d", r.endpoint);
    if (r.crc >= 0) std::fprintf(f, " Crc:0x%X", r.crc);
    if (r.dataLength >= 0) std::fprintf(f, " DataLength:%d", r.dataLength);
    if (r.sc >= 0) std::fprintf(f, " SC:%d", r.sc);
    if (r.hubAddress >= 0) std::fprintf(f, " HubAddress:%d", r.hubAddress);
    if (r.port >= 0) std::fprintf(f, " Port:%d", r.port);
    if (r.s >= 0) std::fprintf(f, " S:%d", r.s);
    if (r.e >= 0) std::fprintf(f, " E:%d", r.e);
    if (r.et >= 0) std::fprintf(f, " ET:%d", r.et);
  }
  if (r.lowSpeed) std::fputs(" LOW_SPEED", f);
  if (r.duration > 0) std::fprintf(f, r.nsFlag ? " CondTime:%d nSec" : " CondTime:%d uSec", r.duration);
  if (r.noStuffing) std::fputs(" BIT_STUFF_OFF", f);
  // An idle item has no setting for what follows it, so this part is left out for it.
  if (r.blockCommand != 2) {
    switch (r.idleSetting) {
      case 0: std::fputs(" NEXTIdle:NONE", f); break;
      case -3: std::fputs(" NEXTIdle:Not Set", f); break;
      case -2: std::fputs(" NEXTIdle:DefaultTA/IP", f); break;
      case -1: std::fputs(" NEXTIdle:TO_EOF", f); break;
      default: std::fprintf(f, " NEXTIdle:%d bits", r.idleSetting);
    }
  }
  if (r.pid >= 0 && r.dataLength >= 0 && r.dataLength < 1030) {
    std::fputs(" (", f);
    for (int i = 0; i < r.dataLength; ++i) std::fprintf(f, " %02X", r.data[i]);
    std::fputs(")", f);
  }
  if (r.hiEopCount >= 0) {
    std::fprintf(f, " HiEOPNumberOfBytes:%d", r.hiEopCount);
    for (int i = 0; i < r.hiEopCount; ++i) std::fprintf(f, " %02X", r.hiEop[i]);
  }
  if (r.eopLength >= 0) std::fprintf(f, " Eop:%d", r.eopLength);
  std::fputs("\r\n", f);
}

void CGenCompiler::DumpPacketBits() {
  std::FILE* f = bitsFile_;
  if (!bitsHeader_) {
    ListingHeader(f, false);
    std::fputs("\r\n<Bit# Byte# BitVal StuffedBitVal D+D-Val>", f);
    bitsHeader_ = true;
  }
  std::fprintf(f, "\r\n\r\n\r\nLine:%d %d PacketNum:%d   Pid:%s %d bits  %d w/stuff  %d w/EOP", line_, currentSegment_,
               packetCount_, GenPidName(record_.pid).c_str(), rawCount_, stuffedCount_, eopCount_);
  if (rawCount_ != stuffedCount_) std::fputs(" BITS WERE STUFFED", f);
  for (int i = 0; i < eopCount_; ++i) {
    // A 9 in a column means that the position has no value there. At high speed the end of packet
    // lies in stuffedBits_ too, so that column runs to eopCount_; at the other speeds the end
    // exists only as symbols.
    const int raw = i < rawCount_ ? rawBits_[i] : 9;
    const int stuffed = i < eopCount_ && (fileSpeed_ == 0 || i < stuffedCount_) ? stuffedBits_[i] : 9;
    if (fileSpeed_ == 0) std::fprintf(f, "\r\n%04d %04d %d %d", i, i / 8, raw, stuffed);
    else std::fprintf(f, "\r\n%04d %04d %d %d %d", i, i / 8, raw, stuffed, symbols_[i]);
  }
}

void CGenCompiler::DumpBlockStream() {
  std::FILE* f = blockFile_;
  if (!f) return;
  static const char* const kOpcodes[19] = {"INVALID",   "Immed",      "Idle",        "Wait Pid: ", "Wait EOF",
                                           "Send SOF",  "NOT USED",   "Chirp",       "Wait Time",  "NOP",
                                           "Last Block", "RAW BLOCK", "Breakpoint",  "HS Suspend", "HS Resume",
                                           "Termination", "Wait Vbus", "Wait Resume", ""};
  static const char* const kTypes[4] = {"CTRL", "ISOC", "BULK", "INTR"};
  ListingHeader(f, false);
  std::fputs("\r\n\r\nSeg Addr  End  Dir  Type  Retry  Ping  PingAfterNyet  RetryNextFrame\r\n", f);
  for (int a = 0; a < 128; ++a)
    for (int e = 0; e < 16; ++e)
      for (int d = 0; d < 2; ++d) {
        const std::uint16_t entry = endpointConfig_[(a * 16 + e) * 2 + d];
        if (!(entry & 1)) continue;
        std::fprintf(f, "\r\n%d  %3d   %2d    %d   %s    %d      %d        %d          %d", (entry >> 8) & 0xF, a, e, d,
                     kTypes[(entry >> 1) & 3], (entry >> 3) & 1, (entry >> 4) & 1, (entry >> 5) & 1, (entry >> 6) & 1);
      }
  for (int i = 0; i < 9; ++i) {
    if (!table_[i].inUse) continue;
    const CGenBitStream& s = segments_[i];
    const GenSegmentTableEntry& t = table_[i];
    std::fprintf(f, "\r\n\r\n\r\nSeg %d NumberOfBlocks (32bits each):%d   (Bits are lsb -> msb)", i, s.Count());
    std::fprintf(f, "\nEndP:%2d Dir:%s StartAdd:%08X EndAdd:%08X \nLoop:%d WrapBlk:%08X WrapEndBlk:%08X\n", t.endpoint,
                 t.direction == 2 ? "OUT" : t.direction == 3 ? "IN" : t.direction == 4 ? "BOTH" : "???", t.start, t.end,
                 t.loops, t.wrap, t.wrapEnd);
    int k = 0;
    // The line symbol that went out before the word, -1 when no symbol word
    // came before it.
    int before = -1;
    while (k < s.Count()) {
      const std::uint32_t w = s.Words()[k];
      // Equal words in a row are listed once, with their number at the end of the line.
      int run = 1;
      while (k + run < s.Count() && s.Words()[k + run] == w) ++run;
      const int opcode = static_cast<int>((w >> 24) & 0x1F);
      const bool symbolWord = opcode == 1 && fileSpeed_ != 0;
      int symbols[8];
      // Undoes the packing of a symbol word: bit i is the high bit of symbol i, bit i + 8 the low
      // one.
      for (int sIndex = 0; sIndex < 8; ++sIndex)
        symbols[sIndex] = static_cast<int>(((w >> sIndex) & 1) << 1 | ((w >> (sIndex + 8)) & 1));
      const int valid = static_cast<int>((w >> 16) & 0xF);
      // Words without the top bit continue an item and are listed only with debug flag 0x10. Their
      // run count is still printed and lands on the line of the word before, so a long idle shows
      // how many full words follow its first.
      if ((w & 0x80000000u) || (debugFlags_ & 0x10)) {
        if (symbolWord) {
          std::fprintf(f, "\r\n%5d  %02X %02X %04X =", k, w >> 24, (w >> 16) & 0xFF, w & 0xFFFF);
          for (int symbol : symbols) std::fprintf(f, " %X", symbol);
          // The bit each symbol stands for: 1 where the line stayed as it
          // was, 0 where it changed, ? where a line state (SE0, SE1) or no
          // symbol is on either side.
          char bits[9] = {};
          for (int sIndex = 0; sIndex < 8; ++sIndex) {
            const int previous = sIndex == 0 ? before : symbols[sIndex - 1];
            const int symbol = symbols[sIndex];
            if (symbol == 0 || symbol == 3 || previous <= 0 || previous == 3) bits[sIndex] = '?';
            else bits[sIndex] = symbol == previous ? '1' : '0';
          }
          std::fprintf(f, "     %s", bits);
          if (valid < 8) std::fprintf(f, "  (%d bits valid)", valid);
        } else if (opcode == 1) {
          std::fprintf(f, "\r\n%5d  %02X %02X %04X =", k, w >> 24, (w >> 16) & 0xFF, w & 0xFFFF);
          for (int c = 0; c < 16; ++c) std::fprintf(f, " %X", (w >> c) & 1);
        } else {
          std::fprintf(f, "\r\n%5d  %02X %02X %04X    %s", k, w >> 24, (w >> 16) & 0xFF, w & 0xFFFF,
                       opcode < 19 ? kOpcodes[opcode] : "");
          // The command holds just the low PID nibble. The other nibble is its complement, so 9
          // becomes 0x69, and reversing the bits gives 0x96, the IN that GenPidName expects.
          if (opcode == 3)
            std::fprintf(f, "%s  Addr=0x%X  Endp=0x%X", GenPidName(static_cast<int>(ReverseByteBits(static_cast<std::uint8_t>((w & 0xF) | ((~w & 0xF) << 4))))).c_str(),
                         (w >> 4) & 0x7F, (w >> 11) & 0xF);
        }
      }
      if (run > 1) std::fprintf(f, "    %d", run);
      // Updated for hidden words as well, so the first bit of the next listed word is compared
      // with the symbol really ahead of it. If the word is only partly filled, its last valid
      // symbol counts.
      if (symbolWord) before = symbols[(valid >= 1 && valid <= 8 ? valid : 8) - 1];
      else before = -1;
      k += run;
    }
  }
}

void CGenCompiler::DumpFpgaStream() {
  std::FILE* f = fpgaFile_;
  if (!f) return;
  ListingHeader(f, true);
  for (int i = 0; i < 9; ++i) {
    const CGenBitStream& s = segments_[i];
    std::fprintf(f, "\r\n\r\n\r\n// Seg#%d  NumberOfBlocks (32bits each):%d   (Bits are lsb -> msb)", i, s.Count());
    // Two words make one 64-bit write, the earlier one in the low half. Padding to multiples of 16
    // makes the pairs come out even in the segments in use.
    for (int k = 0; k + 1 < s.Count(); k += 2)
      std::fprintf(f, "\r\nVURirad930Ivuv.Write64(`GEN_RAM_PORT, 64'h%08X%08X, TRUE);", s.Words()[k + 1], s.Words()[k]);
  }
}

}  // namespace gen
