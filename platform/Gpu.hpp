#pragma once

#include "platform/Geometry.hpp"
#include "platform/Image.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The GPU service: programs compiled from shader source text at run time, textures from bitmaps, a
// drawable view over the web view with its own frame timer, and off-screen rendering with read-back.
namespace zenmirl::platform {

// Shader source text for both stages without a version line. On Linux it is written in what GLSL 1.50
// and GLSL ES 3.00 share (gl_VertexID, in/out, texture()); the device puts the line of the context's
// dialect in front.
struct ShaderSource {
    std::string vertex;
    std::string fragment;
};

// A uniform by name, with 1 to 4 floats.
struct GpuUniform {
    std::string name;
    std::vector<float> values;
};

class GpuProgram {
public:
    virtual ~GpuProgram() = default;
};

class GpuTexture {
public:
    virtual ~GpuTexture() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
};

// One draw: `vertexCount` vertices as a triangle list with no vertex buffer (the vertex stage derives
// each vertex from its index), texture unit 0 bound to `texture` with linear filtering and clamping.
// Drawn over a target cleared to transparent black, blended for premultiplied alpha (source one,
// destination one minus source alpha).
struct GpuDraw {
    std::shared_ptr<GpuProgram> program;
    std::vector<GpuUniform> uniforms;
    std::shared_ptr<GpuTexture> texture;
    int vertexCount = 0;
};

// How a presented frame's GPU work went; times are seconds on the media clock.
struct GpuFrameResult {
    bool failed = false;
    double gpuStartTime = 0;
    double gpuEndTime = 0;
};

// A drawable view above the panel's web view, covering the panel. It never takes pointer events.
// Made hidden and paused. Main thread only.
class GpuView {
public:
    virtual ~GpuView() = default;

    // Called on the main thread for every frame of the view's timer while it is not paused, and by draw().
    virtual void setDrawHandler(std::function<void()> handler) = 0;

    // Calls the draw handler once, now.
    virtual void draw() = 0;

    // Inside the draw handler: renders the draw into the view's next drawable and presents it. False
    // when there was no drawable or no command buffer (nothing was rendered). Otherwise `completed`
    // runs once the GPU work is done, later and never inside present(), on any thread.
    virtual bool present(const GpuDraw& draw, std::function<void(GpuFrameResult)> completed) = 0;

    virtual bool isPaused() const = 0;
    virtual void setPaused(bool paused) = 0;
    virtual bool isHidden() const = 0;
    virtual void setHidden(bool hidden) = 0;

    virtual int preferredFramesPerSecond() const = 0;
    virtual void setPreferredFramesPerSecond(int fps) = 0;

    // The view's size in points.
    virtual Size size() const = 0;
};

enum class OffscreenStatus { completed, noTarget, notEncoded, failed };

struct OffscreenResult {
    OffscreenStatus status = OffscreenStatus::failed;
    // The rendered pixels when completed (premultiplied, rows from the top).
    Image image;
};

// A graphics device. Its methods are called on the main thread.
class GpuDevice {
public:
    virtual ~GpuDevice() = default;

    // Compiles and links both stages. Throws std::runtime_error with the compiler's message on failure.
    virtual std::shared_ptr<GpuProgram> makeProgram(const ShaderSource& source) = 0;

    // Uploads a bitmap without colour conversion. Throws std::runtime_error when it cannot.
    virtual std::shared_ptr<GpuTexture> makeTexture(const Image& image) = 0;

    // Makes the panel's drawable view at that frame (panel content coordinates); null when it cannot.
    virtual std::shared_ptr<GpuView> makeView(const Rect& frame) = 0;

    // Renders one draw into an off-screen target of that pixel size and reads it back; blocks until
    // the GPU is done.
    virtual OffscreenResult renderOffscreen(const GpuDraw& draw, int width, int height) = 0;
};

} // namespace zenmirl::platform
