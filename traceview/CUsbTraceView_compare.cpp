// The USB trace view's endpoint data comparison command.
#include <string>
#include <vector>

#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbErrorIndex.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "search/CSearchOptions.h"
#include "trace/CTraPool.h"
#include "trace/CUsbTraceData.h"
#include "trace/ProgressReporter.h"
#include "traceview/CCompareEndpointsDlg.h"
#include "traceview/CTraceViewServices.h"
#include "traceview/CUsbTraceView.h"
#include "traceview/EndpointCompare.h"

namespace {
// Lets the user pick two endpoints of a trace, compares their data and reports the outcome in a
// message box or in a results file. The command first makes sure the USB layer and packet store
// exist and decoding is far enough along, then runs a modal dialog whose choices become a plain
// request. The comparison reads the trace through a source adapter and calls back at mismatches to
// ask whether to go on. The dialog's endpoint page comes from a replaceable factory held in one
// function-local static, so it can be installed before any view exists.
CUsbTraceView::EndpointSelectorFactory& SelectorFactory() {
  static CUsbTraceView::EndpointSelectorFactory factory;
  return factory;
}
}  // namespace

// Hands back the factory that was installed, so a caller can put it back later. The moved-from
// slot is unspecified only until the next assignment fills it.
CUsbTraceView::EndpointSelectorFactory CUsbTraceView::SetEndpointSelectorFactory(EndpointSelectorFactory factory) {
  EndpointSelectorFactory previous = std::move(SelectorFactory());
  SelectorFactory() = std::move(factory);
  return previous;
}

void CUsbTraceView::OnCompareEndpointData() {
  CUsbTraceData* usb = GetUsbFile();
  CAnalyzerDoc* document = GetTraceDocument();
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  if (usb == nullptr || document == nullptr || store == nullptr) return;
  // A document without decoded levels skips this wait; otherwise level 1 must be complete.
  if (document->HasDecodedLevels() && !store->IsComplete(1)) {
    platform::MessageBox("This function not available until Transaction Decoding has completed.\n\nPlease try again later.",
                         platform::MB_ICONWARNING);
    return;
  }
  if (CSearchOptions* options = GetTraceViewServices().GetSearchOptions()) options->Reset(1);
  // An empty factory and one that returns null end alike: the dialog gets the plain endpoint list,
  // which stays empty when the error index is not a CUsbErrorIndex.
  std::unique_ptr<CEndpointSelector> selector = SelectorFactory() ? SelectorFactory()(*this, 1) : nullptr;
  std::vector<std::uint32_t> endpoints;
  if (selector == nullptr) {
    if (auto* index = dynamic_cast<CUsbErrorIndex*>(document->GetErrorIndex())) endpoints = index->GetAddrEndpList();
  }
  // The dialog takes the selector by reference, so the selector is declared first and destroyed
  // after it.
  std::unique_ptr<CCompareEndpointsDlg> made =
      selector != nullptr ? std::make_unique<CCompareEndpointsDlg>(this, *selector, this, 1)
                          : std::make_unique<CCompareEndpointsDlg>(this, endpoints, this, 1);
  CCompareEndpointsDlg& dialog = *made;
  if (dialog.DoModal() != platform::IDOK) return;
  const EndpointCompareRequest request = MakeEndpointCompareRequest(
      dialog.GetFirstItem(), dialog.GetSecondItem(), dialog.IsInFirst() ? 1 : 0, dialog.IsSaveChosen());
  TraceEndpointCompareSource source(*store, *usb);
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  const EndpointCompareResult result = CompareEndpointData(
      source, request,
      [](const std::string& text) {
        // Yes returns true and lets the comparison continue.
        return platform::MessageBox(text + "\n\nContinue viewing mismatches?",
                                    platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES;
      },
      progress.get());
  // Stopped by the user: no summary and no results file.
  if (result.cancelled) return;
  const unsigned icon = result.exclamation ? platform::MB_ICONWARNING : 0;
  if (!request.save) {
    platform::MessageBox(result.report, icon);
    return;
  }
  // The results go to the user data folder (the program folder is not
  // writable), under the trace name's last component.
  const std::string name = !document->GetPathName().empty() ? document->GetPathName() : document->GetTraceFileName();
  std::string path;
  try {
    path = WriteEndpointCompareFile(platform::UserDataFolder(), name, result);
  } catch (const platform::FileException& error) {
    platform::MessageBox(platform::StrFormat("Could not write the results file:\n\n%s", error.what()),
                         platform::MB_ICONWARNING);
    return;
  }
  // Both formats hold exactly one %s, and the path goes in as an argument, so a percent sign in it
  // is printed literally.
  platform::MessageBox(platform::StrFormat(result.exclamation ? "There were compare errors. \nResults are in file: \n\n%s"
                                                              : "NO data mismatches!\nResults are in file: \n\n%s",
                                           path.c_str()));
}
