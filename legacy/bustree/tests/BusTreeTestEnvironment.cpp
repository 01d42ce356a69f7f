/*
 * Registers an offscreen environment, which gtest owns and sets up before the tests run.
 */
#include <gtest/gtest.h>

#include "tools/testsupport/ui/OffscreenEnvironment.h"

namespace {
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenEnvironment("USBDravo"));
}  // namespace
