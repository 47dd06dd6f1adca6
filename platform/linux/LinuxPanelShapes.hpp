#pragma once

typedef struct _GtkWidget GtkWidget;

// The panel's bounding shape. Only while no compositor runs it cuts the shadow margin away: without
// a compositor the transparent margin would be drawn black over the windows below. It follows the
// panel's size and the compositor coming and going. The input shape (ignoring the mouse) is the
// panel's own; presses outside the bounding shape reach the windows below in any case. Main thread
// only.
namespace zenmirl::platform::linux_ {

class LinuxPanelShapes {
public:
    // The margins around the paper inside the panel, in points.
    static constexpr int leftMargin = 176;
    static constexpr int rightMargin = 176;
    static constexpr int topMargin = 176;
    static constexpr int bottomMargin = 288;

    // `window` is the panel's toplevel and must outlive this object. Shapes apply from realisation on.
    explicit LinuxPanelShapes(GtkWidget* window);
    ~LinuxPanelShapes();
    LinuxPanelShapes(const LinuxPanelShapes&) = delete;
    LinuxPanelShapes& operator=(const LinuxPanelShapes&) = delete;

    // Whether the margin is cut away now (no compositor).
    bool marginCut() const { return cut_; }

    // Applies the shape for the window's current size and the compositor's presence.
    void apply();

private:
    GtkWidget* window_;
    bool cut_ = false;
    unsigned long handlers_[3] = {};
    void* screen_ = nullptr;
};

} // namespace zenmirl::platform::linux_
