// The item arguments of the tool's range commands.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "trace/LevelItemId.h"

// LEVEL:INDEX, or a bare INDEX for a packet, with LEVEL at most maxLevel;
// false on anything else.
inline bool ParseItemArgument(const std::string& text, LevelItemId& item, long maxLevel) {
  const std::size_t colon = text.find(':');
  const std::string levelText = colon == std::string::npos ? "0" : text.substr(0, colon);
  const std::string indexText = colon == std::string::npos ? text : text.substr(colon + 1);
  char* end = nullptr;
  const long level = std::strtol(levelText.c_str(), &end, 10);
  if (levelText.empty() || *end != '\0' || level < 0 || level > maxLevel) return false;
  const unsigned long index = std::strtoul(indexText.c_str(), &end, 10);
  if (indexText.empty() || *end != '\0' || indexText[0] == '-' || index > kItemIndexMask) return false;
  item = MakeItemId(static_cast<int>(level), static_cast<std::uint32_t>(index));
  return true;
}
