#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zenmirl::platform::linux_ {

// A serial work queue on a thread of its own: tasks run one at a time, in the order submitted.
class LinuxSerialQueue {
public:
    explicit LinuxSerialQueue(std::string label);
    // Runs every task already submitted, then joins the thread.
    ~LinuxSerialQueue();
    LinuxSerialQueue(const LinuxSerialQueue&) = delete;
    LinuxSerialQueue& operator=(const LinuxSerialQueue&) = delete;

    // Submits the task; returns at once. Callable from any thread.
    void async(std::function<void()> task);

    // Blocks until every task submitted before this call has run. Must not be called from a task of
    // this queue (it would wait for itself).
    void waitUntilDrained();

    const std::string& label() const { return label_; }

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
