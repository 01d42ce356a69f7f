#include "tools/testsupport/ui/OffscreenEnvironment.h"

#include <cstdlib>

#include "platform/ui/Printing.h"
#include "platform/ui/QtSupport.h"

namespace testsupport {

void OffscreenEnvironment::SetUp() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  IsolatedEnvironment::SetUp();
  ASSERT_TRUE(platform::EnsureQtApplication());
  // As in the program: the tests pump the event loop.
  platform::PostHeldMessageBoxes();
  // No test prints on the machine's printers: print commands ask for a PDF
  // file, as on a machine without a printer.
  platform::SetDefaultPrinterLookup([] { return std::string(); });
}

}  // namespace testsupport
