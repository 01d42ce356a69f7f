// A small stored class kept for generator settings: one 32-bit value
// (schema 1), creatable by its stored name.
#pragma once

#include <cstdint>

#include "platform/core/Archive.h"

namespace legacy {

class GeneratorOptions : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(GeneratorOptions)

 public:
  void Serialize(platform::Archive& ar) override;
  std::int32_t value = 0;
};

}  // namespace legacy
