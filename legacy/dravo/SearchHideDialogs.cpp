#include "legacy/dravo/SearchHideDialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <QListWidget>

#include "legacy/dravo/DialogControls_p.h"
#include "legacy/view/CViewCell.h"

namespace legacy {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

using dialog_controls::C;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint8_t Wire(unsigned value, int bits) { return static_cast<std::uint8_t>(ReverseBits(value, bits)); }

}  // namespace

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
  if (!bytes.empty()) {
    search_->patternSeq.items.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      CMaskMatch m;
      m.mask = 0xFF;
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
  if (!hide)
    OnControl(1006, platform::BN_CLICKED, [this] {
      for (std::uint32_t id : {1298u, 1299u, 1300u}) CheckDlgButton(id, 1);
    });
}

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
    if (hide_ && hidden) text += (entry & 0x80) ? "   HIDDEN" : "                        HIDDEN";
    list->addItem(QString::fromStdString(text));
  }
  if (!hide_)
    for (std::uint32_t id : {1298u, 1299u, 1300u}) CheckDlgButton(id, 0);
  list->setFocus();
  return true;
}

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
    if (!list->item(row)->isSelected() || static_cast<std::size_t>(row) >= devices.size()) continue;
    const std::uint16_t entry = devices[static_cast<std::size_t>(row)];
    chosen.push_back(entry);
    const int address = (entry >> 8) & 0x7F;
    const std::uint32_t addressByte = Wire(static_cast<unsigned>(address), 7) << 1;
    CMaskMatch m;
    if (hide_) {
      if (entry & 0x80) {
        m.SetValueAndMask(3, 0xCCFE00, 0x840000 | (addressByte << 8), 9);
        search_->hiddenDevices[static_cast<std::size_t>(address)] = 1;
      } else {
        const int e = entry & 0x0F;
        m.wideMask = 0xE0FFCC;
        m.wideValue = 0x84 | ((addressByte | static_cast<std::uint32_t>(e & 1)) << 8) |
                      (((Wire(static_cast<unsigned>(e >> 1), 3) << 5) & 0xE0u) << 16);
        m.offset = 9;
        search_->hiddenEndpoints[static_cast<std::size_t>(address)] |= static_cast<std::uint16_t>(1u << e);
      }
    } else {
      const TokenMatch t = TokenMatch::ForDevice(address, (entry & 0x80) ? 128 : (entry & 0x0F));
      m.offset = 10;
      m.wideMask = static_cast<std::uint32_t>((t.mask >> 8) | ((t.mask & 0xFF) << 8));
      m.wideValue = static_cast<std::uint32_t>((t.value >> 8) | ((t.value & 0xFF) << 8));
    }
    search_->tokenList.items.push_back(m);
  }
  if (!chosen.empty()) {
    if (hide_) {
      search_->tokenKinds = 15;
      search_->kindHints |= 0x1;
    } else {
      search_->tokenKinds = (IsDlgButtonChecked(1298) ? 1 : 0) | (IsDlgButtonChecked(1299) ? 2 : 0) |
                            (IsDlgButtonChecked(1300) ? 4 : 0);
    }
  }
  EndDialog(platform::IDOK);
}

}  // namespace legacy
