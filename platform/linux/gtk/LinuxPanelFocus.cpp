#include "platform/linux/gtk/LinuxPanelFocus.hpp"

#include "platform/linux/x11/X11EventTaps.hpp"

#include <algorithm>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

void showWithFocus(GtkWindow* window) {
    std::uint32_t time = X11EventTaps::lastEventTime();
    // Every request for focus answers the user (a double tap, the task bar, another launch), but not
    // every one comes with an input event of ours: a restore from the task bar arrives as the window
    // manager's message. The server's present time is then the honest stamp.
    if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window)); native && GDK_IS_X11_WINDOW(native))
        time = std::max(time, gdk_x11_get_server_time(native));
    gtk_window_set_focus_on_map(window, TRUE);
    gtk_window_present_with_time(window, time ? time : GDK_CURRENT_TIME);
}

} // namespace zenmirl::platform::linux_
