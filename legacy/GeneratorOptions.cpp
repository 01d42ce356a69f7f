/*
 * Stores one 32-bit value and reads it back only when the schema's low 16 bits are 1; without a
 * schema, loading beeps instead.
 */
#include "legacy/GeneratorOptions.h"

#include "platform/core/System.h"

namespace legacy {

PLATFORM_IMPLEMENT_SERIAL_NAMED(GeneratorOptions, "GeneratorOptions", nullptr, 0x80000001u)

void GeneratorOptions::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar << value;
    return;
  }
  const unsigned schema = ar.GetObjectSchema();
  if (schema == platform::kNoSchema) {
    platform::Beep();
    return;
  }
  if ((schema & 0xFFFF) == 1) ar >> value;
}

}  // namespace legacy
