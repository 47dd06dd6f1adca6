#include "platform/linux/desktop/LinuxMainQueue.hpp"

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

unsigned milliseconds(double seconds) {
    return static_cast<unsigned>(std::lround(std::clamp(seconds, 0.0, 1.0e6) * 1000.0));
}

class GLibTimer final : public Timer, public std::enable_shared_from_this<GLibTimer> {
public:
    explicit GLibTimer(std::function<void()> tick) : tick_(std::move(tick)) {}

    void start(double interval) {
        // The source owns a strong reference until it is removed.
        auto* self = new std::shared_ptr<GLibTimer>(shared_from_this());
        source_ =
            g_timeout_add_full(G_PRIORITY_DEFAULT, std::max(1u, milliseconds(interval)), fire, self,
                               [](gpointer data) { delete static_cast<std::shared_ptr<GLibTimer>*>(data); });
    }

    void invalidate() override {
        if (source_ != 0) {
            unsigned source = source_;
            source_ = 0;
            tick_ = nullptr;
            g_source_remove(source);
        }
    }

    bool isValid() const override { return source_ != 0; }

private:
    static gboolean fire(gpointer data) {
        // Held for the tick, which may invalidate its own timer.
        auto timer = *static_cast<std::shared_ptr<GLibTimer>*>(data);
        auto tick = timer->tick_;
        if (tick) {
            tick();
        }
        return timer->isValid() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    std::function<void()> tick_;
    unsigned source_ = 0;
};

} // namespace

void LinuxMainQueue::async(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new Task(std::move(task)), deleteTask);
}

void LinuxMainQueue::after(double seconds, std::function<void()> task) {
    // No delay is a later task in the order of submission, as async() makes one.
    if (!(seconds > 0)) {
        async(std::move(task));
        return;
    }
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds(seconds), runOnce, new Task(std::move(task)),
                       deleteTask);
}

std::shared_ptr<Timer> LinuxMainQueue::repeating(double interval, RunLoopMode, std::function<void()> tick) {
    auto timer = std::make_shared<GLibTimer>(std::move(tick));
    timer->start(interval);
    return timer;
}

} // namespace zenmirl::platform::linux_
