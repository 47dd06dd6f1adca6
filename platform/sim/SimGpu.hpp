#pragma once

#include "platform/Gpu.hpp"

#include <optional>
#include <vector>

namespace zenmirl::platform::sim {

// A GPU view whose frames happen when the test says. present() records the draw and keeps its
// completion until the test finishes the frames' GPU work.
class SimGpuView : public GpuView {
public:
    explicit SimGpuView(Rect frame) : frame_(frame) {}

    void setDrawHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    void draw() override;
    bool present(const GpuDraw& draw, std::function<void(GpuFrameResult)> completed) override;
    bool isPaused() const override { return paused_; }
    void setPaused(bool paused) override { paused_ = paused; }
    bool isHidden() const override { return hidden_; }
    void setHidden(bool hidden) override { hidden_ = hidden; }
    int preferredFramesPerSecond() const override { return fps_; }
    void setPreferredFramesPerSecond(int fps) override { fps_ = fps; }
    Size size() const override { return frame_.size; }

    // Staging.
    // When false, present() finds no drawable.
    bool drawableAvailable = true;
    // One tick of the view's frame timer: draws when not paused. Returns whether it drew.
    bool tick();
    // Finishes the GPU work of every presented frame, oldest first, with that result.
    void completeFrames(GpuFrameResult result = {});

    // Records.
    std::vector<GpuDraw> presented;
    int draws = 0;

private:
    Rect frame_;
    std::function<void()> handler_;
    std::vector<std::function<void(GpuFrameResult)>> completions_;
    bool paused_ = true;
    bool hidden_ = true;
    int fps_ = 60;
};

// A device that compiles anything (unless a failure is staged) and renders off screen into a cleared
// image of the asked size.
class SimGpuDevice : public GpuDevice {
public:
    std::shared_ptr<GpuProgram> makeProgram(const ShaderSource& source) override;
    std::shared_ptr<GpuTexture> makeTexture(const Image& image) override;
    std::shared_ptr<GpuView> makeView(const Rect& frame) override;
    OffscreenResult renderOffscreen(const GpuDraw& draw, int width, int height) override;

    // Staging.
    std::optional<std::string> compileError;
    bool texturesFail = false;
    OffscreenStatus offscreenStatus = OffscreenStatus::completed;

    // Records.
    std::vector<ShaderSource> compiled;
    std::vector<std::shared_ptr<SimGpuView>> views;
    int offscreenRenders = 0;
};

} // namespace zenmirl::platform::sim
