/*
 * Works out how a stretch of the trace divides its time and bandwidth among bus speeds,
 * transactions and one device. The window is modeless: Open resets and shows it, and closing hides
 * it. OnCalculate gathers check boxes, filters and packet range into block_, has the document
 * compute on it and passes the outcome to ShowResults. Open can also take a ready request, which
 * TakeOver copies into block_ and the controls before the calculation starts at once. The active
 * document is fetched anew through a callback at each use, since it may be absent. Packets are
 * indexes over both channels, shown as a number and an "S" box.
 */
#include "legacy/dravo/TimingCalculatorDlg.h"

#include <cstdio>
#include <cstdlib>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "legacy/OlderRecord.h"
#include "legacy/dravo/DialogControls_p.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/DialogColumns.h"

namespace legacy {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

using dialog_controls::C;

// A table: a row for each total (its box or name, the share of the time,
// the bandwidth), the packet range above it, the filters below.
DialogTemplate CalculatorTemplate() {
  DialogTemplate t{214, "Timing and Bus Usage calculator", {}, {}};
  // A plain add starts a new row, and beside continues the row of the control before it, so the
  // order of the calls is the layout.
  auto add = [&t](std::uint32_t id, ControlKind kind, const char* text) { t.controls.push_back(C(id, kind, text)); };
  auto beside = [&t](std::uint32_t id, ControlKind kind, const char* text) {
    t.controls.push_back(platform::Beside(C(id, kind, text)));
  };
  add(0, ControlKind::Static, "From packet:");
  beside(1224, ControlKind::Edit, "");
  beside(1391, ControlKind::CheckBox, "S");
  add(0, ControlKind::Static, "To packet:");
  beside(1225, ControlKind::Edit, "");
  beside(1392, ControlKind::CheckBox, "S");
  add(1402, ControlKind::RadioButton, "Primary");
  beside(1403, ControlKind::RadioButton, "Secondary");
  add(0, ControlKind::Static, "TOTAL TIME:");
  beside(316, ControlKind::Static, "");
  // An id of 0 makes the row a plain label instead of a check box. Such rows depend on the check
  // box above them: "incl. Idle:" on its own quantity, "Data Only:" on the device.
  const std::pair<std::uint32_t, const char*> rows[] = {
      {1359, "&Global"},   {1227, "&Low Speed"},   {1228, "&Full Speed"},         {1360, "T&ransactions    w/o Idle:"},
      {0, "incl. Idle:"},  {1358, "&Device (dec)     w/o Idle:"}, {0, "incl. Idle:"}, {0, "Data Only:"}};
  // The ids follow the order of the results and not of the rows. ShowResults fills 300 to 305 and
  // 308 to 313 in one loop and the including-idle shares 306 and 307 apart. The bandwidth cells
  // 314 and 315 get no value, so those rows show a share alone.
  const std::uint32_t shares[] = {300, 301, 302, 303, 306, 304, 307, 305};
  const std::uint32_t bandwidths[] = {308, 309, 310, 311, 314, 312, 315, 313};
  for (std::size_t r = 0; r < 8; ++r) {
    add(rows[r].first, rows[r].first != 0 ? ControlKind::CheckBox : ControlKind::Static, rows[r].second);
    beside(shares[r], ControlKind::Static, "");
    beside(bandwidths[r], ControlKind::Static, "");
  }
  add(0, ControlKind::Static, "Addr:");
  beside(1356, ControlKind::Edit, "");
  beside(0, ControlKind::Static, "EndP:");
  beside(1357, ControlKind::Edit, "");
  add(1355, ControlKind::CheckBox, "&Setup");
  beside(1354, ControlKind::CheckBox, "&In");
  beside(1255, ControlKind::CheckBox, "&Out");
  add(1349, ControlKind::CheckBox, "Qualify &Handshake");
  beside(1350, ControlKind::CheckBox, "&NAK");
  beside(1351, ControlKind::CheckBox, "&ACK");
  add(1367, ControlKind::Button, "Ad&vanced Filtering");
  add(1006, ControlKind::DefButton, "&Calculate");
  add(1365, ControlKind::Button, "Show Form&ulas");
  add(platform::IDOK, ControlKind::Button, "Don&e");
  return t;
}

// The filter controls that ToggleAdvanced shows and hides together. Address and endpoint are not
// among them and stay visible.
constexpr std::uint32_t kAdvanced[] = {1355, 1354, 1255, 1349, 1350, 1351};

std::string Percent(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%3.3f %%", value);
  return text;
}

std::string Bandwidth(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%3.3f Mb/s", value);
  return text;
}

}  // namespace

CTimingCalculatorDlg::CTimingCalculatorDlg(std::function<CScrutanelDoc*()> activeDocument, QWidget* parent)
    : platform::Dialog(CalculatorTemplate(), parent), activeDocument_(std::move(activeDocument)) {
  // The user can go on working in the trace while the calculator is open.
  setModal(false);
  // The rows' names line up, and so do their results ("100.000 %",
  // "12.000 Mb/s") once calculated.
  std::vector<std::vector<QWidget*>> names;
  for (QWidget* label :
       platform::LabelsReading(*this, {"From packet:", "To packet:", "TOTAL TIME:", "incl. Idle:", "Data Only:", "Addr:"}))
    names.push_back({label});
  for (std::uint32_t id : {1359u, 1227u, 1228u, 1360u, 1358u, 1402u}) names.push_back({GetDlgItem(id)});
  platform::LineUpColumns(names);
  // The including-idle and data-only rows continue the Transactions and
  // Device rows: their names stand at the right of the name column, next
  // to their results, under "w/o Idle:".
  for (QWidget* w : platform::LabelsReading(*this, {"incl. Idle:", "Data Only:"}))
    static_cast<QLabel*>(w)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Room for the widest result is reserved beforehand, so the columns keep their width when
  // figures appear. The ids 300 to 316 take in the shares, the bandwidths and the total time.
  const int result = fontMetrics().horizontalAdvance(QStringLiteral("100.000 Mb/s  "));
  for (std::uint32_t id = 300; id <= 316; ++id)
    if (QWidget* w = GetDlgItem(id)) w->setMinimumWidth(result);
  for (std::uint32_t id : {1224u, 1225u, 1356u, 1357u})
    if (QWidget* w = GetDlgItem(id)) w->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000000")) + 12);
  // No row is selected at first; InitialState copies these flags into the check boxes.
  block_.global = block_.lowSpeed = block_.fullSpeed = block_.transactions = block_.device = 0;
  OnControl(1006, platform::BN_CLICKED, [this] { OnCalculate(); });
  OnControl(1365, platform::BN_CLICKED, [this] {
    CBandwidthFormulasDlg formulas(this);
    formulas.DoModal();
  });
  OnControl(1367, platform::BN_CLICKED, [this] { ToggleAdvanced(); });
  for (std::uint32_t id : {1358u, 1349u}) OnControl(id, platform::BN_CLICKED, [this] { DeviceRule(); });
  // Each radio button's handler unchecks the other one itself. In block_.channel, 1 is the primary
  // and 0 the secondary channel.
  OnControl(1402, platform::BN_CLICKED, [this] {
    block_.channel = 1;
    CheckDlgButton(1403, 0);
  });
  OnControl(1403, platform::BN_CLICKED, [this] {
    block_.channel = 0;
    CheckDlgButton(1402, 0);
  });
}

bool CTimingCalculatorDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  InitialState();
  return true;
}

bool CTimingCalculatorDlg::BoxesShown(const CScrutanelDoc* doc) const { return doc && doc->TwoChannels(); }

// Brings the controls in line with block_ and the active document. It runs on every Open, because
// the document, and with it the number of channels, may have changed since the last time.
void CTimingCalculatorDlg::InitialState() {
  const std::pair<std::uint32_t, int> limits[] = {{1224, 8}, {1225, 8}, {1356, 3}, {1357, 2}};
  for (auto [id, length] : limits)
    if (auto* edit = Item<QLineEdit>(id)) edit->setMaxLength(length);
  const bool two = BoxesShown(activeDocument_ ? activeDocument_() : nullptr);
  for (std::uint32_t id : {1391u, 1392u, 1402u, 1403u}) ShowItem(id, two);
  CheckRadioButton(1402, 1403, block_.channel ? 1402 : 1403);
  CheckDlgButton(1359, block_.global);
  CheckDlgButton(1227, block_.lowSpeed);
  CheckDlgButton(1228, block_.fullSpeed);
  CheckDlgButton(1360, block_.transactions);
  CheckDlgButton(1358, block_.device);
  // ToggleAdvanced flips the flag, so it is set to true first to make sure that the call ends with
  // the filters hidden and reset.
  advanced_ = true;
  ToggleAdvanced();  // off, with Setup, In and Out checked
  DeviceRule();
  initialised_ = true;
}

// The filters apply to the device rows, so they are enabled with the device box; NAK and ACK need
// the handshake qualifier as well. Check marks are left as they are, so this must run again after
// code changes either box.
void CTimingCalculatorDlg::DeviceRule() {
  const bool device = IsDlgButtonChecked(1358) != 0;
  for (std::uint32_t id : {1356u, 1357u, 1355u, 1354u, 1255u, 1349u}) EnableItem(id, device);
  const bool handshake = device && IsDlgButtonChecked(1349);
  EnableItem(1350, handshake);
  EnableItem(1351, handshake);
}

// The neutral filter: all three token types count and no handshake is asked for.
void CTimingCalculatorDlg::ResetAdvanced() {
  for (std::uint32_t id : {1355u, 1354u, 1255u}) CheckDlgButton(id, 1);
  for (std::uint32_t id : {1349u, 1350u, 1351u}) CheckDlgButton(id, 0);
}

void CTimingCalculatorDlg::ToggleAdvanced() {
  advanced_ = !advanced_;
  for (std::uint32_t id : kAdvanced) ShowItem(id, advanced_);
  if (advanced_) {
    SetDlgItemText(1367, "Ad&vanced Filtering Off");
  } else {
    // Hidden boxes are still read by OnCalculate. Resetting them here keeps a filter that the user
    // can no longer see from narrowing the device figures.
    ResetAdvanced();
    SetDlgItemText(1367, "Ad&vanced Filtering");
  }
  DeviceRule();
}

void CTimingCalculatorDlg::Open(const TimingRequest* request) {
  // The full initialisation runs InitialState itself and is needed once; later openings just
  // refresh the controls.
  if (!initialised_) OnInitDialog();
  else InitialState();
  show();
  // Brings the window back if it was minimised, where show alone would leave it so.
  showNormal();
  raise();
  activateWindow();
  // This must follow the initialisation, which would otherwise overwrite the check boxes that
  // TakeOver sets.
  if (request) {
    TakeOver(*request);
    OnCalculate();
  }
}

// Hides the window instead of ending it, so Open can show the same one again with its packet range
// still filled in.
void CTimingCalculatorDlg::OnOK() { hide(); }

// Loads a request made elsewhere. All rows are unchecked and totalOnly_ is set, which lets
// OnCalculate go ahead for the total time alone.
void CTimingCalculatorDlg::TakeOver(const TimingRequest& request) {
  block_ = request;
  totalOnly_ = true;
  for (std::uint32_t id : {1359u, 1227u, 1228u, 1360u, 1358u}) CheckDlgButton(id, 0);
  DeviceRule();
  CScrutanelDoc* doc = activeDocument_ ? activeDocument_() : nullptr;
  const std::uint32_t n = doc ? doc->GetPacketCount() : 0;
  const std::uint32_t L = doc && doc->TwoChannels() ? doc->FirstSecondary() : n;
  const std::pair<std::uint32_t, std::uint32_t> shown[] = {{1224, 1391}, {1225, 1392}};
  const std::uint32_t values[] = {request.startPacket, request.endPacket};
  for (int k = 0; k < 2; ++k) {
    const std::uint32_t x = values[k];
    // Converts an index to the number shown: with 1000 primary packets, 999 stays 999 and 1005
    // becomes 5 with "S" checked. ReadPacket adds the 1000 again. With one channel nothing is
    // subtracted, and the box stays unchecked.
    const std::uint32_t number = x + 1 <= L ? x : x - (doc && doc->TwoChannels() ? doc->FirstSecondary() : 0);
    SetDlgItemText(shown[k].first, std::to_string(number));
    CheckDlgButton(shown[k].second, number != x);
  }
}

void CTimingCalculatorDlg::ClearResults() {
  for (std::uint32_t id = 300; id <= 316; ++id) SetDlgItemText(id, "");
}

// Reads one end of the range as an index over both channels and writes the number actually used
// back into the edit. A blank field returns false, which makes OnCalculate stop with empty
// results, though packet is still set to the first or last primary packet.
bool CTimingCalculatorDlg::ReadPacket(CScrutanelDoc& doc, std::uint32_t edit, std::uint32_t box, bool isTo,
                                      std::uint32_t& packet) {
  const std::uint32_t N = doc.GetPacketCount();
  const std::uint32_t L = doc.TwoChannels() ? doc.FirstSecondary() : N;
  const std::string text = GetDlgItemText(edit);
  if (text.empty()) {
    CheckDlgButton(box, 0);
    packet = isTo ? L - 1 : 0;
    return false;
  }
  // Base 0 lets the prefix choose the number system: 0x10 is read as 16, and 010 as 8. The value
  // written back below is decimal.
  long long n = std::strtoll(text.c_str(), nullptr, 0);
  if (n < 0) n = 0;
  if (BoxesShown(&doc) && IsDlgButtonChecked(box)) {
    // The number counts within the secondary channel. With 1500 packets, the secondary ones from
    // 1000 on, 700 is cut to 499: packet becomes 1499 and the edit shows 499.
    const long long count = static_cast<long long>(N) - doc.FirstSecondary();
    if (n >= count) n = count - 1;
    packet = static_cast<std::uint32_t>(doc.FirstSecondary() + n);
  } else if (n < static_cast<long long>(L)) {
    packet = static_cast<std::uint32_t>(n);
  } else {
    n = L - 1;
    packet = L - 1;
  }
  SetDlgItemText(edit, std::to_string(n));
  return true;
}

// The checks run from cheap to costly, and each one that fails returns before the document is
// asked to calculate. Without a document the window hides.
void CTimingCalculatorDlg::OnCalculate() {
  CScrutanelDoc* doc = activeDocument_ ? activeDocument_() : nullptr;
  if (!doc) {
    OnOK();
    return;
  }
  // An empty trace has to stop here, because ReadPacket takes the last packet as a count minus 1,
  // which would wrap round at 0.
  if (doc->GetPacketCount() == 0) return;
  block_.global = IsDlgButtonChecked(1359);
  block_.lowSpeed = IsDlgButtonChecked(1227);
  block_.fullSpeed = IsDlgButtonChecked(1228);
  block_.transactions = IsDlgButtonChecked(1360);
  block_.device = IsDlgButtonChecked(1358);
  // A trace with one channel always counts as primary, whatever the hidden radio buttons say.
  block_.channel = BoxesShown(doc) ? (IsDlgButtonChecked(1402) ? 1 : 0) : 1;
  if (!block_.global && !block_.lowSpeed && !block_.fullSpeed && !block_.transactions && !block_.device &&
      !totalOnly_) {
    ClearResults();
    return;
  }
  // The filter fields are refreshed just for a device calculation; otherwise block_ keeps its
  // earlier values.
  if (block_.device) {
    const std::string address = GetDlgItemText(1356);
    if (address.empty()) {
      platform::MessageBox("Please enter the Address !", platform::MB_OK, "Missing Input");
      return;
    }
    // Keeps the 7 bits of a USB address, so 200 becomes 72.
    block_.address = static_cast<std::uint8_t>(std::strtol(address.c_str(), nullptr, 10) & 0x7F);
    const std::string endpoint = GetDlgItemText(1357);
    // A blank endpoint becomes 128, above the USB endpoint numbers 0 to 15, and selects all
    // endpoints.
    block_.endpoint = endpoint.empty() ? 128 : static_cast<std::uint16_t>(std::strtol(endpoint.c_str(), nullptr, 10));
    block_.pidMask = (IsDlgButtonChecked(1355) ? 16u : 0u) | (IsDlgButtonChecked(1354) ? 64u : 0u) |
                     (IsDlgButtonChecked(1255) ? 128u : 0u);
    block_.qualifyHandshake = IsDlgButtonChecked(1349);
    block_.handshakeKind = (IsDlgButtonChecked(1351) ? 2048u : 0u) | (IsDlgButtonChecked(1350) ? 1024u : 0u);
  }
  std::uint32_t first = 0, last = 0;
  const bool hasFrom = ReadPacket(*doc, 1224, 1391, false, first);
  const bool hasTo = ReadPacket(*doc, 1225, 1392, true, last);
  if (!hasFrom || !hasTo) {
    ClearResults();
    return;
  }
  // The document decides which packet comes first, since across two channels a higher index need
  // not mean a later packet. The texts and the "S" boxes are swapped together, because a number
  // names its packet only along with its box.
  if (doc->IsBefore(last, first)) {
    std::swap(first, last);
    const std::string a = GetDlgItemText(1224), b = GetDlgItemText(1225);
    SetDlgItemText(1224, b);
    SetDlgItemText(1225, a);
    const int sa = IsDlgButtonChecked(1391), sb = IsDlgButtonChecked(1392);
    CheckDlgButton(1391, sb);
    CheckDlgButton(1392, sa);
  }
  block_.startPacket = first;
  block_.endPacket = last;
  // Old figures are removed before the calculation, so a refused range does not leave results of
  // an earlier one on show.
  ClearResults();
  const int result = doc->CalculateTiming(block_);
  static const char* const kShort[] = {
      "The starting packet you specified is an\nillegal short packet. Such packets do not have\n a reliable timestamp "
      "recorded. \nPlease select an adjacent packet for your calculation.",
      "The ending packet you specified is an\nillegal short packet. Such packets do not have\n a reliable timestamp "
      "recorded. \nPlease select an adjacent packet for your calculation.",
      "The starting and ending packets you specified\n are both illegal short packets. Such packets\ndo not have a "
      "reliable timestamp recorded. \nPlease select adjacent packets for your calculation."};
  // A result of 0 means success, and 1, 2 and 3 choose the message at index 0, 1 and 2. Another
  // value leaves the result cells empty without a message.
  if (result == 0) ShowResults(*doc);
  else if (result >= 1 && result <= 3) platform::MessageBox(kShort[result - 1], platform::MB_OK, "Unable to calculate");
}

void CTimingCalculatorDlg::ShowResults(CScrutanelDoc& doc) {
  const double T = block_.totalTime;
  SetDlgItemText(316, FormatDuration(T));
  // The total has been written by now; a range that still runs backwards gets no shares.
  if (doc.IsBefore(block_.endPacket, block_.startPacket)) return;
  // Equal time stamps give no time to share: the shares stay empty.
  if (!(T > 0)) return;
  // The index k is shared by the flags, the times, the bits and the result ids. The device flag
  // stands twice because entry 5, the data-only row, has no box of its own.
  const int on[6] = {block_.global, block_.lowSpeed, block_.fullSpeed, block_.transactions, block_.device,
                     block_.device};
  for (int k = 0; k < 6; ++k) {
    if (!on[k]) continue;
    SetDlgItemText(300 + static_cast<std::uint32_t>(k), Percent(block_.times[k] * 100 / T));
    // The factor 1000 gives Mb/s for a total in nanoseconds: 12,000 bits in 1,000,000 ns are
    // 12,000 * 1000 / 1,000,000 = 12 Mb/s.
    SetDlgItemText(308 + static_cast<std::uint32_t>(k), Bandwidth(block_.bits[k] * 1000 / T));
  }
  // The times including idle use the same index as the flags, 3 for transactions and 4 for the
  // device, but their cells 306 and 307 lie outside the loop's ids.
  if (block_.transactions) SetDlgItemText(306, Percent(block_.timesWithIdle[3] * 100 / T));
  if (block_.device) SetDlgItemText(307, Percent(block_.timesWithIdle[4] * 100 / T));
}

// The formulas are fixed labels with no link to the calculation, so a change to how a share is
// worked out has to be repeated here by hand.
CBandwidthFormulasDlg::CBandwidthFormulasDlg(QWidget* parent)
    : platform::Dialog(
          DialogTemplate{
              232, "Bandwidth Formulas", {},
              {C(0, ControlKind::Static, "TOTAL TIME = time difference between the two selected packets"),
               C(0, ControlKind::Static, "Global usage = non-idle time / TOTAL TIME"),
               C(0, ControlKind::Static, "Low Speed usage = (full-speed PRE + low-speed packet time) / TOTAL TIME"),
               C(0, ControlKind::Static, "Full Speed usage = (full-speed packets - full-speed PRE time) / TOTAL TIME"),
               C(0, ControlKind::Static, "Transaction usage w/o Idle = (non-idle time - SOF's) / TOTAL TIME"),
               C(0, ControlKind::Static, "Transaction usage incl. Idle = elapsed time of transactions / TOTAL TIME"),
               C(0, ControlKind::Static, "Device usage = as Transactions, for the one selected device"),
               C(0, ControlKind::Static, "Data Only counts only the data bit fields (no CRC16 bits)"),
               C(0, ControlKind::Static,
                 "Address and endpoint are decimal; a blank endpoint selects all endpoints of the address"),
               C(0, ControlKind::Static,
                 "Qualify Handshake counts only the transactions whose NAK or ACK handshake was selected"),
               C(platform::IDOK, ControlKind::DefButton, "OK")}},
          parent) {}

}  // namespace legacy
