// The command ids of the program's menus, tool bars and cell menus, each
// defined once here and used by name everywhere. The numbers are what menus,
// buttons, shortcuts and stored tool-bar layouts carry, so they stay as they
// are. A range is given by its first and last id (both included) unless its
// comment says otherwise. Any thread.
#pragma once

#include <cstdint>

// Framework commands: files, clipboard, help.
constexpr std::uint32_t kCmdFileNew = 57600;
constexpr std::uint32_t kCmdFileOpen = 57601;
constexpr std::uint32_t kCmdFileClose = 57602;
constexpr std::uint32_t kCmdFileSave = 57603;
constexpr std::uint32_t kCmdFileSaveAs = 57604;
constexpr std::uint32_t kCmdFilePrintSetup = 57606;
constexpr std::uint32_t kCmdFilePrint = 57607;
constexpr std::uint32_t kCmdFilePrintDirect = 57608;  // print without the print dialog
constexpr std::uint32_t kCmdFilePrintPreview = 57609;
constexpr std::uint32_t kCmdFirstRecentFile = 57616;
constexpr std::uint32_t kCmdLastRecentFile = 57631;
constexpr std::uint32_t kCmdEditCopy = 57634;
constexpr std::uint32_t kCmdEditCut = 57635;
constexpr std::uint32_t kCmdEditFind = 57636;
constexpr std::uint32_t kCmdEditPaste = 57637;
constexpr std::uint32_t kCmdEditReplace = 57641;
constexpr std::uint32_t kCmdEditSelectAll = 57642;
constexpr std::uint32_t kCmdEditUndo = 57643;
constexpr std::uint32_t kCmdEditRedo = 57644;
constexpr std::uint32_t kCmdAppAbout = 57664;
constexpr std::uint32_t kCmdAppExit = 57665;
constexpr std::uint32_t kCmdHelpTopics = 57667;
constexpr std::uint32_t kCmdNextPane = 57680;
constexpr std::uint32_t kCmdPrevPane = 57681;

// The hex edit's bit-cell mode tells its parent to move on to the next
// cell: a command whose id is the right-arrow key's code.
constexpr std::uint32_t kCmdHexEditNextCell = 39;

// Debug commands.
constexpr std::uint32_t kCmdRecordStoreTest = 227;
constexpr std::uint32_t kCmdUseNewDisplayOptions = 1017;

// Levels of the view level bar: kCmdFirstLevel + level, up to (not
// including) kCmdLastLevel on the bar; the child frame routes the whole range
// including kCmdLastLevel.
constexpr std::uint32_t kCmdFirstLevel = 2700;
constexpr std::uint32_t kCmdLastLevel = 2730;

// The graph frame's area menu: kCmdFirstAreaToggle + area position shows or
// hides an area; kCmdFirstNewAreaTemplate + the number of templates
// registered so far is a template's "New..." item.
constexpr std::uint32_t kCmdFirstAreaToggle = 8001;
constexpr std::uint32_t kCmdLastAreaToggle = 8151;
constexpr std::uint32_t kCmdFirstNewAreaTemplate = 8210;

// Recording, views and analysis.
constexpr std::uint32_t kCmdRecordingOptions = 9000;
constexpr std::uint32_t kCmdDisplayOptions = 9001;
constexpr std::uint32_t kCmdRecordStart = 9002;
constexpr std::uint32_t kCmdRecordStop = 9003;
constexpr std::uint32_t kCmdZoomIn = 9004;
constexpr std::uint32_t kCmdZoomOut = 9005;
constexpr std::uint32_t kCmdErrorSummary = 9008;
constexpr std::uint32_t kCmdTimingCalculations = 9009;
constexpr std::uint32_t kCmdFind = 9010;
constexpr std::uint32_t kCmdFindNext = 9011;
constexpr std::uint32_t kCmdGenerateStartStop = 9012;
constexpr std::uint32_t kCmdGenerateRepeat = 9013;
constexpr std::uint32_t kCmdSetupAnalyzer = 9014;
constexpr std::uint32_t kCmdGoToItem = 9015;
constexpr std::uint32_t kCmdInactiveMarker = 9016;        // an inactive item of the marker menu
constexpr std::uint32_t kCmdFirstGoToMarker = 9017;  // marker 0
constexpr std::uint32_t kCmdLastGoToMarker = 9036;   // marker 19
constexpr std::uint32_t kCmdAllMarkers = 9037;
constexpr std::uint32_t kCmdEditComment = 9038;
constexpr std::uint32_t kCmdFileInformation = 9039;
constexpr std::uint32_t kCmdItemTest = 9041;
constexpr std::uint32_t kCmdCustomizeToolBars = 9042;
constexpr std::uint32_t kCmdToolBarList = 9043;  // placeholder of the tool bar list
constexpr std::uint32_t kCmdSearchDirection = 9044;
constexpr std::uint32_t kCmdSearchForward = 9045;
constexpr std::uint32_t kCmdSearchBackward = 9046;
constexpr std::uint32_t kCmdFirstViewIgnored = 9047;  // handled by the view and ignored
constexpr std::uint32_t kCmdLastViewIgnored = 9048;
constexpr std::uint32_t kCmdEditAsText = 9049;
constexpr std::uint32_t kCmdMarkersPlaceholder = 9068;  // "Go to &Marker"
constexpr std::uint32_t kCmdFirstUserToolBar = 9069;  // up to ten user tool bars
constexpr std::uint32_t kCmdLastUserToolBar = 9078;
constexpr std::uint32_t kCmdWrap = 9081;
constexpr std::uint32_t kCmdStandardToolBar = 9087;
constexpr std::uint32_t kCmdFrequentlyUsedToolBar = 9088;
constexpr std::uint32_t kCmdAnalysisToolBar = 9089;
constexpr std::uint32_t kCmdGoToTrigger = 9090;
constexpr std::uint32_t kCmdAssignDecodes = 9091;
constexpr std::uint32_t kCmdMapEndpoints = 9092;
constexpr std::uint32_t kCmdFirstRequestDecoder = 9093;  // the standard group, then further decoders
constexpr std::uint32_t kCmdPlainUsbRequest = 9193;      // "&Decode USB Request"
constexpr std::uint32_t kCmdFirstEndpointDecoder = 9293;
constexpr std::uint32_t kCmdWindowList = 9400;
constexpr std::uint32_t kCmdExportPacketsCsv = 9407;   // packets of a range as CSV
constexpr std::uint32_t kCmdLevelToolBar = 9408;
constexpr std::uint32_t kCmdExportPacketsText = 9409;  // rows of a range as text
constexpr std::uint32_t kCmdMergeTraceFiles = 9410;
constexpr std::uint32_t kCmdTrafficSummary = 9411;
constexpr std::uint32_t kCmdDataExport = 9412;
constexpr std::uint32_t kCmdHideUnassociated = 9413;
constexpr std::uint32_t kCmdHideCell = 9415;
constexpr std::uint32_t kCmdFirstShowHidingGroup = 9417;  // the first hidden hiding group
constexpr std::uint32_t kCmdLastShowHidingGroup = 9436;
constexpr std::uint32_t kCmdShowAllHidingGroups = 9437;
// The report frame's toolbar, options menu and navigation modes.
constexpr std::uint32_t kCmdReportSave = 9560;
constexpr std::uint32_t kCmdReportPrint = 9561;
constexpr std::uint32_t kCmdReportHelp = 9562;
constexpr std::uint32_t kCmdReportText = 9563;
constexpr std::uint32_t kCmdReportSend = 9564;
constexpr std::uint32_t kCmdReportGrid = 9565;
constexpr std::uint32_t kCmdReportRowSelection = 9566;
constexpr std::uint32_t kCmdReportTightColumns = 9567;
constexpr std::uint32_t kCmdReportOptions = 9568;
constexpr std::uint32_t kCmdReportSelectRange = 9569;
constexpr std::uint32_t kCmdNavShowHidden = 9570;
constexpr std::uint32_t kCmdNavSkipHidden = 9571;
constexpr std::uint32_t kCmdNavPrompt = 9572;
constexpr std::uint32_t kCmdBusUtilization = 9638;
constexpr std::uint32_t kCmdGenerateStart = 9639;
constexpr std::uint32_t kCmdRealTimeStatistics = 9640;
constexpr std::uint32_t kCmdNavigator = 9647;
constexpr std::uint32_t kCmdUploadAgain = 9648;
constexpr std::uint32_t kCmdData = 9649;
constexpr std::uint32_t kCmdGoToTime = 9654;
constexpr std::uint32_t kCmdMultiSegmentToolBar = 9655;
constexpr std::uint32_t kCmdLinkTracker = 9661;
constexpr std::uint32_t kCmdFrameTracker = 9662;
constexpr std::uint32_t kCmdChannelSettings = 9663;
constexpr std::uint32_t kCmdFirstStatusPane = 9664;  // status bar panes 1-5: 9664 + index - 1
constexpr std::uint32_t kCmdEditorPosition = 9667;
constexpr std::uint32_t kCmdGenerationOptions = 9669;
constexpr std::uint32_t kCmdAuditor = 9672;
// The generator script editor.
constexpr std::uint32_t kCmdEditorEscape = 9865;
constexpr std::uint32_t kCmdEditorFullScreen = 9866;
constexpr std::uint32_t kCmdEditorViewOptions = 9867;
constexpr std::uint32_t kCmdEditorFindBox = 9869;
constexpr std::uint32_t kCmdToggleBookmark = 9870;
constexpr std::uint32_t kCmdNextBookmark = 9871;
constexpr std::uint32_t kCmdPreviousBookmark = 9872;
constexpr std::uint32_t kCmdToggleBreakpoint = 9873;
constexpr std::uint32_t kCmdClearAllBookmarks = 9874;
constexpr std::uint32_t kCmdIncreaseIndent = 9875;
constexpr std::uint32_t kCmdDecreaseIndent = 9876;
constexpr std::uint32_t kCmdListValues = 9877;
constexpr std::uint32_t kCmdRemoveAllBreakpoints = 9878;
constexpr std::uint32_t kCmdHideSelection = 9879;
constexpr std::uint32_t kCmdToggleOutlineBlock = 9880;
constexpr std::uint32_t kCmdStopHidingCurrent = 9881;
constexpr std::uint32_t kCmdToggleAllOutlining = 9882;
constexpr std::uint32_t kCmdCollapseOutline = 9883;
constexpr std::uint32_t kCmdStopOutlining = 9884;
constexpr std::uint32_t kCmdAutoOutlining = 9885;
constexpr std::uint32_t kCmdEnableOutlining = 9886;
constexpr std::uint32_t kCmdFindWordAtCaret = 9887;
constexpr std::uint32_t kCmdShowLineNumbers = 9888;
constexpr std::uint32_t kCmdCloseEditorTip = 9889;
constexpr std::uint32_t kCmdFindDown = 9890;
constexpr std::uint32_t kCmdFindUp = 9891;
constexpr std::uint32_t kCmdGoToTracePacket = 9892;  // jump items 9892-9902
constexpr std::uint32_t kCmdShowEditorTips = 9903;

// Quick hiding.
constexpr std::uint32_t kCmdHideSofs = 32772;
constexpr std::uint32_t kCmdHideChirps = 32773;
constexpr std::uint32_t kCmdHideNaks = 32774;
constexpr std::uint32_t kCmdHideEmptyFrameSofs = 32775;
constexpr std::uint32_t kCmdHideDevices = 33000;

// Go to a packet identifier, in the order of the menu.
constexpr std::uint32_t kCmdGoToMData = 32780;
constexpr std::uint32_t kCmdGoToData2 = 32781;
constexpr std::uint32_t kCmdGoToData1 = 32782;
constexpr std::uint32_t kCmdGoToData0 = 32783;
constexpr std::uint32_t kCmdGoToSetup = 32784;
constexpr std::uint32_t kCmdGoToSof = 32785;
constexpr std::uint32_t kCmdGoToIn = 32786;
constexpr std::uint32_t kCmdGoToOut = 32787;
constexpr std::uint32_t kCmdGoToStall = 32788;
constexpr std::uint32_t kCmdGoToNyet = 32789;
constexpr std::uint32_t kCmdGoToNak = 32790;
constexpr std::uint32_t kCmdGoToAck = 32791;
constexpr std::uint32_t kCmdGoToPreErr = 32792;
constexpr std::uint32_t kCmdGoToPing = 32793;
constexpr std::uint32_t kCmdGoToSplit = 32794;
constexpr std::uint32_t kCmdGoToReservedPid = 32795;
constexpr std::uint32_t kCmdGoToAnyData = 32796;
constexpr std::uint32_t kCmdFirstGoToPid = kCmdGoToMData;

// Go to an error, in the order of the menu (up to kCmdLastGoToError the
// range the frame enables).
constexpr std::uint32_t kCmdGoToPidError = 32809;
constexpr std::uint32_t kCmdGoToCrc5Error = 32810;
constexpr std::uint32_t kCmdGoToCrc16Error = 32811;
constexpr std::uint32_t kCmdGoToPacketLengthError = 32812;
constexpr std::uint32_t kCmdGoToStuffBitsError = 32813;
constexpr std::uint32_t kCmdGoToEopError = 32814;
constexpr std::uint32_t kCmdGoToBabbleStartError = 32815;
constexpr std::uint32_t kCmdGoToBabbleEndError = 32816;
constexpr std::uint32_t kCmdGoToFrameLengthError = 32817;
constexpr std::uint32_t kCmdGoToTurnaroundError = 32818;
constexpr std::uint32_t kCmdGoToDataToggleError = 32819;
constexpr std::uint32_t kCmdGoToMicroFrameError = 32820;
constexpr std::uint32_t kCmdGoToAnalyzerError = 32821;
constexpr std::uint32_t kCmdGoToIncompleteByteError = 32822;
constexpr std::uint32_t kCmdGoToOtgError = 32823;
constexpr std::uint32_t kCmdGoToAnyError = 32824;
constexpr std::uint32_t kCmdLastGoToError = 32830;
constexpr std::uint32_t kCmdFirstGoToError = kCmdGoToPidError;
constexpr std::uint32_t kCmdLastGoToSpecificError = kCmdGoToOtgError;

// Go to a value the trace holds: the grey "None", the first of 20 items
// (kCmd...First + index, to kCmd...Last) and "&More...".
constexpr std::uint32_t kCmdGoToDataLengthNone = 32882;
constexpr std::uint32_t kCmdGoToDataLengthFirst = 32883;
constexpr std::uint32_t kCmdGoToDataLengthLast = 32903;
constexpr std::uint32_t kCmdGoToDataLengthMore = 32915;
constexpr std::uint32_t kCmdGoToAddrEndpNone = 32916;
constexpr std::uint32_t kCmdGoToAddrEndpFirst = 32917;
constexpr std::uint32_t kCmdGoToAddrEndpLast = 32937;
constexpr std::uint32_t kCmdGoToAddrEndpMore = 32940;
constexpr std::uint32_t kCmdGoToHubPortNone = 33099;
constexpr std::uint32_t kCmdGoToHubPortFirst = 33100;
constexpr std::uint32_t kCmdGoToHubPortLast = 33120;
constexpr std::uint32_t kCmdGoToHubPortMore = 33130;

// Go to a bus condition, in the order of the menu.
constexpr std::uint32_t kCmdGoToKeepAlive = 32942;
constexpr std::uint32_t kCmdGoToReset = 32943;
constexpr std::uint32_t kCmdGoToSuspend = 32944;
constexpr std::uint32_t kCmdGoToResume = 32945;
constexpr std::uint32_t kCmdGoToChirp = 32946;
constexpr std::uint32_t kCmdGoToSe1 = 32947;
constexpr std::uint32_t kCmdGoToSe0 = 32948;
constexpr std::uint32_t kCmdGoToFullSpeedJ = 32949;
constexpr std::uint32_t kCmdGoToFullSpeedK = 32950;
constexpr std::uint32_t kCmdGoToLowSpeed = 32951;
constexpr std::uint32_t kCmdGoToFullSpeed = 32952;
constexpr std::uint32_t kCmdGoToHighSpeed = 32953;
constexpr std::uint32_t kCmdGoToVBusChange = 32954;
constexpr std::uint32_t kCmdFirstGoToBusCondition = kCmdGoToKeepAlive;
constexpr std::uint32_t kCmdLastGoToBusCondition = kCmdGoToVBusChange;
// On-The-Go protocols, hosts and channels.
constexpr std::uint32_t kCmdGoToHnp = 32955;
constexpr std::uint32_t kCmdGoToSrp = 32956;
constexpr std::uint32_t kCmdGoToHostA = 32970;
constexpr std::uint32_t kCmdGoToHostB = 32971;
constexpr std::uint32_t kCmdGoToChannel0 = 32972;
constexpr std::uint32_t kCmdGoToChannel1 = 32973;

// Generation and decoding.
constexpr std::uint32_t kCmdExportHostUtg = 33075;    // packets to a host traffic script
constexpr std::uint32_t kCmdExportDeviceUtg = 33076;  // packets to a device emulation script
constexpr std::uint32_t kCmdFrameAwareMode = 33095;
constexpr std::uint32_t kCmdBitstreamMode = 33096;
constexpr std::uint32_t kCmdExportData = 33097;       // data bytes of a transfer range
constexpr std::uint32_t kCmdImport = 33132;
constexpr std::uint32_t kCmdCheckSyntax = 33133;
constexpr std::uint32_t kCmdManualTrigger = 33134;
constexpr std::uint32_t kCmdRefreshDecoding = 33138;
constexpr std::uint32_t kCmdPluginTester = 33139;  // Ctrl+Shift+P, in no menu
constexpr std::uint32_t kCmdCompareEndpointData = 34074;

// Cell menus: the view routes kFirst to kLast to the hit cell.
namespace CellCommand {
constexpr std::uint32_t kDebugFlag = 4000;
constexpr std::uint32_t kFirst = kDebugFlag;
constexpr std::uint32_t kLast = 4300;
constexpr std::uint32_t kEditMarker = 4001;
constexpr std::uint32_t kSetMarker = 4002;
constexpr std::uint32_t kClearMarker = 4003;
constexpr std::uint32_t kExpandItem = 4008;
constexpr std::uint32_t kCollapseItem = 4009;
constexpr std::uint32_t kExpandAll = 4010;
constexpr std::uint32_t kCollapseAll = 4011;
constexpr std::uint32_t kViewRawData = 4013;
constexpr std::uint32_t kShowRawBits = 4014;
constexpr std::uint32_t kTimeFromMarker = 4015;
constexpr std::uint32_t kTimeFromTrigger = 4016;
constexpr std::uint32_t kViewExternalData = 4017;
constexpr std::uint32_t kExportData = 4018;  // the data export, preset from the row
constexpr std::uint32_t kExpandField = 4019;
constexpr std::uint32_t kCollapseField = 4020;
constexpr std::uint32_t kExpandAllFields = 4021;
constexpr std::uint32_t kCollapseAllFields = 4022;
constexpr std::uint32_t kZeroTimeHere = 4026;
constexpr std::uint32_t kTimeAsRecorded = 4027;
constexpr std::uint32_t kZeroTimeAtFirst = 4028;
constexpr std::uint32_t kZeroTimeAtTrigger = 4029;
constexpr std::uint32_t kViewFields = 4031;
constexpr std::uint32_t kHideHeaderField = 4033;
constexpr std::uint32_t kShowHeaderField = 4034;
constexpr std::uint32_t kMoveHeaderFieldBack = 4035;
constexpr std::uint32_t kMoveHeaderFieldOn = 4036;
constexpr std::uint32_t kGoToTimeAfter = 4037;
constexpr std::uint32_t kGoToTimeBefore = 4038;
constexpr std::uint32_t kChannelSettings = 4041;
constexpr std::uint32_t kFind = 4043;
constexpr std::uint32_t kColor = 9416;
constexpr std::uint32_t kFormatDecimal = 9438;  // the first format command
constexpr std::uint32_t kFormatHex = 9439;
constexpr std::uint32_t kFormatBinary = 9440;
constexpr std::uint32_t kFormatAscii = 9441;
constexpr std::uint32_t kFormatMsbFirst = 9442;
constexpr std::uint32_t kLastFormat = 9462;
}  // namespace CellCommand

// Data-field menus.
namespace DataFieldCommand {
constexpr std::uint32_t kExpand = 4004;
constexpr std::uint32_t kCollapse = 4005;
constexpr std::uint32_t kExpandAll = 4006;
constexpr std::uint32_t kCollapseAll = 4007;
constexpr std::uint32_t kViewDataBlock = 4012;
}  // namespace DataFieldCommand

// USB cell menus.
namespace UsbCellCommand {
constexpr std::uint32_t kGoToScript = 4042;
constexpr std::uint32_t kInterruptToBulk = 4045;
constexpr std::uint32_t kBulkToInterrupt = 4046;
constexpr std::uint32_t kSwitchHost = 4047;
constexpr std::uint32_t kViewTransferData = 4048;
constexpr std::uint32_t kRefreshDecoding = 4049;
constexpr std::uint32_t kLoadRecentDecodings = 4050;
constexpr std::uint32_t kCollapseIsochLengths = 4051;
constexpr std::uint32_t kExpandIsochLengths = 4052;
constexpr std::uint32_t kShowTime = 9453;     // also "Show Idle Time", the time-stamp "uFrames ... Decimal"
constexpr std::uint32_t kShowBitTime = 9454;  // also "Show Idle in Bit Time", "uFrames ... Hex"
constexpr std::uint32_t kNanoseconds = 9455;
constexpr std::uint32_t kDateAndTime = 9456;
}  // namespace UsbCellCommand
