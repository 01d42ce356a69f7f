// A table of named script values: the members that scripts read as in.x
// and write as out.x. Base of the decode contexts. Not synchronised: used
// by the thread that runs the script and by its caller in turn.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "decoding/CPValue.h"

class CPContext {
 public:
  CPContext() = default;
  CPContext(const CPContext&) = delete;
  CPContext& operator=(const CPContext&) = delete;
  virtual ~CPContext();

  // Stores a copy under name (created when absent); the stored member.
  virtual CPValue& SetMember(const std::string& name, const CPValue& value);
  // A copy of the member, NULL when absent (nothing is created).
  virtual CPValue GetMember(const std::string& name) const;
  // The member itself for in-place change; created NULL when absent.
  virtual CPValue& GetMemberRef(const std::string& name);

  // The bucket of a name: hash x 33 + c over its bytes (signed), mod 17.
  static unsigned Bucket(const std::string& name);

 private:  // state
  struct Member {
    std::string name;
    CPValue value;
  };
  static constexpr unsigned kBuckets = 17;
  // Each bucket's chain, newest member first (held in insertion order, so
  // lookups walk it backwards).
  std::vector<std::array<std::vector<Member*>, kBuckets>> table_;
  CPValue* Find(const std::string& name) const;
};
