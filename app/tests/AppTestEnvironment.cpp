// Every application test runs offscreen with throwaway settings, data and runtime folders; the tests name the program themselves.
#include "tools/testsupport/ui/OffscreenEnvironment.h"

namespace {
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenEnvironment(""));
}  // namespace
