/*
 * Wraps the address and endpoint page so that a caller can place it in its own dialog and read the
 * selection. The page gets its options, document, view and contents from the selector, and the
 * getters forward to it.
 */
#include "search/dialogs/CUsbEndpointSelector.h"

#include "traceview/CTraceView.h"

CUsbEndpointSelector::CUsbEndpointSelector(const SearchTraceContents& contents, CSearchOptions* options,
                                           CTraceView* view, int level)
    : contents_(contents), options_(options), view_(view), level_(level) {}

CUsbEndpointSelector::CUsbEndpointSelector(CTraceView& view, CSearchOptions* options, int level)
    : options_(options), view_(&view), level_(level) {
  GetSearchTraceContents(view.GetTraceDocument(), contents_);
}

QWidget* CUsbEndpointSelector::CreatePage(QWidget* parent) {
  page_ = new CUsbEndpointSelectPage(level_);
  page_->Options = options_;
  page_->Document = view_ != nullptr ? view_->GetTraceDocument() : nullptr;
  page_->View = view_;
  // The page keeps a pointer into this selector, which must therefore outlive it.
  page_->Contents = &contents_;
  // Comes last because the page's overridden getters return the pointers set above while it
  // initialises.
  page_->CreatePage(parent);
  return page_;
}

// The QPointer turns null when the dialog deletes the page, so the answer is 0 before and after
// its life.
int CUsbEndpointSelector::GetSelectedItems() const { return page_ != nullptr ? page_->GetSelectedItems() : 0; }

std::uint32_t CUsbEndpointSelector::GetFirstSelection() const {
  return page_ != nullptr ? page_->GetFirstSelection() : 0;
}

std::uint32_t CUsbEndpointSelector::GetSecondSelection() const {
  return page_ != nullptr ? page_->GetSecondSelection() : 0;
}
