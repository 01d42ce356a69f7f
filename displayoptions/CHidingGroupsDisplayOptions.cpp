/*
 * Keeps a hidden state per group id, starting from descriptor defaults, and finds the hidden
 * groups one after another for a caller that holds the position. Generic and product groups share
 * one table_ but occupy separate id ranges, so the search has to cross a gap. SerializeBase
 * handles the record common to both classes, and the USB class reads its older product states
 * before it.
 */
#include "displayoptions/CHidingGroupsDisplayOptions.h"

PLATFORM_IMPLEMENT_SERIAL(CHidingGroupsDisplayOptions, nullptr, 2)
PLATFORM_IMPLEMENT_SERIAL(CUsbHidingGroupsDisplayOptions, &CHidingGroupsDisplayOptions::kSerialClass, 3)

namespace {

std::int32_t ReadState(platform::Archive& ar) {
  std::int32_t value = 0;
  ar >> value;
  return value;
}
void WriteState(platform::Archive& ar, const std::int32_t& value) { ar << value; }

}  // namespace

CHidingGroupsDisplayOptions::CHidingGroupsDisplayOptions() : CHidingGroupsDisplayOptions(nullptr) {}

// States and descriptors are matched by index, and a null productTable leaves only the generic
// groups.
CHidingGroupsDisplayOptions::CHidingGroupsDisplayOptions(const std::vector<HidingGroupDesc>* productTable)
    : table_(&grouptables::GenericHiding(), productTable) {
  const auto& generic = table_.GenericTable();
  for (std::size_t i = 0; i < generic.size(); ++i) table_.GenericValues()[i] = generic[i].defaultState;
  if (productTable != nullptr)
    for (std::size_t i = 0; i < productTable->size(); ++i) table_.ProductValues()[i] = (*productTable)[i].defaultState;
}

int CHidingGroupsDisplayOptions::GetGroupState(int group) const {
  const std::int32_t* state = table_.Find(group);
  return state != nullptr ? *state : 0;
}

void CHidingGroupsDisplayOptions::SetGroupState(int group, int state) {
  if (std::int32_t* value = table_.Find(group)) *value = state;
}

int CHidingGroupsDisplayOptions::IsGroupHideable(int group) const {
  const HidingGroupDesc* desc = table_.FindDesc(group);
  // Bit 0 of the flags marks a hideable group. SetGroupState does not consult it, so callers have
  // to ask first.
  return desc != nullptr ? (desc->flags & 1) : 0;
}

int CHidingGroupsDisplayOptions::GetFieldGroup(int group) const {
  const HidingGroupDesc* desc = table_.FindDesc(group);
  return desc != nullptr ? desc->fieldGroup : 100;
}

std::string CHidingGroupsDisplayOptions::GetCaption(int group) const {
  const HidingGroupDesc* desc = table_.FindDesc(group);
  return desc != nullptr ? desc->caption : std::string();
}

void CHidingGroupsDisplayOptions::ResetGroup(int group) {
  // FindDesc is dereferenced without a check, which relies on the table having a descriptor for
  // each id that has a value.
  if (std::int32_t* value = table_.Find(group)) *value = table_.FindDesc(group)->defaultState;
}

// The position is a group id, not an index. A caller can start at 0 and pass the same variable
// back until the result is null.
const HidingGroupDesc* CHidingGroupsDisplayOptions::GetNextHiddenGroup(int* position) const {
  int pos = *position < 100 ? 100 : *position;
  const int lastGeneric = table_.LastGeneric();
  const int firstProduct = table_.FirstProduct();
  // Without product groups the search ends at the last generic id.
  const int last = table_.LastProduct() >= 0 ? table_.LastProduct() : lastGeneric;
  const HidingGroupDesc* found = nullptr;
  while (pos <= last && found == nullptr) {
    // Skips the unused ids between the ranges, so with the USB table 107 becomes 1000.
    if (pos > lastGeneric && pos < firstProduct) pos = firstProduct;
    if (GetGroupState(pos) != 0) found = table_.FindDesc(pos);
    // Advances past a match too. Finding 1003 leaves 1004, so the next call does not return the
    // same group.
    ++pos;
  }
  *position = pos;
  return found;
}

const HidingGroupDesc* CHidingGroupsDisplayOptions::GetDescriptor(int position, bool generic) const {
  return table_.DescAt(position, generic);
}

void CHidingGroupsDisplayOptions::CopyFrom(const CHidingGroupsDisplayOptions& other) {
  if (&other == this) return;
  table_.GenericValues() = other.table_.GenericValues();
  // States are matched by index, so product states pass only between holders of the same table.
  if (table_.ProductTable() == other.table_.ProductTable()) table_.ProductValues() = other.table_.ProductValues();
}

void CHidingGroupsDisplayOptions::SerializeBase(platform::Archive& ar) {
  if (ar.IsStoring()) {
    table_.StoreByName(ar, true, WriteState);
    return;
  }
  table_.LoadBase(ar, ar.GetObjectSchema(), grouptables::OldGenericHidingNames(1), ReadState);
}

void CHidingGroupsDisplayOptions::Serialize(platform::Archive& ar) { SerializeBase(ar); }

CUsbHidingGroupsDisplayOptions::CUsbHidingGroupsDisplayOptions()
    : CHidingGroupsDisplayOptions(&grouptables::UsbHiding()) {}

void CUsbHidingGroupsDisplayOptions::Serialize(platform::Archive& ar) {
  if (ar.IsLoading()) {
    const unsigned schema = ar.GetObjectSchema();
    if (schema == 0) throw platform::ArchiveException(platform::ArchiveException::badSchema);
    // Before schema 3 the product states precede the base record and must be read first, with the
    // name list of that schema.
    if (schema < 3) table_.LoadOldProduct(ar, grouptables::OldUsbHidingNames(schema), ReadState);
  }
  ar.SerializeClass(&CHidingGroupsDisplayOptions::kSerialClass);
  SerializeBase(ar);
}
