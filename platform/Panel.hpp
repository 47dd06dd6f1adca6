#pragma once

#include "platform/ContentView.hpp"
#include "platform/Geometry.hpp"
#include "platform/Keys.hpp"
#include "platform/Screens.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zenmirl::platform {

class GpuView;
class WebView;

// Style bits of a panel.
namespace PanelStyle {
inline constexpr std::uint32_t borderless = 0;
inline constexpr std::uint32_t titled = 1u << 0;
inline constexpr std::uint32_t closable = 1u << 1;
inline constexpr std::uint32_t miniaturizable = 1u << 2;
inline constexpr std::uint32_t resizable = 1u << 3;
inline constexpr std::uint32_t nonactivatingPanel = 1u << 7;
} // namespace PanelStyle

// Window levels: higher levels stay above lower ones.
namespace WindowLevel {
inline constexpr int normal = 0;
inline constexpr int floating = 3;
inline constexpr int marker = 1000;
} // namespace WindowLevel

// Collection-behaviour bits: on every workspace, and beside full-screen windows.
namespace CollectionBehavior {
inline constexpr std::uint32_t canJoinAllSpaces = 1u << 0;
inline constexpr std::uint32_t fullScreenAuxiliary = 1u << 8;
} // namespace CollectionBehavior

enum class PanelBackground { clear, systemGreen };

// How a panel is made. The panel starts ordered out.
struct PanelConfiguration {
    // The panel's frame in screen points.
    Rect contentRect;
    std::uint32_t styleMask = PanelStyle::borderless;
    std::string title;
    int level = WindowLevel::normal;
    std::uint32_t collectionBehavior = 0;
    bool floatingPanel = false;
    bool hidesOnDeactivate = false;
    bool becomesKeyOnlyIfNeeded = false;
    bool opaque = false;
    PanelBackground background = PanelBackground::clear;
    bool hasShadow = false;
    Size minSize;
    bool ignoresMouseEvents = false;
    // False: showing, hiding and resizing are never animated by the window system.
    bool animated = false;
    // The part of contentRect that is drawn (the rest is a transparent margin), in screen points.
    // Where nothing composites the window, the backend cuts the panel to this part; the margins
    // around it keep their widths as the panel is resized. Absent: the whole panel is drawn.
    std::optional<Rect> paperRect;
};

// What a panel reports to the application. Every call arrives on the main thread.
class PanelDelegate {
public:
    virtual ~PanelDelegate() = default;

    // The panel came back from its minimised state (by the user or by deminiaturize()).
    virtual void windowDidDeminiaturize() = 0;

    // The user finished resizing the panel through the window system.
    virtual void windowDidEndLiveResize() = 0;
};

// A floating panel window. It never activates the application by itself and can become the key
// window nonetheless. Its frame is never constrained to a screen: it may reach past any edge. Main
// thread only.
class Panel {
public:
    virtual ~Panel() = default;

    // Sets the delegate; held weakly.
    virtual void setDelegate(std::weak_ptr<PanelDelegate> delegate) = 0;

    // Sets the handler of key equivalents (key presses with a shortcut modifier while the panel is key).
    // It returns true when it took the key; otherwise the backend's own handling (the main menu's
    // key equivalents) follows.
    virtual void setKeyEquivalentHandler(std::function<bool(const KeyEvent&)> handler) = 0;

    // Runs a key event through the key-equivalent path as if typed; true when it was taken.
    virtual bool performKeyEquivalent(const KeyEvent& event) = 0;

    virtual Rect frame() const = 0;

    // Moves and resizes the panel (also while ordered out); the content view is laid out when the size
    // changed. `display` redraws at once.
    virtual void setFrame(const Rect& frame, bool display) = 0;

    // The screen the panel mostly lies on; absent when it lies on none.
    virtual std::optional<Screen> screen() const = 0;

    virtual Size minSize() const = 0;
    virtual std::uint32_t styleMask() const = 0;

    // Shows the panel above other windows without activating the application or taking focus.
    virtual void orderFrontRegardless() = 0;

    // Hides the panel; a key panel gives up keyboard focus.
    virtual void orderOut() = 0;

    // Shows the panel and gives it keyboard focus.
    virtual void makeKeyAndOrderFront() = 0;

    // Gives the (visible) panel keyboard focus.
    virtual void makeKey() = 0;

    virtual bool isVisible() const = 0;
    virtual bool isKeyWindow() const = 0;

    virtual double alpha() const = 0;
    virtual void setAlpha(double alpha) = 0;

    // While true, pointer events pass through the whole panel to whatever lies below.
    virtual bool ignoresMouseEvents() const = 0;
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    // The part of the panel (screen rectangles) that takes the pointer while it does not ignore it;
    // empty means all of it. Where the compositor picks the surface under a resting pointer again
    // only when the pointer moves, the panel takes no more than this, or a click in the margin just
    // after the pointer stopped there would still be the panel's.
    virtual void setMouseArea(std::vector<Rect> area) { (void)area; }

    virtual bool isMiniaturized() const = 0;
    // Minimises the panel; it is then not visible and can be brought back from the task bar.
    virtual void miniaturize() = 0;
    // Brings a minimised panel back; the delegate hears windowDidDeminiaturize.
    virtual void deminiaturize() = 0;

    // The views inside the panel, from the bottom: the web view, then the GPU view, then the window
    // buttons. Each fills the panel's content and follows its size. Passing null removes the view.
    virtual void setWebView(std::shared_ptr<WebView> view) = 0;
    virtual void setGpuView(std::shared_ptr<GpuView> view) = 0;

    // The application's view that receives the panel's routed mouse events; held weakly.
    virtual void setContentView(std::weak_ptr<ContentView> view) = 0;

    // Replaces the tracking areas and the cursor rectangles of the content view (view coordinates).
    virtual void setTrackingAreas(std::vector<TrackingArea> areas) = 0;
    virtual void setCursorRects(std::vector<CursorRect> rects) = 0;

    // A standard window button of that kind in the panel's window-controls group, made on the first
    // call and the same object afterwards; null when the backend supplies no such button.
    virtual std::shared_ptr<WindowButton> standardWindowButton(WindowButtonKind kind) = 0;

    // The frame of the window-controls group in view coordinates; its buttons are placed inside it.
    virtual Rect windowControlsFrame() const = 0;
    virtual void setWindowControlsFrame(const Rect& frame) = 0;
};

} // namespace zenmirl::platform
