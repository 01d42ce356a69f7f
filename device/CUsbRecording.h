// The recording of the USB analyzers: how many channel traces a recording
// makes and their names, which channel a raw record belongs to, the unit's
// preparation beyond the common steps. User-interface thread (see
// CRecording).
#pragma once

#include "device/CRecording.h"

class CUsbRecording : public CRecording {
 public:
  CUsbRecording(CCoreRecOptions& options, CAnalyzerDevice& device, int productType);
  int GetProductType() const { return productType_; }
  int GetRecordChannel(const std::uint8_t* record) const override;

 protected:
  void PrepareDevice() override;
  int GetRecordingRate() const override { return 400; }
  void CreateChannelTraces(const std::string& path) override;
  std::uint32_t ReadChannelMask() override;
  void CloseDocumentsOnPath(const std::string& path) override;

 private:
  int productType_;
};
