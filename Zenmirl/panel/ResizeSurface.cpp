/*
 * Handles the mouse on the panel's edges and drag handle, and the hover state of the handle and
 * window controls. A press on the handle or a grip records the pointer and the frame; each drag
 * computes a new frame from that record, and the release applies the last point, clears the
 * gesture and reports it through moved or resized. Hit tests use the panel's own coordinates,
 * gestures use screen coordinates. The panel is held weakly, so attach must come first and each
 * use checks that it still exists.
 */
#include "Zenmirl/panel/ResizeSurface.hpp"

#include "Zenmirl/panel/PaperLayout.hpp"
#include "Zenmirl/panel/WindowControls.hpp"
#include "platform/Panel.hpp"
#include "platform/Pointer.hpp"
#include "platform/Screens.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zenmirl {

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr double restingHandleWidth = 192;
constexpr double expandedHandleWidth = 360;
constexpr double restingHandleHeight = 28;
constexpr double expandedHandleHeight = 60;
// The handle keeps this much of the paper's width free beside it.
constexpr double handleSideRoom = 80;
constexpr double controlsInset = 6;

} // namespace

ResizeSurface::ResizeSurface(Size size, platform::Screens& screens, platform::Pointer& pointer)
    : size_(size), screens_(screens), pointer_(pointer) {}

void ResizeSurface::attach(std::weak_ptr<platform::Panel> panel) {
    // The panel is stored before layout(), which reads its frame and hands it the tracking areas
    // and cursor rectangles.
    panel_ = std::move(panel);
    layout();
}

std::shared_ptr<platform::Panel> ResizeSurface::window() const {
    return panel_.lock();
}

Rect ResizeSurface::bounds() const {
    // Without a panel, the last size known from the constructor or layout() stands in.
    if (auto panel = window())
        return {{0, 0}, panel->frame().size};
    return {{0, 0}, size_};
}

Rect ResizeSurface::paper() const {
    return PaperLayout::paperRect(bounds());
}

Rect ResizeSurface::dragRect() const {
    Rect p = paper();
    // On a paper 360 wide the expanded handle is min(360, 280) = 280 wide, while the resting one
    // keeps its 192.
    double width =
        std::min(dragExpanded_ ? expandedHandleWidth : restingHandleWidth, p.width() - handleSideRoom);
    double height = dragExpanded_ ? expandedHandleHeight : restingHandleHeight;
    // The bottom edge stays 28 below the paper's top in both states, so expanding to 60 adds 32
    // above the paper and covers no more of its content.
    return {p.midX() - width / 2, p.maxY() - restingHandleHeight, width, height};
}

Rect ResizeSurface::controlsFrame() const {
    Rect p = paper();
    return {{p.minX() + controlsInset, p.maxY() - WindowControls::size.height}, WindowControls::size};
}

Rect ResizeSurface::controlsBand() const {
    Rect p = paper();
    return {p.minX(), p.maxY() - controlsBandHeight, p.width(), controlsBandHeight};
}

// Only the right and bottom edges can be gripped. Each range runs gripReach past the shared
// corner, so a point there sets both flags and resizes in both directions.
ResizeSurface::Edges ResizeSurface::edges(Point point) const {
    Rect p = paper();
    bool right =
        std::abs(point.x - p.maxX()) <= gripReach && point.y >= p.minY() - gripReach && point.y <= p.maxY();
    bool bottom =
        std::abs(point.y - p.minY()) <= gripReach && point.x >= p.minX() && point.x <= p.maxX() + gripReach;
    return {right, bottom};
}

Point ResizeSurface::toView(const platform::Panel& panel, Point screenPoint) const {
    Rect frame = panel.frame();
    return {screenPoint.x - frame.minX(), screenPoint.y - frame.minY()};
}

bool ResizeSurface::onHandle(Point location) const {
    if (!platform::rectContains(dragRect(), location))
        return false;
    return !windowControls || !platform::rectContains(controlsFrame(), location);
}

// The order settles overlaps: the window controls come before the handle, and the grips and handle
// before the paper's content. The grips and the expanded handle also take points outside the
// paper.
platform::HitTarget ResizeSurface::hitTest(Point location) {
    if (windowControls && platform::rectContains(controlsFrame(), location))
        return platform::HitTarget::windowControls;
    if (edges(location).any() || platform::rectContains(dragRect(), location))
        return platform::HitTarget::surface;
    if (platform::rectContains(paper(), location))
        return platform::HitTarget::subviews;
    return platform::HitTarget::nothing;
}

void ResizeSurface::mouseDown(const platform::MouseEvent& event) {
    auto panel = window();
    if (!panel)
        return;
    // The handle is tested before the grips, so one press starts at most one gesture. The frame is
    // kept as it was at the press, because later drags measure from it.
    if (platform::rectContains(dragRect(), event.location)) {
        moveGesture_ = MoveGesture{event.screenLocation, panel->frame()};
        return;
    }
    if (Edges grips = edges(event.location); grips.any())
        resizeGesture_ = ResizeGesture{event.screenLocation, panel->frame(), grips.right, grips.bottom};
}

void ResizeSurface::mouseDragged(const platform::MouseEvent& event) {
    if (moveGesture_)
        dragMove(*moveGesture_, event.screenLocation);
    else if (resizeGesture_)
        dragResize(*resizeGesture_, event.screenLocation);
}

void ResizeSurface::dragMove(const MoveGesture& gesture, Point current) {
    auto panel = window();
    if (!panel)
        return;
    std::optional<platform::Screen> target;
    // The screen under the pointer comes first, which lets the panel cross to another display.
    // Between displays the panel's own screen is used.
    for (const platform::Screen& screen : screens_.screens()) {
        if (platform::mouseInRect(current, screen.frame)) {
            target = screen;
            break;
        }
    }
    if (!target)
        target = panel->screen();
    if (!target)
        return;
    // The offset is the whole way since the press, not a step. After the pointer overshoots an
    // edge and comes back, the paper therefore follows it again without a lasting shift.
    Size offset{current.x - gesture.start.x, current.y - gesture.start.y};
    panel->setFrame(PaperLayout::draggedFrame(gesture.frame, offset, PaperLayout::placementArea(*target)),
                    true);
}

void ResizeSurface::dragResize(const ResizeGesture& gesture, Point current) {
    auto panel = window();
    if (!panel)
        return;
    std::optional<platform::Screen> screen = panel->screen();
    // The area is widened by the margins so that the paper, not the panel, stops at its edges.
    // Without a screen the starting frame is the limit, so the panel can shrink but not grow.
    Rect limit = screen ? PaperLayout::panelFrame(PaperLayout::placementArea(*screen)) : gesture.frame;
    panel->setFrame(resizedFrame(gesture, current, panel->minSize(), limit), true);
}

Rect ResizeSurface::resizedFrame(const ResizeGesture& gesture, Point current, Size minimum,
                                 const Rect& limit) {
    const Rect& from = gesture.frame;
    // The top left corner stays fixed, so the room runs from there to the limit's right and
    // bottom. Where that room is less than the minimum size, the minimum wins.
    double maxWidth = std::max(minimum.width, limit.maxX() - from.minX());
    double maxHeight = std::max(minimum.height, from.maxY() - limit.minY());
    double width = from.width();
    if (gesture.right)
        width = std::min(std::max(from.width() + (current.x - gesture.start.x), minimum.width), maxWidth);
    double height = from.height();
    // Dragging down lowers y, so the difference is start minus current: a frame 984 high pulled
    // down by 40 becomes 1024 high if the limit allows it. Its y is then derived from the
    // unchanged top.
    if (gesture.bottom)
        height = std::min(std::max(from.height() + (gesture.start.y - current.y), minimum.height), maxHeight);
    return {from.minX(), from.maxY() - height, width, height};
}

void ResizeSurface::mouseUp(const platform::MouseEvent& event) {
    if (moveGesture_) {
        // The release point is applied while the gesture is still set, since mouseDragged does
        // nothing without one.
        mouseDragged(event);
        moveGesture_.reset();
        auto panel = window();
        // Exits were ignored during the drag, so whether the handle stays expanded is decided
        // here, from where the pointer is now relative to the moved panel.
        bool expanded = panel && onHandle(toView(*panel, pointer_.location()));
        if (expanded != dragExpanded_)
            setDragExpanded(expanded);
        if (moved)
            moved();
    } else if (resizeGesture_) {
        mouseDragged(event);
        resizeGesture_.reset();
        if (resized)
            resized();
    }
}

void ResizeSurface::mouseEntered(const platform::TrackingArea& area) {
    // Just two areas are registered, so one that is not the controls region is the handle.
    if (area.region == controlsRegion) {
        if (windowControls)
            windowControls->setHovered(true);
    } else if (!dragExpanded_) {
        setDragExpanded(true);
    }
}

void ResizeSurface::mouseExited(const platform::TrackingArea& area) {
    if (area.region == controlsRegion) {
        // The pointer's position decides, not the exit itself, so the controls stay hovered while
        // it is still within the band.
        updateControls(pointer_.location());
        return;
    }
    // The handle stays expanded while it is being dragged.
    if (moveGesture_)
        return;
    auto panel = window();
    // An exit can arrive while the pointer is still on the handle, whose area changes with its
    // size; collapsing then would make it flicker.
    if (panel && onHandle(toView(*panel, pointer_.location())))
        return;
    if (dragExpanded_)
        setDragExpanded(false);
}

void ResizeSurface::setDragExpanded(bool expanded) {
    // The flag changes first because dragRect() depends on it; the tracking areas and cursor
    // rectangles are then rebuilt for the new size.
    dragExpanded_ = expanded;
    if (dragHoverChanged)
        dragHoverChanged(expanded);
    updateTrackingAreas();
    resetCursorRects();
}

void ResizeSurface::updateTrackingAreas() {
    dragTracking_ = platform::TrackingArea{dragRect(), ""};
    controlsTracking_ = platform::TrackingArea{controlsBand(), controlsRegion};
    if (auto panel = window())
        panel->setTrackingAreas({*dragTracking_, *controlsTracking_});
}

void ResizeSurface::resetCursorRects() {
    auto panel = window();
    if (!panel)
        return;
    Rect p = paper();
    std::vector<platform::CursorRect> rects{{dragRect(), platform::Cursor::openHand}};
    if (windowControls)
        rects.push_back({controlsFrame(), platform::Cursor::arrow});
    // Each grip rectangle is centred on its edge and 2 * gripReach thick, matching the distance
    // that edges() accepts on either side.
    rects.push_back(
        {{p.maxX() - gripReach, p.minY(), 2 * gripReach, p.height()}, platform::Cursor::resizeLeftRight});
    rects.push_back(
        {{p.minX(), p.minY() - gripReach, p.width(), 2 * gripReach}, platform::Cursor::resizeUpDown});
    panel->setCursorRects(std::move(rects));
}

void ResizeSurface::layout() {
    if (auto panel = window())
        size_ = panel->frame().size;
    // The controls hang from the paper's top left corner, and with the origin at the bottom left
    // that corner moves whenever the panel's height changes.
    if (windowControls)
        windowControls->setOrigin(controlsFrame().origin);
    updateTrackingAreas();
    resetCursorRects();
}

void ResizeSurface::updateControls(Point screenPoint) {
    auto panel = window();
    if (!panel || !windowControls)
        return;
    // The band spans the paper's full width, so the controls react before the pointer reaches
    // them. PanelPresenter::checkPresence calls this too, so hovering does not depend on enter and
    // exit events alone.
    windowControls->setHovered(platform::rectContains(controlsBand(), toView(*panel, screenPoint)));
}

} // namespace zenmirl
