// Texts of the display options in the archive: stored as 8-bit code-page
// strings, held as UTF-8 inside.
#pragma once

#include <string>

#include "platform/core/Archive.h"
#include "platform/core/Text.h"

namespace opttext {

inline void Store(platform::Archive& ar, const std::string& utf8) { ar.WriteString(platform::Utf8ToCp1252(utf8)); }
inline std::string Load(platform::Archive& ar) { return platform::Cp1252ToUtf8(ar.ReadString()); }

// The most entries a stored list of the display options may hold.
constexpr std::uint32_t kMaxEntries = 65536;

}  // namespace opttext
