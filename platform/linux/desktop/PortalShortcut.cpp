#include "platform/linux/desktop/PortalShortcut.hpp"

#include <gio/gio.h>

namespace zenmirl::platform::linux_ {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* shortcutId = "toggle";

bool registered = false;

// The portal answers each call by a Response signal on a request object whose path follows from our
// bus name and the token we chose, so the signal is subscribed before the call goes out.
std::string requestPath(GDBusConnection* bus, const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(portalPath) + "/request/" + sender + "/" + token;
}

} // namespace

PortalShortcut::PortalShortcut(std::function<void()> activated) : activated_(std::move(activated)) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_)
        return;
    // The version property says whether the desktop's portal has the interface at all.
    g_dbus_connection_call(
        bus_, portalName, portalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", shortcuts, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (!reply)
                return;
            g_variant_unref(reply);
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string("zenmirl_session"));
            g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("zenmirl"));
            static_cast<PortalShortcut*>(self)->call("CreateSession", g_variant_new("(a{sv})", &options),
                                                     "zenmirl_session", &PortalShortcut::sessionCreated);
        },
        this);
}

PortalShortcut::~PortalShortcut() {
    if (!bus_)
        return;
    if (responseWatch_)
        g_dbus_connection_signal_unsubscribe(bus_, responseWatch_);
    if (activatedWatch_)
        g_dbus_connection_signal_unsubscribe(bus_, activatedWatch_);
    g_object_unref(bus_);
}

bool PortalShortcut::offered() {
    return registered;
}

void PortalShortcut::call(const char* method, GVariant* parameters, const std::string& token,
                          void (PortalShortcut::*answered)(GVariant*)) {
    if (responseWatch_)
        g_dbus_connection_signal_unsubscribe(bus_, responseWatch_);
    answered_ = answered;
    responseWatch_ = g_dbus_connection_signal_subscribe(
        bus_, portalName, "org.freedesktop.portal.Request", "Response", requestPath(bus_, token).c_str(),
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &PortalShortcut::signalled, this, nullptr);
    g_dbus_connection_call(bus_, portalName, portalPath, shortcuts, method, parameters, G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void PortalShortcut::sessionCreated(GVariant* results) {
    const char* session = nullptr;
    if (!g_variant_lookup(results, "session_handle", "&s", &session) || !session)
        return;
    session_ = session;
    activatedWatch_ = g_dbus_connection_signal_subscribe(bus_, portalName, shortcuts, "Activated", portalPath,
                                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         &PortalShortcut::signalled, this, nullptr);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description));
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&list, "(sa{sv})", shortcutId, &properties);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string("zenmirl_bind"));
    call("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session, &list, "", &options), "zenmirl_bind",
         &PortalShortcut::shortcutsBound);
}

void PortalShortcut::shortcutsBound(GVariant*) {
    registered = true;
}

void PortalShortcut::signalled(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                               GVariant* parameters, void* self) {
    auto* shortcut = static_cast<PortalShortcut*>(self);
    if (g_strcmp0(signal, "Response") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
        guint32 response = 1;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        auto answered = shortcut->answered_;
        shortcut->answered_ = nullptr;
        // 0 is success; the user may also have cancelled the dialog.
        if (response == 0 && answered)
            (shortcut->*answered)(results);
        g_variant_unref(results);
        return;
    }
    if (g_strcmp0(signal, "Activated") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
        const char* session = nullptr;
        const char* id = nullptr;
        g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
        if (shortcut->session_ == session && g_strcmp0(id, shortcutId) == 0 && shortcut->activated_)
            shortcut->activated_();
    }
}

} // namespace zenmirl::platform::linux_
