#pragma once

#include "platform/EventTap.hpp"

#include <cstdint>
#include <memory>
#include <string>

// Event taps on XInput 2 (XiEventTap). The permission is the display itself: an X11 session whose
// server offers XInput 2.2. There is nothing to ask the user for.
namespace zenmirl::platform::linux_ {

class X11EventTaps : public EventTaps {
public:
    // Taps listen on GDK's display.
    X11EventTaps();

    // Null when the display cannot serve a tap (see preflightListenAccess).
    std::shared_ptr<EventTap> create(std::uint64_t mask,
                                     std::function<void(const TapEvent&)> callback) override;
    // False under Wayland (GDK's display is not X11), under XWayland and without XInput 2.2.
    bool preflightListenAccess() const override;
    bool requestListenAccess() override { return preflightListenAccess(); }
    TriggerSupport triggerSupport() const override;

    // The X server time of the latest event any tap has seen (0 before any), for focus requests
    // answering it: window managers refuse focus to requests older than the user's last input.
    static std::uint32_t lastEventTime();

private:
    std::string displayName_;
    bool x11_;
};

} // namespace zenmirl::platform::linux_
