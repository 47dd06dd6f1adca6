#pragma once

#include "platform/Clock.hpp"

namespace zenmirl::platform::sim {

// A clock that moves only when the test moves it (through SimMainQueue::advance, which also runs what
// falls due). Uptime and the media clock are the same number; the wall clock counts from a fixed
// moment (2026-01-01T00:00:00Z) plus the uptime.
class SimClock : public Clock {
public:
    double uptime() const override { return now_; }
    double mediaTime() const override { return now_; }
    std::chrono::system_clock::time_point wallClock() const override;

    // Sets the time directly, without running anything. Time never goes back: an earlier value is
    // ignored.
    void set(double seconds) {
        if (seconds > now_)
            now_ = seconds;
    }

private:
    double now_ = 1000;
};

} // namespace zenmirl::platform::sim
