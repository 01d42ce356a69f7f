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
  // The main frame's debug flag word (its default display options): bit 0
  // dumps the upload raw, bit 2 in binary form (else as text), bit 7 writes
  // register 0x660C with 0x303.
  void SetDebugFlags(int flags) { debugFlags_ = flags; }
  // 0 text dump, 1 binary dump (set by PrepareDevice).
  int GetRawDumpForm() const { return rawDumpForm_; }

 protected:
  void PrepareDevice() override;
  int GetRecordingRate() const override { return 400; }
  void CreateChannelTraces(const std::string& path) override;
  std::uint32_t ReadChannelMask() override;
  void CloseDocumentsOnPath(const std::string& path) override;
  void WriteRawBlock(const std::uint8_t* data, std::size_t size) override;
  void SplitBlock(const std::uint8_t* data, std::size_t size, std::uint8_t* out[2], std::size_t filled[2]) override;

 private:
  int productType_;
  int debugFlags_ = 0;
  int rawDumpForm_ = 0;
  int dumpRecords_ = 0;
  int packetKind_ = 3;
  std::uint32_t numbers_[3] = {};
  int validBytes_ = 0;
};
