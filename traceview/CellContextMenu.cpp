/*
 * Builds a cell's popup menu in two stages. The cell first fills a temporary menu, from which the
 * title and the entries are taken; the entries then move to the returned menu, where the
 * level-flag and standard groups follow them. The default entry is marked last, since it is looked
 * up among the actions already added.
 */
#include "traceview/CellContextMenu.h"

#include <QAction>
#include <QMenu>

#include "displayoptions/CDisplayOptions.h"
#include "traceview/CCell.h"
#include "traceview/CCellColorMenuButton.h"
#include "traceview/CTraceLine.h"

namespace {
// Whether the display options name the cell's flag for its row's level.
bool HasLevelFlagEntries(CCell& cell, bool captionPart) {
  // True only when the part's command expands or collapses a field and the options hold a
  // descriptor with a non-empty name for this flag at the row's level.
  const std::uint32_t flag = cell.GetViewFlag();
  if (flag == 0) return false;
  const int command = captionPart ? cell.GetCaptionCommand() : cell.GetValueCommand();
  if (command != static_cast<int>(CellCommand::kExpandField) &&
      command != static_cast<int>(CellCommand::kCollapseField)) {
    return false;
  }
  CDisplayOptions* options = cell.GetDisplayOptions();
  CTraceLine* row = cell.GetRow();
  if (options == nullptr || row == nullptr) return false;
  const ViewFlagDescriptor* descriptor = options->ViewFlags.GetDescriptor(row->GetLevel(), flag);
  return descriptor != nullptr && !descriptor->name.empty();
}
}  // namespace

std::unique_ptr<CCaptionMenu> BuildCellContextMenu(CCell& cell, bool captionPart, CTraceRowHost* view) {
  const int kind = captionPart ? cell.GetCaptionKind() : cell.GetValueKind();
  if (!captionPart && kind == CellKind::kNone) return nullptr;

  // The cell's own entries; a caption line it set first becomes the title.
  CCaptionMenu own;
  cell.BuildContextMenu(own);
  QList<QAction*> entries = own.actions();
  std::string title;
  bool items;
  if (!entries.isEmpty() && qobject_cast<CMenuCaption*>(entries.front()) != nullptr) {
    title = own.GetCaption();
    // Counts what remains besides the caption: a caption alone gives false, so no separator is put
    // under an empty group.
    items = entries.size() > 1;
    own.removeAction(entries.front());
    entries.pop_front();
  } else {
    std::string text;
    if (captionPart) {
      cell.GetCaption(text);
    } else {
      cell.GetValueText(text);
    }
    title = text;
    items = !entries.isEmpty();
  }

  CDisplayOptions* options = cell.GetDisplayOptions();
  const int group = captionPart ? cell.GetCaptionColorId() : cell.GetValueColorId();
  const bool standard = options != nullptr && (options->GetCellAllowedFormats(kind) != 0 ||
                                               options->IsCellHideable(kind) != 0 ||
                                               options->IsGroupColored(group) != 0);
  const bool levelFlags = HasLevelFlagEntries(cell, captionPart);
  if (!standard && !levelFlags && entries.isEmpty()) return nullptr;

  auto menu = std::make_unique<CCaptionMenu>();
  menu->AppendCaption(title);
  for (QAction* action : entries) {
    own.removeAction(action);
    // Actions owned by the temporary menu would be deleted with it at the end of this function, so
    // they get the new menu as parent. Actions with another parent keep it.
    if (action->parent() == &own) action->setParent(menu.get());
    if (auto* submenu = action->menu(); submenu != nullptr && submenu->parent() == &own) {
      // The window flags are passed along because setParent with a parent alone resets them, and
      // the submenu would stop being a popup window.
      submenu->setParent(menu.get(), submenu->windowFlags());
    }
    menu->addAction(action);
  }
  if (levelFlags) {
    if (items) menu->addSeparator();
    cell.AppendExpandMenu(*menu, captionPart);
  }
  if (standard) {
    if (levelFlags || items) menu->addSeparator();
    QMenu* format = menu->addMenu("Format");
    if (captionPart) {
      cell.AppendCaptionFormatMenu(*format);
    } else {
      cell.AppendValueFormatMenu(*format);
    }
    // A part without formats keeps a greyed "Format" entry instead of one that opens an empty
    // submenu.
    format->menuAction()->setEnabled(!format->actions().isEmpty());
    menu->addAction(new CCellColorMenuButton(view, captionPart ? cell.GetCaptionColor() : cell.GetValueColor(),
                                             menu.get()));
    AppendMenuCommand(*menu, kCmdHideCell, "Hide");
  }
  const int command = captionPart ? cell.GetCaptionCommand() : cell.GetValueCommand();
  if (command > 0) {
    // Searches the top level only and stops at the first match; a command that is not in the menu
    // leaves it without a default entry.
    for (QAction* action : menu->actions()) {
      if (MenuCommandId(action) == static_cast<std::uint32_t>(command)) {
        menu->setDefaultAction(action);
        break;
      }
    }
  }
  return menu;
}
