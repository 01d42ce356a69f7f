// What the main frame puts into its menus just before they open: the
// markers of the active trace, its hidden cell groups, the go-to text, the
// card-bus variants' File and Record menus; and the view-level algebra of
// the level buttons. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

class CAnalyzerDoc;
class CDisplayOptions;
class CLevelDescriptor;
class QMenu;
class QMenuBar;

namespace platform {
class FrameWnd;
}

// The visible-level mask after level `level` was switched: a level that is
// not shown comes with every level it is built from; a shown one goes with
// every level built from it; base levels that were shown stay when none
// would be left.
std::uint32_t ToggleViewLevel(const CLevelDescriptor& levels, std::uint32_t visible, int level);

// The description of the marker at the index ("Transaction # 1207 (Marker
// #3)"); false when there is none or its text is empty. `unresolved` is set
// when its item cannot be found.
bool GetMarkerDescription(CAnalyzerDoc& document, std::size_t index, std::string& text, bool& unresolved);

// Refills the "Go to &Marker" popup for the document (null: empty).
void FillMarkerMenu(QMenu* menu, CAnalyzerDoc* document, platform::FrameWnd& frame);

// Fills the "Unhide cells" popup with the options' hidden groups; false
// when none is hidden.
bool FillUnhideMenu(QMenu* menu, const CDisplayOptions& options, platform::FrameWnd& frame);

// The text of item 9015.
std::string GoToItemText(bool segmented);

// The card-bus variants drop "Setup &Analyzer..." with the separator before
// it and "Mer&ge Trace Files..." with the item after it, and put "&Manual
// Trigger" after "&Upload Again...".
void ApplyCardBusMenus(QMenuBar* bar, platform::FrameWnd& frame);

// Whether the options' hiding criteria hold a criterion for the level (its
// level button is drawn grey then).
bool HidingCriteriaCoverLevel(const CDisplayOptions& options, int level);
