/*
 * Builds the idle cell of the USB rows and three On-The-Go cells. Each constructor fills in the
 * value text and the hover description at once, so most of the work is choosing texts from small
 * integer codes. The idle cell's menu reads and writes the shared display options, where the
 * choice between time and bit time is kept. The two protocol cells turn an error code into a
 * format string, and one helper fills in the timing limit from the row's document.
 */
#include "traceview/CUsbOtgCells.h"

#include <QMenu>

#include "displayoptions/CDisplayOptions.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CTraceLine.h"
#include "traceview/CUsbRowDocument.h"

// ---- CUsbIdleCell ----

CUsbIdleCell::CUsbIdleCell(CTraceLine* row, double nextStart, double duration, double bitTime,
                           const std::string& unitName, const std::string& caption,
                           const std::string& descriptionOverride, bool forceTime, int chirpIdle)
    : CIdleCell(row, nextStart, duration, bitTime, unitName, caption, descriptionOverride, forceTime) {
  SetWidthMode(kWidthFixed, 10.0);
  // The base constructor has already set the caption. A cell with another caption keeps the fixed
  // width but gets neither the duration line nor a chirp note, whatever chirpIdle says.
  if (captionText_ != "Idle") return;
  captionDescription_ += UsbFormat("\nThis packet's duration was approximately %.0f nS. (+/- 34nS)", duration);
  if (chirpIdle == 1) {
    warning_ = true;
    captionDescription_ +=
        "\n\nA short Idle was found between Chirps.\nThis can be due to the settling of the signals in the analyzer "
        "probe.\nIn most cases, this is really part of the previous or next Chirp signal";
  } else if (chirpIdle == 2) {
    warning_ = true;
    captionDescription_ +=
        "\n\nA 40-60uSec Idle was found between Chirp K's rather than the expected Chirp J.\nThis is probably caused "
        "by the settling of the analyzer probe.\nIn most cases, you can assume this was really a Chirp J";
  }
}

void CUsbIdleCell::AppendCaptionFormatMenu(QMenu& menu) {
  if (captionText_ != "Idle") return;
  menu.addSeparator();
  for (const auto& [id, text] : {std::pair{UsbCellCommand::kShowTime, "Show Idle Time"},
                                 std::pair{UsbCellCommand::kShowBitTime, "Show Idle in Bit Time"}}) {
    // The check mark comes from UpdateCaptionFormatUI through a temporary command object, so the
    // rule for which mode is current stays in one place.
    QAction* action = AppendMenuCommand(menu, id, text);
    platform::CmdUI ui(id);
    UpdateCaptionFormatUI(ui);
    action->setCheckable(true);
    action->setChecked(ui.check != 0);
  }
}

// The choice goes to the display options and not to this cell. An id other than the two idle
// commands changes nothing.
void CUsbIdleCell::ApplyCaptionFormat(std::uint32_t id) {
  CDisplayOptions* options = GetDisplayOptions();
  if (options == nullptr) return;
  if (id == UsbCellCommand::kShowTime) options->SetIdleTimeMode(1);
  if (id == UsbCellCommand::kShowBitTime) options->SetIdleTimeMode(2);
}

void CUsbIdleCell::UpdateCaptionFormatUI(platform::CmdUI& ui) {
  CDisplayOptions* options = GetDisplayOptions();
  // Without display options the mode counts as 1, which checks "Show Idle Time". A mode other than
  // 1 or 2 leaves both entries unchecked.
  const int mode = options != nullptr ? options->GetIdleTimeMode() : 1;
  if (ui.id == UsbCellCommand::kShowTime) ui.SetCheck(mode == 1);
  if (ui.id == UsbCellCommand::kShowBitTime) ui.SetCheck(mode == 2);
}

// ---- CUsbOtgHostCell ----

CUsbOtgHostCell::CUsbOtgHostCell(CTraceLine* row, int hostCode, const std::string& nameA, const std::string& nameB,
                                 bool vbusColor)
    : CUsbCell(row, hostCode > 0 ? UsbCellKind::kHostB : UsbCellKind::kHostA), host_(hostCode) {
  // The initializer has already picked the cell kind by sign, so code -1 has the kind of host A
  // although its value text is a question mark. Codes outside -1 to 1 share the last branch.
  if (hostCode == 0) {
    valueText_ = nameA;
    captionDescription_ = UsbFormat(
        "The A-device, \"%s\", is currently acting as host.\nThe B-device, \"%s\", is currently the peripheral.",
        nameA.c_str(), nameB.c_str());
  } else if (hostCode == 1) {
    valueText_ = nameB;
    captionDescription_ = UsbFormat(
        "The B-device, \"%s\", is currently acting as host.\nThe A-device, \"%s\", is currently the peripheral.",
        nameB.c_str(), nameA.c_str());
  } else if (hostCode == -1) {
    valueText_ = "?";
    captionDescription_ = "OTG Transaction Analysis not yet complete.";
  } else {
    valueText_ = "?";
    captionDescription_ = "Not enough information to determine which device is Host.";
  }
  if (vbusColor) UseVBusValueColor();
  SetShortCaption("H");
  SetWidth(7.0);
}

void CUsbOtgHostCell::BuildContextMenu(QMenu& menu) {
  menu.addSeparator();
  // The entry names the opposite of the current host. Every code but 0 offers A, so a row whose
  // host is still undetermined (-1) does too.
  AppendMenuCommand(menu, UsbCellCommand::kSwitchHost, host_ != 0 ? "Switch to Host ID A" : "Switch to Host ID B");
}

// ---- HNP and SRP ----

namespace {

// Slot 0 is a null pointer because codes start at 1, and the range check keeps it from reaching
// the std::string constructor, which must not get null. Code 15 gives an empty string, which
// AppendOtgError reports as unknown. The order of the texts is the code numbering.
std::string HnpErrorFormat(int e) {
  static const char* const kTexts[] = {
      nullptr,
      "\nHost A Suspend too short. (Min=%.0f ns)",
      "\nHost A Suspend too long. (Max=%.0f ns)",
      "\nSE0 too short. (Min=%.0f ns)",
      "\nSE0 too long. (Max=%.0f ns)",
      "\nIdle (J State) too short. (Min=%.0f ns)",
      "\nIdle (J State) too long. (Max=%.0f ns)",
      "\nHost B Reset too short. (Min=%.0f ns)",
      "\nHost B Reset too long. (Max=%.0f ns)",
      "\nHost B Suspend too short. (Min=%.0f ns)",
      "\nHost B Suspend too long. (Max=%.0f ns)",
      "\nIdle too short. (Min=%.0f ns)",
      "\nIdle (appearing as Suspend bus condition) too long. (Max=%.0f ns)",
      "\nHost A Reset after HNP too short. (Min=%.0f ns)",
      "\nHost A Reset after HNP too long. (Max=%.0f ns)",
  };
  return e >= 1 && e <= 14 ? kTexts[e] : std::string();
}

// Some codes share a text, for example 19 and 35, yet each still looks up its own limit. The texts
// for 34 and 37 have no placeholder and are appended as they are. Gaps such as 27 return an empty
// string.
std::string SrpErrorFormat(int e) {
  switch (e) {
    case 17: return "\nHost A SE0 too short. (Min=%.0f ns)";
    case 18: return "\nHost A SE0 too long. (Max=%.0f ns)";
    case 19:
    case 35: return "\nPeripheral B Pulse too short. (Min=%.0f ns)";
    case 20: return "\nPeripheral B Pulse too long. (Max=%.0f ns)";
    case 21:
    case 29: return "\nHost A Reset too short. (Min=%.0f ns)";
    case 22:
    case 28: return "\nHost A Reset too long. (Max=%.0f ns)";
    case 23: return "\nPeripheral B Idle (J state) too short. (Min=%.0f ns)";
    case 24: return "\nPeripheral B Idle (J state) too long. (Max=%.0f ns)";
    case 25: return "\nPeripheral B Suspend (J state) too short. (Min=%.0f ns)";
    case 26: return "\nPeripheral B Suspend (J state) too long. (Max=%.0f ns)";
    case 34: return "\nFinal Host VBus voltage too low.";
    case 36:
      return "\nAfter B came up, the  bus was left idle too long.\nB should have received Bus Reset before this "
             "time.\n(Max=%.0f ns)";
    case 37:
      return "\nSOF issued by Host prior to Bus Reset.\nUSB 2.0 spec says there should be NO packet traffic prior to "
             "Bus Reset.";
    default: return {};
  }
}

// Appends the error text of code e (its limit from the document) and the
// packet number.
void AppendOtgError(CTraceLine* row, std::string& description, const std::string& format, int e, int packet) {
  CUsbRowDocument* document = UsbRowDocumentOf(row);
  // The limit is looked up for codes 1 to 59 when the row has a document. Otherwise it is 0, and a
  // text with a placeholder then shows 0 ns.
  const double limit = e >= 1 && e <= 59 && document != nullptr ? document->GetOtgTimingParameter(e) : 0.0;
  if (format.empty()) {
    description += UsbFormat("\nUnknown error_code:%d", e);
  } else if (format.find('%') == std::string::npos) {
    description += format;
  } else {
    // The text itself is the format string, so it may hold just one placeholder, for a double. A
    // literal percent sign in a new text would have to be doubled.
    description += UsbFormat(format.c_str(), limit);
  }
  description += UsbFormat("\n\nPacket #%d", packet);
}

}  // namespace

CUsbHnpCell::CUsbHnpCell(CTraceLine* row, int direction, int first, int second, int errorCode)
    : CUsbCell(row, UsbCellKind::kHnp), direction_(direction), errorCode_(errorCode) {
  captionDescription_ = "On-The-Go Host Negotiation Protocol";
  valueText_ = direction == 0 ? "A gives control to B" : "B relinquishes ctrl to A";
  if (errorCode != 0) {
    // The error text goes after the protocol name, so the description must be set first.
    AppendOtgError(row, captionDescription_, HnpErrorFormat(errorCode), errorCode, first + second);
    error_ = true;
  }
  SetShortCaption("HNP");
  SetWidth(16.0);
}

// Gives a shorter form than valueText_, with the error code included: direction 0 with code 3
// reads "A->B: Error 3". Any direction other than 0 counts as B to A.
void CUsbHnpCell::GetValueText(std::string& out) {
  const char* arrow = direction_ == 0 ? "A->B" : "B->A";
  out = errorCode_ != 0 ? UsbFormat("%s: Error %d", arrow, errorCode_) : arrow;
}

CUsbSrpCell::CUsbSrpCell(CTraceLine* row, int first, int second, int errorCode)
    : CUsbCell(row, UsbCellKind::kSrp), errorCode_(errorCode) {
  captionDescription_ = "On-The-Go Session Request Protocol";
  valueText_ = "Session Request";
  if (errorCode != 0) {
    AppendOtgError(row, captionDescription_, SrpErrorFormat(errorCode), errorCode, first + second);
    error_ = true;
  }
  SetShortCaption("SRP");
  SetWidth(16.0);
}

// The cell exists because a request was seen, so the short form is "Yes", and code 17 gives "Yes:
// Error 17".
void CUsbSrpCell::GetValueText(std::string& out) {
  out = errorCode_ != 0 ? UsbFormat("Yes: Error %d", errorCode_) : "Yes";
}
