#pragma once

#include "platform/Panel.hpp"
#include "platform/sim/SimServices.hpp"

#include <map>
#include <vector>

namespace zenmirl::platform::sim {

class SimPanel;

// What the panels of one simulation share: the screens they lie on and which of them is key.
struct SimWindowServer {
    explicit SimWindowServer(SimScreens& screens) : screens(screens) {}

    SimScreens& screens;
    SimPanel* keyPanel = nullptr;
};

class SimWindowButton : public WindowButton {
public:
    explicit SimWindowButton(WindowButtonKind kind) : kind(kind) {}

    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override { frame_ = frame; }
    double alpha() const override { return alpha_; }
    void setAlpha(double alpha) override { alpha_ = alpha; }
    bool isEnabled() const override { return enabled_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setAccessibilityLabel(const std::string& text) override { accessibilityLabel = text; }
    int tag() const override { return tag_; }
    void setTag(int tag) override { tag_ = tag; }
    void setAction(std::function<void(int)> action) override { action_ = std::move(action); }
    void performClick() override;
    void setNeedsDisplay() override { ++redisplays; }

    const WindowButtonKind kind;
    std::string toolTip;
    std::string accessibilityLabel;
    int redisplays = 0;

private:
    Rect frame_;
    double alpha_ = 1;
    bool enabled_ = true;
    int tag_ = 0;
    std::function<void(int)> action_;
};

// A panel that keeps its state in fields and routes the test's pointer actions to the content view the
// way a backend does. Delegate calls are made synchronously.
class SimPanel : public Panel {
public:
    SimPanel(SimWindowServer& server, PanelConfiguration configuration);
    ~SimPanel() override;

    void setDelegate(std::weak_ptr<PanelDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setKeyEquivalentHandler(std::function<bool(const KeyEvent&)> handler) override {
        keyHandler_ = std::move(handler);
    }
    bool performKeyEquivalent(const KeyEvent& event) override;
    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame, bool display) override;
    std::optional<Screen> screen() const override;
    Size minSize() const override { return configuration.minSize; }
    std::uint32_t styleMask() const override { return configuration.styleMask; }
    void orderFrontRegardless() override;
    void orderOut() override;
    void makeKeyAndOrderFront() override;
    void makeKey() override;
    bool isVisible() const override { return visible_; }
    bool isKeyWindow() const override { return server_.keyPanel == this; }
    double alpha() const override { return alpha_; }
    void setAlpha(double alpha) override { alpha_ = alpha; }
    bool ignoresMouseEvents() const override { return ignoresMouse_; }
    void setIgnoresMouseEvents(bool ignores) override { ignoresMouse_ = ignores; }
    bool isMiniaturized() const override { return miniaturized_; }
    void miniaturize() override;
    void deminiaturize() override;
    void setWebView(std::shared_ptr<WebView> view) override { webView = std::move(view); }
    void setGpuView(std::shared_ptr<GpuView> view) override { gpuView = std::move(view); }
    void setContentView(std::weak_ptr<ContentView> view) override { contentView_ = std::move(view); }
    void setTrackingAreas(std::vector<TrackingArea> areas) override;
    void setCursorRects(std::vector<CursorRect> rects) override { cursorRects = std::move(rects); }
    std::shared_ptr<WindowButton> standardWindowButton(WindowButtonKind kind) override;
    Rect windowControlsFrame() const override { return controlsFrame_; }
    void setWindowControlsFrame(const Rect& frame) override { controlsFrame_ = frame; }

    // Staging: the window system's own acts.
    // A press and release at a screen point, routed by the content view's hit test: to the surface
    // (down and up), to the window button under it, or to the web view (counted in webClicks).
    HitTarget click(Point screenPoint);
    // A press at `from`, drags through `path` and the release at its last point, all routed to the
    // surface when it took the press. Returns where the press went.
    HitTarget drag(Point from, const std::vector<Point>& path);
    // The pointer is now at this screen point: tracking areas report entering and leaving.
    void movePointer(Point screenPoint);
    // The user resizes the panel through the window system and lets go.
    void liveResize(const Rect& frame);
    // The user restores the minimised panel from the task bar.
    void restoreFromTaskBar() { deminiaturize(); }
    // Another window of the desktop takes keyboard focus.
    void resignKey();
    std::shared_ptr<ContentView> contentView() const { return contentView_.lock(); }

    // Records.
    const PanelConfiguration configuration;
    std::shared_ptr<WebView> webView;
    std::shared_ptr<GpuView> gpuView;
    std::vector<TrackingArea> trackingAreas;
    std::vector<CursorRect> cursorRects;
    std::map<WindowButtonKind, std::shared_ptr<SimWindowButton>> buttons;
    // Every frame set, in order.
    std::vector<Rect> frames;
    int orderFronts = 0;
    int orderOuts = 0;
    int webClicks = 0;
    // Set to make standardWindowButton supply no button of a kind.
    std::vector<WindowButtonKind> missingButtons;

private:
    MouseEvent eventAt(Point screenPoint, unsigned buttons) const;
    void updateTracking(Point viewPoint);

    SimWindowServer& server_;
    std::weak_ptr<PanelDelegate> delegate_;
    std::function<bool(const KeyEvent&)> keyHandler_;
    std::weak_ptr<ContentView> contentView_;
    Rect frame_;
    Rect controlsFrame_;
    bool visible_ = false;
    double alpha_ = 1;
    bool ignoresMouse_;
    bool miniaturized_ = false;
    std::vector<TrackingArea> inside_;
};

} // namespace zenmirl::platform::sim
