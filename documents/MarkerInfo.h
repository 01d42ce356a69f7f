// One marker of an older trace file: a packet number with a text. Stored as
// an archive object of class "MarkerInfo". One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Archive.h"

namespace legacy {

class MarkerInfo : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(MarkerInfo)

 public:
  MarkerInfo() = default;
  MarkerInfo(std::int32_t packet, std::string text) : packet(packet), text(std::move(text)) {}
  MarkerInfo(const MarkerInfo&) = default;
  MarkerInfo& operator=(const MarkerInfo&) = default;

  // Schema 1 reads the packet and the text; another schema reads nothing
  // (the fields keep their defaults); no schema beeps and reads nothing.
  void Serialize(platform::Archive& ar) override;
  // Set after a load when the record's schema was not 1.
  bool UnknownSchema() const { return unknownSchema_; }

 public:  // state
  std::int32_t packet = -1;
  std::string text;

 private:
  bool unknownSchema_ = false;
};

}  // namespace legacy
