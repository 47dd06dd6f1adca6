#pragma once

#include "platform/Panel.hpp"
#include "platform/linux/gtk/BackendChoice.hpp"
#include "platform/linux/x11/X11PanelShapes.hpp"

#include <functional>
#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace zenmirl::platform::linux_ {

class LinuxApplication;
class LinuxContentRouting;
class GlAreaGpuView;
class GlxGpuWindow;
class LinuxWebView;
class LinuxWindowButtons;

// The panel: an undecorated GTK toplevel with an RGBA visual and the DOCK type hint (the one type
// that window managers let reach past the top of the screen and still give focus; dialogs
// transient for it stay above it), kept above and on all workspaces. Its content is a GtkOverlay:
// the web view at the bottom, the GPU view over it (where a renderer exists), the window buttons on
// top.
//
// The frame is the one last set: the application alone moves and resizes the panel. Focus hand-over
// (LinuxPanelFocus), mouse routing to the content view (LinuxContentRouting), the cut to the paper
// without a compositor (X11PanelShapes) and the window buttons (LinuxWindowButtons) live in their
// own files; the panel makes and owns them.
class LinuxPanel final : public Panel {
public:
    LinuxPanel(const PanelConfiguration& configuration, PanelSurface surface, LinuxApplication& application);
    ~LinuxPanel() override;
    LinuxPanel(const LinuxPanel&) = delete;
    LinuxPanel& operator=(const LinuxPanel&) = delete;

    void setDelegate(std::weak_ptr<PanelDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setKeyEquivalentHandler(std::function<bool(const KeyEvent&)> handler) override;
    bool performKeyEquivalent(const KeyEvent& event) override;
    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame, bool display) override;
    std::optional<Screen> screen() const override;
    Size minSize() const override { return minSize_; }
    std::uint32_t styleMask() const override { return styleMask_; }
    void orderFrontRegardless() override;
    void orderOut() override;
    void makeKeyAndOrderFront() override;
    void makeKey() override;
    bool isVisible() const override;
    bool isKeyWindow() const override;
    double alpha() const override;
    void setAlpha(double alpha) override;
    bool ignoresMouseEvents() const override { return ignoresMouseEvents_; }
    void setIgnoresMouseEvents(bool ignores) override;
    void setMouseArea(std::vector<Rect> area) override;
    bool isMiniaturized() const override { return miniaturized_; }
    // A DOCK window cannot be iconified: minimising orders the panel out until it is brought back.
    void miniaturize() override;
    void deminiaturize() override;
    void setWebView(std::shared_ptr<WebView> view) override;
    void setGpuView(std::shared_ptr<GpuView> view) override;
    void setContentView(std::weak_ptr<ContentView> view) override;
    void setTrackingAreas(std::vector<TrackingArea> areas) override;
    void setCursorRects(std::vector<CursorRect> rects) override;
    std::shared_ptr<WindowButton> standardWindowButton(WindowButtonKind kind) override;
    Rect windowControlsFrame() const override { return windowControlsFrame_; }
    void setWindowControlsFrame(const Rect& frame) override;

    GtkWindow* window() const;
    // The overlay that holds the panel's views.
    GtkWidget* overlay() const { return overlay_; }

private:
    void applyInputShape();
    static int keyPressed(GtkWidget* widget, void* event, void* self);
    static int draw(GtkWidget* widget, void* cairo, void* self);
    static void activeChanged(GtkWidget* widget, void* property, void* self);

    LinuxApplication& application_;
    GtkWidget* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    std::weak_ptr<PanelDelegate> delegate_;
    std::function<bool(const KeyEvent&)> keyHandler_;
    Rect frame_;
    Size minSize_;
    std::uint32_t styleMask_ = 0;
    PanelBackground background_ = PanelBackground::clear;
    bool ignoresMouseEvents_ = false;
    std::vector<Rect> mouseArea_;
    bool miniaturized_ = false;
    // A layer-shell surface on Wayland (WaylandLayer) rather than an X11 DOCK window.
    bool layer_ = false;
    std::shared_ptr<LinuxWebView> webView_;
    std::shared_ptr<GlAreaGpuView> gpuView_;
    std::shared_ptr<GlxGpuWindow> gpuWindow_;
    std::weak_ptr<ContentView> contentView_;
    std::vector<TrackingArea> trackingAreas_;
    std::vector<CursorRect> cursorRects_;
    Rect windowControlsFrame_;
    std::unique_ptr<LinuxContentRouting> routing_;
    // The margin around the paper (all zero for a panel drawn whole).
    X11PanelShapes::Margins margins_;
    std::unique_ptr<X11PanelShapes> shapes_;
    std::unique_ptr<LinuxWindowButtons> buttons_;
};

} // namespace zenmirl::platform::linux_
