#include "platform/linux/x11/X11PanelShapes.hpp"

#include <X11/extensions/shape.h>
#include <algorithm>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

X11PanelShapes::X11PanelShapes(GtkWidget* window, Margins margins) : window_(window), margins_(margins) {
    auto reapply = G_CALLBACK(+[](gpointer self) { static_cast<X11PanelShapes*>(self)->apply(); });
    handlers_[0] = g_signal_connect_swapped(window_, "realize", reapply, this);
    handlers_[1] = g_signal_connect_swapped(window_, "size-allocate", reapply, this);
    screen_ = gtk_widget_get_screen(window_);
    handlers_[2] = g_signal_connect_swapped(screen_, "composited-changed", reapply, this);
    apply();
}

X11PanelShapes::~X11PanelShapes() {
    g_signal_handler_disconnect(window_, handlers_[0]);
    g_signal_handler_disconnect(window_, handlers_[1]);
    g_signal_handler_disconnect(screen_, handlers_[2]);
}

// The shape goes to the X window directly: given to GDK, it also clips GDK's drawing of the child
// windows, and the web view's window then shows only part of the page.
void X11PanelShapes::apply() {
    GdkWindow* window = gtk_widget_get_window(window_);
    if (!window || !GDK_IS_X11_WINDOW(window))
        return;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    Window xid = GDK_WINDOW_XID(window);
    if (!gdk_screen_is_composited(gtk_widget_get_screen(window_))) {
        int width = gtk_widget_get_allocated_width(window_),
            height = gtk_widget_get_allocated_height(window_);
        XRectangle paper{static_cast<short>(margins_.left), static_cast<short>(margins_.top),
                         static_cast<unsigned short>(std::max(0, width - margins_.left - margins_.right)),
                         static_cast<unsigned short>(std::max(0, height - margins_.top - margins_.bottom))};
        XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, &paper, 1, ShapeSet, Unsorted);
    } else {
        XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    }
}

} // namespace zenmirl::platform::linux_
