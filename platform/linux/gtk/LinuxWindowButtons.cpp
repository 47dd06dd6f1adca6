#include "platform/linux/gtk/LinuxWindowButtons.hpp"

#include "platform/linux/gtk/LinuxCoordinates.hpp"

#include <cmath>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

int pixels(double points) {
    return static_cast<int>(std::lround(points));
}

const char* iconName(WindowButtonKind kind) {
    switch (kind) {
    case WindowButtonKind::close:
        return "window-close-symbolic";
    case WindowButtonKind::miniaturize:
        return "window-minimize-symbolic";
    case WindowButtonKind::zoom:
        return "window-maximize-symbolic";
    }
    return "window-close-symbolic";
}

const char* styleClass(WindowButtonKind kind) {
    switch (kind) {
    case WindowButtonKind::close:
        return "close";
    case WindowButtonKind::miniaturize:
        return "minimize";
    case WindowButtonKind::zoom:
        return "maximize";
    }
    return "close";
}

// Title-bar buttons sized for the 28-point controls band, as small as the other platform's.
GtkCssProvider* compactStyle() {
    static GtkCssProvider* provider = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, "button { padding: 1px; min-width: 18px; min-height: 18px; }",
                                        -1, nullptr);
        return css;
    }();
    return provider;
}

bool composited(GtkWidget* widget) {
    return gdk_screen_is_composited(gtk_widget_get_screen(widget));
}

// One button inside the group. Its frame is in the group's coordinates, origin bottom left.
class LinuxWindowButton : public WindowButton {
public:
    LinuxWindowButton(WindowButtonKind kind, GtkWidget* group, std::function<double()> groupHeight,
                      std::function<void()> changed)
        : group_(group), groupHeight_(std::move(groupHeight)), changed_(std::move(changed)) {
        // Held by the button object too: the application may keep it after the panel is gone.
        button_ =
            GTK_WIDGET(g_object_ref_sink(gtk_button_new_from_icon_name(iconName(kind), GTK_ICON_SIZE_MENU)));
        gtk_button_set_relief(GTK_BUTTON(button_), GTK_RELIEF_NONE);
        gtk_widget_set_can_focus(button_, FALSE);
        gtk_style_context_add_class(gtk_widget_get_style_context(button_), "titlebutton");
        gtk_style_context_add_class(gtk_widget_get_style_context(button_), styleClass(kind));
        gtk_style_context_add_provider(gtk_widget_get_style_context(button_),
                                       GTK_STYLE_PROVIDER(compactStyle()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        gtk_widget_set_opacity(button_, 0);
        g_signal_connect_swapped(
            button_, "clicked",
            G_CALLBACK(+[](gpointer self) { static_cast<LinuxWindowButton*>(self)->clicked(); }), this);
        gtk_fixed_put(GTK_FIXED(group_), button_, 0, 0);
        gtk_widget_show(button_);
    }

    ~LinuxWindowButton() override {
        g_signal_handlers_disconnect_by_data(button_, this);
        gtk_widget_destroy(button_);
        g_object_unref(button_);
    }

    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override {
        frame_ = frame;
        place();
    }
    void place() {
        if (!gtk_widget_get_parent(button_))
            return;
        gtk_widget_set_size_request(button_, pixels(frame_.width()), pixels(frame_.height()));
        gtk_fixed_move(GTK_FIXED(group_), button_, pixels(frame_.minX()),
                       pixels(groupHeight_() - frame_.maxY()));
    }

    double alpha() const override { return gtk_widget_get_opacity(button_); }
    void setAlpha(double alpha) override {
        gtk_widget_set_opacity(button_, alpha);
        if (gtk_widget_get_parent(button_))
            changed_();
    }
    bool isEnabled() const override { return gtk_widget_get_sensitive(button_); }
    void setEnabled(bool enabled) override { gtk_widget_set_sensitive(button_, enabled); }
    void setToolTip(const std::string& text) override { gtk_widget_set_tooltip_text(button_, text.c_str()); }
    void setAccessibilityLabel(const std::string& text) override {
        atk_object_set_name(gtk_widget_get_accessible(button_), text.c_str());
    }
    int tag() const override { return tag_; }
    void setTag(int tag) override { tag_ = tag; }
    void setAction(std::function<void(int tag)> action) override { action_ = std::move(action); }
    void performClick() override {
        if (isEnabled())
            clicked();
    }
    void setNeedsDisplay() override { gtk_widget_queue_draw(button_); }

private:
    void clicked() {
        if (!action_)
            return;
        auto action = action_;
        action(tag_);
    }

    GtkWidget* group_;
    GtkWidget* button_;
    std::function<double()> groupHeight_;
    std::function<void()> changed_;
    // The button's own size until the application places it.
    Rect frame_{0, 0, 20, 20};
    int tag_ = 0;
    std::function<void(int)> action_;
};

// The popup's own pixels: clear where a compositor blends it over the panel, else the light colour of
// the page's title bar, on which the buttons sit.
int drawBackground(GtkWidget* widget, cairo_t* cairo, gpointer) {
    cairo_save(cairo);
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    if (composited(widget))
        cairo_set_source_rgba(cairo, 0, 0, 0, 0);
    else
        cairo_set_source_rgb(cairo, 0.98, 0.976, 0.965);
    cairo_paint(cairo);
    cairo_restore(cairo);
    return FALSE;
}

} // namespace

LinuxWindowButtons::LinuxWindowButtons(GtkWidget* panel, std::function<Rect()> panelFrame)
    : panel_(panel), popup_(GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_POPUP)))),
      group_(gtk_fixed_new()), panelFrame_(std::move(panelFrame)) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(popup_)))
        gtk_widget_set_visual(popup_, rgba);
    gtk_widget_set_app_paintable(popup_, TRUE);
    gtk_window_set_transient_for(GTK_WINDOW(popup_), GTK_WINDOW(panel_));
    gtk_window_set_type_hint(GTK_WINDOW(popup_), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    g_signal_connect(popup_, "draw", G_CALLBACK(drawBackground), nullptr);
    gtk_container_add(GTK_CONTAINER(popup_), group_);
    gtk_widget_show(group_);
    auto follow = G_CALLBACK(+[](gpointer self) { static_cast<LinuxWindowButtons*>(self)->update(); });
    // configure-event wants an answer: false lets GTK's own handling run.
    auto moved = G_CALLBACK(+[](gpointer self) -> gboolean {
        static_cast<LinuxWindowButtons*>(self)->update();
        return FALSE;
    });
    handlers_[0] = g_signal_connect_swapped(panel_, "map", follow, this);
    handlers_[1] = g_signal_connect_swapped(panel_, "unmap", follow, this);
    handlers_[2] = g_signal_connect_swapped(panel_, "configure-event", moved, this);
}

LinuxWindowButtons::~LinuxWindowButtons() {
    for (unsigned long handler : handlers_)
        g_signal_handler_disconnect(panel_, handler);
    buttons_.clear();
    gtk_widget_destroy(popup_);
    g_object_unref(popup_);
}

std::shared_ptr<WindowButton> LinuxWindowButtons::button(WindowButtonKind kind) {
    auto& slot = buttons_[kind];
    if (!slot)
        slot = std::make_shared<LinuxWindowButton>(
            kind, group_, [this] { return frame_.height(); }, [this] { update(); });
    return slot;
}

void LinuxWindowButtons::setFrame(const Rect& frame) {
    frame_ = frame;
    gtk_widget_set_size_request(group_, pixels(frame.width()), pixels(frame.height()));
    gtk_window_resize(GTK_WINDOW(popup_), std::max(1, pixels(frame.width())),
                      std::max(1, pixels(frame.height())));
    for (auto& [kind, button] : buttons_)
        button->setFrame(button->frame());
    update();
}

void LinuxWindowButtons::update() {
    bool anyVisible = false;
    for (auto& [kind, button] : buttons_)
        anyVisible = anyVisible || button->alpha() > 0;
    bool wanted = gtk_widget_get_mapped(panel_) && !frame_.isEmpty() && (anyVisible || composited(popup_));
    if (!wanted) {
        gtk_widget_hide(popup_);
        return;
    }
    Rect panel = panelFrame_();
    Rect onScreen = frame_.offsetBy(panel.minX(), panel.minY());
    Point topLeft = LinuxCoordinates::rootTopLeft(onScreen);
    gtk_window_move(GTK_WINDOW(popup_), pixels(topLeft.x), pixels(topLeft.y));
    if (!gtk_widget_get_visible(popup_))
        gtk_widget_show(popup_);
    // Above the panel, which raises itself on every show.
    gdk_window_raise(gtk_widget_get_window(popup_));
}

} // namespace zenmirl::platform::linux_
