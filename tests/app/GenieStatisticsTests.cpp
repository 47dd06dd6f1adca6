/*
 * Feeds hand-made run records to genieStatistics() and checks the JSON it returns. One helper
 * turns frame intervals into tick times, and another supplies intervals of 1 to n ms, so that a
 * value also tells its place in sorted order. A table covers the timing figures, and a second test
 * covers the run's labels, its mean GPU time and the results of an empty record.
 */
#include "Zenmirl/panel/GenieStatistics.hpp"

#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace zenmirl::testing {
namespace {

// Ticks in seconds from frame intervals in milliseconds, starting at an uptime-like 100 s; no
// intervals with `frames` 0 or 1 gives that many ticks.
std::vector<double> ticksFrom(const std::vector<double>& intervalsMs, int frames = -1) {
    // All these ticks share one time. A count of 0 is the one way to get an empty list, as the
    // path below begins with a tick.
    if (frames >= 0)
        return std::vector<double>(static_cast<std::size_t>(frames), 100.0);
    std::vector<double> ticks{100.0};
    for (double ms : intervalsMs)
        ticks.push_back(ticks.back() + ms / 1000);
    return ticks;
}

std::vector<double> oneTo(int n) {
    std::vector<double> values(static_cast<std::size_t>(n));
    std::iota(values.begin(), values.end(), 1.0);
    return values;
}

// The expected values are elements of the sorted intervals, counted from 0. The median is element
// n / 2, so 20 intervals give element 10, which is 11. The p95 is element 0.95 n: 19 of 20, 38 of
// 40. An interval is over when it exceeds 1.5 × 1000 / fps, which is 25 ms at 60 fps and 12.5 ms
// at 120. Of 1 to 40 ms, the 15 from 26 up are over.
TEST(GenieStatisticsTest, IntervalsMedianPercentileAndSlowFrames) {
    struct Case {
        const char* name;
        std::vector<double> ticks;
        int fps;
        std::int64_t frames;
        double durationMs;
        double median;
        double p95;
        std::int64_t over;
    };
    std::vector<double> shuffled = oneTo(20);
    // Puts the largest interval first and the smallest last, so a p95 read without sorting would
    // be 1 instead of 20.
    std::swap(shuffled[0], shuffled[19]);
    const Case cases[] = {
        {"no frame at all", ticksFrom({}, 0), 60, 0, 0, 0, 0, 0},
        {"a single frame has no interval", ticksFrom({}, 1), 60, 1, 0, 0, 0, 0},
        {"a 0.2 s run at 60 fps", ticksFrom(std::vector<double>(12, 1000.0 / 60)), 60, 13, 200, 1000.0 / 60,
         1000.0 / 60, 0},
        {"two intervals take the upper median", ticksFrom({10, 30}), 60, 3, 40, 30, 30, 1},
        {"20 intervals: p95 is the largest, whatever the order", ticksFrom(shuffled), 60, 21, 210, 11, 20, 0},
        {"40 intervals: p95 is element 38", ticksFrom(oneTo(40)), 60, 41, 820, 21, 39, 15},
        {"exactly 1.5 budgets is not over", ticksFrom({25, 25.5, 16}), 60, 4, 66.5, 25, 25.5, 1},
        {"the budget follows the requested rate", ticksFrom({8, 12, 13}), 120, 4, 33, 12, 13, 1},
    };
    for (const Case& c : cases) {
        GenieRunRecord run;
        run.ticks = c.ticks;
        run.requestedFPS = c.fps;
        auto stats = genieStatistics(run);
        EXPECT_EQ(stats["frames"], c.frames) << c.name;
        EXPECT_EQ(stats["requestedFPS"], c.fps) << c.name;
        // The intervals are differences of ticks near 100 s and carry rounding errors, so they are
        // compared within a tolerance.
        EXPECT_NEAR(stats["durationMs"].get<double>(), c.durationMs, 1e-6) << c.name;
        EXPECT_NEAR(stats["medianFrameMs"].get<double>(), c.median, 1e-6) << c.name;
        EXPECT_NEAR(stats["p95FrameMs"].get<double>(), c.p95, 1e-6) << c.name;
        EXPECT_EQ(stats["intervalsOver1_5Budgets"], c.over) << c.name;
    }
}

// The mean is (1 + 2 + 6) / 3 = 3; the two failed frames are reported but do not enter the
// divisor. The size check makes an added or dropped field fail the test. With no GPU times at all
// the mean is 0 rather than a division by zero.
TEST(GenieStatisticsTest, NamesTheRunAndAveragesTheGpuTimesItGot) {
    GenieRunRecord run;
    run.centered = true;
    run.showing = false;
    run.gpuTimesMs = {1, 2, 6};
    run.failedFrames = 2;
    auto stats = genieStatistics(run);
    EXPECT_EQ(stats.size(), 11u) << stats.dump();
    EXPECT_EQ(stats["renderer"], "OpenGL textured mesh");
    EXPECT_EQ(stats["style"], "center burst");
    EXPECT_EQ(stats["direction"], "hide");
    EXPECT_DOUBLE_EQ(stats["meanGPUTimeMs"].get<double>(), 3);
    EXPECT_EQ(stats["failedFrames"], 2);

    auto plain = genieStatistics({});
    EXPECT_EQ(plain["style"], "top genie");
    EXPECT_EQ(plain["direction"], "show");
    EXPECT_EQ(plain["meanGPUTimeMs"], 0.0);
}

} // namespace
} // namespace zenmirl::testing
