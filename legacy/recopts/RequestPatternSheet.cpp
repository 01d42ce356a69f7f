/*
 * Edits eight mask and match bytes through two linked views: a grid of single-bit fields and a
 * pair of hexadecimal fields per row. A change in either view goes into the caller's arrays at
 * once and is then shown in the other view. Because setting a field's text calls the same handlers
 * as typing, quiet_ is raised around the page's own updates. Both array pointers must be set
 * before the page is activated, and the arrays must stay alive while it is in use.
 */
#include "legacy/recopts/RequestPatternSheet.h"

#include <algorithm>
#include <cstdio>

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>

#include "controls/CHexEdit.h"
#include "legacy/dravo/DialogControls_p.h"
#include "platform/ui/QtSupport.h"

namespace legacy {

namespace {

using dialog_controls::C;
using platform::ControlKind;

// An empty label marks the second byte of a two-byte field, so the eight rows line up with the
// eight bytes of a USB setup packet.
const char* const kRowLabels[8] = {"bmRequestType:", "bRequest:", "wValue:", "", "wIndex:", "", "wLength:", ""};

// Only headings and labels come from the template; OnInitDialog creates the edit fields.
platform::DialogTemplate PageTemplate() {
  platform::DialogTemplate t{CRequestSetPage::kTemplate, "Bit-by-bit", {}, {}};
  t.controls.push_back(C(CRequestSetPage::kMaskHeading, ControlKind::Static, "Mask"));
  t.controls.push_back(C(CRequestSetPage::kMatchHeading, ControlKind::Static, "Match"));
  for (int r = 0; r < 8; ++r)
    t.controls.push_back(C(CRequestSetPage::kFirstRowLabel + static_cast<std::uint32_t>(r), ControlKind::Static,
                           kRowLabels[r]));
  return t;
}

QString Hex2(std::uint8_t v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v);
  return QString::fromLatin1(text);
}

}  // namespace

CRequestSetPage::CRequestSetPage() : platform::PropertyPage(PageTemplate()) {}

bool CRequestSetPage::OnInitDialog() {
  if (!bits_.empty()) return true;  // the fields exist already
  platform::PropertyPage::OnInitDialog();
  // A grid: a row's label, its eight bits (most significant first), then
  // the row's mask and match bytes under their headings.
  delete layout();
  // A widget accepts a new layout only once its earlier one is gone, hence the deletion first.
  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(2);
  grid->addWidget(GetDlgItem(kMaskHeading), 0, 10, Qt::AlignCenter);
  grid->addWidget(GetDlgItem(kMatchHeading), 0, 11, Qt::AlignCenter);
  // Column 9 holds no widget and serves as a gap between the bits in columns 1 to 8 and the bytes
  // in 10 and 11.
  grid->setColumnMinimumWidth(9, QFontMetrics(font()).height());
  for (int r = 0; r < 8; ++r) {
    const std::uint32_t labelId = kFirstRowLabel + static_cast<std::uint32_t>(r);
    if (!rowTexts_[static_cast<std::size_t>(r)].empty()) SetDlgItemText(labelId, rowTexts_[static_cast<std::size_t>(r)]);
    grid->addWidget(GetDlgItem(labelId), r + 1, 0);
    for (int b = 0; b < 8; ++b) {
      auto* cell = new CHexEdit(this);
      cell->mode = 1;
      cell->setMaxLength(1);
      cell->setAlignment(Qt::AlignCenter);
      cell->setFixedWidth(cell->minimumSizeHint().width());
      grid->addWidget(cell, r + 1, 1 + b);
      // One index serves as the id offset, the handler's argument and the position in bits_, so
      // fields must be appended in this order. Row 2, bit 3 is index 19.
      const int index = 8 * r + b;
      AddControl(kFirstBit + static_cast<std::uint32_t>(index), cell);
      connect(cell, &QLineEdit::textChanged, this, [this, index] { OnBitChanged(index); });
      bits_.push_back(cell);
    }
    for (int k = 0; k < 2; ++k) {
      auto* cell = new CHexEdit(this);
      cell->mode = 3;
      cell->setMaxLength(2);
      cell->setFixedWidth(cell->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 8);
      grid->addWidget(cell, r + 1, 10 + k);
      const bool isMask = k == 0;
      AddControl((isMask ? kFirstMask : kFirstMatch) + static_cast<std::uint32_t>(r), cell);
      connect(cell, &QLineEdit::textChanged, this, [this, r, isMask] { OnByteChanged(r, isMask); });
      (isMask ? masks_ : matches_).push_back(cell);
    }
  }
  grid->setRowStretch(9, 1);
  grid->setColumnStretch(12, 1);
  return true;
}

bool CRequestSetPage::OnSetActive() {
  if (!mask || !match) return true;
  for (int r = 0; r < 8; ++r) ShowBytes(r);
  // The bit fields are filled once; afterwards the edit handlers keep them in step. OnBitChanged
  // ignores changes until this first fill is done.
  if (!activated_) {
    for (int r = 0; r < 8; ++r) ShowBits(r);
    activated_ = true;
  }
  return true;
}

void CRequestSetPage::ShowBytes(int r) {
  if (!mask || !match) return;
  quiet_ = true;
  masks_[static_cast<std::size_t>(r)]->setText(Hex2(mask[r]));
  matches_[static_cast<std::size_t>(r)]->setText(Hex2(match[r]));
  quiet_ = false;
}

void CRequestSetPage::ShowBits(int r) {
  if (!mask || !match) return;
  quiet_ = true;
  for (int b = 0; b < 8; ++b) {
    const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> b);
    // A bit outside the mask shows X whatever the match holds. Mask F0 with match 50 reads
    // 0101XXXX.
    const char* text = !(mask[r] & bit) ? "X" : (match[r] & bit) ? "1" : "0";
    bits_[static_cast<std::size_t>(8 * r + b)]->setText(text);
  }
  quiet_ = false;
}

// Index 19 gives row 2 and bit 0x10. Choosing X clears the bit in both arrays, so the match never
// gains a bit that the mask lacks.
void CRequestSetPage::OnBitChanged(int i) {
  if (quiet_ || !activated_ || !mask || !match) return;
  const int r = i / 8;
  const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (i % 8));
  const QString text = bits_[static_cast<std::size_t>(i)]->text().toUpper();
  if (text == "0") {
    mask[r] |= bit;
    match[r] &= static_cast<std::uint8_t>(~bit);
  } else if (text == "1") {
    mask[r] |= bit;
    match[r] |= bit;
  } else if (text == "X") {
    mask[r] &= static_cast<std::uint8_t>(~bit);
    match[r] &= static_cast<std::uint8_t>(~bit);
  } else {
    // An emptied field is a passing state while typing and changes nothing.
    return;
  }
  ShowBytes(r);
}

void CRequestSetPage::OnByteChanged(int r, bool isMask) {
  if (quiet_ || !mask || !match) return;
  bool ok = false;
  const unsigned value = (isMask ? masks_ : matches_)[static_cast<std::size_t>(r)]->text().toUInt(&ok, 16);
  // Empty or unreadable text counts as 0.
  const auto byte = static_cast<std::uint8_t>(ok ? value : 0);
  std::uint8_t& stored = isMask ? mask[r] : match[r];
  // Text that means the same value, such as 5 and 05, needs no update.
  if (byte == stored) return;
  stored = byte;
  // Narrowing the mask also drops match bits: with match 50, changing the mask from F0 to 80
  // leaves match 00.
  match[r] &= mask[r];
  ShowBits(r);
  // The match holds only bits the mask keeps: a match field that shows
  // other bits is rewritten, its cursor kept, so that typing over its
  // digits goes on where it was.
  CHexEdit* field = matches_[static_cast<std::size_t>(r)];
  const unsigned showing = field->text().toUInt(&ok, 16);
  if (ok && showing != match[r]) {
    const int cursor = field->cursorPosition();
    quiet_ = true;
    field->setText(Hex2(match[r]));
    field->setCursorPosition(std::min(cursor, 2));
    quiet_ = false;
  }
}

// Left and right run on across row ends, so 7 leads to 8, while up and down keep the column. A
// step beyond the grid leaves the focus where it is.
void CRequestSetPage::Navigate(int from, int key) {
  int next = -1;
  switch (key) {
    case 37: next = from > 0 ? from - 1 : -1; break;
    case 38: next = from >= 8 ? from - 8 : -1; break;
    case 39: next = from <= 62 ? from + 1 : -1; break;  // also a typed 0, 1 or X
    case 40: next = from <= 55 ? from + 8 : -1; break;
    default: break;
  }
  if (next < 0) return;
  bits_[static_cast<std::size_t>(next)]->setFocus();
  // With the text selected, the next typed character replaces it despite the one-character limit.
  bits_[static_cast<std::size_t>(next)]->selectAll();
}

platform::LRESULT CRequestSetPage::WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (message == platform::WM_COMMAND && lParam == 28) {
    // The starting field is found from the focus. If no bit field has it, the message is still
    // consumed but nothing moves.
    const auto it = std::find(bits_.begin(), bits_.end(), focusWidget());
    if (it != bits_.end()) Navigate(static_cast<int>(it - bits_.begin()), static_cast<int>(wParam & 0xFFFF));
    return 0;
  }
  return platform::PropertyPage::WindowProc(message, wParam, lParam);
}

CSetRequestSheet::CSetRequestSheet(const std::string& caption, QWidget* parent, int firstPage)
    : platform::PropertySheet(caption, parent, firstPage) {
  // The page starts when the sheet runs, once the caller set its arrays.
  const QSignalBlocker block(findChild<QTabWidget*>());
  // The page is a member and is destroyed before the base class; it then leaves its Qt parent,
  // which will not delete it a second time.
  AddPage(&page);
}

}  // namespace legacy
