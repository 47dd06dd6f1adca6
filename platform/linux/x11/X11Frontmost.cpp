#include "platform/linux/x11/X11Frontmost.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <optional>
#include <signal.h>
#include <unistd.h>

namespace zenmirl::platform::linux_ {

namespace {

bool ourFocusLeft = false;

Display* gdkXDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

// A window property of 32-bit items, first item only; nothing when absent or when the window is gone.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name, Atom type) {
    Atom property = XInternAtom(display, name, False);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format,
                                    &count, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    std::optional<unsigned long> value;
    if (status == Success && data && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return value;
}

bool windowExists(Display* display, Window window) {
    XWindowAttributes attributes;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    Status ok = XGetWindowAttributes(display, window, &attributes);
    return gdk_x11_display_error_trap_pop(gdk_display_get_default()) == 0 && ok;
}

// The top-level window that holds a focus window (a child of the root, or the client inside a
// window manager's frame when that frame carries no pid itself).
Window topLevelOf(Display* display, Window window) {
    Window root = DefaultRootWindow(display);
    while (window != None && window != root) {
        if (cardinalProperty(display, window, "_NET_WM_PID", XA_CARDINAL))
            return window;
        Window parentRoot = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        Status ok = XQueryTree(display, window, &parentRoot, &parent, &children, &count);
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        if (children)
            XFree(children);
        if (!ok)
            return None;
        if (parent == root)
            return window;
        window = parent;
    }
    return None;
}

Window activeWindow(Display* display) {
    Window root = DefaultRootWindow(display);
    if (auto active = cardinalProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        active && *active != None)
        return static_cast<Window>(*active);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return None;
    return topLevelOf(display, focus);
}

class X11RunningApplication : public RunningApplication {
public:
    X11RunningApplication(Window window, int pid) : window_(window), pid_(pid) {}

    int processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }
    std::optional<std::string> bundleURL() const override { return std::nullopt; }

    bool isTerminated() const override {
        if (pid_ > 0 && kill(pid_, 0) != 0 && errno == ESRCH)
            return true;
        if (window_ == None)
            return pid_ <= 0;
        Display* display = gdkXDisplay();
        return !display || !windowExists(display, window_);
    }

    // Focus goes straight to the window: a window manager may ignore an activation request for the
    // window it still counts as active while our panel holds the input focus. The request follows so
    // that the window manager raises it and updates its own idea of the active window.
    bool activate() override {
        Display* display = gdkXDisplay();
        if (!display || isTerminated())
            return false;
        if (window_ == None)
            return true;
        GdkDisplay* gdk = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk);
        XSetInputFocus(display, window_, RevertToPointerRoot, CurrentTime);
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window_;
        message.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = 2; // from a pager: obeyed whatever the time stamps say
        message.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XSync(display, False);
        return gdk_x11_display_error_trap_pop(gdk) == 0;
    }

private:
    Window window_;
    int pid_;
};

} // namespace

std::shared_ptr<RunningApplication> x11RunningApplication(unsigned long window, int pid) {
    return std::make_shared<X11RunningApplication>(static_cast<Window>(window), pid);
}

void noteFocusLeftWithOurWindow() {
    ourFocusLeft = true;
}

std::shared_ptr<RunningApplication> x11FrontmostApplication() {
    Display* display = gdkXDisplay();
    if (!display)
        return nullptr;
    Window window = activeWindow(display);
    if (window == None)
        return ourFocusLeft ? x11RunningApplication(None, getpid()) : nullptr;
    ourFocusLeft = false;
    auto pid = cardinalProperty(display, window, "_NET_WM_PID", XA_CARDINAL);
    return x11RunningApplication(window, pid ? static_cast<int>(*pid) : -1);
}

} // namespace zenmirl::platform::linux_
