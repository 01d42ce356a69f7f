/*
 * Two property pages edit the byte patterns a packet is checked against. The ACK page keeps a
 * two-digit hex field and a list of ack codes in step and stores the byte on OK. The header page
 * shows mask and match bytes both as hex pairs and as eight cells per byte holding 0, 1 or X; an
 * edit in either form goes straight into buffers shared between pages and then rewrites the other
 * form of that row. Its controls are created in OnInitDialog and filled from the buffers in
 * OnSetActive, so that order matters. It also paints the field layout of the selected packet kind.
 */
#include "legacy/bustree/CheckMaskPages.h"

#include <cstdio>
#include <cstdlib>

#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "controls/CHexEdit.h"
#include "platform/ui/Wnd.h"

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

// The index is the ack code itself, so the order must stay: OnEditChange selects an entry by the
// high nibble of the byte.
constexpr const char* kAckCodes[16] = {"0 (Reserved)",  "ack_complete",  "ack_pending",   "3 (Reserved)",
                                       "ack_busy_X",    "ack_busy_A",    "ack_busy_B",    "7 (Reserved)",
                                       "8 (Reserved)",  "9 (Reserved)",  "A (Reserved)",  "B (Reserved)",
                                       "C (Reserved)",  "ack_data_error", "ack_type_error", "F (Reserved)"};

// Keeps only the low eight bits, so the result is exactly two uppercase digits: 10 gives "0A".
std::string Hex2(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// Reading stops at the first character that is not a hex digit, and empty text gives 0.
int ReadHex(const std::string& text) { return static_cast<int>(std::strtoul(text.c_str(), nullptr, 16)); }

// Holds a weak reference so that this static does not keep the buffers alive once the last page is
// gone; a page built after that starts with a new set.
std::weak_ptr<PPHeadcheckMask::Buffers>& SharedBuffers() {
  static std::weak_ptr<PPHeadcheckMask::Buffers> buffers;
  return buffers;
}

}  // namespace

// ------------------------------------------------------------ ACK pattern

PPAckcheckMask::PPAckcheckMask()
    : platform::PropertyPage(DialogTemplate{kTemplateId, "ACK pattern # 1", {},
                                            {C(kIdcAckEdit, ControlKind::Edit, ""),
                                             C(kIdcAckList, ControlKind::ComboList, "")}}) {
  OnControl(kIdcAckList, platform::CBN_SELCHANGE, [this] { OnListSelChange(); });
  OnControl(kIdcAckEdit, platform::EN_CHANGE, [this] { OnEditChange(); });
}

QLineEdit* PPAckcheckMask::Edit() const { return Item<QLineEdit>(kIdcAckEdit); }
QComboBox* PPAckcheckMask::List() const { return Item<QComboBox>(kIdcAckList); }

bool PPAckcheckMask::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  List()->clear();
  for (const char* code : kAckCodes) List()->addItem(code);
  Edit()->setMaxLength(2);
  Edit()->setText(QString::fromStdString(Hex2(m_ack)));
  // Called directly so that the list gets its selection even when setText reports no change.
  OnEditChange();
  return true;
}

void PPAckcheckMask::OnListSelChange() {
  const int code = List()->currentIndex();
  // No selection means the typed byte is no valid code pair; returning keeps what the user typed.
  if (code < 0) return;
  Edit()->setText(QString::fromStdString(Hex2(AckByte(code))));
}

void PPAckcheckMask::OnEditChange() {
  const int b = ReadHex(Edit()->text().toStdString()) & 0xFF;
  // A byte counts as an ack code only when its low nibble is the complement of its high nibble. 1E
  // has 1 and E, whose complement is 1, so entry 1 is chosen; 00 would need F in the low nibble
  // and clears the selection.
  List()->setCurrentIndex((b >> 4) == (~b & 0xF) ? b >> 4 : -1);
}

// The byte reaches m_ack only here; until then edits live in the field alone. An empty field
// stores 0.
void PPAckcheckMask::OnOK() { m_ack = ReadHex(Edit()->text().toStdString()); }

// ------------------------------------------------------------ header mask

PPHeadcheckMask::PPHeadcheckMask()
    : platform::PropertyPage(DialogTemplate{kTemplateId, "HEADER_CHECK_1", {},
                                            {C(kIdcMaskText, ControlKind::Static, "Mask"),
                                             C(kIdcMatchText, ControlKind::Static, "Match"),
                                             C(kIdcStatus, ControlKind::Static, "")}}) {
  // The buffers are shared by every page of this kind and live as long as
  // the last of them.
  buffers = SharedBuffers().lock();
  if (!buffers) {
    buffers = std::make_shared<Buffers>();
    SharedBuffers() = buffers;
  }
  // Without tracking, Qt sends move events only while a button is down, and mouseMoveEvent needs
  // them for the tool tip as well.
  setMouseTracking(true);
}

PPHeadcheckMask::~PPHeadcheckMask() = default;

// Cell ids run row by row from 200, so row 1, column 3 is 211. They must stay below 300, where the
// byte fields begin: even ids hold masks, odd ids matches.
CHexEdit* PPHeadcheckMask::BitEdit(int row, int column) const {
  return static_cast<CHexEdit*>(GetDlgItem(static_cast<std::uint32_t>(200 + 8 * row + column)));
}
CHexEdit* PPHeadcheckMask::MaskEdit(int row) const { return static_cast<CHexEdit*>(GetDlgItem(static_cast<std::uint32_t>(300 + 2 * row))); }
CHexEdit* PPHeadcheckMask::MatchEdit(int row) const { return static_cast<CHexEdit*>(GetDlgItem(static_cast<std::uint32_t>(301 + 2 * row))); }

bool PPHeadcheckMask::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  // The font height is the unit for all positions here. It is kept at 1 or more because
  // OnMouseMoveDrag divides by it.
  u_ = std::max(1, QFontMetrics(font()).height());
  const int u = u_;
  // The controls stand where the layout drawing expects them, not in a
  // layout of their own.
  for (std::uint32_t id : {kIdcMaskText, kIdcMatchText, kIdcStatus})
    if (QWidget* w = GetDlgItem(id)) {
      if (w->parentWidget() && w->parentWidget()->layout()) w->parentWidget()->layout()->removeWidget(w);
      w->setParent(this);
    }
  for (int r = 0; r < kBytes; ++r) {
    // Rows are 2.4 units apart and 1.5 high. With u = 10, row 0 spans 20 to 35 and row 1 spans 44
    // to 59.
    const int top = static_cast<int>(u * (2.4 * r + 2));
    const int bottom = static_cast<int>(u * (2.4 * r + 3.5));
    for (int c = 0; c < 8; ++c) {
      auto* edit = new CHexEdit(this);
      edit->mode = 1;
      edit->setMaxLength(1);
      edit->setGeometry(u + c * u, top, u, bottom - top);
      const int id = 200 + 8 * r + c;
      AddControl(static_cast<std::uint32_t>(id), edit);
      edit->show();
      OnControl(static_cast<std::uint32_t>(id), platform::EN_CHANGE, [this, r, c] { OnBitChange(r, c); });
      // The filter is how a cell gaining focus reaches OnBitFocus.
      edit->installEventFilter(this);
    }
    auto* mask = new CHexEdit(this);
    mask->mode = 3;
    mask->setMaxLength(2);
    // This text and the one in the match field stand only until OnSetActive writes the buffer
    // values.
    mask->setText("FF");
    mask->setGeometry(9 * u + 2 * u, top, 2 * u, bottom - top);
    AddControl(static_cast<std::uint32_t>(300 + 2 * r), mask);
    auto* match = new CHexEdit(this);
    match->mode = 3;
    match->setMaxLength(2);
    match->setText("EE");
    match->setGeometry(9 * u + 2 * u + 4 * u, top, 2 * u, bottom - top);
    AddControl(static_cast<std::uint32_t>(301 + 2 * r), match);
    OnControl(static_cast<std::uint32_t>(300 + 2 * r), platform::EN_CHANGE, [this, r] { OnByteChange(r, false); });
    OnControl(static_cast<std::uint32_t>(301 + 2 * r), platform::EN_CHANGE, [this, r] { OnByteChange(r, true); });
    mask->show();
    match->show();
    if (r == 0) {
      if (QWidget* t = GetDlgItem(kIdcMaskText)) t->setGeometry(11 * u, top - u - 2, 3 * u, u);
      if (QWidget* t = GetDlgItem(kIdcMatchText)) t->setGeometry(15 * u, top - u - 2, 3 * u, u);
    }
  }
  // Stands where one more row would begin, which puts it below the last row.
  if (QWidget* status = GetDlgItem(kIdcStatus)) status->setGeometry(u, static_cast<int>(u * (2.4 * kBytes + 2)), 12 * u, u);
  resize(std::max(width(), 20 * u), std::max(height(), static_cast<int>(u * (2.4 * kBytes + 4))));
  // From here on the change handlers write to the buffers; the texts set while building the
  // controls must not.
  initialised_ = true;
  return true;
}

// Another page may have changed the shared buffers since this one was last shown, so every row is
// read again.
bool PPHeadcheckMask::OnSetActive() {
  for (int r = 0; r < kBytes; ++r) {
    ShowRowBits(r);
    ShowRowBytes(r);
  }
  return platform::PropertyPage::OnSetActive();
}

// Column 0 is bit 7. Mask F0 with match 50 shows 0 1 0 1 X X X X. A match bit under a clear mask
// bit is hidden behind X but stays in the buffer.
void PPHeadcheckMask::ShowRowBits(int r) {
  const bool was = initialised_;
  initialised_ = false;  // rewriting the cells changes no bits
  for (int c = 0; c < 8; ++c) {
    const int bit = 7 - c;
    const bool masked = (buffers->mask[static_cast<std::size_t>(r)] >> bit) & 1;
    const bool one = (buffers->match[static_cast<std::size_t>(r)] >> bit) & 1;
    BitEdit(r, c)->setText(!masked ? "X" : one ? "1" : "0");
  }
  // Puts back the former value instead of true, so a call made before initialisation ends does not
  // switch the handlers on.
  initialised_ = was;
}

void PPHeadcheckMask::ShowRowBytes(int r) {
  const bool was = initialised_;
  initialised_ = false;
  MaskEdit(r)->setText(QString::fromStdString(Hex2(buffers->mask[static_cast<std::size_t>(r)])));
  MatchEdit(r)->setText(QString::fromStdString(Hex2(buffers->match[static_cast<std::size_t>(r)])));
  initialised_ = was;
}

void PPHeadcheckMask::OnBitFocus(int r, int c) {
  char text[32];
  std::snprintf(text, sizeof text, "Byte %d, Bit %d", r, 7 - c);
  SetDlgItemText(kIdcStatus, text);
  BitEdit(r, c)->setCursorPosition(0);
}

// Turns one cell into a mask bit and a match bit: 0 and 1 set the mask bit, X clears both. In
// column 2 the bit is 20 hex, so typing 1 there sets 20 in both bytes.
void PPHeadcheckMask::OnBitChange(int r, int c) {
  if (!initialised_) return;
  const std::string text = BitEdit(r, c)->text().toStdString();
  const auto bit = static_cast<std::uint8_t>(1u << (7 - c));
  auto& mask = buffers->mask[static_cast<std::size_t>(r)];
  auto& match = buffers->match[static_cast<std::size_t>(r)];
  if (text == "0") {
    mask |= bit;
    match &= static_cast<std::uint8_t>(~bit);
  } else if (text == "1") {
    mask |= bit;
    match |= bit;
  } else if (text == "X" || text == "x") {
    mask &= static_cast<std::uint8_t>(~bit);
    match &= static_cast<std::uint8_t>(~bit);
  } else {
    // An emptied cell or any other character leaves the buffers as they were.
    return;
  }
  ShowRowBytes(r);
}

void PPHeadcheckMask::OnByteChange(int r, bool isMatch) {
  if (!initialised_) return;
  CHexEdit* edit = isMatch ? MatchEdit(r) : MaskEdit(r);
  const std::string text = edit->text().toStdString();
  const auto value = static_cast<std::uint8_t>(ReadHex(text));
  auto& stored = isMatch ? buffers->match[static_cast<std::size_t>(r)] : buffers->mask[static_cast<std::size_t>(r)];
  // An unchanged value needs no redraw, and the text stays as typed.
  if (value == stored) return;
  stored = value;
  // A short entry is padded at once: with FF stored, typing 5 stores 05 and shows "05". The flag
  // is down meanwhile so that this rewrite does not call the handler again.
  if (text.size() < 2) {
    initialised_ = false;
    edit->setText(QString::fromStdString(Hex2(value)));
    initialised_ = true;
  }
  ShowRowBits(r);
}

void PPHeadcheckMask::OnMouseMoveDrag(const QPoint& point) {
  const int u = u_;
  for (int r = 0; r < kBytes; ++r) {
    if (!(u * 2.4 * r < point.y() && point.y() < u * (2.4 * r + 2))) continue;
    const int column = point.x() / u;
    // Cells begin one unit from the left edge, so with u = 10 an x of 35 gives 3 and the third
    // cell. Setting the text relies on the change notification: OnBitChange then clears the mask
    // and match bits.
    if (column >= 1 && column <= 8) BitEdit(r, column - 1)->setText("X");
    return;
  }
}

void PPHeadcheckMask::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) OnMouseMoveDrag(event->position().toPoint());
  for (int r = 0; r < kBytes; ++r) {
    const QRect tool(QPoint(u_, static_cast<int>(u_ * (3.5 * r + 0.5))), QPoint(8 * u_, static_cast<int>(u_ * (3.5 * r + 2.5))));
    if (tool.contains(event->position().toPoint())) {
      // The strip is passed along so that Qt hides the tip once the cursor leaves it; 300 is the
      // display time in milliseconds.
      QToolTip::showText(event->globalPosition().toPoint(), QString::fromStdString(ToolTipText()), this, tool, 300);
      break;
    }
  }
  platform::PropertyPage::mouseMoveEvent(event);
}

// Only observes focus changes; the event still goes on to the base class, so the cell handles it
// as usual.
bool PPHeadcheckMask::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn)
    for (int i = 0; i < 8 * kBytes; ++i)
      if (watched == BitEdit(i / 8, i % 8)) OnBitFocus(i / 8, i % 8);
  return platform::PropertyPage::eventFilter(watched, event);
}

// Treats the cells as one run of row * 8 + column. A step of one therefore crosses row ends: from
// cell 8, the first of row 1, key 37 moves to cell 7, the last of row 0. The new focus updates the
// status text through eventFilter.
void PPHeadcheckMask::OnArrow(int key) {
  int focused = -1;
  for (int i = 0; i < 8 * kBytes; ++i)
    if (BitEdit(i / 8, i % 8)->hasFocus()) focused = i;
  if (focused < 0) return;
  int next = focused;
  switch (key) {
    case 37: next = focused - 1; break;
    case 39: next = focused + 1; break;
    case 38: next = focused - 8; break;
    case 40: next = focused + 8; break;
    default: return;
  }
  // Steps past the first or last cell are ignored; there is no wrapping.
  if (next < 0 || next >= 8 * kBytes) return;
  BitEdit(next / 8, next % 8)->setFocus();
}

platform::LRESULT PPHeadcheckMask::WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  // In this form of the command wParam carries the key code. It is consumed here and does not
  // reach the base class.
  if (message == platform::WM_COMMAND && lParam == 28) {
    OnArrow(static_cast<int>(wParam));
    return 0;
  }
  return platform::PropertyPage::WindowProc(message, wParam, lParam);
}

// Gives the fields of one 32-bit row, leftmost first, as name and width in bits. The widths of
// every row that is not empty add up to 32, which new entries must keep for the drawing to line
// up. Rows 2 to 4 also depend on the matching quadlet selector; an empty result means the row has
// no fields.
std::vector<std::pair<std::string, int>> PPHeadcheckMask::LayoutFields(const Layout& l, int row) {
  using F = std::vector<std::pair<std::string, int>>;
  switch (row) {
    case 1:
      switch (l.kind) {
        case 0: return F{{"destination_ID", 16}, {"tl", 6}, {"rt", 2}, {"tcode", 4}, {"pri", 4}};
        case 1: return F{{"data_length", 16}, {"tag", 2}, {"channel", 6}, {"tcode", 4}, {"sy", 4}};
        case 8:
          return F{{"10", 2}, {"phy_ID", 6}, {"0", 1}, {"L", 1}, {"gap_cnt", 6}, {"sp", 2}, {"rsv", 2}, {"c", 1},
                   {"pwr", 3}, {"p0", 2}, {"p1", 2}, {"p2", 2}, {"i", 1}, {"m", 1}};
        case 9:
          return F{{"0", 1}, {"0", 1}, {"SID", 6}, {"DBS", 8}, {"FN", 2}, {"QPC", 3}, {"S", 1}, {"rsv", 2}, {"DBC", 8}};
        default: return {};
      }
    case 2:
      if (l.kind == 1 || l.kind == 8 || l.kind == 9)
        return l.quadlet2 == 9 ? F{{"1", 1}, {"0", 1}, {"FMT", 6}, {"FDF", 24}} : F{{"header_CRC", 32}};
      if (l.kind == 0 && l.quadlet2 == 2) return F{{"source_ID", 16}, {"destination_offset", 16}};
      if (l.kind == 0 && l.quadlet2 == 3) return F{{"source_ID", 16}, {"rcode", 4}, {"reserved", 12}};
      return {};
    case 3:
      if (l.kind == 0 && l.quadlet3 == 2) return F{{"destination_offset", 32}};
      if (l.kind == 0 && l.quadlet3 == 3) return F{{"reserved", 32}};
      return {};
    case 4:
      if (l.kind != 0) return {};
      if (l.quadlet4 == 4) return F{{"data_length", 16}, {"extended_tcode", 16}};
      if (l.quadlet4 == 5) return F{{"quadlet_data", 32}};
      // Any other selector in row 4 means the header ends here with its CRC.
      return F{{"header_CRC", 32}};
    default: return {};
  }
}

void PPHeadcheckMask::paintEvent(QPaintEvent* event) {
  platform::PropertyPage::paintEvent(event);
  if (layout.kind == 7) return;
  QPainter p(this);
  p.setPen(Qt::black);
  const int u = u_;
  const double rows[4] = {1.0, 4.5, 8.0, 11.5};
  for (int row = 1; row <= 4; ++row) {
    // A row is drawn only if the page has at least that many bytes; the first is always drawn.
    if (row > 1 && kBytes <= row - 1) break;
    const int y = static_cast<int>(u * rows[row - 1]);
    int x = u;
    p.drawLine(x, y, x, y - u);
    bool up = false;
    for (const auto& [name, bits] : LayoutFields(layout, row)) {
      // One bit is one unit wide. With u = 10, a 16-bit field starting at 10 ends at 170 and a
      // 6-bit field after it ends at 230.
      const int end = x + bits * u;
      if (up) p.drawLine(end, y, end, y - u);
      else p.drawLine(end, y, end, y + u);
      p.drawText(QRect(x, y - u, end - x, u), Qt::AlignCenter, QString::fromStdString(name));
      // Separators alternate below and above the base line, starting below.
      up = !up;
      x = end;
    }
  }
}

}  // namespace legacy
