#include "platform/linux/gtk/LinuxGpuDevice.hpp"

#include "platform/linux/gtk/GlAreaGpuView.hpp"
#include "platform/linux/gtk/LinuxEglTarget.hpp"
#include "platform/linux/gtk/LinuxGlDraw.hpp"
#include "platform/linux/x11/GlxGpuWindow.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <stdexcept>

namespace zenmirl::platform::linux_ {

namespace {

// GTK's own check of the version it got is loose on GLES; the mesh needs gl_VertexID and integer
// arithmetic in shaders, so GL 3.2 or GLES 3.0 at least.
bool recentEnough(GdkGLContext* context) {
    // GDK learns the version when the context is first made current.
    gdk_gl_context_make_current(context);
    int major = 0;
    int minor = 0;
    gdk_gl_context_get_version(context, &major, &minor);
    if (gdk_gl_context_get_use_es(context))
        return major >= 3;
    return major > 3 || (major == 3 && minor >= 2);
}

} // namespace

std::shared_ptr<LinuxGpuDevice> LinuxGpuDevice::make(GpuViewKind views) {
    GtkWidget* probe = GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(probe)))
        gtk_widget_set_visual(probe, rgba);
    gtk_widget_realize(probe);
    GError* error = nullptr;
    GdkGLContext* context = gdk_window_create_gl_context(gtk_widget_get_window(probe), &error);
    if (context) {
        gdk_gl_context_set_required_version(context, 3, 2);
        if (!gdk_gl_context_realize(context, &error) || !recentEnough(context))
            g_clear_object(&context);
    }
    g_clear_error(&error);
    if (!context) {
        gtk_widget_destroy(probe);
        g_object_unref(probe);
        return nullptr;
    }
    return std::make_shared<LinuxGpuDevice>(probe, context, views);
}

LinuxGpuDevice::LinuxGpuDevice(GtkWidget* probe, GdkGLContext* context, GpuViewKind views)
    : probe_(probe), context_(context), views_(views) {}

LinuxGpuDevice::~LinuxGpuDevice() {
    offscreen_.reset();
    gdk_gl_context_clear_current();
    g_object_unref(context_);
    gtk_widget_destroy(probe_);
    g_object_unref(probe_);
}

std::shared_ptr<GpuProgram> LinuxGpuDevice::makeProgram(const ShaderSource& source) {
    gdk_gl_context_make_current(context_);
    unsigned program = LinuxGlDraw::compile(source, gdk_gl_context_get_use_es(context_));
    glDeleteProgram(program);
    return std::make_shared<LinuxGpuProgram>(source);
}

std::shared_ptr<GpuTexture> LinuxGpuDevice::makeTexture(const Image& image) {
    if (image.isEmpty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        throw std::runtime_error("the picture has no pixels to upload");
    return std::make_shared<LinuxGpuTexture>(image);
}

std::shared_ptr<GpuView> LinuxGpuDevice::makeView(const Rect& frame) {
    // Where GLX serves, the frames go straight to a window of their own; elsewhere through GTK.
    if (views_ == GpuViewKind::glxWindow && GlxGpuWindow::available())
        return std::make_shared<GlxGpuWindow>(frame);
    return std::make_shared<GlAreaGpuView>(frame);
}

OffscreenResult LinuxGpuDevice::renderOffscreen(const GpuDraw& draw, int width, int height) {
    // GDK believes its own context is still current after another API has taken the thread; letting
    // go of it first makes GDK bind it again the next time it draws.
    gdk_gl_context_clear_current();
    if (!offscreenTried_) {
        offscreenTried_ = true;
        offscreen_ = LinuxEglTarget::make();
    }
    if (!offscreen_)
        return {OffscreenStatus::noTarget, {}};
    return offscreen_->render(draw, width, height);
}

} // namespace zenmirl::platform::linux_
