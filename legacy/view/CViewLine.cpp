/*
 * Turns one recorded packet into a row of cells and lays that row out, draws it or writes it as
 * text. MakePacketLine reads the record and passes it on to MakePacketLineFromRecord, whose row
 * object copies the bytes and classifies them once in its constructor. The cells come later: the
 * first LayoutAndDraw or WriteText stores the host, through which the display options and the
 * document are reached, and BuildCells then creates them. Later calls keep those cells and only
 * refresh their geometry. Whatever decides which cells appear, such as user data or the preceding
 * resume, must therefore be set before that first call.
 */
#include "legacy/view/CViewLine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/view/RowHost.h"
#include "legacy/view/ViewDisplayOptions.h"

namespace legacy {

// ---------------------------------------------------------------- base row

const ViewDisplayOptions* CViewLine::GetDisplayOptions() const { return host_ ? host_->GetDisplayOptions() : nullptr; }

// Null until a layout or text call has stored a host, so callers test the result before use.
CScrutanelDoc* CViewLine::Document() const { return host_ ? host_->GetDocument() : nullptr; }

// The format must take an int and then a string, since both branches pass both. On the secondary
// channel of a two-channel recording the number counts from that channel's first packet: with
// FirstSecondary() at 1000, packet 1004 passes 4 and " S". Text beyond 63 characters is cut.
std::string CViewLine::ChannelNumberText(std::int64_t packet, const char* format) const {
  CScrutanelDoc* doc = Document();
  char text[64];
  if (secondary_ && doc && doc->TwoChannels())
    std::snprintf(text, sizeof text, format, static_cast<int>(packet - doc->FirstSecondary()), " S");
  else
    std::snprintf(text, sizeof text, format, static_cast<int>(packet), "");
  return text;
}

// Tests the rectangles left by the last layout, in cell order, and returns the first match or
// null. The row keeps ownership of the cell.
CViewCell* CViewLine::HitTest(platform::Point point) const {
  for (const auto& cell : cells_)
    if (cell->CaptionRect().Contains(point)) return cell.get();
  return nullptr;
}

// The column is threaded through the cells, each continuing where the one before it stopped. The
// host is stored first because BuildCells reads the options through it.
int CViewLine::WriteText(RowHost* host, std::string& output, int maxColumn, int column) {
  host_ = host;
  BuildCells();
  for (const auto& cell : cells_) column = cell->WriteText(output, maxColumn, column);
  return column;
}

// Takes the row's top left corner in position and leaves it at the same x below the row, ready for
// the next one. The same steps run with paint off, so a measuring pass computes the geometry that
// a drawing pass uses.
void CViewLine::LayoutAndDraw(RowHost* host, platform::Dc& dc, platform::Point& position, bool paint) {
  host_ = host;
  BuildCells();
  const ViewDisplayOptions* options = GetDisplayOptions();
  const int lineHeight = host->LineHeight();
  // Each level indents by two line heights. A secondary indent of 6 or less is ignored.
  indent_ = LevelIndent() * lineHeight * 2;
  if (secondary_ && options && options->secondaryIndent > 6) indent_ += options->secondaryIndent;
  position.x += indent_;
  // The start is noted after the indent but before the prefix, so the row height includes the gap
  // and filter bar that DrawPrefix adds. DrawPrefix also reads or extends halfHeight_, wrapX_,
  // firstInnerHeight_ and area_, so these must be set before it runs.
  start_ = position;
  halfHeight_ = lineHeight / 2;
  wrapX_ = start_.x + halfHeight_;
  firstInnerHeight_ = cells_.empty() ? 0 : cells_.front()->GetInnerHeight();
  area_ = host->Area();
  DrawPrefix(dc, position, paint);
  lineMax_ = host->IsPrinting() ? -host->PrintedLineMinimum() : 0;
  const bool wrap = options && options->wrap;
  for (const auto& cell : cells_) {
    bool wrapped = false;
    // A cell sized by its texts has no width before its first drawing.
    if (wrap) cell->Measure(dc);
    // A cell that ends exactly on the right edge stays. With the edge at 1000, a cell 120 wide at
    // x 900 would end at 1020 and moves down, by half a line height plus the tallest cell of the
    // line just finished. The maximum then restarts at 0 so that the new line is measured by its
    // own cells.
    if (wrap && position.x + cell->Width() > area_.right) {
      position.y += halfHeight_ + lineMax_;
      host->BreakPageIfNeeded(dc, 2 * lineHeight, position);
      position.x = wrapX_;
      wrapped = true;
      lineMax_ = 0;
    }
    const int h = cell->Draw(dc, position, wrapped, paint);
    lineMax_ = std::max(lineMax_, h);
  }
  // Takes the indent back out, as the next row applies its own.
  position.x = start_.x - indent_;
  position.y += lineMax_;
  height_ = position.y - start_.y;
}

// ---------------------------------------------------------------- packet row

namespace {
// Names and bit widths of the fields for each kind. The tables are static, so the returned
// reference stays valid. The widths of a token add up to its legal length: 8 + 8 + 7 + 4 + 5 is 32
// bits, the 4 bytes that IsLengthIllegal expects. The data entries only sample the payload and do
// not add up this way.
const std::vector<RawField>& RawFieldsOf(PacketKind kind) {
  static const std::vector<RawField> kOut{{"Sync", 8}, {"PID", 8}, {"Addr", 7}, {"EndP", 4}, {"CRC5", 5}};
  static const std::vector<RawField> kInSetup{{"Sync", 8}, {"PID", 8}, {"Address", 7}, {"EndP", 4}, {"CRC", 5}};
  static const std::vector<RawField> kSof{{"Sync", 8}, {"PID", 8}, {"Frame#", 11}, {"CRC5", 5}};
  static const std::vector<RawField> kData{{"Sync", 8}, {"PID", 8}, {"Data[0]", 8}, {"...", 8}, {"CRC16", 16}};
  static const std::vector<RawField> kTwo{{"Sync", 8}, {"PID", 8}};
  static const std::vector<RawField> kUnnamed{{"", 8}, {"", 8}};
  static const std::vector<RawField> kOne{{"", 8}};
  static const std::vector<RawField> kResume{{"Resume", 8}}, kSuspend{{"Suspend", 8}}, kSe1{{"SE1", 8}},
      kSe0{{"SE0", 8}}, kWrap{{"Wrap", 8}};
  switch (kind) {
    case PacketKind::kOutToken: return kOut;
    case PacketKind::kInSetupToken: return kInSetup;
    case PacketKind::kSofToken: return kSof;
    case PacketKind::kData: return kData;
    case PacketKind::kHandshake:
    case PacketKind::kPre: return kTwo;
    case PacketKind::kInvalidPid:
    case PacketKind::kOneByte: return kUnnamed;
    case PacketKind::kOneByteCut: return kOne;
    case PacketKind::kResume: return kResume;
    case PacketKind::kSuspend: return kSuspend;
    case PacketKind::kSe1: return kSe1;
    case PacketKind::kSe0: return kSe0;
    case PacketKind::kOtherEvent: return kWrap;
  }
  // Reached only by a value outside the listed kinds.
  return kUnnamed;
}
}  // namespace

// The record starts with an 8-byte head, and the packet's own bytes follow at offset 8. recordSize
// counts the extra bytes too, so the packet length is what remains without them, never below 0.
// nextHead is null or points to at least 8 readable bytes.
CPacketViewLine::CPacketViewLine(const std::uint8_t* record, int recordSize, std::int64_t packet, int extraBytes,
                                 std::uint8_t displayFlags, std::uint8_t errorFlags, bool hasMarker, bool secondary,
                                 bool lastPacket, const std::uint8_t* nextHead)
    : CViewLine(1, hasMarker, secondary), packet_(packet), recordSize_(std::max(recordSize, 8)),
      packetLength_(std::max(recordSize - extraBytes, 0)), extraBytes_(extraBytes), displayFlags_(displayFlags),
      errorFlags_(errorFlags), lastPacket_(lastPacket) {
  // Room for the fixed fields of the longest token behind a short record:
  // whatever the record lacks reads as 0.
  record_.assign(static_cast<std::size_t>(recordSize_) + 16, 0);
  // The bytes are copied because the caller's buffer may be gone once the row exists, as
  // MakePacketLine's local vector is. The copy fits, since recordSize_ is never smaller than
  // recordSize.
  std::memcpy(record_.data(), record, static_cast<std::size_t>(std::max(recordSize, 0)));
  if (nextHead) std::memcpy(next_, nextHead, 8);
  const std::uint8_t* r = record_.data();
  // An event has a length of exactly 8 and at least one of the head bits in 0xF2. Bit 0x80 takes
  // precedence and gives kind 8; otherwise bits 4 to 6 give the kind. A head of 0x10 is kind 1, a
  // resume, while 0x02 alone gives kind 0 and falls to the other events.
  if (packetLength_ == 8 && (r[0] & 0xF2)) {
    isEvent_ = true;
    eventKind_ = (r[0] & 0x80) ? 8 : (r[0] >> 4) & 7;
    switch (eventKind_) {
      case 1: kind_ = PacketKind::kResume; break;
      case 2: kind_ = PacketKind::kSuspend; break;
      case 4: kind_ = PacketKind::kSe1; break;
      case 8: kind_ = PacketKind::kSe0; break;
      default: kind_ = PacketKind::kOtherEvent; break;
    }
  } else if (packetLength_ == 1) {
    kind_ = PacketKind::kOneByte;
  } else {
    // Byte 9 is the packet's second byte, after the sync. The whole byte must pass IsValidPid
    // before its low nibble selects a kind.
    const std::uint8_t pid = r[9];
    pidNibble_ = pid & 0x0F;
    if (!IsValidPid(pid)) {
      kind_ = PacketKind::kInvalidPid;
    } else {
      switch (pidNibble_) {
        case 2: case 3: kind_ = PacketKind::kData; break;
        case 4: case 6: kind_ = PacketKind::kInSetupToken; break;
        case 7: kind_ = PacketKind::kOutToken; break;
        case 5: kind_ = PacketKind::kSofToken; break;
        case 8: case 10: case 11: kind_ = PacketKind::kHandshake; break;
        case 12: kind_ = PacketKind::kPre; break;
        default: kind_ = PacketKind::kInvalidPid; break;
      }
    }
    // Clearing the nibble keeps later tests on it, such as those for tokens and data CRC, from
    // matching a packet whose PID was rejected.
    if (kind_ == PacketKind::kInvalidPid) pidNibble_ = 0;
    // Packet bytes hold the first bit on the wire at the top, so they are reversed before use. The
    // endpoint straddles both bytes: its lowest bit is the top bit of the first, its other three
    // come from the second. Bytes 0xA0 and 0x80 reverse to 0x05 and 0x01, giving address 5 and
    // endpoint 2.
    if (pidNibble_ == 4 || pidNibble_ == 6 || pidNibble_ == 7) {
      const unsigned a = ReverseBits(r[10], 8), b = ReverseBits(r[11], 8);
      address_ = static_cast<int>(a & 0x7F);
      endpoint_ = static_cast<int>((a >> 7) | ((b & 7) << 1));
    }
  }
  // Only the last packet can count as cut off, and only when bit 0x10 of head byte 1 is clear.
  // BuildKindCells then shows the bytes in a CNoEopCell instead of the fields after the PID. The
  // kind must already be known here, because a cut single byte gets a kind of its own.
  if (!(r[1] & 0x10) && lastPacket_ && !isEvent_) lastTruncated_ = true;
  if (kind_ == PacketKind::kOneByte && lastTruncated_) kind_ = PacketKind::kOneByteCut;
  filteredBefore_ = (r[0] & 0x08) != 0;
}

// Meaningful for event rows only, where the 8 packet bytes hold a double. memcpy avoids an
// unaligned read, and the padding of record_ keeps all 8 bytes within the buffer.
double CPacketViewLine::EventSamples() const {
  double samples = 0;
  std::memcpy(&samples, record_.data() + 8, sizeof samples);
  return samples;
}

// Call this before the cells are built, because BuildCells does not add a user data cell to a
// finished row. A count of zero or less leaves the row without user data.
void CPacketViewLine::SetUserData(const std::uint8_t* samples, int count) {
  userData_.assign(samples, samples + std::max(count, 0));
}

const std::vector<RawField>& CPacketViewLine::GetRawFields() const { return RawFieldsOf(kind_); }

bool CPacketViewLine::IsTokenCrcBad() const { return !IsTokenCrc5Good(PacketBytes()); }

// When the recording truncates data, an 11-byte data packet without head bit 0x10 is not reported
// as bad, since its CRC is not shown either. BuildKindCells uses the same condition to choose the
// truncated data cell, so the two must change together.
bool CPacketViewLine::IsDataCrcBad() const {
  CScrutanelDoc* doc = Document();
  const bool truncating = doc && doc->fileInfo && doc->fileInfo->options && doc->fileInfo->options->TruncatesData();
  if (truncating && (pidNibble_ == 2 || pidNibble_ == 3) && packetLength_ == 11 && !(record_[1] & 0x10)) return false;
  return !IsDataCrc16Good(PacketBytes(), packetLength_);
}

bool CPacketViewLine::IsCrcBad() const {
  switch (kind_) {
    case PacketKind::kOutToken:
    case PacketKind::kInSetupToken:
    case PacketKind::kSofToken: return IsTokenCrcBad();
    case PacketKind::kData: return IsDataCrcBad();
    default: return false;
  }
}

// Lengths include the sync and PID bytes. A data packet also carries two CRC bytes, so the range 4
// to 1027 allows 0 to 1023 bytes of data. Events and unrecognised packets have no legal length to
// break.
bool CPacketViewLine::IsLengthIllegal() const {
  switch (kind_) {
    case PacketKind::kOutToken:
    case PacketKind::kInSetupToken:
    case PacketKind::kSofToken: return packetLength_ != 4;
    case PacketKind::kData: return packetLength_ < 4 || packetLength_ > 1027;
    case PacketKind::kHandshake:
    case PacketKind::kPre: return packetLength_ != 2;
    default: return false;
  }
}

// The range is kept as well as passed on, so that cells built later receive it too. A negative
// first means no selection. The 0x80 flag is set here but not cleared when expanded is false.
void CPacketViewLine::SetSelection(int first, int last, bool expanded) {
  selection_ = {first, last};
  if (expanded) displayFlags_ |= 0x80;
  for (const auto& cell : cells_) cell->SetSelection(first, last);
}

// Takes ownership of the cell: it joins the row or is deleted, and the caller must not use it
// after a false result. Validate has to run first because it sets the error state that lets a
// hidden field appear anyway. A hidden CRC cell thus still shows up when its CRC is bad.
bool CPacketViewLine::FieldShown(bool hidden, CViewCell* cell) {
  cell->Validate();
  const auto* eop = dynamic_cast<const CEopCell*>(cell);
  if (!hidden || cell->IsError() || (eop && eop->TooShort())) {
    AddCell(cell);
    return true;
  }
  delete cell;
  return false;
}

// Appends the cells for the packet's kind in display order. Without options from a host, default
// ones apply. Fields passed through FieldShown obey the hide options, while those given straight
// to AddCell are shown regardless.
void CPacketViewLine::BuildKindCells() {
  const ViewDisplayOptions* o = GetDisplayOptions();
  static const ViewDisplayOptions kDefaults;
  const ViewDisplayOptions& options = o ? *o : kDefaults;
  const std::uint8_t* p = PacketBytes();
  const int n = packetLength_;
  auto syncAndPid = [&] {
    FieldShown(options.hideSync, new CSyncCell(this, p[0]));
    FieldShown(options.hidePid, new CPidCell(this, p[1]));
  };
  auto eop = [&] { FieldShown(options.hideEop, new CEopCell(this, record_[1])); };
  switch (kind_) {
    case PacketKind::kOutToken:
    case PacketKind::kInSetupToken:
      syncAndPid();
      if (lastTruncated_) {
        AddCell(new CNoEopCell(this, p, n));
      } else {
        const unsigned a = ReverseBits(p[2], 8), b = ReverseBits(p[3], 8);
        FieldShown(options.hideAddr, MakeAddressCell(this, a & 0x7F));
        FieldShown(options.hideEndp, MakeEndpointCell(this, (a >> 7) | ((b & 7) << 1)));
        // The last byte of a token is shared: its top three bits belong to the endpoint or frame
        // number, its low five are the CRC.
        FieldShown(options.hideCrc5, new CCrcCell(this, false, p[3] & 0x1F));
        eop();
      }
      break;
    case PacketKind::kSofToken:
      syncAndPid();
      if (lastTruncated_) {
        AddCell(new CNoEopCell(this, p, n));
      } else {
        // Joins the eight bits of one byte with the top three of the next into an 11-bit value
        // still in wire order, unlike the address, which is reversed here. Bytes 0x80 and 0x20
        // give 0x401.
        FieldShown(options.hideFrame, MakeFrameCell(this, (static_cast<unsigned>(p[2]) << 3) | (p[3] >> 5)));
        FieldShown(options.hideCrc5, new CCrcCell(this, false, p[3] & 0x1F));
        eop();
      }
      break;
    case PacketKind::kData: {
      syncAndPid();
      CScrutanelDoc* doc = Document();
      const bool truncating =
          doc && doc->fileInfo && doc->fileInfo->options && doc->fileInfo->options->TruncatesData();
      if (lastTruncated_) {
        AddCell(new CNoEopCell(this, p, n));
      } else if (truncating && n == 11 && !(record_[1] & 0x10)) {
        FieldShown(options.hideData, new CDataCell(this, p + 2, std::min(8, n - 2), true));
      } else {
        // The data excludes sync, PID and the two CRC bytes: of 12 packet bytes, the 8 from p[2]
        // are data and p[10] and p[11] are the CRC. Below 4 bytes the data cell is empty and the
        // CRC value is 0.
        FieldShown(options.hideData, new CDataCell(this, p + 2, std::max(n - 4, 0), false));
        const unsigned crc = n >= 4 ? (static_cast<unsigned>(p[n - 2]) << 8) | p[n - 1] : 0;
        FieldShown(options.hideCrc16, new CCrcCell(this, true, crc));
        eop();
      }
      break;
    }
    case PacketKind::kHandshake:
      syncAndPid();
      eop();
      break;
    case PacketKind::kPre:
      syncAndPid();
      break;
    case PacketKind::kInvalidPid:
      AddCell(new CBadPacketCell(this, p, n));
      break;
    case PacketKind::kOneByte:
      AddCell(new CBadPacketCell(this, p, n));
      break;
    case PacketKind::kOneByteCut:
      AddCell(new CNoEopCell(this, p, n));
      break;
    case PacketKind::kResume:
      AddCell(new CEventCell(this, 2536, true));
      // Dividing by 48 samples per microsecond gives nanoseconds, so 96 samples are 2000 ns.
      AddCell(new CDurationViewCell(this, FormatDuration(EventSamples() * 1000.0 / 48.0)));
      break;
    case PacketKind::kSuspend: {
      double gap = 0;
      CScrutanelDoc* doc = Document();
      // A suspend lasts until the next record of its channel. The last packet has no such record,
      // and behind the last primary packet stands the first secondary one, so the gap stays 0 in
      // both cases.
      const bool lastOfChannel =
          lastPacket_ || (doc && doc->TwoChannels() && packet_ + 1 == static_cast<std::int64_t>(doc->FirstSecondary()));
      if (!lastOfChannel) gap = RecordTimeNs(next_) - RecordTimeNs(record_.data());
      AddCell(new CEventCell(this, 2535, true));
      AddCell(new CDurationViewCell(this, FormatDuration(gap)));
      break;
    }
    case PacketKind::kSe1:
      AddCell(new CEventCell(this, 2537, true));
      AddCell(new CDurationViewCell(this, FormatDuration(EventSamples() * 1000.0 / 48.0)));
      break;
    case PacketKind::kSe0:
      AddCell(new CSe0Cell(this, EventSamples(), IsLowSpeed()));
      AddCell(new CDurationViewCell(this, FormatDuration(EventSamples() * 1000.0 / 48.0)));
      break;
    case PacketKind::kOtherEvent:
      AddCell(new CEventCell(this, 2552, false));
      break;
  }
}

// Creates the cells on the first call only. On a finished row just the geometry is refreshed, so
// changed hide options do not add or remove cells there.
void CPacketViewLine::BuildCells() {
  if (!cells_.empty()) {
    for (const auto& cell : cells_) cell->UpdateGeometry();
    return;
  }
  const ViewDisplayOptions* o = GetDisplayOptions();
  static const ViewDisplayOptions kDefaults;
  const ViewDisplayOptions& options = o ? *o : kDefaults;
  CScrutanelDoc* doc = Document();
  const bool twoChannels = doc && doc->TwoChannels();
  const std::uint8_t* r = record_.data();
  const int speed = (r[0] & 0x04) ? 0 : 1;
  if (isEvent_) {
    const double ns = EventSamples() * 1000.0 / 48.0;
    // An SE0 of 670 ns up to but not including 2500 ns is shown like a numbered packet when it
    // follows a resume or has head bit 0x04 set. 48 samples, or 1000 ns, fall inside this window;
    // 120 samples, or exactly 2500 ns, do not and give the ordinary event box.
    if (eventKind_ == 8 && ns >= 670 && ns < 2500 && (previousIsResume_ || (r[0] & 0x04))) {
      if (twoChannels) AddCell(new CRecordingChannelCell(this));
      AddCell(new CPacketNumberCell(this));
      if (!options.hideSpeed) AddCell(new CSpeedCell(this, speed));
      AddCell(new CSpacerViewCell(this));
      if (!options.hideEop) AddCell(new CResumeEopCell(this, !previousIsResume_, ns));
    } else {
      if (twoChannels) AddCell(new CRecordingChannelCell(this));
      BuildKindCells();
    }
  } else {
    if (twoChannels) AddCell(new CRecordingChannelCell(this));
    AddCell(new CPacketNumberCell(this));
    if (!options.hideSpeed) AddCell(new CSpeedCell(this, speed));
    AddCell(new CSpacerViewCell(this));
    BuildKindCells();
    if (!options.hideUserData && doc && doc->recordingMode == 3 && packetLength_ > 3 && !userData_.empty()) {
      AddCell(new CSpacerViewCell(this));
      AddCell(new CUserDataCell(this, userData_.data(), packetLength_));
    }
  }
  const bool noIdle = doc && doc->fileInfo && doc->fileInfo->noIdleState != 0;
  // Time needs more than one extra byte in the record and a recording that kept idle states.
  if (!options.hideTime && extraBytes_ > 1 && !noIdle) {
    if (options.timePresentation == 0) {
      AddCell(new CSpacerViewCell(this));
      AddCell(new CTimeStampCell(this, r));
    } else {
      const bool lastOfChannel =
          lastPacket_ || (twoChannels && !secondary_ && packet_ + 1 == static_cast<std::int64_t>(doc->FirstSecondary()));
      // Idle time is measured to the head in next_, so it needs a following record on the same
      // channel. Resume and suspend rows are left out; they already carry a duration cell.
      if (!lastOfChannel && !(isEvent_ && (eventKind_ == 1 || eventKind_ == 2))) {
        AddCell(new CSpacerViewCell(this));
        AddCell(new CIdleCell(this, r, packetLength_, next_, doc ? doc->LowSpeedTick() : 8.0,
                                doc ? doc->FullSpeedTick() : 8.0));
      }
    }
  }
  // Restores a selection made before the cells existed.
  if (selection_[0] >= 0)
    for (const auto& cell : cells_) cell->SetSelection(selection_[0], selection_[1]);
}

// Draws what stands before the cells and moves position to where the first one begins. For packets
// it also moves wrapX_ right by the widths of leading cells, so that continuation lines start
// beneath the fields; event rows keep the plain half-height indent.
void CPacketViewLine::DrawPrefix(platform::Dc& dc, platform::Point& position, bool paint) {
  const ViewDisplayOptions* o = GetDisplayOptions();
  const int lineHeight = host_->LineHeight();
  if (!isEvent_) {
    if (!cells_.empty()) wrapX_ += cells_[0]->Width();
    std::size_t next = 1;
    if (o && !o->hideSpeed && cells_.size() > next) wrapX_ += cells_[next++]->Width();
    if (cells_.size() > next) wrapX_ += cells_[next]->Width();
  }
  if (filteredBefore_) {
    // The gap holds a bar a third of a line high with equal space above and below. At a line
    // height of 18 the bar is 6 and each space 4, 14 in all. It is added with paint off too, so
    // both passes agree on the height.
    const int gap = lineHeight / 3 + 2 * (halfHeight_ / 2);
    if (paint) {
      platform::Rect bar{position.x, position.y + halfHeight_ / 2, area_.right - position.x,
                         position.y + halfHeight_ / 2 + lineHeight / 3};
      dc.FillSolidRect(bar, Rgb(196, 196, 196));
      if (o && o->tips) {
        CScrutanelDoc* doc = Document();
        const bool truncating =
            doc && doc->fileInfo && doc->fileInfo->options && doc->fileInfo->options->TruncatesData();
        host_->AddTip(bar, truncating ? "Packets were filtered or data truncated" : "Packets were filtered");
      }
    }
    host_->BreakPageIfNeeded(dc, gap, position);
    position.y += gap;
    host_->BreakPageIfNeeded(dc, halfHeight_ / 2 + 2 * lineHeight, position);
    position.x += halfHeight_;
  } else {
    host_->BreakPageIfNeeded(dc, halfHeight_ + halfHeight_ / 2 + 2 * lineHeight, position);
    position.x += halfHeight_;
    position.y += halfHeight_;
  }
  // The marker bar fills the half line height just skipped to the left of the first cell, so it
  // must be drawn after position has advanced. With a half height of 9 it runs from x - 8 to x -
  // 1.
  if (hasMarker_ && paint) {
    platform::Rect bar{position.x - halfHeight_ + 1, position.y + 1, position.x - 1,
                       position.y + firstInnerHeight_ - 1};
    dc.FillSolidRect(bar, kRed);
    if (o && o->tips) {
      std::string comment;
      CScrutanelDoc* doc = Document();
      if (doc && doc->fileInfo) doc->fileInfo->GetMarkerText(static_cast<std::int32_t>(packet_), comment);
      host_->AddTip(bar, "Marker : " + comment);
    }
  }
}

// Generator text starts a line with the PID and puts the marker comment after the cells; plain
// text puts the marker on a line of its own before them. The host is stored here already, ahead of
// the base call, because the marker lookup needs the document.
int CPacketViewLine::WriteText(RowHost* host, std::string& output, int maxColumn, int column) {
  host_ = host;
  const bool generator = host->ExportMode() == 1;
  std::string comment;
  CScrutanelDoc* doc = Document();
  if (hasMarker_ && doc && doc->fileInfo) doc->fileInfo->GetMarkerText(static_cast<std::int32_t>(packet_), comment);
  if (generator) {
    char text[32];
    std::snprintf(text, sizeof text, "\npid=%i ", pidNibble_);
    output += text;
    column = 8;
  } else if (hasMarker_) {
    output += "Marker : " + comment + "\n";
  }
  column = CViewLine::WriteText(host, output, maxColumn, column);
  if (generator && hasMarker_) output += "\n    Marker=\"" + comment + "\"";
  return column;
}

// ---------------------------------------------------------------- building

std::unique_ptr<CPacketViewLine> MakePacketLine(const CScrutanelDoc& doc, std::int64_t packet, std::uint8_t viewFlags) {
  // A packet number outside the recording gives null, which callers must expect.
  if (packet < 0 || packet >= static_cast<std::int64_t>(doc.GetPacketCount())) return nullptr;
  const auto i = static_cast<std::uint32_t>(packet);
  std::vector<std::uint8_t> bytes;
  doc.ReadRecord(i, bytes);  // a cut record keeps zeros where bytes are missing
  return MakePacketLineFromRecord(doc, packet, viewFlags, bytes.data(), static_cast<int>(bytes.size()));
}

std::unique_ptr<CPacketViewLine> MakePacketLineFromRecord(const CScrutanelDoc& doc, std::int64_t packet,
                                                          std::uint8_t viewFlags, const std::uint8_t* data,
                                                          int available) {
  if (packet < 0 || packet >= static_cast<std::int64_t>(doc.GetPacketCount())) return nullptr;
  const auto i = static_cast<std::uint32_t>(packet);
  // Borrows the caller's bytes without copying them; a negative count is treated as empty.
  struct {
    const std::uint8_t* p;
    std::size_t n;
    std::size_t size() const { return n; }
    const std::uint8_t* data() const { return p; }
  } bytes{data, static_cast<std::size_t>(std::max(available, 0))};
  const int extra = doc.GetRecordExtraSize(i);
  const int payload = doc.GetPayloadLength(i);
  const int recordSize = payload + extra;
  const std::uint8_t errors = i < doc.errorBytes.size() ? doc.errorBytes[i] : 0;
  const bool marker = doc.fileInfo && doc.fileInfo->HasMarker(static_cast<std::int32_t>(i));
  // The next head is passed on only if all 8 of its bytes are present: a record of 20 bytes needs
  // 28 available.
  const std::uint8_t* next = bytes.size() >= static_cast<std::size_t>(recordSize) + 8 ? bytes.data() + recordSize : nullptr;
  // The size is limited to the bytes at hand so that the constructor does not read past them. This
  // also shortens the packet: 12 payload and 8 extra bytes with only 10 available leave a packet
  // length of 2.
  auto line = std::make_unique<CPacketViewLine>(bytes.data(), std::min<int>(recordSize, static_cast<int>(bytes.size())),
                                                packet, extra, viewFlags, errors, marker, doc.IsSecondary(i),
                                                i + 1 == doc.GetPacketCount(), next);
  // Only an SE0 row depends on its predecessor, so the additional read is limited to that kind.
  // The test mirrors the constructor's: length 8, bit 0x80 clear and bits 4 to 6 equal to 1 mean a
  // resume.
  if (line->IsEvent() && line->EventKind() == 8) {
    const std::int64_t previous = doc.PreviousPacket(packet);
    if (previous >= 0) {
      std::vector<std::uint8_t> head;
      doc.ReadRecord(static_cast<std::uint32_t>(previous), head);
      const int length = doc.GetPayloadLength(static_cast<std::uint32_t>(previous));
      line->SetPreviousIsResume(length == 8 && !(head[0] & 0x80) && (head[0] & 0x70) == 0x10);
    }
  }
  // The sample count grows with the payload, by integer division: 8 bytes give (2 + 1) / 2 = 1
  // sample and 12 give (3 + 1) / 2 = 2. If the block does not lie wholly within the available
  // bytes, no user data is set and the row gets no such cell.
  if (doc.recordingMode == 3) {
    const int offset = SignalBlockOffset(doc.GetTableEntry(i), 3);
    const int samples = (payload / 4 + 1) / 2;
    if (offset > 0 && offset + samples <= static_cast<int>(bytes.size())) line->SetUserData(bytes.data() + offset, samples);
  }
  return line;
}

}  // namespace legacy
