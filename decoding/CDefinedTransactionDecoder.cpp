/*
 * Passes what assigned decoders declare about endpoints and requests into the transaction and
 * transfer decoding. Addresses and endpoint numbers are turned to wire bit order on the way in,
 * and the request lookup turns the address back before it searches for a script. Nothing is looked
 * up while the class definitions are not loaded.
 */
#include "decoding/CDefinedTransactionDecoder.h"

#include <memory>

#include "decoding/CClassDecodingManager.h"
#include "decoding/CUsbClassDecoderModule.h"
#include "trace/CUsbEndpointClassifier.h"
#include "trace/UsbCrc.h"

namespace {
// Record bytes keep address and endpoint in wire bit order.
int WireAddress(int address) { return static_cast<int>(ReverseBits(static_cast<std::uint32_t>(address) & 0x7F, 7)); }
// Endpoint 1 becomes 8 over four bits, and by the seven-bit rule address 5 becomes 0x50.
int WireEndpoint(int endpoint) { return static_cast<int>(ReverseBits(static_cast<std::uint32_t>(endpoint) & 0x0F, 4)); }
}  // namespace

void CDefinedTransactionDecoder::FillEndpointTables() {
  for (const DeclaredEndpoint& d : declared_)
    Endpoints().SetEndpointDefinition(d.hostRole, WireAddress(d.address), d.in, WireEndpoint(d.endpoint), d.maxPacket,
                                      d.type < 0 ? 0 : d.type, d.clue);
}

void DeclareEndpointTypes(CUsbTransferDecoder& decoder, const std::vector<DeclaredEndpoint>& declared) {
  for (const DeclaredEndpoint& d : declared) {
    const int key = CUsbTransferDecoder::DefinitionKey(d.hostRole, WireAddress(d.address), d.in, WireEndpoint(d.endpoint));
    // Values of zero or less are not passed on, which leaves the decoder's own setting in place.
    if (d.type > 0) decoder.SetDeclaredEndpointType(key, d.type);
    if (d.transferInfoPosition > 0) decoder.SetTransferScriptInfoPosition(key, d.transferInfoPosition);
  }
}

void DeclareRequestInfoPositions(CUsbTransferDecoder& decoder, const CDecoderAssociationSet* set) {
  CClassDecodingManager* manager = GetClassDecodingManager();
  if (set == nullptr || manager == nullptr || !manager->IsLoaded() || set->Requests().empty()) return;
  auto associations = std::make_shared<const CDecoderAssociationSet>(*set);
  // The lambda shares ownership of the copied set, so the copy lives as long as the lookup; the
  // manager is held as a plain pointer and must outlive it.
  decoder.SetRequestInfoLookup([associations, manager](const std::uint8_t* setup, int hostRole, int wireAddress) {
    const int address = static_cast<int>(ReverseBits(static_cast<std::uint32_t>(wireAddress) & 0x7F, 7));
    std::shared_ptr<CUsbClassDecoderModule> script =
        FindRequestScript(setup, address, hostRole, associations.get(), manager);
    return script != nullptr ? script->GetParam(UsbDecoderParam::kDecExtraInfoBytePos) : 0;
  });
}

std::vector<DeclaredEndpoint> DeclaredEndpointsForDecoding(const CDecoderAssociationSet* set) {
  CClassDecodingManager* manager = GetClassDecodingManager();
  if (set == nullptr || manager == nullptr || !manager->IsLoaded()) return {};
  return DeclaredEndpoints(set, manager);
}
