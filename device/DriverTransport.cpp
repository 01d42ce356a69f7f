/*
 * Decides which transport the device code talks through, and splits device path text into the
 * parts a transport needs. An installed transport wins over the configured one, which is built
 * from the profile at first need and then kept. The mutex guards that choice but not the
 * replaceable pause function. ParseUnitPath strips a pipe suffix first and then matches the device
 * name that remains.
 */
#include "device/DriverTransport.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "device/LibusbTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "device/SimulatedUnit.h"
#include "platform/core/Profile.h"

namespace {

std::mutex g_mutex;
DriverTransport* g_installed = nullptr;
std::unique_ptr<DriverTransport> g_configured;

void RealSleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
void (*g_sleep)(int) = RealSleep;

}  // namespace

std::unique_ptr<DriverTransport> CreateConfiguredTransport() {
  const std::string folder = platform::Profile::User().GetString("Misc", "SimulatedUnit");
  // This test has to come before the general one, which accepts every non-empty folder.
  if (!folder.empty() && SimulatedDravoUnit::IsDravoFolder(folder)) return std::make_unique<SimulatedDravoUnit>(folder);
  if (!folder.empty()) return std::make_unique<SimulatedUnit>(folder);
  return std::make_unique<LibusbTransport>();
}

DriverTransport& GetDriverTransport() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_installed != nullptr) return *g_installed;
  // Built under the lock, so two threads cannot create two. A later change of the profile setting
  // has no effect on the object kept here. The reference is used after the lock is released, so an
  // installed transport must outlive its users.
  if (!g_configured) g_configured = CreateConfiguredTransport();
  return *g_configured;
}

DriverTransport* SetDriverTransport(DriverTransport* transport) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DriverTransport* previous = g_installed;
  g_installed = transport;
  return previous;
}

void DeviceSleep(int milliseconds) { g_sleep(milliseconds); }
void SetDeviceSleepFunction(void (*sleep)(int)) { g_sleep = sleep != nullptr ? sleep : RealSleep; }
bool DeviceSleepReplaced() { return g_sleep != RealSleep; }

bool IsUnitProductId(std::uint16_t productId) {
  // Both ends belong to a range: 0x0301 matches 0x0300 to 0x03FF, while 0x0011 matches none.
  for (const ProductIdRange& r : kUnitProductIds)
    if (productId >= r.first && productId <= r.last) return true;
  return false;
}

UnitPath ParseUnitPath(const std::string& fullPath) {
  UnitPath result;
  std::string path = fullPath;
  const struct {
    const char* suffix;
    UnitPath::Pipe pipe;
  } pipes[] = {{"\\READ_RECORDING_MEMORY_PIPE", UnitPath::recording},
               {"\\WRITE_FLASH_PIPE", UnitPath::flash},
               {"\\WRITE_GENERATOR_PIPE", UnitPath::generator},
               {"\\PIPE00", UnitPath::pipe00},
               {"\\PIPE01", UnitPath::generator}};
  for (const auto& p : pipes) {
    const std::string suffix = p.suffix;
    // The path must be longer than the suffix, so a suffix standing alone is not stripped.
    if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      result.pipe = p.pipe;
      path.resize(path.size() - suffix.size());
      break;
    }
  }
  const std::string prefix = "\\\\.\\";
  // Without the prefix, only a path starting with a slash is recognised, as a card-bus node.
  // Otherwise the kind stays none even though the pipe may already be set, so callers must test
  // the kind first.
  if (path.rfind(prefix, 0) != 0) {
    if (!path.empty() && path[0] == '/') result.kind = UnitPath::cardbus;
    return result;
  }
  const std::string name = path.substr(prefix.size());
  if (name == "DravoUSB") {
    // The older units: one product id, pipes PIPE00 and PIPE01.
    result.kind = UnitPath::platform;
    result.productId = kDravoProductId;
  } else if (name == "VeltisUSB20") {
    result.kind = UnitPath::standalone;
    result.productId = 0x10;
  } else if (name == "ZEDA_Generic_QMX_0") {
    result.kind = UnitPath::platform;
    result.productId = 0x100;
  } else if (name == "ZEDA_Generic_QMX_30K_0") {
    result.kind = UnitPath::platform;
    result.productId = 0x200;
  } else if (name == "ZEDA_Generic_QMX_4100H_0") {
    result.kind = UnitPath::platform;
    result.productId = 0x300;
  } else if (name.rfind("ZEDA_QMX_Product_", 0) == 0) {
    // 17 is the length of the prefix just matched. For "ZEDA_QMX_Product_301_0" the rest is
    // "301_0", which gives product id 0x301 and instance 0.
    const std::string rest = name.substr(17);
    const std::size_t underscore = rest.find('_');
    if (underscore == std::string::npos) return result;
    const std::string digits = rest.substr(0, underscore);
    char* end = nullptr;
    const unsigned long id = std::strtoul(digits.c_str(), &end, 16);
    // Zero also covers an empty or non-hexadecimal field, the upper limit keeps the cast to 16
    // bits from cutting the id, and the end check refuses trailing characters as in "30G".
    if (id == 0 || id > 0xFFFF || *end != '\0') return result;
    result.kind = UnitPath::platform;
    result.productId = static_cast<std::uint16_t>(id);
    result.instance = std::atoi(rest.c_str() + underscore + 1);
  }
  return result;
}
