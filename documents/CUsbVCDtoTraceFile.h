// The last step of the VCD import: a USB trace document that, while it is
// constructed, reads the ".pkt.dat" records of the import and writes them as
// packet records into the new trace VCD path + ".usb" (through a temporary
// file that replaces the target only once it is complete). It is never
// shown in a view. One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "documents/CUsbTraceFile.h"

struct VcdPacketRecord;

class CUsbVCDtoTraceFile : public CUsbTraceFile {
 public:
  CUsbVCDtoTraceFile() = default;
  // Converts basePath + ".pkt.dat" (recordCount records) into
  // basePath + ".usb"; speed: 0 high, 1 full, 2 low.
  CUsbVCDtoTraceFile(const std::string& basePath, std::int32_t recordCount, std::int32_t speed);
  ~CUsbVCDtoTraceFile() override;

  bool OnNewDocument() override { return CAnalyzerDoc::OnNewDocument() ? 1 : 0; }
  std::unique_ptr<CAnalyzerDoc> CreateEmptyDocument() override { return nullptr; }
  std::int64_t GetExpectedItemCount() override { return recordCount_; }

  // Whether the trace file was written.
  bool Succeeded() const { return succeeded_; }
  std::int32_t StoredCount() const { return storedCount_; }

  // The packet record of one ".pkt.dat" record at a speed (empty when the
  // record gives none).
  static std::vector<std::uint8_t> ConvertRecord(const VcdPacketRecord& record, int speed);

 private:
  void Convert(std::FILE* input);

  std::int32_t recordCount_ = 0;
  std::string basePath_;
  std::int32_t speed_ = 1;
  std::int32_t storedCount_ = 0;
  bool succeeded_ = false;
};
