// Every report-window test runs offscreen with throwaway settings and data folders.
#include "tools/testsupport/ui/OffscreenEnvironment.h"

namespace {
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenEnvironment("ReportsTest"));
}  // namespace
