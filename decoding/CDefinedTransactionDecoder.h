// The transaction decoder of a document whose endpoints may have decoders
// assigned: before the run, the maximum packet size, type and transfer
// clue that those decoders declare fill the endpoint tables, so that
// transfers end where the decoder says rather than where the traffic
// suggests. Runs on the document's job thread.
#pragma once

#include <vector>

#include "decoding/UsbDecoderLookups.h"
#include "trace/CUsbTransactionDecoder.h"
#include "trace/CUsbTransferDecoder.h"

class CDefinedTransactionDecoder : public CUsbTransactionDecoder {
 public:
  CDefinedTransactionDecoder(CTraceDocumentAccess* document, CTraPool* store, LargeBlock* recordMemory,
                             std::vector<DeclaredEndpoint> declared)
      : CUsbTransactionDecoder(document, store, recordMemory), declared_(std::move(declared)) {}

 protected:
  void FillEndpointTables() override;

 private:
  std::vector<DeclaredEndpoint> declared_;
};

// Gives a transfer decoder the endpoint types the decoders declare and the
// command-byte positions of the scripts that work on transfers.
void DeclareEndpointTypes(CUsbTransferDecoder& decoder, const std::vector<DeclaredEndpoint>& declared);
// Gives a transfer decoder the command-byte positions of the request
// decoding scripts that the set associates with requests (a copy of the
// set is taken: the decoder runs on the job thread while the user may edit
// the document's). Nothing while the definitions are not read yet.
void DeclareRequestInfoPositions(CUsbTransferDecoder& decoder, const CDecoderAssociationSet* set);

// What the program's decoders declare of the set's endpoints; empty while
// the definitions are not read yet (the job thread does not read them).
std::vector<DeclaredEndpoint> DeclaredEndpointsForDecoding(const CDecoderAssociationSet* set);
