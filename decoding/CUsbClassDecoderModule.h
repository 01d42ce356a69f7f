// A decoding script for USB device requests of a class or vendor, or for
// the data of an endpoint. It describes itself through 26 global
// parameters (read once per parse and cached), decodes a request or an
// endpoint's transfer for the request-decode window into texts, and builds
// the decode header its scripts get beside the data. Called from the
// user-interface thread and from the decoding engine.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <cstdint>
#include <string>

#include "decoding/CScriptModule.h"
#include "trace/LevelItemId.h"

class CTraceDocumentAccess;
class CViewSettings;

namespace UsbDecoderParam {
constexpr int kDecodeType = 0, kReqType = 1, kEndpType = 2, kEndpDir = 3, kMaxPktSize = 4, kMaxXferSize = 5,
              kMaxXferDecodeSize = 6, kClassCode = 7, kSubClass = 8, kProtocol = 9, kVendorId = 10,
              kProductId = 11, kEndpId = 12, kIgnoreSetupData = 13, kLsbToMsb = 14, kNumDesc = 15, kReqStr = 16,
              kDescTooltipStr = 17, kDataDecodeStr = 18, kDecHdrType = 19, kDecHdrLen = 20,
              kDecExtraInfoBytePos = 21, kScriptDecodeType = 22, kXferCompleteClue = 23, kDecodeLevel = 24,
              k1HeaderPerHSIsochFrame = 25;
constexpr int kCount = 26;
}  // namespace UsbDecoderParam

class CUsbClassDecoderModule : public CDecoderModule {
 public:
  // At most this many bytes of a transfer or a data stage are gathered for
  // one decode (the largest byte array a script can hold).
  static constexpr std::int64_t kMaxDecodeBytes = 16 * 1024 * 1024;

  CUsbClassDecoderModule();

  void AfterParse() override;
  // The parameter of index 0 to 25 (0 for other indexes).
  std::int32_t GetParam(int index);
  static const char* GetParamName(int index);
  std::string GetDecoderName();
  std::string GetReqStr() { return GetVariable("UsbReqStr").AsString(); }
  std::string GetDescTooltipStr() { return GetVariable("UsbDescTooltipStr").AsString(); }
  std::string GetDataDecodeStr() { return GetVariable("UsbDataDecodeStr").AsString(); }
  void SetGlobalInt(const std::string& name, std::int32_t value);
  void ResetParamCache();
  // Header length 0 to size.
  std::int32_t BuildDecodeHeader(const std::uint8_t* record, std::uint8_t* buffer, std::int32_t size);

  // The number of data bytes decoded (0 when none were found).
  virtual std::int32_t DecodeEndpointData(CTraceDocumentAccess* document, LevelItemId packet, std::string& dataText,
                                          std::string& title, std::uint8_t tokenPid, CViewSettings* view = nullptr);
  // The length of the request's data stage (0 to 65535).
  virtual std::int32_t DecodeRequest(CTraceDocumentAccess* document, LevelItemId packet, std::string& requestText,
                                     std::string& dataText, std::string& title, CViewSettings* view = nullptr);

  // Whether scripts may decode standard requests (a display option).
  static void SetStandardRequestScripts(bool on);
  static bool GetStandardRequestScripts();

 private:
  std::int32_t ReadWordParam(int index, std::string& message);
  bool ExpandedFlag(CViewSettings* view, LevelItemId transfer) const;

  std::array<std::atomic<std::int32_t>, UsbDecoderParam::kCount> cache_;
  std::string decoderName_;
  std::mutex nameLock_;
};

// The decoder-module registry whose modules are class decoder modules.
class CUsbDecoderModuleRegistry : public CDecoderModuleRegistry {
 public:
  explicit CUsbDecoderModuleRegistry(ScriptRegistryServices services = {})
      : CDecoderModuleRegistry(std::move(services)) {}

 protected:
  std::shared_ptr<CScriptModule> CreateModule() override { return std::make_shared<CUsbClassDecoderModule>(); }
};
