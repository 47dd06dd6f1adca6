#pragma once

#include "platform/Geometry.hpp"

typedef struct _GtkWindow GtkWindow;

// Windows as layer-shell surfaces on a Wayland compositor that offers them (sway, Hyprland, KDE
// Plasma): on the overlay layer above every window, placed by margins from the top left corner of
// their output, since a Wayland client cannot move its own toplevel. Main thread only.
namespace zenmirl::platform::linux_::WaylandLayer {

// Whether GDK runs on Wayland and the compositor offers layer-shell surfaces.
bool active();

// Makes the window (not yet realised) an overlay-layer surface anchored to the top left corner,
// unaffected by the exclusive zones of bars, taking no keyboard focus until asked to.
void makeOverlay(GtkWindow* window, const char* role);

// Places the window at a frame in root coordinates (logical pixels, y downward): on the output that
// holds most of it, at the margins from that output's top left corner (negative above the top).
void place(GtkWindow* window, const Rect& rootFrame);

// Keyboard focus: none, exclusive (it takes focus now and keeps it) or on demand (it keeps focus
// until the user clicks elsewhere, and takes it again when clicked).
enum class Keyboard { none, exclusive, onDemand };
void setKeyboard(GtkWindow* window, Keyboard mode);

} // namespace zenmirl::platform::linux_::WaylandLayer
