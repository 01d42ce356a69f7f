// The base of the builders that walk a stored trace: each carries its own
// display options, whose hiding rules decide which items the graph leaves
// out, and one excluded-item bit set per level that the trace manager fills
// during a computation. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "displayoptions/CDisplayOptions.h"
#include "graphs/CBUGraphBuilder.h"
#include "trace/LevelItemId.h"

// One bit per item of a level.
class CItemBitSet {
 public:
  void Resize(std::uint32_t count) { bits_.assign((count + 63) / 64, 0); count_ = count; }
  std::uint32_t Count() const { return count_; }
  bool Test(std::uint32_t i) const { return i < count_ && ((bits_[i >> 6] >> (i & 63)) & 1) != 0; }
  void Set(std::uint32_t i) {
    if (i < count_) bits_[i >> 6] |= std::uint64_t{1} << (i & 63);
  }
  bool Any() const {
    for (std::uint64_t w : bits_)
      if (w != 0) return true;
    return false;
  }

 private:
  std::vector<std::uint64_t> bits_;
  std::uint32_t count_ = 0;
};

class CTraceBUGraphBuilder : public CBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CTraceBUGraphBuilder)

 public:
  CTraceBUGraphBuilder();
  ~CTraceBUGraphBuilder() override;

  void Serialize(platform::Archive& ar) override;
  std::uint32_t GetSupportedStyles() const override { return 0x107; }
  LevelItemId MakeItemHandle(std::int32_t index) const override { return MakeItemId(GetLevel(), index); }
  void CopyFrom(const CBUGraphBuilder& other) override;

  virtual int GetLevel() const { return 0; }
  // X extent of the packet range first..last and, when state is given, a
  // new walk state (or null).
  virtual void InitRange(CAnalyzerDoc& doc, std::int32_t first, std::int32_t last, double& minX, double& maxX,
                         std::unique_ptr<CGraphWalkState>* state) {}
  virtual std::int64_t GetCapacity(CAnalyzerDoc& doc) const;
  virtual int ProcessLevelItem(CAnalyzerDoc& doc, LevelItemId item, std::uint8_t* out, CGraphWalkState* state) {
    return 0;
  }
  virtual int ProcessRecord(CAnalyzerDoc& doc, CTraceEntity& record, std::uint8_t* out, CGraphWalkState* state) {
    return 0;
  }
  virtual int Finish(CAnalyzerDoc& doc, std::uint8_t* out, CGraphWalkState* state) { return 0; }
  virtual double GetTimeScale() const { return 1.0; }
  // Clears the cached evaluation state of the hiding rules.
  virtual void ResetState();

  CDisplayOptions* GetDisplayOptions() const { return options_.get(); }
  // Takes a copy of the given options (a new object of the same class).
  void SetDisplayOptions(const CDisplayOptions& options);
  void SetDisplayOptions(std::unique_ptr<CDisplayOptions> options) { options_ = std::move(options); }
  CItemBitSet& Excluded(int level) { return excluded_[level]; }

 private:
  std::unique_ptr<CDisplayOptions> options_;
  std::array<CItemBitSet, kLevelCount> excluded_;
};
