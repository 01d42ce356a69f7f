/*
 * Classifies a raw USB record and supplies the handler that knows its fields and error checks.
 * GetPacketKind takes the kind from ClassifyPacketRecord, fetches that kind's handler from the
 * calling thread's CPacketKindTable and binds it to the entity; the handler then answers from the
 * bound record. Header fields are passed through Declare to the entity's bit layout. Handlers are
 * reused, so a returned pointer describes its record only until the same thread asks for another
 * record of that kind.
 */
#include "packetkinds/CPacketKind.h"

#include <string>

#include "trace/CBitFieldLayout.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace {

constexpr std::uint8_t kCrcReport = UsbRecord::kCrcResultMask;

// Record bytes up to and including a token's CRC5 byte (3 packet bytes, 4
// for a split token).
std::uint32_t TokenRecordLength(int split) { return UsbRecord::kHeaderSize + (split ? 4u : 3u); }

// Whether the bound record holds at least `bytes` bytes.
bool Holds(const CUsbPacketEntity* entity, std::uint32_t bytes) {
  return entity != nullptr && entity->GetRecordLength() >= bytes;
}

// The CRC5 computed over a token's bytes is wrong. A record cut short before
// its CRC5 byte has none to check: its length error tells of it.
bool ComputedTokenCrcBad(const CUsbPacketEntity* entity, const std::uint8_t* record, int split) {
  if (!record || !Holds(entity, TokenRecordLength(split))) return false;
  return !UsbCheckTokenCrc5(record + UsbRecord::kHeaderSize, split);
}

// Token and SOF: the analyzer's report when it made one, else the CRC5.
bool TokenRule(const CUsbPacketEntity* entity, const std::uint8_t* record, int split) {
  if (!record) return false;
  const std::uint8_t report = record[3] & kCrcReport;
  // A report outranks the bytes: with any non-zero report other than kCrc5Bad the result is false,
  // even if the computed CRC5 would not match.
  if (report != 0) return report == UsbRecord::kCrc5Bad;
  return ComputedTokenCrcBad(entity, record, split);
}

// Fetching the handler rebinds it, so a handler of the same kind that this thread already holds
// points to this entity afterwards.
void DeclareFieldsThroughHandler(CUsbPacketEntity& entity) {
  GetPacketKind(&entity, entity.GetDocument())->DeclareHeaderFields();
}

// The comma expression runs the installer during static initialisation and leaves true as the
// value. When this object sits in a static library and nothing refers to it, the linker may drop
// it, and then the installer has to be called explicitly.
[[maybe_unused]] const bool g_declarerInstalled = (InstallPacketKindFieldDeclarer(), true);

}  // namespace

void InstallPacketKindFieldDeclarer() { SetPacketFieldDeclarer(&DeclareFieldsThroughHandler); }

// ---- CPacketKind ----

void CPacketKind::Bind(CUsbPacketEntity* entity, CTraceRecordSource* document) {
  // Cleared because the handler is reused and must not carry options over from the record bound
  // before.
  options_ = nullptr;
  entity_ = entity;
  document_ = document;
  // The pointer is kept, not the bytes: the entity's record must stay in place while the handler
  // is in use.
  record_ = entity ? entity->GetRecordBytes() : nullptr;
}

// Looked up when fields are declared, not at every bind: most binds only
// classify a record.
CBitFieldLayout* CPacketKind::GetBitLayout() const { return entity_ ? entity_->GetPayloadFieldLayout() : nullptr; }

int CPacketKind::GetDataLength() { return GetPacketLength() - GetFixedLength() + 8; }

const std::uint8_t* CPacketKind::GetPacketBytes() {
  return entity_ ? entity_->GetPayloadView(false)->Bytes() : nullptr;
}

int CPacketKind::GetPacketLength() { return entity_ ? static_cast<int>(entity_->GetPayloadLength()) : 0; }

const std::uint8_t* CPacketKind::GetRecordBytes() { return record_; }

void CPacketKind::Declare(int width, const char* name) {
  // Without an entity there is no layout, and the declaration is silently dropped.
  if (CBitFieldLayout* layout = GetBitLayout()) layout->DeclareField(width, name);
}

int CPacketKind::RecordKind() const {
  if (!record_) return UsbRecord::kNoSpeed;
  // Event records are reported as having no speed, so the speed bits of their first byte are not
  // read.
  return IsUsbEventRecord(record_) ? UsbRecord::kNoSpeed : (record_[0] & UsbRecord::kSpeedMask);
}

// ---- families ----

bool CTokenPacketKindBase::HasCrcError() { return TokenRule(entity_, record_, 0); }
bool CTokenPacketKindBase::HasComputedCrcError() { return ComputedTokenCrcBad(entity_, record_, 0); }
// -1 lies outside the four-bit codes 0 to 15, so a missing record cannot be taken for a PID.
int CTokenPacketKindBase::GetPidCode() { return record_ ? record_[UsbRecord::kHeaderSize] & 0x0F : -1; }

bool CSofPacketKindBase::HasCrcError() { return TokenRule(entity_, record_, 0); }
bool CSofPacketKindBase::HasComputedCrcError() { return ComputedTokenCrcBad(entity_, record_, 0); }
int CSofPacketKindBase::GetFrameNumber() {
  if (!record_ || !Holds(entity_, TokenRecordLength(0))) return -1;
  // The first byte holds the upper eight bits of the frame number and the top three bits of the
  // second byte the lower ones; the other five bits are the CRC5. With 0x12 and 0x60 this is (0x12
  // << 3) | 3 = 147.
  return ((record_[12] >> 5) | (record_[11] << 3)) & 0x7FF;
}

bool CDataPacketKindBase::HasCrcError() {
  if (!record_) return false;
  // Compared with the whole mask, so having only some of its bits set does not count as truncated.
  // A truncated packet is not reported as a CRC error, whatever the report bits say.
  if ((record_[3] & UsbRecord::kTruncatedMask) == UsbRecord::kTruncatedMask) return false;
  const std::uint8_t report = record_[3] & kCrcReport;
  if (report != 0) return report == UsbRecord::kCrc16Bad;
  return !UsbCheckDataCrc16(record_ + UsbRecord::kHeaderSize, GetPacketLength());
}
// Leaves the analyzer's report aside and goes by the bytes alone, so it can differ from
// HasCrcError.
bool CDataPacketKindBase::HasComputedCrcError() {
  if (!record_) return false;
  if ((record_[3] & UsbRecord::kTruncatedMask) == UsbRecord::kTruncatedMask) return false;
  return !UsbCheckDataCrc16(record_ + UsbRecord::kHeaderSize, GetPacketLength());
}
bool CDataPacketKindBase::HasLengthError() {
  const int length = GetPacketLength();
  // The PID and the CRC16 take 3 bytes, so 2 or fewer cannot be a whole data packet. The upper
  // limits add those 3 to the largest USB payloads: 1024 + 3 = 1027 at high speed, 1023 + 3 = 1026
  // otherwise.
  return length <= 2 || length > (RecordKind() == UsbRecord::kHighSpeed ? 1027 : 1026);
}
const std::uint8_t* CDataPacketKindBase::GetVariablePart() {
  return record_ ? record_ + GetFixedLength() : nullptr;
}
int CDataPacketKindBase::GetPidCode() { return record_ ? record_[UsbRecord::kHeaderSize] & 0x0F : -1; }

int CHandshakePacketKindBase::GetPidCode() { return record_ ? record_[UsbRecord::kHeaderSize] & 0x0F : -1; }

bool CSplitPacketKindBase::HasCrcError() { return TokenRule(entity_, record_, 1); }
bool CSplitPacketKindBase::HasComputedCrcError() { return ComputedTokenCrcBad(entity_, record_, 1); }

// ---- header fields ----

void CTokenPacketKind::DoDeclareHeaderFields() {
  // No offsets are passed, so the order of the calls must follow the packet. The widths add up to
  // the three token bytes: 8 + 7 + 4 + 5 = 24 bits.
  Declare(8, "Pid");
  Declare(7, "Address");
  Declare(4, "Endpoint");
  Declare(5, "CRC5");
}

void CSofPacketKind::DoDeclareHeaderFields() {
  Declare(8, "Pid");
  Declare(11, "Frame #");
  Declare(5, "CRC5");
}

void CDataPacketKind::DoDeclareHeaderFields() {
  Declare(8, "Pid");
  const int count = GetDataLength();
  // The position in the data is the field's name, starting at "0". A count of zero or less, from a
  // packet too short for data, declares none.
  for (int i = 0; i < count; ++i) Declare(8, std::to_string(i).c_str());
  if (!entity_ || !entity_->IsDataCrcUnverified()) Declare(16, "CRC16");
}

void CHandshakePacketKind::DoDeclareHeaderFields() { Declare(8, "Pid"); }
void CPrePacketKind::DoDeclareHeaderFields() { Declare(8, "Pid"); }
void CBadPacketKind::DoDeclareHeaderFields() { Declare(8, "Pid"); }
void CShortRecordPacketKind::DoDeclareHeaderFields() { Declare(8, "Pid"); }

void CSplitPacketKind::DoDeclareHeaderFields() {
  Declare(8, "Pid");
  Declare(7, "Hub Address");
  // The length is checked before byte 11 is read; a record too short to hold it is labelled "S".
  // The eight widths add up to 32 bits, the four bytes of a split token.
  const bool complete = record_ && Holds(entity_, UsbRecord::kHeaderSize + 2u) && (record_[11] & 1);
  Declare(1, complete ? "C" : "S");
  Declare(7, "Port");
  Declare(1, "S");
  Declare(1, "E");
  Declare(2, "ET");
  Declare(5, "CRC5");
}

// ---- table and classification ----

namespace {

// The calling thread's table once made: a plain pointer reads without the
// guard of a thread-local object.
thread_local CPacketKindTable* t_packetKindTableOfThread = nullptr;

}  // namespace

CPacketKindTable& CPacketKindTable::ForThisThread() {
  if (t_packetKindTableOfThread != nullptr) return *t_packetKindTableOfThread;
  // Made on a thread's first call and destroyed when that thread ends. Since each thread has its
  // own handlers, binding needs no lock, but a handler must not outlive its thread.
  thread_local CPacketKindTable table;
  t_packetKindTableOfThread = &table;
  return table;
}

CPacketKind& CPacketKindTable::Get(CPacketKind::Kind kind) {
  switch (kind) {
    case CPacketKind::kToken: return token_;
    case CPacketKind::kSof: return sof_;
    case CPacketKind::kData: return data_;
    case CPacketKind::kHandshake: return handshake_;
    case CPacketKind::kPre: return pre_;
    case CPacketKind::kSplit: return split_;
    case CPacketKind::kSe0Se1: return se0Se1_;
    case CPacketKind::kSuspend: return suspend_;
    case CPacketKind::kResume: return resume_;
    case CPacketKind::kChirp: return chirp_;
    case CPacketKind::kFsOnHs: return fsOnHs_;
    case CPacketKind::kShortRecord: return shortRecord_;
    case CPacketKind::kNull: return null_;
    case CPacketKind::kVBus: return vbus_;
    case CPacketKind::kBad:
    // A value without a case gets the bad-packet handler, so there is a handler to return for any
    // input.
    default: return bad_;
  }
}

CPacketKind::Kind ClassifyPacketRecord(CUsbPacketEntity* entity) {
  const std::uint8_t* record = entity ? entity->GetRecordBytes() : nullptr;
  if (!record) return CPacketKind::kBad;
  // Has to come before the first byte is read, since an empty record has none.
  if (entity->GetRecordLength() == 0) return CPacketKind::kShortRecord;
  const std::uint8_t b0 = record[0];
  if (!(b0 & UsbRecord::kEventBit) && (b0 & 7) == 3) return CPacketKind::kNull;
  if (b0 & UsbRecord::kEventBit) {
    switch (UsbRecordEventCode(record)) {
      case UsbRecord::kChirpK:
      case UsbRecord::kChirpJ: return CPacketKind::kChirp;
      case UsbRecord::kFullSpeedK:
      case UsbRecord::kFullSpeedJ: return CPacketKind::kFsOnHs;
      case UsbRecord::kSuspend: return CPacketKind::kSuspend;
      case UsbRecord::kResume: return CPacketKind::kResume;
      case UsbRecord::kSe1:
      case UsbRecord::kSe0: return CPacketKind::kSe0Se1;
      case UsbRecord::kVBus: return CPacketKind::kVBus;
      default: return CPacketKind::kBad;
    }
  }
  // A packet record that ends before its PID byte is a short record:
  // nothing past its last byte is read.
  if (entity->GetRecordLength() <= static_cast<std::uint32_t>(UsbRecord::kHeaderSize))
    return CPacketKind::kShortRecord;
  const std::uint8_t pid = record[UsbRecord::kHeaderSize];
  // The upper half of a PID byte must be the complement of the lower half. For 0xA5 the complement
  // of 0xA is 5, which matches, and the record is a SOF; 0xA4 fails because 5 is not 4.
  if (((~(pid >> 4)) & 0x0F) != (pid & 0x0F)) return CPacketKind::kBad;
  switch (pid & 0x0F) {
    case 0: case 1: case 2: case 3: return CPacketKind::kData;
    case 5: return CPacketKind::kSof;
    case 8: case 9: case 10: case 11: return CPacketKind::kHandshake;
    case 12: return CPacketKind::kPre;
    case 14: return CPacketKind::kSplit;
    // 0x0F passes the complement check above, so it needs its own case to keep it from falling
    // through to the tokens.
    case 15: return CPacketKind::kBad;
    default: return CPacketKind::kToken;  // 4, 6, 7, 13
  }
}

CPacketKind* GetPacketKind(CUsbPacketEntity* entity, CTraceRecordSource* document) {
  CPacketKind& kind = CPacketKindTable::ForThisThread().Get(ClassifyPacketRecord(entity));
  // Done for a null entity too: the caller then gets the bad-packet handler with no record, not
  // one still bound to an earlier packet.
  kind.Bind(entity, document);
  return &kind;
}
