/*
 * Shows a report as a tree of tables beside a stack of sortable table views, or as an HTML page,
 * and saves, prints and mails that page. A tree click or a SelectReport call changes the marked
 * items; ShowSelectedTables then fills the marked tables and hands them to the views. The views
 * read the frame's options through a shared pointer, while column widths and sort state are kept
 * in the report's own caption cells. Tree items, views and the selected cell hold raw pointers
 * into the report the frame owns, so they must let go before it is freed.
 */
#include "reports/CReportFrame.h"

#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "documents/CommandIds.h"
#include "documents/CReportCellEvents.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/MailClient.h"
#include "platform/ui/Printing.h"
#include "platform/ui/ToolBarMenu.h"

namespace {

// The function that OnSend mails through, made on first use and returned by reference so that
// SetMailSender can replace it.
MailSender& Sender() {
  static MailSender sender = [](const std::string& subject, const std::string& attachment) {
    return platform::SendWithMailClient(subject, attachment);
  };
  return sender;
}

// A COLORREF keeps red in its lowest byte and blue in the third: 0xFF8000 becomes red 0, green
// 128, blue 255.
QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Reads back the table pointer that BuildTree stored in the item. The item does not own the table,
// so the result is good only while the report lives.
CReportTable* TableOf(QTreeWidgetItem* item) {
  return item != nullptr ? static_cast<CReportTable*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

// The colour that marks the selected cell of a highlighted row: from the
// highlight colour H, red 255 - H.green, green 255 - H.blue, blue 255 - H.red
// (a shifted complement, which stays apart from the highlight).
QColor MarkerColor(const QColor& h) { return QColor(255 - h.green(), 255 - h.blue(), 255 - h.red()); }

// The list's cell painter: every cell is drawn by its table view.
class ReportCellPainter : public QStyledItemDelegate {
 public:
  ReportCellPainter(const CReportTableView* view, QObject* parent) : QStyledItemDelegate(parent), view_(view) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    view_->DrawCell(*painter, option.rect, index);
  }

 private:
  // Not owned. The painter is a child of the view's list and so goes with the view.
  const CReportTableView* view_;
};

// The report tree's pictures, each kReportImageSize, white being the mask
// colour: the images of a bitmap side by side, or one icon.
constexpr QSize kReportImageSize(23, 18);

// Gives a null image for an id it has no picture for, or for a drawing that does not load; callers
// have to expect that. The picture keeps the drawing's own size, so a strip may be many images
// wide.
QImage RenderReportPicture(int resourceId) {
  const char* file = resourceId == CReport::kIconBitmap ? ":/reports/icons/report-tree.svg"
                     : resourceId == 274                ? ":/reports/icons/report-errors.svg"
                                                        : nullptr;
  if (file == nullptr) return {};
  QSvgRenderer renderer{QString(file)};
  if (!renderer.isValid()) return {};
  QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  renderer.render(&painter);
  // Drawing has to be finished before the loop below changes the pixels directly.
  painter.end();
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Exact white alone turns transparent. Edge pixels blended with the white ground stay opaque,
    // and white areas inside a picture become holes.
    for (int x = 0; x < image.width(); ++x)
      if (line[x] == qRgb(255, 255, 255)) line[x] = qRgba(0, 0, 0, 0);
  }
  return image;
}

// The tree's image list of a report: the images of its bitmap, then the
// icon of each table that has one, at the table's icon index.
std::vector<QIcon> ReportTreeImages(const CReport& report) {
  std::vector<QIcon> images;
  if (report.GetIconBitmap() != 0) {
    const QImage strip = RenderReportPicture(report.GetIconBitmap());
    // Cuts the strip into pieces 23 pixels wide and drops a narrower rest: 100 pixels give images
    // at 0, 23, 46 and 69, since a fifth would need 115.
    for (int x = 0; x + kReportImageSize.width() <= strip.width(); x += kReportImageSize.width())
      images.emplace_back(QPixmap::fromImage(strip.copy(QRect(QPoint(x, 0), kReportImageSize))));
  }
  for (const CReportTable* table : report.GetTables()) {
    if (table->icon == 0 || table->iconIndex < 0) continue;
    const QImage icon = RenderReportPicture(table->icon);
    if (icon.isNull()) continue;
    // An index past the end grows the list, leaving empty icons in the gap: with four images,
    // index 6 makes seven entries, of which 4 and 5 stay empty. An index inside the strip replaces
    // that image.
    if (images.size() <= static_cast<std::size_t>(table->iconIndex)) images.resize(static_cast<std::size_t>(table->iconIndex) + 1);
    images[static_cast<std::size_t>(table->iconIndex)] =
        QIcon(QPixmap::fromImage(icon.scaled(kReportImageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  return images;
}

// The mark in the item's own data is what counts as selected here; Qt's selection is just its
// display. Change both through Mark, and keep selectedCount_ in step, as Mark does not touch it.
bool IsMarked(QTreeWidgetItem* item) { return item->data(0, Qt::UserRole + 1).toBool(); }
void Mark(QTreeWidgetItem* item, bool on) {
  item->setData(0, Qt::UserRole + 1, on);
  item->setSelected(on);
}

}  // namespace

// Returns the sender that was set before, so that a caller can put it back. OnSend asks for the
// sender at each mail, so a change holds from the next one.
MailSender SetMailSender(MailSender sender) {
  MailSender previous = std::move(Sender());
  Sender() = std::move(sender);
  return previous;
}

// ---- the tree ---------------------------------------------------------------------------

CReportTreeView::CReportTreeView(CReportFrame* frame) : frame_(frame) {
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::MultiSelection);
  setIconSize(kReportImageSize);
  setObjectName("ReportTree");
}

// Puts a parent before its children, so the collected items stand in the order in which a fully
// expanded tree shows them.
void CReportTreeView::Collect(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) const {
  out.push_back(item);
  for (int i = 0; i < item->childCount(); ++i) Collect(item->child(i), out);
}

std::vector<QTreeWidgetItem*> CReportTreeView::AllItems() const {
  std::vector<QTreeWidgetItem*> out;
  for (int i = 0; i < topLevelItemCount(); ++i) Collect(topLevelItem(i), out);
  return out;
}

// Appends in tree order, whatever the order of the clicks. When more tables are marked than there
// are views, this order decides which ones ShowSelectedTables shows.
void CReportTreeView::GetSelectedTables(std::vector<CReportTable*>& tables) const {
  for (QTreeWidgetItem* item : AllItems()) {
    if (IsMarked(item)) tables.push_back(TableOf(item));
  }
}

void CReportTreeView::GetSelectedIds(std::vector<std::int32_t>& ids) const {
  for (QTreeWidgetItem* item : AllItems()) {
    if (IsMarked(item)) ids.push_back(TableOf(item)->id);
  }
}

// Adds to the selection and passes over ids the tree does not have. The count grows just for items
// not marked before, so repeating an id does no harm. The tables are not refreshed here: callers
// follow up with ShowSelectedTables.
void CReportTreeView::SelectIds(const std::vector<std::int32_t>& ids) {
  suppress_ = true;
  const bool none = selectedCount_ == 0;
  bool first = true;
  for (QTreeWidgetItem* item : AllItems()) {
    if (std::find(ids.begin(), ids.end(), TableOf(item)->id) == ids.end()) continue;
    if (!IsMarked(item)) ++selectedCount_;
    Mark(item, true);
    if (item->parent() != nullptr) item->parent()->setExpanded(true);
    // Done if nothing was selected on entry, and for the first match alone. NoUpdate moves the
    // current item without letting Qt change the selection that Mark has just set.
    if (none && first) setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    first = false;
  }
  suppress_ = false;
}

// Sets the mark of the items to state but leaves except as it is. Callers here pass state false,
// with the clicked item as except or with null to unmark the whole tree.
void CReportTreeView::ClearSelection(bool state, QTreeWidgetItem* except) {
  suppress_ = true;
  const std::vector<QTreeWidgetItem*> items = AllItems();
  for (QTreeWidgetItem* item : items) {
    if (item != except) Mark(item, state);
  }
  selectedCount_ = state ? static_cast<int>(items.size()) : 0;
  // When clearing, a marked except still counts: of five items with two marked, clearing around
  // one of the two leaves a count of 1.
  if (except != nullptr && IsMarked(except)) selectedCount_ += state ? 0 : 1;
  suppress_ = false;
}

void CReportTreeView::DeleteAll() {
  suppress_ = true;
  clear();
  selectedCount_ = 0;
  suppress_ = false;
}

// With Ctrl the item is toggled, without it the item becomes the sole selection. Either way the
// views are rebuilt at the end, except when nothing changes because there is no item or the last
// mark is kept. ShowReport uses it too, to pick the first table.
void CReportTreeView::ClickItem(QTreeWidgetItem* item, bool ctrl) {
  setFocus();
  if (item == nullptr) return;
  if (ctrl) {
    const bool mark = !IsMarked(item);
    if (!mark && selectedCount_ <= 1) return;  // the last selected report stays
    suppress_ = true;
    Mark(item, mark);
    selectedCount_ += mark ? 1 : -1;
    setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    suppress_ = false;
  } else {
    ClearSelection(false, item);
    suppress_ = true;
    Mark(item, true);
    setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    // ClearSelection has left 0 or 1 here, depending on whether the item was already marked; now
    // it is marked in both cases.
    selectedCount_ = 1;
    suppress_ = false;
  }
  frame_->ShowSelectedTables();
}

// A press on an item is handled here alone. If it reached QTreeWidget, the multi-selection mode
// would toggle Qt's selection by itself and part it from the marks.
void CReportTreeView::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->pos());
  if (item == nullptr || event->pos().x() < visualItemRect(item).left()) {
    QTreeWidget::mousePressEvent(event);  // the expand buttons
    return;
  }
  ClickItem(item, (event->modifiers() & Qt::ControlModifier) != 0);
}

// ---- table views ------------------------------------------------------------------------------

CReportTableView::CReportTableView(CReportFrame* frame, const ReportViewOptions* options)
    : frame_(frame), options_(options) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  strip_ = new CReportCaptionStrip;
  layout->addWidget(strip_);
  auto* stack = new QVBoxLayout;
  message_ = new QLabel;
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setStyleSheet("color: gray;");
  list_ = new QTableWidget;
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A click selects the row; the view draws its cells (row selection
  // highlights the row, else only the clicked cell is framed).
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setItemDelegate(new ReportCellPainter(this, list_));
  list_->horizontalHeader()->setHighlightSections(false);
  list_->verticalHeader()->hide();
  // Each text on one line; a column too narrow for the list's width makes
  // the list scroll sideways instead of cutting its texts.
  list_->setWordWrap(false);
  list_->setTextElideMode(Qt::ElideNone);
  list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  list_->horizontalHeader()->setStretchLastSection(false);
  // Both filters end in eventFilter: the list's viewport for new widths of the list, the header's
  // viewport for the end of a divider drag.
  list_->viewport()->installEventFilter(this);
  list_->horizontalHeader()->viewport()->installEventFilter(this);
  // Setting a column width from code sends this signal as well. filling_ is set at such times, so
  // just the user's own drag is noted.
  QObject::connect(list_->horizontalHeader(), &QHeaderView::sectionResized, list_, [this] {
    if (!filling_) dividerDragged_ = true;
  });
  stack->addWidget(message_);
  stack->addWidget(list_);
  layout->addLayout(stack);
  // Until ShowTable gets a table with a caption row, the message label stands in the list's place.
  list_->hide();
  SetStripColor(CReportTable::kButtonFace);
  QObject::connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, list_,
                   [this](int column) { SortByColumn(column); });
  // Needed beside the signal below: after ClearSelection the list's current cell is unchanged, so
  // a click on that same cell reports no change of the current one.
  QObject::connect(list_, &QTableWidget::cellClicked, list_, [this](int row, int column) { SelectCellAt(row, column); });
  // Serves moves made with the keyboard. The test leaves out the -1 sent when the list is emptied,
  // changes made while filling, and a cell already selected.
  QObject::connect(list_, &QTableWidget::currentCellChanged, list_, [this](int row, int column, int, int) {
    if (!filling_ && row >= 0 && column >= 0 && (row != selectedRow_ || column != selectedColumn_)) SelectCellAt(row, column);
  });
}

void CReportTableView::SetStripColor(COLORREF color) { strip_->SetColor(color); }

CReportCaptionStrip::CReportCaptionStrip() { setFixedWidth(14); }

// Takes the path with backslashes between its names; ShownText swaps them for bullets when the
// strip is painted.
void CReportCaptionStrip::SetTitle(const std::string& path) {
  path_ = QString::fromStdString(path);
  update();
}

void CReportCaptionStrip::SetColor(COLORREF color) {
  color_ = ToQColor(color);
  update();
}

// The text runs along the strip's height, so that is the length it must fit: a strip 200 pixels
// high leaves 194. The lower bound of 0 covers strips under 6 pixels.
QString CReportCaptionStrip::ShownText() const {
  // Abbreviated like a path, in the middle, to the strip's height less 6.
  QString text = QFontMetrics(font()).elidedText(path_, Qt::ElideMiddle, std::max(height() - 6, 0));
  text.replace(QChar('\\'), QChar(0x2022));
  return text;
}

void CReportCaptionStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
  painter.setPen(color_.lightness() < 128 ? Qt::white : Qt::black);
  // Upwards, from 3 pixels above the bottom edge.
  painter.translate(0, height() - 3);
  // After the turn x runs up the strip and y runs across it from left to right. The text's
  // rectangle therefore takes the height as its width and the width as its height.
  painter.rotate(-90);
  painter.drawText(QRect(0, 0, std::max(height() - 3, 0), width()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   ShownText());
}

// Row numbers count rows as shown, after sorting, not as the table stores them. Outside the shown
// rows the result is null, which DrawCell and SelectCellAt both check.
CReportRow* CReportTableView::RowAt(int row) const {
  return row >= 0 && row < static_cast<int>(order_.size()) ? order_[static_cast<std::size_t>(row)] : nullptr;
}

void CReportTableView::ApplyGridLines() { list_->setShowGrid(options_->grid != 0); }

void CReportTableView::ClearSelection() {
  selectedColumn_ = -1;
  selectedRow_ = -1;
  list_->clearSelection();
}

// Chosen in this order: nothing for a table with a caption row, the table's own message, a text
// naming title_, a general text. title_ survives ShowTable(nullptr), so an emptied view still
// names the table it showed last.
std::string CReportTableView::GetMessage() const {
  if (table_ != nullptr && table_->captionRow != nullptr) return {};
  if (table_ != nullptr && !table_->emptyMessage.empty()) return table_->emptyMessage;
  if (!title_.empty()) {
    return "There is no report available for " + title_ +
           ".\nSelect report name from the list to the left to display report of that type";
  }
  return "There are no reports available";
}

// Shows the table's rows, or a message if it is null or has no caption row. filling_ stays set
// while the list is torn down and refilled: it silences the current-cell and divider signals and
// stops DrawCell from painting half-built rows.
void CReportTableView::ShowTable(CReportTable* table) {
  filling_ = true;
  table_ = table;
  ApplyGridLines();
  selectedRow_ = selectedColumn_ = -1;
  list_->clear();
  list_->setRowCount(0);
  list_->setColumnCount(0);
  order_.clear();
  if (table != nullptr) {
    title_ = table->GetFullName();
    // The strip wants backslashes, the tooltip and window title bullets, and the message the plain
    // dots: "A.B" is shown as A\B, then as A•B, and is fetched again below as "A.B" for
    // GetMessage.
    std::replace(title_.begin(), title_.end(), '.', '\\');
    std::string shown = title_;
    // The strip reads the path with bullets between its names.
    std::string bullet = "\u2022";
    std::string text;
    for (char c : shown) text += c == '\\' ? bullet : std::string(1, c);
    strip_->SetTitle(shown);
    strip_->setToolTip(QString::fromStdString(text));
    setWindowTitle(QString::fromStdString(text));
    title_ = table->GetFullName();
    SetStripColor(table->background);
  }
  if (table != nullptr && table->captionRow != nullptr) {
    order_ = table->rows;
    Fill();
    message_->hide();
    list_->show();
    const std::int32_t sortColumn = table->captionRow->sortColumn;
    // No column counts as sorted until the old order has been restored below. A sort mode of 0
    // leaves it at that.
    table->captionRow->sortColumn = -1;
    filling_ = false;
    if (sortColumn >= 0) {
      // Sort again in the column's current direction.
      CReportCaptionCell* cell = table->captionRow->GetAt(sortColumn);
      if (cell->sortMode != 0) {
        // SortByColumn flips the direction when asked for the column already sorted. Flipping it
        // here first cancels that out: mode 2 becomes 1, and SortByColumn turns it back to 2.
        cell->sortMode = cell->sortMode == 1 ? 2 : 1;
        table->captionRow->sortColumn = sortColumn;
        SortByColumn(sortColumn);
      }
    }
  } else {
    list_->hide();
    message_->setText(QString::fromStdString(GetMessage()));
    message_->show();
  }
  filling_ = false;
}

// Builds the list from order_ and needs a table with a caption row. Callers set filling_ first,
// since this changes cells and widths. Rows shorter than the caption leave cells without items,
// and cells beyond the caption are not shown.
void CReportTableView::Fill() {
  const CReportCaptionRow* caption = table_->captionRow;
  list_->setColumnCount(caption->GetCount());
  QStringList headings;
  for (const CReportCaptionCell* cell : caption->cells) headings << QString::fromStdString(cell->text);
  list_->setHorizontalHeaderLabels(headings);
  list_->setRowCount(static_cast<int>(order_.size()));
  QFont bold = list_->font();
  bold.setWeight(QFont::DemiBold);
  for (int r = 0; r < static_cast<int>(order_.size()); ++r) {
    const CReportRow* row = order_[static_cast<std::size_t>(r)];
    for (int c = 0; c < row->GetCount() && c < caption->GetCount(); ++c) {
      const CReportCell* cell = row->GetAt(c);
      auto* item = new QTableWidgetItem(QString::fromStdString(cell->text));
      item->setTextAlignment(Qt::AlignVCenter | Qt::AlignLeft);
      if (cell->finder != nullptr) item->setForeground(QColor(0, 0, 255));
      // DrawCell takes this font from the item. MeasureColumns applies the same rule to choose its
      // metrics, so the two conditions must change together or bold texts no longer fit.
      if (caption->GetAt(c)->bold != 0 || (cell->rowHeading != 0 && !cell->text.empty())) item->setFont(bold);
      list_->setItem(r, c, item);
    }
  }
  MeasureColumns();
  ApplyColumnWidths();
}

// Works in two passes. The first takes the widest text of each unmeasured column plus 16 pixels;
// the second turns these pixels into shares in thousandths of their sum: 100 and 300 become 250
// and 750. With tight columns the minimum grows by 24 instead and the natural width stays as
// measured.
void CReportTableView::MeasureColumns() {
  CReportCaptionRow* caption = table_->captionRow;
  const QFontMetrics plain(list_->font());
  QFont boldFont = list_->font();
  boldFont.setWeight(QFont::DemiBold);
  const QFontMetrics bold(boldFont);
  QHeaderView* header = list_->horizontalHeader();
  const QFontMetrics headings(header->font());
  // A sortable heading keeps room for its arrow.
  const int arrow = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) +
                    header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  bool measured = false;
  std::int32_t sum = 0;
  for (int c = 0; c < caption->GetCount(); ++c) {
    CReportCaptionCell* heading = caption->GetAt(c);
    // -1 stands for a column not measured yet. A known width is kept, so a sort or a new visit to
    // the table does not lose what the user dragged.
    if (heading->naturalWidth != -1) {
      sum += heading->naturalWidth;
      continue;
    }
    int largest = headings.horizontalAdvance(QString::fromStdString(heading->text)) +
                  (heading->sortMode != CReportCaptionCell::kNoSort ? arrow : 0);
    for (const CReportRow* row : table_->rows) {
      if (c >= row->GetCount()) continue;
      const CReportCell* cell = row->GetAt(c);
      const bool drawnBold = heading->bold != 0 || (cell->rowHeading != 0 && !cell->text.empty());
      largest = std::max(largest, (drawnBold ? bold : plain).horizontalAdvance(QString::fromStdString(cell->text)));
    }
    heading->naturalWidth = largest + 16;
    // A minimum that is already set wins over the measured one.
    if (heading->minimumWidth == 0) heading->minimumWidth = largest + 16;
    sum += heading->naturalWidth;
    measured = true;
  }
  // Fill comes here again on every sort. Without this return the minimum would grow by another 24
  // each time, and shares would be scaled again.
  if (!measured) return;
  for (CReportCaptionCell* heading : caption->cells) {
    if (options_->tightColumns != 0) heading->minimumWidth += 24;
    else if (sum > 0) heading->naturalWidth = heading->naturalWidth * 1000 / sum;
  }
}

// Turns shares into pixels without going under a column's minimum. With 800 pixels, shares of 250
// and 750 give 201 and 601, two too many; as that is no more than one per column, the last shrinks
// to 599 and the list does not scroll. A larger excess comes from the minimums, and the list
// scrolls.
void CReportTableView::ApplyColumnWidths() {
  if (table_ == nullptr || table_->captionRow == nullptr) return;
  const CReportCaptionRow* caption = table_->captionRow;
  const int client = list_->viewport()->width();
  // The list may have fewer columns than the caption, for instance while it is being refilled.
  const int count = std::min(caption->GetCount(), list_->columnCount());
  std::vector<int> widths;
  int total = 0;
  for (int c = 0; c < count; ++c) {
    const CReportCaptionCell* heading = caption->GetAt(c);
    widths.push_back(std::max(heading->minimumWidth, heading->naturalWidth * client / 1000 + 1));
    total += widths.back();
  }
  // The pixel each column gains from rounding up would make the list scroll
  // sideways by a few pixels: the last column gives it back.
  if (count > 0 && total > client && total - client <= count)
    widths.back() = std::max(caption->GetAt(count - 1)->minimumWidth, widths.back() - (total - client));
  // Called both during a fill and from eventFilter, so the old value is put back instead of false.
  // Without the flag, setColumnWidth would look like a divider drag.
  const bool filling = filling_;
  filling_ = true;
  for (int c = 0; c < count; ++c) list_->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
  filling_ = filling;
}

// Watches without swallowing: both kinds of event go on to their receivers. Resizes are passed
// over during a fill or while a mouse button is down, so the widths do not shift under a drag.
bool CReportTableView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::Resize && !filling_ &&
      QApplication::mouseButtons() == Qt::NoButton) {
    ApplyColumnWidths();
  } else if (watched == list_->horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonRelease &&
             dividerDragged_) {
    // The user's widths become the columns' shares of the list's width.
    dividerDragged_ = false;
    // Kept at 1 or more because the width is divided by below. A column dragged to 300 of 800
    // pixels gets the share 375; one dragged under its minimum springs back when the widths are
    // applied.
    const int client = std::max(list_->viewport()->width(), 1);
    if (table_ != nullptr && table_->captionRow != nullptr) {
      for (int c = 0; c < table_->captionRow->GetCount() && c < list_->columnCount(); ++c)
        table_->captionRow->GetAt(c)->naturalWidth = list_->columnWidth(c) * 1000 / client;
      ApplyColumnWidths();
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Runs on a heading click and from ShowTable. A column newly chosen is sorted in the direction it
// has stored; choosing the sorted column again turns 1 into 2 or 2 into 1. Columns marked kNoSort
// ignore the call.
void CReportTableView::SortByColumn(int column) {
  if (table_ == nullptr || table_->captionRow == nullptr || column < 0 || column >= table_->captionRow->GetCount()) return;
  CReportCaptionRow* caption = table_->captionRow;
  CReportCaptionCell* heading = caption->GetAt(column);
  if (heading->sortMode == CReportCaptionCell::kNoSort) return;
  if (caption->sortColumn == column) heading->sortMode = heading->sortMode == 1 ? 2 : 1;
  caption->sortColumn = column;
  const bool ascending = heading->sortMode == CReportCaptionCell::kAscending;
  // Starts from the table's own order, not the one on view. With the stable sort, equal cells thus
  // keep the table's order whatever was sorted before.
  order_ = table_->rows;
  std::stable_sort(order_.begin(), order_.end(), [&](const CReportRow* a, const CReportRow* b) {
    if (column >= a->GetCount() || column >= b->GetCount()) return false;
    const CReportCell& x = *a->GetAt(column);
    const CReportCell& y = *b->GetAt(column);
    // Heading rows stay last in both directions.
    if (x.rowHeading != 0) return false;
    // Two heading rows have been answered with false just above, so they count as equal and keep
    // their order.
    if (y.rowHeading != 0) return true;
    // Descending swaps the arguments instead of negating the result. A negated test would call
    // equal cells smaller than each other, which breaks the ordering std::stable_sort relies on.
    return ascending ? heading->Compare(x, y) < 0 : heading->Compare(y, x) < 0;
  });
  filling_ = true;
  list_->clear();
  Fill();
  list_->horizontalHeader()->setSortIndicatorShown(true);
  list_->horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  filling_ = false;
}

// Refuses a column that the row has no cell for. The frame is told last: it drops the selection in
// the other views and remembers the cell, while this view keeps the row and column set here.
void CReportTableView::SelectCellAt(int row, int column) {
  CReportRow* shown = RowAt(row);
  if (shown == nullptr || column < 0 || column >= shown->GetCount()) return;
  selectedRow_ = row;
  selectedColumn_ = column;
  frame_->SelectCell(shown->GetAt(column), this);
  // The framed cell moved within the row.
  list_->viewport()->update();
}

void CReportTableView::DrawCell(QPainter& painter, const QRect& rect, const QModelIndex& index) const {
  // During a fill order_ and the list's rows need not match, so nothing is drawn from them.
  if (filling_) return;
  const QPalette& palette = list_->palette();
  const QColor window = palette.color(QPalette::Base);
  const QColor highlight = palette.color(QPalette::Highlight);
  const QColor windowText = palette.color(QPalette::Text);
  const CReportRow* row = RowAt(index.row());
  // Null for a row shorter than the caption; such a place is still painted, as an ordinary cell
  // without a heading line.
  const CReportCell* cell = row != nullptr && index.column() < row->GetCount() ? row->GetAt(index.column()) : nullptr;
  const bool finder = cell != nullptr && cell->finder != nullptr;
  const bool selected = list_->selectionModel() != nullptr && list_->selectionModel()->isRowSelected(index.row(), {});
  const bool selectedColumn = index.column() == selectedColumn_;
  // Unselected rows, and selected ones without the row-selection option:
  // the window's ground, finder cells in blue. A selected row frames its
  // selected cell in the highlight colour, or, with the option, is
  // highlighted whole with its selected cell framed in the marker colour.
  QColor ground = window;
  QColor frame = window;
  QColor text = finder ? QColor(0, 0, 255) : windowText;
  if (selected && options_->rowSelection != 0) {
    ground = highlight;
    text = finder ? MarkerColor(highlight) : palette.color(QPalette::HighlightedText);
    // With multiSelect set no cell is framed apart, and the frame melts into the highlighted row.
    frame = selectedColumn && options_->multiSelect == 0 ? MarkerColor(highlight) : highlight;
  } else if (selected && selectedColumn) {
    frame = highlight;
  }
  painter.save();
  painter.fillRect(rect, ground);
  painter.setPen(frame);
  painter.setBrush(Qt::NoBrush);
  // A one-pixel outline covers one pixel more than the rectangle's size to the right and below;
  // the shrink keeps it inside the cell.
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  const QVariant font = index.data(Qt::FontRole);
  painter.setFont(font.isValid() ? font.value<QFont>() : list_->font());
  painter.setPen(text);
  painter.drawText(rect.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
                   index.data(Qt::DisplayRole).toString());
  // A heading row's cells are set apart by a line along their top.
  if (cell != nullptr && cell->rowHeading != 0 && !cell->text.empty()) {
    painter.setPen(windowText);
    painter.drawLine(rect.topLeft(), rect.topRight());
  }
  painter.restore();
}

// ---- the stack of table views ------------------------------------------------------------------

CReportTablesFrame::CReportTablesFrame(CReportFrame* frame, const ReportViewOptions* options)
    : QSplitter(Qt::Vertical) {
  // The views are made once and then shown or hidden as needed. The splitter owns them; views_
  // just keeps their order.
  for (int i = 0; i < kMaxViews; ++i) {
    auto* view = new CReportTableView(frame, options);
    views_.push_back(view);
    addWidget(view);
  }
  SetVisibleCount(1);
}

// Holds the count between 1 and kMaxViews, so a request for 0 still leaves one view to carry the
// message. The visible ones share the height equally, with at least 1 pixel each, because
// QSplitter hides a widget of size 0.
void CReportTablesFrame::SetVisibleCount(int n) {
  visible_ = std::clamp(n, 1, kMaxViews);
  for (int i = 0; i < kMaxViews; ++i) views_[static_cast<std::size_t>(i)]->setVisible(i < visible_);
  setSizes(QList<int>(visible_, std::max(1, height() / visible_)));
}

void CReportTablesFrame::ShowTable(int i, CReportTable* table) {
  if (i >= 0 && i < kMaxViews) views_[static_cast<std::size_t>(i)]->ShowTable(table);
}

void CReportTablesFrame::RefreshGridLines() {
  for (CReportTableView* view : views_) view->ApplyGridLines();
}

void CReportTablesFrame::RedrawTables() {
  for (CReportTableView* view : views_) view->List()->viewport()->update();
}

// Leaves at most one table with a selected cell, the one whose cell the frame remembers.
void CReportTablesFrame::DeselectOthers(CReportTableView* keep) {
  for (CReportTableView* view : views_) {
    if (view != keep) view->ClearSelection();
  }
}

// Takes the table pointers out of the views, hidden ones included. This has to happen before the
// report that owns the tables goes.
void CReportTablesFrame::Clear() {
  for (CReportTableView* view : views_) view->ShowTable(nullptr);
  SetVisibleCount(1);
}

// ---- the frame ---------------------------------------------------------------------------------------

CReportFrame::CReportFrame(QWidget* parent) : QWidget(parent), platform::Wnd(this) {
  setObjectName("ReportFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolBar_ = new QToolBar;
  // A command runs only while its update handler enables it (the state a
  // button shows may be older than the last change).
  const auto runEnabled = [this](std::uint32_t id) {
    // Asks the update handler for the state at this moment. When it refuses, the toolbar is
    // refreshed, since Qt has already flipped the check mark of a checkable button on the click.
    platform::CmdUI ui(id);
    OnCmdMsg(id, &ui);
    if (ui.enabled) OnCommand(id);
    else UpdateToolBar();
  };
  auto addButton = [this, runEnabled](std::uint32_t id, const char* text, const char* tip) {
    QAction* action = toolBar_->addAction(QString::fromUtf8(text));
    action->setToolTip(QString::fromUtf8(tip));
    // UpdateToolBar finds the command by this number. Separators carry none and are skipped there.
    action->setData(static_cast<uint>(id));
    QObject::connect(action, &QAction::triggered, this, [runEnabled, id] { runEnabled(id); });
    return action;
  };
  addButton(kCmdReportSave, "Save", "Save report");
  addButton(kCmdReportSend, "E-Mail", "E-Mail report");
  addButton(kCmdReportPrint, "Print", "Print report");
  toolBar_->addSeparator();
  // Text is marked in text mode; Options shows pressed while its menu is open.
  addButton(kCmdReportText, "Text", "Show text report representation")->setCheckable(true);
  optionsButton_ = addButton(kCmdReportOptions, "Options", "Options");
  optionsButton_->setCheckable(true);
  layout->addWidget(toolBar_);

  optionsMenu_ = new QMenu(this);
  auto addItem = [this, runEnabled](QMenu* menu, std::uint32_t id, const char* text) {
    QAction* action = menu->addAction(QString::fromUtf8(text).replace('&', "&&").replace("&&", "&"));
    action->setCheckable(true);
    action->setData(static_cast<uint>(id));
    QObject::connect(action, &QAction::triggered, this, [runEnabled, id] { runEnabled(id); });
  };
  addItem(optionsMenu_, kCmdReportGrid, "&Grid lines");
  if (options_.multiSelect == 0) addItem(optionsMenu_, kCmdReportRowSelection, "&Row selection");
  addItem(optionsMenu_, kCmdReportTightColumns, "&Tight columns");
  optionsMenu_->addSeparator();
  QMenu* navigation = optionsMenu_->addMenu("Event &Navigation");
  addItem(navigation, kCmdNavSkipHidden, "S&kip hidden items");
  addItem(navigation, kCmdNavShowHidden, "&Show hidden items");
  addItem(navigation, kCmdNavPrompt, "&Prompt each time");
  // The items get their state each time the menu opens, so changes made elsewhere need not reach
  // them. A lambda has no name for itself, so refresh is handed itself as an argument to go down
  // into the submenus.
  QObject::connect(optionsMenu_, &QMenu::aboutToShow, this, [this] {
    const auto refresh = [this](QMenu* menu, auto&& self) -> void {
      for (QAction* action : menu->actions()) {
        if (action->menu() != nullptr) self(action->menu(), self);
        if (!action->data().isValid()) continue;
        platform::CmdUI ui(action->data().toUInt());
        OnCmdMsg(ui.id, &ui);
        action->setEnabled(ui.enabled);
        action->setChecked(ui.check != 0);
      }
    };
    refresh(optionsMenu_, refresh);
  });

  splitter_ = new QSplitter(Qt::Horizontal);
  tree_ = new CReportTreeView(this);
  // The views keep this pointer and read the options while drawing. Row selection and grid changes
  // therefore need a redraw or refresh but no new tables.
  tables_ = new CReportTablesFrame(this, &options_);
  html_ = new QTextBrowser;
  html_->setObjectName("ReportHtmlView");
  // The page's style sheet, which the page keeps in comment marks.
  html_->document()->setDefaultStyleSheet(QString::fromStdString(ReportPageStyleRules()));
  splitter_->addWidget(tree_);
  splitter_->addWidget(tables_);
  splitter_->addWidget(html_);
  // The tree keeps its width when the frame is resized (the tables take
  // the rest) and is never narrower than 100 pixels; until the user moves
  // the divider, it is as wide as the report asks.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setStretchFactor(2, 1);
  splitter_->setCollapsible(0, false);
  tree_->setMinimumWidth(100);
  // 0 switches ApplyTreeWidth off, so later resizes leave the user's width alone until ShowReport
  // sets one again. The signal comes from dragging, not from setSizes, so ApplyTreeWidth does not
  // switch itself off.
  QObject::connect(splitter_, &QSplitter::splitterMoved, this, [this] { treeWidth_ = 0; });
  html_->hide();
  layout->addWidget(splitter_, 1);

  const auto hasTables = [this](platform::CmdUI& ui) { ui.Enable(HasTables()); };
  OnCommandId(kCmdReportSave, [this] { OnSave(); });
  OnUpdateId(kCmdReportSave, hasTables);
  OnCommandId(kCmdReportPrint, [this] { OnPrint(); });
  OnUpdateId(kCmdReportPrint, hasTables);
  OnUpdateId(kCmdReportHelp, [](platform::CmdUI& ui) { ui.Enable(false); });
  OnCommandId(kCmdReportText, [this] { OnText(); });
  OnUpdateId(kCmdReportText, [this](platform::CmdUI& ui) {
    ui.Enable(HasTables());
    ui.SetCheck(textMode_);
  });
  OnCommandId(kCmdReportSend, [this] { OnSend(); });
  OnUpdateId(kCmdReportSend, hasTables);
  // The options are kept in the profile as soon as they change: every new
  // report (a rebuild once decoding ends, the next window, the next start)
  // reads them again.
  OnCommandId(kCmdReportGrid, [this] {
    options_.grid = !options_.grid;
    SaveSettings();
    tables_->RefreshGridLines();
  });
  OnUpdateId(kCmdReportGrid, [this](platform::CmdUI& ui) { ui.SetCheck(options_.grid); });
  OnCommandId(kCmdReportRowSelection, [this] {
    options_.rowSelection = !options_.rowSelection;
    SaveSettings();
    tables_->RedrawTables();
  });
  OnUpdateId(kCmdReportRowSelection, [this](platform::CmdUI& ui) { ui.SetCheck(options_.rowSelection); });
  OnCommandId(kCmdReportTightColumns, [this] {
    options_.tightColumns = !options_.tightColumns;
    SaveSettings();
    // MeasureColumns skips columns that have a width, so widths measured under the old setting
    // must go. This covers the whole report, not just the tables on view, as the others may be
    // selected later.
    if (report_) {
      for (CReportTable* table : report_->GetTables()) {
        if (table->captionRow != nullptr) table->captionRow->ResetWidths();
      }
    }
    ShowSelectedTables();
  });
  OnUpdateId(kCmdReportTightColumns, [this](platform::CmdUI& ui) { ui.SetCheck(options_.tightColumns); });
  OnCommandId(kCmdReportOptions, [this] { platform::PopupUnderToolBarButton(toolBar_, optionsButton_, optionsMenu_); });
  OnUpdateId(kCmdReportOptions, [this](platform::CmdUI& ui) {
    // These options shape the table views, which are hidden in text mode.
    ui.Enable(HasTables() && textMode_ == 0);
    ui.SetCheck(optionsMenu_->isVisible() ? 1 : 0);
  });
  const std::pair<std::uint32_t, int> modes[] = {{kCmdNavShowHidden, ReportNavMode::kUnhide},
                                                 {kCmdNavSkipHidden, ReportNavMode::kSkip},
                                                 {kCmdNavPrompt, ReportNavMode::kAsk}};
  for (const auto& [id, mode] : modes) {
    const int m = mode;
    // The three modes act as one choice: setting one replaces the shared mode, and each item is
    // checked when that mode equals its own.
    OnCommandId(id, [m] { SetReportNavMode(m); });
    OnUpdateId(id, [m](platform::CmdUI& ui) { ui.SetCheck(GetReportNavMode() == m ? 1 : 0); });
  }
  UpdateToolBar();
}

// Refreshes the toolbar after any command, handled or not, since commands such as text mode change
// the state of other buttons.
bool CReportFrame::OnCommand(std::uint32_t id) {
  const bool handled = platform::Wnd::OnCommand(id);
  UpdateToolBar();
  return handled;
}

// Asks the update handler behind each button. Buttons without a command id, or whose command
// nobody answers for, keep the state they have.
void CReportFrame::UpdateToolBar() {
  for (QAction* action : toolBar_->actions()) {
    if (!action->data().isValid()) continue;
    platform::CmdUI ui(action->data().toUInt());
    if (!OnCmdMsg(ui.id, &ui)) continue;
    action->setEnabled(ui.enabled);
    if (action->isCheckable()) action->setChecked(ui.check == 1);
  }
}

CReportFrame::~CReportFrame() {
  // The views still point into the report, so they are emptied first. The temporary file is then
  // removed without a message if that fails.
  tables_->Clear();
  report_.reset();
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

// Passes the current value as the default, so an option missing from the profile stays as it is.
void CReportFrame::LoadSettings() {
  const platform::Profile& profile = platform::Profile::User();
  options_.rowSelection = profile.GetInt(profileSection_, "ShowRowSelection", options_.rowSelection);
  options_.grid = profile.GetInt(profileSection_, "ShowGrid", options_.grid);
  options_.tightColumns = profile.GetInt(profileSection_, "TightColumns", options_.tightColumns);
}

void CReportFrame::SaveSettings() {
  platform::Profile& profile = platform::Profile::User();
  profile.WriteInt(profileSection_, "ShowRowSelection", options_.rowSelection);
  profile.WriteInt(profileSection_, "ShowGrid", options_.grid);
  profile.WriteInt(profileSection_, "TightColumns", options_.tightColumns);
}

// Does nothing when the user has set the width (treeWidth_ is 0) or the tree is hidden. The third
// size is the HTML page, hidden while the tree shows: with 800 pixels to share and a tree of 200,
// the sizes are 200, 600 and 0.
void CReportFrame::ApplyTreeWidth() {
  if (treeWidth_ <= 0 || tree_->isHidden()) return;
  const int total = splitter_->width() - splitter_->handleWidth();
  if (total <= treeWidth_) return;  // not laid out yet: the next resize does it
  splitter_->setSizes({treeWidth_, total - treeWidth_, 0});
}

// The width is applied in a queued call, after the layout has run. The call is bound to this frame
// and is dropped if the frame goes first.
void CReportFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The splitter takes its new width in this frame's layout pass.
  QMetaObject::invokeMethod(this, [this] { ApplyTreeWidth(); }, Qt::QueuedConnection);
}

// The order matters: views, selected cell and tree items point into the report and are cleared
// before reset frees it.
void CReportFrame::ClearReport() {
  tables_->Clear();
  selectedCell_ = nullptr;
  tree_->DeleteAll();
  report_.reset();
}

// Makes one item per table, parents first, whatever order the tables come in: an item asks for its
// parent's item and creates it by recursion if needed. A table whose parent id matches no other
// table goes to the top level.
void CReportFrame::BuildTree() {
  const std::vector<QIcon> images = ReportTreeImages(*report_);
  std::map<const CReportTable*, QTreeWidgetItem*> items;
  const auto itemOf = [&](CReportTable* table, auto&& self) -> QTreeWidgetItem* {
    if (auto found = items.find(table); found != items.end()) return found->second;
    CReportTable* parent = nullptr;
    for (CReportTable* t : report_->GetTables()) {
      if (t != table && t->id == table->parentId) {
        parent = t;
        break;
      }
    }
    QTreeWidgetItem* parentItem = nullptr;
    // If A and B name each other as parent, starting at A goes on to B, which finds A noted with
    // no item yet. B then becomes a top-level item and A its child, instead of the recursion going
    // on for ever.
    items[table] = nullptr;  // a cycle of parents ends here
    if (parent != nullptr && items.find(parent) == items.end()) parentItem = self(parent, self);
    else if (parent != nullptr) parentItem = items[parent];
    auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(table->name)));
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(table)));
    item->setData(0, Qt::UserRole + 1, false);
    if (table->iconIndex >= 0 && static_cast<std::size_t>(table->iconIndex) < images.size())
      item->setIcon(0, images[static_cast<std::size_t>(table->iconIndex)]);
    if (parentItem != nullptr) parentItem->addChild(item);
    else tree_->addTopLevelItem(item);
    table->treeItem = item;
    items[table] = item;
    return item;
  };
  for (CReportTable* table : report_->GetTables()) itemOf(table, itemOf);
  // A second pass, run once the tables have their items and these hang in the tree.
  for (CReportTable* table : report_->GetTables()) {
    if (table->expanded != 0 && table->treeItem != nullptr) static_cast<QTreeWidgetItem*>(table->treeItem)->setExpanded(true);
  }
}

// Takes ownership of report; null just empties the frame. It must not be the report already shown,
// which ClearReport frees before the new one is taken over. Tables selected before are selected
// again by id if the new report has them.
void CReportFrame::ShowReport(CReport* report) {
  std::vector<std::int32_t> remembered;
  // Read before ClearReport, which deletes the items that hold the selection.
  tree_->GetSelectedIds(remembered);
  setUpdatesEnabled(false);
  ClearReport();
  report_.reset(report);
  if (report_) {
    // Sorted before the tree is built, because BuildTree adds items in the order of the tables.
    report_->SortById();
    LoadSettings();
    treeWidth_ = std::max(100, report_->GetTreeWidth());
    ApplyTreeWidth();
    BuildTree();
    if (!remembered.empty()) tree_->SelectIds(remembered);
    // Catches both a first report and one without any of the remembered ids: the first table is
    // then selected, so a report with tables does not open empty.
    if (tree_->GetSelectedCount() == 0 && tree_->topLevelItemCount() > 0) tree_->ClickItem(tree_->topLevelItem(0), false);
  }
  ShowSelectedTables();
  if (textMode_ != 0) {
    // In text mode the page on view belongs to the old report: its file is removed and a new one
    // written and loaded.
    DeleteTempFile(false);
    FillAllTables();
    if (report_) tempPath_ = report_->SaveToTempFile();
    if (!tempPath_.empty()) html_->setSource(QUrl::fromLocalFile(QString::fromStdString(tempPath_)));
  }
  setUpdatesEnabled(true);
  UpdateToolBar();
}

// Without keepSelection the old marks go first, so an id the report lacks leaves nothing selected.
void CReportFrame::SelectReport(std::int32_t id, bool withChildren, bool keepSelection) {
  if (!report_) return;
  if (!keepSelection) tree_->ClearSelection(false, nullptr);
  std::vector<std::int32_t> ids{id};
  if (withChildren) CollectChildReports(id, ids);
  tree_->SelectIds(ids);
  ShowSelectedTables();
}

// Takes the dropped ids out of the current selection, then marks the rest afresh, which keeps the
// count right. Unlike a Ctrl click, this may leave no table selected.
void CReportFrame::DeselectReport(std::int32_t id, bool withChildren) {
  if (!report_) return;
  std::vector<std::int32_t> ids;
  tree_->GetSelectedIds(ids);
  std::vector<std::int32_t> drop{id};
  if (withChildren) CollectChildReports(id, drop);
  std::erase_if(ids, [&](std::int32_t x) { return std::find(drop.begin(), drop.end(), x) != drop.end(); });
  tree_->ClearSelection(false, nullptr);
  tree_->SelectIds(ids);
  ShowSelectedTables();
}

// Climbs from each selected table through its parents, so a report also counts as selected when
// one of its descendants is: with child 5 under 2 selected, both 5 and 2 give true.
bool CReportFrame::IsReportSelected(std::int32_t id) const {
  if (!report_) return false;
  std::vector<CReportTable*> tables;
  tree_->GetSelectedTables(tables);
  for (const CReportTable* table : tables) {
    for (const CReportTable* t = table; t != nullptr;) {
      if (t->id == id) return true;
      const CReportTable* parent = nullptr;
      for (const CReportTable* p : report_->GetTables()) {
        if (p != t && p->id == t->parentId) parent = p;
      }
      // Ends the climb when the parents lead back to the table it started from.
      if (parent == table) break;
      t = parent;
    }
  }
  return false;
}

void CReportFrame::GetSelectedReports(std::vector<std::int32_t>& ids) const { tree_->GetSelectedIds(ids); }

void CReportFrame::CollectChildReports(std::int32_t id, std::vector<std::int32_t>& ids) const {
  if (!report_) return;
  for (const CReportTable* table : report_->GetTables()) {
    // The search in ids does two things: it keeps out duplicates and it ends the recursion if the
    // parent ids run in a circle. The caller puts the starting id into the list first.
    if (table->parentId == id && table->id != id && std::find(ids.begin(), ids.end(), table->id) == ids.end()) {
      ids.push_back(table->id);
      CollectChildReports(table->id, ids);
    }
  }
}

// Brings the views in line with the tree's marks; whatever changes the marks has to end here. The
// marked tables are filled first, then the first kMaxViews of them are shown and the remaining
// views emptied. With none marked, one view stays to show its message.
void CReportFrame::ShowSelectedTables() {
  std::vector<CReportTable*> tables;
  tree_->GetSelectedTables(tables);
  FillTables(tables);
  const int n = std::min<int>(static_cast<int>(tables.size()), CReportTablesFrame::kMaxViews);
  tables_->SetVisibleCount(std::max(n, 1));
  for (int i = 0; i < CReportTablesFrame::kMaxViews; ++i) tables_->ShowTable(i, i < n ? tables[static_cast<std::size_t>(i)] : nullptr);
  tables_->update();
  // The views have just dropped their selections, and the old cell may belong to a table no longer
  // shown.
  selectedCell_ = nullptr;
}

// A null view leaves the selections in the table views untouched.
void CReportFrame::SelectCell(CReportCell* cell, CReportTableView* view) {
  if (view != nullptr) tables_->DeselectOthers(view);
  selectedCell_ = cell;
}

// The page holds the whole report, while the views fill just the selected tables. Saving,
// printing, mailing and text mode therefore call this before writing.
void CReportFrame::FillAllTables() {
  if (report_) FillTables(report_->GetTables());
}

// The path is forgotten even if the file could not be removed, so the message, left out when
// quiet, comes once per file.
void CReportFrame::DeleteTempFile(bool quiet) {
  if (tempPath_.empty()) return;
  if (::unlink(tempPath_.c_str()) != 0 && !quiet) platform::MessageBox("Unable to delete temporary file");
  tempPath_.clear();
}

void CReportFrame::OnSave() {
  if (!HasTables()) return;
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "html";
  request.filter = "HTML Format (*.html)|*.html|";
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  if (paths.empty()) return;
  FillAllTables();
  // The result is not put into tempPath_, so the user's file is not removed with the temporary
  // ones.
  report_->SaveToTempFile(paths.front());
}

// Switches between the tables and the page. Entering needs a report with tables and writes the
// page to a temporary file; leaving has no such condition and removes that file.
void CReportFrame::OnText() {
  if (textMode_ == 0) {
    if (!HasTables()) return;
    textMode_ = 1;
    tree_->hide();
    tables_->hide();
    html_->show();
    if (navigationBar_ != nullptr) navigationBar_->hide();
    FillAllTables();
    tempPath_ = report_->SaveToTempFile();
    if (!tempPath_.empty()) html_->setSource(QUrl::fromLocalFile(QString::fromStdString(tempPath_)));
  } else {
    textMode_ = 0;
    tree_->show();
    tables_->show();
    html_->hide();
    if (navigationBar_ != nullptr) navigationBar_->show();
    // The page is dropped before the file it was loaded from is deleted.
    html_->clear();
    DeleteTempFile(false);
  }
}

namespace {

// The report's page as the printing text engine reads it as a browser
// does: the engine drops a style sheet written inside a comment (every
// colour, border and font of the tables with it) and keeps a paragraph open
// across the table that follows it (bold tables); a table's grey ground,
// hidden by its cells, would fill the gap a page break opens in a table.
QString PrintableHtml(const std::string& page) {
  QString html = QString::fromStdString(page);
  const int style = html.indexOf("<style>");
  // Without a style sheet this stays -1 and the next step is skipped.
  const int styleEnd = style < 0 ? -1 : html.indexOf("</style>", style);
  if (styleEnd > style) {
    QString sheet = html.mid(style, styleEnd - style);
    // Strips the comment marks inside the style sheet alone; comments elsewhere in the page stay.
    sheet.remove("<!--").remove("-->");
    html.replace(style, styleEnd - style, sheet);
  }
  // Matches the tag character for character. If the page writes its tables in another form, they
  // print without this change.
  html.replace("<table cellspacing=0 cellpadding=1 border=0 bgcolor=gray>",
               "</p><table cellspacing=0 cellpadding=1 border=0>");
  return html;
}

}  // namespace

// Returns false if there are no tables, the printer cannot be started or the painting does not end
// well.
bool CReportFrame::Print(QPrinter& printer) {
  if (!HasTables()) return false;
  FillAllTables();
  QTextDocument document;
  document.setHtml(PrintableHtml(report_->WriteHtml()));
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // The browser's page header and footer: the title on the left and
  // "Page p of P" on the right above the page, the date on the right below.
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  // A page 1000 units high gives 50 for the header, 900 for the body and 50 for the footer.
  const qreal band = page.height() * 0.05;
  const QRectF body(0, band, page.width(), page.height() - 2 * band);
  // The device comes before the page size and the page count, so that the text is laid out with
  // the printer's resolution.
  document.documentLayout()->setPaintDevice(&printer);
  document.setPageSize(body.size());
  const int pages = std::max(1, document.pageCount());
  const QString title = QString::fromStdString(report_->GetHtmlTitle());
  const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
  for (int p = 0; p < pages; ++p) {
    if (p > 0) printer.newPage();
    painter.drawText(QRectF(0, 0, page.width(), band), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.drawText(QRectF(0, 0, page.width(), band), Qt::AlignRight | Qt::AlignVCenter,
                     QString("Page %1 of %2").arg(p + 1).arg(pages));
    painter.save();
    painter.translate(0, band - p * body.height());
    document.drawContents(&painter, QRectF(0, p * body.height(), body.width(), body.height()));
    painter.restore();
    painter.drawText(QRectF(0, page.height() - band, page.width(), band), Qt::AlignRight | Qt::AlignVCenter, date);
  }
  return painter.end();
}

void CReportFrame::OnPrint() {
  if (!HasTables()) return;
  // The print dialog on the default printer; without a printer a PDF file.
  QPrinter printer(QPrinter::HighResolution);
  platform::PrintOnChosenPrinter(printer, "Print", [this](QPrinter& chosen) { return Print(chosen); }, true);
}

void CReportFrame::OnSend() {
  if (!HasTables()) return;
  FillAllTables();
  // Kept in a local variable, not in tempPath_, so that leaving text mode or closing the frame
  // does not take the file from the mail program.
  const std::string path = report_->SaveToTempFile();
  if (path.empty()) return;
  const std::string name = windowTitle().toStdString() + ".html";
  // With the window title "R" and the report title "T" the subject reads R.html for 'T'; without a
  // report title it is R.html.
  const std::string subject = report_->GetTitle().empty() ? name : name + " for '" + report_->GetTitle() + "'";
  // The mail program takes the file later: it stays in the private folder,
  // which the next start empties (so does the file of a mail that found no
  // mail program).
  switch (Sender()(subject, path)) {
    case platform::MailResult::kHandedOver:
      break;
    case platform::MailResult::kNoMailSystem:
      platform::MessageBox("Unable to load mail system support.");
      break;
    // The one outcome that removes the file at once.
    case platform::MailResult::kFailed:
      platform::MessageBox("Send Mail failed to send message.");
      ::unlink(path.c_str());
      break;
  }
}
