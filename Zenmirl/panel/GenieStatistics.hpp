#pragma once

#include <nlohmann/json.hpp>
#include <vector>

namespace zenmirl {

// What one genie run measured: the media-clock time of every presented frame, the GPU time of every
// frame whose driver reported one, and the frames that were skipped or failed.
struct GenieRunRecord {
    bool centered = false;
    bool showing = true;
    int requestedFPS = 60;
    std::vector<double> ticks;
    std::vector<double> gpuTimesMs;
    int failedFrames = 0;
};

// The statistics table of a finished run, with the renderer's name. The frame intervals are the
// differences of consecutive ticks in milliseconds; the median is the upper one (element n / 2 of the
// sorted intervals), the 95th percentile element min(n - 1, floor(n * 0.95)); both are 0 without
// intervals. Intervals longer than one and a half frame budgets are counted, so that a run that
// stuttered shows it even when its median looks fine.
nlohmann::json genieStatistics(const GenieRunRecord& run);

} // namespace zenmirl
