/*
 * Shared behaviour of the builders: cloning through the runtime class record, a legend with unique
 * keys, and loops that step through packed samples by GetSampleSize and read each through the
 * virtual GetSampleExtent.
 */
#include "graphs/CBUGraphBuilder.h"

PLATFORM_IMPLEMENT_SERIAL_ABSTRACT(CBUGraphBuilder, nullptr, 1)

void CBUGraphBuilder::CopyFrom(const CBUGraphBuilder& other) {
  xType_ = other.xType_;
  yType_ = other.yType_;
  legend_ = other.legend_;
}

// The class record's factory makes the object, so the copy has the derived type; null when there
// is no factory.
std::unique_ptr<CBUGraphBuilder> CBUGraphBuilder::Clone() const {
  const platform::SerialClass* cls = GetSerialClass();
  if (cls == nullptr || cls->create == nullptr) return nullptr;
  std::unique_ptr<CBUGraphBuilder> copy(static_cast<CBUGraphBuilder*>(cls->create()));
  copy->CopyFrom(*this);
  return copy;
}

int CBUGraphBuilder::AddLegendEntry(const LegendEntry& entry) {
  if (FindLegendEntry(entry.key) != nullptr) return 0;
  legend_.push_front(entry);
  return 1;
}

const LegendEntry* CBUGraphBuilder::FindLegendEntry(std::uint8_t key) const {
  for (const LegendEntry& e : legend_)
    if (e.key == key) return &e;
  return nullptr;
}

void CBUGraphBuilder::WidenExtents(const std::uint8_t* samples, std::int64_t n, SampleExtentRange& range) const {
  const int size = GetSampleSize();
  for (std::int64_t k = 0; k < n; ++k, samples += size) {
    // Fresh for each sample: a field that GetSampleExtent leaves alone keeps its default, not the
    // previous sample's value.
    SampleExtent e;
    GetSampleExtent(samples, e);
    range.Widen(e);
  }
}

void CBUGraphBuilder::GetSampleExtents(const std::uint8_t* samples, std::int64_t n, SampleExtent* out) const {
  const int size = GetSampleSize();
  for (std::int64_t k = 0; k < n; ++k, samples += size) {
    out[k] = SampleExtent{};
    GetSampleExtent(samples, out[k]);
  }
}
