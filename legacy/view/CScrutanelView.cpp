/*
 * Shows the packets of a trace as a scrolling list of rows, in which decoded transactions and
 * transfers may have head rows of their own. A row is a packet with a level (0 packet, 1
 * transaction, 2 transfer), and the flags in state_ decide through RowLevelsAt which levels show.
 * RebuildAtRow fills lines_ with a limited window of rows from top_ on, StepLine shifts that
 * window, and painting draws it. Changed flags need RecountRows before a rebuild, because the
 * scroll positions depend on the row count. Painting and menus can run nested event loops, so
 * RowsHeld keeps rows alive that are dropped meanwhile.
 */
#include "legacy/view/CScrutanelView.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "legacy/CDecodedItemList.h"
#include "legacy/LegacyIds.h"
#include "legacy/view/CItemViewLine.h"
#include "legacy/view/DecodeMenus.h"
#include "platform/core/Messages.h"
#include "platform/ui/WindowMessages.h"
#include "traceview/CInfoTipWnd.h"

namespace legacy {

namespace {
// The scroll bar never counts further than this. With more rows than that, positions are scaled,
// and the factor 0.00003125 in ScrollBy is 1/32000, so the two belong together.
constexpr int kScrollRange = 32000;
// The number of entries in the two-channel index. The literal 799 used further down is this number
// less one and has to change with it.
constexpr int kSlots = 800;

// Heights not listed, such as 768 or 1080, get 10. UpdateFonts adds two pixels to this base for
// each zoom step.
int BaseHeightForScreen(int height) {
  switch (height) {
    case 480:
    case 600: return 6;
    case 1024: return 12;
    case 1200: return 14;
    default: return 10;
  }
}
}  // namespace

CScrutanelView::CScrutanelView(CScrutanelDoc* doc, ViewDisplayOptions* options, QWidget* parent, int screenHeight)
    : QWidget(parent), doc_(doc), options_(options) {
  screenBaseHeight_ = BaseHeightForScreen(screenHeight > 0 ? screenHeight : platform::GetSystemMetrics(platform::SM_CYSCREEN));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  vbar_ = new QScrollBar(Qt::Vertical, this);
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  hbar_->setRange(0, 3000);
  hbar_->setSingleStep(20);
  hbar_->setPageStep(120);
  connect(vbar_, &QScrollBar::actionTriggered, this, &CScrutanelView::OnVerticalAction);
  connect(hbar_, &QScrollBar::valueChanged, this, [this](int value) {
    hscroll_ = value;
    update();
  });
  // The document keeps a bare pointer to this view's state, so the destructor has to take it out
  // again.
  if (doc_) doc_->views.push_back(&state_);
  // The document leaves its update hints in the view state; they are taken
  // on the next turn of the event loop.
  auto* hints = new QTimer(this);
  hints->setInterval(50);
  connect(hints, &QTimer::timeout, this, [this] {
    // Hints are polled every 50 ms, so handling starts from the event loop and not inside the
    // document call that left them.
    if (!state_.hints.empty()) TakeHints();
  });
  hints->start();
  // The order matters: counting the shown lines reads the packet flags, and the secondary index is
  // laid out from the row count.
  UpdateFonts();
  AllocatePacketFlags();
  rowCount_ = doc_ ? doc_->CountShownLines(state_) : 0;
  BuildSecondaryIndex();
}

CScrutanelView::~CScrutanelView() {
  // The hit goes first; otherwise RetireLine would keep the hit row in hitRow_ instead of letting
  // it go with the others.
  ClearHit();
  DeleteLines();
  RemoveTipTools();
  if (doc_) {
    auto& views = doc_->views;
    views.erase(std::remove(views.begin(), views.end(), &state_), views.end());
    if (doc_->traceView == &state_) doc_->traceView = nullptr;
    // The decoded levels belong to this view: another view may build them.
    if (doc_->DecodedView() == &state_) doc_->DropDecodedLists(1);
  }
  delete tipWnd_;
}

// ---------------------------------------------------------------- host

void CScrutanelView::AddTip(const platform::Rect& rect, const std::string& text) {
  // Tips are given in row coordinates and the tip window works in widget coordinates, so the
  // rectangle is moved left by the scroll offset. At hscroll_ 100, a cell at 150 gets its tip at
  // 50. Ids run from 1 without gaps, which RemoveTipTools relies on.
  if (printing_ || !tipWnd_) return;
  platform::Rect r = rect;
  r.Offset(-hscroll_, 0);
  ++tipToolCount_;
  tipWnd_->AddTool(this, text, r, tipToolCount_);
}

void CScrutanelView::RemoveTipTools() {
  if (tipWnd_)
    for (int id = 1; id <= tipToolCount_; ++id) tipWnd_->DelTool(this, id);
  tipToolCount_ = 0;
}

platform::FontDesc CScrutanelView::FixedFont() const {
  platform::FontDesc fixed = font_;
  fixed.faceName = "Monospace";
  return fixed;
}

// While printing, the page decides the width. On screen it is at least 1, so a tiny window never
// yields an empty or negative area.
int CScrutanelView::ClientWidth() const {
  if (printing_) return printWidth_;
  return std::max(width() - vbar_->sizeHint().width(), 1);
}

QRect CScrutanelView::RowsRect() const {
  return QRect(0, 0, ClientWidth(), std::max(height() - hbar_->sizeHint().height(), 1));
}

// This is in row coordinates and moves with the horizontal scroll, while RowsRect gives the same
// region in widget coordinates for repainting.
platform::Rect CScrutanelView::Area() const {
  if (printing_) return {0, 0, printWidth_, pageBottom_};
  return {hscroll_, 0, hscroll_ + ClientWidth(), std::max(height() - hbar_->sizeHint().height(), 1)};
}

// ---------------------------------------------------------------- positions

int CScrutanelView::RowLevelsAt(std::int64_t packet) const {
  // The result is a bit mask: bit 0 is the packet's row, bit 1 the transaction's and bit 2 the
  // transfer's. A value of 6 means a transfer row over a transaction row with the packet itself
  // hidden, and 0 means nothing shows. Higher levels stand above lower ones on the screen.
  if (packet < 0 || !doc_ || packet >= static_cast<std::int64_t>(doc_->GetPacketCount())) return 0;
  // A packet beyond the flag array has no flags yet and counts as a plain visible packet.
  if (static_cast<std::size_t>(packet) >= state_.flags.size()) return 1;
  const std::uint8_t f = state_.flags[static_cast<std::size_t>(packet)];
  int levels = (f & vf::kHidden) ? 0 : 1;
  // A transaction's head row, unless its transfer is shown collapsed.
  const bool decoded = doc_->DecodedView() == &state_;
  // kTransactionRow shows the head row in any case. For kTransactionFirst the collapsed transfer
  // hides it only if this view owns the decoded lists and transfers exist; without those there
  // would be no transfer row to stand in for it.
  if ((f & vf::kTransactionRow) ||
      ((f & vf::kTransactionFirst) && (!(f & vf::kCollapsedTransfer) || !decoded || !doc_->Transfers())))
    levels |= 2;
  if (f & vf::kTransferFirst) levels |= 4;
  return levels;
}

// The first row at a packet is its highest level: for mask 6 the bit width is 3, so the level is
// 2. Packets with no row are passed over going forward, and a negative packet in the result means
// that none was left.
CScrutanelView::RowPosition CScrutanelView::FirstRowAt(std::int64_t packet) const {
  for (std::int64_t p = packet; p >= 0; p = doc_ ? doc_->NextPacket(p) : -1) {
    const int levels = RowLevelsAt(p);
    if (levels) return {p, static_cast<int>(std::bit_width(static_cast<unsigned>(levels))) - 1};
  }
  return {};
}

// For level 2 the mask is 3, which keeps levels 0 and 1. With levels 5 shown, the row after the
// transfer's is the packet's own at level 0.
CScrutanelView::RowPosition CScrutanelView::NextRow(RowPosition row) const {
  if (row.packet < 0 || !doc_) return {};
  // A lower level at the same packet, else the next packet's first row.
  const int below = RowLevelsAt(row.packet) & ((1 << row.level) - 1);
  if (below) return {row.packet, static_cast<int>(std::bit_width(static_cast<unsigned>(below))) - 1};
  return FirstRowAt(doc_->NextPacket(row.packet));
}

// Mirrors NextRow. Of the levels above, the nearest is the lowest set bit, and at an earlier
// packet the lowest level is the row shown last there.
CScrutanelView::RowPosition CScrutanelView::PreviousRow(RowPosition row) const {
  if (row.packet < 0 || !doc_) return {};
  const int above = RowLevelsAt(row.packet) & ~((2 << row.level) - 1);
  if (above) return {row.packet, static_cast<int>(std::countr_zero(static_cast<unsigned>(above)))};
  for (std::int64_t p = doc_->PreviousPacket(row.packet); p >= 0; p = doc_->PreviousPacket(p)) {
    const int levels = RowLevelsAt(p);
    if (levels) return {p, static_cast<int>(std::countr_zero(static_cast<unsigned>(levels)))};
  }
  return {};
}

// Walks the trace in shown order from its first packet, so the cost grows with the position. At
// the row's own packet just the levels above it are added: with mask 7 and level 0 these are two
// rows. A packet that is never reached gives 0.
std::uint32_t CScrutanelView::IndexOfRow(RowPosition row) const {
  if (!doc_ || row.packet < 0) return 0;
  std::uint32_t index = 0;
  for (std::int64_t p = doc_->firstShown; p >= 0; p = doc_->NextPacket(p)) {
    const unsigned levels = static_cast<unsigned>(RowLevelsAt(p));
    if (p == row.packet) return index + static_cast<std::uint32_t>(std::popcount(levels & ~((2u << row.level) - 1)));
    index += static_cast<std::uint32_t>(std::popcount(levels));
  }
  return 0;
}

// The inverse of IndexOfRow, also a walk from the first packet. An index past the end gives the
// last row, which lets callers jump to the end without an exact count.
CScrutanelView::RowPosition CScrutanelView::RowAtIndex(std::uint32_t index) const {
  if (!doc_ || doc_->GetPacketCount() == 0) return {};
  std::uint32_t at = 0;
  RowPosition last;
  for (std::int64_t p = doc_->firstShown; p >= 0; p = doc_->NextPacket(p)) {
    unsigned levels = static_cast<unsigned>(RowLevelsAt(p));
    while (levels) {
      const int level = static_cast<int>(std::bit_width(levels)) - 1;
      last = {p, level};
      if (at++ == index) return last;
      levels &= ~(1u << level);
    }
  }
  return last;
}

// Item rows carry their list's kind plus one, so taking 1 off gives the level; the lower bound of
// 0 covers packet rows.
CScrutanelView::RowPosition CScrutanelView::RowOfLine(const CPacketViewLine& line) {
  return {line.GetNumber(), std::max(line.CViewLine::Kind() - 1, 0)};
}

// If the item's row cannot be made, because the lists are gone or no item starts here, the
// packet's own row takes its place, so the window has no hole.
std::unique_ptr<CPacketViewLine> CScrutanelView::MakeLine(RowPosition row) {
  if (!doc_ || row.packet < 0) return nullptr;
  if (row.level > 0)
    if (auto item = MakeItemLine(row)) {
      item->SetLevelIndent(LevelIndentOf(row));
      return item;
    }
  const std::int64_t packet = row.packet;
  const std::uint8_t flags =
      static_cast<std::size_t>(packet) < state_.flags.size() ? state_.flags[static_cast<std::size_t>(packet)] : 0;
  auto line = MakePacketLine(*doc_, packet, flags);
  if (line) {
    line->SetHost(this);
    line->SetLevelIndent(LevelIndentOf({packet, 0}));
  }
  return line;
}

// The document's decoded lists serve one view at a time. Another view's lists do not fit this
// view's flags, so they count as absent here.
const CDecodedItemList* CScrutanelView::ItemList(int level) const {
  if (!doc_ || doc_->DecodedView() != &state_) return nullptr;
  return level == 2 ? doc_->Transfers() : level == 1 ? doc_->Transactions() : nullptr;
}

std::unique_ptr<CPacketViewLine> CScrutanelView::MakeItemLine(RowPosition row) {
  const CDecodedItemList* list = ItemList(row.level);
  if (!list) return nullptr;
  const std::int64_t index = list->IndexByFirstPacket(row.packet);
  if (index < 0) return nullptr;
  // The time to the next row when that row is an item's too.
  const RowPosition next = NextRow(row);
  // When the next row is a plain packet or there is none, -1 is passed and the item's row leaves
  // out its time cell.
  const std::int64_t nextItem = next.level > 0 && ItemList(next.level) ? next.packet : -1;
  // No bounds test is needed for rows that came from RowLevelsAt, since it reports levels above 0
  // only for packets inside the flag array.
  const std::uint8_t flags = state_.flags[static_cast<std::size_t>(row.packet)];
  auto line = std::make_unique<CItemRowLine>(*doc_, row.packet, flags, *list, static_cast<std::size_t>(index), nextItem);
  line->SetHost(this);
  return line;
}

// A packet that shows no row is refused; otherwise FirstRowAt would move on and toggle an item at
// a later packet.
bool CScrutanelView::ToggleItemAt(std::int64_t packet) {
  if (packet < 0 || RowLevelsAt(packet) == 0) return false;
  return ToggleRow(FirstRowAt(packet));
}

bool CScrutanelView::ToggleRow(RowPosition row) {
  if (row.packet < 0 || static_cast<std::size_t>(row.packet) >= state_.flags.size()) return false;
  const std::uint8_t f = state_.flags[static_cast<std::size_t>(row.packet)];
  // The row of an expanded transaction's first packet stands for it too.
  const int level = row.level == 0 && (f & vf::kTransactionFirst) ? 1 : row.level;
  const CDecodedItemList* list = ItemList(level);
  const CDecodedItem* item = list ? list->GetItem(list->IndexByFirstPacket(row.packet)) : nullptr;
  // A packet row can stand for its transaction only while that is expanded. With the transaction
  // collapsed, its own head row is the one to toggle.
  if (!item || (row.level == 0 && item->IsCollapsed(state_.flags.data()))) return false;
  // An expanded transfer shows its transactions' head rows; an expanded
  // transaction its packets.
  item->ToggleCollapsed(state_.flags.data(), state_.flags.size());
  // Toggling rewrote the flags, so the count has to follow before the rebuild works out the top
  // row's index.
  RecountRows();
  // A top row that no longer shows gives way to the first row at its packet.
  RebuildAtRow(top_, true);
  return true;
}

// ---------------------------------------------------------------- window

void CScrutanelView::AllocatePacketFlags() {
  // Starts each packet with empty flags and so discards hidden, collapsed and decoded marks set
  // earlier.
  const std::size_t n = doc_ ? doc_->GetPacketCount() : 0;
  state_.flags.assign(n, 0);
}

// On a base of 10 with zoom 5, a row is 20 pixels high, the font 16 by 8 and the tip font 18 by 9.
// Zoom is held to 0 to 10, and without options 5 is used. Printing grows by four units a step
// instead of two.
void CScrutanelView::UpdateFonts() {
  const int zoom = options_ ? std::clamp(options_->zoom, 0, 10) : 5;
  rowHeight_ = printing_ ? printBaseHeight_ + 4 * zoom : screenBaseHeight_ + 2 * zoom;
  const int f = (5 * rowHeight_) / 6;
  font_ = {};
  font_.height = f;
  font_.width = static_cast<int>(f * 0.5);
  font_.charSet = 0;
  tipFont_ = {};
  tipFont_.height = f + 2;
  tipFont_.width = static_cast<int>((f + 2) * 0.5);
  tipFont_.faceName = "Monospace";
  if (tipWnd_) tipWnd_->SetFont(tipFont_, true);
}

void CScrutanelView::RecountRows() {
  rowCount_ = doc_ ? doc_->CountShownLines(state_) : 0;
  // The range ends at the smaller of row count and scroll limit, less one. Taking at least 1
  // before the subtraction keeps the unsigned value from wrapping when there are no rows.
  vbar_->setRange(0, static_cast<int>(std::max<std::uint32_t>(std::min<std::uint32_t>(rowCount_, kScrollRange), 1) - 1));
  BuildSecondaryIndex();
}

void CScrutanelView::OnInitialUpdate() {
  RecountRows();
  // The tip window is made once; a repeated call finds it and just recounts and repositions.
  if (!tipWnd_) {
    tipWnd_ = new CInfoTipWnd();
    tipWnd_->SetOlderMode(true);
    tipWnd_->Create(this);
    tipWnd_->SetMaxTipWidth(1000);
    tipWnd_->SetFont(tipFont_, true);
    tipWnd_->SetDelayTime(CInfoTipWnd::TTDT_INITIAL, 100);
    tipWnd_->SetDelayTime(CInfoTipWnd::TTDT_AUTOPOP, 20000);
    tipWnd_->Activate(true);
  }
  if (state_.flags.empty()) AllocatePacketFlags();
  // The trigger counts from one, so trigger 5 puts packet 4 at the top. Both 0 and -1 mean that
  // there is none, and the view then starts at the first shown packet.
  const std::int32_t trigger = doc_ ? doc_->trigger : -1;
  if (trigger != 0 && trigger != -1) GoToPacket(trigger - 1, true);
  else GoToPacket(doc_ ? doc_->firstShown : 0, true);
}

// With transactions shown, the item's head row is preferred over the packet's own. The selection
// from and to applies to the top line, and -1 in either means no selection.
void CScrutanelView::GoToPacket(std::int64_t packet, bool recomputeIndex, int from, int to) {
  const RowPosition item = ItemRowOf(packet);
  if (item.packet < 0) {
    RebuildAt(packet, recomputeIndex, from, to);
    return;
  }
  RebuildAtRow(item, recomputeIndex);
  if (!lines_.empty() && from != -1 && to != -1)
    lines_.front()->SetSelection(from, to, options_ && options_->dataFieldsCollapsed);
}

int CScrutanelView::FirstSecondaryItem(int kind) const {
  const CDecodedItemList* list = ItemList(kind);
  if (!list || !doc_->TwoChannels() || (kind != 1 && kind != 2)) return 0;
  // Kinds 1 and 2 use slots 0 and 1. The result is cached because each secondary item row asks for
  // it and finding it takes a search through the list.
  const std::size_t k = static_cast<std::size_t>(kind - 1);
  // Found again whenever the document's decoded lists changed.
  if (firstSecondaryItem_[k] < 0 || firstSecondaryChanges_[k] != doc_->DecodedLevelsChanges()) {
    firstSecondaryChanges_[k] = doc_->DecodedLevelsChanges();
    firstSecondaryItem_[k] = FirstSecondaryItemOf(*doc_, *list);
  }
  return static_cast<int>(firstSecondaryItem_[k]);
}

// Gives the outermost item: the transfer when one holds the packet's transaction, else the
// transaction. An empty position means that the packet should be shown by itself.
CScrutanelView::RowPosition CScrutanelView::ItemRowOf(std::int64_t packet) const {
  if (!options_ || !options_->showTransactions) return {};
  const std::int64_t first = TransactionStartOf(packet);
  if (first < 0) return {};
  if (const std::int64_t transfer = TransferStartOf(first); transfer >= 0) return {transfer, 2};
  return {first, 1};
}

std::int64_t CScrutanelView::TransactionStartOf(std::int64_t packet) const {
  const CDecodedItemList* transactions = ItemList(1);
  if (!transactions || packet < 0 || static_cast<std::size_t>(packet) >= state_.flags.size() ||
      !(state_.flags[static_cast<std::size_t>(packet)] & vf::kDecoded))
    return -1;
  // The transaction starts at the packet or before it in time order.
  for (std::int64_t q = packet; q >= 0; q = doc_->PreviousPacket(q)) {
    if (!(state_.flags[static_cast<std::size_t>(q)] & vf::kTransactionFirst)) continue;
    const CDecodedItem* t = transactions->GetItem(transactions->IndexByFirstPacket(q));
    // The nearest earlier start may belong to another transaction that overlaps in time, as with
    // two channels, so the search goes on until one really holds the packet.
    if (t && t->HoldsPacket(packet)) return q;
  }
  return -1;
}

bool CScrutanelView::InTransfer(std::int64_t transactionStart) const {
  if (!ItemList(2) || transactionStart < 0 || static_cast<std::size_t>(transactionStart) >= state_.flags.size())
    return false;
  // With transfers decoded, a transaction outside every transfer keeps the
  // mark of a head row of its own.
  const std::uint8_t f = state_.flags[static_cast<std::size_t>(transactionStart)];
  return (f & vf::kTransactionFirst) && !(f & vf::kTransactionRow);
}

// Looks back through earlier transactions for those that start a transfer, and accepts one only if
// its values list this transaction. Transfers on different endpoints may interleave, so the
// nearest start is not always the right one.
std::int64_t CScrutanelView::TransferStartOf(std::int64_t transactionStart) const {
  const CDecodedItemList* transactions = ItemList(1);
  const CDecodedItemList* transfers = ItemList(2);
  if (!transactions || !transfers || !InTransfer(transactionStart)) return -1;
  const std::int64_t index = transactions->IndexByFirstPacket(transactionStart);
  // The transfer starts with this transaction or an earlier one.
  for (std::int64_t j = index; j >= 0; --j) {
    const std::int64_t start = transactions->FirstPacket(static_cast<std::size_t>(j));
    if (start < 0 || !(state_.flags[static_cast<std::size_t>(start)] & vf::kTransferFirst)) continue;
    const CDecodedItem* x = transfers->GetItem(transfers->IndexByFirstPacket(start));
    if (!x) continue;
    for (std::uint32_t v : x->values)
      if ((v & 0xFFFFFF) == static_cast<std::uint64_t>(index)) return start;
  }
  return -1;
}

// Finds the row behind which a hidden row is folded. The transaction's row is tried first and the
// transfer's only when that does not show either; an empty position means that no visible item
// holds it.
CScrutanelView::RowPosition CScrutanelView::ShownHolderOf(RowPosition row) const {
  if (row.packet < 0 || row.level >= 2) return {};
  const std::int64_t transaction = row.level == 0 ? TransactionStartOf(row.packet) : row.packet;
  if (transaction < 0) return {};
  if (row.level == 0 && ((RowLevelsAt(transaction) >> 1) & 1)) return {transaction, 1};
  // A collapsed transfer stands for its transactions and their packets.
  const std::int64_t transfer = TransferStartOf(transaction);
  if (transfer >= 0 && ((RowLevelsAt(transfer) >> 2) & 1)) return {transfer, 2};
  return {};
}

// A packet in a transaction in a transfer is indented by 2, a packet in a lone transaction by 1.
// The transaction row itself gets 1 inside a transfer and 0 outside.
int CScrutanelView::LevelIndentOf(RowPosition row) const {
  if (row.packet < 0 || row.level >= 2) return 0;
  if (row.level == 1) return InTransfer(row.packet) ? 1 : 0;
  const std::int64_t transaction = TransactionStartOf(row.packet);
  if (transaction < 0) return 0;
  return InTransfer(transaction) ? 2 : 1;
}

void CScrutanelView::RebuildAt(std::int64_t p, bool recomputeIndex, int from, int to) {
  if (!doc_ || doc_->GetPacketCount() == 0) {
    DeleteLines();
    update();
    return;
  }
  p = std::clamp<std::int64_t>(p, 0, static_cast<std::int64_t>(doc_->GetPacketCount()) - 1);
  // The top packet again keeps the top row (a lower row of that packet).
  // A packet inside a collapsed transaction or transfer is shown by that
  // item's row.
  RowPosition row = FirstRowAt(p);
  if (RowLevelsAt(p) == 0)
    if (const RowPosition holder = ShownHolderOf({p, 0}); holder.packet >= 0) row = holder;
  // No row from p on: RebuildAtRow gives way to the last row before it.
  if (row.packet < 0) row = {p, 0};
  // Without this, a rebuild at the same packet would jump from its lower row to its head row. With
  // levels 3 and the packet's own row on top, that row stays on top.
  if (p == top_.packet && (RowLevelsAt(p) >> top_.level) & 1) row = top_;
  RebuildAtRow(row, recomputeIndex);
  if (!lines_.empty() && from != -1 && to != -1)
    lines_.front()->SetSelection(from, to, options_ && options_->dataFieldsCollapsed);
}

// Item rows hold references into the decoded lists, so they must not be drawn or hit once those
// lists have changed. Painting, scrolling and hit testing call this before they touch lines_.
void CScrutanelView::RebuildStaleLines() {
  if (!doc_ || doc_->DecodedLevelsChanges() == linesLevelChanges_) return;
  RecountRows();
  RebuildAtRow(top_, true);
}

void CScrutanelView::RebuildAtRow(RowPosition row, bool recomputeIndex) {
  DeleteLines();
  if (!doc_ || doc_->GetPacketCount() == 0) {
    update();
    return;
  }
  // Remembers which state of the decoded lists these lines belong to; RebuildStaleLines compares
  // against it.
  linesLevelChanges_ = doc_->DecodedLevelsChanges();
  // A row that does not show gives way to the row of the collapsed
  // transaction or transfer that holds it; a row that no item holds (a
  // hidden packet) to the next row, or to the last one when none follows.
  row.packet = std::max<std::int64_t>(row.packet, 0);
  if (!((RowLevelsAt(row.packet) >> row.level) & 1)) {
    const RowPosition holder = ShownHolderOf(row);
    const RowPosition next = holder.packet >= 0 ? holder : FirstRowAt(row.packet);
    row = next.packet >= 0 ? next : PreviousRow({row.packet, 0});
  }
  if (row.packet < 0) {
    update();
    return;
  }
  top_ = bottom_ = row;
  // Builds downwards until the limit or the last row. bottom_ moves along with the rows really
  // made, since StepLine continues from there.
  for (std::uint32_t n = 0; n < linesToBuild_ && row.packet >= 0; ++n) {
    auto line = MakeLine(row);
    if (!line) break;
    lines_.push_back(std::move(line));
    bottom_ = row;
    row = NextRow(row);
  }
  // The exact index needs a walk through the trace, so callers ask for it only when the position
  // may have changed. With two channels it is estimated from the slot index instead.
  if (recomputeIndex && top_.packet >= 0) {
    if (!secondaryIndex_.empty()) topIndex_ = SecondaryIndexOf(top_.packet);
    else topIndex_ = IndexOfRow(top_);
  }
  // The last half percent counts as the end, so the thumb can reach the bottom in spite of
  // rounding. With 1000 rows, index 995 and above become 999.
  if (rowCount_ > 0 && topIndex_ >= static_cast<std::uint32_t>(std::floor(rowCount_ * 0.995))) topIndex_ = rowCount_ - 1;
  update();
}

void CScrutanelView::OnUpdate(int hint) {
  switch (hint) {
    case kHintMarkersChanged: update(); break;
    case kHintDisplayRecomputed: RebuildAtRow(top_, true); break;
    case kHintFileOpened: AllocatePacketFlags(); break;
    case kHintLevelsRebuilding: break;  // positions are packets already
    default: break;
  }
}

void CScrutanelView::TakeHints() {
  std::vector<int> hints;
  // The list is swapped out first, so hints that arrive while these are handled wait for the next
  // tick and do not disturb the loop.
  hints.swap(state_.hints);
  for (int hint : hints) OnUpdate(hint);
}

void CScrutanelView::OnDisplayChanged() {
  // The display is recomputed now, which serves a recompute hint the
  // document left for the loop's next turn: taken then, it would build the
  // rows once more, under a drawing when a progress window's loop lets the
  // hints' timer in.
  std::erase(state_.hints, kHintDisplayRecomputed);
  // Fonts, then the count, then the rows: the rebuild uses the row count, and its lines are laid
  // out with the new font.
  UpdateFonts();
  RecountRows();
  RebuildAtRow(top_, true);
}

// ---------------------------------------------------------------- scrolling

void CScrutanelView::DeleteLines() {
  // The change counter lets Draw notice that the rows under it were replaced.
  ++linesChanges_;
  while (!lines_.empty()) {
    RetireLine(std::move(lines_.front()));
    lines_.pop_front();
  }
}

void CScrutanelView::RetireLine(std::unique_ptr<CPacketViewLine> line) {
  // A dropped row has three possible ends: while rows are held it waits in retired_; the hit row
  // moves to hitRow_, so that hitLine_ and hitCell_ stay valid; and any other is destroyed when
  // this call returns.
  ++linesChanges_;
  if (linesHeld_ > 0) retired_.push_back(std::move(line));
  else if (line && line.get() == hitLine_) hitRow_ = std::move(line);
}

CScrutanelView::RowsHeld::RowsHeld(CScrutanelView& view) : view_(&view) { ++view.linesHeld_; }

// Holds may nest, as when a menu is built during a mouse press, and only the last one to end lets
// the rows go. They are moved to a local list first and destroyed with it.
CScrutanelView::RowsHeld::~RowsHeld() {
  if (!view_ || --view_->linesHeld_ > 0) return;
  // The rows retired meanwhile go, but for the hit row.
  std::vector<std::unique_ptr<CPacketViewLine>> retired;
  retired.swap(view_->retired_);
  for (auto& line : retired)
    if (line.get() == view_->hitLine_) view_->hitRow_ = std::move(line);
}

bool CScrutanelView::StepLine(bool up) {
  RebuildStaleLines();
  if (!up) {
    // Going down, the new bottom row is added before the top one is dropped. At the end of the
    // trace there is nothing to add, and the window shrinks until one line is left; then the
    // result is false.
    const RowPosition next = lines_.empty() ? RowPosition{} : NextRow(bottom_);
    if (next.packet >= 0) {
      if (auto line = MakeLine(next)) {
        lines_.push_back(std::move(line));
        ++linesChanges_;
        bottom_ = next;
      }
    }
    if (lines_.size() > 1) {
      RetireLine(std::move(lines_.front()));
      lines_.pop_front();
      top_ = RowOfLine(*lines_.front());
      ++topIndex_;
      return true;
    }
    return false;
  }
  const RowPosition previous = PreviousRow(top_);
  if (previous.packet < 0) return false;
  bool moved = false;
  if (auto line = MakeLine(previous)) {
    lines_.push_front(std::move(line));
    ++linesChanges_;
    top_ = previous;
    if (topIndex_ > 0) --topIndex_;
    moved = true;
  }
  // Going up, a row was added in front, so the window gives one up at the back to keep its size
  // limited.
  if (lines_.size() >= linesToBuild_) {
    RetireLine(std::move(lines_.back()));
    lines_.pop_back();
    bottom_ = lines_.empty() ? top_ : RowOfLine(*lines_.back());
  }
  return moved;
}

// Goes up row by row until the rows fill the client height, starting from the height of the
// present top row, so that row is counted as part of the new page. The new rows need heights
// before they are painted, so they are laid out without drawing on a pixmap of one pixel.
bool CScrutanelView::PageUp() {
  QPixmap surface(1, 1);
  QPainter painter(&surface);
  platform::Dc dc(&painter, surface.size());
  dc.SelectFont(font_);
  int total = lines_.empty() ? 0 : lines_.front()->Height();
  bool added = false;
  const int client = Area().Height();
  while (total < client) {
    if (!StepLine(true)) break;
    added = true;
    platform::Point cursor{2, 0};
    lines_.front()->LayoutAndDraw(this, dc, cursor, false);
    total += lines_.front()->Height();
  }
  return added;
}

int CScrutanelView::ScrollBy(int request, int position) {
  RebuildStaleLines();
  // Codes 0 to 7 are the scroll bar's and 33 to 40 the matching keys', so both kinds of input
  // share one path.
  request %= 256;
  switch (request) {
    case 0:
    case 38: StepLine(true); break;
    case 1:
    case 40: StepLine(false); break;
    case 2:
    case 33: PageUp(); break;
    case 3:
    case 34: {
      // A page down moves one row less than is visible, which keeps the last row in sight; with
      // one visible row or none it still moves by 1.
      const int k = visibleLines_ > 1 ? visibleLines_ - 1 : 1;
      for (int i = 0; i < k; ++i)
        if (!StepLine(false)) break;
      break;
    }
    case 4:
    case 5: {
      const std::uint32_t n = rowCount_;
      if (n == 0) return 1;
      // Turns a thumb position into a row. With 64000 rows, position 16000 is row 32000, while up
      // to 32000 rows the position is the row itself.
      std::uint64_t p = static_cast<std::uint64_t>(std::max(position, 0));
      if (n > static_cast<std::uint32_t>(kScrollRange))
        p = static_cast<std::uint64_t>(std::floor(static_cast<double>(n) * static_cast<double>(p) * 0.00003125));
      p = std::min<std::uint64_t>(p, n - 1);
      RowPosition target;
      const bool secondary = !secondaryIndex_.empty();
      // With two channels the row comes from the slot table: p * 799 / n picks a slot without
      // walking the trace. The last half percent goes straight to the end.
      if (p < static_cast<std::uint64_t>(std::floor(n * 0.995)))
        target = secondary ? FirstRowAt(secondaryIndex_[static_cast<std::size_t>(p * 799 / n)])
                           : RowAtIndex(static_cast<std::uint32_t>(p));
      else
        target = secondary ? FirstRowAt(secondaryIndex_[799]) : RowAtIndex(n - 1);
      RebuildAtRow(target, true);
      // The jumps return before the scroll bar is set; OnVerticalAction and the next painting do
      // that.
      return 1;
    }
    case 6:
    case 36: RebuildAtRow(RowAtIndex(0), true); return 1;
    case 7:
    case 35: RebuildAtRow(RowAtIndex(rowCount_ > 0 ? rowCount_ - 1 : 0), true); return 1;
    default: return 1;
  }
  UpdateScrollBar();
  // The rows moved; the scroll bars repaint themselves when their thumb does.
  update(RowsRect());
  return 1;
}

void CScrutanelView::UpdateScrollBar() {
  const std::uint32_t n = rowCount_;
  int page, pos;
  if (n <= static_cast<std::uint32_t>(kScrollRange)) {
    page = std::max(visibleLines_, 1);
    pos = static_cast<int>(topIndex_);
  } else {
    // The product is taken in 64 bits because above some 134000 rows it no longer fits in 32. No
    // rows at all take the other branch, so there is no division by zero.
    pos = static_cast<int>(static_cast<std::uint64_t>(topIndex_) * kScrollRange / n);
    page = std::max(static_cast<int>(static_cast<std::uint64_t>(visibleLines_) * kScrollRange / n), 1);
  }
  // Setting the slider position can raise actionTriggered, which would scroll again from inside
  // this call; OnVerticalAction returns while the flag is set.
  updatingBar_ = true;
  vbar_->setPageStep(page);
  vbar_->setSliderPosition(pos);
  vbar_->setValue(pos);
  updatingBar_ = false;
}

void CScrutanelView::OnVerticalAction(int action) {
  if (updatingBar_) return;
  int code = -1;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = 0; break;
    case QAbstractSlider::SliderSingleStepAdd: code = 1; break;
    case QAbstractSlider::SliderPageStepSub: code = 2; break;
    case QAbstractSlider::SliderPageStepAdd: code = 3; break;
    case QAbstractSlider::SliderMove: code = 5; break;
    case QAbstractSlider::SliderToMinimum: code = 6; break;
    case QAbstractSlider::SliderToMaximum: code = 7; break;
    default: return;
  }
  // Qt has already moved the slider position when it raises this action, but not yet the value, so
  // the position is read. Afterwards the bar is set to the row that really became the top.
  ScrollBy(code, vbar_->sliderPosition());
  UpdateScrollBar();
}

// Fills a table of 800 slots that maps a share of all rows to the packet shown there, with both
// channels merged in time order. It has to be built again after each change of the row count or
// flags.
void CScrutanelView::BuildSecondaryIndex() {
  secondaryIndex_.clear();
  // Without a second channel, or with no shown row, there is no index.
  if (!doc_ || !doc_->TwoChannels() || rowCount_ == 0) return;
  secondaryIndex_.assign(kSlots, 0);
  const std::uint32_t P = doc_->FirstSecondary(), N = doc_->GetPacketCount();
  const auto& merge = doc_->MergeTable();
  const double x = static_cast<double>(kSlots) / rowCount_;
  std::int64_t last = -1, r = -1, lastPrimary = -1, lastSecondary = -1, visited = -1;
  auto visit = [&](std::uint32_t q) {
    visited = q;
    const int rows = std::popcount(static_cast<unsigned>(RowLevelsAt(q)));
    if (rows == 0) return;
    // r is the index of the packet's last row, and x turns it into a slot. With 400 rows x is 2,
    // so row 0 fills slot 0 and row 1 fills slots 1 and 2. With 8000 rows, ten rows share a slot,
    // which keeps the packet that reached it first.
    r += rows;
    const auto c = static_cast<std::int64_t>(std::floor(static_cast<double>(r) * x));
    if (c > last) {
      for (std::int64_t s = last + 1; s <= c && s < kSlots; ++s) secondaryIndex_[static_cast<std::size_t>(s)] = q;
      last = c;
    }
    (q < P ? lastPrimary : lastSecondary) = q;
  };
  // The merge table gives for each primary packet the last secondary packet that comes before it.
  // The secondary packets up to that one are visited first, then the primary packet.
  std::uint32_t i = P;
  for (std::uint32_t j = 0; j < P; ++j) {
    while (j < merge.size() && i <= merge[j] && i < N) visit(i++);
    visit(j);
  }
  // Every secondary packet after the last primary, the very last included.
  while (i < N) visit(i++);
  // Rounding can leave slots at the end unfilled; they take the last packet visited.
  for (std::int64_t s = last + 1; s < kSlots; ++s)
    secondaryIndex_[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(std::max<std::int64_t>(visited, 0));
  // The last slot must hold the very last shown packet, whichever channel it is on, because jumps
  // to the end read it.
  std::int64_t end = 0;
  if (lastPrimary >= 0 && lastSecondary >= 0)
    end = doc_->IsBefore(static_cast<std::uint32_t>(lastPrimary), static_cast<std::uint32_t>(lastSecondary)) ? lastSecondary
                                                                                                             : lastPrimary;
  else if (lastPrimary >= 0) end = lastPrimary;
  else if (lastSecondary >= 0) end = lastSecondary;
  secondaryIndex_[kSlots - 1] = static_cast<std::uint32_t>(end);
}

// Estimates a row index from the slot table. Packet numbers rise only within one channel, so just
// the slots of the packet's own channel are compared.
std::uint32_t CScrutanelView::SecondaryIndexOf(std::int64_t q) const {
  if (secondaryIndex_.empty() || !doc_) return 0;
  const std::uint32_t P = doc_->FirstSecondary();
  const bool primary = q < static_cast<std::int64_t>(P);
  double d = 799;
  for (int s = 0; s < kSlots; ++s) {
    const std::int64_t packet = secondaryIndex_[static_cast<std::size_t>(s)];
    if ((packet < static_cast<std::int64_t>(P)) != primary) continue;
    if (packet == q) {
      int e = s;
      while (e + 1 < kSlots && secondaryIndex_[static_cast<std::size_t>(e + 1)] == q) ++e;
      // A packet that fills a run of slots is placed in its middle: slots 10 to 13 give 11.5.
      d = (s + e) / 2.0;
      break;
    }
    if (packet > q) {
      // A packet without a slot of its own lies between two, so half a slot is taken off the next
      // larger one.
      d = primary && s == 0 ? 0 : s - 0.5;
      break;
    }
  }
  // With 1598 rows, slot 400 becomes index 800. If no slot matched, d stays 799 and the result is
  // the row count itself, which RebuildAtRow brings back to the last row.
  const double index = d * rowCount_ / 799.0;
  return static_cast<std::uint32_t>(std::ceil(index));
}

// ---------------------------------------------------------------- drawing

void CScrutanelView::Draw(platform::Dc& dc, const platform::Rect& rect, bool printer) {
  // The tips belong to the positions of the last drawing, so they go before the rows are laid out
  // again.
  RemoveTipTools();
  platform::Point cursor{2, 0};
  dc.SetBkMode(platform::TRANSPARENT);
  dc.SelectFont(font_);
  visibleLines_ = 0;
  bool redraw = false;
  {
    const RowsHeld held(*this);
    const std::uint64_t changes = linesChanges_;
    // Counts by index because the list may be replaced during LayoutAndDraw, which would leave an
    // iterator invalid. The size is read afresh each time round.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      lines_[i]->LayoutAndDraw(this, dc, cursor, true);
      // A nested loop rebuilt the window meanwhile: it is drawn again.
      redraw = linesChanges_ != changes;
      // A row that reaches past the bottom edge is drawn but not counted, so visibleLines_ holds
      // whole rows, which paging relies on.
      if (redraw || cursor.y > rect.bottom) break;
      ++visibleLines_;
    }
  }
  if (redraw && !printer) update();
  if (!printer) {
    dc.SelectPen({platform::PS_SOLID, 0, 0});
    dc.MoveTo(rect.left, rect.bottom - 1);
    dc.LineTo(rect.right - 1, rect.bottom - 1);
    dc.LineTo(rect.right - 1, rect.top);
  }
}

void CScrutanelView::paintEvent(QPaintEvent*) {
  if (printing_) {
    // A screen painting ends print mode, and the fonts return to the screen's row height before
    // anything is laid out.
    printing_ = 0;
    UpdateFonts();
  }
  RebuildStaleLines();
  QPainter painter(this);
  platform::Dc dc(&painter, size());
  const platform::Rect client = Area();
  dc.FillSolidRect({0, 0, width(), height()}, Rgb(224, 224, 224));
  // Rows are laid out in row coordinates and Area starts at hscroll_, so moving the painter left
  // by the same amount brings that part into the window.
  painter.translate(-hscroll_, 0);
  Draw(dc, client, false);
  painter.resetTransform();
  // Comes after Draw because the page step depends on the number of visible rows just counted.
  UpdateScrollBar();
}

void CScrutanelView::resizeEvent(QResizeEvent*) {
  const int bw = vbar_->sizeHint().width(), bh = hbar_->sizeHint().height();
  vbar_->setGeometry(width() - bw, 0, bw, height() - bh);
  hbar_->setGeometry(0, height() - bh, width() - bw, bh);
}

void CScrutanelView::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_PageUp: ScrollBy(33); break;
    case Qt::Key_PageDown: ScrollBy(34); break;
    case Qt::Key_Up: ScrollBy(38); break;
    case Qt::Key_Down: ScrollBy(40); break;
    case Qt::Key_End:
      if (ctrl) ScrollBy(35);
      break;
    case Qt::Key_Home:
      if (ctrl) ScrollBy(36);
      break;
    // The new offset goes through the scroll bar, whose valueChanged handler stores hscroll_ and
    // repaints; the bar's range also limits it to 3000.
    case Qt::Key_Left: hbar_->setValue(std::max(hscroll_ - 20, 0)); break;
    case Qt::Key_Right: hbar_->setValue(hscroll_ + 20); break;
    default: {
      // The quick searches' plain shifted letters reach only the view that
      // has the keyboard focus.
      const bool shifted = (event->modifiers() & Qt::ShiftModifier) && !ctrl;
      // The less and greater keys are accepted without the Shift test, since on some keyboards
      // they need no Shift.
      const int command = shifted || event->key() == Qt::Key_Less || event->key() == Qt::Key_Greater
                              ? ShiftLetterCommand(event->key())
                              : 0;
      // A key without a command, or one with nobody to take it, goes to the base class, which
      // leaves it for the parent widget.
      if (command == 0 || !cellCommand) {
        QWidget::keyPressEvent(event);
        return;
      }
      cellCommand(command);
      break;
    }
  }
  event->accept();
}

void CScrutanelView::wheelEvent(QWheelEvent* event) {
  ScrollBy(event->angleDelta().y() > 0 ? 38 : 40);
  event->accept();
}

void CScrutanelView::mouseMoveEvent(QMouseEvent* event) {
  if (tipWnd_)
    tipWnd_->RelayEvent(this, WM_MOUSEMOVE,
                        {static_cast<int>(event->position().x()), static_cast<int>(event->position().y())});
  QWidget::mouseMoveEvent(event);
}

void CScrutanelView::mousePressEvent(QMouseEvent* event) {
  if (tipWnd_)
    tipWnd_->RelayEvent(this, WM_LBUTTONDOWN,
                        {static_cast<int>(event->position().x()), static_cast<int>(event->position().y())});
  setFocus();
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) {
    // The hit row stays while its menu is open and its command runs.
    const RowsHeld held(*this);
    const QPoint at = event->position().toPoint();
    // The hit is needed before the menu, because HitMenu asks the cell that HitAt stored.
    const std::vector<MenuItem> items = HitAt({at.x(), at.y()}) ? HitMenu() : std::vector<MenuItem>{};
    // A cell without commands opens no menu (a double click may follow).
    if (items.empty()) ClearHit();
    if (!items.empty()) {
      QMenu menu(parentWidget());
      FillMenu(menu, items);
      // exec runs its own event loop, in which timers and paintings may rebuild the rows. The hit
      // is cleared only after the command, so its handler can still use the hit cell.
      QAction* chosen = menu.exec(event->globalPosition().toPoint() + QPoint(2, 2));
      if (chosen && cellCommand) cellCommand(chosen->data().toInt());
      ClearHit();
    }
    return;
  }
  if (event->button() == Qt::RightButton) {
    QMenu menu(parentWidget());
    for (const ContextItem& item : ContextMenuItems()) {
      if (item.id == 0) {
        menu.addSeparator();
        continue;
      }
      QAction* action = menu.addAction(QString::fromStdString(item.text));
      action->setData(item.id);
      // An entry becomes checkable only when it is checked, so an option that is off is shown
      // without a mark.
      action->setCheckable(item.checked);
      action->setChecked(item.checked);
      action->setEnabled(item.enabled);
    }
    QAction* chosen = menu.exec(event->globalPosition().toPoint());
    if (chosen && contextCommand) contextCommand(chosen->data().toInt());
  }
}

bool CScrutanelView::HitAt(platform::Point client) {
  // The old hit is dropped first, so a miss leaves no hit behind. Stale lines are rebuilt before
  // the search, because a pointer into them would not survive a rebuild.
  ClearHit();
  RebuildStaleLines();
  const platform::Point point{client.x + hscroll_, client.y};
  for (const auto& line : lines_) {
    if (CViewCell* cell = line->HitTest(point)) {
      hitLine_ = line.get();
      hitCell_ = cell;
      return true;
    }
  }
  return false;
}

void CScrutanelView::ClearHit() {
  // The pointers are cleared before the row is passed on; a row still equal to hitLine_ would be
  // taken back into hitRow_ when the hold ends.
  hitLine_ = nullptr, hitCell_ = nullptr;
  // While rows are held, whoever holds them may still use the row.
  if (hitRow_ && linesHeld_ > 0) retired_.push_back(std::move(hitRow_));
  hitRow_.reset();
}

std::vector<MenuItem> CScrutanelView::HitMenu() {
  std::vector<MenuItem> menu;
  if (!hitCell_) return menu;
  const RowsHeld held(*this);
  hitCell_->AppendContextMenu(menu);
  return menu;
}

int CScrutanelView::DoubleClickCommand(platform::Point client) {
  int command = HitAt(client) ? hitCell_->GetDoubleClickCommand() : 0;
  // If the spot itself has no command, the spot one row height above is tried, so a click just
  // under a cell still counts for it. The hit stays set for a command found, and the caller clears
  // it after running the command.
  if (command == 0 && HitAt({client.x, client.y - rowHeight_})) command = hitCell_->GetDoubleClickCommand();
  if (command == 0) ClearHit();
  return command;
}

void CScrutanelView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const RowsHeld held(*this);
    const QPoint at = event->position().toPoint();
    const int command = DoubleClickCommand({at.x(), at.y()});
    if (command != 0 && cellCommand) cellCommand(command);
    ClearHit();
    // A transaction or transfer row expands; its first packet's row, or
    // the row of an expanded item's first packet, collapses it again.
    if (command == 0 && HitAt({at.x(), at.y()}) && hitLine_) {
      const RowPosition row = RowOfLine(*hitLine_);
      // The position was copied, so the hit can go before ToggleRow rebuilds the lines.
      ClearHit();
      ToggleRow(row);
    }
  }
  QWidget::mouseDoubleClickEvent(event);
}

// The digits are accepted both as themselves and as the characters that Shift makes of them on a
// US keyboard. A result of 0 lets the key pass on to the base class.
int CScrutanelView::ShiftLetterCommand(int key) {
  switch (key) {
    case Qt::Key_O: return 32866;  // OUT
    case Qt::Key_I: return 32867;  // IN
    case Qt::Key_F: return 32868;  // SOF
    case Qt::Key_S: return 32869;  // SETUP
    case Qt::Key_0: case Qt::Key_ParenRight: return 32870;  // DATA0
    case Qt::Key_1: case Qt::Key_Exclam: return 32871;      // DATA1
    case Qt::Key_A: return 32872;  // ACK
    case Qt::Key_N: return 32873;  // NAK
    case Qt::Key_T: return 32874;  // STALL
    case Qt::Key_P: return 32875;  // PRE
    case Qt::Key_D: return 32876;  // DATA0 or DATA1
    case Qt::Key_Less: return 32896;     // next empty frame
    case Qt::Key_Greater: return 32897;  // next non-empty frame
    default: return 0;
  }
}

std::vector<CScrutanelView::ContextItem> CScrutanelView::ContextMenuItems() const {
  std::vector<ContextItem> items;
  items.push_back({kCmdDisplayOptions, "&Display Options..."});
  if (doc_ && doc_->TwoChannels()) {
    // The hide entries name what choosing them will do, so their text flips with the option, while
    // the transaction and transfer entries keep their text and show a check mark.
    items.push_back({kCmdHidePrimary, options_->hidePrimary ? "Show &Primary" : "Hide &Primary"});
    items.push_back({kCmdHideSecondary, options_->hideSecondary ? "Show Se&condary" : "Hide Se&condary"});
  }
  items.push_back({kCmdShowTransactions, "Show USB &transactions", options_->showTransactions});
  items.push_back({kCmdShowTransfers, "Show USB trans&fers", options_->showTransfers});
  // An empty item has id 0, which the mouse handler turns into a separator.
  items.push_back({});
  items.push_back({kCmdFileInformation, "File &Information"});
  items.push_back({kCmdErrorSummary, "&Error Summary"});
  items.push_back({kCmdTimingCalculations, "Timing &Calculations", false, timingEnabled});
  return items;
}

}  // namespace legacy
