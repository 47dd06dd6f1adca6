#include "platform/linux/x11/GlxGpuWindow.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

Display* xDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

} // namespace

bool GlxGpuWindow::available() {
    static bool usable = [] {
        GdkDisplay* gdk = gdk_display_get_default();
        if (!gdk || !GDK_IS_X11_DISPLAY(gdk))
            return false;
        Display* x = gdk_x11_display_get_xdisplay(gdk);
        int error = 0, event = 0, major = 0, minor = 0;
        if (!glXQueryExtension(x, &error, &event) || !glXQueryVersion(x, &major, &minor) ||
            (major == 1 && minor < 3))
            return false;
        return epoxy_has_glx_extension(x, DefaultScreen(x), "GLX_ARB_create_context_profile");
    }();
    return usable;
}

GlxGpuWindow::GlxGpuWindow(const Rect& frame)
    : frame_(frame), pacing_({[this] { draw(); }, [this] { return makeCurrent(); }, [this] { release(); },
                              [this] { pacing_.dropAll(false); }}) {}

GlxGpuWindow::~GlxGpuWindow() {
    detach();
}

void GlxGpuWindow::attach(GtkWidget* panel) {
    detach();
    panel_ = GTK_WIDGET(g_object_ref(panel));
    g_signal_connect_after(panel_, "realize", G_CALLBACK(&GlxGpuWindow::panelRealized), this);
    g_signal_connect(panel_, "unrealize", G_CALLBACK(&GlxGpuWindow::panelUnrealized), this);
    create();
}

void GlxGpuWindow::detach() {
    if (!panel_)
        return;
    setPaused(true);
    destroy();
    g_signal_handlers_disconnect_by_data(panel_, this);
    g_object_unref(panel_);
    panel_ = nullptr;
}

void GlxGpuWindow::panelRealized(GtkWidget*, void* self) {
    static_cast<GlxGpuWindow*>(self)->create();
}

void GlxGpuWindow::panelUnrealized(GtkWidget*, void* self) {
    // Before GTK destroys the panel's window, and with it the child.
    static_cast<GlxGpuWindow*>(self)->destroy();
}

void GlxGpuWindow::create() {
    if (window_ || !panel_ || !gtk_widget_get_realized(panel_) || !available())
        return;
    GdkWindow* parent = gtk_widget_get_window(panel_);
    if (!parent || !GDK_IS_X11_WINDOW(parent))
        return;
    Display* x = GDK_WINDOW_XDISPLAY(parent);
    // The panel's own visual: with a compositor its alpha blends the paper's edge and the funnel's
    // surroundings; without one the panel is cut to the paper anyway. GLX has configurations for the
    // 32-bit visuals, which Mesa's EGL on X11 does not offer.
    GdkVisual* visual = gdk_window_get_visual(parent);
    VisualID wanted = XVisualIDFromVisual(gdk_x11_visual_get_xvisual(visual));
    int depth = gdk_visual_get_depth(visual);
    const int attributes[] = {GLX_DRAWABLE_TYPE,
                              GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_DOUBLEBUFFER,
                              True,
                              GLX_RED_SIZE,
                              8,
                              GLX_GREEN_SIZE,
                              8,
                              GLX_BLUE_SIZE,
                              8,
                              GLX_ALPHA_SIZE,
                              depth == 32 ? 8 : 0,
                              None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(
        x, gdk_x11_screen_get_screen_number(gdk_window_get_screen(parent)), attributes, &count);
    GLXFBConfig chosen = nullptr;
    XVisualInfo* info = nullptr;
    for (int i = 0; i < count && !chosen; ++i) {
        XVisualInfo* candidate = glXGetVisualFromFBConfig(x, configs[i]);
        if (candidate && candidate->visualid == wanted) {
            chosen = configs[i];
            info = candidate;
        } else if (candidate) {
            XFree(candidate);
        }
    }
    if (configs)
        XFree(configs);
    if (!chosen)
        return;

    XSetWindowAttributes set{};
    colormap_ = XCreateColormap(x, GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(parent))),
                                info->visual, AllocNone);
    set.colormap = colormap_;
    set.border_pixel = 0;
    set.background_pixmap = None;
    width_ = std::max(1, gdk_window_get_width(parent) * gdk_window_get_scale_factor(parent));
    height_ = std::max(1, gdk_window_get_height(parent) * gdk_window_get_scale_factor(parent));
    window_ = XCreateWindow(x, GDK_WINDOW_XID(parent), 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), 0, info->depth, InputOutput, info->visual,
                            CWColormap | CWBorderPixel | CWBackPixmap, &set);
    XFree(info);
    // No input at all: the pointer is over the web view wherever the view draws.
    XShapeCombineRectangles(x, window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);

    // A desktop core profile, as GTK's own contexts on X11: the shaders' "#version 150" dialect.
    const int contextAttributes[] = {
        GLX_CONTEXT_MAJOR_VERSION_ARB,    3,   GLX_CONTEXT_MINOR_VERSION_ARB, 2, GLX_CONTEXT_PROFILE_MASK_ARB,
        GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    context_ = glXCreateContextAttribsARB(x, chosen, nullptr, True, contextAttributes);
    if (!context_ || !makeCurrent()) {
        destroy();
        return;
    }
    // The frame clock paces the frames; a swap never waits for a vertical blank.
    if (epoxy_has_glx_extension(x, DefaultScreen(x), "GLX_EXT_swap_control"))
        glXSwapIntervalEXT(x, window_, 0);
    else if (epoxy_has_glx_extension(x, DefaultScreen(x), "GLX_MESA_swap_control"))
        glXSwapIntervalMESA(0);
    pacing_.contextMade(false);
    gl_ = std::make_unique<LinuxGlDraw>(false);
    release();
}

void GlxGpuWindow::destroy() {
    if (context_ && makeCurrent()) {
        pacing_.finish(true);
        gl_.reset();
        release();
    }
    pacing_.dropAll(false);
    gl_.reset();
    if (context_)
        glXDestroyContext(xDisplay(), static_cast<GLXContext>(context_));
    context_ = nullptr;
    if (window_)
        XDestroyWindow(xDisplay(), window_);
    if (colormap_)
        XFreeColormap(xDisplay(), colormap_);
    window_ = 0;
    colormap_ = 0;
}

bool GlxGpuWindow::makeCurrent() {
    if (!context_ || !window_)
        return false;
    // GDK thinks its own GL context is still current once another one has taken the thread; letting
    // go of it makes GDK bind it again the next time it draws.
    gdk_gl_context_clear_current();
    return glXMakeCurrent(xDisplay(), window_, static_cast<GLXContext>(context_));
}

void GlxGpuWindow::release() {
    glXMakeCurrent(xDisplay(), None, nullptr);
}

bool GlxGpuWindow::fit() {
    GdkWindow* parent = gtk_widget_get_window(panel_);
    if (!parent)
        return false;
    int scale = gdk_window_get_scale_factor(parent);
    int width = gdk_window_get_width(parent) * scale;
    int height = gdk_window_get_height(parent) * scale;
    if (width <= 0 || height <= 0)
        return false;
    if (width != width_ || height != height_) {
        XResizeWindow(xDisplay(), window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        width_ = width;
        height_ = height;
    }
    return true;
}

void GlxGpuWindow::draw() {
    if (handler_)
        handler_();
}

bool GlxGpuWindow::present(const GpuDraw& draw, std::function<void(GpuFrameResult)> completed) {
    if (!gl_ || hidden_ || !fit() || !makeCurrent())
        return false;
    glViewport(0, 0, width_, height_);
    std::vector<GlFramePacing::Completion> completions{std::move(completed)};
    bool drawn = pacing_.send([&] { return gl_->draw(draw); },
                              [this] { glXSwapBuffers(xDisplay(), window_); }, completions);
    release();
    if (!drawn) {
        // The frame was asked for and failed on the GPU side; its report comes later, as any.
        using Report = std::function<void(GpuFrameResult)>;
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                if (auto& report = *static_cast<Report*>(data))
                    report({true, 0, 0});
                return G_SOURCE_REMOVE;
            },
            new Report(std::move(completions.front())),
            +[](gpointer data) { delete static_cast<Report*>(data); });
    }
    return true;
}

void GlxGpuWindow::setPaused(bool paused) {
    paused_ = paused;
    if (paused)
        pacing_.stopTicking();
    else if (panel_)
        pacing_.startTicking(panel_);
}

void GlxGpuWindow::setHidden(bool hidden) {
    hidden_ = hidden;
    if (!hidden)
        create();
    if (!window_)
        return;
    if (hidden) {
        XUnmapWindow(xDisplay(), window_);
    } else {
        fit();
        XMapRaised(xDisplay(), window_);
    }
    XFlush(xDisplay());
}

Size GlxGpuWindow::size() const {
    if (panel_) {
        int width = gtk_widget_get_allocated_width(panel_);
        int height = gtk_widget_get_allocated_height(panel_);
        if (width > 1 && height > 1)
            return {static_cast<double>(width), static_cast<double>(height)};
    }
    return frame_.size;
}

} // namespace zenmirl::platform::linux_
