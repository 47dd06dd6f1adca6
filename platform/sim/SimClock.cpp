/*
 * Derives calendar time by adding the uptime to a fixed date: the initial uptime of 1000 seconds
 * reads 00:16:40.
 */
#include "platform/sim/SimClock.hpp"

namespace zenmirl::platform::sim {

std::chrono::system_clock::time_point SimClock::wallClock() const {
    using namespace std::chrono;
    auto start = sys_days{year{2026} / January / 1};
    return time_point_cast<system_clock::duration>(start + duration<double>(now_));
}

} // namespace zenmirl::platform::sim
