#pragma once

#include "platform/Keys.hpp"
#include "platform/linux/x11/XiPressTracker.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;
typedef struct _GSource GSource;

// The global event tap on X11: raw XInput 2.2 events of the master devices, selected on the root
// window of an X connection of its own (selecting them on GDK's connection would replace GDK's own
// selection) and read from the GLib main loop. Raw events reach us whichever window has focus, and
// raw motion keeps carrying the attempted movement while the pointer is pinned at a screen edge.
namespace zenmirl::platform::linux_ {

// One event as the application reads it.
struct XiEvent {
    std::uint32_t type = 0;
    // Pointer location in the application's points (y upward from the bottom of the primary screen).
    double x = 0;
    double y = 0;
    // The movement the pointer was asked to make, in points, y positive downward (motion only).
    double deltaX = 0;
    double deltaY = 0;
    // The application's key code (key and flags events); 0xFFFF for a key it has no code for.
    std::uint16_t keyCode = 0xFFFF;
    // Modifier flags held after this event.
    std::uint64_t flags = 0;
    // The X server's time of the event, for focus requests made in answer to it.
    std::uint32_t serverTime = 0;
};

// Root-window pixels (y downward) to the application's points (y upward): the primary monitor's left
// and bottom edges in GDK's root coordinates, and the scale factor between those and pixels. The tap
// asks for it on every pointer event, so monitor changes apply at once.
struct RootFrame {
    double primaryLeft = 0;
    double primaryBottom = 0;
    double scale = 1;
};

class XiEventTap {
public:
    using Callback = std::function<void(const XiEvent&)>;
    using FrameSource = std::function<RootFrame()>;

    // `displayName` is the X display to watch (GDK's); empty means $DISPLAY. Nothing is opened yet.
    XiEventTap(std::string displayName, Callback callback, FrameSource frames);
    ~XiEventTap();
    XiEventTap(const XiEventTap&) = delete;
    XiEventTap& operator=(const XiEventTap&) = delete;

    // Whether the display can serve the tap: an X11 server (not XWayland, where raw events stop at
    // other clients' windows) with XInput 2.2. Opens a short-lived connection the first time and
    // remembers the answer for that display name; never throws.
    static bool available(const std::string& displayName);

    // Opens the connection, selects the raw events and starts delivering to the callback on the main
    // loop. Returns false, leaving the tap stopped, when the display is not available. Calling it on
    // a running tap only re-enables it.
    bool start();
    // Closes the connection; held keys and buttons are forgotten. Safe on a stopped tap.
    void stop();
    bool running() const { return display_ != nullptr; }

    // A disabled tap drains its connection but delivers nothing and forgets held modifiers, as a
    // disabled tap on the other platform loses its pending events.
    void setEnabled(bool enabled);
    bool enabled() const { return running() && enabled_; }

    // Mouse buttons held now (bit 0 left, 1 right, 2 middle), from tracked presses while running,
    // else from the server.
    std::uint32_t pressedButtons() const;

private:
    // What we know of a slave device that moves the pointer.
    struct SourceState {
        std::optional<bool> absolute;
        std::optional<std::pair<double, double>> lastRoot;
    };

    static int dispatch(void* self);
    void drain();
    void handle(void* cookie);
    void handleKey(int evtype, unsigned keycode, std::uint32_t time);
    void handleButton(int evtype, unsigned button, std::uint32_t time);
    void handleMotion(const void* raw);
    void selectMappingChanges();
    void loadKeyboardMapping();
    void seedState();
    bool sourceIsAbsolute(int sourceId, SourceState& state);
    void deliver(XiEvent event);
    void locate(XiEvent& event, double& rootX, double& rootY) const;

    std::string displayName_;
    Callback callback_;
    FrameSource frames_;
    Display* display_ = nullptr;
    GSource* source_ = nullptr;
    int xiOpcode_ = 0;
    int xkbEvent_ = -1;
    bool enabled_ = true;
    std::uint32_t lastServerTime_ = 0;
    XiPressTracker pressed_;
    int minKeycode_ = 0;
    std::vector<unsigned long> keysyms_;
    std::map<int, SourceState> sources_;
};

} // namespace zenmirl::platform::linux_
