#pragma once

#include "platform/Pointer.hpp"

namespace zenmirl::platform::linux_ {

// The core pointer of GDK's default seat, read from the X server at each call.
class LinuxPointer final : public Pointer {
public:
    Point location() const override;
    unsigned pressedButtons() const override;
};

} // namespace zenmirl::platform::linux_
