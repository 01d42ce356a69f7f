/*
 * Shows when a row was recorded, relative to the view's current time reference, and offers the
 * commands that search by time or change that reference. The constructor stores only the absolute
 * stamp. PrepareText derives the shown text and the tip from it, so a new reference or number
 * format takes effect when the text is prepared again.
 */
#include "traceview/CTimeStampCell.h"

#include <cstdio>

#include <QMenu>

#include "displayoptions/CDisplayOptions.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CTraceRowHost.h"

namespace {
// The ranges fit together: 8000 intervals of 125 microseconds make one second, and 7500 ticks of
// 60 MHz make one interval.
const char kStampNote[] =
    "Seconds.uFrameCount uFrameOffset\n"
    "  uFrameCount is 0-7999 125 uSec intervals\n"
    "  uFrameOffset is 0-7499 16.66 nSec intervals (60MHz sampling)\n"
    "Time Stamp is taken at the BEGINNING of this packet/bus condition\n"
    "(At end of Sync for Low and Full speed packets)";
}  // namespace

CTimeStampCell::CTimeStampCell(CTraceLine* row, const CBusTimeStamp& timeStamp)
    : CCell(row, CellKind::kTimeStamp, CellKind::kChannelValue) {
  timeStamp_.Assign(timeStamp);
  captionText_ = "Time Stamp";
  captionDescription_.clear();
  SetWidthMode(kWidthFixed, 16.0);
}

void CTimeStampCell::PrepareText() {
  CTraceRowHost* view = View();
  const CBusTimeStamp origin = view != nullptr ? view->GetTimeReference() : CBusTimeStamp();
  CBusTimeStamp shown;
  // The difference is negative for a row recorded before the reference; the stored stamp itself is
  // not changed.
  shown.SetTime(timeStamp_.Time() - origin.Time());
  CDisplayOptions* options = GetDisplayOptions();
  const bool hex = options != nullptr && options->GetCellFormat(CellKind::kTimeStamp) == 1;
  valueText_ = shown.FormatBusPosition(hex, 4);
  char text[512];
  // The count is in units of 10 ps, so a factor of 0.01 gives nanoseconds: 12345 units are 123.45
  // ns, printed as 123.
  std::snprintf(text, sizeof text, "%s%s \n(Timestamp in nanoseconds = %.0f)", hex ? "(Hex)  " : "(Decimal)  ",
                kStampNote, static_cast<double>(shown.Time()) * 0.01);
  captionDescription_ = text;
}

void CTimeStampCell::BuildContextMenu(QMenu& menu) {
  AppendMenuCaption(menu, captionText_);
  menu.addSeparator();
  AppendMenuCommand(menu, CellCommand::kGoToTimeAfter, "Go to Time After...");
  AppendMenuCommand(menu, CellCommand::kGoToTimeBefore, "Go to Time Before...");
  CTraceRowHost* view = View();
  // The commands that move the time origin are added in debug mode only; without a view the menu
  // ends here.
  if (view == nullptr || !view->IsDebugMode()) return;
  CDisplayOptions* options = GetDisplayOptions();
  const int origin = options != nullptr ? options->TimeOriginMode : 0;
  menu.addSeparator();
  struct Item {
    std::uint32_t id;
    const char* text;
    int mode;
  };
  // The mode is compared with TimeOriginMode to set the check mark. The last entry has -1 because
  // it is a plain command without a checked state.
  static constexpr Item kItems[] = {{CellCommand::kTimeAsRecorded, "Show Time Stamp as recorded", 0},
                                    {CellCommand::kZeroTimeAtFirst, "Zero Time Stamp at first packet", 1},
                                    {CellCommand::kZeroTimeAtTrigger, "Zero Time Stamp at trigger packet", 2},
                                    {CellCommand::kZeroTimeHere, "Zero Time Stamp here", -1}};
  for (const Item& item : kItems) {
    QAction* action = AppendMenuCommand(menu, item.id, item.text);
    if (item.mode >= 0) {
      action->setCheckable(true);
      action->setChecked(origin == item.mode);
    }
  }
}
