/*
 * Small dialogs for viewing and searching a trace, plus a combo box that collects a list of IDs.
 * Most inputs are members read in OnInitDialog, so they have to be set before the dialog opens.
 * Results stay in members too, except for the frame search, which writes its criteria straight
 * into the caller's search options. The raw bits window has the most state: scroll bar, first
 * shown byte and stuff-bit cursor are kept in step by its handlers, and painting may correct the
 * position once more.
 */
#include "legacy/dravo/ViewDialogs.h"

#include <cstdio>

#include <QFont>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

#include "controls/CHexEdit.h"
#include "legacy/OlderRecord.h"
#include "legacy/dravo/DialogControls_p.h"

namespace legacy {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

using dialog_controls::C;

// Mirrors the low eight bits and ignores higher ones: 0x01 becomes 0x80 and 0x07 becomes 0xE0. The
// frame search needs this to build its match value.
std::uint32_t ReverseByte(std::uint32_t b) {
  std::uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= 0x80u >> i;
  return r;
}

// The twelve radio buttons of the user data grid: per bit 3..0 the "0",
// "1" and "Don't Care" buttons.
constexpr std::uint32_t kUserDataFirst = 1376;

}  // namespace

// --------------------------------------------------------- marker comment

CMarkerCommentDlg::CMarkerCommentDlg(const CScrutanelDoc* doc, QWidget* parent)
    : platform::Dialog(DialogTemplate{148, "Marker", {},
                                      {C(1058, ControlKind::Edit, ""), C(platform::IDOK, ControlKind::DefButton, "&OK"),
                                       C(platform::IDCANCEL, ControlKind::Button, "&Cancel")}},
                       parent),
      doc_(doc) {}

void CMarkerCommentDlg::DoDataExchange(platform::DataExchange& dx) { platform::DDX_Text(dx, 1058, m_comment); }

// Packets from FirstSecondary() on are numbered from zero again and marked "S": with
// FirstSecondary() at 1000, packet 1003 is shown as "3 S". Only the caption changes; m_packet
// keeps the overall number.
bool CMarkerCommentDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  UpdateData(false);
  std::uint32_t n = m_packet;
  const char* suffix = "";
  if (doc_ && doc_->TwoChannels() && m_packet >= doc_->FirstSecondary()) {
    n = m_packet - doc_->FirstSecondary();
    suffix = " S";
  }
  char caption[128];
  // Both formats take the number and then the suffix, so they must keep that order of arguments.
  std::snprintf(caption, sizeof caption,
                m_editMode ? "Edit marker comment for packet # %u%s :" : "Mark packet # %u%s; enter optional marker comment:",
                n, suffix);
  setWindowTitle(caption);
  if (QWidget* edit = GetDlgItem(1058)) edit->setFocus();
  return true;
}

// ------------------------------------------------------------ ID-list box

CIdListComboBox::CIdListComboBox(QWidget* parent) : QComboBox(parent), m_edit(new CHexEdit(this)) {
  setEditable(true);
  m_edit->mode = 0;
  setLineEdit(m_edit);
  // An ID is taken as typed: the IDs of the list that begin with it do not
  // complete it ("3" is not "3f").
  setCompleter(nullptr);
  // Without this, Enter would add the typed text to the list by itself; entries are to come in
  // only through the comma in OnEditUpdate.
  setInsertPolicy(QComboBox::NoInsert);
  connect(m_edit, &QLineEdit::textChanged, this, [this] { OnEditUpdate(); });
  connect(this, &QComboBox::activated, this, [this](int index) { OnSelectionChange(index); });
}

// A comma ends an ID: typing "3f," adds "3f" to the list and empties the edit. Clearing it fires
// textChanged again, since only the combo box's signals are blocked; that nested call ends at the
// empty test. Duplicates are not filtered.
void CIdListComboBox::OnEditUpdate() {
  const QString text = m_edit->text();
  if (text.isEmpty() || !text.endsWith(',')) return;  // consumed: the parent sees nothing
  {
    const QSignalBlocker block(this);
    addItem(text.left(text.size() - 1));
    setCurrentIndex(-1);
    m_edit->clear();
  }
  // Emitted after the blocker's scope has ended, because a blocked combo box would swallow its own
  // signal too.
  emit editUpdated();
}

// Picking an entry removes it from the list. The activated signal comes from user action only, so
// resetting the index here does not call this again.
void CIdListComboBox::OnSelectionChange(int index) {
  if (index < 0) return;
  {
    const QSignalBlocker block(this);
    removeItem(index);
    setCurrentIndex(-1);
    m_edit->clear();
  }
  emit selectionChanged();
}

// --------------------------------------------------------------- raw bits

namespace {
// Template 224 in dialog units: the field bands and bit values across the
// top, the D+ and D- traces under them with their labels at the left, the
// note, the scroll bar and the buttons. The bits take 20 pixels each once
// a packet has 37 or more: the drawing area holds some 40 of them, a
// token or SOF packet with its stuff bits and EOP, CRC included.
constexpr int kBitsLeft = 30, kBitsRight = 555, kBitsTop = 4, kBitsBottom = 34;
constexpr int kPlusTop = 40, kPlusBottom = 52, kMinusTop = 60, kMinusBottom = 72;

// Adds a position in dialog units to what C builds, for templates laid out by hand.
ControlTemplate At(std::uint32_t id, ControlKind kind, const char* text, platform::Rect rect) {
  ControlTemplate c = C(id, kind, text);
  c.rect = rect;
  return c;
}

// Control 1330 is only a placeholder for the place of the scroll bar, which the constructor
// creates and adds under that id.
DialogTemplate RawBitsTemplate() {
  DialogTemplate t{224, "Raw Bits of Packet", {560, 136}, {}};
  t.controls = {At(0, ControlKind::Static, "D+", {6, kPlusTop + 2, 26, kPlusBottom - 2}),
                At(0, ControlKind::Static, "D-", {6, kMinusTop + 2, 26, kMinusBottom - 2}),
                At(0, ControlKind::Static, "( <> indicates current Stuff Bit )", {kBitsLeft, 80, 250, 90}),
                At(1330, ControlKind::Placeholder, "", {5, 96, kBitsRight, 106}),
                At(1006, ControlKind::Button, "&Next Stuff Bit", {310, 116, 385, 130}),
                At(1007, ControlKind::Button, "Next Stuff Bit &Error", {390, 116, 475, 130}),
                At(platform::IDOK, ControlKind::DefButton, "&Done", {480, 116, 555, 130})};
  return t;
}
}  // namespace

CRawBitsDlg::CRawBitsDlg(std::string title, QWidget* parent)
    : platform::Dialog(RawBitsTemplate(), parent), m_title(std::move(title)) {
  bar_ = new QScrollBar(Qt::Horizontal, this);
  AddControl(1330, bar_);
  // Qt emits actionTriggered before the bar's value changes, so OnHScroll still reads the old
  // value and applies its own step. The value it sets also becomes the slider position, so Qt does
  // not add a second step afterwards.
  connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: OnHScroll(0); break;
      case QAbstractSlider::SliderSingleStepAdd: OnHScroll(1); break;
      case QAbstractSlider::SliderPageStepSub: OnHScroll(2); break;
      case QAbstractSlider::SliderPageStepAdd: OnHScroll(3); break;
      case QAbstractSlider::SliderMove: OnHScroll(5, bar_->sliderPosition()); break;
      default: break;
    }
  });
  OnControl(1006, platform::BN_CLICKED, [this] { OnNextStuffBit(1); });
  OnControl(1007, platform::BN_CLICKED, [this] { OnNextStuffBit(2); });
}

// Works in whole bytes and gives the last start byte and the scroll maximum, which are equal. 100
// bits are 12 bytes and give 10; 16 to 31 bits give 1, fewer give 2. With win95Family the count is
// capped at 900 bits, which gives 110.
std::pair<int, int> CRawBitsDlg::ScrollRange(int bits, bool win95Family) {
  if (bits > 900 && win95Family) bits = 900;
  const int b = bits / 8;
  int lastStart = b >= 2 ? b - 2 : 2;
  if (lastStart < 1) lastStart = 1;
  return {lastStart, lastStart};
}

bool CRawBitsDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  m_stepMode = 0;
  m_minPos = 0;
  int bits = 0;
  if (m_line) {
    const std::uint8_t* record = m_line->Record();
    // A clear bit 0x04 in the first record byte means full speed; paintEvent passes this on to the
    // trace drawing.
    m_fullSpeed = (record[0] & 0x04) == 0 ? 1 : 0;
    bits = CountBitTimesWithStuffing(m_line->PacketBytes(), m_line->PacketLength());
    // Fills bits_, whose stuffed and errors counts decide below which of the two buttons are
    // enabled, so it has to run first.
    m_line->PrepareRawBits(bits_);
  }
  const auto range = ScrollRange(bits);
  m_lastStart = range.first;
  m_maxPos = range.second;
  bar_->setRange(m_minPos, m_maxPos);
  m_position = 0;
  bar_->setValue(0);
  setWindowTitle(QString::fromStdString(m_title));
  m_hasStuffBits = bits_.stuffed > 0;
  m_hasStuffErrors = bits_.errors > 0;
  EnableItem(1006, m_hasStuffBits != 0);
  EnableItem(1007, m_hasStuffErrors != 0);
  return true;
}

// The position counts bytes: codes 0 and 1 move by one, 2 and 3 by four, each held within the
// range. Codes 4 and 5 take the thumb position.
void CRawBitsDlg::OnHScroll(int code, int thumb) {
  bar_->setRange(m_minPos, m_maxPos);
  int c = bar_->value();
  switch (code) {
    case 0: c = std::max(c - 1, m_minPos); break;
    case 1: c = std::min(c + 1, m_maxPos); break;
    case 2: c = std::max(c - 4, m_minPos); break;
    case 3: c = std::min(c + 4, m_maxPos); break;
    case 4:
    case 5: c = thumb; break;
    default: break;
  }
  bar_->setValue(c);
  m_position = c;
  // Leaves stuff-bit stepping, so the next paint starts at m_position and not around the cursor.
  m_stepMode = 0;
  update();
}

// Mode 1 goes to the next stuff bit, mode 2 to the next stuff bit error. The mode stays set so
// that painting follows the cursor until the user scrolls.
void CRawBitsDlg::OnNextStuffBit(int mode) {
  m_stepMode = mode;
  CPacketViewLine::FindNextStuffBit(bits_, mode);
  // The shown bytes follow the cursor, and the scroll bar with them.
  m_position = std::max(m_minPos, std::min(std::max(0, bits_.cursor - 4) / 8, m_lastStart));
  // setValue does not emit actionTriggered, so OnHScroll is not called and m_stepMode survives.
  bar_->setValue(m_position);
  update();
}

// Draws over the base dialog's own painting. Without a line or without bits only the base is
// painted.
void CRawBitsDlg::paintEvent(QPaintEvent* event) {
  platform::Dialog::paintEvent(event);
  if (!m_line || bits_.count == 0) return;
  QPainter painter(this);
  platform::Dc dc(&painter, size());
  const platform::Rect bits = MapDialogRect({kBitsLeft, kBitsTop, kBitsRight, kBitsBottom});
  const platform::Rect plus = MapDialogRect({kBitsLeft, kPlusTop, kBitsRight, kPlusBottom});
  const platform::Rect minus = MapDialogRect({kBitsLeft, kMinusTop, kBitsRight, kMinusBottom});
  CPacketViewLine::RawTraces traces;
  traces.plusTop = plus.top;
  traces.plusBottom = plus.bottom;
  traces.minusTop = minus.top;
  traces.minusBottom = minus.bottom;
  traces.fullSpeed = m_fullSpeed != 0;
  traces.startsIdle = true;
  // The painter insets its rectangle by 5 pixels; it shows the bits from
  // the byte m_position on (or around the stuff-bit cursor) and says from
  // which byte it did.
  const int shown = m_line->DrawRawBits(dc, platform::Rect{bits.left - 5, bits.top - 5, bits.right + 5, bits.bottom + 5},
                                        bits_, m_stepMode != 0, &traces, m_position, m_lastStart);
  // Takes over the byte the painter really started from, so the bar agrees with the picture. The
  // extra paint requests end as soon as the painter returns the position it was given.
  if (shown != m_position) {
    m_position = shown;
    bar_->setValue(m_position);
    update();
  }
}

// ----------------------------------------------------------- frame search

CFrameSearchDlg::CFrameSearchDlg(CScrutanelDoc* doc, CSearchOptions* search, QWidget* parent)
    : platform::Dialog(DialogTemplate{217, "Search for Frame", {},
                                      {C(0, ControlKind::GroupBox, "Frame"),
                                       C(1303, ControlKind::RadioButton, "&Frame Number :"),
                                       platform::Beside(C(1302, ControlKind::Edit, "")),
                                       platform::Beside(C(0, ControlKind::Static, "(Decimal)")),
                                       C(1304, ControlKind::RadioButton, "&Empty Frame"),
                                       C(1305, ControlKind::RadioButton, "&Non-Empty Frame"),
                                       platform::GroupEnd(),
                                       C(platform::IDOK, ControlKind::DefButton, "&Search"),
                                       C(platform::IDCANCEL, ControlKind::Button, "&Cancel")}},
                       parent),
      m_document(doc),
      m_search(search) {
  // The number edit beside "&Frame Number :" parts the radios in the
  // template: a click checks its own and clears the other two.
  for (std::uint32_t id : {1303u, 1304u, 1305u}) {
    // The choice is kept as the control id itself, so OnInitDialog can check the right button from
    // m_choice directly.
    OnControl(id, platform::BN_CLICKED, [this, id] {
      CheckRadioButton(1303, 1305, id);
      m_choice = static_cast<int>(id);
    });
  }
}

// The range is checked only when reading the controls, and only if the text exchange succeeded, so
// a failed conversion does not bring up this message as well. 0 to 2047 are the values of an
// 11-bit frame number.
void CFrameSearchDlg::DoDataExchange(platform::DataExchange& dx) {
  platform::DDX_Text(dx, 1302, m_frameNumber);
  if (dx.saveAndValidate && !dx.failed && (m_frameNumber < 0 || m_frameNumber > 2047)) {
    platform::MessageBox("Enter an integer between 0 and 2047.", platform::MB_OK | platform::MB_ICONWARNING);
    dx.failed = true;
  }
}

bool CFrameSearchDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  UpdateData(false);
  CheckRadioButton(1303, 1305, static_cast<std::uint32_t>(m_choice));
  if (QWidget* edit = GetDlgItem(1302)) edit->setFocus();
  return true;
}

// A failed check keeps the dialog open. The number is checked for all three choices, even where it
// is not used. On success the options are filled after EndDialog, still within this handler.
void CFrameSearchDlg::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(platform::IDOK);
  CSearchOptions& s = *m_search;
  s.SelectAllEvents(false);
  s.document = m_document;
  if (m_choice == 1303) {
    const std::uint32_t n = static_cast<std::uint32_t>(m_frameNumber);
    // The list must hold just this one mask; entries of an earlier search would otherwise stay
    // beside it.
    s.frameNumberList.items.clear();
    s.SelectAllEvents(false);
    s.exclusion = 0;
    s.intersection = 1;
    s.frameNumberOn = 1;
    CMaskMatch m;
    m.wideMask = 0xE0FFFF;
    // The frame number is matched with the bits of each byte mirrored. For 291 (0x123) the low
    // byte 0x23 becomes 0xC4 and the high part 0x01 becomes 0x80, giving 0x80C4A5. The high part
    // has three bits, which mirroring moves to the top of the third byte; mask 0xE0 compares those
    // and ignores the other five.
    m.wideValue = 0xA5 + ReverseByte(n & 0xFF) * 0x100 + ReverseByte(n >> 8) * 0x10000;
    m.offset = 9;
    s.frameNumberList.items.push_back(m);
    s.frameMode = 0;
  } else {
    s.SelectAllEvents(false);
    s.exclusion = 0;
    s.intersection = 1;
    s.frameKindOn = 1;
    s.frameParam = 2;
    s.frameCounts[0] = 5;
    s.frameCounts[1] = 5;
    // The frame mode tells the searches apart: 0 above for a number, 2 for empty frames and 3 for
    // non-empty ones.
    s.frameMode = m_choice == 1304 ? 2 : 3;
  }
}

// -------------------------------------------------------- user data search

namespace {
DialogTemplate UserDataTemplate() {
  DialogTemplate t{238, "Search for External User Data", {200, 110}, {}};
  using platform::Rect;
  t.controls.push_back({0, ControlKind::Static, "Input Signal (IN)", Rect{60, 5, 190, 15}});
  const char* const rows[3] = {"0", "1", "Don't Care"};
  for (int r = 0; r < 3; ++r)
    t.controls.push_back({0, ControlKind::Static, rows[r], Rect{5, 30 + 14 * r, 55, 40 + 14 * r}});
  // Each column (bit 3 to 0) is one group of three buttons, after its heading.
  for (int column = 0; column < 4; ++column) {
    // Columns run from bit 3 at the left to bit 0 at the right, three ids each: bit 3 has 1376 to
    // 1378, bit 0 has 1385 to 1387. OnInitDialog and Update compute the ids the same way, so the
    // order must not change in one place alone.
    const int x = 62 + 30 * column;
    const char heading[2] = {static_cast<char>('3' - column), 0};
    t.controls.push_back({0, ControlKind::Static, heading, Rect{x, 18, x + 12, 28}});
    for (int r = 0; r < 3; ++r)
      t.controls.push_back({kUserDataFirst + static_cast<std::uint32_t>(3 * column + r), ControlKind::RadioButton, "",
                            Rect{x, 30 + 14 * r, x + 12, 40 + 14 * r}});
  }
  t.controls.push_back({0, ControlKind::Static, "Match:", Rect{5, 76, 40, 86}});
  ControlTemplate match{1388, ControlKind::Edit, "", Rect{45, 74, 120, 86}};
  t.controls.push_back(match);
  t.controls.push_back({platform::IDOK, ControlKind::DefButton, "&OK", Rect{60, 92, 110, 106}});
  t.controls.push_back({platform::IDCANCEL, ControlKind::Button, "&Cancel", Rect{120, 92, 170, 106}});
  return t;
}
}  // namespace

CUserDataSearchDlg::CUserDataSearchDlg(QWidget* parent) : platform::Dialog(UserDataTemplate(), parent) {
  for (std::uint32_t id = kUserDataFirst; id < kUserDataFirst + 12; ++id)
    OnControl(id, platform::BN_CLICKED, [this] { Update(); });
  if (auto* match = Item<QLineEdit>(1388)) match->setReadOnly(true);
}

// Turns mask and value into button states. Mask 1010 with value 1000 checks "1" for bit 3, "0" for
// bit 1 and "Don't Care" for bits 2 and 0.
bool CUserDataSearchDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  for (int bit = 3; bit >= 0; --bit) {
    const std::uint32_t first = kUserDataFirst + static_cast<std::uint32_t>(3 * (3 - bit));
    const bool masked = (m_mask >> bit) & 1;
    const bool one = (m_value >> bit) & 1;
    CheckRadioButton(first, first + 2, masked ? (one ? first + 1 : first) : first + 2);
  }
  // Must follow the loop: Update rebuilds m_mask and m_value from the buttons, so an earlier call
  // would lose the bits not yet shown.
  Update();
  return true;
}

// Rebuilds mask, value and text from the buttons, shifting in one bit per column from bit 3 down.
// "1", "Don't Care", "0", "Don't Care" gives mask 1010, value 1000 and the text " 1 X 0 X". A
// "Don't Care" bit is 0 in the value too, so the value has no bit outside the mask.
void CUserDataSearchDlg::Update() {
  m_mask = 0;
  m_value = 0;
  m_matchText.clear();
  for (int bit = 3; bit >= 0; --bit) {
    const std::uint32_t first = kUserDataFirst + static_cast<std::uint32_t>(3 * (3 - bit));
    m_mask = static_cast<std::uint8_t>(m_mask << 1);
    m_value = static_cast<std::uint8_t>(m_value << 1);
    if (IsDlgButtonChecked(first + 2)) {
      m_matchText += " X";
    } else {
      m_mask |= 1;
      if (IsDlgButtonChecked(first + 1)) {
        m_value |= 1;
        m_matchText += " 1";
      } else {
        m_matchText += " 0";
      }
    }
  }
  SetDlgItemText(1388, m_matchText);
}

// Mask and value need no reading here, as each click has already brought them up to date through
// Update.
void CUserDataSearchDlg::OnOK() {
  m_matchText = GetDlgItemText(1388);
  EndDialog(platform::IDOK);
}

// ----------------------------------------------------------- external data

CExternalDataDlg::CExternalDataDlg(QWidget* parent)
    : platform::Dialog(DialogTemplate{189, "External Data", {},
                                      {C(1220, ControlKind::MultiLineEdit, ""),
                                       C(platform::IDOK, ControlKind::DefButton, "&Done")}},
                       parent) {}

bool CExternalDataDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  SetDlgItemText(1220, m_text);
  if (QWidget* edit = GetDlgItem(1220)) {
    // Set by property name, so the plain QWidget pointer is enough and no cast to the edit's class
    // is needed.
    edit->setProperty("readOnly", true);
    // The dialog's font in fixed pitch: the nibble table lines up at its
    // tabs. Pitch wins over the face, as it does when the system maps a
    // font: the face becomes the system's fixed-pitch one.
    QFont font = edit->font();
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    edit->setFont(font);
  }
  setWindowTitle(QString("External data for packet #%1").arg(m_packet));
  return true;
}

}  // namespace legacy
