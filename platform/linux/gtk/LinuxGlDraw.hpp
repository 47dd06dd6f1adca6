#pragma once

#include "platform/Gpu.hpp"

#include <map>
#include <memory>
#include <string>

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
