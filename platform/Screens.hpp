#pragma once

#include "platform/Geometry.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zenmirl::platform {

// One attached display, as a value read at one moment. Rectangles are in points, origin at the
// bottom left of the primary screen, y upward.
struct Screen {
    // The whole display.
    Rect frame;
    // The display without the areas the desktop reserves (menu bar, panels, docks).
    Rect visibleFrame;
    // Height of the area at the top that windows should keep clear of (a camera housing); 0 when none.
    double safeAreaTopInset = 0;
    // The menu-bar area right of a camera housing, when the display has one.
    std::optional<Rect> auxiliaryTopRightArea;
    // A number that identifies the display across restarts; absent when the backend knows none.
    std::optional<std::uint32_t> displayNumber;
    // The display's name for people.
    std::string localizedName;
    // The highest refresh rate of the display, in frames per second.
    int maximumFramesPerSecond = 60;

    friend bool operator==(const Screen&, const Screen&) = default;
};

// The attached displays.
class Screens {
public:
    virtual ~Screens() = default;

    // Every attached display, the primary one (whose bottom left is the origin) first. Main thread.
    virtual std::vector<Screen> screens() const = 0;

    // The display the user is working on (the one with the focused window, else the primary); absent
    // when no display is attached. Main thread.
    virtual std::optional<Screen> mainScreen() const = 0;

    // Sets the one handler called, on the main thread, after displays were attached, removed, moved
    // or resized. An empty function removes it.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

} // namespace zenmirl::platform
