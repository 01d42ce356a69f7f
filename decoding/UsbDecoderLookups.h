// Which decoder a transaction, a transfer or a request of a trace goes to:
// the decoding script or the definition-file decoder that the document's
// decoder associations give its endpoint or recipient. Record bytes are
// the decoded records of the store (address and endpoint in wire bit
// order); the keys they make hold them in their usual order. The trace
// view's rows and the trace decoders ask these.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoding/CDecoderAssociationSet.h"

class CClassDecodingManager;
class CEndpointDefinition;
class CUsbClassDecoderModule;

// Endpoint keys: host role, device address, 0xFF, 0, endpoint number with
// bit 7 for IN.
AssociationEntry TransactionEndpointKey(const std::uint8_t* transactionRecord);
AssociationEntry TransferEndpointKey(const std::uint8_t* transferRecord);

// The endpoint decoding script of the transaction's endpoint when it works
// on transactions ("UsbDecodeLevel" 1); else null.
std::shared_ptr<CUsbClassDecoderModule> FindTransactionScript(const std::uint8_t* transactionRecord,
                                                              const CDecoderAssociationSet* set,
                                                              CClassDecodingManager* manager);
// The endpoint decoding script of the transfer's endpoint when it works on
// transfers ("UsbDecodeLevel" 3); else null.
std::shared_ptr<CUsbClassDecoderModule> FindTransferScript(const std::uint8_t* transferRecord,
                                                           const CDecoderAssociationSet* set,
                                                           CClassDecodingManager* manager);
// The definition-file endpoint decoder of the transfer's endpoint; null.
const CEndpointDefinition* FindTransferRequestDecoder(const std::uint8_t* transferRecord,
                                                      const CDecoderAssociationSet* set,
                                                      CClassDecodingManager* manager);
// The request decoding script of a request (setup bytes in their usual
// order) to a device; null for standard requests unless scripts decode
// them.
std::shared_ptr<CUsbClassDecoderModule> FindRequestScript(const std::uint8_t setup[8], int address, int hostRole,
                                                          const CDecoderAssociationSet* set,
                                                          CClassDecodingManager* manager);

// What the decoding definitions declare of an endpoint: its maximum packet
// size (-1 none), type (1 interrupt, 2 bulk, 3 isochronous; -1 none), the
// script's transfer-completion clue, and the command-byte position
// ("UsbDecExtraInfoBytePos") of a script that works on transfers (0 none).
struct DeclaredEndpoint {
  int hostRole = 0;
  int address = 0;   // usual bit order
  int endpoint = 0;  // number, usual bit order
  bool in = false;
  int maxPacket = -1;
  int type = -1;
  int clue = 0;
  int transferInfoPosition = 0;
};
// One per associated endpoint of the set that a decoder declares.
std::vector<DeclaredEndpoint> DeclaredEndpoints(const CDecoderAssociationSet* set, CClassDecodingManager* manager);
