/*
 * Runs queued work in simulated time. Tasks, delayed tasks and timer ticks all become entries in
 * one map sorted by deadline, and runNext() takes them out one at a time for both drain() and
 * advance(). The mutex guards the map and the sequence number but is never held while a task or
 * tick runs, so that code may submit more work.
 */
#include "platform/sim/SimMainQueue.hpp"

#include <vector>

namespace zenmirl::platform::sim {

// A timer has at most one entry waiting in the queue. Invalidating it only clears the flag; the
// entry stays in the map until its deadline comes up.
class SimTimer : public Timer {
public:
    SimTimer(double interval, RunLoopMode mode, std::function<void()> tick)
        : interval(interval), mode(mode), tick(std::move(tick)) {}

    void invalidate() override { valid = false; }
    bool isValid() const override { return valid; }

    const double interval;
    const RunLoopMode mode;
    const std::function<void()> tick;
    bool valid = true;
};

void SimMainQueue::async(std::function<void()> task) {
    schedule(clock_.uptime(), Entry{std::move(task), nullptr});
}

void SimMainQueue::after(double seconds, std::function<void()> task) {
    // A negative delay counts as zero, so the deadline is never in the past.
    schedule(clock_.uptime() + (seconds > 0 ? seconds : 0), Entry{std::move(task), nullptr});
}

std::shared_ptr<Timer> SimMainQueue::repeating(double interval, RunLoopMode mode,
                                               std::function<void()> tick) {
    auto timer = std::make_shared<SimTimer>(interval, mode, std::move(tick));
    schedule(clock_.uptime() + interval, Entry{nullptr, timer});
    return timer;
}

void SimMainQueue::schedule(double deadline, Entry entry) {
    std::lock_guard lock(mutex_);
    // The sequence number keeps keys unique and breaks ties: two tasks for 1000 get (1000, 0) and
    // (1000, 1) and run in that order.
    entries_.emplace(Key{deadline, sequence_++}, std::move(entry));
}

// Runs the earliest entry due by `limit`, moving the clock to its deadline; false when none is due.
bool SimMainQueue::runNext(double limit) {
    Key key;
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        auto first = entries_.begin();
        if (first == entries_.end() || first->first.first > limit)
            return false;
        key = first->first;
        entry = std::move(first->second);
        entries_.erase(first);
    }
    // For an overdue entry this changes nothing, because the clock ignores earlier values.
    clock_.set(key.first);
    if (!entry.timer) {
        entry.task();
        return true;
    }
    if (!entry.timer->valid)
        return true;
    // The next tick is queued before this one runs, so the tick can invalidate its own timer.
    // Counting from the deadline avoids drift: an interval of 0.5 started at 1000 ticks at 1000.5,
    // then 1001.
    schedule(key.first + entry.timer->interval, Entry{nullptr, entry.timer});
    entry.timer->tick();
    return true;
}

std::size_t SimMainQueue::drain() {
    std::size_t ran = 0;
    // The queue is looked at afresh on each pass, so a task that keeps submitting itself for now
    // would never let this end.
    while (runNext(clock_.uptime()))
        ++ran;
    return ran;
}

std::size_t SimMainQueue::advance(double seconds) {
    double target = clock_.uptime() + seconds;
    std::size_t ran = 0;
    while (runNext(target))
        ++ran;
    // Covers the rest of the way after the last deadline. From 1000, advance(2) with a 0.75 timer
    // ticks at 1000.75 and 1001.5, then stops at 1002.
    clock_.set(target);
    return ran;
}

std::size_t SimMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    // Invalidated timers may still sit in the map and are left out of the count.
    for (const auto& [key, entry] : entries_)
        if (!entry.timer || entry.timer->valid)
            ++count;
    return count;
}

std::vector<SimMainQueue::TimerInfo> SimMainQueue::timers() const {
    std::lock_guard lock(mutex_);
    std::vector<TimerInfo> live;
    for (const auto& [key, entry] : entries_)
        if (entry.timer && entry.timer->valid)
            live.push_back({entry.timer->interval, entry.timer->mode});
    return live;
}

} // namespace zenmirl::platform::sim
