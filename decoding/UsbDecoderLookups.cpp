/*
 * Finds the decoder that applies to a recorded transaction, transfer or request, and lists the
 * endpoints that have been given one. Record lookups turn the bus-order fields into an association
 * key and then ask the registry for a script or the manager for a request decoder. The functions
 * keep no state, and a missing record, manager or registry gives an empty result or leaves out the
 * lookup that needs it.
 */
#include "decoding/UsbDecoderLookups.h"

#include <algorithm>

#include "decoding/CClassDecodingManager.h"
#include "decoding/CUsbClassDecoderRegistry.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/UsbCrc.h"

namespace P = UsbDecoderParam;

namespace {

std::uint8_t UsualAddress(int wire) { return static_cast<std::uint8_t>(ReverseBits(static_cast<std::uint32_t>(wire) & 0x7F, 7)); }
std::uint8_t UsualEndpoint(int wire) { return static_cast<std::uint8_t>(ReverseBits(static_cast<std::uint32_t>(wire) & 0x0F, 4)); }

// The key is taken by value because FindEndpointModule writes the decoder endpoint id into byte 3.
// With no endpoint associations the function returns before it asks the registry.
std::shared_ptr<CUsbClassDecoderModule> ScriptAtLevel(AssociationEntry key, const CDecoderAssociationSet* set,
                                                      CClassDecodingManager* manager, int level) {
  CUsbClassDecoderRegistry* registry = manager != nullptr ? manager->GetRegistry() : nullptr;
  if (registry == nullptr || set == nullptr || set->Endpoints().empty()) return nullptr;
  std::shared_ptr<CUsbClassDecoderModule> module = registry->FindEndpointModule(key, set);
  // A script found for the endpoint but working at another level counts as none; no further script
  // is tried.
  return module != nullptr && module->GetParam(P::kDecodeLevel) == level ? module : nullptr;
}

}  // namespace

// The endpoint byte has the form of a USB endpoint address, with the direction in bit 7: IN on
// endpoint 2 gives 0x82.
AssociationEntry TransactionEndpointKey(const std::uint8_t* record) {
  const CUsbTransactionView t{record};
  return CClassDecodingManager::EndpointKey(
      static_cast<std::uint8_t>(t.GetHostRole()), UsualAddress(t.GetAddress()),
      static_cast<std::uint8_t>(UsualEndpoint(t.GetEndpoint()) | (t.IsIn() ? 0x80 : 0)));
}

AssociationEntry TransferEndpointKey(const std::uint8_t* record) {
  const CUsbTransferView t{record};
  return CClassDecodingManager::EndpointKey(
      static_cast<std::uint8_t>(t.GetHostRole()), UsualAddress(t.GetAddress()),
      static_cast<std::uint8_t>(UsualEndpoint(t.GetEndpoint()) | (t.IsIn() ? 0x80 : 0)));
}

// Accepts scripts of decode level 1 only; FindTransferScript does the same for level 3. An
// endpoint's script is therefore found by at most one of the two.
std::shared_ptr<CUsbClassDecoderModule> FindTransactionScript(const std::uint8_t* record,
                                                              const CDecoderAssociationSet* set,
                                                              CClassDecodingManager* manager) {
  return record != nullptr ? ScriptAtLevel(TransactionEndpointKey(record), set, manager, 1) : nullptr;
}

std::shared_ptr<CUsbClassDecoderModule> FindTransferScript(const std::uint8_t* record,
                                                           const CDecoderAssociationSet* set,
                                                           CClassDecodingManager* manager) {
  return record != nullptr ? ScriptAtLevel(TransferEndpointKey(record), set, manager, 3) : nullptr;
}

// Needs no script registry and checks no decode level. The result is a plain pointer, so unlike
// the shared module pointers it does not keep its target alive.
const CEndpointDefinition* FindTransferRequestDecoder(const std::uint8_t* record, const CDecoderAssociationSet* set,
                                                      CClassDecodingManager* manager) {
  if (record == nullptr || manager == nullptr || set == nullptr || set->Endpoints().empty()) return nullptr;
  return manager->FindRequestDecoder(TransferEndpointKey(record), set);
}

// Bits 5 and 6 of the first setup byte hold the request type: 0x80 masks to 0 and is a standard
// request, 0x21 masks to 0x20 and is a class request. Unlike the endpoint lookups, this one hands
// a null set on to the registry.
std::shared_ptr<CUsbClassDecoderModule> FindRequestScript(const std::uint8_t setup[8], int address, int hostRole,
                                                          const CDecoderAssociationSet* set,
                                                          CClassDecodingManager* manager) {
  CUsbClassDecoderRegistry* registry = manager != nullptr ? manager->GetRegistry() : nullptr;
  if (registry == nullptr || setup == nullptr) return nullptr;
  // Standard requests go to a script only while scripts decode them.
  if ((setup[0] & 0x60) == 0 && !CUsbClassDecoderModule::GetStandardRequestScripts()) return nullptr;
  // The address goes into the key as given, without the bit reversal used for record fields, so
  // callers pass it in usual order.
  const AssociationEntry key = CClassDecodingManager::RequestKey(static_cast<std::uint8_t>(hostRole),
                                                                 static_cast<std::uint8_t>(address), setup);
  return registry->FindRequestModule(key, set);
}

// Resolves each association to its decoder and copies the transfer properties from there. Entries
// whose decoder cannot be found are left out, so the result may be shorter than the set.
std::vector<DeclaredEndpoint> DeclaredEndpoints(const CDecoderAssociationSet* set, CClassDecodingManager* manager) {
  std::vector<DeclaredEndpoint> out;
  if (set == nullptr || manager == nullptr) return out;
  CUsbClassDecoderRegistry* registry = manager->GetRegistry();
  for (const AssociationEntry& e : set->Endpoints()) {
    // Only endpoints the user gave a decoder.
    if (std::all_of(e.begin() + 5, e.end(), [](std::uint8_t b) { return b == 0; })) continue;
    DeclaredEndpoint d;
    d.hostRole = e[0] & 1;
    d.address = e[1] & 0x7F;
    // An endpoint byte of 0x81 gives endpoint 1 with in true.
    d.endpoint = e[4] & 0x0F;
    d.in = (e[4] & 0x80) != 0;
    AssociationEntry key = CClassDecodingManager::EndpointKey(e[0], e[1], e[4]);
    // A request decoder takes precedence; the script registry is asked only when there is none.
    if (const CEndpointDefinition* definition = manager->FindRequestDecoder(key, set)) {
      d.maxPacket = definition->maxPacketSize;
      d.type = definition->endpointType > 0 ? definition->endpointType : -1;
    } else if (registry != nullptr) {
      AssociationEntry k = key;
      if (auto module = registry->FindEndpointModule(k, set)) {
        d.maxPacket = module->GetParam(P::kMaxPktSize);
        const int type = module->GetParam(P::kEndpType);
        // Types outside 1 to 3 become -1, whereas the definition branch above keeps any positive
        // type.
        d.type = type >= 1 && type <= 3 ? type : -1;
        d.clue = module->GetParam(P::kXferCompleteClue);
        // Only transfer-level scripts supply this position; for the others the field keeps its
        // default.
        if (module->GetParam(P::kDecodeLevel) == 3) d.transferInfoPosition = module->GetParam(P::kDecExtraInfoBytePos);
      } else {
        continue;
      }
    } else {
      continue;
    }
    out.push_back(d);
  }
  return out;
}
