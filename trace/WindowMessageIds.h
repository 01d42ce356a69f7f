// The numbers of the program's own window messages and thread messages, each
// defined once here and used by name everywhere: the numbers are what the
// windows and threads of the program exchange, so they stay as they are.
// Any thread.
#pragma once

#include <cstdint>

// Messages of the shared controls to their parents. The tree-list's choice
// tree reports a click in a column (wParam: the column, lParam: 1 inside its
// check box) and a chosen drop-down entry (wParam: the entry's value); the
// range selector reports a changed value (wParam: 0 start, 1 end, 2 both).
// The graph frame's area set-up dialog tells the frame that graphs changed.
constexpr std::uint32_t kMsgGraphsChanged = 0x0401;
constexpr std::uint32_t kMsgTreeColumnClick = 0x041E;      // 1054
constexpr std::uint32_t kMsgTreeChoiceMade = 0x041F;       // 1055
// The Go To Time dialog tells its notify window of mouse activity over it,
// of a confirmed time and of a cancel (no parameters).
constexpr std::uint32_t kMsgGoToTimeMouse = 0x0428;         // 1064
constexpr std::uint32_t kMsgGoToTimeConfirmed = 0x0429;     // 1065
constexpr std::uint32_t kMsgGoToTimeCancelled = 0x042A;     // 1066
constexpr std::uint32_t kMsgRangeSelectorChanged = 0x05F4;  // 1524

// Thread messages of a view's level model (its own job thread).
constexpr std::uint32_t kMsgBuildSkipList = 2025;   // (0, 0)
constexpr std::uint32_t kMsgPatchExpanded = 2026;   // (end of the item's skip run or 0, item)
constexpr std::uint32_t kMsgPatchCollapsed = 2027;  // (0, item)

// Thread messages of a trace document's job thread, one per slot.
constexpr std::uint32_t kMsgDecodeLevels = 2034;       // lParam: the levels to decode
constexpr std::uint32_t kMsgGatherInformation = 2035;  // (0, 0)
constexpr std::uint32_t kMsgBuildNavigator = 2036;     // (0, 0)

// Messages of the trace views: the child frame broadcasts them to its panes,
// the document and the level model post them.
constexpr std::uint32_t kMsgViewDisplayChanged = 0x8001;
constexpr std::uint32_t kMsgViewFontsChanged = 0x8002;  // the zoom or the fonts changed
constexpr std::uint32_t kMsgViewReapplyHiding = 0x8003;
constexpr std::uint32_t kMsgViewModelUpdated = 0x8004;  // lParam 1: the model's job starts; 0: it ended
constexpr std::uint32_t kMsgViewFreeze = 0x8005;        // an outline handle is dragged (1) or let go (0)
constexpr std::uint32_t kMsgViewLevelsChanged = 0x8006;  // the shown or built levels changed
constexpr std::uint32_t kMsgViewRebuildRows = 0x8007;
constexpr std::uint32_t kMsgViewHideRequest = 0x8008;
constexpr std::uint32_t kMsgViewDocumentHint = 0x8009;  // an update hint posted from another thread
constexpr std::uint32_t kMsgViewLevelBuilt = 0x800A;    // (all levels complete, complete level bits)
constexpr std::uint32_t kMsgViewRangeChanged = 0x800B;
constexpr std::uint32_t kMsgViewNavigatorChanged = 0x800C;
constexpr std::uint32_t kMsgViewFullRebuild = 0x800D;
constexpr std::uint32_t kMsgViewReset = 0x800E;

// Sent to a frame so that its command states follow a change.
constexpr std::uint32_t kMsgIdleUpdateCmdUI = 0x0363;
// Sent to a modal dialog while its loop idles.
constexpr std::uint32_t kMsgKickIdle = 0x036A;

// Messages of the main frame's window.
constexpr std::uint32_t kMsgUploadFinished = 0x8065;
constexpr std::uint32_t kMsgChannelDocument = 0x8066;
constexpr std::uint32_t kMsgUploadProgress = 0x8067;
constexpr std::uint32_t kMsgJobStatus = 0x8068;      // wParam: the job slot that notifies
constexpr std::uint32_t kMsgFilesChanged = 0x8069;   // open files may have changed on disk
constexpr std::uint32_t kMsgSearchPaneText = 0x806A;  // lParam: const char* (UTF-8)
constexpr std::uint32_t kMsgOpenDocument = 0x8074;    // wParam: const char* path; lParam: flag
constexpr std::uint32_t kMsgCloseDocument = 0x8075;   // wParam: document
constexpr std::uint32_t kMsgShowDocument = 0x8076;    // wParam: document
constexpr std::uint32_t kMsgDocumentFrame = 0x8077;   // wParam: document
constexpr std::uint32_t kMsgAddMarker = 0x8078;       // wParam: MarkerRequest*

// Messages of a trace view's child frame. The reload shares its number with
// the main frame's kMsgFilesChanged: the two go to different windows.
constexpr std::uint32_t kMsgReloadDocument = kMsgFilesChanged;  // wParam: the generator document that saved itself
constexpr std::uint32_t kMsgPostedBroadcast = 0x8073;  // wParam: ViewBroadcast record
