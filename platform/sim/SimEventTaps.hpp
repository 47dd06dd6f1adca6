#pragma once

#include "platform/EventTap.hpp"

#include <vector>

namespace zenmirl::platform::sim {

class SimEventTap : public EventTap {
public:
    SimEventTap(std::uint64_t mask, std::function<void(const TapEvent&)> callback)
        : mask(mask), callback_(std::move(callback)) {}

    void setEnabled(bool enabled) override { enabled_ = enabled && valid_; }
    bool isEnabled() const override { return enabled_; }
    void invalidate() override {
        valid_ = false;
        enabled_ = false;
    }
    bool isValid() const { return valid_; }

    // Delivers one event when the tap is enabled and its type is in the mask (tap-disabled notices
    // always reach a valid tap). Returns whether the callback ran.
    bool deliver(const TapEvent& event);
    // The system switches the tap off: it is disabled and its callback gets the notice.
    void disableBySystem(std::uint32_t notice);

    const std::uint64_t mask;

private:
    std::function<void(const TapEvent&)> callback_;
    bool enabled_ = true;
    bool valid_ = true;
};

// Event taps behind a permission switch. Taps are only made while `permission` is on; events the test
// posts reach every valid, enabled tap.
class SimEventTaps : public EventTaps {
public:
    std::shared_ptr<EventTap> create(std::uint64_t mask,
                                     std::function<void(const TapEvent&)> callback) override;
    bool preflightListenAccess() const override { return permission; }
    bool requestListenAccess() override;
    TriggerSupport triggerSupport() const override { return support; }

    bool permission = true;
    TriggerSupport support;
    // When set, requesting the permission grants it.
    bool requestGrants = false;
    int requests = 0;

    // Posts an event to the live taps, its location in the application's points as every backend
    // delivers it; returns how many callbacks ran.
    int post(const TapEvent& event);
    // Every tap made, in order, also invalidated ones.
    const std::vector<std::shared_ptr<SimEventTap>>& taps() const { return taps_; }
    // The newest tap that is still valid; null when none is.
    std::shared_ptr<SimEventTap> live() const;

private:
    std::vector<std::shared_ptr<SimEventTap>> taps_;
};

} // namespace zenmirl::platform::sim
