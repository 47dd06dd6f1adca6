#include "platform/linux/wayland/WaylandEventTaps.hpp"

#include "platform/Keys.hpp"
#include "platform/linux/desktop/LinuxSession.hpp"
#include "platform/linux/desktop/PortalShortcut.hpp"
#include "platform/linux/gtk/LinuxCoordinates.hpp"
#include "platform/linux/wayland/WaylandLayer.hpp"
#include "platform/linux/wayland/WaylandPointer.hpp"
#include "relative-pointer-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

constexpr int stripHeight = 2;

void withdrawn(void*, wl_registry*, uint32_t) {}

int clearStrip(GtkWidget*, cairo_t* cairo, gpointer) {
    cairo_set_source_rgba(cairo, 0, 0, 0, 0);
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cairo);
    return TRUE;
}

GtkWidget* makeStrip(GdkMonitor* monitor) {
    GtkWidget* strip = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(strip);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(strip)))
        gtk_widget_set_visual(strip, rgba);
    gtk_widget_set_app_paintable(strip, TRUE);
    WaylandLayer::makeOverlay(window, "zenmirl-edge");
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
    gtk_layer_set_monitor(window, monitor);
    gtk_widget_set_size_request(strip, 1, stripHeight);
    gtk_widget_add_events(strip, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(strip, "draw", G_CALLBACK(&clearStrip), nullptr);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    WaylandPointer::follow(strip, [geometry] { return Point{double(geometry.x), double(geometry.y)}; });
    gtk_widget_show(strip);
    return strip;
}

TapEvent motionEvent(double dx, double dy) {
    TapEvent event;
    event.type = EventType::mouseMoved;
    // Before the pointer has been seen over one of our surfaces it counts as at the primary screen's
    // top left corner.
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary && gdk_display_get_n_monitors(display) > 0)
        primary = gdk_display_get_monitor(display, 0);
    GdkRectangle origin{};
    if (primary)
        gdk_monitor_get_geometry(primary, &origin);
    Point root = WaylandPointer::rootLocation().value_or(Point{double(origin.x), double(origin.y)});
    event.location = LinuxCoordinates::pointFromRoot(root.x, root.y);
    event.deltaX = std::lround(dx);
    event.deltaY = std::lround(dy);
    return event;
}

} // namespace

class WaylandEventTaps::Tap final : public EventTap {
public:
    Tap(std::uint64_t mask, std::function<void(const TapEvent&)> callback)
        : mask_(mask), callback_(std::move(callback)) {}
    void setEnabled(bool enabled) override { enabled_ = enabled && valid_; }
    bool isEnabled() const override { return enabled_; }
    void invalidate() override {
        valid_ = false;
        enabled_ = false;
    }
    void deliver(const TapEvent& event) {
        if (!enabled_ || !(mask_ & (std::uint64_t{1} << event.type)))
            return;
        // Held by value: the callback may invalidate this tap.
        auto callback = callback_;
        callback(event);
    }

private:
    std::uint64_t mask_;
    std::function<void(const TapEvent&)> callback_;
    bool enabled_ = true;
    bool valid_ = true;
};

WaylandEventTaps::WaylandEventTaps() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_WAYLAND_DISPLAY(display))
        return;
    wl_display* wayland = gdk_wayland_display_get_wl_display(display);
    wl_registry* registry = wl_display_get_registry(wayland);
    static const wl_registry_listener listener{&WaylandEventTaps::announced, &withdrawn};
    wl_registry_add_listener(registry, &listener, this);
    wl_display_roundtrip(wayland);
    wl_registry_destroy(registry);

    // The seat's pointer comes and goes with the input devices; the strips follow the outputs.
    auto reattach = G_CALLBACK(+[](gpointer self) { static_cast<WaylandEventTaps*>(self)->attachPointer(); });
    GdkSeat* seat = gdk_display_get_default_seat(display);
    seatHandlers_[0] = g_signal_connect_swapped(seat, "device-added", reattach, this);
    seatHandlers_[1] = g_signal_connect_swapped(seat, "device-removed", reattach, this);
    auto rebuild = G_CALLBACK(+[](gpointer self) { static_cast<WaylandEventTaps*>(self)->buildStrips(); });
    displayHandlers_[0] = g_signal_connect_swapped(display, "monitor-added", rebuild, this);
    displayHandlers_[1] = g_signal_connect_swapped(display, "monitor-removed", rebuild, this);
}

WaylandEventTaps::~WaylandEventTaps() {
    if (idle_ != 0)
        g_source_remove(idle_);
    GdkDisplay* display = gdk_display_get_default();
    if (seatHandlers_[0]) {
        GdkSeat* seat = gdk_display_get_default_seat(display);
        for (unsigned long handler : seatHandlers_)
            g_signal_handler_disconnect(seat, handler);
        for (unsigned long handler : displayHandlers_)
            g_signal_handler_disconnect(display, handler);
    }
    for (GtkWidget* strip : strips_) {
        WaylandPointer::forget(strip);
        gtk_widget_destroy(strip);
    }
    if (relative_)
        zwp_relative_pointer_v1_destroy(relative_);
    if (manager_)
        zwp_relative_pointer_manager_v1_destroy(manager_);
}

void WaylandEventTaps::announced(void* self, wl_registry* registry, uint32_t name, const char* interface,
                                 uint32_t) {
    if (std::strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) == 0)
        static_cast<WaylandEventTaps*>(self)->manager_ = static_cast<zwp_relative_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_relative_pointer_manager_v1_interface, 1));
}

std::shared_ptr<EventTap> WaylandEventTaps::create(std::uint64_t mask,
                                                   std::function<void(const TapEvent&)> callback) {
    if (!manager_)
        return nullptr;
    if (strips_.empty())
        buildStrips();
    attachPointer();
    auto tap = std::make_shared<Tap>(mask, std::move(callback));
    std::erase_if(taps_, [](const auto& weak) { return weak.expired(); });
    taps_.push_back(tap);
    return tap;
}

TriggerSupport WaylandEventTaps::triggerSupport() const {
    SessionFacts facts;
    facts.waylandSession = true;
    facts.waylandBackend = true;
    facts.layerShell = WaylandLayer::active();
    facts.relativePointer = manager_ != nullptr;
    facts.globalShortcuts = PortalShortcut::offered();
    return linux_::triggerSupport(facts);
}

void WaylandEventTaps::attachPointer() {
    if (relative_) {
        zwp_relative_pointer_v1_destroy(relative_);
        relative_ = nullptr;
    }
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
    wl_pointer* pointer = device ? gdk_wayland_device_get_wl_pointer(device) : nullptr;
    if (!manager_ || !pointer)
        return;
    relative_ = zwp_relative_pointer_manager_v1_get_relative_pointer(manager_, pointer);
    static const zwp_relative_pointer_v1_listener listener{[](void* self, zwp_relative_pointer_v1*, uint32_t,
                                                              uint32_t, wl_fixed_t dx, wl_fixed_t dy,
                                                              wl_fixed_t, wl_fixed_t) {
        static_cast<WaylandEventTaps*>(self)->motion(wl_fixed_to_double(dx), wl_fixed_to_double(dy));
    }};
    zwp_relative_pointer_v1_add_listener(relative_, &listener, this);
}

void WaylandEventTaps::buildStrips() {
    for (GtkWidget* strip : strips_) {
        WaylandPointer::forget(strip);
        gtk_widget_destroy(strip);
    }
    strips_.clear();
    GdkDisplay* display = gdk_display_get_default();
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index)
        strips_.push_back(makeStrip(gdk_display_get_monitor(display, index)));
}

void WaylandEventTaps::motion(double dx, double dy) {
    // Relative motion is handled as it is read from the compositor, before GDK has handed on the
    // pointer's arrival over the strip that came with it: the motion waits until that is taken in.
    pending_.push_back({dx, dy});
    if (idle_ == 0)
        idle_ = g_idle_add(&WaylandEventTaps::deliverPending, this);
}

int WaylandEventTaps::deliverPending(void* self) {
    auto* taps = static_cast<WaylandEventTaps*>(self);
    taps->idle_ = 0;
    auto motions = std::move(taps->pending_);
    taps->pending_.clear();
    for (auto [dx, dy] : motions) {
        TapEvent event = motionEvent(dx, dy);
        for (const auto& weak : std::vector(taps->taps_))
            if (auto tap = weak.lock())
                tap->deliver(event);
    }
    return G_SOURCE_REMOVE;
}

} // namespace zenmirl::platform::linux_
