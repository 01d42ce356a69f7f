// The main frame's set-up commands around the recording options:
// "&Recording Options...", "&Breakout Board..." and "&Power and
// Connection...".
#include "legacy/dravo/CMainFrame_recopts.h"

#include <QRect>
#include <QWindow>

#include "device/DravoUSB.h"
#include "legacy/DravoRecorder.h"
#include "legacy/DravoTraffic.h"
#include "legacy/RecOptionsEdit.h"
#include "documents/RecordingOptions.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/recopts/CBreakoutBoardDlg.h"
#include "legacy/recopts/CPowerConnectionDlg.h"
#include "legacy/recopts/ROptsPSheet.h"
#include "platform/core/MessageBox.h"

namespace legacy {

namespace {
constexpr const char* kPowerWindowName = "PowerAndConnection";
}

void OnRecordingOptions(CMainFrame& frame) {
  if (frame.Recorder().State() != -1) return;
  RecordingOptions& o = frame.CurrentRecordingOptions();
  // The recording memory's size in words.
  std::uint32_t size = 0;
  int r = dravo_usb::DeviceReadVendorRequest(13, 0, 0xFFFF, 4, &size, true);
  if (r < 1) {
    o.memoryWords = o.reserveGenerationMemory || o.twoChannelEngine ? 0xFFFFFF : 0x1FFFFFF;
  } else {
    if (!frame.Traffic().Generating()) {
      dravo_usb::DeviceWriteVendorRequest(19, o.twoChannelEngine ? 0xFFFF : 0, o.reserveGenerationMemory ? 0x80 : 0, 0,
                                          nullptr, true);
      dravo_usb::DeviceReadVendorRequest(13, 0, 0xFFFF, 4, &size, false);
    }
    o.memoryWords = size & (o.twoChannelEngine ? 0xFFFFFFu : 0x1FFFFFFu);
  }
  {
    ROptsPSheet sheet("Recording Options", o, &frame, 0);
    sheet.generating = frame.Traffic().Generating();
    sheet.DoModal();
  }
  if (o.recordingType == 2 && !HasTriggerOrFilterEvent(o, false))
    platform::MessageBox("You have Use Trigger recording type selected, but no trigger event specified!",
                         platform::MB_OK | platform::MB_ICONWARNING, "Warning!");
}

CPowerConnectionDlg* PowerWindow(CMainFrame& frame) {
  return frame.findChild<CPowerConnectionDlg*>(kPowerWindowName, Qt::FindDirectChildrenOnly);
}

void ShowPowerDialog(CMainFrame& frame, bool minimized) {
  // Opened as the user asks for it, the window stands over the frame as the
  // frame's dialogs do. The one promised minimized is a window of its own,
  // made without an owner window: a window manager minimizes a dialog with
  // its whole family (the frame and its open sheet), so it could not be
  // minimized alone.
  const Qt::WindowFlags flags = (minimized ? Qt::Window : Qt::Dialog) | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
  CPowerConnectionDlg* window = PowerWindow(frame);
  if (window != nullptr) {
    // Closed before: shown again in a window made anew, as the frame's
    // command creates it. The window system keeps the state a window last
    // started in, so one that started minimized would start minimized again.
    if (window->isHidden()) {
      // Put back where it was: its client area where it stood (a move
      // would place the new window's frame there, which the manager then
      // frames again one title bar lower).
      const QRect place = window->geometry();
      if (window->windowHandle() != nullptr) window->windowHandle()->destroy();
      if (window->windowFlags() != flags) window->setWindowFlags(flags);  // with its owner, or none
      window->setGeometry(place);
    }
    window->OnRefresh();
  } else {
    // A top-level window that the frame keeps for its lifetime.
    window = new CPowerConnectionDlg(frame.CurrentRecordingOptions(), &frame);
    window->setObjectName(kPowerWindowName);
    window->setWindowFlags(flags);
    window->OnInitDialog();
    // Placed before it first shows, centred on the frame: a dialog shown
    // unplaced centres itself as it shows, and the window manager is then
    // told it starts in the normal state even when it is to start minimized.
    window->adjustSize();
    QRect place(QPoint(), window->size());
    place.moveCenter(frame.geometry().center());
    window->move(place.topLeft());
  }
  if (minimized) {
    window->showMinimized();
  } else {
    window->showNormal();
    window->activateWindow();
  }
}

void OnBreakoutBoard(CMainFrame& frame) {
  CBreakoutBoardDlg dialog(frame.CurrentRecordingOptions(), &frame);
  dialog.openPowerWindowMinimized = [&frame] { ShowPowerDialog(frame, true); };
  dialog.DoModal();
}

}  // namespace legacy
