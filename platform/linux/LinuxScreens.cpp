#include "platform/linux/LinuxScreens.hpp"

#include "platform/linux/LinuxCoordinates.hpp"

#include <cmath>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

// FNV-1a: small, stable across runs and builds, unlike std::hash.
std::uint32_t stableNumber(const std::string& identity) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : identity) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

Rect pointsOf(const GdkRectangle& r) {
    return LinuxCoordinates::rectFromRoot(r.x, r.y, r.width, r.height);
}

Screen screenOf(GdkMonitor* monitor) {
    GdkRectangle geometry;
    GdkRectangle workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    const char* model = gdk_monitor_get_model(monitor);
    const char* maker = gdk_monitor_get_manufacturer(monitor);
    std::string name = model ? model : "Monitor";
    Screen screen;
    screen.frame = pointsOf(geometry);
    screen.visibleFrame = pointsOf(workarea);
    screen.displayNumber = stableNumber(std::string(maker ? maker : "") + "/" + name);
    screen.localizedName = name;
    int refresh = gdk_monitor_get_refresh_rate(monitor);
    screen.maximumFramesPerSecond = refresh > 0 ? static_cast<int>(std::lround(refresh / 1000.0)) : 60;
    return screen;
}

} // namespace

LinuxScreens::LinuxScreens() {
    g_signal_connect(gdk_screen_get_default(), "monitors-changed", G_CALLBACK(&LinuxScreens::changed), this);
}

LinuxScreens::~LinuxScreens() {
    g_signal_handlers_disconnect_by_data(gdk_screen_get_default(), this);
}

std::vector<Screen> LinuxScreens::screens() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    std::vector<Screen> result;
    if (primary) {
        result.push_back(screenOf(primary));
    }
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor != primary) {
            result.push_back(screenOf(monitor));
        }
    }
    return result;
}

std::optional<Screen> LinuxScreens::mainScreen() const {
    auto all = screens();
    if (all.empty()) {
        return std::nullopt;
    }
    return all.front();
}

void LinuxScreens::changed(void*, void* self) {
    auto* screens = static_cast<LinuxScreens*>(self);
    if (screens->handler_) {
        auto handler = screens->handler_;
        handler();
    }
}

} // namespace zenmirl::platform::linux_
