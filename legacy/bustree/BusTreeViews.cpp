/*
 * Draws the 1394 bus tree of a CBTDoc as an outline of node boxes beside a text pane on the
 * selected node, and turns clicks into commands. OnDraw is the shared path for screen, print and
 * click handling: it walks the tree and rebuilds the hit lists that clicks and tool tips search.
 * Clicks toggle, select or open a menu whose choice goes to OnCommand, which changes nodes and
 * asks the document to repaint its views. CBTFrame puts both panes in a splitter and gives them
 * the same document and display options. Printing runs OnDraw with a larger scale_, which OnPrint
 * must set first.
 */
#include "legacy/bustree/BusTreeViews.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSplitter>
#include <QToolTip>

#include "documents/CommandIds.h"
#include "legacy/LegacyIds.h"
#include "legacy/bustree/ConfigRom.h"
#include "legacy/bustree/ConfigRomDialogs.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Printing.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/QtSupport.h"
#include "packetkinds/ColorUtils.h"

namespace legacy {

namespace {

constexpr BusTreeZoom kZoom[11] = {
    {12, 3, 1, 1, 1, 17, 10, 10, 8, 80, 9},       {13, 3, 1, 2, 2, 20, 11, 11, 9, 85, 10},
    {14, 4, 2, 3, 2, 23, 12, 12, 10, 95, 12},     {16, 4, 2, 4, 2, 26, 13, 14, 11, 110, 15},
    {18, 5, 3, 5, 2, 29, 14, 16, 13, 125, 17},    {20, 5, 3, 6, 2, 33, 15, 18, 15, 140, 20},
    {23, 6, 3, 7, 3, 37, 17, 20, 17, 155, 23},    {25, 6, 3, 8, 3, 41, 19, 22, 19, 175, 25},
    {28, 6, 3, 9, 4, 46, 21, 24, 21, 195, 28},    {31, 7, 4, 10, 4, 52, 23, 26, 23, 210, 30},
    {35, 8, 4, 11, 5, 60, 25, 28, 25, 230, 35}};

// Colours are COLORREFs with red in the low byte, so 0x0000FF is red and 0xFF0000 is blue, whereas
// the three-number QColor constructor takes red first. The table is indexed with the power class
// masked to three bits.
constexpr COLORREF kPowerColors[8] = {0x004080, 0x804080, 0x408080, 0x808040, 0x008040, 0x006030, 0x004020, 0x002010};
constexpr COLORREF kBackground = 0x808080;

// One runner is shared by all CBTView objects. It is returned by reference so that SetMenuRunner
// can replace it in place.
CBTView::MenuRunner& MenuRunnerSlot() {
  static CBTView::MenuRunner runner;
  return runner;
}

// Text beyond 255 characters is cut off. The values must match the format's conversions, since
// they are passed straight to snprintf.
std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

QColor Q(COLORREF c) { return platform::ToQColor(c); }

// The right and bottom edges are exclusive: x1 = 10 and x2 = 13 fill pixels 10, 11 and 12. The
// subtraction is needed because a QRect built from two points includes both corners.
void Bar(QPainter& p, const QColor& c, int x1, int y1, int x2, int y2) {
  p.fillRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), c);
}

}  // namespace

// A zoom outside 0 to 10 takes the nearest end of the table, so callers need not check the value.
const BusTreeZoom& BusTreeZoomAt(int zoom) { return kZoom[std::clamp(zoom, 0, 10)]; }

// Gives the whole number of times a 600 pixel wide layout fits beside the 100 pixel margin: 4900
// pixels give 8. A page narrower than 700 pixels gives 0, which OnPrint raises to 1.
int BusTreePrintScale(int horzres) { return (horzres - 100) / 600; }

// Puts the physical ID at bit 24, the port at bit 11 and the command code in the low bits, masking
// ID and port so that they cannot spill into other fields. Suspending port 2 of node 3 gives
// 0x03000000 | 0x200000 | 0x1000 | 2 = 0x03201002. Any command not listed falls to the ping form,
// which carries the ID alone.
std::uint32_t PhyPacketQuadlet(int command, int phyId, int port) {
  const std::uint32_t base = static_cast<std::uint32_t>(phyId & 0x3F) << 24 | 0x200000 |
                             static_cast<std::uint32_t>(port & 0xF) << 11;
  switch (command) {
    case kCmdReadPortStatus: return base;
    case kCmdSuspendPort: return base | 2;
    case kCmdResumePort: return base | 6;
    case kCmdDisablePort: return base | 1;
    case kCmdEnablePort: return base | 5;
    default: return static_cast<std::uint32_t>(phyId & 0x3F) << 24;  // ping
  }
}

std::uint32_t SendPhyPacket(std::uint32_t) { return 0; }

// ------------------------------------------------------------------ CBTView

CBTView::CBTView(QWidget* parent) : QAbstractScrollArea(parent) {
  setWindowTitle("Tree View");
  horizontalScrollBar()->setRange(0, 1000);
  verticalScrollBar()->setRange(0, 1000);
  horizontalScrollBar()->setSingleStep(10);
  verticalScrollBar()->setSingleStep(10);
  viewport()->setMouseTracking(true);
}

// The viewport is the receiver, so the connection ends with either object. qOverload<>() picks the
// update() without arguments among its overloads.
void CBTView::SetDocument(CBTDoc* doc) {
  doc_ = doc;
  if (doc_ != nullptr) connect(doc_, &CBTDoc::redrawRequested, viewport(), qOverload<>(&QWidget::update));
}

// Returns the runner that was set before, so a caller can put it back afterwards. Setting an empty
// runner brings back the real popup menu in RunMenu.
CBTView::MenuRunner CBTView::SetMenuRunner(MenuRunner runner) {
  MenuRunner previous = std::move(MenuRunnerSlot());
  MenuRunnerSlot() = std::move(runner);
  return previous;
}

// Without options the middle of the zoom table is used; CBTNodeView falls back to the same 5,
// which keeps both panes at one size.
int CBTView::Zoom() const { return options_ != nullptr ? options_->zoom : 5; }

// The speed colours sit in entries 24 to 28 of the options' field colours, so speed 2 reads entry
// 26. Without options a default set, built once, supplies them.
COLORREF CBTView::SpeedColor(int speed) const {
  // Speed codes 5 to 7 have no entry in the colour table: they share the
  // last speed colour.
  const int entry = 24 + std::clamp(speed, 0, 4);
  if (options_ != nullptr) return options_->fieldColors[static_cast<std::size_t>(entry)];
  static const ViewDisplayOptions defaults;
  return defaults.fieldColors[static_cast<std::size_t>(entry)];
}

void CBTView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), Q(kBackground));
  // Shifting the painter by the scroll position lets OnDraw work in document coordinates. The hit
  // lists are therefore in document coordinates too, and mouse positions must have the scroll
  // values added before they are compared.
  p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  OnDraw(p, false);
}

void CBTView::scrollContentsBy(int, int) { viewport()->update(); }

// Lays the rows out from top to bottom, one for each visited node, and records the clickable areas
// as it draws. The lists are emptied before the document is checked, so a view without a tree has
// no stale areas. Printing also refills them, with scaled rectangles.
void CBTView::OnDraw(QPainter& p, bool printing) {
  const int S = printing ? scale_ : 1;
  const BusTreeZoom& z = BusTreeZoomAt(Zoom());
  tips_.clear();
  glyphs_.clear();
  ports_.clear();
  labels_.clear();
  boxes_.clear();
  if (doc_ == nullptr || doc_->Root() == nullptr) return;
  int y = kTopMargin;
  CTreeNodeIterator walk(doc_->Root());
  for (CTreeNode* t = walk.Current(); t != nullptr; t = walk.Next() ? walk.Current() : nullptr) {
    auto* node = static_cast<CBTNode*>(t);
    std::string prefix;
    int n = 0;
    // A node whose BuildPrefix returns false gets no row and takes no height.
    if (!node->BuildPrefix(prefix, n)) continue;
    int x = kLeftMargin;
    const int cellW = S * z.columnWidth;
    const int cellH = S * z.rowGap + S * z.nodeBoxHeight;
    const int E = std::max(1, S * z.lineWidth);
    // The prefix is stored with the glyph nearest the box first, so it is read backwards to draw
    // from left to right. With n = 3, index 2 stands at the left margin and index 0 right beside
    // the box.
    for (int k = n - 1; k >= 0; --k) {
      const char c = prefix[static_cast<std::size_t>(k)];
      const int top = y, bottom = y + cellH;
      const int o = x + cellW / 2;
      // This is the middle of the node box, below the row gap: with top 20, gap 10 and box height
      // 30, bottom is 60 and v is (20 + 10 + 60) / 2 = 45.
      const int v = (top + S * z.rowGap + bottom) / 2;
      auto* column = static_cast<CBTNode*>(node->NodeAtColumn(k));
      COLORREF line = 0xFFFFFF;
      if (column != nullptr && column->info) {
        int speed = column->info->speed;
        // A link runs no faster than its slower end, so the line takes the lower of the two
        // speeds: a node of speed 2 under a parent of speed 1 is drawn in the colour of speed 1.
        if (column->Parent() != nullptr && column->Parent()->info) speed = std::min(speed, column->Parent()->info->speed);
        line = SpeedColor(speed);
      }
      if (c == kPrefixBar) {
        Bar(p, Q(line), o - E / 2, top, o - E / 2 + E, bottom);
      } else if (c == '+') {
        const int B = S * z.plusBoxHalf, A = S * z.plusArm;
        // The root has nothing above it to connect to. For other nodes the line stops at the top
        // edge of the plus box.
        if (node->parent != nullptr) Bar(p, Q(line), o - E / 2, top, o - E / 2 + E, v - B);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRect(QPoint(o - B, v - B), QPoint(o + B, v + B)), 2.5, 2.5);
        p.drawLine(o - A, v, o + A, v);
        p.drawLine(o, v - A, o, v + A);
      } else if (c == '-') {
        if (node->parent != nullptr) {
          // The vertical bar ends flush with the lower edge of the horizontal one, so the corner
          // has no notch: with E = 3 both end at v + 2, exclusive.
          Bar(p, Q(line), o - E / 2, top, o - E / 2 + E, v + (E + 1) / 2);
          Bar(p, Q(line), o - E / 2, v - E / 2, x + cellW, v - E / 2 + E);
        }
      }
      // Each column that stands for a node is clickable over its full cell, bars included, and a
      // click toggles that column's node rather than the node of this row.
      if (column != nullptr) glyphs_.push_back({QRect(x, top, cellW, cellH), column});
      x += cellW;
    }
    int rowHeight = n >= 1 ? cellH : 0;
    // A plus beside the box position marks a collapsed row, which shows only the glyph and keeps
    // the plain cell height. The test for n == 0 lets a node without any glyph column still get
    // its box.
    if (n == 0 || prefix[0] != '+') rowHeight = S * z.rowGap + DrawNodeBox(p, node, x, y + S * z.rowGap, cellW, printing);
    y += rowHeight;
  }
}

// Draws one node with its top left corner at x, y and returns the box height, which OnDraw adds to
// the row gap. The node's info must be set, as it is read without a check. The parameter a is the
// glyph column width and also the spacing of the port marks.
int CBTView::DrawNodeBox(QPainter& p, CBTNode* node, int x, int y, int a, bool printing) {
  const int S = printing ? scale_ : 1;
  const BusTreeZoom& z = BusTreeZoomAt(Zoom());
  const BTNodeInfo& info = *node->info;
  const int H = S * z.nodeBoxHeight, H3 = H / 3, P = S * z.portSize, D = 2 * P / 3;
  const bool unexpected = info.totalQuadlets != info.validQuadlets;
  // The factor widens the box for what it must show: half a box height for each status bar and a
  // whole one for the own node's bold label. With a box height of 40, one status bar gives 40 *
  // 2.5 = 100, but four ports at a column width of 30 need 120, and the larger value wins.
  double k = 2;
  if (info.initiatedReset) k += 0.5;
  if (info.timesReported > 1) k += 0.5;
  if (unexpected) k += 0.5;
  if (info.ownNode) k += 1;
  int W = S * std::max(z.columnWidth * info.portsPresent, static_cast<int>(z.nodeBoxHeight * k));
  QFont label("Arial");
  label.setPixelSize(std::max(1, S * z.labelFont));
  label.setBold(info.ownNode != 0);
  const std::string text = info.ownNode ? std::string("ZEDA") : Format("0x%X", info.nodeVendorId);
  const int labelWidth = QFontMetrics(label).horizontalAdvance(QString::fromStdString(text));
  // The label can still be wider than that, so the box grows to hold the number square, the text
  // and two port sizes of slack.
  W = std::max(W, 2 * P + labelWidth + H);
  const COLORREF speed = SpeedColor(info.speed);
  const COLORREF power = kPowerColors[info.powerClass & 7];
  p.fillRect(QRect(QPoint(x + H, y), QPoint(x + W - 1, y + H - H3 - 1)), Q(speed));
  // The power colour forms an L of the bottom strip and the left strip, each a third of the box
  // height. The speed colour fills the area above and to the right, behind the label.
  p.fillRect(QRect(QPoint(x, y + H - H3), QPoint(x + W - 1, y + H - 1)), Q(power));
  p.fillRect(QRect(QPoint(x, y), QPoint(x + H3 - 1, y + H - 1)), Q(power));
  const QRect square(QPoint(x + H3, y), QPoint(x + H - 1, y + H - H3 - 1));
  p.fillRect(square, QColor(255, 255, 170));
  QFont number("Arial");
  number.setPixelSize(std::max(1, S * z.labelFont));
  p.setFont(number);
  p.setPen(Qt::black);
  p.drawText(square.adjusted(0, 2 * S, 0, 0), Qt::AlignCenter, QString::number(info.phyId));
  p.drawLine(x + H3, y, x + H3, y + H - H3);
  p.drawLine(x + H, y, x + H, y + H - H3);
  p.drawLine(x + H3, y + H - H3, x + W, y + H - H3);
  // Ports.
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
  p.setBrush(Qt::white);
  // The first mark is centred where OnDraw centres a glyph column starting at x, and later marks
  // follow one column width apart.
  int t = x + a / 2;
  std::vector<std::pair<QPoint, int>> marks;
  for (int port = 0; port < info.portsPresent; ++port) {
    const int state = node->currentPorts[static_cast<std::size_t>(port)];
    std::string tip;
    QRect tipRect;
    QPoint point;
    // A port that is not present is a small circle; it gets a tool tip but no entry in ports_, so
    // a click there falls through to the node box.
    if (state == kPortNotPresent) {
      const int r = std::max(1, D / 5);
      point = QPoint(t, y + H - D / 4 - 2);
      p.drawEllipse(point, r, r);
      tip = Format("port # %d, unpresent", port);
    } else if (state == kPortNotConnected || state == kPortChild || state == kPortSuspended || state == kPortDisabled) {
      point = QPoint(t, y + H - 2);
      // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock, so 0
      // with a span of 180 * 16 is the upper half, standing on the bottom edge of the box.
      p.drawPie(QRect(t - D / 2, y + H - 2 - D / 2, D, D), 0, 180 * 16);
      tip = Format(state == kPortNotConnected ? "port # %d, unconnected"
                   : state == kPortChild      ? "port # %d, child"
                   : state == kPortSuspended  ? "port # %d, suspended"
                                              : "port # %d, disabled",
                   port);
    } else if (state == kPortParent) {
      // The parent port sits on the left edge, where the line from the parent arrives, and its pie
      // is the right half. It uses no place in the bottom row: ports parent, child, child put the
      // two children at the first and second positions.
      point = QPoint(x + 2, y + H / 2);
      p.drawPie(QRect(x + 2 - D / 2, y + H / 2 - D / 2, D, D), -90 * 16, 180 * 16);
      tip = Format("port # %d, parent", port);
      tipRect = QRect(QPoint(x - D / 3, y + H / 2 - a / 3), QPoint(x + a / 3, y + H / 2 + a / 3));
    } else {
      // Any other state draws nothing, gets no tip and leaves no gap in the row.
      continue;
    }
    if (state != kPortParent) tipRect = QRect(QPoint(t - a / 3, y + H - a / 3 - 2), QPoint(t + a / 3, y + H + D / 3 - 2));
    tips_.push_back({tipRect, tip, static_cast<int>(tips_.size()) + 1});
    if (state != kPortNotPresent) ports_.push_back({tipRect, node, port});
    // Suspended and disabled marks are kept until the box outline is drawn, otherwise the outline
    // would run over them.
    if (state == kPortSuspended || state == kPortDisabled) marks.emplace_back(point, state);
    if (state != kPortParent) t += a;
  }
  // Status bars inside the right edge.
  const int barWidth = std::max(1, 2 * P / 5);
  int barRight = x + W - 2;
  // Each bar moves barRight inwards, so the bars stack from right to left without gaps and the
  // label is centred in what remains. With x = 0, W = 100 and a bar width of 4, the first bar
  // covers 94 to 97 and the next 90 to 93.
  auto bar = [&](const QColor& c) {
    p.fillRect(QRect(barRight - barWidth, y, barWidth, H), c);
    barRight -= barWidth;
  };
  if (info.initiatedReset) bar(Q(0x0000FF));
  if (info.timesReported > 1) bar(QColor(0, 196, 255));
  if (unexpected) bar(Q(0xFF00FF));
  const QRect labelRect(QPoint(x + H, y + 2 * S), QPoint(barRight - 1, y + H - H3 - 1));
  p.setFont(label);
  p.setPen(Q(ContrastTextColor(speed)));
  p.drawText(labelRect, Qt::AlignCenter, QString::fromStdString(text));
  labels_.push_back({text, info.ownNode != 0, labelRect});
  p.setPen(QPen(Qt::black, 2));
  // The brush is still white from the port marks; without this the outline's rectangle would fill
  // over the whole box.
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(QPoint(x, y), QPoint(x + W, y + H)));
  for (const auto& [point, state] : marks) {
    if (state == kPortSuspended) {
      p.setPen(QPen(QColor(255, 196, 196), std::max(1, D / 4)));
      const int r = 3 * D / 4;
      p.drawEllipse(point, r, r);
    } else {
      p.setPen(QPen(Qt::black, std::max(2, D / 6)));
      const int arm = 2 * D / 3;
      p.drawLine(point.x() - arm, point.y() - arm, point.x() + arm, point.y() + arm);
      p.drawLine(point.x() - arm, point.y() + arm, point.x() + arm, point.y() - arm);
    }
  }
  // The selection arrow points at the box from the right. It belongs to the screen alone and is
  // left out on paper.
  if (!printing && node->selected) {
    const int R = x + W, F = H / 2, G = H / 15;
    const QPoint arrow[] = {{R + 6, y + F},         {R + 4 + F, y + 2},         {R + 4 + F, y + F - G},
                            {R + 6 + H, y + F - G}, {R + 6 + H, y + F + G},     {R + 4 + F, y + F + G},
                            {R + 4 + F, y + 2 * F - 2}};
    p.setPen(QPen(Qt::black, 3));
    p.setBrush(Qt::white);
    p.drawPolygon(arrow, 7);
  }
  boxes_.push_back({QRect(QPoint(x, y), QPoint(x + W, y + H)), node});
  return H;
}

// Offers only the commands that fit the port's current state. A suspended port gets read, resume
// and disable; a disabled one gets read, suspend and enable; an absent one gets read alone. An
// entry with ID 0 is a separator, and the title is grayed so that it cannot be chosen.
std::vector<BusTreeMenuEntry> CBTView::PortMenu(const CBTNode* node, int port) const {
  std::vector<BusTreeMenuEntry> menu{{Format("Node %d, port %d", node->info->phyId, port), kCmdMenuTitle, true},
                                     {"", 0, false},
                                     {"Read &Port Status", kCmdReadPortStatus, false}};
  const int s = node->currentPorts[static_cast<std::size_t>(port & 15)];
  const bool linked = s == 1 || s == 2 || s == 3;
  if (linked || s == kPortDisabled) menu.push_back({"&Suspend Port", kCmdSuspendPort, false});
  if (s == kPortSuspended) menu.push_back({"&Resume Port", kCmdResumePort, false});
  if (linked || s == kPortSuspended) menu.push_back({"&Disable Port", kCmdDisablePort, false});
  if (s == kPortDisabled) menu.push_back({"&Enable Port", kCmdEnablePort, false});
  return menu;
}

std::vector<BusTreeMenuEntry> CBTView::NodeMenu(const CBTNode* node) const {
  std::vector<BusTreeMenuEntry> menu{{Format("Node %d", node->info->phyId), kCmdMenuTitle, true}, {"", 0, false}};
  if (node->info->ownNode) {
    menu.push_back({"&ZEDA Configuration ROM", kCmdOwnConfigRom, false});
  } else {
    menu.push_back({"&Ping This Node", kCmdPingNode, false});
    menu.push_back({"&Read Configuration ROM", kCmdReadConfigRom, false});
  }
  return menu;
}

// Returns at once, while the menu stays open and deletes itself on closing. The ID is captured by
// value because the entries may be gone when an action is triggered.
void CBTView::PopupMenu(const std::vector<BusTreeMenuEntry>& entries, const QPoint& documentPoint) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& e : entries) {
    if (e.id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(e.text));
    action->setEnabled(!e.grayed);
    const int id = e.id;
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
  }
  const QPoint shown(documentPoint.x() - horizontalScrollBar()->value(), documentPoint.y() - verticalScrollBar()->value());
  menu->popup(viewport()->mapToGlobal(shown));
}

// Blocks until the user chooses, then runs the command before returning. menuNode_ and menuPort_
// must therefore be set before the call. A dismissed menu leaves chosen at 0, and no command runs.
void CBTView::RunMenu(const std::vector<BusTreeMenuEntry>& menu, const QPoint& documentPoint) {
  lastMenu_ = menu;
  int chosen = 0;
  if (MenuRunnerSlot()) {
    chosen = MenuRunnerSlot()(menu, documentPoint);
  } else {
    QMenu popup(this);
    for (const auto& e : menu) {
      if (e.id == 0) {
        popup.addSeparator();
        continue;
      }
      QAction* action = popup.addAction(QString::fromStdString(e.text));
      action->setEnabled(!e.grayed);
      action->setData(e.id);
    }
    const QPoint shown(documentPoint.x() - horizontalScrollBar()->value(),
                       documentPoint.y() - verticalScrollBar()->value());
    if (QAction* a = popup.exec(viewport()->mapToGlobal(shown))) chosen = a->data().toInt();
  }
  if (chosen != 0) OnCommand(chosen);
}

void CBTView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  OnLButtonDown(QPoint(p.x() + horizontalScrollBar()->value(), p.y() + verticalScrollBar()->value()));
}

void CBTView::OnLButtonDown(const QPoint& point) {
  if (doc_ == nullptr) return;
  {
    // The hit lists of the tree as it stands now.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter p(&scratch);
    OnDraw(p, false);
  }
  lastMenu_.clear();
  // The order of the three searches matters: port areas overlap the node box, so they are tried
  // before it. Each hit returns at once, since a repaint may refill the list being walked.
  for (const auto& g : glyphs_)
    if (g.rect.contains(point)) {
      g.node->expanded = !g.node->expanded;
      doc_->RedrawViews();
      return;
    }
  for (const auto& h : ports_)
    if (h.rect.contains(point)) {
      // The port is stored first because the port commands take their target from these two
      // members, not from the selection. The hit entry h must not be used after RunMenu, as a
      // repaint during the menu clears ports_.
      menuNode_ = h.node;
      menuPort_ = h.port;
      RunMenu(PortMenu(h.node, h.port), point);
      doc_->RedrawViews();
      return;
    }
  for (const auto& b : boxes_)
    if (b.rect.contains(point)) {
      // The first click on a box selects it and a click on the selected box opens its menu. This
      // guarantees that ping and configuration ROM commands, which act on the selection, hit the
      // node whose menu was shown.
      if (b.node != doc_->Selected()) {
        doc_->Select(b.node);
        doc_->RedrawViews();
      } else {
        RunMenu(NodeMenu(b.node), point);
      }
      return;
    }
}

// Returns true when the command belongs to this view, even if it could do nothing, for instance
// without a selected node.
bool CBTView::OnCommand(int id) {
  if (doc_ == nullptr) return false;
  if (id == kCmdGatherVendorInfo) {
    if (doc_->Root() != nullptr) {
      // The walk leaves out the children of collapsed nodes, so only the expanded part of the tree
      // is asked. The own node is skipped, and the first failed read ends the round; nodes read
      // before it keep their vendor information.
      CTreeNodeIterator walk(doc_->Root());
      for (CTreeNode* t = walk.Current(); t != nullptr; t = walk.Next() ? walk.Current() : nullptr) {
        auto* node = static_cast<CBTNode*>(t);
        if (!node->info || node->info->ownNode) continue;
        auto rom = ReadConfigRom(node->info->phyId, true);
        if (!rom) break;
        node->SetVendorInfo(rom->image.data());
      }
    }
    doc_->RedrawViews();
    return true;
  }
  if (id == static_cast<int>(kCmdFilePrint)) {
    OnFilePrint();
    return true;
  }
  if (id == static_cast<int>(kCmdFilePrintPreview)) {
    OnPreparePrinting(true);
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, this);
    // The preview can ask for its page several times, so each request draws afresh on the printer
    // it hands over.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
      QPainter painter(p);
      OnPrint(painter, *p);
    });
    platform::ExecDialog(dialog);
    return true;
  }
  if (id == kCmdSaveAs) {
    doc_->OnFileSaveAs();
    return true;
  }
  // Within 2000 to 2100 an ID without a case still counts as handled; outside it the caller is
  // told to look elsewhere.
  if (id < 2000 || id > 2100) return false;
  CBTNode* selected = doc_->Selected();
  switch (id) {
    case kCmdReadConfigRom: {
      if (selected == nullptr || !selected->info) return true;
      auto rom = ReadConfigRom(selected->info->phyId, false);
      if (!rom) return true;
      // The vendor information must be copied before the dialog is made, because the dialog takes
      // over the ROM.
      selected->SetVendorInfo(rom->image.data());
      doc_->RedrawViews();
      CConfigRomDlg dialog(this, std::move(rom));
      dialog.DoModal();
      return true;
    }
    case kCmdOwnConfigRom: {
      CSetConfigRomDlg dialog(this);
      dialog.DoModal();
      return true;
    }
    case kCmdReadPortStatus:
    case kCmdSuspendPort:
    case kCmdResumePort:
    case kCmdDisablePort:
    case kCmdEnablePort:
    case kCmdPingNode: {
      // Ping addresses the selected node with port 0; the port commands address the port whose
      // menu was opened last.
      CBTNode* node = id == kCmdPingNode ? selected : menuNode_;
      const int port = id == kCmdPingNode ? 0 : menuPort_;
      if (node == nullptr || !node->info) return true;
      const std::uint32_t flags = SendPhyPacket(PhyPacketQuadlet(id, node->info->phyId, port));
      // A result of zero leaves the port's state as it was, and a ping does not touch port states.
      if (flags != 0 && id != kCmdPingNode && port >= 0 && port < 16) {
        // A remote confirmation: connected with bias is a link (as reported),
        // connected without bias suspended, else unconnected; disabled wins.
        int& state = node->currentPorts[static_cast<std::size_t>(port)];
        if (flags & 0x10) state = kPortDisabled;
        else if ((flags & 0x40) && (flags & 0x20))
          state = node->reportedPorts[static_cast<std::size_t>(port)] == kPortParent ? kPortParent : kPortChild;
        else if (flags & 0x40) state = kPortSuspended;
        else state = kPortNotConnected;
      }
      doc_->RedrawViews();
      return true;
    }
    default: return true;
  }
}

// Tool tip events are answered from the tips of the last draw. They count as handled even where no
// tip matches, and then a tip still showing is hidden.
bool CBTView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QPoint point(help->pos().x() + horizontalScrollBar()->value(), help->pos().y() + verticalScrollBar()->value());
    for (const auto& tip : tips_)
      if (tip.rect.contains(point)) {
        QToolTip::showText(help->globalPos(), QString::fromStdString(tip.text), viewport(), tip.rect);
        return true;
      }
    QToolTip::hideText();
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// Asks for confirmation before a real print and returns true only for OK. A preview puts nothing
// on paper and goes ahead unasked.
bool CBTView::OnPreparePrinting(bool preview) {
  if (preview) return true;
  platform::DialogTemplate t{kPrintConfirmTemplate, "Print Topology Tree", {}, {}};
  t.controls.push_back({0xFFFF, platform::ControlKind::Static, "The Tree is about to be printed.\n Continue?"});
  t.controls.push_back({platform::IDOK, platform::ControlKind::DefButton, "OK"});
  t.controls.push_back({platform::IDCANCEL, platform::ControlKind::Button, "Cancel"});
  platform::Dialog dialog(t, this);
  return dialog.DoModal() == platform::IDOK;
}

// Draws the single page: file line, rule, then tree. scale_ has to be set before OnDraw, which
// reads it when printing, and goes back to 1 at the end.
void CBTView::OnPrint(QPainter& p, QPrinter& printer) {
  const QRect page(0, 0, printer.width(), printer.height());
  scale_ = std::max(1, BusTreePrintScale(page.width()));
  const BusTreeZoom& z = BusTreeZoomAt(Zoom());
  QFont font("Arial");
  font.setPixelSize(scale_ * z.labelFont);
  font.setWeight(QFont::Medium);
  p.setFont(font);
  const int textHeight = QFontMetrics(font).height();
  // The page keeps a margin of 100 pixels on the left; the header stands
  // above the tree.
  p.save();
  p.translate(page.left() + 100, page.top());
  header_ = "     File " + (doc_ != nullptr ? doc_->Path() : std::string());
  p.setPen(Qt::black);
  // drawText places the baseline at the given point, so the ascent is added to put the top of the
  // text at 25.
  p.drawText(QPoint(0, 25 + QFontMetrics(font).ascent()), QString::fromStdString(header_));
  p.drawLine(0, textHeight + 35, page.right() - 100, textHeight + 35);
  // With a text height of 40 the file line spans 25 to 65, the rule is at 75 and the tree's origin
  // at 110.
  p.translate(0, textHeight + 70);
  OnDraw(p, true);
  p.restore();
  scale_ = 1;
}

void CBTView::OnFilePrint() {
  if (!OnPreparePrinting(false)) return;
  // Straight to the default printer, one page; without a printer the page
  // goes to a PDF file the user names.
  QPrinter printer(QPrinter::HighResolution);
  platform::PrintOnChosenPrinter(printer, "Print Topology Tree", [this](QPrinter& chosen) { return PrintPage(chosen); });
}

// Writes the page to the given path without the confirmation that OnFilePrint asks for.
void CBTView::PrintToPdf(const std::string& path) {
  QPrinter printer(QPrinter::HighResolution);
  platform::PrintToPdfFile(printer, path, [this](QPrinter& pdf) { return PrintPage(pdf); });
}

bool CBTView::PrintPage(QPrinter& printer) {
  printer.setFromTo(1, 1);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  OnPrint(painter, printer);
  // The painter is ended here rather than by its destructor, so that a failure on finishing the
  // page reaches the caller.
  return painter.end();
}

// -------------------------------------------------------------- CBTNodeView

namespace {

constexpr const char* kSpeedTexts[8] = {"98.304 Mbits/s",
                                        "98.304 and 196.608 Mbits/s",
                                        "98.304, 196.608 and 393.216 Mbits/s",
                                        "98.304, 196.608, 393.216 and 786.43 Mbits/s",
                                        "98.304, 196.608, 393.216, 786.43 and 1,57.864 Mbits/s",
                                        "98.304, 196.608, 393.216, 786.43, 1,57.864 and 3,145.728 Mbits/s",
                                        "Not defined",
                                        "Not defined"};
// The two power tables are read with the same index, and their texts form one statement over two
// lines. Entries must stay in step.
constexpr const char* kPowerFirst[8] = {"Node does not provide power and",
                                        "Node is self-powered and",
                                        "Node is self-powered and",
                                        "Node is self-powered and",
                                        "Node may be powered from the bus and",
                                        "Node is powered from the bus and is using up to 3 W.",
                                        "Node is powered from the bus and is using up to 3 W.",
                                        "Node is powered from the bus and is using up to 3 W."};
constexpr const char* kPowerSecond[8] = {"does not repeat power",
                                         "provides a minimum of 15 W to the bus",
                                         "provides a minimum of 30 W to the bus",
                                         "provides a minimum of 45 W to the bus",
                                         "is using up to 3 W",
                                         "No additional power is needed to enable the link",
                                         "An additional 3 W is needed to enable the link",
                                         "An additional 7 W is needed to enable the link"};

// True only if the node and all its ancestors are expanded, so a node that is itself collapsed
// does not count as shown.
bool Shown(const CBTNode* node) {
  for (const CTreeNode* n = node; n != nullptr; n = n->parent)
    if (!n->expanded) return false;
  return true;
}

}  // namespace

CBTNodeView::CBTNodeView(QWidget* parent) : QAbstractScrollArea(parent) {
  horizontalScrollBar()->setRange(0, 1000);
  verticalScrollBar()->setRange(0, 1000);
  setFocusPolicy(Qt::ClickFocus);
}

// Computes the texts and positions for paintEvent without drawing anything. The list is empty when
// nothing is selected, the node has no info or it is hidden by a collapsed node.
std::vector<CBTNodeView::Line> CBTNodeView::DetailLines() const {
  std::vector<Line> lines;
  const CBTNode* node = doc_ != nullptr ? doc_->Selected() : nullptr;
  if (node == nullptr || !node->info || !Shown(node)) return lines;
  const BTNodeInfo& i = *node->info;
  const int pitch = BusTreeZoomAt(options_ != nullptr ? options_->zoom : 5).detailsPitch;
  int y = 20;
  // Each line advances y by its own step: one pitch for a value line, one
  // and a half for a note.
  auto add = [&lines, &y](std::string label, std::string value, COLORREF color, int step) {
    lines.push_back({std::move(label), std::move(value), color, y});
    y += step;
  };
  const int one = pitch, note = pitch * 3 / 2;
  if (i.ownNode) add("This node is ZEDA USB Dravo", {}, 0xFF0000, note);
  add("Total ports:", std::to_string(i.portsPresent), 0, one);
  add("Child ports:", std::to_string(i.childPorts), 0, one);
  add("Parent ports:", std::to_string(i.parentPorts), 0, one);
  add("Unconnected ports:", std::to_string(i.unconnectedPorts), 0, one);
  // Ports that are neither child, parent nor unconnected: 5 present with 2 child, 1 parent and 1
  // unconnected leave 1. The line is left out when nothing remains.
  const int unpresent = i.portsPresent - i.childPorts - i.parentPorts - i.unconnectedPorts;
  if (unpresent != 0) add("Unpresent ports:", std::to_string(unpresent), 0, one);
  // With a pitch of 20 and four count lines at 20, 40, 60 and 80, the next line stands at 110
  // instead of 100.
  y += pitch / 2;  // half a pitch after the port counts
  if (i.initiatedReset) add("This node initiated a bus reset during this tree acquisition.", {}, 0x0000FF, note);
  if (i.timesReported > 1)
    add(Format("This phy_ID was reported %d times during multiple resets.", i.timesReported), {}, 0xD84000, note);
  if (i.totalQuadlets != i.validQuadlets)
    add(Format("%d quadlets of unexpected data were sent following this node's self-ID packet.",
               i.totalQuadlets - i.validQuadlets),
        {}, 0xFF00FF, note);
  add("Physical ID:", std::to_string(i.phyId), 0xFF0000, one);
  add("LPS:",
      i.linkActive ? "Node has active link and transaction layers"
                   : "Node does not have active link and transaction layers",
      0, one);
  add("Gap count:", std::to_string(i.gapCount), 0, one);
  add("Speed capabilities:", kSpeedTexts[i.speed & 7], 0, one);
  add("Contender:", i.contender ? "Set" : "Not set", 0, one);
  // The second power line stands two thirds of a pitch below the first;
  // the next item follows two pitches below the first.
  add("Power class:", kPowerFirst[i.powerClass & 7], 0, pitch * 2 / 3);
  // The two steps add up to exactly two pitches whatever the rounding: a pitch of 21 gives 14 and
  // then 28. The empty label does not make this a note, because paintEvent goes by an empty value.
  add("", kPowerSecond[i.powerClass & 7], 0, 2 * pitch - pitch * 2 / 3);
  add("Packet integrity:", i.more ? "Some packets for this node were lost" : "Packets are OK", 0, one);
  if (i.sawExtended7) {
    // Both figures are in steps of 20 ns above a base: a jitter of 3 gives 80 ns and a delay of 5
    // gives 244 ns. They appear only if the packet carrying them was seen.
    add("Delay jitter:", Format("%d ns", i.jitter * 20 + 20), 0, one);
    add("Delay:", Format("%d ns", i.delay * 20 + 144), 0, one);
  }
  return lines;
}

void CBTNodeView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), Qt::white);
  p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  const BusTreeZoom& z = BusTreeZoomAt(options_ != nullptr ? options_->zoom : 5);
  QFont font("Arial");
  font.setPixelSize(z.detailsFont);
  p.setFont(font);
  static const ViewDisplayOptions defaults;
  const ViewDisplayOptions& o = options_ != nullptr ? *options_ : defaults;
  const CBTNode* node = doc_ != nullptr ? doc_->Selected() : nullptr;
  for (const Line& line : DetailLines()) {
    const int y = line.y;
    const bool note = line.value.empty();
    // Notes take their colour; a value line's label is black (the
    // physical ID's value alone is blue).
    p.setPen(Q(note ? line.color : 0));
    p.drawText(QPoint(20, y + z.detailsFont), QString::fromStdString(line.label));
    const int vx = 20 + z.detailsValueColumn;
    if (!note) {
      QColor swatch;
      bool hasSwatch = false;
      // The swatches, like the blue of the physical ID, are found by comparing label texts, so a
      // label changed in DetailLines must be changed here too.
      if (line.label == "Speed capabilities:" && node != nullptr) {
        swatch = Q(o.fieldColors[static_cast<std::size_t>(24 + std::clamp(node->info->speed, 0, 4))]);
        hasSwatch = true;
      } else if (line.label == "Power class:" && node != nullptr) {
        swatch = Q(kPowerColors[node->info->powerClass & 7]);
        hasSwatch = true;
      }
      // The square is as large as the font and ends a third of the font size before the value:
      // with vx = 200 and a font of 12 it covers 184 to 195.
      if (hasSwatch) p.fillRect(QRect(vx - z.detailsFont / 3 - z.detailsFont, y, z.detailsFont, z.detailsFont), swatch);
      p.setPen(Q(line.label == "Physical ID:" ? 0xFF0000 : 0));
      p.drawText(QPoint(vx, y + z.detailsFont), QString::fromStdString(line.value));
    }
  }
}

void CBTNodeView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (onActivate) onActivate();
}

void CBTNodeView::mousePressEvent(QMouseEvent*) {
  if (onActivate) onActivate();
}

// ------------------------------------------------------------------ CBTFrame

CBTFrame::CBTFrame(CBTDoc* doc, const ViewDisplayOptions& options, QWidget* parent, int width)
    : QWidget(parent), options_(options) {
  splitter_ = new QSplitter(Qt::Horizontal, this);
  tree_ = new CBTView(splitter_);
  details_ = new CBTNodeView(splitter_);
  splitter_->addWidget(tree_);
  splitter_->addWidget(details_);
  tree_->SetOptions(&options_);
  details_->SetOptions(&options_);
  tree_->SetDocument(doc);
  details_->SetDocument(doc);
  // The tree view connects itself to the document in SetDocument; the details pane gets its
  // repaint connection here.
  if (doc != nullptr) connect(doc, &CBTDoc::redrawRequested, details_->viewport(), qOverload<>(&QWidget::update));
  // Clicking or focusing the details pane hands the focus back to the tree.
  details_->onActivate = [this] { ActivatePane(0); };
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);
  resize(width, 600);
  splitter_->resize(width, 600);
  // The tree gets five twelfths of the width. The rest is found by subtraction so that no pixel is
  // lost to rounding: 1000 splits into 416 and 584.
  splitter_->setSizes({width * 5 / 12, width - width * 5 / 12});
  setWindowTitle(QString::fromStdString(doc != nullptr ? doc->Path() : std::string()));
  ActivatePane(0);
}

// Column 0 is the tree, any other value the details pane. The column is stored before setFocus
// because focusing the details pane can call back here with 0, and that later value must stand.
void CBTFrame::ActivatePane(int column) {
  active_ = column;
  QWidget* pane = column == 0 ? static_cast<QWidget*>(tree_) : details_;
  pane->setFocus();
}

}  // namespace legacy
