#include "platform/linux/x11/X11StandIn.hpp"

#include <X11/Xatom.h>
#include <algorithm>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

// Whether one of the window's 32-bit properties holds the value.
bool propertyHolds(Display* display, Window window, const char* property, Atom type, long value) {
    Atom name = XInternAtom(display, property, False), actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool holds = false;
    if (XGetWindowProperty(display, window, name, 0, 64, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        auto* values = reinterpret_cast<long*>(data);
        holds = std::find(values, values + count, value) != values + count;
    }
    if (data)
        XFree(data);
    return holds;
}

// The window manager's own record that the window is iconified: IconicState in WM_STATE (xfwm4), or
// _NET_WM_STATE_HIDDEN on a window it keeps mapped (mutter).
bool iconifiedByWindowManager(GdkWindow* window) {
    if (!window || !GDK_IS_X11_WINDOW(window))
        return false;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    Window id = GDK_WINDOW_XID(window);
    Atom wmState = XInternAtom(display, "WM_STATE", False);
    return propertyHolds(display, id, "WM_STATE", wmState, IconicState) ||
           propertyHolds(display, id, "_NET_WM_STATE", XA_ATOM,
                         static_cast<long>(XInternAtom(display, "_NET_WM_STATE_HIDDEN", False)));
}

bool windowManagerRuns() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_HIDDEN"));
}

} // namespace

X11StandIn& X11StandIn::shared() {
    static X11StandIn* standIn = new X11StandIn();
    return *standIn;
}

X11StandIn::X11StandIn() : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_title(GTK_WINDOW(window_), "Zenmirl");
    gtk_window_set_icon_name(GTK_WINDOW(window_), "zenmirl");
    gtk_window_set_default_size(GTK_WINDOW(window_), 1, 1);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
    gtk_widget_add_events(window_, GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&X11StandIn::stateChanged), this);
    g_signal_connect(window_, "property-notify-event", G_CALLBACK(&X11StandIn::propertyChanged), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

void X11StandIn::setListed(bool listed) {
    listed_ = listed;
    update();
}

bool X11StandIn::shown() const {
    return gtk_widget_get_mapped(window_);
}

void X11StandIn::update() {
    if (listed_ && windowManagerRuns()) {
        if (withdrawing_)
            return;
        if (!gtk_widget_get_visible(window_))
            iconicSeen_ = false;
        gtk_window_iconify(GTK_WINDOW(window_));
        gtk_widget_show(window_);
    } else {
        gtk_widget_hide(window_);
        iconicSeen_ = false;
    }
}

// The window manager's record changing is what tells a restore where it keeps iconified windows
// mapped: GDK may report the window deiconified before the record says so, or not at all.
int X11StandIn::propertyChanged(GtkWidget* widget, void* eventPtr, void* self) {
    auto* event = static_cast<GdkEventProperty*>(eventPtr);
    auto* standIn = static_cast<X11StandIn*>(self);
    bool wmState = event->atom == gdk_atom_intern_static_string("WM_STATE");
    if (wmState && standIn->withdrawing_ && !gtk_widget_get_visible(standIn->window_)) {
        GdkWindow* window = gtk_widget_get_window(widget);
        if (event->state == GDK_PROPERTY_DELETE ||
            propertyHolds(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), "WM_STATE",
                          XInternAtom(GDK_WINDOW_XDISPLAY(window), "WM_STATE", False), WithdrawnState))
            standIn->relistWhenWithdrawn();
        return FALSE;
    }
    bool stateProperty = wmState || event->atom == gdk_atom_intern_static_string("_NET_WM_STATE");
    if (!stateProperty || !gtk_widget_get_visible(standIn->window_))
        return FALSE;
    if (iconifiedByWindowManager(gtk_widget_get_window(widget)))
        standIn->iconicSeen_ = true;
    else if (standIn->iconicSeen_)
        standIn->shownNormal();
    return FALSE;
}

int X11StandIn::stateChanged(GtkWidget*, void* eventPtr, void* self) {
    auto* event = static_cast<GdkEventWindowState*>(eventPtr);
    auto* standIn = static_cast<X11StandIn*>(self);
    bool deiconified = (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
                       !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
    // GDK counts a window as deiconified once it is mapped, but a window manager may keep an
    // iconified window mapped: only its own record tells.
    if (deiconified && gtk_widget_get_visible(standIn->window_) &&
        !iconifiedByWindowManager(gtk_widget_get_window(standIn->window_)))
        standIn->shownNormal();
    return FALSE;
}

void X11StandIn::shownNormal() {
    if (!iconicSeen_) {
        // Mapped as a normal window although it asked to start iconified: ask again.
        gtk_window_iconify(GTK_WINDOW(window_));
        return;
    }
    // Back into the task bar at once (or away, if the restore makes the application an accessory);
    // the panel is what the user asked for.
    gtk_widget_hide(window_);
    iconicSeen_ = false;
    withdrawing_ = true;
    // A window manager that never reports the withdrawal must not keep the entry away for good.
    relistTimer_ = g_timeout_add(1000, &X11StandIn::relistAnyway, this);
    if (restore_) {
        auto restore = restore_;
        restore();
    }
    update();
}

void X11StandIn::relistWhenWithdrawn() {
    withdrawing_ = false;
    if (relistTimer_) {
        g_source_remove(relistTimer_);
        relistTimer_ = 0;
    }
    update();
}

int X11StandIn::relistAnyway(void* self) {
    auto* standIn = static_cast<X11StandIn*>(self);
    standIn->relistTimer_ = 0;
    standIn->relistWhenWithdrawn();
    return G_SOURCE_REMOVE;
}

} // namespace zenmirl::platform::linux_
