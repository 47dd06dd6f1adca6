#pragma once

#include "platform/SerialQueue.hpp"

#include <cstddef>
#include <deque>
#include <mutex>

namespace zenmirl::platform::sim {

// A serial queue whose tasks wait until the test runs them, one at a time or all, on the test's thread,
// in submission order. sync() runs everything before its task and then the task, at once.
class SimSerialQueue : public SerialQueue {
public:
    SimSerialQueue(std::string label, QualityOfService qos) : label_(std::move(label)), qos_(qos) {}

    const std::string& label() const override { return label_; }
    void async(std::function<void()> task) override;
    void sync(std::function<void()> task) override;

    QualityOfService qualityOfService() const { return qos_; }

    // Runs the oldest waiting task; false when none waits.
    bool runOne();
    // Runs tasks until none waits, including those that running tasks submit. Returns how many ran.
    std::size_t drain();
    std::size_t pending() const;
    // How many sync() calls were made.
    std::size_t syncCalls() const { return syncCalls_; }

private:
    std::string label_;
    QualityOfService qos_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::size_t syncCalls_ = 0;
};

} // namespace zenmirl::platform::sim
