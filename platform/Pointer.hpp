#pragma once

#include "platform/Geometry.hpp"

namespace zenmirl::platform {

// The system pointer, read at the moment of the call. Main thread.
class Pointer {
public:
    virtual ~Pointer() = default;

    // The pointer's location in screen points (origin bottom left, y upward).
    virtual Point location() const = 0;

    // The held mouse buttons as a bit set (MouseButton in Keys.hpp); 0 when none is held.
    virtual unsigned pressedButtons() const = 0;
};

} // namespace zenmirl::platform
