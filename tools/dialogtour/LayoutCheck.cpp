#include "tools/dialogtour/LayoutCheck.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScreen>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "platform/ui/Dialog.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/QtSupport.h"

namespace dialogtour {

namespace {

QString WithoutMnemonics(const QString& text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// "QLabel 1409 'Fields:'": the class, the dialog's id of the control and
// its text.
std::string Name(QWidget* w) {
  std::string name = w->metaObject()->className();
  for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
    if (auto* dialog = dynamic_cast<platform::Dialog*>(p)) {
      for (std::uint32_t id : dialog->ControlIds())
        if (dialog->GetDlgItem(id) == w) name += " " + std::to_string(id);
      break;
    }
    if (p->isWindow()) break;
  }
  QString text;
  if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
  if (auto* group = qobject_cast<QGroupBox*>(w)) text = group->title();
  if (auto* combo = qobject_cast<QComboBox*>(w)) text = combo->currentText();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) text = edit->text();
  if (!text.isEmpty()) name += " '" + text.left(40).toStdString() + "'";
  return name;
}

std::string Size(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

// Qt's own parts of a composite control (a combo box's field, a scroll
// area's bars, a tab bar's scroll buttons) are the control's business.
bool IsComposite(QWidget* w) {
  if (qobject_cast<QScrollArea*>(w) != nullptr) return false;  // its page is checked
  return qobject_cast<QComboBox*>(w) != nullptr || qobject_cast<QAbstractSpinBox*>(w) != nullptr ||
         qobject_cast<QAbstractScrollArea*>(w) != nullptr || qobject_cast<QTabBar*>(w) != nullptr ||
         qobject_cast<QScrollBar*>(w) != nullptr || qobject_cast<QMdiArea*>(w) != nullptr;
}

bool IsLine(QWidget* w) {
  auto* frame = qobject_cast<QFrame*>(w);
  return frame != nullptr && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine);
}

// A plain QWidget (a container or an unused placeholder) shows nothing of
// its own.
bool ShowsNothingOfItsOwn(QWidget* w) {
  if (w->metaObject() == &QWidget::staticMetaObject) return true;
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().isEmpty() && label->pixmap().isNull();
  return IsLine(w);
}

class Checker {
 public:
  explicit Checker(std::vector<std::string>& out) : out_(out) {}

  void Walk(QWidget* parent, bool inScrolledPage) {
    CheckOverlaps(parent);
    for (QObject* object : parent->children()) {
      auto* w = qobject_cast<QWidget*>(object);
      if (w == nullptr || w->isWindow() || !w->isVisible()) continue;
      // Of Qt's file chooser only the panel the program adds is its own.
      if (qobject_cast<QFileDialog*>(parent) != nullptr && dynamic_cast<platform::Dialog*>(w) == nullptr) {
        if (w->findChild<platform::Dialog*>() != nullptr) Walk(w, inScrolledPage);
        continue;
      }
      // A docking pane's title bar and its buttons are Qt's.
      if (auto* dock = qobject_cast<QDockWidget*>(parent); dock != nullptr && w != dock->widget()) continue;
      Check(w, parent, inScrolledPage);
      walked_.push_back(w);
      if (IsComposite(w) && qobject_cast<QScrollArea*>(w) == nullptr) continue;
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        if (QWidget* page = scroll->widget(); page != nullptr && page->isVisible()) Walk(page, true);
        continue;
      }
      Walk(w, false);
    }
  }

  // The controls walked, in the order met.
  const std::vector<QWidget*>& Walked() const { return walked_; }

 private:
  void Fault(QWidget* w, const std::string& what) { out_.push_back(Name(w) + ": " + what); }

  // Two visible controls side by side in one parent that cover each other
  // (a field drawn over its label). A group box frames its neighbours in a
  // dialog placed by rectangles, and pages of one area lie on each other:
  // neither counts.
  void CheckOverlaps(QWidget* parent) {
    if (qobject_cast<QStackedWidget*>(parent) != nullptr || qobject_cast<QSplitter*>(parent) != nullptr ||
        qobject_cast<QDockWidget*>(parent) != nullptr || qobject_cast<QFileDialog*>(parent) != nullptr)
      return;
    std::vector<QWidget*> shown;
    for (QObject* object : parent->children()) {
      auto* w = qobject_cast<QWidget*>(object);
      if (w == nullptr || w->isWindow() || !w->isVisible() || ShowsNothingOfItsOwn(w) ||
          qobject_cast<QGroupBox*>(w) != nullptr || dynamic_cast<platform::Dialog*>(w) != nullptr)
        continue;
      shown.push_back(w);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        const QRect common = shown[i]->geometry() & shown[j]->geometry();
        if (common.width() > 2 && common.height() > 2)
          Fault(shown[j], "covers " + Name(shown[i]) + " (" + Size(common.size()) + ")");
      }
    }
  }

  void Check(QWidget* w, QWidget* parent, bool inScrolledPage) {
    const QSize size = w->size();
    if (!ShowsNothingOfItsOwn(w) && (size.width() < 4 || size.height() < 4)) {
      Fault(w, "squashed to " + Size(size));
      return;
    }
    // Well below the least size it can show itself in (its own minimum-size
    // hint, or a smaller minimum it asks for). Buttons and labels are
    // judged by their text below, not by a style's least button width.
    const bool textOnly = qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QLabel*>(w) != nullptr ||
                          qobject_cast<QGroupBox*>(w) != nullptr;
    // A size the control was given on purpose (its minimum) counts.
    QSize least = w->minimumSizeHint();
    if (w->minimumWidth() > 0) least.setWidth(std::min(least.width(), w->minimumWidth()));
    if (w->minimumHeight() > 0) least.setHeight(std::min(least.height(), w->minimumHeight()));
    // Shown as large as it asks to be is never squashed (a tab bar of one
    // tab asks for less than its least size, which keeps room for its
    // scroll buttons).
    if (w->sizeHint().isValid()) least = least.boundedTo(w->sizeHint());
    // A list or text box asks for a general least size; it is squashed
    // when it cannot show a line of its text.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area != nullptr && qobject_cast<QScrollArea*>(w) == nullptr) {
      const int line = w->fontMetrics().height() + 2 * area->frameWidth();
      least = QSize(std::min(least.width(), 3 * line), std::min(least.height(), line));
    }
    if (!textOnly && !ShowsNothingOfItsOwn(w) && qobject_cast<QSplitter*>(parent) == nullptr && least.isValid() &&
        (size.width() + 4 < least.width() || size.height() * 4 < least.height() * 3))
      Fault(w, "shown at " + Size(size) + ", needs " + Size(least));
    // Inside its parent (a scrolled page is as large as it needs; the
    // scroll area shows a part of it).
    // (A strip wider than its parent from its left edge on, such as a list's
    // column header, scrolls with the list.)
    const QRect g = w->geometry();
    const bool scrolledStrip = g.left() <= 0 && g.width() > parent->width() && g.top() >= 0 &&
                               g.bottom() <= parent->height();
    if ((!inScrolledPage || parent->parentWidget() == nullptr) && !scrolledStrip) {
      const QRect inside = parent->rect().adjusted(-1, -1, 1, 1);
      if (!inside.contains(w->geometry()) && qobject_cast<QScrollArea*>(parent->parentWidget()) == nullptr &&
          qobject_cast<QStackedWidget*>(parent) == nullptr)
        Fault(w, "lies outside its parent (" + std::to_string(w->x()) + "," + std::to_string(w->y()) + " " +
                     Size(size) + " in " + Size(parent->size()) + ")");
    }
    CheckText(w);
  }

  void CheckText(QWidget* w) {
    const QFontMetrics fm(w->font());
    QStyle* style = w->style();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->text().isEmpty() || !label->pixmap().isNull()) return;
      const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                        -label->margin());
      const bool rich = label->textFormat() == Qt::RichText ||
                        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
      if (label->wordWrap() || rich) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        if (rich) doc.setHtml(label->text()); else doc.setPlainText(label->text());
        if (label->wordWrap()) {
          doc.setTextWidth(room.width());
          if (doc.size().height() > room.height() + 2)
            Fault(w, "text needs " + std::to_string(int(doc.size().height())) + " pixels of height, has " +
                         std::to_string(room.height()));
        } else if (doc.idealWidth() > room.width() + 1) {
          Fault(w, "text needs " + std::to_string(int(doc.idealWidth())) + " pixels, has " +
                       std::to_string(room.width()));
        }
        return;
      }
      const QString text = label->textFormat() == Qt::PlainText ? label->text() : label->text();
      // A label with a buddy shows its "&" as the underline of its key.
      const int need = TextWidth(*label, text, label->buddy() != nullptr);
      const int lines = int(text.count('\n')) + 1;
      if (need > room.width() + 1)
        Fault(w, "text needs " + std::to_string(need) + " pixels, has " + std::to_string(room.width()));
      else if (fm.height() * lines > room.height() + 2)
        Fault(w, "text needs " + std::to_string(fm.height() * lines) + " pixels of height, has " +
                     std::to_string(room.height()));
      return;
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
      if (group->title().isEmpty()) return;
      QStyleOptionGroupBox option;
      option.initFrom(group);
      option.text = group->title();
      option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
      if (group->isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
      const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
      const int need = TextWidth(*group, group->title(), true);
      if (label.left() + need > group->width())
        Fault(w, "title needs " + std::to_string(label.left() + need) + " pixels, has " +
                     std::to_string(group->width()));
      return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (button->text().isEmpty() || qobject_cast<QToolButton*>(w) != nullptr) return;
      int need = TextWidth(*button, button->text(), true);
      if (qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr) {
        const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
        need += style->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                style->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
                                   nullptr, w);
      } else {
        need += 12;  // the button's frame and a margin on both sides
        if (!button->icon().isNull()) need += button->iconSize().width() + 4;
      }
      if (need > button->width())
        Fault(w, "text needs " + std::to_string(need) + " pixels, has " + std::to_string(button->width()));
      return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      if (combo->isEditable() || combo->currentText().isEmpty()) return;
      QStyleOptionComboBox option;
      option.initFrom(combo);
      option.editable = false;
      option.currentText = combo->currentText();
      option.subControls = QStyle::SC_All;
      const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
      const int need = TextWidth(*combo, combo->currentText(), false);
      if (need > field.width() + 1)
        Fault(w, "text needs " + std::to_string(need) + " pixels, has " + std::to_string(field.width()));
      return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      if (!edit->isReadOnly() || edit->text().isEmpty()) return;
      const QMargins margins = edit->textMargins();
      const int room = edit->width() - margins.left() - margins.right() - 2 * 2 -
                       2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
      const int need = TextWidth(*edit, edit->text(), false);
      if (need > room + 1) Fault(w, "text needs " + std::to_string(need) + " pixels, has " + std::to_string(room));
    }
  }

  std::vector<std::string>& out_;
  std::vector<QWidget*> walked_;
};

// The widget's rectangle in the window's coordinates.
QRect InWindow(const QWidget* w, const QWidget* window) {
  return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// Where a label's text shows, in the window's coordinates.
QRect TextRect(const QLabel* label, const QWidget* window) {
  const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                    -label->margin());
  const QFontMetrics fm(label->font());
  const int width = std::min(room.width(), TextWidth(*label, label->text(), false));
  const int height = std::min(room.height(), fm.height() * (int(label->text().count('\n')) + 1));
  const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
  int x = room.left(), y = room.top() + (room.height() - height) / 2;
  if ((align & Qt::AlignRight) != 0) x = room.right() + 1 - width;
  else if ((align & Qt::AlignHCenter) != 0) x = room.left() + (room.width() - width) / 2;
  if ((align & Qt::AlignTop) != 0) y = room.top();
  else if ((align & Qt::AlignBottom) != 0) y = room.bottom() + 1 - height;
  return QRect(label->mapTo(window, QPoint(x, y)), QSize(width, height));
}

// Whether the template puts the control in the group box (or in a group
// inside it).
bool PutIn(const std::vector<platform::Dialog::Placement>& places, const platform::Dialog::Placement& place,
           const QWidget* box) {
  const QWidget* group = place.group;
  for (int depth = 0; group != nullptr && depth < 16; ++depth) {
    if (group == box) return true;
    const QWidget* outer = nullptr;
    for (const platform::Dialog::Placement& p : places)
      if (p.control == group) outer = p.group;
    group = outer;
  }
  return false;
}

// A control that a user fills in or chooses from, which a label names.
bool IsField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QComboBox*>(w) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(w) != nullptr || qobject_cast<const QAbstractSlider*>(w) != nullptr ||
         (qobject_cast<const QAbstractScrollArea*>(w) != nullptr && qobject_cast<const QScrollArea*>(w) == nullptr);
}

// Where a control shows what it shows: a text's letters, else the whole
// control.
QRect Shown(const QWidget* w, const QWidget* window) {
  if (auto* label = qobject_cast<const QLabel*>(w); label != nullptr && !label->text().isEmpty())
    return TextRect(label, window);
  return InWindow(w, window);
}

class PlacementChecker {
 public:
  PlacementChecker(QWidget* window, std::vector<std::string>& out) : window_(window), out_(out) {}

  void Check(const platform::Dialog& dialog) {
    const std::vector<platform::Dialog::Placement>& places = dialog.Placements();
    for (std::size_t i = 0; i < places.size(); ++i) {
      QWidget* w = places[i].control;
      if (w == nullptr || !w->isVisible() || ShowsNothingOfItsOwn(w)) continue;
      CheckGroups(places, places[i]);
      auto* label = qobject_cast<QLabel*>(w);
      if (label == nullptr || label->text().trimmed().isEmpty()) continue;
      if (i + 1 < places.size()) CheckLabel(dialog, places[i], places[i + 1]);
      if (i > 0) CheckUnit(places[i - 1], places[i], i + 1 < places.size() ? &places[i + 1] : nullptr);
    }
  }

 private:
  void Fault(QWidget* w, const std::string& what) { out_.push_back(Name(w) + ": " + what); }

  // Inside a group box's frame, though the template does not put it in
  // that group.
  void CheckGroups(const std::vector<platform::Dialog::Placement>& places, const platform::Dialog::Placement& place) {
    QWidget* w = place.control;
    const QRect shown = InWindow(w, window_);
    for (const platform::Dialog::Placement& group : places) {
      auto* box = qobject_cast<QGroupBox*>(group.control.data());
      if (box == nullptr || box == w || !box->isVisible() ||
          !InWindow(box, window_).adjusted(-2, -2, 2, 2).contains(shown))
        continue;
      const std::string title = box->title().toStdString();
      if (!PutIn(places, place, box))
        Fault(w, "lies inside group box '" + title + "', which the template does not put it in");
      else if (place.fellIn && place.group == box)
        Fault(w, "lies inside group box '" + title +
                     "': the template leaves the group open to its end, and the buttons that end it fall in");
    }
  }

  // A label names the control after it: a field, or what stands beside
  // it in its row. It stands no farther from it than the template places
  // it: by the template's rectangles, or beside it (a width the label was
  // given on purpose, to line up a column, counts as the label's), or
  // right above it.
  void CheckLabel(const platform::Dialog& dialog, const platform::Dialog::Placement& labelPlace,
                  const platform::Dialog::Placement& fieldPlace) {
    auto* label = qobject_cast<QLabel*>(labelPlace.control.data());
    QWidget* field = fieldPlace.control;
    if (field == nullptr || !field->isVisible() || qobject_cast<QGroupBox*>(field) != nullptr ||
        ShowsNothingOfItsOwn(field))
      return;
    const bool beside = fieldPlace.flow == platform::Flow::Beside;
    if (!beside && !IsField(field)) return;
    const QRect text = TextRect(label, window_);
    const QRect shown = Shown(field, window_);
    const int slack = 2 * label->fontMetrics().averageCharWidth();
    if (!labelPlace.rect.IsEmpty() && !fieldPlace.rect.IsEmpty()) {
      // By rectangles: the field's place against the label's, as the
      // template has them.
      const platform::Rect l = dialog.MapDialogRect(labelPlace.rect), f = dialog.MapDialogRect(fieldPlace.rect);
      const QPoint planned(f.left - l.left, f.top - l.top);
      const QPoint now = InWindow(field, window_).topLeft() - InWindow(label, window_).topLeft();
      const QPoint off = now - planned;
      if (off.manhattanLength() > slack + 4)
        Fault(label, "stands " + std::to_string(off.manhattanLength()) + " pixels farther from " + Name(field) +
                         " than the template places it");
      return;
    }
    if (beside) {
      // (The label's own end: its text's, or the width it was given.)
      const int end = std::max(text.right(), InWindow(label, window_).left() + label->minimumWidth() - 1);
      const int gap = shown.left() - end - 1;
      const int spacing = std::max(6, label->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
      if (gap > spacing + 2 * slack)
        Fault(label, "stands " + std::to_string(shown.left() - text.right() - 1) + " pixels left of " + Name(field) +
                         ", which the template puts beside it");
      return;
    }
    // Above its field: the field starts under the label's text.
    const int gap = shown.top() - text.bottom() - 1;
    const int spacing = std::max(6, label->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing));
    if (gap > spacing + slack || shown.left() > text.right() || shown.right() < text.left())
      Fault(label, "stands " + std::to_string(std::max(gap, 0)) + " pixels above " + Name(field) +
                       ", away from it; the template puts it right above");
  }

  // A word or two after a field that a user types or chooses in ("times",
  // "bytes"), and before no field of its own, is the field's unit: it
  // stands beside the field in the field's line.
  void CheckUnit(const platform::Dialog::Placement& fieldPlace, const platform::Dialog::Placement& unitPlace,
                 const platform::Dialog::Placement* next) {
    auto* unit = qobject_cast<QLabel*>(unitPlace.control.data());
    QWidget* field = fieldPlace.control;
    const QString text = unit->text().trimmed();
    const bool entry = qobject_cast<QLineEdit*>(field) != nullptr || qobject_cast<QComboBox*>(field) != nullptr ||
                       qobject_cast<QAbstractSpinBox*>(field) != nullptr;
    const bool word = text.split(' ', Qt::SkipEmptyParts).size() <= 2 &&
                      !text.contains(QRegularExpression(QStringLiteral("[:()#0-9\n]")));
    if (field == nullptr || !field->isVisible() || !entry || !word || !unitPlace.rect.IsEmpty() ||
        (next != nullptr && next->control != nullptr && IsField(next->control)))
      return;
    const QRect f = InWindow(field, window_), u = TextRect(unit, window_);
    const bool sameLine = u.bottom() >= f.top() && u.top() <= f.bottom();
    const int gap = u.left() - f.right() - 1;
    const int slack = 2 * unit->fontMetrics().averageCharWidth();
    if (!sameLine || gap < -2 || gap > std::max(6, unit->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing)) + slack)
      Fault(unit, "stands away from " + Name(field) + ", whose unit it is: not beside it in its line");
  }

  QWidget* window_;
  std::vector<std::string>& out_;
};

// Where the controls of each template-built dialog in the window show,
// against where their template puts them.
void CheckPlacements(QWidget* window, std::vector<std::string>& out) {
  QList<platform::Dialog*> dialogs = window->findChildren<platform::Dialog*>();
  if (auto* d = dynamic_cast<platform::Dialog*>(window)) dialogs.prepend(d);
  PlacementChecker checker(window, out);
  for (platform::Dialog* dialog : dialogs)
    if (dialog->isVisible()) checker.Check(*dialog);
}

// ---- a window larger than its template ----

// What a template's controls grew by beyond their rectangles (code put
// something larger there): the window may grow as much.
QSize Growth(const QWidget& window) {
  QSize growth(0, 0);
  auto* dialog = dynamic_cast<const platform::Dialog*>(&window);
  if (dialog == nullptr) return growth;
  for (const platform::Dialog::Placement& place : dialog->Placements()) {
    if (place.control.isNull() || place.rect.IsEmpty() || !place.control->isVisible()) continue;
    const platform::Rect px = dialog->MapDialogRect(place.rect);
    growth = growth.expandedTo(QSize(place.control->width() - px.Width(), place.control->height() - px.Height()));
  }
  return growth;
}

QSize TemplatePixels(const QWidget& window) {
  const platform::Size units = platform::WindowTemplateSize(window);
  if (units.cx <= 0 || units.cy <= 0) return {};
  const platform::Rect px = platform::MapDialogRect(window, {0, 0, units.cx, units.cy});
  return {px.Width(), px.Height()};
}

// More than a third over its template's size, across or down, grown by
// what its controls outgrew their rectangles by and by what its named area
// grew. The named area's growth is the window's own measure of its rows, so
// it earns no third of its own: a window of many rows may not stand empty
// by a third of them too.
bool MuchLarger(const QSize& shown, const QSize& planned, const QSize& growth, const QSize& rows = {0, 0}) {
  return shown.width() * 3 > (planned.width() + growth.width()) * 4 + rows.width() * 3 ||
         shown.height() * 3 > (planned.height() + growth.height()) * 4 + rows.height() * 3;
}

std::string Units(const QWidget& window) {
  const platform::Size units = platform::WindowTemplateSize(window);
  return std::to_string(units.cx) + " x " + std::to_string(units.cy) + " dialog units";
}

// A window, or a sheet's page, that shows much larger than its template
// gives (where the template gives a size): the room the user sees empty,
// or controls spread wider than planned. A sheet's pages share its area,
// which is as large as the largest page's template (or, for a page
// without a size, what it needs).
void CheckTemplateSizes(QWidget* window, std::vector<std::string>& out) {
  if (dynamic_cast<platform::PropertySheet*>(window) == nullptr) {
    const QSize planned = TemplatePixels(*window);
    if (planned.isValid() &&
        MuchLarger(window->size(), planned, Growth(*window), platform::WindowTemplateGrowth(*window)))
      out.push_back("the window is " + Size(window->size()) + ", more than a third over its template's " +
                    Size(planned) + " (" + Units(*window) + ")");
  }
  QList<platform::PropertySheet*> sheets = window->findChildren<platform::PropertySheet*>();
  sheets.prepend(dynamic_cast<platform::PropertySheet*>(window));
  for (platform::PropertySheet* sheet : sheets) {
    if (sheet == nullptr || !sheet->isVisible()) continue;
    QSize largest(0, 0);
    bool sized = false;
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      platform::PropertyPage* page = sheet->GetPage(i);
      if (page == nullptr) continue;
      const QSize planned = TemplatePixels(*page);
      sized = sized || planned.isValid();
      largest = largest.expandedTo(planned.isValid() ? planned : page->sizeHint());
    }
    if (!sized) continue;
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      platform::PropertyPage* page = sheet->GetPage(i);
      if (page == nullptr || !page->isVisible()) continue;
      if (MuchLarger(page->size(), largest, Growth(*page), platform::WindowTemplateGrowth(*page)))
        out.push_back(Name(page) + " '" + page->windowTitle().toStdString() + "': the page is " + Size(page->size()) +
                      ", more than a third over the " + Size(largest) + " of its sheet's largest page template");
    }
  }
}

// ---- column headings ----

// The parts of a line of columns: texts apart by a tab or by two spaces
// or more; each with its start in characters.
struct Piece {
  QString text;
  int start;
};
std::vector<Piece> Pieces(const QString& line) {
  std::vector<Piece> pieces;
  // (A single space joins words of one part; a tab never does.)
  static const QRegularExpression words(QStringLiteral("\\S+(?: \\S+)*"));
  QRegularExpressionMatchIterator it = words.globalMatch(line);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    pieces.push_back({m.captured(), static_cast<int>(m.capturedStart())});
  }
  return pieces;
}

// A column of a list: its x range in the window's coordinates (unknown
// where the list draws a tab's column itself) and a sample of its text.
struct Column {
  bool known = false;
  int left = 0, right = 0;
  QString sample;
};

std::vector<Column> ColumnsOf(QAbstractItemView* view, const QWidget* window) {
  std::vector<Column> columns;
  QAbstractItemModel* model = view->model();
  if (model == nullptr) return columns;
  QHeaderView* header = nullptr;
  if (auto* tree = qobject_cast<QTreeView*>(view)) header = tree->header();
  if (auto* table = qobject_cast<QTableView*>(view)) header = table->horizontalHeader();
  if (header != nullptr) {
    for (int visual = 0; visual < header->count(); ++visual) {
      const int logical = header->logicalIndex(visual);
      if (header->isSectionHidden(logical)) continue;
      const int x = view->viewport()->mapTo(window, QPoint(header->sectionViewportPosition(logical), 0)).x();
      columns.push_back({true, x, x + header->sectionSize(logical) - 1,
                         model->headerData(logical, Qt::Horizontal).toString()});
    }
    return columns;
  }
  // A list of lines with columns in their text: where each part shows is
  // read from the list as it draws (a list may place its parts itself),
  // else measured in its font.
  const int rows = std::min(model->rowCount(), 5);
  const QFontMetrics fm(view->font());
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  const QImage drawn = rows > 0 ? view->viewport()->grab().toImage() : QImage();
  const qreal ratio = drawn.isNull() ? 1.0 : drawn.devicePixelRatio();
  const QPoint origin = view->viewport()->mapTo(window, QPoint(0, 0));
  for (int r = 0; r < rows; ++r) {
    const QModelIndex index = model->index(r, 0);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.contains('\n')) return {};
    const bool tabbed = text.contains('\t');
    const std::vector<Piece> pieces = Pieces(text);
    // (A line may leave its last columns empty; a tab stands before each
    // column, empty or not.)
    const std::size_t count = std::max(pieces.size(), tabbed ? std::size_t(text.count('\t')) + 1 : 0);
    if (count > columns.size()) columns.resize(count);
    const QRect row = view->visualRect(index) & view->viewport()->rect();
    int start = row.left() + margin;
    if (index.data(Qt::CheckStateRole).isValid())
      start += view->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) + 2 * margin;
    if (!index.data(Qt::DecorationRole).isNull()) start += view->iconSize().width() + margin;
    // The runs of ink in the row, apart by more than two spaces' width.
    std::vector<std::pair<int, int>> runs;
    if (!drawn.isNull() && row.height() > 2 && pieces.size() >= 2) {
      const int gap = 2 * fm.horizontalAdvance(' ') + 1;
      const QRgb ground = drawn.pixel(int((row.right() - 1) * ratio), int((row.top() + 1) * ratio));
      auto ink = [&](int x) {
        for (int y = row.top() + 1; y < row.bottom(); ++y) {
          const QRgb p = drawn.pixel(int(x * ratio), int(y * ratio));
          if (std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground)) +
                  std::abs(qBlue(p) - qBlue(ground)) > 90)
            return true;
        }
        return false;
      };
      for (int x = std::max(start - margin, 0); x < row.right() - 1; ++x) {
        if (!ink(x)) continue;
        if (!runs.empty() && x - runs.back().second <= gap) runs.back().second = x;
        else runs.push_back({x, x});
      }
    }
    const bool read = runs.size() == pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      Column& c = columns[i];
      int left = 0, right = 0;
      if (read) {
        left = origin.x() + runs[i].first;
        right = origin.x() + runs[i].second;
      } else {
        // Where a tab's column stands is the list's own business; its
        // first part stands at the line's start.
        if (tabbed && i > 0) continue;
        left = origin.x() + start + fm.horizontalAdvance(text.left(pieces[i].start));
        right = left + fm.horizontalAdvance(pieces[i].text) - 1;
      }
      c.left = c.known ? std::min(c.left, left) : left;
      c.right = c.known ? std::max(c.right, right) : right;
      c.known = true;
      if (c.sample.isEmpty()) c.sample = pieces[i].text;
    }
  }
  return columns;
}

// A heading: a label's text, or a part of it, where it shows.
struct Heading {
  QLabel* label;
  QString text;
  QRect rect;
};

// Column headings stand over their columns: the labels right before a
// list in its template (or, without one, right above the list) head the
// list's columns in their order. A label whose text holds several parts
// heads one column with each. Each stands side by side with the others in
// a line above the list, and over the x range of its column's text.
void CheckHeadings(QWidget* window, std::vector<std::string>& out) {
  for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
    if (view->window() != window || !view->isVisible()) continue;
    const std::vector<Column> columns = ColumnsOf(view, window);
    // (Two labels or more before a list in its template head its columns
    // too, whatever its lines show.)
    const QRect list = InWindow(view, window);
    std::vector<QLabel*> labels;
    bool placed = false;
    for (QWidget* p = view->parentWidget(); p != nullptr && !placed; p = p->parentWidget()) {
      auto* dialog = dynamic_cast<platform::Dialog*>(p);
      if (dialog == nullptr) {
        if (p->isWindow()) break;
        continue;
      }
      const auto& places = dialog->Placements();
      for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i].control != view) continue;
        placed = true;
        for (std::size_t j = i; j-- > 0;) {
          auto* label = qobject_cast<QLabel*>(places[j].control.data());
          if (label == nullptr) break;
          if (label->isVisible() && !label->text().trimmed().isEmpty()) labels.insert(labels.begin(), label);
        }
      }
      break;
    }
    if (!placed) {
      // Right above the list, within its width.
      for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->window() != window || label->text().trimmed().isEmpty() ||
            !label->pixmap().isNull())
          continue;
        const QRect text = TextRect(label, window);
        if (text.bottom() > list.top() + 2 || text.bottom() < list.top() - text.height() - 8 ||
            text.right() < list.left() || text.left() > list.right())
          continue;
        labels.push_back(label);
      }
      std::sort(labels.begin(), labels.end(),
                [&](QLabel* a, QLabel* b) { return InWindow(a, window).x() < InWindow(b, window).x(); });
    }
    if (columns.size() < 2 && (!placed || labels.size() < 2)) continue;
    std::vector<Heading> headings;
    if (labels.size() == 1) {
      QLabel* label = labels.front();
      const QRect text = TextRect(label, window);
      const QFontMetrics fm(label->font());
      for (const Piece& piece : Pieces(label->text())) {
        const int left = text.left() + fm.horizontalAdvance(label->text().left(piece.start));
        headings.push_back({label, piece.text, QRect(left, text.top(), fm.horizontalAdvance(piece.text), text.height())});
      }
      if (headings.size() < 2) continue;  // a caption of the list, no headings
    } else {
      for (QLabel* label : labels) headings.push_back({label, label->text().trimmed(), TextRect(label, window)});
    }
    for (std::size_t i = 0; i < headings.size(); ++i) {
      const Heading& h = headings[i];
      const std::string name = headings.size() > labels.size() ? "the heading '" + h.text.toStdString() + "' of " + Name(h.label)
                                                               : Name(h.label);
      if (i > 0 && h.label != headings[i - 1].label &&
          (h.rect.top() > headings[i - 1].rect.bottom() || h.rect.bottom() < headings[i - 1].rect.top())) {
        out.push_back(name + ": stands on a line of its own, not beside " + Name(headings[i - 1].label) +
                      " over its column of " + Name(view));
        continue;
      }
      if (i >= columns.size() || !columns[i].known) continue;
      const Column& c = columns[i];
      if (h.rect.right() < c.left || h.rect.left() > c.right) {
        const int off = h.rect.left() > c.right ? h.rect.left() - c.right : c.left - h.rect.right();
        out.push_back(name + ": stands " + std::to_string(off) + " pixels " +
                      (h.rect.left() > c.right ? "right" : "left") + " of its column ('" + c.sample.toStdString() +
                      "') of " + Name(view) + ", not over it");
      }
    }
  }
}

// ---- a control's text or picture covered ----

bool IsContainer(QWidget* w) {
  return ShowsNothingOfItsOwn(w) || dynamic_cast<platform::Dialog*>(w) != nullptr ||
         qobject_cast<QStackedWidget*>(w) != nullptr || qobject_cast<QTabWidget*>(w) != nullptr ||
         qobject_cast<QSplitter*>(w) != nullptr || qobject_cast<QScrollArea*>(w) != nullptr ||
         (qobject_cast<QFrame*>(w) != nullptr && w->metaObject() == &QFrame::staticMetaObject);
}

// The title of a group box, in the window's coordinates.
QRect GroupTitle(QGroupBox* group, const QWidget* window) {
  if (group->title().isEmpty() && !group->isCheckable()) return {};
  QStyleOptionGroupBox option;
  option.initFrom(group);
  option.text = group->title();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  if (group->isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
  QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
  if (group->isCheckable())
    title |= group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, group);
  return title.translated(group->mapTo(window, QPoint(0, 0)));
}

// Where the control shows text or a picture (empty: nowhere), in the
// window's coordinates.
QRect Content(QWidget* w, const QWidget* window) {
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (!label->pixmap().isNull()) {
      const QSize size = label->pixmap().deviceIndependentSize().toSize().boundedTo(label->contentsRect().size());
      return QStyle::alignedRect(label->layoutDirection(), label->alignment(), size, label->contentsRect())
          .translated(label->mapTo(window, QPoint(0, 0)));
    }
    return label->text().trimmed().isEmpty() ? QRect() : TextRect(label, window);
  }
  if (auto* group = qobject_cast<QGroupBox*>(w)) return GroupTitle(group, window);
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (button->text().isEmpty() && button->icon().isNull() && qobject_cast<QToolButton*>(w) == nullptr) return {};
    const QRect whole = InWindow(w, window);
    if (qobject_cast<QCheckBox*>(w) == nullptr && qobject_cast<QRadioButton*>(w) == nullptr) return whole;
    const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
    QStyle* style = w->style();
    const int width = style->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                      style->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
                                         nullptr, w) +
                      TextWidth(*w, button->text(), true);
    return QRect(whole.topLeft(), QSize(std::min(width, whole.width()), whole.height()));
  }
  return {};
}

// What the control paints over what lies under it: a label and a check
// box only their text, a group box its title, a container nothing, any
// other control its whole rectangle.
QRect Cover(QWidget* w, const QWidget* window) {
  if (IsContainer(w) || IsLine(w)) return {};
  if (w->autoFillBackground()) return InWindow(w, window);
  if (qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QGroupBox*>(w) != nullptr ||
      qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr)
    return Content(w, window);
  return InWindow(w, window);
}

// The part of the rectangle its parents show.
QRect Clipped(QRect r, QWidget* w, QWidget* window) {
  for (QWidget* p = w->parentWidget(); p != nullptr && !r.isEmpty(); p = p->parentWidget()) {
    r &= InWindow(p, window);
    if (p == window) break;
  }
  return r;
}

// Whether b paints after a (above it): the later of their branches under
// the nearest parent they share; a control inside another one paints
// after it.
bool PaintsAbove(QWidget* b, QWidget* a) {
  if (a->isAncestorOf(b)) return true;
  if (b->isAncestorOf(a)) return false;
  QWidget* branchB = b;
  for (QWidget* p = b->parentWidget(); p != nullptr; branchB = p, p = p->parentWidget()) {
    if (!p->isAncestorOf(a)) continue;
    QWidget* branchA = a;
    while (branchA->parentWidget() != p) branchA = branchA->parentWidget();
    const QObjectList& children = p->children();
    return children.indexOf(branchB) > children.indexOf(branchA);
  }
  return false;
}

// A control whose text or picture another control paints over. Two
// controls side by side in one parent are the sibling check's (which
// reports any overlap); this one finds a control of one group or panel
// over the text of another, and a control over a group box's title.
void CheckCovered(const std::vector<QWidget*>& walked, QWidget* window, std::vector<std::string>& out) {
  struct Shown {
    QWidget* w;
    QRect content, cover;
  };
  std::vector<Shown> shown;
  for (QWidget* w : walked) {
    if (!w->isVisible() || w->window() != window) continue;
    // Qt's own parts of a composite control are the control's business.
    bool inComposite = false;
    for (QWidget* p = w->parentWidget(); p != nullptr && p != window; p = p->parentWidget())
      if (IsComposite(p) && qobject_cast<QScrollArea*>(p) == nullptr) inComposite = true;
    if (inComposite) continue;
    shown.push_back({w, Clipped(Content(w, window), w, window), Clipped(Cover(w, window), w, window)});
  }
  for (const Shown& a : shown) {
    if (a.content.isEmpty()) continue;
    for (const Shown& b : shown) {
      if (b.w == a.w || b.cover.isEmpty() || b.w->isAncestorOf(a.w)) continue;
      if (a.w->isAncestorOf(b.w) && qobject_cast<QGroupBox*>(a.w) == nullptr) continue;
      const bool siblings = a.w->parentWidget() == b.w->parentWidget();
      if (siblings && qobject_cast<QGroupBox*>(a.w) == nullptr && qobject_cast<QGroupBox*>(b.w) == nullptr) continue;
      const QRect common = a.content & b.cover;
      if (common.width() <= 2 || common.height() <= 2 || !PaintsAbove(b.w, a.w)) continue;
      out.push_back(Name(b.w) + ": covers the " + (qobject_cast<QGroupBox*>(a.w) != nullptr ? "title" : "text or picture") +
                    " of " + Name(a.w) + " (" + Size(common.size()) + ")");
    }
  }
}

// ---- a page that stands half empty ----

// The sheets of the window that show (the window itself, when it is one).
QList<platform::PropertySheet*> SheetsOf(QWidget* window) {
  QList<platform::PropertySheet*> sheets = window->findChildren<platform::PropertySheet*>();
  if (auto* sheet = dynamic_cast<platform::PropertySheet*>(window)) sheets.prepend(sheet);
  return sheets;
}

// The height that spans cover, projected onto one line, with gaps of less
// than `line` counted as filled.
int Filled(std::vector<std::pair<int, int>> spans, int line) {
  std::sort(spans.begin(), spans.end());
  int filled = 0, top = 0, bottom = -1;
  for (const auto& [from, to] : spans) {
    if (bottom >= 0 && from <= bottom + line) {
      bottom = std::max(bottom, to);
      continue;
    }
    if (bottom >= 0) filled += bottom - top;
    top = from;
    bottom = to;
  }
  if (bottom >= 0) filled += bottom - top;
  return filled;
}

// What the page's template plans to fill: where it gives its controls
// rectangles, the height those of the controls that show fill (a control
// the page hides in some state, with the room it leaves, is not planned to
// show then); else the template's whole height.
int PlannedFill(platform::PropertyPage& page, int templateHeight, int line) {
  std::vector<std::pair<int, int>> spans;
  for (const platform::Dialog::Placement& place : page.Placements()) {
    if (place.control.isNull() || place.rect.IsEmpty() || !place.control->isVisible()) continue;
    const platform::Rect px = page.MapDialogRect(place.rect);
    spans.push_back({px.top, px.bottom});
  }
  return spans.empty() ? templateHeight : Filled(spans, line);
}

// A sheet's page that stands half empty by its own layout: its controls (a
// group box by its frame, a label by its text), projected onto the page's
// height with gaps of less than a line counted as filled, fill less than
// two thirds of the page as it shows, and less than four fifths of what
// its own template plans them to fill. (A page whose template is smaller
// than its sheet's largest keeps the room below its template empty; that
// alone is no fault.)
void CheckPageFill(QWidget* window, std::vector<std::string>& out) {
  for (platform::PropertySheet* sheet : SheetsOf(window)) {
    if (!sheet->isVisible()) continue;
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      platform::PropertyPage* page = sheet->GetPage(i);
      if (page == nullptr || !page->isVisible()) continue;
      const QSize planned = TemplatePixels(*page);
      if (!planned.isValid()) continue;
      std::vector<std::pair<int, int>> spans;
      for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != page->window() || IsContainer(w) || IsLine(w)) continue;
        bool inComposite = false;
        for (QWidget* p = w->parentWidget(); p != nullptr && p != page; p = p->parentWidget())
          if (IsComposite(p) && qobject_cast<QScrollArea*>(p) == nullptr) inComposite = true;
        if (inComposite) continue;
        const QRect shown = (qobject_cast<QLabel*>(w) != nullptr ? Content(w, page) : InWindow(w, page)) & page->rect();
        if (!shown.isEmpty()) spans.push_back({shown.top(), shown.bottom() + 1});
      }
      const int line = page->fontMetrics().height();
      const int filled = Filled(std::move(spans), line);
      const int plan = PlannedFill(*page, planned.height(), line);
      if (filled * 3 < page->height() * 2 && filled * 5 < plan * 4)
        out.push_back(Name(page) + " '" + page->windowTitle().toStdString() + "': its controls fill " +
                      std::to_string(filled) + " of its " + std::to_string(page->height()) +
                      " pixels of height, less than four fifths of the " + std::to_string(plan) +
                      " pixels of height its template plans them (" + Units(*page) + "): the page stands half empty");
    }
  }
}

// ---- text cut in a list, table or tree ----

// The texts of a list, table or tree (and the headings of its columns) that
// their cells cut at the size the window shows: a text wider than its
// cell's room on one line, unless the view wraps it into a row tall enough
// for all its lines. (What a view paints itself, beside its items, is its
// own business.)
void CheckItemTexts(QWidget* window, std::vector<std::string>& out) {
  for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
    // (A pane checked on its own is part of its main window.)
    if (view->window() != window->window() || !view->isVisible() || view->model() == nullptr) continue;
    QAbstractItemModel* model = view->model();
    QHeaderView* header = nullptr;
    auto* tree = qobject_cast<QTreeView*>(view);
    auto* table = qobject_cast<QTableView*>(view);
    if (tree != nullptr) header = tree->header();
    if (table != nullptr) header = table->horizontalHeader();
    const bool wraps = (tree != nullptr && tree->wordWrap()) || (table != nullptr && table->wordWrap());
    std::vector<std::string> cut;
    // The rows of a level and those of the open branches under them, from
    // the item the view shows the children of (a file chooser's folder).
    std::vector<QModelIndex> parents{view->rootIndex()};
    int looked = 0;
    for (std::size_t p = 0; p < parents.size() && looked < 400; ++p) {
      const QModelIndex parent = parents[p];
      for (int r = 0; r < model->rowCount(parent) && looked < 400; ++r, ++looked) {
        if (table != nullptr && table->isRowHidden(r)) continue;
        if (tree != nullptr && tree->isRowHidden(r, parent)) continue;
        for (int c = 0; c < model->columnCount(parent); ++c) {
          if (header != nullptr && header->isSectionHidden(c)) continue;
          const QModelIndex index = model->index(r, c, parent);
          if (c == 0 && tree != nullptr && model->hasChildren(index) && tree->isExpanded(index))
            parents.push_back(index);
          const QString text = index.data(Qt::DisplayRole).toString();
          if (text.trimmed().isEmpty()) continue;
          const QRect cell = view->visualRect(index);
          if (cell.width() <= 0 || cell.height() <= 0) continue;
          QStyleOptionViewItem option;
          option.initFrom(view);
          option.rect = cell;
          option.font = index.data(Qt::FontRole).isValid() ? qvariant_cast<QFont>(index.data(Qt::FontRole)) : view->font();
          option.fontMetrics = QFontMetrics(option.font);
          option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
          option.features = QStyleOptionViewItem::HasDisplay;
          QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
          if (delegate == nullptr) continue;
          const QSize need = delegate->sizeHint(option, index);
          if (need.width() <= cell.width()) continue;
          if (wraps) {
            QTextDocument doc;
            doc.setDefaultFont(option.font);
            doc.setTextWidth(std::max(1, cell.width() - (need.width() - option.fontMetrics.horizontalAdvance(text))));
            doc.setPlainText(text);
            if (doc.size().height() <= cell.height() + 1) continue;
          }
          cut.push_back("'" + text.left(40).toStdString() + "' (needs " + std::to_string(need.width()) +
                        " pixels, has " + std::to_string(cell.width()) + ")");
        }
      }
    }
    // The headings over the columns.
    if (header != nullptr && header->isVisible()) {
      const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
      for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c)) continue;
        const QString text = model->headerData(c, Qt::Horizontal).toString();
        if (text.trimmed().isEmpty() || header->sectionSize(c) <= 0) continue;
        int need = QFontMetrics(header->font()).horizontalAdvance(text) + 2 * margin;
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == c)
          need += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
        if (need > header->sectionSize(c) + 1)
          cut.push_back("heading '" + text.left(40).toStdString() + "' (needs " + std::to_string(need) +
                        " pixels, has " + std::to_string(header->sectionSize(c)) + ")");
      }
    }
    if (cut.empty()) continue;
    std::string what = cut.front();
    if (cut.size() > 1) what += " and " + std::to_string(cut.size() - 1) + " more";
    out.push_back(Name(view) + ": cuts the text " + what);
  }
}

}  // namespace

int TextWidth(const QWidget& widget, const QString& text, bool mnemonics) {
  const QFontMetrics fm(widget.font());
  int widest = 0;
  for (const QString& line : (mnemonics ? WithoutMnemonics(text) : text).split('\n'))
    widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

namespace {

// The window's own timers that run and come round within a second.
std::vector<QPointer<QTimer>> RunningTimers(QWidget* window) {
  std::vector<QPointer<QTimer>> timers;
  for (QTimer* timer : window->findChildren<QTimer*>())
    if (timer->isActive() && timer->remainingTime() <= 1000) timers.emplace_back(timer);
  return timers;
}

// Lets the program run for the time (its timers fire, the windows repaint).
void RunFor(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  do {
    platform::PumpUiEvents();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  } while (clock.elapsed() < milliseconds);
}

// Whether two looks of a window differ in more than a thin stroke (a text
// cursor's blink).
bool LooksDiffer(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return true;
  int left = a.width(), right = -1, top = a.height(), bottom = -1;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (p[x] == q[x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right - left >= 3 && bottom - top >= 3;
}

QImage LookOf(QWidget* window) {
  return window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

struct Settling {
  bool changed = false;  // what it shows changed while its timers ran
  bool rested = false;   // and then stood through a round of each of them
};

// Lets the window's timers run until what it shows stands: each of its
// running timers came round (or stopped) and the window looks the same;
// once it changed, each of them came round twice since the last change
// (a round that shows nothing new, such as an empty line revealed, does
// not end the reveal). The window is looked at right after each round of
// each timer, once what that round set off (layouts, queued calls) has
// run, so two rounds never pass unseen between two looks however slowly
// the machine runs (a line that blinks would look the same after both).
// Gives up once the slowest timer came round `maxRounds` times, or after
// `limitMs`.
Settling Settle(QWidget* window, int maxRounds, int limitMs) {
  Settling settling;
  const std::vector<QPointer<QTimer>> timers = RunningTimers(window);
  if (timers.empty()) {
    settling.rested = true;
    return settling;
  }
  QApplication::processEvents();
  QImage look = LookOf(window);
  std::vector<char> sameRounds(timers.size(), 0);  // rounds that changed nothing since the last change
  std::vector<int> rounds(timers.size(), 0);
  const auto seen = [&](QImage next) {
    if (LooksDiffer(look, next)) {
      settling.changed = true;
      look = std::move(next);
      std::fill(sameRounds.begin(), sameRounds.end(), 0);
      return false;
    }
    return true;
  };
  std::vector<QMetaObject::Connection> links;
  // (Connected after the window's own handlers, so each runs after them.)
  for (std::size_t i = 0; i < timers.size(); ++i)
    links.push_back(QObject::connect(timers[i].data(), &QTimer::timeout, timers[i].data(), [&, i] {
      ++rounds[i];
      QCoreApplication::sendPostedEvents();
      if (seen(LookOf(window))) sameRounds[i] = static_cast<char>(std::min(sameRounds[i] + 1, 2));
    }));
  int slowest = 0;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < limitMs && slowest < maxRounds) {
    RunFor(10);
    // What changed it between rounds (work its timers handed on).
    seen(LookOf(window));
    const char enough = settling.changed ? 2 : 1;
    bool all = true;
    slowest = maxRounds;
    for (std::size_t i = 0; i < timers.size(); ++i) {
      const bool running = !timers[i].isNull() && timers[i]->isActive();
      all = all && (sameRounds[i] >= enough || !running);
      if (running) slowest = std::min(slowest, rounds[i]);
    }
    if (all) {
      settling.rested = true;
      break;
    }
  }
  for (const QMetaObject::Connection& link : links) QObject::disconnect(link);
  return settling;
}

// Set on a window that WaitUntilStands saw stand, for the next check of it.
constexpr const char* kSeenStanding = "dialogtourSeenStanding";

}  // namespace

bool ContentStands(QWidget* window) {
  // One that changes still after ten rounds of its slowest timer (three at
  // least, as many as come in three seconds when it is slow) keeps
  // changing (a blinking alert, live figures): any moment shows it as it
  // is. The rounds are counted, not timed: a loaded machine that runs the
  // timers late sees as many of them.
  int round = 1;
  for (const QPointer<QTimer>& timer : RunningTimers(window)) round = std::max(round, std::min(timer->interval(), 1000));
  const Settling settling = Settle(window, std::clamp(3000 / round, 3, 10), 60000);
  return !settling.changed || !settling.rested;
}

bool WaitUntilStands(QWidget* window, int limitMs) {
  const Settling settling = Settle(window, std::numeric_limits<int>::max(), limitMs);
  // Looked at right after this, it needs no second wait.
  if (settling.rested) window->setProperty(kSeenStanding, true);
  return settling.rested;
}

std::vector<std::string> CheckLayout(QWidget* window, QSize limit) {
  std::vector<std::string> faults;
  if (limit.isValid() && (window->width() > limit.width() || window->height() > limit.height()))
    faults.push_back("the window is " + Size(window->size()) + ", larger than " + Size(limit));
  // A page shows whole: one that scrolls in a window that could have
  // opened large enough, or that needs more than the largest window
  // shows, is a fault.
  if (limit.isValid()) {
    const QSize largest = limit;
    // (A window opens no larger than its screen holds, with its frame.)
    if (QScreen* screen = window->screen())
      limit = limit.boundedTo(screen->availableGeometry().size() - QSize(16, 40));
    for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
      QWidget* page = area->widget();
      if (page == nullptr || !area->isVisible() || !page->isVisible()) continue;
      const QSize need = page->sizeHint().expandedTo(page->minimumSize());
      const QSize shown = area->maximumViewportSize();  // (without its scroll bars)
      const int wider = std::max(0, need.width() - shown.width()), taller = std::max(0, need.height() - shown.height());
      if (wider == 0 && taller == 0) continue;
      const QSize whole = window->size() + QSize(wider, taller);
      if ((wider > 0 && whole.width() > largest.width()) || (taller > 0 && whole.height() > largest.height()))
        faults.push_back(Name(page) + ": scrolls, shown at " + Size(shown) + " of " + Size(need) +
                         ": whole it needs a window of " + Size(whole) + ", larger than " + Size(largest));
      else if ((wider > 0 && whole.width() <= limit.width()) || (taller > 0 && whole.height() <= limit.height()))
        faults.push_back(Name(page) + ": scrolls, shown at " + Size(shown) + " of " + Size(need) +
                         ", though the window could open large enough");
    }
  }
  // A window's title bar shows its caption whole.
  if (window->isWindow() && limit.isValid()) {
    const int need = platform::CaptionWidth(*window, window->windowTitle());
    if (window->width() < need)
      faults.push_back("the caption \"" + window->windowTitle().toStdString() + "\" is cut: its title bar needs a window " +
                       std::to_string(need) + " pixels wide, the window is " + std::to_string(window->width()));
  }
  Checker checker(faults);
  checker.Walk(window, false);
  CheckPlacements(window, faults);
  if (limit.isValid()) CheckTemplateSizes(window, faults);
  CheckHeadings(window, faults);
  CheckCovered(checker.Walked(), window, faults);
  if (limit.isValid()) CheckPageFill(window, faults);
  CheckItemTexts(window, faults);
  const bool seenStanding = window->property(kSeenStanding).toBool();
  window->setProperty(kSeenStanding, QVariant());
  if (!seenStanding && !ContentStands(window))
    faults.push_back("what the window shows still changes by itself (timers of its own reveal or move it): "
                     "a picture of it now shows it before its content stands");
  return faults;
}

}  // namespace dialogtour
