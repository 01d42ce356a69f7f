/*
 * Maps level names to level numbers, with aliases as a second way in. BuildFromDescriptor takes
 * short names only, so a full name is found only when an alias pair leads to the short one. Adding
 * keeps the pairs in ascending id order, on which FirstFreeId relies.
 */
#include "trace/CLevelNameTable.h"



void CLevelNameTable::BuildFromDescriptor(const CLevelDescriptor& descriptor) {
  pairs_.clear();
  for (LevelMaskIterator it(descriptor.ExpandWithDerivedLevels(), false); it.level != -1;
       LevelMaskNext(it)) {
    pairs_.push_back({it.level, descriptor.shortNames[it.level]});
  }
  namePairs_ = descriptor.namePairs;
}

void CLevelNameTable::CopyFrom(const CLevelNameTable& other) {
  pairs_ = other.pairs_;
  namePairs_ = other.namePairs_;
}

void CLevelNameTable::RemoveAll() {
  pairs_.clear();
  namePairs_.clear();
}

std::int32_t CLevelNameTable::Find(const std::string& name) const {
  // An alias resolves to the level that bears the name; alias chains are
  // followed at most as many times as there are pairs, so a cycle ends.
  const std::string* wanted = &name;
  // A real name wins over an alias. With the pairs {A, B} and {B, A} and neither name in the
  // table, the third pass ends the search with -1.
  for (std::size_t hops = 0; hops <= namePairs_.size(); ++hops) {
    for (const IdNamePair& pair : pairs_) {
      if (pair.name == *wanted) {
        return pair.id;
      }
    }
    const StringPair* alias = nullptr;
    for (const StringPair& pair : namePairs_) {
      if (pair.second == *wanted) {
        alias = &pair;
        break;
      }
    }
    if (alias == nullptr) {
      return -1;
    }
    wanted = &alias->first;
  }
  return -1;
}

std::int32_t CLevelNameTable::FindOrAdd(const std::string& name, bool add, std::int32_t id) {
  for (const IdNamePair& pair : pairs_) {
    if (pair.name == name) {
      return pair.id;
    }
  }
  for (const StringPair& pair : namePairs_) {
    if (pair.second == name) {
      // An alias is not added as a name of its own, even with add set; if its level is unknown the
      // answer is -1.
      return Find(pair.first);
    }
  }
  if (!add) {
    return -1;
  }
  if (id == -1) {
    const std::int32_t newId = FirstFreeId();
    pairs_.insert(pairs_.begin() + newId, IdNamePair{newId, name});
    return newId;
  }
  for (const IdNamePair& pair : pairs_) {
    if (pair.id == id) {
      // An id already in use keeps its present name.
      return id;
    }
  }
  if (id < 0) {
    return -1;
  }
  const auto position = static_cast<std::size_t>(id);
  if (position >= pairs_.size()) {
    // With ids 0 to 3 present, adding id 6 puts default pairs at positions 4 and 5, so that the
    // new pair lands at position 6.
    pairs_.resize(position);  // default pairs {-1, ""} up to the id
    pairs_.push_back({id, name});
  } else {
    pairs_.insert(pairs_.begin() + id, IdNamePair{id, name});
  }
  return id;
}

std::int32_t CLevelNameTable::FirstFreeId() const {
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    // Ids 0, 1, 3 give 2, the position where the new pair must go to keep the order. Default pairs
    // hold -1 and are passed over.
    if (pairs_[i].id > static_cast<std::int32_t>(i)) {
      return static_cast<std::int32_t>(i);
    }
  }
  return static_cast<std::int32_t>(pairs_.size());
}
