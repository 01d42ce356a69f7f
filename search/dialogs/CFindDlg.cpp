/*
 * Runs the level-based find dialog and two of its pages: the direction page, and the group page
 * meant for one level. The base class builds the level list and attaches a page per entry, while
 * the direction page is attached separately and is not a list entry. Pages hold no options of
 * their own; they reach the dialog's CSearchOptions through their owner chain, so they must be
 * attached before they can load or save. On OK the input is checked first, then the direction
 * page, the selected level's page and the level mask are written in that order.
 */
#include "search/dialogs/CFindDlg.h"

#include <QLayout>

#include "documents/CAnalyzerDoc.h"
#include "platform/core/MessageBox.h"
#include "search/CSearchOptions.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "traceview/CTraceView.h"
#include "traceview/CTraceViewServices.h"

using platform::ControlKind;

// ---- CFindDirectionDlg ---------------------------------------------------------------

CFindDirectionDlg::CFindDirectionDlg(QWidget* parent)
    : CSearchCriteriaDlg({258,
                          "",
                          {},
                          {{kScopeGroup, ControlKind::GroupBox, "Scope", {}},
                           {kCurrentSegment, ControlKind::RadioButton, "&Current Segment", {}},
                           {kAllSegments, ControlKind::RadioButton, "&All Segments", {}},
                           {kDirectionGroup, ControlKind::GroupBox, "Direction", {}},
                           {kForward, ControlKind::RadioButton, "&Forward", {}},
                           {kBackward, ControlKind::RadioButton, "&Backward", {}},
                           platform::GroupEnd(),
                           platform::ColumnBreak(),
                           {kOriginGroup, ControlKind::GroupBox, "Origin", {}},
                           {kTopOfScreen, ControlKind::RadioButton, "&Top of the screen", {}},
                           {kLastMatch, ControlKind::RadioButton, "&Last match", {}},
                           {kStartOfFile, ControlKind::RadioButton, "&Start of the file", {}},
                           {kEndOfFile, ControlKind::RadioButton, "&End of the file", {}},
                           {kFindAll, ControlKind::CheckBox, "Find &All", {}},
                           {kSearchInHidden, ControlKind::CheckBox, "Search In &Hidden", {}}}},
                         parent) {
  OnControl(kForward, platform::BN_CLICKED, [this] { OnForward(); });
  OnControl(kBackward, platform::BN_CLICKED, [this] { OnBackward(); });
  OnControl(kFindAll, platform::BN_CLICKED, [this] { OnFindAll(); });
}

// Loads the controls from the owner's options; without options the controls stay as the template
// left them. Only a Direction of 1 means forward, and any other value is shown as backward.
bool CFindDirectionDlg::OnInitDialog() {
  CSearchCriteriaDlg::OnInitDialog();
  CSearchOptions* options = GetOwnerDlg()->GetSearchOptions();
  if (options != nullptr) {
    CheckDlgButton(kFindAll, options->FindAll != 0 ? 1 : 0);
    CheckDlgButton(kSearchInHidden, options->SearchInHidden != 0 ? 1 : 0);
    const bool forward = options->Direction == 1;
    CheckRadioButton(kForward, kBackward, forward ? kForward : kBackward);
    EnableItem(kEndOfFile, !forward);
    EnableItem(kStartOfFile, forward);
    // Origin is 1-based and follows the radio ids, which must stay consecutive: 3 gives 1175 + 2 =
    // 1177, kStartOfFile. A value outside 1 to 4 leaves the origin radios alone.
    if (options->Origin >= 1 && options->Origin <= 4) {
      CheckRadioButton(kTopOfScreen, kEndOfFile, kTopOfScreen + static_cast<std::uint32_t>(options->Origin - 1));
    }
  }
  // The scope is never offered here; the controls below move up (the
  // layout closes the gap).
  for (std::uint32_t id : {kScopeGroup, kCurrentSegment, kAllSegments}) ShowItem(id, false);
  // blocksFindAll_ is read only here, so it has to be set before the page is attached. The box is
  // cleared first because OnFindAll acts on its current state.
  if (blocksFindAll_) {
    CheckDlgButton(kFindAll, 0);
    EnableItem(kFindAll, false);
    OnFindAll();
  } else if (IsDlgButtonChecked(kFindAll) != 0) {
    OnFindAll();
  }
  SetCreated();
  return true;
}

// Start of file goes with a forward search and end of file with a backward one. A checked "End of
// the file" is moved to its counterpart before it is disabled, so the checked origin is never one
// the user cannot reach. OnBackward mirrors this.
void CFindDirectionDlg::OnForward() {
  if (IsDlgButtonChecked(kEndOfFile) != 0) CheckRadioButton(kTopOfScreen, kEndOfFile, kStartOfFile);
  EnableItem(kStartOfFile, true);
  EnableItem(kEndOfFile, false);
}

void CFindDirectionDlg::OnBackward() {
  if (IsDlgButtonChecked(kStartOfFile) != 0) CheckRadioButton(kTopOfScreen, kEndOfFile, kEndOfFile);
  EnableItem(kEndOfFile, true);
  EnableItem(kStartOfFile, false);
}

// Ticking "Find All" greys direction and origin but keeps their radio states, so ApplyToOptions
// still saves them. Unticking enables just the file end that suits the direction.
void CFindDirectionDlg::OnFindAll() {
  if (IsDlgButtonChecked(kFindAll) != 0) {
    for (std::uint32_t id : {kForward, kBackward, kTopOfScreen, kLastMatch, kStartOfFile, kEndOfFile}) EnableItem(id, false);
    return;
  }
  const bool forward = IsDlgButtonChecked(kForward) != 0;
  for (std::uint32_t id : {kForward, kBackward, kTopOfScreen, kLastMatch}) EnableItem(id, true);
  EnableItem(kStartOfFile, forward);
  EnableItem(kEndOfFile, !forward);
  CheckDlgButton(kSearchInHidden, 1);
}

// Writes the page back to the owner's options. An origin or scope group with no radio checked
// leaves its old value in place.
void CFindDirectionDlg::ApplyToOptions() {
  CSearchOptions* options = GetOwnerDlg()->GetSearchOptions();
  if (options == nullptr) return;
  options->Direction = IsDlgButtonChecked(kForward) != 0 ? 1 : 0;
  options->SearchInHidden = IsDlgButtonChecked(kSearchInHidden) != 0 ? 1 : 0;
  options->FindAll = IsDlgButtonChecked(kFindAll) != 0 ? 1 : 0;
  // Reverses the mapping of OnInitDialog: kEndOfFile, 1178, gives 1178 - 1175 + 1 = 4.
  for (std::uint32_t id = kTopOfScreen; id <= kEndOfFile; ++id) {
    if (IsDlgButtonChecked(id) != 0) options->Origin = static_cast<std::int32_t>(id - kTopOfScreen + 1);
  }
  if (IsDlgButtonChecked(kCurrentSegment) != 0) options->Scope = 0;
  if (IsDlgButtonChecked(kAllSegments) != 0) options->Scope = 1;
}

// ---- CPacketsToSearchForDlg ----------------------------------------------------------

CPacketsToSearchForDlg::CPacketsToSearchForDlg(int listId, QWidget* parent)
    : CSearchCriteriaDlg({kTemplate,
                          "",
                          {},
                          {{kGroupBox, ControlKind::GroupBox, "Packets To Search For", {}},
                           {static_cast<std::uint32_t>(kListPlaceholder), ControlKind::Placeholder, "", {}},
                           {kUncheckAll, ControlKind::Button, "Uncheck All", {}},
                           {kUnion, ControlKind::RadioButton, "&Union", {}},
                           {kIntersection, ControlKind::RadioButton, "&Intersection", {}},
                           platform::Beside({kIconIntersection, ControlKind::Static, "A \u2229 B", {}}),
                           platform::Beside({kIconUnion, ControlKind::Static, "A \u222A B", {}}),
                           platform::Beside({kIconIntersectionExclusion, ControlKind::Static, "\u00AC(A \u2229 B)", {}}),
                           platform::Beside({kIconUnionExclusion, ControlKind::Static, "\u00AC(A \u222A B)", {}}),
                           {kExclusion, ControlKind::CheckBox, "&Exclusion", {}},
                           platform::GroupEnd(),
                           platform::ColumnBreak(),
                           {static_cast<std::uint32_t>(kPageArea), ControlKind::Placeholder, "", {}}}},
                         parent, kCheckList, listId, kListPlaceholder, kPageArea) {
  // The picture depends on the radio pair and on the exclusion box together, so a click on any of
  // the three recomputes it.
  for (std::uint32_t id : {kUnion, kIntersection, kExclusion}) OnControl(id, platform::BN_CLICKED, [this] { UpdateIcon(); });
  OnControl(kUncheckAll, platform::BN_CLICKED, [this] { ClearSelection(); });
}

bool CPacketsToSearchForDlg::OnInitDialog() {
  CSearchCriteriaDlg::OnInitDialog();
  // The name is the root list's entry for this page, normally the level name. It is empty when
  // this page is not directly in the root's list.
  const std::string name = GetRootDlg()->GetPageName(this);
  SetDlgItemText(kGroupBox, name + " To Search For");
  for (std::uint32_t id : {kUnion, kIntersection, kExclusion}) {
    std::string text = GetDlgItemText(id);
    const std::size_t at = text.find("Packets");
    if (at != std::string::npos && !name.empty()) text.replace(at, 7, name);
    SetDlgItemText(id, text);
  }
  if (CSearchOptions* options = GetSearchOptions()) {
    CheckRadioButton(kUnion, kIntersection, options->Intersection != 0 ? kIntersection : kUnion);
    CheckDlgButton(kExclusion, options->Exclusion != 0 ? 1 : 0);
  }
  // Has to follow the loading of the radios and the box, because the icon is chosen from their
  // state.
  UpdateIcon();
  SetCreated();
  return true;
}

// Hides the four icons and shows the one for the current combination. With Union and Exclusion
// both checked, that is kIconUnionExclusion, "¬(A ∪ B)".
void CPacketsToSearchForDlg::UpdateIcon() {
  for (std::uint32_t id : {kIconIntersection, kIconUnion, kIconIntersectionExclusion, kIconUnionExclusion}) ShowItem(id, false);
  const bool unite = IsDlgButtonChecked(kUnion) != 0;  // no radio checked counts as intersection
  const bool exclude = IsDlgButtonChecked(kExclusion) != 0;
  ShowItem(unite ? (exclude ? kIconUnionExclusion : kIconUnion) : (exclude ? kIconIntersectionExclusion : kIconIntersection),
           true);
}

std::uint32_t CPacketsToSearchForDlg::VisibleIcon() const {
  for (std::uint32_t id : {kIconIntersection, kIconUnion, kIconIntersectionExclusion, kIconUnionExclusion}) {
    // isHidden tests the icon's own hidden state, unlike isVisible, which is also false while a
    // parent is not shown. The answer therefore holds before the dialog appears.
    if (QWidget* icon = GetDlgItem(id); icon != nullptr && !icon->isHidden()) return id;
  }
  return 0;
}

// The base class uses this one string both ways: OnInitDialog reads it to preselect the event
// group, and ApplyToOptions stores the current group's name in it.
std::string* CPacketsToSearchForDlg::GetRememberedName() {
  CSearchOptions* options = GetSearchOptions();
  return options != nullptr ? &options->Text2 : nullptr;
}

void CPacketsToSearchForDlg::ApplyToOptions() {
  CSearchOptions* options = GetSearchOptions();
  if (options == nullptr) return;
  options->Intersection = IsDlgButtonChecked(kIntersection) != 0 ? 1 : 0;
  options->Exclusion = IsDlgButtonChecked(kExclusion) != 0 ? 1 : 0;
  // The old criteria go before the base call, which lets the page of each ticked group write its
  // own. Clearing afterwards would lose what the pages have just stored.
  options->ClearAll();
  CSearchCriteriaDlg::ApplyToOptions();
}

// Level 0 is judged by the header's item count. The other levels need a store that reports the
// level complete and holds at least one item, so a fully decoded but empty level is not offered.
bool IsFindLevelEnabled(CAnalyzerDoc* document, int level) {
  if (document == nullptr) return false;
  if (level == 0) return document->GetHeader() != nullptr && document->GetHeader()->GetItemCount() > 0;
  const CTraPool* store = document->GetTraPool();
  return store != nullptr && store->IsComplete(level) && store->GetItemCount(level) > 0;
}

// ---- CFindDlg ------------------------------------------------------------------------

CFindDlg::CFindDlg(QWidget* parent, CTraceView* view, CSearchOptions& options, int listId, std::uint32_t templateId)
    : CSearchCriteriaDlg({templateId,
                          "Find...",
                          {},
                          {{kLabel, ControlKind::Static, "Search for:", {}},
                           {static_cast<std::uint32_t>(kListPlaceholder), ControlKind::Placeholder, "", {}},
                           {static_cast<std::uint32_t>(kDirectionArea), ControlKind::Placeholder, "", {}},
                           platform::ColumnBreak(),
                           {static_cast<std::uint32_t>(kPageArea), ControlKind::Placeholder, "", {}},
                           {platform::IDOK, ControlKind::DefButton, "OK", {}},
                           {platform::IDCANCEL, ControlKind::Button, "Cancel", {}}}},
                         parent, kCustomList, listId, kListPlaceholder, kPageArea),
      options_(options),
      view_(view),
      document_(view != nullptr ? view->GetTraceDocument() : nullptr) {
  // contents_ stays null when no contents can be obtained for the document. Otherwise it points
  // into this dialog, so it must not be kept beyond the dialog's life.
  if (GetSearchTraceContents(document_, ownContents_)) contents_ = &ownContents_;
}

// direction_ is a member, yet AttachPage made it a child widget. Taking it out of the tree ensures
// it is destroyed as a member and not through Qt's child list.
CFindDlg::~CFindDlg() {
  if (direction_.parent() != nullptr) direction_.setParent(nullptr);
}

// Swaps the pointer without copying, so the given contents must stay alive while the pages use
// them. Attached pages see the change the next time they ask the root.
void CFindDlg::SetTraceContents(const SearchTraceContents* contents) { contents_ = contents; }

const SearchTraceContents* CFindDlg::GetTraceContents() { return contents_; }

std::string* CFindDlg::GetRememberedName() { return &options_.Text1; }

void CFindDlg::ApplyListFont() {
  if (GetList() != nullptr) GetList()->setFont(bold_);
}

bool CFindDlg::OnInitDialog() {
  // The bold font must be ready before the base call: that creates the list, and CreateList calls
  // ApplyListFont, which uses bold_.
  bold_ = font();
  bold_.setWeight(QFont::Bold);
  CSearchCriteriaDlg::OnInitDialog();
  if (GetItemCount() > 0 && GetList() != nullptr) {
    // At least 8 rows, one more than there are levels, unless the
    // placeholder holds fewer: the list then keeps the placeholder's rows.
    const int rows = std::max(8, GetItemCount() + 1);
    // sizeHintForRow can give a value that is not positive, so the font height steps in; rowHeight
    // is a divisor below.
    const int rowHeight = GetList()->sizeHintForRow(0) > 0 ? GetList()->sizeHintForRow(0) : GetList()->fontMetrics().height();
    // The placeholder's height: its own where the template placed it; in
    // the column layout it grows with the list up to its maximum.
    QWidget* area = GetDlgItem(static_cast<std::uint32_t>(kListPlaceholder));
    const bool inColumn = area != nullptr && platform::LayoutHolding(area) != nullptr;
    const int limit = area == nullptr ? QWIDGETSIZE_MAX : inColumn ? area->maximumHeight() : area->height();
    // Five levels ask for max(8, 6) = 8 rows. At 20 pixels a row that is 160: a limit of 200 shows
    // all 8, a limit of 130 shows 130 / 20 = 6. At least one row is kept.
    const int shown = rows * rowHeight < limit ? rows : std::max(1, limit / rowHeight);
    GetList()->setFixedHeight(shown * rowHeight + 2 * GetList()->frameWidth() - 1);
    SetListRows(shown);
  }
  // The cookie -1 marks a page without a list row, so its reports tick nothing. AttachPage leaves
  // the page hidden, hence the show that follows.
  AttachPage(this, &direction_, -1, kDirectionArea);
  direction_.show();
  SetCreated();
  return true;
}

// An entry's flags hold the level number plus the enabled bit. Entries of the packet levels are
// skipped, so their state never changes here. With enable true a level can only be switched on;
// one that is not ready keeps the state it had.
void CFindDlg::RefreshLevelStates(bool enable) {
  const std::uint32_t packetLevels = PacketLevelMask();
  for (int i = 0; i < GetItemCount(); ++i) {
    SearchEventItem& item = GetItem(i);
    const std::uint32_t level = item.flags & ~kSearchItemEnabled;
    if ((packetLevels & (1u << (level & 31))) != 0) continue;
    if (!enable) {
      item.flags = level;
    } else if (IsFindLevelEnabled(document_, static_cast<int>(level))) {
      item.flags = level | kSearchItemEnabled;
    }
    SetItemState(i, item.flags);
  }
  // Disabling may have deselected the current entry, so the first row becomes current. The handler
  // is called directly as well, because setCurrentRow sends no signal when row 0 was already
  // current.
  if (!enable && GetList() != nullptr) {
    GetList()->setCurrentRow(0);
    OnListSelChange();
  }
}

void CFindDlg::OnOK() {
  // The result is -1 without a current row and also when that row is disabled, so a greyed level
  // cannot be searched.
  const int current = GetCurrentEntry();
  if (current < 0) {
    platform::MessageBox("Nothing to search for!", platform::MB_OK);
    OnCancel();
    return;
  }
  // Refused input keeps the dialog open, and nothing has been written to the options yet.
  if (!CheckInput()) return;
  // The direction page is not in the item list, so the base ApplyToOptions would not reach it.
  direction_.ApplyToOptions();
  CSearchCriteriaDlg::ApplyToOptions();
  // The low five bits of the flags are the level, which leaves one bit in the mask: level 3 gives
  // 1 << 3 = 8.
  options_.LevelMask = 1u << (GetItem(current).flags & 31);
  GetTraceViewServices().SetSearchDirectionPane(options_.Direction);
  EndDialog(platform::IDOK);
}
