// Named numbers of the older program's trace document: update hints sent to
// its views, the commands it handles and the command ids of the menus it
// fills. The older program is another program with its own numbers, which
// may mean other things than the same numbers of this program's central
// headers (documents/CommandIds.h, documents/UpdateHintIds.h,
// trace/WindowMessageIds.h): this is its one header for each kind, in its
// own namespace, and its code uses no other. Constants only: any thread.
#pragma once

namespace legacy {

// Update hints to the document's views.
constexpr int kHintMarkersChanged = 28;
constexpr int kHintDisplayRecomputed = 29;  // also after a save
constexpr int kHintFileOpened = 30;
constexpr int kHintLevelsRebuilding = 31;

// Commands the document handles.
constexpr int kCmdSaveAs = 32861;
constexpr int kCmdTimingCalculations = 32825;
constexpr int kCmdTransactionSummary = 32823;

// Commands of the older program's main frame.
constexpr int kCmdDisplayOptions = 32771;
constexpr int kCmdRecordStart = 32799;
constexpr int kCmdRecordStop = 32800;
constexpr int kCmdRecordingOptions = 32804;
constexpr int kCmdAnalyzerSetup = 32805;
constexpr int kCmdUnplugReplug = 32880;
constexpr int kCmdPowerConnection = 32895;
constexpr int kCmdSecondaryChannel = 32951;
constexpr int kCmdBreakoutBoard = 32953;
constexpr int kCmdStartTraffic = 32837;
constexpr int kCmdRepeatMode = 32844;

// Commands of the child frame and the window menu.
constexpr int kCmdZoomIn = 32773;
constexpr int kCmdZoomOut = 32774;
constexpr int kCmdNoWrap = 32882;
constexpr int kCmdHidePrimary = 32903;
constexpr int kCmdHideSecondary = 32904;
constexpr int kCmdWindowNew = 57648;

// The trace view's own menu (right click off the cells).
constexpr int kCmdShowTransactions = 2026;
constexpr int kCmdShowTransfers = 2027;
constexpr int kCmdFileInformation = 32821;
constexpr int kCmdErrorSummary = 32822;

// Messages to a child frame and its descendant windows.
constexpr int kMsgTakeDisplayOptions = 0x401;  // lParam: the new display options
constexpr int kMsgRedrawDisplay = 0x402;        // new zoom or options

// Marker menu.
constexpr int kCmdNoMarkers = 2999;
constexpr int kCmdMarkerFirst = 3000;
constexpr int kCmdAllMarkers = 3010;

// Device menus (first ids; "None" is the first id - 1).
constexpr int kCmdAddrEndpFirst = 4000;
constexpr int kCmdDataLengthFirst = 5000;
constexpr int kCmdHideDevicesFirst = 6000;
constexpr int kCmdAddrEndpMore = 32954;
constexpr int kCmdDataLengthMore = 32955;
constexpr int kCmdHideDevicesMore = 32957;
constexpr int kCmdShowAllDevices = 32958;

// Document templates.
constexpr int kTemplateTrace = 122;
constexpr int kTemplateGeneratorText = 123;
constexpr const char* kTemplateTraceString =
    "\nUSB Dravo\nUSB Dravo\nUSB Dravo Trace Files (*.usb)\n.USB\nUSBDravo.Document\nUSB Dravo Document";
constexpr const char* kTemplateGeneratorTextString =
    "\nUSB Dravo UTG\nTraffic\nUSB Dravo Generator Text Files (*.utg)\n.UTG\nUSBDravo.UTG.Document\n"
    "USB Dravo Generator Text Document";

}  // namespace legacy
