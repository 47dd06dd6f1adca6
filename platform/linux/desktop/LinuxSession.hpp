#pragma once

#include "platform/EventTap.hpp"

#include <set>
#include <string>

// The desktop session the application runs in: X11, X11 through Xwayland inside a Wayland session, or
// Wayland itself, and which triggers each of them can carry.
namespace zenmirl::platform::linux_ {

// The environment variables that decide the session and the GDK backend.
struct SessionEnvironment {
    std::string sessionType;    // XDG_SESSION_TYPE
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string x11Display;     // DISPLAY
    std::string gdkBackend;     // GDK_BACKEND, the user's own choice

    static SessionEnvironment current();
    bool waylandSession() const { return sessionType == "wayland" || !waylandDisplay.empty(); }
};

// What start-up learnt about the session once the display was open.
struct SessionFacts {
    bool waylandSession = false;
    // GDK talks Wayland to the compositor (else X11).
    bool waylandBackend = false;
    // The compositor offers layer-shell surfaces (zwlr_layer_shell_v1) and relative pointer motion
    // (zwp_relative_pointer_manager_v1).
    bool layerShell = false;
    bool relativePointer = false;
    // The X server delivers every client's raw input (XInput 2.2 and not Xwayland).
    bool x11RawInput = false;
    // The desktop offers the GlobalShortcuts portal.
    bool globalShortcuts = false;
};

// The triggers a session with these facts can carry.
TriggerSupport triggerSupport(const SessionFacts& facts);

// The GDK backends to allow, in order: Wayland only where the compositor can place the panel itself
// (layer-shell); elsewhere X11, through Xwayland in a Wayland session, so that the panel is placed
// as on any X11 desktop. Empty when the user chose with GDK_BACKEND.
std::string backendsFor(const SessionEnvironment& environment,
                        const std::set<std::string>& compositorGlobals);

// The interface names the compositor of WAYLAND_DISPLAY announces; empty when there is none.
std::set<std::string> compositorGlobals();

// Chooses GDK's backend by backendsFor(); to be called before GTK opens the display.
void chooseBackend();

} // namespace zenmirl::platform::linux_
