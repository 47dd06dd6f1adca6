#pragma once

#include "platform/SerialQueue.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zenmirl::platform::linux_ {

// A serial work queue on a thread of its own: tasks run one at a time, in the order submitted.
class LinuxSerialQueue final : public SerialQueue {
public:
    explicit LinuxSerialQueue(std::string label);
    // Runs every task already submitted, then joins the thread.
    ~LinuxSerialQueue() override;
    LinuxSerialQueue(const LinuxSerialQueue&) = delete;
    LinuxSerialQueue& operator=(const LinuxSerialQueue&) = delete;

    const std::string& label() const override { return label_; }
    void async(std::function<void()> task) override;
    void sync(std::function<void()> task) override;

private:
    void work();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace zenmirl::platform::linux_
