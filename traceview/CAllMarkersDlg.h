// "All Markers": the markers of a trace in a sortable list, to go to one,
// edit its text in place, duplicate it onto another item, delete it or
// delete them all (browse mode), or to pick one (select mode, for a time
// measurement from a marker). Every change goes to the document at once.
// User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/ResizableLayout.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CEditableListCtrl;
class CListHostWnd;
class CTraceView;

class CAllMarkersDlg : public platform::CResizableDialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 212;
  static constexpr std::uint32_t kEditId = 2910;
  static constexpr std::uint32_t kDuplicateId = 2911;
  static constexpr std::uint32_t kDeleteId = 2908;
  static constexpr std::uint32_t kDeleteAllId = 2909;
  static constexpr std::uint32_t kPlaceholderId = 2931;
  static constexpr std::uint32_t kHintId = 2932;
  static constexpr std::uint32_t kSegmentOnlyId = 3046;
  static constexpr std::uint32_t kListId = 1003;
  static constexpr int kTextLimit = 490;

  // mode 0 browse, 1 select.
  CAllMarkersDlg(CTraceView& view, CAnalyzerDoc& document, int mode);
  ~CAllMarkersDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  // The chosen marker's position in the document's marker list, or -1.
  int GetSelectedMarker() const { return selectedMarker_; }
  CEditableListCtrl* List() const;

  // What a list row was made from.
  struct Row {
    LevelItemId stored = kNoItem;
    LevelItemId item = kNoItem;  // resolved; kNoItem when it cannot be
    std::int32_t level = -1;
    std::int32_t number = 0;
    std::int32_t channel = -1;
  };
  const std::vector<Row>& Rows() const { return rows_; }

  // The duplicate dialog's search for a number without a marker: from
  // start, in steps of step, while the number is within [lowest, highest]
  // and marked; a number within the bounds is taken. Otherwise, with wrap,
  // once more from current in the other direction; else current stays.
  static int FindFreeNumber(const std::function<bool(int)>& marked, int start, int step, bool wrap, int lowest,
                            int highest, int current);

  // Button handlers (public for the program's keyboard and the tests).
  void OnEdit();
  void OnDuplicate();
  void OnDelete();
  void OnDeleteAll();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void PrepareLayout() override;
  void AddAnchors() override;

 private:
  void Fill();
  void FitColumns();
  void UpdateButtons();
  int SelectedRow() const;
  platform::LRESULT OnListNotify(platform::LPARAM lParam);
  bool IsBaseRow(const Row& row) const;
  void NotifyViews();

  CTraceView& view_;
  CAnalyzerDoc& document_;
  int mode_;
  int selectedMarker_ = -1;
  bool channelsShown_ = false;
  CListHostWnd* host_ = nullptr;
  std::vector<Row> rows_;
};
