/*
 * Builds the cells of one row above packet level. BuildCells picks a builder by the item's level,
 * and the builder reads the item's record from the pool and adds cells from left to right, ending
 * with the time to the next item on levels 1 to 3. Data bytes are loaded once into data_ and stay
 * there in wire bit order; scripts, definitions and setup parsing work on reversed copies. Data
 * goes first to a decoding script, then to request or definition cells, and last to a plain data
 * cell. single_ has to be set before a builder runs, because the time stamp's place depends on it.
 */
#include "traceview/CTraLine.h"

#include <algorithm>
#include <cstring>

#include "decoding/CClassDecodingManager.h"
#include "decoding/CDefinitionGroup.h"
#include "decoding/CPValue.h"
#include "decoding/CScriptLevelDecoder.h"
#include "decoding/CUsbClassDecoderModule.h"
#include "decoding/CUsbClassDecoderRegistry.h"
#include "decoding/UsbDecoderLookups.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbSplitTransactionRecord.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"
#include "traceview/CErrorCell.h"
#include "traceview/CPacketLine.h"
#include "traceview/CPacketNumberCell.h"
#include "traceview/CRowDecodeContext.h"
#include "traceview/CScriptCells.h"
#include "traceview/CSpacerCell.h"
#include "traceview/CUsbDataCells.h"
#include "traceview/CUsbItemCells.h"
#include "traceview/CUsbOtgCells.h"
#include "traceview/CUsbPacketCells.h"
#include "traceview/CUsbRequestCells.h"
#include "traceview/CUsbRowDocument.h"
#include "traceview/CUsbRowHost.h"
#include "traceview/CUsbSplitCells.h"

namespace {

// Levels from 4 on are the levels scripts add.
constexpr int kFirstScriptRowLevel = 4;

// A word below this limit holds the data length in its upper 11 bits, so the longest length it can
// express is 0xFF7F >> 5 = 2043. Words from here up mean the item has no data phase. The two OTG
// words below lie above the limit, so the length code skips them.
constexpr std::uint16_t kNoDataWord = 0xFF80;
constexpr std::uint16_t kHnpWord = 0xFFC0;
constexpr std::uint16_t kSrpWord = 0xFFA0;
// Caps the length taken from a transfer record, so a huge transfer allocates about 1 MB. The 8
// setup bytes of a control transfer are added after the cap.
constexpr int kMaxItemData = 1 << 20;

// Appended directly to the note text, hence the leading line break.
const char kNotConnectedNote[] =
    "\nNo traffic seen anywhere from this address,\nso it is probably not connected to the cable being analyzed.";

// The cell's text and its longer description. Both point to string literals, so copying an entry
// by value is cheap and leaves no ownership to track.
struct ErrorNote {
  const char* value;
  const char* description;
};
// Indexed by the record's error code. Entry 0 is a placeholder, since code 0 adds no error cell,
// and BuildTransactionRow checks the upper bound before indexing. Adding an entry means changing
// that check as well.
const ErrorNote kTransactionErrors[9] = {
    {"", ""},
    {"Bit Stuff Error", "Bit Stuff error in one of the packets"},
    {"CRC5 Error", "CRC5 error in one of the packets"},
    {"CRC16 Error", "CRC16 error in one of the packets"},
    {"Bad Length Error", "Bad Length error in one of the packets"},
    {"Data Toggle Error", "Data Toggle error in one of the packets"},
    {"Turnaround/Timeout Error", "Turnaround time too long or response completely missing"},
    {"Last Byte Incomplete", "The last byte did not contain all 8 bits"},
    {"OTG Error", "Bus Condition and/or Idle OTG Signal timing requirements not met"},
};

// The handshake bits of a transaction record and their stored PIDs, in the
// order the rows show them.
constexpr std::pair<std::uint8_t, std::uint8_t> kHandshakes[] = {{UsbTransaction::kAckBit, UsbStoredPid::kAck},
                                                                 {UsbTransaction::kNakBit, UsbStoredPid::kNak},
                                                                 {UsbTransaction::kNyetBit, UsbStoredPid::kNyet},
                                                                 {UsbTransaction::kStallBit, UsbStoredPid::kStall},
                                                                 {UsbTransaction::kErrBit, UsbStoredPid::kErr}};

std::uint16_t Word45(const std::uint8_t* record) { return CUsbTransactionView{record}.GetWord45(); }

// A 7-bit field stored in wire order (bits 0-6), in USB order.
int Reverse7(int stored) { return static_cast<int>(ReverseBits(static_cast<std::uint32_t>(stored) & 0x7F, 7)); }

// The decode context of a control transfer's request script: outputs named
// after the setup fields become the row's request cells.
class CRequestRowDecodeContext : public CRowDecodeContext {
 public:
  using CRowDecodeContext::CRowDecodeContext;
  // The value is a list of caption, text and description. The caption must match exactly,
  // including case; any other caption falls back to the base context's cell, so a script can mix
  // request fields with cells of its own.
  CCell* CreateCell(const CPValue& value) override {
    const std::string caption = value.GetAt(0).AsString();
    const std::string text = value.GetAt(1).AsString();
    const std::string description = value.GetAt(2).AsString();
    CTraceLine* row = GetRow();
    if (caption == "bRequest") return new CUsbBRequestCell(row, text, description);
    if (caption == "wValue") return new CUsbWValueCell(row, text, description);
    if (caption == "wIndex") return new CUsbWIndexCell(row, text, description);
    // The script's own texts, as it formatted them.
    if (caption == "wLength") return new CUsbWLengthCell(row, text, description);
    if (caption == "Descriptors") return new CUsbDescriptorsCell(row, text, description);
    return CRowDecodeContext::CreateCell(value);
  }
};

// A caption-over-value cell of a decoded data field.
CCell* DataFieldCell(CTraceLine* row, const DataCellText& field) {
  // Uses the same order as a script's output list (caption, text, description) with the color as
  // the fourth element, so a field from a definition goes through the same cell class as script
  // output.
  CPValue value = CPValue::NewList();
  value.AddTail(CPValue(field.caption));
  value.AddTail(CPValue(field.value));
  value.AddTail(CPValue(field.description));
  value.AddTail(CPValue(static_cast<std::int32_t>(field.color)));
  return new CScriptCell(row, value);
}

}  // namespace

CTraLine::CTraLine(LevelItemId item, std::uint32_t creatorWord, bool hasMarker, int channel)
    : CTraLineBase(item, creatorWord, hasMarker, channel) {}

CTraLine::~CTraLine() = default;

// Looks the record up again on each call and keeps no pointer. The answer is null when the row has
// no document or the document has no pool, so the builders test it before they add cells.
const std::uint8_t* CTraLine::GetRecord() {
  CTraceRowDocument* document = GetDocument();
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  return pool != nullptr ? pool->GetRecordAddress(item_) : nullptr;
}

// Transfers keep the speed in their own record layout, while levels 1 and 2 share the transaction
// layout. A missing record gives 0, which is also the code for high speed, so a caller that must
// tell them apart has to check the record itself.
int CTraLine::GetSpeed() {
  const std::uint8_t* record = GetRecord();
  if (record == nullptr) return 0;
  if (GetLevel() == 3) return CUsbTransferView{record}.GetSpeedCode();
  return CUsbTransactionView{record}.GetSpeedCode();
}

// The row owns the buffer, and the pointer stays valid as long as the row lives. It is not null
// even for an item without data, because LoadData allocates at least one byte; use GetDataLength
// to tell whether there is anything to read.
const std::uint8_t* CTraLine::GetDataPointer() {
  LoadData();
  return data_.get();
}

int CTraLine::GetDataLength() { return LoadData(); }

void CTraLine::GetDataTitle(std::string& out) {
  const int level = GetLevel();
  // Levels past the descriptor's name table get the title without a name, which keeps the index
  // within the table.
  out = (level < kLevelCount ? GetActiveLevelDescriptor().names[level] : std::string()) + " Data  (msb->lsb)";
}

LevelItemId CTraLine::DataItem() {
  // Rows of levels 1 to 3 show their own data. A script level's item is represented by its first
  // child alone; further children do not add to the data.
  if (GetLevel() < kFirstScriptRowLevel) return item_;
  CTraceRowDocument* document = GetDocument();
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  return pool != nullptr ? pool->GetFirstChild(item_) : kNoItem;
}

int CTraLine::LoadData() {
  // The buffer itself marks the data as loaded. A failed or empty read also leaves a buffer
  // behind, so later calls answer 0 at once and do not read again.
  if (data_) return dataLength_;
  CUsbRowDocument* document = UsbRowDocumentOf(this);
  const LevelItemId source = DataItem();
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  // For a script level the record must be that of the held item, since its layout and length
  // fields describe the bytes to be read.
  const std::uint8_t* record =
      source == item_ ? GetRecord() : (pool != nullptr && source != kNoItem ? pool->GetRecordAddress(source) : nullptr);
  int length = 0;
  if (record != nullptr) {
    if (ItemLevel(source) == 3) {
      const CUsbTransferView transfer{record};
      // The record's length leaves out the setup stage, but the data read for a control transfer
      // starts with it. A control transfer with an 18-byte data stage therefore asks for 26 bytes.
      length = static_cast<int>(std::min<std::uint32_t>(transfer.GetLength(), kMaxItemData)) +
               (transfer.GetType() == UsbTransfer::kControl ? 8 : 0);
    } else {
      // The length sits above the low five bits: a word of 0x0100 gives 8 bytes, and a word below
      // 32 is a zero-length data packet.
      const std::uint16_t word = Word45(record);
      length = word >= kNoDataWord ? 0 : word >> 5;
    }
  }
  // The extra byte keeps the allocation non-empty for length 0, and make_unique fills the whole
  // buffer with zeros.
  data_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(length) + 1);
  dataLength_ = 0;
  // dataLength_ takes what the read delivered, which may differ from the length asked for. A
  // negative answer counts as no data.
  if (document != nullptr && length > 0) dataLength_ = std::max(document->ReadItemData(source, data_.get(), length), 0);
  return dataLength_;
}

// The address is expected in USB order, so callers pass it through Reverse7 first; they pass the
// host role as the flag. Without a host the answer is null, and the request cells are then made
// without a definition.
const CUsbRequestDefinition* CTraLine::FindRequestDefinition(const std::uint8_t* setup, int address, int flag) {
  CUsbRowHost* host = UsbRowHostOf(this);
  return host != nullptr ? host->FindRequestDefinition(setup, address, flag) : nullptr;
}

void CTraLine::CountIsochronousLengths(std::vector<std::pair<int, int>>& histogram) {
  histogram.clear();
  CTraceRowDocument* document = GetDocument();
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  if (pool == nullptr) return;
  // Transactions without a record or without a data phase are left out, but zero-length packets
  // count as length 0. Children of 192, 188 and 192 bytes give (192,2) and (188,1).
  for (LevelItemId t = pool->GetFirstChild(item_); t != kNoItem; t = pool->GetNextSibling(t)) {
    const std::uint8_t* r = pool->GetRecordAddress(t);
    if (r == nullptr || Word45(r) >= kNoDataWord) continue;
    const int length = Word45(r) >> 5;
    auto it = std::find_if(histogram.begin(), histogram.end(), [&](const auto& p) { return p.first == length; });
    if (it == histogram.end()) {
      histogram.emplace_back(length, 1);
    } else {
      ++it->second;
    }
  }
  // The stable sort keeps lengths with equal counts in the order they first appeared, so the cells
  // do not change places between rebuilds.
  std::stable_sort(histogram.begin(), histogram.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
}

// ---- decoders ----

int CTraLine::RunScriptDecoder(CUsbClassDecoderModule& module, const std::uint8_t* stored, int length,
                               bool requestCells, const std::uint8_t* decodeRecord) {
  // An empty input is reported like a rejection, so callers fall through to their plain cells.
  if (stored == nullptr || length <= 0) return -1;
  // Stored bytes keep the wire bit order; scripts get byte values, unless
  // they ask for the bits as received.
  std::vector<std::uint8_t> bytes(stored, stored + length);
  // The reversal works on the copy, so data_ keeps the wire order that the data cells and later
  // decoders expect. A stored 0x01 reaches the script as 0x80.
  if (module.GetParam(UsbDecoderParam::kLsbToMsb) == 0)
    for (std::uint8_t& b : bytes) b = ReverseByteBits(b);
  std::uint8_t header[8];
  // A header length of 0 makes the script context get a null header below instead of the unfilled
  // array.
  const std::int32_t headerLength =
      module.BuildDecodeHeader(decodeRecord != nullptr ? decodeRecord : GetRecord(), header, 8);
  // Tells the script whether this row's 0x100 item flag is set, so its output can differ between
  // the two states of the row.
  const std::int32_t expanded = (CScriptCell::ItemFlagWord(this) & 0x100) != 0 ? 1 : 0;
  CScriptRequestContext input(bytes.data(), length, headerLength ? header : nullptr, headerLength, expanded, 0);
  std::unique_ptr<CRowDecodeContext> output;
  if (requestCells) {
    output = std::make_unique<CRequestRowDecodeContext>(this);
  } else {
    output = std::make_unique<CRowDecodeContext>(this);
  }
  CUsbRowHost* host = UsbRowHostOf(this);
  CPValue result;
  CallScriptFunction(module, result, &input, output.get(), "ProcessData", CPValue(),
                     host != nullptr ? host->GetScriptOwner() : nullptr);
  // Leaving here skips Finish and keeps decoderCommand_ as it was, so a row whose script rejects
  // the data does not name that script as its decoder.
  if (result.AsInt() == 4) return -1;  // rejected: nothing decoded
  output->Finish();
  if (CUsbClassDecoderRegistry* registry = GetClassDecodingManager() ? GetClassDecodingManager()->GetRegistry() : nullptr)
    decoderCommand_ = registry->GetCommandId(&module);
  // The script sets the count itself, so it is limited to the bytes it was given; AddRestCell uses
  // it as an offset into them. A result of 0 still means the script accepted the data, and the
  // bytes then all go to the rest cell.
  return std::clamp(output->GetMember("Decoded").AsInt(), 0, length);
}

// The definition works on a reversed copy, while setup must already be in USB order. The result is
// false when no cell was added, which callers use as the signal to show the bytes in a plain data
// cell.
bool CTraLine::AddDefinitionCells(const CRequestDefinition* definition, const std::uint8_t* setup,
                                  const std::uint8_t* stored, int length) {
  if (definition == nullptr || stored == nullptr || length <= 0) return false;
  std::vector<std::uint8_t> data(stored, stored + length);
  for (std::uint8_t& b : data) b = ReverseByteBits(b);
  const std::vector<DataCellText> cells = definition->AddDataCells(setup, data.data(), length);
  // A field that counts descriptors becomes a descriptors cell; other fields become
  // caption-over-value cells.
  for (const DataCellText& field : cells)
    AddCell(field.descriptors > 0 ? new CUsbDescriptorsCell(this, field.descriptors, field.value, field.description)
                                  : DataFieldCell(this, field));
  return !cells.empty();
}

void CTraLine::AddRestCell(int decoded, const std::uint8_t* stored, int length) {
  // A negative count means no script decoded the data, and a count equal to the length leaves
  // nothing to show. With 10 bytes of which 4 were decoded, the data cell starts at byte 4 and
  // shows 6.
  if (decoded < 0 || decoded >= length) return;
  AddCell(new CSpacerCell(this, 0.7, 0));
  AddCell(new CUsbDataCell(this, stored + decoded, length - decoded, false));
}

// ---- cells ----

void CTraLine::BuildCells() {
  CUsbRowDocument* document = UsbRowDocumentOf(this);
  // Has to come before the switch, because AddItemNumberAndStamp reads it while the builders run.
  // A row without a document counts as single-channel and gets no time stamp.
  single_ = document == nullptr || (document->GetChannelConfigCount() <= 1 && document->GetChannelConfigWord() == 0);
  switch (GetLevel()) {
    case 1: BuildTransactionRow(); break;
    case 2: BuildSplitRow(); break;
    case 3: BuildTransferRow(); break;
    default: BuildScriptLevelRow(); break;
  }
  CDisplayOptions* options = GetDisplayOptions();
  // The exact opposite of the test in AddItemNumberAndStamp, so the stamp is added either near the
  // front or here at the end, but not twice. Change both tests together.
  if (!single_ && !(options != nullptr && options->TimeStampFirst)) AddFirstPacketTimeStamp();
}

void CTraLine::AddFirstPacketTimeStamp() {
  CTraceRowDocument* document = GetDocument();
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  CTraceRecordSource* source = UsbRecordSourceOf(this);
  if (pool == nullptr || source == nullptr) return;
  // The row has no time of its own, so it takes the stamp of the first packet below it, however
  // many levels down that lies.
  const LevelItemId first = GetFirstLeafOfItem(*pool, item_);
  if (first == kNoItem) return;
  CUsbPacketEntity packet(source);
  packet.LoadRecord(first);
  // The stamp fields are part of the record header, so a shorter record is dropped before they are
  // read.
  if (packet.GetRecordLength() < UsbRecord::kHeaderSize) return;
  const std::uint8_t* r = packet.GetRecordBytes();
  AddCellIfShown(new CUsbTimeStampCell(this, UsbRecordStampSeconds(r), UsbRecordStampTicks(r), false));
}

void CTraLine::AddItemNumberAndStamp() {
  if (!IsCellKindHidden(CellKind::kPacketNumberPre)) AddCell(new CItemNumberCell(this, 10.0));
  CDisplayOptions* options = GetDisplayOptions();
  // Stamp placed before the row's content; BuildCells handles the other placement.
  if (!single_ && options != nullptr && options->TimeStampFirst) AddFirstPacketTimeStamp();
  CUsbRowDocument* document = UsbRowDocumentOf(this);
  if (document != nullptr && document->IsOtgDecoding()) {
    AddCellIfShown(new CUsbOtgHostCell(this, document->GetOtgHostCode(item_), document->GetDualRoleDeviceName(0),
                                       document->GetDualRoleDeviceName(1), false));
  }
}

// The address is passed on in stored bit order, as the transaction and transfer records hold it,
// unlike the address for FindRequestDefinition.
void CTraLine::AddNotCompletedCell(const char* what, int channel, int hostRole, int wireAddress, bool isIn) {
  CUsbRowDocument* document = UsbRowDocumentOf(this);
  // With an empty device table there is nothing to judge the address by, so the row gets no note
  // at all.
  if (document == nullptr || document->IsDeviceTableEmpty()) return;
  std::string text = what;
  if (!document->HasTrafficFromAddress(channel, hostRole, wireAddress, isIn)) text += kNotConnectedNote;
  AddCell(new CUsbNotCompleteCell(this, text));
}

void CTraLine::AddRequestCells(const std::uint8_t* stored, int address, int flag) {
  std::uint8_t setup[8];
  // Reads 8 bytes unconditionally; callers must have checked that the length is at least 8.
  for (int i = 0; i < 8; ++i) setup[i] = ReverseByteBits(stored[i]);
  const CUsbRequestDefinition* definition = FindRequestDefinition(setup, address, flag);
  // The first setup byte packs three fields. For 0xA1 the direction is 1, the type (bits 5 and 6)
  // is 1 and the recipient (low three bits here) is 1.
  AddCellIfShown(new CUsbRequestDirectionCell(this, setup[0] >> 7));
  AddCellIfShown(new CUsbRequestTypeCell(this, (setup[0] >> 5) & 3));
  AddCellIfShown(new CUsbRequestRecipientCell(this, setup[0] & 7));
  AddCellIfShown(new CUsbBRequestCell(this, setup[1], definition));
  AddCellIfShown(new CUsbWValueCell(this, setup, definition));
  AddCellIfShown(new CUsbWIndexCell(this, setup, definition));
  // wLength is sent low byte first: bytes 0x12 and 0x00 give 18.
  AddCellIfShown(new CUsbWLengthCell(this, setup[6] | (setup[7] << 8)));
}

void CTraLine::AddSplitTokenCells(const std::uint8_t* record) {
  const CUsbTransactionView token{record};
  // These two bits are in wire order, so 1 and 2 are swapped against the USB endpoint types, while
  // 0 (control) and 3 (interrupt) read the same both ways.
  const int storedEt = token.GetSplitEtBits();
  AddCellIfShown(new CUsbSplitKindCell(this, token.IsCompleteSplit(), storedEt));
  AddCellIfShown(new CUsbHubAddressCell(this, static_cast<std::uint32_t>(token.GetSplitHubAddress())));
  AddCellIfShown(new CUsbHubPortCell(this, static_cast<std::uint32_t>(token.GetSplitHubPort())));
  // The S bit of a split token means different things by endpoint type. For control and interrupt
  // it gives the device's speed; for isochronous OUT (stored as 2) S and E together tell which
  // part of the data this split carries. Bulk splits get neither cell.
  if (storedEt == 0 || storedEt == 3) {
    AddCellIfShown(new CUsbSplitSpeedCell(this, token.HasSplitSBit()));
  } else if (storedEt == 2 && token.HasToken(UsbTransaction::kOutBit)) {
    AddCellIfShown(new CUsbSplitPositionCell(this, token.HasSplitSBit() ? 1 : 0, token.HasSplitEBit() ? 1 : 0));
  }
  AddCell(new CSpacerCell(this, 0.7, 0));
}

// Serves transaction rows and split rows, as both kinds of record can be read through the
// transaction view. splitRow affects just the test for a missing handshake.
void CTraLine::AddTransactionBody(const std::uint8_t* record, bool splitRow) {
  // Hiding this one cell kind removes the token and handshake cells of the row; the data PID cell
  // does not depend on it.
  const bool pids = !IsCellKindHidden(UsbCellKind::kSof);
  const CUsbTransactionView transaction{record};
  if (pids) {
    const std::pair<std::uint8_t, std::uint8_t> kTokens[] = {{UsbTransaction::kInBit, UsbStoredPid::kIn},
                                                             {UsbTransaction::kOutBit, UsbStoredPid::kOut},
                                                             {UsbTransaction::kSetupBit, UsbStoredPid::kSetup},
                                                             {UsbTransaction::kPingBit, UsbStoredPid::kPing}};
    for (const auto& [bit, pid] : kTokens) {
      // The bits are tested independently, so a record with several token bits gets a cell for
      // each of them, in table order.
      if (transaction.HasToken(bit)) AddCell(new CUsbPidCell(this, pid, 0, false, 3, false));
    }
  }
  AddCell(new CUsbAddressCell(this, static_cast<std::uint32_t>(transaction.GetAddress())));
  AddCell(new CUsbEndpointCell(this, static_cast<std::uint32_t>(transaction.GetEndpoint())));
  const std::uint16_t word = transaction.GetWord45();
  const bool isIn = transaction.IsIn();
  // An IN split shown as a transaction row may lack a handshake without being incomplete, so it is
  // exempt below. Isochronous transactions (type 1) are exempt too, since USB gives them no
  // handshake.
  const bool splitInTransaction = !splitRow && transaction.IsSplit() && isIn;
  if (transaction.GetHandshakes() == 0 && transaction.GetEndpointType() != 1 && !splitInTransaction) {
    AddNotCompletedCell("Transaction not completed", transaction.GetChannel(), transaction.GetHostRole(),
                        transaction.GetAddress(), isIn);
  }
  AddCell(new CSpacerCell(this, 0.7, 0));
  if (word < kNoDataWord) {
    // Must run before data_ is used below. A zero-length packet still enters this branch and shows
    // its data PID and an empty data cell.
    const int length = LoadData();
    AddCell(new CUsbDataPidCell(this, transaction.GetDataPidBits()));
    std::shared_ptr<CUsbClassDecoderModule> script;
    // A single transaction is offered to a script just when it is isochronous and high or full
    // speed. Other endpoint types get their scripts on the transfer row.
    if (!transaction.HasToken(UsbTransaction::kSetupBit) && transaction.GetEndpointType() == 1 &&
        transaction.GetSpeedCode() <= 1) {
      CUsbRowHost* host = UsbRowHostOf(this);
      script = FindTransactionScript(record, host != nullptr ? host->GetDecoderAssociations() : nullptr,
                                     GetClassDecodingManager());
    }
    const int decoded = script ? RunScriptDecoder(*script, data_.get(), length, false) : -1;
    if (decoded >= 0) {
      // The script accepted the data, so its cells are already in the row and just the bytes it
      // left over remain to be shown.
      AddRestCell(decoded, data_.get(), length);
    } else if (transaction.HasToken(UsbTransaction::kSetupBit) && length >= 8) {
      // A setup packet with fewer than 8 bytes cannot be split into request fields and falls
      // through to the plain data cell.
      AddRequestCells(data_.get(), Reverse7(transaction.GetAddress()), transaction.GetHostRole());
    } else {
      AddCell(new CUsbDataCell(this, data_.get(), length, false));
    }
  }
  const int handshakes = transaction.GetHandshakes();
  if (handshakes != 0) {
    AddCell(new CSpacerCell(this, 0.7, 0));
    if (pids) {
      // Shows each handshake bit that is set, unlike the transfer row, which stops at the first.
      for (const auto& [bit, pid] : kHandshakes) {
        if (handshakes & bit) AddCell(new CUsbPidCell(this, pid, 0, false, pid == UsbStoredPid::kErr ? 0 : 3, true));
      }
    }
  }
}

void CTraLine::BuildScriptLevelRow() {
  AddItemNumberAndStamp();
  const std::shared_ptr<CDecoderModule> owner = FindScriptLevelModule(GetLevel());
  // The raw pointer is valid while owner lives, so owner must stay in scope until the script has
  // run. A module of another kind gives null, and the row then keeps its number but gets no
  // decoded cells.
  auto* module = dynamic_cast<CUsbClassDecoderModule*>(owner.get());
  CTraceRowDocument* document = GetDocument();
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  const LevelItemId held = DataItem();
  if (module == nullptr || pool == nullptr || held == kNoItem) return;
  // The script decodes the held item's data as it did when it built the
  // level, with that item's decode header.
  const int length = LoadData();
  // The held item's record is passed explicitly, because the default would build the header from
  // this row's own record. The returned count is ignored, so bytes the script leaves over are not
  // shown.
  RunScriptDecoder(*module, data_.get(), length, false, pool->GetRecordAddress(held));
}

void CTraLine::BuildTransactionRow() {
  const std::uint8_t* record = GetRecord();
  if (record == nullptr) return;
  AddItemNumberAndStamp();
  CUsbRowDocument* document = UsbRowDocumentOf(this);
  CTraceRecordSource* source = UsbRecordSourceOf(this);
  const int speed = GetSpeed();
  const CUsbTransactionView transaction{record};
  const int channel = transaction.GetChannel();
  // Without a record source the branch becomes 3, which matches no case below, so the row shows
  // the plain speed cell.
  const int branch = source != nullptr ? source->GetChannelSpeed(channel) : 3;
  // The third argument of the speed cell is the speed of the bus: 1 when a low speed device is
  // reached over a full speed branch, 0 in the split rows, and otherwise the item's own speed.
  if (branch == 1 && speed == 2) {
    AddCell(new CUsbSpeedCell(this, speed, 1,
                              "This Low speed transaction is executed on\nFull speed USB branch. The Low speed device\n"
                              "is connected downstream of a 1.1 hub"));
  } else {
    AddCell(new CUsbSpeedCell(this, speed, speed, std::string()));
  }
  AddCell(new CSpacerCell(this, 0.7, 0));
  if (transaction.IsSplit()) AddSplitTokenCells(record);
  const std::uint16_t word = transaction.GetWord45();
  const int errorCode = transaction.GetErrorCode();
  // These two words mark OTG sequences, not bus transactions, so such rows get an OTG cell in
  // place of tokens, address, data and handshakes.
  if ((word == kHnpWord || word == kSrpWord)) {
    CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
    // The OTG cell refers to its sequence by the index of the first packet, or 0 when the item has
    // none.
    const LevelItemId first = pool != nullptr ? GetFirstLeafOfItem(*pool, item_) : kNoItem;
    const int packet = first != kNoItem ? ItemIndex(first) : 0;
    // A sequence that broke a timing limit keeps its check code in byte 0
    // and, in the high nibble of byte 3, how many records after the first
    // the one measured lies.
    const int otgError = errorCode == 8 ? transaction.GetAddress() : 0;
    // For error code 8 the address and endpoint fields of the record are reused for the check code
    // and the record distance; for other codes both values are 0.
    const int distance = errorCode == 8 ? transaction.GetEndpoint() : 0;
    if (word == kHnpWord) {
      // Byte 1 bit 7: 0 the A-device hands control to the B-device, 1 it
      // gets it back.
      AddCell(new CUsbHnpCell(this, transaction.GetHostRole(), packet, distance, otgError));
    } else {
      AddCell(new CUsbSrpCell(this, packet, distance, otgError));
    }
  } else {
    AddTransactionBody(record, false);
  }
  AddCell(new CSpacerCell(this, 0.7, 0));
  if (errorCode != 0) {
    // Codes beyond the table still get an error cell, but with empty texts.
    const ErrorNote note = errorCode <= 8 ? kTransactionErrors[errorCode] : ErrorNote{"", ""};
    AddCell(new CErrorCell(this, note.value, note.description));
  }
  AddTimeToNextCell(this);
}

void CTraLine::BuildSplitRow() {
  const std::uint8_t* record = GetRecord();
  if (record == nullptr) return;
  AddItemNumberAndStamp();
  const int speed = GetSpeed();
  const CUsbSplitTransactionView split{record};
  // Speed code 2 is low speed; any other code is described as full speed, since high speed devices
  // need no splits.
  const char* word = split.GetDeviceSpeedCode() == 2 ? "Low" : "Full";
  // The bus speed is fixed at 0 because splits run on a high speed bus. Port and hub are reversed
  // for the text: a stored 0x40 reads as 1.
  AddCell(new CUsbSpeedCell(this, speed, 0,
                            UsbFormat("This %s speed transaction is executed on\nHigh speed bus using splits.\nThe "
                                      "device is attached to port %d on hub with address %d",
                                      word, Reverse7(split.GetHubPort()), Reverse7(split.GetHubAddress()))));
  AddCell(new CSpacerCell(this, 0.7, 0));
  AddTransactionBody(record, true);
  AddCell(new CSpacerCell(this, 0.7, 0));
  if (split.EndedWithoutResponse()) {
    AddCell(new CErrorCell(this, "Endpoint Halted", "Endpoint Halted after 3 retries"));
  }
  AddTimeToNextCell(this);
}

void CTraLine::BuildTransferRow() {
  const std::uint8_t* record = GetRecord();
  if (record == nullptr) return;
  AddItemNumberAndStamp();
  CUsbRowDocument* document = UsbRowDocumentOf(this);
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  CTraceRecordSource* source = UsbRecordSourceOf(this);
  const int speed = GetSpeed();
  const CUsbTransferView transfer{record};
  const int channel = transfer.GetChannel();
  const bool in = transfer.IsIn();
  const int type = transfer.GetType();
  const int branch = source != nullptr ? source->GetChannelSpeed(channel) : 3;
  // Stays kNoItem without a pool, which is what keeps the later uses of pool behind this test from
  // touching a null pointer.
  const LevelItemId firstChild = pool != nullptr ? pool->GetFirstChild(item_) : kNoItem;
  if (transfer.HasSplits()) {
    // Hub and port of the first split transaction (a transaction record
    // keeps the SPLIT token's bytes, a split-transaction record the fields).
    const std::uint8_t* split = firstChild != kNoItem ? pool->GetRecordAddress(firstChild) : nullptr;
    // The first child is either a transaction or a split transaction, and the two records keep hub
    // and port in different places, so the child's level picks the view. Without a child both
    // numbers show as 0.
    const bool token = firstChild != kNoItem && ItemLevel(firstChild) == 1;
    int port = 0, hub = 0;
    if (split != nullptr && token) {
      port = Reverse7(CUsbTransactionView{split}.GetSplitHubPort());
      hub = Reverse7(CUsbTransactionView{split}.GetSplitHubAddress());
    } else if (split != nullptr) {
      port = Reverse7(CUsbSplitTransactionView{split}.GetHubPort());
      hub = Reverse7(CUsbSplitTransactionView{split}.GetHubAddress());
    }
    AddCell(new CUsbSpeedCell(this, speed, 0,
                              UsbFormat("This %s speed transfer is executed on\nHigh speed bus using split "
                                        "transactions.\nThe device is attached to port %d on hub with address %d",
                                        speed == 2 ? "Low" : "Full", port, hub)));
  } else if (speed == 2 && branch == 1) {
    AddCell(new CUsbSpeedCell(this, speed, 1,
                              "This Low speed transfer is executed on\nFull speed USB branch. The Low speed device\nis "
                              "connected downstream of a 1.1 hub"));
  } else {
    AddCell(new CUsbSpeedCell(this, speed, speed, std::string()));
  }
  AddCell(new CSpacerCell(this, 0.7, 0));
  if (type == 0) {
    AddCell(new CUsbControlTransferCell(this, in ? 1 : 0));
  } else {
    // A bulk or interrupt type is certain once the decoders learnt the
    // endpoint's type; otherwise the user may change it.
    const int learnt = document != nullptr ? document->GetEndpointType(channel, transfer.GetHostRole(),
                                                                       transfer.GetAddress(), transfer.GetEndpoint(), in)
                                           : -1;
    AddCell(new CUsbTransferTypeCell(this, in, type, std::string(), learnt >= 0));
  }
  AddCell(new CUsbAddressCell(this, static_cast<std::uint32_t>(transfer.GetAddress())));
  AddCell(new CUsbEndpointCell(this, static_cast<std::uint32_t>(transfer.GetEndpoint())));
  // Isochronous transfers have no handshakes to complete them, so they get no such note.
  if (!transfer.IsComplete() && type != UsbTransfer::kIsochronous) {
    AddNotCompletedCell("Transfer not completed", channel, transfer.GetHostRole(), transfer.GetAddress(), in);
  }
  AddCell(new CSpacerCell(this, 0.7, 0));
  // Fills data_, which the rest of this method reads directly.
  const int length = LoadData();
  CUsbRowHost* host = UsbRowHostOf(this);
  const CDecoderAssociationSet* associations = host != nullptr ? host->GetDecoderAssociations() : nullptr;
  CClassDecodingManager* manager = GetClassDecodingManager();
  std::shared_ptr<CUsbClassDecoderModule> script;
  // Stays zero unless a control transfer has its full 8 setup bytes; the definition lookup further
  // down still passes it on in that case.
  std::uint8_t setup[8] = {};
  // Control transfers find their script by the request in the setup bytes, others by the transfer
  // record. A control transfer with fewer than 8 bytes gets no script.
  if (type == 0 && length >= 8) {
    for (int i = 0; i < 8; ++i) setup[i] = ReverseByteBits(data_[i]);
    script = FindRequestScript(setup, Reverse7(transfer.GetAddress()), transfer.GetHostRole(), associations, manager);
  } else if (type != 0) {
    script = FindTransferScript(record, associations, manager);
  }
  // A request script sees the setup bytes too, unless it says it ignores
  // them.
  const int skip = type == 0 && script && script->GetParam(UsbDecoderParam::kIgnoreSetupData) != 0 ? 8 : 0;
  // A script that ignores the setup bytes needs data beyond them. With 8 bytes and a skip of 8 it
  // is not run, and the request is shown by the built-in cells instead.
  const int decoded =
      script && length > skip ? RunScriptDecoder(*script, data_.get() + skip, length - skip, type == 0) : -1;
  if (decoded >= 0) {
    // The decoded count is relative to the bytes the script was given, so the same skip must be
    // applied here.
    AddRestCell(decoded, data_.get() + skip, length - skip);
  } else if (type == 0 && length >= 8) {
    AddRequestCells(data_.get(), Reverse7(transfer.GetAddress()), transfer.GetHostRole());
    if (length > 8) {
      const CRequestDefinition* definition = nullptr;
      if (manager != nullptr) {
        // Type bits of zero mark a standard request. While the scripts for those are switched off,
        // the definition is found by the request code alone; otherwise the host role, device
        // address and setup bytes form the key, together with the user's associations.
        if ((setup[0] & 0x60) == 0 && !CUsbClassDecoderModule::GetStandardRequestScripts()) {
          definition = manager->FindRequestByCommand(DecoderCommand::kFirstRequest, setup[1]);
        } else {
          definition = manager->FindRequestDefinition(
              CClassDecodingManager::RequestKey(static_cast<std::uint8_t>(transfer.GetHostRole()),
                                                static_cast<std::uint8_t>(Reverse7(transfer.GetAddress())), setup),
              setup[1], associations);
        }
      }
      // Data stage bytes that no definition can name are still shown as plain data, without the 8
      // setup bytes already covered by the request cells.
      if (!AddDefinitionCells(definition, setup, data_.get() + 8, length - 8))
        AddCell(new CUsbDataCell(this, data_.get() + 8, length - 8, false));
    }
  } else if (type != 1 && length > 0 &&
             AddDefinitionCells(FindTransferRequestDecoder(record, associations, manager), setup, data_.get(),
                                length)) {
    // The endpoint's definition-file decoder named the data's fields.
  } else if (type == 1) {
    std::vector<std::pair<int, int>> lengths;
    CountIsochronousLengths(lengths);
    auto* options = dynamic_cast<CUsbDisplayOptions*>(GetDisplayOptions());
    if (options != nullptr && options->ExpandIsochLengths) {
      // One cell per distinct length, in the order of the histogram, so the most frequent length
      // comes first.
      for (const auto& [size, count] : lengths) AddCell(new CUsbIsochLengthsCell(this, size, count));
    } else if (!lengths.empty()) {
      // The summary joins the histogram into one cell: (192,2) and (188,1) give 3 packets, largest
      // 192 and smallest 188.
      int packets = 0, smallest = 1024, largest = 0;
      for (const auto& [size, count] : lengths) {
        packets += count;
        smallest = std::min(smallest, size);
        largest = std::max(largest, size);
      }
      AddCell(CUsbIsochLengthsCell::Summary(this, largest, packets, smallest));
    }
  } else if (length > 0) {
    AddCell(new CUsbDataCell(this, data_.get(), length, false));
  }
  // The status of the transfer: the handshake of its last transaction.
  LevelItemId last = kNoItem;
  // Walks the whole sibling chain to find the last child, so the cost grows with the number of
  // transactions in the transfer.
  for (LevelItemId t = firstChild; t != kNoItem; t = pool->GetNextSibling(t)) last = t;
  const std::uint8_t* lastRecord = last != kNoItem ? pool->GetRecordAddress(last) : nullptr;
  if (lastRecord != nullptr && !IsCellKindHidden(UsbCellKind::kSof)) {
    const int handshakes = CUsbTransactionView{lastRecord}.GetHandshakes();
    // The first bit set in table order wins and the loop stops, so a transfer shows at most one
    // handshake: with both ACK and NAK set it shows ACK.
    for (const auto& [bit, pid] : kHandshakes) {
      if (handshakes & bit) {
        AddCell(new CSpacerCell(this, 0.7, 0));
        AddCell(new CUsbPidCell(this, pid, 0, false, pid == UsbStoredPid::kErr ? 0 : 3, true));
        break;
      }
    }
  }
  AddTimeToNextCell(this);
}
