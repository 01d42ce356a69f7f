#include "displayoptions/DisplayOptionsServices.h"

#include <atomic>

#include "platform/core/Text.h"

namespace {

DisplayOptionsServices gStandIn;
std::atomic<DisplayOptionsServices*> gServices{nullptr};

}  // namespace

std::string DisplayOptionsServices::GetLevelName(int level) const {
  switch (level) {
    case 0: return "Packet";
    case 1: return "Transaction";
    case 2: return "Split Transaction";
    case 3: return "Transfer";
    default: return (level >= 0 && level < 30) ? platform::StrFormat("Trans %d", level) : std::string();
  }
}

std::string DisplayOptionsServices::GetLevelShortName(int level) const {
  return level == 2 ? std::string("Split Trans") : GetLevelName(level);
}

int DisplayOptionsServices::FindLevelByName(const std::string& name) const {
  for (int level = 0; level < 30; ++level)
    if (GetLevelName(level) == name) return level;
  return -1;
}

void SetDisplayOptionsServices(DisplayOptionsServices* services) { gServices.store(services); }

DisplayOptionsServices& GetDisplayOptionsServices() {
  DisplayOptionsServices* services = gServices.load();
  return services != nullptr ? *services : gStandIn;
}
