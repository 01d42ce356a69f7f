/*
 * Gathers commands by walking the frame's menu bar and lets the user put them on the frame's
 * toolbars or take them off. OnInitDialog collects the categories and fills the lists; a new
 * category or toolbar selection refills the list that depends on it, and the buttons go through
 * methods that refresh the view after a change. Rows carry their command id under Qt::UserRole. A
 * toolbar is found by its combo index, so the combo has to keep the order of frame_->ToolBars().
 */
#include "app/CCustomizeDlg.h"

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>

#include "app/CAnalyzerApp.h"
#include "app/CMainFrame.h"
#include "app/CMainFrame_p.h"
#include "documents/CommandIds.h"
#include "platform/ui/QtSupport.h"

namespace {

// Cuts the text at the first tab, where the shortcut begins, and drops the mnemonic marks. For
// "&Save && Close" the first "&" is skipped, and of the doubled one the second character is kept,
// giving "Save & Close". A single "&" at the very end stays.
std::string PlainText(const QString& text) {
  QString t = text.section('\t', 0, 0);
  QString out;
  for (int i = 0; i < t.size(); ++i) {
    if (t[i] == '&' && i + 1 < t.size()) ++i;
    out += t[i];
  }
  return platform::FromQString(out.trimmed());
}

// Submenus are flattened into the same list, depth first, so a category holds the commands of its
// whole menu tree in menu order.
void Collect(QMenu* menu, std::vector<CCustomizeDlg::Command>& out) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    if (a->menu() != nullptr) {
      Collect(a->menu(), out);
      continue;
    }
    const std::uint32_t id = platform::FrameWnd::CommandIdOf(a);
    if (id == 0) continue;
    // A command found twice under one top-level menu keeps its first text. Each category starts
    // with an empty list, so the same id may still appear in several categories.
    if (std::none_of(out.begin(), out.end(), [&](const auto& c) { return c.id == id; })) {
      out.push_back({id, PlainText(a->text())});
    }
  }
}

platform::DialogTemplate CustomizeTemplate() {
  using platform::ControlKind;
  return {9042,
          "Customize",
          {},
          // Categories, their commands, the Add and Remove buttons and the
          // chosen toolbar's buttons side by side; the toolbar buttons below.
          {{0xFFFF, ControlKind::Static, "Categories:", {}},
           {CCustomizeDlg::kCategories, ControlKind::ListBox, "", {}},
           platform::ColumnBreak(),
           {0xFFFF, ControlKind::Static, "Commands:", {}},
           {CCustomizeDlg::kCommands, ControlKind::ListBox, "", {}},
           platform::ColumnBreak(),
           {CCustomizeDlg::kAdd, ControlKind::Button, "Add >", {}},
           {CCustomizeDlg::kRemove, ControlKind::Button, "< Remove", {}},
           platform::ColumnBreak(),
           {CCustomizeDlg::kToolbars, ControlKind::ComboList, "", {}},
           {CCustomizeDlg::kButtons, ControlKind::ListBox, "", {}},
           platform::ColumnsEnd(),
           {CCustomizeDlg::kNewToolbar, ControlKind::Button, "&New...", {}},
           {CCustomizeDlg::kDeleteToolbar, ControlKind::Button, "&Delete", {}},
           {platform::IDCANCEL, ControlKind::Button, "Close", {}}}};
}

}  // namespace

// The dialog deletes itself when closed, so it has to be created with new, and a pointer to it
// must not be used after closing.
CCustomizeDlg::CCustomizeDlg(CMainFrame* frame) : Dialog(CustomizeTemplate(), frame), frame_(frame) {
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  OnControl(kCategories, platform::LBN_SELCHANGE, [this] { FillCommands(); });
  OnControl(kToolbars, platform::CBN_SELCHANGE, [this] { FillButtons(); });
  OnControl(kAdd, platform::BN_CLICKED, [this] {
    auto* commands = Item<QListWidget>(kCommands);
    if (commands->currentItem() == nullptr) return;
    AddToToolbar(SelectedToolbar(), commands->currentItem()->data(Qt::UserRole).toUInt());
  });
  OnControl(kRemove, platform::BN_CLICKED, [this] {
    auto* buttons = Item<QListWidget>(kButtons);
    if (buttons->currentItem() == nullptr) return;
    RemoveFromToolbar(SelectedToolbar(), buttons->currentItem()->data(Qt::UserRole).toUInt());
  });
  OnControl(kNewToolbar, platform::BN_CLICKED, [this] {
    bool ok = false;
    const QString name = QInputDialog::getText(this, "New Toolbar", "Toolbar name:", QLineEdit::Normal,
                                               QString("Custom %1").arg(frame_->UserToolbars().size() + 1), &ok);
    if (ok && !name.trimmed().isEmpty()) NewToolbar(platform::FromQString(name.trimmed()));
  });
  OnControl(kDeleteToolbar, platform::BN_CLICKED, [this] { DeleteToolbar(SelectedToolbar()); });
}

// DeleteToolbar runs this again on a live dialog, which is why each list is cleared before it is
// filled.
bool CCustomizeDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  CollectCategories();
  auto* list = Item<QListWidget>(kCategories);
  list->clear();
  for (const Category& c : categories_) list->addItem(platform::ToQString(c.name));
  if (!categories_.empty()) list->setCurrentRow(0);
  auto* bars = Item<QComboBox>(kToolbars);
  bars->clear();
  for (CommandToolBar* bar : Toolbars()) bars->addItem(bar->windowTitle());
  // Both dependent lists are filled directly, so they are right whether or not the selections
  // above sent a notification.
  FillCommands();
  FillButtons();
  // The names read whole in the lists: the categories', and the commands'
  // in both command lists, as wide as the longest of any category, with
  // room for the scroll bar.
  QFontMetrics metrics(Item<QListWidget>(kCommands)->font());
  int widestCategory = 0, widestCommand = 0;
  for (const Category& c : categories_) {
    widestCategory = std::max(widestCategory, metrics.horizontalAdvance(platform::ToQString(c.name)));
    for (const Command& command : c.commands)
      widestCommand = std::max(widestCommand, metrics.horizontalAdvance(platform::ToQString(command.text)));
  }
  for (auto [id, widest] : {std::pair{kCategories, widestCategory}, std::pair{kCommands, widestCommand},
                            std::pair{kButtons, widestCommand}}) {
    auto* list = Item<QListWidget>(id);
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // Text, scroll bar, both frame edges and two average characters of slack: a 200-pixel text
    // with a 16-pixel scroll bar, a 1-pixel frame and 7-pixel characters gives 200 + 16 + 2 + 14 =
    // 232.
    list->setMinimumWidth(widest + scrollBar + 2 * list->frameWidth() + 2 * metrics.averageCharWidth());
  }
  return true;
}

// Rebuilds the categories from the menus as they are now. A top-level menu without any usable
// command gives no category.
void CCustomizeDlg::CollectCategories() {
  categories_.clear();
  for (QAction* a : frame_->menuBar()->actions()) {
    if (a->menu() == nullptr) continue;
    Category c{PlainText(a->text()), {}};
    Collect(a->menu(), c.commands);
    if (!c.commands.empty()) categories_.push_back(std::move(c));
  }
  CAnalyzerApp* app = CAnalyzerApp::Current();
  if (app == nullptr || app->GetMiscSettings().debug == 0) return;
  // Finds a category by its plain name or appends one. The reference is valid until categories_
  // next grows, so each call below uses it at once and asks again for the next command.
  auto category = [&](const std::string& name) -> Category& {
    for (Category& c : categories_) {
      if (c.name == name) return c;
    }
    categories_.push_back({name, {}});
    return categories_.back();
  };
  category("File").commands.push_back({kCmdItemTest, "Dun Expand/Collpase"});
  category("File").commands.push_back({kCmdRecordStoreTest, "Test GetNextDun"});
  category("Setup").commands.push_back({kCmdUseNewDisplayOptions, "Use New Display Options"});
}

// The first match wins, so a command listed under several menus gets the text of the earliest
// category.
std::string CCustomizeDlg::CommandText(std::uint32_t id) const {
  for (const Category& c : categories_) {
    for (const Command& command : c.commands) {
      if (command.id == id) return command.text;
    }
  }
  return {};
}

void CCustomizeDlg::FillCommands() {
  auto* list = Item<QListWidget>(kCommands);
  list->clear();
  const int row = Item<QListWidget>(kCategories)->currentRow();
  // The row is -1 when no category is selected; the command list then stays empty.
  if (row < 0 || row >= static_cast<int>(categories_.size())) return;
  for (const Command& c : categories_[static_cast<std::size_t>(row)].commands) {
    auto* item = new QListWidgetItem(platform::ToQString(c.text), list);
    item->setData(Qt::UserRole, c.id);
  }
}

std::vector<CommandToolBar*> CCustomizeDlg::Toolbars() const { return frame_->ToolBars(); }

// The list is fetched anew on each call, so no toolbar pointer is kept between events. Without a
// valid selection the result is null, which AddToToolbar and RemoveFromToolbar turn away.
CommandToolBar* CCustomizeDlg::SelectedToolbar() const {
  const std::vector<CommandToolBar*> bars = Toolbars();
  const int index = Item<QComboBox>(kToolbars)->currentIndex();
  return index >= 0 && index < static_cast<int>(bars.size()) ? bars[static_cast<std::size_t>(index)] : nullptr;
}

void CCustomizeDlg::FillButtons() {
  auto* list = Item<QListWidget>(kButtons);
  list->clear();
  CommandToolBar* bar = SelectedToolbar();
  if (bar == nullptr) return;
  for (QAction* a : bar->actions()) {
    if (a->isSeparator()) continue;
    const std::uint32_t id = platform::FrameWnd::CommandIdOf(a);
    std::string text = CommandText(id);
    // A button whose command is in no category has no menu text, so its tooltip names the row
    // instead.
    if (text.empty()) text = platform::FromQString(a->toolTip());
    auto* item = new QListWidgetItem(platform::ToQString(text), list);
    item->setData(Qt::UserRole, id);
  }
}

bool CCustomizeDlg::AddToToolbar(CommandToolBar* bar, std::uint32_t command) {
  if (bar == nullptr || command == 0 || bar->HasButton(command)) return false;
  bar->InsertButton(-1, ToolbarButtonFor(command, CommandText(command)));
  // This refreshes the toolbar selected in the combo, which need not be the one just changed when
  // a caller passes another bar.
  FillButtons();
  return true;
}

bool CCustomizeDlg::RemoveFromToolbar(CommandToolBar* bar, std::uint32_t command) {
  if (bar == nullptr || !bar->RemoveButton(command)) return false;
  FillButtons();
  return true;
}

CommandToolBar* CCustomizeDlg::NewToolbar(const std::string& name) {
  CommandToolBar* bar = frame_->CreateUserToolbar(name);
  if (bar != nullptr) {
    // Appending keeps the combo in step with Toolbars() as long as the frame lists the new toolbar
    // last. Selecting the new entry makes it the target of the next Add.
    Item<QComboBox>(kToolbars)->addItem(platform::ToQString(name));
    Item<QComboBox>(kToolbars)->setCurrentIndex(Item<QComboBox>(kToolbars)->count() - 1);
    FillButtons();
  }
  return bar;
}

bool CCustomizeDlg::DeleteToolbar(CommandToolBar* bar) {
  if (!frame_->DeleteUserToolbar(bar)) return false;
  // Runs the whole initialisation again so that combo indices and the frame's toolbar list match
  // once more. The category selection goes back to the first row as well.
  OnInitDialog();
  return true;
}
