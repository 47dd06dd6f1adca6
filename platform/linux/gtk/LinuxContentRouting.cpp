#include "platform/linux/gtk/LinuxContentRouting.hpp"

#include "platform/Keys.hpp"
#include "platform/linux/gtk/LinuxCoordinates.hpp"
#include "platform/linux/gtk/LinuxPanelFocus.hpp"
#include "platform/linux/wayland/WaylandPointer.hpp"

#include <algorithm>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

unsigned buttonBits(unsigned state) {
    unsigned buttons = 0;
    if (state & GDK_BUTTON1_MASK)
        buttons |= MouseButton::left;
    if (state & GDK_BUTTON3_MASK)
        buttons |= MouseButton::right;
    if (state & GDK_BUTTON2_MASK)
        buttons |= MouseButton::other;
    return buttons;
}

unsigned buttonBit(unsigned button) {
    switch (button) {
    case 1:
        return MouseButton::left;
    case 2:
        return MouseButton::other;
    case 3:
        return MouseButton::right;
    default:
        return 0;
    }
}

std::uint64_t modifierFlags(unsigned state) {
    std::uint64_t flags = 0;
    if (state & GDK_SHIFT_MASK)
        flags |= ModifierFlag::shift;
    if (state & GDK_CONTROL_MASK)
        flags |= ModifierFlag::control;
    if (state & GDK_MOD1_MASK)
        flags |= ModifierFlag::option;
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK))
        flags |= ModifierFlag::command;
    if (state & GDK_LOCK_MASK)
        flags |= ModifierFlag::capsLock;
    return flags;
}

const char* cursorName(Cursor cursor) {
    switch (cursor) {
    case Cursor::openHand:
        return "grab";
    case Cursor::closedHand:
        return "grabbing";
    case Cursor::resizeLeftRight:
        return "ew-resize";
    case Cursor::resizeUpDown:
        return "ns-resize";
    case Cursor::arrow:
        break;
    }
    return "default";
}

// GTK 3 has no capture phase for plain events, so the routings sit in front of GTK's own event
// handler: an event for a routed panel goes to its routing first, and on to GTK unless it was taken.
std::vector<LinuxContentRouting*>& routings() {
    static std::vector<LinuxContentRouting*> all;
    return all;
}

void dispatch(GdkEvent* event, gpointer) {
    gpointer owner = nullptr;
    if (event->any.window)
        gdk_window_get_user_data(event->any.window, &owner);
    if (owner && GTK_IS_WIDGET(owner)) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(owner));
        WaylandPointer::observe(event, toplevel);
        for (LinuxContentRouting* routing : routings())
            if (routing->window() == toplevel && routing->handle(event))
                return;
    }
    gtk_main_do_event(event);
}

} // namespace

LinuxContentRouting::LinuxContentRouting(GtkWidget* window, std::function<Rect()> frame)
    : window_(window), frame_(std::move(frame)) {
    gtk_widget_add_events(window_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                       GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK);
    if (routings().empty())
        gdk_event_handler_set(&dispatch, nullptr, nullptr);
    routings().push_back(this);
}

LinuxContentRouting::~LinuxContentRouting() {
    std::erase(routings(), this);
    if (GdkWindow* top = gtk_widget_get_window(window_))
        for (GList* child = gdk_window_peek_children(top); child; child = child->next)
            g_signal_handlers_disconnect_by_data(child->data, this);
    if (cursor_)
        g_object_unref(cursor_);
}

bool LinuxContentRouting::handle(GdkEvent* event) {
    switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
        return press(event);
    case GDK_BUTTON_RELEASE:
        return release(event);
    case GDK_MOTION_NOTIFY:
        return motion(event);
    case GDK_LEAVE_NOTIFY:
        if (event->crossing.detail != GDK_NOTIFY_INFERIOR && gesture_ == Gesture::none)
            pointerLeft();
        return false;
    case GDK_GRAB_BROKEN:
        if (gesture_ == Gesture::surface && lastView_)
            if (auto view = view_.lock()) {
                MouseEvent up;
                up.location = *lastView_;
                up.screenLocation = {lastView_->x + frame_().minX(), lastView_->y + frame_().minY()};
                view->mouseUp(up);
            }
        gesture_ = Gesture::none;
        return false;
    default:
        return false;
    }
}

MouseEvent LinuxContentRouting::mouseEvent(GdkEvent* event, unsigned buttons) const {
    double rootX = 0, rootY = 0;
    gdk_event_get_root_coords(event, &rootX, &rootY);
    GdkModifierType state{};
    gdk_event_get_state(event, &state);
    MouseEvent result;
    result.screenLocation = LinuxCoordinates::pointFromRoot(rootX, rootY);
    Rect frame = frame_();
    result.location = {result.screenLocation.x - frame.minX(), result.screenLocation.y - frame.minY()};
    result.buttons = buttons;
    result.modifierFlags = modifierFlags(state);
    result.clickCount = event->type == GDK_3BUTTON_PRESS ? 3 : event->type == GDK_2BUTTON_PRESS ? 2 : 1;
    return result;
}

bool LinuxContentRouting::press(GdkEvent* event) {
    if (gesture_ != Gesture::none)
        return true;
    auto view = view_.lock();
    if (!view)
        return false;
    unsigned button = event->button.button;
    MouseEvent down = mouseEvent(event, buttonBits(event->button.state) | buttonBit(button));
    switch (view->hitTest(down.location)) {
    case HitTarget::nothing:
        gesture_ = Gesture::swallowed;
        pressedButton_ = button;
        return true;
    case HitTarget::surface:
        gesture_ = Gesture::surface;
        pressedButton_ = button;
        lastView_ = down.location;
        view->mouseDown(down);
        return true;
    case HitTarget::subviews:
        // A press on the paper makes the panel key, as a click into a panel that never activates
        // the application does elsewhere; without a window manager nobody else would.
        if (!gtk_window_is_active(GTK_WINDOW(window_)))
            showWithFocus(GTK_WINDOW(window_));
        return false;
    case HitTarget::windowControls:
        return false;
    }
    return false;
}

bool LinuxContentRouting::release(GdkEvent* event) {
    if (gesture_ == Gesture::none)
        return false;
    if (event->button.button != pressedButton_)
        return true;
    Gesture ended = gesture_;
    gesture_ = Gesture::none;
    MouseEvent up = mouseEvent(event, buttonBits(event->button.state) & ~buttonBit(pressedButton_));
    if (ended == Gesture::surface)
        if (auto view = view_.lock())
            view->mouseUp(up);
    pointerMovedTo(up.screenLocation);
    return true;
}

bool LinuxContentRouting::motion(GdkEvent* event) {
    MouseEvent moved = mouseEvent(event, buttonBits(event->motion.state));
    if (gesture_ == Gesture::surface) {
        lastView_ = moved.location;
        if (auto view = view_.lock())
            view->mouseDragged(moved);
    }
    pointerMovedTo(moved.screenLocation);
    return gesture_ != Gesture::none;
}

void LinuxContentRouting::pointerMovedTo(Point screen) {
    Rect frame = frame_();
    Point at{screen.x - frame.minX(), screen.y - frame.minY()};
    lastView_ = at;
    updateCursor(at);
    auto view = view_.lock();
    // The handlers may replace the areas; walk a copy and look each one up again afterwards.
    std::vector<TrackingArea> areas = areas_;
    for (const TrackingArea& area : areas) {
        auto it = std::find(areas_.begin(), areas_.end(), area);
        if (it == areas_.end())
            continue;
        std::size_t i = static_cast<std::size_t>(it - areas_.begin());
        bool inside = rectContains(area.rect, at);
        if (inside == inside_[i])
            continue;
        inside_[i] = inside;
        if (!view)
            continue;
        if (inside)
            view->mouseEntered(area);
        else
            view->mouseExited(area);
    }
}

void LinuxContentRouting::pointerLeft() {
    auto view = view_.lock();
    std::vector<TrackingArea> left;
    for (std::size_t i = 0; i < areas_.size(); ++i)
        if (inside_[i]) {
            inside_[i] = false;
            left.push_back(areas_[i]);
        }
    lastView_.reset();
    updateCursor({-1e9, -1e9});
    if (view)
        for (const TrackingArea& area : left)
            view->mouseExited(area);
}

void LinuxContentRouting::setTrackingAreas(std::vector<TrackingArea> areas) {
    std::vector<bool> inside(areas.size(), false);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        auto old = std::find(areas_.begin(), areas_.end(), areas[i]);
        if (old != areas_.end())
            inside[i] = inside_[static_cast<std::size_t>(old - areas_.begin())];
        else
            inside[i] = lastView_ && rectContains(areas[i].rect, *lastView_);
    }
    areas_ = std::move(areas);
    inside_ = std::move(inside);
}

void LinuxContentRouting::setCursorRects(std::vector<CursorRect> rects) {
    cursorRects_ = std::move(rects);
    if (lastView_)
        updateCursor(*lastView_);
}

void LinuxContentRouting::updateCursor(Point view) {
    std::optional<Cursor> wanted;
    // Later rectangles lie above earlier ones, as cursor rectangles added later win.
    for (const CursorRect& rect : cursorRects_)
        if (rectContains(rect.rect, view))
            wanted = rect.cursor;
    if (wanted == shownCursor_)
        return;
    shownCursor_ = wanted;
    if (cursor_)
        g_object_unref(cursor_);
    cursor_ =
        wanted ? gdk_cursor_new_from_name(gtk_widget_get_display(window_), cursorName(*wanted)) : nullptr;
    applyCursor();
}

// On every window of the panel: the web view has its own, and its cursor is the one shown over it.
void LinuxContentRouting::applyCursor() {
    GdkWindow* top = gtk_widget_get_window(window_);
    if (!top)
        return;
    gdk_window_set_cursor(top, cursor_);
    for (GList* child = gdk_window_peek_children(top); child; child = child->next) {
        auto* window = static_cast<GObject*>(child->data);
        if (!g_signal_handler_find(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this))
            g_signal_connect(window, "notify::cursor", G_CALLBACK(&LinuxContentRouting::cursorReplaced),
                             this);
        gdk_window_set_cursor(GDK_WINDOW(window), cursor_);
    }
}

// The web view sets its window's cursor when its content process answers a pointer move, which can
// be after the pointer has gone on into a grip the routing took it to: over a cursor rectangle, the
// rectangle's cursor stays.
void LinuxContentRouting::cursorReplaced(GObject* window, GParamSpec*, void* self) {
    auto* routing = static_cast<LinuxContentRouting*>(self);
    if (routing->cursor_ && gdk_window_get_cursor(GDK_WINDOW(window)) != routing->cursor_)
        gdk_window_set_cursor(GDK_WINDOW(window), routing->cursor_);
}

} // namespace zenmirl::platform::linux_
