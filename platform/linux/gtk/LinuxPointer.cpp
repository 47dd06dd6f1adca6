#include "platform/linux/gtk/LinuxPointer.hpp"

#include "platform/Keys.hpp"
#include "platform/linux/gtk/LinuxCoordinates.hpp"
#include "platform/linux/wayland/WaylandPointer.hpp"

#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

struct PointerState {
    double x = 0;
    double y = 0;
    GdkModifierType mask = GdkModifierType(0);
};

PointerState readPointer() {
    PointerState state;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) {
        GdkWindow* root = gdk_screen_get_root_window(gdk_screen_get_default());
        gdk_window_get_device_position_double(root, pointer, &state.x, &state.y, &state.mask);
    }
    return state;
}

} // namespace

Point LinuxPointer::location() const {
    if (auto root = WaylandPointer::rootLocation(); root && source_ == PointerSource::ownSurfaces) {
        return LinuxCoordinates::pointFromRoot(root->x, root->y);
    }
    auto state = readPointer();
    return LinuxCoordinates::pointFromRoot(state.x, state.y);
}

unsigned LinuxPointer::pressedButtons() const {
    auto mask = readPointer().mask;
    unsigned buttons = 0;
    if (mask & GDK_BUTTON1_MASK) {
        buttons |= MouseButton::left;
    }
    if (mask & GDK_BUTTON3_MASK) {
        buttons |= MouseButton::right;
    }
    if (mask & GDK_BUTTON2_MASK) {
        buttons |= MouseButton::other;
    }
    return buttons;
}

} // namespace zenmirl::platform::linux_
