/*
 * Lines up the rows of a laid-out dialog as a table, finds the widgets such rows consist of, and
 * paints list lines in separately placed parts. The row and label searches return plain widget
 * lists, the form in which the width pass takes each of its rows. Nothing is kept between calls;
 * what lasts is the fixed widths and stretches left on the widgets and their layouts.
 */
#include "platform/ui/DialogColumns.h"

#include <algorithm>

#include <QBoxLayout>
#include <QLabel>
#include <QWidget>

#include "platform/ui/Dialog.h"

namespace platform {

void LineUpColumns(const std::vector<std::vector<QWidget*>>& rows) {
  std::size_t columns = 0;
  for (const std::vector<QWidget*>& row : rows) columns = std::max(columns, row.size());
  for (std::size_t c = 0; c < columns; ++c) {
    // What each control asks for, within the bounds set on it.
    int widest = 0;
    for (const std::vector<QWidget*>& row : rows) {
      if (c >= row.size() || row[c] == nullptr) continue;
      const QWidget* w = row[c];
      const int wanted = std::max(w->sizeHint().width(), w->minimumSizeHint().width());
      // The maximum caps the wish and the minimum wins over both: a wish of 120 with a maximum of
      // 90 counts as 90, and as 100 if the minimum is 100. Once a column is fixed both bounds
      // equal its width, so a second call over the same rows keeps it.
      widest = std::max(widest, std::max(std::min(wanted, w->maximumWidth()), w->minimumWidth()));
    }
    for (const std::vector<QWidget*>& row : rows) {
      if (c < row.size() && row[c] != nullptr) row[c]->setFixedWidth(widest);
    }
  }
  // A row whose controls no longer take the spare width leaves it at its
  // end, as rows of fixed controls do.
  for (const std::vector<QWidget*>& row : rows) {
    for (QWidget* w : row) {
      if (w == nullptr) continue;
      auto* holder = qobject_cast<QHBoxLayout*>(LayoutHolding(w));
      // A spacer already at the end is left alone, so repeated calls add no second stretch.
      if (holder != nullptr && (holder->count() == 0 || holder->itemAt(holder->count() - 1)->spacerItem() == nullptr))
        holder->addStretch(1);
      break;
    }
  }
}

std::vector<QWidget*> RowHolding(const QWidget* control) {
  std::vector<QWidget*> row;
  if (QLayout* holder = LayoutHolding(control)) {
    for (int i = 0; i < holder->count(); ++i)
      if (QWidget* w = holder->itemAt(i)->widget()) row.push_back(w);
  }
  // Spacers and nested layouts have no widget and are left out, so an index here can differ from
  // the layout's.
  return row;
}

std::vector<QWidget*> LabelsReading(const QWidget& dialog, std::initializer_list<const char*> texts) {
  std::vector<QWidget*> labels;
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    for (const char* text : texts) {
      if (label->text() == QLatin1String(text)) labels.push_back(label);
    }
  }
  return labels;
}

void PaintLineParts(QPainter* painter, QStyleOptionViewItem o, const LineParts& parts) {
  QStyle* style = o.widget != nullptr ? o.widget->style() : QApplication::style();
  // Without its text the style draws only the rest of the item; o is a copy, so the caller's
  // option is untouched.
  o.text.clear();
  style->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
  const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &o, o.widget);
  const QPalette::ColorGroup group = (o.state & QStyle::State_Enabled) == 0 ? QPalette::Disabled
                                     : (o.state & QStyle::State_Active) != 0 ? QPalette::Normal
                                                                              : QPalette::Inactive;
  painter->save();
  painter->setFont(o.font);
  painter->setPen(o.palette.color(group, (o.state & QStyle::State_Selected) != 0 ? QPalette::HighlightedText
                                                                                 : QPalette::Text));
  for (const auto& [x, part] : parts)
    painter->drawText(room.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part);
  painter->restore();
}

}  // namespace platform
