#include "Zenmirl/panel/GenieStatistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace zenmirl {

nlohmann::json genieStatistics(const GenieRunRecord& run) {
    std::vector<double> intervals;
    for (std::size_t i = 1; i < run.ticks.size(); ++i)
        intervals.push_back((run.ticks[i] - run.ticks[i - 1]) * 1000);
    std::sort(intervals.begin(), intervals.end());
    std::size_t n = intervals.size();
    double median = n ? intervals[n / 2] : 0;
    double p95 =
        n ? intervals[std::min(n - 1, static_cast<std::size_t>(std::floor(static_cast<double>(n) * 0.95)))]
          : 0;
    int fps = std::max(run.requestedFPS, 1);
    // Intervals are differences of clock readings in seconds; a nanosecond of rounding noise does not
    // make an interval of exactly one and a half budgets a slow one.
    double budget = 1.5 * (1000.0 / fps) + 1e-6;
    auto over =
        std::count_if(intervals.begin(), intervals.end(), [budget](double ms) { return ms > budget; });
    double meanGpu = run.gpuTimesMs.empty()
                         ? 0
                         : std::accumulate(run.gpuTimesMs.begin(), run.gpuTimesMs.end(), 0.0) /
                               static_cast<double>(run.gpuTimesMs.size());
    double duration = run.ticks.size() > 1 ? (run.ticks.back() - run.ticks.front()) * 1000 : 0.0;
    return {
        {"renderer", "OpenGL textured mesh"},
        {"style", run.centered ? "center burst" : "top genie"},
        {"direction", run.showing ? "show" : "hide"},
        {"frames", static_cast<std::int64_t>(run.ticks.size())},
        {"requestedFPS", run.requestedFPS},
        {"durationMs", duration},
        {"medianFrameMs", median},
        {"p95FrameMs", p95},
        {"intervalsOver1_5Budgets", static_cast<std::int64_t>(over)},
        {"meanGPUTimeMs", meanGpu},
        {"failedFrames", run.failedFrames},
    };
}

} // namespace zenmirl
