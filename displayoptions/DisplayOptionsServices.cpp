/*
 * Answers level names and level sets from the active level descriptor, and hands out the installed
 * services object through an atomic pointer, with a static one in its place while that pointer is
 * null.
 */
#include "displayoptions/DisplayOptionsServices.h"

#include <atomic>

#include "trace/CLevelDescriptor.h"

namespace {

DisplayOptionsServices gStandIn;
std::atomic<DisplayOptionsServices*> gServices{nullptr};

}  // namespace

std::string DisplayOptionsServices::GetLevelName(int level) const {
  return level >= 0 && level < kLevelCount ? GetActiveLevelDescriptor().GetLevelName(level) : std::string();
}

std::uint32_t DisplayOptionsServices::GetBaseLevels() const { return GetActiveLevelDescriptor().baseLevels.Bits(); }

std::uint32_t DisplayOptionsServices::GetDefinedLevels() const {
  return GetActiveLevelDescriptor().ExpandWithDerivedLevels().Bits();
}

int DisplayOptionsServices::FindLevelByName(const std::string& name) const {
  // GetLevelName is virtual, so an installed object's own names are searched.
  for (int level = 0; level < 30; ++level)
    if (GetLevelName(level) == name) return level;
  return -1;
}

// Only the pointer is kept: the object must outlive its use here.
void SetDisplayOptionsServices(DisplayOptionsServices* services) { gServices.store(services); }

DisplayOptionsServices& GetDisplayOptionsServices() {
  DisplayOptionsServices* services = gServices.load();
  return services != nullptr ? *services : gStandIn;
}
