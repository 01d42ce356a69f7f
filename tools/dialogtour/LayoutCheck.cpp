#include "tools/dialogtour/LayoutCheck.h"

#include <algorithm>
#include <vector>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

#include "platform/ui/Dialog.h"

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
      if (IsComposite(w) && qobject_cast<QScrollArea*>(w) == nullptr) continue;
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        if (QWidget* page = scroll->widget(); page != nullptr && page->isVisible()) Walk(page, true);
        continue;
      }
      Walk(w, false);
    }
  }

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
      const int need = TextWidth(*label, text, false);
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

}  // namespace

int TextWidth(const QWidget& widget, const QString& text, bool mnemonics) {
  const QFontMetrics fm(widget.font());
  int widest = 0;
  for (const QString& line : (mnemonics ? WithoutMnemonics(text) : text).split('\n'))
    widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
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
  Checker(faults).Walk(window, false);
  CheckPlacements(window, faults);
  return faults;
}

}  // namespace dialogtour
