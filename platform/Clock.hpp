#pragma once

#include <chrono>

namespace zenmirl::platform {

// The clocks of the application. All three may be read on any thread.
class Clock {
public:
    virtual ~Clock() = default;

    // Seconds since the system started, monotonic; every time of the triggers, presence tracking and
    // show/hide is measured on it.
    virtual double uptime() const = 0;

    // Seconds on the media clock (monotonic, high resolution), used for animation frame timing.
    virtual double mediaTime() const = 0;

    // The wall-clock time, for time stamps written into reports.
    virtual std::chrono::system_clock::time_point wallClock() const = 0;
};

} // namespace zenmirl::platform
