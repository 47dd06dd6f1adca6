#pragma once

#include "platform/Geometry.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace zenmirl::platform {

// One event seen by the global event tap.
struct TapEvent {
    // The event type (EventType in Keys.hpp), or one of the two tap-disabled notices.
    std::uint32_t type = 0;
    // Where the pointer was, in points with the origin at the top left of the primary screen, y
    // downward (the tap's own convention; the application converts).
    Point location;
    // The attempted pointer movement of a mouse event, in whole points, y positive downward. At a
    // screen edge it still carries the movement that was asked for.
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
};

} // namespace zenmirl::platform
