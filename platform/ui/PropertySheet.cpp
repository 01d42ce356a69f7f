#include "platform/ui/PropertySheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/ui/QtSupport.h"

namespace platform {

PropertyPage::PropertyPage(const DialogTemplate& t) : Dialog(t, nullptr) { setWindowFlags(Qt::Widget); }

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
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == current_ || index < 0) return;
    if (current_ >= 0 && current_ < GetPageCount() && !pages_[current_]->OnKillActive()) {
      const QSignalBlocker block(tabs_);
      tabs_->setCurrentIndex(current_);
      return;
    }
    Activate(index);
  });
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
  tabs_->addTab(page, page->windowTitle());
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
