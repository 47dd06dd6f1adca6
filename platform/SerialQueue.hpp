#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zenmirl::platform {

// The quality of service a serial queue runs its work at. The application uses only `utility`.
enum class QualityOfService { background, utility, userInitiated };

// A serial work queue: its tasks run one at a time, in submission order, on a thread of its own (not
// the main thread). A task that throws is a programming error.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;

    // The label the queue was made with, for example "local.zenmirl.storage".
    virtual const std::string& label() const = 0;

    // Submits the task and returns at once. May be called on any thread.
    virtual void async(std::function<void()> task) = 0;

    // Submits the task and blocks the calling thread until it has run; every task submitted before it
    // has run too. Must not be called from a task of the same queue.
    virtual void sync(std::function<void()> task) = 0;
};

} // namespace zenmirl::platform
