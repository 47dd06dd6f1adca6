#pragma once

#include "platform/Geometry.hpp"

#include <cstdint>
#include <functional>
#include <string>

// The application's side of the panel's content: the backend routes native mouse events of the panel
// to it. Coordinates "in the view" have the origin at the bottom left of the panel frame, y upward
// (a screen point minus the panel's origin).
namespace zenmirl::platform {

// Where a mouse press in the panel lands.
enum class HitTarget {
    // Nowhere: the press is dropped (the transparent margin).
    nothing,
    // The content view itself: it receives mouseDown, mouseDragged and mouseUp.
    surface,
    // The window buttons: the button under the point receives the press.
    windowControls,
    // The hosted views below (the web view).
    subviews,
};

struct MouseEvent {
    // The event's location in the view's coordinates.
    Point location;
    // The same location in screen coordinates.
    Point screenLocation;
    // Held buttons after the event (MouseButton bits).
    unsigned buttons = 0;
    std::uint64_t modifierFlags = 0;
    int clickCount = 1;
};

// A tracking area reports the pointer entering and leaving its rectangle, also while the application
// is inactive and during a mouse drag.
struct TrackingArea {
    Rect rect;
    // Tells the areas apart in mouseEntered and mouseExited; "" when none was given.
    std::string region;

    friend bool operator==(const TrackingArea&, const TrackingArea&) = default;
};

enum class Cursor { arrow, openHand, closedHand, resizeLeftRight, resizeUpDown };

struct CursorRect {
    Rect rect;
    Cursor cursor = Cursor::arrow;

    friend bool operator==(const CursorRect&, const CursorRect&) = default;
};

// Implemented by the application, called by the backend on the main thread.
class ContentView {
public:
    virtual ~ContentView() = default;

    // Where a press at the point (in the view) goes.
    virtual HitTarget hitTest(Point location) = 0;

    // A press that hitTest gave to the surface, then its drags and its release. The dragged and up
    // events of that press come here even when the pointer has left the panel.
    virtual void mouseDown(const MouseEvent& event) = 0;
    virtual void mouseDragged(const MouseEvent& event) = 0;
    virtual void mouseUp(const MouseEvent& event) = 0;

    // The pointer entered or left a tracking area set with Panel::setTrackingAreas.
    virtual void mouseEntered(const TrackingArea& area) = 0;
    virtual void mouseExited(const TrackingArea& area) = 0;

    // The panel's size changed (by setFrame or by the window system); the view lays itself out and
    // renews its tracking areas and cursor rectangles.
    virtual void layout() = 0;
};

// One standard window button, drawn by the backend inside the panel's window-controls group. Main
// thread only.
class WindowButton {
public:
    virtual ~WindowButton() = default;

    // The button's frame inside the window-controls group (origin at the group's bottom left).
    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;

    virtual double alpha() const = 0;
    virtual void setAlpha(double alpha) = 0;

    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;

    virtual void setToolTip(const std::string& text) = 0;
    virtual void setAccessibilityLabel(const std::string& text) = 0;

    // The number given back to the action.
    virtual int tag() const = 0;
    virtual void setTag(int tag) = 0;

    // The handler called on the main thread when the button is pressed (clicked or performClick).
    virtual void setAction(std::function<void(int tag)> action) = 0;

    // Presses the button as a click would: a disabled button does nothing.
    virtual void performClick() = 0;

    // Redraws the button with its current alpha.
    virtual void setNeedsDisplay() = 0;
};

enum class WindowButtonKind { close, miniaturize, zoom };

} // namespace zenmirl::platform
