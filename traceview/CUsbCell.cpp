/*
 * Gives USB cells their common caption, width and colour handling, and builds the decoding menus
 * for tokens. The free helpers lead from a row to its document, view, packet, record bytes and
 * record source, and answer null or 0 when a link is missing, so callers can fall back. For a
 * menu, FindDecodeContext first gathers address, endpoint, channel and data item from the row's
 * level; AppendDecodeMenu then packs them into a key and hands it to the row host.
 */
#include "traceview/CUsbCell.h"

#include <cstdarg>
#include <cstdio>

#include <QMenu>

#include "displayoptions/CDisplayOptions.h"
#include "trace/CTraPool.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CTraLine.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceRowHost.h"
#include "traceview/CUsbRowDocument.h"
#include "traceview/CUsbRowHost.h"

CUsbRowDocument* UsbRowDocumentOf(CTraceLine* row) {
  return row != nullptr ? dynamic_cast<CUsbRowDocument*>(row->GetDocument()) : nullptr;
}

CUsbRowHost* UsbRowHostOf(CTraceLine* row) {
  return row != nullptr ? dynamic_cast<CUsbRowHost*>(row->GetView()) : nullptr;
}

// Text beyond 1023 bytes is cut off. Arguments must match the format as for printf, so a
// std::string has to be passed as c_str().
std::string UsbFormat(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

CUsbPacketEntity* UsbPacketOf(CTraceLine* row) {
  CPacketLineBase* line = row != nullptr ? row->AsPacketLine() : nullptr;
  return line != nullptr ? dynamic_cast<CUsbPacketEntity*>(line->GetPacketObject()) : nullptr;
}

// A packet with record length 0 counts as having no record, so callers need one null test for both
// cases.
const std::uint8_t* UsbRecordOf(CTraceLine* row) {
  CUsbPacketEntity* packet = UsbPacketOf(row);
  return packet != nullptr && packet->GetRecordLength() > 0 ? packet->GetRecordBytes() : nullptr;
}

// Tries the USB document's record source first, then the document itself as a source, and last the
// document of the row's packet.
CTraceRecordSource* UsbRecordSourceOf(CTraceLine* row) {
  if (CUsbRowDocument* document = UsbRowDocumentOf(row)) {
    if (CTraceRecordSource* source = document->GetRecordSource()) return source;
  }
  if (CTraceRecordSource* source = row != nullptr ? dynamic_cast<CTraceRecordSource*>(row->GetDocument()) : nullptr) {
    return source;
  }
  CUsbPacketEntity* packet = UsbPacketOf(row);
  return packet != nullptr ? packet->GetDocument() : nullptr;
}

int UsbRowSpeed(CTraceLine* row) {
  if (row == nullptr) return 0;
  if (CPacketLineBase* line = row->AsPacketLine()) return line->GetSpeed();
  if (auto* line = dynamic_cast<CTraLine*>(row)) return line->GetSpeed();
  return 0;
}

// Returns 0 when there is no source, so callers must check before dividing or multiplying by it.
int UsbSlowClockDivider(CTraceLine* row) {
  CTraceRecordSource* source = UsbRecordSourceOf(row);
  return source != nullptr ? source->GetSlowClockDivider() : 0;
}

// Darkens bright colours to two thirds and brightens the rest by half. The multiplier is 2/3 in
// 30-bit fixed point, computed in 64 bits to avoid overflow: 255 becomes 170. One channel above
// 170 darkens all three, which keeps the brightened ones within 255. Near black, 20 is added
// first, because scaling 0 would change nothing: black becomes 30, 30, 30.
COLORREF ContrastColor(COLORREF color) {
  const unsigned r = color & 0xFF;
  const unsigned g = (color >> 8) & 0xFF;
  const unsigned b = (color >> 16) & 0xFF;
  const unsigned sum = r + g + b;
  auto shade = [&](unsigned x) -> unsigned {
    if (sum > 512 || r > 170 || g > 170 || b > 170) {
      return static_cast<unsigned>((static_cast<std::uint64_t>(x) * 715827883u) >> 30);
    }
    const unsigned a = sum < 30 ? 20 : 0;
    const unsigned v = (x + a) * 3 / 2;
    return v > 255 ? 255 : v;
  };
  return shade(r) | (shade(g) << 8) | (shade(b) << 16);
}

// ---- CUsbCell ----

CUsbCell::CUsbCell(CTraceLine* row, int kind) : CCell(row, kind, CellKind::kChannelValue) {}

void CUsbCell::GetCaption(std::string& out) { out = shortCaption_.empty() ? captionText_ : shortCaption_; }

// A negative factor selects the width taken from the texts; zero and above select a fixed width.
void CUsbCell::SetWidth(double factor) {
  if (factor < 0) {
    SetWidthMode(kWidthFromTexts, factor);
  } else {
    SetWidthMode(kWidthFixed, factor);
  }
}

void CUsbCell::UseVBusValueColor() {
  CDisplayOptions* options = GetDisplayOptions();
  if (options != nullptr) SetValueColor(ContrastColor(options->GetCellColor(UsbCellKind::kVBus)));
}

namespace {

// The device, endpoint and channel a decoding menu is built for (USB bit
// order), and the item whose data it reads.
struct DecodeContext {
  int address = 0;
  int endpoint = 0;
  int channel = 0;
  // Stays true for packets and transactions; a transfer clears it on a stall or bad status.
  bool noError = true;
  bool transfer = false;
  LevelItemId dataItem = kNoItem;
};

// Needs a non-null row. Returns false for a bus event, which has no address to read, and when the
// record is missing.
bool FindDecodeContext(CTraceLine* row, DecodeContext& context) {
  CTraceRowDocument* document = row->GetDocument();
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  const LevelItemId item = row->GetItem();
  const int level = row->GetLevel();
  if (level == 0) {
    const std::uint8_t* record = UsbRecordOf(row);
    if (record == nullptr || IsUsbEventRecord(record)) return false;
    const std::uint8_t b1 = ReverseByteBits(record[UsbRecord::kHeaderSize + 1]);
    const std::uint8_t b2 = ReverseByteBits(record[UsbRecord::kHeaderSize + 2]);
    context.address = b1 & 0x7F;
    // The endpoint number straddles two bytes: its lowest bit is the top bit of b1, the other
    // three are the low bits of b2. With b1 0x85 and b2 0x01 the address is 5 and the endpoint 3.
    context.endpoint = (b1 >> 7) | ((b2 & 7) << 1);
    CUsbPacketEntity* packet = UsbPacketOf(row);
    context.channel = packet != nullptr ? packet->GetChannel() & 1 : 0;
    // The packet's transaction, also while the view shows packets only
    // (the transactions are decoded all the same once their level is
    // complete).
    context.dataItem = pool != nullptr && pool->IsComplete(1) ? pool->GetAncestorOrSelf(item, 1, true) : kNoItem;
    return true;
  }
  const std::uint8_t* record = pool != nullptr ? pool->GetRecordAddress(item) : nullptr;
  if (record == nullptr) return false;
  context.dataItem = item;
  // The first byte of a decoding key is bit 7 of a decoded record's byte 1
  // (the host role), as the stored decoding associations know it.
  if (level == 3) {
    context.transfer = true;
    const CUsbTransferView transfer{record};
    // The seven address bits are stored in reverse order. Reversing a whole byte leaves them one
    // place too high, hence the shift: 0x50 becomes 0x0A, then address 5.
    context.address = ReverseByteBits(static_cast<std::uint8_t>(transfer.GetAddress())) >> 1;
    context.endpoint = ReverseBits(static_cast<std::uint32_t>(transfer.GetEndpoint()), 4);
    context.channel = transfer.GetHostRole();
    context.noError = !transfer.HasStall() && !transfer.HasBadStatus();
  } else {
    // A transaction, or a split transaction (whose first bytes read as one).
    const CUsbTransactionView transaction{record};
    context.address = ReverseByteBits(static_cast<std::uint8_t>(transaction.GetAddress())) >> 1;
    context.endpoint = ReverseBits(static_cast<std::uint32_t>(transaction.GetEndpoint()), 4);
    context.channel = transaction.GetHostRole();
  }
  return true;
}

}  // namespace

void CUsbCell::AppendDecodeMenu(CCell* cell, QMenu& menu, CTraceLine* row, int token) {
  if (row == nullptr) return;
  if (token != UsbStoredPid::kSetup && token != UsbStoredPid::kOut && token != UsbStoredPid::kIn) return;
  CUsbRowHost* host = UsbRowHostOf(row);
  CUsbRowDocument* document = UsbRowDocumentOf(row);
  DecodeContext context;
  if (host == nullptr || document == nullptr || !FindDecodeContext(row, context)) return;
  std::uint8_t data[1100] = {};
  if (token == UsbStoredPid::kSetup) {
    AppendMenuCaption(menu, "USB Device Request");
    // A setup stage has eight bytes; with fewer, the menu keeps just the caption added above.
    if (context.dataItem == kNoItem || document->ReadItemData(context.dataItem, data, sizeof data) < 8) return;
    std::uint8_t setup[8];
    // Restores USB bit order, which the masks below rely on. A first byte of 0x21 or 0xA1 gives
    // type 1, recipient 1 and key byte 0x21, since the direction bit is dropped; the interface
    // number then comes from byte 4.
    for (int i = 0; i < 8; ++i) setup[i] = ReverseByteBits(data[i]);
    const int recipient = setup[0] & 0x0F;
    UsbDecodeKey key{};
    key[0] = static_cast<std::uint8_t>(context.channel);
    key[1] = static_cast<std::uint8_t>(context.address);
    key[2] = static_cast<std::uint8_t>(setup[0] & 0x7F);
    if (recipient == 1) key[3] = setup[4];
    if (recipient == 2) key[4] = setup[4];
    host->AppendRequestDecodeMenu(menu, (setup[0] >> 5) & 3, key);
    return;
  }
  // Endpoint 0 carries control transfers, which are offered through the setup request menu
  // instead.
  if (context.endpoint == 0) return;
  LevelItemId dataItem = context.dataItem;
  // For an error-free OUT transfer the first child transaction that is not a PING stands in for
  // the transfer, as a PING carries no data. If there is none, no menu is added.
  if (context.transfer && context.noError && token == UsbStoredPid::kOut) {
    CTraPool* pool = document->GetTraPool();
    dataItem = kNoItem;
    for (LevelItemId t = pool != nullptr ? pool->GetFirstChild(row->GetItem()) : kNoItem; t != kNoItem;
         t = pool->GetNextSibling(t)) {
      const std::uint8_t* r = pool->GetRecordAddress(t);
      if (r != nullptr && !CUsbTransactionView{r}.HasToken(UsbTransaction::kPingBit)) {
        dataItem = t;
        break;
      }
    }
  }
  // The bytes themselves go unused here; the read just confirms that the item has data.
  if (dataItem == kNoItem || document->ReadItemData(dataItem, data, sizeof data) <= 0) return;
  UsbDecodeKey key{};
  key[0] = static_cast<std::uint8_t>(context.channel);
  key[1] = static_cast<std::uint8_t>(context.address);
  // Request keys mask this byte to 0x7F, so 255 keeps endpoint keys distinct from them.
  key[2] = 255;
  // Bit 7 marks the IN direction, as in a USB endpoint address: endpoint 2 IN gives 0x82, OUT
  // gives 0x02.
  key[4] = static_cast<std::uint8_t>(context.endpoint | (token == UsbStoredPid::kIn ? 0x80 : 0));
  host->AppendEndpointDecodeMenu(menu, token, key);
}
