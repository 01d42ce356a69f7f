#include "tools/testsupport/ui/OffscreenEnvironment.h"

#include <cstdlib>

#include "platform/ui/QtSupport.h"

namespace testsupport {

void OffscreenEnvironment::SetUp() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  IsolatedEnvironment::SetUp();
  ASSERT_TRUE(platform::EnsureQtApplication());
}

}  // namespace testsupport
