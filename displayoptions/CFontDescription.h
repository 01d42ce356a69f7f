// Names one of the view's two fonts (field captions, data dumps): face name,
// bold and italic. The view takes the height from its zoom. Plain data.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Archive.h"

class CFontDescription : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CFontDescription)

 public:
  CFontDescription() = default;
  CFontDescription(std::string face, std::int32_t bold, std::int32_t italic)
      : FaceName(std::move(face)), Bold(bold), Italic(italic) {}

  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CFontDescription& other);
  // The weight the view creates the font with.
  int Weight() const { return Bold ? 700 : 400; }
  bool operator==(const CFontDescription& other) const {
    return FaceName == other.FaceName && Bold == other.Bold && Italic == other.Italic;
  }

  std::string FaceName;
  std::int32_t Bold = 0;
  std::int32_t Italic = 0;
};
