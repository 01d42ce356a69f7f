// A row of the trace view: the ordered cells of one displayed item (a
// packet, transaction, split transaction, transfer or script level). The
// row owns its cells, builds them on first use, lays them out left to right
// with wrapping onto indented continuation lines, draws them with tree
// lines and in the faded style, writes them as 80-column text and finds the
// cell under a point. CPacketLineBase and CTraLineBase split packet rows
// from rows of the higher levels; the document's row factory makes rows of
// their USB subclasses. Rows exist only while on screen. User-interface
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dc.h"
#include "trace/LevelItemId.h"
#include "traceview/CCell.h"

class CDisplayOptions;
class CInfoTipWnd;
class CPacketKind;
class CPacketLineBase;
class CTraceEntity;
class CTraceRowDocument;
class CTraceRowHost;

class CTraceLine {
 public:  // user-interface thread
  // The standard view flags of the level model that rows read.
  static constexpr std::uint8_t kDataBlockFlag = 0x08;
  static constexpr std::uint8_t kExpandedFlag = 0x20;
  // Width of the text form of a row.
  static constexpr int kTextLineWidth = 80;

  // A row without cells and without a view.
  CTraceLine(LevelItemId item, std::uint32_t creatorWord, bool hasMarker, int channel);
  virtual ~CTraceLine();
  CTraceLine(const CTraceLine&) = delete;
  CTraceLine& operator=(const CTraceLine&) = delete;

  // ---- virtual operations ----

  virtual void OnViewEvent(int value) {}
  // The view's document, null without a view.
  virtual CTraceRowDocument* GetDocument();
  virtual CPacketKind* GetPacketKindHandler() { return nullptr; }
  virtual CPacketLineBase* AsPacketLine() { return nullptr; }
  // Whether the item's flag byte lacks bit 3 (the data-block flag); true
  // without a level model.
  virtual bool IsRecordFlag3Clear();
  virtual bool IsFilteredRecord() { return false; }
  virtual const std::uint8_t* GetDataPointer() = 0;
  virtual int GetDataLength() = 0;
  virtual void GetDataTitle(std::string& out) = 0;
  // Appends the row's text form (every cell, lines of 80 columns; the
  // caller adds the line end); returns the last column.
  virtual int WriteText(std::string& output);
  // Frame style of the cells: the bit of value 2 frames the parts with
  // dotted lines.
  virtual int GetFrameStyle() { return 0; }
  virtual int GetChannelColorGroup(int channel);
  virtual int GetChannelDataColorGroup(int channel);
  virtual bool OnCellCommand(std::uint32_t id) { return false; }
  virtual void BeforeBuild() {}
  // Adds the row's own cells.
  virtual void BuildCells() = 0;
  // Refreshes the texts of built cells.
  virtual void RefreshCells();
  virtual void DrawPrefix(platform::Dc& dc, platform::Point& position);
  // Draws the cells from the position, wrapping as the display options say;
  // returns the height of the last line.
  virtual int DrawCells(platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool paint, bool stopAtBottom,
                        bool faded);
  virtual void DrawTreeLines(platform::Dc& dc, const platform::Point& position);
  // With the more-information flag: the note that the row shows less than
  // its item holds.
  virtual void AddTruncationNote();
  // Depth added to the tree depth.
  virtual int GetExtraIndent() { return 0; }

  // ---- cells ----

  // Takes the cell; a null cell is ignored and a spacer after a spacer is
  // deleted. The cell's text is prepared first.
  void AddCell(CCell* cell);
  // Deletes the cell when its caption kind is hidden, else AddCell.
  void AddCellIfShown(CCell* cell);
  bool IsCellKindHidden(int kind);
  // Builds the cells on first use, refreshes them later.
  void EnsureCells();
  void ForEachCell(const std::function<void(CCell&)>& visitor);
  // The first cell whose hit test accepts the point (row coordinates).
  CCell* HitTestCell(platform::Point point);
  int GetCellCount() const { return static_cast<int>(cells_.size()); }
  CCell* GetCell(int i) const { return cells_[static_cast<std::size_t>(i)].get(); }

  // ---- the view ----

  CTraceRowHost* GetView() const { return view_; }
  void SetView(CTraceRowHost* view);
  CDisplayOptions* GetDisplayOptions() const;
  bool HasLevelModel() const;
  // Whether the item's flag byte lacks bit 5 (expanded); true without a
  // level model.
  bool IsRecordFlag5Clear();

  // Draws the row at the position, which it advances by the row's height.
  void Draw(CTraceRowHost* view, platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool paint,
            bool stopAtBottom, bool faded);

  // ---- the item ----

  LevelItemId GetItem() const { return item_; }
  int GetLevel() const { return ItemLevel(item_); }
  std::uint32_t GetCreatorWord() const { return creatorWord_; }
  bool HasMarker() const { return hasMarker_; }
  int GetChannel() const { return channel_; }
  int GetHeightDrawn() const { return heightDrawn_; }
  void SetMoreInformation(bool on) { moreInformation_ = on; }
  bool HasMoreInformation() const { return moreInformation_; }
  // Depth of the item in the view's tree; -1 until known.
  int GetTreeDepth() const { return treeDepth_; }
  void SetTreeDepth(int depth) { treeDepth_ = depth; }
  const platform::Point& GetStartPosition() const { return start_; }
  int GetLineHeight() const { return lineHeight_; }
  int GetIndentX() const { return indentX_; }

 protected:
  // Whether the cells from index `from` on no longer fit on the line that
  // runs from x to the right edge (narrowed by a pinned tip over the line).
  bool NeedsWrap(int from, platform::Dc& dc, int x, int y, int height, int rightEdge);
  // The flag byte of the item when there is a level model.
  bool GetItemFlags(std::uint8_t& flags) const;

 protected:  // state
  std::vector<std::unique_ptr<CCell>> cells_;
  CTraceRowHost* view_ = nullptr;
  LevelItemId item_;
  std::uint32_t creatorWord_;
  bool hasMarker_;
  int channel_;
  int heightDrawn_ = 0;
  bool moreInformation_ = false;
  platform::Point start_;
  platform::Point current_;
  int halfRowHeight_ = 0;
  int lineHeight_ = 0;  // twice the first cell's line height
  int indentX_ = 0;
  int treeDepth_ = -1;
};

// Rows of packets: the packet object they read fields from and the
// packet-kind handler bound to it.
class CPacketLineBase : public CTraceLine {
 public:
  // The row takes the packet object when it owns it.
  CPacketLineBase(LevelItemId item, CTraceEntity* packet, bool ownsPacket, std::uint32_t creatorWord, bool hasMarker,
                  int channel);
  ~CPacketLineBase() override;

  // The view's document, else the packet object's.
  CTraceRowDocument* GetDocument() override;
  // The handler of the packet's kind bound to the packet object.
  CPacketKind* GetPacketKindHandler() override;
  CPacketLineBase* AsPacketLine() override { return this; }
  bool IsFilteredRecord() override { return false; }
  const std::uint8_t* GetDataPointer() override { return nullptr; }
  int GetDataLength() override { return 0; }
  // Lets the handler refresh the row, then refreshes every cell.
  void RefreshCells() override;
  // The handler's refresh of a row (the USB rows supply it).
  virtual void RefreshFromHandler(CPacketKind* handler) {}
  // Speed of the packet (0 high, 1 full, 2 low) and whether it is a classic
  // (full or low) speed packet.
  virtual int GetSpeed() { return 0; }
  virtual int IsClassicSpeed() { return 0; }

  CTraceEntity* GetPacketObject() const { return packet_; }

 protected:  // state
  CTraceEntity* packet_;
  bool ownsPacket_;
  CPacketKind* handler_ = nullptr;
};

// Rows of transactions, split transactions, transfers and script levels.
class CTraLineBase : public CTraceLine {
 public:
  CTraLineBase(LevelItemId item, std::uint32_t creatorWord, bool hasMarker, int channel)
      : CTraceLine(item, creatorWord, hasMarker, channel) {}
};
