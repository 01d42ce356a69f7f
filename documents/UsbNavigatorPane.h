// The "Types of traffic" navigator pane (key 10) of a USB trace: which
// kinds of traffic (Start-of-Frame, chirp, NAKed, data and control
// transactions, stalls, suspend, reset) occur in each part of the trace.
// Runs on the document's job thread once the transaction level is built.
#pragma once

#include <cstdint>
#include <memory>

class CAnalyzerDoc;
class CNavModel;
class CNavPane;
class CUsbTraceData;

namespace usbnav {

constexpr int kTrafficPaneKey = 10;

// The empty pane with its eight groups (group i has priority i).
std::unique_ptr<CNavPane> CreateTrafficPane();

// Sets the pane's groups from the packets' classes and the transactions'
// records of the document.
void FillTrafficPane(CNavPane& pane, CAnalyzerDoc& doc, CUsbTraceData& usb);

// Adds pane 10 when the model does not have it; true when it was added.
bool BuildTrafficPane(CNavModel& model, CAnalyzerDoc& doc, CUsbTraceData& usb);

// The factory presets of pane 10: shown, group i default priority i.
void SetTrafficPanePresets(CNavModel& model);

}  // namespace usbnav
