// The trace document of the developer tool: a trace file document with USB
// packet records and nothing that needs a window or the decoders. The tool,
// the tests and the benchmarks write and open traces through it with the
// program's own writer and reader. One thread at a time.
#pragma once

#include <memory>
#include <string>

#include "documents/CTraceFile.h"
#include "documents/UsbInfoBlock.h"

class CToolTraceFile : public CTraceFile {
 public:
  CToolTraceFile() = default;
  explicit CToolTraceFile(const std::string& path) : CTraceFile(path) {}

  std::unique_ptr<CAnalyzerDoc> CreateEmptyDocument() override { return std::make_unique<CToolTraceFile>(); }
  bool IsOwnProductType(int productType) override {
    return productType >= kFirstOwnProductType && productType <= kLastOwnProductType;
  }
  // Reads the information block that sizes and times the records (the
  // external inputs per sample, the origin, the unit); the tool writes none,
  // so what it writes reads back with the defaults.
  void ReadInfoBlock(bool read) override;
  void BuildErrorIndex(bool read) override {}
  void CreateDecoderAssociations(bool read) override;
  bool IsRecordLongerThanPacket(LevelItemId item) override { return false; }
  CTraceLine* CreateItemLine(LevelItemId item) override { return nullptr; }
  int GetInfoBlockSize() override { return 96; }
  int GetInfoBlockVersion() override { return 0; }
  int GetIndexVersion() override { return 12; }
  std::unique_ptr<CTraceEntity> CreateLevelReader(int level) override;
  std::unique_ptr<CLevelDecoderJob> CreateDecoder(int level, std::uint32_t value) override { return nullptr; }
  CPacketKind* LookUpPacketKind(CTraceEntity& reader) override;
  void CreateRecordingOptions() override;
  std::string GetFileInfoText() override;
  void CheckPacket(std::uint32_t item, int flag) override {}
  std::uint16_t GetCurrentPacketFlags() override;
  void NoteSavedRecordSize(std::uint16_t recordWord) override {}
  int GetHardwareFamily() override;
  int GetOrigin() override { return static_cast<int>(info_.origin); }
  int GetChannelSpeed(int channel) override;
  int GetExternalInputCount() override { return static_cast<int>(info_.externalInputCount); }
  std::uint32_t GetDaughterboardId() override;
  std::uint32_t GetDaughterboardMode() override { return info_.DaughterboardMode(); }

 private:
  UsbInfoBlock info_ = UsbInfoBlock::Defaults();
};
