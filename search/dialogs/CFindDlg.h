// The levels "Find..." dialog (template 259): a list of trace levels drawn
// bold, the event-group page of the selected level ("Packets To Search For",
// template 260, a check list of event groups whose pages are the USB
// criteria pages) and the direction-and-origin page (template 258). OK
// writes the settings and the selected level's criteria into the search
// options. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include <QFont>

#include "search/dialogs/CSearchCriteriaDlg.h"
#include "search/dialogs/SearchTraceContents.h"

// Direction, origin and "Find &All" (a page of the Find dialog).
class CFindDirectionDlg : public CSearchCriteriaDlg {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kScopeGroup = 1243, kDirectionGroup = 1242, kOriginGroup = 1246;
  static constexpr std::uint32_t kCurrentSegment = 1197, kAllSegments = 1198, kForward = 1195, kBackward = 1196;
  static constexpr std::uint32_t kTopOfScreen = 1175, kLastMatch = 1176, kStartOfFile = 1177, kEndOfFile = 1178;
  static constexpr std::uint32_t kFindAll = 1191, kSearchInHidden = 1247;

  explicit CFindDirectionDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void ApplyToOptions() override;
  // Whether the document refuses "Find All" (no trace document does).
  void SetBlocksFindAll(bool blocks) { blocksFindAll_ = blocks; }

 private:
  void OnForward();
  void OnBackward();
  void OnFindAll();
  bool blocksFindAll_ = false;
};

// A level's event-group page: a check list of event groups, union or
// intersection, exclusion, and the combining icon.
class CPacketsToSearchForDlg : public CSearchCriteriaDlg {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 260, kGroupBox = 2688, kUncheckAll = 1181, kUnion = 1192,
                                 kIntersection = 1193, kExclusion = 1239;
  static constexpr std::uint32_t kIconIntersection = 1240, kIconUnion = 1241, kIconIntersectionExclusion = 1243,
                                 kIconUnionExclusion = 1244;
  static constexpr int kListPlaceholder = 2739, kPageArea = 2629;

  explicit CPacketsToSearchForDlg(int listId, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void ApplyToOptions() override;
  std::string* GetRememberedName() override;
  // The icon control shown (one of the four).
  std::uint32_t VisibleIcon() const;

 protected:
  void UpdateIcon();
};

// Whether the Find dialog offers a level: the packets when the trace has
// any, other levels once decoded and not empty.
bool IsFindLevelEnabled(CAnalyzerDoc* document, int level);

class CFindDlg : public CSearchCriteriaDlg {
  Q_OBJECT

 public:
  static constexpr int kListPlaceholder = 2738, kPageArea = 2686, kDirectionArea = 2682, kLabel = 2684;

  CFindDlg(QWidget* parent, CTraceView* view, CSearchOptions& options, int listId = 281, std::uint32_t templateId = 259);
  ~CFindDlg() override;
  bool OnInitDialog() override;
  void OnOK() override;
  std::string* GetRememberedName() override;
  CSearchOptions* GetSearchOptions() override { return &options_; }
  CTraceView* GetView() override { return view_; }
  CAnalyzerDoc* GetDocument() override { return document_; }
  const SearchTraceContents* GetTraceContents() override;
  void ApplyListFont() override;
  virtual const QFont& GetBoldFont() const { return bold_; }
  // Enables the level entries by what the document has decoded (enable
  // true) or disables those above the packet level (false).
  virtual void RefreshLevelStates(bool enable);
  CFindDirectionDlg& DirectionPage() { return direction_; }
  // The contents of the trace the pages fill themselves from (tests and
  // documents without a USB layer).
  void SetTraceContents(const SearchTraceContents* contents);

 private:
  CSearchOptions& options_;
  CTraceView* view_;
  CAnalyzerDoc* document_;
  CFindDirectionDlg direction_;
  QFont bold_;
  SearchTraceContents ownContents_;
  const SearchTraceContents* contents_ = nullptr;
};
