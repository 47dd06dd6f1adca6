#include "platform/linux/desktop/LinuxSession.hpp"

#include <cstdlib>
#include <gdk/gdk.h>
#include <wayland-client.h>

namespace zenmirl::platform::linux_ {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void announced(void* names, wl_registry*, uint32_t, const char* interface, uint32_t) {
    static_cast<std::set<std::string>*>(names)->insert(interface);
}

void withdrawn(void*, wl_registry*, uint32_t) {}

} // namespace

SessionEnvironment SessionEnvironment::current() {
    return {variable("XDG_SESSION_TYPE"), variable("WAYLAND_DISPLAY"), variable("DISPLAY"),
            variable("GDK_BACKEND")};
}

TriggerSupport triggerSupport(const SessionFacts& facts) {
    TriggerSupport support;
    support.desktopShortcut = facts.globalShortcuts;
    if (facts.waylandBackend) {
        support.session = "wayland";
        // The strip along the top edge needs a layer surface, and its pressure the relative motion;
        // a Wayland client never sees the keys that go to others.
        support.edgePush = facts.layerShell && facts.relativePointer;
        support.modifierTap = false;
        return support;
    }
    bool xwayland = facts.waylandSession;
    support.session = xwayland ? "xwayland" : "x11";
    // Xwayland hands raw input only to the client whose window has the pointer or the focus.
    support.edgePush = facts.x11RawInput && !xwayland;
    support.modifierTap = support.edgePush;
    return support;
}

std::string backendsFor(const SessionEnvironment& environment,
                        const std::set<std::string>& compositorGlobals) {
    if (!environment.gdkBackend.empty())
        return {};
    bool placeable = !environment.waylandDisplay.empty() && compositorGlobals.count("zwlr_layer_shell_v1");
    if (placeable)
        return "wayland,x11";
    return "x11";
}

std::set<std::string> compositorGlobals() {
    std::set<std::string> names;
    if (variable("WAYLAND_DISPLAY").empty())
        return names;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return names;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{&announced, &withdrawn};
    wl_registry_add_listener(registry, &listener, &names);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return names;
}

void chooseBackend() {
    auto environment = SessionEnvironment::current();
    std::string backends = backendsFor(environment, compositorGlobals());
    if (!backends.empty())
        gdk_set_allowed_backends(backends.c_str());
}

} // namespace zenmirl::platform::linux_
