#pragma once

#include "platform/Geometry.hpp"

namespace zenmirl::platform::linux_ {

// GDK's root coordinates (logical pixels, origin at the top left of the X screen, y downward) and
// the application's points (origin at the bottom left of the primary monitor, y upward). Reads the
// primary monitor at each call, so monitor changes apply at once. Main thread.
struct LinuxCoordinates {
    static Point pointFromRoot(double x, double y);
    // A rectangle given by its top left corner in root coordinates.
    static Rect rectFromRoot(double x, double y, double width, double height);
    // The top left corner in root coordinates of a rectangle in points.
    static Point rootTopLeft(const Rect& rect);
};

} // namespace zenmirl::platform::linux_
