// The one-page "Find..." dialog that the "&More..." entries of the trace
// view's go-to menus open: one USB criteria list page (data lengths,
// addresses and endpoints, or hubs and ports of splits) filled from what the
// trace holds. OK replaces the searchable things of the search options by
// those of the page; direction and origin stay. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"

class CSearchOptions;
class CUsbErrorIndex;
class QListWidget;

// What the trace holds that the list pages offer (empty without a trace).
struct TraceCriteriaLists {
  std::vector<std::int32_t> dataLengths;
  std::vector<std::int32_t> transferLengths;
  std::vector<std::uint32_t> devices;   // bits 0-7 address, 8-12 endpoint, 13-15 direction, 22 host B
  std::vector<std::uint32_t> hubPorts;  // bits 0-7 hub address, 8-15 port
};
TraceCriteriaLists TraceCriteriaListsOf(const CUsbErrorIndex* index);

// A list page of USB criteria: a multi-selection list whose entries carry a
// value; entries are filled from the trace's error index (none without it).
class CUsbCriteriaListPage : public platform::Dialog {
  Q_OBJECT

 public:
  enum class Kind { kDataLength, kAddrEndp, kSplit };
  // level: 0 packets, 1 transactions, 2 split transactions, 3 transfers.
  CUsbCriteriaListPage(Kind kind, int level, const TraceCriteriaLists& lists, QWidget* parent = nullptr);

  bool HasSelection() const;
  // Adds the page's searchable thing for the selected entries (nothing when
  // none is selected).
  void ApplyToOptions(CSearchOptions& options) const;
  // The entries as the list shows them, and selection by index (tests).
  std::vector<std::string> Texts() const;
  void Select(int index, bool on = true);
  std::string Caption() const;

 private:
  std::vector<std::uint32_t> SelectedValues() const;
  Kind kind_;
  int level_;
  QListWidget* list_ = nullptr;
};

class CFindEventsDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 272, kPageArea = 2748;
  CFindEventsDlg(CUsbCriteriaListPage::Kind kind, int level, const TraceCriteriaLists& lists, CSearchOptions& options,
                 QWidget* parent = nullptr);
  void OnOK() override;
  CUsbCriteriaListPage& Page() { return *page_; }

 private:
  CSearchOptions& options_;
  CUsbCriteriaListPage* page_;
  int level_;
};
