#include "tests/e2e/WebViewWorld.hpp"

#include <chrono>
#include <gtk/gtk.h>
#include <stdexcept>
#include <thread>

namespace zenmirl::e2e {

DesktopSession& sharedDesktop() {
    // If the lambda throws, the static stays uninitialised and the next call tries again.
    static std::unique_ptr<DesktopSession> session = [] {
        auto made = std::make_unique<DesktopSession>();
        made->enter();
        if (!gtk_init_check(nullptr, nullptr)) {
            throw std::runtime_error("cannot open the test display");
        }
        return made;
    }();
    return *session;
}

platform::linux_::LinuxPlatform* DesktopPlatformSuite::platformObject = nullptr;

void DesktopPlatformSuite::SetUpTestSuite() {
    sharedDesktop();
    platformObject = new platform::linux_::LinuxPlatform({"zenmirl-test"}, false);
}

void DesktopPlatformSuite::TearDownTestSuite() {
    delete platformObject;
    platformObject = nullptr;
}

bool spinUntil(const std::function<bool()>& condition, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // The iteration does not block, so the loop sleeps only when nothing was dispatched.
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

} // namespace zenmirl::e2e
