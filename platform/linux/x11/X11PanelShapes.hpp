#pragma once

typedef struct _GtkWidget GtkWidget;

// The panel's bounding shape. Only while no compositor runs it cuts the margin around the paper away:
// without a compositor the transparent margin would be drawn black over the windows below. It follows
// the panel's size and the compositor coming and going. The input shape (ignoring the mouse) is the
// panel's own; presses outside the bounding shape reach the windows below in any case. Main thread
// only.
namespace zenmirl::platform::linux_ {

class X11PanelShapes {
public:
    // The widths of the margin around the paper, in points.
    struct Margins {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
    };

    // `window` is the panel's toplevel and must outlive this object. Shapes apply from realisation on.
    X11PanelShapes(GtkWidget* window, Margins margins);
    ~X11PanelShapes();
    X11PanelShapes(const X11PanelShapes&) = delete;
    X11PanelShapes& operator=(const X11PanelShapes&) = delete;

    // Applies the shape for the window's current size and the compositor's presence.
    void apply();

private:
    GtkWidget* window_;
    Margins margins_;
    unsigned long handlers_[3] = {};
    void* screen_ = nullptr;
};

} // namespace zenmirl::platform::linux_
