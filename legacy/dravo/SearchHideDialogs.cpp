/*
 * Turns what the user types or selects into a search definition owned by the caller, mostly as
 * match elements: a mask and a value compared at an offset. The dialogs load their controls in
 * OnInitDialog and write the definition in OnOK. List rows are tied to the document's lists: the
 * address dialog finds its entry by row number, the length dialog parses the row's text. The
 * next-error dialog sets error flags and the EOF1 and EOF2 thresholds instead, and marks the
 * document's analysis stale when a threshold changes.
 */
#include "legacy/dravo/SearchHideDialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string>

#include <QLineEdit>
#include <QListWidget>

#include "legacy/dravo/DialogControls_p.h"
#include "legacy/view/CViewCell.h"
#include "platform/core/MessageBox.h"

namespace legacy {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

using dialog_controls::C;

// -1 marks a character that is no digit; ParseDataPattern uses it to find where a byte starts and
// ends.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses the low bits of a value, because the match elements hold the bit sent first on top:
// address 5 in 7 bits, 0000101, becomes 1010000, which is 0x50.
std::uint8_t Wire(unsigned value, int bits) { return static_cast<std::uint8_t>(ReverseBits(value, bits)); }

}  // namespace

// Pairs digits from the left, so an odd run ends in a one-digit byte: "123" gives 12 03, and "1
// 2A" gives 01 2A. An x separates like a blank, so "0x12" gives 00 12. Input after the tenth byte
// is ignored, and text without digits gives an empty vector.
std::vector<std::uint8_t> ParseDataPattern(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (bytes.size() < 10) {
    while (i < text.size() && HexDigit(text[i]) < 0) ++i;
    if (i >= text.size()) break;
    int value = HexDigit(text[i++]);
    if (i < text.size() && HexDigit(text[i]) >= 0) value = value * 16 + HexDigit(text[i++]);
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

// ---------------------------------------------------------------- data pattern

CDataPatternDlg::CDataPatternDlg(CSearchOptions* search, std::vector<std::uint8_t>* pattern, QWidget* parent)
    : platform::Dialog(DialogTemplate{227, "Search for Data Pattern", {},
                                      {C(1276, ControlKind::Edit, ""), C(platform::IDOK, ControlKind::DefButton, "OK"),
                                       C(platform::IDCANCEL, ControlKind::Button, "Cancel")}},
                       parent),
      search_(search),
      pattern_(pattern) {}

// Shows each stored byte as two digits and a blank, a form that ParseDataPattern reads back
// unchanged for up to ten bytes. The pattern vector must exist, though it may be empty.
bool CDataPatternDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  std::string text;
  char cell[8];
  for (std::uint8_t b : *pattern_) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    text += cell;
  }
  SetDlgItemText(1276, text);
  return true;
}

void CDataPatternDlg::OnOK() {
  const std::vector<std::uint8_t> bytes = ParseDataPattern(GetDlgItemText(1276));
  // Text without a digit leaves both the definition and the caller's pattern as they were, yet the
  // dialog still ends with OK.
  if (!bytes.empty()) {
    search_->patternSeq.items.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      CMaskMatch m;
      m.mask = 0xFF;
      // The definition gets the reversed byte and the caller's vector the byte as typed: a typed
      // 01 is matched as 0x80. The offset counts from the start of the pattern.
      m.value = Wire(bytes[i], 8);
      m.offset = static_cast<std::int32_t>(i);
      search_->patternSeq.items.push_back(m);
    }
    *pattern_ = bytes;
  }
  EndDialog(platform::IDOK);
}

// ---------------------------------------------------------------- address and endpoint

CAddrEndpDlg::CAddrEndpDlg(bool hide, CScrutanelDoc* doc, CSearchOptions* search,
                           const std::vector<std::uint16_t>* hidden, QWidget* parent)
    : platform::Dialog(
          DialogTemplate{hide ? 243u : 216u, hide ? "Hide Address & Endpoint" : "Search for Address & Endpoint", {},
                         hide ? std::vector<ControlTemplate>{C(1171, ControlKind::ListBox, ""),
                                                             C(platform::IDOK, ControlKind::DefButton, "&Hide"),
                                                             C(platform::IDCANCEL, ControlKind::Button, "Cancel")}
                              : std::vector<ControlTemplate>{C(1171, ControlKind::ListBox, ""),
                                                             C(1298, ControlKind::CheckBox, "&IN Packets"),
                                                             C(1299, ControlKind::CheckBox, "&OUT Packets"),
                                                             C(1300, ControlKind::CheckBox, "&SETUP Packets"),
                                                             C(1006, ControlKind::Button, "&All"),
                                                             C(platform::IDOK, ControlKind::DefButton, "OK"),
                                                             C(platform::IDCANCEL, ControlKind::Button, "Cancel")}},
          parent),
      hide_(hide),
      doc_(doc),
      search_(search),
      hidden_(hidden) {
  // The hide template has neither the kind boxes nor the All button, so there is nothing to
  // connect in that case.
  if (!hide)
    OnControl(1006, platform::BN_CLICKED, [this] {
      for (std::uint32_t id : {1298u, 1299u, 1300u}) CheckDlgButton(id, 1);
    });
}

// Makes the rows in the order of the document's device list, because OnOK turns a row number
// straight back into a list entry. The texts come from a separate call and are paired by index;
// the shorter of the two sets the row count. The document must not be null.
bool CAddrEndpDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  auto* list = Item<QListWidget>(1171);
  if (!list) return true;
  list->setSelectionMode(QAbstractItemView::MultiSelection);
  std::vector<MenuItem> items;
  doc_->FillDeviceMenu(items, kCmdAddrEndpFirst, doc_->defaultOptions);
  const auto& devices = doc_->DeviceList();
  for (std::size_t i = 0; i < devices.size() && i < items.size(); ++i) {
    std::string text = items[i].text;
    const std::uint16_t entry = devices[i];
    const bool hidden = hidden_ && std::find(hidden_->begin(), hidden_->end(), entry) != hidden_->end();
    // An entry with bit 0x80 stands for the whole address, one without it for the endpoint in the
    // low four bits. The two kinds of row get different padding before the mark.
    if (hide_ && hidden) text += (entry & 0x80) ? "   HIDDEN" : "                        HIDDEN";
    list->addItem(QString::fromStdString(text));
  }
  if (!hide_)
    for (std::uint32_t id : {1298u, 1299u, 1300u}) CheckDlgButton(id, 0);
  list->setFocus();
  return true;
}

// Converts the selected rows into token elements. A search starts from an emptied token list,
// while hiding appends to what the definition already holds, so earlier hide elements stay.
void CAddrEndpDlg::OnOK() {
  auto* list = Item<QListWidget>(1171);
  const auto& devices = doc_->DeviceList();
  search_->document = doc_;
  if (!hide_) {
    search_->SelectAllEvents(false);
    search_->document = doc_;
    search_->tokenList.items.clear();
  }
  chosen.clear();
  for (int row = 0; list && row < list->count(); ++row) {
    // The bound check keeps a row number from reaching past the device list.
    if (!list->item(row)->isSelected() || static_cast<std::size_t>(row) >= devices.size()) continue;
    const std::uint16_t entry = devices[static_cast<std::size_t>(row)];
    chosen.push_back(entry);
    const int address = (entry >> 8) & 0x7F;
    const std::uint32_t addressByte = Wire(static_cast<unsigned>(address), 7) << 1;
    CMaskMatch m;
    if (hide_) {
      if (entry & 0x80) {
        // Three bytes from offset 9: token kind, address, endpoint bits. Under mask 0xCC the kinds
        // 0x96, 0x87 and 0xB4 all give 0x84. Address 5 gives the byte 0xA0, and mask 0xFE leaves
        // out its lowest bit, which belongs to the endpoint.
        m.SetValueAndMask(3, 0xCCFE00, 0x840000 | (addressByte << 8), 9);
        search_->hiddenDevices[static_cast<std::size_t>(address)] = 1;
      } else {
        const int e = entry & 0x0F;
        m.wideMask = 0xE0FFCC;
        // Here the first byte sits lowest. The endpoint's lowest bit shares the address byte and
        // its other three bits top the next one: address 5, endpoint 3 gives 0xA1 and 0x80, so
        // wideValue is 0x80A184.
        m.wideValue = 0x84 | ((addressByte | static_cast<std::uint32_t>(e & 1)) << 8) |
                      (((Wire(static_cast<unsigned>(e >> 1), 3) << 5) & 0xE0u) << 16);
        m.offset = 9;
        // One bit per endpoint of the address: endpoint 3 sets 0x0008, and bits set earlier are
        // kept.
        search_->hiddenEndpoints[static_cast<std::size_t>(address)] |= static_cast<std::uint16_t>(1u << e);
      }
    } else {
      // Any token to the address (or the endpoint), whatever kinds the
      // boxes choose: the kinds are the definition's token kinds.
      CSearchOptions one;
      // 128 stands for the whole address. A temporary definition builds the element, and its first
      // token is copied out.
      one.AddDeviceToken(address, (entry & 0x80) ? 128 : (entry & 0x0F));
      m = one.tokenList.items.front();
    }
    search_->tokenList.items.push_back(m);
  }
  // With no row chosen the kind settings below are left alone; a caller can tell this case by the
  // empty chosen list.
  if (!chosen.empty()) {
    if (hide_) {
      search_->tokenKinds = 15;
      search_->kindHints |= 0x1;
    } else {
      // Bits 1, 2 and 4 stand for IN, OUT and SETUP, so IN with SETUP gives 5.
      search_->tokenKinds = (IsDlgButtonChecked(1298) ? 1 : 0) | (IsDlgButtonChecked(1299) ? 2 : 0) |
                            (IsDlgButtonChecked(1300) ? 4 : 0);
    }
  }
  EndDialog(platform::IDOK);
}

// ---------------------------------------------------------------- next error

namespace {

// The texts must stay in the order of kErrorBoxes and of the definition's error flags, since one
// index picks the text, the box id and the flag.
platform::DialogTemplate NextErrorTemplate() {
  static const char* const kTexts[err::kCount] = {"Bad &Data CRC",      "Bad &Header CRC",
                                                  "Bad &PID",           "Bad &Stuff Bits",
                                                  "Bad Packet &Length", "Short &EOP",
                                                  "&Babble Start",      "B&abble End (LOA)",
                                                  "Bad &Frame Length",  "Bad &Toggle",
                                                  "Handsha&ke Timeout", "&Dravo Internal Errors",
                                                  "&Unperfect Sync (NOT an Error!)"};
  DialogTemplate t{215, "Search for the next error", {}, {}};
  for (int i = 0; i < err::kCount; ++i)
    t.controls.push_back(C(CNextErrorDlg::kErrorBoxes[i], ControlKind::CheckBox, kTexts[i]));
  t.controls.push_back(C(CNextErrorDlg::kEof1Label, ControlKind::Static, "EOF1 (41-23) :"));
  t.controls.push_back(C(CNextErrorDlg::kEof1, ControlKind::Edit, ""));
  t.controls.push_back(C(CNextErrorDlg::kEof2Label, ControlKind::Static, "EOF2 (1-19) :"));
  t.controls.push_back(C(CNextErrorDlg::kEof2, ControlKind::Edit, ""));
  t.controls.push_back(C(platform::IDOK, ControlKind::DefButton, "OK"));
  t.controls.push_back(C(platform::IDCANCEL, ControlKind::Button, "Cancel"));
  return t;
}

}  // namespace

CNextErrorDlg::CNextErrorDlg(CSearchOptions* search, LegacyDisplayOptions* options, CScrutanelDoc* doc,
                             QWidget* parent)
    : platform::Dialog(NextErrorTemplate(), parent), search_(search), options_(options), doc_(doc) {}

bool CNextErrorDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  for (int i = 0; i < err::kCount; ++i) CheckDlgButton(kErrorBoxes[i], search_->errorOn[static_cast<std::size_t>(i)] ? 1 : 0);
  // The values on opening are kept so that OnOK can tell whether a threshold really changed.
  eof1AtOpening_ = options_->eof1;
  eof2AtOpening_ = options_->eof2;
  SetDlgItemInt(kEof1, eof1AtOpening_);
  SetDlgItemInt(kEof2, eof2AtOpening_);
  // These kinds and the thresholds belong to the document's error analysis.
  const bool analysed = doc_ && doc_->GetErrorSummary();
  for (int i : {err::kBabbleStart, err::kBabbleEnd, err::kBadFrameLength, err::kBadToggle, err::kHandshakeTimeout})
    EnableItem(kErrorBoxes[i], analysed);
  for (std::uint32_t id : {kEof1, kEof2, kEof1Label, kEof2Label}) EnableItem(id, analysed);
  return true;
}

// Lets 0 and other numbers below the printed ranges pass, because OnOK replaces them with
// defaults. An entry of 42 for EOF1 gets the range message, text that is no number gets the other
// one.
bool CNextErrorDlg::ReadNumber(std::uint32_t id, int high, int& value) {
  bool ok = false;
  value = GetDlgItemInt(id, &ok);
  if (ok && value >= 0 && value <= high) return true;
  platform::MessageBox(ok ? "Please enter an integer between 0 and " + std::to_string(high) + "."
                          : std::string("Please enter an integer."),
                       platform::MB_OK | platform::MB_ICONWARNING, "");
  if (QWidget* edit = GetDlgItem(id)) {
    edit->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
  }
  return false;
}

void CNextErrorDlg::OnOK() {
  int eof1 = 0, eof2 = 0;
  // Both fields are checked before anything is stored, so a refused number leaves the definition
  // and the options untouched and the dialog open. The second field is not looked at until the
  // first is accepted, which gives one message at a time.
  if (!ReadNumber(kEof1, 41, eof1) || !ReadNumber(kEof2, 19, eof2)) return;
  for (int i = 0; i < err::kCount; ++i) search_->errorOn[static_cast<std::size_t>(i)] = IsDlgButtonChecked(kErrorBoxes[i]) ? 1 : 0;
  // A number that ReadNumber accepts but that lies outside the threshold's range becomes the
  // default: 10 for EOF1 turns into 32, 0 for EOF2 into 10.
  if (eof1 < 23 || eof1 > 41) eof1 = 32;
  if (eof2 == 0 || eof2 > 19) eof2 = 10;
  options_->eof1 = eof1;
  options_->eof2 = eof2;
  // Compared after that replacement, so typing 10 for EOF1 over an earlier 32 counts as no change
  // and the analysis is kept.
  eofChanged = eof1 != eof1AtOpening_ || eof2 != eof2AtOpening_;
  if (eofChanged && doc_) doc_->MarkErrorAnalysisStale();
  EndDialog(platform::IDOK);
}

// ---------------------------------------------------------------- data length

CDataLengthDlg::CDataLengthDlg(CScrutanelDoc* doc, CSearchOptions* search, const LegacyDisplayOptions& options,
                               QWidget* parent)
    : platform::Dialog(DialogTemplate{169, "Search for Data Length", {},
                                      {C(kList, ControlKind::ListBox, ""),
                                       C(kInAllPackets, ControlKind::RadioButton, "In all packets", true),
                                       C(kInAllPackets + 2, ControlKind::RadioButton, "", true),
                                       C(kInAllPackets + 3, ControlKind::RadioButton, "", true),
                                       C(platform::IDOK, ControlKind::DefButton, "OK"),
                                       C(platform::IDCANCEL, ControlKind::Button, "Cancel")}},
                       parent),
      doc_(doc),
      search_(search),
      lengthFormat_(options.lengthFormat) {}

bool CDataLengthDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  auto* list = Item<QListWidget>(kList);
  CheckRadioButton(kInAllPackets, kInAllPackets + 3, kInAllPackets);
  if (!list) return true;
  list->setSelectionMode(QAbstractItemView::MultiSelection);
  char text[32];
  for (std::uint16_t length : doc_->DataLengthList()) {
    // OnOK parses this text again, so the format here and the number base there must change
    // together: 64 is shown as 64 or as 0x040.
    std::snprintf(text, sizeof text, lengthFormat_ ? "%d" : "0x%03X", length);
    list->addItem(text);
  }
  list->setFocus();
  return true;
}

void CDataLengthDlg::OnOK() {
  // The old selection and list go first, so that the elements added below are the whole length
  // search.
  search_->SelectAllEvents(false);
  search_->lengthList.items.clear();
  search_->document = doc_;
  auto* list = Item<QListWidget>(kList);
  int selected = 0;
  for (int row = 0; list && row < list->count(); ++row) {
    if (!list->item(row)->isSelected()) continue;
    // The number is read back from the line in the format it was shown in.
    const std::string text = list->item(row)->text().toStdString();
    unsigned long value = 0;
    try {
      // Base 16 accepts the 0x prefix, so 0x040 reads as 64.
      value = std::stoul(text, nullptr, lengthFormat_ ? 10 : 16);
    } catch (const std::exception&) {
      // A line that is no number is passed over and does not count as selected.
      continue;
    }
    CMaskMatch m;
    m.wideMask = 0xFFFF;
    m.wideValue = static_cast<std::uint32_t>(value & 0xFFFF);
    m.offset = 0;
    search_->lengthList.items.push_back(m);
    ++selected;
  }
  // Without a usable row the length test is not switched on, although the dialog still ends with
  // OK.
  if (selected > 0) search_->lengthOn = 1;
  EndDialog(platform::IDOK);
}

}  // namespace legacy
