#pragma once

#include "platform/Gpu.hpp"
#include "platform/linux/gtk/GlFramePacing.hpp"
#include "platform/linux/gtk/LinuxGlDraw.hpp"

#include <functional>
#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace zenmirl::platform::linux_ {

// The GPU view over the panel's web view on X11: a native child window of the panel with a GLX
// context of its own. Each frame is drawn and swapped straight into that
// window; GTK never reads it back or composites it, which a GtkGLArea costs on every frame (with
// Mesa's llvmpipe, most of a frame). The child has the panel's visual, so a compositor blends its
// premultiplied pixels like the rest of the panel, and an empty input shape, so every click reaches
// the web view below. It is mapped only while a run shows it. Frames come from the panel's frame
// clock (GlFramePacing).
class GlxGpuWindow final : public GpuView {
public:
    // Whether the default GDK display is an X11 one whose GLX can make core profile contexts.
    static bool available();

    explicit GlxGpuWindow(const Rect& frame);
    ~GlxGpuWindow() override;
    GlxGpuWindow(const GlxGpuWindow&) = delete;
    GlxGpuWindow& operator=(const GlxGpuWindow&) = delete;

    // Puts the view over that panel window; its child window and context are made now when the
    // panel is realized, else as soon as it is.
    void attach(GtkWidget* panel);
    void detach();

    void setDrawHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    void draw() override;
    bool present(const GpuDraw& draw, std::function<void(GpuFrameResult)> completed) override;
    bool isPaused() const override { return paused_; }
    void setPaused(bool paused) override;
    bool isHidden() const override { return hidden_; }
    void setHidden(bool hidden) override;
    int preferredFramesPerSecond() const override { return fps_; }
    void setPreferredFramesPerSecond(int fps) override { fps_ = fps; }
    Size size() const override;

private:
    static void panelRealized(GtkWidget* panel, void* self);
    static void panelUnrealized(GtkWidget* panel, void* self);
    void create();
    void destroy();
    bool makeCurrent();
    void release();
    // Follows the panel's size; true when the child window has one.
    bool fit();

    GtkWidget* panel_ = nullptr;
    Rect frame_;
    std::function<void()> handler_;
    bool paused_ = true;
    bool hidden_ = true;
    int fps_ = 60;
    unsigned long window_ = 0;
    unsigned long colormap_ = 0;
    int width_ = 0;
    int height_ = 0;
    void* context_ = nullptr;
    std::unique_ptr<LinuxGlDraw> gl_;
    GlFramePacing pacing_;
};

} // namespace zenmirl::platform::linux_
