// The level names of one side (the running program, or one trace file) as
// (level number, short name) pairs, with the alias pairs of the level
// descriptor; stored inside trace-file sections. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/CLevelDescriptor.h"

namespace platform {
class File;
}

// {id; name}; a default pair holds id -1 and an empty name.
struct IdNamePair {
  std::int32_t id = -1;
  std::string name;
};

class CLevelNameTable {
 public:  // one thread at a time
  // Largest id accepted from a stored table: level numbers are 0-29 and keys
  // are given densely from 0, so anything far beyond is a damaged section.
  static constexpr std::int32_t kMaxStoredId = 1023;
  // Longest stored name, terminating zero included.
  static constexpr std::int32_t kMaxStoredNameLength = 300;

  // Empties the table; appends {l, short name} for every level the
  // descriptor's traces can have, ascending; copies the name pairs.
  void BuildFromDescriptor(const CLevelDescriptor& descriptor);
  void CopyFrom(const CLevelNameTable& other);
  void RemoveAll();

  // The id of a name (or of the level an alias names); with add set, a name
  // the table lacks is added under the given id, or the first free one for -1.
  // Returns -1 when the name is unknown and not added.
  std::int32_t FindOrAdd(const std::string& name, bool add, std::int32_t id);
  // FindOrAdd without adding.
  std::int32_t Find(const std::string& name) const;
  // The smallest position whose pair's id is greater than the position; the
  // pair count when there is none.
  std::int32_t FirstFreeId() const;

  // Writes the stored block (0, entries of non-empty names, -1) and returns
  // its byte count. Throws platform::FileException.
  std::uint32_t Write(platform::File& file) const;
  // Empties the table and reads a stored block. A damaged block (a name longer
  // than 300 bytes, an id outside 0-1023, a block cut short) throws
  // platform::FileException (invalidFile or endOfFile).
  void Read(platform::File& file);

  const std::vector<IdNamePair>& Pairs() const { return pairs_; }
  const std::vector<StringPair>& NamePairs() const { return namePairs_; }
  bool IsEmpty() const { return pairs_.empty(); }

 private:  // state
  std::vector<IdNamePair> pairs_;      // ascending id order
  std::vector<StringPair> namePairs_;  // {name, alias} from the descriptor
};
