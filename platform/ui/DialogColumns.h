// Columns across the rows of a laid-out dialog: a template lays its rows
// out one below the other, each with its controls side by side, so a row's
// controls stand wherever their widths put them. Rows that belong to one
// table (a heading over each column, a name at the left of each row) line
// up when each column's controls take one width.
// User-interface thread.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include <QString>

class QPainter;
class QStyleOptionViewItem;
class QWidget;

namespace platform {

// Gives the controls of each column (the i-th control of every row; a null
// entry leaves that cell out) the width of the column's widest control and
// keeps them at it, so that the next column starts at one x in every row.
// Rows whose controls would take spare width keep them at the left instead.
void LineUpColumns(const std::vector<std::vector<QWidget*>>& rows);

// The controls of the row that holds the control, left to right (empty
// when no layout holds it).
std::vector<QWidget*> RowHolding(const QWidget* control);

// The dialog's labels that read one of the texts (the labels a template
// gives no id), in the order the dialog made them.
std::vector<QWidget*> LabelsReading(const QWidget& dialog, std::initializer_list<const char*> texts);

// Parts of a list line, each with its x from the left of the line's text.
using LineParts = std::vector<std::pair<int, QString>>;

// Draws a list line as the style draws an item (background, selection,
// focus), with its text in parts, each at its own x, so that the parts
// stand under the list's column headings. The option is the item's own
// (its text set).
void PaintLineParts(QPainter* painter, QStyleOptionViewItem option, const LineParts& parts);

}  // namespace platform
