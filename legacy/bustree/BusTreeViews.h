// The two views of a bus tree document side by side: CBTView draws the
// physical tree (glyph columns, node boxes, ports, tips) and answers clicks
// and the node and port menus; CBTNodeView shows the decoded self-ID
// details of the selected node. CBTFrame is the child window that splits
// them (the tree on the left, 5/12 of the width). Zoom and colours come
// from the frame's display options. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "legacy/bustree/BusTree.h"
#include "legacy/view/ViewDisplayOptions.h"

class QPainter;
class QPrinter;
class QSplitter;

namespace legacy {

// The print confirmation ("Print Topology Tree").
constexpr std::uint32_t kPrintConfirmTemplate = 182;

// The zoom-indexed lengths of the tree drawing (zoom 0 to 10).
struct BusTreeZoom {
  int columnWidth, plusBoxHalf, plusArm, rowGap, lineWidth, nodeBoxHeight, portSize, labelFont, detailsFont,
      detailsValueColumn, detailsPitch;
};
const BusTreeZoom& BusTreeZoomAt(int zoom);
// The print scale of a page HORZRES pixels wide.
int BusTreePrintScale(int horzres);
// A menu entry of the node and port menus (grayed: the title).
struct BusTreeMenuEntry {
  std::string text;
  int id = 0;  // 0: a separator
  bool grayed = false;
};
// The PHY packet quadlet of a port command (2016-2020) or a ping (2021).
std::uint32_t PhyPacketQuadlet(int command, int phyId, int port);
// The PHY packet sender: the confirmation flags, 0 for none. No transport
// exists: it always answers 0.
std::uint32_t SendPhyPacket(std::uint32_t quadlet);

class CBTFrame;

class CBTView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kTopMargin = 10, kLeftMargin = 10;
  explicit CBTView(QWidget* parent = nullptr);
  void SetDocument(CBTDoc* doc);
  CBTDoc* Document() const { return doc_; }
  // The frame whose display options give zoom and colours (none: defaults).
  void SetOptions(const ViewDisplayOptions* options) { options_ = options; }

  // Paints the tree; printing: scale S and no selection arrow.
  void OnDraw(QPainter& painter, bool printing);
  void OnLButtonDown(const QPoint& documentPoint);
  // Commands 2000-2100, 32862, print, print preview and Save As; false
  // when not handled.
  bool OnCommand(int id);
  // Printing: the confirmation (dialog 182), then one page on the printer.
  bool OnPreparePrinting(bool preview);
  // The print command: the confirmation, then the default printer.
  void OnFilePrint();
  void OnPrint(QPainter& painter, QPrinter& printer);
  // Prints the tree to a PDF file (one page); throws FileException naming
  // path when it cannot be written (the old file stays).
  void PrintToPdf(const std::string& path);
  // The page on the printer; false when the printer could not be opened.
  bool PrintPage(QPrinter& printer);

  struct GlyphHit {
    QRect rect;
    CBTNode* node;
  };
  struct PortHit {
    QRect rect;
    CBTNode* node;
    int port;
  };
  struct Label {
    std::string text;
    bool bold;
    QRect rect;
  };
  struct Tip {
    QRect rect;
    std::string text;
    int number;
  };
  const std::vector<GlyphHit>& GlyphHits() const { return glyphs_; }
  const std::vector<PortHit>& PortHits() const { return ports_; }
  const std::vector<Label>& Labels() const { return labels_; }
  const std::vector<Tip>& Tips() const { return tips_; }
  // The boxes drawn in the last paint, with their node.
  const std::vector<GlyphHit>& Boxes() const { return boxes_; }
  int Scale() const { return scale_; }
  const std::string& PrintHeader() const { return header_; }
  // The menu the last click opened (empty when none).
  const std::vector<BusTreeMenuEntry>& LastMenu() const { return lastMenu_; }
  // Shows a menu and answers the command chosen (0: none). Tests replace it.
  using MenuRunner = std::function<int(const std::vector<BusTreeMenuEntry>&, const QPoint&)>;
  static MenuRunner SetMenuRunner(MenuRunner runner);
  // Opens a menu without waiting (the tool's screenshot).
  void PopupMenu(const std::vector<BusTreeMenuEntry>& menu, const QPoint& documentPoint);
  std::vector<BusTreeMenuEntry> PortMenu(const CBTNode* node, int port) const;
  std::vector<BusTreeMenuEntry> NodeMenu(const CBTNode* node) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int DrawNodeBox(QPainter& p, CBTNode* node, int x, int y, int spacing, bool printing);
  COLORREF SpeedColor(int speed) const;
  int Zoom() const;
  void RunMenu(const std::vector<BusTreeMenuEntry>& menu, const QPoint& documentPoint);

  CBTDoc* doc_ = nullptr;
  const ViewDisplayOptions* options_ = nullptr;
  std::vector<GlyphHit> glyphs_, boxes_;
  std::vector<PortHit> ports_;
  std::vector<Label> labels_;
  std::vector<Tip> tips_;
  std::vector<BusTreeMenuEntry> lastMenu_;
  CBTNode* menuNode_ = nullptr;
  int menuPort_ = -1;
  int scale_ = 1;
  std::string header_;
};

class CBTNodeView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit CBTNodeView(QWidget* parent = nullptr);
  void SetDocument(CBTDoc* doc) { doc_ = doc; }
  void SetOptions(const ViewDisplayOptions* options) { options_ = options; }
  // The detail lines of the selected node as drawn: label, value, colour.
  struct Line {
    std::string label, value;
    COLORREF color = 0;
    int y = 0;  // top of the line in the view
  };
  std::vector<Line> DetailLines() const;
  // Activating this view activates the tree view.
  std::function<void()> onActivate;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  CBTDoc* doc_ = nullptr;
  const ViewDisplayOptions* options_ = nullptr;
};

class CBTFrame : public QWidget {
  Q_OBJECT

 public:
  explicit CBTFrame(CBTDoc* doc, const ViewDisplayOptions& options, QWidget* parent = nullptr, int width = 1000);
  CBTView* TreeView() const { return tree_; }
  CBTNodeView* NodeView() const { return details_; }
  QSplitter* Splitter() const { return splitter_; }
  ViewDisplayOptions& Options() { return options_; }
  // Makes pane (0, column) the active view.
  void ActivatePane(int column);
  int ActivePane() const { return active_; }

 private:
  ViewDisplayOptions options_;
  QSplitter* splitter_;
  CBTView* tree_;
  CBTNodeView* details_;
  int active_ = 0;
};

}  // namespace legacy
