// Dialog and control ids of the generator scripts (their commands are in
// documents/CommandIds.h).
#pragma once

#include <cstdint>

namespace gen {

// The "Export to Generator Text" dialog and its controls.
constexpr std::uint32_t kIddUtgExport = 11279;
constexpr std::uint32_t kIdcUtgFromPacket = 15264;
constexpr std::uint32_t kIdcUtgToPacket = 15265;
constexpr std::uint32_t kIdcUtgIncludeNaks = 15266;
constexpr std::uint32_t kIdcUtgIncludeDeviceSide = 15267;
constexpr std::uint32_t kIdcUtgAutoFrames = 15268;
constexpr std::uint32_t kIdcUtgKeepFrames = 15269;
constexpr std::uint32_t kIdcUtgChannel0 = 15270;
constexpr std::uint32_t kIdcUtgChannel1 = 15271;
constexpr std::uint32_t kIdcUtgExactEop = 15288;

}  // namespace gen
