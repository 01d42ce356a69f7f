// The caption and description of every cell kind that has a field name (the
// USB kinds 2000-2077): a static table of entries and an index by kind. The
// application owns one for the whole run; every cell asks it when it is
// built. Read-only after construction: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of a field-name table: the cell kind, its name and description.
struct FieldNameEntry {
  std::int32_t id;
  const char* name;
  const char* description;
};

class CFieldNameTable {
 public:
  static constexpr int kDefaultIndexSize = 2078;  // kinds 0 to 2077
  static constexpr const char* kUnknownName = "UnkwnField";

  // Indexes the entries: a kind that appears twice keeps its last entry.
  // The table must outlive this object.
  CFieldNameTable(const FieldNameEntry* table, int count, int indexSize = kDefaultIndexSize);

  // The kind's name, "UnkwnField" when the table has none.
  std::string GetName(int id) const;
  // The kind's description, empty when the table has none.
  std::string GetDescription(int id) const;
  // The kind has an entry.
  bool Contains(int id) const { return Find(id) != nullptr; }

 private:
  // The entry of a kind, null for a kind outside the index or without one.
  const FieldNameEntry* Find(int id) const;

  const FieldNameEntry* table_;
  std::vector<std::int32_t> index_;  // entry position per kind, -1 when none
};

// The application's table (null before the application registers one, and
// in tests that install none). The caller keeps ownership.
const CFieldNameTable* GetFieldNameTable();
void SetFieldNameTable(const CFieldNameTable* table);
