/*
 * Holds one format and bit order pair for each format group and answers queries by group id
 * through table_, which joins the generic descriptor table with an optional product table. The
 * constructors fill the pairs from descriptor defaults, and loading then overwrites what the
 * archive supplies. SerializeBase does the generic work for both classes and ends a load with
 * Normalize, so the USB class must read its older product values before calling it.
 */
#include "displayoptions/CFormatGroupsDisplayOptions.h"

#include "displayoptions/DisplayOptionsServices.h"

PLATFORM_IMPLEMENT_SERIAL(CFormatGroupsDisplayOptions, nullptr, 2)
PLATFORM_IMPLEMENT_SERIAL(CUsbFormatGroupsDisplayOptions, &CFormatGroupsDisplayOptions::kSerialClass, 4)

namespace {

// ReadPair and WritePair are handed to table_ as callbacks and must use the same order, format
// first.
FormatPair ReadPair(platform::Archive& ar) {
  FormatPair pair;
  ar >> pair.format >> pair.bitOrder;
  return pair;
}
void WritePair(platform::Archive& ar, const FormatPair& pair) { ar << pair.format << pair.bitOrder; }

// Fits a pair to its descriptor. A default bit order of 0 forces 0, while any other default turns
// a missing order into 1 and keeps an order already set.
FormatPair Normalized(FormatPair pair, const FormatGroupDesc& desc) {
  if (desc.defaultBitOrder == 0)
    pair.bitOrder = 0;
  else if (pair.bitOrder == 0)
    pair.bitOrder = 1;
  // A format stored as a group id steps through HEX, DEC, BIN, ASCII to NONE
  // while the descriptor's default format lacks the matching bit.
  static const int kChain[] = {108, 107, 109, 106, 100};
  // With a defaultFormat of 4, a stored 108 fails bit 1 and becomes 107, fails bit 2 and becomes
  // 109, then meets bit 4 and stays 109. Formats that are not in the chain, such as 1 to 4, pass
  // through unchanged.
  for (int step = 0; step < 4; ++step) {
    if (pair.format != kChain[step]) continue;
    if (desc.defaultFormat & (1 << step)) break;
    pair.format = kChain[step + 1];
  }
  return pair;
}

}  // namespace

CFormatGroupsDisplayOptions::CFormatGroupsDisplayOptions() : CFormatGroupsDisplayOptions(nullptr) {}

// A null productTable gives a holder with generic groups only. Values and descriptors share an
// index, so entry i of a value list belongs to entry i of its table.
CFormatGroupsDisplayOptions::CFormatGroupsDisplayOptions(const std::vector<FormatGroupDesc>* productTable)
    : table_(&grouptables::GenericFormats(), productTable) {
  const auto& generic = table_.GenericTable();
  for (std::size_t i = 0; i < generic.size(); ++i)
    table_.GenericValues()[i] = {generic[i].defaultFormat, generic[i].defaultBitOrder};
  if (productTable != nullptr)
    for (std::size_t i = 0; i < productTable->size(); ++i)
      table_.ProductValues()[i] = {(*productTable)[i].defaultFormat, (*productTable)[i].defaultBitOrder};
}

int CFormatGroupsDisplayOptions::GetGroupFormat(int group) const {
  const FormatPair* pair = table_.Find(group);
  return pair != nullptr ? pair->format : 0;
}

// An id that the table does not hold is ignored, and the format is stored without a check against
// the allowed mask.
void CFormatGroupsDisplayOptions::SetGroupFormat(int group, int format) {
  if (FormatPair* pair = table_.Find(group)) pair->format = format;
}

int CFormatGroupsDisplayOptions::GetGroupBitOrder(int group) const {
  const FormatPair* pair = table_.Find(group);
  return pair != nullptr ? pair->bitOrder : 0;
}

void CFormatGroupsDisplayOptions::SetGroupBitOrder(int group, int order) {
  if (FormatPair* pair = table_.Find(group)) pair->bitOrder = order;
}

int CFormatGroupsDisplayOptions::GetAllowedFormats(int group) const {
  const FormatGroupDesc* desc = table_.FindDesc(group);
  return desc != nullptr ? (desc->allowedFormats & 0xFF) : 0;
}

int CFormatGroupsDisplayOptions::GetFieldGroup(int group) const {
  const FormatGroupDesc* desc = table_.FindDesc(group);
  return desc != nullptr ? desc->fieldGroup : 100;
}

std::string CFormatGroupsDisplayOptions::GetCaption(int group) const {
  const FormatGroupDesc* desc = table_.FindDesc(group);
  if (desc == nullptr) return {};
  // Group 102 takes its caption from the application's name for level 0, so it can't come from the
  // static descriptor.
  if (group == 102) return GetDisplayOptionsServices().GetLevelName(0) + " #";
  return desc->caption;
}

std::string CFormatGroupsDisplayOptions::GetFormatName(int format) {
  switch (format) {
    case 1: return "Hex";
    case 2: return "Dec";
    case 3: return "Bin";
    case 4: return "ASCII";
    default: return {};
  }
}

std::string CFormatGroupsDisplayOptions::GetBitOrderName(int bitOrder) {
  return bitOrder == 1 ? "MSB to LSB" : bitOrder == 2 ? "LSB to MSB" : std::string();
}

const FormatGroupDesc* CFormatGroupsDisplayOptions::GetDescriptor(int position, bool generic) const {
  return table_.DescAt(position, generic);
}

void CFormatGroupsDisplayOptions::CopyFrom(const CFormatGroupsDisplayOptions& other) {
  if (&other == this) return;
  table_.GenericValues() = other.table_.GenericValues();
  // Product values match by index, so they are copied only between holders of the same table. A
  // USB holder copying from a generic one keeps its own USB values.
  if (table_.ProductTable() == other.table_.ProductTable()) table_.ProductValues() = other.table_.ProductValues();
}

void CFormatGroupsDisplayOptions::Normalize() {
  const auto& generic = table_.GenericTable();
  for (std::size_t i = 0; i < generic.size(); ++i)
    table_.GenericValues()[i] = Normalized(table_.GenericValues()[i], generic[i]);
  if (const auto* product = table_.ProductTable())
    for (std::size_t i = 0; i < product->size(); ++i)
      table_.ProductValues()[i] = Normalized(table_.ProductValues()[i], (*product)[i]);
}

void CFormatGroupsDisplayOptions::SerializeBase(platform::Archive& ar) {
  if (ar.IsStoring()) {
    table_.StoreByName(ar, true, WritePair);
    return;
  }
  table_.LoadBase(ar, ar.GetObjectSchema(), grouptables::OldGenericFormatNames(1), ReadPair);
  // This also covers product pairs that the USB class read before calling SerializeBase.
  Normalize();
}

void CFormatGroupsDisplayOptions::Serialize(platform::Archive& ar) { SerializeBase(ar); }

CUsbFormatGroupsDisplayOptions::CUsbFormatGroupsDisplayOptions()
    : CFormatGroupsDisplayOptions(&grouptables::UsbFormats()) {}

void CUsbFormatGroupsDisplayOptions::Serialize(platform::Archive& ar) {
  if (ar.IsLoading()) {
    const unsigned schema = ar.GetObjectSchema();
    if (schema == 0) throw platform::ArchiveException(platform::ArchiveException::badSchema);
    // Records below schema 4 carry the product values ahead of the base record, so they must be
    // consumed here first. The schema is also taken before SerializeClass, because SerializeBase
    // asks the archive for it again.
    if (schema < 4) table_.LoadOldProduct(ar, grouptables::OldUsbFormatNames(schema), ReadPair);
  }
  ar.SerializeClass(&CFormatGroupsDisplayOptions::kSerialClass);
  SerializeBase(ar);
}
