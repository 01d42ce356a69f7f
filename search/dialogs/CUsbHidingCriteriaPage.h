// The USB panel of the Level Hiding page: check boxes for SOFs, NAK'ed
// transactions, chirps, SE0, speeds and channels, and the trace's devices
// and endpoints whose transactions are hidden. It turns them into option
// words and searchable things of the display options' hiding criteria.
// User-interface thread.
#pragma once

#include <memory>

#include "displayoptions/dialogs/CDispOptionsPages.h"
#include "search/dialogs/CUsbSearchPages.h"
#include "search/dialogs/SearchTraceContents.h"

// The address/endpoint page reused as the selector of hidden devices: it
// edits the hiding criteria, not the search options, and tells the
// hosting panel of every selection change.
class CUsbAddrEndpSelectPage : public CUsbAddrEndpSearchDlg {
  Q_OBJECT

 public:
  explicit CUsbAddrEndpSelectPage(QWidget* parent = nullptr);
  CSearchOptions* GetSearchOptions() override { return HidingOptions; }
  CAnalyzerDoc* GetDocument() override { return PageDocument; }
  CTraceView* GetView() override { return nullptr; }
  const SearchTraceContents* GetTraceContents() override;
  // Called on every selection change (the hosting panel installs it).
  std::function<void()> onSelectionChanged;

  CSearchOptions* HidingOptions = nullptr;  // not owned
  CAnalyzerDoc* PageDocument = nullptr;     // not owned

 protected:
  void NotifyOwnerOfSelection() override;

 private:
  SearchTraceContents contents_;
  CAnalyzerDoc* contentsOf_ = nullptr;
  bool haveContents_ = false;
};

class CUsbHidingCriteriaPage : public CHidingCriteriaPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 11034;
  static constexpr std::uint32_t kHideSof = 15199, kHideNak = 15200, kHideChirp = 15250, kHideSe0 = 15251;
  static constexpr std::uint32_t kHighSpeed = 15246, kFullSpeed = 15247, kLowSpeed = 15248;
  static constexpr std::uint32_t kChannel0 = 15238, kChannel1 = 15239, kDevicesArea = 15319;

  // document: the active trace document (null when none).
  explicit CUsbHidingCriteriaPage(CAnalyzerDoc* document, QWidget* parent = nullptr);
  ~CUsbHidingCriteriaPage() override;
  bool OnInitDialog() override;
  void FillFromOptions(CDisplayOptions& options) override;
  void ApplyToOptions(CDisplayOptions& options) override;
  CUsbAddrEndpSelectPage& Devices() { return *devices_; }

 private:
  CAnalyzerDoc* document_;
  std::unique_ptr<CUsbAddrEndpSelectPage> devices_;
};
