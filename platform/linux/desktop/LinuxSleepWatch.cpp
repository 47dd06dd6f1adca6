#include "platform/linux/desktop/LinuxSleepWatch.hpp"

#include <gio/gio.h>

namespace zenmirl::platform::linux_ {

LinuxSleepWatch::~LinuxSleepWatch() {
    if (cancellable_) {
        g_cancellable_cancel(cancellable_);
        g_object_unref(cancellable_);
    }
    if (bus_) {
        g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
}

void LinuxSleepWatch::setHandlers(std::function<void()> willSleep, std::function<void()> didWake) {
    willSleep_ = std::move(willSleep);
    didWake_ = std::move(didWake);
    if (cancellable_ || bus_)
        return;
    cancellable_ = g_cancellable_new();
    g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_,
              reinterpret_cast<GAsyncReadyCallback>(&LinuxSleepWatch::connected), this);
}

void LinuxSleepWatch::connected(void*, void* result, void* self) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(static_cast<GAsyncResult*>(result), &error);
    if (!bus) {
        // Cancelled means the watch is gone; no bus means there is nothing to report.
        g_error_free(error);
        return;
    }
    auto* watch = static_cast<LinuxSleepWatch*>(self);
    watch->bus_ = bus;
    watch->subscription_ = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        reinterpret_cast<GDBusSignalCallback>(&LinuxSleepWatch::signalled), watch, nullptr);
}

void LinuxSleepWatch::signalled(GDBusConnection*, const char*, const char*, const char*, const char*,
                                void* parameters, void* self) {
    auto* variant = static_cast<GVariant*>(parameters);
    if (!g_variant_is_of_type(variant, G_VARIANT_TYPE("(b)")))
        return;
    gboolean sleeping = FALSE;
    g_variant_get(variant, "(b)", &sleeping);
    auto* watch = static_cast<LinuxSleepWatch*>(self);
    auto& handler = sleeping ? watch->willSleep_ : watch->didWake_;
    if (handler) {
        auto call = handler;
        call();
    }
}

} // namespace zenmirl::platform::linux_
