// Graph builders: one kind of series each (what a sample holds, how it is
// computed and shown). A builder registered with a frame is a template;
// every graph owns a clone. CTraceBUGraphBuilder is the base of the builders
// that walk a stored trace: it carries its own display options, whose hiding
// rules decide which items the graph leaves out, and one excluded-item bit
// set per level filled by the trace manager. User-interface thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Archive.h"
#include "platform/core/Types.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CDisplayOptions;
class CGraphValueType;
class CTraceEntity;

// One legend row: the key a sample carries, its colour and name.
struct LegendEntry {
  std::uint8_t key = 0;
  COLORREF colour = 0;
  std::string name;
};

// What a view reads from any sample. A y of exactly -1.0 marks an idle
// sample: stored, never widening the extents, never drawn as a value.
struct SampleExtent {
  std::int32_t item = 0;
  double x = 0.0;
  double width = 0.0;
  double y = 0.0;
  std::uint8_t key = 0;
  double dotSpacing = 0.0;
};
constexpr double kIdleSampleY = -1.0;

// A graph's running extents: the smallest x, the largest x + width, the
// largest y and the smallest y (never above 0) of the samples that are not
// idle; nothing until the first of them.
struct SampleExtentRange {
  bool set = false;
  double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;

  void Widen(const SampleExtent& e) {
    if (e.y == kIdleSampleY) return;
    if (!set) {
      minX = e.x;
      maxX = e.x + e.width;
      maxY = e.y;
      minY = 0.0;
      set = true;
    } else {
      minX = std::min(minX, e.x);
      maxX = std::max(maxX, e.x + e.width);
      maxY = std::max(maxY, e.y);
      minY = std::min(minY, e.y);
    }
  }
};

// Per-graph state a trace builder keeps during one computation.
class CGraphWalkState {
 public:
  virtual ~CGraphWalkState() = default;
  virtual bool KeepOnReset() const { return false; }
};

class CBUGraphBuilder;
class QWidget;

// A builder's own settings page in the graph-area set-up dialog: it shows
// a builder's settings (LoadFrom) and writes the user's back (SaveTo), and
// tells the dialog of each change through onChange.
class CGraphBuilderPage {
 public:
  virtual ~CGraphBuilderPage() = default;
  // Makes the page's window inside parent (once).
  virtual void Create(QWidget* parent) = 0;
  virtual QWidget* GetPage() = 0;
  virtual void LoadFrom(const CBUGraphBuilder& builder) = 0;
  virtual void SaveTo(CBUGraphBuilder& builder) = 0;
  std::function<void()> onChange;
};

class CBUGraphBuilder : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CBUGraphBuilder)

 public:
  CBUGraphBuilder() = default;
  ~CBUGraphBuilder() override = default;
  CBUGraphBuilder(const CBUGraphBuilder&) = delete;
  CBUGraphBuilder& operator=(const CBUGraphBuilder&) = delete;

  void Serialize(platform::Archive& ar) override {}
  virtual int GetGraphId() const { return -1; }
  virtual int GetXValueTypeId() const { return -1; }
  virtual int GetYValueTypeId() const { return -1; }
  virtual std::string GetName() const { return {}; }
  virtual std::string GetLevelName() const { return {}; }
  virtual int GetSampleSize() const { return 0; }
  virtual std::uint32_t GetSupportedStyles() const { return 0; }
  virtual void GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const {}
  // Widens range by n consecutive samples of the builder's sample size, in
  // order: what GetSampleExtent of each would give, one call for a run.
  virtual void WidenExtents(const std::uint8_t* samples, std::int64_t n, SampleExtentRange& range) const;
  // The extents of n consecutive samples into out.
  virtual void GetSampleExtents(const std::uint8_t* samples, std::int64_t n, SampleExtent* out) const;
  virtual void InitLegend(const CDisplayOptions* options) {}
  virtual LevelItemId MakeItemHandle(std::int32_t index) const { return 0; }
  virtual void CopyFrom(const CBUGraphBuilder& other);
  // The builder's settings page for the set-up dialog; null when it has
  // none.
  virtual std::unique_ptr<CGraphBuilderPage> CreatePropertiesPage() const { return nullptr; }

  // A new builder of this one's class, filled by CopyFrom.
  std::unique_ptr<CBUGraphBuilder> Clone() const;

  // Legend: a key that exists is refused (0); otherwise the entry goes to
  // the front (1), so the list runs in reverse order of adding.
  int AddLegendEntry(const LegendEntry& entry);
  const std::list<LegendEntry>& GetLegend() const { return legend_; }
  void ClearLegend() { legend_.clear(); }
  const LegendEntry* FindLegendEntry(std::uint8_t key) const;

  const CGraphValueType* GetXValueType() const { return xType_; }
  const CGraphValueType* GetYValueType() const { return yType_; }
  void SetValueTypes(const CGraphValueType* x, const CGraphValueType* y) {
    xType_ = x;
    yType_ = y;
  }

 private:
  const CGraphValueType* xType_ = nullptr;
  const CGraphValueType* yType_ = nullptr;
  std::list<LegendEntry> legend_;
};
