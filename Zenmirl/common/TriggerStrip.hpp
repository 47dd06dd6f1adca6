#pragma once

#include "platform/Geometry.hpp"
#include "platform/Screens.hpp"

#include <algorithm>
#include <optional>
#include <vector>

// The trigger strip of a screen: the thin band at its top edge where an upward push summons the panel.
// Pure functions: no state, nothing thrown.
namespace zenmirl::TriggerStrip {

inline constexpr double height = 2;
inline constexpr double maxWidth = 480;

// At most 480 points wide, centred on the screen's top edge; beside a camera housing it moves into the
// menu-bar area on the housing's right.
inline platform::Rect rect(const platform::Screen& screen) {
    platform::Rect frame = screen.frame;
    platform::Rect region = frame;
    double centre = frame.midX();
    if (screen.safeAreaTopInset > 0 && screen.auxiliaryTopRightArea) {
        region = *screen.auxiliaryTopRightArea;
        centre = std::min(region.minX() + 100, region.maxX() - 90);
    }
    double width = std::min(region.width(), maxWidth);
    double x = std::min(std::max(centre - width / 2, region.minX()), region.maxX() - width);
    return {x, frame.maxY() - height, width, height};
}

// The screen under a point, by the mouse-in-rect rule.
inline std::optional<platform::Screen> screenAt(const std::vector<platform::Screen>& screens,
                                                platform::Point point) {
    for (const platform::Screen& screen : screens)
        if (platform::mouseInRect(point, screen.frame))
            return screen;
    return std::nullopt;
}

} // namespace zenmirl::TriggerStrip
