#pragma once

#include <optional>
#include <set>

namespace mirl {

// Decides when a modifier key has been tapped twice in quick succession: press and release
// within 0.25 s, press again at most 0.35 s after that release, release within 0.25 s. Keys of
// one group count as the same key. Times are seconds of a monotonic clock.
class DoubleModifierTap {
public:
    // The key groups.
    static constexpr int controlGroup = 0;
    static constexpr int optionGroup = 1;
    static constexpr int commandGroup = 2;

    explicit DoubleModifierTap(std::set<int> enabledGroups) : enabledGroups_(std::move(enabledGroups)) {}

    // The group of a virtual key code: 59 and 62 Control, 58 left Option, 54 and 55 Command;
    // every other key (Shift, Caps Lock, right Option, Fn) has none.
    static std::optional<int> groupOf(int keyCode);

    const std::set<int>& enabledGroups() const { return enabledGroups_; }
    // Replaces the groups that may fire and discards any tap in progress.
    void setEnabledGroups(std::set<int> groups);

    // One change of a modifier key; `down` tells whether it is now held. Returns true on the
    // release that completes a double tap.
    bool update(int keyCode, bool down, double time);

    // The timing step for the group already selected.
    bool update(bool down, double time);

    void reset();

private:
    static constexpr double longestTap = 0.25;
    static constexpr double longestGap = 0.35;

    std::optional<double> pressedAt_;
    std::optional<double> firstRelease_;
    std::optional<int> keyGroup_;
    std::set<int> enabledGroups_;
};

} // namespace mirl
