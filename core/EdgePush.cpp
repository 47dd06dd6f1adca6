/*
 * Adds up the upward deltas of events on one edge in pressure_ and signals once both that sum and
 * the time since enteredAt_ reach their limits. An event without an edge, or during a drag, clears
 * the state.
 */
#include "core/EdgePush.hpp"

namespace mirl {

bool EdgePush::update(const std::optional<std::string_view>& edge, double upwardDelta, double time,
                      bool dragging) {
    if (!edge || dragging) {
        reset();
        return false;
    }
    if (edgeID_ != *edge) {
        // The first event on an edge only marks where the run begins, whatever its delta.
        edgeID_ = std::string(*edge);
        enteredAt_ = lastPushAt_ = time;
        pressure_ = 0;
        fired_ = false;
        return false;
    }
    bool paused = time - lastPushAt_ > longestPause;
    if (fired_ && !paused) {
        if (upwardDelta > 0)
            lastPushAt_ = time;
        return false;
    }
    fired_ = false;
    if (paused)
        restartRun(time);
    // Downward movement drops the pressure but keeps lastPushAt_, so a pause still counts from the
    // last upward event.
    if (upwardDelta < 0)
        restartRun(time);
    if (!(upwardDelta > 0))
        return false;
    lastPushAt_ = time;
    pressure_ += upwardDelta;
    if (pressure_ >= threshold && time - enteredAt_ >= minimumDuration) {
        fired_ = true;
        return true;
    }
    return false;
}

void EdgePush::reset() {
    // The times stay stale: the next event on an edge sets both.
    edgeID_.reset();
    pressure_ = 0;
    fired_ = false;
}

void EdgePush::restartRun(double time) {
    pressure_ = 0;
    enteredAt_ = time;
}

} // namespace mirl
