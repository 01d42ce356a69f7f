/*
 * Implements the pages of the USB search dialog, each of which edits one kind of criterion. A
 * page's OnInitDialog offers what the trace contains, selects what the search options already
 * hold, then calls SetCreated and reports its selection; ApplyToOptions turns the selection into
 * new searchable things. Level 0 pages work on packets and mostly build byte patterns in the
 * bit-reversed form in which packets are recorded, while higher levels build transaction things
 * limited by a level mask. The decoding in the preselection must stay the inverse of the encoding
 * in ApplyToOptions.
 */
#include "search/dialogs/CUsbSearchPages.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QStyledItemDelegate>

#include "packetkinds/UsbFieldNameData.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/DialogColumns.h"
#include "search/CMethodList.h"
#include "search/CSearchOptions.h"
#include "search/CSearchTwoPacketsInARow.h"
#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchableThings.h"
#include "search/dialogs/SearchTraceContents.h"
#include "trace/UsbCrc.h"
#include "trace/UsbNameTables.h"

using platform::ControlKind;

namespace {

// Token PIDs as recorded (bit-reversed).
constexpr std::uint8_t kInPid = 0x96, kOutPid = 0x87, kPingPid = 0x2D, kSetupPid = 0xB4, kSplitPid = 0x1E,
                       kSofPid = 0xA5;

// Draws each part of a list line (parts stand two spaces or more apart)
// under the part of the heading above the list that heads it, and never
// closer than a space to the part before: the heading's spaces and the
// line's do not line up in a proportional font.
class PartsUnderHeadingDelegate : public QStyledItemDelegate {
 public:
  // The list is the delegate's parent and so deletes it.
  PartsUnderHeadingDelegate(QListWidget* list, QLabel* heading) : QStyledItemDelegate(list), list_(list), heading_(heading) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    // Painting and sizeHint both take their positions from Placed, so the reserved width fits what
    // is drawn.
    platform::PaintLineParts(painter, o, Placed(o.text, o.font, 0));
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics fm(option.font);
    // Moving parts under the heading can push them past the width of the plain text, so the item
    // is widened to the right end of the furthest part plus 8 pixels.
    for (const auto& [x, part] : Placed(index.data(Qt::DisplayRole).toString(), option.font, 0))
      size.setWidth(std::max(size.width(), x + fm.horizontalAdvance(part) + 8));
    return size;
  }

 private:
  // The parts with the x where each starts; a line starts at left.
  std::vector<std::pair<int, QString>> Placed(const QString& text, const QFont& font, int left) const {
    // A part is a run of words joined by single spaces; two spaces or more end it.
    static const QRegularExpression parts(QStringLiteral("\\S+(?: \\S+)*"));
    const QFontMetrics fm(font);
    std::vector<int> under;  // where the heading's parts start, in the line's x
    // Without the heading or the list no heading positions are known, and parts stay where the
    // text puts them.
    if (!heading_.isNull() && !list_.isNull()) {
      const QFontMetrics hm(heading_->font());
      const QString h = heading_->text();
      // Both widgets are mapped to their common window to turn an x in the heading into an x in
      // the list. A heading text at window x 20 over a viewport at 22 gives a shift of -2.
      const int shift = heading_->mapTo(list_->window(), heading_->contentsRect().topLeft()).x() -
                        list_->viewport()->mapTo(list_->window(), QPoint(0, 0)).x();
      QRegularExpressionMatchIterator it = parts.globalMatch(h);
      while (it.hasNext()) under.push_back(shift + hm.horizontalAdvance(h.left(it.next().capturedStart())));
    }
    std::vector<std::pair<int, QString>> placed;
    int end = left;
    QRegularExpressionMatchIterator it = parts.globalMatch(text);
    for (std::size_t i = 0; it.hasNext(); ++i) {
      const QRegularExpressionMatch m = it.next();
      int x = left + fm.horizontalAdvance(text.left(m.capturedStart()));
      // The first part keeps its place. A later one goes under its heading or, if the part before
      // reaches too far, one space after it: with the heading at 80, an end at 90 and a 4 pixel
      // space it starts at 94.
      if (i > 0 && i < under.size()) x = std::max(under[i], end + fm.horizontalAdvance(' '));
      placed.push_back({x, m.captured()});
      end = x + fm.horizontalAdvance(m.captured());
    }
    return placed;
  }

  // Guarded pointers, as either widget may be destroyed while the delegate still exists.
  QPointer<QListWidget> list_;
  QPointer<QLabel> heading_;
};

// Only the low byte counts, so callers can pass a whole device key, or the key shifted right by 8.
std::uint8_t Rev8(std::uint32_t value) { return ReverseByteBits(static_cast<std::uint8_t>(value & 0xFF)); }
// Takes the endpoint number from the low four bits and ignores whatever stands above them: a key
// shifted right by 8 to 0x62 gives 4.
std::uint8_t Rev4(std::uint32_t value) { return static_cast<std::uint8_t>(ReverseBits(value & 0x0F, 4)); }

platform::DialogTemplate ListTemplate(std::uint32_t templateId, std::uint32_t headerId, const char* header,
                                      std::uint32_t listId) {
  return {templateId, "", {}, {{headerId, ControlKind::Static, header, {}}, {listId, ControlKind::ListBox, "", {}}}};
}

// The elements of a method list (or the method itself when it is one).
template <class T>
std::vector<T*> ElementsOf(CSearchableThing* thing) {
  // The pointers still belong to the thing's method and are valid only while it exists. A null
  // thing, a missing method or a method of another type gives an empty result.
  std::vector<T*> elements;
  if (thing == nullptr || thing->Method == nullptr) return elements;
  if (auto* list = dynamic_cast<CMethodList<T>*>(thing->Method)) {
    for (const auto& item : list->Items) elements.push_back(item.get());
  } else if (auto* single = dynamic_cast<T*>(thing->Method)) {
    elements.push_back(single);
  }
  return elements;
}

// A row of a list whose heading names its columns ("  Addr:   Endp:
// Dir:"), with its fields moved (with spaces) to stand under the heading's
// words: the row's text was written for a font whose spaces and digits are
// as wide as the heading needs, which the list's font is not. A field
// without a word over it follows the one before after three spaces.
QString UnderHeading(const std::string& row, const QLabel& heading, const QListWidget& list) {
  const QFontMetrics rowFont(list.font());
  const QFontMetrics headingFont(heading.font());
  // Where the heading's words begin, in the row's coordinates (a row's text
  // begins after the list's frame and the item views' text margin).
  const int textMargin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
  // Heading and row start at different x positions; subtracting this offset turns a heading
  // position into one within the row's text.
  const int rowLeft = list.frameWidth() + textMargin;
  const QString title = heading.text();
  std::vector<int> starts;
  for (int i = 0; i < title.size(); ++i)
    if (title[i] != QLatin1Char(' ') && (i == 0 || title[i - 1] == QLatin1Char(' ')))
      starts.push_back(headingFont.horizontalAdvance(title.left(i)) - rowLeft);
  // At least 1, whatever width the font reports for a space.
  const int space = std::max(rowFont.horizontalAdvance(QLatin1Char(' ')), 1);
  QString text;
  std::size_t column = 0;
  for (const QString& field : QString::fromStdString(row).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (column < starts.size()) {
      // One space is put in first, so fields stay apart even when the text already reaches beyond
      // the next column. The loop then pads to within half a space: for a column at 40 and 4 pixel
      // spaces, a text 30 wide grows to 34 and 38 and stops.
      if (!text.isEmpty()) text += QLatin1Char(' ');
      while (rowFont.horizontalAdvance(text) + space / 2 < starts[column]) text += QLatin1Char(' ');
    } else {
      text += QStringLiteral("   ");
    }
    text += field;
    ++column;
  }
  return text;
}

// Level 1 gives 2 and level 3 gives 8. The mask keeps the shift count below 32.
std::int32_t LevelBit(int level) { return static_cast<std::int32_t>(1u << (level & 31)); }

// A mask of 0 stands for no restriction. A mask of 2 names level 1 and is rejected for level 2,
// whose bit is 4.
bool HasLevel(std::int32_t mask, int level) { return mask == 0 || (mask & LevelBit(level)) != 0; }

// Adds a packet thing that carries a method list under the criterion id.
template <class T>
void AddPacketList(CSearchOptions& options, std::int32_t id, CMethodList<T>* list) {
  // Takes ownership of the list. An empty selection adds no criterion, so the list is deleted.
  if (list->Items.empty()) {
    delete list;
    return;
  }
  auto* thing = new CSearchActionPacketMethodList<T>;
  thing->Id = id;
  thing->SetMethod(list);
  options.AddSearchableThing(thing);
}

// The tokens a packet-level address/endpoint criterion names for an entry
// of that direction: IN for an IN endpoint, OUT and PING for an OUT
// endpoint, all four for any other.
std::vector<std::uint8_t> TokensOfDirection(std::uint32_t direction) {
  // The selectors are the top three bits of the endpoint byte: 3 is IN and 2 is OUT. Preselect
  // uses the same sets to recognise what ApplyToOptions wrote, so a change here affects both.
  switch (direction) {
    case 3: return {kInPid};
    case 2: return {kOutPid, kPingPid};
    default: return {kSetupPid, kInPid, kOutPid, kPingPid};
  }
}

template <class Thing>
void AddTraThing(CSearchOptions& options, Thing* thing) {
  // Same rule as AddPacketList: the thing is either handed to the options or deleted here when its
  // list is empty.
  if (thing->Methods()->Items.empty()) {
    delete thing;
    return;
  }
  options.AddSearchableThing(thing);
}

}  // namespace

CSearchableThing* FindLevelThing(CSearchOptions* options, int level, std::int32_t id) {
  if (options == nullptr) return nullptr;
  // Packet things and transaction things are kept apart, so the same id can name one of each;
  // every level above 0 looks among the transaction things.
  return level == 0 ? options->FindPacketThing(id) : options->FindTraThing(id);
}

// ---- packet identifiers ---------------------------------------------------------------

const CUsbPidSearchDlg::PidEntry CUsbPidSearchDlg::kPids[17] = {
    {7, 2027, 0x1},  {6, 2026, 0x9},  {5, 2025, 0x5},  {4, 2024, 0xD},  {3, 2023, 0x3},  {2, 2022, 0xB},
    {1, 2036, 0x7},  {0, 2037, 0xF},  {11, 2029, 0x2}, {10, 2028, 0xA}, {8, 2031, 0xE},  {9, 2032, 0x6},
    {12, 2030, 0xC}, {12, 2038, 0xC}, {14, 2034, 0x8}, {13, 2033, 0x4}, {15, 2077, 0x0}};

CUsbPidSearchDlg::CUsbPidSearchDlg(QWidget* parent) : CSearchEventListDlg(ListTemplate(11006, 0, "PIDs:", 250), 250, parent) {}

bool CUsbPidSearchDlg::OnInitDialog() {
  CSearchEventListDlg::OnInitDialog();
  const SearchTraceContents* contents = GetTraceContents();
  for (const PidEntry& entry : kPids) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, " (0x%1X)", static_cast<unsigned>(entry.pid));
    // Shows the PID value of the USB standard, while the entry's data is the code that the trace
    // mask and the criterion use.
    const int index = List().AddString(UsbFieldNameTable().GetName(entry.cellKind) + suffix);
    List().SetData(index, entry.code);
    // Entries stay in the list when the trace lacks them, but are disabled. The trace's mask has
    // one bit per code, so code 6 is tested with 0x40.
    List().SetEnabled(index, contents != nullptr && (contents->pidMask & (1u << entry.code)) != 0);
  }
  if (CSearchableThing* thing = FindLevelThing(GetSearchOptions(), 0, UsbCriterion::kPids)) {
    // The low four bits of the stored byte are the code again, which undoes the encoding in
    // ApplyToOptions.
    for (CMMBYTE* element : ElementsOf<CMMBYTE>(thing)) SelectByData(element->Value & 0xF);
  }
  SetCreated();
  NotifyOwnerOfSelection();
  return true;
}

void CUsbPidSearchDlg::ApplyToOptions() {
  CSearchOptions* options = GetSearchOptions();
  if (options == nullptr) return;
  auto* list = new CMethodListCMM_BYTE(SearchFlags::kMethodList | CMMBYTE().GetFlags());
  for (std::uint32_t code : SelectedValues()) {
    // A PID byte carries its four bits and their complement. Code 6 (IN) gives 0x90 | 0x06 = 0x96,
    // and code 7 (OUT) gives 0x87, the same bytes as kInPid and kOutPid.
    auto* element = new CMMBYTE(0xFF, static_cast<std::uint8_t>(((~code << 4) | code) & 0xFF), 0);
    element->Flags = 0x1000001;
    list->Add(element);
  }
  AddPacketList(*options, UsbCriterion::kPids, list);
}

// ---- addresses and endpoints ----------------------------------------------------------

CUsbAddrEndpSearchDlg::CUsbAddrEndpSearchDlg(int level, QWidget* parent)
    : CSearchEventListDlg(ListTemplate(11008, kHeader, "  Addr:   Endp:   Dir:", 251), 251, parent), level_(level) {
  // The list sorts itself by text, so a row number says nothing about the order of the trace's
  // devices; entries are identified by the key in their data.
  List().setSortingEnabled(true);
}

bool CUsbAddrEndpSearchDlg::OnInitDialog() {
  CSearchEventListDlg::OnInitDialog();
  Fill();
  Preselect();
  // Set after the preselection, so that the page counts as created only once its initial state is
  // complete. The notification that follows reports that state.
  SetCreated();
  NotifyOwnerOfSelection();
  return true;
}

void CUsbAddrEndpSearchDlg::Fill() {
  // Clearing and refilling would otherwise send selection changes for entries that are only being
  // replaced.
  const QSignalBlocker block(&List());
  List().clear();
  const SearchTraceContents* contents = GetTraceContents();
  // Without trace contents the list stays empty.
  if (contents == nullptr) return;
  if (contents->otgTrace) SetDlgItemText(kHeader, "Host:  Addr:  Endp:");
  for (std::uint32_t device : contents->devices) {
    // -1 tells the label function that there is no host to show.
    const int host = contents->otgTrace ? static_cast<int>((device >> 22) & 1) : -1;
    // Key 0x406205 splits into address 5, endpoint 2, direction 3 (IN) and, in a two-host trace,
    // host 1.
    const std::string label = FormatDeviceLabel(static_cast<int>(device & 0xFF), static_cast<int>((device >> 8) & 0x1F),
                                                static_cast<int>((device >> 13) & 7), host, false);
    // Each field under its heading.
    const QLabel* heading = Item<QLabel>(kHeader);
    const int index = List().AddString(heading != nullptr ? UnderHeading(label, *heading, List()).toStdString() : label);
    List().SetData(index, device);
  }
}

// An entry's value is the trace's device key: besides the address (bits
// 0-7), endpoint (8-12), direction (13-15) and host (22) it carries the
// tokens seen there (bits 16-21), which no criterion stores. An element
// selects the entry whose device it names.
void CUsbAddrEndpSearchDlg::SelectDevice(std::uint32_t device) {
  // Covers bits 0-15 and 22. Keys 0x496205 and 0x406205 differ only in the token bits and count as
  // the same device.
  constexpr std::uint32_t kDeviceBits = 0x40FFFFu;
  for (int i = 0; i < List().count(); ++i) {
    if ((List().GetData(i) & kDeviceBits) != (device & kDeviceBits)) continue;
    // Search ends at the first matching entry, even if that one is disabled and stays unselected.
    if (List().IsEnabled(i)) List().item(i)->setSelected(true);
    return;
  }
}

void CUsbAddrEndpSearchDlg::Preselect() {
  const SearchTraceContents* contents = GetTraceContents();
  CSearchOptions* options = GetSearchOptions();
  if (level_ > 0) {
    for (auto* element : ElementsOf<CTraAddrEndpSearchMethod>(FindLevelThing(options, level_, UsbCriterion::kAddrEndp))) {
      // Elements meant for other levels are not shown on this page.
      if (!HasLevel(element->MethodLevelMask, level_)) continue;
      // Undoes the 7-bit reversal: a stored 0x50 is shifted to 0xA0, which reversed is address 5.
      const std::uint32_t address = Rev8(static_cast<std::uint32_t>(element->Address) << 1);
      const std::uint32_t endpoint = Rev4(element->Endpoint);
      SelectDevice(address | endpoint << 8 | static_cast<std::uint32_t>(element->DirectionSelector & 7) << 13 |
                   static_cast<std::uint32_t>(element->Channel & 1) << 22);
    }
  } else if (contents != nullptr && contents->otgTrace) {
    for (auto* element :
         ElementsOf<COTGHostIdAddrEndpSearchMethod>(FindLevelThing(options, 0, UsbCriterion::kOtgHostAddrEndp))) {
      // This criterion stores its fields unreversed, so they are only moved to their places in the
      // key.
      SelectDevice(element->Address | static_cast<std::uint32_t>(element->Endpoint & 0x1F) << 8 |
                   static_cast<std::uint32_t>(element->TokenSelector & 7) << 13 |
                   static_cast<std::uint32_t>(element->OtgHost & 1) << 22);
    }
  } else {
    // The patterns name a token, an address and an endpoint; an entry is
    // selected when they name every token its own criterion would (so an
    // IN endpoint comes back as well as an OUT one).
    std::map<std::uint32_t, std::set<std::uint8_t>> tokens;  // address | endpoint << 8
    for (auto* element : ElementsOf<CMMArrayBYTE>(FindLevelThing(options, 0, UsbCriterion::kAddrEndp))) {
      // The decoding below reads the first three bytes, so shorter patterns are skipped.
      if (element->Count < 3 || element->Values.size() < 3) continue;
      const std::uint32_t address = Rev8(element->Values[1] & 0xFE);
      // The endpoint number is split across two bytes: its first recorded bit is the lowest bit of
      // byte 1, the other three are the top bits of byte 2. Bytes A0 80 give address 5 and
      // endpoint 2; A1 00 give address 5 and endpoint 1.
      const std::uint32_t endpoint = Rev4(static_cast<std::uint32_t>((element->Values[1] & 1) << 3 | element->Values[2] >> 5));
      tokens[address | endpoint << 8].insert(element->Values[0]);
    }
    for (int i = 0; i < List().count() && !tokens.empty(); ++i) {
      const std::uint32_t v = List().GetData(i);
      // Leaves out the direction, which the patterns express through their token instead.
      auto named = tokens.find((v & 0x7F) | (v & 0xF00));
      if (named == tokens.end() || !List().IsEnabled(i)) continue;
      const std::vector<std::uint8_t> needed = TokensOfDirection((v >> 13) & 7);
      // An OUT endpoint needs both OUT (0x87) and PING (0x2D) among the stored patterns; with OUT
      // alone the entry stays unselected.
      if (std::all_of(needed.begin(), needed.end(), [&](std::uint8_t t) { return named->second.count(t) != 0; }))
        List().item(i)->setSelected(true);
    }
  }
}

// For a host that exchanges the options or their criteria after the page was created; the
// selection is rebuilt from what is stored, and unsaved choices are lost.
void CUsbAddrEndpSearchDlg::Refresh() {
  Fill();
  Preselect();
}

void CUsbAddrEndpSearchDlg::ApplyToOptions() {
  CSearchOptions* options = GetSearchOptions();
  const SearchTraceContents* contents = GetTraceContents();
  if (options == nullptr) return;
  const std::vector<std::uint32_t> values = SelectedValues();
  if (level_ > 0) {
    auto* thing = new CUsbTraAddrEndpSearchableThing;
    for (std::uint32_t v : values) {
      // Address 5 is reversed to 0xA0 and shifted to 0x50, the 7-bit form that Preselect turns
      // back.
      thing->Methods()->Add(new CTraAddrEndpSearchMethod(static_cast<std::uint8_t>((v >> 22) & 1),
                                                         static_cast<std::uint8_t>(Rev8(v) >> 1), Rev4(v >> 8),
                                                         static_cast<std::uint8_t>((v >> 13) & 7), LevelBit(level_)));
    }
    AddTraThing(*options, thing);
  } else if (contents != nullptr && contents->otgRecording) {
    auto* thing = new CUsbOTGHostIdAddrEndpSearchableThing;
    auto* list = static_cast<CMethodListCOTGHostIdAddrEndpSearchMethod*>(thing->Method);
    for (std::uint32_t v : values) {
      auto* element = new COTGHostIdAddrEndpSearchMethod;
      // Host, address, endpoint and direction are stored as they stand in the key, without
      // reversal.
      element->OtgHost = static_cast<std::uint8_t>((v >> 22) & 1);
      element->Address = static_cast<std::uint8_t>(v & 0xFF);
      element->Endpoint = static_cast<std::uint8_t>((v >> 8) & 0x1F);
      element->TokenSelector = static_cast<std::uint8_t>((v >> 13) & 7);
      list->Add(element);
    }
    // An empty selection adds no criterion, as in AddTraThing.
    if (list->Items.empty()) {
      delete thing;
    } else {
      options->AddSearchableThing(thing);
    }
  } else {
    auto* list = new CMethodListCMMArray_BYTE(SearchFlags::kMethodList | CMMArrayBYTE().GetFlags());
    for (std::uint32_t v : values) {
      const std::uint8_t endpoint = Rev4(v >> 8);
      // The low five bits of the third byte are the token's CRC5. They depend on the address and
      // endpoint and are left out of the comparison.
      const std::uint8_t masks[3] = {0xFF, 0xFF, 0xE0};
      // For key 0x6205 the address byte is 0xA0 and the endpoint reverses to 4, so the pattern is
      // 96 A0 80. Endpoint 1 reverses to 8, whose top bit goes into byte 1: A1 00.
      const std::uint8_t b1 = static_cast<std::uint8_t>((Rev8(v) & 0xFE) | ((endpoint >> 3) & 1));
      const std::uint8_t b2 = static_cast<std::uint8_t>((endpoint << 5) & 0xFF);
      // One pattern per token, so a selected OUT endpoint adds two elements to the list and an IN
      // endpoint one.
      for (std::uint8_t token : TokensOfDirection((v >> 13) & 7)) {
        const std::uint8_t values3[3] = {token, b1, b2};
        auto* element = new CMMArrayBYTE;
        element->SetTests(3, masks, values3, nullptr);
        list->Add(element);
      }
    }
    AddPacketList(*options, UsbCriterion::kAddrEndp, list);
  }
}

int CUsbAddrEndpSearchDlg::GetSelectedItems() const {
  // The reported count is capped at 1000, however many entries are selected.
  return std::min<int>(1000, static_cast<int>(SelectedValues().size()));
}

std::uint32_t CUsbAddrEndpSearchDlg::GetFirstSelection() const {
  const std::vector<std::uint32_t> values = SelectedValues();
  // Returns 0 when nothing is selected, so check GetSelectedItems to tell that from a key.
  return values.empty() ? 0 : values[0];
}

std::uint32_t CUsbAddrEndpSearchDlg::GetSecondSelection() const {
  const std::vector<std::uint32_t> values = SelectedValues();
  return values.size() < 2 ? 0 : values[1];
}

// ---- split hubs and ports -------------------------------------------------------------

CUsbSplitSearchDlg::CUsbSplitSearchDlg(int level, QWidget* parent)
    : CSearchEventListDlg(ListTemplate(11015, 15377, "  Hub_Addr:   Port:", 255), 255, parent), level_(level) {
  List().setSortingEnabled(true);
  // "Port:" heads the ports.
  List().setItemDelegate(new PartsUnderHeadingDelegate(&List(), Item<QLabel>(15377)));
}

bool CUsbSplitSearchDlg::OnInitDialog() {
  CSearchEventListDlg::OnInitDialog();
  Fill();
  Preselect();
  SetCreated();
  NotifyOwnerOfSelection();
  return true;
}

void CUsbSplitSearchDlg::Fill() {
  const QSignalBlocker block(&List());
  List().clear();
  const SearchTraceContents* contents = GetTraceContents();
  if (contents == nullptr) return;
  for (std::uint32_t port : contents->hubPorts) {
    const int index = List().AddString(FormatEndpointLabel(static_cast<int>(port & 0xFF), static_cast<int>((port >> 8) & 0xFF)));
    // Keeps the hub address in the low byte and the port in the next, the form Preselect rebuilds.
    // Higher bits have to go, or the lookup by data would find no match.
    List().SetData(index, port & 0xFFFF);
  }
}

void CUsbSplitSearchDlg::Preselect() {
  CSearchOptions* options = GetSearchOptions();
  if (level_ > 0) {
    for (auto* element : ElementsOf<CTraSplitSearchMethod>(FindLevelThing(options, level_, UsbCriterion::kSplit))) {
      if (!HasLevel(element->MethodLevelMask, level_)) continue;
      // Hub address and port are stored as reversed 7-bit values. 0x50 and 0x60 become 5 and 3,
      // which gives the key 0x0305.
      SelectByData(Rev8(static_cast<std::uint32_t>(element->HubAddress) << 1) |
                   static_cast<std::uint32_t>(Rev8(static_cast<std::uint32_t>(element->Port) << 1)) << 8);
    }
  } else {
    for (auto* element : ElementsOf<CMMArrayBYTE>(FindLevelThing(options, 0, UsbCriterion::kSplit))) {
      if (element->Count < 3 || element->Values.size() < 3) continue;
      // In the packet pattern both values stand in the upper seven bits of their byte, so the
      // lowest bit is cleared before reversing.
      SelectByData(Rev8(element->Values[1] & 0xFE) | static_cast<std::uint32_t>(Rev8(element->Values[2] & 0xFE)) << 8);
    }
  }
}

void CUsbSplitSearchDlg::Refresh() {
  Fill();
  Preselect();
}

void CUsbSplitSearchDlg::ApplyToOptions() {
  CSearchOptions* options = GetSearchOptions();
  if (options == nullptr) return;
  const std::vector<std::uint32_t> values = SelectedValues();
  if (level_ > 0) {
    auto* thing = new CUsbTraSplitSearchableThing;
    for (std::uint32_t v : values) {
      // The reverse of the decoding in Preselect: hub 5 is stored as 0x50 and port 3 as 0x60.
      thing->Methods()->Add(new CTraSplitSearchMethod(static_cast<std::uint8_t>(Rev8(v) >> 1),
                                                      static_cast<std::uint8_t>(Rev8(v >> 8) >> 1), LevelBit(level_)));
    }
    AddTraThing(*options, thing);
  } else {
    auto* list = new CMethodListCMMArray_BYTE(SearchFlags::kMethodList | CMMArrayBYTE().GetFlags());
    for (std::uint32_t v : values) {
      // The lowest bit after the hub address and after the port belongs to other fields of the
      // SPLIT token, so the masks ignore it. Hub 5 with port 3 gives the pattern 1E A0 C0.
      const std::uint8_t masks[3] = {0xFF, 0xFE, 0xFE};
      const std::uint8_t bytes[3] = {kSplitPid, static_cast<std::uint8_t>(Rev8(v) & 0xFE),
                                     static_cast<std::uint8_t>(Rev8(v >> 8) & 0xFE)};
      auto* element = new CMMArrayBYTE;
      element->SetTests(3, masks, bytes, nullptr);
      list->Add(element);
    }
    AddPacketList(*options, UsbCriterion::kSplit, list);
  }
}

// ---- data lengths ---------------------------------------------------------------------

CUsbTraDatalenSearchDlg::CUsbTraDatalenSearchDlg(int level, QWidget* parent)
    : CSearchEventListDlg(ListTemplate(11010, kHeader, "Data Lengths:", 252), 252, parent), level_(level) {}

bool CUsbTraDatalenSearchDlg::OnInitDialog() {
  CSearchEventListDlg::OnInitDialog();
  // The page is shared between levels; level 3 lists the lengths of whole transfers in place of
  // data lengths and changes its heading to match.
  if (level_ == 3) SetDlgItemText(kHeader, "Transfer Data Lengths:");
  if (const SearchTraceContents* contents = GetTraceContents()) {
    for (std::int32_t length : level_ == 3 ? contents->transferLengths : contents->dataLengths) {
      const int index = List().AddString(std::to_string(length) + " bytes");
      List().SetData(index, static_cast<std::uint32_t>(length));
    }
  }
  CSearchOptions* options = GetSearchOptions();
  if (level_ > 0) {
    for (auto* element : ElementsOf<CTraDatalenSearchMethod>(FindLevelThing(options, level_, UsbCriterion::kDataLength))) {
      // Only a length the trace contains has an entry to select; the list is not extended from the
      // criterion.
      if (HasLevel(element->MethodLevelMask, level_)) SelectByData(static_cast<std::uint32_t>(element->DataLength));
    }
  } else {
    for (auto* element : ElementsOf<CUsbDatalenSearchMethod>(FindLevelThing(options, 0, UsbCriterion::kDataLength))) {
      SelectByData(static_cast<std::uint32_t>(element->DataLength));
    }
  }
  SetCreated();
  NotifyOwnerOfSelection();
  return true;
}

void CUsbTraDatalenSearchDlg::ApplyToOptions() {
  CSearchOptions* options = GetSearchOptions();
  if (options == nullptr) return;
  const std::vector<std::uint32_t> values = SelectedValues();
  if (level_ > 0) {
    auto* thing = new CUsbTraDatalenSearchableThing;
    // The level goes into the mask, which lets HasLevel recognise the element when the page is
    // opened again for this level.
    for (std::uint32_t v : values) thing->Methods()->Add(new CTraDatalenSearchMethod(static_cast<std::int32_t>(v), LevelBit(level_)));
    AddTraThing(*options, thing);
  } else {
    // Packet elements carry no level, so this list is read back without a level test.
    auto* list = new CMethodListCUsbDatalenSearchMethod(SearchFlags::kMethodList | CUsbDatalenSearchMethod::kFlags);
    for (std::uint32_t v : values) list->Add(new CUsbDatalenSearchMethod(static_cast<std::int32_t>(v)));
    AddPacketList(*options, UsbCriterion::kDataLength, list);
  }
}

// ---- handshakes -----------------------------------------------------------------------

namespace {
// The code serves three ends: entry data, bit number in the trace's PID mask and value stored in
// the criterion. The cell kind only finds the name.
struct HandshakeEntry {
  std::uint8_t code;
  int cellKind;
};
// The order matters: level 2 offers just the first three, which must remain ACK, NAK and STALL.
constexpr HandshakeEntry kHandshakes[] = {{11, 2029}, {10, 2028}, {8, 2031}, {9, 2032}, {12, 2038}};
}  // namespace

CUsbHandshakeSearchDlg::CUsbHandshakeSearchDlg(int level, QWidget* parent)
    : CSearchEventListDlg(ListTemplate(11013, 0, "Transaction Handshake:", 253), 253, parent), level_(level) {}

bool CUsbHandshakeSearchDlg::OnInitDialog() {
  CSearchEventListDlg::OnInitDialog();
  const SearchTraceContents* contents = GetTraceContents();
  // Split transactions end with ACK, NAK or STALL only.
  const int count = level_ == 2 ? 3 : 5;
  for (int i = 0; i < count; ++i) {
    const int index = List().AddString(UsbFieldNameTable().GetName(kHandshakes[i].cellKind));
    List().SetData(index, kHandshakes[i].code);
    // NAK has code 10, so its entry is enabled when bit 0x400 is set in the trace's mask. Without
    // trace contents each entry is disabled.
    List().SetEnabled(index, contents != nullptr && (contents->pidMask & (1u << kHandshakes[i].code)) != 0);
  }
  for (auto* element : ElementsOf<CTraHandshakeSearchMethod>(FindLevelThing(GetSearchOptions(), level_, UsbCriterion::kHandshake))) {
    if (HasLevel(element->MethodLevelMask, level_)) SelectByData(static_cast<std::uint32_t>(element->Handshake));
  }
  SetCreated();
  NotifyOwnerOfSelection();
  return true;
}

void CUsbHandshakeSearchDlg::ApplyToOptions() {
  CSearchOptions* options = GetSearchOptions();
  if (options == nullptr) return;
  auto* thing = new CUsbTraHandshakeSearchableThing;
  // A level 2 page stores mask 4, so these elements are skipped when the page is opened for
  // another level.
  for (std::uint32_t v : SelectedValues()) thing->Methods()->Add(new CTraHandshakeSearchMethod(static_cast<std::int32_t>(v), LevelBit(level_)));
  AddTraThing(*options, thing);
}

// ---- On-The-Go protocol -----------------------------------------------------------------

CUsbOTGProtocolSearchDlg::CUsbOTGProtocolSearchDlg(QWidget* parent)
    : CSearchEventListDlg(ListTemplate(11014, 0, "On-The-Go Protocol:", 254), 254, parent) {}

bool CUsbOTGProtocolSearchDlg::OnInitDialog() {
  CSearchEventListDlg::OnInitDialog();
  const SearchTraceContents* contents = GetTraceContents();
  int index = List().AddString(UsbFieldNameTable().GetName(2065));
  // The number stored as data differs from the one used to look up the name. The data is what ends
  // up in the criterion's OtgEvent and must fit in 16 bits.
  List().SetData(index, 2046);
  List().SetEnabled(index, contents != nullptr && contents->otgTrace && contents->otgFlag1);
  index = List().AddString(UsbFieldNameTable().GetName(2066));
  List().SetData(index, 2045);
  List().SetEnabled(index, contents != nullptr && contents->otgRecording && contents->otgFlag2);
  // This criterion is read from the transaction things and has no level mask to test.
  for (auto* element : ElementsOf<CTraOTGProtocolSearchMethod>(FindLevelThing(GetSearchOptions(), 1, UsbCriterion::kOtgProtocol))) {
    SelectByData(static_cast<std::uint32_t>(element->OtgEvent));
  }
  SetCreated();
  NotifyOwnerOfSelection();
  return true;
}

void CUsbOTGProtocolSearchDlg::ApplyToOptions() {
  CSearchOptions* options = GetSearchOptions();
  if (options == nullptr) return;
  auto* thing = new CUsbTraOTGProtocolSearchableThing;
  for (std::uint32_t v : SelectedValues()) thing->Methods()->Add(new CTraOTGProtocolSearchMethod(static_cast<std::int16_t>(v)));
  AddTraThing(*options, thing);
}

// ---- check-box pages ------------------------------------------------------------------

namespace {
platform::DialogTemplate CheckBoxTemplate(std::uint32_t templateId, const char* caption, const CUsbCheckBoxSearchDlg::Box* boxes,
                                          int count) {
  platform::DialogTemplate t{templateId, "", {}, {{0, ControlKind::Static, caption, {}}}};
  // The boxes follow the caption in array order, which is also their order on the page.
  for (int i = 0; i < count; ++i) t.controls.push_back({boxes[i].id, ControlKind::CheckBox, boxes[i].text, {}});
  return t;
}
}  // namespace

CUsbCheckBoxSearchDlg::CUsbCheckBoxSearchDlg(std::uint32_t templateId, const char* caption, const Box* boxes, int count,
                                             QWidget* parent)
    : CSearchCriteriaDlg(CheckBoxTemplate(templateId, caption, boxes, count), parent), boxes_(boxes), count_(count) {
  // The page keeps the pointer to the boxes and does not copy them, so the array has to outlive
  // it; the pages here pass static tables.
  for (int i = 0; i < count; ++i) {
    OnControl(boxes[i].id, platform::BN_CLICKED, [this] {
      CSearchCriteriaDlg* owner = GetOwnerDlg();
      // A page that is its own owner has no dialog around it to inform.
      if (owner != this) owner->OnPageChanged(GetOwnerCookie(), HasSelection());
    });
  }
}

bool CUsbCheckBoxSearchDlg::OnInitDialog() {
  CSearchCriteriaDlg::OnInitDialog();
  const std::uint32_t available = AvailableBits();
  const std::uint32_t stored = StoredBits();
  for (int i = 0; i < count_; ++i) {
    // A condition the trace lacks is disabled and left unchecked even if the criterion holds it,
    // so CheckedBits does not return it.
    const bool enabled = (available & boxes_[i].bit) != 0;
    EnableItem(boxes_[i].id, enabled);
    CheckDlgButton(boxes_[i].id, enabled && (stored & boxes_[i].bit) != 0 ? 1 : 0);
  }
  // HasSelection answers false until this is set, so it must precede the report to the owner.
  SetCreated();
  CSearchCriteriaDlg* owner = GetOwnerDlg();
  if (owner != this) owner->OnPageChanged(GetOwnerCookie(), HasSelection());
  return true;
}

std::uint32_t CUsbCheckBoxSearchDlg::CheckedBits() const {
  std::uint32_t bits = 0;
  for (int i = 0; i < count_; ++i) {
    // For example, USB Reset and Chirp together give 0x80000100.
    if (IsDlgButtonChecked(boxes_[i].id) != 0) bits |= boxes_[i].bit;
  }
  return bits;
}

bool CUsbCheckBoxSearchDlg::HasSelection() {
  // Before the page is created there are no check boxes whose state would count.
  if (!IsCreated()) return false;
  for (int i = 0; i < count_; ++i) {
    if (IsDlgButtonChecked(boxes_[i].id) != 0) return true;
  }
  return false;
}

void CUsbCheckBoxSearchDlg::ClearSelection() {
  // Works on the check boxes alone; the stored criterion is not touched.
  for (int i = 0; i < count_; ++i) CheckDlgButton(boxes_[i].id, 0);
}

// The bits are those of the criterion's ConditionMask and of the trace's busConditions. The three
// speeds use the low bits that the hiding page also sets, so both must agree. The constructor
// passes the length 13 separately.
const CUsbCheckBoxSearchDlg::Box CUsbBusCondSearchDlg::kBoxes[13] = {
    {15148, "Keep &Alive", 0x40000000},
    {15149, "USB &Reset", 0x80000000},
    {15150, "&Suspend", 0x10},
    {15151, "Resu&me", 0x20},
    {15152, "&Chirp", 0x100},
    {15153, "SE&1", 0x40},
    {15154, "SE&0", 0x80},
    {15349, "Full Speed &J on HS branch", 0x800},
    {15350, "Full Speed &K on HS branch", 0x400},
    {15368, "VBus Voltage Change", 0x10000000},
    {15155, "&Low Speed", 0x4},
    {15156, "&Full Speed", 0x2},
    {15157, "&High Speed", 0x1},
};

CUsbBusCondSearchDlg::CUsbBusCondSearchDlg(QWidget* parent)
    : CUsbCheckBoxSearchDlg(11007, "Bus Conditions:", kBoxes, 13, parent) {}

std::uint32_t CUsbBusCondSearchDlg::AvailableBits() {
  const SearchTraceContents* contents = GetTraceContents();
  // Without trace contents no bit is available and OnInitDialog disables all boxes.
  return contents != nullptr ? contents->busConditions : 0;
}

std::uint32_t CUsbBusCondSearchDlg::StoredBits() {
  CSearchableThing* thing = FindLevelThing(GetSearchOptions(), 0, UsbCriterion::kBusConditions);
  // Neither a missing thing nor a method of another type is an error: both mean that no box is
  // preselected.
  auto* method = thing != nullptr ? dynamic_cast<CUsbBusCondSearchMethod*>(thing->Method) : nullptr;
  return method != nullptr ? method->ConditionMask : 0;
}

void CUsbBusCondSearchDlg::ApplyToOptions() {
  CSearchOptions* options = GetSearchOptions();
  if (options == nullptr) return;
  auto* thing = new CBusCondSearchableThing;
  // The new thing already comes with its method, so only the mask has to be filled in.
  static_cast<CUsbBusCondSearchMethod*>(thing->Method)->ConditionMask = CheckedBits();
  options->AddSearchableThing(thing);
}

// Each of the bits 0 to 14 appears once, but not in numeric order: the rows are in display order,
// with 0x400 after 0x1000. Keep a row's text and bit together when moving it.
const CUsbCheckBoxSearchDlg::Box CUsbErrorSearchDlg::kBoxes[15] = {
    {15166, "Bad &Packet Id (PID)", 0x1},
    {15167, "Bad CRC&5", 0x2},
    {15168, "Bad CRC1&6", 0x4},
    {15169, "Bad Packet &Length", 0x8},
    {15170, "&Stuff Bit Error", 0x10},
    {15171, "&EOP Too Short", 0x20},
    {15172, "&BabbleStart", 0x40},
    {15173, "Babble E&nd (LOA)", 0x80},
    {15174, "Bad &Frame Length", 0x100},
    {15175, "Bad T&urnaround/Timeout", 0x200},
    {15176, "Bad Data &Toggle", 0x800},
    {15177, "Bad &Microframe", 0x1000},
    {15178, "&Analyzer Internal Error", 0x400},
    {15179, "&Incomplete Last Byte", 0x2000},
    {15180, "O&n-The-Go Error", 0x4000},
};

CUsbErrorSearchDlg::CUsbErrorSearchDlg(QWidget* parent) : CUsbCheckBoxSearchDlg(11011, "Error types:", kBoxes, 15, parent) {}

std::uint32_t CUsbErrorSearchDlg::AvailableBits() {
  const SearchTraceContents* contents = GetTraceContents();
  // The trace reports its errors with the same bits as the table, so the two can be compared
  // directly.
  return contents != nullptr ? contents->errorTypes : 0;
}

std::uint32_t CUsbErrorSearchDlg::StoredBits() {
  CSearchableThing* thing = FindLevelThing(GetSearchOptions(), 0, UsbCriterion::kErrors);
  auto* method = thing != nullptr ? dynamic_cast<CUsbErrorSearchMethod*>(thing->Method) : nullptr;
  return method != nullptr ? method->ErrorMask : 0;
}

void CUsbErrorSearchDlg::ApplyToOptions() {
  CSearchOptions* options = GetSearchOptions();
  if (options == nullptr) return;
  auto* thing = new CErrorSearchableThing;
  // Stores the checked bits in the form StoredBits reads back.
  static_cast<CUsbErrorSearchMethod*>(thing->Method)->ErrorMask = CheckedBits();
  options->AddSearchableThing(thing);
}

// ---- frames ---------------------------------------------------------------------------

CUsbFramesSearchDlg::CUsbFramesSearchDlg(QWidget* parent)
    : CSearchCriteriaDlg({11009,
                          "",
                          {},
                          {{0, ControlKind::Static, "Frames:", {}},
                           {kNumber, ControlKind::RadioButton, "&Number", {}},
                           {kEmpty, ControlKind::RadioButton, "&Empty", {}},
                           {kNonEmpty, ControlKind::RadioButton, "N&on-empty", {}},
                           {kEdit, ControlKind::Edit, "", {}}}},
                         parent) {
  // The radio buttons and the edit field share one handler, because each can change the state of
  // the other.
  for (std::uint32_t id : {kNumber, kEmpty, kNonEmpty}) OnControl(id, platform::BN_CLICKED, [this] { OnChange(); });
  OnControl(kEdit, platform::EN_CHANGE, [this] { OnChange(); });
}

bool CUsbFramesSearchDlg::OnInitDialog() {
  CSearchCriteriaDlg::OnInitDialog();
  // Setting the text and the radio buttons below can trigger their handlers; the flag makes
  // OnChange ignore that.
  changing_ = true;
  CSearchOptions* options = GetSearchOptions();
  CSearchableThing* number = FindLevelThing(options, 0, UsbCriterion::kFrameNumber);
  auto* pattern = number != nullptr ? dynamic_cast<CMMArrayBYTE*>(number->Method) : nullptr;
  if (pattern != nullptr) {
    std::uint32_t frame = 0;
    for (std::size_t i = 0; i < pattern->Positions.size() && i < pattern->Values.size(); ++i) {
      // Puts the 11-bit frame number together from two reversed bytes. With 0x80 at position 11
      // and 0x20 at position 12 the parts are 1 and 4 << 8, frame 1025.
      if (pattern->Positions[i] == 11) frame |= Rev8(pattern->Values[i]);
      if (pattern->Positions[i] == 12) frame |= static_cast<std::uint32_t>(Rev8(pattern->Values[i] & 0xE0) & 7) << 8;
    }
    CheckRadioButton(kNumber, kNonEmpty, kNumber);
    EnableItem(kEdit, true);
    SetDlgItemText(kEdit, std::to_string(frame));
  } else if (auto* pair = dynamic_cast<CSearchTwoPacketsInARow*>(FindLevelThing(options, 0, UsbCriterion::kEmptyFrames))) {
    // PairMode is the flag ApplyToOptions passed: nonzero for empty frames, 0 for non-empty ones.
    CheckRadioButton(kNumber, kNonEmpty, pair->PairMode != 0 ? kEmpty : kNonEmpty);
    EnableItem(kEdit, false);
  }
  changing_ = false;
  SetCreated();
  CSearchCriteriaDlg* owner = GetOwnerDlg();
  if (owner != this) owner->OnPageChanged(GetOwnerCookie(), HasSelection());
  return true;
}

void CUsbFramesSearchDlg::OnChange() {
  // The handler changes controls itself, so the flag stops it from being entered again.
  if (changing_) return;
  changing_ = true;
  if (IsDlgButtonChecked(kNumber) != 0) {
    EnableItem(kEdit, true);
  } else if (IsDlgButtonChecked(kEmpty) != 0 || IsDlgButtonChecked(kNonEmpty) != 0) {
    EnableItem(kEdit, false);
  } else if (!GetDlgItemText(kEdit).empty()) {
    // Text typed while no radio button is chosen selects "Number" by itself.
    CheckRadioButton(kNumber, kNonEmpty, kNumber);
    EnableItem(kEdit, true);
  }
  changing_ = false;
  CSearchCriteriaDlg* owner = GetOwnerDlg();
  if (owner != this) owner->OnPageChanged(GetOwnerCookie(), HasSelection());
}

bool CUsbFramesSearchDlg::HasSelection() {
  if (!IsCreated()) return false;
  // "Number" counts as a selection only with some text in the field; whether the text is a valid
  // number is left to CheckInput.
  return (IsDlgButtonChecked(kNumber) != 0 && !GetDlgItemText(kEdit).empty()) || IsDlgButtonChecked(kEmpty) != 0 ||
         IsDlgButtonChecked(kNonEmpty) != 0;
}

void CUsbFramesSearchDlg::ClearSelection() {
  changing_ = true;
  // The buttons are cleared one by one, as the group has to end up without a choice. The flag
  // keeps OnChange quiet, which would otherwise choose "Number" again if the field holds text.
  for (std::uint32_t id : {kNumber, kEmpty, kNonEmpty}) CheckDlgButton(id, 0);
  changing_ = false;
}

bool CUsbFramesSearchDlg::CheckInput() {
  // The field matters only for "Number"; the other choices need no input.
  if (IsDlgButtonChecked(kNumber) == 0) return true;
  // Frame numbers have 11 bits: anything else would build a pattern that
  // looks for another frame.
  bool ok = false;
  const int frame = GetDlgItemInt(kEdit, &ok);
  if (ok && frame >= 0 && frame <= 2047) return true;
  platform::MessageBox(kRangeMessage, platform::MB_OK);
  // Returns the user to the field to correct the number.
  if (QWidget* edit = GetDlgItem(kEdit)) edit->setFocus();
  return false;
}

void CUsbFramesSearchDlg::ApplyToOptions() {
  CSearchOptions* options = GetSearchOptions();
  if (options == nullptr) return;
  if (IsDlgButtonChecked(kNumber) != 0) {
    bool ok = false;
    const int frame = GetDlgItemInt(kEdit, &ok);
    // The same range as in CheckInput, tested again so that an unusable number adds no criterion
    // here either.
    if (!ok || frame < 0 || frame > 2047) return;
    // The last mask keeps the top three bits, where the upper frame bits stand; the rest of that
    // byte is the CRC5 of the SOF packet.
    const std::uint8_t masks[4] = {0x0E, 0xFF, 0xFF, 0xE0};
    // Frame 1025 is 0x401: the low byte 0x01 reverses to 0x80 and the high part 0x04 to 0x20. The
    // high part has at most three bits, which the reversal moves to the top of the byte.
    const std::uint8_t values[4] = {0, kSofPid, Rev8(static_cast<std::uint32_t>(frame) & 0xFF),
                                    static_cast<std::uint8_t>(Rev8((static_cast<std::uint32_t>(frame) >> 8) & 0xFF) & 0xE0)};
    // Positions 10 to 12 are the packet's PID and the two bytes after it. OnInitDialog finds the
    // frame bytes by 11 and 12, so these numbers have to change together.
    const std::int32_t positions[4] = {0, 10, 11, 12};
    auto* method = new CMMArrayOnRecordBYTE;
    method->SetTests(4, masks, values, positions);
    auto* thing = new CPacketSearchableThing(UsbCriterion::kFrameNumber, method);
    // Mask 1 is the bit of level 0, the packet level.
    thing->ThingLevelMask = 1;
    options->AddSearchableThing(thing);
  } else if (IsDlgButtonChecked(kEmpty) != 0 || IsDlgButtonChecked(kNonEmpty) != 0) {
    // Matches any SOF whatever its frame number, so the two frame bytes are left out of the
    // pattern.
    const std::uint8_t masks[2] = {0x0E, 0xFF};
    const std::uint8_t values[2] = {0, kSofPid};
    const std::int32_t positions[2] = {0, 10};
    auto* method = new CMMArrayOnRecordBYTE;
    method->SetTests(2, masks, values, positions);
    // The same SOF pattern serves both choices; the last argument alone tells empty frames (1)
    // from non-empty ones (0).
    auto* thing = new CSearchTwoPacketsInARow(UsbCriterion::kEmptyFrames, method, IsDlgButtonChecked(kEmpty) != 0 ? 1 : 0);
    thing->ThingLevelMask = 1;
    thing->SetOwner(options);
    options->AddSearchableThing(thing);
  }
}
