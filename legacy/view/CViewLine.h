// The rows ("lines") of the older trace view: a packet or bus-event row
// built from a stored record, with the cells of its packet kind in their
// order, its layout with wrapping and page breaks, its filtered-traffic and
// marker bars, its text output and the raw-bit and field diagrams of its
// packet. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "legacy/view/CViewCell.h"
#include "platform/ui/Dc.h"

namespace legacy {

class CScrutanelDoc;
class RowHost;
struct ViewDisplayOptions;

class CViewLine {
 public:
  virtual ~CViewLine() = default;
  CViewLine(const CViewLine&) = delete;
  CViewLine& operator=(const CViewLine&) = delete;

  virtual std::int64_t GetNumber() const = 0;
  virtual int WriteText(RowHost* host, std::string& output, int maxColumn, int column);
  virtual bool IsTokenCrcBad() const { return false; }
  virtual bool IsDataCrcBad() const { return false; }
  virtual std::uint8_t GetDisplayFlags() const { return 0; }
  virtual bool IsCrcBad() const { return false; }
  virtual bool IsLengthIllegal() const { return false; }
  virtual void SetSelection(int, int, bool) {}
  virtual void BuildCells() = 0;
  virtual int GetLevel() const { return kind_ - 1; }

  // Lays the row out at position (view coordinates) and, with paint,
  // draws it; the position moves past the row.
  void LayoutAndDraw(RowHost* host, platform::Dc& dc, platform::Point& position, bool paint);
  CViewCell* HitTest(platform::Point point) const;

  const ViewDisplayOptions* GetDisplayOptions() const;
  RowHost* Host() const { return host_; }
  void SetHost(RowHost* host) { host_ = host; }
  CScrutanelDoc* Document() const;
  int Kind() const { return kind_; }
  bool IsSecondary() const { return secondary_; }
  bool HasMarker() const { return hasMarker_; }
  int Height() const { return height_; }
  int PidNibble() const { return pidNibble_; }
  int Address() const { return address_; }
  int Endpoint() const { return endpoint_; }
  const std::vector<std::unique_ptr<CViewCell>>& Cells() const { return cells_; }
  // The levels of decoded items the row stands inside (set by the view
  // that shows it): packets 1 inside a transaction, 2 inside a transfer;
  // transactions 1 inside a transfer; 0 otherwise. Each level indents the
  // row by two line heights.
  void SetLevelIndent(int levels) { levelIndent_ = levels; }
  int LevelIndent() const { return levelIndent_; }
  void AddCell(CViewCell* cell) { cells_.emplace_back(cell); }
  // The packet number within its channel and its suffix (" S" or "").
  std::string ChannelNumberText(std::int64_t packet, const char* format) const;

 protected:
  CViewLine(int kind, bool hasMarker, bool secondary) : kind_(kind), hasMarker_(hasMarker), secondary_(secondary) {}
  virtual void DrawPrefix(platform::Dc& dc, platform::Point& position, bool paint) = 0;

  int kind_;
  RowHost* host_ = nullptr;
  std::vector<std::unique_ptr<CViewCell>> cells_;
  bool hasMarker_;
  bool secondary_;
  int height_ = 0;
  int lineMax_ = 0;
  int pidNibble_ = 0;
  int address_ = 0;
  int endpoint_ = 0;
  platform::Point start_;
  int halfHeight_ = 0;
  int wrapX_ = 0;
  int firstInnerHeight_ = 0;
  int levelIndent_ = 0;
  int indent_ = 0;
  platform::Rect area_;
};

// The kinds of packet records and their cells.
enum class PacketKind {
  kOutToken, kInSetupToken, kSofToken, kData, kHandshake, kPre, kInvalidPid, kOneByte, kOneByteCut,
  kResume, kSuspend, kSe1, kSe0, kOtherEvent
};

struct RawField {
  const char* name;
  int bits;
};

class CPacketViewLine : public CViewLine {
 public:
  // record: the stored record (8-byte head, packet bytes, extra bytes)
  // followed by the next record's head; recordSize counts head, payload
  // and extra bytes. Bytes the record lacks read as 0.
  CPacketViewLine(const std::uint8_t* record, int recordSize, std::int64_t packet, int extraBytes,
                  std::uint8_t displayFlags, std::uint8_t errorFlags, bool hasMarker, bool secondary,
                  bool lastPacket, const std::uint8_t* nextHead);

  std::int64_t GetNumber() const override { return packet_; }
  int WriteText(RowHost* host, std::string& output, int maxColumn, int column) override;
  bool IsTokenCrcBad() const override;
  bool IsDataCrcBad() const override;
  std::uint8_t GetDisplayFlags() const override { return displayFlags_; }
  bool IsCrcBad() const override;
  bool IsLengthIllegal() const override;
  void SetSelection(int first, int last, bool expanded) override;
  void BuildCells() override;

  bool IsDataExpandToggled() const { return (displayFlags_ & 0x80) != 0; }
  void ToggleDataExpansion() { displayFlags_ ^= 0x80; }
  const std::uint8_t* Record() const { return record_.data(); }
  const std::uint8_t* PacketBytes() const { return record_.data() + 8; }
  int PacketLength() const { return packetLength_; }
  std::uint8_t ErrorFlags() const { return errorFlags_; }
  bool IsLastTruncated() const { return lastTruncated_; }
  bool IsEvent() const { return isEvent_; }
  bool IsLowSpeed() const { return (record_[0] & 0x04) != 0; }
  PacketKind Kind() const { return kind_; }
  int EventKind() const { return eventKind_; }
  double EventSamples() const;
  // Cells of a bus event of kind 8 that ends a resume (set by the builder):
  // 1 the previous row is a resume event, 0 not.
  void SetPreviousIsResume(bool value) { previousIsResume_ = value; }
  // The stored user-data samples (recording mode 3), null when none.
  void SetUserData(const std::uint8_t* samples, int count);
  const std::vector<RawField>& GetRawFields() const;

  // Raw bits: the shared cells, sized from the packet.
  struct RawBits {
    std::vector<std::uint8_t> cells;
    int count = 0;
    int cursor = 0;
    int stuffed = 0;
    int errors = 0;
  };
  // Expands the packet into bus bits with stuffed cells (0/1 data, 2
  // stuffed, 7 stuffed in error); stuffInfo is the stuff-information
  // block of the packet (null when none).
  static int ExpandPacketBits(const std::uint8_t* bytes, int length, bool stuffErrors,
                              const std::uint8_t* stuffInfo, RawBits& bits);
  void PrepareRawBits(RawBits& bits, const std::uint8_t* stuffInfo = nullptr) const;
  static void FindNextStuffBit(RawBits& bits, int mode);
  static int FieldCellCount(const std::uint8_t* cells, int available, int bits);
  // The D+ and D- lines under the bits: two rows (top and bottom of each
  // trace) and the speed (full speed idles with D+ high, low speed with D-
  // high); startsIdle: the line is in its idle state (J) before the
  // packet's first cell.
  struct RawTraces {
    int plusTop = 0, plusBottom = 0, minusTop = 0, minusBottom = 0;
    bool fullSpeed = true;
    bool startsIdle = true;
  };
  // Draws the bits with their field bands. A packet too long for the
  // window shows the cells from byte `startByte` on (eight cells a byte),
  // at most `lastStart`, or with the cursor mode on from the byte four
  // cells before the cursor; the bands are those of the whole packet, each
  // over its own cells. Returns the first byte shown (0 when all show).
  int DrawRawBits(platform::Dc& dc, const platform::Rect& client, const RawBits& bits, bool cursorMode,
                  const RawTraces* traces = nullptr, int startByte = 0, int lastStart = 0) const;
  void DrawFieldDiagram(platform::Dc& dc, const platform::Rect& client, bool asBits) const;

 protected:
  void DrawPrefix(platform::Dc& dc, platform::Point& position, bool paint) override;

 private:
  void BuildKindCells();
  bool FieldShown(bool hidden, CViewCell* cell);
  std::vector<std::uint8_t> record_;  // head, packet bytes, extra, zero padding
  std::uint8_t next_[8] = {};
  std::int64_t packet_;
  int recordSize_;
  int packetLength_;
  int extraBytes_;
  std::uint8_t displayFlags_;
  std::uint8_t errorFlags_;
  bool filteredBefore_ = false;
  bool isEvent_ = false;
  bool lastTruncated_ = false;
  bool lastPacket_ = false;
  bool previousIsResume_ = false;
  int eventKind_ = 0;
  PacketKind kind_ = PacketKind::kInvalidPid;
  std::vector<std::uint8_t> userData_;
  std::vector<int> selection_ = {-1, -1};
};

// Builds the row of a packet of the document for a host (its options and
// the view's flag byte); null when the packet does not exist.
std::unique_ptr<CPacketViewLine> MakePacketLine(const CScrutanelDoc& doc, std::int64_t packet,
                                                std::uint8_t viewFlags);
// The same from the record's bytes at hand (head, packet bytes, extra
// bytes and the next record's head; `available` bytes in all).
std::unique_ptr<CPacketViewLine> MakePacketLineFromRecord(const CScrutanelDoc& doc, std::int64_t packet,
                                                          std::uint8_t viewFlags, const std::uint8_t* data,
                                                          int available);

}  // namespace legacy
