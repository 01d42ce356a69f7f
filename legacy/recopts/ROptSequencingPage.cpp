/*
 * Translates between the event blocks of the working options and the boxes and links of the
 * diagram. OnSetActive clears the diagram, adds a box for each enabled event block and then builds
 * it; OnKillActive reads the links back into the same blocks and clears it again. OnOK copies the
 * affected blocks from the working options to the current ones. The diagram therefore holds the
 * user's edits only while the page is active.
 */
#include "legacy/recopts/ROptSequencingPage.h"

#include <cstdio>

#include "legacy/RecOptionsEdit.h"
#include "legacy/dravo/DialogControls_p.h"
#include "legacy/recopts/CEventDiagram.h"
#include "legacy/view/ViewDisplayOptions.h"

namespace legacy {

namespace {

using dialog_controls::C;
using platform::ControlKind;

constexpr std::uint32_t kDiagram = 1000, kHintLabel = 1396;

// PID names in the order of the display options' colours (strings 2514-2523).
const char* const kPidNames[10] = {"DATA1", "DATA0", "SETUP", "SOF", "IN", "OUT", "NAK", "ACK", "PRE", "STALL"};
// Parallel to kPidNames: the index found here also picks the name and the field colour. 0x96 is at
// index 4, giving "IN" and FieldColor(4).
const std::uint8_t kPidBytes[10] = {0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x5A, 0x4B, 0x3C, 0x78};

// White stands in when there are no display options. The index is not checked, so callers must
// pass a valid one.
COLORREF FieldColor(int index) {
  const ViewDisplayOptions* options = ProgramDisplayOptions();
  return options != nullptr ? options->fieldColors[static_cast<std::size_t>(index)] : 0xFFFFFF;
}

}  // namespace

ROptSequencingPage::ROptSequencingPage(ROptsPSheet* sheet)
    : RecOptsPage(platform::DialogTemplate{204, "Actions", {},
                                           {C(kDiagram, ControlKind::Placeholder, ""),
                                            C(kHintLabel, ControlKind::Static, " ")}},
                  sheet),
      diagram_(new CEventDiagram(this)) {
  setWindowTitle("Actions");
  AddControl(kDiagram, diagram_);
  diagram_->setHint = [this](const std::string& text) { SetHint(text); };
}

bool ROptSequencingPage::OnInitDialog() {
  RecOptsPage::OnInitDialog();
  return true;
}

void ROptSequencingPage::SetHint(const std::string& text) { SetDlgItemText(kHintLabel, text); }

bool ROptSequencingPage::OnSetActive() {
  RecordingOptions& w = Work();
  diagram_->Clear();
  if (!w.twoChannelEngine) {
    diagram_->SetCounterValue(0, w.counterEvents[0].value[0]);
    diagram_->SetCounterValue(1, w.counterEvents[1].value[0]);
  }
  char name[64];
  // Adds a box for an enabled block and nothing for a disabled one. With byAction the stored
  // action picks the default link, 2 for the trigger and any other value for the filter; without
  // it the default is the trigger.
  auto add = [&](const RecEventBlock& b, int kind, const std::string& text, COLORREF colour, bool byAction) {
    if (!b.enabled) return;
    DiagramItemDesc d;
    d.itemId = static_cast<int>(b.id);
    d.kind = kind;
    d.name = text;
    d.colour = colour;
    d.output = IsOutputEnabled(w, d.itemId);
    d.targetId = byAction && b.action != 2 ? kFilterItem : kTriggerItem;
    // What the block stores overrides: 3 output only, 900 restart, or an
    // event that acts.
    if (b.target == 3) {
      // Target 0 means no link; OnKillActive writes 3 for a box that only drives the output.
      d.targetId = 0;
    } else if (b.target == 900) {
      d.targetId = kRestartItem;
    } else if (b.target > 0 && b.target < 24 && w.Event(static_cast<int>(b.target)) != nullptr &&
               w.Event(static_cast<int>(b.target))->action != 0) {
      // Accepted only for ids 1 to 23 whose event exists and has an action; otherwise the default
      // link stays.
      d.targetId = static_cast<int>(b.target);
    }
    diagram_->AddEventItem(d);
  };
  for (int i = 0; i < 3; ++i) {
    std::snprintf(name, sizeof name, "Token%d", i + 1);
    // The first two tokens may enable another token; the third may not.
    add(w.tokenEvents[i], i < 2 ? kKindToken : kKindFilterEvent, name, 0xFFFFFF, true);
  }
  add(w.frameEvent, kKindFilterEvent, "SOF", FieldColor(3), true);
  for (int i = 0; i < 2; ++i) {
    std::snprintf(name, sizeof name, "Request%i", i + 1);
    add(w.deviceRequestEvents[i], kKindEvent, name, 0xFFFFFF, false);
  }
  for (int i = 0; i < 2; ++i) {
    const RecEventBlock& p = w.pidEvents[i];
    int k = 0;
    while (k < 10 && kPidBytes[k] != p.value[0]) ++k;
    // For a PID byte not in the table k ends at 10, so the name has empty brackets and the box is
    // white.
    std::snprintf(name, sizeof name, "PID%i (%s)", i + 1, k < 10 ? kPidNames[k] : "");
    add(p, kKindEvent, name, k < 10 ? FieldColor(k) : 0xFFFFFF, false);
  }
  for (int i = 0; i < 2; ++i) {
    std::snprintf(name, sizeof name, "DataPattern%i", i + 1);
    add(w.dataPatternEvents[i], kKindEvent, name, FieldColor(17), false);
  }
  add(w.busConditionEvent, kKindEvent, "Bus Conditions", 0xFF0000, false);
  add(w.errorEvent, kKindEvent, "Errors", 0x0000FF, false);
  add(w.externalInputEvent, kKindEvent, "Ext. Inputs", 0xB4B400, false);
  diagram_->externalOutputForm = static_cast<int>(w.externalOutputForm);
  diagram_->SetFilterPolarity(static_cast<int>(w.filterOut));
  // Build comes after all boxes, the output form and the polarity have been set.
  diagram_->Build(w.twoChannelEngine != 0);
  return true;
}

bool ROptSequencingPage::OnKillActive() {
  RecordingOptions& w = Work();
  // Without a built diagram there are no links to read, so the stored blocks are left alone.
  if (!diagram_->IsBuilt()) return true;
  if (!w.twoChannelEngine) {
    for (int i = 0; i < 2; ++i) {
      const CDiagramItem* counter = diagram_->FindItem(i == 0 ? kCount1Item : kCount2Item);
      const int refs = counter != nullptr ? counter->refCount : 0;
      w.counterEvents[i].action = refs > 0 ? 2 : 0;
      // Holds the number of links, not just a flag: two boxes linked to Count1 store 2 here and
      // action 2 above.
      w.counterEvents[i].enabled = static_cast<std::uint32_t>(refs);
      w.counterEvents[i].value[0] = static_cast<std::uint8_t>(diagram_->GetCounterValue(i));
    }
  }
  w.externalInputEvent.value[0] = 0;
  // Stops before 18 and 19, the counters, which were stored above.
  for (int n = 0; n < 18; ++n) {
    RecEventBlock* b = w.Event(n);
    const CDiagramItem* box = b != nullptr ? diagram_->FindItem(n) : nullptr;
    if (box == nullptr || box->kind == kKindCounter) continue;
    // Restart (900), counters and events store their own id. Trigger (1000), filter (1001) and no
    // link all store 0, leaving the action to tell them apart.
    b->target = box->targetItem != nullptr && box->targetItem->itemId < 1000 ? static_cast<std::uint32_t>(box->targetItem->itemId) : 0;
    const int action = std::max(box->resolvedAction, 0);
    // An unresolved -1 has become 0, and values above 3 are stored as 2.
    b->action = static_cast<std::uint32_t>(action > 3 ? 2 : action);
    if (box->OutputConnected()) {
      // Output with no other action is stored as action 2 with target 3, which OnSetActive turns
      // back into a box without a link.
      if (b->action == 0) {
        b->action = 2;
        b->target = 3;
      }
      SetOutputEnabled(w, n);
    }
  }
  w.externalOutputForm = static_cast<std::uint32_t>(diagram_->externalOutputForm);
  w.filterOut = static_cast<std::uint32_t>(diagram_->FilterPolarity());
  // Must follow the last read of the boxes; OnSetActive fills the diagram again from the blocks
  // just stored.
  diagram_->Clear();
  return true;
}

// Reads the working options, not the diagram, so OnKillActive must have stored the links first.
// Only the blocks this page edits are copied.
void ROptSequencingPage::OnOK() {
  const RecordingOptions& w = Work();
  RecordingOptions& c = Current();
  c.busConditionEvent = w.busConditionEvent;
  c.externalInputEvent = w.externalInputEvent;
  c.errorEvent = w.errorEvent;
  for (int i = 0; i < 2; ++i) {
    c.counterEvents[i] = w.counterEvents[i];
    c.dataPatternEvents[i] = w.dataPatternEvents[i];
    c.pidEvents[i] = w.pidEvents[i];
    c.deviceRequestEvents[i] = w.deviceRequestEvents[i];
  }
  c.frameEvent = w.frameEvent;
  for (int i = 0; i < 3; ++i) c.tokenEvents[i] = w.tokenEvents[i];
  c.externalOutputForm = w.externalOutputForm;
  c.filterOut = w.filterOut;
}

}  // namespace legacy
