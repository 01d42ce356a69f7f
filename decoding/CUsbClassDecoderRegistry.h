// The registry of the class, vendor and standard request decoding scripts
// and the endpoint-data decoding scripts: the menu command ids of the
// script decoders, the colours handed to them, and how a script decoder is
// found for a request recipient or an endpoint through a document's decoder
// associations. Each lookup step holds the registry lock; the modules are
// used outside it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "decoding/CDecoderAssociationSet.h"
#include "decoding/CUsbClassDecoderModule.h"

class CUsbClassDecoderRegistry : public CUsbDecoderModuleRegistry {
 public:
  static constexpr std::int32_t kUsbBulkHeader = 0x23900003;

  explicit CUsbClassDecoderRegistry(ScriptRegistryServices services = {});

  // bRequestColor, wValueColor, wIndexColor, wLengthColor, wDescriptorColor.
  void SetScriptColors(const std::array<std::uint32_t, 5>& colors);
  // Request decoders (UsbDecodeType 1) from firstRequest, endpoint decoders
  // (2) from firstEndpoint, in the registry's order.
  void AssignCommandIds(int firstRequest, int firstEndpoint);
  int GetCommandId(const CScriptModule* module) const;
  std::shared_ptr<CUsbClassDecoderModule> FindModuleByCommand(int commandId);
  bool HasRequestModuleOfType(int requestType);
  std::shared_ptr<CUsbClassDecoderModule> FindRequestModule(const AssociationEntry& key,
                                                            const CDecoderAssociationSet* set);
  // key byte 3 receives the associated decoder endpoint id.
  std::shared_ptr<CUsbClassDecoderModule> FindEndpointModule(AssociationEntry& key, const CDecoderAssociationSet* set);
  // The script decoders ("DataBlock Decoder" modules), in order.
  std::vector<std::shared_ptr<CUsbClassDecoderModule>> ScriptDecoders();
  static DecoderKey KeyOf(CUsbClassDecoderModule& module);

 protected:
  void OnModuleLoaded(CScriptModule* module, bool isNew) override;
  void OnModuleRemoved(CScriptModule* module) override;

 private:
  // A script without UsbClassCode and UsbVendorId is reported once per parse.
  void ReportMissingKey(CUsbClassDecoderModule& module, bool endpoint);

  std::map<const CScriptModule*, int> commandIds_;
  std::set<const CScriptModule*> reported_;
  std::array<std::uint32_t, 5> colors_{};
  bool colorsSet_ = false;
};
