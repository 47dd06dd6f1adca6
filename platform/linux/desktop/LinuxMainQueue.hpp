#pragma once

#include "platform/MainQueue.hpp"

namespace zenmirl::platform::linux_ {

// The main queue is the GLib main loop of the default context: tasks and timers run on the thread
// that runs the GTK main loop. GLib has no run-loop modes; menus, dialogs and window moves run no
// nested loop here, so a timer of either mode keeps firing through all of them.
class LinuxMainQueue final : public MainQueue {
public:
    // Never runs the task inline, even when called on the main thread.
    void async(std::function<void()> task) override;
    void after(double seconds, std::function<void()> task) override;
    // The GLib source holds the timer, so a timer whose last handle is dropped keeps firing.
    std::shared_ptr<Timer> repeating(double interval, RunLoopMode mode, std::function<void()> tick) override;
};

} // namespace zenmirl::platform::linux_
