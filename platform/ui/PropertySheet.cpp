#include "platform/ui/PropertySheet.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/ui/QtSupport.h"

namespace platform {

namespace {

// A page in the sheet's tab: it asks for the page's whole size; given less,
// the page scrolls.
class PageScroller : public QScrollArea {
 public:
  explicit PageScroller(QWidget* page) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setWidget(page);
  }
  QSize sizeHint() const override {
    QWidget* page = widget();
    return page != nullptr ? page->sizeHint().expandedTo(page->minimumSizeHint()) : QScrollArea::sizeHint();
  }
  QSize minimumSizeHint() const override { return QSize(120, 80); }
};

// The largest a sheet opens: the screen's free area less room for the
// window frame, and no more than a 1280 x 800 screen holds.
QSize LargestSheet(const QWidget& sheet) {
  QSize largest(1280, 800);
  QScreen* screen = sheet.screen() != nullptr ? sheet.screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) largest = largest.boundedTo(screen->availableGeometry().size() - QSize(16, 40));
  return largest;
}

// The classic sheet's two button rows (see AddClassicButtonRows): four
// slots of one width at the right edge, the row of the sheet's own buttons
// over the row of OK and Cancel, 0.2 button heights apart.
class ClassicButtonRows : public QWidget {
 public:
  ClassicButtonRows(QWidget* parent, std::vector<QPushButton*> own, QPushButton* ok, QPushButton* cancel,
                    QPushButton* apply)
      : QWidget(parent), own_(std::move(own)), ok_(ok), cancel_(cancel), apply_(apply) {
    for (QPushButton* b : Buttons()) {
      b->setParent(this);
      b->show();
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override { return {4 * SlotWidth() + 3 * Gap(), Height() + Height() * 6 / 5}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int w = SlotWidth(), h = Height(), gap = Gap();
    auto slot = [&](int i) { return width() - (4 - i) * w - (3 - i) * gap; };
    const int lower = h * 6 / 5;
    if (own_.size() == 3) {
      own_[0]->setGeometry(slot(0), 0, w, h);
      own_[1]->setGeometry(slot(0) + w + h, 0, slot(3) - h - (slot(0) + w + h), h);
      own_[2]->setGeometry(slot(3), 0, w, h);
    }
    ok_->setGeometry(slot(0), lower, w, h);
    cancel_->setGeometry(slot(3), lower, w, h);
    if (apply_ != nullptr) apply_->setGeometry(slot(2) - w / 2, lower, w, h);
  }

 private:
  std::vector<QPushButton*> Buttons() const {
    std::vector<QPushButton*> all = own_;
    for (QPushButton* b : {ok_, cancel_, apply_})
      if (b != nullptr) all.push_back(b);
    return all;
  }
  int Height() const { return ok_->sizeHint().height(); }
  int Gap() const {
    const int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
    return spacing > 0 ? spacing : 6;
  }
  // One width for the four slots: the widest button's, and enough for the
  // middle button of the upper row between its two neighbours.
  int SlotWidth() const {
    int w = 0;
    const std::vector<QPushButton*> all = Buttons();
    for (QPushButton* b : all)
      if (own_.size() != 3 || b != own_[1]) w = std::max(w, b->sizeHint().width());
    if (own_.size() == 3) w = std::max(w, (own_[1]->sizeHint().width() + 2 * Height() - 3 * Gap() + 1) / 2);
    return w;
  }

  std::vector<QPushButton*> own_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* apply_;
};

}  // namespace

PropertyPage::PropertyPage(const DialogTemplate& t) : Dialog(t, nullptr) {
  // A page placed by rectangles keeps its template's size as it turns from
  // a window into a child (Qt gives a hidden window turned child its
  // default size).
  const QSize planned = size();
  setWindowFlags(Qt::Widget);
  if (IsPlacedByRectangles()) resize(planned);
}

PropertySheet::PropertySheet(const std::string& caption, QWidget* parent, int startPage)
    : Dialog(DialogTemplate{0, caption, {}, {}}, parent), tabs_(new QTabWidget(this)), startPage_(startPage) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  auto* box = new QDialogButtonBox(this);
  QPushButton* ok = box->addButton(QDialogButtonBox::Ok);
  QPushButton* cancel = box->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(box);
  AddControl(IDOK, ok);
  AddControl(IDCANCEL, cancel);
  ok->setDefault(true);
  // The page shown is asked whether it may be left before another one
  // shows, so that its refusal (and its message) comes over itself: a click
  // on a tab and Ctrl+Tab ask first. Any other way the tab bar changes (its
  // arrow keys, the wheel, a tab's key) puts the shown page back before it
  // is drawn, asks, and then shows the new one.
  tabs_->tabBar()->installEventFilter(this);
  tabs_->installEventFilter(this);
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == current_ || index < 0) return;
    if (current_ >= 0 && current_ < GetPageCount()) {
      {
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(current_);
      }
      if (!pages_[current_]->OnKillActive()) return;
      const QSignalBlocker block(tabs_);
      tabs_->setCurrentIndex(index);
    }
    Activate(index);
  });
}

bool PropertySheet::eventFilter(QObject* watched, QEvent* event) {
  int target = -1;
  QTabBar* bar = tabs_->tabBar();
  if (watched == bar && event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() == Qt::LeftButton) target = bar->tabAt(press->position().toPoint());
  } else if (watched == tabs_ && event->type() == QEvent::KeyPress) {
    // Ctrl+Tab and Ctrl+Shift+Tab step to the next enabled page, as the
    // tab widget itself would.
    auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && (key->modifiers() & Qt::ControlModifier) && bar->count() > 1) {
      const int step = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier) ? -1 : 1;
      for (int i = 1; i < bar->count(); ++i) {
        const int candidate = (bar->currentIndex() + step * i + bar->count()) % bar->count();
        if (bar->isTabEnabled(candidate)) {
          target = candidate;
          break;
        }
      }
      if (target >= 0) {
        SetActivePage(target);
        return true;
      }
    }
  }
  if (target < 0 || target == current_ || !bar->isTabEnabled(target)) return Dialog::eventFilter(watched, event);
  // Refused: the press does not reach the tab bar, which stays as it is.
  if (current_ >= 0 && current_ < GetPageCount() && !pages_[current_]->OnKillActive()) return true;
  // Left: the tab bar changes as the press asks; the page is not asked
  // again.
  const QSignalBlocker block(tabs_);
  tabs_->setCurrentIndex(target);
  Activate(target);
  return true;
}

PropertySheet::~PropertySheet() {
  // Taking the pages off the tabs changes the current tab: that is no
  // leaving of a page (a closed sheet asks and checks nothing more).
  tabs_->disconnect(this);
  for (const QPointer<PropertyPage>& page : guards_) {
    if (!page.isNull()) {
      page->hide();
      page->setParent(nullptr);
    }
  }
}

void PropertySheet::AddPage(PropertyPage* page) {
  pages_.push_back(page);
  guards_.emplace_back(page);
  tabs_->addTab(new PageScroller(page), page->windowTitle());
}

void PropertySheet::setVisible(bool visible) {
  // Opened the first time: as large as the pages ask, as far as the
  // screen goes (Qt alone would stop at two thirds of the screen).
  if (visible && isWindow() && !testAttribute(Qt::WA_Resized)) {
    // The pages were filled while hidden: their layouts still hold the
    // sizes from before.
    for (PropertyPage* page : pages_) {
      for (QWidget* control : page->findChildren<QWidget*>()) control->updateGeometry();
      for (QLayout* pageLayout : page->findChildren<QLayout*>()) pageLayout->invalidate();
    }
    // So do the tabs that hold them, for a sheet whose size was asked
    // before (a page's change does not reach them through its scroller).
    for (int i = 0; i < tabs_->count(); ++i) tabs_->widget(i)->updateGeometry();
    tabs_->updateGeometry();
    if (QLayout* sheetLayout = layout()) sheetLayout->activate();
    resize(sizeHint().boundedTo(LargestSheet(*this)).expandedTo(minimumSizeHint()));
  }
  Dialog::setVisible(visible);
}

PropertyPage* PropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[index] : nullptr;
}

int PropertySheet::GetActiveIndex() const { return current_; }

bool PropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return false;
  if (index == current_) return true;
  // The page that shows now may refuse to be left.
  if (current_ >= 0 && !pages_[current_]->OnKillActive()) return false;
  const QSignalBlocker block(tabs_);
  tabs_->setCurrentIndex(index);
  Activate(index);
  return true;
}

void PropertySheet::Activate(int index) {
  PropertyPage* page = pages_[index];
  if (!page->initialized_) {
    page->initialized_ = true;
    page->OnInitDialog();
  }
  current_ = index;
  page->OnSetActive();
}

bool PropertySheet::OnInitDialog() {
  current_ = -1;
  if (!pages_.empty()) {
    const int start = startPage_ >= 0 && startPage_ < GetPageCount() ? startPage_ : 0;
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(start);
    Activate(start);
  }
  return true;
}

std::vector<PushButton*> PropertySheet::AddButtonRow(const std::vector<SheetButton>& buttons) {
  auto* row = new QHBoxLayout;
  std::vector<PushButton*> made;
  bool leftEnd = false;
  for (const SheetButton& b : buttons) {
    if (!b.atLeft && !leftEnd) {
      row->addStretch(1);
      leftEnd = true;
    }
    auto* button = new PushButton(ToQString(b.text), this);
    button->setAutoDefault(false);
    row->addWidget(button);
    AddControl(b.id, button);
    made.push_back(button);
  }
  if (!leftEnd) row->addStretch(1);
  // Above the row of OK and Cancel, the last item of the sheet's column.
  if (auto* column = qobject_cast<QBoxLayout*>(layout())) column->insertLayout(column->count() - 1, row);
  return made;
}

std::vector<PushButton*> PropertySheet::AddClassicButtonRows(const std::vector<SheetButton>& buttons) {
  auto* box = findChild<QDialogButtonBox*>();
  auto* column = qobject_cast<QBoxLayout*>(layout());
  if (box == nullptr || column == nullptr) return AddButtonRow(buttons);
  std::vector<PushButton*> made;
  std::vector<QPushButton*> own;
  for (const SheetButton& b : buttons) {
    auto* button = new PushButton(ToQString(b.text), this);
    button->setAutoDefault(false);
    AddControl(b.id, button);
    made.push_back(button);
    own.push_back(button);
  }
  QPushButton* apply = nullptr;
  for (QAbstractButton* b : box->buttons())
    if (box->buttonRole(b) == QDialogButtonBox::ApplyRole) apply = qobject_cast<QPushButton*>(b);
  QPushButton* ok = box->button(QDialogButtonBox::Ok);
  QPushButton* cancel = box->button(QDialogButtonBox::Cancel);
  if (ok == nullptr || cancel == nullptr) return made;
  // The buttons leave the box (which takes nothing more) for the rows.
  for (QPushButton* b : {ok, cancel, apply})
    if (b != nullptr) box->removeButton(b);
  auto* rows = new ClassicButtonRows(this, own, ok, cancel, apply);
  delete column->replaceWidget(box, rows);
  box->hide();
  return made;
}

QPushButton* PropertySheet::AddApplyButton(std::uint32_t id, const std::string& text) {
  auto* box = findChild<QDialogButtonBox*>();
  if (box == nullptr) return nullptr;
  QPushButton* apply = box->addButton(ToQString(text), QDialogButtonBox::ApplyRole);
  apply->setAutoDefault(false);
  AddControl(id, apply);
  return apply;
}

void PropertySheet::OnOK() {
  // The shown page is left as a tab change leaves it: it may refuse.
  if (current_ >= 0 && current_ < GetPageCount() && !pages_[current_]->OnKillActive()) return;
  for (int i = 0; i < GetPageCount(); ++i) {
    PropertyPage* page = pages_[i];
    if (page->initialized_ && !page->UpdateData(true)) {
      const QSignalBlocker block(tabs_);
      tabs_->setCurrentIndex(i);
      current_ = i;
      return;
    }
  }
  for (PropertyPage* page : pages_) {
    if (page->initialized_) page->OnOK();
  }
  EndDialog(IDOK);
}

}  // namespace platform
