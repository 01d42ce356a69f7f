// The traffic summary of a USB trace: nine report tables of counts (levels,
// packets by PID and bus condition, transactions by kind and handshake per
// device endpoint, transfers by type and control requests per device), made
// without rows and filled when a table is about to be shown or written.
// Tables 2 to 5 come from one walk over the packets, 6 and 9 from one visit
// of the transactions, 7 and 8 from one visit of the transfers. Every count
// cell carries a finder that steps the trace view through what it counts.
#include <algorithm>
#include <cstring>
#include <span>
#include <array>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "documents/CAnalyzerDoc.h"
#include "documents/CReport.h"
#include "documents/CReportCellEvents.h"
#include "documents/CUsbErrorIndex.h"
#include "platform/core/Text.h"
#include "search/CMaskedTests.h"
#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchableThings.h"
#include "search/SearchTrace.h"
#include "search/UsbSearchRecord.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CTraceEntity.h"
#include "trace/CTraceItemWalker.h"
#include "trace/CUsbTraceData.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/UsbCrc.h"
#include "trace/ProgressReporter.h"
#include "trace/UsbNameTables.h"

namespace {

constexpr std::int32_t kPacketsColorId = 108;
// Set in byte 0 of a record that holds a bus condition. Such a record has no PID byte, so
// FillPackets tests this bit before it looks for one.
constexpr std::uint8_t kEventBit = 0x08;
// Set in an entry of the error index's list when the endpoint belongs to host 1, which HostLetter
// shows as "B".
constexpr std::uint32_t kHostEntryBit = 1u << 22;
// Visits of more items than this show a percentage.
constexpr std::uint32_t kProgressAbove = 1000;

using HandleList = std::vector<LevelItemId>;

CReportCaptionCell* NameCaption(const char* text) {
  return new CReportCaptionCell(text, CReportCaptionCell::kAscending, CReportCaptionCell::kLeft, 0);
}
// Count columns sort descending on the right, name columns ascending on the left. The bold form
// marks the closing total column.
CReportCaptionCell* CountCaption(const std::string& text, bool bold = false) {
  return new CReportCaptionCell(text, CReportCaptionCell::kDescending, CReportCaptionCell::kRight, bold ? 1 : 0);
}

// A count cell whose finder steps through a collected list of handles.
CReportCell* ListCountCell(CAnalyzerDoc& doc, CReport& report, HandleList&& handles, const std::string& caption = {}) {
  // Taken before the list is moved into the finder below, after which its size no longer tells the
  // count.
  const auto count = static_cast<std::int32_t>(handles.size());
  CReportEventFinder* finder = nullptr;
  // A zero gets no finder, as there is nothing to step to.
  if (count != 0) {
    finder = new CReportCellDataEvents(report.GetEventView(), &doc,
                                       std::make_shared<const HandleList>(std::move(handles)));
  }
  return new CReportCell(count, finder, 0, caption);
}

// The table's placeholder text: its rows and caption row are dropped.
void ShowMessageOnly(CReportTable* table, const char* text) {
  // Callers pass the result of FindTable unchecked, so a table the report does not have is
  // accepted here.
  if (table == nullptr) return;
  table->ClearRows();
  table->emptyMessage = text;
}

// A device endpoint of the error index's list, as the report shows it.
struct EndpointKey {
  std::uint32_t host;      // 0 or 1
  std::uint32_t address;   // plain
  std::uint32_t endpoint;  // plain
  // Gives the equality that std::find needs to drop repeated endpoints here and repeated devices
  // in FillTransfers.
  auto operator<=>(const EndpointKey&) const = default;
};

// The entries of the address-and-endpoint list, each device endpoint once
// (an endpoint seen in both directions has two entries but one row).
std::vector<EndpointKey> EndpointRows(CAnalyzerDoc& doc) {
  std::vector<EndpointKey> rows;
  // Without an error index, or with one of another type, the cast gives null and the list stays
  // empty. The endpoint tables then consist of the caption and a row of zero totals.
  auto* index = dynamic_cast<CUsbErrorIndex*>(doc.GetErrorIndex());
  if (index == nullptr) return rows;
  for (std::uint32_t entry : index->GetAddrEndpList()) {
    // The address is in bits 0 to 6, the endpoint in bits 8 to 11 and the host in bit 22: entry
    // 0x400205 gives host 1, address 5, endpoint 2. The other bits are dropped, so entries that
    // differ only there become the same key.
    const EndpointKey key{(entry & kHostEntryBit) ? 1u : 0u, entry & 0x7F, (entry >> 8) & 0x0F};
    // The first occurrence fixes the position. The index in this list is the row number in tables
    // 6, 7 and 9, so the order must stay as it is between counting and writing rows.
    if (std::find(rows.begin(), rows.end(), key) == rows.end()) rows.push_back(key);
  }
  return rows;
}

// The record's fields of an endpoint key: address and endpoint in wire
// bit order, as the decoded records keep them.
std::uint32_t WireAddress(std::uint32_t plain) { return ReverseByteBits(static_cast<std::uint8_t>(plain)) >> 1; }
// Reverses four bits: endpoint 1 (0001) becomes 8 (1000). Reversing twice gives the plain number
// back.
std::uint32_t WireEndpoint(std::uint32_t plain) { return ReverseBits(plain, 4); }

std::string HostLetter(std::uint32_t host) { return host ? "B" : "A"; }

// Whether a decoded item lies in the report's packet range.
struct PacketRange {
  // Packet indexes, both ends included. The filler's constructor replaces the -1 defaults with
  // real bounds.
  std::int32_t from = -1, to = -1;
  bool whole = true;
  bool Contains(const CTraPool& store, LevelItemId item) const {
    // Saves finding the first packet of an item when nothing can be outside the range.
    if (whole) return true;
    // An item is judged by its first packet alone. With a range of 100 to 200, a transfer over
    // packets 90 to 120 is left out, while one over 190 to 230 counts in full.
    const LevelItemId first = GetFirstLeafOfItem(store, item);
    if (first == kNoItem) return false;
    const auto index = static_cast<std::int32_t>(ItemIndex(first));
    return index >= from && index <= to;
  }
};

// Works for one fill request: the constructor settles the packet range and the data sources, then
// one of the fill methods rebuilds its tables from their caption row down. Methods that return an
// int give 0 when their source is not available and 1 once the tables are written.
class TrafficSummaryFiller {
 public:
  TrafficSummaryFiller(CAnalyzerDoc& doc, CReport& report, std::int32_t from, std::int32_t to)
      : doc_(doc), report_(report), access_(dynamic_cast<CTraceDocumentAccess*>(&doc)) {
    // Negative bounds mean open ends, and an end past the last packet is pulled back to it. For
    // 100 packets, -1 and -1 become 0 to 99, the whole trace. An empty trace gives 0 to -1, which
    // also counts as whole and makes FillPackets skip its walk.
    const std::int32_t packets = static_cast<std::int32_t>(doc.GetLevelItemCount(0));
    range_.from = from < 0 ? 0 : from;
    range_.to = (to < 0 || to >= packets) ? packets - 1 : to;
    range_.whole = range_.from == 0 && range_.to == packets - 1;
    // Stays null for a document without trace access. HostColumn then answers false and
    // FillTransfers leaves out the control requests.
    usb_ = access_ != nullptr ? access_->GetUsbTraceData() : nullptr;
  }

  void FillLevels();
  int FillPackets();
  int FillTransactions();
  int FillTransfers();

 private:
  // The tables have a host column only if the trace has two dual-role devices. Caption, data rows
  // and total row must all follow the same answer, or their cells shift against each other.
  bool HostColumn() { return usb_ != nullptr && usb_->HasTwoDualRoleDevices(); }
  CReportCell* PacketCountCell(std::int32_t count, const CSearchableThing& thing);
  // The two lists run in step: things[i] is what the finder of rows[i] searches for, so there must
  // be a thing for each row.
  void AddPacketTable(int id, const std::vector<std::pair<std::string, std::int32_t>>& rows,
                      const std::vector<const CSearchableThing*>& things);

  CAnalyzerDoc& doc_;
  CReport& report_;
  CTraceDocumentAccess* access_;
  CUsbTraceData* usb_ = nullptr;
  PacketRange range_;
};

// Lists the levels with their item counts for the whole document; the packet range is not applied
// here.
void TrafficSummaryFiller::FillLevels() {
  CReportTable* table = report_.FindTable(1);
  if (table == nullptr) return;
  table->ClearRows();
  table->emptyMessage.clear();
  auto* caption = new CReportCaptionRow;
  caption->AddCell(NameCaption("Type"));
  caption->AddCell(CountCaption("Total"));
  table->SetCaptionRow(caption);
  CTraPool* store = doc_.GetTraPool();
  // Bits 1 to 3: transactions, split transactions and transfers get a row even before they are
  // decoded. Any other level appears once the store reports it complete.
  LevelMask levels(0xE);
  if (store != nullptr) levels.Unite(store->GetCompleteLevels());
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
  std::int32_t order = 0;
  for (LevelMaskIterator it(levels, false); it.level != -1 && it.level < 30; LevelMaskNext(it)) {
    auto* row = new CReportRow;
    row->AddCell(new CReportCell(descriptor.GetLevelName(it.level) + "s", order++, nullptr, 0));
    if (store != nullptr && store->IsComplete(it.level)) {
      // The packet count comes from the document, the counts of the decoded levels from the record
      // store.
      const std::uint32_t count = it.level == 0 ? doc_.GetLevelItemCount(0) : store->GetItemCount(it.level);
      row->AddCell(new CReportCell(static_cast<std::int32_t>(count), nullptr, 0));
    } else {
      // A level still being decoded shows this text in place of a count that would go on changing.
      row->AddCell(new CReportCell("Decoding, please wait", -1, nullptr, 0));
    }
    table->AddRow(row);
  }
}

// Unlike ListCountCell, this finder holds no handles: it searches the trace again for the thing
// that was counted.
CReportCell* TrafficSummaryFiller::PacketCountCell(std::int32_t count, const CSearchableThing& thing) {
  CReportEventFinder* finder = nullptr;
  if (count != 0) {
    auto* events = new CReportCellEvents(report_.GetEventView(), &doc_, &thing, 0);
    // The count covers the range alone, so the search must be held to the same packets, or it
    // would step to events that the cell does not count.
    if (!range_.whole) events->SetRange(MakeItemId(0, static_cast<std::uint32_t>(range_.from)),
                                        MakeItemId(0, static_cast<std::uint32_t>(range_.to)));
    finder = events;
  }
  return new CReportCell(count, finder, 0);
}

void TrafficSummaryFiller::AddPacketTable(int id, const std::vector<std::pair<std::string, std::int32_t>>& rows,
                                          const std::vector<const CSearchableThing*>& things) {
  CReportTable* table = report_.FindTable(id);
  if (table == nullptr) return;
  table->ClearRows();
  table->emptyMessage.clear();
  auto* caption = new CReportCaptionRow;
  caption->AddCell(NameCaption("Type"));
  caption->AddCell(CountCaption("Total"));
  table->SetCaptionRow(caption);
  // Summed in 64 bits over the rows. A bus condition that matched several rows is in the sum once
  // for each of them.
  std::int64_t total = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* row = new CReportRow;
    row->AddCell(new CReportCell(rows[i].first, static_cast<std::int32_t>(i), nullptr, 0));
    row->AddCell(PacketCountCell(rows[i].second, *things[i]));
    total += rows[i].second;
    table->AddRow(row);
  }
  auto* sum = new CReportRow;
  sum->heading = 1;
  sum->AddCell(new CReportCell("", 0, nullptr, 0));
  sum->AddCell(new CReportCell(static_cast<std::int32_t>(total), nullptr, 0));
  table->AddRow(sum);
}

// Counts packets by their PID byte directly and bus conditions through the search methods, then
// writes tables 2 to 5 from the same counters.
int TrafficSummaryFiller::FillPackets() {
  if (access_ == nullptr) return 0;
  const auto pids = UsbPidNames();
  const auto conditions = UsbBusConditionNames();
  // The counters: a searchable thing per PID and per bus condition, which
  // the count cells' finders search with.
  std::vector<std::unique_ptr<CPacketSearchableThing>> pidThings;
  // Indexed by the four-bit PID code, whereas pidRow leads from a code to its place in the name
  // table, with -1 for a code that has no name there.
  std::array<std::int32_t, 16> pidCount{};
  std::array<int, 16> pidRow;
  pidRow.fill(-1);
  for (std::size_t i = 0; i < pids.size(); ++i) {
    const std::uint32_t code = pids[i].code & 0x0F;
    // The value to find is the full PID byte, its high nibble the complement of the code: code 9
    // gives 6 above 9, so 0x69. The walk below accepts the same form, which keeps count and finder
    // in agreement.
    auto* method = new CMMBYTE(0xFF, static_cast<std::uint8_t>(((~code & 0x0F) << 4) | code), 0);
    pidThings.push_back(std::make_unique<CPacketSearchableThing>(static_cast<std::int32_t>(i), method));
    pidRow[code] = static_cast<int>(i);
  }
  std::vector<std::unique_ptr<CBusCondSearchableThing>> conditionThings;
  std::vector<std::int32_t> conditionCount(conditions.size(), 0);
  for (const UsbNameEntry& condition : conditions) {
    auto thing = std::make_unique<CBusCondSearchableThing>();
    // Each thing looks for one condition, as a single bit of the mask, so the codes of the name
    // table must be below 32. The cast relies on the thing having made a method of this class.
    static_cast<CUsbBusCondSearchMethod*>(thing->Method)->SetConditionMask(1u << condition.code);
    conditionThings.push_back(std::move(thing));
  }

  // One walk over the packets.
  std::unique_ptr<SearchTrace> trace = doc_.CreateSearchTrace();
  // Nothing to walk in an empty trace or when the range starts behind its end. The tables are
  // still written, with zeros.
  if (range_.to >= range_.from) {
    CCachedTraceItemWalker walker(access_, range_.from, range_.to, "Analyzing packets...", true, 1600, nullptr);
    // However the walk ends, the counts reached by then go into the tables.
    for (bool on = walker.IsValid(); on && walker.IsValid(); on = walker.Advance()) {
      CTraceEntity* record = walker.GetEntity();
      // Skipping still moves on, because the step to the next packet is in the loop header.
      if (record == nullptr) continue;
      const std::uint8_t* bytes = record->GetRecordBytes();
      const std::uint32_t length = record->GetRecordLength();
      if (bytes == nullptr || length == 0) continue;
      if ((bytes[0] & kEventBit) == 0) {
        // The record header takes bytes 0 to 9 and the PID is byte 10, so a record of 10 bytes or
        // fewer has none to read.
        if (length <= 10) continue;
        // The PID byte: its check nibble is the complement of its code.
        const std::uint8_t pid = bytes[10];
        // For 0x69 the nibbles 6 and 9 combine to 0x0F and the packet counts under code 9; 0x68
        // gives 0x0E and is left out. PIDs without a name are left out too, so the total can be
        // less than the number of packets.
        if (((pid >> 4) ^ (pid & 0x0F)) == 0x0F && pidRow[pid & 0x0F] >= 0) ++pidCount[pid & 0x0F];
        continue;
      }
      SearchRecord view = MakeSearchRecord(*record, trace.get());
      view.handle = walker.GetPosition();
      view.trace = trace.get();
      // No early exit: one event may meet several conditions and then counts in each of their
      // rows.
      for (std::size_t i = 0; i < conditionThings.size(); ++i) {
        if (conditionThings[i]->MatchPacket(view, nullptr) != 0) ++conditionCount[i];
      }
    }
  }

  // The code must come from the name table. For any other, pidRow holds -1, which would be used as
  // an index here. Both callers pass codes of its entries.
  auto pidRowOf = [&](std::uint32_t code) {
    const int i = pidRow[code & 0x0F];
    return std::make_pair(std::string(pids[static_cast<std::size_t>(i)].name), pidCount[code & 0x0F]);
  };
  // Table 2: every PID, then every bus condition.
  std::vector<std::pair<std::string, std::int32_t>> rows;
  std::vector<const CSearchableThing*> things;
  for (const UsbNameEntry& pid : pids) {
    rows.push_back(pidRowOf(pid.code));
    things.push_back(pidThings[static_cast<std::size_t>(pidRow[pid.code & 0x0F])].get());
  }
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    rows.emplace_back(conditions[i].name, conditionCount[i]);
    things.push_back(conditionThings[i].get());
  }
  AddPacketTable(2, rows, things);
  // Tables 3 to 5: their PIDs in the order of the PID table.
  const std::array<std::pair<int, std::vector<std::uint32_t>>, 3> groups = {{
      {3, {7, 6, 4, 13}},
      {4, {3, 2, 1, 0}},
      {5, {11, 10, 8, 9}},
  }};
  for (const auto& [id, codes] : groups) {
    rows.clear();
    things.clear();
    // Walking the name table outside and the group inside gives the rows the table's order; the
    // order of the codes in a group has no effect.
    for (const UsbNameEntry& pid : pids) {
      if (std::find(codes.begin(), codes.end(), pid.code) == codes.end()) continue;
      rows.push_back(pidRowOf(pid.code));
      things.push_back(pidThings[static_cast<std::size_t>(pidRow[pid.code & 0x0F])].get());
    }
    AddPacketTable(id, rows, things);
  }
  return 1;
}

// Visits the transactions once and sorts their handles into lists by endpoint row and column, one
// set for the kinds and one for the handshakes. The counts are the sizes of these lists, and the
// cells' finders take the lists over.
int TrafficSummaryFiller::FillTransactions() {
  CReportTable* kinds = report_.FindTable(6);
  CReportTable* handshakes = report_.FindTable(9);
  CTraPool* store = doc_.GetTraPool();
  // Waits for the complete level, so that a table never shows counts of a half-decoded trace. The
  // message goes away when a later fill clears it.
  if (store == nullptr || !store->IsComplete(1)) {
    ShowMessageOnly(kinds, "Please wait, transactions are being decoded");
    ShowMessageOnly(handshakes, "Please wait, transactions are being decoded");
    return 0;
  }
  const std::vector<EndpointKey> endpoints = EndpointRows(doc_);
  const auto kindNames = UsbTransactionKindNames();
  const auto handshakeNames = UsbHandshakeNames();
  // Per endpoint row and column: the transactions counted.
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::size_t> rowOf;
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    const EndpointKey& e = endpoints[i];
    // The keys are turned into wire order once, so the loop can look up record fields without
    // reversing bits per transaction. Address 5 becomes 0x50 and endpoint 2 becomes 4.
    rowOf[{e.host, WireAddress(e.address), WireEndpoint(e.endpoint)}] = i;
  }
  std::vector<std::vector<HandleList>> kindLists(endpoints.size(), std::vector<HandleList>(kindNames.size()));
  std::vector<std::vector<HandleList>> shakeLists(endpoints.size(), std::vector<HandleList>(handshakeNames.size()));

  const std::uint32_t count = store->GetItemCount(1);
  // A cancelled visit counts what it saw so far.
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Analyzing Transactions...", true, count > kProgressAbove ? count : 0, nullptr);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (progress->Advance(1)) break;
    const LevelItemId item = MakeItemId(1, i);
    const std::uint8_t* r = store->GetRecordAddress(item);
    if (r == nullptr || !range_.Contains(*store, item)) continue;
    const bool split = (r[0] & UsbTransaction::kSplitBit) != 0;
    // A transaction record has the host in the top bit of byte 1, the address in the low seven
    // bits of byte 0 and the endpoint in the high nibble of byte 3. Transfer records place the
    // endpoint elsewhere.
    const auto found = rowOf.find({(r[1] >> 7) & 1u, r[0] & 0x7Fu, static_cast<std::uint32_t>(r[3] >> 4)});
    // A transaction whose endpoint is not in the error index's list has no row and is not counted.
    if (found == rowOf.end()) continue;
    const std::size_t row = found->second;
    for (std::size_t k = 0; k < kindNames.size(); ++k) {
      bool match = false;
      switch (kindNames[k].code) {
        // A split transaction is left out of IN, OUT and SETUP even if its bit is set there; it
        // counts as a start or complete split instead. PING is tested without regard to splits.
        case 1: match = !split && (r[1] & UsbTransaction::kInBit); break;
        case 2: match = !split && (r[1] & UsbTransaction::kOutBit); break;
        case 3: match = !split && (r[1] & UsbTransaction::kSetupBit); break;
        case 4: match = (r[1] & UsbTransaction::kPingBit) != 0; break;
        // Byte 8 is read only after the split test has passed, since split transactions have a
        // record size of their own. Keep the test first.
        case 5: match = split && (r[8] & UsbTransaction::kCompleteSplitBit) == 0; break;
        case 6: match = split && (r[8] & UsbTransaction::kCompleteSplitBit) != 0; break;
        default: break;
      }
      if (match) kindLists[row][k].push_back(item);
    }
    // Separate from the kinds: each handshake bit is tested by itself, and the last case takes
    // transactions with none of them.
    for (std::size_t h = 0; h < handshakeNames.size(); ++h) {
      bool match = false;
      switch (handshakeNames[h].code) {
        case 1: match = (r[2] & UsbTransaction::kAckBit) != 0; break;
        case 2: match = (r[2] & UsbTransaction::kNakBit) != 0; break;
        case 3: match = (r[2] & UsbTransaction::kNyetBit) != 0; break;
        case 4: match = (r[2] & UsbTransaction::kStallBit) != 0; break;
        case 5: match = (r[2] & UsbTransaction::kErrBit) != 0; break;
        case 6: match = (r[2] & UsbTransaction::kHandshakeBits) == 0; break;
        default: break;
      }
      if (match) shakeLists[row][h].push_back(item);
    }
  }
  progress->End();

  const bool host = HostColumn();
  // Moves the handles out of the lists it is given, so it can run once per set of lists. Row i of
  // a set belongs to endpoints[i].
  auto fill = [&](CReportTable* table, std::span<const UsbNameEntry> names, std::vector<std::vector<HandleList>>& lists) {
    if (table == nullptr) return;
    table->ClearRows();
    table->emptyMessage.clear();
    auto* caption = new CReportCaptionRow;
    if (host) caption->AddCell(NameCaption("Host"));
    caption->AddCell(CountCaption("Addr"));
    caption->AddCell(CountCaption("Endp"));
    for (const UsbNameEntry& name : names) caption->AddCell(CountCaption(name.name));
    caption->AddCell(CountCaption("Total", true));
    table->SetCaptionRow(caption);
    // One more than the named columns, for the total column at the end.
    std::vector<std::int64_t> columnTotals(names.size() + 1, 0);
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
      auto* row = new CReportRow;
      if (host) row->AddCell(new CReportCell(HostLetter(endpoints[i].host), static_cast<std::int32_t>(endpoints[i].host), nullptr, 0));
      row->AddCell(new CReportCell(static_cast<std::int32_t>(endpoints[i].address), nullptr, 0));
      row->AddCell(new CReportCell(static_cast<std::int32_t>(endpoints[i].endpoint), nullptr, 0));
      HandleList all;
      for (std::size_t k = 0; k < names.size(); ++k) {
        columnTotals[k] += static_cast<std::int64_t>(lists[i][k].size());
        // Size and handles must be taken before the next statement moves the list into its cell.
        all.insert(all.end(), lists[i][k].begin(), lists[i][k].end());
        row->AddCell(ListCountCell(doc_, report_, std::move(lists[i][k])));
      }
      // The handles were joined column by column. Sorting brings them into handle order for the
      // finder and keeps a handle that came from two columns twice.
      std::sort(all.begin(), all.end());
      // The row total counts each cell's events: a transaction in two
      // columns counts twice, as the columns add up.
      columnTotals.back() += static_cast<std::int64_t>(all.size());
      row->AddCell(ListCountCell(doc_, report_, std::move(all)));
      table->AddRow(row);
    }
    auto* sum = new CReportRow;
    sum->heading = 1;
    // As many blank cells as there are key columns, so that the sums stand under their counts.
    if (host) sum->AddCell(new CReportCell("", 0, nullptr, 0));
    sum->AddCell(new CReportCell("", 0, nullptr, 0));
    sum->AddCell(new CReportCell("", 0, nullptr, 0));
    for (std::int64_t total : columnTotals) sum->AddCell(new CReportCell(static_cast<std::int32_t>(total), nullptr, 0));
    table->AddRow(sum);
  };
  fill(kinds, kindNames, kindLists);
  fill(handshakes, handshakeNames, shakeLists);
  return 1;
}

// Fills the type table per endpoint and the control request table per device from one visit of the
// transfers. The two lookups are independent, so a transfer may count in one table and not in the
// other.
int TrafficSummaryFiller::FillTransfers() {
  CReportTable* types = report_.FindTable(7);
  CReportTable* control = report_.FindTable(8);
  CTraPool* store = doc_.GetTraPool();
  if (store == nullptr || !store->IsComplete(3)) {
    ShowMessageOnly(types, "Please wait, transfers are being decoded");
    ShowMessageOnly(control, "Please wait, transfers are being decoded");
    return 0;
  }
  const std::vector<EndpointKey> endpoints = EndpointRows(doc_);
  std::vector<EndpointKey> devices;
  for (const EndpointKey& e : endpoints) {
    // With the endpoint set to 0, the endpoints of a device become equal keys: address 5 with
    // endpoints 0, 1 and 2 gives one device row.
    const EndpointKey device{e.host, e.address, 0};
    if (std::find(devices.begin(), devices.end(), device) == devices.end()) devices.push_back(device);
  }
  const auto typeNames = UsbTransferTypeNames();
  const auto requestNames = UsbRequestTypeNames();
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::size_t> rowOf;
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    rowOf[{endpoints[i].host, WireAddress(endpoints[i].address), WireEndpoint(endpoints[i].endpoint)}] = i;
  }
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> deviceOf;
  for (std::size_t i = 0; i < devices.size(); ++i) deviceOf[{devices[i].host, WireAddress(devices[i].address)}] = i;
  std::vector<std::vector<HandleList>> typeLists(endpoints.size(), std::vector<HandleList>(typeNames.size()));
  std::vector<std::int64_t> bytes(endpoints.size(), 0);
  std::vector<std::vector<HandleList>> requestLists(devices.size(), std::vector<HandleList>(requestNames.size()));

  const std::uint32_t count = store->GetItemCount(3);
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Analyzing Transfers...", true, count > kProgressAbove ? count : 0, nullptr);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (progress->Advance(1)) break;
    const LevelItemId item = MakeItemId(3, i);
    const std::uint8_t* r = store->GetRecordAddress(item);
    if (r == nullptr || !range_.Contains(*store, item)) continue;
    const std::uint32_t hostBit = (r[1] >> 7) & 1u;
    const std::uint32_t address = r[0] & 0x7Fu;
    // The top three bits of byte 2 hold the transfer type.
    const std::uint32_t type = (r[2] >> 5) & 7u;
    const auto found = rowOf.find({hostBit, address, r[1] & 0x0Fu});
    if (found != rowOf.end()) {
      for (std::size_t k = 0; k < typeNames.size(); ++k) {
        if (typeNames[k].code != type) continue;
        typeLists[found->second][k].push_back(item);
        std::uint32_t length = 0;
        // Copied bytewise, as the record gives no promise of alignment for a 32-bit read. The
        // length is added within the type match, so transfers of an unnamed type add no bytes.
        std::memcpy(&length, r + 4, 4);
        bytes[found->second] += length;
      }
    }
    // Below 32 the three type bits are 0, which is a control transfer.
    if (r[2] < 32 && usb_ != nullptr) {
      const auto device = deviceOf.find({hostBit, address});
      std::uint8_t first = 0;
      // The data of a control transfer starts with its request bytes, and one byte is enough here.
      // The device is checked first, which spares the read for transfers that have no row.
      if (device != deviceOf.end() && usb_->ReadItemData(item, &first, 1, false) >= 1) {
        // The byte is in wire bit order; once reversed, bits 5 and 6 are the request type. A class
        // request to an interface, 0x21, is stored as 0x84, and 0x21 shifted by 5 gives 1, class.
        const std::uint32_t requestType = (ReverseByteBits(first) >> 5) & 3u;
        for (std::size_t k = 0; k < requestNames.size(); ++k) {
          if (requestNames[k].code == requestType) requestLists[device->second][k].push_back(item);
        }
      }
    }
  }
  progress->End();

  const bool host = HostColumn();
  if (types != nullptr) {
    types->ClearRows();
    types->emptyMessage.clear();
    auto* caption = new CReportCaptionRow;
    if (host) caption->AddCell(NameCaption("Host"));
    caption->AddCell(CountCaption("Addr"));
    caption->AddCell(CountCaption("Endp"));
    for (const UsbNameEntry& name : typeNames) caption->AddCell(CountCaption(name.name));
    caption->AddCell(CountCaption("Bytes transfered", true));
    types->SetCaptionRow(caption);
    // The last entry sums bytes, the others count transfers.
    std::vector<std::int64_t> totals(typeNames.size() + 1, 0);
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
      auto* row = new CReportRow;
      if (host) row->AddCell(new CReportCell(HostLetter(endpoints[i].host), static_cast<std::int32_t>(endpoints[i].host), nullptr, 0));
      row->AddCell(new CReportCell(static_cast<std::int32_t>(endpoints[i].address), nullptr, 0));
      row->AddCell(new CReportCell(static_cast<std::int32_t>(endpoints[i].endpoint), nullptr, 0));
      for (std::size_t k = 0; k < typeNames.size(); ++k) {
        totals[k] += static_cast<std::int64_t>(typeLists[i][k].size());
        row->AddCell(ListCountCell(doc_, report_, std::move(typeLists[i][k])));
      }
      totals.back() += bytes[i];
      // The cell takes 32 bits, so larger sums stop at the limit: 3,000,000,000 bytes show as
      // 2,147,483,647. The grand total adds the unlimited values and is limited itself when
      // written.
      row->AddCell(new CReportCell(static_cast<std::int32_t>(std::min<std::int64_t>(bytes[i], INT32_MAX)), nullptr, 0));
      types->AddRow(row);
    }
    auto* sum = new CReportRow;
    sum->heading = 1;
    for (int c = 0; c < (host ? 3 : 2); ++c) sum->AddCell(new CReportCell("", 0, nullptr, 0));
    for (std::int64_t total : totals) {
      sum->AddCell(new CReportCell(static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX)), nullptr, 0));
    }
    types->AddRow(sum);
  }
  if (control != nullptr) {
    control->ClearRows();
    control->emptyMessage.clear();
    auto* caption = new CReportCaptionRow;
    if (host) caption->AddCell(NameCaption("Host"));
    caption->AddCell(CountCaption("Addr"));
    for (const UsbNameEntry& name : requestNames) caption->AddCell(CountCaption(name.name));
    caption->AddCell(CountCaption("Total", true));
    control->SetCaptionRow(caption);
    std::vector<std::int64_t> totals(requestNames.size() + 1, 0);
    for (std::size_t i = 0; i < devices.size(); ++i) {
      auto* row = new CReportRow;
      if (host) row->AddCell(new CReportCell(HostLetter(devices[i].host), static_cast<std::int32_t>(devices[i].host), nullptr, 0));
      row->AddCell(new CReportCell(static_cast<std::int32_t>(devices[i].address), nullptr, 0));
      HandleList all;
      for (std::size_t k = 0; k < requestNames.size(); ++k) {
        totals[k] += static_cast<std::int64_t>(requestLists[i][k].size());
        all.insert(all.end(), requestLists[i][k].begin(), requestLists[i][k].end());
        row->AddCell(ListCountCell(doc_, report_, std::move(requestLists[i][k])));
      }
      // As in the transaction tables, the joined columns are put into handle order for the finder.
      std::sort(all.begin(), all.end());
      totals.back() += static_cast<std::int64_t>(all.size());
      row->AddCell(ListCountCell(doc_, report_, std::move(all)));
      control->AddRow(row);
    }
    auto* sum = new CReportRow;
    sum->heading = 1;
    for (int c = 0; c < (host ? 2 : 1); ++c) sum->AddCell(new CReportCell("", 0, nullptr, 0));
    for (std::int64_t total : totals) sum->AddCell(new CReportCell(static_cast<std::int32_t>(total), nullptr, 0));
    control->AddRow(sum);
  }
  return 1;
}

}  // namespace

// Only creates the empty tables. The first number is the id that FillTrafficSummaryTable and the
// FindTable calls use, so a change here must be made there too. The second forms a tree: Token,
// Data and Handshake carry 2, the id of Packets.
int CAnalyzerDoc::BuildTrafficSummaryTables(CReport& report) {
  report.ReloadIcons(CReport::kIconBitmap);
  const COLORREF face = static_cast<COLORREF>(-1);
  report.AddTable(new CReportTable(1, 0, "All reports", 5, face, 1));
  report.AddTable(CReportTable::WithColorId(2, 1, "Packets", 0, kPacketsColorId, 1));
  report.AddTable(CReportTable::WithColorId(3, 2, "Token", 8, kPacketsColorId, 0));
  report.AddTable(CReportTable::WithColorId(4, 2, "Data", 7, kPacketsColorId, 0));
  report.AddTable(CReportTable::WithColorId(5, 2, "Handshake", 6, kPacketsColorId, 0));
  report.AddTable(new CReportTable(6, 1, "Transactions", 1, face, 1));
  report.AddTable(new CReportTable(9, 6, "Handshake", 6, face, 0));
  report.AddTable(new CReportTable(7, 1, "Transfers", 3, face, 1));
  report.AddTable(new CReportTable(8, 7, "Control", 9, face, 0));
  return 1;
}

// Fills the table asked for and those that share its counts: a request for table 3 rebuilds 2 to
// 5. The bounds are passed on by value, so the caller's from and to stay unchanged.
int CAnalyzerDoc::FillTrafficSummaryTable(std::int32_t id, CReport& report, std::int32_t& from, std::int32_t& to,
                                          const void*) {
  TrafficSummaryFiller filler(*this, report, from, to);
  switch (id) {
    case 1:
      // Reports success even while levels are being decoded, as their rows carry the waiting text
      // themselves.
      filler.FillLevels();
      return 1;
    case 2:
    case 3:
    case 4:
    case 5:
      return filler.FillPackets();
    case 6:
    case 9:
      return filler.FillTransactions();
    case 7:
    case 8:
      return filler.FillTransfers();
    default:
      return 0;
  }
}
