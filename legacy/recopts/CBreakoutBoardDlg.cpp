/*
 * Edits the breakout-board settings of one RecordingOptions object, which the dialog holds by
 * reference and shares with its caller. The constructor builds the controls and lines up the
 * output table; OnInitDialog then copies the options into the controls and installs the click
 * handlers that keep dependent controls in step. OnOK goes the other way, reading the controls
 * back into the options before it closes the dialog. The current-measure switch stands apart: its
 * click handler calls SetCurrentMeasure straight away, and OnOK does not look at it.
 */
#include "legacy/recopts/CBreakoutBoardDlg.h"

#include <algorithm>

#include "legacy/ControlWord.h"
#include "legacy/RecOptionsEdit.h"
#include "documents/RecordingOptions.h"
#include "legacy/dravo/DialogControls_p.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/DialogColumns.h"

namespace legacy {

namespace {

using dialog_controls::C;
using platform::ControlKind;

// Rows of boxes are addressed as a base id plus an index, so these ids must stay consecutive: the
// inputs take 4456 to 4460, the "Signal Continuously" boxes 4461 to 4466 and the "On" boxes 4480
// to 4485. The two radio ids of a pair are neighbours as well, because CheckRadioButton is given
// the first and last id of its group.
constexpr std::uint32_t kIn0 = 4456, kActiveHigh = 4478, kActiveLow = 4479, kMeasureOn = 4476, kMeasureOff = 4477,
                        kRecordWithTrace = 4455, kOutOn0 = 4480, kContinuous0 = 4461, kPulseHigh = 4486,
                        kPulseLow = 4487, kToggle = 4488, kHelp = 57670;
// Rows "Errors", "Bus Condition", "Token1", "PID1", "Device Req", "Data Pattern".
const int kRowEvents[6] = {2, 1, 9, 4, 12, 16};

const char* const kActiveHighWarning =
    "WARNING: In this mode be sure you connect your external \ninput trigger before you begin recording. \nInput "
    "signals on the breakout board are pulled high and \nwill cause a trigger immediately when left unconnected.";
const char* const kPulseHighNoInputWarning =
    "WARNING: If you select input triggering in \nthis mode be sure you connect your external \ninput trigger before "
    "you begin recording. \nInput signals on the breakout board are pulled high and \nwill cause a trigger "
    "immediately when left unconnected.";
const char* const kCurrentMeasureWarning =
    "WARNING: Before you OK this message make sure that your current meter is connected between the two terminals on "
    "the breakout board. Removing the current meter before turning off the Current Measure option will disconnect "
    "the USB bus power from your device.\nTo remind you to turn off the Current Measure option before removing the "
    "current meter, a minimized \"Power and Connection\" form will be opened when you OK this message. Closing the "
    "\"Power and Connection\" form will turn off the Current Measure option and will restore the direct USB power "
    "connection to your device.";
const char* const kHelpText =
    "When you set the breakout board inputs (In0 - In4) to trigger the analyzer you have to turn off the TRIGGER IN "
    "input. To do that you have to do the following:\nWhen the trigger level is set to \"Active High\" - connect the "
    "TRIGGER IN to GND\n";

// Runs parallel to kRowEvents, so both arrays must be reordered together. Row 2, for example, is
// "Token1", stands for event 9 and uses boxes 4482 (On) and 4463 (Signal Continuously).
const char* const kRowNames[6] = {"Errors", "Bus Condition", "Token1", "PID1", "Device Req", "Data Pattern"};

// The constructor finds the two heading rows again by these texts, since the labels carry id 0;
// building and searching must therefore use the same constants.
const char* const kContinuousHeading = "Signal Continuously";
const char* const kContinuousNote = "(suppress Dravo trigger or other actions)";

// The inputs, their trigger level and the current measure on the left;
// the outputs on the right: a table with a row each (its name, its "On"
// box, its "Signal Continuously" box) under the two columns' headings, and
// the outputs' trigger form.
std::vector<platform::ControlTemplate> Controls() {
  using platform::Beside;
  std::vector<platform::ControlTemplate> c;
  c.push_back(C(0, ControlKind::GroupBox, "Inputs"));
  // The captions stay empty here and are filled in by the constructor, which numbers them from the
  // same index.
  for (std::uint32_t i = 0; i < 5; ++i) c.push_back(C(kIn0 + i, ControlKind::CheckBox, ""));
  c.push_back(platform::GroupEnd());
  c.push_back(C(0, ControlKind::GroupBox, "Trigger"));
  c.push_back(C(kActiveHigh, ControlKind::RadioButton, "Active High"));
  c.push_back(C(kActiveLow, ControlKind::RadioButton, "Active Low"));
  c.push_back(platform::GroupEnd());
  c.push_back(C(0, ControlKind::GroupBox, "Current Measure"));
  c.push_back(C(kMeasureOn, ControlKind::RadioButton, "On"));
  c.push_back(Beside(C(kMeasureOff, ControlKind::RadioButton, "Off")));
  c.push_back(platform::GroupEnd());
  c.push_back(C(kRecordWithTrace, ControlKind::CheckBox, "Record with Trace"));
  c.push_back(platform::ColumnBreak());
  c.push_back(C(0, ControlKind::GroupBox, "Outputs"));
  // The headings stand over their columns: empty places over the rows'
  // names (and over the "On" column for the second line).
  c.push_back(C(0, ControlKind::Placeholder, ""));
  c.push_back(Beside(C(0, ControlKind::Static, "On")));
  c.push_back(Beside(C(0, ControlKind::Static, kContinuousHeading)));
  c.push_back(C(0, ControlKind::Placeholder, ""));
  c.push_back(Beside(C(0, ControlKind::Placeholder, "")));
  c.push_back(Beside(C(0, ControlKind::Static, kContinuousNote)));
  for (std::uint32_t i = 0; i < 6; ++i) {
    c.push_back(C(0, ControlKind::Static, kRowNames[i]));
    c.push_back(Beside(C(kOutOn0 + i, ControlKind::CheckBox, "")));
    c.push_back(Beside(C(kContinuous0 + i, ControlKind::CheckBox, "")));
  }
  c.push_back(platform::GroupEnd());
  c.push_back(C(0, ControlKind::GroupBox, "Trigger"));
  c.push_back(C(kPulseHigh, ControlKind::RadioButton, "Pulse High"));
  c.push_back(Beside(C(kPulseLow, ControlKind::RadioButton, "Pulse Low")));
  c.push_back(C(kToggle, ControlKind::CheckBox, "Toggle"));
  c.push_back(platform::GroupEnd());
  c.push_back(platform::ColumnsEnd());
  c.push_back(C(platform::IDOK, ControlKind::DefButton, "OK"));
  c.push_back(C(platform::IDCANCEL, ControlKind::Button, "Cancel"));
  c.push_back(C(kHelp, ControlKind::Button, "Help"));
  return c;
}

}  // namespace

CBreakoutBoardDlg::CBreakoutBoardDlg(RecordingOptions& options, QWidget* parent)
    : platform::Dialog(platform::DialogTemplate{242, "Breakout Board Setup", {}, Controls()}, parent),
      options_(options) {
  // Box kIn0 + i belongs to input i, so id 4458 reads "In 2".
  for (std::uint32_t i = 0; i < 5; ++i) SetDlgItemText(kIn0 + i, "In " + std::to_string(i));
  // The output rows' names, the "On" boxes and the places over them take
  // one width a column, so that the boxes stand under their headings.
  std::vector<std::vector<QWidget*>> table;
  // The heading labels have no id of their own to look up, so their rows are reached through their
  // text; the six event rows are reached through their "On" boxes.
  for (const char* heading : {kContinuousHeading, kContinuousNote}) {
    for (QWidget* label : platform::LabelsReading(*this, {heading})) table.push_back(platform::RowHolding(label));
  }
  for (std::uint32_t i = 0; i < 6; ++i) table.push_back(platform::RowHolding(GetDlgItem(kOutOn0 + i)));
  // Only the name and "On" columns are lined up; the third column is left out of the table. Taking
  // the minimum also keeps resize from padding a shorter row with null widget pointers.
  for (std::vector<QWidget*>& row : table) row.resize(std::min<std::size_t>(row.size(), 2));
  platform::LineUpColumns(table);
}

bool CBreakoutBoardDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  RecordingOptions& o = options_;
  // Pulse forms 0 and 1 carry the trigger level with them: form 1 opens the dialog with "Active
  // Low" selected. Form 2 (toggle) implies no level, so the stored one stays. This has to run
  // before the level radios and, further down, the pulse radios are set from triggerInActiveLow.
  if (o.externalOutputForm == 0 || o.externalOutputForm == 1) o.triggerInActiveLow = o.externalOutputForm;
  CheckRadioButton(kMeasureOn, kMeasureOff, (o.controlWord & kCurrentMeasure) ? kMeasureOn : kMeasureOff);
  CheckRadioButton(kActiveHigh, kActiveLow, o.triggerInActiveLow == 1 ? kActiveLow : kActiveHigh);
  const bool inputs = o.externalInputEvent.enabled != 0;
  // Bit i of the mask stands for input i, so a mask of 0x25 checks In 0 and In 2; bit 5 has no
  // box. While the event is disabled its mask bits are ignored and the five boxes open clear.
  for (std::uint32_t i = 0; i < 5; ++i) CheckDlgButton(kIn0 + i, inputs && (o.externalInputEvent.mask[0] >> i & 1));
  if (!inputs) {
    EnableItem(kActiveHigh, false);
    EnableItem(kActiveLow, false);
  }
  CheckDlgButton(kRecordWithTrace, o.timestampMode == 3);
  for (std::uint32_t i = 0; i < 6; ++i) {
    // An event may have no block in the options. The null test then leaves "Signal Continuously"
    // clear; otherwise the box needs both action 2 and target 3, the pair that OnOK writes for a
    // checked box.
    const RecEventBlock* b = o.Event(kRowEvents[i]);
    CheckDlgButton(kOutOn0 + i, IsOutputEnabled(o, kRowEvents[i]));
    CheckDlgButton(kContinuous0 + i, b != nullptr && b->action == 2 && b->target == 3);
  }
  // With the toggle form the pulse radios are greyed but still show a choice, taken from the
  // trigger level, so that something sensible is selected once Toggle is cleared.
  if (o.externalOutputForm == 2) {
    CheckRadioButton(kPulseHigh, kPulseLow, o.triggerInActiveLow == 0 ? kPulseHigh : kPulseLow);
    CheckDlgButton(kToggle, 1);
    EnableItem(kPulseHigh, false);
    EnableItem(kPulseLow, false);
  } else {
    CheckRadioButton(kPulseHigh, kPulseLow, o.externalOutputForm == 0 ? kPulseHigh : kPulseLow);
  }
  OnControl(kMeasureOn, platform::BN_CLICKED, [this] {
    CheckRadioButton(kMeasureOn, kMeasureOff, kMeasureOn);
    OnCurrentMeasure(true);
  });
  OnControl(kMeasureOff, platform::BN_CLICKED, [this] {
    CheckRadioButton(kMeasureOn, kMeasureOff, kMeasureOff);
    OnCurrentMeasure(false);
  });
  // The trigger level and the pulse form are kept alike: choosing either "High" button selects the
  // other one too, and the same holds for the "Low" buttons. Only the High side warns, because
  // unconnected inputs are pulled high and would trigger at once.
  OnControl(kActiveHigh, platform::BN_CLICKED, [this] {
    CheckRadioButton(kActiveHigh, kActiveLow, kActiveHigh);
    platform::MessageBox(kActiveHighWarning, platform::MB_OK | platform::MB_ICONWARNING, "Trigger IN");
    CheckRadioButton(kPulseHigh, kPulseLow, kPulseHigh);
  });
  OnControl(kActiveLow, platform::BN_CLICKED, [this] {
    CheckRadioButton(kActiveHigh, kActiveLow, kActiveLow);
    CheckRadioButton(kPulseHigh, kPulseLow, kPulseLow);
  });
  OnControl(kPulseHigh, platform::BN_CLICKED, [this] {
    CheckRadioButton(kPulseHigh, kPulseLow, kPulseHigh);
    CheckRadioButton(kActiveHigh, kActiveLow, kActiveHigh);
    // With an input already checked the danger is immediate and the plain warning is shown; with
    // none checked the text speaks of the case that input triggering is selected later.
    bool anyInput = false;
    for (std::uint32_t i = 0; i < 5; ++i) anyInput = anyInput || IsDlgButtonChecked(kIn0 + i);
    platform::MessageBox(anyInput ? kActiveHighWarning : kPulseHighNoInputWarning,
                         platform::MB_OK | platform::MB_ICONWARNING, "Trigger IN");
  });
  OnControl(kPulseLow, platform::BN_CLICKED, [this] {
    CheckRadioButton(kPulseHigh, kPulseLow, kPulseLow);
    CheckRadioButton(kActiveHigh, kActiveLow, kActiveLow);
  });
  // Toggle and the pulse radios exclude each other by greying alone: the radios keep their
  // selection, and OnOK lets a checked Toggle override it.
  OnControl(kToggle, platform::BN_CLICKED, [this] {
    const bool toggle = IsDlgButtonChecked(kToggle) != 0;
    EnableItem(kPulseHigh, !toggle);
    EnableItem(kPulseLow, !toggle);
  });
  for (std::uint32_t i = 0; i < 5; ++i)
    OnControl(kIn0 + i, platform::BN_CLICKED, [this] { LevelRadiosFollowInputs(); });
  OnControl(kHelp, platform::BN_CLICKED, [] {
    platform::MessageBox(kHelpText, platform::MB_OK | platform::MB_ICONINFORMATION, "Breakout Board Help");
  });
  return true;
}

// The trigger level matters only while an input can trigger, so its two radios are enabled as soon
// as one of the five boxes is checked. Greying does not change which of them is selected.
// OnInitDialog sets up the same rule for the opening state.
void CBreakoutBoardDlg::LevelRadiosFollowInputs() {
  bool any = false;
  for (std::uint32_t i = 0; i < 5; ++i) any = any || IsDlgButtonChecked(kIn0 + i);
  EnableItem(kActiveHigh, any);
  EnableItem(kActiveLow, any);
}

// Runs at the click and does not wait for OK. The warning comes before SetCurrentMeasure because
// the user must have the current meter connected before the switch is made.
void CBreakoutBoardDlg::OnCurrentMeasure(bool on) {
  if (on) {
    platform::MessageBox(kCurrentMeasureWarning, platform::MB_OK | platform::MB_ICONWARNING, "Current Measure");
  }
  // The unit answers when the low 16 bits of the result are not 0.
  const int result = SetCurrentMeasure(options_, on);
  // The upper half of the result does not count: 0x10000 is treated as no answer, just like 0.
  // Returning here also keeps the power window from opening without a connected unit.
  if ((result & 0xFFFF) == 0) {
    platform::MessageBox("The analyzer is not connected!", platform::MB_OK | platform::MB_ICONWARNING, "No device");
    return;
  }
  // The callback is optional, and calling an empty std::function would throw. Once the window has
  // been opened, activateWindow brings this dialog back to the front for further input.
  if (on && openPowerWindowMinimized) {
    openPowerWindowMinimized();
    activateWindow();
  }
}

void CBreakoutBoardDlg::OnOK() {
  RecordingOptions& o = options_;
  // Read from the radio even when it is greyed, so the level is stored without any input being
  // checked.
  o.triggerInActiveLow = IsDlgButtonChecked(kActiveHigh) ? 0 : 1;
  std::uint8_t inputs = 0;
  for (std::uint32_t i = 0; i < 5; ++i)
    if (IsDlgButtonChecked(kIn0 + i)) inputs |= static_cast<std::uint8_t>(1u << i);
  // Bit 0x20 is set whatever is checked, and bits 0 to 4 hold the inputs: In 0 and In 2 give 0x05,
  // stored as 0x25. With no input the mask is 0x20, which is why the decision below tests inputs
  // and not the mask.
  o.externalInputEvent.mask[0] = static_cast<std::uint8_t>(0x20 | inputs);
  if (inputs != 0) {
    o.externalInputEvent.action = 2;
    o.externalInputEvent.groupNameId = 987;
    o.externalInputEvent.enabled = 1;
  } else {
    // Only the enabled flag is cleared; action and groupNameId keep their former values and are
    // set again when an input is next chosen.
    o.externalInputEvent.enabled = 0;
  }
  o.timestampMode = IsDlgButtonChecked(kRecordWithTrace) ? 3 : 2;
  o.externalInputEvent.value[0] = 0;
  for (std::uint32_t i = 0; i < 6; ++i)
    if (IsDlgButtonChecked(kOutOn0 + i)) SetOutputEnabled(o, kRowEvents[i]);
  for (std::uint32_t i = 0; i < 6; ++i) {
    RecEventBlock* b = o.Event(kRowEvents[i]);
    // Events without a block are passed over; no block is created for them here.
    if (b == nullptr) continue;
    b->target = IsDlgButtonChecked(kContinuous0 + i) ? 3 : 0;
    b->action = 2;
  }
  o.externalOutputForm = IsDlgButtonChecked(kPulseHigh) ? 0 : 1;
  // Must follow the pulse assignment, since Toggle overrides whichever pulse radio is selected.
  if (IsDlgButtonChecked(kToggle)) o.externalOutputForm = 2;
  EndDialog(platform::IDOK);
}

}  // namespace legacy
