/*
 * Turns one bus-condition record into the caption, description and value text of its cell. The
 * constructors do the whole job: they take a duration in nanoseconds or a voltage code, choose
 * wording by thresholds or the record's event code where needed, and leave the results in
 * inherited fields. Durations reach the value text through FormatBusDuration. Display options,
 * name table, record and record source may be absent; defaults then stay in place.
 */
#include "traceview/CUsbBusConditionCells.h"

#include <cmath>

#include "displayoptions/CDisplayOptions.h"
#include "trace/CTraceRecordSource.h"
#include "trace/UsbPacketRecord.h"
#include "traceview/CTraceLine.h"
#include "packetkinds/CFieldNameTable.h"

std::string FormatBusDuration(double x) {
  // The no-duration marker is tested first, so it gives empty text whatever the range checks below
  // would make of it.
  if (x == kNoBusDuration) return {};
  // NaN needs its own test: the comparisons below are all false for it, so it would drop through
  // to the seconds format.
  if (x < 0 || std::isnan(x)) return "?????";
  if (x < 1000) return UsbFormat("%d ns", static_cast<int>(x));
  if (x < 1000000) return UsbFormat("%7.3f \xC2\xB5s", x / 1000.0);
  if (x < 1e9) return UsbFormat("%7.3f ms", x / 1e6);
  if (x >= 262143999999999.0) return "?????";
  return UsbFormat("%6.3f sec", x / 1e9);
}

namespace {

// The bus-condition code of the row's record (-1 for a packet).
int RecordState(CTraceLine* row) {
  const std::uint8_t* record = UsbRecordOf(row);
  return record != nullptr ? UsbRecordEventCode(record) : -1;
}

}  // namespace

// ---- CUsbSe0Cell ----

CUsbSe0Cell::CUsbSe0Cell(CTraceLine* row, double duration, int channel, bool afterResume, bool generated)
    : CUsbCell(row, UsbCellKind::kSe0) {
  captionText_ = "SE0";
  captionDescription_ = "Single Ended Zero";
  SetWidth(16.0);
  // A zero divider leaves the duration unscaled. With divider 4, 10000 ns is judged as 2500 ns and
  // can read as a reset, while the value text still shows the unscaled 10.000 µs.
  const int g = UsbSlowClockDivider(row);
  const double t = g != 0 ? duration / g : duration;
  CTraceRecordSource* source = UsbRecordSourceOf(row);
  // Without a source the speed becomes 3, which matches no known branch, so the cell ends as an
  // undefined-speed error unless the resume test catches it first.
  const int branch = source != nullptr ? source->GetChannelSpeed(channel) : 3;
  CDisplayOptions* options = GetDisplayOptions();
  auto eopCaption = [&](const char* caption, const char* description) {
    if (options != nullptr) SetCaptionColorId(options->GetCellColorGroup(UsbCellKind::kEop));
    captionText_ = caption;
    captionDescription_ = description;
  };
  auto makeReset = [&] {
    // The cell was built as SE0, so its kind, colour and name are switched here. Without a name
    // table the caption stays SE0.
    captionKind_ = UsbCellKind::kReset;
    if (options != nullptr) SetCaptionColorId(options->GetCellColorGroup(UsbCellKind::kReset));
    if (const CFieldNameTable* names = GetFieldNameTable()) captionText_ = names->GetName(UsbCellKind::kReset);
    captionDescription_ += ": Reset";
  };
  // Tested before the speed, so an SE0 after a resume reads as its EOP even on a high-speed
  // branch, where it would otherwise be an error. Outside this range it is judged by speed like
  // any other.
  if (afterResume && t >= 670 && t < 2500) {
    eopCaption("Resume EOP", "Low Speed EOP for previous Resume condition\n2 Low Speed SE0 bits plus 1 bit of J");
  } else if (branch == 2) {
    if (t < 670) {
      captionDescription_ += ": Smaller than minimum EOP length";
    } else if (t >= 2500) {
      makeReset();
    } else {
      eopCaption("Keep-Alive EOP", "Low Speed keep-alive packet\n2 Low Speed SE0 bits plus 1 bit of J");
    }
  } else if (branch == 1) {
    // The ranges meet without gaps: 80 ns is too short, 100 ns a possible EOP, 1000 ns lies
    // between EOP and reset, and 2500 ns is already a reset.
    if (t < 82) {
      captionDescription_ += ": Smaller than minimum EOP length";
    } else if (t < 175) {
      captionDescription_ += ": EOP???";
    } else if (t < 2500) {
      captionDescription_ += ": Shorter than minimum Reset time,\nbut longer than max EOP length";
    } else {
      makeReset();
    }
  } else {
    error_ = true;
    captionText_ = "SE0?";
    captionDescription_ += branch == 0 ? ": High Speed Branch SE0!! This is highly unexpected!"
                                       : ": Undefined Branch Speed SE0!! This is highly unexpected!";
  }
  valueText_ = generated ? std::string() : FormatBusDuration(duration);
}

// ---- SE1, suspend, resume ----

CUsbSe1Cell::CUsbSe1Cell(CTraceLine* row, double duration) : CUsbCell(row, UsbCellKind::kSe1) {
  valueText_ = FormatBusDuration(duration);
  SetShortCaption("SE1");
  SetWidth(16.0);
}

CUsbSuspendCell::CUsbSuspendCell(CTraceLine* row, double duration) : CUsbCell(row, UsbCellKind::kSuspend) {
  const int g = UsbSlowClockDivider(row);
  // The slow clock stretches the limit: divider 10 gives 30 milliseconds in the text, divider 0
  // gives the plain 3.
  captionDescription_ = UsbFormat("Suspend: More than %d milliseconds of idle.", g != 0 ? 3 * g : 3);
  const std::uint8_t* record = UsbRecordOf(row);
  // The terminated bit replaces the measured duration with 0 ns; a row without a record keeps the
  // duration.
  const bool last = record != nullptr && (record[2] & UsbRecord::kTerminatedBit);
  valueText_ = last ? UsbFormat("%d ns", 0) : FormatBusDuration(duration);
  SetShortCaption("Sus");
  SetWidth(16.0);
}

CUsbResumeCell::CUsbResumeCell(CTraceLine* row, double duration) : CUsbCell(row, UsbCellKind::kResume) {
  captionDescription_ = "Resume after Suspend";
  valueText_ = FormatBusDuration(duration);
  SetShortCaption("Rsm");
  SetWidth(16.0);
}

// ---- chirp and full-speed states ----

CUsbChirpCell::CUsbChirpCell(CTraceLine* row, double duration) : CUsbCell(row, UsbCellKind::kChirp) {
  const int state = RecordState(row);
  if (state == UsbRecord::kChirpK) {
    captionText_ += " K";
    SetShortCaption("ChK");
  } else if (state == UsbRecord::kChirpJ) {
    captionText_ += " J";
    SetShortCaption("ChJ");
  } else {
    // A row without a record has state -1, so its caption ends in ?#-1.
    captionText_ += UsbFormat("?#%d", state);
    SetShortCaption("Ch");
  }
  // Must come before the range check below: a 2 ms K is far above 60000 ns and would get the
  // warning. A J of that length does get it, and a 50 µs K falls through to the ordinary chirp
  // text.
  if (state == UsbRecord::kChirpK && duration >= 1000000 && duration <= 7000000) {
    captionDescription_ = "Device Chirps to notify host of Hi-Speed capability.\n(1 to 7 mSec)";
  } else if (duration < 39000 || duration > 60000) {
    warning_ = true;
    captionDescription_ =
        "Chirp value may not be reliable.\nAnalyzer can see false values while\nterminations are changing\ndue to "
        "probe settling time, etc.";
  } else {
    captionDescription_ = "Chirp sequence for establishing High Speed connection\n(40 to 60 uSec)";
  }
  captionDescription_ += "\n\nWhen followed by an idle time, Chirp time is +/- 1uSec";
  valueText_ = FormatBusDuration(duration);
  SetWidth(16.0);
}

CUsbFullSpeedStateCell::CUsbFullSpeedStateCell(CTraceLine* row, double duration)
    : CUsbCell(row, UsbCellKind::kFsOnHs) {
  const int state = RecordState(row);
  const bool suspend = duration >= 3000000;
  if (state == UsbRecord::kFullSpeedK) {
    captionText_ = "Full Speed K (Resume?)";
    captionDescription_ =
        "Full Speed K State.\nPossibly a Resume Condition at Classic Signal values.\nAfter Full Speed K, the bus is "
        "ignored\nfor 2.5 milliseconds while the trace probes\recover from being overloaded\nby the Full Speed "
        "voltage.";
    SetShortCaption("FSK");
  } else {
    if (state == UsbRecord::kFullSpeedJ) {
      captionText_ = suspend ? "Full Speed J (Suspend)" : "Full Speed J";
      SetShortCaption("FSJ");
    } else {
      captionText_ += UsbFormat("?#%d", state);
      SetShortCaption("FS");
    }
    captionDescription_ = suspend ? "Full Speed J State\nMost likely a Suspend condition at Full Speed signal values."
                                  : "Full Speed J State";
  }
  valueText_ = FormatBusDuration(duration);
  SetWidth(16.0);
}

// ---- CUsbVBusCell ----

CUsbVBusCell::CUsbVBusCell(CTraceLine* row, double value) : CUsbCell(row, UsbCellKind::kVBus) {
  struct Level {
    double volts;
    bool rising;
    const char* text;
    const char* shortValue;
  };
  // The voltage code is the index, so the order is fixed: 0 to 3 are falling levels, 4 to 7 the
  // matching rising ones, each 0.1 volt higher.
  static const Level kLevels[8] = {
      {0.80, false, "Dropping below Session Valid (VA_SESS_VLD min)", "v0.80"},
      {2.00, false, "Dropping from above 2.10 volts (VB_DRD_OUT min)\n(.1 volt measurement hysteresis)", "v2.00"},
      {4.30, false, "Dropping from above 4.40 volts(VA_VBUS_VLD min)\n(.1 volt measurement hysteresis)", "v4.30"},
      {4.65, false, "Dropping from above 4.75 volts\n(.1 volt measurement hysteresis)", "v4.65"},
      {0.90, true, "Rising above Session Valid (VA_SESS_VLD min)\n(.1 volt measurement hysteresis)", "^0.90"},
      {2.10, true, "Above VBus pulse minimum (VB_DRD_OUT min)", "^2.10"},
      {4.40, true, "Meets voltage requirement for 8mA-100mA port (VA_VBUS_VLD min)", "^4.40"},
      {4.75, true, "Meets voltage requirement for >100mA port", "^4.75"},
  };
  // Converting a double that long long cannot hold is undefined behaviour, so huge values,
  // infinities and NaN become 0xFF, which is outside the table.
  const long long whole = std::isfinite(value) && std::fabs(value) < 9.0e18 ? static_cast<long long>(value) : 0xFF;
  // Keeps the low byte: 5.9 truncates to 5 and 261 also gives 5, both shown as rising above 2.10
  // volts, while -1 gives 255 and ends as an error.
  const int code = static_cast<int>(whole & 0xFF);
  const Level level = code < 8 ? kLevels[code] : Level{-1.0, true, "", "  -1"};
  captionDescription_ = std::string("Voltage change on VBus\n") + level.text;
  shortValue_ = level.shortValue;
  if (level.volts < 0) {
    valueText_ = UsbFormat("Bad Kestralon volt val:0x%02X (%.2f)", code, value);
    error_ = true;
  } else {
    valueText_ = UsbFormat(level.rising ? "Rising above %1.2f Volts" : "Dropping below %1.2f Volts", level.volts);
  }
  UseVBusValueColor();
  SetShortCaption("VBus");
  SetWidth(40.0);
}
