// The trigger test's report: rewritten atomically in the temporary folder while the test runs.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/InputMonitor.hpp"
#include "Zenmirl/MirlPanel.hpp"
#include "core/FileSystem.hpp"

#include <ctime>
#include <exception>

namespace zenmirl {

namespace {

// The moment as an internet date-time in UTC, to the second ("2026-01-01T00:00:00Z").
std::string internetDateTime(std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

void AppDelegate::writeDiagnostic() {
    nlohmann::json areas = nlohmann::json::array();
    for (const auto& screen : platform.screens().screens()) {
        auto strip = triggerRect(screen);
        areas.push_back({{"screen", screen.localizedName},
                         {"x", strip.minX()},
                         {"y", strip.minY()},
                         {"width", strip.width()},
                         {"height", strip.height()}});
    }
    auto pointer = platform.pointer().location();
    nlohmann::json report = {
        {"updatedAt", internetDateTime(platform.clock().wallClock())},
        {"listenPermission", platform.eventTaps().preflightListenAccess()},
        {"tapEnabled", monitor->running()},
        {"mouseEvents", mouseEvents},
        {"edgeEvents", edgeEvents},
        {"edgeUpwardTotal", edgeUpwardTotal},
        {"lastUpwardDelta", lastDelta},
        {"triggerCount", triggerCount},
        {"hideCount", hideCount},
        {"visible", panel && panel->window().isVisible()},
        {"pinned", pinned.get()},
        {"menuOpen", menuOpen},
        {"guideVisible", guide && guide->isVisible()},
        {"pointer", {{"x", pointer.x}, {"y", pointer.y}}},
        {"triggerAreas", areas},
    };
    // A report that cannot be written is skipped; the test goes on.
    try {
        mirl::posixFileSystem()->replaceFile(
            platform.paths().temporaryFolder() / "zenmirl-trigger-diagnostic.json",
            report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const std::exception&) {
    }
}

} // namespace zenmirl
