#pragma once

#include "platform/MainQueue.hpp"
#include "platform/sim/SimClock.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zenmirl::platform::sim {

class SimTimer;

// The main queue of the simulation. Nothing runs by itself: tasks, delayed tasks and timer ticks wait
// until the test drains the queue or advances the clock, and then run in deadline order (submission
// order among equal deadlines) on the test's thread.
class SimMainQueue : public MainQueue {
public:
    explicit SimMainQueue(SimClock& clock) : clock_(clock) {}

    void async(std::function<void()> task) override;
    void after(double seconds, std::function<void()> task) override;
    std::shared_ptr<Timer> repeating(double interval, RunLoopMode mode, std::function<void()> tick) override;

    // Runs everything due now, including what those tasks submit for now. Returns how many ran.
    std::size_t drain();

    // Moves the clock forward by `seconds`, running each task and tick at its deadline, in order, with
    // the clock set to that deadline. Returns how many ran.
    std::size_t advance(double seconds);

    // Tasks and live timers waiting, due or not.
    std::size_t pending() const;

    // The live repeating timers, for tests that check what runs: interval and mode of each.
    struct TimerInfo {
        double interval;
        RunLoopMode mode;
    };
    std::vector<TimerInfo> timers() const;

private:
    struct Entry {
        std::function<void()> task;
        std::shared_ptr<SimTimer> timer;
    };
    using Key = std::pair<double, std::uint64_t>;

    void schedule(double deadline, Entry entry);
    bool runNext(double limit);

    SimClock& clock_;
    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::uint64_t sequence_ = 0;
    friend class SimTimer;
};

} // namespace zenmirl::platform::sim
