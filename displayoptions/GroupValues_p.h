// The values of one family of groups (colours, formats or hidden states): the
// generic groups from 100 and one product range, each with its descriptor
// table, and the stored forms shared by the three group classes: by name
// (current layouts) or by position through an old name table. One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Archive.h"

namespace groupvalues {

// Stored entries name groups; the expected position (entry index plus the
// running offset) is tried first, then the first record of that name.
template <class Desc>
class NameMatcher {
 public:
  explicit NameMatcher(const std::vector<Desc>& table) : table_(table) {}
  int Match(std::size_t entry, const std::string& name) {
    const long long expected = static_cast<long long>(entry) + offset_;
    if (expected >= 0 && expected < static_cast<long long>(table_.size()) && table_[expected].name == name)
      return static_cast<int>(expected);
    for (std::size_t i = 0; i < table_.size(); ++i)
      if (table_[i].name == name) {
        offset_ = static_cast<long long>(i) - static_cast<long long>(entry);
        return static_cast<int>(i);
      }
    return -1;
  }

 private:
  const std::vector<Desc>& table_;
  long long offset_ = 0;
};

// The most entries a stored section may hold.
constexpr std::uint32_t kMaxEntries = 4096;

template <class Desc, class Value>
class Table {
 public:
  // Reads one value (from the archive) and writes one value.
  using ReadValue = std::function<Value(platform::Archive&)>;
  using WriteValue = std::function<void(platform::Archive&, const Value&)>;

  Table(const std::vector<Desc>* generic, const std::vector<Desc>* product) : generic_(generic), product_(product) {
    genericValues_.resize(generic_->size());
    if (product_ != nullptr) productValues_.resize(product_->size());
  }

  int FirstGeneric() const { return generic_->front().id; }
  int LastGeneric() const { return generic_->back().id; }
  int FirstProduct() const { return product_ != nullptr && !product_->empty() ? product_->front().id : 0; }
  int LastProduct() const { return product_ != nullptr && !product_->empty() ? product_->back().id : -1; }

  Value* Find(int id) {
    if (id >= FirstGeneric() && id <= LastGeneric()) return &genericValues_[id - FirstGeneric()];
    if (id >= FirstProduct() && id <= LastProduct()) return &productValues_[id - FirstProduct()];
    return nullptr;
  }
  const Value* Find(int id) const { return const_cast<Table*>(this)->Find(id); }
  const Desc* FindDesc(int id) const {
    if (id >= FirstGeneric() && id <= LastGeneric()) return &(*generic_)[id - FirstGeneric()];
    if (id >= FirstProduct() && id <= LastProduct()) return &(*product_)[id - FirstProduct()];
    return nullptr;
  }
  const Desc* DescAt(int position, bool generic) const {
    const std::vector<Desc>* table = generic ? generic_ : product_;
    if (table == nullptr || position < 0 || position >= static_cast<int>(table->size())) return nullptr;
    return &(*table)[position];
  }

  std::vector<Value>& GenericValues() { return genericValues_; }
  std::vector<Value>& ProductValues() { return productValues_; }
  const std::vector<Value>& GenericValues() const { return genericValues_; }
  const std::vector<Value>& ProductValues() const { return productValues_; }
  const std::vector<Desc>& GenericTable() const { return *generic_; }
  const std::vector<Desc>* ProductTable() const { return product_; }

  // Storing by name: count, then (name, value) for each group.
  void StoreByName(platform::Archive& ar, bool productSection, const WriteValue& write) const {
    ar << static_cast<std::uint32_t>(genericValues_.size());
    for (std::size_t i = 0; i < genericValues_.size(); ++i) {
      ar.WriteString((*generic_)[i].name);
      write(ar, genericValues_[i]);
    }
    if (!productSection) return;
    ar << static_cast<std::uint32_t>(productValues_.size());
    for (std::size_t i = 0; i < productValues_.size(); ++i) {
      ar.WriteString((*product_)[i].name);
      write(ar, productValues_[i]);
    }
  }

  // One section stored by name against a table; unknown names are dropped.
  static void LoadSectionByName(platform::Archive& ar, const std::vector<Desc>* table, std::vector<Value>* values,
                                const ReadValue& read) {
    const std::uint32_t count = ar.ReadCount(kMaxEntries);
    static const std::vector<Desc> kNone;
    NameMatcher<Desc> matcher(table != nullptr ? *table : kNone);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::string name = ar.ReadString();
      const Value value = read(ar);
      const int at = matcher.Match(i, name);
      if (at >= 0) (*values)[at] = value;
    }
  }

  // One section stored by position: entry i is named by the old table.
  static void LoadSectionByPosition(platform::Archive& ar, const std::vector<std::string>& oldNames,
                                    const std::vector<Desc>* table, std::vector<Value>* values,
                                    const ReadValue& read) {
    const std::uint32_t count = ar.ReadCount(kMaxEntries);
    static const std::vector<Desc> kNone;
    NameMatcher<Desc> matcher(table != nullptr ? *table : kNone);
    for (std::uint32_t i = 0; i < count; ++i) {
      const Value value = read(ar);
      if (i >= oldNames.size()) continue;
      const int at = matcher.Match(i, oldNames[i]);
      if (at >= 0) (*values)[at] = value;
    }
  }

  // The base part: by name with a product section (schema 2 or more), or by
  // position through the generic old table without one (schema 1).
  void LoadBase(platform::Archive& ar, unsigned schema, const std::vector<std::string>& oldGenericNames,
                const ReadValue& read) {
    if (schema == 0) throw platform::ArchiveException(platform::ArchiveException::badSchema);
    if (schema == 1) {
      LoadSectionByPosition(ar, oldGenericNames, generic_, &genericValues_, read);
      return;
    }
    LoadSectionByName(ar, generic_, &genericValues_, read);
    LoadSectionByName(ar, product_, &productValues_, read);
  }

  // The old product section of an earlier USB layout.
  void LoadOldProduct(platform::Archive& ar, const std::vector<std::string>& oldNames, const ReadValue& read) {
    LoadSectionByPosition(ar, oldNames, product_, &productValues_, read);
  }

 private:
  const std::vector<Desc>* generic_;
  const std::vector<Desc>* product_;
  std::vector<Value> genericValues_;
  std::vector<Value> productValues_;
};

}  // namespace groupvalues
