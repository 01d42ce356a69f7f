// Fakes for the USB cell and row tests: a USB document over records the
// test makes (from trace-builder lines, changed at will) or over a decoded
// synthesized trace, a USB view with a search match and request
// definitions, and helpers that build a packet row and read its cells.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/tracesynth/TraceSynth.h"
#include "trace/CTraPool.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "trace/tests/PacketRecordTestSource_p.h"
#include "traceview/CPacketLine.h"
#include "traceview/CTraLine.h"
#include "traceview/CUsbRowDocument.h"
#include "traceview/CUsbRowHost.h"
#include "traceview/tests/RowTestSupport_p.h"

// Answers come from public fields that a test sets before it builds its rows, or are fixed values.
// The pool and source pointers are not owned, and a null pool also means that transactions are not
// decoded.
class FakeUsbDocument : public CUsbRowDocument {
 public:
  // CTraceRowDocument
  CTraPool* GetTraPool() override { return pool; }
  bool HasMarker(LevelItemId) override { return false; }
  std::string GetMarkerText(LevelItemId) override { return {}; }
  int GetMarkerCount() override { return 0; }
  std::int32_t GetTriggerPacket() override { return -1; }
  std::uint32_t GetRecordedChannelMask() override { return channelMask; }
  bool IsRecordedWithDataTruncation() override { return false; }

  // CUsbRowDocument
  CTraceRecordSource* GetRecordSource() override { return source; }
  int GetRecordingBuild() override { return build; }
  std::int64_t GetRecordingStartDate() override { return startDate; }
  bool IsTwoChannelAnalyzer() override { return twoChannel; }
  int GetChannelConfigCount() override { return channelCount; }
  int GetChannelConfigWord() override { return 0; }
  int GetIdleDivisor() override { return idleDivisor; }
  std::uint8_t GetPacketClass(std::int32_t index) override {
    auto it = classes.find(index);
    return it == classes.end() ? 0xFF : it->second;
  }
  bool HasErrorIndex() override { return false; }
  std::uint32_t GetPacketErrorTypes(LevelItemId packet) override {
    auto it = errors.find(packet);
    return it == errors.end() ? 0 : it->second;
  }
  bool AreTransactionsDecoded() override { return pool != nullptr; }
  double GetOtgTimingParameter(int index) override { return index == 3 ? 125.0 : 0.0; }
  // The data of an item: the data bytes of the data packets under it.
  std::int32_t ReadItemData(LevelItemId item, std::uint8_t* buffer, std::int32_t maximum) override {
    if (pool == nullptr || source == nullptr) return 0;
    // The item's packets are the leaves from first to last, taken as consecutive ids. An item
    // without leaves yields no bytes.
    const LevelItemId first = GetFirstLeafOfItem(*pool, item);
    const LevelItemId last = pool->GetLastLeaf(item);
    if (first == kNoItem || last == kNoItem) return 0;
    std::int32_t n = 0;
    for (LevelItemId p = first; p <= last; ++p) {
      CUsbPacketEntity packet(source);
      packet.LoadRecord(p);
      const std::uint8_t* r = packet.GetRecordBytes();
      // Byte 10 holds the PID, so a record of ten bytes or fewer has none. With the PID's first
      // wire bit leftmost, the data PIDs have a low nibble of 0 to 3: DATA0 is 0xC3 and DATA1 is
      // 0xD2, while IN is 0x96 and ACK is 0x4B.
      if (r == nullptr || packet.GetRecordLength() <= 10 || (r[0] & 0x08) || (r[10] & 0x0F) > 3) continue;
      // The payload length counts the PID and the two CRC bytes, hence the 3. For "DATA1 11 22" it
      // is 5, so i runs over 0 and 1 and copies r[11] and r[12]. Bytes beyond maximum are dropped.
      for (int i = 0; i + 3 < static_cast<int>(packet.GetPayloadLength()) && n < maximum; ++i) buffer[n++] = r[11 + i];
    }
    return n;
  }
  int GetEndpointType(int, int, int, int, bool) override { return endpointType; }
  bool IsDeviceTableEmpty() override { return deviceTableEmpty; }
  bool HasTrafficFromAddress(int, int, int, bool) override { return trafficSeen; }
  bool IsGeneratorDocument() override { return generator; }
  int GetGeneratorFileSpeed() override { return fileSpeed; }
  int GetScriptLine(LevelItemId) override { return 12; }
  // The file and line are filled in either way; the generator switch decides the return value
  // alone.
  bool GetScriptLocation(LevelItemId, std::string& file, long& line) override {
    file = "/scripts/enumerate.utg";
    line = 12;
    return generator;
  }

  CTraPool* pool = nullptr;
  CTraceRecordSource* source = nullptr;
  std::uint32_t channelMask = 1;
  int build = 100;
  std::int64_t startDate = 0;
  bool twoChannel = false;
  int channelCount = 1;
  int idleDivisor = 0;
  std::map<std::int32_t, std::uint8_t> classes;
  std::map<LevelItemId, std::uint32_t> errors;
  int endpointType = -1;
  bool deviceTableEmpty = true;
  bool trafficSeen = true;
  bool generator = false;
  int fileSpeed = 1;
};

// The view owns its document and stands in for the host that rows call back. Decode menu requests
// and the match flag are recorded rather than acted on, so a test can check what a row asked for.
class FakeUsbView : public FakeTraceView, public CUsbRowHost {
 public:
  CTraceRowDocument* GetRowDocument() override { return &usb; }
  LevelItemId GetMatchItem() override { return matchItem; }
  int GetMatchStart() override { return matchStart; }
  int GetMatchLength() override { return matchLength; }
  void SetMatchFlag(LevelItemId item) override { matchFlagged = item; }
  void AppendRequestDecodeMenu(QMenu&, int requestType, const UsbDecodeKey& key) override {
    requestMenus.push_back({requestType, key});
  }
  void AppendEndpointDecodeMenu(QMenu&, int token, const UsbDecodeKey& key) override {
    endpointMenus.push_back({token, key});
  }
  // Bits 5 and 6 of the first setup byte are zero for a standard request, and request 6 is
  // GET_DESCRIPTOR: 80 06 matches once knowGetDescriptor is set. The result points into this view
  // and is valid as long as the view is.
  const CUsbRequestDefinition* FindRequestDefinition(const std::uint8_t* setup, int, int) override {
    return (setup[0] & 0x60) == 0 && setup[1] == 6 && knowGetDescriptor ? &getDescriptor : nullptr;
  }

  FakeUsbDocument usb;
  LevelItemId matchItem = kNoItem;
  int matchStart = -1;
  int matchLength = -1;
  LevelItemId matchFlagged = kNoItem;
  std::vector<std::pair<int, UsbDecodeKey>> requestMenus;
  std::vector<std::pair<int, UsbDecodeKey>> endpointMenus;
  bool knowGetDescriptor = false;
  CUsbRequestDefinition getDescriptor{"GET_DESCRIPTOR", "Standard",
                                      [](const std::uint8_t* s, std::string& v, std::string& d) {
                                        // Byte 3 is the high byte of wValue, the descriptor type:
                                        // in 80 06 00 01 it is 1, so the value reads "DEVICE".
                                        v = s[3] == 1 ? "DEVICE" : "?";
                                        d = "Descriptor type";
                                        return true;
                                      },
                                      nullptr};
};

// The record bytes of one trace-builder line (or several: the first).
inline std::vector<std::uint8_t> SynthRecord(const std::string& text, tracesynth::SynthOptions options = {}) {
  std::string error;
  auto trace = tracesynth::SynthesizeTrace(text, &error, options);
  if (!trace || trace->RecordCount() == 0) throw std::runtime_error(error);
  return trace->Records().front().bytes;
}

// A bus-condition record of an event code with its duration (ns).
inline std::vector<std::uint8_t> EventRecord(int code, double duration, int channel = 0) {
  // The layout is a header at byte 0, zeros in bytes 1 to 9 and the duration in bytes 10 to 17. It
  // is copied with memcpy because offset 10 is not aligned for a double.
  std::vector<std::uint8_t> r(18, 0);
  r[0] = UsbEventHeaderByte(code, channel);
  std::memcpy(r.data() + 10, &duration, sizeof duration);
  return r;
}

// Cell texts as "caption=value" (spacers left out).
inline std::vector<std::string> CellTexts(CTraceLine& row) {
  std::vector<std::string> out;
  row.ForEachCell([&](CCell& cell) {
    if (cell.GetCaptionKind() == CellKind::kSeparator) return;
    out.push_back(cell.CaptionText() + "=" + cell.ValueText());
  });
  return out;
}

// The first cell of a kind, null when none.
inline CCell* FindCell(CTraceLine& row, int kind) {
  CCell* found = nullptr;
  row.ForEachCell([&](CCell& cell) {
    if (found == nullptr && cell.GetCaptionKind() == kind) found = &cell;
  });
  return found;
}

// Records the test adds, served to packet rows of a fake USB view.
class UsbRowFixture {
 public:
  UsbRowFixture() {
    view.usb.source = &records;
    // The origin state is static and shared by all packet rows, so without the reset a test could
    // depend on the packets of an earlier one.
    CPacketLine::ResetOriginState();
  }

  LevelItemId Add(std::vector<std::uint8_t> record) { return records.Add(std::move(record)); }
  LevelItemId AddLine(const std::string& line, tracesynth::SynthOptions options = {}) {
    return Add(SynthRecord(line, options));
  }
  // A packet row of an added record, on the view; cells not built yet.
  std::unique_ptr<CPacketLine> Row(LevelItemId item) {
    // The record is loaded before the row is made because the constructor takes the channel from
    // it. The item must already be in records, and view options set later still count until the
    // cells are built.
    auto* packet = new CUsbPacketEntity(&records);
    packet->LoadRecord(item);
    auto row = std::make_unique<CPacketLine>(item, packet, true, 0, false, packet->GetChannel());
    row->SetView(&view);
    return row;
  }
  std::unique_ptr<CPacketLine> RowOf(const std::string& line) { return Row(AddLine(line)); }

  FieldNamesInstalled names;
  MemoryRecordSource records;
  FakeUsbView view;
};
