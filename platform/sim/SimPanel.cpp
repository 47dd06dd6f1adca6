/*
 * Models a window and the pointer input it receives. Key status lives in the server as one pointer
 * shared by its panels, so a panel sets it only while visible and clears it only when it is the
 * holder. Pointer input arrives in screen coordinates, is shifted into the panel's own, and goes
 * to the content view, which is held weakly. Tracking areas are compared with the ones the pointer
 * was last inside, so only crossings are reported.
 */
#include "platform/sim/SimPanel.hpp"

#include <algorithm>

namespace zenmirl::platform::sim {

void SimWindowButton::performClick() {
    if (enabled_ && action_)
        action_(tag_);
}

// The parameter has been moved from by the time the frame is read, hence this->configuration. That
// member must therefore be declared before frame_ and ignoresMouse_.
SimPanel::SimPanel(SimWindowServer& server, PanelConfiguration configuration)
    : configuration(std::move(configuration)), server_(server), frame_(this->configuration.contentRect),
      ignoresMouse_(this->configuration.ignoresMouseEvents) {}

// The server holds a plain pointer to the key panel, which would dangle if it outlived this
// object.
SimPanel::~SimPanel() {
    if (server_.keyPanel == this)
        server_.keyPanel = nullptr;
}

bool SimPanel::performKeyEquivalent(const KeyEvent& event) {
    return keyHandler_ && keyHandler_(event);
}

void SimPanel::setFrame(const Rect& frame, bool) {
    // Compared before frame_ is overwritten. A move without a change of size is recorded but
    // causes no layout.
    bool resized = frame.size != frame_.size;
    frame_ = frame;
    frames.push_back(frame);
    if (resized)
        if (auto view = contentView_.lock())
            view->layout();
}

std::optional<Screen> SimPanel::screen() const {
    std::optional<Screen> best;
    double bestArea = 0;
    for (const auto& screen : server_.screens.list) {
        Rect common = frame_.intersection(screen.frame);
        double area = common.width() * common.height();
        // The largest overlap wins and a tie stays with the earlier screen. Without any overlap
        // the result is empty.
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best;
}

void SimPanel::orderFrontRegardless() {
    ++orderFronts;
    visible_ = true;
    miniaturized_ = false;
}

void SimPanel::orderOut() {
    ++orderOuts;
    visible_ = false;
    if (server_.keyPanel == this)
        server_.keyPanel = nullptr;
}

void SimPanel::makeKeyAndOrderFront() {
    // Has to come first, since makeKey() does nothing on a hidden panel.
    orderFrontRegardless();
    makeKey();
}

void SimPanel::makeKey() {
    if (visible_)
        server_.keyPanel = this;
}

void SimPanel::resignKey() {
    if (server_.keyPanel == this)
        server_.keyPanel = nullptr;
}

// A miniaturized panel is also not visible, so it gives up key status just as orderOut() does.
void SimPanel::miniaturize() {
    miniaturized_ = true;
    visible_ = false;
    if (server_.keyPanel == this)
        server_.keyPanel = nullptr;
}

void SimPanel::deminiaturize() {
    if (!miniaturized_)
        return;
    // Makes the panel visible again but not key. The state is updated before the delegate is told,
    // so it can already query the new one.
    miniaturized_ = false;
    visible_ = true;
    if (auto delegate = delegate_.lock())
        delegate->windowDidDeminiaturize();
}

void SimPanel::setTrackingAreas(std::vector<TrackingArea> areas) {
    trackingAreas = std::move(areas);
    // Areas no longer in the list are forgotten without a mouseExited call; those that remain keep
    // their inside state and are not entered twice.
    std::erase_if(inside_, [&](const TrackingArea& area) {
        return std::find(trackingAreas.begin(), trackingAreas.end(), area) == trackingAreas.end();
    });
}

std::shared_ptr<WindowButton> SimPanel::standardWindowButton(WindowButtonKind kind) {
    if (std::find(missingButtons.begin(), missingButtons.end(), kind) != missingButtons.end())
        return nullptr;
    // The lookup inserts an empty slot for a new kind, filled just below, so repeated calls return
    // the same button.
    auto& button = buttons[kind];
    if (!button)
        button = std::make_shared<SimWindowButton>(kind);
    return button;
}

MouseEvent SimPanel::eventAt(Point screenPoint, unsigned held) const {
    MouseEvent event;
    event.screenLocation = screenPoint;
    // With the frame's origin at (100, 50), screen point (130, 70) becomes (30, 20).
    event.location = {screenPoint.x - frame_.minX(), screenPoint.y - frame_.minY()};
    event.buttons = held;
    return event;
}

HitTarget SimPanel::click(Point screenPoint) {
    return drag(screenPoint, {});
}

HitTarget SimPanel::drag(Point from, const std::vector<Point>& path) {
    auto view = contentView_.lock();
    if (!visible_ || ignoresMouse_ || !view)
        return HitTarget::nothing;
    MouseEvent down = eventAt(from, MouseButton::left);
    // The press alone decides the target. Later points go to the same view even when they leave
    // the surface or the panel.
    HitTarget target = view->hitTest(down.location);
    if (target == HitTarget::surface) {
        view->mouseDown(down);
        for (Point p : path)
            view->mouseDragged(eventAt(p, MouseButton::left));
        // Released at the last point of the path, or where it was pressed for a plain click, with
        // no button held any more.
        view->mouseUp(eventAt(path.empty() ? from : path.back(), 0));
    } else if (target == HitTarget::windowControls) {
        // A second shift, from the panel to the controls group: (30, 20) with the group at (10, 5)
        // becomes (20, 15). Button frames are relative to that group, and only buttons already in
        // the map can be hit.
        Point inGroup{down.location.x - controlsFrame_.minX(), down.location.y - controlsFrame_.minY()};
        for (const auto& [kind, button] : buttons)
            if (rectContains(button->frame(), inGroup))
                button->performClick();
    } else if (target == HitTarget::subviews) {
        ++webClicks;
    }
    return target;
}

void SimPanel::movePointer(Point screenPoint) {
    updateTracking({screenPoint.x - frame_.minX(), screenPoint.y - frame_.minY()});
}

void SimPanel::updateTracking(Point viewPoint) {
    auto view = contentView_.lock();
    if (!view)
        return;
    // A copy, because the view may replace the tracking areas from within mouseEntered or
    // mouseExited.
    auto areas = trackingAreas;
    for (const auto& area : areas) {
        bool wasInside = std::find(inside_.begin(), inside_.end(), area) != inside_.end();
        // On a hidden panel every area counts as outside, so the next pointer move reports exits
        // for those still entered.
        bool isInside = visible_ && rectContains(area.rect, viewPoint);
        if (wasInside == isInside)
            continue;
        if (isInside) {
            // Recorded before the view is called, so a nested pointer update does not report the
            // same entry again.
            inside_.push_back(area);
            view->mouseEntered(area);
        } else {
            std::erase(inside_, area);
            view->mouseExited(area);
        }
    }
}

void SimPanel::liveResize(const Rect& frame) {
    // The layout for the new size happens in here, before the delegate hears that the resize has
    // ended.
    setFrame(frame, true);
    if (auto delegate = delegate_.lock())
        delegate->windowDidEndLiveResize();
}

} // namespace zenmirl::platform::sim
