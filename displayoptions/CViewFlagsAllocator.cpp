/*
 * Keeps up to 32 on/off flags per level, with slot n standing for bit 1 << n, and a second table
 * that leads from a cell type number to its slot. A separate list, saved_, mirrors the values that
 * persist, keyed by level name and flag name, and that list alone is archived. Registering a flag
 * or changing its value writes the slot first and then the list through RecordValue. Loading goes
 * the other way: it replaces the list and then pushes the values into slots that are already
 * filled, so a flag has to be registered before the load to receive its stored value.
 */
#include "displayoptions/CViewFlagsAllocator.h"

#include <algorithm>

#include "displayoptions/DisplayOptionsServices.h"
#include "displayoptions/OptText_p.h"
#include "platform/core/MessageBox.h"
#include "platform/core/ArchiveObjects.h"

PLATFORM_IMPLEMENT_SERIAL(CLevelViewFlagDescrForSaving, nullptr, 1)
PLATFORM_IMPLEMENT_SERIAL(CViewFlagsAllocator, nullptr, 2)

namespace {

// Bits 0 to 29, one for each standard level; level 30 has a row in the tables but gets no standard
// flags.
constexpr std::uint32_t kAllLevels = 0x3FFFFFFF;

// Index of the lowest set bit: 256 gives 8, and 6 gives 1, so a mask of several bits stands for
// its lowest flag. Zero must be answered first, as the loop would never meet a set bit.
int LowestSlot(std::uint32_t bit) {
  if (bit == 0) return -1;
  int slot = 0;
  while (!(bit & 1u)) {
    bit >>= 1;
    ++slot;
  }
  return slot;
}

}  // namespace

void CLevelViewFlagDescrForSaving::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    opttext::Store(ar, LevelName);
    ar << static_cast<std::uint32_t>(Values.size());
    for (const auto& [name, value] : Values) {
      opttext::Store(ar, name);
      ar << value;
    }
    return;
  }
  // Reads in exactly the order the storing branch writes: level name, count, then name and value
  // pairs. Any change to one branch needs the same change in the other.
  LevelName = opttext::Load(ar);
  const std::uint32_t count = ar.ReadCount(opttext::kMaxEntries);
  Values.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name = opttext::Load(ar);
    std::int32_t value = 0;
    ar >> value;
    Values.emplace_back(std::move(name), value);
  }
}

CViewFlagsAllocator::CViewFlagsAllocator() {
  // typeIndex_ has no initial values of its own, and -1 is what marks a type number as free, so
  // this must run before any flag is registered.
  Clear();
  // The standard set depends only on the level names, and every set of
  // display options starts from it: build it once per set of names (per
  // thread) and copy it after.
  struct Standard {
    std::array<std::string, kStandardLevels> levelNames;
    std::unique_ptr<CViewFlagsAllocator> flags;
  };
  thread_local Standard standard;
  const DisplayOptionsServices& services = GetDisplayOptionsServices();
  std::array<std::string, kStandardLevels> names;
  for (int level = 0; level < kStandardLevels; ++level) names[level] = services.GetLevelName(level);
  // The names are compared because saved_ is keyed by them: a set built under other level names
  // would carry records that no longer match.
  if (standard.flags != nullptr && names == standard.levelNames) {
    CopyFrom(*standard.flags);
    return;
  }
  // The names are kept only with the set built under them: a build that
  // throws leaves no set behind that another one of these names would copy.
  standard.flags.reset();
  RegisterStandardFlags();
  // This goes through the copy constructor, which does not build the standard set, so filling the
  // cache does not recurse into this constructor.
  standard.flags = std::make_unique<CViewFlagsAllocator>(*this);
  standard.levelNames = std::move(names);
}

// Fills slots 0 to 7 on levels 0 to 29, all switched off, plus slot 8 on level 3. "DataBlockUndef"
// holds type number 0, so decoders' data cells are numbered from 1. The last argument is 0 for
// "HidFindAll" and "HidRange", whose values are therefore not recorded for storing.
void CViewFlagsAllocator::RegisterStandardFlags() {
  RegisterLevelViewFlag(kAllLevels, "HidExpl", 1, kNoType, 0, 1);
  RegisterLevelViewFlag(kAllLevels, "HidColl", 2, kNoType, 0, 1);
  RegisterLevelViewFlag(kAllLevels, "HidHid", 4, kNoType, 0, 1);
  RegisterLevelViewFlag(kAllLevels, "DataBlockUndef", 8, 0, 0, 1);
  RegisterLevelViewFlag(kAllLevels, "AddInfo", 16, kNoType, 0, 1);
  RegisterLevelViewFlag(kAllLevels, "Expand", 32, kNoType, 0, 1);
  RegisterLevelViewFlag(kAllLevels, "HidFindAll", 64, kNoType, 0, 0);
  RegisterLevelViewFlag(kAllLevels, "HidRange", 128, kNoType, 0, 0);
  // The decoding scripts' transfer flag, on the transfer level only.
  RegisterLevelViewFlag(1u << 3, "Script-Based Decoded Transfer", 256, kNoType, 0, 1);
}

CViewFlagsAllocator::CViewFlagsAllocator(const CViewFlagsAllocator& other) : platform::Serializable() {
  Clear();
  CopyFrom(other);
}

CViewFlagsAllocator::~CViewFlagsAllocator() = default;

void CViewFlagsAllocator::Clear() {
  for (auto& row : slots_)
    for (auto& slot : row) slot.reset();
  for (auto& row : typeIndex_) row.fill(-1);
  saved_.clear();
}

// The records are held by pointer, so the answer stays valid when saved_ grows, but not after its
// record is erased or the list is cleared.
CLevelViewFlagDescrForSaving* CViewFlagsAllocator::FindSaved(const std::string& levelName) const {
  for (const auto& record : saved_)
    if (record->LevelName == levelName) return record.get();
  return nullptr;
}

// Mirrors a flag's value into the record of its level, creating the record at need and overwriting
// an entry of the same name, so repeated changes do not pile up entries.
void CViewFlagsAllocator::RecordValue(const ViewFlagDescriptor& flag) {
  const std::string levelName = GetDisplayOptionsServices().GetLevelName(flag.level);
  CLevelViewFlagDescrForSaving* record = FindSaved(levelName);
  if (record == nullptr) {
    saved_.push_back(std::make_unique<CLevelViewFlagDescrForSaving>());
    record = saved_.back().get();
    record->LevelName = levelName;
  }
  // The level's record has been created by now even for a flag that does not persist, so a record
  // may hold no values.
  if (!flag.saved) return;
  for (auto& [name, value] : record->Values)
    if (name == flag.name) {
      value = flag.value;
      return;
    }
  record->Values.emplace_back(flag.name, flag.value);
}

void CViewFlagsAllocator::ForgetValue(const ViewFlagDescriptor& flag) {
  const std::string levelName = GetDisplayOptionsServices().GetLevelName(flag.level);
  auto it = std::find_if(saved_.begin(), saved_.end(), [&](const auto& r) { return r->LevelName == levelName; });
  if (it == saved_.end()) return;
  auto& values = (*it)->Values;
  values.erase(std::remove_if(values.begin(), values.end(), [&](const auto& p) { return p.first == flag.name; }),
               values.end());
  // A level left without values loses its whole record, so nothing is stored for it.
  if (values.empty()) saved_.erase(it);
}

// Puts a new descriptor into the slot of the bit, replacing whatever was there. An invalid level
// or a zero bit is ignored without a message.
void CViewFlagsAllocator::RegisterOnLevel(int level, const std::string& name, std::uint32_t bit,
                                          std::uint8_t typeId, std::int32_t value, std::int32_t decoderOwned,
                                          std::int32_t saved) {
  const int slot = LowestSlot(bit);
  if (!ValidLevel(level) || slot < 0) return;
  auto flag = std::make_unique<ViewFlagDescriptor>();
  flag->level = level;
  flag->name = name;
  flag->bit = bit;
  flag->typeId = typeId;
  flag->value = value;
  flag->decoderOwned = decoderOwned;
  flag->saved = saved;
  if (typeId != kNoType && typeId < kSlots) typeIndex_[level][typeId] = slot;
  slots_[level][slot] = std::move(flag);
  // The local pointer is empty after the move, so the value is recorded from the descriptor in the
  // slot.
  RecordValue(*slots_[level][slot]);
}

void CViewFlagsAllocator::RegisterLevelViewFlag(std::uint32_t levelSet, const std::string& name, std::uint32_t bit,
                                                std::uint8_t typeId, std::int32_t value, std::int32_t saved) {
  // Flags registered here are marked as not owned by a decoder, which is why FreeLevelTypes leaves
  // them in place.
  for (int level = 0; level < kStandardLevels; ++level)
    if (levelSet & (1u << level)) RegisterOnLevel(level, name, bit, typeId, value, 0, saved);
}

// Takes the lowest free slot and, for a data cell, also the lowest free type number; the two are
// independent. On level 0 with just the standard flags, the first data cell gets slot 8 (bit 256)
// and type 1.
std::uint32_t CViewFlagsAllocator::AllocateCellType(int level, const std::string& name, std::int32_t value,
                                                    int dataCell, std::int32_t decoderOwned, std::int32_t saved) {
  if (!ValidLevel(level)) return 0;
  int slot = -1;
  for (int s = 0; s < kSlots; ++s)
    if (!slots_[level][s]) {
      slot = s;
      break;
    }
  if (slot < 0) {
    const std::string levelName = GetDisplayOptionsServices().GetLevelName(level);
    platform::MessageBox(platform::StrFormat(dataCell ? "Error: too many types of data cells in %s decoder"
                                                      : "Error: too many types of blocks of cells in %s decoder",
                                             levelName.c_str()));
    return 0;
  }
  // Blocks of cells keep kNoType: they use up a slot but no type number, and GetTypeFlag cannot
  // find them.
  std::uint8_t typeId = kNoType;
  if (dataCell)
    for (int t = 0; t < kSlots; ++t)
      if (typeIndex_[level][t] == -1) {
        typeId = static_cast<std::uint8_t>(t);
        break;
      }
  const std::uint32_t bit = 1u << slot;
  RegisterOnLevel(level, name, bit, typeId, value, decoderOwned, saved);
  return bit;
}

// Removes the decoder-owned flags of the chosen levels together with their saved values, then
// releases the type numbers nobody uses any more.
void CViewFlagsAllocator::FreeLevelTypes(std::uint32_t levelSet) {
  for (int level = 0; level < kLevels && level < 32; ++level) {
    if (!(levelSet & (1u << level))) continue;
    for (auto& slot : slots_[level])
      if (slot && slot->decoderOwned) {
        // Must come before the reset, since it reads the level and name from the descriptor.
        ForgetValue(*slot);
        slot.reset();
      }
    // A type number is released only when no remaining flag carries it; number 0 thus stays taken
    // while "DataBlockUndef" is registered.
    for (int t = 0; t < kSlots; ++t) {
      bool carried = false;
      for (const auto& slot : slots_[level])
        if (slot && slot->typeId == t) carried = true;
      if (!carried) typeIndex_[level][t] = -1;
    }
  }
}

// The pointer belongs to the allocator, as with GetTypeFlag and GetDescriptor: it dangles once the
// slot is registered again, freed or overwritten by CopyFrom.
const ViewFlagDescriptor* CViewFlagsAllocator::LookupFlag(int level, const std::string& name) const {
  if (!ValidLevel(level)) return nullptr;
  for (const auto& slot : slots_[level])
    if (slot && slot->name == name) return slot.get();
  return nullptr;
}

const ViewFlagDescriptor* CViewFlagsAllocator::GetTypeFlag(int level, int typeId) const {
  // Only the low byte counts, so 0x103 is looked up as type 3. kNoType (255) fails the range check
  // and gives null.
  const int type = typeId & 0xFF;
  if (!ValidLevel(level) || type >= kSlots) return nullptr;
  const int slot = typeIndex_[level][type];
  return slot >= 0 ? slots_[level][slot].get() : nullptr;
}

const ViewFlagDescriptor* CViewFlagsAllocator::GetDescriptor(int level, std::uint32_t bit) const {
  const int slot = LowestSlot(bit);
  if (!ValidLevel(level) || slot < 0) return nullptr;
  return slots_[level][slot].get();
}

// Joins the bits of the flags that are on: with slots 0 and 5 on, the mask is 1 + 32 = 33.
std::uint32_t CViewFlagsAllocator::GetLevelFlagMask(int level) const {
  if (!ValidLevel(level)) return 0;
  std::uint32_t mask = 0;
  for (const auto& slot : slots_[level])
    if (slot && slot->value != 0) mask |= slot->bit;
  return mask;
}

int CViewFlagsAllocator::IsCellTypeSlot(int level, int slot) const {
  if (!ValidLevel(level) || slot < 0 || slot >= kSlots) return 0;
  return slots_[level][slot] && slots_[level][slot]->typeId != kNoType ? 1 : 0;
}

void CViewFlagsAllocator::SetLevelFlagValues(int level, std::int32_t value, int cellTypesOnly) {
  if (!ValidLevel(level)) return;
  for (auto& slot : slots_[level]) {
    if (!slot || (cellTypesOnly && slot->typeId == kNoType)) continue;
    slot->value = value;
    RecordValue(*slot);
  }
}

void CViewFlagsAllocator::SetFlagValue(int level, std::uint32_t bit, std::int32_t value) {
  const int slot = LowestSlot(bit);
  if (!ValidLevel(level) || slot < 0 || !slots_[level][slot]) return;
  slots_[level][slot]->value = value;
  RecordValue(*slots_[level][slot]);
}

void CViewFlagsAllocator::CopyFrom(const CViewFlagsAllocator& other) {
  // Without this check a self-copy would clear saved_ and then find nothing left to copy.
  if (&other == this) return;
  for (int level = 0; level < kLevels; ++level)
    for (int s = 0; s < kSlots; ++s)
      slots_[level][s] = other.slots_[level][s] ? std::make_unique<ViewFlagDescriptor>(*other.slots_[level][s]) : nullptr;
  // Slot numbers are the same in both objects, so the index can be copied as it is.
  typeIndex_ = other.typeIndex_;
  saved_.clear();
  saved_.reserve(other.saved_.size());
  for (const auto& record : other.saved_) {
    auto copy = std::make_unique<CLevelViewFlagDescrForSaving>();
    copy->LevelName = record->LevelName;
    copy->Values = record->Values;
    saved_.push_back(std::move(copy));
  }
}

void CViewFlagsAllocator::Serialize(platform::Archive& ar) { SerializeWithSchema(ar, ar.GetObjectSchema()); }

void CViewFlagsAllocator::SerializeWithSchema(platform::Archive& ar, unsigned schema) {
  const DisplayOptionsServices& services = GetDisplayOptionsServices();
  if (ar.IsStoring()) {
    // The count is written ahead of the records, so the records whose level name is currently
    // known are gathered first; the others are left out of the stored form.
    std::vector<const CLevelViewFlagDescrForSaving*> known;
    for (const auto& record : saved_)
      if (services.FindLevelByName(record->LevelName) >= 0) known.push_back(record.get());
    ar << static_cast<std::uint32_t>(known.size());
    for (const auto* record : known) ar.WriteObject(record);
    return;
  }

  const std::uint32_t count = ar.ReadCount(opttext::kMaxEntries);
  saved_.clear();
  if (schema >= 2) {
    for (std::uint32_t i = 0; i < count; ++i) {
      auto record = archiveio::ReadOwnedAs<CLevelViewFlagDescrForSaving>(ar, &CLevelViewFlagDescrForSaving::kSerialClass);
      if (record) saved_.push_back(std::move(record));
    }
  } else {
    // Below schema 2 the data is a flat run of level name, flag name and value. The entries are
    // grouped by level here, and a repeated flag name keeps its last value.
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::string levelName = opttext::Load(ar);
      std::string flagName = opttext::Load(ar);
      std::int32_t value = 0;
      ar >> value;
      CLevelViewFlagDescrForSaving* record = FindSaved(levelName);
      if (record == nullptr) {
        saved_.push_back(std::make_unique<CLevelViewFlagDescrForSaving>());
        record = saved_.back().get();
        record->LevelName = levelName;
      }
      bool set = false;
      for (auto& [name, stored] : record->Values)
        if (name == flagName) {
          stored = value;
          set = true;
        }
      if (!set) record->Values.emplace_back(std::move(flagName), value);
    }
  }
  // Hands the loaded values to the registered flags. Records of unknown levels stay in saved_ but
  // reach no slot, and a flag the data does not mention keeps the value it had.
  for (const auto& record : saved_) {
    const int level = services.FindLevelByName(record->LevelName);
    if (level < 0) continue;
    for (const auto& [name, value] : record->Values)
      for (auto& slot : slots_[level])
        if (slot && slot->name == name) {
          // A flag that does not persist ignores a stored entry of its name.
          if (slot->saved) slot->value = value;
          break;
        }
  }
}
