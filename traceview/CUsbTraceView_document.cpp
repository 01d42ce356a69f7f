// The USB trace view: its document as the USB rows read it.
#include "documents/CAnalyzerDoc.h"
#include "documents/CErrorIndex.h"
#include "documents/CUsbTraceFile.h"
#include "documents/UsbErrorTypes.h"
#include "generator/CUsbGenDocument.h"
#include "trace/CTraPool.h"
#include "trace/CUsbTraceData.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "traceview/CUsbTraceView_p.h"

namespace {

// The decoding table of the document, null when it keeps none or has not
// learnt anything yet.
const UsbDecodingTableBlock* DecodingTableOf(CAnalyzerDoc& document) {
  // The cast yields null for a document of any other kind, such as a generator script. Callers
  // choose their own answer for a null table, and these answers differ.
  auto* file = dynamic_cast<CUsbTraceFile*>(&document);
  if (file == nullptr) return nullptr;
  const UsbDecodingTableBlock& table = file->GetDecodingTable();
  return table.valid != 0 ? &table : nullptr;
}

}  // namespace

CTraPool* UsbTraceRowDocument::GetTraPool() { return document_.GetTraPool(); }
bool UsbTraceRowDocument::HasMarker(LevelItemId item) { return document_.HasMarker(item); }
std::string UsbTraceRowDocument::GetMarkerText(LevelItemId item) { return document_.GetMarkerText(item); }
int UsbTraceRowDocument::GetMarkerCount() { return document_.GetMarkerCount(); }
std::int32_t UsbTraceRowDocument::GetTriggerPacket() { return document_.GetTriggerPacket(); }
std::uint32_t UsbTraceRowDocument::GetRecordedChannelMask() { return document_.GetRecordedChannelMask(); }
bool UsbTraceRowDocument::IsRecordedWithDataTruncation() { return document_.IsRecordedWithDataTruncation(); }

// The document is itself the record source, so the pointer is good only as long as the document
// lives.
CTraceRecordSource* UsbTraceRowDocument::GetRecordSource() { return &document_; }

int UsbTraceRowDocument::GetRecordingBuild() {
  const TraceFileHeader* header = document_.GetHeader();
  // Without a header the build is 0, so callers have to take 0 as unknown.
  return header != nullptr ? static_cast<int>(header->GetU32(TraceHeaderField::kSoftwareBuild)) : 0;
}

std::int64_t UsbTraceRowDocument::GetRecordingStartDate() {
  const TraceFileHeader* header = document_.GetHeader();
  // The unsigned 32-bit field is widened to 64 bits, so a value with its top bit set stays
  // positive.
  return header != nullptr ? header->GetU32(TraceHeaderField::kRecordingTime) : 0;
}

// The platform unit records a high-speed and a classic-speed channel.
bool UsbTraceRowDocument::IsTwoChannelAnalyzer() { return usb_.GetHardwareFamily() == 2; }

int UsbTraceRowDocument::GetChannelConfigCount() {
  const int count = document_.GetChannelCount();
  // A count of zero or less is reported as 1, so callers can rely on at least one channel.
  return count > 0 ? count : 1;
}

int UsbTraceRowDocument::GetIdleDivisor() { return usb_.GetSlowClockDivider(); }

bool UsbTraceRowDocument::IsRangeOnOneChannel(LevelItemId from, LevelItemId to) {
  // Only the index parts of the two ids are passed on; their levels are dropped.
  return document_.IsRangeOnOneChannel(ItemIndex(from), ItemIndex(to)) != 0;
}

std::uint8_t UsbTraceRowDocument::GetPacketClass(std::int32_t packetIndex) { return usb_.GetPacketClass(packetIndex); }

bool UsbTraceRowDocument::HasErrorIndex() { return document_.GetErrorIndex() != nullptr; }

std::uint32_t UsbTraceRowDocument::GetPacketErrorTypes(LevelItemId packet) {
  CErrorIndex* index = document_.GetErrorIndex();
  // 0 is returned both here and for a packet without errors; HasErrorIndex tells the two cases
  // apart.
  if (index == nullptr) return 0;
  std::uint32_t bits = 0;
  // The type table ends with an entry whose bit is 0. Each type whose list holds the packet adds
  // its bit: types 0x1 and 0x4 together give 0x5.
  for (const UsbErrorType* type = GetUsbErrorTypes(); type->bit != 0; ++type) {
    if (index->ContainsItem(type->bit, packet)) bits |= type->bit;
  }
  return bits;
}

bool UsbTraceRowDocument::AreTransactionsDecoded() {
  CTraPool* store = document_.GetTraPool();
  const LevelMask decoded = LevelMask::OfLevel(1) | LevelMask::OfLevel(2) | LevelMask::OfLevel(3);
  // All three levels must be complete, not just one of them: with 1 and 2 done but 3 missing, the
  // masked value differs from decoded and the answer is false.
  return store != nullptr && (store->GetCompleteLevels() & decoded) == decoded;
}

bool UsbTraceRowDocument::IsOtgDecoding() { return usb_.IsOtgSetup(); }

// Gives the host role read from the item, or a negative code: -1 while a packet's transactions are
// not completely decoded, -2 when there is no role to read.
int UsbTraceRowDocument::GetOtgHostCode(LevelItemId item) {
  CTraPool* store = document_.GetTraPool();
  if (ItemLevel(item) == 0) {
    // A packet's host is the mark the transaction decoder left on it. The
    // marks count once a decoding of two dual-role devices has run, and
    // only when its transactions are complete: a decoding that runs again
    // (after the host was switched) rewrites marks of the last one.
    if (!usb_.HasTwoDualRoleDevices()) return -2;
    if (store == nullptr || !store->GetCompleteLevels().Has(1)) return -1;
    return usb_.AreItemMarksOn() ? usb_.GetItemMark(static_cast<std::int32_t>(ItemIndex(item))) : -2;
  }
  const std::uint8_t* record = store != nullptr ? store->GetRecordAddress(item) : nullptr;
  if (record == nullptr) return -2;
  // Level 3 has its own record layout; levels 1 and 2 are both read through the transaction view.
  return ItemLevel(item) == 3 ? CUsbTransferView{record}.GetHostRole() : CUsbTransactionView{record}.GetHostRole();
}

std::string UsbTraceRowDocument::GetDualRoleDeviceName(int index) {
  std::string name;
  // The returned string is built before name is destroyed, so the call may safely hand back text
  // held in that buffer.
  return usb_.GetDualRoleDeviceName(name, index);
}

double UsbTraceRowDocument::GetOtgTimingParameter(int index) { return usb_.GetOtgTimingParameter(index); }

std::int32_t UsbTraceRowDocument::ReadItemData(LevelItemId item, std::uint8_t* buffer, std::int32_t maximum) {
  return usb_.ReadItemData(item, buffer, maximum, false);
}

bool UsbTraceRowDocument::IsDeviceTableEmpty() {
  const UsbDecodingTableBlock* table = DecodingTableOf(document_);
  if (table == nullptr) return true;
  // Looks at entries 0, 16, 32 and so on; an answered bit in an entry between them does not count.
  for (int key = 0; key < UsbDecodingTableBlock::kSize; key += 16) {
    // An unlearned entry is ruled out by its whole value first, so its bits are never taken for an
    // answer.
    if (table->table[key] != UsbDecodingTableBlock::kUnlearned &&
        (table->table[key] & UsbDecodingTableBlock::kAnsweredBit) != 0) {
      return false;
    }
  }
  return true;
}

bool UsbTraceRowDocument::HasTrafficFromAddress(int channel, int hostRole, int wireAddress, bool) {
  const UsbDecodingTableBlock* table = DecodingTableOf(document_);
  // Without a table no address can be ruled out, so the answer is true. IsDeviceTableEmpty also
  // returns true then, so the two are not opposites.
  if (table == nullptr) return true;
  // The entry for endpoint 0 stands for the whole address. The last parameter has no effect on the
  // result.
  const std::uint8_t b = table->table[UsbDecodingTableBlock::Index(channel, hostRole, wireAddress, 0)];
  return b != UsbDecodingTableBlock::kUnlearned && (b & UsbDecodingTableBlock::kAnsweredBit) != 0;
}

int UsbTraceRowDocument::GetEndpointType(int channel, int hostRole, int wireAddress, int wireEndpoint, bool isIn) {
  const UsbDecodingTableBlock* table = DecodingTableOf(document_);
  if (table == nullptr) return -1;
  const std::uint8_t b = table->table[UsbDecodingTableBlock::Index(channel, hostRole, wireAddress, wireEndpoint)];
  // One byte holds two types: bits 4 to 6 for IN, bits 0 to 2 for the other direction. With 0x72,
  // IN gives 7, returned as -1, and the other direction gives 2.
  const int type = isIn ? (b >> 4) & 7 : b & 7;
  return type == 7 ? -1 : type;
}

bool UsbTraceRowDocument::IsGeneratorDocument() { return document_.IsGeneratorDocument(); }

// ---- a generator script's rows ----

int UsbTraceRowDocument::GetGeneratorFileSpeed() {
  auto* script = dynamic_cast<CUsbGenDocument*>(&document_);
  // A document that is not a generator script reports speed 1.
  return script != nullptr ? script->GetFileSpeed() : 1;
}

int UsbTraceRowDocument::GetScriptLine(LevelItemId item) {
  std::string file;
  long line = 0;
  // 0 stands for an item without a script location; the file name found on the way is dropped.
  return GetScriptLocation(item, file, line) ? static_cast<int>(line) : 0;
}

bool UsbTraceRowDocument::GetScriptLocation(LevelItemId item, std::string& file, long& line) {
  auto* script = dynamic_cast<CUsbGenDocument*>(&document_);
  int local = 0;
  // On false, line keeps the caller's value, but file was handed straight to the script, so its
  // content should not be relied on.
  if (script == nullptr || !script->GetScriptLocation(item, file, local)) return false;
  line = local;
  return true;
}

bool UsbTraceRowDocument::HasSeveralScriptFiles() {
  auto* script = dynamic_cast<CUsbGenDocument*>(&document_);
  // One script file, or none, gives false, as does a document that is not a script.
  return script != nullptr && script->Model().CollectScriptFiles().size() > 1;
}
