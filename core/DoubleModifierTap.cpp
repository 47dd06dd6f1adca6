/*
 * Recognises a quick double tap from a stream of key changes. The overload taking a key code maps
 * the key to a group and discards progress on a key outside the enabled groups; the other overload
 * then checks the timing, remembering the press under way and the first completed release.
 */
#include "core/DoubleModifierTap.hpp"

namespace mirl {

std::optional<int> DoubleModifierTap::groupOf(int keyCode) {
    switch (keyCode) {
    case 54:
    case 55:
        return commandGroup;
    case 58:
        return optionGroup;
    case 59:
    case 62:
        return controlGroup;
    default:
        return std::nullopt;
    }
}

void DoubleModifierTap::setEnabledGroups(std::set<int> groups) {
    enabledGroups_ = std::move(groups);
    reset();
}

bool DoubleModifierTap::update(int keyCode, bool down, double time) {
    std::optional<int> group = groupOf(keyCode);
    if (!group || !enabledGroups_.contains(*group)) {
        reset();
        return false;
    }
    // A tap begun in one group can't be finished in another: Control then Command starts afresh.
    if (keyGroup_ != group) {
        pressedAt_.reset();
        firstRelease_.reset();
        keyGroup_ = group;
    }
    return update(down, time);
}

bool DoubleModifierTap::update(bool down, double time) {
    if (down) {
        if (pressedAt_)
            return false;
        // A late second press becomes a new first press, with pressedAt_ set below. Example: down
        // 0.00, up 0.10, down 0.40, up 0.50 fires, since the gap is 0.30; a second press at 0.50
        // would not.
        if (firstRelease_ && (time < *firstRelease_ || time - *firstRelease_ > longestGap))
            firstRelease_.reset();
        pressedAt_ = time;
        return false;
    }
    if (!pressedAt_) {
        reset();
        return false;
    }
    double held = time - *pressedAt_;
    if (held < 0 || held > longestTap) {
        reset();
        return false;
    }
    pressedAt_.reset();
    if (!firstRelease_) {
        firstRelease_ = time;
        return false;
    }
    firstRelease_.reset();
    keyGroup_.reset();
    return true;
}

void DoubleModifierTap::reset() {
    pressedAt_.reset();
    firstRelease_.reset();
    keyGroup_.reset();
}

} // namespace mirl
