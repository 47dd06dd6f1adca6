#pragma once

#include "platform/EventTap.hpp"

#include <memory>
#include <utility>
#include <vector>

typedef struct _GtkWidget GtkWidget;
struct wl_registry;
struct zwp_relative_pointer_manager_v1;
struct zwp_relative_pointer_v1;

// Event taps on a Wayland compositor with layer-shell: no client sees the input of others, so the
// edge push gets its pressure from a transparent strip two points high along the top of each
// output, on the overlay layer and taking input only there. While the pointer is over it (or over
// the panel), relative motion (zwp_relative_pointer_v1) carries the movement that was asked for,
// also when the pointer is pinned at the top edge and no absolute motion comes. No key of another
// program arrives, so there is no double tap. Main thread only.
namespace zenmirl::platform::linux_ {

class WaylandEventTaps final : public EventTaps {
public:
    WaylandEventTaps();
    ~WaylandEventTaps() override;
    WaylandEventTaps(const WaylandEventTaps&) = delete;
    WaylandEventTaps& operator=(const WaylandEventTaps&) = delete;

    // Mouse-moved events of the pointer's relative motion, while it is over our surfaces. Null when
    // the compositor offers no relative motion.
    std::shared_ptr<EventTap> create(std::uint64_t mask,
                                     std::function<void(const TapEvent&)> callback) override;
    bool preflightListenAccess() const override { return manager_ != nullptr; }
    bool requestListenAccess() override { return preflightListenAccess(); }
    TriggerSupport triggerSupport() const override;

    class Tap;

private:
    void attachPointer();
    void buildStrips();
    void motion(double dx, double dy);
    static int deliverPending(void* self);
    static void announced(void* self, wl_registry* registry, uint32_t name, const char* interface,
                          uint32_t version);

    zwp_relative_pointer_manager_v1* manager_ = nullptr;
    zwp_relative_pointer_v1* relative_ = nullptr;
    std::vector<GtkWidget*> strips_;
    std::vector<std::weak_ptr<Tap>> taps_;
    std::vector<std::pair<double, double>> pending_;
    unsigned idle_ = 0;
    unsigned long seatHandlers_[2] = {};
    unsigned long displayHandlers_[2] = {};
};

} // namespace zenmirl::platform::linux_
