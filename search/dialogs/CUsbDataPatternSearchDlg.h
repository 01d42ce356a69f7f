// The data-pattern page of the Find dialog: sixteen lines of one data
// byte each, typed as bits, mask and match; the bytes with a mask become
// the comparisons of a pattern looked for anywhere in the packet data
// (level 0) or in the data of transactions and transfers (above).
// User-interface thread.
#pragma once

#include <memory>

#include "search/dialogs/CDataPatternCtrl.h"
#include "search/dialogs/CSearchCriteriaDlg.h"

class CUsbDataPatternSearchDlg : public CSearchCriteriaDlg {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kGridArea = 15299;
  explicit CUsbDataPatternSearchDlg(int level, QWidget* parent = nullptr);
  ~CUsbDataPatternSearchDlg() override;
  bool OnInitDialog() override;
  bool HasSelection() override;
  void ClearSelection() override;
  void ApplyToOptions() override;
  CDataPatternCtrl& Grid() { return *grid_; }

 private:
  int level_;
  CDataPatternCtrl* grid_;
};
