// A synthesized trace as the search sees it: records walked with the record
// accessor, the packet-kind handlers as the data view, and the services the
// trace builder does not make (error index, host roles) from tables.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "search/CSearchOptions.h"
#include "search/UsbSearchRecord.h"
#include "tools/tracesynth/TraceSynth.h"
#include "trace/CUsbPacketEntity.h"
#include "packetkinds/CPacketKind.h"

// Runs search options over a trace synthesized from a text script and collects the indexes of the
// packets they match. Matches loads one record after another into the single shared packet entity
// and hands the options a search record made from it, with this object as the trace. Questions the
// criteria ask during a match therefore come back here, and data fields are answered from whatever
// record the entity holds at that moment. Tests fill the error and host role tables before they
// search.
class SynthSearchTrace : public SearchTrace {
 public:
  explicit SynthSearchTrace(const std::string& text) {
    std::string error;
    trace = tracesynth::SynthesizeTrace(text, &error);
    if (!trace) throw std::runtime_error(error);
    entity = std::make_unique<CUsbPacketEntity>(trace.get());
  }

  bool GetPacketDataField(const SearchRecord& record, PacketDataField* field) override {
    // The kind is chosen from the entity's loaded record and not from the argument, so the answer
    // fits only the record loaded last.
    CPacketKind* kind = GetPacketKind(entity.get(), trace.get());
    field->data = kind->GetVariablePart();
    field->length = kind->GetDataLength();
    return true;
  }
  bool HasError(std::uint32_t errorBit, std::uint32_t packetIndex) override {
    auto it = errors.find(packetIndex);
    return it != errors.end() && (it->second & errorBit);
  }
  int GetChannelSpeed(int channel) override { return trace->GetChannelSpeed(channel); }
  int GetOtgHostRole(std::uint32_t packetIndex) override { return hostB.count(packetIndex) ? 1 : 0; }
  bool IsNextOnSameChannel(std::uint32_t lo, std::uint32_t hi) override {
    if (lo >= hi || hi >= trace->RecordCount()) return false;
    auto channelOf = [this](std::uint32_t i) { return (trace->Records()[i].bytes[0] >> 4) & 1; };
    for (std::uint32_t i = lo + 1; i < hi; ++i)
      if (channelOf(i) == channelOf(lo)) return false;
    return channelOf(lo) == channelOf(hi);
  }

  // The packet indexes the options match, walking forward (or backward).
  std::vector<std::int32_t> Matches(CSearchOptions& options, bool backward = false) {
    std::vector<std::int32_t> found;
    const std::int32_t count = static_cast<std::int32_t>(trace->RecordCount());
    for (std::int32_t n = 0; n < count; ++n) {
      // Going backward over 14 records, n = 0 gives index 13 and n = 13 gives index 0.
      const std::int32_t i = backward ? count - 1 - n : n;
      entity->LoadRecord(MakeItemId(0, static_cast<std::uint32_t>(i)));
      // The options get the address of a copy, so the loop keeps its place whatever they write
      // there.
      std::int32_t index = i;
      if (options.MatchPacketRecord(&index, MakeSearchRecord(*entity, this), nullptr)) found.push_back(index);
    }
    return found;
  }

  std::unique_ptr<tracesynth::SynthTrace> trace;
  // Declared after trace and so destroyed before it, since the entity is built on a raw pointer to
  // the trace.
  std::unique_ptr<CUsbPacketEntity> entity;
  std::map<std::uint32_t, std::uint32_t> errors;
  std::set<std::uint32_t> hostB;
};
