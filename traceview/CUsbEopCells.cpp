/*
 * Judges and words the end of a packet and the frame number of an SOF. The two end-of-packet cells
 * do their work in PrepareText, from header byte 1 given at construction and from the packet's
 * record or recorded bytes, so a changed display option shows at the next preparation. The frame
 * number cell does its judging once, in the constructor, and PrepareText only adds the microframe
 * suffix. The judgement is left in error_ and warning_, with the reason in the caption
 * description.
 */
#include "traceview/CUsbEopCells.h"

#include <QMenu>

#include "displayoptions/CUsbDisplayOptions.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CTraceLine.h"
#include "traceview/CUsbRowDocument.h"

namespace {
CUsbDisplayOptions* UsbOptionsOf(CCell& cell) { return dynamic_cast<CUsbDisplayOptions*>(cell.GetDisplayOptions()); }
}  // namespace

// ---- CUsbEopCell ----

CUsbEopCell::CUsbEopCell(CTraceLine* row, std::uint8_t headerByte1)
    : CUsbCell(row, UsbCellKind::kEop), byte1_(headerByte1) {
  SetWidth(-1.0);
}

// Turns the recorded count into a bit length and a time; the display option then decides which of
// them is the value and which goes into the description.
void CUsbEopCell::PrepareText() {
  CCell::PrepareText();
  error_ = false;
  warning_ = false;
  int m = 0;
  if (byte1_ & UsbRecord::kEopValidBit) {
    const std::uint8_t* record = UsbRecordOf(row_);
    const std::uint8_t byte2 = record != nullptr ? record[2] : 0;
    // The count has six bits: bits 2 and 3 of byte 2 become bits 4 and 5, above the low four bits
    // of byte 1. Byte 2 = 0x04 with a low nibble of 2 gives 16 + 2 = 18. If the valid bit is
    // clear, m stays 0 and the cell is an error.
    m = ((byte2 & 0x0C) << 2) | (byte1_ & 0x0F);
  } else {
    error_ = true;
  }
  // Counts 5 to 12 pass, 13 to 20 warn, and the rest are errors. By the formula below, 5 is 2.0
  // bits, 12 is 3.4 bits (the upper limit named in the texts) and 20 is 5.0 bits.
  if (m < 5 || m > 20) {
    error_ = true;
  } else if (m > 12) {
    warning_ = true;
  }
  // One count is a fifth of a full-speed bit time of 83.33 ns, and the added 1.0 is the J bit. A
  // count of 12 gives 200 + 83.33 = 283.33 ns at full speed; a low-speed bit lasts eight times as
  // long, so there it gives about 2266.67 ns.
  const double d = UsbRowSpeed(row_) == 2 ? 8.0 : 1.0;
  const double bits = m * 0.2 + 1.0;
  double time = (m * 16.666666666666668 + 83.33333333333333) * d;
  double tolerance = 16.6;
  // A slowed clock stretches the time and its tolerance by the same factor, while the length in
  // bits stays as it is.
  if (const int g = UsbSlowClockDivider(row_)) {
    time *= g;
    tolerance = 16.6 * g;
  }
  const std::string maxText = UsbFormat("%1.2f", 3.4);
  CBusTimeStamp stamp;
  // SetTime takes hundredths of a nanosecond, hence the factor of 100.
  stamp.SetTime(static_cast<std::int64_t>(time * 100.0));
  const std::string timeText = stamp.FormatTime();
  const std::string bitsText = UsbFormat("%1.2f", bits);
  CUsbDisplayOptions* options = UsbOptionsOf(*this);
  if (options != nullptr && options->EopTimeMode == 2) {
    valueText_ = bitsText;
    if (error_) {
      captionDescription_ = UsbFormat(
          "EOP is far out of acceptable range\n(2-%s bits, including one bit of J).  (time = %s)", maxText.c_str(),
          timeText.c_str());
    } else if (warning_) {
      captionDescription_ = UsbFormat(
          "Warning: EOP may be out of acceptable range\n(2-%s bits, including one bit of J).  (time = %s)",
          maxText.c_str(), timeText.c_str());
    } else {
      captionDescription_ =
          UsbFormat("EOP bit length (+/-.20 bits),\nincluding one bit of J.  (time = %s)", timeText.c_str());
    }
  } else {
    valueText_ = timeText;
    if (error_) {
      captionDescription_ =
          UsbFormat("EOP (%s bits) is far out of acceptable\nrange (2-%s bits, including one bit of J).",
                    bitsText.c_str(), maxText.c_str());
    } else if (warning_) {
      captionDescription_ =
          UsbFormat("Warning: EOP (%s bits) may be out of acceptable\nrange (2-%s bits, including one bit of J).",
                    bitsText.c_str(), maxText.c_str());
    } else {
      captionDescription_ = UsbFormat("EOP time (+/-%4.1fnSec), includes one\nbit time of J state.  (%s bits)",
                                      tolerance, bitsText.c_str());
    }
  }
}

void CUsbEopCell::AppendCaptionFormatMenu(QMenu& menu) {
  if (captionKind_ == UsbCellKind::kHighSpeedEop) {
    CCell::AppendCaptionFormatMenu(menu);
    return;
  }
  menu.addSeparator();
  for (const auto& [id, text] : {std::pair{UsbCellCommand::kShowTime, "Show Time"},
                                 std::pair{UsbCellCommand::kShowBitTime, "Show in Bit Time"}}) {
    QAction* action = AppendMenuCommand(menu, id, text);
    // The tick comes from UpdateCaptionFormatUI, so the menu and the command state share one rule
    // for the current mode.
    platform::CmdUI ui(id);
    UpdateCaptionFormatUI(ui);
    action->setCheckable(true);
    action->setChecked(ui.check != 0);
  }
}

void CUsbEopCell::ApplyCaptionFormat(std::uint32_t id) {
  CUsbDisplayOptions* options = UsbOptionsOf(*this);
  if (options == nullptr) return;
  if (id == UsbCellCommand::kShowTime) options->SetEopTimeMode(1);
  if (id == UsbCellCommand::kShowBitTime) options->SetEopTimeMode(2);
}

void CUsbEopCell::UpdateCaptionFormatUI(platform::CmdUI& ui) {
  CUsbDisplayOptions* options = UsbOptionsOf(*this);
  const int mode = options != nullptr ? options->EopTimeMode : 1;
  if (ui.id == UsbCellCommand::kShowTime) ui.SetCheck(mode == 1);
  if (ui.id == UsbCellCommand::kShowBitTime) ui.SetCheck(mode == 2);
}

// ---- CUsbHighSpeedEopCell ----

CUsbHighSpeedEopCell::CUsbHighSpeedEopCell(CTraceLine* row, std::uint8_t headerByte1, bool sof, bool lastPacket)
    : CUsbCell(row, UsbCellKind::kHighSpeedEop), byte1_(headerByte1), sof_(sof), last_(lastPacket) {
  SetShortCaption("HiEOP");
  SetWidth(-1.0);
}

// Sets a default description first, which survives only where no later branch replaces it, as for
// a single 7F byte on a packet that is not an SOF. The length picks the branch, and the byte
// values are compared in stored order whatever order is displayed.
void CUsbHighSpeedEopCell::PrepareText() {
  CCell::PrepareText();
  error_ = false;
  warning_ = false;
  captionDescription_ =
      sof_ ? "High Speed EOP is 40 bits stuffing bit error" : "High Speed EOP is 7 bits stuffing bit error";
  CDisplayOptions* options = GetDisplayOptions();
  // Bit order 1 shows the bytes as a number with the last byte first; other settings, and missing
  // options, show them as stored.
  const bool raw = (options != nullptr ? options->GetCellBitOrder(captionKind_) : 2) != 1;
  // These two texts are used as printf formats through c_str(), where the compiler cannot check
  // the arguments. Each must keep exactly one %d, for the byte count.
  const std::string sofLengthText =
      "Error: EOP length (%d bytes) illegal.\nExpected EOP length for High Speed SOF is 5-8 bytes.\n(8 bytes "
      "includes maximum 20 bits of dribble)";
  const std::string otherLengthText =
      "Error: EOP length (%d bytes) illegal.\nExpected EOP length for this packet is 1-4 bytes.\n(4 bytes "
      "includes maximum 20 bits of dribble)";
  if (!(byte1_ & UsbRecord::kEopValidBit)) {
    error_ = true;
    captionDescription_ = "End Of Packet not found";
    valueText_ = "None";
  } else {
    CUsbPacketEntity* packet = UsbPacketOf(row_);
    const RecordByteRange* range = packet != nullptr ? packet->GetEopBytes() : nullptr;
    const int n = range != nullptr && range->address != nullptr ? range->count : 0;
    const std::uint8_t* b = n > 0 ? range->address : nullptr;
    valueText_.clear();
    for (int i = 0; i < n; ++i) {
      if (i > 0) valueText_ += " ";
      // Reversing both the byte order and the bits in each byte mirrors the whole field: stored 7F
      // FF is shown as FF FE.
      valueText_ += UsbFormat("%02X", raw ? b[i] : ReverseByteBits(b[n - 1 - i]));
    }
    if (n == 0) {
      error_ = true;
      valueText_ = "---";
      captionDescription_ = "Bad (Zero EOP)";
    } else if (n <= 4) {
      // The expected pattern is written in the order on display, so it can be compared with the
      // value by eye; the dots stand for dribble after or before it.
      const char* expected = raw ? (n == 1 ? "7F" : "7F ...") : (n == 1 ? "FE" : "... FE");
      // One to four bytes are too short for an SOF whatever they contain. For other packets only
      // the first byte is judged, since the rest may be dribble.
      if (sof_) {
        error_ = true;
        captionDescription_ = UsbFormat(sofLengthText.c_str(), n);
      } else if (b[0] != 0x7F) {
        error_ = true;
        captionDescription_ = UsbFormat("Error: EOP value illegal.\nExpected %s", expected);
      } else if (n > 1) {
        captionDescription_ = raw ? "EOP is good: bits after the\nfirst byte are dribble."
                                  : "EOP is good: bits before\nlast byte are dribble.";
      }
    } else if (n > 8) {
      if (sof_) {
        captionDescription_ = UsbFormat(sofLengthText.c_str(), n);
      } else {
        captionDescription_ = UsbFormat(otherLengthText.c_str(), n);
        warning_ = true;
      }
      error_ = true;
    } else {
      // Five to eight bytes is the SOF length. Only the first five bytes are compared, so up to
      // three more count as dribble.
      const char* expected = raw ? (n == 5 ? "7F FF FF FF FF" : "7F FF FF FF FF ...")
                                 : (n == 5 ? "FF FF FF FF FE" : "... FF FF FF FF FE");
      if (!sof_) {
        captionDescription_ = UsbFormat(otherLengthText.c_str(), n);
        warning_ = true;
      }
      static const std::uint8_t kGood[5] = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF};
      bool same = true;
      for (int i = 0; i < 5; ++i) same = same && b[i] == kGood[i];
      if (!same) {
        error_ = true;
        captionDescription_ = UsbFormat("Error: EOP value illegal.\nExpected %s", expected);
      } else if (n > 5) {
        captionDescription_ = raw ? "EOP is good: bits after the\nfirst 5 bytes are dribble."
                                  : "EOP is good: bits before\nlast 5 bytes are dribble.";
      }
    }
  }
  // On an SOF that ends the recording, an error is lowered to a warning, and the description still
  // gives the finding. This must stay last, after the branches that set error_.
  if (last_ && sof_ && error_) {
    error_ = false;
    warning_ = true;
  }
}

// ---- CUsbFrameNumberCell ----

CUsbFrameNumberCell::CUsbFrameNumberCell(CTraceLine* row, std::uint32_t frameBits, std::uint32_t errorFlags)
    : CUsbCell(row, UsbCellKind::kFrameNumber), speed_(UsbRowSpeed(row)) {
  // The frame number is stored with its bits reversed: stored 0x400 is frame 1. The number wraps
  // at 11 bits, so the frame before 0 is 2047.
  const int frame = static_cast<int>(ReverseBits(frameBits & 0x7FF, 11));
  const int previous = frame == 0 ? 2047 : frame - 1;
  SetValue(11, frameBits & 0x7FF, 0, true);
  SetShortCaption("Frame");
  SetWidth(-1.0);
  captionDescription_.clear();

  CUsbRowDocument* document = UsbRowDocumentOf(row);
  int hidden = 0;
  auto* options = dynamic_cast<CUsbDisplayOptions*>(GetDisplayOptions());
  // Counts the unbroken run of packets of class 5 or 151 directly before this row, and only while
  // the option hides SOFs. The first packet of another class ends the walk, so the cost grows with
  // the length of that run.
  if (options != nullptr && options->HideSofPackets == 2 && document != nullptr && row != nullptr) {
    for (std::int32_t i = ItemIndex(row->GetItem()) - 1; i >= 0; --i) {
      const std::uint8_t c = document->GetPacketClass(i);
      if (c != 5 && c != 151) break;
      ++hidden;
    }
  }
  const bool sequence = (errorFlags & 0x1000) != 0;
  // Full- and low-speed rows have no microframe, so the sequence flag alone decides and suffix_
  // stays empty.
  if (speed_ != 0) {
    if (sequence) {
      error_ = true;
      captionDescription_ = "Frame Number out of sequence.";
    }
  } else {
    const std::uint8_t* record = UsbRecordOf(row);
    // The low four bits of header byte 3 hold the microframe number plus one, with 0 for not
    // recorded and 14 and 15 as special codes. The tests below run upwards, so each range begins
    // where the one before it ended.
    const int c = record != nullptr ? record[3] & 0x0F : 0;
    const int build = document != nullptr ? document->GetRecordingBuild() : 0;
    CTraceRecordSource* source = UsbRecordSourceOf(row);
    const int analyzer = source != nullptr ? source->GetHardwareFamily() : 0;
    static const char kPlain[] = "frame_number.microframe_number";
    if (c == 0) {
      suffix_ = " ";
      captionDescription_ = "frame_number (Microframe_number not recorded)";
    } else if (c == 1) {
      suffix_ = ".0";
      if (!sequence) {
        captionDescription_ = kPlain;
      } else if (build >= 63) {
        captionDescription_ = UsbFormat(
            "Error: New frame number not expected.\nPrevious SOF should have been %d.7\nNot enough microframes per "
            "frame.",
            previous);
        error_ = true;
      } else {
        captionDescription_ = UsbFormat(
            "Error: New frame number not expected.\nPrevious SOF should have been %d.7\nNot enough microframes per "
            "frame.\n\nThis might have been caused by\na reset/chirp sequence,\nwhich is not currently recordable.  "
            "In\nthat case, this error should be ignored.",
            previous);
        warning_ = true;
      }
    } else if (c <= 8) {
      // Codes 2 to 8 reach this branch and give microframes 1 to 7: code 4 becomes ".3".
      suffix_ = UsbFormat(".%d", c - 1);
      captionDescription_ = kPlain;
    } else if (c <= 12) {
      // Codes 9 to 12 give 8 to 11, which are shown but marked as errors.
      suffix_ = UsbFormat(".%d", c - 1);
      captionDescription_ = "frame_number.microframe_number   Illegal\nmicroframe_number. (Only 0-7 allowed)";
      error_ = true;
    } else if (c == 14) {
      suffix_ = ".?";
      if (!sequence) {
        // The microframe is unknown here, so a sequence finding counts as an error only from build
        // 89 on with hardware family 2; otherwise it is a warning.
        captionDescription_ = "frame_number (UNKNOWN microframe_number)";
      } else if (build >= 89 && analyzer == 2) {
        captionDescription_ =
            UsbFormat("Error: Frame number out of sequence.\nPrevious SOF should have been %d.7", previous);
        error_ = true;
      } else {
        captionDescription_ = UsbFormat(
            "Error: Frame number out of sequence.\nPrevious SOF should have been %d.7\n\nThis might have been "
            "caused by a reset/chirp sequence,\nwhich is not currently recordable.  In\nthat case, this error "
            "should be ignored.",
            previous);
        warning_ = true;
      }
    } else if (c == 15) {
      suffix_ = ".?????";
      captionDescription_ = "frame_number.????? (Notify Varnel";
      error_ = true;
    } else {
      // Only code 13 is left for this branch.
      suffix_ = ".!";
      captionDescription_ = "frame_number   Illegal microframe_number,\nlarger than 11! (Max allowed is 7)";
      error_ = true;
    }
  }
  // This runs after the branches above because they assign the description, which would wipe out
  // the note about hidden SOFs.
  if (hidden > 0) {
    if (!captionDescription_.empty()) captionDescription_ += "\n";
    captionDescription_ += UsbFormat("%d empty frame SOF's hidden before this SOF.", hidden);
    captionText_ = "...Frame #";
  }
}

void CUsbFrameNumberCell::PrepareText() {
  CCell::PrepareText();
  // The suffix goes on after the base call has prepared the number: "100" with code 4 reads
  // "100.3".
  if (speed_ == 0) valueText_ += suffix_;
}
