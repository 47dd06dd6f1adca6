// The summon triggers: the edge push at the top of a screen, the modifier double tap, the permission
// they need (looked at again on each presence tick) and the page's double-tap settings.
#include "Zenmirl/summon/Summoner.hpp"

#include "Zenmirl/common/SettingValues.hpp"
#include "Zenmirl/common/TriggerStrip.hpp"
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/summon/InputMonitor.hpp"

#include <string>
#include <vector>

namespace zenmirl {

using platform::Point;

namespace {

// The groups in ascending order, as the page and the stored setting take them.
std::vector<int> sortedGroups(const std::set<int>& groups) {
    return {groups.begin(), groups.end()};
}

constexpr double permissionInterval = 2;
constexpr double diagnosticInterval = 0.2;

} // namespace

Summoner::Summoner(AppContext& app, EditorPage& page, PanelPresenter& presenter)
    : app_(app), platform_(app.platform), page_(page), presenter_(presenter),
      monitor_(std::make_shared<InputMonitor>(platform_.eventTaps(), platform_.clock(), platform_.pointer(),
                                              platform_.mainQueue())),
      edgePush_(32, 0.1) {}

Summoner::~Summoner() = default;

void Summoner::restoreSettings() {
    // When the setting yields no value, the monitor keeps the groups it was built with.
    if (auto groups = settings::shortcutGroups(platform_.defaults().object("doubleTapShortcutGroups")))
        monitor_->modifierTap.setEnabledGroups(std::set<int>(groups->begin(), groups->end()));
}

// Must run before events can have any effect: until then the monitor has no handlers and drops
// what it would forward. The handlers hold this object weakly, so the monitor does not keep it
// alive.
void Summoner::connect() {
    monitor_->onMove =
        weakly([](Summoner& self, const platform::TapEvent& event) { self.mouseMoved(event); });
    monitor_->onDoubleModifier = weakly([](Summoner& self) { self.doubleTapped(); });
}

bool Summoner::isConnected() const {
    return static_cast<bool>(monitor_->onMove);
}

void Summoner::startMonitoring() {
    // The result is not needed here, because updatePermission reads the monitor's state afresh and
    // tells the page about success and failure alike.
    monitor_->start();
    updatePermission();
}

void Summoner::stopMonitoring() {
    // The handlers stay set, so startMonitoring can resume without another connect. The page is
    // not told of the stop.
    monitor_->stop();
}

std::optional<platform::Screen> Summoner::screenAt(Point point) const {
    if (auto screen = TriggerStrip::screenAt(platform_.screens().screens(), point))
        return screen;
    // A point outside the screens falls back to the main screen, which may be absent too; callers
    // must check.
    return platform_.screens().mainScreen();
}

void Summoner::mouseMoved(const platform::TapEvent& event) {
    std::vector<platform::Screen> screens = platform_.screens().screens();
    Point point = event.location;
    std::optional<platform::Screen> screen = TriggerStrip::screenAt(screens, point);

    bool atEdge = screen && platform::mouseInRect(point, TriggerStrip::rect(*screen));
    // Only a display number names an edge here: a screen known by its name alone summons nothing.
    std::optional<std::string> edge;
    if (atEdge && screen->displayNumber)
        edge = std::to_string(*screen->displayNumber);

    double upward = -static_cast<double>(event.deltaY);
    double now = platform_.clock().uptime();
    if (now < diagnosticUntil_) {
        ++mouseEvents_;
        lastDelta_ = upward;
        if (atEdge) {
            ++edgeEvents_;
            if (event.deltaY <= 0)
                edgeUpwardTotal_ += upward;
        }
    }

    bool dragging = platform_.pointer().pressedButtons() != 0;
    bool fired = edgePush_.update(edge, upward, now, dragging);
    if (fired && screen && !presenter_.isShowing()) {
        ++triggerCount_;
        presenter_.show({*screen, false, "edge"});
    }
    tick();
    presenter_.checkPresence(point);
}

void Summoner::doubleTapped() {
    if (!page_.isReady())
        return;
    // A panel that is still on its way out counts as hidden, so a double tap during the hide
    // animation brings it back.
    if (presenter_.isShowing() && !presenter_.isHiding()) {
        presenter_.hide(HideMode::animated);
        return;
    }
    if (auto screen = screenAt(platform_.pointer().location()))
        presenter_.show({*screen, true, "shortcut"});
}

void Summoner::tick() {
    double now = platform_.clock().uptime();
    if (!app_.smoke && now - lastPermissionCheck_ >= permissionInterval) {
        lastPermissionCheck_ = now;
        if (!monitor_->running() && platform_.eventTaps().preflightListenAccess())
            monitor_->start();
        updatePermission();
    }
    if (now < diagnosticUntil_ && now - lastDiagnosticWrite_ >= diagnosticInterval) {
        lastDiagnosticWrite_ = now;
        writeDiagnostic();
    }
}

bool Summoner::monitoringState() const {
    // Both are needed: access may be granted while no tap is installed, or while the installed one
    // is disabled.
    return platform_.eventTaps().preflightListenAccess() && monitor_->running();
}

void Summoner::updatePermission() {
    platform::TriggerSupport support = platform_.eventTaps().triggerSupport();
    page_.triggers({{"session", support.session},
                    {"edgePush", support.edgePush},
                    {"modifierTap", support.modifierTap},
                    {"desktopShortcut", support.desktopShortcut}});
    page_.monitoring(monitoringState());
}

void Summoner::requestMonitoring() {
    platform_.eventTaps().requestListenAccess();
    startMonitoring();
    // The check comes after the start attempt, so the system settings open only when the request
    // did not already lead to a running tap.
    if (!monitoringState())
        openPrivacy();
}

void Summoner::openPrivacy() {
    platform_.workspace().openInputMonitoringSettings();
}

void Summoner::sendShortcutSettings() {
    page_.shortcuts(sortedGroups(monitor_->modifierTap.enabledGroups()));
}

std::set<int> Summoner::enabledShortcuts() const {
    return monitor_->modifierTap.enabledGroups();
}

void Summoner::setShortcut(int group, bool enabled) {
    std::set<int> groups = monitor_->modifierTap.enabledGroups();
    if (enabled)
        groups.insert(group);
    else
        groups.erase(group);
    // The monitor is changed first, since sendShortcutSettings reads the groups back from it. The
    // set is stored under the key that restoreSettings reads, even when the call changed nothing.
    monitor_->modifierTap.setEnabledGroups(groups);
    app_.remember("doubleTapShortcutGroups", sortedGroups(groups));
    sendShortcutSettings();
}

void Summoner::resetEdge() {
    edgePush_.reset();
}

} // namespace zenmirl
