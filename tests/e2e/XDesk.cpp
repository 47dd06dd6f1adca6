/*
 * Inspects and nudges windows on an X server over a separate Xlib connection. Questions about a
 * named window go through find, which searches the window tree and caches hits, and then query the
 * server afresh for state, geometry or properties. Requests may hit windows that have just
 * vanished, so X errors are swallowed and failures show up as empty, false or zero results.
 * openProbe has to succeed before the probe's focus and presses mean anything.
 */
#include "tests/e2e/XDesk.hpp"

#include "tests/e2e/DesktopSession.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>

namespace zenmirl::e2e {

namespace {

// An unnamed or vanished window gives nullopt, which never equals a searched name, not even an
// empty one.
std::optional<std::string> windowName(Display* display, Window window) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name)
        return std::nullopt;
    std::string result = name;
    XFree(name);
    return result;
}

// IsViewable also requires every ancestor to be mapped, so a mapped client inside an unmapped
// frame does not count.
bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return window != None && XGetWindowAttributes(display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

// Gives None for a top-level window, so a walk up the tree stops before it reaches the root.
Window parentOf(Display* display, Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return None;
    if (children)
        XFree(children);
    return parent == root ? None : parent;
}

// Xlib's default handler ends the process on a protocol error such as BadWindow. With this one the
// failed call just returns its failure value.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// A 32-bit property's values (empty when the window has none of that type).
std::vector<unsigned long> property(Display* display, Window window, Atom name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // The length counts 32-bit units, so at most 4096 values are read. A property of another type
    // comes back with no items, which leaves the result empty.
    if (XGetWindowProperty(display, window, name, 0, 4096, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        // Xlib hands out format 32 data as an array of C longs, 8 bytes each on 64-bit Linux, so
        // reading it as 32-bit integers would give wrong values.
        auto* longs = reinterpret_cast<unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return values;
}

bool holds(const std::vector<unsigned long>& values, unsigned long value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

XDesk::XDesk(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_)
        throw std::runtime_error("cannot open " + display);
    // Windows of the application come and go while the tests look at them.
    XSetErrorHandler(ignoreErrors);
}

XDesk::~XDesk() {
    XCloseDisplay(display_);
}

bool XDesk::openProbe() {
    XSetWindowAttributes attributes{};
    attributes.event_mask = ButtonPressMask;
    attributes.background_pixel = 0x3050a0;
    Window root = DefaultRootWindow(display_);
    probe_ = XCreateWindow(display_, root, 0, 0, 1280, 800, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWEventMask | CWBackPixel, &attributes);
    XStoreName(display_, probe_, "probe");
    // A long and not a pid_t, because Xlib reads format 32 property data as longs.
    long pid = getpid();
    XChangeProperty(display_, probe_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(display_, probe_);
    XSync(display_, False);
    // XSetInputFocus fails with BadMatch on a window that is not viewable, and the map request may
    // first pass through a window manager, so wait here.
    if (!DesktopSession::waitUntil([&] { return isViewable(display_, probe_); }, 10))
        return false;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = probe_;
    message.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    message.xclient.format = 32;
    // Source indication 2 marks the request as coming from a pager or similar tool, so that a
    // window manager treats it as the user's wish and not as an application taking the focus.
    message.xclient.data.l[0] = 2;
    XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XSetInputFocus(display_, probe_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    // Both focus requests may take effect later, so the result is polled for up to 10 seconds.
    return DesktopSession::waitUntil([&] { return probeHasFocus(); }, 10);
}

unsigned long XDesk::focusWindow() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

std::optional<WindowFrame> XDesk::boundingShape(const std::string& name, int minWidth) {
    Window window = find(name, minWidth);
    Bool bounding = False, clip = False;
    int x = 0, y = 0, xClip = 0, yClip = 0;
    unsigned width = 0, height = 0, wClip = 0, hClip = 0;
    if (window == None || !XShapeQueryExtents(display_, window, &bounding, &x, &y, &width, &height, &clip,
                                              &xClip, &yClip, &wClip, &hClip))
        return std::nullopt;
    return WindowFrame{x, y, static_cast<int>(width), static_cast<int>(height)};
}

std::string XDesk::cursorName() {
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (!image)
        return {};
    // The name lies in the same allocation as the image, so it is copied before XFree.
    std::string name = image->name ? image->name : "";
    XFree(image);
    return name;
}

unsigned long XDesk::pixel(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    // A failed capture gives 0, the same value as a black pixel.
    if (!image)
        return 0;
    // The mask drops whatever the image holds above the 24 colour bits.
    unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return value;
}

bool XDesk::probeHasFocus() {
    return focusWindow() == probe_;
}

std::vector<Press> XDesk::probePresses() {
    std::vector<Press> presses;
    // The round trip brings in the events the server has already sent, so that XPending sees them.
    // The loop then empties the queue, dropping other events, which is why a second call reports
    // newer presses only.
    XSync(display_, False);
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ButtonPress && event.xbutton.window == probe_)
            presses.push_back({event.xbutton.x_root, event.xbutton.y_root});
    }
    return presses;
}

// The width range includes minWidth and excludes maxWidth, which tells apart windows that share a
// name. A cached window is checked again on each call. When it is destroyed or resized out of the
// range, its entry is passed over and the tree is searched anew.
unsigned long XDesk::find(const std::string& name, int minWidth, int maxWidth) {
    for (auto& [known, window] : found_) {
        XWindowAttributes attributes;
        if (known == name && XGetWindowAttributes(display_, window, &attributes) &&
            attributes.width >= minWidth && attributes.width < maxWidth)
            return window;
    }
    std::vector<Window> pending{DefaultRootWindow(display_)};
    while (!pending.empty()) {
        // Taking from the back makes the search depth-first. XQueryTree lists children from bottom
        // to top, so of several matching siblings the topmost is found first.
        Window window = pending.back();
        pending.pop_back();
        XWindowAttributes attributes;
        if (windowName(display_, window) == name && XGetWindowAttributes(display_, window, &attributes) &&
            attributes.width >= minWidth && attributes.width < maxWidth) {
            found_.emplace_back(name, window);
            return window;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, window, &root, &parent, &children, &count)) {
            pending.insert(pending.end(), children, children + count);
            if (children)
                XFree(children);
        }
    }
    return None;
}

bool XDesk::viewable(const std::string& name, int minWidth) {
    return isViewable(display_, find(name, minWidth));
}

std::optional<WindowFrame> XDesk::frame(const std::string& name, int minWidth) {
    Window window = find(name, minWidth);
    XWindowAttributes attributes;
    if (window == None || !XGetWindowAttributes(display_, window, &attributes))
        return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    // The attributes give a position relative to the parent, which under a reparenting window
    // manager is the frame. Translating the window's own origin (0, 0) gives root coordinates
    // instead.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return WindowFrame{x, y, attributes.width, attributes.height};
}

bool XDesk::iconic(const std::string& name, int maxWidth) {
    Window window = find(name, 0, maxWidth);
    if (window == None)
        return false;
    Atom wmState = XInternAtom(display_, "WM_STATE", False);
    // The WM_STATE property has the atom WM_STATE as its type too, and its first value is the
    // state.
    std::vector<unsigned long> state = property(display_, window, wmState, wmState);
    if (!state.empty() && state[0] == IconicState)
        return true;
    // mutter keeps a minimised window mapped, in WM_STATE Normal, and marks it hidden.
    return holds(property(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM),
                 XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False));
}

// The property sits on the root window. Without a window manager that maintains it, the list is
// empty and the answer is false.
bool XDesk::listed(const std::string& name, int maxWidth) {
    Window window = find(name, 0, maxWidth);
    return window != None && holds(property(display_, DefaultRootWindow(display_),
                                            XInternAtom(display_, "_NET_CLIENT_LIST", False), XA_WINDOW),
                                   window);
}

void XDesk::activate(const std::string& name, int maxWidth) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = find(name, 0, maxWidth);
    message.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &message);
    // This ensures the server has the request, not that the window manager has acted on it, so a
    // caller has to wait for the effect.
    XSync(display_, False);
}

bool XDesk::hasFocus(const std::string& name, int minWidth) {
    Window target = find(name, minWidth);
    // Walks from the focused window up through its parents until it meets the target, so focus in
    // a nested child counts. None and PointerRoot are special focus values and not windows, so
    // they end the walk.
    for (Window window = focusWindow(); target != None && window != None && window != PointerRoot;
         window = parentOf(display_, window))
        if (window == target)
            return true;
    return false;
}

} // namespace zenmirl::e2e
