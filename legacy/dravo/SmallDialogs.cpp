/*
 * Asks for export settings, a packet range, a packet number or a trace comment, and shows a
 * packet's bytes as hex. The constructors build the controls from a template, OnInitDialog fills
 * them, and a dialog with an OnOK of its own stores the entries before it closes with IDOK. The
 * export dialog writes straight into the caller's ExportRequest, partly while it is still open, so
 * the request must outlive it; the other dialogs keep their results in public members. The range
 * dialog works on one index for both channels, with the secondary packets from FirstSecondary()
 * on, and converts it to and from a number plus an "S" box.
 */
#include "legacy/dravo/SmallDialogs.h"

#include <cstdio>
#include <cstdlib>

#include <QFont>
#include <QLineEdit>

#include "controls/CHexEdit.h"
#include "legacy/dravo/DialogControls_p.h"
#include "platform/core/MessageBox.h"

namespace legacy {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

using dialog_controls::C;

// A number edit of the program's edit class (decimal input).
CHexEdit* NumberEdit(platform::Dialog& dialog, std::uint32_t id, int maxLength) {
  auto* edit = new CHexEdit(&dialog);
  edit->mode = 2;
  // The length limit also bounds the value: 8 digits give at most 99,999,999, which fits the 32
  // bits that Number returns.
  edit->setMaxLength(maxLength);
  dialog.AddControl(id, edit);
  return edit;
}

// Reading stops at the first character that is not a digit, and text without digits gives 0.
// Callers that treat a blank field differently must therefore test for empty text first.
std::uint32_t Number(const std::string& text) { return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

// Mirrors the bit order, bit 0 becoming bit 7. For example 0x16 (0001 0110) gives 0x68 (0110
// 1000).
std::uint8_t ReverseByte(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= static_cast<std::uint8_t>(0x80u >> i);
  return r;
}

}  // namespace

// ------------------------------------------------------------- export data

CExportDataDlg::CExportDataDlg(ExportRequest* request, QWidget* parent)
    : platform::Dialog(DialogTemplate{233, "Export Data", {},
                                      {C(0, ControlKind::Static, "Addr:"), C(1356, ControlKind::Placeholder, ""),
                                       C(0, ControlKind::Static, "EndP:"), C(1357, ControlKind::Placeholder, ""),
                                       C(0, ControlKind::Static, "Blank EndP\n selects all"),
                                       C(1355, ControlKind::CheckBox, "&Setup"), C(1354, ControlKind::CheckBox, "&In"),
                                       C(1255, ControlKind::CheckBox, "&Out"),
                                       C(1349, ControlKind::CheckBox, "Qualify &Handshake"),
                                       C(1350, ControlKind::CheckBox, "&NAK"), C(1351, ControlKind::CheckBox, "&ACK"),
                                       C(1375, ControlKind::CheckBox, "Don't Print Data Headers"),
                                       C(1216, ControlKind::RadioButton, "&Binary"),
                                       C(1215, ControlKind::RadioButton, "&Text"),
                                       C(1390, ControlKind::CheckBox, "To Scr&een"),
                                       C(1217, ControlKind::CheckBox, "Si&ze (KB) :"),
                                       C(1218, ControlKind::Edit, ""), C(platform::IDOK, ControlKind::DefButton, "OK"),
                                       C(platform::IDCANCEL, ControlKind::Button, "Cancel")}},
                       parent),
      request_(request) {
  // The two number edits must exist before the connections below, which look them up by id and use
  // them without a null check.
  NumberEdit(*this, 1356, 3);
  NumberEdit(*this, 1357, 2);
  if (auto* size = Item<QLineEdit>(1218)) size->setMaxLength(4);
  for (std::uint32_t id : {1355u, 1354u, 1255u, 1350u, 1351u}) OnControl(id, platform::BN_CLICKED, [this] { HeaderRule(); });
  for (std::uint32_t id : {1356u, 1357u}) {
    auto* edit = Item<QLineEdit>(id);
    connect(edit, &QLineEdit::textChanged, this, [this] { HeaderRule(); });
  }
  OnControl(1375, platform::BN_CLICKED, [this] { HeaderRule(); });
  // Switching the qualifier off also clears both handshake boxes and the stored mask. Switching it
  // on again just enables the boxes, so the user has to choose NAK or ACK anew.
  OnControl(1349, platform::BN_CLICKED, [this] {
    HeaderRule();
    const bool on = IsDlgButtonChecked(1349) != 0;
    EnableItem(1350, on);
    EnableItem(1351, on);
    if (!on) {
      request_->handshakeMask = 0;
      CheckDlgButton(1350, 0);
      CheckDlgButton(1351, 0);
    }
  });
  for (std::uint32_t id : {1216u, 1215u, 1390u}) OnControl(id, platform::BN_CLICKED, [this] { TextBinaryRule(); });
  // The size box follows the text: typing a size checks it and emptying the field unchecks it.
  // OnOK can then find it checked without a size if the user clicks the box by hand.
  connect(Item<QLineEdit>(1218), &QLineEdit::textChanged, this,
          [this](const QString& text) { CheckDlgButton(1217, !text.isEmpty()); });
}

bool CExportDataDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  ExportRequest& r = *request_;
  // A known device presets the fields. The token mask bits are 0x10 for Setup, 0x40 for In and
  // 0x80 for Out, the same that OnOK writes back.
  if (r.deviceGiven) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", r.address);
    SetDlgItemText(1356, text);
    std::snprintf(text, sizeof text, "%02d", r.endpoint);
    SetDlgItemText(1357, text);
    CheckDlgButton(1355, (r.tokenMask & 0x10) != 0);
    CheckDlgButton(1354, (r.tokenMask & 0x40) != 0);
    CheckDlgButton(1255, (r.tokenMask & 0x80) != 0);
  }
  // The handshake fields are set in the request as well as in the controls, before the user
  // confirms anything. The start state is qualified by ACK alone (0x800).
  r.qualifyHandshake = 1;
  r.handshakeMask = 0x800;
  CheckDlgButton(1349, 1);
  EnableItem(1350, true);
  EnableItem(1351, true);
  CheckDlgButton(1350, 0);
  CheckDlgButton(1351, 1);
  // Text output is the start choice. It must be set before TextBinaryRule runs, because that rule
  // reads the radio button to decide about "To Screen".
  CheckRadioButton(1215, 1216, 1215);
  CheckDlgButton(1390, 0);
  HeaderRule();
  TextBinaryRule();
  return true;
}

// Headers can be left out just when the selection names one address, one endpoint and one token
// type. Address 5, endpoint 1 and In alone enable the box; a blank endpoint or In together with
// Out disables it. The result goes to printHeaders at once.
void CExportDataDlg::HeaderRule() {
  const std::string address = GetDlgItemText(1356), endpoint = GetDlgItemText(1357);
  // USB addresses have 7 bits and endpoint numbers 4, hence the limits 127 and 15. The empty tests
  // come first because Number would turn a blank field into a valid 0.
  const bool valid = !address.empty() && !endpoint.empty() && Number(address) <= 127 && Number(endpoint) <= 15;
  const int tokens = IsDlgButtonChecked(1355) + IsDlgButtonChecked(1354) + IsDlgButtonChecked(1255);
  if (valid && tokens == 1) {
    EnableItem(1375, true);
    request_->printHeaders = IsDlgButtonChecked(1375) ? 0 : 1;
  } else {
    EnableItem(1375, false);
    // The check mark is removed along with the enabling, so headers stay on when the selection
    // later becomes valid again, until the user checks the box anew.
    CheckDlgButton(1375, 0);
    request_->printHeaders = 1;
  }
}

// Output to the screen goes with text only. Choosing binary clears the box and toScreen, so a
// return to text starts with the box unchecked.
void CExportDataDlg::TextBinaryRule() {
  HeaderRule();
  if (IsDlgButtonChecked(1215)) {
    EnableItem(1390, true);
    request_->toScreen = IsDlgButtonChecked(1390);
  } else {
    request_->toScreen = 0;
    CheckDlgButton(1390, 0);
    EnableItem(1390, false);
  }
}

// Copies the controls into the request and closes. A missing address or size shows a message and
// returns without EndDialog, so the dialog stays open; fields stored before the size test are
// simply written again on the next OK.
void CExportDataDlg::OnOK() {
  HeaderRule();
  const std::string address = GetDlgItemText(1356);
  if (address.empty()) {
    platform::MessageBox("Please enter the Address !", platform::MB_OK, "Missing Input");
    return;
  }
  ExportRequest& r = *request_;
  r.address = static_cast<std::uint16_t>(Number(address));
  const std::string endpoint = GetDlgItemText(1357);
  // A blank endpoint is stored as 128, which lies outside the endpoint numbers 0 to 15 and so can
  // stand for all of them.
  r.endpoint = endpoint.empty() ? 128 : static_cast<std::uint16_t>(Number(endpoint));
  r.tokenMask = (IsDlgButtonChecked(1354) ? 0x40u : 0u) | (IsDlgButtonChecked(1355) ? 0x10u : 0u) |
                (IsDlgButtonChecked(1255) ? 0x80u : 0u);
  r.qualifyHandshake = IsDlgButtonChecked(1349);
  r.handshakeMask = (IsDlgButtonChecked(1351) ? 0x800u : 0u) | (IsDlgButtonChecked(1350) ? 0x400u : 0u);
  r.binary = IsDlgButtonChecked(1216);
  if (!IsDlgButtonChecked(1217)) {
    // With the size box unchecked, -1 records that no size was given.
    r.sizeInBytes = -1;
  } else {
    const std::string size = GetDlgItemText(1218);
    if (size.empty()) {
      platform::MessageBox("Please enter the desired size.", platform::MB_OK, "Missing Input");
      return;
    }
    // The field holds kilobytes: 64 becomes 65,536 bytes. Its 4 digits keep the product at
    // 10,238,976 or less, well inside a signed 32-bit number.
    r.sizeInBytes = static_cast<std::int32_t>(Number(size) * 1024);
  }
  EndDialog(platform::IDOK);
}

// ------------------------------------------------------------ packet range

namespace {
// Each number on the line of its label, with its "S" box after it.
DialogTemplate PacketRangeTemplate(const std::string& caption, const char* fromLabel, const char* toLabel) {
  return DialogTemplate{155, caption, {160, 74},
                        {C(0, ControlKind::Static, fromLabel, 7, 9, 72, 19),
                         C(1112, ControlKind::Placeholder, "", 74, 7, 124, 21),
                         C(1393, ControlKind::CheckBox, "S", 130, 8, 154, 20),
                         C(0, ControlKind::Static, toLabel, 7, 29, 72, 39),
                         C(1113, ControlKind::Placeholder, "", 74, 27, 124, 41),
                         C(1394, ControlKind::CheckBox, "S", 130, 28, 154, 40),
                         C(platform::IDOK, ControlKind::DefButton, "OK", 26, 52, 76, 66),
                         C(platform::IDCANCEL, ControlKind::Button, "Cancel", 84, 52, 134, 66)}};
}
}  // namespace

// Range of packets: itemCount_ keeps its -1, so the limits come from the document. The given start
// and end are indexes over both channels, not the numbers shown.
CPacketRangeDlg::CPacketRangeDlg(const CScrutanelDoc& doc, const std::string& caption, std::uint32_t fromPacket,
                                 std::uint32_t toPacket, bool noSecondary, QWidget* parent)
    : platform::Dialog(PacketRangeTemplate(caption, "From Packet:", "To Packet:"), parent),
      from(fromPacket),
      to(toPacket),
      doc_(doc),
      noSecondary_(noSecondary) {
  NumberEdit(*this, 1112, 8);
  NumberEdit(*this, 1113, 8);
}

CPacketRangeDlg::CPacketRangeDlg(const CScrutanelDoc& doc, const std::string& caption, const char* fromLabel,
                                 const char* toLabel, std::uint32_t count, QWidget* parent)
    : platform::Dialog(PacketRangeTemplate(caption, fromLabel, toLabel), parent),
      from(0),
      to(count > 0 ? count - 1 : 0),
      doc_(doc),
      noSecondary_(true),
      itemCount_(count) {
  NumberEdit(*this, 1112, 8);
  NumberEdit(*this, 1113, 8);
}

// Returns the first index that no longer belongs to the plain numbering, that is, the one without
// an "S" box. An itemCount_ of 0 is a real, empty list; -1 alone means packets, so the test is for
// >= 0.
std::uint32_t CPacketRangeDlg::PrimaryLimit() const {
  if (itemCount_ >= 0) return static_cast<std::uint32_t>(itemCount_);
  return doc_.TwoChannels() ? doc_.FirstSecondary() : doc_.GetPacketCount();
}

bool CPacketRangeDlg::BoxesShown() const { return doc_.TwoChannels() && !noSecondary_; }

// Turns a stored index into the number for the edit. With 1000 primary packets, 1005 shows as 5
// when the boxes are visible and is held to 999 when they are not. Take does the reverse.
std::uint32_t CPacketRangeDlg::Shown(std::uint32_t v) const {
  const std::uint32_t limit = PrimaryLimit();
  if (v < limit) return v;
  if (!BoxesShown()) return limit > 0 ? limit - 1 : 0;
  return v - doc_.FirstSecondary();
}

bool CPacketRangeDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  ShowItem(1393, BoxesShown());
  ShowItem(1394, BoxesShown());
  const std::uint32_t shownFrom = Shown(from), shownTo = Shown(to);
  SetDlgItemText(1112, std::to_string(shownFrom));
  SetDlgItemText(1113, std::to_string(shownTo));
  // With the boxes visible, Shown alters a value just by subtracting the first secondary index, so
  // a difference means a secondary packet. Without them a difference comes from the limit, and the
  // box must stay unchecked because Take reads it even when it is hidden.
  CheckDlgButton(1393, BoxesShown() && shownFrom != from);
  CheckDlgButton(1394, BoxesShown() && shownTo != to);
  if (QWidget* edit = GetDlgItem(1112)) edit->setFocus();
  return true;
}

// Turns an edit and its box back into an index over both channels. Numbers that are too high are
// held to the last packet of the chosen channel: with 1000 primary and 500 secondary packets, 700
// with "S" becomes 499 and returns 1499.
std::uint32_t CPacketRangeDlg::Take(std::uint32_t edit, std::uint32_t box, bool isTo) const {
  const std::uint32_t limit = PrimaryLimit();
  const std::string text = GetDlgItemText(edit);
  // A blank field means the start or the end of the plain numbering, whatever its "S" box says.
  if (text.empty()) return isTo ? (limit > 0 ? limit - 1 : 0) : 0;
  std::uint32_t n = Number(text);
  if (doc_.TwoChannels() && IsDlgButtonChecked(box)) {
    const std::uint32_t first = doc_.FirstSecondary();
    const std::uint32_t secondary = doc_.GetPacketCount() - first;
    if (secondary > 0 && n > secondary - 1) n = secondary - 1;
    return first + n;
  }
  if (n < limit) return n;
  return limit > 0 ? limit - 1 : 0;
}

void CPacketRangeDlg::OnOK() {
  from = Take(1112, 1393, false);
  to = Take(1113, 1394, true);
  // Reversed ends are swapped for items and for a trace with one channel. With two channels they
  // are left as entered, so the caller can get a "to" below "from".
  if ((itemCount_ >= 0 || !doc_.TwoChannels()) && to < from) std::swap(from, to);
  EndDialog(platform::IDOK);
}

// ------------------------------------------------------------ go to packet

CGoToPacketDlg::CGoToPacketDlg(bool secondary, QWidget* parent)
    : platform::Dialog(DialogTemplate{152, "Go to Packet", {},
                                      {C(4437, ControlKind::Static, "Go to Packet Number:"),
                                       C(1109, ControlKind::Edit, ""), C(4436, ControlKind::Static, "S"),
                                       C(platform::IDOK, ControlKind::DefButton, "OK"),
                                       C(platform::IDCANCEL, ControlKind::Button, "Cancel")}},
                       parent),
      secondary_(secondary) {}

// The channel flag changes just the texts; the number is read the same way for both channels.
bool CGoToPacketDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  SetDlgItemText(1109, "");
  if (secondary_) {
    setWindowTitle("Go to Secondary Channel Packet");
    SetDlgItemText(4437, "Go to Secondary Packet Number:");
    SetDlgItemText(4436, "S");
  } else {
    SetDlgItemText(4436, "");
  }
  if (QWidget* edit = GetDlgItem(1109)) edit->setFocus();
  return true;
}

void CGoToPacketDlg::OnOK() {
  // The number is stored as typed: no channel offset is added and no packet count limits it, and a
  // blank field gives 0.
  packet = Number(GetDlgItemText(1109));
  EndDialog(platform::IDOK);
}

// -------------------------------------------------------------- data block

CDataBlockDlg::CDataBlockDlg(std::int32_t packet, const std::uint8_t* bytes, int count, QWidget* parent)
    : platform::Dialog(DialogTemplate{181, "Data Block of Packet # ", {},
                                      {C(1186, ControlKind::Static, ""), C(1185, ControlKind::MultiLineEdit, ""),
                                       C(platform::IDOK, ControlKind::DefButton, "OK")}},
                       parent),
      packet_(packet),
      bytes_(bytes, bytes + std::max(0, count)) {}

// Every byte becomes three characters, so a cell needs four with the terminator. The bytes 0x16
// 0x01 give "68 80 ", with the space kept after the last one.
std::string CDataBlockDlg::BlockText(const std::uint8_t* bytes, int count) {
  std::string text;
  char cell[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(cell, sizeof cell, "%02X ", ReverseByte(bytes[i]));
    text += cell;
  }
  return text;
}

bool CDataBlockDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  setWindowTitle(QString("Data Block of Packet # %1").arg(packet_));
  SetDlgItemText(1186, "Data Block size is " + std::to_string(bytes_.size()) + " bytes");
  SetDlgItemText(1185, BlockText(bytes_.data(), static_cast<int>(bytes_.size())));
  if (QWidget* edit = GetDlgItem(1185)) {
    // A fixed-pitch font keeps the three-character cells in columns from line to line.
    QFont font;
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(18);
    edit->setFont(font);
  }
  return true;
}

// ----------------------------------------------------------- trace comment

CTraceCommentDlg::CTraceCommentDlg(std::string text, QWidget* parent)
    : platform::Dialog(DialogTemplate{141, "Edit comment for trace file:", {},
                                      {C(1019, ControlKind::Edit, ""), C(platform::IDOK, ControlKind::DefButton, "OK"),
                                       C(platform::IDCANCEL, ControlKind::Button, "Cancel")}},
                       parent),
      comment(std::move(text)) {
  // Limits what the user can enter to 100 characters.
  if (auto* edit = Item<QLineEdit>(1019)) edit->setMaxLength(100);
}

// Ties the edit to the comment member; UpdateData in OnInitDialog goes through here to show the
// text given to the constructor.
void CTraceCommentDlg::DoDataExchange(platform::DataExchange& dx) { platform::DDX_Text(dx, 1019, comment); }

bool CTraceCommentDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  UpdateData(false);
  if (QWidget* edit = GetDlgItem(1019)) edit->setFocus();
  return true;
}

}  // namespace legacy
