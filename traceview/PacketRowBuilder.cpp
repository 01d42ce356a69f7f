/*
 * Turns a packet's stored record into the cells of its row. BindPacketKindToRow comes first, as it
 * gives the packet kind the entity, document and display options that the builders read;
 * BuildPacketCells then picks the builder for the kind. A builder wraps kind and row in a
 * RowBuilder, checks that it is valid and adds cells in display order. Records that stand for a
 * generator statement start with an expected-PID cell, and several kinds then leave out the cells
 * that a captured packet would have.
 */
#include "traceview/PacketRowBuilder.h"

#include "displayoptions/CDisplayOptions.h"
#include "packetkinds/CPacketKind.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbPacketRecord.h"
#include "traceview/CPacketLine.h"
#include "traceview/CTraceLine.h"
#include "traceview/CUsbBusConditionCells.h"
#include "traceview/CUsbDataCells.h"
#include "traceview/CUsbEopCells.h"
#include "traceview/CUsbItemCells.h"
#include "traceview/CUsbPacketCells.h"
#include "traceview/CUsbRowDocument.h"
#include "traceview/CUsbRowHost.h"
#include "traceview/CUsbSplitCells.h"

namespace {

// What every kind's builder reads of the bound record and its row.
class RowBuilder {
 public:
  // Record pointer and options are fetched once here, so the kind must already be bound. The error
  // bits stay 0 when the row is not a CPacketLine.
  RowBuilder(CPacketKind& kind, CTraceLine* row)
      : kind_(kind), row_(row), record_(kind.GetRecordBytes()), options_(kind.GetDisplayOptions()) {
    if (auto* line = dynamic_cast<CPacketLine*>(row)) errors_ = line->GetErrorTypes();
  }

  // Builders test this first, because Byte and the steps use the record and the row unchecked.
  bool Valid() const { return row_ != nullptr && record_ != nullptr; }
  // There is no bounds check; the caller must know that the record reaches index i.
  std::uint8_t Byte(int i) const { return record_[i]; }
  std::uint32_t Errors() const { return errors_; }
  CTraceLine* Row() const { return row_; }
  bool Truncated() const { return (record_[2] & UsbRecord::kTerminatedBit) != 0; }
  // For event records byte 0 is not read as a speed; they report kNoSpeed.
  int RecordKind() const { return IsUsbEventRecord(record_) ? UsbRecord::kNoSpeed : record_[0] & UsbRecord::kSpeedMask; }
  // The duration double of a bus-condition record (0 when the record is
  // too short to hold it).
  double Duration() const {
    CUsbPacketEntity* entity = kind_.GetEntity();
    return entity != nullptr ? entity->GetDuration() : 0.0;
  }
  // The generator statement code of the record (0 when it has none).
  int Status() const {
    // A status exists only when the trailer bit is set and an entity is there to read it; 0 makes
    // ExpectedStep decline.
    if (!(record_[0] & UsbRecord::kTrailerBit) || kind_.GetEntity() == nullptr) return 0;
    return kind_.GetEntity()->GetStatusByte() & 0xFFFF;
  }

  // The cell kind is hidden for the row.
  bool Hidden(int cellKind) { return row_->IsCellKindHidden(cellKind); }
  // The display options report no hiding state for the kind.
  bool ShownInOptions(int cellKind) const { return options_ == nullptr || options_->GetCellHidingState(cellKind) == 0; }
  void Add(CCell* cell) { row_->AddCell(cell); }
  void AddIfShown(CCell* cell) { row_->AddCellIfShown(cell); }

  void SyncStep() {
    // Without the sync bit there is no cell. Otherwise a sync hidden in the options still appears
    // when the bit-stuff bit is set or the length is wrong, so that the error can be seen.
    if (!(record_[1] & UsbRecord::kSyncBit)) return;
    if (!ShownInOptions(UsbCellKind::kSync) && !(record_[3] & UsbRecord::kBitStuffBit) && !kind_.HasLengthError()) {
      return;
    }
    CUsbPacketEntity* entity = kind_.GetEntity();
    Add(new CUsbSyncCell(row_, entity != nullptr ? entity->GetSyncByte() & 0xFF : 0));
  }

  void PidStep(bool truncation, int speed = 3) {
    // The hiding state of kSof decides here for packets of every kind. The PID itself is the first
    // byte after the record header.
    if (Hidden(UsbCellKind::kSof)) return;
    Add(new CUsbPidCell(row_, record_[UsbRecord::kHeaderSize], errors_, truncation, speed, false));
  }

  // The expected-PID cell of a generator statement: when the status is one
  // of those listed, with the statement form and possible flag that
  // `form` gives for it; answers whether the cell was made.
  template <class FormOf>
  bool ExpectedStep(std::initializer_list<int> statuses, FormOf form) {
    // The first listed status that matches adds the cell and answers true; a false answer sends
    // the caller on to its cells for a captured packet.
    const int status = Status();
    if (status == 0) return false;
    for (int s : statuses) {
      if (s == status) {
        const auto [statement, possible] = form(status);
        Add(new CUsbExpectedPidCell(row_, RecordKind(), statement, possible));
        return true;
      }
    }
    return false;
  }

  void Crc5Step(std::uint32_t crc, bool split) {
    // A CRC error overrides hiding. Bit 0x2000 of the error bits is handed to the cell as its
    // error mark.
    if (!ShownInOptions(UsbCellKind::kCrc5) && !kind_.HasCrcError()) return;
    Add(new CUsbCrc5Cell(row_, crc, errors_ & 0x2000, split));
  }

  // Below high speed the tail is an EOP cell. At high speed the capture hardware decides between a
  // packet length cell, a high-speed EOP cell and nothing.
  void TailStep(bool sof) {
    if (RecordKind() != UsbRecord::kHighSpeed) {
      if (ShownInOptions(UsbCellKind::kEop)) Add(new CUsbEopCell(row_, record_[1]));
      return;
    }
    CTraceRecordSource* source = kind_.GetDocument();
    const int t = source != nullptr ? source->GetHardwareFamily() : 0;
    const unsigned h = source != nullptr ? source->GetDaughterboardId() & 0xFF : 0;
    const unsigned m = source != nullptr ? source->GetDaughterboardMode() : 0;
    CUsbRowDocument* document = UsbRowDocumentOf(row_);
    // The upper half of the board id is compared with 5, so 0x52 qualifies. Family 1 with such a
    // board in a mode other than 2 gets neither cell.
    if (t == 2 || t == 4 || (t == 1 && (h >> 4) == 5 && m == 2)) {
      if (ShownInOptions(UsbCellKind::kPacketLength) && !(document != nullptr && document->IsGeneratorDocument())) {
        // The length has 11 bits: the upper six bits of byte 2 and the lower five of byte 1. Bytes
        // 0x08 and 0x03 give 2 * 32 + 3 = 67.
        Add(new CUsbPacketLengthCell(row_, ((record_[2] >> 2) * 32u) | (record_[1] & 0x1Fu)));
      }
    } else if (t == 1 && (h >> 4) != 5) {
      if (ShownInOptions(UsbCellKind::kHighSpeedEop)) {
        Add(new CUsbHighSpeedEopCell(row_, record_[1], sof, sof && Truncated()));
      }
    }
  }

 private:
  CPacketKind& kind_;
  CTraceLine* row_;
  const std::uint8_t* record_;
  CDisplayOptions* options_;
  std::uint32_t errors_ = 0;
};

// Gives form 1 without the possible flag, whichever listed status matched.
std::pair<int, bool> HostStatement(int) { return {1, false}; }

void BuildTokenCells(CPacketKind& kind, CTraceLine* row) {
  RowBuilder b(kind, row);
  if (!b.Valid()) return;
  // A statement keeps only PID, address and endpoint after its expected-PID cell; sync, CRC and
  // tail belong to captured tokens.
  const bool statement = b.ExpectedStep({4, 5}, HostStatement);
  if (statement) {
    b.PidStep(b.Truncated());
  } else {
    b.SyncStep();
    b.PidStep(false);
  }
  if (!b.Hidden(UsbCellKind::kAddress)) b.Add(new CUsbAddressCell(row, b.Byte(11) >> 1));
  if (!b.Hidden(UsbCellKind::kEndpoint)) {
    // The endpoint straddles two bytes: the lowest bit of byte 11 becomes bit 3 and the top three
    // bits of byte 12 become bits 0 to 2. Bytes 0x0B and 0x40 give 8 | 2 = 10, with address 0x0B
    // >> 1 = 5.
    b.Add(new CUsbEndpointCell(row, ((b.Byte(11) << 3) & 0x0F) | (b.Byte(12) >> 5)));
  }
  if (statement) return;
  b.Crc5Step(b.Byte(12) & 0x1F, false);
  b.TailStep(false);
}

void BuildSofCells(CPacketKind& kind, CTraceLine* row) {
  RowBuilder b(kind, row);
  if (!b.Valid()) return;
  // A statement ends after its PID and shows no frame number.
  if (b.ExpectedStep({5}, [](int) { return std::pair{1, true}; })) {
    b.PidStep(b.Truncated());
    return;
  }
  b.SyncStep();
  b.PidStep(false);
  if (!b.Hidden(UsbCellKind::kFrameNumber)) {
    b.Add(new CUsbFrameNumberCell(row, static_cast<std::uint32_t>(kind.GetFrameNumber()), b.Errors()));
  }
  b.Crc5Step(b.Byte(12) & 0x1F, false);
  b.TailStep(true);
}

void BuildDataCells(CPacketKind& kind, CTraceLine* row) {
  RowBuilder b(kind, row);
  if (!b.Valid()) return;
  // Status 1 gives form 0 and status 4 gives form 1; both end after the PID without data.
  if (b.ExpectedStep({1, 4}, [](int status) { return std::pair{status == 1 ? 0 : 1, false}; })) {
    b.PidStep(b.Truncated());
    return;
  }
  b.SyncStep();
  b.PidStep(b.Truncated());
  const int dataLength = kind.GetDataLength();
  // A negative length means there is no data part, so the CRC and the tail are left out as well.
  if (dataLength < 0) return;
  CUsbRowHost* host = UsbRowHostOf(row);
  // The kNoItem test keeps a row without an item from matching a host that has no match either.
  const bool matched = host != nullptr && host->GetMatchItem() == row->GetItem() && row->GetItem() != kNoItem;
  const bool errors = kind.HasCrcError() || kind.HasLengthError();
  // Data hidden in the options is still shown when the packet has a CRC or length error.
  const bool showData = b.ShownInOptions(CellKind::kData) || errors;
  const std::uint8_t b1 = b.Byte(1);
  const std::uint8_t b2 = b.Byte(2);
  // The short form applies to a terminated record whose end was not valid, or whose bits 2-3 of
  // byte 2 and low four bits of byte 1 are all zero.
  bool shortForm = (b2 & UsbRecord::kTerminatedBit) &&
                   (!(b1 & UsbRecord::kEopValidBit) || ((b2 & 0x0C) == 0 && (b1 & 0x0F) == 0));
  // The second way into the short form: the entity reports the data CRC as unverified, unless the
  // row says that record flag 5 is clear.
  if (!shortForm && !row->IsRecordFlag5Clear() && kind.GetEntity() != nullptr && kind.GetEntity()->IsDataCrcUnverified()) {
    shortForm = true;
  }
  // In the short form the two bytes that would be the CRC are counted as data, hence the + 2; the
  // CRC and tail cells are then not made.
  auto* cell = new CUsbDataCell(row, kind.GetVariablePart(), shortForm ? dataLength + 2 : dataLength, shortForm);
  if (matched) {
    const int start = host->GetMatchStart();
    // The end is inclusive: start 4 and length 3 select bytes 4 to 6.
    cell->SetSelection(start, start + host->GetMatchLength() - 1);
    if (!shortForm) host->SetMatchFlag(row->GetItem());
  }
  if (showData) {
    b.Add(cell);
  } else {
    // A cell that was not handed to the row has no other owner, so it is freed here.
    delete cell;
  }
  if (shortForm) return;
  if (b.ShownInOptions(UsbCellKind::kCrc16) || kind.HasCrcError()) {
    const int length = kind.GetPacketLength();
    // The first byte is the high one: 0x12 and 0x34 give 0x1234. The two bytes are found from the
    // packet length; length 67 reads bytes 75 and 76.
    const std::uint32_t crc = (b.Byte(length + 8) * 256u) + b.Byte(length + 9);
    b.Add(new CUsbCrc16Cell(row, crc, b.Errors() & 0x2000));
  }
  b.TailStep(false);
}

void BuildHandshakeCells(CPacketKind& kind, CTraceLine* row) {
  RowBuilder b(kind, row);
  if (!b.Valid()) return;
  // Status 1 gives form 0 and status 5 gives form 1.
  if (b.ExpectedStep({1, 5}, [](int status) { return std::pair{status == 1 ? 0 : 1, false}; })) {
    b.PidStep(b.Truncated());
    return;
  }
  b.SyncStep();
  b.PidStep(false);
  b.TailStep(false);
}

void BuildPreCells(CPacketKind& kind, CTraceLine* row) {
  RowBuilder b(kind, row);
  if (!b.Valid()) return;
  b.SyncStep();
  // Passes the record's own speed in place of the default 3, and adds no tail.
  b.PidStep(false, b.RecordKind());
}

void BuildSplitCells(CPacketKind& kind, CTraceLine* row) {
  RowBuilder b(kind, row);
  if (!b.Valid()) return;
  b.SyncStep();
  b.PidStep(false);
  // Hub address, port and the flag bits share these three bytes. A b13 of 0xC5 splits into 1 for
  // the top bit, 2 for bits 5-6 and 5 for the CRC.
  const int b11 = b.Byte(11), b12 = b.Byte(12), b13 = b.Byte(13);
  b.AddIfShown(new CUsbSplitScCell(row, b11 & 1));
  b.AddIfShown(new CUsbHubAddressCell(row, static_cast<std::uint32_t>(b11 >> 1)));
  b.AddIfShown(new CUsbHubPortCell(row, static_cast<std::uint32_t>(b12 >> 1)));
  // Start, end and endpoint-type cells are all made from the same bits and offered to the row,
  // where AddCellIfShown decides which of them appear.
  b.AddIfShown(new CUsbSplitStartCell(row, b12 & 1, (b13 >> 5) & 3));
  b.AddIfShown(new CUsbSplitEndCell(row, b13 >> 7, b11 & 1));
  b.AddIfShown(new CUsbSplitEndpointTypeCell(row, (b13 >> 5) & 3));
  b.Crc5Step(static_cast<std::uint32_t>(b13 & 0x1F), true);
  b.TailStep(false);
}

void BuildSe0Se1Cells(CPacketKind& kind, CTraceLine* row) {
  RowBuilder b(kind, row);
  if (!b.Valid()) return;
  const double duration = b.Duration();
  // An SE1 record ends here, before any statement check.
  if (UsbRecordEventCode(kind.GetRecordBytes()) == UsbRecord::kSe1) {
    if (!b.Hidden(UsbCellKind::kSe1)) b.Add(new CUsbSe1Cell(row, duration));
    return;
  }
  const bool statement = b.Status() == 6;
  if (statement) {
    CUsbRowDocument* document = UsbRowDocumentOf(row);
    const int speed = document != nullptr && document->IsGeneratorDocument() ? document->GetGeneratorFileSpeed() : 3;
    // Only a generator file of speed 2 can set this: a duration of 1000 is possible, while exactly
    // 666 or 2500 is not.
    const bool possible = speed == 2 && duration > 666.0 && duration < 2500.0;
    b.Add(new CUsbExpectedPidCell(row, speed, 2, possible));
  }
  if (!b.Hidden(UsbCellKind::kSe0)) {
    b.Add(new CUsbSe0Cell(row, duration, (b.Byte(0) & UsbRecord::kChannelBit) ? 1 : 0,
                          (b.Byte(2) & UsbRecord::kAfterResumeBit) != 0, statement));
  }
}

template <class Cell>
void BuildSuspendOrResume(CPacketKind& kind, CTraceLine* row, int cellKind) {
  RowBuilder b(kind, row);
  if (!b.Valid()) return;
  const bool statement = b.Status() == 6;
  if (statement) b.Add(new CUsbExpectedPidCell(row, 3, 2, false));
  // A statement shows kNoBusDuration in place of the recorded duration.
  if (!b.Hidden(cellKind)) b.Add(new Cell(row, statement ? kNoBusDuration : b.Duration()));
}

template <class Cell>
void BuildStateCell(CPacketKind& kind, CTraceLine* row, int cellKind) {
  RowBuilder b(kind, row);
  if (!b.Valid()) return;
  if (!b.Hidden(cellKind)) b.Add(new Cell(row, b.Duration()));
}

void BuildSuspendCells(CPacketKind& kind, CTraceLine* row) {
  BuildSuspendOrResume<CUsbSuspendCell>(kind, row, UsbCellKind::kSuspend);
}

void BuildResumeCells(CPacketKind& kind, CTraceLine* row) {
  BuildSuspendOrResume<CUsbResumeCell>(kind, row, UsbCellKind::kResume);
}

void BuildChirpCells(CPacketKind& kind, CTraceLine* row) { BuildStateCell<CUsbChirpCell>(kind, row, UsbCellKind::kChirp); }

void BuildFsOnHsCells(CPacketKind& kind, CTraceLine* row) {
  BuildStateCell<CUsbFullSpeedStateCell>(kind, row, UsbCellKind::kFsOnHs);
}

void BuildVBusCells(CPacketKind& kind, CTraceLine* row) { BuildStateCell<CUsbVBusCell>(kind, row, UsbCellKind::kVBus); }

void BuildBadCells(CPacketKind& kind, CTraceLine* row) {
  RowBuilder b(kind, row);
  if (!b.Valid()) return;
  if (!b.Hidden(UsbCellKind::kBadPid)) b.Add(new CUsbBadPidCell(row, kind.GetPacketLength(), b.Byte(UsbRecord::kHeaderSize)));
}

void BuildShortRecordCells(CPacketKind& kind, CTraceLine* row) {
  RowBuilder b(kind, row);
  if (!b.Valid()) return;
  CUsbPacketEntity* entity = kind.GetEntity();
  // The sync byte is read only when the record goes beyond its header; otherwise the cell gets 0.
  const bool hasSync = entity != nullptr && entity->GetRecordLength() > UsbRecord::kHeaderSize;
  b.Add(new CUsbBadPidCell(row, kind.GetPacketLength(), hasSync ? entity->GetSyncByte() & 0xFF : 0));
}

}  // namespace

void BindPacketKindToRow(CPacketKind& kind, CTraceLine* row) {
  // A null kind or a missing row leaves the kind as it was, without binding.
  if (kind.GetKind() == CPacketKind::kNull || row == nullptr) return;
  CPacketLineBase* line = row->AsPacketLine();
  auto* entity = line != nullptr ? dynamic_cast<CUsbPacketEntity*>(line->GetPacketObject()) : nullptr;
  CTraceRecordSource* document = dynamic_cast<CTraceRecordSource*>(row->GetDocument());
  // The row's document comes first; the entity's is used only when the row's is not a record
  // source.
  if (document == nullptr && entity != nullptr) document = entity->GetDocument();
  // The entity may be null here, for instance when the row is no packet line; the builders
  // therefore test it before use.
  kind.Bind(entity, document);
  kind.SetDisplayOptions(row->GetDisplayOptions());
}

void BuildPacketCells(CPacketKind& kind, CTraceLine* row) {
  // An unbound kind, or one without a record, leaves the row without cells.
  if (row == nullptr || kind.GetRecordBytes() == nullptr) return;
  switch (kind.GetKind()) {
    case CPacketKind::kToken: BuildTokenCells(kind, row); break;
    case CPacketKind::kSof: BuildSofCells(kind, row); break;
    case CPacketKind::kData: BuildDataCells(kind, row); break;
    case CPacketKind::kHandshake: BuildHandshakeCells(kind, row); break;
    case CPacketKind::kPre: BuildPreCells(kind, row); break;
    case CPacketKind::kSplit: BuildSplitCells(kind, row); break;
    case CPacketKind::kSe0Se1: BuildSe0Se1Cells(kind, row); break;
    case CPacketKind::kSuspend: BuildSuspendCells(kind, row); break;
    case CPacketKind::kResume: BuildResumeCells(kind, row); break;
    case CPacketKind::kChirp: BuildChirpCells(kind, row); break;
    case CPacketKind::kFsOnHs: BuildFsOnHsCells(kind, row); break;
    case CPacketKind::kBad: BuildBadCells(kind, row); break;
    case CPacketKind::kShortRecord: BuildShortRecordCells(kind, row); break;
    case CPacketKind::kVBus: BuildVBusCells(kind, row); break;
    // Kinds without a builder add nothing to the row.
    default: break;
  }
}
