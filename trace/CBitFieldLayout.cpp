#include "trace/CBitFieldLayout.h"

void CBitFieldLayout::DeclareField(int width, const std::string& name) {
  BitFieldDesc field;
  field.width = width;
  field.name = name;
  fields_.push_back(std::move(field));
}

BitFieldDesc CBitFieldLayout::GetField(int i) const {
  if (i < 0 || i >= GetFieldCount()) return {};
  return fields_[static_cast<std::size_t>(i)];
}

int CBitFieldLayout::GetTotalWidth() const {
  int total = 0;
  for (const auto& field : fields_) total += field.width;
  return total;
}
