/*
 * Lets the user pick how many actions to undo or redo at once. Opening the menu makes CUndoButton
 * fetch fresh names and refill the bar. Mouse moves over the list reach CUndoBar through an event
 * filter and select the run from the top down to the pointer; releasing the left button over an
 * item emits Chosen with the size of that run. The button then stores the count, closes the menu
 * and calls the perform callback.
 */
#include "generator/ui/CUndoButton.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidgetAction>

CUndoBar::CUndoBar(QWidget* parent) : QWidget(parent), list_(new QListWidget(this)), label_(new QLabel(this)) {
  setFixedSize(160, 115);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->setSpacing(5);
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  // Without tracking, moves would arrive only while a button is held down.
  list_->setMouseTracking(true);
  // Mouse events of an item view go to its viewport, so the filter belongs there and not on the
  // list.
  list_->viewport()->installEventFilter(this);
  label_->setAlignment(Qt::AlignCenter);
  label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label_->setFixedHeight(fontMetrics().height() + 2);
  layout->addWidget(list_);
  layout->addWidget(label_);
}

void CUndoBar::SetNames(const QStringList& names) {
  list_->clear();
  list_->addItems(names);
  label_->clear();
}

void CUndoBar::PointAt(int n) {
  if (n < 0 || n >= list_->count()) return;
  for (int i = 0; i < list_->count(); ++i) list_->item(i)->setSelected(i <= n);
  // Items count from 0, so pointing at item 2 selects three and shows "Undo 3 Actions".
  label_->setText(QString("Undo %1 Actions").arg(n + 1));
  label_->repaint();
}

int CUndoBar::SelectedCount() const { return static_cast<int>(list_->selectedItems().size()); }

QString CUndoBar::Label() const { return label_->text(); }

bool CUndoBar::eventFilter(QObject* watched, QEvent* e) {
  if (watched == list_->viewport()) {
    if (e->type() == QEvent::MouseMove) {
      auto* m = static_cast<QMouseEvent*>(e);
      if (QListWidgetItem* item = list_->itemAt(m->position().toPoint())) PointAt(list_->row(item));
      // The event is consumed so that the list's own multi-selection cannot toggle single items
      // and break the run from 0 to n.
      return true;
    }
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) return true;
    if (e->type() == QEvent::MouseButtonRelease) {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::LeftButton && list_->itemAt(m->position().toPoint()) != nullptr) emit Chosen(SelectedCount());
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

CUndoButton::CUndoButton(std::uint32_t command, std::function<QStringList()> names, std::function<void(int)> perform,
                         QWidget* parent)
    : QToolButton(parent), command_(command), names_(std::move(names)), perform_(std::move(perform)),
      menu_(new QMenu(this)), bar_(new CUndoBar) {
  setPopupMode(QToolButton::MenuButtonPopup);
  auto* action = new QWidgetAction(menu_);
  action->setDefaultWidget(bar_);
  menu_->addAction(action);
  setMenu(menu_);
  connect(menu_, &QMenu::aboutToShow, this, &CUndoButton::PrepareDropDown);
  connect(bar_, &CUndoBar::Chosen, this, [this](int count) {
    chosen_ = count;
    menu_->close();
    if (perform_) perform_(count);
  });
}

void CUndoButton::PrepareDropDown() {
  chosen_ = 0;
  bar_->SetNames(names_ ? names_() : QStringList());
}
