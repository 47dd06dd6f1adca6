#pragma once

#include <functional>
#include <memory>

namespace zenmirl::platform::linux_ {

// The main queue is the GLib main loop of the default context: tasks and timers run on the thread
// that runs the GTK main loop.
class LinuxMainQueue {
public:
    // Runs the task on the main thread soon, after the tasks submitted before it. Callable from any
    // thread.
    static void async(std::function<void()> task);

    // Runs the task on the main thread once the delay (seconds, negative counts as 0) has passed.
    static void after(double seconds, std::function<void()> task);
};

// A repeating main-thread timer. GLib has no run-loop modes: menus, dialogs and window moves do not
// run nested loops here, so a timer keeps firing through all of them.
class LinuxTimer {
public:
    // Starts firing every interval seconds (at least 1 ms) on the main thread until invalidated or
    // destroyed. Must be created on the main thread.
    LinuxTimer(double interval, std::function<void()> tick);
    ~LinuxTimer();
    LinuxTimer(const LinuxTimer&) = delete;
    LinuxTimer& operator=(const LinuxTimer&) = delete;

    // Stops the timer for good; a tick already running finishes. Safe to call from its own tick and
    // more than once.
    void invalidate();
    bool isValid() const { return source_ != 0; }

private:
    static int fire(void* self);

    std::function<void()> tick_;
    unsigned source_ = 0;
};

} // namespace zenmirl::platform::linux_
