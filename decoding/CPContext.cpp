/*
 * Keeps a context's members in a small hash table whose chains own separately allocated entries,
 * so a reference handed out stays good while other members are added.
 */
#include "decoding/CPContext.h"

CPContext::~CPContext() {
  if (table_.empty()) return;
  for (auto& chain : table_.front())
    for (Member* m : chain) delete m;
}

unsigned CPContext::Bucket(const std::string& name) {
  std::uint32_t hash = 0;
  // Going through signed char gives the same bucket whatever the platform's char is: byte 0xE9
  // adds -23 modulo 2^32. The name "ab" gives 97 * 33 + 98 = 3299, bucket 1.
  for (char c : name) hash = hash * 33u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  return hash % kBuckets;
}

CPValue* CPContext::Find(const std::string& name) const {
  if (table_.empty()) return nullptr;
  const auto& chain = table_.front()[Bucket(name)];
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if ((*it)->name == name) return &(*it)->value;
  return nullptr;
}

CPValue& CPContext::SetMember(const std::string& name, const CPValue& value) {
  CPValue& member = GetMemberRef(name);
  member = value;
  return member;
}

CPValue CPContext::GetMember(const std::string& name) const {
  if (CPValue* v = Find(name)) return *v;
  return {};
}

CPValue& CPContext::GetMemberRef(const std::string& name) {
  if (CPValue* v = Find(name)) return *v;
  if (table_.empty()) table_.emplace_back();  // buckets made at the first insertion
  auto* m = new Member{name, {}};
  table_.front()[Bucket(name)].push_back(m);
  return m->value;
}
