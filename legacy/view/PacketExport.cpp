/*
 * Exports trace records as row text or as generator text, through a writer that buffers, turns
 * line ends into CR LF and swaps the finished file in at Close. For generator text, one
 * GeneratorTextWriter sees the records in order and carries state from each to the next, because
 * the gap before a record depends on where the last written one ended. Its AddRecord calls must
 * therefore follow the packet order and end with Finish. The exporters collect text in a string
 * and hand it to the file writer in chunks.
 */
#include "legacy/view/PacketExport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/view/CItemViewLine.h"
#include "legacy/view/CViewCell.h"
#include "legacy/view/CViewLine.h"
#include "legacy/view/RowHost.h"
#include "platform/core/File.h"

namespace legacy {

namespace {
constexpr const char* kSeparator =
    "\n_______|_______________________________________________________________________\n";
constexpr double kBitNs = rec::kTickNs;
constexpr double kQuarterNs = rec::kQuarterBitNs;
// Whole microseconds of a duration: an exact count of quarter bit times
// must not lose a microsecond to rounding.
long long WholeMicroseconds(double ns) { return static_cast<long long>(std::floor(ns / 1000.0 + 1e-9)); }
// A threshold, not a limit: it is tested after text was appended, so a buffer can exceed it by one
// piece of text.
constexpr std::size_t kFlushBytes = 1 << 16;

std::uint8_t R8(std::uint8_t b) { return static_cast<std::uint8_t>(ReverseBits(b, 8)); }

std::string Format(const char* format, long long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

void AppendHex(std::string& out, std::uint8_t b) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += kDigits[b >> 4];
  out += kDigits[b & 0xF];
  out += ' ';
}

// "%02X " per byte with "\n    " after every 32nd.
void AppendBytes(std::string& out, const std::uint8_t* bytes, int count, bool reverse) {
  // The break also follows a last full group, so 32 bytes end with an empty continuation line.
  for (int k = 0; k < count; ++k) {
    AppendHex(out, reverse ? R8(bytes[k]) : bytes[k]);
    if ((k + 1) % 32 == 0) out += "\n    ";
  }
}

// Halves go up: 2.5 gives 3 and -2.5 gives -2.
long long RoundHalfUp(double value) { return static_cast<long long>(std::floor(value + 0.5)); }
}  // namespace

// ---------------------------------------------------------------- file writer

CrLfFileWriter::CrLfFileWriter(const std::string& path) {
  // A failed open does not throw to the caller; it leaves file_ null, which IsOpen reports. The
  // stream is taken from replacement_ and is not closed separately here.
  try {
    replacement_ = std::make_unique<platform::FileReplacement>(path);
    file_ = replacement_->Stream();
  } catch (const platform::FileException&) {
    replacement_.reset();
  }
}

// After an explicit Close this does nothing, since file_ is null by then. A writer dropped without
// Close still commits its text.
CrLfFileWriter::~CrLfFileWriter() { Close(); }

void CrLfFileWriter::Write(const std::string& text) {
  for (char c : text) {
    // previous_ outlives the call, so a CR ending one text and an LF starting the next still count
    // as one pair.
    if (c == '\n' && previous_ != '\r') buffer_ += '\r';
    buffer_ += c;
    previous_ = c;
  }
  if (buffer_.size() >= kFlushBytes) Flush();
}

void CrLfFileWriter::Flush() {
  if (!file_ || buffer_.empty()) return;
  // A failure sticks until Close. written_ advances by the full size even then, so Tell stays
  // consistent with the text handed in.
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
  written_ += buffer_.size();
  buffer_.clear();
}

void CrLfFileWriter::Patch(std::uint64_t position, const std::string& bytes) {
  if (!file_) return;
  // Bytes from written_ on are still in the buffer and are replaced there, cut at its end: with
  // 100 bytes written, position 130 is buffer index 30. Patch bytes get no line end conversion.
  if (position >= written_) {
    const std::size_t at = static_cast<std::size_t>(position - written_);
    if (at < buffer_.size()) buffer_.replace(at, std::min(bytes.size(), buffer_.size() - at), bytes);
    return;
  }
  // The patch may reach from the file into the buffer, so the buffer goes out first. Afterwards
  // the position returns to the end, or later writes would land behind the patch.
  Flush();
  if (std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fseek(file_, 0, SEEK_END) != 0)
    failed_ = true;
}

bool CrLfFileWriter::Close() {
  // Also the answer for a file that never opened and for a second Close.
  if (!file_) return false;
  Flush();
  file_ = nullptr;
  // The new file replaces the old one only when every write succeeded.
  try {
    if (!failed_) replacement_->Commit();
  } catch (const platform::FileException&) {
    failed_ = true;
  }
  replacement_.reset();
  return !failed_;
}

// ---------------------------------------------------------------- labels

std::string PacketLabel(const CScrutanelDoc& doc, std::uint32_t packet, const char* format) {
  // With the first secondary packet at 100, packet 103 becomes "3 S".
  if (doc.TwoChannels() && packet >= doc.FirstSecondary())
    return Format(format, packet - doc.FirstSecondary()) + " S";
  return Format(format, packet);
}

// ---------------------------------------------------------------- generator text

GeneratorTextWriter::GeneratorTextWriter(const CScrutanelDoc& doc, bool autoFrames, bool leaveOutNaks,
                                         bool leaveOutDeviceSide)
    : doc_(doc), autoFrames_(autoFrames), leaveOutNaks_(leaveOutNaks), leaveOutDevice_(leaveOutDeviceSide) {}

// Gap between two times in bit times, counted in units of eight while the link is low-speed. A
// fraction above 0.1 adds one, so 2.05 gives 2 and 2.3 gives 3; the tolerance absorbs small timing
// errors.
std::string GeneratorTextWriter::Idle(double start, double from) const {
  const double unit = linkLow_ ? 8.0 : 1.0;
  const double bits = (start - from) / (unit * kBitNs);
  const double whole = std::trunc(bits);
  long long n = static_cast<long long>(whole);
  if (bits - whole > 0.1) ++n;
  return Format(" idle=%lld", n);
}

// Routes a packet's text. Held text moves only pendingEnd_, and left-out text moves neither mark,
// so a later gap measured from written_ spans whatever did not reach the output.
void GeneratorTextWriter::Emit(const std::string& text, bool pending, bool write, double end, std::string& out) {
  if (!write) return;
  if (leaveOutNaks_ && pending) {
    pending_ += text;
    pendingEnd_ = end;
    return;
  }
  out += text;
  written_ = end;
}

void GeneratorTextWriter::AddRecord(std::uint32_t i, const std::uint8_t* record, int payload, std::string& out) {
  if (IsEventRecord(record, payload)) AddEvent(record, out);
  else AddPacket(i, record, payload, out);
  // Cleared only after the record is handled, because both branches test it to leave out the gap
  // before the first record.
  first_ = false;
}

void GeneratorTextWriter::AddPacket(std::uint32_t i, const std::uint8_t* r, int payload, std::string& out) {
  const std::uint8_t pidByte = payload >= 2 ? r[9] : 0;
  // 18 lies outside the 0 to 15 of a PID nibble, so a short packet or one with an invalid PID ends
  // up in the raw data branch.
  const int kind = payload >= 2 && IsValidPid(pidByte) ? (pidByte & 0x0F) : 18;
  if (kind == rec::kSof || kind == rec::kPre) {
    linkLow_ = false;
    allLow_ = false;
  }
  const std::uint16_t entry = doc_.GetTableEntry(i);
  const std::uint16_t next = doc_.GetTableEntry(i + 1);
  const std::uint16_t opens = rec::kOutsideTransaction | rec::kOpensTransaction;
  // True for the last packet of a transaction: it neither opens one nor stands outside, while its
  // successor does. The last packet of the trace does not count, which leaves its held text to
  // Finish.
  const bool transactionEnd = !(entry & opens) && (next & opens) && i + 1 < doc_.GetPacketCount();

  const int bits = CountBitTimesWithStuffing(r + 8, payload);
  const bool low = (r[0] & rec::kLowSpeed) != 0;
  const double factor = low ? 8.0 : 1.0;
  double duration = bits * factor * kBitNs;
  // Bits 5 and 6 and the low nibble of r[1] form a count of quarter bit times, to which 4 is
  // added: 0x35 gives 16 + 5 + 4 = 25 quarters.
  if (kind != rec::kPre && (r[1] & 0x10))
    duration += ((((r[1] >> 1) & 0x30) | (r[1] & 0x0F)) + 4) * kQuarterNs;
  const double stamp = RecordTimeNs(r);
  std::string speed;
  double start;
  if (low) {
    speed = " speed=low";
    start = stamp - 8 * doc_.LowSpeedTick() * kBitNs;
  } else {
    linkLow_ = false;
    allLow_ = false;
    // A full-speed packet ends both low-speed states: later gaps count single bit times, and the
    // file is no longer marked as low-speed.
    start = stamp - doc_.FullSpeedTick() * kBitNs;
  }
  const double end = start + duration;
  // The token and frame bytes of a cut packet are zero, never the bytes
  // that follow its record.
  const std::uint8_t b10 = payload >= 3 ? r[10] : 0, b11 = payload >= 4 ? r[11] : 0;

  std::string text;
  // The gap is put before the packet's own text and so completes the previous record's line. After
  // a suspend it is the bare number of microseconds that "suspend=" still lacks.
  if (first_ || previousEvent_) {
    if (!first_) {
      if (previousClass_ == 2) text += Format("%lld", RoundHalfUp((start - written_) / 1000.0));
      else text += Idle(start, written_);
    }
  } else if (kind == rec::kSof) {
    text += " idle=TO_EOF";
  } else if (previousKind_ == rec::kPre) {
    text += " idle=4";
  } else {
    // While the transaction's earlier packets are held back, written_ still lies before them, so
    // data, ACK and NAK measure their gap from pendingEnd_.
    const bool handOrData = kind == rec::kData0 || kind == rec::kData1 || kind == rec::kAck || kind == rec::kNak;
    text += Idle(start, handOrData && leaveOutNaks_ ? pendingEnd_ : written_);
  }

  bool pending = false, write = true;
  switch (kind) {
    case rec::kData0:
    case rec::kData1: {
      text += kind == rec::kData0 ? "\npid=DATA0" : "\npid=DATA1";
      pending = true;
      // Data that follows an IN token comes from the device, data after SETUP or OUT from the
      // host.
      if (leaveOutDevice_ && lastToken_ == rec::kIn) {
        write = false;
        break;
      }
      if (r[1] & 0x80) text += " bit_stuff=off";
      text += "\n  data=(\n    ";
      // Sync, PID and two CRC bytes surround the data: a payload of 12 has 8 data bytes from r[10]
      // and its CRC in r[18] and r[19]. Only a bad CRC is written out.
      const int count = std::max(payload - 4, 0);
      AppendBytes(text, r + 10, count, true);
      text += "\n    )\n ";
      if (payload >= 4 && !IsDataCrc16Good(r + 8, payload)) {
        char crc[16];
        std::snprintf(crc, sizeof crc, " crc=0x%02X%02X", r[10 + count], r[11 + count]);
        text += crc;
      }
      break;
    }
    case rec::kSetup:
    case rec::kIn:
    case rec::kOut: {
      text += kind == rec::kSetup ? "\npid=SETUP" : kind == rec::kIn ? "\npid=IN" : "\npid=OUT";
      pending = true;
      lastToken_ = kind;
      // The bus sends the lowest bit first, and the endpoint's lowest bit shares the byte with the
      // address. Bytes 0xA1 0x80 give address 5 and endpoint 1 + 2 = 3.
      const int address = R8(b10 & 0xFE);
      const int endpoint = (b10 & 1) | ((R8(b11) & 7) << 1);
      char fields[48];
      std::snprintf(fields, sizeof fields, " addr=%d endp=%d", address, endpoint);
      text += fields;
      if (payload >= 4 && !IsTokenCrc5Good(r + 8)) text += Format(" crc=0x%02X", b11 & 0x1F);
      break;
    }
    case rec::kSof:
      text += "\nframe=";
      // The frame number has eleven bits, the low eight in the first byte: 0x80 0x40 gives 1 + 512
      // = 513.
      if (autoFrames_) text += "auto";
      else text += Format("%lld", R8(b10) | ((R8(b11) & 7) << 8));
      if (payload >= 4 && !IsTokenCrc5Good(r + 8)) text += Format(" crc=0x%02X", r[11] & 0x1F);
      break;
    case rec::kNak:
      text += "\npid=NAK ";
      pending = true;
      write = !leaveOutDevice_;
      break;
    case rec::kAck:
      text += "\npid=ACK ";
      pending = true;
      // The host acknowledges IN data, so that ACK stays; after another token the ACK is the
      // device's.
      write = !(leaveOutDevice_ && lastToken_ != rec::kIn);
      break;
    case rec::kStall:
      text += "\npid=STALL ";
      write = !leaveOutDevice_;
      break;
    case rec::kPre:
      text += "\npid=PRE";
      pending = true;
      break;
    default:
      text += Format("\npid=0x%02X", pidByte);
      text += "\n  raw_data=(\n    ";
      // Raw bytes keep their recorded bit order, unlike the data of DATA0 and DATA1.
      AppendBytes(text, r + 10, std::max(payload - 2, 0), false);
      text += "\n    )\n ";
      break;
  }

  // The marker is part of the packet's text, so a packet that is left out takes its marker along.
  if (doc_.fileInfo && doc_.fileInfo->HasMarker(static_cast<std::int32_t>(i))) {
    std::string comment;
    doc_.fileInfo->GetMarkerText(static_cast<std::int32_t>(i), comment);
    // A double quote would end the reader's value early.
    std::replace(comment.begin(), comment.end(), '"', '\'');
    text += "\n  marker=\"" + comment + "\"\n ";
  }
  text += speed;
  if (payload >= 1 && r[8] != 1) {
    // Finds the highest clear bit from 7 down to 1: 0x81 gives sync=6. The value 1 is the regular
    // sync byte and gets no entry.
    int position = 0;
    for (int b = 7; b >= 1; --b)
      if (!(r[8] & (1 << b))) {
        position = b;
        break;
      }
    text += Format(" sync=%lld", position);
  }
  // Low nibbles 4 to 7 give 2, the usual length, which is not written; 0 to 3 give 1 and 8 to 11
  // give 3.
  const int e = ((r[1] & 0x0F) + 4) / 4;
  if (e != 2 && kind != rec::kPre) text += Format(" eop=%lld", e);

  Emit(text, pending, write, end, out);
  // A NAK left out as a device-side packet still marks its transaction.
  if (pending && leaveOutNaks_ && kind == rec::kNak) pendingNak_ = true;
  // The last packet decides about the held text. After a NAK it is dropped and written_ stays, so
  // the next gap covers the whole dropped transaction.
  if (leaveOutNaks_ && transactionEnd) {
    if (kind != rec::kNak) {
      out += pending_;
      written_ = end;
    }
    pending_.clear();
    pendingNak_ = false;
  }
  previousEvent_ = false;
  previousKind_ = kind;
  previousClass_ = -1;
}

void GeneratorTextWriter::AddEvent(const std::uint8_t* r, std::string& out) {
  const double start = RecordTimeNs(r);
  double count = 0;
  // Copied bytewise because a double inside a record need not be aligned.
  std::memcpy(&count, r + 8, sizeof count);
  const double d = count * kQuarterNs;
  std::string idle;
  if (previousEvent_ && previousClass_ == 2) idle = Format("%lld", RoundHalfUp((start - written_) / 1000.0));
  else if (first_) idle.clear();
  else if (previousKind_ == rec::kPre && !previousEvent_) idle = " idle=4";
  else idle = Idle(start, written_);

  const int cls = (r[0] & 0x80) ? 8 : ((r[0] >> 4) & 7);
  std::string text = idle;
  double end = start;
  bool keepAlive = false;
  bool write = true;
  if (cls == 8) {
    end = start + d;
    // Outside 670 to 2500 ns the event is a reset in whole microseconds, where 0 becomes 1 and 2
    // becomes 3: 300 ns gives 1 and 2600 ns gives 3.
    if (d < 670 || d >= 2500) {
      long long us = WholeMicroseconds(d);
      if (us == 0) us = 1;
      if (us == 2) us = 3;
      text += Format("\nreset=%lld", us);
    } else if (previousEvent_ && previousClass_ == 1) {
      text += "\nreset=LS_EOP  speed=low";
    } else {
      keepAlive = true;
      // After a suspend the computed text holds its length and must stay; otherwise the gap is
      // replaced by TO_EOF.
      if (previousEvent_ && previousClass_ == 2) text += "\nframe=keep_alive";
      else text = first_ ? "\nframe=keep_alive" : " idle=TO_EOF \nframe=keep_alive";
      text += " speed=low";
      linkLow_ = true;
    }
  } else if (cls == 1) {
    end = start + d;
    text += Format("\nresume=%lld", RoundHalfUp(d / 1000.0));
  } else if (cls == 2) {
    // The length is unknown until the next record. end stays at the start of the suspend, so that
    // record can measure it from written_.
    text += "\nsuspend=";
  } else if (cls == 4) {
    write = false;
  }
  if (write) {
    out += text;
    written_ = end;
  }
  // A keep-alive takes the place of a frame start, so the next record treats it as an SOF packet
  // and not as an event.
  if (keepAlive) {
    previousEvent_ = false;
    previousKind_ = rec::kSof;
    previousClass_ = -1;
  } else {
    previousEvent_ = true;
    previousKind_ = 0;
    previousClass_ = cls;
  }
}

void GeneratorTextWriter::Finish(std::string& out) {
  // A transaction cut off by the end of the range is written unless a NAK
  // answered it.
  if (!pending_.empty() && !pendingNak_) out += pending_;
  pending_.clear();
}

// ---------------------------------------------------------------- the export

int WritePacketExportFile(CScrutanelDoc& doc, RowHost& host, const std::uint8_t* viewFlags,
                          const PacketExportArgs& args) {
  const std::uint32_t shown = doc.TwoChannels() ? doc.FirstSecondary() : doc.GetPacketCount();
  if (shown == 0) return exportresult::kNoPackets;
  const std::uint32_t first = args.first, last = std::min(args.last, doc.GetPacketCount() - 1);
  CrLfFileWriter file(args.path);
  if (!file.IsOpen()) return exportresult::kFileError;
  const bool generator = args.mode == 1;
  const std::string prefix = generator ? ";" : "";
  std::string text = prefix + "  File " + doc.GetPathName() + ".\n";
  text += prefix + "  Packets " + PacketLabel(doc, first, "%i") + " to " + PacketLabel(doc, last, "%i") + ".\n\n";
  file.Write(text);
  text.clear();
  std::uint64_t placeholder = 0;
  if (generator) {
    // Whether the whole range is low-speed is known only after the last record, so blanks reserve
    // room for the 14 characters patched in later. Tell counts the added CRs, which makes this a
    // true file position.
    placeholder = file.Tell();
    file.Write("               \n");
  } else {
    file.Write(std::string("Packet#") + kSeparator);
  }

  if (generator) {
    GeneratorTextWriter writer(doc, args.autoFrames, args.leaveOutNaks, args.leaveOutDeviceSide);
    CScrutanelDoc::PacketIterator it(doc, first, true, "Exporting to Generator Text File...", true, last);
    for (; it.More(); it.Next()) {
      writer.AddRecord(it.Current(), it.Record(), it.Payload(), text);
      // Clearing is possible at any record, since held text lives in the writer and not in this
      // string.
      if (text.size() >= kFlushBytes) {
        file.Write(text);
        text.clear();
      }
    }
    writer.Finish(text);
    file.Write(text);
    if (writer.AllLowSpeed()) file.Patch(placeholder, "file_speed=low");
  } else {
    // Rows in time order; the records come from one sequential walk per
    // channel (the channels interleave in time, each in number order).
    std::unique_ptr<CScrutanelDoc::PacketIterator> walks[2];
    const char* caption = "Exporting Packet View Text File...";
    for (std::int64_t n = first; n >= 0; n = doc.NextPacket(n)) {
      const auto i = static_cast<std::size_t>(n);
      // A hidden packet still gets a row when it is the first of its transaction.
      if (!(viewFlags && (viewFlags[i] & vf::kHidden) && !(viewFlags[i] & vf::kTransactionFirst))) {
        // A walk only moves forward, so one that already passed n is started anew at n.
        auto& walk = walks[doc.IsSecondary(static_cast<std::uint32_t>(n)) ? 1 : 0];
        if (!walk || walk->Current() > n)
          walk = std::make_unique<CScrutanelDoc::PacketIterator>(doc, static_cast<std::uint32_t>(n), true, caption,
                                                                 !doc.TwoChannels(), last);
        while (walk->More() && walk->Current() < n) walk->Next();
        if (walk->Cancelled()) break;
        std::unique_ptr<CPacketViewLine> row;
        if (walk->More() && walk->Current() == n)
          row = MakePacketLineFromRecord(doc, n, viewFlags ? viewFlags[i] : 0, walk->Record(),
                                         walk->Length() + rec::kHeadSize);
        else
          row = MakePacketLine(doc, n, viewFlags ? viewFlags[i] : 0);
        if (!row) break;
        row->SetHost(&host);
        row->WriteText(&host, text, 80, 0);
        text += kSeparator;
        if (text.size() >= kFlushBytes) {
          file.Write(text);
          text.clear();
        }
      }
      // Time order can mix the numbers of two channels, so the loop ends at the packet last itself
      // and not at the first larger number.
      if (n == static_cast<std::int64_t>(last)) break;
    }
    file.Write(text);
  }
  return file.Close() ? exportresult::kWritten : exportresult::kFileError;
}

int WriteDecodedItemsFile(CScrutanelDoc& doc, RowHost& host, const CDecodedItemList& list, std::uint32_t first,
                          std::uint32_t last, const std::string& path) {
  CrLfFileWriter file(path);
  if (!file.IsOpen()) return exportresult::kFileError;
  const bool transfers = list.Kind() == 2;
  std::string text = "  File " + doc.GetPathName() + ".\n";
  text += std::string("  ") + (transfers ? "Transfers" : "Transactions") + " " + std::to_string(first) + " to " +
          std::to_string(last) + ".\n\n";
  text += std::string(transfers ? "Transfer#" : "Transaction#") + kSeparator;
  // The 64-bit counter can pass the largest 32-bit value, so the loop ends even if last is that
  // value.
  for (std::uint64_t i = first; i <= last && i < list.Count(); ++i) {
    CItemViewLine row(doc, list, static_cast<std::size_t>(i));
    row.WriteText(&host, text, 80, 0);
    text += kSeparator;
    if (text.size() >= kFlushBytes) {
      file.Write(text);
      text.clear();
    }
  }
  file.Write(text);
  return file.Close() ? exportresult::kWritten : exportresult::kFileError;
}

}  // namespace legacy
