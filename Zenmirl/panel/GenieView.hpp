#pragma once

#include "Zenmirl/panel/GenieStatistics.hpp"
#include "platform/Platform.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace zenmirl {

// An error of the genie renderer, in the domain "Zenmirl.Genie": 1 a snapshot without a bitmap, 2 a
// test frame without a snapshot, 3 no off-screen target, 4 nothing encoded, 5 the GPU work failed,
// 6 the picture could not be made or encoded.
class GenieError : public std::runtime_error {
public:
    static constexpr const char* domain = "Zenmirl.Genie";
    explicit GenieError(int code);
    int code() const { return code_; }

private:
    int code_;
};

// The per-frame values of the mesh: u = (closed amount, target width ratio, paper height share,
// centred flag) and the paper's top edge, all as shares of the view measured from its top.
struct GenieUniforms {
    float closed = 0;
    float targetWidth = 0;
    float paperHeight = 0;
    float centered = 0;
    float paperTop = 0;

    // For a view of that size in points: the paper is the view less the shadow margin, and it
    // narrows to a 32-point neck at its top edge.
    static GenieUniforms forView(platform::Size size, float closed, bool centered);
};

// The native show and hide animation: a snapshot of the page drawn on a 32 x 128 cell mesh whose
// vertices the GPU moves, so that the paper is drawn into a neck at its top edge ("top genie") or
// shrinks into its centre ("center burst"). The view lies over the web view, hidden and paused except
// during a run, and measures every run for its completion. Main thread only; the GPU reports frames
// on a thread of its own, and those reports come back here through the main queue.
class GenieView : public std::enable_shared_from_this<GenieView> {
public:
    using Completion = std::function<void(const nlohmann::json&)>;

    // The view over a panel content of that frame; null when the platform has no GPU device, the
    // device cannot make a view, or the shaders do not build (that last one is logged as
    // "Genie renderer unavailable: ...").
    static std::shared_ptr<GenieView> make(platform::Platform& platform, const platform::Rect& frame);

    // The mesh's two shader stages.
    static platform::ShaderSource shaderSource();
    // Vertices of one frame's draw.
    static constexpr int meshVertices = 32 * 128 * 6;

    GenieView(platform::Platform& platform, std::shared_ptr<platform::GpuDevice> device,
              std::shared_ptr<platform::GpuProgram> program, std::shared_ptr<platform::GpuView> view);

    const std::shared_ptr<platform::GpuView>& gpuView() const { return view_; }

    // Makes the page's picture the snapshot of the next run. Throws GenieError 1 when there is no
    // picture, and the device's error when it cannot be uploaded; the old snapshot then stays.
    void load(const std::optional<platform::Image>& image);

    // Starts a run over `duration` seconds: a new generation, the first frame drawn at once, then one
    // per frame of the view's timer. `completion` gets the run's statistics (or the single "error"
    // entry when no frame could be drawn until 0.25 s past the planned end), exactly once, unless the
    // run is stopped first.
    void startRun(bool showing, double duration, bool centered, int framesPerSecond, Completion completion);

    // Ends any run at once without calling its completion; reports of its frames that are still to
    // come change nothing.
    void stop();

    // One frame of the running run (the view's timer calls this).
    void draw();

    // The draw of one frame with that closed amount; absent when there is no snapshot.
    std::optional<platform::GpuDraw> frameDraw(float closed) const;

    // Renders one frame off screen at the snapshot's pixel size; returns it as PNG bytes. Throws
    // GenieError 2 to 6.
    std::string renderTestFrame(float closed);

    bool running() const { return static_cast<bool>(completed_); }
    const GenieRunRecord& record() const { return run_; }

private:
    void frameDone(std::uint64_t serial, bool finished, Completion completion,
                   platform::GpuFrameResult result);

    platform::Platform& platform_;
    std::shared_ptr<platform::GpuDevice> device_;
    std::shared_ptr<platform::GpuProgram> program_;
    std::shared_ptr<platform::GpuView> view_;
    std::shared_ptr<platform::GpuTexture> snapshot_;
    std::uint64_t serial_ = 0;
    double started_ = 0;
    double duration_ = 0.2;
    // The run's last frame is presented; only its GPU report is still to come.
    bool lastFrameDrawn_ = false;
    GenieRunRecord run_;
    Completion completed_;
};

} // namespace zenmirl
