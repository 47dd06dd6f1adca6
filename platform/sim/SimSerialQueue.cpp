/*
 * Holds submitted tasks in a locked queue until the caller runs them on its own thread. Draining
 * and sync both go through runOne, so order is kept.
 */
#include "platform/sim/SimSerialQueue.hpp"

namespace zenmirl::platform::sim {

void SimSerialQueue::async(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

void SimSerialQueue::sync(std::function<void()> task) {
    ++syncCalls_;
    drain();
    task();
}

bool SimSerialQueue::runOne() {
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty())
            return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    // Run after the lock is released, because the task may call async, which takes the same mutex.
    task();
    return true;
}

std::size_t SimSerialQueue::drain() {
    std::size_t ran = 0;
    while (runOne())
        ++ran;
    return ran;
}

std::size_t SimSerialQueue::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

} // namespace zenmirl::platform::sim
