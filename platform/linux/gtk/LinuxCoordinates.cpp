#include "platform/linux/gtk/LinuxCoordinates.hpp"

#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

GdkRectangle primaryGeometry() {
    GdkRectangle geometry{0, 0, 0, 0};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!primary && display && gdk_display_get_n_monitors(display) > 0) {
        primary = gdk_display_get_monitor(display, 0);
    }
    if (primary) {
        gdk_monitor_get_geometry(primary, &geometry);
    }
    return geometry;
}

} // namespace

Point LinuxCoordinates::pointFromRoot(double x, double y) {
    GdkRectangle primary = primaryGeometry();
    return {x - primary.x, primary.y + primary.height - y};
}

Rect LinuxCoordinates::rectFromRoot(double x, double y, double width, double height) {
    Point bottomLeft = pointFromRoot(x, y + height);
    return {bottomLeft, {width, height}};
}

Point LinuxCoordinates::rootTopLeft(const Rect& rect) {
    GdkRectangle primary = primaryGeometry();
    return {rect.minX() + primary.x, primary.y + primary.height - rect.maxY()};
}

} // namespace zenmirl::platform::linux_
