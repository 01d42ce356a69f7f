// The one-page "Find..." dialog (template 272) that the "&More..." entries
// of the trace view's go-to menus open around one USB criteria page. OK
// replaces the searchable things of the search options by those of the
// page and remembers the level and the page's name; direction, origin and
// the other settings stay. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "search/dialogs/CSearchCriteriaDlg.h"
#include "search/dialogs/SearchTraceContents.h"

class CFindEventsDlg : public CSearchCriteriaDlg {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 272, kPageArea = 2748;
  // entry: the page's name, its level in the flags, and the page (all the
  // caller's).
  CFindEventsDlg(QWidget* parent, const SearchEventItem& entry, CTraceView* view, CSearchOptions& options);
  ~CFindEventsDlg() override;
  bool OnInitDialog() override;
  void OnOK() override;
  CSearchOptions* GetSearchOptions() override { return &options_; }
  CTraceView* GetView() override { return view_; }
  CAnalyzerDoc* GetDocument() override { return document_; }
  const SearchTraceContents* GetTraceContents() override { return contents_; }
  // The application's name of the entry's level.
  virtual std::string GetLevelName();
  void SetTraceContents(const SearchTraceContents* contents) { contents_ = contents; }
  CSearchCriteriaDlg& Page() { return *entry_.page; }

 private:
  SearchEventItem entry_;
  CTraceView* view_;
  CAnalyzerDoc* document_;
  CSearchOptions& options_;
  SearchTraceContents ownContents_;
  const SearchTraceContents* contents_ = nullptr;
};

// The USB list pages of the "&More..." entries.
enum class MoreSearchPage { kDataLength, kAddrEndp, kSplit };
// The page of that kind for the level, and the name of its event group.
std::unique_ptr<CSearchCriteriaDlg> CreateMoreSearchPage(MoreSearchPage kind, int level, std::string& name);
