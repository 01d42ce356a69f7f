/*
 * Finds a cell kind's name and description through a vector that maps the kind to its entry's
 * position, so no lookup has to search. Both getters go through Find and replace a missing entry
 * or null text with a fallback string.
 */
#include "packetkinds/CFieldNameTable.h"

#include <atomic>

CFieldNameTable::CFieldNameTable(const FieldNameEntry* table, int count, int indexSize)
    : table_(table), index_(static_cast<std::size_t>(indexSize > 0 ? indexSize : 0), -1) {
  for (int j = 0; j < count; ++j) {
    const int id = table[j].id;
    // Entries with an id outside the index are skipped and read as unknown; with the default size
    // that starts at 2078.
    if (id >= 0 && id < static_cast<int>(index_.size())) index_[static_cast<std::size_t>(id)] = j;
  }
}

const FieldNameEntry* CFieldNameTable::Find(int id) const {
  // Kinds outside the index are not meant to be asked; they read as unknown.
  if (id < 0 || id >= static_cast<int>(index_.size())) return nullptr;
  const std::int32_t position = index_[static_cast<std::size_t>(id)];
  return position < 0 ? nullptr : &table_[position];
}

std::string CFieldNameTable::GetName(int id) const {
  const FieldNameEntry* entry = Find(id);
  return entry != nullptr && entry->name != nullptr ? entry->name : kUnknownName;
}

std::string CFieldNameTable::GetDescription(int id) const {
  const FieldNameEntry* entry = Find(id);
  return entry != nullptr && entry->description != nullptr ? entry->description : "";
}

namespace {
std::atomic<const CFieldNameTable*> g_fieldNameTable{nullptr};
}  // namespace

// Pairs with the release store below: a thread that sees the pointer also sees the table as it was
// built before being set.
const CFieldNameTable* GetFieldNameTable() { return g_fieldNameTable.load(std::memory_order_acquire); }

void SetFieldNameTable(const CFieldNameTable* table) { g_fieldNameTable.store(table, std::memory_order_release); }
