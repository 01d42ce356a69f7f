/*
 * Draws a navigator for a trace: a strip of coloured samples per shown pane, a band with a
 * draggable range, a position arrow, and the dockable frame and bar around them. The model's panes
 * are read under its lock, resampled to the strip's length and drawn into a back buffer, over
 * which paintEvent lays the band. Drags and menu choices change the range and end in CommitRange,
 * which posts its first and last items to the trace view. Sample numbers index samples_, which
 * SetSampleTable sizes to kSamples. Clearing lastArea_ is the shared way to force a resample and a
 * redraw.
 */
#include "traceview/CNavView.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QIcon>
#include <QMainWindow>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "displayoptions/CDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "graphs/CNavLegend.h"
#include "platform/ui/Dialog.h"
#include "graphs/CNavModel.h"
#include "packetkinds/ColorUtils.h"
#include "platform/core/Sync.h"
#include "platform/core/Text.h"
#include "trace/WindowMessageIds.h"
#include "traceview/CTraceView.h"

namespace navrange {

// Turns a pixel offset along the band into a sample index, rounding up. With 3000 samples on 600
// pixels, offset 1 gives 5 and offset 600 gives 3000, which the clamp brings back to 2999. An
// empty band gives sample 0.
int SampleAt(int offset, int length) {
  if (length <= 0) return 0;
  const int sample = static_cast<int>(std::ceil(static_cast<double>(kSamples) * offset / length));
  return std::clamp(sample, 0, kSamples - 1);
}

// Gives a half-open range of samples around a position, about 10 pixels long on the band when
// there are 3000 samples. On 600 pixels half is 15000 / 600 = 25, so position 100 gives 75 to 125.
// Near an end the range is shifted, not cut: position 10 gives 0 to 50.
std::pair<int, int> Near(int position, int bandLength) {
  const int half = bandLength > 0 ? 15000 / bandLength : kSamples / 2;
  int start = position - half;
  int end = position + half;
  if (start < 0) {
    start = 0;
    end = std::min(2 * half, kSamples);
  } else if (end > kSamples) {
    end = kSamples;
    start = std::max(0, kSamples - 2 * half);
  }
  // On a band longer than 15000 pixels half is 0 and the range would be empty. This makes it one
  // sample long, stepping the start back when the position is at the very end.
  if (end <= start) end = std::min(start + 1, kSamples), start = std::min(start, end - 1);
  return {start, end};
}

// Keeps up to four ranges, oldest first. A range used again moves to the back instead of appearing
// twice, and the whole trace is left out because it has its own menu entry.
void Remember(std::vector<std::pair<int, int>>& recent, std::pair<int, int> range) {
  if (range == std::pair<int, int>(0, kSamples)) return;
  recent.erase(std::remove(recent.begin(), recent.end(), range), recent.end());
  recent.push_back(range);
  while (recent.size() > 4) recent.erase(recent.begin());
}

// Places the tip beside a standing view or below or above a lying one, level with the pointer but
// kept on the screen. It gives no value when the tip is larger than the screen or neither side has
// room, and the caller then hides the tip.
std::optional<QRect> TipPlacement(QSize tip, QPoint pointer, QRect view, QRect screen, bool vertical) {
  if (tip.width() > screen.width() || tip.height() > screen.height()) return std::nullopt;
  QRect r(QPoint(0, 0), tip);
  if (vertical) {
    int top = pointer.y() - tip.height() / 2;
    top = std::max(top, screen.top());
    top = std::min(top, screen.bottom() + 1 - tip.height());
    // QRect's right() is the last pixel inside, so the difference is the number of free pixels
    // beyond the view. The tip needs its width and one more, for the gap: a view ending at pixel
    // 99 puts the tip at 101.
    const int roomRight = screen.right() - view.right();
    const int roomLeft = view.left() - screen.left();
    // The roomier side is tried first. If the right is roomier but still too narrow, the left is
    // narrower yet, so the next test fails as well and no place is given.
    if (roomRight > roomLeft && roomRight >= tip.width() + 1) {
      r.moveTo(view.right() + 2, top);
    } else if (roomLeft >= tip.width() + 1) {
      r.moveTo(view.left() - 1 - tip.width(), top);
    } else {
      return std::nullopt;
    }
  } else {
    int left = pointer.x() - tip.width() / 2;
    left = std::min(left, screen.right() + 1 - tip.width());
    left = std::max(left, screen.left());
    const int roomBelow = screen.bottom() - view.bottom();
    const int roomAbove = view.top() - screen.top();
    if (roomBelow > roomAbove && roomBelow >= tip.height() + 1) {
      r.moveTo(left, view.bottom() + 2);
    } else if (roomAbove >= tip.height() + 1) {
      r.moveTo(left, view.top() - 1 - tip.height());
    } else {
      return std::nullopt;
    }
  }
  return r;
}

}  // namespace navrange

// ---- the range tip ----

CNavRangeTip::CNavRangeTip(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  // The tip appears in the middle of a drag, so it must not take activation or focus from the
  // window that is handling the mouse and the Escape key.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  resize(10, 10);
}

void CNavRangeTip::ShowAt(const std::string& text, QPoint pointer, QRect view, bool vertical) {
  text_ = text;
  // The 5 extra pixels match paintEvent, which insets the text by 2 at the left and top and 3 at
  // the right and bottom. Change both together, or the text will wrap or be cut.
  const QSize extent =
      fontMetrics().size(Qt::TextExpandTabs, QString::fromStdString(text)) + QSize(5, 5);
  QScreen* screen = QGuiApplication::screenAt(pointer);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // Without a screen to ask, a square of 65536 pixels stands in, so the placement still has bounds
  // to work with.
  const QRect screenRect = screen != nullptr ? screen->geometry() : QRect(0, 0, 1 << 16, 1 << 16);
  const std::optional<QRect> place = navrange::TipPlacement(extent, pointer, view, screenRect, vertical);
  if (!place) {
    hide();
    return;
  }
  setGeometry(*place);
  show();
  raise();
  update();
}

void CNavRangeTip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::ToolTipBase));
  p.setPen(Qt::black);
  // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and height,
  // so the rectangle is made smaller by one to keep the right and bottom lines inside the window.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(palette().color(QPalette::ToolTipText));
  p.drawText(rect().adjusted(2, 2, -3, -3), Qt::TextWordWrap | Qt::TextExpandTabs, QString::fromStdString(text_));
}

namespace {

constexpr int kBand = 12;  // band side
constexpr int kFar = 2;    // opposite side
constexpr int kEnds = 6;   // both ends of the sample axis
constexpr int kBackgroundGroup = 114;

// A COLORREF keeps red in its lowest byte, then green, then blue, so 0x0000FF is red.
QColor ToColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The name's colour in a switched-off pane: a grey that reads on the
// group's colour as black or white would, about 30 lightness steps darker
// than a light colour; on a dark colour the lighter grey of the greyed
// text rule.
QColor GreyedNameColor(COLORREF colour) {
  const double lightness = CieLightness(colour);
  if (lightness <= 85.0) return ToColor(ContrastGray(colour));
  // Turns a lightness back into a relative luminance with the CIE formula, after taking 30 off.
  // Lightness 100 gives (86 / 116) cubed, about 0.407, and so grey level 103. The early return
  // above leaves just lightness over 85 for this step.
  const double y = std::pow((lightness - 30.0 + 16.0) / 116.0, 3.0);
  const int level = std::clamp(static_cast<int>(y * 255.0), 0, 255);
  return QColor(level, level, level);
}

// A group's line in the legend list, one text line (and 2 pixels) high:
// the check-box glyph from x + 16 to x + 30, never on the colour, which
// fills a bar from x + 32 to 2 pixels inside the right edge (2 inside the
// top and bottom), and the name on the bar from x + 40 in the text colour
// that reads on it. The line's background is the selection's colour for
// the selected line, else the scroll bars'. A click between x + 17 and
// x + 31 (or the space key) switches the group on or off.
class LegendItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    const QPalette& palette = option.palette;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const bool enabled = (option.state & QStyle::State_Enabled) != 0;
    painter->save();
    painter->fillRect(r, palette.color(selected ? QPalette::Highlight : QPalette::Button));
    if (selected) {
      painter->setPen(palette.color(QPalette::Highlight).darker(150));
      painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    QStyleOptionButton glyph;
    glyph.rect = QRect(r.left() + 16, r.top() + 2, 14, 14);
    glyph.palette = palette;
    // The glyph's state comes from the item's check role alone, so what is painted follows what
    // editorEvent stores in the model.
    glyph.state = (enabled ? QStyle::State_Enabled : QStyle::State_None) |
                  (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &glyph, painter, widget);
    // A group without a colour has no background role, so its line shows no bar, and its name
    // falls back to the palette's text colour below.
    const QVariant colour = index.data(Qt::BackgroundRole);
    if (colour.isValid())
      painter->fillRect(QRect(QPoint(r.left() + 32, r.top() + 2), QPoint(r.right() - 2, r.bottom() - 2)),
                        colour.value<QBrush>().color());
    const QVariant text = index.data(Qt::ForegroundRole);
    painter->setPen(text.isValid() ? text.value<QBrush>().color() : palette.color(QPalette::Text));
    const QRect name(QPoint(r.left() + 40, r.top()), QPoint(r.right() - 2, r.bottom()));
    painter->setFont(option.font);
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                    name.width()));
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The glyph takes 2 + 14 pixels of it, with a pixel to spare.
    const int unit = std::max(option.fontMetrics.boundingRect(QLatin1Char('0')).height() + 2, 17);
    // The width is the name's 40-pixel offset, the text itself and 4 pixels of room at the right.
    // The height has to equal the unit that the dialog's Place uses to size the lists, which do
    // not scroll.
    return {40 + option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 4, unit};
  }

  // Switches the check state itself, because the check box is not where the standard delegate
  // expects it. Returning false for other events leaves them to the list, so a click on the name
  // still selects the line.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if ((index.flags() & Qt::ItemIsUserCheckable) == 0 || (index.flags() & Qt::ItemIsEnabled) == 0) return false;
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const int x = static_cast<int>(mouse->position().x()) - option.rect.left();
      toggle = mouse->button() == Qt::LeftButton && x >= 17 && x <= 31;
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      toggle = key == Qt::Key_Space || key == Qt::Key_Select;
    }
    if (!toggle) return false;
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Writing the check role makes the list send itemChanged, and the dialog's handler for that
    // signal carries the switch into its row.
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }
};

// The legend dialog: a check box per pane and its groups in drawing order.
class CNavLegendDlg : public QDialog {
 public:
  // Builds the dialog around rows_, which hold the user's edits until ApplyRows hands them to the
  // model. The model is kept by reference and has to outlive the dialog.
  CNavLegendDlg(CNavModel& model, CNavView* view) : QDialog(view), model_(model), view_(view) {
    setWindowTitle("Navigator Legend");
    // The rows stand in the template's placeholder (7, 7, 203, 23); the
    // window grows by what they take beyond it.
    rowsArea_ = new QWidget(this);
    // The placeholder has no function but to mark the rows' area. It lets the mouse through, and
    // Place lowers it behind the real controls, so it cannot catch their clicks.
    rowsArea_->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::SetWindowTemplate(*this, 1962, {210, 50}, rowsArea_, {7, 7, 203, 23});
    {
      platform::LockGuard lock(model_.Lock());
      rows_ = MakeLegendRows(model_);
    }
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      auto* box = new QCheckBox(QString::fromStdString(rows_[r].Pane().name), this);
      auto* list = new QListWidget(this);
      list->setItemDelegate(new LegendItemDelegate(list));
      // A line a group: nothing to scroll.
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      auto* up = new QToolButton(this);
      auto* down = new QToolButton(this);
      up->setArrowType(Qt::UpArrow);
      down->setArrowType(Qt::DownArrow);
      up->setToolTip("Increase priority of the selected event");
      down->setToolTip("Decrease priority of the selected event");
      // Reordering needs at least two groups, so a pane with one group or none shows no arrows.
      const bool arrowsShown = rows_[r].Items().size() > 1;
      up->setVisible(arrowsShown);
      down->setVisible(arrowsShown);
      // widgets_ runs parallel to rows_: the same index r names a pane in both, and the handlers
      // below capture it. Neither vector may be reordered or shortened while the dialog lives.
      widgets_.push_back({box, list, up, down});
      connect(box, &QCheckBox::toggled, this, [this, r](bool on) {
        // Filling the row (as the dialog opens) is no change of the user's.
        if (filling_) return;
        rows_[r].shown = on;
        Show(r);
        apply_->setEnabled(true);
      });
      connect(up, &QToolButton::clicked, this, [this, r] { Move(r, true); });
      connect(down, &QToolButton::clicked, this, [this, r] { Move(r, false); });
      connect(list, &QListWidget::itemChanged, this, [this, r](QListWidgetItem* item) {
        if (filling_) return;
        const int index = widgets_[r].list->row(item);
        const bool on = item->checkState() == Qt::Checked;
        // itemChanged comes for changes of other data too, and ToggleEnabled flips the state.
        // Comparing first keeps a change that is not a new check state from switching the group.
        if (on != rows_[r].Items()[index].enabled) {
          rows_[r].ToggleEnabled(index);
          apply_->setEnabled(true);
        }
      });
      // Show runs here before apply_ exists. Its filling_ flag makes the handlers return early,
      // which keeps them from using the null button.
      Show(r);
    }
    auto* options = new QPushButton("Options", this);
    auto* menu = new QMenu(options);
    // Acts on the model at once, without waiting for "Apply", then refills the rows from it so
    // that the dialog shows the restored state.
    menu->addAction("Restore Factory Presets", this, [this] {
      {
        platform::LockGuard lock(model_.Lock());
        model_.ResetToDefaults();
        for (std::size_t r = 0; r < rows_.size(); ++r) {
          rows_[r].Fill();
          Show(r);
        }
      }
      // Runs after the lock's block has ended, because LegendApplied leads to RecalcSize and
      // GetShownPaneCount, which takes the same lock itself.
      if (view_) view_->LegendApplied();
    });
    // Works on the model as it stands, so edits still waiting in rows_ count here once they have
    // been applied.
    menu->addAction("Set as Default for New Recordings", this, [this] {
      platform::LockGuard lock(model_.Lock());
      model_.SavePriorities();
    });
    options->setMenu(menu);
    apply_ = new QPushButton("Apply", this);
    apply_->setEnabled(false);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    Place({options, apply_, ok, cancel});
    // "Apply" stays enabled once it was.
    connect(apply_, &QPushButton::clicked, this, [this] { ApplyRows(); });
    connect(ok, &QPushButton::clicked, this, [this] {
      ApplyRows();
      accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }

 private:
  struct RowWidgets {
    QCheckBox* box;
    QListWidget* list;
    QToolButton* up;
    QToolButton* down;
  };

  // Where the template puts the controls (210 x 50 dialog units): the rows
  // from the top of the placeholder (7, 7, 196 x 16) down, each a check box
  // the placeholder's width and one unit high, then its list 16 pixels
  // narrower, a unit per group, with the arrows (14 x 14) at the list's
  // bottom right; the buttons (44 x 14 at x 7, 59, 109, 159 and y 29) and
  // the window's bottom move down by what the rows take beyond the
  // placeholder's height.
  void Place(const std::vector<QPushButton*>& buttons) {
    const QFontMetrics metrics(font());
    const int bx = std::max(metrics.averageCharWidth(), 1);
    const int by = std::max(metrics.height(), 1);
    // Dialog units are a quarter of the average character width across and an eighth of the font
    // height down. With characters 6 wide and a font 16 high, px(44) is 66 and py(14) is 28.
    const auto px = [bx](int du) { return du * bx / 4; };
    const auto py = [by](int du) { return du * by / 8; };
    // The same line height as the delegate's sizeHint. The lists have no scroll bars, so a smaller
    // unit here would hide the last groups.
    const int unit = std::max(metrics.boundingRect(QLatin1Char('0')).height() + 2, 17);
    const int left = px(7), width = px(196);
    int top = py(7);
    for (std::size_t r = 0; r < widgets_.size(); ++r) {
      RowWidgets& w = widgets_[r];
      w.box->setGeometry(left, top, width, std::max(unit, w.box->sizeHint().height()));
      top += std::max(unit, w.box->sizeHint().height());
      // A pane without groups still gets one empty line, so its list does not shrink to a bare
      // frame.
      const int groups = std::max<int>(1, static_cast<int>(rows_[r].Items().size()));
      // The frame is counted twice, above and below the lines. The 16 pixels taken off the width
      // are where the arrows go.
      const QRect list(left, top, width - 16, groups * unit + 2 * w.list->frameWidth());
      w.list->setGeometry(list);
      const int right = list.x() + list.width();
      const int bottom = list.y() + list.height();
      w.up->setGeometry(right + 2, bottom - 28, 14, 14);
      w.down->setGeometry(right + 2, bottom - 16, 14, 14);
      // Half a line of space separates one pane's list from the next pane's check box.
      top = bottom + unit / 2;
    }
    // How far the rows reach below the placeholder, which starts at 7 and is 16 units high. With a
    // font 16 high and rows ending at pixel 200 this is 200 - 14 - 32 = 154, and the buttons and
    // the window's bottom move down by that much. It is not negative, so the window does not go
    // below the template's size.
    const int grown = std::max(0, top - py(7) - py(16));
    rowsArea_->setGeometry(left, py(7), width, py(16) + grown);
    rowsArea_->lower();
    const int xs[] = {7, 59, 109, 159};
    for (std::size_t i = 0; i < buttons.size() && i < 4; ++i)
      buttons[i]->setGeometry(px(xs[i]), py(29) + grown, px(44), py(14));
    setFixedSize(px(210), py(50) + grown);
  }

  // Hands the edited rows to the model in one go under its lock and marks the model as not saved.
  // The view is told after the lock is released, since it counts the panes under that lock.
  void ApplyRows() {
    {
      platform::LockGuard lock(model_.Lock());
      for (const CNavLegendRow& row : rows_) row.Apply();
      model_.saved = false;
    }
    if (view_) view_->LegendApplied();
  }

  // Fills one pane's controls from its row and selects the line at select. filling_ is set
  // throughout, because setting the boxes sends the same signals as a user's click and would
  // otherwise count as an edit.
  void Show(std::size_t r, int select = 0) {
    filling_ = true;
    RowWidgets& w = widgets_[r];
    w.box->setChecked(rows_[r].shown);
    w.list->clear();
    for (const CNavLegendRow::Item& item : rows_[r].Items()) {
      const CNavGroup* group = rows_[r].Pane().FindGroup(item.id);
      // A group that is not found or has no name still gets a line with empty text. List lines and
      // row items must keep the same index, as Move and the itemChanged handler use one for the
      // other.
      auto* entry = new QListWidgetItem(QString::fromStdString(group && group->name ? *group->name : ""), w.list);
      entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
      entry->setCheckState(item.enabled ? Qt::Checked : Qt::Unchecked);
      if (group && group->color != CNavGroup::kNoColor) {
        // The name reads on its colour: black on light colours, white on
        // dark ones; in a switched-off row the grey of the same rule.
        entry->setBackground(ToColor(group->color));
        entry->setForeground(rows_[r].shown ? ToColor(ContrastTextColor(group->color)) : GreyedNameColor(group->color));
      }
    }
    if (rows_[r].Items().size() > 1) w.list->setCurrentRow(select);
    // The list and arrows of a switched-off pane are disabled, but its check box stays usable, so
    // the pane can be switched on again.
    w.list->setEnabled(rows_[r].shown);
    w.up->setEnabled(rows_[r].shown);
    w.down->setEnabled(rows_[r].shown);
    filling_ = false;
  }

  void Move(std::size_t r, bool up) {
    const int s = widgets_[r].list->currentRow();
    // A move the row refuses changes nothing and leaves "Apply" as it was.
    if (up ? !rows_[r].MoveUp(s) : !rows_[r].MoveDown(s)) return;
    Show(r, up ? s - 1 : s + 1);
    apply_->setEnabled(true);
  }

  CNavModel& model_;
  CNavView* view_;
  std::vector<CNavLegendRow> rows_;
  std::vector<RowWidgets> widgets_;
  QWidget* rowsArea_ = nullptr;  // where the rows stand, for the template's growth
  QPushButton* apply_ = nullptr;
  bool filling_ = false;
};

}  // namespace

CNavView::CNavView(QWidget* parent) : QWidget(parent) {
  // Without tracking, moves with no button held would not arrive, and mouseMoveEvent could not
  // change the cursor over the band.
  setMouseTracking(true);
  // The back buffer covers the whole widget, so Qt need not clear it before a paint, which avoids
  // flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

// Takes over a model, or none when null. Shown panes whose samples are all zero are switched off,
// and this includes a pane without samples, since all_of holds for an empty sequence.
void CNavView::SetModel(CNavModel* model) {
  model_ = model;
  if (model_ != nullptr) {
    platform::LockGuard lock(model_->Lock());
    for (const auto& [key, pane] : model_->Panes()) {
      if (!pane->shown) continue;
      if (std::all_of(pane->samples.begin(), pane->samples.end(), [](std::uint32_t m) { return m == 0; }))
        pane->shown = false;
    }
  }
  // An empty lastArea_ differs from the real strip area, so the next paint resamples the panes and
  // redraws the back buffer.
  lastArea_ = QRect();
  update();
  // The frame's thickness depends on how many panes are shown, which the loop above may have
  // changed. The lock is released by now, as RecalcSize counts the panes under it.
  if (auto* frame = dynamic_cast<CNavFrame*>(parentWidget())) frame->RecalcSize();
}

void CNavView::SetDisplayOptions(CDisplayOptions* options) {
  options_ = options;
  lastArea_ = QRect();
  update();
}

void CNavView::SetSampleTable(const std::vector<LevelItemId>& samples) {
  samples_ = samples;
  // A shorter table is padded with kNoItem and a longer one cut, so indexes from 0 to kSamples - 1
  // are valid wherever the range, tips and double clicks look up an item.
  samples_.resize(navrange::kSamples, kNoItem);
}

void CNavView::SetCurrentPosition(int sample, LevelItemId item) {
  // The item decides whether anything changed. The same item with another sample number leaves the
  // arrow where it is.
  if (item == currentItem_) return;
  currentItem_ = item;
  position_ = sample;
  update();
}

void CNavView::SetVertical(bool vertical) {
  if (vertical == vertical_) return;
  vertical_ = vertical;
  lastArea_ = QRect();
  update();
}

int CNavView::GetShownPaneCount() const {
  if (model_ == nullptr) return 0;
  platform::LockGuard lock(model_->Lock());
  return model_->ShownPaneCount();
}

// The area the strips share, without the band and the margins. The two corner points are both
// inside the rectangle: a standing view of 100 by 600 gives x 12 to 97 and y 6 to 593, so 86 by
// 588 pixels.
QRect CNavView::StripArea() const {
  const QRect r = rect();
  if (vertical_) return QRect(QPoint(r.left() + kBand, r.top() + kEnds), QPoint(r.right() - kFar, r.bottom() - kEnds));
  return QRect(QPoint(r.left() + kEnds, r.top() + kBand), QPoint(r.right() - kEnds, r.bottom() - kFar));
}

// The band takes its start and length from the strip area, so a range edge on the band lies level
// with the same sample in the strips.
int CNavView::BandStart() const { return vertical_ ? StripArea().top() : StripArea().left(); }
int CNavView::BandLength() const { return vertical_ ? StripArea().height() : StripArea().width(); }

// Redraws the strips just when their area, size, pixel ratio or signature has changed, so that a
// drag or a moved arrow repaints cheaply. A change the signature does not hold, such as new
// samples, has to clear lastArea_ to be seen.
void CNavView::UpdateBackBuffer() {
  const QRect area = StripArea();
  const int shown = GetShownPaneCount();
  const int across = vertical_ ? area.width() : area.height();
  // Kept as a fraction so that the rounding is spread over the panes. TipAt divides by the same
  // value to find the pane under the pointer.
  paneWidth_ = shown > 0 ? static_cast<double>(across) / shown : 0;
  // What the strips are drawn from: the shown panes and their groups'
  // colours and priorities (the display options may have changed them).
  std::vector<std::uint32_t> signature;
  if (model_ != nullptr && options_ != nullptr) {
    platform::LockGuard lock(model_->Lock());
    // The colours are brought up to date before they go into the signature. In the other order a
    // changed display option would show one paint late.
    model_->ApplyColors(options_);
    signature.push_back(options_->GetGroupColor(kBackgroundGroup));
    for (const auto& [key, pane] : model_->Panes()) {
      if (!pane->shown) continue;
      signature.push_back(static_cast<std::uint32_t>(key));
      for (const auto& [id, group] : pane->Groups()) {
        signature.push_back(group->color);
        signature.push_back(static_cast<std::uint32_t>(group->priority));
      }
    }
  }
  const qreal ratio = devicePixelRatioF();
  // lastArea_ is the area the panes were last resampled for, backArea_ the one the pixmap shows.
  // Both must match, along with the signature and the size in device pixels, before the old
  // picture can be used again.
  if (area == lastArea_ && area == backArea_ && signature == backSignature_ && back_.size() == size() * ratio) return;
  back_ = QPixmap(size() * ratio);
  back_.setDevicePixelRatio(ratio);
  // A new pixmap has undefined contents, so the margins and the band need this fill before the
  // strips are drawn.
  back_.fill(palette().color(QPalette::Button));
  QPainter p(&back_);
  DrawStrips(p, area, shown);
  backArea_ = area;
  backSignature_ = std::move(signature);
  ++stripDrawings_;
}

// Resamples the shown panes where needed and draws their frames, colour runs and labels, side by
// side across the area. It takes the model's lock itself, so the caller's locked block has to end
// first.
void CNavView::DrawStrips(QPainter& p, const QRect& area, int shown) {
  if (model_ == nullptr || options_ == nullptr || shown == 0) {
    // With nothing to draw, the area is still noted, so the next paint does not build the same
    // empty picture again.
    lastArea_ = area;
    return;
  }
  platform::LockGuard lock(model_->Lock());
  // Two pixels less than the area, one for the strip's frame at either end. This equals the
  // strip's inner length below, so pane pixel i falls on strip pixel i.
  const int length = std::max(1, (vertical_ ? area.height() : area.width()) - 2);
  // A pane is resampled when the strips change length, and a pane switched
  // on since (its pixels are of another length or none).
  const bool resized = area != lastArea_;
  lastArea_ = area;
  for (const auto& [key, pane] : model_->Panes())
    if (pane->shown && (resized || pane->PixelCount() != length)) pane->ResampleToPixels(length);
  const QColor background = ToColor(options_->GetGroupColor(kBackgroundGroup));
  // Each strip carries a box with its pane's name near its start, written
  // along the strip; the box stands in the room before the strip's edge,
  // so that it hides none of the strip's samples.
  const QFont labelFont = QApplication::font("QMenu");
  const QFontMetrics metrics(labelFont);
  int labelLength = 0;
  const int labelHeight = metrics.height();
  for (const auto& [key, pane] : model_->Panes())
    if (pane->shown) labelLength = std::max(labelLength, metrics.horizontalAdvance(QString::fromStdString("  " + pane->name)));
  const int start = vertical_ ? area.left() : area.top();
  int k = 0;
  for (const auto& [key, pane] : model_->Panes()) {
    if (!pane->shown) continue;
    // Strip borders are cut down to whole pixels from the fractional width. With start 12, two
    // panes of 43 and a label height of 15, the first pane runs from 13 to 55 and the second
    // starts at 56. The label's room then moves the strips' own starts to 31 and 74.
    int from = start + 1 + static_cast<int>(k * paneWidth_);
    int to = start + 1 + static_cast<int>((k + 1) * paneWidth_) - (k + 1 < shown ? 1 : 0);
    // The last pane's computed end lies past the area: 13 + 86 = 99 where the area ends at 97. The
    // limit keeps its frame inside.
    to = std::min(to, (vertical_ ? area.right() : area.bottom()));
    from += labelHeight + 3;
    ++k;
    const QRect strip = vertical_ ? QRect(QPoint(from, area.top() + 1), QPoint(to - 1, area.bottom() - 1))
                                  : QRect(QPoint(area.left() + 1, from), QPoint(area.right() - 1, to - 1));
    p.setPen(palette().color(QPalette::Dark));
    p.setBrush(background);
    // The outline is one pixel outside the strip on all sides, since the pen adds a pixel at the
    // right and bottom by itself. The colour runs below therefore do not cover the frame.
    p.drawRect(strip.adjusted(-1, -1, 0, 0));
    // Pixels drawn by the same group in a row are filled as one run.
    const int count = pane->PixelCount();
    for (int i = 0; i < count;) {
      // The mask holds the groups present in the pixel, and DrawnGroup picks the one to show. An
      // empty mask draws nothing, which leaves the background visible.
      const std::uint32_t mask = pane->PixelMask(i);
      const CNavGroup* group = mask != 0 ? pane->DrawnGroup(mask) : nullptr;
      int j = i + 1;
      while (j < count && (pane->PixelMask(j) == mask || (pane->PixelMask(j) != 0 && mask != 0 &&
                                                          pane->DrawnGroup(pane->PixelMask(j)) == group)))
        ++j;
      // The run covers pixels i up to but not including j. Masks 1, 3, 3, 0 make a run of three if
      // 1 and 3 are drawn by the same group, then an empty run of one. j is at least i + 1, so the
      // loop moves on.
      if (group != nullptr) {
        const QColor color = ToColor(group->color);
        if (vertical_)
          p.fillRect(QRect(strip.left(), strip.top() + i, strip.width(), j - i), color);
        else
          p.fillRect(QRect(strip.left() + i, strip.top(), j - i, strip.height()), color);
      }
      i = j;
    }
    DrawLabel(p, *pane, strip, labelFont, labelLength, labelHeight);
  }
}

void CNavView::DrawLabel(QPainter& p, const CNavPane& pane, const QRect& strip, const QFont& font, int length,
                         int height) {
  // Across the strip: the text height and a pixel on either side, before
  // the strip's frame; along it: from 10 pixels in, the longest name's
  // length.
  const int across0 = (vertical_ ? strip.left() : strip.top()) - height - 3;
  const int across1 = (vertical_ ? strip.left() : strip.top()) - 1;
  const int along0 = (vertical_ ? strip.top() : strip.left()) + 10 + (vertical_ ? 1 : -1);
  const int along1 = (vertical_ ? strip.top() : strip.left()) + length + 10 + (vertical_ ? -1 : 1);
  const QRect box = vertical_ ? QRect(QPoint(across0, along0), QPoint(across1 - 1, along1 - 1))
                              : QRect(QPoint(along0, across0), QPoint(along1 - 1, across1 - 1));
  // The pen, font and quarter turn set here must not reach the next strip, so the painter's state
  // is restored at the end.
  p.save();
  p.setPen(palette().color(QPalette::Dark));
  p.setBrush(palette().color(QPalette::Button));
  p.drawRect(box);
  p.setPen(palette().color(QPalette::ButtonText));
  p.setFont(font);
  const QString name = QString::fromStdString(pane.name);
  if (vertical_) {
    // Read from the bottom up, as the rotated menu font writes it.
    p.translate(box.center() + QPointF(0.5, 0.5));
    p.rotate(-90);
    // The origin is now the middle of the box and the axes are turned, so the text's rectangle is
    // centred on zero with the box's height as its width.
    p.drawText(QRectF(-box.height() / 2.0, -box.width() / 2.0, box.height(), box.width()), Qt::AlignCenter, name);
  } else {
    p.drawText(box, Qt::AlignCenter, name);
  }
  p.restore();
}

void CNavView::paintEvent(QPaintEvent*) {
  // The strips come from the back buffer; the band and the position arrow
  // are drawn over them.
  UpdateBackBuffer();
  QPainter p(this);
  p.drawPixmap(0, 0, back_);
  // The range band: the range as a raised thumb, the position as an arrow.
  const int length = BandLength();
  // Multiplies before dividing, as an integer division first would lose the position. With 3000
  // samples, a start of 6 and a length of 588, sample 1500 lies at 6 + 294 = 300. mousePressEvent
  // uses the same formula, so the edges are caught where they are drawn.
  const int a = BandStart() + length * rangeStart_ / navrange::kSamples;
  const int b = BandStart() + rangeEnd_ * length / navrange::kSamples;
  const QRect thumb = vertical_ ? QRect(QPoint(1, a), QPoint(kBand - 2, b)) : QRect(QPoint(a, 1), QPoint(b, kBand - 2));
  p.setPen(palette().color(QPalette::Shadow));
  p.setBrush(palette().button());
  p.drawRect(thumb);
  p.setPen(palette().color(QPalette::Light));
  // A light line along one side, against the dark outline, gives the thumb its raised look.
  p.drawLine(thumb.topLeft(), vertical_ ? thumb.bottomLeft() : thumb.topRight());
  // The position comes from outside and is not checked when set, so it is limited here to keep the
  // arrow on the band.
  const int at = BandStart() + length * std::clamp(position_, 0, navrange::kSamples) / navrange::kSamples;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 0, 0));
  QPolygon arrow;
  if (vertical_)
    arrow << QPoint(6, at - 3) << QPoint(10, at) << QPoint(6, at + 3);
  else
    arrow << QPoint(at - 3, 6) << QPoint(at, 10) << QPoint(at + 3, 6);
  p.drawPolygon(arrow);
}

void CNavView::resizeEvent(QResizeEvent* e) {
  // A new size gives a new strip area, which the next paint resamples to.
  QWidget::resizeEvent(e);
}

// Starts a drag of the range when the left button goes down in the band, and cancels a running
// drag when the right button does.
void CNavView::mousePressEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (e->button() == Qt::RightButton && dragging_) {
    CancelDrag();
    return;
  }
  if (e->button() != Qt::LeftButton || Across(pt) > kBand) return;
  const int length = BandLength();
  const int a = BandStart() + length * rangeStart_ / navrange::kSamples;
  const int b = BandStart() + rangeEnd_ * length / navrange::kSamples;
  const int y = Along(pt);
  // Mode 1 moves the whole range, 2 its start and 3 its end, and 0 starts nothing. The edges win
  // over the middle within 4 pixels, and the start wins where both are close. The whole trace
  // cannot be moved, as it has no room to go, but its edges can be pulled in.
  if (std::abs(y - a) <= 4)
    mode_ = 2;
  else if (std::abs(y - b) <= 4)
    mode_ = 3;
  else if (y > a && y < b && !(rangeStart_ == 0 && rangeEnd_ == navrange::kSamples))
    mode_ = 1;
  else
    mode_ = 0;
  if (mode_ == 0) return;
  dragging_ = true;
  // The range at the start of the drag is kept, both for CancelDrag to restore and as the base
  // from which mouseMoveEvent works out each step.
  dragStart_ = rangeStart_;
  dragEnd_ = rangeEnd_;
  dragFrom_ = lastAlong_ = y;
  // The grab keeps moves and the release coming when the pointer leaves the view. Both ways out of
  // a drag, the release and CancelDrag, have to let it go.
  grabMouse();
}

void CNavView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (!dragging_) {
    if (Across(pt) <= kBand && rangeTip_ != nullptr) rangeTip_->hide();
    setCursor(Across(pt) <= kBand ? (vertical_ ? Qt::SizeVerCursor : Qt::SizeHorCursor) : Qt::ArrowCursor);
    return;
  }
  const int y = Along(pt);
  // Movement across the band alone changes nothing, so the range and its tip are left as they are.
  if (y == lastAlong_) return;
  const int length = std::max(1, BandLength());
  const int top = BandStart();
  // The edges are worked out from the range at the drag's start and the total distance, not from
  // the last step. Rounding to pixels therefore does not add up over many moves.
  int a = top + length * dragStart_ / navrange::kSamples;
  int b = top + dragEnd_ * length / navrange::kSamples;
  const int moved = y - dragFrom_;
  if (mode_ == 1) {
    // The shift is limited so that neither edge leaves the band, and both edges move by the same
    // amount, which keeps the range's length in pixels.
    int d = std::clamp(moved, top - a, top + length - b);
    a += d;
    b += d;
  } else if (mode_ == 2) {
    a = std::clamp(a + moved, top, b - 10);
  } else if (mode_ == 3) {
    b = std::clamp(b + moved, a + 10, top + length);
  }
  lastAlong_ = y;
  // Converts the edges back to samples, rounding up: 150 pixels into a band of 600 gives sample
  // 750. The start stays at or below kSamples - 1 and the end at least one above it, so the range
  // holds at least one sample.
  rangeStart_ = std::clamp(static_cast<int>(std::ceil(3000.0 * (a - top) / length)), 0, navrange::kSamples - 1);
  rangeEnd_ = std::clamp(static_cast<int>(std::ceil(3000.0 * (b - top) / length)), rangeStart_ + 1, navrange::kSamples);
  update();
  ShowRangeTip(e->globalPosition().toPoint());
}

// Names the items at both ends of the range while it is dragged. If either end has no item, the
// tip stays as it was.
void CNavView::ShowRangeTip(QPoint pointer) {
  const LevelItemId first = samples_[rangeStart_];
  // rangeEnd_ is one past the range, so the last sample inside it is the one before.
  const LevelItemId last = samples_[rangeEnd_ - 1];
  if (first == kNoItem || last == kNoItem) return;
  // Created when first needed. The view is its parent and deletes it.
  if (rangeTip_ == nullptr) rangeTip_ = new CNavRangeTip(this);
  rangeTip_->ShowAt("From " + ItemText(first) + " To " + ItemText(last), pointer,
                    QRect(mapToGlobal(QPoint(0, 0)), size()), vertical_);
}

// Ends the drag with the left button and makes the dragged range the real one. Until this point
// the trace view has been told nothing.
void CNavView::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) return;
  dragging_ = false;
  releaseMouse();
  if (rangeTip_ != nullptr) rangeTip_->hide();
  CommitRange();
}

void CNavView::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && dragging_) CancelDrag();
}

// Puts back the range from before the drag. Nothing was posted while dragging, so the trace view
// needs no message.
void CNavView::CancelDrag() {
  dragging_ = false;
  releaseMouse();
  if (rangeTip_ != nullptr) rangeTip_->hide();
  rangeStart_ = dragStart_;
  rangeEnd_ = dragEnd_;
  update();
}

// A double click on the strips asks the trace view to rebuild its rows at the item under the
// pointer. SampleAt limits the sample, so a click in the end margins takes the first or last one.
void CNavView::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (Across(pt) <= kBand) return;
  const int sample = navrange::SampleAt(Along(pt) - BandStart(), BandLength());
  Post(kMsgViewRebuildRows, 1, static_cast<std::intptr_t>(samples_[sample]));
}

// Accepted without effect, so the wheel does not go on to the parent widget.
void CNavView::wheelEvent(QWheelEvent* e) { e->accept(); }

bool CNavView::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const std::string tip = TipAt(help->pos());
    if (tip.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
    return true;
  }
  return QWidget::event(e);
}

// Finds the name of the group drawn under the point. It returns an empty text outside the strips,
// without a model, or when no pane is shown, where paneWidth_ is 0 and could not be divided by.
std::string CNavView::TipAt(QPoint point) const {
  if (model_ == nullptr || paneWidth_ <= 0) return {};
  // Leaving out one pixel on each side removes the frame, so offset 0 along the strip is the
  // pane's pixel 0, as in DrawStrips.
  const QRect area = StripArea().adjusted(1, 1, -1, -1);
  if (!area.contains(point)) return {};
  platform::LockGuard lock(model_->Lock());
  const int across = Across(point) - ((vertical_ ? area.left() : area.top()));
  const int index = static_cast<int>(across / paneWidth_);
  int k = 0;
  for (const auto& [key, pane] : model_->Panes()) {
    if (!pane->shown) continue;
    // Counts shown panes only, since hidden ones take no room. With panes 43 wide, 50 pixels
    // across is index 1, the second shown pane.
    if (k++ != index) continue;
    const int pixel = Along(point) - (vertical_ ? area.top() : area.left());
    if (pixel < 0 || pixel >= pane->PixelCount()) return {};
    std::uint32_t mask = pane->PixelMask(pixel);
    // An empty pixel takes the mask of the one before it, or else the one after, so that a mark
    // one pixel wide is easier to hit.
    if (mask == 0 && pixel > 0) mask = pane->PixelMask(pixel - 1);
    if (mask == 0 && pixel + 1 < pane->PixelCount()) mask = pane->PixelMask(pixel + 1);
    const CNavGroup* group = pane->DrawnGroup(mask);
    // A group whose colour was never set is not named either.
    return group != nullptr && group->color != CNavGroup::kNoColor && group->name ? *group->name : std::string();
  }
  return {};
}

// Without a trace view the message is dropped, so the navigator can be used before it is
// connected.
void CNavView::Post(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
  if (traceView_ != nullptr)
    traceView_->Post(message, static_cast<platform::WPARAM>(wParam), static_cast<platform::LPARAM>(lParam));
}

// The common end of drags and range commands: it remembers the range, posts its first and last
// items, both inside the range, and gives the keyboard back to the trace view.
void CNavView::CommitRange() {
  navrange::Remember(recent_, {rangeStart_, rangeEnd_});
  Post(kMsgViewRangeChanged, static_cast<std::intptr_t>(samples_[rangeStart_]),
       static_cast<std::intptr_t>(samples_[rangeEnd_ - 1]));
  if (traceView_ != nullptr) traceView_->setFocus();
  update();
}

void CNavView::SetRange(int start, int end) {
  rangeStart_ = std::clamp(start, 0, navrange::kSamples - 1);
  // The end is limited after the start, because its lower bound depends on it. Equal or reversed
  // arguments give a range of one sample.
  rangeEnd_ = std::clamp(end, rangeStart_ + 1, navrange::kSamples);
  CommitRange();
}

void CNavView::SetRangeNear() {
  const auto [start, end] = navrange::Near(position_, BandLength());
  rangeStart_ = start;
  rangeEnd_ = end;
  CommitRange();
  // Posted after the range message, so the request to rebuild at the current item follows the new
  // range.
  Post(kMsgViewRebuildRows, 1, static_cast<std::intptr_t>(currentItem_));
}

// Shows or hides one pane and marks the model as not saved. The lock's block ends before
// RecalcSize, which counts the panes under the same lock.
void CNavView::TogglePane(int key) {
  if (model_ == nullptr) return;
  {
    platform::LockGuard lock(model_->Lock());
    CNavPane* pane = model_->FindPane(key);
    if (pane == nullptr) return;
    pane->shown = !pane->shown;
    model_->saved = false;
  }
  lastArea_ = QRect();
  if (auto* frame = dynamic_cast<CNavFrame*>(parentWidget())) frame->RecalcSize();
  update();
}

// Turns an item into text for tips and menus, with "-" where there is no document or item. The
// first " # " becomes a space, so "Packet # 12" reads "Packet 12".
std::string CNavView::ItemText(LevelItemId item) const {
  CAnalyzerDoc* doc = traceView_ != nullptr ? traceView_->GetTraceDocument() : nullptr;
  if (doc == nullptr || item == kNoItem) return "-";
  std::string name = doc->GetItemName(item);
  const std::size_t hash = name.find(" # ");
  if (hash != std::string::npos) name.replace(hash, 3, " ");
  return name;
}

void CNavView::BuildPanesMenu(QMenu& menu) {
  if (model_ == nullptr) return;
  platform::LockGuard lock(model_->Lock());
  for (const auto& [key, pane] : model_->Panes()) {
    QAction* action = menu.addAction(QString::fromStdString(pane->name));
    action->setCheckable(true);
    action->setChecked(pane->shown);
    action->setData(static_cast<int>(kCmdFirstPane + key));
    // The key is copied for the handler, which runs long after this loop. TogglePane then looks
    // the pane up again by key and copes with one that is gone.
    const int k = key;
    connect(action, &QAction::triggered, this, [this, k] { TogglePane(k); });
  }
  menu.addSeparator();
  menu.addAction("Legend...", this, [this] {
    // The view is the dialog's parent, but the pointer deletes it as soon as it closes. Otherwise
    // each opening would leave a dialog behind until the view goes.
    std::unique_ptr<QDialog> dialog(CreateLegendDialog());
    if (dialog) dialog->exec();
  });
}

// Returns null without a model. The caller deletes the dialog, or leaves that to the view as its
// parent.
QDialog* CNavView::CreateLegendDialog() { return model_ != nullptr ? new CNavLegendDlg(*model_, this) : nullptr; }

// Shown panes, priorities or switched-off groups may have changed, so the strips are resampled and
// the frame's thickness is worked out again.
void CNavView::LegendApplied() {
  lastArea_ = QRect();
  if (auto* frame = dynamic_cast<CNavFrame*>(parentWidget())) frame->RecalcSize();
  update();
}

void CNavView::BuildRangesMenu(QMenu& menu) {
  menu.addSeparator();
  QAction* whole = menu.addAction("Set Range to Whole Trace", this, [this] { SetRange(0, navrange::kSamples); });
  // Disabled when the range is the whole trace already.
  whole->setEnabled(!(rangeStart_ == 0 && rangeEnd_ == navrange::kSamples));
  menu.addAction(QString::fromStdString("Set Range near " + ItemText(currentItem_)), this, [this] { SetRangeNear(); });
  // Newest first; a range whose first and last samples both name no item
  // is left out, and an empty submenu is not added.
  QMenu* sub = nullptr;
  for (int i = static_cast<int>(recent_.size()) - 1; i >= 0; --i) {
    // Copied, not referenced: choosing the entry calls SetRange, which reorders recent_ through
    // Remember.
    const auto range = recent_[i];
    const LevelItemId first = samples_[range.first], last = samples_[range.second - 1];
    if (first == kNoItem && last == kNoItem) continue;
    if (sub == nullptr) sub = menu.addMenu("Recently Used Ranges");
    const std::string text = "From " + ItemText(first) + " To " + ItemText(last);
    sub->addAction(QString::fromStdString(text), this, [this, range] { SetRange(range.first, range.second); });
  }
}

// ---- frame ----

namespace {

// The toolbar's two 19 by 18 pictures, drawn: the panes as three strips,
// the ranges as a bracketed span over a strip.
QIcon NavButtonIcon(bool panes) {
  QPixmap picture(19, 18);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setPen(QColor(0, 0, 0));
  if (panes) {
    const QColor fills[] = {QColor(255, 0, 0), QColor(0, 160, 0), QColor(0, 0, 255)};
    for (int k = 0; k < 3; ++k) {
      painter.fillRect(QRect(2 + 5 * k, 2, 4, 14), fills[k]);
      painter.drawRect(QRect(2 + 5 * k, 2, 4, 14).adjusted(0, 0, -1, -1));
    }
  } else {
    painter.fillRect(QRect(7, 1, 5, 16), QColor(128, 128, 128));
    painter.fillRect(QRect(7, 6, 5, 6), QColor(0, 0, 255));
    painter.drawLine(3, 6, 6, 6);
    painter.drawLine(3, 11, 6, 11);
    painter.drawLine(3, 6, 3, 11);
    painter.drawLine(13, 6, 16, 6);
    painter.drawLine(13, 11, 16, 11);
    painter.drawLine(16, 6, 16, 11);
  }
  // Painting has to end before the pixmap is copied into the icon.
  painter.end();
  return QIcon(picture);
}

}  // namespace

CNavFrame::CNavFrame(QWidget* parent) : QWidget(parent) {
  setObjectName("nav_frame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(0);
  // Picture buttons, so that the toolbar fits the thinnest bar; the name
  // stays the button's text and its tip.
  panes_ = new QToolButton(this);
  panes_->setText("Panes");
  panes_->setToolTip("Navigator panes");
  panes_->setIcon(NavButtonIcon(true));
  ranges_ = new QToolButton(this);
  ranges_->setText("Ranges");
  ranges_->setToolTip("Navigator ranges");
  ranges_->setIcon(NavButtonIcon(false));
  for (QToolButton* button : {panes_, ranges_}) {
    // A click on a checkable button flips its state by itself, so the popup code below sets the
    // state outright before and after the menu.
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(19, 18));
    bar->addWidget(button);
  }
  bar->addStretch();
  layout->addLayout(bar);
  view_ = new CNavView(this);
  // The stretch factor gives the view all the height the toolbar row does not need.
  layout->addWidget(view_, 1);
  // Each button stays checked exactly while its menu is open.
  auto popup = [this](QToolButton* button, bool panes) {
    // The menu is built anew for each click, so its check marks, item names and recent ranges are
    // current. exec returns when the menu closes, which is when the button is unchecked.
    QMenu menu(this);
    if (panes)
      view_->BuildPanesMenu(menu);
    else
      view_->BuildRangesMenu(menu);
    button->setChecked(true);
    menu.exec(button->mapToGlobal(QPoint(0, button->height())));
    button->setChecked(false);
  };
  connect(panes_, &QToolButton::clicked, this, [this, popup] { popup(panes_, true); });
  connect(ranges_, &QToolButton::clicked, this, [this, popup] { popup(ranges_, false); });
}

// 32 pixels per shown pane, but at least 70: none, one or two panes give 70 and three give 96.
int CNavFrame::Thickness(int shownPanes) { return std::max(70, 32 * std::max(shownPanes, 1)); }

// The same value both ways, since the bar can stand at a side or lie along the top or bottom.
QSize CNavFrame::sizeHint() const { return QSize(defaultThickness_, defaultThickness_); }

// Watches a new bar and stops filtering the events of the former one. Null just detaches the
// frame.
void CNavFrame::AttachToBar(QDockWidget* bar) {
  if (bar_ != nullptr) bar_->removeEventFilter(this);
  bar_ = bar;
  if (bar == nullptr) return;
  bar->installEventFilter(this);
  // A drag takes the bar off its edge (it floats while it moves): how it
  // stood then decides how its thickness changes where it lands.
  connect(bar, &QDockWidget::topLevelChanged, this, [this](bool floating) {
    // dragStartVertical_ is 1 for a standing bar, 0 for a lying one and negative while no drag is
    // under way. The view still has its old direction at this moment.
    if (floating) dragStartVertical_ = view_->IsVertical() ? 1 : 0;
    });
  connect(bar, &QDockWidget::dockLocationChanged, this, &CNavFrame::OnDockLocationChanged);
}

bool CNavFrame::eventFilter(QObject* watched, QEvent* e) {
  // The sizing waits for the event loop, so that the main window has finished laying out the bar
  // it is just showing.
  if (watched == bar_ && e->type() == QEvent::Show && sizeWhenShown_)
    QTimer::singleShot(0, this, [this] { SizeOpenedBar(); });
  // The bar's smaller side on its edge, kept while a drag carries it (the
  // bar changes its size on the way: the place it leaves, the place it
  // takes). A floating bar that a drag or a double click takes back to an
  // edge brings the size and shape it had when the user took hold of it.
  if (watched == bar_ && e->type() == QEvent::Resize && !bar_->isFloating() && dragStartVertical_ < 0)
    dockedSide_ = std::min(bar_->width(), bar_->height());
  if (watched == bar_ && e->type() == QEvent::MouseButtonPress && bar_->isFloating()) {
    dockedSide_ = std::min(bar_->width(), bar_->height());
    dragStartVertical_ = bar_->height() >= bar_->width() ? 1 : 0;
  }
  // The events are only watched, and the bar still handles them itself.
  return QWidget::eventFilter(watched, e);
}

void CNavFrame::OnDockLocationChanged(Qt::DockWidgetArea area) {
  if (bar_ == nullptr || bar_->isFloating() || dragStartVertical_ < 0) return;
  // Reads the direction and clears it in one step, so one drag leads to one resize and later
  // changes of place are left alone.
  const int wasVertical = std::exchange(dragStartVertical_, -1);
  if (bar_->isHidden() || dockedSide_ <= 0) return;
  // Dropped on an edge after a drag: the side it had, grown by the
  // toolbar's room when a standing bar now lies along the top or bottom,
  // shrunk by it when a lying bar now stands at a side.
  const bool lying = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
  int side = dockedSide_;
  if (lying && wasVertical == 1) side += kToolbarRoom;
  if (!lying && wasVertical == 0) side -= kToolbarRoom;
  dockedSide_ = std::max(side, 1);
  ResizeBar(dockedSide_, !lying);
}

// Fits the bar to the number of shown panes when that changes the default thickness. Going from
// one pane to two changes nothing, since both give 70.
void CNavFrame::RecalcSize() {
  const int shown = view_->GetShownPaneCount();
  const int thickness = Thickness(shown);
  if (thickness == defaultThickness_) return;
  // The strips keep at least the width they have now.
  const int strips = static_cast<int>(view_->PaneWidth() * std::max(shown, 0));
  defaultThickness_ = thickness;
  // Tells the layout that sizeHint now gives another value.
  updateGeometry();
  if (bar_ == nullptr) return;
  ResizeBar(std::max(thickness, strips), bar_->height() > bar_->width());
}

void CNavFrame::SizeOpenedBar() {
  if (bar_ == nullptr || bar_->isFloating() || bar_->isHidden()) return;
  // A frame that does not show yet lays its docks out when it shows.
  if (!bar_->isVisible()) {
    // The flag makes eventFilter call this method again at the bar's next show event. isHidden was
    // tested above, so this case is a bar that is switched on inside a window not yet on screen.
    sizeWhenShown_ = true;
    return;
  }
  sizeWhenShown_ = false;
  auto* site = qobject_cast<QMainWindow*>(bar_->parentWidget());
  if (site == nullptr) return;
  const Qt::DockWidgetArea area = site->dockWidgetArea(bar_);
  const bool lying = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
  defaultThickness_ = Thickness(view_->GetShownPaneCount());
  // On a lying bar the toolbar takes its room from the same side the strips use, so that room is
  // added. On a standing bar it sits above the strips and costs no width.
  ResizeBar(defaultThickness_ + (lying ? kToolbarRoom : 0), !lying);
}

// Sets the bar's width or, when width is false, its height. A floating bar is its own window and
// is resized directly, while a docked one has to be sized through the main window.
void CNavFrame::ResizeBar(int extent, bool width) {
  if (bar_ == nullptr) return;
  // Noted before the resize, so a later drag starts from the size asked for here.
  if (!bar_->isFloating()) dockedSide_ = extent;
  if (bar_->isFloating()) {
    bar_->resize(width ? extent : bar_->width(), width ? bar_->height() : extent);
    return;
  }
  if (auto* site = qobject_cast<QMainWindow*>(bar_->parentWidget()))
    site->resizeDocks({bar_.data()}, {extent}, width ? Qt::Horizontal : Qt::Vertical);
}

void CNavFrame::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The strips run along the longer side, and a square view counts as vertical.
  view_->SetVertical(height() >= width());
}

// ---- bar ----

CNavBar::CNavBar(const QString& title, QWidget* parent) : CCoreDockingControlBar(title, parent) {
  // The float button floats the bar as the user's command; it runs its
  // action when released.
  if (auto* button = findChild<QAbstractButton*>("qt_dockwidget_floatbutton")) {
    // The flag tells OnTopLevelChanged that the user asked for floating by command, not by a drag.
    // The timer clears it once the click has been handled.
    connect(button, &QAbstractButton::released, this, [this] {
      userFloats_ = true;
      QTimer::singleShot(0, this, [this] { userFloats_ = false; });
    });
  }
  connect(this, &QDockWidget::topLevelChanged, this, &CNavBar::OnTopLevelChanged);
}

// A strip 70 pixels wide near the screen's right edge, 50 short of it, and eight tenths of the
// screen high. On 1920 by 1080 it is at 1800, 108 and measures 70 by 864.
QRect CNavBar::FirstFloatRect(const QRect& screen) {
  const int left = screen.width() - 120;
  const int top = screen.height() / 10;
  return QRect(screen.x() + left, screen.y() + top, (screen.width() - 50) - left, screen.height() * 8 / 10);
}

bool CNavBar::event(QEvent* e) {
  if (e->type() != QEvent::MouseButtonDblClick) return CCoreDockingControlBar::event(e);
  // A double click on the caption floats or docks the bar.
  userFloats_ = true;
  // The base class switches between floating and docked inside this call, so the flag is set just
  // around it.
  const bool handled = CCoreDockingControlBar::event(e);
  userFloats_ = false;
  return handled;
}

void CNavBar::OnTopLevelChanged(bool floating) {
  if (!floating) return;
  const bool first = !floatedBefore_;
  // Noted for a drag as well as a command. A bar first floated by a drag therefore keeps its own
  // place and size when the button floats it later.
  floatedBefore_ = true;
  if (!first || !userFloats_) return;
  const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (on != nullptr) setGeometry(FirstFloatRect(on->geometry()));
}

void CNavBar::initStyleOption(QStyleOptionDockWidget* option) const {
  CCoreDockingControlBar::initStyleOption(option);
  // A docked bar shows no title in its caption, while a floating one keeps it.
  if (!isFloating()) option->title.clear();
}
