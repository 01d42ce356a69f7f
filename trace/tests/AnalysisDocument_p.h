// A synthesized trace document for the tests of the endpoint
// classification, the transaction analysis and the On-The-Go decoding: the
// in-memory document with an error index that records what the decoder
// enters, decoder settings a test chooses, and a USB layer that keeps the
// On-The-Go marks and notices.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "trace/CTraPool.h"
#include "trace/CUsbTransactionDecoder.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/tests/RecordingErrorIndex_p.h"
#include "trace/tests/SynthDocument_p.h"

class OtgUsbData : public MemoryUsbData {
 public:
  bool IsOtgSetup() override { return otgSetup; }
  bool HasTwoDualRoleDevices() override { return otgSetup && dualRole; }
  void SetItemMark(std::int32_t packet, std::uint8_t mark) override { marks[packet] = mark; }
  int GetItemMark(std::int32_t packet) override {
    auto it = marks.find(packet);
    return it == marks.end() ? 0 : it->second & 1;
  }
  bool AreItemMarksOn() override { return marksOn != 0; }
  void SetItemMarksOn(std::int32_t on) override { marksOn = on; }
  void SetOtgNotice(int which, std::int32_t value) override {
    if (which >= 1 && which <= 4) notices[which - 1] = value;
  }

  bool otgSetup = false;
  bool dualRole = false;
  std::map<std::int32_t, std::uint8_t> marks;
  std::int32_t marksOn = 0;
  std::int32_t notices[4] = {0, 0, 0, 0};
};

class AnalysisDocument : public SynthDocument {
 public:
  explicit AnalysisDocument(const std::string& text) : SynthDocument(text) { errors = &errorIndex; }

  CUsbTraceData* GetUsbTraceData() override { return &otgUsb; }
  UsbDecoderSettings GetUsbDecoderSettings() override { return settings; }
  std::uint32_t GetRecordedChannelMask() override { return channelMask; }

  RecordingErrorIndex errorIndex;
  OtgUsbData otgUsb;
  UsbDecoderSettings settings;
  std::uint32_t channelMask = 1;
};

// Decodes level 1 of a document (set up before with its options).
inline std::unique_ptr<CUsbTransactionDecoder> DecodeTransactions(AnalysisDocument& doc) {
  doc.SetupLevel(1);
  auto decoder = std::make_unique<CUsbTransactionDecoder>(&doc, doc.store.get(), doc.store->GetRecordMemory(1));
  decoder->Run();
  doc.store->MarkLevelComplete(1);
  return decoder;
}

inline CUsbTransactionRecord TransactionRecord(AnalysisDocument& doc, std::uint32_t t) {
  return {doc.store->GetRecordAddress(MakeItemId(1, t))};
}
