#pragma once

#include "platform/Gpu.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zenmirl::platform::linux_ {

// The GL objects one context needs to run GpuDraws: programs compiled from the draws' source text
// with this context's version line in front, the snapshot's texture, and the empty vertex array a core
// profile draws from. Every method needs the context current; the objects die with the context.
class LinuxGlDraw {
public:
    // `es`: the context speaks GLSL ES 3.00 rather than desktop GLSL 1.50.
    explicit LinuxGlDraw(bool es) : es_(es) {}

    // Compiles and links both stages; throws std::runtime_error with the compiler's log.
    static unsigned compile(const ShaderSource& source, bool es);

    // Clears the bound framebuffer to transparent black and draws, blended for premultiplied alpha.
    // False when the program does not build here or GL reported an error.
    bool draw(const GpuDraw& draw);

    // Whether GL_TIME_ELAPSED queries work in this context.
    static bool hasTimerQuery(bool es);

private:
    unsigned program(const std::shared_ptr<GpuProgram>& program);
    unsigned texture(const std::shared_ptr<GpuTexture>& texture);

    bool es_;
    unsigned vertexArray_ = 0;
    std::map<const GpuProgram*, unsigned> programs_;
    // The one texture uploaded last; a new snapshot replaces it.
    std::weak_ptr<GpuTexture> textureSource_;
    unsigned texture_ = 0;
};

// The frames a context has sent to the GPU and not yet reported: each with a fence, and with a
// GL_TIME_ELAPSED query where the context has timer queries. Every method but dropAll needs the
// context current.
class LinuxGlFrames {
public:
    using Completion = std::function<void(GpuFrameResult)>;

    // Call after the frame's commands (and the end of its query): fences it and flushes.
    void add(unsigned query, std::vector<Completion> completions);
    // Reports the frames whose fence has passed, oldest first; with `all`, every frame at once (the
    // context is going away).
    void finish(bool all);
    // Reports every frame as it is, without asking the context (which is gone).
    void dropAll(bool failed);
    bool empty() const { return frames_.empty(); }

private:
    struct Frame {
        void* fence = nullptr;
        unsigned query = 0;
        std::vector<Completion> completions;
    };
    std::vector<Frame> frames_;
};

// A program as the device hands it out: the source, compiled anew in each context that draws it.
class LinuxGpuProgram : public GpuProgram {
public:
    explicit LinuxGpuProgram(ShaderSource source) : source(std::move(source)) {}
    const ShaderSource source;
};

// A texture as the device hands it out: the pixels, uploaded by each context that draws them.
class LinuxGpuTexture : public GpuTexture {
public:
    explicit LinuxGpuTexture(Image image) : image(std::move(image)) {}
    int width() const override { return image.width; }
    int height() const override { return image.height; }
    const Image image;
};

} // namespace zenmirl::platform::linux_
