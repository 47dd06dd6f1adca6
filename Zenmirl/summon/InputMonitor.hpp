#pragma once

#include "core/DoubleModifierTap.hpp"
#include "platform/EventTap.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace zenmirl::platform {
class Clock;
class EventTaps;
class MainQueue;
class Pointer;
} // namespace zenmirl::platform

namespace zenmirl {

// Listens to the system-wide event stream through a listen-only tap: forwards pointer events and runs
// the double-tap detector on modifier changes. Lives in a std::shared_ptr (its tap and its posted
// double-tap task hold it weakly). Main thread only.
class InputMonitor : public std::enable_shared_from_this<InputMonitor> {
public:
    // A stopped monitor: no tap, both handlers absent, every double-tap group enabled. Throws nothing.
    InputMonitor(platform::EventTaps& taps, platform::Clock& clock, platform::Pointer& pointer,
                 platform::MainQueue& mainQueue);
    ~InputMonitor();

    InputMonitor(const InputMonitor&) = delete;
    InputMonitor& operator=(const InputMonitor&) = delete;

    // Called for every forwarded pointer event.
    std::function<void(const platform::TapEvent&)> onMove;
    // Called, as a later main-queue task, after a completed double tap.
    std::function<void()> onDoubleModifier;

    mirl::DoubleModifierTap modifierTap;

    // The mask of the thirteen pointer and key event types the tap listens to.
    static std::uint64_t eventMask();

    // Installs and enables the tap unless one is already enabled; true when a tap is installed and
    // enabled, false when it could not be made (no permission), leaving the monitor stopped.
    bool start();

    // Removes the tap and drops any pending double tap. Idempotent.
    void stop();

    // The installed tap, null while stopped.
    const std::shared_ptr<platform::EventTap>& tap() const { return tap_; }
    bool running() const { return tap_ && tap_->isEnabled(); }

    // Everything the tap delivers: a tap-disabled notice re-enables the tap and drops a pending double
    // tap; any other event goes to receive().
    void tapCallback(const platform::TapEvent& event);

    // Handles one event from the tap.
    void receive(std::uint32_t type, const platform::TapEvent& event);

private:
    void flagsChanged(const platform::TapEvent& event);

    platform::EventTaps& taps_;
    platform::Clock& clock_;
    platform::Pointer& pointer_;
    platform::MainQueue& mainQueue_;
    std::shared_ptr<platform::EventTap> tap_;
};

} // namespace zenmirl
