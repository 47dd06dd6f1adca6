#include "platform/linux/x11/X11EventTaps.hpp"

#include "platform/linux/desktop/LinuxSession.hpp"
#include "platform/linux/desktop/PortalShortcut.hpp"
#include "platform/linux/x11/XiEventTap.hpp"

#include <atomic>
#include <cmath>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace zenmirl::platform::linux_ {

namespace {

std::atomic<std::uint32_t> latestTime{0};

// The primary monitor's left and bottom edges and its scale factor, read at each event so that
// monitor changes apply at once.
RootFrame primaryFrame() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!primary && display && gdk_display_get_n_monitors(display) > 0)
        primary = gdk_display_get_monitor(display, 0);
    if (!primary)
        return {};
    GdkRectangle geometry;
    gdk_monitor_get_geometry(primary, &geometry);
    return {double(geometry.x), double(geometry.y + geometry.height),
            double(gdk_monitor_get_scale_factor(primary))};
}

class X11EventTap : public EventTap {
public:
    X11EventTap(const std::string& displayName, std::uint64_t mask,
                std::function<void(const TapEvent&)> callback)
        : mask_(mask), callback_(std::move(callback)),
          tap_(
              displayName, [this](const XiEvent& e) { forward(e); }, primaryFrame) {}

    bool start() { return tap_.start(); }

    void setEnabled(bool enabled) override {
        if (enabled && !invalidated_)
            tap_.start();
        tap_.setEnabled(enabled);
    }
    bool isEnabled() const override { return tap_.enabled(); }
    void invalidate() override {
        invalidated_ = true;
        tap_.stop();
    }

private:
    void forward(const XiEvent& raw) {
        latestTime = raw.serverTime;
        if (raw.type < 64 && !(mask_ & (std::uint64_t{1} << raw.type)))
            return;
        platform::TapEvent event;
        event.type = raw.type;
        event.location = {raw.x, raw.y};
        event.deltaX = std::lround(raw.deltaX);
        event.deltaY = std::lround(raw.deltaY);
        event.keyCode = raw.keyCode;
        event.flags = raw.flags;
        // Held by value: the callback may invalidate this tap.
        auto callback = callback_;
        callback(event);
    }

    std::uint64_t mask_;
    std::function<void(const TapEvent&)> callback_;
    XiEventTap tap_;
    bool invalidated_ = false;
};

} // namespace

X11EventTaps::X11EventTaps() {
    GdkDisplay* display = gdk_display_get_default();
    x11_ = display && GDK_IS_X11_DISPLAY(display);
    if (x11_)
        displayName_ = gdk_display_get_name(display);
}

std::shared_ptr<EventTap> X11EventTaps::create(std::uint64_t mask,
                                               std::function<void(const TapEvent&)> callback) {
    if (!preflightListenAccess())
        return nullptr;
    auto tap = std::make_shared<X11EventTap>(displayName_, mask, std::move(callback));
    if (!tap->start())
        return nullptr;
    return tap;
}

bool X11EventTaps::preflightListenAccess() const {
    return x11_ && XiEventTap::available(displayName_);
}

TriggerSupport X11EventTaps::triggerSupport() const {
    SessionFacts facts;
    facts.waylandSession = SessionEnvironment::current().waylandSession();
    facts.x11RawInput = preflightListenAccess();
    facts.globalShortcuts = PortalShortcut::offered();
    return linux_::triggerSupport(facts);
}

std::uint32_t X11EventTaps::lastEventTime() {
    return latestTime;
}

} // namespace zenmirl::platform::linux_
