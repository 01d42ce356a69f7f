// The main frame's set-up commands around the recording options (the
// sheet, the breakout board and the Power and Connection window).
// User-interface thread.
#pragma once

namespace legacy {

class CMainFrame;
class CPowerConnectionDlg;

// "&Recording Options...": the unit's memory size, then the sheet, then a
// warning when an event-trigger recording has no trigger event.
void OnRecordingOptions(CMainFrame& frame);
// "&Breakout Board...": dialog 242 on the current options.
void OnBreakoutBoard(CMainFrame& frame);
// "&Power and Connection...": the frame's one window, refreshed when it
// exists, created otherwise; shown restored (or minimized).
void ShowPowerDialog(CMainFrame& frame, bool minimized = false);
CPowerConnectionDlg* PowerWindow(CMainFrame& frame);

}  // namespace legacy
