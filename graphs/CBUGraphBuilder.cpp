#include "graphs/CBUGraphBuilder.h"

PLATFORM_IMPLEMENT_SERIAL_ABSTRACT(CBUGraphBuilder, nullptr, 1)

void CBUGraphBuilder::CopyFrom(const CBUGraphBuilder& other) {
  xType_ = other.xType_;
  yType_ = other.yType_;
  legend_ = other.legend_;
}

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
