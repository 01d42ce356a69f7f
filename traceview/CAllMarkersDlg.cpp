/*
 * Shows a document's markers in a sortable list and turns what the user does there into changes of
 * the document or a jump in the trace view. Fill copies the markers into rows_ and gives a list
 * item the position of its Row as item data; handlers go from item through that data to the Row,
 * so sorting the list leaves the link intact. PrepareLayout has to create the list before
 * AddAnchors, OnInitDialog and Fill use it. For a duplicate, a nested dialog picks an unmarked
 * item, after which the outer dialog adds the marker and fills the list again.
 */
#include "traceview/CAllMarkersDlg.h"

#include <algorithm>
#include <climits>
#include <functional>

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/CEditableListCtrl.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/UpdateHintIds.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/WindowMessages.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "traceview/CTraceView.h"

namespace {

platform::DialogTemplate AllMarkersTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CAllMarkersDlg::kTemplateId;
  t.caption = "All Markers";
  t.size = {335, 201};
  // Rectangles are left, top, right, bottom in dialog units: Edit, from 8 to 54 and 180 to 194, is
  // 46 wide and 14 high. The placeholder only marks where PrepareLayout puts the list.
  t.controls = {
      {CAllMarkersDlg::kPlaceholderId, ControlKind::Static, "Marker List Control Placeholder", {7, 7, 328, 146}, false,
       true},
      {CAllMarkersDlg::kHintId, ControlKind::Static, "", {7, 150, 328, 158}},
      {CAllMarkersDlg::kSegmentOnlyId, ControlKind::CheckBox, "Only show markers from the current segment",
       {8, 164, 163, 174}, false, true},
      {CAllMarkersDlg::kEditId, ControlKind::Button, "&Edit", {8, 180, 54, 194}},
      {CAllMarkersDlg::kDuplicateId, ControlKind::Button, "D&uplicate", {58, 180, 106, 194}},
      {CAllMarkersDlg::kDeleteId, ControlKind::Button, "&Delete", {110, 180, 156, 194}},
      {CAllMarkersDlg::kDeleteAllId, ControlKind::Button, "Delete &All", {160, 180, 208, 194}},
      {platform::IDOK, ControlKind::DefButton, "&Go to", {224, 180, 272, 194}},
      {platform::IDCANCEL, ControlKind::Button, "&Close", {280, 180, 328, 194}},
  };
  return t;
}

// The up-down control beside the duplicate dialog's number: each arrow
// reports one step (up +1, down -1); it keeps no value of its own.
class MarkerNumberArrows : public QWidget {
 public:
  explicit MarkerNumberArrows(std::function<void(int)> step) : step_(std::move(step)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Up comes first because the column stacks its widgets in the order they are added. Two arrows
    // of 16 by 12 make a control 24 pixels high.
    for (const bool up : {true, false}) {
      auto* arrow = new QToolButton(this);
      arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
      // A held arrow goes on emitting clicked, so the free-number search runs again for each
      // repeat.
      arrow->setAutoRepeat(true);
      arrow->setFixedSize(16, 12);
      connect(arrow, &QToolButton::clicked, this, [this, up] { step_(up ? 1 : -1); });
      column->addWidget(arrow);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 private:
  std::function<void(int)> step_;
};

// The duplicate dialog: a level (one with an item free of markers), a
// number on it with its up-down arrows, and the marker text, in which
// Enter closes the dialog and Ctrl+Enter breaks the line.
class CDuplicateMarkerDlg : public platform::Dialog {
 public:
  static constexpr std::uint32_t kLevelId = 2928, kNumberId = 2929, kArrowsId = 2930, kTextId = 1108;

  // The arrows are only a placeholder in the template; the real widget takes its place in the
  // body, where its callback can reach OnArrow.
  CDuplicateMarkerDlg(CAnalyzerDoc& document, LevelItemId source, const std::string& text, QWidget* parent)
      : platform::Dialog({1037,
                          "Duplicate Marker",
                          {},
                          {{kLevelId, platform::ControlKind::ComboList, "", {}},
                           platform::Beside({kNumberId, platform::ControlKind::Edit, "", {}}),
                           platform::Beside({kArrowsId, platform::ControlKind::Placeholder, "", {}}),
                           {kTextId, platform::ControlKind::MultiLineEdit, text, {}},
                           {0xFFFF, platform::ControlKind::Static, "Press <Ctrl - Enter> to insert a line break.", {}},
                           {platform::IDOK, platform::ControlKind::DefButton, "&OK", {}},
                           {platform::IDCANCEL, platform::ControlKind::Button, "&Cancel", {}}}},
                         parent),
        document_(document),
        source_(source),
        text_(text) {
    OnControl(kLevelId, platform::CBN_SELCHANGE, [this] { OnLevelChosen(); });
    AddControl(kArrowsId, new MarkerNumberArrows([this](int delta) { OnArrow(delta); }));
    if (auto* hint = findChild<QLabel*>()) hint->setAlignment(Qt::AlignHCenter);
    // The text box would take Enter as a line break of its own, so the filter has to see the key
    // first.
    if (auto* edit = Item<QPlainTextEdit>(kTextId)) edit->installEventFilter(this);
  }

  // Offers the levels that still have an unmarked item and starts at the source's level and
  // number. The number is set before OnLevelChosen, which clamps it to the level and moves it on
  // to a free one.
  bool OnInitDialog() override {
    platform::Dialog::OnInitDialog();
    auto* combo = Item<QComboBox>(kLevelId);
    CTraPool* store = document_.GetTraPool();
    const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
    // Without a store the mask is 1, which leaves level 0; its count comes from the document, so
    // duplicating still works there.
    const LevelMask active = store != nullptr ? store->GetActiveLevels() : LevelMask(1);
    for (LevelMaskIterator it(active, false); it.level != -1; LevelMaskNext(it)) {
      const std::uint32_t n = LevelCount(it.level);
      // One free item is enough, so the scan stops at the first. With items 0 and 1 marked and 2
      // free the level is added at i = 2; with all three marked it is left out.
      for (std::uint32_t i = 0; i < n; ++i) {
        if (!document_.HasMarker(MakeItemId(it.level, i))) {
          combo->addItem(QString::fromStdString(descriptor.GetLevelName(it.level)), it.level);
          break;
        }
      }
    }
    // With no free item on these levels there is nothing to choose. Ending with IDCANCEL makes
    // OnDuplicate return without adding a marker.
    if (combo->count() == 0) {
      EndDialog(platform::IDCANCEL);
      return false;
    }
    // The source's own level is missing from the list when all its items are marked; findData then
    // gives -1 and the first level offered is taken.
    const int own = combo->findData(source_ != kNoItem ? ItemLevel(source_) : 0);
    combo->setCurrentIndex(own >= 0 ? own : 0);
    number_ = source_ != kNoItem ? static_cast<int>(ItemIndex(source_)) : 0;
    OnLevelChosen();
    // The whole text is selected, ready to be typed over.
    if (auto* edit = Item<QPlainTextEdit>(kTextId)) {
      edit->selectAll();
      edit->setFocus();
    }
    return true;
  }

  // The number read and checked against the level's range (the user is
  // told when it lies outside, and its text is selected); then the free
  // number from there up, with wrap.
  void DoDataExchange(platform::DataExchange& dx) override {
    if (!dx.saveAndValidate) return;
    text_ = GetDlgItemText(kTextId);
    int typed = number_;
    platform::DDX_Text(dx, kNumberId, typed);
    platform::DDV_MinMaxInt(dx, kNumberId, typed, 0, highest_);
    if (dx.failed) return;
    // number_ still holds the earlier number during this search and is where the wrap starts
    // downward. Typed 4 with 4 and 5 marked gives 6; with 4 to 9 marked, 9 the highest and 4 the
    // earlier number, it gives 3.
    number_ = Search(typed, 1, true);
  }
  // An empty text keeps the dialog open. The control is read directly because text_ is only
  // brought up to date in DoDataExchange.
  void OnOK() override {
    if (GetDlgItemText(kTextId).empty()) return;
    platform::Dialog::OnOK();
  }

  LevelItemId Chosen() const { return MakeItemId(level_, static_cast<std::uint32_t>(number_)); }
  const std::string& Text() const { return text_; }

 protected:
  // Returning true keeps the key from the text box, which would otherwise add a second line break
  // or one before closing. Only Ctrl is tested, so Shift+Enter closes the dialog like Enter alone.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if ((key->modifiers() & Qt::ControlModifier) != 0) {
          if (auto* edit = Item<QPlainTextEdit>(kTextId)) edit->insertPlainText("\n");
        } else {
          ClickButton(platform::IDOK);
        }
        return true;
      }
    }
    return platform::Dialog::eventFilter(watched, event);
  }

 private:
  // Level 0 is counted by the document and does not need the store; the other levels count as
  // empty while there is no store.
  std::uint32_t LevelCount(int level) {
    CTraPool* store = document_.GetTraPool();
    if (level == 0) return document_.GetLevelItemCount(0);
    return store != nullptr ? store->GetItemCount(level) : 0;
  }
  // Binds the shared search to the chosen level, with 0 to highest_ as the range and number_ as
  // the fallback. level_, highest_ and number_ must therefore be set before the call.
  int Search(int start, int step, bool wrap) {
    return CAllMarkersDlg::FindFreeNumber(
        [this](int n) { return document_.HasMarker(MakeItemId(level_, static_cast<std::uint32_t>(n))); }, start, step,
        wrap, 0, highest_, number_);
  }
  void OnLevelChosen() {
    auto* combo = Item<QComboBox>(kLevelId);
    // The level is read from the item's data, not from its position, since levels without a free
    // item are skipped in the combo box.
    level_ = combo->currentData().toInt();
    highest_ = static_cast<int>(LevelCount(level_)) - 1;
    // A number from a longer level is first brought into range. With 10 items, 25 becomes 9; if 9
    // is marked, the search upward leaves the range and the wrap goes down to 8.
    number_ = std::min(number_, highest_);
    number_ = Search(number_, 1, true);
    SetDlgItemInt(kNumberId, number_);
  }
  // An arrow: the free number next to the typed one in the arrow's
  // direction, without wrap.
  void OnArrow(int delta) {
    bool ok = false;
    const int typed = GetDlgItemInt(kNumberId, &ok);
    // The typed number becomes the fallback as well as the starting point. From 5 upward with 6
    // marked, 7 is shown; with nothing free above, 5 stays. Text that is not a number leaves the
    // last number in force.
    if (ok) number_ = typed;
    number_ = Search(number_ + delta, delta, false);
    SetDlgItemInt(kNumberId, number_);
  }

  CAnalyzerDoc& document_;
  LevelItemId source_;
  std::string text_;
  int level_ = 0;
  // The number last found or typed; Search returns it unchanged when it finds no free one.
  int number_ = 0;
  // The highest item index of the chosen level, inclusive, so one less than the level's count.
  int highest_ = 0;
};

}  // namespace

// Only handlers are registered here; the list does not exist until PrepareLayout, and List()
// returns null up to then.
CAllMarkersDlg::CAllMarkersDlg(CTraceView& view, CAnalyzerDoc& document, int mode)
    : platform::CResizableDialog(AllMarkersTemplate(), &view), view_(view), document_(document), mode_(mode) {
  OnControl(kEditId, platform::BN_CLICKED, [this] { OnEdit(); });
  OnControl(kDuplicateId, platform::BN_CLICKED, [this] { OnDuplicate(); });
  OnControl(kDeleteId, platform::BN_CLICKED, [this] { OnDelete(); });
  OnControl(kDeleteAllId, platform::BN_CLICKED, [this] { OnDeleteAll(); });
  OnMessage(WM_NOTIFY, [this](platform::WPARAM, platform::LPARAM l) { return OnListNotify(l); });
}

CAllMarkersDlg::~CAllMarkersDlg() = default;

CEditableListCtrl* CAllMarkersDlg::List() const { return host_ != nullptr ? host_->List() : nullptr; }

int CAllMarkersDlg::FindFreeNumber(const std::function<bool(int)>& marked, int start, int step, bool wrap,
                                   int lowest, int highest, int current) {
  // The bounds are tested before marked is called, so the callback never gets a number outside
  // them. A step of 0 would loop for good on a marked start.
  auto run = [&](int from, int by) {
    int n = from;
    while (n >= lowest && n <= highest && marked(n)) n += by;
    return n;
  };
  int n = run(start, step);
  if (n >= lowest && n <= highest) return n;
  if (!wrap) return current;
  // The second run starts from current, not from start. In 0 to 9 with 3 to 9 marked and both at
  // 5, the way up ends at 10, outside the range, and the way down stops at 2.
  n = run(current, -step);
  return n >= lowest && n <= highest ? n : current;
}

// The list is made and every control anchored within the base's set-up, so
// that the probe of the smallest size the controls allow sees the list.
void CAllMarkersDlg::PrepareLayout() {
  TraceFileHeader* header = document_.GetHeader();
  std::uint32_t channels = header != nullptr ? header->GetU32(TraceHeaderField::kChannelsPresent) : 0;
  // Clearing the lowest set bit leaves something only if two or more channels are present: 5 & 4
  // is 4, so the column is shown; 4 & 3 is 0, so it is not. No channels at all also gives 0. Fill
  // relies on this flag for its column numbers.
  channelsShown_ = (channels & (channels - 1)) != 0;
  QWidget* placeholder = GetDlgItem(kPlaceholderId);
  host_ = new CListHostWnd();
  host_->Create(placeholder != nullptr ? placeholder->geometry() : QRect(10, 10, 480, 200), this, kListId);
}

void CAllMarkersDlg::AddAnchors() {
  // Select mode only picks a marker, so the buttons that change markers are hidden, and the OK
  // button, renamed, moves to the place of the hidden Close button. This happens before the
  // anchors are added below.
  if (mode_ == 1) {
    for (std::uint32_t id : {kEditId, kDuplicateId, kDeleteId, kDeleteAllId, static_cast<std::uint32_t>(platform::IDCANCEL)})
      ShowItem(id, false);
    SetDlgItemText(platform::IDOK, "Select");
    if (QWidget* close = GetDlgItem(platform::IDCANCEL)) GetDlgItem(platform::IDOK)->setGeometry(close->geometry());
  }
  Layout().AddAnchorWnd(host_, platform::AnchorTopLeft, platform::AnchorBottomRight);
  // The hint wraps onto a second line, in the room of the hidden check box
  // below it, where the line is wider than the dialog.
  if (auto* hint = Item<QLabel>(kHintId)) {
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // From 150 to 174 the hint gets 24 dialog units of height instead of the template's 8, down to
    // the lower edge of the check box.
    const platform::Rect room = MapDialogRect({7, 150, 328, 174});
    hint->setGeometry(room.left, room.top, room.Width(), room.Height());
  }
  Layout().AddAnchor(kHintId, platform::AnchorBottomLeft, platform::AnchorBottomRight);
  // The left group keeps to the left edge and the next group to the right one, so a wider dialog
  // only widens the gap between them.
  for (std::uint32_t id : {kEditId, kDuplicateId, kDeleteId, kDeleteAllId, kSegmentOnlyId})
    Layout().AddAnchor(id, platform::AnchorBottomLeft);
  for (std::uint32_t id : {static_cast<std::uint32_t>(platform::IDOK), static_cast<std::uint32_t>(platform::IDCANCEL)})
    Layout().AddAnchor(id, platform::AnchorBottomRight);
  // Restored from the first opening in a run, as an earlier run left it.
  Layout().restoreOnlyIfUsedBefore = false;
}

bool CAllMarkersDlg::OnInitDialog() {
  platform::CResizableDialog::OnInitDialog();
  // Never smaller than it opened; a placement stored smaller comes back at
  // this size.
  Layout().SetMinTrackSize();
  Layout().PersistPlacement("IDD_ALL_MARKERS_DIALOG", false);
  // A click or a key that changes the selection updates the buttons.
  host_->List()->installEventFilter(this);
  Fill();
  host_->List()->setFocus();
  return false;
}

// A base level is one with no source levels in the active descriptor. The range test also turns
// away level -1 and levels the descriptor does not have, so such rows show no channel.
bool CAllMarkersDlg::IsBaseRow(const Row& row) const {
  const CLevelDescriptor& d = GetActiveLevelDescriptor();
  return row.level >= 0 && row.level < static_cast<int>(d.sourceLevels.size()) &&
         d.sourceLevels[static_cast<std::size_t>(row.level)].IsEmpty();
}

// Rebuilds rows and list from the document. Columns, comparers and sorting are set up on the first
// call only; later calls replace just the contents. Item positions and Row references taken before
// a call are void after it.
void CAllMarkersDlg::Fill() {
  CEditableListCtrl* list = List();
  list->DeleteAllItems();
  rows_.clear();
  int column = 0;
  // The numbering depends on the channel column: with it the columns are 0 to 3, without it Level
  // is 0, Number 1 and the description 2. The description is last in both cases, and other methods
  // find it as the column count less one.
  const int chanColumn = channelsShown_ ? column++ : -1;
  const int levelColumn = column++, numberColumn = column++, textColumn = column++;
  const bool first = list->GetColumnCount() == 0;
  if (first) {
    if (chanColumn >= 0) list->InsertColumnEx(chanColumn, "Chan", LVCFMT_LEFT, 60, chanColumn, false, false);
    list->InsertColumnEx(levelColumn, "Level", LVCFMT_LEFT, 120, levelColumn, false, false);
    list->InsertColumnEx(numberColumn, "Number", LVCFMT_LEFT, 80, numberColumn, false, false);
    list->InsertColumnEx(textColumn, "Marker Description", LVCFMT_LEFT, 300, textColumn, true, true);
  }

  const CMarkerList& markers = document_.GetMarkerList();
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
  for (std::size_t i = 0; i < markers.GetCount(); ++i) {
    const CMarker& m = markers.GetMarker(i);
    // Both forms of the item are kept: the stored one identifies the marker when it is edited or
    // deleted, the resolved one is used for jumping, selecting and duplicating.
    Row row{m.item, markers.GetMarkerInfo(i), m.level, m.number, m.channel};
    const int index = list->InsertItem(list->GetItemCount(), "");
    // The size before push_back is the position this row is about to take, so the push at the end
    // of the loop must not be skipped for any item.
    list->SetItemData(index, static_cast<std::intptr_t>(rows_.size()));
    if (chanColumn >= 0 && IsBaseRow(row)) {
      // A marker without a channel of its own shows the channel of its stored item.
      const int channel = row.channel >= 0 ? row.channel : document_.GetItemChannel(row.stored);
      list->SetItemTextEx(index, chanColumn, document_.GetChannelName(channel));
    }
    list->SetItemTextEx(index, levelColumn,
                        row.level >= 0 ? descriptor.GetLevelName(row.level) : std::string());
    list->SetItemTextEx(index, numberColumn, row.item == kNoItem ? "???" : std::to_string(ItemIndex(row.item)));
    list->SetItemTextEx(index, textColumn, m.text);
    rows_.push_back(row);
  }
  FitColumns();
  if (!first) {
    UpdateButtons();
    return;
  }
  // The row is looked up when the comparison runs, so these comparers go on working after a later
  // Fill has replaced rows_.
  auto rowOf = [this](int item) -> const Row& { return rows_[static_cast<std::size_t>(List()->GetItemData(item))]; };
  auto compare = [](long long a, long long b) { return a < b ? -1 : a > b ? 1 : 0; };
  if (chanColumn >= 0)
    list->SetColumnComparer(chanColumn, [this, rowOf, compare](int a, int b, std::intptr_t) {
      auto key = [this](const Row& r) {
        // Rows with an empty channel cell get the largest key and come after the real channels in
        // ascending order.
        if (!IsBaseRow(r)) return static_cast<long long>(INT_MAX);
        return static_cast<long long>(r.channel >= 0 ? r.channel : document_.GetItemChannel(r.stored));
      };
      return compare(key(rowOf(a)), key(rowOf(b)));
    });
  const CEditableListCtrl::Comparer byLevel = [rowOf, compare](int a, int b, std::intptr_t) {
    return compare(rowOf(a).level, rowOf(b).level);
  };
  list->SetColumnComparer(levelColumn, byLevel);
  list->SetColumnComparer(numberColumn, [rowOf, compare](int a, int b, std::intptr_t) {
    auto key = [](const Row& r) { return static_cast<long long>(r.item == kNoItem ? kItemIndexMask : ItemIndex(r.item)); };
    return compare(key(rowOf(a)), key(rowOf(b)));
  });
  list->EnableSorting(true);
  list->SortByColumn(byLevel, 0, levelColumn);
  UpdateButtons();
}

void CAllMarkersDlg::FitColumns() {
  // Every column but the last fits its texts and heading, with 30 pixels
  // to spare; the last takes the rest of the list's width less a vertical
  // scroll bar, so that no horizontal one is needed.
  CEditableListCtrl* list = List();
  const int columns = list->GetColumnCount();
  if (columns == 0) return;
  const QFontMetrics metrics = list->fontMetrics();
  auto widest = [&metrics](const std::string& text) {
    int width = 0;
    // A marker text can hold line breaks, so the width is that of its longest line, not of the
    // whole text.
    for (const QString& line : platform::ToQString(text).split('\n')) width = std::max(width, metrics.horizontalAdvance(line));
    return width;
  };
  int others = 0;
  for (int c = 0; c + 1 < columns; ++c) {
    int width = widest(list->GetColumnHeading(c));
    for (int i = 0; i < list->GetItemCount(); ++i) width = std::max(width, widest(list->GetItemText(i, c)));
    list->SetColumnWidth(c, width + 30);
    others += width + 30;
  }
  // With a host 480 pixels wide, other columns of 90 and 70 and a scroll bar of 16, the last
  // column gets 304. If nothing is left over, it keeps the width it has.
  const int rest = host_->width() - others - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  if (rest > 0) list->SetColumnWidth(columns - 1, rest);
}

// Gives a position in rows_, not in the list; the two differ once the list is sorted. It is -1
// without a list or a selection.
int CAllMarkersDlg::SelectedRow() const {
  CEditableListCtrl* list = List();
  if (list == nullptr || list->GetSelectedItem() < 0) return -1;
  return static_cast<int>(list->GetItemData(list->GetSelectedItem()));
}

void CAllMarkersDlg::UpdateButtons() {
  const int r = SelectedRow();
  const bool any = List() != nullptr && List()->GetItemCount() > 0;
  EnableItem(kDeleteAllId, any);
  if (r < 0) {
    for (std::uint32_t id : {static_cast<std::uint32_t>(platform::IDOK), kEditId, kDuplicateId, kDeleteId})
      EnableItem(id, false);
    return;
  }
  const Row& row = rows_[static_cast<std::size_t>(r)];
  // Go to and Duplicate need a resolved item. Edit and Delete work from the stored one, so they
  // stay available for a marker whose level is not enabled.
  const bool resolved = row.item != kNoItem;
  EnableItem(platform::IDOK, resolved);
  EnableItem(kDuplicateId, resolved);
  EnableItem(kEditId, true);
  EnableItem(kDeleteId, true);
  if (!resolved) {
    const std::string name = row.level >= 0 ? GetActiveLevelDescriptor().GetLevelName(row.level) : std::string();
    SetDlgItemText(kHintId, "In order to show the " + name + " number, enable this level in Display Options.");
  } else if (mode_ == 0) {
    SetDlgItemText(kHintId, "Double-click this item or click the 'Go to' button to jump to this item in the trace file.");
  } else {
    SetDlgItemText(kHintId, "Double-click this item or click the 'Select' button to select this item.");
  }
}

bool CAllMarkersDlg::eventFilter(QObject* watched, QEvent* event) {
  // Releases are watched because the press before them has already moved the selection. The event
  // is passed on to the base, so the list still gets it.
  if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease) UpdateButtons();
  return platform::CResizableDialog::eventFilter(watched, event);
}

// Called after the document has changed, so that views read the new markers. OnDeleteAll calls it
// once for the whole batch.
void CAllMarkersDlg::NotifyViews() { document_.UpdateAllViews(nullptr, kHintMarkersOrLevels, nullptr); }

void CAllMarkersDlg::OnOK() {
  const int r = SelectedRow();
  if (r < 0) return;
  const Row& row = rows_[static_cast<std::size_t>(r)];
  if (row.item == kNoItem) return;
  // The row's place in the sorted list says nothing about the document's order, so the marker is
  // looked up by item and number. In select mode the caller reads the result once the dialog has
  // ended; in browse mode the dialog stays open for the next jump.
  selectedMarker_ = document_.GetMarkerList().FindMarkerIndex(row.item, row.number);
  if (mode_ == 1) {
    EndDialog(platform::IDOK);
    return;
  }
  if (selectedMarker_ >= 0) view_.GoToMarker(selectedMarker_);
}

platform::LRESULT CAllMarkersDlg::OnListNotify(platform::LPARAM lParam) {
  auto* n = reinterpret_cast<ListNotify*>(lParam);
  switch (n->hdr.code) {
    case NM_DBLCLK:
      // The buttons are brought up to date first, so the test below speaks for the row just
      // clicked. A double-click on an unresolved marker then does nothing.
      UpdateButtons();
      if (GetDlgItem(platform::IDOK)->isEnabled()) OnOK();
      return 0;
    case LVN_BEGINLABELEDIT:
      SetDlgItemText(kHintId, "Press <Ctrl - Enter> to insert a line break.");
      return kTextLimit;
    case LVN_ENDLABELEDIT: {
      if (n->item >= 0) {
        // The edited item comes from the notification rather than the selection, which need not be
        // the same row by now.
        const Row& row = rows_[static_cast<std::size_t>(List()->GetItemData(n->item))];
        if (n->hasText && !n->text.empty()) {
          document_.EditMarker(row.stored, row.level, n->text, row.number);
          NotifyViews();
        } else {
          // An empty or cancelled edit shows the marker's text again.
          const CMarkerList& markers = document_.GetMarkerList();
          for (std::size_t i = 0; i < markers.GetCount(); ++i) {
            const CMarker& m = markers.GetMarker(i);
            if (m.item == row.stored && m.level == row.level && m.number == row.number)
              List()->SetItemTextEx(n->item, List()->GetColumnCount() - 1, m.text);
          }
        }
      }
      SetDlgItemText(kHintId, "");
      return 0;
    }
    default:
      UpdateButtons();
      return 0;
  }
}

// Only opens the edit field; the new text reaches the document later, through LVN_ENDLABELEDIT in
// OnListNotify.
void CAllMarkersDlg::OnEdit() {
  CEditableListCtrl* list = List();
  if (list->GetSelectedItem() < 0) return;
  list->setFocus();
  list->EditSubItem(list->GetSelectedItem(), list->GetColumnCount() - 1);
}

void CAllMarkersDlg::OnDelete() {
  CEditableListCtrl* list = List();
  const int item = list->GetSelectedItem();
  if (item < 0) return;
  const Row& row = rows_[static_cast<std::size_t>(list->GetItemData(item))];
  document_.RemoveMatchingMarker(row.stored, row.level, row.number);
  // The Row stays behind in rows_ on purpose: erasing it would shift the later ones and break the
  // positions held by the other items. After deleting data 1 of 0, 1, 2, the item with data 2
  // still finds its own Row.
  list->DeleteItem(item);
  // The item above is selected next: deleting item 3 selects 2, and deleting item 0 selects the
  // new item 0.
  if (list->GetItemCount() > 0) list->SelectItem(std::max(0, item - 1));
  NotifyViews();
  UpdateButtons();
}

void CAllMarkersDlg::OnDeleteAll() {
  if (platform::MessageBox("Are you sure you want to delete all the markers from the trace file?",
                           platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDNO)
    return;
  CEditableListCtrl* list = List();
  for (int i = 0; i < list->GetItemCount(); ++i) {
    const Row& row = rows_[static_cast<std::size_t>(list->GetItemData(i))];
    document_.RemoveMatchingMarker(row.stored, row.level, row.number);
  }
  // Cleared only after the loop, which still reads its rows through the item data.
  rows_.clear();
  list->DeleteAllItems();
  NotifyViews();
  UpdateButtons();
}

void CAllMarkersDlg::OnDuplicate() {
  CEditableListCtrl* list = List();
  const int item = list->GetSelectedItem();
  if (item < 0) return;
  // Held by value, so it does not depend on rows_, which Fill clears further down.
  const Row row = rows_[static_cast<std::size_t>(list->GetItemData(item))];
  if (row.item == kNoItem) return;
  CDuplicateMarkerDlg dialog(document_, row.item, list->GetItemText(item, list->GetColumnCount() - 1), this);
  if (dialog.DoModal() != platform::IDOK) return;
  const LevelItemId target = dialog.Chosen();
  document_.AddMarker(target, dialog.Text(), -1);
  NotifyViews();
  Fill();
  // The position only confirms that the marker is in the document; the list row itself is found by
  // comparing resolved items, as sorting may put it anywhere.
  const int position = document_.GetMarkerList().FindMarkerIndex(target, 0);
  for (int i = 0; i < list->GetItemCount(); ++i) {
    const Row& r = rows_[static_cast<std::size_t>(list->GetItemData(i))];
    if (r.item == target && position >= 0) list->SelectItem(i);
  }
  // Fill has updated the buttons already, but before the new row was selected.
  UpdateButtons();
}
