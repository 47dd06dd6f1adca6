// Presence tracking: the panel stays while the pointer is on the paper (or a little outside it), on
// the bridge up to the trigger strip, on the drag handle, or while something holds it; otherwise it
// starts to hide once the pointer has been away a moment, and coming back calls that hide off.
#include "Zenmirl/page/EditorPage.hpp"
#include "Zenmirl/panel/MirlPanel.hpp"
#include "Zenmirl/panel/PanelPresenter.hpp"
#include "Zenmirl/panel/ResizeSurface.hpp"
#include "core/PanelPresence.hpp"

namespace zenmirl {

using platform::Point;
using platform::Rect;

namespace {

// The pointer counts as on the paper this far outside it; clicks are taken a little further out.
constexpr double presenceMargin = 7;
constexpr double clickMargin = 14;
// How long the pointer may be away before the panel starts to hide.
constexpr double awayLimit = 0.12;

Point inView(const platform::Panel& window, Point screenPoint) {
    Rect frame = window.frame();
    return {screenPoint.x - frame.minX(), screenPoint.y - frame.minY()};
}

bool onDragHandle(const MirlPanel& panel, Point screenPoint) {
    ResizeSurface* surface = panel.resizeSurface();
    return surface && platform::rectContains(surface->dragRect(), inView(panel.window(), screenPoint));
}

} // namespace

void PanelPresenter::checkPresence(std::optional<Point> given) {
    if (!isShowing())
        return;
    double now = platform_.clock().uptime();
    Point point = given ? *given : platform_.pointer().location();
    unsigned buttons = platform_.pointer().pressedButtons();
    if (ResizeSurface* surface = panel_->resizeSurface())
        surface->updateControls(point);
    updateMousePassthrough(point, buttons);

    Rect paper = paperRect();
    bool insidePanel = platform::mouseInRect(point, paper.insetBy(-presenceMargin, -presenceMargin)) ||
                       onDragHandle(*panel_, point);
    // Coming back cancels a hide that presence itself started; the page animates the paper back.
    if (insidePanel && hiding_ && cancelHideOnReentry_) {
        interrupt();
        page_.animate(true, true);
    }
    if (now < appearingUntil_ || hiding_)
        return;

    bool insideBridge = bridgePath_ && bridgePath_->contains(point);
    bool held = !mirl::PanelPresence::shouldHide(insidePanel, insideBridge, buttons != 0,
                                                 composing_ || guideActive_, pinned_, menuOpen_);
    if (held) {
        lastInside_ = now;
        return;
    }
    if (now - lastInside_ > awayLimit)
        hide(HideMode::untilReentry);
}

void PanelPresenter::updateMousePassthrough(Point point, unsigned buttons) {
    // A press keeps the state it began with until it is released.
    if (buttons != 0)
        return;
    Rect paper = paperRect();
    Rect taking = paper.insetBy(-clickMargin, -clickMargin);
    bool takes = platform::rectContains(taking, point) || onDragHandle(*panel_, point);
    std::vector<Rect> area{taking};
    if (ResizeSurface* surface = panel_->resizeSurface()) {
        Rect handle = surface->dragRect();
        Rect frame = panel_->window().frame();
        area.push_back(
            {handle.minX() + frame.minX(), handle.minY() + frame.minY(), handle.width(), handle.height()});
    }
    panel_->window().setMouseArea(std::move(area));
    panel_->window().setIgnoresMouseEvents(!takes);
}

} // namespace zenmirl
