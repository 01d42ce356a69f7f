/*
 * Keeps an ordered list of header fields per registry kind and lets the user's order and hidden
 * states survive a save and load. The manager builds its sets from the registry defaults, then a
 * load overwrites those sets whose kind still exists. Each set checks the registry's signature
 * itself and falls back to defaults when it differs. Within a set, the position in Entries follows
 * the order numbers, and moves, cursors and the stored form all rely on that.
 */
#include "displayoptions/CHeaderFieldManager.h"

#include <algorithm>
#include <cstdlib>

#include "displayoptions/OptText_p.h"
#include "platform/core/ArchiveObjects.h"

PLATFORM_IMPLEMENT_SERIAL(CHeaderFieldSet, nullptr, 1)
PLATFORM_IMPLEMENT_SERIAL(CHeaderFieldManager, nullptr, 1)

namespace {

// Returns null when there is no registry or the kind is outside it, so a kind read from an archive
// can be looked up without a prior range check.
const HeaderKindRecord* RegistryRecord(std::int32_t kind) {
  const std::vector<HeaderKindRecord>* registry = GetDisplayOptionsServices().GetHeaderKinds();
  if (registry == nullptr || kind < 0 || kind >= static_cast<std::int32_t>(registry->size())) return nullptr;
  return &(*registry)[kind];
}

}  // namespace

// --- set --------------------------------------------------------------------

void CHeaderFieldSet::CopyFrom(const CHeaderFieldSet& other) {
  if (&other == this) return;
  Kind = other.Kind;
  Owner = other.Owner;
  Entries = other.Entries;
}

void CHeaderFieldSet::ResetToDefaults() {
  const HeaderKindRecord* record = RegistryRecord(Kind);
  // A kind without a record or defaults leaves Entries as they are.
  if (record != nullptr && !record->defaults.empty()) Entries = record->defaults;
}

HeaderFieldEntry* CHeaderFieldSet::FindField(std::int32_t fieldId) {
  for (auto& entry : Entries)
    if (entry.fieldId == fieldId) return &entry;
  return nullptr;
}

// With states shown, hidden, hidden, shown, going forward from 0 gives 3 and going backwards from
// 3 gives 0. Going forward from 3 finds nothing and gives 3 back.
int CHeaderFieldSet::FindNextShownField(bool backwards, int index) const {
  const int count = static_cast<int>(Entries.size());
  for (int i = backwards ? index - 1 : index + 1; i >= 0 && i < count; i += backwards ? -1 : 1)
    if (Entries[i].state != kHidden) return i;
  return index;
}

void CHeaderFieldSet::SwapWithNeighbour(bool up, int index) {
  const int other = up ? index - 1 : index + 1;
  const int count = static_cast<int>(Entries.size());
  if (index < 0 || index >= count || other < 0 || other >= count) return;  // no neighbour: no change
  // Only the order numbers are swapped, and the sort then moves the entries, so positions and
  // order numbers stay in step.
  std::swap(Entries[index].order, Entries[other].order);
  std::stable_sort(Entries.begin(), Entries.end(),
                   [](const HeaderFieldEntry& a, const HeaderFieldEntry& b) { return a.order < b.order; });
}

void CHeaderFieldSet::MoveField(bool up, int index, bool overHidden) {
  if (!overHidden) {
    SwapWithNeighbour(up, index);
    return;
  }
  const int target = FindNextShownField(up, index);
  const int moves = std::abs(index - target);
  // Moves the field by single swaps so the hidden fields keep their relative order. Going up from
  // 4 to a shown field at 1 takes three swaps, at 4, 3 and 2. When no shown field lies that way,
  // target equals index and nothing moves.
  for (int i = 0; i < moves; ++i) SwapWithNeighbour(up, up ? index - i : index + i);
}

void CHeaderFieldSet::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    const HeaderKindRecord* record = RegistryRecord(Kind);
    ar << Kind << (record != nullptr ? record->signature : 0u) << static_cast<std::uint32_t>(Entries.size());
    // The order number is not written, because the sequence of the entries carries it and loading
    // numbers them again from 0.
    for (const auto& entry : Entries) ar << entry.fieldId << entry.state;
    return;
  }
  std::uint32_t signature = 0;
  ar >> Kind >> signature;
  const std::uint32_t count = ar.ReadCount(opttext::kMaxEntries);
  const HeaderKindRecord* record = RegistryRecord(Kind);
  const bool useStored = record != nullptr && record->signature == signature;
  // A changed signature or unknown kind means the stored entries are not used.
  if (useStored)
    Entries.clear();
  else
    ResetToDefaults();
  for (std::uint32_t i = 0; i < count; ++i) {
    HeaderFieldEntry entry;
    // Pairs are read even when they are dropped, or the archive would be left in the middle of
    // this object.
    ar >> entry.fieldId >> entry.state;
    entry.order = static_cast<std::int32_t>(i);
    if (useStored) Entries.push_back(entry);
  }
}

CHeaderFieldSet::Cursor::Cursor(const CHeaderFieldSet* set, bool shownOnly) : set_(set), shownOnly_(shownOnly) {
  if (set_ == nullptr) return;
  if (shownOnly_) {
    const int count = static_cast<int>(set_->Entries.size());
    // The entry count serves as the end position, so a set with no shown field starts out invalid.
    position_ = count;
    for (int i = 0; i < count; ++i)
      if (set_->Entries[i].state != kHidden) {
        position_ = i;
        break;
      }
  }
}

void CHeaderFieldSet::Cursor::Next() {
  if (set_ == nullptr) return;
  const int count = static_cast<int>(set_->Entries.size());
  if (!shownOnly_) {
    if (position_ < count) ++position_;
    return;
  }
  int i = position_ + 1;
  while (i < count && set_->Entries[i].state == kHidden) ++i;
  position_ = i < count ? i : count;
}

bool CHeaderFieldSet::Cursor::IsValid() const {
  return set_ != nullptr && position_ < static_cast<int>(set_->Entries.size());
}

std::int32_t CHeaderFieldSet::Cursor::FieldId() const { return IsValid() ? set_->Entries[position_].fieldId : 100; }

// --- manager ------------------------------------------------------------------

CHeaderFieldManager::CHeaderFieldManager() {
  const std::vector<HeaderKindRecord>* registry = GetDisplayOptionsServices().GetHeaderKinds();
  if (registry == nullptr) return;
  for (std::size_t i = 0; i < registry->size(); ++i) {
    if ((*registry)[i].defaults.empty()) continue;
    // The kind is the registry index, not the position in Sets. If only kinds 0 and 2 have
    // defaults, kind 2 sits at Sets[1], which is why FindSet searches.
    auto set = std::make_unique<CHeaderFieldSet>(static_cast<std::int32_t>(i), this);
    set->ResetToDefaults();
    Sets.push_back(std::move(set));
  }
}

CHeaderFieldSet* CHeaderFieldManager::FindSet(std::int32_t kind) const {
  for (const auto& set : Sets)
    if (set->Kind == kind) return set.get();
  return nullptr;
}

void CHeaderFieldManager::CopyFrom(const CHeaderFieldManager& other) {
  if (&other == this) return;
  Sets.clear();
  for (const auto& set : other.Sets) {
    auto copy = std::make_unique<CHeaderFieldSet>();
    copy->CopyFrom(*set);
    // The set's CopyFrom also copied the other manager's pointer, so the owner must be set again.
    copy->Owner = this;
    Sets.push_back(std::move(copy));
  }
}

void CHeaderFieldManager::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint32_t>(Sets.size());
    for (const auto& set : Sets) ar.WriteObject(set.get());
    return;
  }
  const unsigned schema = ar.GetObjectSchema();
  const std::uint32_t count = ar.ReadCount(opttext::kMaxEntries);
  const bool apply = schema == 1 && GetDisplayOptionsServices().GetHeaderKinds() != nullptr;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each stored set is read before deciding whether to use it, to keep the archive in step. Sets
    // that the archive does not mention keep their defaults.
    auto stored = archiveio::ReadOwnedAs<CHeaderFieldSet>(ar, &CHeaderFieldSet::kSerialClass);
    if (!stored || !apply) continue;
    const HeaderKindRecord* record = RegistryRecord(stored->Kind);
    CHeaderFieldSet* own = FindSet(stored->Kind);
    if (record != nullptr && !record->defaults.empty() && own != nullptr) {
      own->CopyFrom(*stored);
      // The loaded set has no owner, and CopyFrom has just copied that null.
      own->Owner = this;
    }
  }
}
