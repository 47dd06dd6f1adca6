/*
 * Plays the desktop portal for global shortcuts on the session bus. A client's calls reach
 * Handler::call, which stores the caller, its session and its shortcuts, replies with a request
 * path and then signals the result there. press() sends an activation to that stored client, so it
 * needs a session created before. Calls are dispatched by the default main context, which pump()
 * runs.
 */
#include "tests/e2e/FakeShortcutPortal.hpp"

#include <gio/gio.h>
#include <stdexcept>

namespace zenmirl::e2e {

namespace {

constexpr const char* path = "/org/freedesktop/portal/desktop";
// Handler::call relies on these signatures: in both methods the options dictionary is the last
// input, and the shortcuts are argument 1 of BindShortcuts.
constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
  </interface>
</node>)xml";

// Object paths below the portal's carry the caller's unique name without ':' and with '_' for '.'.
std::string pathPart(std::string sender) {
    // A sender of :1.42 becomes 1_42.
    sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return sender;
}

// A missing key and a value that is not a string both give an empty result. The looked-up text is
// borrowed from the dictionary and copied on return, so the dictionary may be released afterwards.
std::string option(GVariant* options, const char* key) {
    const char* value = nullptr;
    return g_variant_lookup(options, key, "&s", &value) && value ? value : "";
}

} // namespace

// A nested type may reach the portal's private members, and static functions fit the C callback
// table; the portal itself arrives as the last argument.
struct FakeShortcutPortal::Handler {
    static void call(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, void* self) {
        auto* portal = static_cast<FakeShortcutPortal*>(self);
        portal->client_ = sender;
        // This takes a reference, released further down once the tokens have been read.
        GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
        // Built from the caller's name and its own token, so the caller can work out the path and
        // listen on it before the call returns.
        std::string request =
            std::string(path) + "/request/" + pathPart(sender) + "/" + option(options, "handle_token");
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (g_strcmp0(method, "CreateSession") == 0) {
            portal->session_ = std::string(path) + "/session/" + pathPart(sender) + "/" +
                               option(options, "session_handle_token");
            g_variant_builder_add(&results, "{sv}", "session_handle",
                                  g_variant_new_string(portal->session_.c_str()));
        } else {
            GVariantIter* shortcuts = nullptr;
            // GDBus passes on only methods in the introspection data, so this branch is
            // BindShortcuts.
            g_variant_get_child(parameters, 1, "a(sa{sv})", &shortcuts);
            const char* id = nullptr;
            GVariant* properties = nullptr;
            // The id is borrowed and copied into bound_, while the properties come as a new
            // reference that each round must release.
            while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &properties)) {
                portal->bound_.push_back({id, option(properties, "description")});
                g_variant_unref(properties);
            }
            g_variant_iter_free(shortcuts);
        }
        g_variant_unref(options);
        // The reply goes out before the signal, so the caller has the request path when the result
        // comes. This call also takes over the invocation, which must not be used afterwards.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        // Response code 0 means success. Putting the builder into the new variant ends and clears
        // it, so it needs no release of its own.
        g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request",
                                      "Response", g_variant_new("(ua{sv})", 0u, &results), nullptr);
    }
    static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                              void*) {
        return g_variant_new_uint32(1);
    }
};

FakeShortcutPortal::FakeShortcutPortal() {
    // GLib takes the bus address from the process environment, so a private session must be
    // entered before this object is made.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_)
        throw std::runtime_error("no session bus");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable{&Handler::call, &Handler::property, nullptr, {}};
    object_ =
        g_dbus_connection_register_object(bus_, path, node->interfaces[0], &vtable, this, nullptr, nullptr);
    // The registration keeps its own reference to the interface description, so the parsed node
    // can go.
    g_dbus_node_info_unref(node);
    // The name is requested after the object is registered, so a client that sees the name also
    // finds the object.
    owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          nullptr, nullptr, nullptr, nullptr);
}

FakeShortcutPortal::~FakeShortcutPortal() {
    // Undone in reverse order, with the connection released last because the other two steps use
    // it.
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    g_object_unref(bus_);
}

void FakeShortcutPortal::pump() {
    // Stops as soon as nothing is ready, so it handles pending calls without waiting for new ones.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void FakeShortcutPortal::press(const std::string& id) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // Addressed to the stored client alone, with the session path it was given, so other
    // connections on the bus do not receive it.
    g_dbus_connection_emit_signal(bus_, client_.c_str(), path, "org.freedesktop.portal.GlobalShortcuts",
                                  "Activated",
                                  g_variant_new("(ost@a{sv})", session_.c_str(), id.c_str(), guint64(0),
                                                g_variant_builder_end(&options)),
                                  nullptr);
    // Flushing sends the signal now, without a turn of the main loop.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

} // namespace zenmirl::e2e
