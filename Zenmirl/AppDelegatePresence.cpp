#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/MirlPanel.hpp"
#include "Zenmirl/PaperLayout.hpp"
#include "Zenmirl/ResizeSurface.hpp"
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
constexpr double diagnosticInterval = 0.2;

Point inView(const platform::Panel& window, Point screenPoint) {
    Rect frame = window.frame();
    return {screenPoint.x - frame.minX(), screenPoint.y - frame.minY()};
}

bool onDragHandle(const MirlPanel& panel, Point screenPoint) {
    ResizeSurface* surface = panel.resizeSurface();
    return surface && platform::rectContains(surface->dragRect(), inView(panel.window(), screenPoint));
}

} // namespace

void AppDelegate::checkPresence(std::optional<Point> given) {
    double now = platform.clock().uptime();
    if (!smoke)
        permissionWatch(now);
    if (now < diagnosticUntil && now - lastDiagnosticWrite >= diagnosticInterval) {
        lastDiagnosticWrite = now;
        writeDiagnostic();
    }
    if (!panel || !panel->window().isVisible() || panel->window().isMiniaturized())
        return;

    Point point = given ? *given : platform.pointer().location();
    unsigned buttons = platform.pointer().pressedButtons();
    if (ResizeSurface* surface = panel->resizeSurface())
        surface->updateControls(point);
    updateMousePassthrough(point, buttons);

    Rect paper = PaperLayout::paperRect(panel->window().frame());
    bool insidePanel = platform::mouseInRect(point, paper.insetBy(-presenceMargin, -presenceMargin)) ||
                       onDragHandle(*panel, point);
    // Coming back cancels a hide that presence itself started; the page animates the paper back.
    if (insidePanel && hiding && cancelHideOnReentry) {
        ++animationID;
        hiding = false;
        stopNativeAnimation();
        js("window.zenMirl.animate(true, true)");
    }
    if (now < appearingUntil || hiding)
        return;

    bool insideBridge = bridgePath && bridgePath->contains(point);
    bool held = !mirl::PanelPresence::shouldHide(insidePanel, insideBridge, buttons != 0,
                                                 composing || guideActive, pinned, menuOpen);
    if (held) {
        lastInside = now;
        return;
    }
    if (now - lastInside > awayLimit)
        hide(false, true);
}

void AppDelegate::updateMousePassthrough(Point point, unsigned buttons) {
    // A press keeps the state it began with until it is released.
    if (buttons != 0)
        return;
    Rect paper = PaperLayout::paperRect(panel->window().frame());
    bool takes = platform::rectContains(paper.insetBy(-clickMargin, -clickMargin), point) ||
                 onDragHandle(*panel, point);
    panel->window().setIgnoresMouseEvents(!takes);
}

} // namespace zenmirl
