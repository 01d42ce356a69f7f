// A trace document in memory for the walker and decoder tests: the records
// of a synthesized trace, their size table, a record store and a USB layer
// that keeps what the decoders hand over.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/tracesynth/MemoryUsbData.h"
#include "tools/tracesynth/TraceSynth.h"
#include "trace/CRecordReadCache.h"
#include "trace/CRecordSizeTable.h"
#include "trace/CTraPool.h"
#include "trace/CTraPoolOwner.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbTraceData.h"

// Stands in for a whole document by playing three parts itself: it answers the document queries,
// serves record bytes and sizes to read caches, and acts as owner of its own pool. The constructor
// turns the script into a trace, then derives the size table and the byte stream from it, so an
// index means the same record in all three. Getters hand out raw pointers to members, so the
// object has to outlive whatever uses them.
class SynthDocument : public CTraceDocumentAccess, public CRecordReadSource, public CTraPoolOwner {
 public:
  explicit SynthDocument(const std::string& text, tracesynth::SynthOptions options = {}) {
    std::string error;
    // A refused script gives a null trace with the reason in error; a constructor can't return
    // that, so it is thrown.
    trace = tracesynth::SynthesizeTrace(text, &error, options);
    if (!trace) throw std::runtime_error(error);
    sizes = std::make_unique<CRecordSizeTable>(CRecordSizeTable::kRecordsPerBlock, CRecordSizeTable::kSizeMask, 0);
    sizes->SetChannelBits(CRecordSizeTable::kChannelMask, CRecordSizeTable::kChannelShift);
    // One entry per record in trace order, which lets ReadItemBytes turn an item index into a
    // stream offset.
    for (const auto& r : trace->Records()) sizes->Append(static_cast<std::uint32_t>(r.bytes.size()), r.wordBits);
    stream = trace->Stream();
    // Built last because it receives this, and the tables behind the callbacks are filled by now.
    store = std::make_unique<CTraPool>(this, trace->RecordCount());
  }

  // Builds a decoded level the way the document's level builder does.
  bool SetupLevel(int level, std::int64_t planned = -1) {
    // The tables for the source level and the new one are prepared first, for example 0 and 1 when
    // level is 1.
    store->InitLevelTables(level - 1, level);
    return store->SetupDerivedLevel(level, planned);
  }

  // CTraceDocumentAccess
  CTraPool* GetStore() override { return store.get(); }
  std::uint32_t GetPacketCount() override { return trace->RecordCount(); }
  std::unique_ptr<CTraceEntity> CreateLevelReader(int) override {
    return std::make_unique<CUsbPacketEntity>(trace.get());
  }
  CRecordReadSource* GetRecordReadSource() override { return this; }
  CTraceRecordSource* GetRecordSource() override { return trace.get(); }
  CJobThread* GetProgressThread() override { return nullptr; }
  CUsbTraceData* GetUsbTraceData() override { return &usb; }
  CUsbDecoderErrorIndex* GetDecoderErrorIndex() override { return errors; }
  int GetChannelSpeedCode(int channel) override { return trace->GetChannelSpeed(channel); }

  // CRecordReadSource
  const CRecordSizeTable* GetRecordSizeTable(int level) override { return level == 0 ? sizes.get() : nullptr; }
  // Reads from the record's start but does not stop at its end, so a large count runs on into the
  // following records. Only the end of the stream clips it: with 30 bytes in the stream, offset 24
  // and count 16, 6 bytes are copied. A start at or past the end returns 0, and that call is
  // counted in reads too.
  std::uint32_t ReadItemBytes(LevelItemId item, void* buffer, std::uint32_t count) override {
    ++reads;
    const std::uint64_t from = sizes->GetRecordOffset(static_cast<std::uint32_t>(ItemIndex(item)));
    if (from >= stream.size()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(count, stream.size() - from);
    std::memcpy(buffer, stream.data() + from, n);
    return static_cast<std::uint32_t>(n);
  }

  // CTraPoolOwner
  std::size_t GetRecordMemorySize(int, std::uint32_t planned) override { return std::size_t{planned} * 13 + 64; }

  std::unique_ptr<tracesynth::SynthTrace> trace;
  std::unique_ptr<CRecordSizeTable> sizes;
  std::vector<std::uint8_t> stream;
  std::unique_ptr<CTraPool> store;
  MemoryUsbData usb;
  // Not owned; null unless a test sets it.
  CUsbDecoderErrorIndex* errors = nullptr;
  int reads = 0;
};
