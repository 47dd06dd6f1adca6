#pragma once

#include "platform/Pointer.hpp"
#include "platform/linux/gtk/BackendChoice.hpp"

namespace zenmirl::platform::linux_ {

// The core pointer of GDK's default seat, read from the X server at each call; on Wayland, where
// only our own surfaces learn where it is, from them while it is over one.
class LinuxPointer final : public Pointer {
public:
    explicit LinuxPointer(PointerSource source) : source_(source) {}

    Point location() const override;
    unsigned pressedButtons() const override;

private:
    PointerSource source_;
};

} // namespace zenmirl::platform::linux_
