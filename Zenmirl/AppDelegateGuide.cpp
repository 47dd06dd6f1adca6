// The aids around the summon triggers: the green marker over the trigger strip, the 60-second trigger
// test with its report rewritten atomically in the temporary folder, and the native side of the
// first-run guide (the page runs the guide; this side hands it the stored progress once per run).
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

constexpr double markerHeight = 5;
// The marker reaches this far below the strip, so that it can be seen under a two-point strip.
constexpr double markerDrop = 3;
constexpr double triggerTestSeconds = 60;
constexpr double markerSeconds = 3;

platform::PanelConfiguration markerConfiguration(const platform::Rect& strip) {
    platform::PanelConfiguration configuration;
    configuration.contentRect = {strip.minX(), strip.minY() - markerDrop, strip.width(), markerHeight};
    configuration.styleMask = platform::PanelStyle::borderless;
    configuration.level = platform::WindowLevel::marker;
    configuration.collectionBehavior =
        platform::CollectionBehavior::canJoinAllSpaces | platform::CollectionBehavior::fullScreenAuxiliary;
    configuration.hidesOnDeactivate = false;
    configuration.opaque = false;
    configuration.background = platform::PanelBackground::systemGreen;
    configuration.ignoresMouseEvents = true;
    return configuration;
}

} // namespace

void AppDelegate::presentGuide(double seconds) {
    auto screen = screenAt(platform.pointer().location());
    if (!screen)
        screen = platform.screens().mainScreen();
    if (!screen)
        return;
    platform::Rect strip = triggerRect(*screen);
    if (guide)
        guide->orderOut();
    guide = platform.makePanel(markerConfiguration(strip));
    guide->orderFrontRegardless();
    // Only this marker goes; a later one has already ordered this one out and stays up its own time.
    platform.mainQueue().after(seconds, [marker = std::weak_ptr<platform::Panel>(guide)] {
        if (auto shown = marker.lock())
            shown->orderOut();
    });
}

void AppDelegate::showGuide() {
    presentGuide(markerSeconds);
}

void AppDelegate::startTriggerTest() {
    monitor->start();
    updatePermission();
    mouseEvents = 0;
    edgeEvents = 0;
    edgeUpwardTotal = 0;
    triggerCount = 0;
    hideCount = 0;
    edgePush.reset();
    hide(false, false);
    double now = platform.clock().uptime();
    diagnosticUntil = now + triggerTestSeconds;
    presentGuide(triggerTestSeconds);
    lastDiagnosticWrite = now;
    writeDiagnostic();
}

void AppDelegate::configureGuide() {
    if (!ready || !storageReady || smoke || guideConfigured)
        return;
    guideConfigured = true;
    std::string state = "null";
    if (auto stored = platform.defaults().object("onboarding"); stored && stored->is_object()) {
        // Progress that is not valid text goes to the page as no progress at all.
        try {
            state = stored->dump();
        } catch (const nlohmann::json::exception&) {
            state = "null";
        }
    }
    js("window.zenMirl.configureGuide(" + state + ", " + (freshUser ? "true" : "false") + ")");
}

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
        // How the last native show or hide went (its frame statistics or its error), so that a
        // summon that stuttered or fell back to the page can be told from one that did not.
        {"lastGenieStats", lastGenieStats},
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
