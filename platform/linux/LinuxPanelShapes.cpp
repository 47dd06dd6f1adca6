#include "platform/linux/LinuxPanelShapes.hpp"

#include <algorithm>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

LinuxPanelShapes::LinuxPanelShapes(GtkWidget* window) : window_(window) {
    auto reapply = G_CALLBACK(+[](gpointer self) { static_cast<LinuxPanelShapes*>(self)->apply(); });
    handlers_[0] = g_signal_connect_swapped(window_, "realize", reapply, this);
    handlers_[1] = g_signal_connect_swapped(window_, "size-allocate", reapply, this);
    screen_ = gtk_widget_get_screen(window_);
    handlers_[2] = g_signal_connect_swapped(screen_, "composited-changed", reapply, this);
    apply();
}

// The handlers carry a bare pointer to this object, so they must go before it does.
LinuxPanelShapes::~LinuxPanelShapes() {
    g_signal_handler_disconnect(window_, handlers_[0]);
    g_signal_handler_disconnect(window_, handlers_[1]);
    g_signal_handler_disconnect(screen_, handlers_[2]);
}

void LinuxPanelShapes::apply() {
    GdkWindow* window = gtk_widget_get_window(window_);
    if (!window)
        return;
    cut_ = !gdk_screen_is_composited(gtk_widget_get_screen(window_));
    if (cut_) {
        int width = gtk_widget_get_allocated_width(window_),
            height = gtk_widget_get_allocated_height(window_);
        cairo_rectangle_int_t paper{leftMargin, topMargin, std::max(0, width - leftMargin - rightMargin),
                                    std::max(0, height - topMargin - bottomMargin)};
        cairo_region_t* region = cairo_region_create_rectangle(&paper);
        gdk_window_shape_combine_region(window, region, 0, 0);
        cairo_region_destroy(region);
    } else {
        gdk_window_shape_combine_region(window, nullptr, 0, 0);
    }
}

} // namespace zenmirl::platform::linux_
