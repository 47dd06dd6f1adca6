/*
 * Imitates a GPU by recording work instead of doing it. A tick or a direct draw() runs the draw
 * handler, which may call present(); the completions collected there wait until completeFrames()
 * runs them. The device hands out stub programs and textures, and its staged failures surface as
 * exceptions or as an offscreen status.
 */
#include "platform/sim/SimGpu.hpp"

#include <stdexcept>

namespace zenmirl::platform::sim {

namespace {

class SimGpuProgram : public GpuProgram {};

class SimGpuTexture : public GpuTexture {
public:
    SimGpuTexture(int width, int height) : width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }

private:
    int width_;
    int height_;
};

} // namespace

void SimGpuView::draw() {
    ++draws;
    if (handler_)
        handler_();
}

// Only the timer path respects the pause; draw() itself works on a paused view too.
bool SimGpuView::tick() {
    if (paused_)
        return false;
    draw();
    return true;
}

bool SimGpuView::present(const GpuDraw& draw, std::function<void(GpuFrameResult)> completed) {
    // A refused frame is not recorded and its completion is dropped without being called, so the
    // caller learns of it from the return value alone.
    if (!drawableAvailable)
        return false;
    presented.push_back(draw);
    completions_.push_back(std::move(completed));
    return true;
}

void SimGpuView::completeFrames(GpuFrameResult result) {
    // The batch is taken out first: a completion that presents another frame adds to the next
    // batch and is not finished in this loop.
    auto completions = std::move(completions_);
    completions_.clear();
    for (auto& completion : completions)
        if (completion)
            completion(result);
}

std::shared_ptr<GpuProgram> SimGpuDevice::makeProgram(const ShaderSource& source) {
    if (compileError)
        throw std::runtime_error(*compileError);
    compiled.push_back(source);
    return std::make_shared<SimGpuProgram>();
}

std::shared_ptr<GpuTexture> SimGpuDevice::makeTexture(const Image& image) {
    if (texturesFail || image.isEmpty())
        throw std::runtime_error("texture upload failed");
    return std::make_shared<SimGpuTexture>(image.width, image.height);
}

std::shared_ptr<GpuView> SimGpuDevice::makeView(const Rect& frame) {
    auto view = std::make_shared<SimGpuView>(frame);
    // The device keeps a reference, so a test can still reach the view after the application
    // releases it.
    views.push_back(view);
    return view;
}

OffscreenResult SimGpuDevice::renderOffscreen(const GpuDraw&, int width, int height) {
    ++offscreenRenders;
    OffscreenResult result;
    result.status = offscreenStatus;
    // Only a completed render carries an image. Its bytes start at zero, and the cast makes the
    // product a std::size_t, so it is not computed in int: 10 by 5 gives 200 bytes.
    if (offscreenStatus == OffscreenStatus::completed)
        result.image =
            Image{width, height, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    return result;
}

} // namespace zenmirl::platform::sim
