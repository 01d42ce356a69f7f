// The endpoint selector of "Compare Endpoint Data": the address and
// endpoint page of the search dialogs (transaction level), filled with the
// trace's devices and endpoints, preselected from the given search options.
// User-interface thread.
#pragma once

#include <QPointer>

#include "search/dialogs/CUsbSearchPages.h"
#include "search/dialogs/SearchTraceContents.h"
#include "traceview/CCompareEndpointsDlg.h"

class CUsbEndpointSelectPage : public CUsbAddrEndpSearchDlg {
  Q_OBJECT

 public:
  explicit CUsbEndpointSelectPage(int level, QWidget* parent = nullptr) : CUsbAddrEndpSearchDlg(level, parent) {}
  CSearchOptions* GetSearchOptions() override { return Options; }
  CAnalyzerDoc* GetDocument() override { return Document; }
  CTraceView* GetView() override { return View; }
  const SearchTraceContents* GetTraceContents() override { return Contents; }

  CSearchOptions* Options = nullptr;           // not owned
  CAnalyzerDoc* Document = nullptr;            // not owned
  CTraceView* View = nullptr;                  // not owned
  const SearchTraceContents* Contents = nullptr;  // not owned
};

class CUsbEndpointSelector : public CEndpointSelector {
 public:
  // contents: the trace's devices (copied); options may be null.
  CUsbEndpointSelector(const SearchTraceContents& contents, CSearchOptions* options, CTraceView* view, int level);
  // The contents of the view's document.
  CUsbEndpointSelector(CTraceView& view, CSearchOptions* options, int level);
  QWidget* CreatePage(QWidget* parent) override;
  int GetSelectedItems() const override;
  std::uint32_t GetFirstSelection() const override;
  std::uint32_t GetSecondSelection() const override;
  CUsbEndpointSelectPage* Page() const { return page_; }

 private:
  SearchTraceContents contents_;
  CSearchOptions* options_;
  CTraceView* view_;
  int level_;
  QPointer<CUsbEndpointSelectPage> page_;  // owned by the dialog it is placed in
};
