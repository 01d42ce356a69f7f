/*
 * Prepares the item cells of USB rows: the time stamp, the expected-PID marker of generator
 * scripts and the packet number. The time stamp cell works out its text at each preparation from
 * the view's time reference and the display options, and its menu commands change those same
 * options. The other two cells settle their texts and colours in the constructor, so a later
 * option change does not reach a cell that already exists. Packet numbers of generator documents
 * also lead back to the script line.
 */
#include "traceview/CUsbItemCells.h"

#include <cmath>
#include <ctime>

#include <QMenu>

#include "displayoptions/CUsbDisplayOptions.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceRowHost.h"
#include "traceview/CUsbCell.h"
#include "traceview/CUsbRowDocument.h"

namespace {

// The position is set first and the time derived from it; without the second step the stamp's time
// would not match its position, and the cell subtracts times.
CBusTimeStamp StampOf(std::uint32_t secondsWord, std::uint16_t ticks) {
  CBusTimeStamp stamp;
  BusPosition position;
  position.ticks = ticks;
  position.secondsLow = secondsWord;
  stamp.SetPosition(position);
  stamp.UpdateTimeFromPosition();
  return stamp;
}

const char kPositionNote[] =
    "Seconds.uFrameCount uFrameOffset\n  uFrameCount is 0-7999 125 uSec intervals\n  uFrameOffset is 0-7499 16.66 "
    "nSec intervals (60MHz sampling)\nTime Stamp is taken at the BEGINNING of this packet/bus condition\n(At end of "
    "Sync for Low and Full speed packets)";

}  // namespace

// ---- CUsbTimeStampCell ----

CUsbTimeStampCell::CUsbTimeStampCell(CTraceLine* row, std::uint32_t secondsWord, std::uint16_t ticks,
                                     bool vbusColor)
    : CTimeStampCell(row, StampOf(secondsWord, ticks)), vbusColor_(vbusColor) {}

// Shows the time relative to the view's reference, or the plain time when there is no view. The
// base version is not called, so text and width are both set here.
void CUsbTimeStampCell::PrepareText() {
  CTraceRowHost* view = View();
  const CBusTimeStamp origin = view != nullptr ? view->GetTimeReference() : CBusTimeStamp();
  CBusTimeStamp shown;
  shown.SetTime(GetTimeStamp().Time() - origin.Time());
  // Time() counts hundredths of a nanosecond, so 150,000,000,000 is 1.5 s.
  const double ns = static_cast<double>(shown.Time()) * 0.01;
  auto* options = dynamic_cast<CUsbDisplayOptions*>(GetDisplayOptions());
  const int units = options != nullptr ? options->TimeStampUnits : 0;
  CUsbRowDocument* document = UsbRowDocumentOf(row_);
  const std::int64_t startDate = document != nullptr ? document->GetRecordingStartDate() : 0;
  const long long s = static_cast<long long>(ns * 1e-9);
  // The whole seconds are cut off first and the rest is kept in nanoseconds: 1.5 s gives s = 1 and
  // r = 500000000, shown as 1.500000000.
  const long long r = static_cast<long long>(std::fabs(ns - static_cast<double>(s) * 1e9));
  // A date needs the recording's start date, so without one that choice falls back to seconds and
  // nanoseconds. A slowed clock forces this form whatever units are chosen.
  if (units == 1 || (units == 2 && startDate == 0) || UsbSlowClockDivider(row_) != 0) {
    valueText_ = UsbFormat("%0lld.%09lld", s, r);
    captionDescription_ =
        "Time Stamp in Seconds.Nanoseconds (Decimal)\nTime-stamp is taken at the BEGINNING of this packet/bus "
        "condition\n(At end of Sync for Low and Full speed packets)";
    SetWidthMode(kWidthFixed, 14.0);
  } else if (units == 2) {
    const std::time_t when = static_cast<std::time_t>(startDate + s);
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[128];
    // The result must fit into 128 bytes with its terminator, as strftime leaves the buffer's
    // contents unspecified when it does not. Day and month names depend on the locale, and the
    // time is in the machine's local zone.
    std::strftime(text, sizeof text, "%A, %B %d, %Y  %H:%M:%S", &parts);
    valueText_ = UsbFormat("%s.%09lld", text, r);
    SetWidthMode(kWidthFixed, 30.0);
  } else {
    // Only cell format 1 means hex; any other format, or missing options, gives decimal.
    const bool hex = options != nullptr && options->GetCellFormat(CellKind::kTimeStamp) == 1;
    valueText_ = shown.FormatBusPosition(hex, 4);
    captionDescription_ = UsbFormat("%s%s", hex ? "(Hex)  " : "(Decimal)  ", kPositionNote);
    SetWidthMode(kWidthFixed, 14.0);
  }
  // The colour is read again at each preparation, so a new VBus colour is picked up here.
  if (vbusColor_ && options != nullptr) SetValueColor(ContrastColor(options->GetCellColor(UsbCellKind::kVBus)));
}

void CUsbTimeStampCell::AppendCaptionFormatMenu(QMenu& menu) {
  menu.addSeparator();
  // The first two command ids are also used by the end-of-packet cell for its own choices. What
  // they do depends on the cell that handles them: here they mean decimal and hex positions.
  const std::pair<std::uint32_t, const char*> items[] = {
      {UsbCellCommand::kShowTime, "uFrames and Offsets - Decimal"},
      {UsbCellCommand::kShowBitTime, "uFrames and Offsets - Hex"},
      {UsbCellCommand::kNanoseconds, "Nanoseconds"},
      {UsbCellCommand::kDateAndTime, "Date and Time"},
  };
  for (const auto& [id, text] : items) {
    QAction* action = AppendMenuCommand(menu, id, text);
    platform::CmdUI ui(id);
    UpdateCaptionFormatUI(ui);
    action->setCheckable(true);
    action->setChecked(ui.check != 0);
  }
}

void CUsbTimeStampCell::ApplyCaptionFormat(std::uint32_t id) {
  auto* options = dynamic_cast<CUsbDisplayOptions*>(GetDisplayOptions());
  if (options == nullptr) return;
  // The two position entries set both the units and the number format. The nanosecond and date
  // entries change only the units and leave the stored format alone.
  switch (id) {
    case UsbCellCommand::kShowTime:
      options->TimeStampUnits = 0;
      options->SetCellFormat(CellKind::kTimeStamp, 2);
      break;
    case UsbCellCommand::kShowBitTime:
      options->TimeStampUnits = 0;
      options->SetCellFormat(CellKind::kTimeStamp, 1);
      break;
    case UsbCellCommand::kNanoseconds: options->TimeStampUnits = 1; break;
    case UsbCellCommand::kDateAndTime: options->TimeStampUnits = 2; break;
    default: break;
  }
}

void CUsbTimeStampCell::UpdateCaptionFormatUI(platform::CmdUI& ui) {
  auto* options = dynamic_cast<CUsbDisplayOptions*>(GetDisplayOptions());
  const int units = options != nullptr ? options->TimeStampUnits : 0;
  const int format = options != nullptr ? options->GetCellFormat(CellKind::kTimeStamp) : 0;
  switch (ui.id) {
    // Decimal and hex are ticked only while the units are 0, because the stored format has no
    // effect on the other two displays.
    case UsbCellCommand::kShowTime: ui.SetCheck(units == 0 && format == 2); break;
    case UsbCellCommand::kShowBitTime: ui.SetCheck(units == 0 && format == 1); break;
    case UsbCellCommand::kNanoseconds: ui.SetCheck(units == 1); break;
    case UsbCellCommand::kDateAndTime: ui.SetCheck(units == 2); break;
    default: break;
  }
}

// ---- CUsbExpectedPidCell ----

CUsbExpectedPidCell::CUsbExpectedPidCell(CTraceLine* row, int speedCode, int statement, bool possible)
    : CUniformCell(row, UsbCellKind::kExpectedPid) {
  // The statement code picks the value text, and possible then picks between two descriptions for
  // codes 1 and 2. The keep-alive text also needs speed code 2, low speed.
  switch (statement) {
    case 0:
      valueText_ = "PID";
      captionDescription_ =
          "This 'packet' is from an 'expected_pid=' statement in the .utg file.\nIt is used in the Cadenzor "
          "generation mode during Host Emulation.";
      break;
    case 1:
      valueText_ = "Host PID";
      captionDescription_ =
          possible ? "This 'packet' is from a 'frame=' statement in the .utg file.\nIt means that it is possible for "
                     "SOF's to be issued in this location,\nand there were 1 or more of them at this location in the "
                     "original trace.\nThese are left here to make the trace more readable.\nIt is used in the "
                     "Cadenzor generation mode during Device Emulation."
                   : "This 'packet' is from an 'host_exp_pid=' statement in the .utg file.\nIt is used in the "
                     "Cadenzor generation mode during Device Emulation.";
      break;
    case 2:
      valueText_ = "Bus Cond";
      captionDescription_ =
          speedCode == 2 && possible
              ? "This 'packet' is from a 'frame=KEEP_ALIVE' statement in the .utg file.\nIt means that it is "
                "possible for Keep-Alives to be issued in this location,\nand there were 1 or more of them at this "
                "location in the original trace.\nThese are left here to make the trace more readable.\nIt is used "
                "in the Cadenzor generation mode during Device Emulation."
              : "This 'packet' is from a host driven bus condition statement in the .utg file.\nIt is used in the "
                "Cadenzor generation mode during Device Emulation.";
      break;
    default:
      // An unknown code is shown as a number, so 7 reads 0x00000007, with no description.
      valueText_ = UsbFormat("0x%08X", static_cast<unsigned>(statement));
      captionDescription_.clear();
      break;
  }
  // The width follows the format chosen for the Sync cell. In format 1 it is 10 for high speed and
  // 5 otherwise, in format 3 it is 8 for high speed and 9 otherwise, and in other formats it is 5.
  CDisplayOptions* options = GetDisplayOptions();
  const int syncFormat = options != nullptr ? options->GetCellFormat(UsbCellKind::kSync) : 0;
  double w = 5.0;
  if (syncFormat == 1) {
    w = speedCode != 0 ? 5.0 : 10.0;
  } else if (syncFormat == 3) {
    w = speedCode != 0 ? 9.0 : 8.0;
  }
  // Widths below 8 get the short caption: a high-speed row in Sync format 1 reads "Expected", a
  // full-speed row "Exp.".
  captionText_ = possible ? (w < 8 ? "Poss." : "Possible") : (w < 8 ? "Exp." : "Expected");
  SetWidthMode(kWidthFixed, w);
}

// ---- CUsbPacketNumberCell ----

CUsbPacketNumberCell::CUsbPacketNumberCell(CTraceLine* row, bool vbusColor) : CPacketNumberCell(row) {
  if (vbusColor) {
    if (CDisplayOptions* options = GetDisplayOptions()) {
      SetValueColor(ContrastColor(options->GetCellColor(UsbCellKind::kVBus)));
    }
  }
  CUsbRowDocument* document = UsbRowDocumentOf(row);
  if (document != nullptr && document->IsGeneratorDocument()) {
    // The line is appended, so the description set by the base constructor stays in front of it.
    captionDescription_ += UsbFormat("\nLine number in .utg file: %d", document->GetScriptLine(row->GetItem()));
  }
}

void CUsbPacketNumberCell::BuildContextMenu(QMenu& menu) {
  CPacketNumberCell::BuildContextMenu(menu);
  CUsbRowDocument* document = UsbRowDocumentOf(row_);
  // The script entry needs a real item in a generator document; otherwise the menu keeps just the
  // base entries.
  if (row_ == nullptr || row_->GetItem() == kNoItem || document == nullptr || !document->IsGeneratorDocument()) {
    return;
  }
  std::string file;
  long line = 0;
  // With no script location for the item, the method returns before it adds a separator.
  if (!document->GetScriptLocation(row_->GetItem(), file, line)) return;
  menu.addSeparator();
  if (document->HasSeveralScriptFiles()) {
    // Both slash styles end a directory name, so scripts\a.utg and scripts/a.utg each show as
    // a.utg. A path without either is shown whole.
    const std::size_t slash = file.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    AppendMenuCommand(menu, UsbCellCommand::kGoToScript,
                      UsbFormat("Go to Script Editor (file '%s', line %ld)", name.c_str(), line));
  } else {
    AppendMenuCommand(menu, UsbCellCommand::kGoToScript, UsbFormat("Go to Script Editor (line %ld)", line));
  }
  menu.addSeparator();
}
