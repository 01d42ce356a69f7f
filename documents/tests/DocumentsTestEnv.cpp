// Every document test runs with throwaway settings and data folders of its own.
#include "tools/testsupport/TestFolder.h"

namespace {
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testsupport::IsolatedEnvironment("USBVantix"));
}  // namespace
