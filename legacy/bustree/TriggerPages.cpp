/*
 * Runs two trigger search pages, an error summary and a timing calculator, laid out by templates
 * of control IDs through which the handlers read and write the controls. The asynchronous page
 * keeps its labels in step with its list and ID boxes. The error summary shows one entry per error
 * kind from lists its owner fills, passes packet numbers to a callback and saves a text report.
 * The calculator reads its fields into an option block, has the active document do the timing,
 * copies the results back and prints them as a duration, shares and rates.
 */
#include "legacy/bustree/TriggerPages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QListWidget>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/dravo/ViewDialogs.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"

namespace legacy {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

ControlTemplate C(std::uint32_t id, ControlKind kind, const char* text) {
  ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.text = text;
  return c;
}

// The values go straight to snprintf, so their types must match the format: an int for %d, a
// double for %f. Text beyond 255 characters is cut off, which the short labels here do not reach.
std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The list rows follow this order. The count of ten is repeated in OnAll and OnSelectionChange, so
// a code added here needs both changed.
constexpr const char* kTcodes[10] = {"Write request for data quadlet", "Write request for data block",
                                     "Write response",                 "Read request for data quadlet",
                                     "Read request for data block",    "Read response for data quadlet",
                                     "Read response for data block",   "Cycle start",
                                     "Lock request",                   "Lock response"};

}  // namespace

// ------------------------------------------------------- trigger search pages

AsyncTrgSearchPage::AsyncTrgSearchPage()
    : platform::PropertyPage(DialogTemplate{
          kTemplateId, "Asyncronous", {},
          {C(kIdcTcodes, ControlKind::Placeholder, ""), C(kIdcAll, ControlKind::Button, "All"),
           C(kIdcCount, ControlKind::Static, ""), C(kIdcDest, ControlKind::Placeholder, ""),
           C(kIdcDestText, ControlKind::Static, "None"), C(kIdcSource, ControlKind::Placeholder, ""),
           C(kIdcSourceText, ControlKind::Static, "None")}}) {
  auto* list = new QListWidget(this);
  list->setSelectionMode(QAbstractItemView::MultiSelection);
  AddControl(kIdcTcodes, list);
  connect(list, &QListWidget::itemSelectionChanged, this, [this] { OnSelectionChange(); });
  auto* dest = new CIdListComboBox(this);
  auto* source = new CIdListComboBox(this);
  AddControl(kIdcDest, dest);
  AddControl(kIdcSource, source);
  // Editing an ID and picking one both rebuild the text beside the box. The lambdas take a copy of
  // the flag because they outlive the loop.
  for (auto [combo, isDest] : {std::pair{dest, true}, std::pair{source, false}}) {
    connect(combo, &CIdListComboBox::editUpdated, this, [this, d = isDest] { OnComboChange(d); });
    connect(combo, &CIdListComboBox::selectionChanged, this, [this, d = isDest] { OnComboChange(d); });
  }
  OnControl(kIdcAll, platform::BN_CLICKED, [this] { OnAll(); });
}

QListWidget* AsyncTrgSearchPage::Tcodes() const { return Item<QListWidget>(kIdcTcodes); }
CIdListComboBox* AsyncTrgSearchPage::Combo(bool destination) const {
  return Item<CIdListComboBox>(destination ? kIdcDest : kIdcSource);
}

bool AsyncTrgSearchPage::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  // Clearing first keeps the rows from doubling if the page is initialised again.
  Tcodes()->clear();
  for (const char* t : kTcodes) Tcodes()->addItem(t);
  OnSelectionChange();
  comboCount = 0;
  return true;
}

void AsyncTrgSearchPage::OnAll() {
  for (int i = 0; i < 10 && i < Tcodes()->count(); ++i) Tcodes()->item(i)->setSelected(true);
  // Selecting rows emits the change signal as well; this call sets the label even when the rows
  // were already selected and no signal came.
  OnSelectionChange();
}

void AsyncTrgSearchPage::OnSelectionChange() {
  const int n = static_cast<int>(Tcodes()->selectedItems().size());
  SetDlgItemText(kIdcCount, n == 10 ? std::string("(all selected)") : Format("(%i selected)", n));
}

void AsyncTrgSearchPage::OnComboChange(bool destination) {
  CIdListComboBox* combo = Combo(destination);
  // The field holds the count of whichever box changed last, not a sum of the two.
  comboCount = combo->count();
  std::string text;
  if (comboCount == 0) {
    text = "(None selected)";
  } else {
    // Items ffc0 and ffc1 give "0xFFC0, 0xFFC1, ": the prefix is added here, so the items must be
    // bare hex digits, and the last separator stays.
    for (int i = 0; i < comboCount; ++i) text += "0x" + combo->itemText(i).toUpper().toStdString() + ", ";
  }
  SetDlgItemText(destination ? kIdcDestText : kIdcSourceText, text);
}

IsoTrgSearchPage::IsoTrgSearchPage()
    : platform::PropertyPage(DialogTemplate{kTemplateId, "Search for Isochronous Channel", {},
                                            {C(platform::IDOK, ControlKind::DefButton, "Search"),
                                             C(platform::IDCANCEL, ControlKind::Button, "Cancel"),
                                             C(0xFFFF, ControlKind::Static, "Isochronous Channels:"),
                                             C(1138, ControlKind::ListBox, "")}}) {}

// ------------------------------------------------------------ error summary

const char* const C1394ErrorSummaryDlg::kKindNames[kKinds] = {
    "Bad Transaction codes", "Bad Acknowledges", "Bad Data CRCs", "Data Lengths/Payload Mismatches",
    "Bad Header CRCs",       "Bad PHY Packets",  "Bad Reserved fields (not all 0's)"};

namespace {

// Puts in four controls per error kind: its name, a status text, a button for the packet number
// and a slider. The ID arrays share the index k with the names and the dialog's lists, so they
// must keep one order.
DialogTemplate ErrorSummaryTemplate() {
  DialogTemplate t{0, "1394 Error Summary", {}, {}};
  for (int k = 0; k < C1394ErrorSummaryDlg::kKinds; ++k) {
    t.controls.push_back(C(0xFFFF, ControlKind::Static, C1394ErrorSummaryDlg::kKindNames[k]));
    t.controls.push_back(C(static_cast<std::uint32_t>(C1394ErrorSummaryDlg::kText[k]), ControlKind::Static, ""));
    t.controls.push_back(C(static_cast<std::uint32_t>(C1394ErrorSummaryDlg::kButton[k]), ControlKind::Button, ""));
    t.controls.push_back(C(static_cast<std::uint32_t>(C1394ErrorSummaryDlg::kSpin[k]), ControlKind::Slider, ""));
  }
  t.controls.push_back(C(C1394ErrorSummaryDlg::kIdcSaveAs, ControlKind::Button, "&Save As..."));
  t.controls.push_back(C(platform::IDOK, ControlKind::DefButton, "OK"));
  return t;
}

}  // namespace

C1394ErrorSummaryDlg::C1394ErrorSummaryDlg(QWidget* parent) : platform::Dialog(ErrorSummaryTemplate(), parent) {
  for (int k = 0; k < kKinds; ++k)
    OnControl(static_cast<std::uint32_t>(kButton[k]), platform::BN_CLICKED, [this, k] { OnPacketButton(k); });
  OnControl(kIdcSaveAs, platform::BN_CLICKED, [this] { OnSaveAs(); });
}

bool C1394ErrorSummaryDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  for (int k = 0; k < kKinds; ++k) ShowKind(k, false);
  return true;
}

// Shows the current entry of one kind, or a disabled "No errors" row. The button caption is more
// than display: OnPacketButton reads the packet number back from it.
void C1394ErrorSummaryDlg::ShowKind(int k, bool repaint) {
  const auto& list = lists[static_cast<std::size_t>(k)];
  const auto text = static_cast<std::uint32_t>(kText[k]);
  const auto button = static_cast<std::uint32_t>(kButton[k]);
  const int count = static_cast<int>(list.size());
  if (count > 0) {
    // The stored index is clamped for display and left as it is: index 5 in a list of three shows
    // "Error 3 of 3".
    const int i = std::clamp(index[static_cast<std::size_t>(k)], 0, count - 1);
    SetDlgItemText(text, Format("Error %d of %d in packet #", i + 1, count));
    EnableItem(text, true);
    SetDlgItemText(button, std::to_string(list[static_cast<std::size_t>(i)]));
    EnableItem(button, true);
  } else {
    SetDlgItemText(text, "   No errors");
    EnableItem(text, false);
    SetDlgItemText(button, "");
    EnableItem(button, false);
  }
  EnableItem(static_cast<std::uint32_t>(kSpin[k]), count > 1);
  if (repaint) update();
}

// Moves within the list without wrapping: at index 2 of three entries a delta of 1 stays at 2. The
// packet is opened last because OnPacketButton takes its number from the caption that ShowKind has
// just written.
void C1394ErrorSummaryDlg::OnSpin(int k, int delta) {
  const int count = static_cast<int>(lists[static_cast<std::size_t>(k)].size());
  int& i = index[static_cast<std::size_t>(k)];
  // For an empty list the inner max keeps the upper bound at 0 instead of -1; std::clamp needs its
  // bounds in order.
  i = std::clamp(i + delta, 0, std::max(0, count - 1));
  ShowKind(k, true);
  OnPacketButton(k);
}

void C1394ErrorSummaryDlg::OnPacketButton(int k) {
  const std::string text = GetDlgItemText(static_cast<std::uint32_t>(kButton[k]));
  // The caption is empty when the kind has no errors, and goToPacket may not be set; in either
  // case nothing happens.
  if (text.empty() || !goToPacket) return;
  goToPacket(static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10)));
}

std::string Error1394ReportText(const std::array<std::vector<std::uint32_t>, 7>& lists, const std::string& fileName) {
  static constexpr const char* kRule = "\n_______|_______________________________________________________________________\n";
  std::string out = "\n   Error report for " + fileName + " recording file.\n";
  // The report has its own order of kinds: transaction codes, header CRCs, data CRCs, PHY packets,
  // acknowledges, data lengths, reserved fields. The numbers index both the lists and the names.
  for (int k : {0, 4, 2, 5, 1, 3, 6}) {
    const auto& list = lists[static_cast<std::size_t>(k)];
    out += kRule;
    out += Format("%s (%d):", C1394ErrorSummaryDlg::kKindNames[k], static_cast<int>(list.size()));
    // Starting past the limit makes the first packet open a margin line, while an empty kind gets
    // its heading and nothing more.
    std::size_t column = 80;
    for (std::uint32_t packet : list) {
      const std::string item = Format(" %d;", static_cast<int>(packet));
      // Lines hold at most 79 characters. The margin takes 8, so items such as " 123;" with 5 each
      // fit 14 times, up to column 78; a fifteenth would reach 83 and starts a new line.
      if (column + item.size() > 79) {
        out += "\n_______|";
        column = 8;
      }
      out += item;
      column += item.size();
    }
  }
  out += kRule;
  return out;
}

void C1394ErrorSummaryDlg::OnSaveAs() {
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "txt";
  request.overwritePrompt = true;
  std::string base = traceFileName;
  // The folder goes first, so that a dot in a folder name is not taken for the extension.
  // "/a.b/run.1.usb" becomes "run.1.usb", then "run.1", and the name offered is "run.1.txt".
  if (const auto slash = base.find_last_of('/'); slash != std::string::npos) base = base.substr(slash + 1);
  if (const auto dot = base.find_last_of('.'); dot != std::string::npos) base = base.substr(0, dot);
  request.fileName = base + ".txt";
  request.keepFolder = true;
  const auto chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return;
  if (!platform::WriteFileAtomically(chosen.front(), Error1394ReportText(lists, traceFileName)))
    platform::MessageBox("Unable to save Error Report", platform::MB_OK | platform::MB_ICONERROR, "Error!");
}

// --------------------------------------------------------------- calculator

namespace {

DialogTemplate TimingTemplate() {
  DialogTemplate t{C1394TimingDlg::kTemplateId, "Timing and Bus Usage calculator", {}, {}};
  auto add = [&t](std::uint32_t id, ControlKind kind, const char* text) { t.controls.push_back(C(id, kind, text)); };
  add(0xFFFF, ControlKind::Static, "From packet:");
  add(1224, ControlKind::Edit, "");
  add(0xFFFF, ControlKind::Static, "To packet:");
  add(1225, ControlKind::Edit, "");
  add(1226, ControlKind::CheckBox, "&Total time");
  add(314, ControlKind::Static, "");
  static constexpr const char* kRows[7] = {"Speed &100",        "Speed &200",   "Speed &400", "All &Isochronous",
                                           "All &Asynchronous", "ISO &Channel", "&Node"};
  // Row i has its box at 1227 + i, its share at 300 + i and its rate at 307 + i. The channel row,
  // 5, thus uses 1232, 305 and 312, and the node row, 6, uses 1233, 306 and 313.
  for (int i = 0; i < 7; ++i) {
    add(static_cast<std::uint32_t>(1227 + i), ControlKind::CheckBox, kRows[i]);
    add(static_cast<std::uint32_t>(300 + i), ControlKind::Static, "");
    add(static_cast<std::uint32_t>(307 + i), ControlKind::Static, "");
  }
  add(1234, ControlKind::Edit, "");
  add(1235, ControlKind::CheckBox, "&Data Only");
  add(0xFFFF, ControlKind::Static, "Src:");
  add(1236, ControlKind::Edit, "");
  add(0xFFFF, ControlKind::Static, "Dest:");
  add(1237, ControlKind::Edit, "");
  add(1238, ControlKind::RadioButton, "&Write");
  add(1239, ControlKind::RadioButton, "&Read");
  add(1240, ControlKind::RadioButton, "A&ll");
  add(1241, ControlKind::CheckBox, "Data &Only");
  add(1254, ControlKind::CheckBox, "Both &Ways");
  add(1006, ControlKind::Button, "Calculate");
  add(platform::IDOK, ControlKind::DefButton, "Done");
  return t;
}

constexpr const char* kMissing = "Missing Input";

}  // namespace

C1394TimingDlg::C1394TimingDlg(QWidget* parent) : platform::Dialog(TimingTemplate(), parent) {
  OnControl(1232, platform::BN_CLICKED, [this] { OnChannelBox(); });
  OnControl(1233, platform::BN_CLICKED, [this] { OnNodeBox(); });
  OnControl(1006, platform::BN_CLICKED, [this] { OnCalculate(); });
}

bool C1394TimingDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  // Selects "All", which matches the option block's default direction of 2. The two calls after it
  // bring the channel and node fields in line with their boxes before the first click.
  CheckRadioButton(1238, 1240, 1240);
  OnChannelBox();
  OnNodeBox();
  return true;
}

void C1394TimingDlg::OnChannelBox() {
  const bool on = IsDlgButtonChecked(1232) != 0;
  for (std::uint32_t id : {1234u, 1235u}) EnableItem(id, on);
}

void C1394TimingDlg::OnNodeBox() {
  const bool on = IsDlgButtonChecked(1233) != 0;
  for (std::uint32_t id : {1236u, 1237u, 1238u, 1239u, 1240u, 1241u, 1254u}) EnableItem(id, on);
}

// Works in stages and can return false after part of the option block has been written. Channel
// and node values are read when their rows are on and otherwise keep their earlier values.
bool C1394TimingDlg::ReadOptions(std::uint32_t packetCount) {
  options.totalTime = IsDlgButtonChecked(1226) != 0;
  bool any = options.totalTime;
  for (int i = 0; i < 7; ++i) {
    options.rows[static_cast<std::size_t>(i)] = IsDlgButtonChecked(static_cast<std::uint32_t>(1227 + i)) != 0;
    any = any || options.rows[static_cast<std::size_t>(i)];
  }
  if (!any) {
    for (std::uint32_t id = 300; id <= 314; ++id) SetDlgItemText(id, "");
    return false;
  }
  if (options.rows[5]) {
    const std::string text = GetDlgItemText(1234);
    if (text.empty()) {
      platform::MessageBox("Please enter the number of Isochonous channel !", platform::MB_OK, kMissing);
      return false;
    }
    // Text that is not a number gives channel 0. Channels end at 63, so 70 becomes 63 and the
    // field is changed to show it.
    options.channel = std::atoi(text.c_str());
    if (options.channel > 63) {
      options.channel = 63;
      SetDlgItemText(1234, "63");
    }
    options.channelDataOnly = IsDlgButtonChecked(1235) != 0;
  }
  if (options.rows[6]) {
    const std::string source = GetDlgItemText(1236), dest = GetDlgItemText(1237);
    if (source.empty()) {
      platform::MessageBox("Please enter the Source ID !", platform::MB_OK, kMissing);
      return false;
    }
    if (dest.empty()) {
      platform::MessageBox("Please enter the Destination ID !", platform::MB_OK, kMissing);
      return false;
    }
    // IDs are typed in hex. A value below 64 is a bare physical ID and gets the local bus number
    // 0x3FF in the upper ten bits: "3" becomes 0xFFC3 and "10" becomes 0xFFD0, while "FFC1" stays
    // as it is.
    auto id = [](const std::string& text) {
      auto v = static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
      return static_cast<std::uint16_t>(v < 64 ? v | 0xFFC0 : v);
    };
    options.sourceId = id(source);
    options.destinationId = id(dest);
    options.nodeDataOnly = IsDlgButtonChecked(1241) != 0;
    options.bothWays = IsDlgButtonChecked(1254) != 0;
    options.direction = IsDlgButtonChecked(1238) ? 0 : IsDlgButtonChecked(1239) ? 1 : 2;
  }
  // Packet numbers start at 0, so 100 packets end at 99. The test for 0 keeps the unsigned
  // subtraction from wrapping.
  const std::uint32_t last = packetCount > 0 ? packetCount - 1 : 0;
  std::string from = GetDlgItemText(1224), to = GetDlgItemText(1225);
  if (from.empty()) SetDlgItemText(1224, from = "0");
  if (to.empty()) SetDlgItemText(1225, to = std::to_string(last));
  options.from = static_cast<std::uint32_t>(std::strtoul(from.c_str(), nullptr, 10));
  options.to = static_cast<std::uint32_t>(std::strtoul(to.c_str(), nullptr, 10));
  // A reversed range is swapped before the end is limited: in a trace of 100 packets, 500 and 10
  // become 10 to 99. The field still shows 500, since the limit is not written back.
  if (options.to < options.from) {
    std::swap(options.from, options.to);
    SetDlgItemText(1224, std::to_string(options.from));
    SetDlgItemText(1225, std::to_string(options.to));
  }
  options.to = std::min(options.to, last);
  return true;
}

// Checks the document before the fields, so input messages come up just for a trace that can be
// timed. Old results are cleared after the input is accepted and stay in place while a channel or
// ID has yet to be entered.
void C1394TimingDlg::OnCalculate() {
  CScrutanelDoc* doc = activeDocument ? activeDocument() : nullptr;
  if (doc == nullptr) {
    EndDialog(platform::IDOK);
    return;
  }
  if (doc->recordingMode < 2) {
    platform::MessageBox("This file was recorded with an old version of USB Dravo software\nand Long Timestamps were "
                         "not saved.",
                         platform::MB_OK, "Unable to calculate time");
    return;
  }
  if (doc->GetPacketCount() == 0) return;
  if (!ReadOptions(doc->GetPacketCount())) return;
  for (std::uint32_t id = 300; id <= 314; ++id) SetDlgItemText(id, "");
  TimingRequest request;
  request.startPacket = options.from;
  request.endPacket = options.to;
  const int result = doc->CalculateTiming(request);
  static constexpr const char* kShort[3] = {
      "The starting packet you specified is a\nshort packet (PHY or zero length ISO). Such packets\ndo not have full "
      "timestamp recorded. Please select\n an adjacent packet for your calculation.",
      "The endinging packet you specified is a\nshort packet (PHY or zero length ISO). Such packets\ndo not have full "
      "timestamp recorded. Please select\n an adjacent packet for your calculation.",
      "The starting and ending packets you specified are both\nshort packets (PHY or zero length ISO). Such "
      "packets\ndo not have full timestamp recorded. Please select\nadjacent packets for your calculation."};
  // Results 1 to 3 choose the message for a short start packet, end packet or both; another
  // nonzero result ends without one.
  if (result >= 1 && result <= 3) {
    platform::MessageBox(kShort[result - 1], platform::MB_OK, "Unable to calculate");
    return;
  }
  if (result != 0) return;
  options.total = request.totalTime;
  for (int i = 0; i < 6; ++i) {
    options.time[static_cast<std::size_t>(i)] = request.times[i];
    options.count[static_cast<std::size_t>(i)] = request.bits[i];
  }
  ShowResults();
}

void C1394TimingDlg::ShowResults() {
  if (options.totalTime) SetDlgItemText(314, FormatDuration(options.total));
  // Shares and rates need a time span to relate to.
  if (options.from >= options.to || options.total <= 0) return;
  // A time of 250 in a total of 1000 shows 25.000 %. The rate is the bit count times 1000 over the
  // total, which is Mb/s when the total is in nanoseconds: 50000 bits in 1000000 ns give 50.000.
  for (int i = 0; i < 7; ++i) {
    if (!options.rows[static_cast<std::size_t>(i)]) continue;
    SetDlgItemText(static_cast<std::uint32_t>(300 + i),
                   Format("%3.3f %%", options.time[static_cast<std::size_t>(i)] * 100 / options.total));
    SetDlgItemText(static_cast<std::uint32_t>(307 + i),
                   Format("%3.3f Mb/s", options.count[static_cast<std::size_t>(i)] * 1000 / options.total));
  }
}

}  // namespace legacy
