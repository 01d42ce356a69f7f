/*
 * Stores a marker as its packet number followed by its text, and loads both back in that order.
 */
#include "documents/MarkerInfo.h"

#include "platform/core/System.h"

namespace legacy {

PLATFORM_IMPLEMENT_SERIAL_NAMED(MarkerInfo, "MarkerInfo", nullptr, 0x80000001)

void MarkerInfo::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint32_t>(packet);
    ar.WriteString(text);
    return;
  }
  const unsigned schema = ar.GetObjectSchema();
  if (schema == platform::kNoSchema) {
    platform::Beep();
    return;
  }
  // The schema number sits in the low 16 bits, so 0x80000001 counts as schema 1.
  if ((schema & 0xFFFF) != 1) {
    unknownSchema_ = true;
    return;
  }
  std::uint32_t value = 0;
  ar >> value;
  packet = static_cast<std::int32_t>(value);
  text = ar.ReadString();
}

}  // namespace legacy
