#pragma once

#include "platform/linux/LinuxPlatform.hpp"
#include "tests/e2e/DesktopSession.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace zenmirl::e2e {

// One private desktop for a whole test program that opens the display itself (GTK in this
// process): made on first use, ended at exit.
DesktopSession& sharedDesktop();

// A suite of tests sharing one real platform on the shared desktop, made before the suite's first test
// and deleted after its last, so that no test depends on what an earlier suite left in it.
class DesktopPlatformSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static platform::linux_::LinuxPlatform* platformObject;
};

// Runs the GLib main loop until the condition holds or the time is up.
bool spinUntil(const std::function<bool()>& condition, double seconds);

} // namespace zenmirl::e2e
