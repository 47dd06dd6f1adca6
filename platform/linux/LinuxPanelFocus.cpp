#include "platform/linux/LinuxPanelFocus.hpp"

#include "platform/linux/LinuxEventTaps.hpp"

#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

void showWithoutFocus(GtkWindow* window) {
    gtk_window_set_focus_on_map(window, FALSE);
    if (gtk_widget_get_visible(GTK_WIDGET(window)))
        gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(window)));
    else
        gtk_widget_show(GTK_WIDGET(window));
}

void showWithFocus(GtkWindow* window) {
    std::uint32_t time = LinuxEventTaps::lastEventTime();
    gtk_window_set_focus_on_map(window, TRUE);
    gtk_window_present_with_time(window, time ? time : GDK_CURRENT_TIME);
}

} // namespace zenmirl::platform::linux_
