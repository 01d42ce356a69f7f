/*
 * Builds a two-stage tree of search pages: one entry per trace level, and below it the criteria
 * pages that fit that level. Changes of the ticks, the list selection or a clearing pass through
 * the base class first and then through one rule that keeps the combination controls in step with
 * "Frames". Both classes own their pages through unique_ptr although a page also gets a Qt parent
 * once it is placed.
 */
#include "search/dialogs/CUsbFindDlg.h"

#include "documents/CAnalyzerDoc.h"
#include "search/dialogs/CUsbDataPatternSearchDlg.h"
#include "search/dialogs/CUsbSearchPages.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CViewSettings.h"
#include "traceview/CTraceView.h"


CUsbLevelSearchPage::CUsbLevelSearchPage(int level, QWidget* parent)
    : CPacketsToSearchForDlg(282, parent), level_(level) {
  auto add = [this](const char* name, CSearchCriteriaDlg* page) {
    pages_.emplace_back(page);
    // The entry's flags are the page's index, so the order of the add calls fixes the group
    // numbers.
    AddItem(name, static_cast<std::uint32_t>(pages_.size() - 1), page);
  };
  add("Address / Endpoint", new CUsbAddrEndpSearchDlg(level));
  add("Data Pattern", new CUsbDataPatternSearchDlg(level));
  if (level == 3) {
    add("Transfer Lengths", new CUsbTraDatalenSearchDlg(level));
    return;
  }
  add("Data Lengths", new CUsbTraDatalenSearchDlg(level));
  add("Split", new CUsbSplitSearchDlg(level));
  if (level == 0) {
    add("Packet Identifiers", new CUsbPidSearchDlg);
    // Must stay the sixth entry of level 0, as kFramesGroup is index 5.
    add("Frames", new CUsbFramesSearchDlg);
    add("Bus Conditions", new CUsbBusCondSearchDlg);
    add("Errors", new CUsbErrorSearchDlg);
    return;
  }
  add("Handshake", new CUsbHandshakeSearchDlg(level));
  if (level == 1) add("On-The-Go Protocol", new CUsbOTGProtocolSearchDlg);
}

CUsbLevelSearchPage::~CUsbLevelSearchPage() {
  for (auto& page : pages_) {
    // A Qt parent deletes its children, so the page is detached to leave the unique_ptr as its
    // only owner.
    if (page->parent() != nullptr) page->setParent(nullptr);
  }
}

void CUsbLevelSearchPage::OnPageChanged(int cookie, bool hasSelection) {
  CPacketsToSearchForDlg::OnPageChanged(cookie, hasSelection);
  ApplyFramesRule();
}

void CUsbLevelSearchPage::OnListSelChange() {
  CPacketsToSearchForDlg::OnListSelChange();
  ApplyFramesRule();
}

void CUsbLevelSearchPage::ClearSelection() {
  // "Uncheck All" unticks "Frames" too.
  CPacketsToSearchForDlg::ClearSelection();
  ApplyFramesRule();
}

void CUsbLevelSearchPage::ApplyFramesRule() {
  if (level_ != 0 || GetList() == nullptr) return;
  // Frames of SOFs are found one pair at a time: they can only be united
  // with the other criteria, never excluded.
  const bool frames = IsItemActive(kFramesGroup);
  QWidget* exclusion = GetDlgItem(kExclusion);
  // The enabled state of the exclusion box records whether the rule is in force: if it is already
  // disabled with "Frames" ticked, or enabled without, there is nothing to change.
  if (exclusion == nullptr || exclusion->isEnabled() != frames) return;
  if (frames) {
    CheckDlgButton(kExclusion, 0);
    EnableItem(kExclusion, false);
    // Union is chosen before intersection is disabled, so the disabled button is never the
    // selected one.
    CheckRadioButton(kUnion, kIntersection, kUnion);
    EnableItem(kIntersection, false);
  } else {
    EnableItem(kExclusion, true);
    EnableItem(kIntersection, true);
  }
  UpdateIcon();
}


CUsbFindDlg::CUsbFindDlg(const std::string& title, CTraceView* view, QWidget* parent, CSearchOptions& options)
    : CFindDlg(parent, view, options, 281, 259) {
  setWindowTitle(QString::fromStdString(title));
  const CLevelDescriptor& levels = GetActiveLevelDescriptor();
  // A level is searched only while the view shows it.
  const CViewSettings* model = view != nullptr ? view->GetViewSettings() : nullptr;
  // Without view settings every level counts as shown.
  const LevelMask shown = model != nullptr ? model->GetShownLevels() : LevelMask::All();
  for (int level = 0; level <= 3; ++level) {
    levels_.push_back(std::make_unique<CUsbLevelSearchPage>(level));
    const bool enabled = shown.Has(level) && IsFindLevelEnabled(GetDocument(), level);
    // The low bits carry the level and bit 31 the enabled state: level 2 gives 0x80000002 when it
    // can be searched and 2 when it is greyed.
    AddItem(levels.GetLevelName(level) + "s", static_cast<std::uint32_t>(level) | (enabled ? kSearchItemEnabled : 0),
            levels_.back().get());
  }
}

CUsbFindDlg::~CUsbFindDlg() {
  for (auto& page : levels_) {
    if (page->parent() != nullptr) page->setParent(nullptr);
  }
}
