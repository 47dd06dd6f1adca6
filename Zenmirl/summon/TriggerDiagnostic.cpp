// The aids around the summon triggers: the green marker over the trigger strip and the 60-second
// trigger test with its report rewritten atomically in the temporary folder.
#include "Zenmirl/common/TriggerStrip.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/summon/InputMonitor.hpp"
#include "Zenmirl/summon/Summoner.hpp"

#include <chrono>
#include <ctime>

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
constexpr double guidePracticeSeconds = 30;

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

void Summoner::presentGuide(double seconds) {
    auto screen = screenAt(platform_.pointer().location());
    if (!screen)
        return;
    platform::Rect strip = TriggerStrip::rect(*screen);
    if (guide_)
        guide_->orderOut();
    guide_ = platform_.makePanel(markerConfiguration(strip));
    guide_->orderFrontRegardless();
    // Only this marker goes; a later one has already ordered this one out and stays up its own time.
    platform_.mainQueue().after(seconds, [marker = std::weak_ptr<platform::Panel>(guide_)] {
        if (auto shown = marker.lock())
            shown->orderOut();
    });
}

void Summoner::showGuide() {
    presentGuide(markerSeconds);
}

void Summoner::guidePracticeAsked(const std::string& kind) {
    if (kind == "edge")
        presentGuide(guidePracticeSeconds);
    presenter_.hide(HideMode::immediate);
}

bool Summoner::isGuideVisible() const {
    return guide_ && guide_->isVisible();
}

bool Summoner::isTriggerTestRunning() const {
    return platform_.clock().uptime() < diagnosticUntil_;
}

void Summoner::startTriggerTest() {
    startMonitoring();
    mouseEvents_ = 0;
    edgeEvents_ = 0;
    edgeUpwardTotal_ = 0;
    triggerCount_ = 0;
    hideCountAtStart_ = presenter_.hideCount();
    edgePush_.reset();
    presenter_.hide(HideMode::animated);
    double now = platform_.clock().uptime();
    diagnosticUntil_ = now + triggerTestSeconds;
    presentGuide(triggerTestSeconds);
    lastDiagnosticWrite_ = now;
    writeDiagnostic();
}

void Summoner::writeDiagnostic() {
    nlohmann::json areas = nlohmann::json::array();
    for (const auto& screen : platform_.screens().screens()) {
        auto strip = TriggerStrip::rect(screen);
        areas.push_back({{"screen", screen.localizedName},
                         {"x", strip.minX()},
                         {"y", strip.minY()},
                         {"width", strip.width()},
                         {"height", strip.height()}});
    }
    auto pointer = platform_.pointer().location();
    nlohmann::json report = {
        {"updatedAt", internetDateTime(platform_.clock().wallClock())},
        {"listenPermission", platform_.eventTaps().preflightListenAccess()},
        {"tapEnabled", monitor_->running()},
        {"mouseEvents", mouseEvents_},
        {"edgeEvents", edgeEvents_},
        {"edgeUpwardTotal", edgeUpwardTotal_},
        {"lastUpwardDelta", lastDelta_},
        {"triggerCount", triggerCount_},
        {"hideCount", presenter_.hideCount() - hideCountAtStart_},
        {"visible", presenter_.isVisible()},
        {"pinned", presenter_.isPinned()},
        {"menuOpen", presenter_.isMenuOpen()},
        {"guideVisible", isGuideVisible()},
        {"pointer", {{"x", pointer.x}, {"y", pointer.y}}},
        {"triggerAreas", areas},
        // How the last native show or hide went (its frame statistics or its error), so that a
        // summon that stuttered or fell back to the page can be told from one that did not.
        {"lastGenieStats", presenter_.lastGenieStats()},
    };
    app_.writeReport(platform_.paths().temporaryFolder() / "zenmirl-trigger-diagnostic.json",
                     report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace zenmirl
