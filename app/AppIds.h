// Command ids, menu resources and private numbers of the main frame's
// menus, customisation, view levels and about box.
#pragma once

#include <cstdint>

namespace appids {

// Help > About.
constexpr std::uint32_t ID_APP_ABOUT = 57664;

// Markers on the Search menu.
constexpr std::uint32_t ID_MARKERS_PLACEHOLDER = 9068;  // "Go to &Marker"
constexpr std::uint32_t ID_MARKER_INACTIVE = 9016;
constexpr std::uint32_t ID_MARKER_FIRST = 9017;  // markers 0..19
constexpr std::uint32_t ID_MARKER_LAST = 9036;
constexpr std::uint32_t ID_ALL_MARKERS = 9037;
constexpr int kMaxMarkerItems = 20;
constexpr std::uint32_t IDR_MARKER_MENU = 229;

// Hidden cell groups on the View menu.
constexpr std::uint32_t ID_UNHIDE_FIRST = 9417;  // at most 20 groups
constexpr std::uint32_t ID_UNHIDE_LAST = 9436;
constexpr std::uint32_t ID_UNHIDE_ALL = 9437;
constexpr std::uint32_t ID_VIEW_MENU = 9004;
constexpr std::uint32_t ID_GOTO_ITEM = 9015;

// Toolbars.
constexpr std::uint32_t ID_TOOLBAR_LIST = 9043;
constexpr std::uint32_t IDR_TOOLBAR_MENU = 230;
constexpr std::uint32_t ID_CUSTOMIZE = 9042;
constexpr std::uint32_t ID_USER_TOOLBAR_FIRST = 9069;  // up to ten user toolbars
constexpr std::uint32_t ID_USER_TOOLBAR_LAST = 9078;
constexpr int kMaxUserToolbars = 10;
constexpr std::uint32_t ID_MULTISEGMENT_TOOLBAR = 9655;

// Report submenus.
constexpr std::uint32_t ID_BUS_UTILIZATION = 9638;
constexpr std::uint32_t ID_TRAFFIC_SUMMARY = 9411;
constexpr std::uint32_t IDR_BU_MENU = 2011;
constexpr std::uint32_t IDR_SUMMARY_MENU = 2054;

// The Record and File menus of the card-bus variants.
constexpr std::uint32_t ID_SETUP_ANALYZER = 9014;
constexpr std::uint32_t ID_MERGE_FILES = 9410;
constexpr std::uint32_t ID_UPLOAD_AGAIN = 9648;
constexpr std::uint32_t ID_MANUAL_TRIGGER = 33134;
constexpr std::uint32_t ID_NEW_UTG = 57600;

// Go-to placeholders of the USB trace.
constexpr std::uint32_t ID_GOTO_LENGTH_PLACEHOLDER = 32916;
constexpr std::uint32_t ID_GOTO_ADDRESS_PLACEHOLDER = 32941;
constexpr std::uint32_t ID_GOTO_HUB_PLACEHOLDER = 33131;

// View levels: 2700 + level.
constexpr std::uint32_t ID_VIEW_LEVEL_FIRST = 2700;
constexpr std::uint32_t ID_VIEW_LEVEL_LAST = 2730;

// Debug extras of the customisation dialog.
constexpr std::uint32_t ID_DUN_EXPAND = 9041;
constexpr std::uint32_t ID_TEST_GET_NEXT_DUN = 227;
constexpr std::uint32_t ID_NEW_DISPLAY_OPTIONS = 1017;

}  // namespace appids
