#include "platform/core/ArchiveObjects.h"

namespace archiveio {

platform::Serializable* ReadOwned(platform::Archive& ar, const platform::SerialClass* expected) {
  // Every criteria object has one owner, and read objects may already be
  // deleted (copied and dropped) while the archive runs: a reference to an
  // object read before is refused, inside this object as well.
  const bool refused = ar.RefuseObjectReferences;
  ar.RefuseObjectReferences = true;
  try {
    platform::Serializable* object = ar.ReadObject(expected);
    ar.RefuseObjectReferences = refused;
    return object;
  } catch (...) {
    ar.RefuseObjectReferences = refused;
    throw;
  }
}

std::uint32_t ReadBoundedCount(platform::Archive& ar, std::uint32_t max) { return ar.ReadCount(max); }

void WriteListCount(platform::Archive& ar, std::uint32_t count) {
  if (count < 0xFFFF) {
    ar << static_cast<std::uint16_t>(count);
  } else {
    ar << static_cast<std::uint16_t>(0xFFFF);
    ar << count;
  }
}

std::uint32_t ReadListCount(platform::Archive& ar, std::uint32_t max) {
  std::uint16_t small = 0;
  ar >> small;
  std::uint32_t count = small;
  if (small == 0xFFFF) ar >> count;
  if (count > max) throw platform::ArchiveException(platform::ArchiveException::badIndex, "list count");
  return count;
}

}  // namespace archiveio
