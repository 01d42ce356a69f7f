/*
 * Provides the lists and the base dialog from which nested search dialogs are built. A dialog
 * keeps a list whose row i matches item i, and each item may carry a page that is itself such a
 * dialog. Control runs downwards when pages are attached, checked, cleared and applied; selection
 * changes run upwards through OnPageChanged, where each owner updates its tick and tells its own
 * owner. Items must be added before OnInitDialog, and one flag, inSelChange_, keeps changes made
 * by the code from being handled as user input.
 */
#include "search/dialogs/CSearchCriteriaDlg.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>


namespace {

QListWidgetItem* NewItem(QListWidget* list, const std::string& text) {
  // Passing the list to the constructor appends the item at once and gives the list ownership of
  // it.
  auto* item = new QListWidgetItem(QString::fromStdString(text), list);
  return item;
}

}  // namespace

// ---- CCustomListBox ------------------------------------------------------------------

CCustomListBox::CCustomListBox(bool multipleSelection, QWidget* parent) : QListWidget(parent), multiple_(multipleSelection) {
  setSelectionMode(multipleSelection ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
}

// New entries start enabled with the value 0. The returned row is what SetData needs to give the
// entry its value.
int CCustomListBox::AddString(const std::string& text) {
  QListWidgetItem* item = NewItem(this, text);
  item->setData(Qt::UserRole, static_cast<quint32>(kSearchItemEnabled));
  return row(item);
}

// The user data holds the caller's value and the enabled bit in one word, and the bit is masked
// out here. A missing entry gives 0, just like an entry whose value is 0.
std::uint32_t CCustomListBox::GetData(int index) const {
  const QListWidgetItem* entry = item(index);
  return entry == nullptr ? 0 : entry->data(Qt::UserRole).toUInt() & ~kSearchItemEnabled;
}

// Replaces the value but keeps the entry's enabled bit, whatever that bit is in the argument. Use
// SetItemState to set both together.
void CCustomListBox::SetData(int index, std::uint32_t value) {
  QListWidgetItem* entry = item(index);
  if (entry == nullptr) return;
  const std::uint32_t enabled = entry->data(Qt::UserRole).toUInt() & kSearchItemEnabled;
  entry->setData(Qt::UserRole, static_cast<quint32>((value & ~kSearchItemEnabled) | enabled));
}

void CCustomListBox::SetItemState(int index, std::uint32_t data) {
  QListWidgetItem* entry = item(index);
  if (entry == nullptr) return;
  entry->setData(Qt::UserRole, static_cast<quint32>(data));
  // Storing the word is not enough: the Qt item flags must follow the bit, or a disabled entry
  // would still look and act selectable.
  SetEnabled(index, (data & kSearchItemEnabled) != 0);
}

void CCustomListBox::SetEnabled(int index, bool enabled) {
  QListWidgetItem* entry = item(index);
  if (entry == nullptr) return;
  const std::uint32_t data = entry->data(Qt::UserRole).toUInt();
  entry->setData(Qt::UserRole, static_cast<quint32>(enabled ? data | kSearchItemEnabled : data & ~kSearchItemEnabled));
  // Grey text; a disabled entry cannot be selected.
  entry->setFlags(enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
  // Changing the item flags does not deselect the entry, so an existing selection is removed
  // explicitly.
  if (!enabled) entry->setSelected(false);
}

// A missing row counts as disabled, which lets callers pass the -1 of an empty current row.
bool CCustomListBox::IsEnabled(int index) const {
  const QListWidgetItem* entry = item(index);
  return entry != nullptr && (entry->data(Qt::UserRole).toUInt() & kSearchItemEnabled) != 0;
}

int CCustomListBox::CountEnabled() const {
  int n = 0;
  for (int i = 0; i < count(); ++i) n += IsEnabled(i) ? 1 : 0;
  return n;
}

// Applies a click without Qt's own selection rules. In a multiple list it toggles the entry; with
// shift it first toggles the enabled entries strictly between the current row and the clicked one.
// From row 2, a shift click on row 5 toggles 3 and 4 here and 5 further down, while row 2 keeps
// its state.
void CCustomListBox::ClickEntry(int index, bool shift) {
  if (index < 0 || index >= count()) return;
  if (shift && multiple_) {
    const int caret = currentRow();
    if (caret >= 0) {
      for (int i = std::min(caret, index) + 1; i < std::max(caret, index); ++i) {
        if (IsEnabled(i)) item(i)->setSelected(!item(i)->isSelected());
      }
    }
  }
  // A click on a disabled entry is ignored.
  if (!IsEnabled(index)) return;
  if (multiple_) {
    item(index)->setSelected(!item(index)->isSelected());
    // NoUpdate moves the current row without touching the selection; otherwise Qt would apply a
    // selection change of its own on top of the toggle.
    setCurrentRow(index, QItemSelectionModel::NoUpdate);
  } else {
    setCurrentRow(index);
  }
}

// Left presses are not passed to QListWidget, since it would change the selection a second time.
// Other buttons keep the standard handling, and a left press below the last entry changes nothing.
void CCustomListBox::mousePressEvent(QMouseEvent* event) {
  setFocus();
  if (event->button() != Qt::LeftButton) {
    QListWidget::mousePressEvent(event);
    return;
  }
  QListWidgetItem* entry = itemAt(event->position().toPoint());
  if (entry == nullptr) return;
  ClickEntry(row(entry), (event->modifiers() & Qt::ShiftModifier) != 0);
  event->accept();
}

void CCustomListBox::keyPressEvent(QKeyEvent* event) {
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const int current = currentRow();
  if (multiple_ && shift && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
    const int next = event->key() == Qt::Key_Up ? current - 1 : current + 1;
    if (current >= 0 && next >= 0 && next < count()) {
      // The neighbour's selection toggles.
      if (IsEnabled(next)) item(next)->setSelected(!item(next)->isSelected());
      // The current row moves even onto a disabled neighbour, so the keys can step across it. At
      // either end of the list the condition above fails and the key goes to QListWidget.
      setCurrentRow(next, QItemSelectionModel::NoUpdate);
      event->accept();
      return;
    }
  }
  // Ctrl+A selects the enabled entries, or clears them if they are all selected already. Disabled
  // entries neither count nor change.
  if (multiple_ && event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier) != 0) {
    bool all = true;
    for (int i = 0; i < count(); ++i) {
      if (IsEnabled(i) && !item(i)->isSelected()) all = false;
    }
    for (int i = 0; i < count(); ++i) {
      if (IsEnabled(i)) item(i)->setSelected(!all);
    }
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

// ---- CEventCheckList -----------------------------------------------------------------

CEventCheckList::CEventCheckList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

bool CEventCheckList::GetCheck(int index) const {
  const QListWidgetItem* entry = item(index);
  return entry != nullptr && entry->checkState() == Qt::Checked;
}

void CEventCheckList::SetCheck(int index, bool check) {
  QListWidgetItem* entry = item(index);
  // Writes only on a real difference, so that no needless itemChanged signal is sent. A partly
  // checked entry counts as unchecked.
  if (entry != nullptr && GetCheck(index) != check) entry->setCheckState(check ? Qt::Checked : Qt::Unchecked);
}

// ---- CSearchCriteriaDlg --------------------------------------------------------------

CSearchCriteriaDlg::CSearchCriteriaDlg(const platform::DialogTemplate& dialogTemplate, QWidget* parent, int listKind,
                                       int listId, int listPlaceholderId, int pagePlaceholderId)
    : Dialog(dialogTemplate, parent),
      listKind_(listKind),
      listId_(listId),
      listPlaceholderId_(listPlaceholderId),
      pagePlaceholderId_(pagePlaceholderId) {}

CSearchCriteriaDlg::~CSearchCriteriaDlg() {
  // The pages belong to the builder, not to this dialog: take them out of
  // the widget tree before Qt deletes the children.
  for (const QPointer<CSearchCriteriaDlg>& page : attached_) {
    // The QPointer is null for a page that was destroyed earlier, such as one that is a member of
    // a derived dialog.
    if (!page.isNull() && page->parent() != nullptr) {
      page->hide();
      page->setParent(nullptr);
    }
  }
}

// The page may be null and is not owned. Each item is allocated on its own, so references to it
// stay valid while the vector grows.
void CSearchCriteriaDlg::AddItem(const std::string& name, std::uint32_t flags, CSearchCriteriaDlg* page) {
  items_.push_back(std::make_unique<SearchEventItem>(SearchEventItem{name, flags, page}));
}

bool CSearchCriteriaDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // A dialog without items has no list, so list_ stays null; the methods that use the list check
  // for that.
  if (items_.empty()) return true;
  CreateList();
  // While the entries are added, list notifications must not show pages
  // that are not yet children of this dialog (they would open as windows).
  inSelChange_ = true;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const SearchEventItem& item = *items_[i];
    QListWidgetItem* entry = NewItem(list_, item.name);
    if (listKind_ == kCheckList) {
      entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      entry->setCheckState(Qt::Unchecked);
    }
    SetItemState(static_cast<int>(i), item.flags);
    // The row number becomes the page's cookie, by which it later names its row in OnPageChanged.
    // Attaching runs the page's own OnInitDialog, so nested pages are built here too.
    if (item.page != nullptr) AttachPage(this, item.page, static_cast<int>(i), static_cast<std::uint32_t>(pagePlaceholderId_));
  }
  inSelChange_ = false;
  int selected = 0;
  // The first entry that starts with the remembered text wins, ignoring case: "data" would pick
  // "Data Lengths". Without a match the first row is used.
  if (const std::string* remembered = GetRememberedName(); remembered != nullptr && !remembered->empty()) {
    const QString prefix = QString::fromStdString(*remembered);
    for (int i = 0; i < list_->count(); ++i) {
      if (list_->item(i)->text().startsWith(prefix, Qt::CaseInsensitive)) {
        selected = i;
        break;
      }
    }
  }
  list_->setCurrentRow(selected);
  // Called directly because setCurrentRow sends no signal if the row was already current, and the
  // page still has to be shown.
  OnListSelChange();
  return true;
}

void CSearchCriteriaDlg::CreateList() {
  QWidget* area = listPlaceholderId_ >= 0 ? GetDlgItem(static_cast<std::uint32_t>(listPlaceholderId_)) : nullptr;
  QWidget* host = area != nullptr ? area : this;
  if (listKind_ == kCheckList) {
    list_ = new CEventCheckList(host);
  } else if (listKind_ == kCustomList) {
    list_ = new CCustomListBox(false, host);
  } else {
    list_ = new QListWidget(host);
  }
  list_->setObjectName(QString("List%1").arg(listId_));
  if (area != nullptr) {
    if (area->layout() == nullptr) {
      auto* layout = new QVBoxLayout(area);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    area->layout()->addWidget(list_);
  }
  // The font comes before the measuring below, which depends on it. The call is virtual, so a
  // derived dialog must have its font ready by now.
  ApplyListFont();
  // As many whole rows as the placeholder holds.
  const int rowHeight = std::max(1, list_->fontMetrics().height() + 2);
  // With 18 pixels a row, a placeholder 200 high gives 200 / 18 = 11 rows. Without a placeholder,
  // or with one no higher than a row, 8 is assumed.
  listRows_ = area != nullptr && area->height() > rowHeight ? area->height() / rowHeight : 8;
  if (listId_ >= 0) AddControl(static_cast<std::uint32_t>(listId_), list_);
  list_->show();
  connect(list_, &QListWidget::currentRowChanged, this, [this] { OnListSelChange(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnListSelChange(); });
  if (listKind_ == kCheckList) {
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* entry) {
      // Filling the list and SetItemCheck also raise itemChanged; the flag filters those out and
      // leaves the user's ticks.
      if (inSelChange_) return;
      // A tick by the user makes that group the current one.
      const int row = list_->row(entry);
      if (list_->currentRow() != row) {
        list_->setCurrentRow(row);  // runs OnListSelChange
      } else {
        OnListSelChange();
      }
    });
  }
}

// A custom list also greys the entry according to the enabled bit. The other lists merely store
// the flags, and their entries stay usable.
void CSearchCriteriaDlg::SetItemState(int index, std::uint32_t flags) {
  if (list_ == nullptr) return;
  if (auto* custom = qobject_cast<CCustomListBox*>(list_)) {
    custom->SetItemState(index, flags);
  } else if (QListWidgetItem* entry = list_->item(index)) {
    entry->setData(Qt::UserRole, static_cast<quint32>(flags));
  }
}

void CSearchCriteriaDlg::PlaceOverDlgItem(QWidget* window, std::uint32_t controlId) {
  AttachToArea(controlId, window);
}

// Returns the dialog itself when it has no owner, so the result is never null. Callers compare it
// with this to detect that case.
CSearchCriteriaDlg* CSearchCriteriaDlg::GetOwnerDlg() { return owner_ != nullptr ? owner_ : this; }

CSearchCriteriaDlg* CSearchCriteriaDlg::GetRootDlg() { return owner_ != nullptr ? owner_->GetRootDlg() : this; }

void CSearchCriteriaDlg::AttachPage(QWidget* parent, CSearchCriteriaDlg* page, int cookie, int placeholderId) {
  // Owner and cookie are set before CreatePage, because the page's OnInitDialog already asks its
  // owner for options and names.
  page->owner_ = this;
  page->cookie_ = cookie;
  attached_.emplace_back(page);
  page->hide();
  page->CreatePage(parent);
  if (placeholderId >= 0) PlaceOverDlgItem(page, static_cast<std::uint32_t>(placeholderId));
  // The page is left hidden; ShowOnlyPage or the caller decides when it appears.
  page->hide();
}

void CSearchCriteriaDlg::CreatePage(QWidget* parent) {
  setParent(parent);
  // Qt::Widget turns the dialog window into an embedded child widget. Both calls come before
  // OnInitDialog, so the controls are set up in their final place.
  setWindowFlags(Qt::Widget);
  OnInitDialog();
}

void CSearchCriteriaDlg::SetItemCheck(int index, bool check) {
  auto* checks = qobject_cast<CEventCheckList*>(list_);
  if (listKind_ != kCheckList || checks == nullptr) return;
  // The earlier value is restored instead of false, because OnListSelChange calls this with the
  // flag already set and still needs it afterwards.
  const bool was = inSelChange_;
  inSelChange_ = true;
  checks->SetCheck(index, check);
  inSelChange_ = was;
}

void CSearchCriteriaDlg::ApplyListFont() {
  if (list_ != nullptr) list_->setFont(GetRootDlg()->font());
}

// Sets the tick of the reporting page's row, then tells the owner whether any page here has a
// selection. A first selection in page 2 ticks row 2 here and this dialog's row one level up. The
// custom level list has no ticks, so there the call changes no row.
void CSearchCriteriaDlg::OnPageChanged(int cookie, bool hasSelection) {
  if (list_ == nullptr) return;
  SetItemCheck(cookie, hasSelection);
  if (owner_ != nullptr) owner_->OnPageChanged(cookie_, HasSelection());
}

bool CSearchCriteriaDlg::PageHasSelection(int index) {
  if (index < 0 || index >= GetItemCount()) return false;
  CSearchCriteriaDlg* page = items_[static_cast<std::size_t>(index)]->page;
  // A page that is not fully created counts as empty, so reports during setup cannot set ticks.
  return page != nullptr && page->IsCreated() && page->HasSelection();
}

bool CSearchCriteriaDlg::HasSelection() {
  for (int i = 0; i < GetItemCount(); ++i) {
    if (PageHasSelection(i)) return true;
  }
  return false;
}

void CSearchCriteriaDlg::ClearPage(int index) {
  if (index < 0 || index >= GetItemCount()) return;
  if (CSearchCriteriaDlg* page = items_[static_cast<std::size_t>(index)]->page) page->ClearSelection();
}

// Event list pages clear themselves without notifying, so the ticks are removed here by hand. The
// owner is told afterwards, when HasSelection gives the new state.
void CSearchCriteriaDlg::ClearSelection() {
  for (int i = 0; i < GetItemCount(); ++i) {
    ClearPage(i);
    SetItemCheck(i, false);
  }
  if (owner_ != nullptr) owner_->OnPageChanged(cookie_, HasSelection());
}

// Decides which pages are checked and applied. In a check list the tick counts, not the
// highlighted row; in a custom list the entry must be both selected and enabled.
bool CSearchCriteriaDlg::IsItemActive(int index) const {
  if (list_ == nullptr || index < 0 || index >= list_->count()) return false;
  if (listKind_ == kCheckList) return list_->item(index)->checkState() == Qt::Checked;
  if (auto* custom = qobject_cast<CCustomListBox*>(list_); custom != nullptr && !custom->IsEnabled(index)) return false;
  return list_->item(index)->isSelected();
}

int CSearchCriteriaDlg::GetCurrentEntry() const {
  if (list_ == nullptr) return -1;
  const int current = list_->currentRow();
  if (auto* custom = qobject_cast<CCustomListBox*>(list_); custom != nullptr && !custom->IsEnabled(current)) return -1;
  return current;
}

// Stops at the first active page that refuses. Input on inactive pages is ignored, since it will
// not be applied either.
bool CSearchCriteriaDlg::CheckInput() {
  for (int i = 0; i < GetItemCount(); ++i) {
    CSearchCriteriaDlg* page = items_[static_cast<std::size_t>(i)]->page;
    if (page != nullptr && IsItemActive(i) && !page->CheckInput()) return false;
  }
  return true;
}

void CSearchCriteriaDlg::ApplyToOptions() {
  for (int i = 0; i < GetItemCount(); ++i) {
    CSearchCriteriaDlg* page = items_[static_cast<std::size_t>(i)]->page;
    if (page != nullptr && IsItemActive(i)) page->ApplyToOptions();
  }
  // Stores the current row's text, which OnInitDialog uses to preselect it next time. In a check
  // list that is one name, even if several groups are ticked.
  if (std::string* remembered = GetRememberedName(); remembered != nullptr && list_ != nullptr) {
    if (QListWidgetItem* current = list_->currentItem()) *remembered = current->text().toStdString();
  }
}

void CSearchCriteriaDlg::Refresh() {
  for (int i = 0; i < GetItemCount(); ++i) {
    if (CSearchCriteriaDlg* page = items_[static_cast<std::size_t>(i)]->page) page->Refresh();
  }
}

void CSearchCriteriaDlg::ShowOnlyPage(int index) {
  for (int i = 0; i < GetItemCount(); ++i) {
    if (CSearchCriteriaDlg* page = items_[static_cast<std::size_t>(i)]->page) page->setVisible(i == index);
  }
}

// Shows the current entry's page and brings ticks and pages into line. The flag stops re-entry,
// since clearing a page or changing a tick can lead back here.
void CSearchCriteriaDlg::OnListSelChange() {
  if (list_ == nullptr || inSelChange_) return;
  inSelChange_ = true;
  const int current = GetCurrentEntry();
  // GetCurrentEntry gives -1 for a disabled row, which matches no index and so hides all the
  // pages.
  ShowOnlyPage(current);
  if (listKind_ == kCheckList && current >= 0) {
    // A tick needs a selection behind it: ticking a group whose page has nothing selected is
    // undone, and an unticked current group has its page cleared.
    if (IsItemActive(current)) {
      if (!PageHasSelection(current)) SetItemCheck(current, false);
    } else {
      ClearPage(current);
    }
  }
  inSelChange_ = false;
  // The check marks follow the pages; the owner hears of it.
  for (int i = 0; i < GetItemCount(); ++i) OnPageChanged(i, PageHasSelection(i));
}

std::string CSearchCriteriaDlg::GetPageName(const CSearchCriteriaDlg* page) {
  const int index = FindPageIndex(page);
  return index < 0 ? std::string() : items_[static_cast<std::size_t>(index)]->name;
}

int CSearchCriteriaDlg::FindPageIndex(const CSearchCriteriaDlg* page) {
  for (int i = 0; i < GetItemCount(); ++i) {
    if (items_[static_cast<std::size_t>(i)]->page == page) return i;
  }
  return -1;
}

// The wider return type keeps -1 for "not found" apart from any 32-bit flags value: flags of
// 0xFFFFFFFF come back as 4294967295.
std::int64_t CSearchCriteriaDlg::GetPageFlags(const CSearchCriteriaDlg* page) {
  const int index = FindPageIndex(page);
  return index < 0 ? -1 : static_cast<std::int64_t>(items_[static_cast<std::size_t>(index)]->flags);
}

// The root dialog is expected to override this. The owner check ends the lookup: a root without an
// override returns null instead of calling itself forever. The three getters below work the same
// way.
CSearchOptions* CSearchCriteriaDlg::GetSearchOptions() { return owner_ != nullptr ? GetRootDlg()->GetSearchOptions() : nullptr; }

CTraceView* CSearchCriteriaDlg::GetView() { return owner_ != nullptr ? GetRootDlg()->GetView() : nullptr; }

CAnalyzerDoc* CSearchCriteriaDlg::GetDocument() { return owner_ != nullptr ? GetRootDlg()->GetDocument() : nullptr; }

const SearchTraceContents* CSearchCriteriaDlg::GetTraceContents() {
  return owner_ != nullptr ? GetRootDlg()->GetTraceContents() : nullptr;
}

// ---- CSearchEventListDlg -------------------------------------------------------------

CSearchEventListDlg::CSearchEventListDlg(const platform::DialogTemplate& dialogTemplate, std::uint32_t listId,
                                         QWidget* parent)
    : CSearchCriteriaDlg(dialogTemplate, parent), custom_(new CCustomListBox(true, this)) {
  AddControl(listId, custom_);
  connect(custom_, &QListWidget::itemSelectionChanged, this, [this] { NotifyOwnerOfSelection(); });
}

void CSearchEventListDlg::NotifyOwnerOfSelection() {
  CSearchCriteriaDlg* owner = GetOwnerDlg();
  // Without an owner GetOwnerDlg returns this dialog, and there is nobody to tell.
  if (owner != this) owner->OnPageChanged(GetOwnerCookie(), HasSelection());
}

// False until the page is created, so entries selected while the list is being filled do not count
// yet.
bool CSearchEventListDlg::HasSelection() { return IsCreated() && !custom_->selectedItems().isEmpty(); }

void CSearchEventListDlg::ClearSelection() {
  // Blocked signals keep the clearing silent. The owner starts it from its own handlers and
  // updates the ticks itself.
  const QSignalBlocker block(custom_);
  custom_->clearSelection();
}

int CSearchEventListDlg::FindIndexByData(std::uint32_t value) const {
  for (int i = 0; i < custom_->count(); ++i) {
    // The enabled bit is masked from the argument too, because GetData never returns it. With
    // duplicate values the first entry is found.
    if (custom_->GetData(i) == (value & ~kSearchItemEnabled)) return i;
  }
  return -1;
}

std::vector<std::uint32_t> CSearchEventListDlg::SelectedValues() const {
  std::vector<std::uint32_t> values;
  for (int i = 0; i < custom_->count(); ++i) {
    if (custom_->item(i)->isSelected() && custom_->IsEnabled(i)) values.push_back(custom_->GetData(i));
  }
  return values;
}

// Adds to the selection without clearing it, so several values can be restored one after another.
// Unknown values and disabled entries are ignored.
void CSearchEventListDlg::SelectByData(std::uint32_t value) {
  const int index = FindIndexByData(value);
  if (index >= 0 && custom_->IsEnabled(index)) custom_->item(index)->setSelected(true);
}
