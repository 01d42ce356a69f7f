// The environment of test programs that need a QApplication: isolated
// folders, the offscreen platform unless another one is asked for, and the
// application object made on the test thread.
#pragma once

#include "tools/testsupport/TestFolder.h"

namespace testsupport {

class OffscreenEnvironment : public IsolatedEnvironment {
 public:
  using IsolatedEnvironment::IsolatedEnvironment;
  void SetUp() override;
};

}  // namespace testsupport
