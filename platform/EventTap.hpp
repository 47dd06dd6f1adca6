#pragma once

#include "platform/Geometry.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zenmirl::platform {

// One event seen by the global event tap.
struct TapEvent {
    // The event type (EventType in Keys.hpp), or one of the two tap-disabled notices.
    std::uint32_t type = 0;
    // Where the pointer was, in the application's points (Geometry.hpp: y upward from the bottom of
    // the primary screen).
    Point location;
    // The attempted pointer movement of a mouse event, in whole points, as the mouse reports it: y
    // positive downward, so a push against the top edge is negative. At a screen edge it still
    // carries the movement that was asked for.
    std::int64_t deltaX = 0;
    std::int64_t deltaY = 0;
    // The key code of a key or flags-changed event (KeyCode in Keys.hpp).
    std::uint16_t keyCode = 0;
    // The modifier flags after the event (ModifierFlag in Keys.hpp).
    std::uint64_t flags = 0;
};

// A listen-only global event tap: it sees the events of every application and never changes or
// swallows one. Main thread only.
class EventTap {
public:
    virtual ~EventTap() = default;

    // Switches delivery on or off.
    virtual void setEnabled(bool enabled) = 0;

    // True while the tap delivers events (the system may switch it off; the callback then gets a
    // tap-disabled notice).
    virtual bool isEnabled() const = 0;

    // Removes the tap for good; no callback runs after this returns. Idempotent.
    virtual void invalidate() = 0;
};

// What the desktop session lets the application offer as triggers. The command that the desktop's own
// shortcut settings run works in every session, so it is not listed.
struct TriggerSupport {
    // The display server underneath: "x11", "xwayland" (an X11 connection inside a Wayland session)
    // or "wayland".
    std::string session = "x11";
    // The push against the top edge of a screen.
    bool edgePush = true;
    // The double tap of a modifier key.
    bool modifierTap = true;
    // A shortcut that the desktop registers for the application and lets the user choose keys for.
    bool desktopShortcut = false;

    friend bool operator==(const TriggerSupport&, const TriggerSupport&) = default;
};

// Makes event taps and answers for the permission they need. Main thread only.
class EventTaps {
public:
    virtual ~EventTaps() = default;

    // Installs a listen-only tap for the event types whose bit (1 << type) is set in `mask` and
    // enables it. The callback runs on the main thread for each event and for each tap-disabled
    // notice, in the order they happened. Null when the tap could not be made (no permission).
    virtual std::shared_ptr<EventTap> create(std::uint64_t mask,
                                             std::function<void(const TapEvent&)> callback) = 0;

    // True when the application may listen to global input now.
    virtual bool preflightListenAccess() const = 0;

    // Asks the system for the permission (where it has a way to ask); returns preflightListenAccess()
    // afterwards.
    virtual bool requestListenAccess() = 0;

    // The triggers this session can carry. It may change once (a desktop service that answers late).
    virtual TriggerSupport triggerSupport() const = 0;
};

} // namespace zenmirl::platform
