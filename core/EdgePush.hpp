#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirl {

// Decides when a pointer pushed up against a screen's top edge has pushed hard enough and long
// enough to summon the panel. Fed every pointer event; times are seconds of a monotonic clock.
class EdgePush {
public:
    EdgePush(double threshold, double minimumDuration)
        : threshold(threshold), minimumDuration(minimumDuration) {}

    // Upward movement, in points of raw pointer delta, that one push run must gather.
    double threshold;
    // Seconds that must have passed since the push run began.
    double minimumDuration;

    // One pointer event. `edge` is the screen key of the trigger strip holding the pointer, or
    // nullopt outside every strip; `upwardDelta` the raw vertical movement, upward positive;
    // `dragging` whether a mouse button is held. Returns true exactly once per push run, on the
    // event at which it fires; then it stays silent while the push goes on, until the pointer
    // leaves the strip, a button is held, another screen's strip is reached, reset() is called, or
    // an event comes after a pause longer than the longest pause. The pause re-arms because a
    // pointer can leave the edge and come back without a single motion event in between (a warp
    // by another program, a remote-desktop or KVM pointer).
    bool update(const std::optional<std::string_view>& edge, double upwardDelta, double time, bool dragging);

    // Forgets the edge and the pressure.
    void reset();

private:
    // A pause longer than this between upward events starts a new push run.
    static constexpr double longestPause = 0.4;

    void restartRun(double time);

    std::optional<std::string> edgeID_;
    double enteredAt_ = 0;
    double lastPushAt_ = 0;
    double pressure_ = 0;
    bool fired_ = false;
};

} // namespace mirl
