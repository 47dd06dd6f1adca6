#pragma once

#include "platform/Clock.hpp"

namespace zenmirl::platform::linux_ {

// Uptime and media time both on CLOCK_MONOTONIC: it never jumps and, like the uptime the
// application's timings were written against, does not count time spent asleep.
class LinuxClock final : public Clock {
public:
    double uptime() const override;
    double mediaTime() const override { return uptime(); }
    std::chrono::system_clock::time_point wallClock() const override {
        return std::chrono::system_clock::now();
    }
};

} // namespace zenmirl::platform::linux_
