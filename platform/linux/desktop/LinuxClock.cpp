#include "platform/linux/desktop/LinuxClock.hpp"

#include <ctime>

namespace zenmirl::platform::linux_ {

double LinuxClock::uptime() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace zenmirl::platform::linux_
