#include "platform/linux/gtk/LinuxStatusItem.hpp"

#include "platform/linux/gtk/LinuxApplication.hpp"
#include "platform/linux/gtk/LinuxMenus.hpp"
#include "platform/linux/gtk/LinuxTrayHost.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <utility>

namespace zenmirl::platform::linux_ {

namespace {

void menuShown(GtkWidget*, gpointer menu) {
    static_cast<Menu*>(menu)->willOpen();
}

void menuHidden(GtkWidget*, gpointer menu) {
    static_cast<Menu*>(menu)->didClose();
}

// A notifier host draws the menu itself and reports its opening and closing as events on the root
// of the exported menu.
gboolean hostMenuEvent(DbusmenuMenuitem*, const gchar* name, GVariant*, guint, gpointer menu) {
    if (g_strcmp0(name, "opened") == 0)
        static_cast<Menu*>(menu)->willOpen();
    else if (g_strcmp0(name, "closed") == 0)
        static_cast<Menu*>(menu)->didClose();
    return FALSE;
}

// The root of the menu the indicator exports over D-Bus; null where it exports none.
DbusmenuMenuitem* exportedRoot(AppIndicator* indicator) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(indicator), "dbus-menu-server"))
        return nullptr;
    DbusmenuServer* server = nullptr;
    g_object_get(indicator, "dbus-menu-server", &server, nullptr);
    if (!server)
        return nullptr;
    DbusmenuMenuitem* root = nullptr;
    g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &root, nullptr);
    g_object_unref(server);
    return root;
}

} // namespace

LinuxStatusItem::LinuxStatusItem(LinuxApplication& application)
    : application_(application), indicator_(app_indicator_new(LinuxApplication::identifier, "",
                                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS)) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                     G_CALLBACK(&LinuxStatusItem::connectionChanged), this);
}

LinuxStatusItem::~LinuxStatusItem() {
    forgetExportedRoot();
    g_signal_handlers_disconnect_by_data(indicator_, this);
    g_object_unref(indicator_);
    if (menuWidget_) {
        gtk_widget_destroy(menuWidget_);
        g_object_unref(menuWidget_);
    }
}

void LinuxStatusItem::setImage(const std::optional<std::filesystem::path>& png, Size, bool) {
    png_ = png;
    showIcon();
}

void LinuxStatusItem::connectionChanged(AppIndicator*, int connected, void* self) {
    auto* item = static_cast<LinuxStatusItem*>(self);
    item->notifierHost_ = connected;
    item->showIcon();
}

// A black icon vanishes on a dark panel. A notifier host gets the symbolic form, which it recolours
// for its panel; an XEmbed tray recolours nothing and gets the light or the dark picture that suits
// it. Without those files beside the given picture, that picture serves both.
void LinuxStatusItem::showIcon() {
    if (!png_) {
        app_indicator_set_icon_full(indicator_, "", "Zenmirl");
        return;
    }
    std::filesystem::path folder = png_->parent_path();
    std::error_code error;
    if (notifierHost_ && std::filesystem::exists(folder / "zenmirl-status-symbolic.svg", error)) {
        app_indicator_set_icon_theme_path(indicator_, folder.c_str());
        app_indicator_set_icon_full(indicator_, "zenmirl-status-symbolic", "Zenmirl");
        return;
    }
    std::filesystem::path picture =
        folder / (trayIsDark() ? "zenmirl-status-light.png" : "zenmirl-status-dark.png");
    // An absolute file name serves the XEmbed fallback.
    app_indicator_set_icon_full(
        indicator_, std::filesystem::exists(picture, error) ? picture.c_str() : png_->c_str(), "Zenmirl");
}

void LinuxStatusItem::setToolTip(const std::string& text) {
    app_indicator_set_title(indicator_, text.c_str());
}

void LinuxStatusItem::setMenu(std::shared_ptr<Menu> menu) {
    GtkWidget* previous = menuWidget_;
    auto previousMenu = std::exchange(menu_, std::move(menu));
    menuWidget_ = LinuxMenus::build(menu_, application_);
    g_object_ref_sink(menuWidget_);
    // Mapping, not showing: the built menu is already shown, yet it is only on screen while popped up.
    g_signal_connect(menuWidget_, "map", G_CALLBACK(menuShown), menu_.get());
    g_signal_connect(menuWidget_, "unmap", G_CALLBACK(menuHidden), menu_.get());
    app_indicator_set_menu(indicator_, GTK_MENU(menuWidget_));
    forgetExportedRoot();
    exportedRoot_ = exportedRoot(indicator_);
    if (exportedRoot_)
        exportedRootHandler_ = g_signal_connect(exportedRoot_, DBUSMENU_MENUITEM_SIGNAL_EVENT,
                                                G_CALLBACK(hostMenuEvent), menu_.get());
    if (previous) {
        gtk_widget_destroy(previous);
        g_object_unref(previous);
    }
}

void LinuxStatusItem::forgetExportedRoot() {
    if (!exportedRoot_)
        return;
    g_signal_handler_disconnect(exportedRoot_, exportedRootHandler_);
    g_object_unref(exportedRoot_);
    exportedRoot_ = nullptr;
}

void LinuxStatusItem::setVisible(bool visible) {
    visible_ = visible;
    app_indicator_set_status(indicator_,
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

} // namespace zenmirl::platform::linux_
