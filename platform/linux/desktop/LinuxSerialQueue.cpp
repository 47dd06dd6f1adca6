#include "platform/linux/desktop/LinuxSerialQueue.hpp"

#include <future>
#include <pthread.h>

namespace zenmirl::platform::linux_ {

LinuxSerialQueue::LinuxSerialQueue(std::string label)
    : label_(std::move(label)), thread_([this] { work(); }) {
    // The kernel keeps at most 15 characters of a thread name; the end of the label is its role.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

LinuxSerialQueue::~LinuxSerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

void LinuxSerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_one();
}

void LinuxSerialQueue::sync(std::function<void()> task) {
    std::promise<void> done;
    auto finished = done.get_future();
    async([&task, &done] {
        task();
        done.set_value();
    });
    finished.wait();
}

void LinuxSerialQueue::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace zenmirl::platform::linux_
