#pragma once

#include "platform/Gpu.hpp"
#include "platform/linux/gtk/GlFramePacing.hpp"
#include "platform/linux/gtk/LinuxGlDraw.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace zenmirl::platform::linux_ {

// The GPU view over the panel's web view: a GtkGLArea with an alpha channel, laid over the web view in
// the panel's overlay, under the window buttons (which live in a window of their own above it). Its
// own input window gets an empty input shape, so clicks reach the web view below. While unpaused, the
// area's frame clock calls the draw handler once per frame (GlFramePacing); present() keeps the draw
// and asks for a render, which the area runs in its paint.
class GlAreaGpuView final : public GpuView, public std::enable_shared_from_this<GlAreaGpuView> {
public:
    explicit GlAreaGpuView(const Rect& frame);
    ~GlAreaGpuView() override;
    GlAreaGpuView(const GlAreaGpuView&) = delete;
    GlAreaGpuView& operator=(const GlAreaGpuView&) = delete;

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

    GtkWidget* widget() const { return area_; }

private:
    static void realized(GtkWidget* area, void* self);
    static void unrealized(GtkWidget* area, void* self);
    static int render(GtkWidget* area, void* context, void* self);
    bool renderFrame();
    void passInput();
    void reportAll(bool failed);

    GtkWidget* area_ = nullptr;
    Rect frame_;
    std::function<void()> handler_;
    bool paused_ = true;
    bool hidden_ = true;
    int fps_ = 60;
    bool usable_ = false;
    bool es_ = false;
    std::unique_ptr<LinuxGlDraw> gl_;
    std::optional<GpuDraw> pending_;
    std::vector<std::function<void(GpuFrameResult)>> waiting_;
    GlFramePacing pacing_;
};

} // namespace zenmirl::platform::linux_
