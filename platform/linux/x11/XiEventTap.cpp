#include "platform/linux/x11/XiEventTap.hpp"

#include "platform/linux/x11/XiKeyMap.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <cmath>
#include <glib.h>
#include <mutex>

namespace zenmirl::platform::linux_ {

namespace {

// A main-loop source for an X connection. Watching the file descriptor alone is not enough: any
// request that waits for a reply reads the events in front of it into Xlib's queue, after which the
// descriptor is quiet although events are waiting. prepare and check therefore look at the queue too.
struct XSource {
    GSource base;
    Display* display;
    gpointer tag;
};

gboolean xsourcePrepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return XEventsQueued(reinterpret_cast<XSource*>(source)->display, QueuedAlready) > 0;
}

gboolean xsourceCheck(GSource* source) {
    auto* xs = reinterpret_cast<XSource*>(source);
    if (g_source_query_unix_fd(source, xs->tag) & (G_IO_HUP | G_IO_ERR))
        return TRUE;
    return XPending(xs->display) > 0;
}

gboolean xsourceDispatch(GSource* source, GSourceFunc callback, gpointer data) {
    auto* xs = reinterpret_cast<XSource*>(source);
    if (g_source_query_unix_fd(source, xs->tag) & (G_IO_HUP | G_IO_ERR)) {
        // The server is gone; GDK's connection goes with it and ends the application.
        return G_SOURCE_REMOVE;
    }
    return callback(data);
}

GSourceFuncs xsourceFuncs = {xsourcePrepare, xsourceCheck, xsourceDispatch, nullptr, nullptr, nullptr};

GSource* watchConnection(Display* display, int (*handler)(void*), void* self) {
    GSource* source = g_source_new(&xsourceFuncs, sizeof(XSource));
    auto* xs = reinterpret_cast<XSource*>(source);
    xs->display = display;
    xs->tag = g_source_add_unix_fd(source, ConnectionNumber(display), G_IO_IN);
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(handler), self, nullptr);
    g_source_attach(source, nullptr);
    return source;
}

const char* displayArg(const std::string& name) {
    return name.empty() ? nullptr : name.c_str();
}

// XWayland raw events stop at the windows of other clients, so the triggers would only work while
// our own window has focus.
bool serverServesTap(Display* display) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return false;
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return false;
    return !XQueryExtension(display, "XWAYLAND", &opcode, &event, &error);
}

void selectRawEvents(Display* display) {
    unsigned char rawBits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
        XISetMask(rawBits, type);
    unsigned char deviceBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(deviceBits, XI_HierarchyChanged);
    XIEventMask masks[2] = {
        {XIAllMasterDevices, sizeof rawBits, rawBits},
        {XIAllDevices, sizeof deviceBits, deviceBits},
    };
    XISelectEvents(display, DefaultRootWindow(display), masks, 2);
}

std::uint32_t buttonType(unsigned button, bool down) {
    switch (button) {
    case 1:
        return down ? EventType::leftMouseDown : EventType::leftMouseUp;
    case 3:
        return down ? EventType::rightMouseDown : EventType::rightMouseUp;
    default:
        return down ? EventType::otherMouseDown : EventType::otherMouseUp;
    }
}

std::uint32_t motionType(std::uint32_t buttons) {
    if (buttons & 1u)
        return EventType::leftMouseDragged;
    if (buttons & 2u)
        return EventType::rightMouseDragged;
    return buttons ? EventType::otherMouseDragged : EventType::mouseMoved;
}

std::uint32_t serverButtons(Display* display) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    std::uint32_t buttons = 0;
    const unsigned masks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
    for (unsigned b = 1; b <= 3; ++b)
        if (mask & masks[b - 1])
            buttons |= XiPressTracker::buttonBit(b);
    return buttons;
}

} // namespace

XiEventTap::XiEventTap(std::string displayName, Callback callback, FrameSource frames)
    : displayName_(std::move(displayName)), callback_(std::move(callback)), frames_(std::move(frames)) {}

XiEventTap::~XiEventTap() {
    stop();
}

bool XiEventTap::available(const std::string& displayName) {
    static std::mutex lock;
    static std::map<std::string, bool> answers;
    std::lock_guard guard(lock);
    auto it = answers.find(displayName);
    if (it != answers.end())
        return it->second;
    bool ok = false;
    if (Display* display = XOpenDisplay(displayArg(displayName))) {
        ok = serverServesTap(display);
        XCloseDisplay(display);
        answers.emplace(displayName, ok);
    }
    return ok;
}

bool XiEventTap::start() {
    if (running()) {
        setEnabled(true);
        return true;
    }
    Display* display = XOpenDisplay(displayArg(displayName_));
    if (!display)
        return false;
    int event = 0, error = 0;
    if (!serverServesTap(display) ||
        !XQueryExtension(display, "XInputExtension", &xiOpcode_, &event, &error)) {
        XCloseDisplay(display);
        return false;
    }
    display_ = display;
    enabled_ = true;
    selectRawEvents(display_);
    selectMappingChanges();
    loadKeyboardMapping();
    seedState();
    XFlush(display_);
    source_ = watchConnection(display_, &XiEventTap::dispatch, this);
    return true;
}

void XiEventTap::stop() {
    if (source_) {
        g_source_destroy(source_);
        g_source_unref(source_);
        source_ = nullptr;
    }
    if (display_) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    pressed_.reset();
    sources_.clear();
}

void XiEventTap::setEnabled(bool enabled) {
    if (enabled && !enabled_ && display_)
        seedState();
    enabled_ = enabled;
}

std::uint32_t XiEventTap::pressedButtons() const {
    if (running())
        return pressed_.buttons();
    Display* display = XOpenDisplay(displayArg(displayName_));
    if (!display)
        return 0;
    std::uint32_t buttons = serverButtons(display);
    XCloseDisplay(display);
    return buttons;
}

int XiEventTap::dispatch(void* self) {
    static_cast<XiEventTap*>(self)->drain();
    return G_SOURCE_CONTINUE;
}

void XiEventTap::drain() {
    while (display_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request != MappingPointer)
                loadKeyboardMapping();
            continue;
        }
        if (event.type == xkbEvent_) {
            loadKeyboardMapping();
            continue;
        }
        if (event.type != GenericEvent || event.xcookie.extension != xiOpcode_)
            continue;
        if (!XGetEventData(display_, &event.xcookie))
            continue;
        handle(&event.xcookie);
        XFreeEventData(display_, &event.xcookie);
    }
}

void XiEventTap::handle(void* cookiePtr) {
    auto* cookie = static_cast<XGenericEventCookie*>(cookiePtr);
    if (cookie->evtype == XI_HierarchyChanged) {
        sources_.clear();
        return;
    }
    if (!enabled_)
        return;
    auto* raw = static_cast<XIRawEvent*>(cookie->data);
    lastServerTime_ = static_cast<std::uint32_t>(raw->time);
    switch (cookie->evtype) {
    case XI_RawKeyPress:
    case XI_RawKeyRelease:
        handleKey(cookie->evtype, static_cast<unsigned>(raw->detail), lastServerTime_);
        break;
    case XI_RawButtonPress:
    case XI_RawButtonRelease:
        handleButton(cookie->evtype, static_cast<unsigned>(raw->detail), lastServerTime_);
        break;
    case XI_RawMotion:
        handleMotion(raw);
        break;
    default:
        break;
    }
}

void XiEventTap::handleKey(int evtype, unsigned keycode, std::uint32_t time) {
    bool down = evtype == XI_RawKeyPress;
    unsigned long keysym = 0;
    if (keycode >= static_cast<unsigned>(minKeycode_) && keycode - minKeycode_ < keysyms_.size())
        keysym = keysyms_[keycode - minKeycode_];
    auto modifier = modifierForKeysym(keysym);
    XiEvent event;
    event.serverTime = time;
    if (down) {
        if (!pressed_.pressKey(keycode, modifier ? modifier->flag : 0))
            return;
        if (modifier && modifier->flag == ModifierFlag::capsLock)
            pressed_.setCapsLock(!(pressed_.flags() & ModifierFlag::capsLock));
    } else if (!pressed_.releaseKey(keycode)) {
        return;
    }
    if (modifier) {
        event.type = EventType::flagsChanged;
        event.keyCode = modifier->keyCode;
    } else {
        event.type = down ? EventType::keyDown : EventType::keyUp;
        event.keyCode = keyCodeForKeysym(keysym).value_or(0xFFFF);
    }
    double rootX = 0, rootY = 0;
    locate(event, rootX, rootY);
    deliver(event);
}

void XiEventTap::handleButton(int evtype, unsigned button, std::uint32_t time) {
    bool down = evtype == XI_RawButtonPress;
    if (!(down ? pressed_.pressButton(button) : pressed_.releaseButton(button)))
        return;
    XiEvent event;
    event.type = buttonType(button, down);
    event.serverTime = time;
    double rootX = 0, rootY = 0;
    locate(event, rootX, rootY);
    deliver(event);
}

void XiEventTap::handleMotion(const void* rawPtr) {
    auto* raw = static_cast<const XIRawEvent*>(rawPtr);
    XiEvent event;
    event.type = motionType(pressed_.buttons());
    event.serverTime = static_cast<std::uint32_t>(raw->time);
    double rootX = 0, rootY = 0;
    locate(event, rootX, rootY);
    double scale = frames_ ? frames_().scale : 1;
    if (scale <= 0)
        scale = 1;

    SourceState& state = sources_[raw->sourceid];
    if (sourceIsAbsolute(raw->sourceid, state)) {
        // Tablets and virtual machines report where the pointer is, not how far it moved.
        if (state.lastRoot) {
            event.deltaX = (rootX - state.lastRoot->first) / scale;
            event.deltaY = (rootY - state.lastRoot->second) / scale;
        }
    } else {
        const double* value = raw->valuators.values;
        for (int axis = 0; axis < raw->valuators.mask_len * 8 && axis < 2; ++axis) {
            if (!XIMaskIsSet(raw->valuators.mask, axis))
                continue;
            (axis == 0 ? event.deltaX : event.deltaY) = *value / scale;
            ++value;
        }
    }
    state.lastRoot = {rootX, rootY};
    deliver(event);
}

bool XiEventTap::sourceIsAbsolute(int sourceId, SourceState& state) {
    if (state.absolute)
        return *state.absolute;
    bool absolute = false;
    int count = 0;
    if (XIDeviceInfo* info = XIQueryDevice(display_, sourceId, &count)) {
        for (int i = 0; i < info->num_classes; ++i) {
            auto* any = info->classes[i];
            if (any->type == XIValuatorClass && reinterpret_cast<XIValuatorClassInfo*>(any)->number == 1)
                absolute = reinterpret_cast<XIValuatorClassInfo*>(any)->mode == XIModeAbsolute;
        }
        XIFreeDeviceInfo(info);
    }
    state.absolute = absolute;
    return absolute;
}

void XiEventTap::locate(XiEvent& event, double& rootX, double& rootY) const {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    rootX = rx;
    rootY = ry;
    RootFrame frame = frames_ ? frames_() : RootFrame{};
    double scale = frame.scale > 0 ? frame.scale : 1;
    event.x = rx / scale - frame.primaryLeft;
    event.y = frame.primaryBottom - ry / scale;
    event.flags = pressed_.flags();
}

void XiEventTap::deliver(XiEvent event) {
    if (callback_)
        callback_(event);
}

void XiEventTap::selectMappingChanges() {
    // A client that speaks XKB, as Xlib does by default, hears of keymap changes through XKB's own
    // notifications rather than the core MappingNotify.
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    xkbEvent_ = -1;
    if (!XkbQueryExtension(display_, &opcode, &xkbEvent_, &error, &major, &minor))
        return;
    unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display_, XkbUseCoreKbd, mask, mask);
}

void XiEventTap::loadKeyboardMapping() {
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<::KeyCode>(minKeycode),
                                      maxKeycode - minKeycode + 1, &perKeycode);
    minKeycode_ = minKeycode;
    keysyms_.assign(static_cast<std::size_t>(maxKeycode - minKeycode + 1), NoSymbol);
    if (!map)
        return;
    for (std::size_t i = 0; i < keysyms_.size() && perKeycode > 0; ++i)
        keysyms_[i] = map[i * static_cast<std::size_t>(perKeycode)];
    XFree(map);
}

void XiEventTap::seedState() {
    // Keys held when the tap starts were pressed before we listened; they are not counted, so their
    // release is dropped instead of reading as half a tap.
    pressed_.reset(serverButtons(display_));
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success)
        pressed_.setCapsLock(state.locked_mods & LockMask);
    sources_.clear();
}

} // namespace zenmirl::platform::linux_
