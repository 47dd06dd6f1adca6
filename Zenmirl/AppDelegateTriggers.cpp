/*
 * Turns pointer movement, a modifier double tap and application commands into showing or hiding
 * the panel, and keeps the page informed of the monitoring permission and the enabled shortcut
 * groups. A pointer event is converted to screen coordinates, tested against the trigger strip and
 * passed to edgePush, which decides when a push counts. Taps and commands end in hide or in
 * showForTyping, which picks the screen itself. Sleep stops the monitor, and waking, a permission
 * request or the periodic check starts it.
 */
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/InputMonitor.hpp"
#include "Zenmirl/MirlPanel.hpp"
#include "Zenmirl/PageLiterals.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace zenmirl {

using platform::Point;
using platform::Rect;

namespace {

constexpr double stripHeight = 2;
constexpr double stripMaxWidth = 480;
// How often the permission is looked at again, in seconds.
constexpr double permissionInterval = 2;

// The groups in ascending order, as the page and the stored setting take them.
std::vector<int> sortedGroups(const std::set<int>& groups) {
    return {groups.begin(), groups.end()};
}

} // namespace

std::string AppDelegate::screenKey(const platform::Screen& screen) const {
    // Tests for presence, not for a nonzero value, so display number 0 still gives the key "0".
    if (screen.displayNumber)
        return std::to_string(*screen.displayNumber);
    return screen.localizedName;
}

std::optional<platform::Screen> AppDelegate::screenAt(Point point) const {
    for (const platform::Screen& screen : platform.screens().screens()) {
        if (platform::mouseInRect(point, screen.frame))
            return screen;
    }
    return std::nullopt;
}

// The strip is the top two points of the screen, at most 480 wide and centred. A frame from x 0 to
// 1920 gives centre 960 and a strip from 720 to 1200.
Rect AppDelegate::triggerRect(const platform::Screen& screen) const {
    Rect frame = screen.frame;
    Rect region = frame;
    double centre = frame.midX();
    // Beside a camera housing the strip moves into the menu-bar area on its right.
    if (screen.safeAreaTopInset > 0 && screen.auxiliaryTopRightArea) {
        region = *screen.auxiliaryTopRightArea;
        // For a right-hand area from 900 to 1500 the centre is min(1000, 1410) = 1000. The strip
        // would then start at 760, so the clamp below moves it to 900, clear of the housing.
        centre = std::min(region.minX() + 100, region.maxX() - 90);
    }
    double width = std::min(region.width(), stripMaxWidth);
    double x = std::min(std::max(centre - width / 2, region.minX()), region.maxX() - width);
    return {x, frame.maxY() - stripHeight, width, stripHeight};
}

void AppDelegate::mouseMoved(const platform::TapEvent& event) {
    std::vector<platform::Screen> screens = platform.screens().screens();
    // Event positions count down from the top of the first screen, while frames count up. With a
    // top of 1080, an event at y 1 becomes 1079, which lies inside the strip.
    double top = screens.empty() ? 0 : screens.front().frame.maxY();
    Point point{event.location.x, top - event.location.y};
    std::optional<platform::Screen> screen = screenAt(point);

    bool atEdge = screen && platform::mouseInRect(point, triggerRect(*screen));
    // Only a display number names an edge here: a screen known by its name alone summons nothing.
    std::optional<std::string> edge;
    if (atEdge && screen->displayNumber)
        edge = std::to_string(*screen->displayNumber);

    // A negative deltaY is a move up, so the sign is turned: -3 becomes a push of 3.
    double upward = -static_cast<double>(event.deltaY);
    double now = platform.clock().uptime();
    if (now < diagnosticUntil) {
        ++mouseEvents;
        lastDelta = upward;
        if (atEdge) {
            ++edgeEvents;
            if (event.deltaY <= 0)
                edgeUpwardTotal += upward;
        }
    }

    bool dragging = platform.pointer().pressedButtons() != 0;
    // Runs for each event, also with no edge or with a button held, so edgePush hears of moves
    // away from the strip too.
    bool fired = edgePush.update(edge, upward, now, dragging);
    // A push is ignored while the panel is on screen; a miniaturized panel counts as not shown.
    if (fired && screen && panel && (!panel->window().isVisible() || panel->window().isMiniaturized())) {
        ++triggerCount;
        show(*screen, false, "edge");
    }
    checkPresence(point);
}

void AppDelegate::doubleTapped() {
    // The panel is used below without a null test, so ready must not be set before the panel
    // exists.
    if (!ready)
        return;
    platform::Panel& window = panel->window();
    // While a hide is under way the window may still be visible, so a tap then brings the paper
    // back.
    if (window.isVisible() && !window.isMiniaturized() && !hiding) {
        hide(false, false);
        return;
    }
    showForTyping("shortcut");
}

void AppDelegate::showForTyping(const std::string& reason) {
    // The pointer may lie on no screen, in which case the main screen is used.
    std::optional<platform::Screen> screen = screenAt(platform.pointer().location());
    if (!screen)
        screen = platform.screens().mainScreen();
    if (screen)
        show(*screen, true, reason);
}

void AppDelegate::applicationDidReceiveCommand(platform::ApplicationCommand command) {
    using platform::ApplicationCommand;
    if (!panel)
        return;
    platform::Panel& window = panel->window();
    bool showing = window.isVisible() && !window.isMiniaturized() && !hiding;
    if (command == ApplicationCommand::hide || (command == ApplicationCommand::toggle && showing)) {
        // A hide also cancels a show still waiting for the page, or the paper would open after it
        // was told to go.
        pendingReopen = false;
        hide(false, false);
        return;
    }
    // Until the page is ready the show waits, as a reopen does.
    if (!ready) {
        pendingReopen = true;
        return;
    }
    // A panel that came by the edge is already placed: it only takes the keyboard.
    if (showing) {
        pinned = true;
        activateEditor();
        return;
    }
    showForTyping("shortcut");
}

// Both halves are needed: access may be granted before the monitor has been started.
bool AppDelegate::monitoringState() const {
    return platform.eventTaps().preflightListenAccess() && monitor->running();
}

void AppDelegate::updatePermission() {
    platform::TriggerSupport support = platform.eventTaps().triggerSupport();
    nlohmann::json triggers{{"session", support.session},
                            {"edgePush", support.edgePush},
                            {"modifierTap", support.modifierTap},
                            {"desktopShortcut", support.desktopShortcut}};
    js("window.zenMirl.triggers(" + triggers.dump() + ")");
    js(std::string("window.zenMirl.monitoring(") + boolText(monitoringState()) + ")");
}

void AppDelegate::permissionWatch(double now) {
    if (now - lastPermissionCheck < permissionInterval)
        return;
    // With the last check at 10.0, a call at 11.5 returns early and one at 12.0 goes through.
    lastPermissionCheck = now;
    // Access granted while the application runs takes effect here, without a restart.
    if (!monitor->running() && platform.eventTaps().preflightListenAccess())
        monitor->start();
    updatePermission();
}

void AppDelegate::requestMonitoring() {
    platform.eventTaps().requestListenAccess();
    monitor->start();
    updatePermission();
    // The settings are opened only if the request and the start did not already bring monitoring
    // up.
    if (!monitoringState())
        openPrivacy();
}

void AppDelegate::openPrivacy() {
    platform.workspace().openInputMonitoringSettings();
}

void AppDelegate::updateShortcutSettings() {
    std::string list;
    for (int group : sortedGroups(monitor->modifierTap.enabledGroups())) {
        if (!list.empty())
            list += ", ";
        list += std::to_string(group);
    }
    js("window.zenMirl.shortcuts([" + list + "])");
}

void AppDelegate::setShortcut(int group, bool enabled) {
    // Works on a copy, so the monitor gets the whole new set at once. Enabling 1 with {0, 2}
    // stores [0, 1, 2]; disabling an absent group leaves the set as it was.
    std::set<int> groups = monitor->modifierTap.enabledGroups();
    if (enabled)
        groups.insert(group);
    else
        groups.erase(group);
    monitor->modifierTap.setEnabledGroups(groups);
    if (!smoke)
        platform.defaults().set("doubleTapShortcutGroups", sortedGroups(groups));
    updateShortcutSettings();
}

void AppDelegate::sleeping() {
    hide(true, false);
    edgePush.reset();
    monitor->stop();
}

void AppDelegate::woke() {
    monitor->start();
    updatePermission();
}

void AppDelegate::screensChanged() {
    hide(true, false);
    // Screens may have moved or gone, so a push measured against the old edges must not carry on.
    // The monitor keeps running, unlike in sleeping.
    edgePush.reset();
}

} // namespace zenmirl
