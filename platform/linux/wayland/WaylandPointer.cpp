#include "platform/linux/wayland/WaylandPointer.hpp"

#include <gtk/gtk.h>
#include <map>

namespace zenmirl::platform::linux_::WaylandPointer {

namespace {

constexpr double faraway = 1e6;

struct State {
    std::map<GtkWidget*, std::function<Point()>> followed;
    std::optional<Point> location;
    GtkWidget* over = nullptr;
};

State& state() {
    static State shared;
    return shared;
}

} // namespace

void follow(GtkWidget* toplevel, std::function<Point()> rootTopLeft) {
    state().followed[toplevel] = std::move(rootTopLeft);
}

void forget(GtkWidget* toplevel) {
    state().followed.erase(toplevel);
    if (state().over == toplevel)
        state().over = nullptr;
}

void observe(GdkEvent* event, GtkWidget* toplevel) {
    auto& shared = state();
    auto found = shared.followed.find(toplevel);
    if (found == shared.followed.end())
        return;
    double x = 0, y = 0;
    switch (event->type) {
    case GDK_MOTION_NOTIFY:
        x = event->motion.x_root;
        y = event->motion.y_root;
        break;
    case GDK_ENTER_NOTIFY:
        x = event->crossing.x_root;
        y = event->crossing.y_root;
        break;
    case GDK_LEAVE_NOTIFY:
        // Leaving into one of the window's own child windows is no leaving.
        if (event->crossing.detail == GDK_NOTIFY_INFERIOR || shared.over != toplevel)
            return;
        shared.over = nullptr;
        if (shared.location)
            shared.location = Point{shared.location->x, shared.location->y + faraway};
        return;
    default:
        return;
    }
    // GDK on Wayland counts "root" coordinates from the toplevel's own corner.
    Point corner = found->second();
    shared.location = Point{corner.x + x, corner.y + y};
    shared.over = toplevel;
}

std::optional<Point> rootLocation() {
    return state().location;
}

} // namespace zenmirl::platform::linux_::WaylandPointer
