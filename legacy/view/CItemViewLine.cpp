/*
 * Builds the row of cells that stands for one decoded transaction or transfer. Both row classes
 * put the channel and item number cells first, then hand over to ItemRowCells::Build, which
 * branches on the list's kind and appends the rest. A transfer reaches its bytes through the
 * document's transaction list: the low 24 bits of its values are transaction indexes, and each
 * transaction names its data packet. Packet records keep bytes in wire bit order, so payload is
 * bit-reversed before it is decoded. Cells are built once per row; a later BuildCells call only
 * refreshes their geometry.
 */
#include "legacy/view/CItemViewLine.h"

#include <algorithm>
#include <cstdio>

#include "legacy/CDecodedItemList.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/DravoDefinitions.h"
#include "legacy/OlderRecord.h"
#include "legacy/view/RowHost.h"
#include "legacy/view/ViewDisplayOptions.h"
#include "legacy/view/ViewStrings.h"

namespace legacy {

namespace {

constexpr std::uint32_t kClassMask = 0xC0000000u, kClassData = 0x80000000u, kClassHandshake = 0xC0000000u;

// The format must take exactly one long long, as %lld or %llX do, since nothing checks it at run
// time. snprintf cuts longer text to 63 characters and the terminator.
std::string Format(const char* format, long long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A cell of an item row with its value (and, where the caption string
// does not fit, its own caption).
class CItemTextCell : public CViewCell {
 public:
  // An empty caption leaves the one chosen by captionId in place. The callers that pass id 0 all
  // give their own caption text.
  CItemTextCell(CViewLine* row, unsigned captionId, const std::string& value, const std::string& tip = {},
                const std::string& caption = {})
      : CViewCell(row, captionId) {
    if (!caption.empty()) SetCaption(caption);
    value_ = value;
    tip_ = tip;
    SetWidth(0, -1);
  }
};

// The item number: "Transaction" or "Transfer" over the number (counted
// from the first secondary-channel item there, with " S"), its value part
// filled with the cell colour, written as the packet number is (padded with
// "_" to 7 characters, then "| "). Its menu and double click collapse or
// expand this item or all items of its kind.
class CItemNumberCell : public CFilledViewCell {
 public:
  // Without a host the secondary channel's offset is unknown, so the plain index is shown. With
  // one, item 120 of a list whose first secondary item is 100 shows as "20 S".
  CItemNumberCell(CViewLine* row, int kind, std::size_t index, bool secondary, bool collapsed)
      : CFilledViewCell(row, kind == 2 ? 901 : 900), kind_(kind), collapsed_(collapsed) {
    RowHost* host = Host();
    value_ = secondary && host ? Format("%lld", static_cast<long long>(index) - host->FirstSecondaryItem(kind)) + " S"
                               : Format("%lld", static_cast<long long>(index));
    SetWidth(1, 10);
  }
  // Item 42 becomes "42_____| ", which is the 9 characters returned as the cell's width in the
  // text line. Export mode 1 writes nothing and hands the column back unchanged.
  int WriteText(std::string& output, int, int column) override {
    if (Host() && Host()->ExportMode() == 1) return column;
    std::string text = value_;
    while (text.size() < 7) text += "_";
    output += text + "| ";
    return 9;
  }
  // Returns the same command as the menu's entry for this item, so both ways toggle it; 0 means
  // that a double click on the cell has no command.
  int GetDoubleClickCommand() const override { return Options().showTransactions ? 2024 : 0; }
  // Each entry keeps one command for both directions, and just its wording follows the state. With
  // kind 2 and transfersExpanded set, the last entry reads "Collapse &All USB Transfers" and sends
  // 2023.
  void AppendContextMenu(std::vector<MenuItem>& menu) override {
    const std::string header = std::string("USB ") + (kind_ == 2 ? "Transfer" : "Transaction");
    const bool allExpanded = kind_ == 2 ? Options().transfersExpanded : Options().transactionsExpanded;
    menu.push_back({header, 1999, true});
    menu.push_back({"", 0, false, false, true});
    menu.push_back({std::string(collapsed_ ? "Expand " : "Collapse ") + "&This " + header, 2024});
    menu.push_back({std::string(allExpanded ? "Collapse " : "Expand ") + "&All " + header + "s", kind_ == 2 ? 2023 : 2022});
  }

 private:
  int kind_;
  // The state when the cell was made. It is not updated by a toggle; the row has to be built again
  // for the menu to read correctly.
  bool collapsed_;
};

// Reversing is its own inverse (0x01 gives 0x80 and 0x80 gives 0x01), so the same call also turns
// normal bytes back into wire order.
std::uint8_t Normal(std::uint8_t wire) { return static_cast<std::uint8_t>(ReverseBits(wire, 8)); }

// A failed read yields an empty vector, with anything already read dropped, so callers need to
// test just the size before indexing.
std::vector<std::uint8_t> ReadPacket(const CScrutanelDoc& doc, std::uint32_t packet) {
  std::vector<std::uint8_t> bytes;
  if (!doc.ReadRecord(packet, bytes)) bytes.clear();
  return bytes;
}

// The payload of a data packet (after SYNC and PID, CRC left out) as stored.
int PayloadCount(const CScrutanelDoc& doc, std::uint32_t packet, const std::vector<std::uint8_t>& r) {
  // The payload starts at byte 10 of the record, and the 4 taken off are SYNC, PID and two CRC
  // bytes. A packet length of 12 in a 22-byte record gives min(8, 12) = 8. If the record holds
  // just 15 bytes the result is 5, and a length below 4 gives 0 instead of a negative count.
  return std::max(0, std::min(doc.GetPayloadLength(packet) - 4, static_cast<int>(r.size()) - 10));
}

// A row without display options gets the defaults. They are static because a reference to them is
// returned and used after the call.
const ViewDisplayOptions& OptionsOf(const CViewLine& row) {
  static const ViewDisplayOptions kDefaults;
  const ViewDisplayOptions* o = row.GetDisplayOptions();
  return o ? *o : kDefaults;
}

// The 8 request bytes (normal order) of a transaction's data packet.
bool RequestBytes(const CScrutanelDoc& doc, const CDecodedItem& t, std::uint8_t request[8]) {
  // On false the request array is left untouched, so a caller that goes on to use it must have
  // cleared it first, as Transfer does.
  const std::int64_t data = t.FirstDataPacket();
  if (data < 0) return false;
  const std::vector<std::uint8_t> r = ReadPacket(doc, static_cast<std::uint32_t>(data));
  if (r.size() < 10) return false;
  const int count = PayloadCount(doc, static_cast<std::uint32_t>(data), r);
  // A payload shorter than 8 bytes still succeeds; clearing first makes the absent bytes read as
  // zero. With 5 payload bytes, request[5] to request[7] are 0.
  std::fill(request, request + 8, 0);
  for (int i = 0; i < 8 && i < count; ++i) request[i] = Normal(r[10 + static_cast<std::size_t>(i)]);
  return true;
}

// The eight bytes follow the USB setup layout: request type, request, then value, index and length
// as 16-bit numbers, low byte first. For 80 06 00 01 00 00 12 00 the undecoded cells are "D->H",
// "S", "D", "0x06", "0x0100", "0x0000" and "18". The definition may be null, and the flags let a
// transfer row leave out what it shows in other ways.
void AddRequestCells(CViewLine& row, const std::uint8_t* request, bool withDirection, bool withLength,
                     const CRequestDefinition* definition, bool showValue, bool showIndex) {
  static const char* const kTypes[] = {"Standard", "Class", "Vendor", "Reserved"};
  static const char* const kRecipients[] = {"Device", "Interface", "Endpoint", "Other"};
  if (withDirection) {
    const bool toHost = (request[0] & 0x80) != 0;
    row.AddCell(new CItemTextCell(&row, 903, toHost ? "D->H" : "H->D",
                                  toHost ? "Transfer direction from device to host" : "Transfer direction from host to device"));
    // Bits 5 and 6 hold the type, so the result is 0 to 3 and stays within kTypes. The cell shows
    // the first letter and the tip has the whole word.
    const int type = (request[0] >> 5) & 3;
    row.AddCell(new CItemTextCell(&row, 904, std::string(1, kTypes[type][0]), std::string(kTypes[type]) + " request type"));
    // The recipient field can hold 0 to 7 but the table has four names, so 4 to 7 are shown as
    // "Other" with 3.
    const int recipient = std::min(request[0] & 7, 3);
    row.AddCell(new CItemTextCell(&row, 917, std::string(1, kRecipients[recipient][0]),
                                  std::string("Recipient is ") + kRecipients[recipient]));
  }
  if (definition) {
    row.AddCell(new CItemTextCell(&row, 906, definition->name,
                                  definition->group ? definition->group->name + " Request" : std::string()));
  } else {
    row.AddCell(new CItemTextCell(&row, 906, Format("0x%02llX", request[1]), "Request Not Decoded"));
  }
  std::string text;
  if (showValue) {
    // The definition's wording is preferred; if there is none, or it cannot decode the field, the
    // number is shown in hex. Bytes 00 01 give 0x0100.
    if (!definition || !definition->DecodeValue(text, request, true, nullptr)) text = Format("0x%04llX", request[2] | (request[3] << 8));
    row.AddCell(new CItemTextCell(&row, 907, text));
  }
  // The same string serves both fields, so the value's text must not carry over into the index.
  text.clear();
  if (showIndex) {
    if (!definition || !definition->DecodeIndex(text, request, true, nullptr)) text = Format("0x%04llX", request[4] | (request[5] << 8));
    row.AddCell(new CItemTextCell(&row, 908, text));
  }
  if (withLength) row.AddCell(new CItemTextCell(&row, 909, Format("%lld", request[6] | (request[7] << 8))));
}

// The cells of a data stage or endpoint data decoded by a definition: one
// cell per decoded field (a byte range shows its first matching field), or
// one cell for a descriptor sequence. False when none was added.
bool AddDecodedDataCells(CViewLine& row, const CRequestDefinition& definition, const std::uint8_t* setup,
                         const std::vector<std::uint8_t>& data) {
  // Cells are gathered before any is added to the row, so the leading spacer appears only when
  // something was decoded. A false result leaves the row unchanged, and the caller can then show
  // the data in another form.
  const int length = static_cast<int>(data.size());
  std::vector<CViewCell*> cells;
  if (definition.holdsDescriptors) {
    std::string text;
    int width = 0;
    DescriptorSummary summary;
    DecodeDescriptorList(GlobalDescriptorList(), text, setup, data.data(), length, &width, &summary);
    // A list in which no descriptor was found adds no cell and so ends in false. One descriptor is
    // shown by its title; three are shown as "3 descriptors".
    if (summary.count > 0) {
      const std::string value = summary.count == 1 ? summary.title : Format("%lld descriptors", summary.count);
      // The tip shows the first descriptor; more are marked as left out.
      if (summary.count >= 2) text += "\n  ...\n";
      cells.push_back(new CItemTextCell(&row, 0, value, text, "Descriptors"));
    }
  } else {
    // Holds the byte range of the last field that decoded; -1 means none yet. Only that one range
    // is remembered, so alternatives for the same bytes must stand next to each other in
    // dataFields. With A and B both on bytes 0 to 1, B is tried only when A gives no text.
    int matchedFirst = -1, matchedLast = -1;
    for (const auto& field : definition.dataFields) {
      if (field->first == matchedFirst && field->last == matchedLast) continue;
      std::string text, bits;
      // A negative result or empty text counts as no match, and the range is then left open for
      // the next alternative.
      if (field->Decode(text, setup, data.data(), length, true, &bits) < 0 || text.empty()) continue;
      matchedFirst = field->first;
      matchedLast = field->last;
      // Leading blanks are cut for the cell. Text made of blanks alone has no start position and
      // is kept as it is, since substr would throw on npos.
      const std::size_t start = text.find_first_not_of(' ');
      std::string caption = field->label.empty() ? "Field" : field->label;
      auto* cell = new CItemTextCell(&row, 0, start == std::string::npos ? text : text.substr(start),
                                     bits, caption);
      cell->SetColor(field->color);
      cells.push_back(cell);
    }
  }
  if (cells.empty()) return false;
  row.AddCell(new CSpacerViewCell(&row));
  for (CViewCell* cell : cells) row.AddCell(cell);
  return true;
}

}  // namespace


// Searches the list from its start, so the cost grows with the number of primary items before the
// first secondary one. Items with no first packet are passed over. A result of 0 can mean item 0
// as well as none.
int FirstSecondaryItemOf(const CScrutanelDoc& doc, const CDecodedItemList& list) {
  if (!doc.TwoChannels()) return 0;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const std::int64_t first = list.FirstPacket(i);
    if (first >= 0 && doc.IsSecondary(static_cast<std::uint32_t>(first))) return static_cast<int>(i);
  }
  return 0;
}

// The row kind is the list kind plus one, so a transaction row is 2 and a transfer row is 3. The
// document and the list are held by reference and must outlive the row.
CItemViewLine::CItemViewLine(const CScrutanelDoc& doc, const CDecodedItemList& list, std::size_t index)
    : CViewLine(list.Kind() + 1, false, false), doc_(doc), list_(list), index_(index) {
  const std::int64_t first = list.FirstPacket(index);
  secondary_ = first >= 0 && doc.IsSecondary(static_cast<std::uint32_t>(first));
}

void CItemViewLine::BuildCells() {
  if (!cells_.empty()) {
    for (const auto& cell : cells_) cell->UpdateGeometry();
    return;
  }
  // An index past the end leaves the row without cells, so each later call comes back to this test
  // instead of the geometry path.
  if (index_ >= list_.Count()) return;
  if (doc_.TwoChannels()) AddCell(new CRecordingChannelCell(this));
  AddCell(new CItemNumberCell(this, list_.Kind(), index_, secondary_, false));
  // In the export every item has its row, the next item's on the next.
  const std::int64_t next = index_ + 1 < list_.Count() ? list_.FirstPacket(index_ + 1) : -1;
  // Build appends the cells and also leaves the PID nibble, address and endpoint in this helper,
  // from where they are copied to the row. For the last item next is -1, which leaves out the time
  // cell.
  ItemRowCells cells;
  cells.Build(*this, doc_, list_, index_, next);
  pidNibble_ = cells.pidNibble;
  address_ = cells.address;
  endpoint_ = cells.endpoint;
}

namespace {
// The base constructor is given a pointer with a length of 8, so at least 8 bytes must exist even
// for packet -1 or a failed read; the shortfall is filled with zeros. The vector itself lives only
// until that constructor has finished.
std::vector<std::uint8_t> ZeroRecord(const CScrutanelDoc& doc, std::int64_t packet) {
  std::vector<std::uint8_t> bytes;
  if (packet >= 0) doc.ReadRecord(static_cast<std::uint32_t>(packet), bytes);
  if (bytes.size() < 8) bytes.resize(8, 0);
  return bytes;
}
const std::uint8_t kNoHead[8] = {};
}  // namespace

CItemRowLine::CItemRowLine(const CScrutanelDoc& doc, std::int64_t packet, std::uint8_t viewFlags,
                           const CDecodedItemList& list, std::size_t index, std::int64_t nextItemPacket)
    : CPacketViewLine(ZeroRecord(doc, packet).data(), 8, packet, 0, viewFlags, 0,
                      doc.fileInfo && doc.fileInfo->HasMarker(static_cast<std::int32_t>(packet)),
                      packet >= 0 && doc.IsSecondary(static_cast<std::uint32_t>(packet)), false, kNoHead),
      doc_(doc),
      list_(list),
      index_(index),
      nextItemPacket_(nextItemPacket) {
  // The base was constructed as a packet row, so the kind is replaced afterwards. The view's
  // RowOfLine takes 1 off it to get the level: a transfer list has kind 2, its row 3, and its
  // level 2 again.
  CViewLine::kind_ = list.Kind() + 1;
}

void CItemRowLine::BuildCells() {
  if (!cells_.empty()) {
    for (const auto& cell : cells_) cell->UpdateGeometry();
    return;
  }
  if (index_ >= list_.Count()) return;
  if (doc_.TwoChannels()) AddCell(new CRecordingChannelCell(this));
  // Transfers and transactions keep their collapsed state in different bits of the same packet's
  // flags, because both may start at one packet.
  const std::uint8_t collapsedBit = list_.Kind() == 2 ? vf::kCollapsedTransfer : vf::kCollapsedTransaction;
  AddCell(new CItemNumberCell(this, list_.Kind(), index_, IsSecondary(), (GetDisplayFlags() & collapsedBit) != 0));
  ItemRowCells cells;
  cells.Build(*this, doc_, list_, index_, nextItemPacket_);
  pidNibble_ = cells.pidNibble;
  address_ = cells.address;
  endpoint_ = cells.endpoint;
}

// The index is not checked and must be valid. A combination that no branch below names returns
// true with just the opening words, so the row asks for a reason only when the item's flag 0x10 is
// clear.
bool CItemViewLine::IncompleteReason(const CScrutanelDoc& doc, const CDecodedItemList& transactions,
                                     std::size_t index, std::string& text) {
  (void)doc;
  const CDecodedItem& t = transactions.Item(index);
  const bool data = t.HasData(), handshake = t.HasHandshake();
  // The endpoint byte holds the transfer type in bits 6 and 7 and the endpoint number in the low
  // four. 0x42 is type 1 on endpoint 2, isochronous; USB gives such a transaction no handshake, so
  // data alone completes it.
  const bool isochronous = t.HasToken() && ((t.endpoint >> 6) & 3) == 1 && (t.endpoint & 0x0F) != 0;
  if (isochronous && data) return false;
  text = "Transaction is not complete: ";
  // The direction decides who owes the handshake: after an IN the host answers the data, otherwise
  // the device does.
  const bool in = t.TokenKind() == 2;
  if (in && !data && handshake) text += "No Data, Device is on a different branch of USB";
  else if (!data && !handshake) text += "No Data, No Handshake";
  else if (data && !handshake)
    text += in ? "No Handshake from the Host" : "No Handshake from the Device. Time-out or Device is on a different branch of USB";
  return true;
}

// Returns nothing when there is no transaction list or the index is out of range. Otherwise the
// size equals the transfer's byteCount: 70 gathered bytes with a count of 64 are cut to 64, and 60
// are filled up with four zeros.
std::vector<std::uint8_t> CItemViewLine::CollectData(const CScrutanelDoc& doc, const CDecodedItemList& transfers,
                                                     std::size_t index) {
  std::vector<std::uint8_t> data;
  const CDecodedItemList* transactions = doc.Transactions();
  if (!transactions || index >= transfers.Count()) return data;
  const CDecodedItem& x = transfers.Item(index);
  const int type = x.type & 3;
  // The first value of a control transfer (type 0) is its setup transaction, whose 8 bytes are the
  // request and not data.
  for (std::size_t k = type == 0 ? 1 : 0; k < x.values.size(); ++k) {
    const std::uint32_t ti = x.values[k] & 0xFFFFFF;
    if (ti >= transactions->Count()) continue;
    const CDecodedItem& t = transactions->Item(ti);
    const std::int64_t packet = t.FirstDataPacket();
    // Data counts only when acknowledged, so a packet that was refused and sent again is not taken
    // twice. Isochronous transfers (type 1) have no acknowledgement and take each data packet
    // found.
    if (packet < 0 || (type != 1 && !t.HasAck())) continue;
    const std::vector<std::uint8_t> r = ReadPacket(doc, static_cast<std::uint32_t>(packet));
    if (r.size() < 10) continue;
    const int count = PayloadCount(doc, static_cast<std::uint32_t>(packet), r);
    for (int i = 0; i < count; ++i) data.push_back(Normal(r[10 + static_cast<std::size_t>(i)]));
  }
  // Exactly the byte count the grouping counted.
  data.resize(static_cast<std::size_t>(std::max(0, x.byteCount)), 0);
  return data;
}

// Acknowledgement plays no part here, unlike in CollectData; a negative length means no data and
// is left out, while a length of 0 is counted. Lengths 192, 200, 192 give (192, 2) and (200, 1).
std::vector<std::pair<int, int>> CItemViewLine::LengthHistogram(const CScrutanelDoc& doc,
                                                                const CDecodedItemList& transfers, std::size_t index) {
  std::vector<std::pair<int, int>> histogram;
  const CDecodedItemList* transactions = doc.Transactions();
  if (!transactions || index >= transfers.Count()) return histogram;
  for (std::uint32_t v : transfers.Item(index).values) {
    const std::uint32_t ti = v & 0xFFFFFF;
    if (ti >= transactions->Count()) continue;
    const int length = transactions->Item(ti).DataLength();
    if (length < 0) continue;
    auto it = std::find_if(histogram.begin(), histogram.end(), [length](const auto& p) { return p.first == length; });
    if (it == histogram.end()) histogram.emplace_back(length, 1);
    else ++it->second;
  }
  return histogram;
}

// The item's own cells come first and the time cell last. The time is left out when it is hidden,
// when either packet is unknown, or when a record is too short to hold its 8 leading bytes.
void ItemRowCells::Build(CViewLine& row, const CScrutanelDoc& doc, const CDecodedItemList& list, std::size_t index,
                         std::int64_t nextItemPacket) {
  if (list.Kind() == 2) Transfer(row, doc, list, index);
  else Transaction(row, doc, list, index);
  // The time from this item's first packet to the next item's.
  const ViewDisplayOptions& options = OptionsOf(row);
  const std::int64_t first = list.FirstPacket(index);
  if (options.hideTime || nextItemPacket < 0 || first < 0) return;
  const std::vector<std::uint8_t> a = ReadPacket(doc, static_cast<std::uint32_t>(first));
  const std::vector<std::uint8_t> b = ReadPacket(doc, static_cast<std::uint32_t>(nextItemPacket));
  if (a.size() < 8 || b.size() < 8) return;
  row.AddCell(new CSpacerViewCell(&row));
  row.AddCell(new CIdleCell(&row, a.data(), -1, b.data(), 0, 0));
}

void ItemRowCells::Transaction(CViewLine& row, const CScrutanelDoc& doc, const CDecodedItemList& list,
                               std::size_t index) {
  const ViewDisplayOptions& options = OptionsOf(row);
  const CDecodedItem& t = list.Item(index);
  if (!options.hideSpeed) {
    row.AddCell(new CSpeedCell(&row, (t.flags & 0x80) ? 1 : 0));
    row.AddCell(new CSpacerViewCell(&row));
  }
  // Indexed by TokenKind, which must therefore lie in 0 to 3. Entry 0 means no token: it adds no
  // PID cell and leaves pidNibble 0. Kind 2, an IN, gives 0x96 and so the nibble 6.
  static const std::uint8_t kTokenPids[] = {0, 0xB4, 0x96, 0x87};
  const std::uint8_t token = kTokenPids[t.TokenKind()];
  pidNibble = token & 0x0F;
  if (token && !options.hidePid) row.AddCell(new CPidCell(&row, token));
  // Address and endpoint are taken even when their cells are hidden, because the row keeps them
  // and the request lookup below uses the address. Without a token both stay 0.
  if (t.HasToken()) {
    address = t.address & 0x7F;
    endpoint = t.endpoint & 0x0F;
    if (!options.hideAddr) row.AddCell(MakeAddressCell(&row, static_cast<unsigned>(address)));
    if (!options.hideEndp) row.AddCell(MakeEndpointCell(&row, static_cast<unsigned>(endpoint)));
  }
  std::string reason;
  if (!(t.flags & 0x10) && CItemViewLine::IncompleteReason(doc, list, index, reason))
    row.AddCell(new CItemTextCell(&row, 0, "NO", reason, "Cplt"));
  // The first data packet's cells, then the first handshake's.
  if (const std::int64_t data = t.FirstDataPacket(); data >= 0) {
    const std::uint32_t packet = static_cast<std::uint32_t>(data);
    const std::vector<std::uint8_t> r = ReadPacket(doc, packet);
    // Below 10 bytes there is no PID at offset 9 and no payload start at offset 10, so the data
    // cells are left out.
    if (r.size() >= 10) {
      row.AddCell(new CSpacerViewCell(&row));
      const int count = PayloadCount(doc, packet, r);
      // The data of a setup transaction is the device request and is shown field by field, even
      // when data cells are hidden. The array starts as zeros, so a short payload reads as zero in
      // its absent bytes.
      if (t.TokenKind() == 1) {
        std::uint8_t request[8] = {};
        for (int i = 0; i < 8 && i < count; ++i) request[i] = Normal(r[10 + static_cast<std::size_t>(i)]);
        CDravoDefinitions* definitions = DravoDefinitions();
        const CRequestDefinition* definition =
            definitions ? definitions->RequestDefinition(static_cast<std::uint8_t>(address), request, doc.associations)
                        : nullptr;
        AddRequestCells(row, request, true, true, definition, true, true);
      } else if (!options.hideData) {
        // Byte 9 is the data packet's PID in wire order, where 0xD2 is DATA1. Any other value is
        // shown as a toggle of 0.
        const bool one = r[9] == 0xD2;
        CItemTextCell* toggle = new CItemTextCell(&row, 2700, one ? "1" : "0",
                                                  one ? "Data Toggle bit is one" : "Data Toggle bit is zero");
        toggle->SetColor(options.fieldColors[one ? 0 : 1]);
        row.AddCell(toggle);
        // The payload goes in exactly as stored, since the data cell expects wire bit order.
        row.AddCell(new CDataCell(&row, r.data() + 10, count, false));
      }
    }
  }
  if (t.HasHandshake() && !options.hidePid) {
    row.AddCell(new CSpacerViewCell(&row));
    // Flag 0x40 is tested before 0x20, and with neither set the cell gets 0x4B.
    row.AddCell(new CPidCell(&row, (t.flags & 0x40) ? 0x5A : (t.flags & 0x20) ? 0x78 : 0x4B));
  }
}

void ItemRowCells::Transfer(CViewLine& row, const CScrutanelDoc& doc, const CDecodedItemList& list,
                            std::size_t index) {
  const ViewDisplayOptions& options = OptionsOf(row);
  const CDecodedItem& x = list.Item(index);
  if (!options.hideSpeed) {
    row.AddCell(new CSpeedCell(&row, (x.flags & 0x80) ? 1 : 0));
    row.AddCell(new CSpacerViewCell(&row));
  }
  // The low two bits are the transfer type, with 0 for control and 1 for isochronous, and bit 0x80
  // is the direction to the host.
  const int type = x.type & 3;
  const bool toHost = (x.type & 0x80) != 0;
  address = x.address & 0x7F;
  endpoint = x.endpoint & 0x0F;
  CDravoDefinitions* definitions = DravoDefinitions();
  // Control transfers are decoded by their request, so an endpoint definition is looked up only
  // for the other types, and only when definitions are loaded.
  const CEndpointDefinition* endpointDefinition =
      type != 0 && definitions
          ? definitions->FindEndpointDefForEndpoint(
                CDravoDefinitions::EndpointProbe(static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(endpoint),
                                                 toHost),
                doc.associations)
          : nullptr;
  if (type == 0) {
    row.AddCell(new CItemTextCell(&row, 951, toHost ? "GET" : "SET",
                                  std::string("Control Transfer, ") +
                                      (toHost ? "direction from device to host" : "direction from host to device")));
    pidNibble = 180;
  } else {
    std::string tip = type == 1 ? "Isochronous Transfer" : LoadViewString(951 + static_cast<unsigned>(type)) + " Transfer";
    if (endpointDefinition && !endpointDefinition->caption.empty()) tip += ", decoded as " + endpointDefinition->caption;
    row.AddCell(new CItemTextCell(&row, 951 + static_cast<unsigned>(type), toHost ? "IN" : "OUT", tip));
    // These are the low nibbles that Transaction gets from the IN and OUT entries of its PID
    // table, 0x96 and 0x87, so both kinds of row report the same values.
    pidNibble = toHost ? 6 : 7;
  }
  if (!options.hideAddr) row.AddCell(MakeAddressCell(&row, static_cast<unsigned>(address)));
  if (!options.hideEndp) row.AddCell(MakeEndpointCell(&row, static_cast<unsigned>(endpoint)));
  // Flag 0x04 marks the transfer as incomplete even when the completeness flag 0x10 is set.
  if (!(x.flags & 0x10) || (x.flags & 0x04)) {
    std::string tip = "Transfer is not complete";
    if (type == 1) tip += " (it was still in progress when recording stopped)";
    row.AddCell(new CItemTextCell(&row, 0, "NO", tip, "Cplt"));
  }
  const CDecodedItemList* transactions = doc.Transactions();
  if (type == 0) {
    std::uint8_t request[8] = {};
    const CRequestDefinition* definition = nullptr;
    // The tests run in the order in which each makes the next possible: list, first value, index
    // in range, then readable request bytes. If one fails, no request cells are added and
    // definition stays null, so data that follows is shown as raw bytes.
    if (transactions && !x.values.empty() && (x.values[0] & 0xFFFFFF) < transactions->Count() &&
        RequestBytes(doc, transactions->Item(x.values[0] & 0xFFFFFF), request)) {
      definition = definitions ? definitions->RequestDefinition(static_cast<std::uint8_t>(address), request, doc.associations)
                               : nullptr;
      row.AddCell(new CSpacerViewCell(&row));
      AddRequestCells(row, request, false, false, definition, true, true);
    }
    if (x.byteCount != 0) {
      const std::vector<std::uint8_t> data = CItemViewLine::CollectData(doc, list, index);
      // A definition that describes neither descriptors nor data fields cannot decode the stage.
      // Raw bytes are the fallback then, and also when decoding yields no cell; hideData affects
      // only those raw bytes.
      const bool decodes = definition && (definition->holdsDescriptors || !definition->dataFields.empty());
      if (!decodes || !AddDecodedDataCells(row, *definition, request, data)) {
        if (!options.hideData) {
          // The data cell shows bytes as they are stored (wire bit order).
          std::vector<std::uint8_t> wire(data.size());
          for (std::size_t i = 0; i < data.size(); ++i) wire[i] = Normal(data[i]);
          row.AddCell(new CSpacerViewCell(&row));
          row.AddCell(new CDataCell(&row, wire.data(), static_cast<int>(wire.size()), false));
        }
      }
    }
  } else {
    // Endpoint data has no setup packet of its own, but the decoders take one, so they are given
    // eight zeros.
    const std::uint8_t zeros[8] = {};
    if (!endpointDefinition || !AddDecodedDataCells(row, *endpointDefinition, zeros, CItemViewLine::CollectData(doc, list, index))) {
      // The plain byte count is shown only when the endpoint has no definition. If it has one that
      // decoded nothing, no cell is added here.
      if (!endpointDefinition) {
        row.AddCell(new CSpacerViewCell(&row));
        row.AddCell(new CItemTextCell(&row, 956, Format("%lld", x.byteCount)));
      }
    }
    if (type == 1) {
      const auto histogram = CItemViewLine::LengthHistogram(doc, list, index);
      if (!histogram.empty()) {
        row.AddCell(new CSpacerViewCell(&row));
        // One cell for each distinct length: two packets of 192 bytes become "Used 2 times" under
        // the caption "Length 192".
        for (const auto& [length, times] : histogram) {
          CItemTextCell* use = new CItemTextCell(&row, 0, Format("Used %lld times", times), {},
                                                 Format("Length %lld", length));
          use->SetColor(Rgb(0, 50, 100));
          row.AddCell(use);
        }
      }
    }
  }
  if (x.flags & 0x20) {
    row.AddCell(new CSpacerViewCell(&row));
    row.AddCell(new CPidCell(&row, 0x78));
  }
}

}  // namespace legacy
