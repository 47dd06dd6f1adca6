#pragma once

#include "platform/Gpu.hpp"
#include "platform/linux/gtk/BackendChoice.hpp"

#include <memory>

typedef struct _GdkGLContext GdkGLContext;
typedef struct _GtkWidget GtkWidget;

namespace zenmirl::platform::linux_ {

class LinuxEglTarget;

// The graphics device: on screen a child window of the panel with its own GLX context on X11
// (GlxGpuWindow), elsewhere OpenGL through GTK (a desktop core profile, or GLES 3 with GDK_GL=gles);
// off screen an EGL surfaceless GLES 3 context with a framebuffer object. Mesa's llvmpipe serves
// where there is no GPU.
class LinuxGpuDevice final : public GpuDevice {
public:
    // The device, when GTK can make a GL context of at least 3.2 (GLES 3.0) for a window of the
    // display; null otherwise (no GL, a driver that refuses, GDK_GL=disable).
    static std::shared_ptr<LinuxGpuDevice> make(GpuViewKind views);

    LinuxGpuDevice(GtkWidget* probe, GdkGLContext* context, GpuViewKind views);
    ~LinuxGpuDevice() override;
    LinuxGpuDevice(const LinuxGpuDevice&) = delete;
    LinuxGpuDevice& operator=(const LinuxGpuDevice&) = delete;

    // Compiled and linked in the dialect of the on-screen context, to learn of errors now.
    std::shared_ptr<GpuProgram> makeProgram(const ShaderSource& source) override;
    // Keeps the pixels; each context that draws them uploads them on its first frame.
    std::shared_ptr<GpuTexture> makeTexture(const Image& image) override;
    std::shared_ptr<GpuView> makeView(const Rect& frame) override;
    OffscreenResult renderOffscreen(const GpuDraw& draw, int width, int height) override;

private:
    // A realized, never shown window whose GL context stands for the on-screen ones.
    GtkWidget* probe_;
    GdkGLContext* context_;
    std::unique_ptr<LinuxEglTarget> offscreen_;
    bool offscreenTried_ = false;
    GpuViewKind views_;
};

} // namespace zenmirl::platform::linux_
