/*
 * Groups decoded transactions into USB transfers on level 3, then finds the command code that
 * belongs to each bulk transfer. Run makes two passes. The decoding pass feeds transactions, or
 * the split transactions that stand for them, through Dispatch, which either opens a transfer or
 * appends to one in open_. A transfer leaves open_ when its record is marked complete or a new
 * SETUP displaces it. The analysis pass then walks the finished transfers in order and carries a
 * code from a command transfer to the one after it, through a slot per channel, host role and
 * address.
 */
#include "trace/CUsbTransferDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbTraceData.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/ProgressReporter.h"
#include "trace/UsbCrc.h"

namespace {

constexpr int kLevel = 3;

bool IsSplitRecord(const std::uint8_t* t) { return CUsbTransactionView{t}.IsSplit(); }
bool IsIn(const std::uint8_t* t) { return CUsbTransactionView{t}.IsIn(); }
int HostRole(const std::uint8_t* t) { return CUsbTransactionView{t}.GetHostRole(); }
int Address(const std::uint8_t* t) { return CUsbTransactionView{t}.GetAddress(); }
int Endpoint(const std::uint8_t* t) { return CUsbTransactionView{t}.GetEndpoint(); }
bool HasData(const std::uint8_t* t) { return CUsbTransactionView{t}.HasData(); }
int DataLength(const std::uint8_t* t) { return CUsbTransactionView{t}.GetDataLength(); }
bool HasAckOrNyet(const std::uint8_t* t) {
  return CUsbTransactionView{t}.HasHandshake(UsbTransaction::kAckBit | UsbTransaction::kNyetBit);
}
bool HasStall(const std::uint8_t* t) { return CUsbTransactionView{t}.HasHandshake(UsbTransaction::kStallBit); }
int TokenClass(const std::uint8_t* t) { return CUsbTransactionView{t}.GetTokenClass(); }

// The command block wrapper signature "USBC" as stored (every byte in wire
// bit order).
constexpr std::uint8_t kCommandBlockSignature[4] = {0xAA, 0xCA, 0x42, 0xC2};
// A class request to an interface with request code 0 and value 0, as
// stored: 21 00 00 00.
constexpr std::uint8_t kCommandRequestStart[4] = {0x84, 0x00, 0x00, 0x00};

}  // namespace

// Host role, 7-bit address, direction and 4-bit endpoint give 2 * 128 * 2 * 16 = 8192
// combinations, one table entry each. Position 0 means none is set, as the analysis uses only
// positions above 0.
CUsbTransferDecoder::CUsbTransferDecoder(CTraceDocumentAccess* document, CTraPool* store, LargeBlock* recordMemory)
    : CLevelDecoderJob(document, store, recordMemory), declaredTypes_(8192, -1), scriptInfoPositions_(8192, 0) {}

CUsbTransferDecoder::~CUsbTransferDecoder() = default;

void CUsbTransferDecoder::SetDeclaredEndpointType(int definitionKey, int type) {
  // A key outside the table is ignored, so a bad definition leaves the other entries as they were.
  if (definitionKey >= 0 && definitionKey < static_cast<int>(declaredTypes_.size())) declaredTypes_[definitionKey] = type;
}

void CUsbTransferDecoder::SetTransferScriptInfoPosition(int definitionKey, int position) {
  if (definitionKey >= 0 && definitionKey < static_cast<int>(scriptInfoPositions_.size()))
    scriptInfoPositions_[definitionKey] = position;
}

int CUsbTransferDecoder::GetTransferScriptInfoPosition(const std::uint8_t* transfer) {
  const CUsbTransferView r{transfer};
  return scriptInfoPositions_[DefinitionKey(r.GetHostRole(), r.GetAddress(), r.IsIn(), r.GetEndpoint())];
}

// Expects the eight setup bytes in normal bit order, not as stored. Returns 0 when no lookup is
// installed, which the caller treats as no position.
int CUsbTransferDecoder::GetRequestInfoPosition(const std::uint8_t* setup, const std::uint8_t* transfer) {
  if (!requestInfoLookup_) return 0;
  const CUsbTransferView r{transfer};
  return requestInfoLookup_(setup, r.GetHostRole(), r.GetAddress());
}

void CUsbTransferDecoder::Run() {
  if (!document_ || !store_) return;
  usb_ = document_->GetUsbTraceData();
  twoChannels_ = (document_->GetRecordedChannelMask() & 3) == 3;
  // The planned size of level 3 is the upper limit on transfers; NewTransfer refuses to go beyond
  // it.
  plannedItems_ = store_->Level(kLevel).firstChild.PlannedCount();
  open_.clear();
  levelFull_ = false;
  slots_ = {};

  DecodingPass();
  // A cancelled decoding pass leaves the transfers made so far; they are
  // analysed all the same.
  AnalysisPass();
  if (usb_) usb_->SetTransfersDecoded(1);
}

// ---- decoding ----

void CUsbTransferDecoder::DecodingPass() {
  const std::uint32_t transactions = store_->GetItemCount(1);
  // Zero when level 2 is not set up; split records are then skipped altogether, as nothing is left
  // to dispatch for them.
  const std::uint32_t splits = store_->IsSetUp(2) ? store_->GetItemCount(2) : 0;
  std::uint32_t nextSplit = 0;
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Decoding Transfers...", true, ProgressTotal(transactions), document_->GetProgressThread());
  for (std::uint32_t i = 0; i < transactions; ++i) {
    const LevelItemId item = MakeItemId(1, i);
    std::uint8_t* t = store_->GetRecordAddress(item);
    if (t && IsSplitRecord(t)) {
      // A start or complete split takes part only through its split
      // transaction, dispatched at the start split that opened it.
      // (The start-split mark is the transaction record's first mark.)
      if (CUsbTransactionView{t}.HasFirstMark() && nextSplit < splits) {
        // Split transactions are paired by counting: the n-th transaction with a start-split mark
        // belongs to item n of level 2. The counter moves on even if that item has no record, so
        // the later pairs stay aligned.
        const LevelItemId split = MakeItemId(2, nextSplit++);
        if (std::uint8_t* s = store_->GetRecordAddress(split)) Dispatch(s, split);
      }
    } else if (t && !CUsbTransactionRecord{t}.IsOtg() && (splits == 0 || ItemLevel(store_->GetParent(item)) != 2)) {
      // A transaction that a split transaction already holds (one seen
      // downstream of the hub) has its place there; an On-The-Go record
      // belongs to no transfer. Without split transactions no parent
      // need be looked for.
      Dispatch(t, item);
    }
    if (progress->Advance(1)) break;
  }
  progress->End();
}

void CUsbTransferDecoder::Dispatch(std::uint8_t* t, LevelItemId item) {
  // A SETUP opens a transfer whatever its marks say. Endpoint 0 is excluded from the first-mark
  // test below, so other transactions there can only join an open transfer.
  if (CUsbTransactionView{t}.HasToken(UsbTransaction::kSetupBit)) {
    NewTransfer(t, item, true);
    return;
  }
  if (Endpoint(t) != 0 && CUsbTransactionView{t}.HasFirstMark()) {
    // With both channels recorded, a split transaction marked as first joins a transfer already
    // open for the same host role, address and endpoint instead of opening a second one. FindOpen
    // compares neither channel nor direction.
    OpenTransfer* open = twoChannels_ && IsSplitRecord(t) ? FindOpen(HostRole(t), Address(t), Endpoint(t)) : nullptr;
    if (!open) {
      NewTransfer(t, item, false);
      return;
    }
    open->record[2] |= UsbTransfer::kSplitBit;
  }
  Append(t, item);
}

CUsbTransferDecoder::OpenTransfer* CUsbTransferDecoder::FindOpen(int hostRole, int address, int endpoint) {
  for (OpenTransfer& o : open_) {
    const CUsbTransferRecord r{o.record};
    if (r.GetHostRole() == hostRole && r.GetAddress() == address && r.GetEndpoint() == endpoint) return &o;
  }
  return nullptr;
}

void CUsbTransferDecoder::NewTransfer(std::uint8_t* t, LevelItemId item, bool control) {
  // Once set, levelFull_ stays set for the rest of the run and no further transfer is made.
  // Transactions can still be appended to transfers that are already open.
  if (levelFull_ || store_->Level(kLevel).firstChild.Count() >= plannedItems_) {
    levelFull_ = true;
    return;
  }
  std::uint8_t* record = AppendRecord(UsbTransfer::kRecordSize);
  if (!record) {
    levelFull_ = true;
    return;
  }
  int type = UsbTransfer::kControl;
  if (!control) {
    // A declared bulk or interrupt type takes precedence over the endpoint type in the transaction
    // record, which is used for every other declared value.
    const int declared = declaredTypes_[DefinitionKey(HostRole(t), Address(t), IsIn(t), Endpoint(t))];
    type = declared == kDeclaredInterrupt ? UsbTransfer::kInterrupt
           : declared == kDeclaredBulk    ? UsbTransfer::kBulk
                                          : CUsbTransactionView{t}.GetEndpointType();
  }
  Fill(record, t, type);
  const std::uint32_t index = store_->AddItem(kLevel, item, record);
  // Only one entry is removed, and the loop must stop there because erase invalidates the
  // iterator. This runs before the new transfer is added to open_, otherwise the search could hit
  // the new one.
  if (control) {
    // A new SETUP ends the device's earlier control transfer, complete or not.
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      const CUsbTransferRecord r{it->record};
      if (r.GetType() == UsbTransfer::kControl && r.GetHostRole() == HostRole(t) && r.GetAddress() == Address(t) &&
          r.GetEndpoint() == 0) {
        open_.erase(it);
        break;
      }
    }
  }
  // A non-control transfer whose first transaction also has the last mark is already complete and
  // never enters open_. The opening transaction serves as both the item and its last child so far.
  if (!CUsbTransferRecord{record}.IsComplete()) open_.push_back({record, index, item});
}

void CUsbTransferDecoder::Fill(std::uint8_t* record, const std::uint8_t* t, int type) {
  std::memset(record, 0, UsbTransfer::kRecordSize);
  CUsbTransferRecord r{record};
  const CUsbTransactionView transaction{t};
  record[0] = static_cast<std::uint8_t>(Address(t));
  record[1] = static_cast<std::uint8_t>(Endpoint(t) | (transaction.GetChannel() ? UsbTransfer::kChannelBit : 0) |
                                        (transaction.GetHostRole() ? UsbTransfer::kHostRoleBit : 0));
  // Type goes to bits 5-6 and speed to bits 1-2: type 3 with speed code 1 gives 0x60 | 0x02 =
  // 0x62.
  record[2] = static_cast<std::uint8_t>((type & 3) << 5 | transaction.GetSpeedCode() << 1);
  if (IsSplitRecord(t)) record[2] |= UsbTransfer::kSplitBit;
  if (type == UsbTransfer::kControl) {
    // A SETUP token does not tell the direction of the data stage; the top bit of the first
    // request byte does. The eight setup bytes are not added to the length.
    if (transaction.HasFirstDataMsb()) record[0] |= UsbTransfer::kInBit;
  } else {
    if (IsIn(t)) record[0] |= UsbTransfer::kInBit;
    // Isochronous data has no handshake and always counts. Other data counts only when accepted,
    // so 512 bytes answered by NAK and then sent again with ACK add 512, not 1024.
    if (HasData(t) && (type == UsbTransfer::kIsochronous || HasAckOrNyet(t))) {
      r.AddLength(static_cast<std::uint32_t>(DataLength(t)));
    }
    if (transaction.HasLastMark()) record[1] |= UsbTransfer::kCompleteBit;
  }
  if (HasStall(t)) record[1] |= UsbTransfer::kStallBit;
}

// Offers the transaction to the open transfers, oldest first; the first that accepts it becomes
// its parent. lastChild must follow each append, since the next child is linked behind it.
void CUsbTransferDecoder::Append(std::uint8_t* t, LevelItemId item) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (!Accepts(it->record, t)) continue;
    store_->AttachChildren(kLevel, it->item, item, it->lastChild);
    if (CUsbTransferRecord{it->record}.IsComplete()) {
      open_.erase(it);
    } else {
      it->lastChild = item;
    }
    return;
  }
  // A transaction that no open transfer takes belongs to no transfer.
}

// Not a pure test: on a match it also updates length, completion and status bits, so call it once
// per transaction and attach the transaction when it returns true.
bool CUsbTransferDecoder::Accepts(std::uint8_t* record, const std::uint8_t* t) {
  CUsbTransferRecord r{record};
  if (r.GetHostRole() != HostRole(t) || r.GetAddress() != Address(t) || r.GetEndpoint() != Endpoint(t)) return false;
  const bool in = r.IsIn();
  if (r.GetType() != UsbTransfer::kControl) {
    if (IsIn(t) != in) return false;
    if (HasData(t) && (r.GetType() == UsbTransfer::kIsochronous || HasAckOrNyet(t))) {
      r.AddLength(static_cast<std::uint32_t>(DataLength(t)));
    }
    const CUsbTransactionView transaction{t};
    // A transaction with both marks does not complete the transfer it joins; only a last mark
    // without a first mark does.
    if (transaction.HasLastMark() && !transaction.HasFirstMark()) record[1] |= UsbTransfer::kCompleteBit;
  } else if (HasData(t) && HasAckOrNyet(t)) {
    const int tokenClass = TokenClass(t);
    // The sum is 3 when the token runs in the transfer's direction: IN is 2 + 1 for an IN
    // transfer, OUT or PING is 3 + 0 for an OUT transfer. An OUT in an IN transfer gives 4 and is
    // taken as the status stage.
    if (tokenClass + (in ? 1 : 0) == 3) {
      r.AddLength(static_cast<std::uint32_t>(DataLength(t)));   // a data stage
    } else {
      // The status stage: no data, and the token opposite to the data.
      record[1] |= UsbTransfer::kCompleteBit;
      const bool fits = in ? tokenClass == 3 : tokenClass == 2;
      if (DataLength(t) != 0 || !fits) record[2] |= UsbTransfer::kBadStatusBit;
    }
  } else if (HasStall(t)) {
    // A STALL ends a control transfer at once. For the other types it only sets the stall bit, and
    // completion still waits for the last mark.
    record[1] |= UsbTransfer::kCompleteBit;
  }
  if (HasStall(t)) record[1] |= UsbTransfer::kStallBit;
  record[1] = static_cast<std::uint8_t>((record[1] & ~UsbTransfer::kHostRoleBit) |
                                        (HostRole(t) ? UsbTransfer::kHostRoleBit : 0));
  return true;
}

// ---- analysis ----

void CUsbTransferDecoder::AnalysisPass() {
  const std::uint32_t count = store_->GetItemCount(kLevel);
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Analyzing Transfers...", false, 0, document_->GetProgressThread());
  // Must run in index order, because a transfer may use the code left by an earlier one in the
  // same slot.
  for (std::uint32_t i = 0; i < count; ++i) AnalyzeTransfer(i);
  progress->End();
}

void CUsbTransferDecoder::AnalyzeTransfer(std::uint32_t index) {
  const LevelItemId item = MakeItemId(kLevel, index);
  std::uint8_t* record = store_->GetRecordAddress(item);
  if (!record) return;
  CUsbTransferRecord r{record};
  const std::uint32_t length = r.GetLength();
  if (CUsbDecoderErrorIndex* errors = document_->GetDecoderErrorIndex()) {
    errors->AddTransferLength(static_cast<std::int32_t>(length));
  }
  // Channel, host role and address form the index: channel 1, host role 0, address 5 gives 256 + 0
  // + 5 = 261. The endpoint is left out, so a command on one endpoint reaches data on another.
  Slot& slot = slots_[(r.GetChannel() << 8) | (r.GetHostRole() << 7) | r.GetAddress()];
  const int type = r.GetType();
  const bool in = r.IsIn();
  bool setsSlot = false;
  auto takePending = [&] {
    if (slot.hasPending) record[3] = static_cast<std::uint8_t>(slot.pendingCode);
  };

  if (length == 31 && type == UsbTransfer::kBulk && !in) {
    // The command block wrapper of the bulk-only transport.
    const int position = GetTransferScriptInfoPosition(record);
    std::uint8_t block[31] = {};
    // The position check keeps the later read inside the 31 bytes and rejects the unset value 0.
    // The signature is compared as stored; only the code byte is bit-reversed, so a stored 0x14
    // becomes 0x28.
    if (position > 0 && position < 31 && usb_ && usb_->ReadItemData(item, block, 31, false) >= 31 &&
        std::memcmp(block, kCommandBlockSignature, 4) == 0) {
      slot.pendingCode = ReverseByteBits(block[position]);
      slot.hasPending = true;
      setsSlot = true;
    }
  } else if (length == 31) {
    // An IN transfer of 31 bytes cannot be a command block, so it is treated like bulk data of any
    // other length.
    if (type == UsbTransfer::kBulk && in) takePending();
  } else if (length == 12 && type == UsbTransfer::kControl && !in) {
    // The command block of the control/bulk/interrupt transport: eight
    // setup bytes, then the command.
    std::uint8_t block[12] = {};
    if (usb_ && usb_->ReadItemData(item, block, 12, false) >= 12) {
      // The lookup is done once per slot and run, and its result is kept even when it is 0.
      if (!slot.requestLooked) {
        std::uint8_t setup[8];
        for (int i = 0; i < 8; ++i) setup[i] = ReverseByteBits(block[i]);
        slot.requestPosition = GetRequestInfoPosition(setup, record);
        slot.requestLooked = true;
      }
      const int position = slot.requestPosition;
      // The position counts from the start of the setup bytes, so 8 is the first command byte and
      // 11 the last one read.
      if (position > 0 && position < 12 && std::memcmp(block, kCommandRequestStart, 4) == 0) {
        slot.pendingCode = ReverseByteBits(block[position]);
        slot.hasPending = true;
        setsSlot = true;
      }
    }
  } else if (type == UsbTransfer::kBulk) {
    takePending();
  }
  // A code lives for one transfer only: unless this transfer set a new one, it is dropped here,
  // whether or not it was taken. The next command must supply its own.
  if (!setsSlot) slot.hasPending = false;
}
