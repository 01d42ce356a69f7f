/*
 * Wraps a single criteria page, supplied by the caller, in a dialog and writes its result to the
 * search options on OK. The dialog has no list entries, so the base class creates no list and the
 * page is attached directly; it finds options, view and trace contents through this dialog as its
 * owner. A factory at the end builds the pages together with the group names that are later
 * remembered.
 */
#include "search/dialogs/CFindEventsDlg.h"

#include "search/CSearchOptions.h"
#include "search/dialogs/CUsbSearchPages.h"
#include "trace/CLevelDescriptor.h"
#include "traceview/CTraceView.h"

using platform::ControlKind;

CFindEventsDlg::CFindEventsDlg(QWidget* parent, const SearchEventItem& entry, CTraceView* view, CSearchOptions& options)
    : CSearchCriteriaDlg({kTemplate,
                          "Find...",
                          {},
                          {{kPageArea, ControlKind::Placeholder, "", {}},
                           {platform::IDOK, ControlKind::DefButton, "OK", {}},
                           {platform::IDCANCEL, ControlKind::Button, "Cancel", {}}}},
                         parent),
      entry_(entry),
      view_(view),
      document_(view != nullptr ? view->GetTraceDocument() : nullptr),
      options_(options) {
  if (GetSearchTraceContents(document_, ownContents_)) contents_ = &ownContents_;
}

// The page stays the caller's and must outlive this dialog, because its raw pointer is read here.
// Detaching it keeps Qt from deleting it as a child.
CFindEventsDlg::~CFindEventsDlg() {
  if (entry_.page != nullptr && entry_.page->parent() != nullptr) entry_.page->setParent(nullptr);
}

bool CFindEventsDlg::OnInitDialog() {
  CSearchCriteriaDlg::OnInitDialog();
  if (entry_.page != nullptr) {
    // The page area takes the page's size (the layout grows the dialog).
    AttachPage(this, entry_.page, 0, kPageArea);
    entry_.page->show();
  }
  SetCreated();
  return true;
}

std::string CFindEventsDlg::GetLevelName() {
  return GetActiveLevelDescriptor().GetLevelName(static_cast<int>(entry_.flags & 31));
}

// The page's input is checked before ClearAll, so a refusal leaves the earlier criteria intact.
// Without a page, OK does nothing and the dialog stays open.
void CFindEventsDlg::OnOK() {
  if (entry_.page == nullptr) return;
  if (!entry_.page->CheckInput()) return;
  options_.ClearAll();
  entry_.page->ApplyToOptions();
  // CFindDlg uses Text1 and its group page Text2 to preselect entries, so with the same options
  // they open on this level and group.
  options_.Text1 = GetLevelName();
  options_.Text2 = entry_.name;
  options_.LevelMask = 1u << (entry_.flags & 31);
  EndDialog(platform::IDOK);
}

// Fills name only for a known kind; any other value returns null and leaves name as it was.
std::unique_ptr<CSearchCriteriaDlg> CreateMoreSearchPage(MoreSearchPage kind, int level, std::string& name) {
  switch (kind) {
    case MoreSearchPage::kDataLength:
      name = level == 3 ? "Transfer Lengths" : "Data Lengths";
      return std::make_unique<CUsbTraDatalenSearchDlg>(level);
    case MoreSearchPage::kAddrEndp:
      name = "Address / Endpoint";
      return std::make_unique<CUsbAddrEndpSearchDlg>(level);
    case MoreSearchPage::kSplit:
      name = "Split";
      return std::make_unique<CUsbSplitSearchDlg>(level);
  }
  return nullptr;
}
