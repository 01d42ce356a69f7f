/*
 * Copies what a document's USB error index knows into one plain struct, then adds the On-The-Go
 * flags from the trace layer, which stay false when the document has no such layer.
 */
#include "search/dialogs/SearchTraceContents.h"

#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/UsbErrorTypes.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbTraceData.h"

bool GetSearchTraceContents(CAnalyzerDoc* document, SearchTraceContents& contents) {
  // Reset before the early returns, so a reused struct holds nothing of an earlier trace after a
  // false result.
  contents = {};
  if (document == nullptr) return false;
  const auto* index = dynamic_cast<const CUsbErrorIndex*>(document->GetErrorIndex());
  if (index == nullptr) return false;
  contents.pidMask = index->GetPidMask();
  contents.busConditions = index->GetRecordKindMask();
  // The table ends at the entry whose bit is 0. Argument 0 is the first channel, so errors met on
  // other channels alone are left out.
  for (const UsbErrorType* type = GetUsbErrorTypes(); type->bit != 0; ++type) {
    if (index->GetEntryCount(type->bit, 0) > 0) contents.errorTypes |= type->bit;
  }
  contents.dataLengths = index->GetDataLengthList();
  contents.transferLengths = index->GetTransferLengthList();
  contents.devices = index->GetAddrEndpList();
  contents.hubPorts = index->GetHubPortList();
  auto* access = dynamic_cast<CTraceDocumentAccess*>(document);
  if (CUsbTraceData* usb = access != nullptr ? access->GetUsbTraceData() : nullptr) {
    contents.otgRecording = usb->IsOtgSetup();
    // The devices tell the two hosts apart once the trace's endpoints carry
    // their host role.
    contents.otgTrace = contents.otgRecording && !index->GetOtgEndpointList().empty();
    contents.otgFlag1 = usb->GetOtgNotice1() != 0;
    contents.otgFlag2 = usb->GetOtgNotice2() != 0;
  }
  return true;
}
