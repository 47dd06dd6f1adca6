#pragma once

// The pieces of the backend that differ between the kinds of display GDK can open. LinuxPlatform.cpp
// chooses each of them once, at start-up, in its table; the classes below only follow the choice.
namespace zenmirl::platform::linux_ {

// How the panel gets its place on screen.
enum class PanelSurface {
    // A toplevel with the DOCK type hint, moved by GDK (X11; a Wayland compositor without layer-shell
    // places it where it likes).
    toplevel,
    // A layer-shell surface on the overlay layer, placed by its margins (WaylandLayer).
    layerShell,
};

// Where the pointer's position comes from.
enum class PointerSource {
    // GDK's default seat, which knows it anywhere on screen (X11).
    seat,
    // Our own surfaces, which alone learn of it on Wayland (WaylandPointer); GDK's seat while the
    // pointer has left them all.
    ownSurfaces,
};

// What draws the GPU's frames over the web view.
enum class GpuViewKind {
    // A child window with a GLX context of its own (GlxGpuWindow), where the X server's GLX can make
    // a core profile context; the GtkGLArea otherwise.
    glxWindow,
    // A GtkGLArea in the panel's overlay (GlAreaGpuView).
    glArea,
};

} // namespace zenmirl::platform::linux_
