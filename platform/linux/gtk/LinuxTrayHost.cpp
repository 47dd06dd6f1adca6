#include "platform/linux/gtk/LinuxTrayHost.hpp"

#include <X11/Xatom.h>
#include <algorithm>
#include <cctype>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <optional>
#include <string>

namespace zenmirl::platform::linux_ {

namespace {

// A watcher alone is not enough: it may run (a desktop's own daemon) with no host drawing icons.
bool notifierHostRegistered() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply)
        return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

// The owner of the default screen's XEmbed tray selection; None where no tray runs.
Window xembedTray() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return None;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False));
}

bool xembedTrayPresent() {
    return xembedTray() != None;
}

// The tray's foreground colour as a relative luminance (0 black … 1 white); absent where the tray
// announces none. The property holds four colours of three 16-bit channels; the first is the
// foreground.
std::optional<double> announcedForeground(Window tray) {
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Atom colors = XInternAtom(x, "_NET_SYSTEM_TRAY_COLORS", False), type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<double> luminance;
    if (XGetWindowProperty(x, tray, colors, 0, 12, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count >= 3) {
        auto* values = reinterpret_cast<unsigned long*>(data);
        // 16-bit channels, each exact as a double.
        auto channel = [&](int i) { return static_cast<double>(values[i]); };
        luminance = (0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2)) / 65535.0;
    }
    if (data)
        XFree(data);
    return luminance;
}

bool darkTheme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return false;
    gboolean preferDark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme,
                 nullptr);
    std::string name = theme ? theme : "";
    g_free(theme);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return preferDark || name.find("dark") != std::string::npos;
}

} // namespace

bool trayHostPresent() {
    return notifierHostRegistered() || xembedTrayPresent();
}

bool trayIsDark() {
    Window tray = xembedTray();
    if (tray != None)
        if (auto foreground = announcedForeground(tray))
            return *foreground > 0.5;
    return darkTheme();
}

} // namespace zenmirl::platform::linux_
