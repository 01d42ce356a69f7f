#include "legacy/view/CItemViewLine.h"

#include <algorithm>
#include <cstdio>

#include "legacy/CDecodedItemList.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/view/RowHost.h"
#include "legacy/view/ViewDisplayOptions.h"
#include "legacy/view/ViewStrings.h"

namespace legacy {

namespace {

constexpr std::uint32_t kClassMask = 0xC0000000u, kClassData = 0x80000000u, kClassHandshake = 0xC0000000u;

std::string Format(const char* format, long long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A cell of an item row with its value (and, where the caption string
// does not fit, its own caption).
class CItemTextCell : public CViewCell {
 public:
  CItemTextCell(CViewLine* row, unsigned captionId, const std::string& value, const std::string& tip = {},
                const std::string& caption = {})
      : CViewCell(row, captionId) {
    if (!caption.empty()) SetCaption(caption);
    value_ = value;
    tip_ = tip;
    SetWidth(0, -1);
  }
};

// The item number: "Transaction" or "Transfer", written as the packet
// number is (the number padded with "_" to 7 characters, then "| ").
class CItemNumberCell : public CViewCell {
 public:
  CItemNumberCell(CViewLine* row, unsigned captionId, const std::string& value) : CViewCell(row, captionId) {
    value_ = value;
  }
  int WriteText(std::string& output, int, int column) override {
    if (Host() && Host()->ExportMode() == 1) return column;
    std::string text = value_;
    while (text.size() < 7) text += "_";
    output += text + "| ";
    return 9;
  }
};

std::uint8_t Normal(std::uint8_t wire) { return static_cast<std::uint8_t>(ReverseBits(wire, 8)); }

}  // namespace

CItemViewLine::CItemViewLine(const CScrutanelDoc& doc, const CDecodedItemList& list, std::size_t index)
    : CViewLine(list.Kind() + 1, false, false), doc_(doc), list_(list), index_(index) {
  const std::int64_t first = list.FirstPacket(index);
  secondary_ = first >= 0 && doc.IsSecondary(static_cast<std::uint32_t>(first));
}

std::vector<std::uint8_t> CItemViewLine::Record(std::uint32_t packet) const {
  std::vector<std::uint8_t> bytes;
  if (!doc_.ReadRecord(packet, bytes)) bytes.clear();
  return bytes;
}

void CItemViewLine::BuildCells() {
  if (!cells_.empty()) {
    for (const auto& cell : cells_) cell->UpdateGeometry();
    return;
  }
  if (index_ >= list_.Count()) return;
  if (doc_.TwoChannels()) AddCell(new CRecordingChannelCell(this));
  std::string number = Format("%lld", static_cast<long long>(index_));
  if (secondary_ && Host()) {
    number = Format("%lld", static_cast<long long>(index_) - Host()->FirstSecondaryItem()) + " S";
  }
  AddCell(new CItemNumberCell(this, list_.Kind() == 2 ? 901 : 900, number));
  if (list_.Kind() == 2) BuildTransferCells();
  else BuildTransactionCells();
}

bool CItemViewLine::IncompleteReason(const CScrutanelDoc& doc, const CDecodedItemList& transactions,
                                     std::size_t index, std::string& text) {
  (void)doc;
  const CDecodedItem& t = transactions.Item(index);
  bool data = false, handshake = false;
  for (std::uint32_t v : t.values) {
    if ((v & kClassMask) == kClassData) data = true;
    if ((v & kClassMask) == kClassHandshake) handshake = true;
  }
  const bool isochronous = t.HasToken() && ((t.endpoint >> 6) & 3) == 1;
  if (isochronous && data) return false;
  text = "Transaction is not complete: ";
  const bool in = t.TokenKind() == 2;
  if (in && !data && handshake) text += "No Data, Device is on a different branch of USB";
  else if (!data && !handshake) text += "No Data, No Handshake";
  else if (data && !handshake)
    text += in ? "No Handshake from the Host" : "No Handshake from the Device. Time-out or Device is on a different branch of USB";
  return true;
}

void CItemViewLine::AddRequestCells(const std::uint8_t* request, bool withDirection, bool withLength) {
  static const char* const kTypes[] = {"Standard", "Class", "Vendor", "Reserved"};
  static const char* const kRecipients[] = {"Device", "Interface", "Endpoint", "Other"};
  if (withDirection) {
    const bool toHost = (request[0] & 0x80) != 0;
    AddCell(new CItemTextCell(this, 903, toHost ? "D->H" : "H->D",
                              toHost ? "Transfer direction from device to host" : "Transfer direction from host to device"));
    const int type = (request[0] >> 5) & 3;
    AddCell(new CItemTextCell(this, 904, std::string(1, kTypes[type][0]), std::string(kTypes[type]) + " request type"));
    const int recipient = std::min(request[0] & 7, 3);
    AddCell(new CItemTextCell(this, 917, std::string(1, kRecipients[recipient][0]),
                              std::string("Recipient is ") + kRecipients[recipient]));
  }
  AddCell(new CItemTextCell(this, 906, Format("0x%02X", request[1]), "Request Not Decoded"));
  AddCell(new CItemTextCell(this, 907, Format("0x%04X", request[2] | (request[3] << 8))));
  AddCell(new CItemTextCell(this, 908, Format("0x%04X", request[4] | (request[5] << 8))));
  if (withLength) AddCell(new CItemTextCell(this, 909, Format("%d", request[6] | (request[7] << 8))));
}

void CItemViewLine::BuildTransactionCells() {
  const ViewDisplayOptions* o = GetDisplayOptions();
  static const ViewDisplayOptions kDefaults;
  const ViewDisplayOptions& options = o ? *o : kDefaults;
  const CDecodedItem& t = list_.Item(index_);
  if (!options.hideSpeed) {
    AddCell(new CSpeedCell(this, (t.flags & 0x80) ? 1 : 0));
    AddCell(new CSpacerViewCell(this));
  }
  static const std::uint8_t kTokenPids[] = {0, 0xB4, 0x96, 0x87};
  const std::uint8_t token = kTokenPids[t.TokenKind()];
  pidNibble_ = token & 0x0F;
  if (token && !options.hidePid) AddCell(new CPidCell(this, token));
  if (t.HasToken()) {
    address_ = t.address & 0x7F;
    endpoint_ = t.endpoint & 0x0F;
    if (!options.hideAddr) AddCell(MakeAddressCell(this, static_cast<unsigned>(address_)));
    if (!options.hideEndp) AddCell(MakeEndpointCell(this, static_cast<unsigned>(endpoint_)));
  }
  std::string reason;
  if (!(t.flags & 0x10) && IncompleteReason(doc_, list_, index_, reason))
    AddCell(new CItemTextCell(this, 0, "NO", reason, "Cplt"));
  // The first data packet's cells, then the first handshake's.
  for (std::uint32_t v : t.values) {
    if ((v & kClassMask) != kClassData) continue;
    const std::uint32_t packet = v & 0xFFFFFF;
    const std::vector<std::uint8_t> r = Record(packet);
    const int length = doc_.GetPayloadLength(packet);
    if (r.size() < 10) break;
    AddCell(new CSpacerViewCell(this));
    const int count = std::max(0, std::min(length - 4, static_cast<int>(r.size()) - 10));
    if (t.TokenKind() == 1) {
      std::uint8_t request[8] = {};
      for (int i = 0; i < 8 && i < count; ++i) request[i] = Normal(r[10 + static_cast<std::size_t>(i)]);
      AddRequestCells(request, true, true);
    } else if (!options.hideData) {
      const bool one = r[9] == 0xD2;
      CItemTextCell* toggle = new CItemTextCell(this, 2700, one ? "1" : "0",
                                                one ? "Data Toggle bit is one" : "Data Toggle bit is zero");
      toggle->SetColor(options.fieldColors[one ? 0 : 1]);
      AddCell(toggle);
      AddCell(new CDataCell(this, r.data() + 10, count, false));
    }
    break;
  }
  for (std::uint32_t v : t.values) {
    if ((v & kClassMask) != kClassHandshake) continue;
    if (!options.hidePid) {
      AddCell(new CSpacerViewCell(this));
      AddCell(new CPidCell(this, (t.flags & 0x40) ? 0x5A : (t.flags & 0x20) ? 0x78 : 0x4B));
    }
    break;
  }
}

void CItemViewLine::BuildTransferCells() {
  const ViewDisplayOptions* o = GetDisplayOptions();
  static const ViewDisplayOptions kDefaults;
  const ViewDisplayOptions& options = o ? *o : kDefaults;
  const CDecodedItem& x = list_.Item(index_);
  if (!options.hideSpeed) {
    AddCell(new CSpeedCell(this, (x.flags & 0x80) ? 1 : 0));
    AddCell(new CSpacerViewCell(this));
  }
  const int type = x.type & 3;
  const bool toHost = (x.type & 0x80) != 0;
  if (type == 0) {
    AddCell(new CItemTextCell(this, 951, toHost ? "GET" : "SET",
                              std::string("Control Transfer, ") +
                                  (toHost ? "direction from device to host" : "direction from host to device")));
    pidNibble_ = 180;
  } else {
    const std::string name = LoadViewString(951 + static_cast<unsigned>(type));
    AddCell(new CItemTextCell(this, 951 + static_cast<unsigned>(type), toHost ? "IN" : "OUT",
                              type == 1 ? "Isochronous Transfer" : name + " Transfer"));
    pidNibble_ = toHost ? 6 : 7;
  }
  address_ = x.address & 0x7F;
  endpoint_ = x.endpoint & 0x0F;
  if (!options.hideAddr) AddCell(MakeAddressCell(this, static_cast<unsigned>(address_)));
  if (!options.hideEndp) AddCell(MakeEndpointCell(this, static_cast<unsigned>(endpoint_)));
  if (!(x.flags & 0x10) || (x.flags & 0x04)) {
    std::string tip = "Transfer is not complete";
    if (type == 1) tip += " (it was still in progress when recording stopped)";
    AddCell(new CItemTextCell(this, 0, "NO", tip, "Cplt"));
  }
  // The transfer's data in wire order: the payload of each data packet
  // whose bytes were counted (acknowledged, or any of an isochronous
  // transfer), the setup stage of a control transfer left out.
  const CDecodedItemList* transactions = doc_.Transactions();
  std::vector<std::uint8_t> data;
  std::vector<std::pair<int, int>> histogram;  // length, times
  std::uint8_t request[8] = {};
  bool haveRequest = false;
  for (std::size_t k = 0; transactions && k < x.values.size(); ++k) {
    const std::uint32_t ti = x.values[k] & 0xFFFFFF;
    if (ti >= transactions->Count()) continue;
    const CDecodedItem& t = transactions->Item(ti);
    for (std::uint32_t v : t.values) {
      if ((v & kClassMask) != kClassData) continue;
      const std::uint32_t packet = v & 0xFFFFFF;
      const std::vector<std::uint8_t> r = Record(packet);
      if (r.size() < 10) break;
      const int count = std::max(0, std::min(doc_.GetPayloadLength(packet) - 4, static_cast<int>(r.size()) - 10));
      if (type == 0 && k == 0) {
        for (int i = 0; i < 8 && i < count; ++i) request[i] = Normal(r[10 + static_cast<std::size_t>(i)]);
        haveRequest = true;
      } else if (type == 1 || t.HasAck()) {
        data.insert(data.end(), r.begin() + 10, r.begin() + 10 + count);
        if (type == 1) {
          auto it = std::find_if(histogram.begin(), histogram.end(), [count](const auto& p) { return p.first == count; });
          if (it == histogram.end()) histogram.emplace_back(count, 1);
          else ++it->second;
        }
      }
      break;
    }
  }
  if (type == 0) {
    if (haveRequest) {
      AddCell(new CSpacerViewCell(this));
      AddRequestCells(request, false, false);
    }
    if (x.byteCount != 0) {
      data.resize(static_cast<std::size_t>(std::max(0, x.byteCount)));
      if (!options.hideData) {
        AddCell(new CSpacerViewCell(this));
        AddCell(new CDataCell(this, data.data(), static_cast<int>(data.size()), false));
      }
    }
  } else {
    AddCell(new CSpacerViewCell(this));
    AddCell(new CItemTextCell(this, 956, Format("%lld", x.byteCount)));
    if (type == 1 && !histogram.empty()) {
      AddCell(new CSpacerViewCell(this));
      for (const auto& [length, times] : histogram) {
        CItemTextCell* use = new CItemTextCell(this, 0, Format("Used %lld times", times), {},
                                               Format("Length %lld", length));
        use->SetColor(Rgb(0, 50, 100));
        AddCell(use);
      }
    }
  }
  if (x.flags & 0x20) {
    AddCell(new CSpacerViewCell(this));
    AddCell(new CPidCell(this, 0x78));
  }
}

}  // namespace legacy
