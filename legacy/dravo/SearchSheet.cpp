/*
 * Edits one shared search definition, for finding or for hiding, on a sheet of two pages, and
 * holds a separate 1394 events page. The pages load their controls from the definition when they
 * start, and the sheet's OK writes them back, General first and then Events. On the Events page a
 * group's check and its content follow each other, with quiet_ set while the code itself changes a
 * check. Request, data and signal patterns also live in a program-wide pattern state, which
 * outlasts the sheet.
 */
#include "legacy/dravo/SearchSheet.h"

#include <algorithm>
#include <cstdio>

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include "legacy/CScrutanelDoc.h"
#include "legacy/dravo/DialogControls_p.h"
#include "legacy/recopts/RequestPatternSheet.h"
#include "legacy/dravo/SearchHideDialogs.h"
#include "legacy/dravo/ViewDialogs.h"
#include "legacy/recopts/CGroupCheckListBox.h"
#include "legacy/view/CScrutanelView.h"
#include "legacy/view/ViewDisplayOptions.h"
#include "trace/UsbCrc.h"

namespace legacy {

namespace {

using dialog_controls::C;
using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

// Reverses the low bits, as the match elements hold the bit sent first on top: a request byte 0x80
// is stored as 0x01.
std::uint8_t Wire(unsigned value, int bits) { return static_cast<std::uint8_t>(ReverseBits(value, bits)); }

// ---------------------------------------------------------------- texts

const char* const kHowTexts[2] = {"How to find with multiple events", "How to hide with multiple events"};
// Index 0 is the wording for finding and 1 the one for hiding; textMode picks between them, here
// and in the text pairs around it.
const char* const kUnionTexts[2] = {
    "Union - find the packets that match\n          ANY of the specified events",
    "Union - hide the packets that match\n          ANY of the specified events"};
const char* const kIntersectionTexts[2] = {
    "Intersection - find the packets that match\n          ALL of the specified events",
    "Intersection - hide the packets that match\n          ALL of the specified events"};
const char* const kExclusionTexts[2] = {
    "Exclusion - find the packets that DO NOT match\n          (opposite to the intersection or union)",
    "Exclusion - hide the packets that DO NOT match\n          (opposite to the intersection or union)"};

// A control placed at a rectangle in dialog units (left, top, right, bottom).
ControlTemplate SheetControlAt(std::uint32_t id, ControlKind kind, const char* text, int l, int t, int r, int b,
                   bool hidden = false) {
  ControlTemplate c = C(id, kind, text, hidden);
  c.rect = {l, t, r, b};
  return c;
}

DialogTemplate GeneralTemplate() {
  using P = CSearchGeneralPage;
  using K = ControlKind;
  // The four origin radios are set and read as a run of ids from kTopOfScreen, so their ids must
  // stay consecutive and in the order of the origin values 1 to 4.
  std::vector<ControlTemplate> c = {
      SheetControlAt(P::kHowGroup, K::GroupBox, "", 7, 7, 293, 88),
      SheetControlAt(P::kUnion, K::RadioButton, "", 15, 19, 236, 40),
      SheetControlAt(P::kIntersection, K::RadioButton, "", 15, 42, 236, 63),
      SheetControlAt(P::kExclusion, K::CheckBox, "", 15, 65, 236, 86),
      SheetControlAt(P::kDirectionGroup, K::GroupBox, "Direction", 7, 93, 82, 136),
      SheetControlAt(P::kForward, K::RadioButton, "&Forward", 15, 105, 78, 116),
      SheetControlAt(P::kBackward, K::RadioButton, "&Backward", 15, 120, 78, 131),
      SheetControlAt(P::kOriginGroup, K::GroupBox, "Origin", 88, 93, 293, 136),
      SheetControlAt(P::kTopOfScreen, K::RadioButton, "&Top of the screen", 95, 105, 188, 116),
      SheetControlAt(P::kLastMatch, K::RadioButton, "&Last match", 95, 120, 188, 131),
      SheetControlAt(P::kStartOfFile, K::RadioButton, "&Start of the file", 194, 105, 290, 116),
      SheetControlAt(P::kEndOfFile, K::RadioButton, "E&nd of the file", 194, 120, 290, 131),
      SheetControlAt(P::kFindAll, K::CheckBox, "Find &All", 9, 143, 82, 154),
      SheetControlAt(P::kSearchInHidden, K::CheckBox, "Search In &Hidden", 90, 143, 180, 154),
  };
  // The combination pictures: four bitmaps at one place, one shown.
  for (int bitmap = 197; bitmap <= 200; ++bitmap)
    c.push_back(SheetControlAt(P::PictureControl(bitmap), K::Static, "", 242, 26, 286, 70, true));
  return DialogTemplate{186, "General", {300, 172}, c};
}

// The pictures of the four ways to combine event groups: two overlapping
// discs for two event groups, the packets each choice takes filled.
QPixmap CombinePicture(bool intersection, bool exclusion, QSize size) {
  QPixmap picture(size);
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill(0, 0, 128), line(0, 0, 0);
  const double w = size.width(), h = size.height();
  // The diameter is limited by both sides so that the discs fit and still overlap: at 100 by 100
  // it is 58, with centres at 36 and 64, so the discs share the strip from 35 to 65.
  const double d = std::min(w * 0.58, h * 0.8);
  const QRectF frame(1, 1, w - 2, h - 2);
  const QRectF left(w * 0.36 - d / 2, h / 2 - d / 2, d, d), right(w * 0.64 - d / 2, h / 2 - d / 2, d, d);
  QPainterPath a, b, all;
  a.addEllipse(left);
  b.addEllipse(right);
  all.addRect(frame);
  // The two flags give four pictures: the shared part or both discs, and with exclusion what is
  // left of the frame after that shape is cut out.
  QPainterPath taken = intersection ? a.intersected(b) : a.united(b);
  if (exclusion) taken = all.subtracted(taken);
  // The fill goes in before the outlines, so the lines stay visible on top of it.
  p.fillPath(taken, fill);
  p.setPen(QPen(line, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(frame);
  p.drawEllipse(left);
  p.drawEllipse(right);
  return picture;
}

// ---------------------------------------------------------------- Events page tables

const char* const kGroupNames[9] = {"Packet Identifiers", "Bus Conditions", "Token Patterns",
                                    "Frame Patterns",     "Data Length",    "Errors",
                                    "Data Patterns",      "Device Requests", "External Signals"};
// Row r belongs to byte r of kPidBytes. Apply finds the byte by row number, so the two arrays must
// change together and the list must keep this order.
const char* const kPidRows[10] = {"DATA1", "DATA0", "SETUP", "SOF", "IN", "OUT", "NAK", "ACK", "PRE", "STALL"};
// The values for IN (0x96), OUT (0x87) and SETUP (0xB4) are written out again where token elements
// are read and built, and must agree with those places.
const std::uint8_t kPidBytes[10] = {0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x5A, 0x4B, 0x3C, 0x78};
// The position is the box number that OnInitDialog and Apply use directly, such as 0 for Reset and
// 4 for SE0, so a new order here needs the same change there.
const char* const kBusBoxTexts[CSearchUsbOptionsPage::kBusBoxes] = {
    "USB &Reset", "S&uspend", "Resu&me", "SE&1", "SE&0", "Lo&w Speed", "&Full Speed"};
// Same order as the definition's error flags: entry i labels box kFirstErrorBox + i, which sets
// errorOn[i].
const char* const kErrorTexts[err::kCount] = {
    "Bad CRC1&6",         "Bad CRC&5",         "Bad &Packet Id (PID)", "Stuff &Bit Error",
    "Bad Packet &Length", "&EOP Too Short",     "&Babble Start",        "Babble E&nd (LOA)",
    "Bad &Frame Length",  "Bad Data &Toggle",  "Handshake Timeout",    "D&ravo Internal Error",
    "Non-Perfect S&ync Detection"};
const char* const kGroupLabels[9] = {"PIDs:",          "Bus conditions:", "", "Frames:", "Data Lengths:",
                                     "Error types:",   "Data pattern:",   "Device Request:", "User Data Pattern:"};
// Indexed by the sum of the kind bits, 1 for In, 2 for Out and 4 for Setup: In with Setup is 5 and
// reads "S I".
const char* const kKindLabels[8] = {"", "I", "O", "I O", "S", "S I", "S O", "S I O"};

// Everything but the group list and the Uncheck All button starts hidden; SelectGroup then shows
// the controls of one group. A control added here must also be entered in groupControls_, or it
// never appears.
DialogTemplate EventsTemplate() {
  using P = CSearchUsbOptionsPage;
  using K = ControlKind;
  // The group list on the left; right of it the controls of the selected
  // group, all groups' controls sharing the same place.
  constexpr int x = 108, r = 293;
  std::vector<ControlTemplate> c = {
      SheetControlAt(P::kGroupList, K::Placeholder, "", 7, 7, 100, 148),
      SheetControlAt(P::kPidList, K::ListBox, "", x, 19, 190, 148, true),
      SheetControlAt(P::kTokenHeader, K::Static, "Addr      Endp       Tokens", x, 7, r, 17, true),
      SheetControlAt(P::kTokenList, K::ListBox, "", x, 19, r, 104, true),
      SheetControlAt(P::kLengthList, K::ListBox, "", x, 19, 190, 148, true),
      SheetControlAt(P::kTokenBox, K::GroupBox, "", x, 106, r, 148, true),
      SheetControlAt(P::kIn, K::CheckBox, "&In", x + 8, 117, x + 46, 128, true),
      SheetControlAt(P::kOut, K::CheckBox, "&Out", x + 50, 117, x + 88, 128, true),
      SheetControlAt(P::kSetup, K::CheckBox, "&Setup", x + 92, 117, r - 4, 128, true),
      SheetControlAt(P::kAssign, K::Button, "&Assign", x + 8, 131, x + 58, 145, true),
      SheetControlAt(P::kFrameNumber, K::RadioButton, "Number", x, 21, x + 48, 32, true),
      SheetControlAt(P::kFrameField, K::Edit, "", x + 50, 20, x + 96, 33, true),
      SheetControlAt(P::kFrameEmpty, K::RadioButton, "Empty", x, 37, x + 60, 48, true),
      SheetControlAt(P::kFrameNonEmpty, K::RadioButton, "Non-Empty", x, 53, x + 60, 64, true),
      // Each threshold's label as wide as its text, its two-digit field beside it.
      SheetControlAt(P::kEof1Label, K::Static, "EOF1 (41-23) :", x, 152, x + 64, 162, true),
      SheetControlAt(P::kEof1, K::Edit, "", x + 66, 150, x + 86, 163, true),
      SheetControlAt(P::kEof2Label, K::Static, "EOF2 (1-19) :", x + 94, 152, x + 154, 162, true),
      SheetControlAt(P::kEof2, K::Edit, "", x + 156, 150, x + 176, 163, true),
      SheetControlAt(P::kDefinePattern, K::Button, "Define pa&ttern...", x, 21, x + 84, 35, true),
      SheetControlAt(P::kDefineRequest, K::Button, "&Define Device Request...", x, 21, x + 112, 35, true),
      SheetControlAt(P::kDefineSignal, K::Button, "Define patter&n...", x, 21, x + 84, 35, true),
      SheetControlAt(P::kSignalCurrent, K::Static, "Current:", x, 44, x + 34, 54, true),
      SheetControlAt(P::kSignalText, K::Edit, "", x + 36, 42, x + 110, 55, true),
      SheetControlAt(P::kUncheckAll, K::Button, "Unchec&k All", 7, 151, 64, 165),
  };
  for (int i = 0; i < P::kBusBoxes; ++i) {
    // Rows are 13 units apart, so the seventh box takes 97 to 108.
    const int y = 19 + 13 * i;
    c.push_back(SheetControlAt(P::kFirstBusBox + static_cast<std::uint32_t>(i), K::CheckBox, kBusBoxTexts[i], x, y, r, y + 11, true));
  }
  for (int i = 0; i < err::kCount; ++i) {
    // The rows are packed 10 units apart so that the thirteenth ends at 148, just above the
    // threshold fields that start at 150.
    const int y = 18 + 10 * i;
    c.push_back(SheetControlAt(P::kFirstErrorBox + static_cast<std::uint32_t>(i), K::CheckBox, kErrorTexts[i], x, y, r, y + 10, true));
  }
  for (int g = 0; g < 9; ++g)
    if (g != 2) c.push_back(SheetControlAt(P::kFirstLabel + static_cast<std::uint32_t>(g), K::Static, kGroupLabels[g], x, 7, r, 17, true));
  c.push_back(C(P::kFirstLabel + 2, K::Static, "", true));  // tokens: the header names the columns
  return DialogTemplate{229, "Events", {300, 172}, c};
}

// Looks for a threshold in the program's display options first, then in the document's defaults,
// and falls back to 32 for EOF1 and 10 for EOF2 when there is neither. Apply writes to both
// places, so the next opening finds the same numbers whichever one answers.
int Eof(bool second, const CScrutanelDoc* doc) {
  if (const ViewDisplayOptions* o = ProgramDisplayOptions()) return second ? o->eof2 : o->eof1;
  if (doc) return second ? doc->defaultOptions.eof2 : doc->defaultOptions.eof1;
  return second ? 10 : 32;
}

QListWidget* List(const platform::Dialog& d, std::uint32_t id) { return d.Item<QListWidget>(id); }

}  // namespace

// ---------------------------------------------------------------- General page

CSearchGeneralPage::CSearchGeneralPage(CSearchOptions* search, CScrutanelDoc* doc, CScrutanelView* view)
    : platform::PropertyPage(GeneralTemplate()), search_(search), doc_(doc), view_(view) {
  setMinimumSize(size());  // the template's size in dialog units
}

// Loads the page from the definition. textMode, hideMode and viewShowsFindAll are read here, so
// the caller has to set them before the sheet runs.
bool CSearchGeneralPage::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  const int m = textMode ? 1 : 0;
  CheckDlgButton(kExclusion, search_->exclusion ? 1 : 0);
  CheckRadioButton(kUnion, kIntersection, search_->intersection ? kIntersection : kUnion);
  SetDlgItemText(kHowGroup, kHowTexts[m]);
  SetDlgItemText(kUnion, kUnionTexts[m]);
  SetDlgItemText(kIntersection, kIntersectionTexts[m]);
  SetDlgItemText(kExclusion, kExclusionTexts[m]);
  // Hiding has no direction or starting point, so those controls disappear, and Apply leaves their
  // settings alone.
  if (hideMode) {
    for (std::uint32_t id : {kDirectionGroup, kForward, kBackward, kOriginGroup, kTopOfScreen, kLastMatch, kStartOfFile,
                             kEndOfFile, kFindAll, kSearchInHidden})
      ShowItem(id, false);
  } else {
    // The stored origin counts from 1 and the radios from kTopOfScreen, so origin 3 checks the
    // third radio. Clamping keeps a stray value from addressing a control outside the four.
    const int origin = std::clamp(search_->origin, 1, 4);
    CheckRadioButton(kTopOfScreen, kEndOfFile, kTopOfScreen + static_cast<std::uint32_t>(origin - 1));
    const bool forward = search_->direction != 0;
    CheckRadioButton(kForward, kBackward, forward ? kForward : kBackward);
    // The start of the file is offered for a forward search and the end for a backward one;
    // OnDirection keeps this rule when the user changes direction.
    EnableItem(kStartOfFile, forward);
    EnableItem(kEndOfFile, !forward);
    EnableItem(kFindAll, !viewShowsFindAll);
    // Searching in hidden packets goes with Find All, so it stays disabled until OnFindAll enables
    // it.
    EnableItem(kSearchInHidden, false);
  }
  for (int k = 0; k < 4; ++k) {
    // k runs through intersection, union, intersection with exclusion and union with exclusion.
    // UpdatePicture picks numbers 197 to 200 by the same order, so the two must stay in step.
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(PictureControl(197 + k))))
      label->setPixmap(CombinePicture(k % 2 == 0, k >= 2, label->size()));
  }
  UpdatePicture();
  OnControl(kUnion, platform::BN_CLICKED, [this] {
    SetDlgItemText(kExclusion, kExclusionTexts[textMode ? 1 : 0]);
    UpdatePicture();
  });
  OnControl(kIntersection, platform::BN_CLICKED, [this] {
    SetDlgItemText(kExclusion, kExclusionTexts[textMode ? 1 : 0]);
    UpdatePicture();
  });
  OnControl(kExclusion, platform::BN_CLICKED, [this] { UpdatePicture(); });
  OnControl(kForward, platform::BN_CLICKED, [this] { OnDirection(true); });
  OnControl(kBackward, platform::BN_CLICKED, [this] { OnDirection(false); });
  OnControl(kFindAll, platform::BN_CLICKED, [this] { OnFindAll(); });
  // From here on Apply may write; before this the controls hold nothing from the definition.
  started_ = true;
  return true;
}

bool CSearchGeneralPage::OnSetActive() {
  update();
  return true;
}

// Shows one of the four pictures for the current choice: intersection is 197, union 198, and
// exclusion adds 2 to either.
void CSearchGeneralPage::UpdatePicture() {
  const bool intersection = IsDlgButtonChecked(kIntersection) != 0;
  const bool exclusion = IsDlgButtonChecked(kExclusion) != 0;
  picture_ = intersection ? (exclusion ? 199 : 197) : (exclusion ? 200 : 198);
  for (int bitmap = 197; bitmap <= 200; ++bitmap) ShowItem(PictureControl(bitmap), bitmap == picture_);
}

// Keeps the origin possible for the new direction. If the end of the file was chosen and the user
// switches to forward, the choice moves to the start of the file; the top of the screen and the
// last match stay chosen in both directions.
void CSearchGeneralPage::OnDirection(bool forward) {
  CheckRadioButton(kForward, kBackward, forward ? kForward : kBackward);
  const std::uint32_t away = forward ? kEndOfFile : kStartOfFile;
  const std::uint32_t toward = forward ? kStartOfFile : kEndOfFile;
  // The selection moves before its radio is disabled, so no disabled radio is left checked.
  if (IsDlgButtonChecked(away)) CheckRadioButton(kTopOfScreen, kEndOfFile, toward);
  EnableItem(toward, true);
  EnableItem(away, false);
}

// Find All takes no direction or origin, so those radios are locked while it is checked, but their
// selection is kept for when it is cleared again.
void CSearchGeneralPage::OnFindAll() {
  const bool all = IsDlgButtonChecked(kFindAll) != 0;
  if (all) {
    EnableItem(kSearchInHidden, true);
    for (std::uint32_t id : {kForward, kBackward, kTopOfScreen, kLastMatch, kStartOfFile, kEndOfFile})
      EnableItem(id, false);
    return;
  }
  EnableItem(kSearchInHidden, false);
  // The box is also cleared, since a disabled but checked box would come back checked with the
  // next Find All.
  CheckDlgButton(kSearchInHidden, 0);
  for (std::uint32_t id : {kForward, kBackward, kTopOfScreen, kLastMatch}) EnableItem(id, true);
  // The start and end radios depend on the direction, so they are not simply enabled along with
  // the other four.
  const bool forward = IsDlgButtonChecked(kForward) != 0;
  EnableItem(kStartOfFile, forward);
  EnableItem(kEndOfFile, !forward);
}

// Writes the page to the definition. A page that never started is skipped, because its controls
// would overwrite the definition with their empty state.
void CSearchGeneralPage::Apply() {
  if (!started_) return;
  search_->intersection = IsDlgButtonChecked(kIntersection) ? 1 : 0;
  search_->exclusion = IsDlgButtonChecked(kExclusion) ? 1 : 0;
  // Hiding shares the way events are combined but has no direction, origin or Find All, so those
  // stay as they were.
  if (hideMode) return;
  search_->direction = IsDlgButtonChecked(kForward) ? 1 : 0;
  // Needs both boxes, so a hidden-packet search is not set without Find All.
  search_->searchInHidden = IsDlgButtonChecked(kFindAll) && IsDlgButtonChecked(kSearchInHidden) ? 1 : 0;
  // Stores the origin as 1 to 4, the reverse of the loading step; if no radio is checked the
  // earlier origin stays.
  for (int k = 0; k < 4; ++k)
    if (IsDlgButtonChecked(kTopOfScreen + static_cast<std::uint32_t>(k))) search_->origin = k + 1;
  findAll = IsDlgButtonChecked(kFindAll) != 0;
}

// ---------------------------------------------------------------- Events page

CSearchUsbOptionsPage::CSearchUsbOptionsPage(CSearchOptions* search, CScrutanelDoc* doc, CScrutanelView* view)
    : platform::PropertyPage(EventsTemplate()), search_(search), doc_(doc), view_(view) {
  setMinimumSize(size());  // the template's size in dialog units
  // The position in this table is the group number used by SelectGroup, HasContent, ClearGroup and
  // the rows of the group list, so entries must follow the order of kGroupNames.
  groupControls_ = {
      {kPidList, kFirstLabel + 0},
      {kFirstBusBox, kFirstBusBox + 1, kFirstBusBox + 2, kFirstBusBox + 3, kFirstBusBox + 4, kFirstBusBox + 5,
       kFirstBusBox + 6, kFirstLabel + 1},
      {kTokenList, kTokenBox, kIn, kOut, kSetup, kAssign, kTokenHeader},
      {kFrameNumber, kFrameEmpty, kFrameNonEmpty, kFrameField, kFirstLabel + 3},
      {kLengthList, kFirstLabel + 4},
      {kEof1, kEof2, kEof1Label, kEof2Label, kFirstLabel + 5},
      {kDefinePattern, kFirstLabel + 6},
      {kDefineRequest, kFirstLabel + 7},
      {kDefineSignal, kFirstLabel + 8, kSignalCurrent, kSignalText},
  };
  for (int i = 0; i < err::kCount; ++i) groupControls_[5].push_back(kFirstErrorBox + static_cast<std::uint32_t>(i));
}

// Formats a token row from its packed number: the endpoint or 0x80 for the whole address in the
// low byte, the address above it, and the kind bits from bit 16. 0x50503 is address 5, endpoint 3
// with In and Setup, shown as 005, 03 and "S I". Without kinds the last column is left out.
std::string CSearchUsbOptionsPage::TokenRowText(int data) const {
  const int address = (data >> 8) & 0xFF, endpoint = data & 0xFF, kinds = (data >> 16) & 7;
  char text[80];
  if (kinds == 0) {
    if (endpoint == 0x80) std::snprintf(text, sizeof text, "%03d        <all >", address);
    else std::snprintf(text, sizeof text, "%03d        %02d", address, endpoint);
  } else if (endpoint == 0x80) {
    std::snprintf(text, sizeof text, "%03d        <all >         %s", address, kKindLabels[kinds]);
  } else {
    std::snprintf(text, sizeof text, "%03d        %02d             %s", address, endpoint, kKindLabels[kinds]);
  }
  return text;
}

// Creates the group list, fills the controls from the definition and the document, and connects
// the handlers last, so that loading does not set them off. Group checks come from the
// definition's switches, while the content of each group is restored from its own list or flags.
bool CSearchUsbOptionsPage::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  quiet_ = true;
  groups_ = new CGroupCheckListBox(this);
  AddControl(kGroupList, groups_);
  groups_->show();  // made after the page was shown
  const ViewDisplayOptions* options = view_ ? view_->GetDisplayOptions() : nullptr;
  const char* lengthFormat = options && options->lengthFormat ? "%d bytes" : "0x%03X bytes";
  // Without saved external interface signals the last group is left out.
  const bool withSignals = doc_ && doc_->fileInfo && doc_->fileInfo->options && doc_->fileInfo->options->timestampMode == 3;
  // Signals are the last group, so leaving them out shortens the count without moving other group
  // numbers. Code that takes a group number has to compare it with groupCount_.
  groupCount_ = withSignals ? 9 : 8;
  if (!withSignals) {
    // The pattern state is shared by the program, so a signal pattern defined for another trace
    // must not act on one without signals.
    GlobalPatternState().signalMask = 0;
    GlobalPatternState().signalValue = 0;
  }
  // In the order of kGroupNames. Frames count as on for either of their two switches, and signals
  // when the packed pattern is not 0.
  const bool on[9] = {search_->pidOn != 0, search_->busCondOn != 0, search_->tokenKinds != 0,
                      search_->frameKindOn || search_->frameNumberOn, search_->lengthOn != 0,
                      search_->errorsOn != 0, search_->patternOn != 0, search_->requestOn != 0,
                      search_->signalPattern != 0};
  for (int g = 0; g < groupCount_; ++g) {
    groups_->AddString(kGroupNames[g]);
    groups_->SetCheck(g, on[g] ? 1 : 0);
  }
  // PIDs: the ten rows, selected when the PID list holds their byte.
  if (QListWidget* pids = List(*this, kPidList)) {
    pids->setSelectionMode(QAbstractItemView::MultiSelection);
    // The selection is found by comparing byte values, so the PID list may hold its elements in
    // any order.
    for (int r = 0; r < 10; ++r) {
      auto* item = new QListWidgetItem(kPidRows[r], pids);
      item->setData(Qt::UserRole, r);
      for (const CMaskMatch& m : search_->pidList.items)
        if (m.value == kPidBytes[r]) item->setSelected(true);
    }
  }
  // Tokens: one row per address and endpoint of the trace.
  if (QListWidget* tokens = List(*this, kTokenList)) {
    tokens->setSelectionMode(QAbstractItemView::MultiSelection);
    // The device lists have to be built before they are read; without a document, or when building
    // fails, the list stays empty.
    if (doc_ && doc_->BuildDeviceLists()) {
      for (std::uint16_t entry : doc_->DeviceList()) {
        // Packs an entry as TokenRowText expects, with no kinds yet. An entry with bit 0x80 loses
        // its other low bits, so a whole address always reads as 0x80.
        const int data = ((entry >> 8) << 8) | ((entry & 0x80) ? 0x80 : (entry & 0x0F));
        auto* item = new QListWidgetItem(QString::fromStdString(TokenRowText(data)), tokens);
        item->setData(Qt::UserRole, data);
      }
    }
    // Turns stored elements back into kinds on the rows, undoing what Apply packs. Elements for an
    // address or endpoint that the trace does not list find no row and are not shown.
    for (const CMaskMatch& m : search_->tokenList.items) {
      if (!m.HoldsWideTest()) continue;
      // The element's first byte sits lowest: token kind, then the address with one endpoint bit,
      // then the other endpoint bits.
      const std::uint8_t pid = m.wideValue & 0xFF, b10 = (m.wideValue >> 8) & 0xFF, b11 = (m.wideValue >> 16) & 0xFF;
      const int address = static_cast<int>(ReverseBits(b10 >> 1, 7));
      const bool allEndpoints = ((m.wideMask >> 16) & 0xE0) == 0;
      // The four endpoint bits are split over two bytes and reversed. With 0xA1 and 0x80 the
      // address bits 0x50 give 5, and the endpoint bits 1100 reversed give 3. A mask without the
      // top three bits of the last byte means the whole address.
      const int endpoint = allEndpoints ? 0x80 : static_cast<int>(ReverseBits(((b10 & 1u) << 3) | (b11 >> 5), 4));
      int kinds = 0;
      // Mask 0xCC accepts In, Out and Setup together, so it stands for three kind bits at once; a
      // full mask names one kind by its byte.
      if ((m.wideMask & 0xFF) == 0xCC) kinds = 7;
      else if (pid == 0x87) kinds = 2;
      else if (pid == 0x96) kinds = 1;
      else if (pid == 0xB4) kinds = 4;
      for (int r = 0; r < tokens->count(); ++r) {
        QListWidgetItem* item = tokens->item(r);
        const int data = item->data(Qt::UserRole).toInt();
        if ((data & 0xFFFF) != ((address << 8) | endpoint)) continue;
        // The kinds are added to those already on the row, since Apply may have stored one element
        // per kind: elements for In and Out on the same endpoint give 1 and 2, together 3.
        const int merged = data | (kinds << 16);
        item->setData(Qt::UserRole, merged);
        item->setText(QString::fromStdString(TokenRowText(merged)));
      }
    }
  }
  // Data lengths of the trace.
  if (QListWidget* lengths = List(*this, kLengthList)) {
    lengths->setSelectionMode(QAbstractItemView::MultiSelection);
    if (doc_ && doc_->BuildDeviceLists()) {
      char text[32];
      // The length itself is kept with the item, so Apply does not depend on the display format of
      // the text.
      for (std::uint16_t length : doc_->DataLengthList()) {
        std::snprintf(text, sizeof text, lengthFormat, length);
        auto* item = new QListWidgetItem(text, lengths);
        item->setData(Qt::UserRole, length);
        for (const CMaskMatch& m : search_->lengthList.items)
          if (m.HoldsWideTest() && (m.wideValue & 0xFFFF) == length) item->setSelected(true);
      }
    }
  }
  for (int i = 0; i < err::kCount; ++i)
    CheckDlgButton(kFirstErrorBox + static_cast<std::uint32_t>(i), search_->errorOn[static_cast<std::size_t>(i)] ? 1 : 0);
  // Kept for Apply, which marks the document's error analysis stale when a threshold differs from
  // its opening value.
  eof1AtStart_ = Eof(false, doc_);
  eof2AtStart_ = Eof(true, doc_);
  SetDlgItemInt(kEof1, eof1AtStart_);
  SetDlgItemInt(kEof2, eof2AtStart_);
  // Apply stores a different value for each of five conditions, so the value alone leads back to
  // the box. Reset and SE0 share the value 128 and are told apart by the flag bits 0x2 and 0x4.
  for (const CMaskMatch& m : search_->busCondList.items) {
    int box = -1;
    switch (m.value) {
      case 0: box = 6; break;
      case 4: box = 5; break;
      case 16: box = 2; break;
      case 32: box = 1; break;
      case 64: box = 3; break;
      case 128:
        if (search_->busCondFlags & 0x2) CheckDlgButton(kFirstBusBox + 0, 1);
        if (search_->busCondFlags & 0x4) CheckDlgButton(kFirstBusBox + 4, 1);
        break;
      default: break;
    }
    if (box >= 0) CheckDlgButton(kFirstBusBox + static_cast<std::uint32_t>(box), 1);
  }
  // These three boxes are the input of Assign, not the state of a row. They start checked, so a
  // plain Assign gives the selected rows every kind.
  CheckDlgButton(kSetup, 1);
  CheckDlgButton(kIn, 1);
  CheckDlgButton(kOut, 1);
  // frameMode keeps its value when the frame tests are off, so the switches are asked first. Mode
  // 0 is a frame number, 2 empty and 3 non-empty frames, as Apply writes them.
  if (search_->frameKindOn || search_->frameNumberOn) {
    if (search_->frameMode == 0) CheckDlgButton(kFrameNumber, 1);
    if (search_->frameMode == 2) CheckDlgButton(kFrameEmpty, 1);
    if (search_->frameMode == 3) CheckDlgButton(kFrameNonEmpty, 1);
  }
  SetDlgItemInt(kFrameField, search_->frameNumber);
  SetDlgItemText(kSignalText, GlobalPatternState().signalText);

  // Events.
  connect(groups_, &QListWidget::currentRowChanged, this, [this](int row) { SelectGroup(row); });
  connect(groups_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) { SelectGroup(groups_->row(it)); });
  // When the user unchecks a group its content goes too. Checks made by the code itself also
  // arrive here, and quiet_ keeps them from clearing anything.
  connect(groups_, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
    if (quiet_) return;
    const int g = groups_->row(it);
    if (!groups_->GetCheck(g)) ClearGroup(g);
  });
  // Selecting a row checks its group, and removing the last selection unchecks it; 0 and 4 are the
  // group numbers of the two lists.
  for (std::uint32_t list : {kPidList, kLengthList})
    if (QListWidget* w = List(*this, list))
      connect(w, &QListWidget::itemSelectionChanged, this, [this, list] { FollowContent(list == kPidList ? 0 : 4); });
  for (int i = 0; i < kBusBoxes; ++i)
    OnControl(kFirstBusBox + static_cast<std::uint32_t>(i), platform::BN_CLICKED, [this] { FollowContent(1); });
  for (int i = 0; i < err::kCount; ++i)
    OnControl(kFirstErrorBox + static_cast<std::uint32_t>(i), platform::BN_CLICKED, [this] { FollowContent(5); });
  // The three radios share one id range, so checking one clears the other two before the group's
  // check is updated.
  for (std::uint32_t id : {kFrameNumber, kFrameEmpty, kFrameNonEmpty})
    OnControl(id, platform::BN_CLICKED, [this, id] {
      CheckRadioButton(kFrameNumber, kFrameNonEmpty, id);
      FollowContent(3);
    });
  OnControl(kAssign, platform::BN_CLICKED, [this] { OnAssign(); });
  OnControl(kUncheckAll, platform::BN_CLICKED, [this] { OnUncheckAll(); });
  OnControl(kDefineRequest, platform::BN_CLICKED, [this] { OnDefineRequest(); });
  OnControl(kDefinePattern, platform::BN_CLICKED, [this] { OnDefinePattern(); });
  OnControl(kDefineSignal, platform::BN_CLICKED, [this] { OnDefineSignal(); });
  quiet_ = false;
  started_ = true;
  return true;
}

// Shows the controls of group g and hides the others, which share the same place. A row of -1
// matches no group and hides them all. FollowAll then tidies the group being left, so a check
// without content does not remain.
void CSearchUsbOptionsPage::SelectGroup(int g) {
  for (std::size_t k = 0; k < groupControls_.size(); ++k)
    for (std::uint32_t id : groupControls_[k]) ShowItem(id, static_cast<int>(k) == g);
  FollowAll();
}

// Tells whether a group has something to search for; FollowContent and FollowAll set the group
// checks by it. Groups 6 and 8 look at the program-wide pattern state and the others at the page's
// controls.
bool CSearchUsbOptionsPage::HasContent(int g) const {
  auto anySelected = [this](std::uint32_t id) {
    QListWidget* w = List(*this, id);
    return w && !w->selectedItems().isEmpty();
  };
  // Counts on consecutive ids from first, which holds for the bus, error and frame boxes.
  auto anyBox = [this](std::uint32_t first, int count) {
    for (int i = 0; i < count; ++i)
      if (IsDlgButtonChecked(first + static_cast<std::uint32_t>(i))) return true;
    return false;
  };
  switch (g) {
    case 0: return anySelected(kPidList);
    case 1: return anyBox(kFirstBusBox, kBusBoxes);
    case 2: {
      QListWidget* w = List(*this, kTokenList);
      // A token row counts once kinds were assigned to it; being selected is not enough.
      for (int r = 0; w && r < w->count(); ++r)
        if ((w->item(r)->data(Qt::UserRole).toInt() >> 16) & 7) return true;
      return false;
    }
    case 3: return anyBox(kFrameNumber, 3);
    case 4: return anySelected(kLengthList);
    case 5: return anyBox(kFirstErrorBox, err::kCount);
    case 6: return GlobalPatternState().dataPatternCount > 0;
    // A device request has no content on the page to look at, so the user's check stands as it is.
    case 7: return true;
    case 8: return GlobalPatternState().signalMask != 0;
    default: return false;
  }
}

// Empties a group's controls, and for data patterns and signals the program-wide state as well. A
// device request has nothing to clear here. quiet_ is false on return whatever it was before, so a
// caller that needs it must set it again.
void CSearchUsbOptionsPage::ClearGroup(int g) {
  quiet_ = true;
  switch (g) {
    case 0:
    case 4:
      if (QListWidget* w = List(*this, g == 0 ? kPidList : kLengthList)) w->clearSelection();
      break;
    case 1:
      for (int i = 0; i < kBusBoxes; ++i) CheckDlgButton(kFirstBusBox + static_cast<std::uint32_t>(i), 0);
      break;
    case 2:
      if (QListWidget* w = List(*this, kTokenList)) {
        for (int r = 0; r < w->count(); ++r) {
          // Keeps address and endpoint and drops the kind bits: 0x50503 becomes 0x0503.
          const int data = w->item(r)->data(Qt::UserRole).toInt() & 0xFFFF;
          w->item(r)->setData(Qt::UserRole, data);
          w->item(r)->setText(QString::fromStdString(TokenRowText(data)));
        }
      }
      break;
    case 3:
      for (std::uint32_t id : {kFrameNumber, kFrameEmpty, kFrameNonEmpty}) CheckDlgButton(id, 0);
      break;
    case 5:
      for (int i = 0; i < err::kCount; ++i) CheckDlgButton(kFirstErrorBox + static_cast<std::uint32_t>(i), 0);
      break;
    case 6: GlobalPatternState().dataPatternCount = 0; break;
    case 8:
      GlobalPatternState().signalMask = GlobalPatternState().signalValue = 0;
      GlobalPatternState().signalText = " X X X X";
      SetDlgItemText(kSignalText, GlobalPatternState().signalText);
      break;
    default: break;
  }
  // The hints describe the whole definition and not just this group, so they are dropped together;
  // Apply sets them again from what is checked.
  search_->kindHints = 0;
  quiet_ = false;
}

// Sets a group's check from its content after the user changed the content. A call before the list
// exists, or for a signals group that was left out, does nothing.
void CSearchUsbOptionsPage::FollowContent(int g) {
  if (!groups_ || g >= groupCount_) return;
  quiet_ = true;
  groups_->SetCheck(g, HasContent(g) ? 1 : 0);
  quiet_ = false;
}

// Settles disagreements between checks and content: a checked group without content loses its
// check, and an unchecked group loses its content. A checked group with content is left alone.
void CSearchUsbOptionsPage::FollowAll() {
  for (int g = 0; g < groupCount_; ++g) {
    if (groups_->GetCheck(g) && !HasContent(g)) {
      quiet_ = true;
      groups_->SetCheck(g, 0);
      quiet_ = false;
    } else if (!groups_->GetCheck(g)) {
      ClearGroup(g);
    }
  }
}

// Removes all checks before clearing the content. quiet_ covers the first loop so that the checks
// do not start the clearing one by one.
void CSearchUsbOptionsPage::OnUncheckAll() {
  quiet_ = true;
  for (int g = 0; g < groupCount_; ++g) groups_->SetCheck(g, 0);
  quiet_ = false;
  for (int g = 0; g < groupCount_; ++g) ClearGroup(g);
}

// Gives the selected token rows the kinds of the three boxes.
void CSearchUsbOptionsPage::OnAssign() {
  QListWidget* w = List(*this, kTokenList);
  if (!w) return;
  const int kinds = (IsDlgButtonChecked(kIn) ? 1 : 0) | (IsDlgButtonChecked(kOut) ? 2 : 0) |
                    (IsDlgButtonChecked(kSetup) ? 4 : 0);
  for (QListWidgetItem* item : w->selectedItems()) {
    // The new kinds replace the old ones. In and Setup on 0x0503 give 0x50503, and no box checked
    // takes the row out of the search.
    const int data = (item->data(Qt::UserRole).toInt() & 0xFFFF) | (kinds << 16);
    item->setData(Qt::UserRole, data);
    item->setText(QString::fromStdString(TokenRowText(data)));
  }
  w->clearSelection();
  FollowContent(2);
}

// Edits copies of the request mask and value, so Cancel leaves the stored request and the
// definition alone. On OK it stores them and builds the elements at once, since Apply just
// switches the request search on. A runRequestEditor, when set, replaces the built-in sheet.
void CSearchUsbOptionsPage::OnDefineRequest() {
  SearchPatternState& p = GlobalPatternState();
  std::array<std::uint8_t, 8> mask = p.requestMask, value = p.requestValue;
  bool ok = false;
  if (runRequestEditor) {
    ok = runRequestEditor(mask, value);
  } else {
    CSetRequestSheet sheet("Specify USB Device Request pattern", this);
    sheet.page.mask = mask.data();
    sheet.page.match = value.data();
    ok = sheet.DoModal() == platform::IDOK;
  }
  if (!ok) return;
  p.requestMask = mask;
  p.requestValue = value;
  search_->exclusion = 0;
  // The anchor asks for a SETUP byte at offset 9. The sequence asks for a DATA0 byte at the same
  // offset, with the eight request bytes following it.
  CMaskMatch setup;
  setup.mask = 0xFF;
  setup.value = 0xB4;
  setup.offset = 9;
  search_->requestAnchor.items.assign(1, setup);
  CMaskMatch data0 = setup;
  data0.value = 0xC3;
  search_->requestSeq.items.assign(1, data0);
  for (int i = 0; i < 8; ++i) {
    CMaskMatch m;
    m.mask = Wire(mask[static_cast<std::size_t>(i)], 8);
    m.value = Wire(value[static_cast<std::size_t>(i)], 8) & m.mask;  // only masked bits can match
    // The packet's kind byte is at 9, so request byte 0 is compared at 10 and byte 7 at 17.
    m.offset = 10 + i;
    search_->requestSeq.items.push_back(m);
  }
}

// Lets the user edit a copy of the stored data pattern. The built-in dialog also writes the
// definition's pattern elements itself; a runPatternEditor hands back bytes alone.
void CSearchUsbOptionsPage::OnDefinePattern() {
  SearchPatternState& p = GlobalPatternState();
  // Takes the used part of the fixed array, so an unset pattern gives an empty vector.
  std::vector<std::uint8_t> bytes(p.dataPattern.begin(), p.dataPattern.begin() + p.dataPatternCount);
  bool ok = false;
  if (runPatternEditor) {
    ok = runPatternEditor(bytes);
  } else {
    CDataPatternDlg dialog(search_, &bytes, this);
    dialog.setWindowTitle("Define Data Pattern");
    ok = dialog.DoModal() == platform::IDOK;
  }
  if (!ok) return;
  // The stored array has a fixed size, so a longer pattern is cut to fit before the copy.
  p.dataPatternCount = static_cast<int>(std::min<std::size_t>(bytes.size(), p.dataPattern.size()));
  std::copy(bytes.begin(), bytes.begin() + p.dataPatternCount, p.dataPattern.begin());
  if (p.dataPatternCount > 0) FollowContent(6);
}

// Edits copies of the signal mask, value and text, which replace the stored ones on OK. The text
// is kept beside the numbers because the page shows it as it is.
void CSearchUsbOptionsPage::OnDefineSignal() {
  SearchPatternState& p = GlobalPatternState();
  std::uint8_t mask = p.signalMask, value = p.signalValue;
  std::string text = p.signalText;
  bool ok = false;
  if (runSignalEditor) {
    ok = runSignalEditor(mask, value, text);
  } else {
    CUserDataSearchDlg dialog(this);
    dialog.m_mask = mask;
    dialog.m_value = value;
    ok = dialog.DoModal() == platform::IDOK;
    mask = dialog.m_mask;
    value = dialog.m_value;
    text = dialog.m_matchText;
  }
  if (!ok) return;
  // A mask of 0 compares no signal, so it is stored as no pattern, with the value cleared and the
  // text reset. FollowContent then unchecks the group.
  if (mask != 0) {
    p.signalMask = mask;
    p.signalValue = value;
    p.signalText = text;
  } else {
    p.signalMask = p.signalValue = 0;
    p.signalText = " X X X X";
  }
  SetDlgItemText(kSignalText, p.signalText);
  FollowContent(8);
}

// Writes the page to the definition in a fixed order: settle the checks, reset the event
// selection, then set the switches, hints and lists from the checked groups. A page that never
// started changes nothing.
void CSearchUsbOptionsPage::Apply() {
  if (!started_) return;
  // Has to come first: it can uncheck groups, and ClearGroup sets the hints to 0, which would wipe
  // out the bits set below.
  FollowAll();
  CSearchOptions& s = *search_;
  s.SelectAllEvents(false);
  // Guards the group number, as the signals group has no row when it was left out.
  auto checked = [this](int g) { return g < groupCount_ && groups_->GetCheck(g) != 0; };
  s.pidOn = checked(0);
  s.busCondOn = checked(1);
  s.lengthOn = checked(4);
  s.errorsOn = checked(5);
  if (checked(6)) {
    s.patternOn = 1;
    s.kindHints |= 0x4;
  } else {
    s.kindHints &= ~0x4;
  }
  if (checked(7)) {
    s.requestOn = 1;
    s.kindHints |= 0x2;
  }
  if (checked(2)) {
    // Each token element carries its own kind test, so the overall kinds are left wide open here.
    s.tokenKinds = 15;
    s.kindHints |= 0x1;
  }
  const SearchPatternState& p = GlobalPatternState();
  if (checked(8)) {
    // Mask in the high byte, value in the low one: mask 0x30 with value 0x10 gives 0x3010. A
    // result of 0 means no signal test.
    s.signalPattern = p.signalMask * 256 + p.signalValue;
    s.kindHints |= 0x2000;
  } else {
    s.signalPattern = 0;
    s.kindHints &= ~0x2000;
  }
  // Limits how many rows a list may contribute, counted in rows taken and not in rows looked at.
  constexpr std::size_t kMaxRows = 300;
  // PIDs.
  s.pidList.items.clear();
  s.kindHints &= ~0x30;
  if (QListWidget* w = List(*this, kPidList)) {
    std::size_t taken = 0;
    for (int r = 0; r < w->count() && taken < kMaxRows; ++r) {
      if (!w->item(r)->isSelected()) continue;
      ++taken;
      const std::uint8_t pid = kPidBytes[r];
      CMaskMatch m;
      m.mask = 0xFF;
      m.value = pid;
      m.offset = 9;
      s.pidList.items.push_back(m);
      // The low four bits tell the kinds apart: NAK is 0x5A, so 10, and ACK is 0x4B, so 11. SOF,
      // PRE and STALL match no case and add no hint.
      switch (pid & 0x0F) {
        case 10: s.kindHints |= 0x10; break;
        case 11: s.kindHints |= 0x20; break;
        case 3: s.kindHints |= 0x80; break;
        case 2: s.kindHints |= 0x100; break;
        case 6: s.kindHints |= 0x200; break;
        case 7: s.kindHints |= 0x400; break;
        case 4: s.kindHints |= 0x800; break;
        default: break;
      }
      // Overwritten with each selected row, so the last one wins: with DATA1 and ACK selected it
      // ends as 1 << 11.
      s.lastPidBit = 1 << (pid & 0x0F);
    }
  }
  // Tokens: one element per kind, or one for any token when all three.
  s.tokenList.items.clear();
  if (QListWidget* w = List(*this, kTokenList)) {
    std::size_t taken = 0;
    for (int r = 0; r < w->count() && taken < kMaxRows; ++r) {
      // Rows count by their assigned kinds; the selection in the token list plays no part here.
      const int data = w->item(r)->data(Qt::UserRole).toInt();
      const int kinds = (data >> 16) & 7;
      if (!kinds) continue;
      ++taken;
      const int address = (data >> 8) & 0x7F, endpoint = data & 0xFF;
      const bool all = endpoint == 0x80;
      // Address in the low 7 bits and endpoint above it, as in the 11-bit field of a USB token.
      // Address 5, endpoint 3 is 0x185, reversed in 11 bits 0x50C, and shifted to the top of two
      // bytes 0xA180.
      const std::uint32_t field = static_cast<std::uint32_t>(address) | (all ? 0u : (static_cast<std::uint32_t>(endpoint & 0xF) << 7));
      const std::uint32_t stored = ReverseBits(field, 11) << 5;  // bytes 10 and 11
      // A whole address compares its 7 bits alone, while a single endpoint compares the full 11
      // bits.
      const std::uint32_t fieldMask = all ? 0xFE00u : 0xFFE0u;
      auto add = [&](std::uint32_t pidMask, std::uint32_t pid) {
        CMaskMatch m;
        // Three bytes from offset 9, the kind first. The field is masked so that endpoint bits
        // outside the mask do not stay in the value.
        m.SetValueAndMask(3, (pidMask << 16) | fieldMask, (pid << 16) | (stored & fieldMask), 9);
        s.tokenList.items.push_back(m);
      };
      if (kinds == 7) {
        // 0x96, 0x87 and 0xB4 all become 0x84 under mask 0xCC, so one element covers the three
        // kinds.
        add(0xCC, 0x84);
      } else {
        // With one or two kinds each gets its own exact element; OnInitDialog puts them together
        // again on one row.
        if (kinds & 4) add(0xFF, 0xB4);
        if (kinds & 1) add(0xFF, 0x96);
        if (kinds & 2) add(0xFF, 0x87);
      }
    }
  }
  // Data lengths.
  s.lengthList.items.clear();
  if (QListWidget* w = List(*this, kLengthList)) {
    std::size_t taken = 0;
    for (int r = 0; r < w->count() && taken < kMaxRows; ++r) {
      if (!w->item(r)->isSelected()) continue;
      ++taken;
      CMaskMatch m;
      m.wideMask = 0xFFFF;
      // The number comes from the item's data, so the comparison is the same for decimal and
      // hexadecimal display.
      m.wideValue = static_cast<std::uint32_t>(w->item(r)->data(Qt::UserRole).toInt());
      s.lengthList.items.push_back(m);
      s.kindHints |= 0x8;
    }
  }
  // Frames.
  if (checked(3)) {
    // Empty and non-empty frames are looked for by content, a number by its own element; the mode
    // written here is what OnInitDialog uses to check the radio again.
    if (IsDlgButtonChecked(kFrameEmpty) || IsDlgButtonChecked(kFrameNonEmpty)) {
      s.frameKindOn = 1;
      s.frameParam = 2;
      s.frameCounts[0] = s.frameCounts[1] = 5;
      s.frameMode = IsDlgButtonChecked(kFrameEmpty) ? 2 : 3;
    } else if (IsDlgButtonChecked(kFrameNumber)) {
      s.SetFrameNumberElement(GetDlgItemInt(kFrameField));
      s.frameNumberOn = 1;
      s.frameNumber = GetDlgItemInt(kFrameField);
      s.frameMode = 0;
    }
  }
  // The single flags are stored even when the group is off, but FollowAll has already cleared the
  // boxes of an unchecked group.
  for (int i = 0; i < err::kCount; ++i)
    s.errorOn[static_cast<std::size_t>(i)] = IsDlgButtonChecked(kFirstErrorBox + static_cast<std::uint32_t>(i)) ? 1 : 0;
  // The end-of-frame thresholds, stored in the global display options.
  int eof1 = GetDlgItemInt(kEof1), eof2 = GetDlgItemInt(kEof2);
  // Out of range, or a field that gives no usable number, falls back to the default without a
  // message: 50 for EOF1 becomes 32.
  if (eof1 < 23 || eof1 > 41) eof1 = 32;
  if (eof2 < 1 || eof2 > 19) eof2 = 10;
  if (ViewDisplayOptions* o = ProgramDisplayOptions()) {
    o->eof1 = eof1;
    o->eof2 = eof2;
  }
  // The document's defaults get the same numbers, because Eof reads them when there are no program
  // options. The analysis is marked stale just for a real change, as it depends on these
  // thresholds.
  if (doc_) {
    doc_->defaultOptions.eof1 = eof1;
    doc_->defaultOptions.eof2 = eof2;
    if (eof1 != eof1AtStart_ || eof2 != eof2AtStart_) doc_->MarkErrorAnalysisStale();
  }
  // Bus conditions.
  s.busCondList.items.clear();
  // Adds one element that compares the status bits under the mask with a value; OnInitDialog
  // recognises the box by that value, so the values here and there must agree.
  auto bus = [&](std::uint8_t mask, std::uint8_t value) {
    CMaskMatch m;
    m.mask = mask;
    m.value = value;
    s.busCondList.items.push_back(m);
  };
  // Reset and SE0 test the same bit, and the flags record which was meant. With both checked the
  // same element is stored twice and both flags are set.
  if (IsDlgButtonChecked(kFirstBusBox + 0)) {
    bus(0x80, 0x80);
    s.busCondFlags |= 0x2;
  }
  if (IsDlgButtonChecked(kFirstBusBox + 4)) {
    bus(0x80, 0x80);
    s.busCondFlags |= 0x4;
  }
  // Suspend, Resume and SE1 are compared under the same mask with different values, so one status
  // matches at most one of them.
  if (IsDlgButtonChecked(kFirstBusBox + 1)) bus(0xF2, 0x20);
  if (IsDlgButtonChecked(kFirstBusBox + 2)) bus(0xF2, 0x10);
  if (IsDlgButtonChecked(kFirstBusBox + 3)) bus(0xF2, 0x40);
  // Speed is a single bit: set for Low Speed, clear for Full Speed.
  if (IsDlgButtonChecked(kFirstBusBox + 5)) bus(0x04, 0x04);
  if (IsDlgButtonChecked(kFirstBusBox + 6)) bus(0x04, 0x00);
}

// ---------------------------------------------------------------- the sheet

CSearchSheet::CSearchSheet(const std::string& caption, QWidget* parent, CScrutanelView* view, CSearchOptions* search,
                           CScrutanelDoc* doc)
    : platform::PropertySheet(caption, parent),
      general(search, doc ? doc : (view ? view->GetDocument() : nullptr), view),
      events(search, doc ? doc : (view ? view->GetDocument() : nullptr), view) {
  // The pages start when the sheet runs (after the caller's settings), not
  // when the first tab is added.
  const QSignalBlocker block(findChild<QTabWidget*>());
  AddPage(&general);
  AddPage(&events);
}

// Runs before the members are destroyed, which is why the signals can still be stopped at this
// point.
CSearchSheet::~CSearchSheet() {
  // The pages are members and go first: the tab row must not report the
  // change of page that their removal makes (it would reach a page being
  // destroyed when the sheet closes on the Events page).
  for (QTabWidget* tabs : findChildren<QTabWidget*>()) tabs->blockSignals(true);
}

// Hides the unused buttons, then watches both the sheet and the row that holds OK, since either
// can cause the buttons to be laid out again.
bool CSearchSheet::OnInitDialog() {
  platform::PropertySheet::OnInitDialog();
  // No Apply or Help button.
  for (std::uint32_t id : {12321u, 9u}) ShowItem(id, false);
  if (QWidget* ok = GetDlgItem(platform::IDOK)) ok->parentWidget()->installEventFilter(this);
  installEventFilter(this);
  PlaceButtons();
  return true;
}

void CSearchSheet::PlaceButtons() {
  // OK ends 3 pixels left of the client area's centre, Cancel starts 3
  // pixels right of it; both keep their size and height.
  QWidget* ok = GetDlgItem(platform::IDOK);
  QWidget* cancel = GetDlgItem(platform::IDCANCEL);
  // The positions are worked out in the coordinates of one parent, so buttons in different parents
  // are left where they are.
  if (!ok || !cancel || ok->parentWidget() != cancel->parentWidget()) return;
  // The sheet's middle is converted into the button row's coordinates. With the middle at 200 and
  // an OK button 75 wide, OK runs from 122 to 197 and Cancel starts at 203.
  const int centre = ok->parentWidget()->mapFrom(this, QPoint(width() / 2, 0)).x();
  ok->move(centre - 3 - ok->width(), ok->y());
  cancel->move(centre + 3, cancel->y());
}

bool CSearchSheet::eventFilter(QObject* watched, QEvent* event) {
  // The button row lays its buttons out again on its own requests: put
  // them back once it has.
  switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Resize:
    // A timer of 0 runs once control is back in the event loop, after the layout has handled this
    // event; moving the buttons at once would be undone by it.
    case QEvent::Show: QTimer::singleShot(0, this, [this] { PlaceButtons(); }); break;
    default: break;
  }
  // The event is passed on, so watching it does not take it away from the layout.
  return platform::PropertySheet::eventFilter(watched, event);
}

// Both pages write to the same definition before the sheet closes. General goes first and sets how
// events are combined, then Events sets the events themselves.
void CSearchSheet::OnOK() {
  general.Apply();
  events.Apply();
  platform::PropertySheet::OnOK();
}

// ---------------------------------------------------------------- the 1394 page

namespace {
// Template of the 1394 events page. Its group controls start hidden, as on the USB page, and are
// shown by SelectGroup.
DialogTemplate Options1394Template() {
  std::vector<ControlTemplate> c = {
      C(CSearchOptionsPage::kGroupList, ControlKind::Placeholder, ""),
      C(2015, ControlKind::ListBox, "", true),
      C(1116, ControlKind::ListBox, "", true), C(1118, ControlKind::Static, "Source IDs:", true),
      C(1117, ControlKind::ListBox, "", true), C(1119, ControlKind::Static, "Destination IDs:", true),
      C(1137, ControlKind::ListBox, "", true), C(1141, ControlKind::Static, "Transaction labels:", true),
      C(1138, ControlKind::ListBox, "", true), C(1142, ControlKind::Static, "Response codes:", true),
      C(1139, ControlKind::ListBox, "", true), C(1143, ControlKind::Static, "Isochronous channels:", true),
      C(1167, ControlKind::ListBox, "", true), C(1144, ControlKind::Static, "Data lengths:", true),
      C(1168, ControlKind::RadioButton, "In Asynchronous packets only", true),
      C(1169, ControlKind::RadioButton, "In Isochronous packets only", true),
      C(1170, ControlKind::RadioButton, "In all packets", true),
      C(1145, ControlKind::Static, "Header pattern:", true), C(1146, ControlKind::Button, "Define pattern...", true),
      C(1147, ControlKind::Static, "Data pattern:", true), C(1148, ControlKind::Button, "Define pattern...", true),
      C(1149, ControlKind::CheckBox, "Speed 100", true), C(1150, ControlKind::CheckBox, "Speed 200", true),
      C(1151, ControlKind::CheckBox, "Speed 400", true), C(1152, ControlKind::CheckBox, "Bus Reset", true),
      C(1153, ControlKind::Static, "Bus conditions:", true),
      C(1140, ControlKind::ListBox, "", true),
      C(1154, ControlKind::Static, "Error types:", true),
      C(4475, ControlKind::Button, "Unchec&k All"),
  };
  // The ids 1160 to 1166 are the boxes that groupControls_ lists under the error types; they start
  // without a text.
  for (std::uint32_t i = 0; i < 7; ++i) c.push_back(C(1160 + i, ControlKind::CheckBox, "", true));
  return DialogTemplate{CSearchOptionsPage::kTemplate, "Events", {}, c};
}
}  // namespace

// Twelve entries whose position is the row of the group list. Each id belongs to one entry, so
// showing a group cannot be undone by a later one.
CSearchOptionsPage::CSearchOptionsPage() : platform::PropertyPage(Options1394Template()) {
  groupControls_ = {{2015},       {1116, 1118}, {1117, 1119}, {1137, 1141}, {1138, 1142},
                    {1139, 1143}, {1167, 1144, 1168, 1169, 1170}, {1145, 1146}, {1147, 1148},
                    {1149, 1150, 1151, 1152, 1153}, {1140},
                    {1154, 1160, 1161, 1162, 1163, 1164, 1165, 1166}};
}

bool CSearchOptionsPage::OnInitDialog() {
  platform::PropertyPage::OnInitDialog();
  groups_ = new CGroupCheckListBox(this);
  AddControl(kGroupList, groups_);
  connect(groups_, &QListWidget::currentRowChanged, this, [this](int row) { SelectGroup(row); });
  // Removes the checks of the groups and leaves the controls inside them as they are.
  OnControl(4475, platform::BN_CLICKED, [this] {
    for (int g = 0; g < groups_->GetCount(); ++g) groups_->SetCheck(g, 0);
  });
  return true;
}

// Shows the controls of entry g and hides the others; a row of -1 hides them all.
void CSearchOptionsPage::SelectGroup(int g) {
  for (std::size_t k = 0; k < groupControls_.size(); ++k)
    for (std::uint32_t id : groupControls_[k]) ShowItem(id, static_cast<int>(k) == g);
}

}  // namespace legacy
