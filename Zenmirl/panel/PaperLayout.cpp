/*
 * Turns a panel frame into the paper inside it and back by fixed margins, and works out where that
 * paper may sit. The placing functions clamp the paper rather than the panel and call panelFrame
 * last, so the transparent margin may hang off the screen. As y grows upward, a paper hangs from
 * the top when its y is the area's top minus its height.
 */
#include "Zenmirl/panel/PaperLayout.hpp"

#include <algorithm>

namespace zenmirl::PaperLayout {

namespace {

// Raise to at least low, then lower to at most high: when the two cross, high wins.
double raiseThenLower(double value, double low, double high) {
    return std::min(std::max(value, low), high);
}

// With room 400 an offset of 100 gives 0.25. A paper larger than its area leaves negative room,
// and the clamp still keeps the result within 0 and 1.
double fractionOf(double offset, double room) {
    double share = room >= 1 ? offset / room : offset;
    return std::clamp(share, 0.0, 1.0);
}

} // namespace

Rect paperRect(const Rect& frame) {
    return {frame.minX() + marginLeft, frame.minY() + marginBottom, frame.width() - marginWidth,
            frame.height() - marginHeight};
}

Rect panelFrame(const Rect& paper) {
    return {paper.minX() - marginLeft, paper.minY() - marginBottom, paper.width() + marginWidth,
            paper.height() + marginHeight};
}

Rect placementArea(const Rect& screenFrame, const Rect& visibleFrame, double safeAreaTopInset) {
    double top = std::min(screenFrame.maxY() - safeAreaTopInset, visibleFrame.maxY());
    double height = std::max(0.0, top - screenFrame.minY());
    return {screenFrame.minX(), screenFrame.minY(), screenFrame.width(), height};
}

Rect placementArea(const platform::Screen& screen) {
    return placementArea(screen.frame, screen.visibleFrame, screen.safeAreaTopInset);
}

Rect draggedFrame(const Rect& frame, Size offset, const Rect& area) {
    Rect paper = paperRect(frame.offsetBy(offset.width, offset.height));
    // The high bound wins in raiseThenLower, so it is lifted to the area's left edge: a paper 50
    // too wide would otherwise start 50 left of the area.
    double x = raiseThenLower(paper.minX(), area.minX(), std::max(area.minX(), area.maxX() - paper.width()));
    double hanging = area.maxY() - paper.height();
    // For a paper taller than the area, hanging lies below the area's bottom and both bounds
    // become hanging.
    double y = raiseThenLower(paper.minY(), std::min(hanging, area.minY()), hanging);
    if (area.maxY() - (y + paper.height()) < topSnapDistance)
        y = hanging;
    return panelFrame({x, y, paper.width(), paper.height()});
}

Rect placedFrame(const Rect& area, Size rememberedSize, const PositionFractions* saved, double stripMidX) {
    double width = std::min(area.width(), rememberedSize.width - marginWidth);
    double height = std::min(area.height(), rememberedSize.height - marginHeight);
    double x;
    double y;
    if (saved) {
        x = area.minX() + std::max(0.0, area.width() - width) * saved->x;
        // y counts down from the top: a paper 520 high in an area 868 high leaves 348, so a saved
        // y of 0.25 puts its top 87 below the area's.
        y = area.maxY() - height - std::max(0.0, area.height() - height) * saved->y;
    } else {
        x = raiseThenLower(stripMidX - width / 2, area.minX(), area.maxX() - width);
        y = area.maxY() - height;
    }
    return panelFrame({x, y, width, height});
}

PositionFractions fractionsOf(const Rect& frame, const Rect& area) {
    Rect paper = paperRect(frame);
    return {fractionOf(paper.minX() - area.minX(), area.width() - paper.width()),
            fractionOf(area.maxY() - paper.maxY(), area.height() - paper.height())};
}

Rect maximizedFrame(const Rect& visibleFrame) {
    return panelFrame(visibleFrame);
}

Rect windowControlsFrame(Size panelSize) {
    constexpr double inset = 6;
    constexpr Size size{82, 28};
    return {marginLeft + inset, panelSize.height - marginTop - size.height, size.width, size.height};
}

std::string screenKey(const platform::Screen& screen) {
    if (screen.displayNumber)
        return std::to_string(*screen.displayNumber);
    return screen.localizedName;
}

} // namespace zenmirl::PaperLayout
