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
// The recent-file list (five entries from the first id) and help: "&Help
// Topics", Shift+F1 and F1.
constexpr int kCmdRecentFileFirst = 57616;
constexpr int kRecentFileCount = 5;
constexpr int kCmdHelpTopics = 57667;
constexpr int kCmdContextHelp = 57669;
constexpr int kCmdHelpFinder = 57670;
// The View menu's switches of the toolbar and the status bar.
constexpr int kCmdToolbarToggle = 59392;
constexpr int kCmdStatusBarToggle = 59393;
// The help file, looked up in the program's data folders.
inline constexpr const char* kHelpFile = "usbdravo.html";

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

// The trace view's search, go-to, hide and export commands.
constexpr int kCmdHideSof = 102;
constexpr int kCmdHideNak = 103;
constexpr int kCmdExportDecoded = 3100;
constexpr int kCmdFind = 32775;
constexpr int kCmdSearchForward = 32792;
constexpr int kCmdSearchBackward = 32793;
constexpr int kCmdEditComment = 32803;
constexpr int kCmdGoToTrigger = 32806;
constexpr int kCmdGoLowSpeed = 32816;
constexpr int kCmdGoFullSpeed = 32815;
constexpr int kCmdErrorSearch = 32819;
constexpr int kCmdFindNext = 32820;
constexpr int kCmdGoToPacket = 32826;
constexpr int kCmdSearchDirection = 32831;
constexpr int kCmdDataPattern = 32839;
constexpr int kCmdExportPacketText = 32852;
constexpr int kCmdExportData = 32853;
constexpr int kCmdExportGeneratorText = 32854;
constexpr int kCmdUserHide = 32855;
constexpr int kCmdGoToOut = 32866;  // OUT, IN, SOF, SETUP, DATA0, DATA1, ACK, NAK, STALL, PRE
constexpr int kCmdGoToDatax = 32876;
constexpr int kCmdDeviceRequest = 32883;
constexpr int kCmdGoToBusFirst = 32890;  // Reset, Suspend, Resume, SE1, SE0
constexpr int kCmdNextEmptyFrame = 32896;
constexpr int kCmdNextNonEmptyFrame = 32897;
constexpr int kCmdUserDataSearch = 32898;
constexpr int kCmdFrameSearch = 32901;
constexpr int kCmdSearchIn = 32950;
constexpr int kCmdHideAddress = 32959;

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

// The grayed title line of a menu: the trace view's cell menus (decode
// menus included) and the 1394 bus tree's node and port menus.
constexpr int kCmdMenuTitle = 1999;

// The 1394 bus tree: the ROM commands, port commands and Gather Vendor Info.
constexpr int kCmdReadConfigRom = 2007;
constexpr int kCmdOwnConfigRom = 2009;
constexpr int kCmdReadPortStatus = 2016;
constexpr int kCmdSuspendPort = 2017;
constexpr int kCmdResumePort = 2018;
constexpr int kCmdDisablePort = 2019;
constexpr int kCmdEnablePort = 2020;
constexpr int kCmdPingNode = 2021;
constexpr int kCmdReadConfigRomForDest = 32838;
constexpr int kCmdEnableConfigRom = 32846;
constexpr int kCmdGatherVendorInfo = 32862;

// Request and endpoint decoding (the decode menus of the trace view's
// cells): the association sheet, the
// standard group, the groups of "requests.lst" from kCmdDecodeFirstGroup,
// a request decoded without a definition, and the endpoint-data decoders
// kCmdDecodeFirstEndpoint to kCmdDecodeLastEndpoint.
constexpr int kCmdRequestRecipients = 2499;
constexpr int kCmdDecodeStandardRequest = 2500;
constexpr int kCmdDecodeFirstGroup = 2501;
constexpr int kCmdDecodePlainRequest = 2600;
constexpr int kCmdDecodeFirstEndpoint = 2700;
constexpr int kCmdDecodeLastEndpoint = 2800;

}  // namespace legacy
