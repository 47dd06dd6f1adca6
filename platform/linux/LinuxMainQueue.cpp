#include "platform/linux/LinuxMainQueue.hpp"

#include <algorithm>
#include <cmath>
#include <glib.h>

namespace zenmirl::platform::linux_ {

namespace {

using Task = std::function<void()>;

gboolean runOnce(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) {
    delete static_cast<Task*>(data);
}

// The cap of 1.0e6 seconds gives 1,000,000,000 ms, which fits an unsigned; negative values become
// 0.
unsigned milliseconds(double seconds) {
    return static_cast<unsigned>(std::lround(std::clamp(seconds, 0.0, 1.0e6) * 1000.0));
}

} // namespace

void LinuxMainQueue::async(std::function<void()> task) {
    // Never runs the task inline, even when called on the main thread: callers rely on it running later.
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new Task(std::move(task)), deleteTask);
}

void LinuxMainQueue::after(double seconds, std::function<void()> task) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds(seconds), runOnce, new Task(std::move(task)),
                       deleteTask);
}

LinuxTimer::LinuxTimer(double interval, std::function<void()> tick) : tick_(std::move(tick)) {
    source_ =
        g_timeout_add_full(G_PRIORITY_DEFAULT, std::max(1u, milliseconds(interval)), fire, this, nullptr);
}

LinuxTimer::~LinuxTimer() {
    invalidate();
}

void LinuxTimer::invalidate() {
    if (source_ != 0) {
        g_source_remove(source_);
        source_ = 0;
    }
}

int LinuxTimer::fire(void* self) {
    auto* timer = static_cast<LinuxTimer*>(self);
    // A copy, so that a tick that invalidates or destroys its timer does not pull its own closure
    // away while it runs.
    auto tick = timer->tick_;
    tick();
    return G_SOURCE_CONTINUE;
}

} // namespace zenmirl::platform::linux_
