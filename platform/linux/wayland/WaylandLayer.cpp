#include "platform/linux/wayland/WaylandLayer.hpp"

#include <cmath>
#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_::WaylandLayer {

namespace {

int pixels(double value) {
    return static_cast<int>(std::lround(value));
}

GdkMonitor* monitorHolding(const Rect& frame) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* best =
        gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
    double bestArea = 0;
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, index);
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        Rect common = Rect(geometry.x, geometry.y, geometry.width, geometry.height).intersection(frame);
        double area = common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = monitor;
        }
    }
    return best;
}

} // namespace

bool active() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_WAYLAND_DISPLAY(display) && gtk_layer_is_supported();
}

void makeOverlay(GtkWindow* window, const char* role) {
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, role);
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_exclusive_zone(window, -1);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

void place(GtkWindow* window, const Rect& rootFrame) {
    // In root coordinates the rectangle's "minY" is its top edge.
    GdkMonitor* monitor = monitorHolding(rootFrame);
    if (!monitor)
        return;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    gtk_layer_set_monitor(window, monitor);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, pixels(rootFrame.minX() - geometry.x));
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, pixels(rootFrame.minY() - geometry.y));
}

void setKeyboard(GtkWindow* window, Keyboard mode) {
    switch (mode) {
    case Keyboard::none:
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
        break;
    case Keyboard::exclusive:
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
        break;
    case Keyboard::onDemand:
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
        break;
    }
}

} // namespace zenmirl::platform::linux_::WaylandLayer
