/*
 * Draws a page snapshot on a mesh that the vertex stage bends, and drives timed show and hide runs
 * with it. A snapshot must be loaded before a run can present anything; startRun() then resets the
 * record and draws, and the view's timer repeats draw(). Each draw turns the media clock into a
 * closed amount and hands the frame to the view, whose report comes back through the main queue to
 * frameDone(). The report of the last frame yields the statistics and calls the completion. The
 * serial number ties reports to their run, so those from a replaced or stopped run are ignored.
 */
#include "Zenmirl/panel/GenieView.hpp"

#include "Zenmirl/panel/PaperLayout.hpp"

#include <algorithm>
#include <string_view>

namespace zenmirl {

using platform::GpuDraw;

namespace {

// Both stages in the part of GLSL that GLSL 1.50 and GLSL ES 3.00 share; the device puts its own
// version line and precision in front. The mesh has no vertex buffer: each vertex is found from its
// index, six per cell of a 32 x 128 grid over the whole view.
const char* const vertexStage = R"(
uniform vec4 u;
uniform float paperTop;
out vec2 uv;

float S(float a, float b, float x) {
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

void main() {
    int cell = gl_VertexID / 6;
    int k = gl_VertexID - cell * 6;
    vec2 corner = vec2((k == 1 || k == 3 || k == 4) ? 1.0 : 0.0, (k == 2 || k == 4 || k == 5) ? 1.0 : 0.0);
    int row = cell / 32;
    int column = cell - row * 32;
    uv = vec2((float(column) + corner.x) / 32.0, (float(row) + corner.y) / 128.0);

    float c = u.x;
    float squeeze = S(0.0, 0.60, c);
    float pull = S(0.35, 1.0, c);
    float down = clamp((uv.y - paperTop) / max(u.z, 0.01), 0.0, 1.0);
    float funnel = mix(u.y, 1.0, S(0.0, 1.0, down));
    float width = mix(mix(1.0, funnel, squeeze), u.y, pull);
    vec2 point = vec2(0.5 + (uv.x - 0.5) * width, paperTop + (uv.y - paperTop) * (1.0 - pull));
    if (u.w > 0.5) {
        float opened = 1.0 - c;
        vec2 anchor = vec2(0.5, paperTop + u.z * 0.5);
        vec2 delta = uv - anchor;
        float rest = (1.0 - opened) * (1.0 - opened);
        float expansion = 1.0 - rest * rest;
        float stretch = 1.0 + 0.015 * sin(3.14159265 * opened);
        point = anchor + vec2(delta.x * expansion * stretch, delta.y * expansion);
    }
    gl_Position = vec4(2.0 * point.x - 1.0, 1.0 - 2.0 * point.y, 0.0, 1.0);
}
)";

// The picture stays at full strength until the closed amount passes 0.97 and fades to nothing at
// 1. The factor scales all four channels, alpha included.
const char* const fragmentStage = R"(
uniform vec4 u;
uniform sampler2D snapshot;
in vec2 uv;
out vec4 colour;

float S(float a, float b, float x) {
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

void main() {
    colour = texture(snapshot, uv) * (1.0 - S(0.97, 1.0, u.x));
}
)";

constexpr double targetWidthPoints = 32;
// How long past the planned end a run may go on without a single drawn frame.
constexpr double drawableGrace = 0.25;

std::string describe(int code) {
    return "The operation couldn’t be completed. (" + std::string(GenieError::domain) + " error " +
           std::to_string(code) + ".)";
}

} // namespace

GenieError::GenieError(int code) : std::runtime_error(describe(code)), code_(code) {}

// The neck ratio is relative to the paper's width: a paper 640 points wide gives 32 / 640 = 0.05.
// The lower bounds of 1 keep the divisions finite for a view no larger than its margins.
GenieUniforms GenieUniforms::forView(platform::Size size, float closed, bool centered) {
    double width = size.width;
    double height = size.height;
    GenieUniforms u;
    u.closed = closed;
    u.targetWidth = static_cast<float>(targetWidthPoints / std::max(width - PaperLayout::marginWidth, 1.0));
    u.paperHeight = static_cast<float>((height - PaperLayout::marginHeight) / std::max(height, 1.0));
    u.centered = centered ? 1 : 0;
    u.paperTop = static_cast<float>(PaperLayout::marginTop / std::max(height, 1.0));
    return u;
}

platform::ShaderSource GenieView::shaderSource() {
    return {vertexStage, fragmentStage};
}

std::shared_ptr<GenieView> GenieView::make(platform::Platform& platform, const platform::Rect& frame) {
    auto device = platform.gpuDevice();
    if (!device)
        return nullptr;
    std::shared_ptr<platform::GpuProgram> program;
    try {
        program = device->makeProgram(shaderSource());
    } catch (const std::exception& error) {
        platform.application().log(std::string("Genie renderer unavailable: ") + error.what());
        return nullptr;
    }
    auto view = device->makeView(frame);
    if (!view)
        return nullptr;
    // The object must be owned by a shared pointer before any drawing, because draw() takes
    // weak_from_this() for the frame reports.
    auto genie = std::make_shared<GenieView>(platform, device, program, view);
    view->setPaused(true);
    view->setHidden(true);
    // The view is owned by the object, so a strong pointer in its handler would form a cycle and
    // keep both alive.
    view->setDrawHandler([weak = std::weak_ptr<GenieView>(genie)] {
        if (auto self = weak.lock())
            self->draw();
    });
    return genie;
}

GenieView::GenieView(platform::Platform& platform, std::shared_ptr<platform::GpuDevice> device,
                     std::shared_ptr<platform::GpuProgram> program, std::shared_ptr<platform::GpuView> view)
    : platform_(platform), device_(std::move(device)), program_(std::move(program)), view_(std::move(view)) {}

void GenieView::load(const std::optional<platform::Image>& image) {
    if (!image || image->isEmpty())
        throw GenieError(1);
    snapshot_ = device_->makeTexture(*image);
}

void GenieView::startRun(bool showing, double duration, bool centered, int framesPerSecond,
                         Completion completion) {
    // Reports still under way for an earlier run carry the old number, so they can neither add to
    // the new record nor complete the new run.
    ++serial_;
    view_->setPaused(true);
    completed_ = std::move(completion);
    duration_ = duration;
    // Zero means that no frame has been tried yet. The first draw() sets the start, so the time
    // spent before it does not shorten the animation.
    started_ = 0;
    lastFrameDrawn_ = false;
    run_ = GenieRunRecord{centered, showing, framesPerSecond, {}, {}, 0};
    view_->setPreferredFramesPerSecond(framesPerSecond);
    view_->setHidden(false);
    // The first frame is there at once, so the panel never shows an empty frame.
    view_->draw();
    // An empty completion makes draw() return at once, and the timer then stays paused.
    if (completed_ && !lastFrameDrawn_)
        view_->setPaused(false);
}

void GenieView::stop() {
    ++serial_;
    view_->setPaused(true);
    completed_ = nullptr;
    view_->setHidden(true);
}

// The style comes from the current or latest run's record, so a test frame follows it too; before
// any run the record's default applies, which is not centred.
std::optional<GpuDraw> GenieView::frameDraw(float closed) const {
    if (!snapshot_)
        return std::nullopt;
    auto u = GenieUniforms::forView(view_->size(), closed, run_.centered);
    return GpuDraw{program_,
                   {{"u", {u.closed, u.targetWidth, u.paperHeight, u.centered}}, {"paperTop", {u.paperTop}}},
                   snapshot_,
                   meshVertices};
}

void GenieView::draw() {
    if (!completed_ || lastFrameDrawn_)
        return;
    double now = platform_.clock().mediaTime();
    if (started_ == 0)
        started_ = now;
    // Time maps linearly to the closed amount; the easing is all in the mesh's smoothsteps.
    double progress = std::min((now - started_) / duration_, 1.0);
    // A show runs from closed to open, a hide the other way. In a run of 0.2 s, a frame 0.05 s
    // after the start has progress 0.25, which is 0.75 closed when showing and 0.25 when hiding.
    float closed = static_cast<float>(run_.showing ? 1 - progress : progress);
    bool finished = progress >= 1;
    if (auto frame = frameDraw(closed)) {
        // The report carries its own serial and completion, because the members may belong to
        // another run when it arrives. It touches the object only after the hop to the main queue.
        auto done = [weak = weak_from_this(), serial = serial_, finished, completion = completed_,
                     &queue = platform_.mainQueue()](platform::GpuFrameResult result) {
            queue.async([weak, serial, finished, completion, result] {
                if (auto self = weak.lock())
                    self->frameDone(serial, finished, completion, result);
            });
        };
        if (view_->present(*frame, std::move(done))) {
            // The tick is the time read at the start of this draw, and it is recorded only when
            // the view accepted the frame.
            run_.ticks.push_back(now);
            if (finished) {
                // The timer can rest now, but completed_ stays set until the frame's report
                // arrives, so running() remains true until then.
                lastFrameDrawn_ = true;
                view_->setPaused(true);
            }
            return;
        }
    }
    // Reached without a snapshot or when the view refused the frame. Progress stays clamped at 1
    // after the planned end, so each timer tick tries the final frame again until the grace period
    // is over: 0.45 s after the start for a run of 0.2 s.
    ++run_.failedFrames;
    if (now - started_ > duration_ + drawableGrace) {
        ++serial_;
        view_->setPaused(true);
        // The member is emptied before the call, so a completion that starts another run does not
        // have its new state cleared afterwards.
        auto completion = std::move(completed_);
        completed_ = nullptr;
        completion({{"error", "OpenGL drawable unavailable"}});
    }
}

void GenieView::frameDone(std::uint64_t serial, bool finished, Completion completion,
                          platform::GpuFrameResult result) {
    if (serial != serial_)
        return;
    double gpuMs = std::max(result.gpuEndTime - result.gpuStartTime, 0.0) * 1000;
    // A time of zero, or an end before the start, counts as no measurement and stays out of the
    // mean.
    if (gpuMs > 0)
        run_.gpuTimesMs.push_back(gpuMs);
    // An accepted frame already has its tick, so one that fails here is in both counts. A failed
    // last frame still completes the run.
    if (result.failed)
        ++run_.failedFrames;
    if (!finished)
        return;
    // The figures are taken before the completion runs, since a run started from there replaces
    // the record.
    auto statistics = genieStatistics(run_);
    completed_ = nullptr;
    if (completion)
        completion(statistics);
}

std::string GenieView::renderTestFrame(float closed) {
    if (!snapshot_)
        throw GenieError(2);
    auto frame = frameDraw(closed);
    if (!frame)
        throw GenieError(4);
    auto result = device_->renderOffscreen(*frame, snapshot_->width(), snapshot_->height());
    switch (result.status) {
    case platform::OffscreenStatus::noTarget:
        throw GenieError(3);
    case platform::OffscreenStatus::notEncoded:
        throw GenieError(4);
    case platform::OffscreenStatus::failed:
        throw GenieError(5);
    case platform::OffscreenStatus::completed:
        break;
    }
    auto png = platform_.pngEncoder().encode(result.image);
    if (!png)
        throw GenieError(6);
    return std::string(png->begin(), png->end());
}

} // namespace zenmirl
