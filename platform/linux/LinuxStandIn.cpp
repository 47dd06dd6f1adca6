#include "platform/linux/LinuxStandIn.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

bool windowManagerRuns() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_HIDDEN"));
}

} // namespace

LinuxStandIn& LinuxStandIn::shared() {
    static LinuxStandIn* standIn = new LinuxStandIn();
    return *standIn;
}

LinuxStandIn::LinuxStandIn() : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_title(GTK_WINDOW(window_), "Zenmirl");
    gtk_window_set_icon_name(GTK_WINDOW(window_), "zenmirl");
    gtk_window_set_default_size(GTK_WINDOW(window_), 1, 1);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&LinuxStandIn::stateChanged), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

void LinuxStandIn::setListed(bool listed) {
    listed_ = listed;
    update();
}

bool LinuxStandIn::shown() const {
    return gtk_widget_get_mapped(window_);
}

void LinuxStandIn::update() {
    if (listed_ && windowManagerRuns()) {
        gtk_window_iconify(GTK_WINDOW(window_));
        gtk_widget_show(window_);
    } else {
        gtk_widget_hide(window_);
    }
}

int LinuxStandIn::stateChanged(GtkWidget*, void* eventPtr, void* self) {
    auto* event = static_cast<GdkEventWindowState*>(eventPtr);
    auto* standIn = static_cast<LinuxStandIn*>(self);
    bool deiconified = (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
                       !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
    if (!deiconified || !gtk_widget_get_visible(standIn->window_))
        return FALSE;
    // Back into the task bar at once (or away, if the restore makes the application an accessory);
    // the panel is what the user asked for.
    gtk_widget_hide(standIn->window_);
    if (standIn->restore_) {
        auto restore = standIn->restore_;
        restore();
    }
    standIn->update();
    return FALSE;
}

} // namespace zenmirl::platform::linux_
