/*
 * Feeds staged input events to the callbacks of simulated taps, on the caller's thread. Creation
 * depends on the permission switch, while delivery depends only on each tap's own valid and
 * enabled state and its mask. The list shares ownership of its taps, so they stay reachable after
 * the application lets go.
 */
#include "platform/sim/SimEventTaps.hpp"

#include "platform/Keys.hpp"

namespace zenmirl::platform::sim {

namespace {
bool isDisabledNotice(std::uint32_t type) {
    return type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput;
}
} // namespace

bool SimEventTap::deliver(const TapEvent& event) {
    if (!valid_)
        return false;
    if (!isDisabledNotice(event.type)) {
        // The range check comes before the shift, because shifting a 64-bit value by 64 or more is
        // undefined. Type 10, for example, needs mask bit 10.
        if (!enabled_ || event.type >= 64 || (mask & (std::uint64_t{1} << event.type)) == 0)
            return false;
    }
    callback_(event);
    return true;
}

void SimEventTap::disableBySystem(std::uint32_t notice) {
    // Switched off before the notice goes out, so a callback that enables the tap again has the
    // last word.
    enabled_ = false;
    TapEvent event;
    event.type = notice;
    deliver(event);
}

std::shared_ptr<EventTap> SimEventTaps::create(std::uint64_t mask,
                                               std::function<void(const TapEvent&)> callback) {
    if (!permission)
        return nullptr;
    auto tap = std::make_shared<SimEventTap>(mask, std::move(callback));
    taps_.push_back(tap);
    return tap;
}

bool SimEventTaps::requestListenAccess() {
    ++requests;
    if (requestGrants)
        permission = true;
    return permission;
}

int SimEventTaps::post(const TapEvent& event) {
    int delivered = 0;
    // Iterates over a copy, since a callback may create a tap and reallocate the list. A tap made
    // that way does not get this event.
    auto taps = taps_;
    for (const auto& tap : taps)
        delivered += tap->deliver(event) ? 1 : 0;
    return delivered;
}

std::shared_ptr<SimEventTap> SimEventTaps::live() const {
    for (auto it = taps_.rbegin(); it != taps_.rend(); ++it)
        if ((*it)->isValid())
            return *it;
    return nullptr;
}

} // namespace zenmirl::platform::sim
