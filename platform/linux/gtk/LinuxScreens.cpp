#include "platform/linux/gtk/LinuxScreens.hpp"

#include "platform/linux/gtk/LinuxCoordinates.hpp"

#include <X11/extensions/Xrandr.h>
#include <cmath>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <map>
#include <set>

namespace zenmirl::platform::linux_ {

namespace {

// Manufacturer, product code and serial number from the EDID block of the monitor's RandR output.
std::string edidIdentity(GdkMonitor* monitor) {
    GdkDisplay* display = gdk_monitor_get_display(monitor);
    if (!GDK_IS_X11_DISPLAY(display) || !GDK_IS_X11_MONITOR(monitor))
        return {};
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    auto output = static_cast<RROutput>(gdk_x11_monitor_get_output(monitor));
    Atom edid = XInternAtom(xdisplay, "EDID", True);
    if (output == 0 || edid == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    int status = XRRGetOutputProperty(xdisplay, output, edid, 0, 32, False, False, AnyPropertyType, &type,
                                      &format, &count, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    std::string identity;
    if (status == Success && data && format == 8 && count >= 18)
        identity.assign(reinterpret_cast<const char*>(data) + 8, 10);
    if (data)
        XFree(data);
    return identity;
}

// Identities cost a round trip each, and screens() runs on every pointer event: they are kept per
// monitor object until GDK reports a change.
std::map<GdkMonitor*, std::string>& identities() {
    static std::map<GdkMonitor*, std::string> cache;
    return cache;
}

std::string identityOf(GdkMonitor* monitor) {
    auto& cache = identities();
    auto it = cache.find(monitor);
    if (it != cache.end())
        return it->second;
    const char* model = gdk_monitor_get_model(monitor);
    std::string identity = edidIdentity(monitor);
    if (identity.empty())
        identity = model ? model : "";
    return cache[monitor] = identity;
}

std::vector<GdkMonitor*> orderedMonitors(GdkDisplay* display) {
    std::vector<GdkMonitor*> monitors;
    int count = gdk_display_get_n_monitors(display);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary && count > 0)
        primary = gdk_display_get_monitor(display, 0);
    if (primary)
        monitors.push_back(primary);
    for (int i = 0; i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i); monitor != primary)
            monitors.push_back(monitor);
    return monitors;
}

Rect pointsOf(const GdkRectangle& r) {
    return LinuxCoordinates::rectFromRoot(r.x, r.y, r.width, r.height);
}

std::string nameOf(GdkMonitor* monitor) {
    const char* model = gdk_monitor_get_model(monitor);
    const char* maker = gdk_monitor_get_manufacturer(monitor);
    std::string name = model ? model : "Monitor";
    return maker ? std::string(maker) + " " + name : name;
}

} // namespace

std::uint32_t displayNumberFor(const std::string& identity) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : identity)
        hash = (hash ^ c) * 16777619u;
    return hash == 0 ? 1 : hash;
}

LinuxScreens::LinuxScreens() {
    // The signals hand the object first once swapped; what follows it is not needed.
    auto onChange = G_CALLBACK(+[](gpointer self) { changed(self); });
    GdkDisplay* display = gdk_display_get_default();
    g_signal_connect_swapped(display, "monitor-added", onChange, this);
    g_signal_connect_swapped(display, "monitor-removed", onChange, this);
    g_signal_connect_swapped(gdk_display_get_default_screen(display), "monitors-changed", onChange, this);
}

LinuxScreens::~LinuxScreens() {
    GdkDisplay* display = gdk_display_get_default();
    g_signal_handlers_disconnect_by_data(display, this);
    g_signal_handlers_disconnect_by_data(gdk_display_get_default_screen(display), this);
    if (pending_)
        g_source_remove(pending_);
}

std::vector<Screen> LinuxScreens::screens() const {
    std::vector<Screen> result;
    std::set<std::uint32_t> taken;
    for (GdkMonitor* monitor : orderedMonitors(gdk_display_get_default())) {
        GdkRectangle geometry, workarea;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &workarea);
        Screen screen;
        screen.frame = pointsOf(geometry);
        screen.visibleFrame = pointsOf(workarea);
        std::string identity = identityOf(monitor);
        std::uint32_t number = displayNumberFor(identity);
        if (!taken.insert(number).second) {
            const char* model = gdk_monitor_get_model(monitor);
            number = displayNumberFor(identity + "@" + (model ? model : ""));
            taken.insert(number);
        }
        screen.displayNumber = number;
        screen.localizedName = nameOf(monitor);
        int refresh = gdk_monitor_get_refresh_rate(monitor);
        screen.maximumFramesPerSecond = refresh > 0 ? static_cast<int>(std::lround(refresh / 1000.0)) : 60;
        result.push_back(std::move(screen));
    }
    return result;
}

std::optional<Screen> LinuxScreens::mainScreen() const {
    auto all = screens();
    if (all.empty())
        return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
        double x = 0, y = 0;
        gdk_device_get_position_double(pointer, nullptr, &x, &y);
        Point at = LinuxCoordinates::pointFromRoot(x, y);
        for (const Screen& screen : all)
            if (mouseInRect(at, screen.frame))
                return screen;
    }
    return all.front();
}

void LinuxScreens::changed(void* self) {
    identities().clear();
    auto* screens = static_cast<LinuxScreens*>(self);
    if (screens->pending_)
        return;
    screens->pending_ = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* s = static_cast<LinuxScreens*>(data);
            s->pending_ = 0;
            if (s->handler_) {
                auto handler = s->handler_;
                handler();
            }
            return G_SOURCE_REMOVE;
        },
        self);
}

} // namespace zenmirl::platform::linux_
