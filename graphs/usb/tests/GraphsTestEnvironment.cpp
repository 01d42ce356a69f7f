// The graphs' test program keeps its profile and data in folders of its own.
#include "tools/testsupport/TestFolder.h"

namespace {
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testsupport::IsolatedEnvironment("GraphsTest"));
}  // namespace
