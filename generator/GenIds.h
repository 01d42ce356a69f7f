// Command, dialog and control ids of the generator scripts.
#pragma once

#include <cstdint>

namespace gen {

// Trace view commands: a packet range as a host traffic script and as a
// device emulation script.
constexpr std::uint32_t kCmdExportHostUtg = 33075;
constexpr std::uint32_t kCmdExportDeviceUtg = 33076;
// "Edit the active document as text file".
constexpr std::uint32_t kCmdEditAsText = 9049;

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
