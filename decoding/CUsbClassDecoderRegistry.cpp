/*
 * Chooses the script that decodes a given request or endpoint, and keeps per-script state beside
 * the modules: menu command ids, display colours and which errors were already shown. Each search
 * walks ScriptDecoders in the order GetModules gives, and the first match wins. The ids and the
 * error marks are keyed by module address, so OnModuleLoaded and OnModuleRemoved must keep them in
 * step with the modules.
 */
#include "decoding/CUsbClassDecoderRegistry.h"

#include <cstdio>
#include <mutex>

#include "decoding/CPValue.h"
#include "decoding/CParser.h"
#include "platform/core/MessageBox.h"

namespace P = UsbDecoderParam;

CUsbClassDecoderRegistry::CUsbClassDecoderRegistry(ScriptRegistryServices services)
    : CUsbDecoderModuleRegistry(std::move(services)) {
  // The option of a cell value that heads a transfer with its bulk header.
  static std::once_flag once;
  // Script constants belong to CParser, not to one registry, so creating a second registry must
  // not register the name again.
  std::call_once(once, [] { CParser::RegisterScriptConstant("_USBBULK_HEADER", CPValue(kUsbBulkHeader)); });
}

// Returns shared references, so the modules stay alive while a caller loops over them, even if a
// reload drops one. ModuleType is read from the script each time, so an edited script joins or
// leaves the list without further steps.
std::vector<std::shared_ptr<CUsbClassDecoderModule>> CUsbClassDecoderRegistry::ScriptDecoders() {
  std::vector<std::shared_ptr<CUsbClassDecoderModule>> out;
  for (const std::shared_ptr<CScriptModule>& m : GetModules()) {
    auto usb = std::dynamic_pointer_cast<CUsbClassDecoderModule>(m);
    if (usb && usb->GetVariable("ModuleType").AsString() == "DataBlock Decoder") out.push_back(usb);
  }
  return out;
}

// Remembers the colours besides handing them out, because scripts loaded later get them from
// OnModuleLoaded. The order of the array is that of the names: colors[0] goes to bRequestColor.
void CUsbClassDecoderRegistry::SetScriptColors(const std::array<std::uint32_t, 5>& colors) {
  colors_ = colors;
  colorsSet_ = true;
  static const char* const kNames[] = {"bRequestColor", "wValueColor", "wIndexColor", "wLengthColor",
                                       "wDescriptorColor"};
  for (auto& m : ScriptDecoders())
    for (int i = 0; i < 5; ++i) m->SetGlobalInt(kNames[i], static_cast<std::int32_t>(colors[i]));
}

void CUsbClassDecoderRegistry::OnModuleLoaded(CScriptModule* module, bool isNew) {
  CUsbDecoderModuleRegistry::OnModuleLoaded(module, isNew);
  {
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    // A freshly parsed script gets a new chance: if it still lacks its key, ReportMissingKey shows
    // the error once more.
    reported_.erase(module);
  }
  // Modules loaded after SetScriptColors have not seen the colours yet. Before its first call
  // nothing is set, and scripts keep their own values.
  if (colorsSet_)
    if (auto* usb = dynamic_cast<CUsbClassDecoderModule*>(module)) {
      static const char* const kNames[] = {"bRequestColor", "wValueColor", "wIndexColor", "wLengthColor",
                                           "wDescriptorColor"};
      for (int i = 0; i < 5; ++i) usb->SetGlobalInt(kNames[i], static_cast<std::int32_t>(colors_[i]));
    }
}

void CUsbClassDecoderRegistry::OnModuleRemoved(CScriptModule* module) {
  {
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    // The address may be given to a new module later, which would otherwise inherit the old one's
    // command id or its silenced error.
    reported_.erase(module);
    commandIds_.erase(module);
  }
  CUsbDecoderModuleRegistry::OnModuleRemoved(module);
}

// Numbers request and endpoint scripts in two separate runs: starting at 100 and 200, two request
// scripts and one endpoint script get 100, 101 and 200. Scripts of neither type get no id. Earlier
// ids are dropped, so an id holds only until the next call.
void CUsbClassDecoderRegistry::AssignCommandIds(int firstRequest, int firstEndpoint) {
  std::lock_guard<std::recursive_mutex> guard(GetLock());
  commandIds_.clear();
  for (auto& m : ScriptDecoders()) {
    const int type = m->GetParam(P::kDecodeType);
    if (type == 1) commandIds_[m.get()] = firstRequest++;
    else if (type == 2) commandIds_[m.get()] = firstEndpoint++;
  }
}

int CUsbClassDecoderRegistry::GetCommandId(const CScriptModule* module) const {
  auto it = commandIds_.find(module);
  return it == commandIds_.end() ? -1 : it->second;
}

std::shared_ptr<CUsbClassDecoderModule> CUsbClassDecoderRegistry::FindModuleByCommand(int commandId) {
  const bool standard = CUsbClassDecoderModule::GetStandardRequestScripts();
  for (auto& m : ScriptDecoders()) {
    if (GetCommandId(m.get()) == commandId) return m;
    // With the standard-request option on, command 9093 also finds a request script of type
    // Standard whose own id is another one.
    if (commandId == 9093 && standard && m->GetParam(P::kDecodeType) == 1 && m->GetParam(P::kReqType) == 0) return m;
  }
  return nullptr;
}

// The numbers are those of ReadWordParam: 0 Standard, 1 Class, 2 Vendor.
bool CUsbClassDecoderRegistry::HasRequestModuleOfType(int requestType) {
  for (auto& m : ScriptDecoders())
    if (m->GetParam(P::kReqType) == requestType) return true;
  return false;
}

// Packs the script's identity into seven bytes: class, vendor, product, subclass, protocol. Vendor
// and product go low byte first, so vendor 0x1234 becomes 0x34, 0x12.
DecoderKey CUsbClassDecoderRegistry::KeyOf(CUsbClassDecoderModule& m) {
  const auto cls = m.GetParam(P::kClassCode), vid = m.GetParam(P::kVendorId), pid = m.GetParam(P::kProductId);
  return {static_cast<std::uint8_t>(cls),       static_cast<std::uint8_t>(vid),
          static_cast<std::uint8_t>(vid >> 8),  static_cast<std::uint8_t>(pid),
          static_cast<std::uint8_t>(pid >> 8),  static_cast<std::uint8_t>(m.GetParam(P::kSubClass)),
          static_cast<std::uint8_t>(m.GetParam(P::kProtocol))};
}

void CUsbClassDecoderRegistry::ReportMissingKey(CUsbClassDecoderModule& m, bool endpoint) {
  {
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    // The insert both tests and marks, so the message appears once per load of a script however
    // often a search meets it. The lock is released before the box opens, since that waits for the
    // user.
    if (!reported_.insert(&m).second) return;
  }
  char text[512];
  std::snprintf(text, sizeof text,
                endpoint ? "Script %s assigned to endpoint has an error\nVerify that you have declared at least\n"
                           "UsbClassCode or UsbVendorId\nin the Script File.\nThese are case-sensitive."
                         : "Script %s assigned to request has an error\nVerify that you have declared at least\n"
                           "UsbClassCode or UsbVendorId\nin the Script File.\nThese are case-sensitive.",
                m.GetDecoderName().c_str());
  platform::MessageBox(text);
}

// Tries each request script's own identity against the user's associations. Scripts without class
// and vendor can match only as standard decoders; the others among them are reported and passed
// over.
std::shared_ptr<CUsbClassDecoderModule> CUsbClassDecoderRegistry::FindRequestModule(const AssociationEntry& key,
                                                                                    const CDecoderAssociationSet* set) {
  for (auto& m : ScriptDecoders()) {
    if (m->GetParam(P::kDecodeType) != 1) continue;
    if (m->GetParam(P::kClassCode) != 0 || m->GetParam(P::kVendorId) != 0) {
      AssociationEntry k = key;
      DecoderKey dk = KeyOf(*m);
      // Bytes 0 to 4 come from the caller and describe the request; bytes 5 to 11 are replaced by
      // the script's identity. Working on a copy gives each script the caller's original entry.
      std::copy(dk.begin(), dk.end(), k.begin() + 5);
      if (set != nullptr && set->MatchRequest(k)) return m;
    } else if (m->GetParam(P::kReqType) != 0) {
      ReportMissingKey(*m, false);
    } else if (CUsbClassDecoderModule::GetStandardRequestScripts() && (key[2] & 0x70) == 0 && (key[4] & 0x7F) == 0) {
      return m;
    }
  }
  return nullptr;
}

// Works like FindRequestModule, but has no standard case: an endpoint script without class and
// vendor is reported and skipped.
std::shared_ptr<CUsbClassDecoderModule> CUsbClassDecoderRegistry::FindEndpointModule(AssociationEntry& key,
                                                                                     const CDecoderAssociationSet* set) {
  for (auto& m : ScriptDecoders()) {
    if (m->GetParam(P::kDecodeType) != 2) continue;
    if (m->GetParam(P::kClassCode) == 0 && m->GetParam(P::kVendorId) == 0) {
      ReportMissingKey(*m, true);
      continue;
    }
    AssociationEntry k = key;
    DecoderKey dk = KeyOf(*m);
    std::copy(dk.begin(), dk.end(), k.begin() + 5);
    // k[3] is compared after MatchEndpoint has had the entry, and must equal the script's
    // UsbEndpId. Only a full match writes it back to the caller, so a failed search leaves key
    // unchanged.
    if (set != nullptr && set->MatchEndpoint(k) && k[3] == m->GetParam(P::kEndpId)) {
      key[3] = k[3];
      return m;
    }
  }
  return nullptr;
}
