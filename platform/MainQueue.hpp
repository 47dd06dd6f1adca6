#pragma once

#include <functional>
#include <memory>

namespace zenmirl::platform {

// The run-loop modes a repeating timer can be scheduled in. A timer in `common` also fires while a
// menu is tracked and while the panel is dragged or resized; one in `defaultMode` may pause then.
enum class RunLoopMode { defaultMode, common };

// A repeating timer on the main queue. Invalidating it is final; a timer that is dropped without
// being invalidated keeps firing, as the platform's timers do.
class Timer {
public:
    virtual ~Timer() = default;

    // Stops the timer for good; no tick starts after this returns. Main thread only; idempotent.
    virtual void invalidate() = 0;

    // True until invalidate() has been called.
    virtual bool isValid() const = 0;
};

// The main thread's queue. Every task and timer tick runs on the main thread, one at a time, in the
// order of submission (delayed tasks and ticks in the order of their deadlines).
class MainQueue {
public:
    virtual ~MainQueue() = default;

    // Runs the task on the main thread soon, after the current task. May be called on any thread.
    virtual void async(std::function<void()> task) = 0;

    // Runs the task on the main thread once `seconds` have passed from now (at once, as a later task,
    // when `seconds` <= 0). Main thread only.
    virtual void after(double seconds, std::function<void()> task) = 0;

    // Starts a timer that calls `tick` on the main thread every `interval` seconds, the first time one
    // interval from now, in the given run-loop mode, until it is invalidated. Main thread only. Never
    // fails.
    virtual std::shared_ptr<Timer> repeating(double interval, RunLoopMode mode,
                                             std::function<void()> tick) = 0;
};

} // namespace zenmirl::platform
