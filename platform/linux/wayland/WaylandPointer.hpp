#pragma once

#include "platform/Geometry.hpp"

#include <functional>
#include <optional>

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

// Where the pointer is, on Wayland: a client learns it only while the pointer is over one of its own
// surfaces, and then relative to that surface, whose place on the screen only the client itself
// knows (it asked for it). Each window that follows the pointer registers with the root position of
// its top left corner. Main thread only.
namespace zenmirl::platform::linux_::WaylandPointer {

// Follows the pointer over this toplevel until forgotten.
void follow(GtkWidget* toplevel, std::function<Point()> rootTopLeft);
void forget(GtkWidget* toplevel);

// Takes note of a pointer event on one of the followed toplevels (others are ignored).
void observe(GdkEvent* event, GtkWidget* toplevel);

// The pointer's root position while it is over a followed window; once it has left them all, the
// place where it left, pushed a long way out, so that no window of ours counts as under it.
std::optional<Point> rootLocation();

} // namespace zenmirl::platform::linux_::WaylandPointer
