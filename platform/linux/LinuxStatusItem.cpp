#include "platform/linux/LinuxStatusItem.hpp"

#include "platform/linux/LinuxApplication.hpp"
#include "platform/linux/LinuxMenus.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <utility>

namespace zenmirl::platform::linux_ {

namespace {

void menuShown(GtkWidget*, gpointer menu) {
    static_cast<Menu*>(menu)->willOpen();
}

void menuHidden(GtkWidget*, gpointer menu) {
    static_cast<Menu*>(menu)->didClose();
}

} // namespace

LinuxStatusItem::LinuxStatusItem(LinuxApplication& application)
    : application_(application), indicator_(app_indicator_new(LinuxApplication::identifier, "",
                                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS)) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
}

LinuxStatusItem::~LinuxStatusItem() {
    g_object_unref(indicator_);
    if (menuWidget_) {
        gtk_widget_destroy(menuWidget_);
        g_object_unref(menuWidget_);
    }
}

void LinuxStatusItem::setImage(const std::optional<std::filesystem::path>& png, Size, bool) {
    // An absolute file name serves both the notifier item and the XEmbed fallback.
    app_indicator_set_icon_full(indicator_, png ? png->c_str() : "", "Zenmirl");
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
    if (previous) {
        gtk_widget_destroy(previous);
        g_object_unref(previous);
    }
}

void LinuxStatusItem::setVisible(bool visible) {
    visible_ = visible;
    app_indicator_set_status(indicator_,
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

} // namespace zenmirl::platform::linux_
