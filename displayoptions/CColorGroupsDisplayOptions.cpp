/*
 * Holds one current colour per colour group, in a table with a generic part and, for the USB
 * subclass, a product part. Construction fills the values from the descriptors' defaults, and
 * every later query or change finds its entry by group id; an unknown id gives a fallback and
 * changes nothing. Loading branches on the stored schema, and the USB class reads its old product
 * colours before the shared base part.
 */
#include "displayoptions/CColorGroupsDisplayOptions.h"

#include "displayoptions/DisplayOptionsServices.h"

PLATFORM_IMPLEMENT_SERIAL(CColorGroupsDisplayOptions, nullptr, 2)
PLATFORM_IMPLEMENT_SERIAL(CUsbColorGroupsDisplayOptions, &CColorGroupsDisplayOptions::kSerialClass, 3)

namespace {

COLORREF ReadColor(platform::Archive& ar) {
  std::uint32_t value = 0;
  ar >> value;
  return value;
}
void WriteColor(platform::Archive& ar, const COLORREF& value) { ar << static_cast<std::uint32_t>(value); }

}  // namespace

CColorGroupsDisplayOptions::CColorGroupsDisplayOptions() : CColorGroupsDisplayOptions(nullptr) {}

// Value i belongs to descriptor i in each part, so the values must stay in table order. A null
// product table leaves just the generic groups.
CColorGroupsDisplayOptions::CColorGroupsDisplayOptions(const std::vector<ColorGroupDesc>* productTable)
    : table_(&grouptables::GenericColors(), productTable) {
  const auto& generic = table_.GenericTable();
  for (std::size_t i = 0; i < generic.size(); ++i) table_.GenericValues()[i] = generic[i].defaultColor;
  if (productTable != nullptr)
    for (std::size_t i = 0; i < productTable->size(); ++i) table_.ProductValues()[i] = (*productTable)[i].defaultColor;
}

void CColorGroupsDisplayOptions::SetGroupColor(int group, COLORREF color) {
  if (COLORREF* value = table_.Find(group)) *value = color;
}

COLORREF CColorGroupsDisplayOptions::GetGroupColor(int group) const {
  const COLORREF* value = table_.Find(group);
  return value != nullptr ? *value : 0xFF00FF;
}

int CColorGroupsDisplayOptions::IsGroupEnabled(int group) const {
  const ColorGroupDesc* desc = table_.FindDesc(group);
  return desc != nullptr ? (desc->flags & 1) : 0;
}

COLORREF CColorGroupsDisplayOptions::GetDefaultColor(int group) const {
  const ColorGroupDesc* desc = table_.FindDesc(group);
  return desc != nullptr ? desc->defaultColor : 0xFFFFFF;
}

void CColorGroupsDisplayOptions::ResetGroupColor(int group) {
  // The descriptor is used unchecked: an id with a value must also have a descriptor.
  if (COLORREF* value = table_.Find(group)) *value = table_.FindDesc(group)->defaultColor;
}

int CColorGroupsDisplayOptions::GetFieldGroup(int group) const {
  const ColorGroupDesc* desc = table_.FindDesc(group);
  return desc != nullptr ? desc->fieldGroup : 0;
}

std::string CColorGroupsDisplayOptions::GetCaption(int group) const {
  const ColorGroupDesc* desc = table_.FindDesc(group);
  if (desc == nullptr) return {};
  // These two captions follow the application's name for level 0: a level named "Packet" gives
  // "Packet #".
  if (group == 107 || group == 108) return GetDisplayOptionsServices().GetLevelName(0) + " #";
  return desc->caption;
}

const ColorGroupDesc* CColorGroupsDisplayOptions::GetDescriptor(int position, bool generic) const {
  return table_.DescAt(position, generic);
}

void CColorGroupsDisplayOptions::CopyFrom(const CColorGroupsDisplayOptions& other) {
  if (&other == this) return;
  const auto& generic = table_.GenericTable();
  // Groups without flag bit 0 keep this object's colour.
  for (std::size_t i = 0; i < generic.size(); ++i)
    if (generic[i].flags & 1) table_.GenericValues()[i] = other.table_.GenericValues()[i];
  const auto* product = table_.ProductTable();
  // Values are matched by position, which is valid only when both objects use the very same
  // product table.
  if (product != nullptr && other.table_.ProductTable() == product)
    for (std::size_t i = 0; i < product->size(); ++i)
      if ((*product)[i].flags & 1) table_.ProductValues()[i] = other.table_.ProductValues()[i];
}

void CColorGroupsDisplayOptions::SerializeBase(platform::Archive& ar) {
  if (ar.IsStoring()) {
    table_.StoreByName(ar, true, WriteColor);
    return;
  }
  table_.LoadBase(ar, ar.GetObjectSchema(), grouptables::OldGenericColorNames(1), ReadColor);
}

void CColorGroupsDisplayOptions::Serialize(platform::Archive& ar) { SerializeBase(ar); }

CUsbColorGroupsDisplayOptions::CUsbColorGroupsDisplayOptions()
    : CColorGroupsDisplayOptions(&grouptables::UsbColors()) {}

void CUsbColorGroupsDisplayOptions::Serialize(platform::Archive& ar) {
  if (ar.IsLoading()) {
    // Taken before SerializeClass, because SerializeBase asks the archive for the schema again,
    // for the base part. Schemas 1 and 2 have the old USB colours ahead of the base tag; schema 3
    // goes straight to it.
    const unsigned schema = ar.GetObjectSchema();
    if (schema == 0) throw platform::ArchiveException(platform::ArchiveException::badSchema);
    if (schema < 3) table_.LoadOldProduct(ar, grouptables::OldUsbColorNames(schema), ReadColor);
  }
  ar.SerializeClass(&CColorGroupsDisplayOptions::kSerialClass);
  SerializeBase(ar);
}
