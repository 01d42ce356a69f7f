// Every device test runs with throwaway folders and without real pauses.
#include "device/DriverTransport.h"
#include "tools/testsupport/TestFolder.h"

namespace {
class DeviceEnvironment : public testsupport::IsolatedEnvironment {
 public:
  DeviceEnvironment() : IsolatedEnvironment("USBVantix") {}
  void SetUp() override {
    IsolatedEnvironment::SetUp();
    SetDeviceSleepFunction([](int) {});
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);
}  // namespace
