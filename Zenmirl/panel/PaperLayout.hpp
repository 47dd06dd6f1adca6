#pragma once

#include "platform/Geometry.hpp"
#include "platform/Screens.hpp"

#include <string>

// The panel is the paper plus a transparent shadow margin; these helpers turn one into the other and
// decide where the paper may sit on a screen. All rectangles are in screen coordinates (origin bottom
// left, y upward). Pure functions: no state, nothing thrown.
namespace zenmirl::PaperLayout {

using platform::Point;
using platform::Rect;
using platform::Size;

inline constexpr double marginLeft = 176;
inline constexpr double marginRight = 176;
inline constexpr double marginTop = 176;
inline constexpr double marginBottom = 288;
inline constexpr double marginWidth = marginLeft + marginRight;
inline constexpr double marginHeight = marginTop + marginBottom;

// The smallest panel frame: a paper of 360 x 200.
inline constexpr Size minimumFrameSize{712, 664};

// A paper whose top comes this close to the top of the area is pulled up against it.
inline constexpr double topSnapDistance = 12;

// A remembered position on one screen, as shares of the free room of its placement area: x of the room
// left of the paper (0 flush left, 1 flush right), y of the room above it (0 at the top, 1 at the
// bottom). The defaults are what a stored record without the key means.
struct PositionFractions {
    double x = 0.5;
    double y = 0;

    friend bool operator==(const PositionFractions&, const PositionFractions&) = default;
};

// The paper inside a panel frame.
Rect paperRect(const Rect& frame);

// The panel frame around a paper.
Rect panelFrame(const Rect& paper);

// Where the paper may sit on a screen: its frame with the top cut at the lower of (frame top - safe-area
// top inset) and the visible frame's top. The bottom area the taskbar covers stays in; the height is
// never negative.
Rect placementArea(const Rect& screenFrame, const Rect& visibleFrame, double safeAreaTopInset);
Rect placementArea(const platform::Screen& screen);

// The panel frame after moving frame by offset, with the paper clamped into area: a paper wider than the
// area sits at its left edge, a taller one hangs from its top, and a top within the snap distance of the
// area's top is pulled up against it.
Rect draggedFrame(const Rect& frame, Size offset, const Rect& area);

// The panel frame for a show on a screen: the remembered size, shrunk to fit the area, placed by the
// saved fractions, or without any centred under the trigger strip (whose horizontal middle is stripMidX)
// and hanging from the top of the area.
Rect placedFrame(const Rect& area, Size rememberedSize, const PositionFractions* saved, double stripMidX);

// The fractions that describe where the paper of frame sits in area, each within 0...1. Where the free
// room is below one point the raw offset is clamped instead, so nothing is divided by a vanishing room.
PositionFractions fractionsOf(const Rect& frame, const Rect& area);

// Where the window buttons sit in a panel of this size, in the panel's own coordinates: just inside
// the paper's top left corner.
Rect windowControlsFrame(Size panelSize);

// The key a screen's remembered position is stored under: its display number, else its name.
std::string screenKey(const platform::Screen& screen);

// The panel frame whose paper fills the visible frame.
Rect maximizedFrame(const Rect& visibleFrame);

} // namespace zenmirl::PaperLayout
