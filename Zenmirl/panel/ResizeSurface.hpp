#pragma once

#include "platform/ContentView.hpp"
#include "platform/Geometry.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zenmirl::platform {
class Panel;
class Pointer;
class Screens;
} // namespace zenmirl::platform

namespace zenmirl {

class WindowControls;

// The panel's content view. The panel has no title bar and no resize border, so this view supplies
// them on the paper: a drag handle along the paper's top moves the panel, grips on its right and
// bottom edges resize it, and the window buttons appear while the pointer is near the top. Every other
// press on the paper goes to the web view; the shadow margin takes none. All geometry is in view
// coordinates (the panel frame moved to the origin). Main thread only.
class ResizeSurface : public platform::ContentView {
public:
    struct Edges {
        bool right = false;
        bool bottom = false;

        bool any() const { return right || bottom; }
        friend bool operator==(const Edges&, const Edges&) = default;
    };

    // A press on the drag handle: pointer (screen) and panel frame at the press.
    struct MoveGesture {
        platform::Point start;
        platform::Rect frame;
    };

    // A press on a grip, and which edges move.
    struct ResizeGesture {
        platform::Point start;
        platform::Rect frame;
        bool right = false;
        bool bottom = false;
    };

    static constexpr double gripReach = 7;
    static constexpr double controlsBandHeight = 36;
    static inline const std::string controlsRegion = "controls";

    // A surface for a panel of `size`; it has no window until attach(). Throws nothing.
    ResizeSurface(platform::Size size, platform::Screens& screens, platform::Pointer& pointer);

    // Puts the surface into its panel (held weakly) and lays it out.
    void attach(std::weak_ptr<platform::Panel> panel);

    // The button view; the surface keeps its origin at the top left of the paper.
    std::shared_ptr<WindowControls> windowControls;

    // Called after a resize gesture ends, after a move gesture ends, and when the drag handle expands
    // (true) or collapses (false).
    std::function<void()> resized;
    std::function<void()> moved;
    std::function<void(bool)> dragHoverChanged;

    platform::Rect bounds() const;
    platform::Rect paper() const;
    // The drag handle: 192 x 28 over the paper's top at rest, 360 x 60 (reaching 32 above the paper)
    // while hovered; never wider than the paper less 80.
    platform::Rect dragRect() const;
    platform::Rect controlsFrame() const;
    platform::Rect controlsBand() const;
    // Which grips a point (view coordinates) is on.
    Edges edges(platform::Point point) const;

    bool dragExpanded() const { return dragExpanded_; }
    const std::optional<MoveGesture>& moveGesture() const { return moveGesture_; }

    // The panel frame of a resize gesture with the pointer at `current`: the top-left corner stays,
    // the moving edges follow the pointer, the size keeps within `minimum` and within `limit` (the
    // placement area grown by the shadow margin).
    static platform::Rect resizedFrame(const ResizeGesture& gesture, platform::Point current,
                                       platform::Size minimum, const platform::Rect& limit);

    // Shows the window buttons while a pointer (screen coordinates) is in the controls band.
    void updateControls(platform::Point screenPoint);

    void updateTrackingAreas();
    void resetCursorRects();

    platform::HitTarget hitTest(platform::Point location) override;
    void mouseDown(const platform::MouseEvent& event) override;
    void mouseDragged(const platform::MouseEvent& event) override;
    void mouseUp(const platform::MouseEvent& event) override;
    void mouseEntered(const platform::TrackingArea& area) override;
    void mouseExited(const platform::TrackingArea& area) override;
    void layout() override;

private:
    std::shared_ptr<platform::Panel> window() const;
    platform::Point toView(const platform::Panel& panel, platform::Point screenPoint) const;
    bool onHandle(platform::Point location) const;
    void setDragExpanded(bool expanded);
    void dragMove(const MoveGesture& gesture, platform::Point current);
    void dragResize(const ResizeGesture& gesture, platform::Point current);

    platform::Size size_;
    platform::Screens& screens_;
    platform::Pointer& pointer_;
    std::weak_ptr<platform::Panel> panel_;
    std::optional<platform::TrackingArea> controlsTracking_;
    std::optional<platform::TrackingArea> dragTracking_;
    bool dragExpanded_ = false;
    std::optional<ResizeGesture> resizeGesture_;
    std::optional<MoveGesture> moveGesture_;
};

} // namespace zenmirl
