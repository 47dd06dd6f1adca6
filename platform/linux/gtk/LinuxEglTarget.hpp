#pragma once

#include "platform/Gpu.hpp"
#include "platform/linux/gtk/LinuxGlDraw.hpp"

#include <memory>

namespace zenmirl::platform::linux_ {

// Off-screen rendering that needs no display: an EGL surfaceless GLES 3 context (Mesa's
// EGL_MESA_platform_surfaceless) drawing into a framebuffer object, read back as premultiplied RGBA
// rows from the top.
class LinuxEglTarget {
public:
    // Null when EGL, the surfaceless platform or a GLES 3 context is not available.
    static std::unique_ptr<LinuxEglTarget> make();
    ~LinuxEglTarget();
    LinuxEglTarget(const LinuxEglTarget&) = delete;
    LinuxEglTarget& operator=(const LinuxEglTarget&) = delete;

    // Blocks until the GPU is done. Leaves no EGL context current.
    OffscreenResult render(const GpuDraw& draw, int width, int height);

private:
    LinuxEglTarget(void* display, void* context) : display_(display), context_(context) {}

    void* display_;
    void* context_;
    std::unique_ptr<LinuxGlDraw> gl_ = std::make_unique<LinuxGlDraw>(true);
};

} // namespace zenmirl::platform::linux_
