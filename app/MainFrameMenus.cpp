/*
 * Fills the frame's popups from a document or its display options, adapts the finished menu bar
 * for card-bus use, and computes which levels are visible after a switch. Marker and hidden-group
 * entries draw their command ids from fixed ranges, so an entry's id tells which marker or group
 * it stands for, and each fill clears the menu first. The card-bus changes find their places by
 * command id, so the standard menus must exist before they run.
 */
#include "app/MainFrameMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "displayoptions/CDisplayOptions.h"
#include "displayoptions/GroupTables_p.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CMarkerList.h"
#include "documents/CommandIds.h"
#include "platform/core/Text.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/QtSupport.h"
#include "search/CSearchOptions.h"
#include "search/CSearchableThing.h"
#include "trace/CLevelDescriptor.h"

// The marker menu shows at most one item per go-to-marker command.
constexpr int kMaxMarkerItems = static_cast<int>(kCmdLastGoToMarker - kCmdFirstGoToMarker) + 1;

std::uint32_t ToggleViewLevel(const CLevelDescriptor& levels, std::uint32_t visible, int level) {
  // The command range reaches one past the last level: such a level has no
  // sources or derived levels to look up, and the mask stays.
  if (level < 0 || level >= kLevelCount) return visible;
  const LevelMask v(visible);
  LevelMask next;
  if (!v.Has(level)) {
    next = v | levels.GetSourceLevelsOf(level, false) | LevelMask::OfLevel(level);
  } else {
    next = v;
    next.Exclude(levels.GetDerivedLevelsOf(level, false) | LevelMask::OfLevel(level));
  }
  // At least one base level stays if any was shown. With levels 0 and 2 visible, 0 the only base
  // level and 2 derived from it, switching 0 off removes both, and this line puts 0 back.
  if ((next & levels.baseLevels).IsEmpty()) next.Unite(v & levels.baseLevels);
  return next.Bits();
}

bool GetMarkerDescription(CAnalyzerDoc& document, std::size_t index, std::string& text, bool& unresolved) {
  unresolved = false;
  return document.GetMarkerList().GetMarkerDescription(index, text, unresolved);
}

void FillMarkerMenu(QMenu* menu, CAnalyzerDoc* document, platform::FrameWnd& frame) {
  menu->clear();
  if (document == nullptr) return;
  CMarkerList& markers = document->GetMarkerList();
  auto inactive = [&](const std::string& text) {
    QAction* a = menu->addAction(platform::ToQString(text));
    a->setEnabled(false);
    // Disabled entries share one id of their own, so they do not take one from the go-to range.
    a->setData(QVariant::fromValue<quint32>(kCmdInactiveMarker));
  };
  if (markers.GetCount() == 0) {
    inactive("No markers");
    return;
  }
  for (std::size_t i = 0; i < markers.GetCount() && i < static_cast<std::size_t>(kMaxMarkerItems); ++i) {
    std::string text;
    bool unresolved = false;
    // A skipped marker still uses up its index: if the second of three has no description, the
    // menu holds the first id and the first id + 2. The id thus gives the marker's index, not its
    // place in the menu.
    if (!GetMarkerDescription(*document, i, text, unresolved)) continue;
    if (unresolved) {
      inactive(text);
    } else {
      frame.AddMenuCommand(menu, kCmdFirstGoToMarker + static_cast<std::uint32_t>(i), text);
    }
  }
  menu->addSeparator();
  frame.AddMenuCommand(menu, kCmdAllMarkers, "&All Markers...");
  frame.UpdateMenu(menu);
}

bool FillUnhideMenu(QMenu* menu, const CDisplayOptions& options, platform::FrameWnd& frame) {
  menu->clear();
  int position = 0;
  std::uint32_t id = kCmdFirstShowHidingGroup;
  while (id <= kCmdLastShowHidingGroup) {
    // The position is a cursor that the options advance from call to call, so it must start at 0
    // and be left alone here. Ids count the hidden groups found: the third one gets the first id +
    // 2.
    const HidingGroupDesc* group = options.GetNextHiddenGroup(&position);
    if (group == nullptr) break;
    frame.AddMenuCommand(menu, id++, group->caption.empty() ? group->name : group->caption);
  }
  // An unmoved id means that no group was added, and the menu stays empty.
  if (id == kCmdFirstShowHidingGroup) return false;
  menu->addSeparator();
  frame.AddMenuCommand(menu, kCmdShowAllHidingGroups, "Unhide All");
  return true;
}

std::string GoToItemText(bool segmented) {
  if (segmented) return platform::StrFormat("Go to %s...", "Segment/&Packet");
  return platform::StrFormat("Go to &%s...", "Packet/Transaction/Transfer");
}

namespace {

QAction* FindCommand(QMenu* menu, std::uint32_t id, QMenu** owner) {
  // Searches depth first and returns the first match. The owner is written only together with a
  // match, so callers may use it only when the result is not null.
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator() && platform::FrameWnd::CommandIdOf(a) == id) {
      *owner = menu;
      return a;
    }
    if (a->menu() != nullptr) {
      if (QAction* found = FindCommand(a->menu(), id, owner)) return found;
    }
  }
  return nullptr;
}

QAction* FindInBar(QMenuBar* bar, std::uint32_t id, QMenu** owner) {
  for (QAction* a : bar->actions()) {
    // Just the popups are searched; a command placed directly on the bar is not found.
    if (a->menu() == nullptr) continue;
    if (QAction* found = FindCommand(a->menu(), id, owner)) return found;
  }
  return nullptr;
}

}  // namespace

void ApplyCardBusMenus(QMenuBar* bar, platform::FrameWnd& frame) {
  QMenu* menu = nullptr;
  if (QAction* setup = FindInBar(bar, kCmdSetupAnalyzer, &menu)) {
    const QList<QAction*> list = menu->actions();
    const qsizetype at = list.indexOf(setup);
    // The list is a copy taken before the removals, so its indexes stay valid while the menu
    // changes.
    if (at > 0 && list[at - 1]->isSeparator()) menu->removeAction(list[at - 1]);
    menu->removeAction(setup);
  }
  if (QAction* merge = FindInBar(bar, kCmdMergeTraceFiles, &menu)) {
    const QList<QAction*> list = menu->actions();
    const qsizetype at = list.indexOf(merge);
    // Whatever follows the merge item goes with it, be it a separator or a command.
    if (at + 1 < list.size()) menu->removeAction(list[at + 1]);
    menu->removeAction(merge);
  }
  if (QAction* upload = FindInBar(bar, kCmdUploadAgain, &menu)) {
    const QList<QAction*> list = menu->actions();
    const qsizetype at = list.indexOf(upload);
    // When the upload item is last this is null, and insertAction then appends. Both insertions
    // use the same anchor, so the separator ends up above the trigger. The upload item stays, so a
    // second call on the same bar would add the pair again.
    QAction* before = at + 1 < list.size() ? list[at + 1] : nullptr;
    QAction* trigger = frame.CreateCommandAction(kCmdManualTrigger, "&Manual Trigger", menu);
    QAction* separator = new QAction(menu);
    separator->setSeparator(true);
    menu->insertAction(before, separator);
    menu->insertAction(before, trigger);
  }
}

bool HidingCriteriaCoverLevel(const CDisplayOptions& options, int level) {
  const CSearchOptions* criteria = options.GetHidingCriteria();
  if (criteria == nullptr) return false;
  // Level 0 is answered by the packet criteria alone; the other levels are looked up in the masks
  // below.
  if (level == 0) return criteria->FindPacketThing(0x1000000) != nullptr;
  for (const auto& thing : criteria->TraThings()) {
    // The level is checked before the shift because shifting a 32-bit value by 32 or more is
    // undefined. Level 3 tests bit value 8.
    if (thing != nullptr && thing->Id == 0x2000000 && level < 32 && (thing->ThingLevelMask & (1u << level)) != 0) {
      return true;
    }
  }
  return false;
}
