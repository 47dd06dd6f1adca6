#include "platform/linux/LinuxWindowButtons.hpp"

#include <cmath>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

// Rounds to the nearest pixel, halves away from zero: 10.5 gives 11 and -10.5 gives -11, where a
// plain cast would give 10 and -10.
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
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can still warn about a missing kind.
    return "window-close-symbolic";
}

// One button inside the group. Its frame is in the group's coordinates, origin bottom left.
class LinuxWindowButton : public WindowButton {
public:
    LinuxWindowButton(WindowButtonKind kind, GtkWidget* group, std::function<double()> groupHeight)
        : group_(group), groupHeight_(std::move(groupHeight)) {
        // Held by the button object too: the application may keep it after the panel is gone.
        button_ =
            GTK_WIDGET(g_object_ref_sink(gtk_button_new_from_icon_name(iconName(kind), GTK_ICON_SIZE_MENU)));
        gtk_button_set_relief(GTK_BUTTON(button_), GTK_RELIEF_NONE);
        gtk_widget_set_can_focus(button_, FALSE);
        gtk_style_context_add_class(gtk_widget_get_style_context(button_), "titlebutton");
        gtk_style_context_add_class(gtk_widget_get_style_context(button_),
                                    kind == WindowButtonKind::close  ? "close"
                                    : kind == WindowButtonKind::zoom ? "maximize"
                                                                     : "minimize");
        gtk_widget_set_opacity(button_, 0);
        g_signal_connect_swapped(
            button_, "clicked",
            G_CALLBACK(+[](gpointer self) { static_cast<LinuxWindowButton*>(self)->clicked(); }), this);
        gtk_fixed_put(GTK_FIXED(group_), button_, 0, 0);
        gtk_widget_show(button_);
    }

    ~LinuxWindowButton() override {
        gtk_widget_destroy(button_);
        g_object_unref(button_);
    }

    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override {
        frame_ = frame;
        place();
    }
    void place() {
        // Without a parent the popup is gone, and with it group_ and the object that groupHeight_
        // reads from. The frame is then only remembered.
        if (!gtk_widget_get_parent(button_))
            return;
        gtk_widget_set_size_request(button_, pixels(frame_.width()), pixels(frame_.height()));
        // GTK measures from the top, so the top edge is the group height less maxY: in a group 28
        // high, a button 20 high with minY 2 has maxY 22 and sits 6 from the top.
        gtk_fixed_move(GTK_FIXED(group_), button_, pixels(frame_.minX()),
                       pixels(groupHeight_() - frame_.maxY()));
    }

    double alpha() const override { return gtk_widget_get_opacity(button_); }
    void setAlpha(double alpha) override { gtk_widget_set_opacity(button_, alpha); }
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
        // The copy keeps the callable alive while it runs, even if it sets another action or lets
        // go of this button.
        auto action = action_;
        action(tag_);
    }

    GtkWidget* group_;
    GtkWidget* button_;
    std::function<double()> groupHeight_;
    Rect frame_;
    int tag_ = 0;
    std::function<void(int)> action_;
};

} // namespace

LinuxWindowButtons::LinuxWindowButtons(GtkWidget* overlay, std::function<double()> panelHeight)
    : overlay_(overlay), group_(gtk_fixed_new()), panelHeight_(std::move(panelHeight)) {
    gtk_widget_set_halign(group_, GTK_ALIGN_START);
    gtk_widget_set_valign(group_, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), group_);
    gtk_widget_show(group_);
}

LinuxWindowButtons::~LinuxWindowButtons() {
    buttons_.clear();
    gtk_widget_destroy(group_);
}

std::shared_ptr<WindowButton> LinuxWindowButtons::button(WindowButtonKind kind) {
    auto& slot = buttons_[kind];
    if (!slot)
        slot = std::make_shared<LinuxWindowButton>(kind, group_, [this] { return frame_.height(); });
    return slot;
}

void LinuxWindowButtons::setFrame(const Rect& frame) {
    frame_ = frame;
    gtk_widget_set_size_request(group_, pixels(frame.width()), pixels(frame.height()));
    gtk_widget_set_margin_start(group_, pixels(frame.minX()));
    gtk_widget_set_margin_top(group_, pixels(panelHeight_() - frame.maxY()));
    for (auto& [kind, button] : buttons_)
        button->setFrame(button->frame());
}

} // namespace zenmirl::platform::linux_
