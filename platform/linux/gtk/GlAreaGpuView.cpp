#include "platform/linux/gtk/GlAreaGpuView.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

GlAreaGpuView::GlAreaGpuView(const Rect& frame)
    : frame_(frame), pacing_({[this] { draw(); },
                              [this] {
                                  if (!gtk_widget_get_realized(area_))
                                      return false;
                                  gtk_gl_area_make_current(GTK_GL_AREA(area_));
                                  return true;
                              },
                              nullptr, [this] { reportAll(false); }}) {
    area_ = GTK_WIDGET(g_object_ref_sink(gtk_gl_area_new()));
    GtkGLArea* area = GTK_GL_AREA(area_);
    gtk_gl_area_set_has_alpha(area, TRUE);
    gtk_gl_area_set_has_depth_buffer(area, FALSE);
    gtk_gl_area_set_has_stencil_buffer(area, FALSE);
    gtk_gl_area_set_auto_render(area, FALSE);
    gtk_gl_area_set_required_version(area, 3, 2);
    gtk_widget_set_halign(area_, GTK_ALIGN_FILL);
    gtk_widget_set_valign(area_, GTK_ALIGN_FILL);
    gtk_widget_set_no_show_all(area_, TRUE);
    g_signal_connect_after(area_, "realize", G_CALLBACK(&GlAreaGpuView::realized), this);
    g_signal_connect(area_, "unrealize", G_CALLBACK(&GlAreaGpuView::unrealized), this);
    g_signal_connect(area_, "render", G_CALLBACK(&GlAreaGpuView::render), this);
}

GlAreaGpuView::~GlAreaGpuView() {
    setPaused(true);
    g_signal_handlers_disconnect_by_data(area_, this);
    if (GtkWidget* parent = gtk_widget_get_parent(area_))
        gtk_container_remove(GTK_CONTAINER(parent), area_);
    g_object_unref(area_);
}

void GlAreaGpuView::draw() {
    if (handler_)
        handler_();
}

bool GlAreaGpuView::present(const GpuDraw& draw, std::function<void(GpuFrameResult)> completed) {
    if (!usable_ || !gtk_widget_get_mapped(area_))
        return false;
    pending_ = draw;
    waiting_.push_back(std::move(completed));
    gtk_gl_area_queue_render(GTK_GL_AREA(area_));
    return true;
}

void GlAreaGpuView::setPaused(bool paused) {
    paused_ = paused;
    if (paused)
        pacing_.stopTicking();
    else
        pacing_.startTicking(area_);
}

void GlAreaGpuView::setHidden(bool hidden) {
    hidden_ = hidden;
    if (hidden) {
        gtk_widget_hide(area_);
        // A frame that was asked for but never painted is reported, so that no run waits for it.
        pending_.reset();
        reportAll(false);
    } else {
        gtk_widget_show(area_);
    }
}

Size GlAreaGpuView::size() const {
    int width = gtk_widget_get_allocated_width(area_);
    int height = gtk_widget_get_allocated_height(area_);
    if (width > 1 && height > 1)
        return {static_cast<double>(width), static_cast<double>(height)};
    return frame_.size;
}

void GlAreaGpuView::realized(GtkWidget* widget, void* self) {
    auto* view = static_cast<GlAreaGpuView*>(self);
    GtkGLArea* area = GTK_GL_AREA(widget);
    gtk_gl_area_make_current(area);
    view->usable_ = gtk_gl_area_get_error(area) == nullptr;
    if (view->usable_) {
        GdkGLContext* context = gtk_gl_area_get_context(area);
        view->es_ = gdk_gl_context_get_use_es(context);
        view->pacing_.contextMade(view->es_);
        view->gl_ = std::make_unique<LinuxGlDraw>(view->es_);
    }
    view->passInput();
}

void GlAreaGpuView::unrealized(GtkWidget* widget, void* self) {
    auto* view = static_cast<GlAreaGpuView*>(self);
    gtk_gl_area_make_current(GTK_GL_AREA(widget));
    view->pacing_.finish(true);
    view->gl_.reset();
    view->usable_ = false;
}

// The area's input-only window would take every click over the panel: it gets an empty input shape.
void GlAreaGpuView::passInput() {
    GdkWindow* parent = gtk_widget_get_parent_window(area_);
    if (!parent)
        return;
    cairo_region_t* nothing = cairo_region_create();
    for (GList* child = gdk_window_peek_children(parent); child; child = child->next) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(GDK_WINDOW(child->data), &owner);
        if (owner == area_)
            gdk_window_input_shape_combine_region(GDK_WINDOW(child->data), nothing, 0, 0);
    }
    cairo_region_destroy(nothing);
}

int GlAreaGpuView::render(GtkWidget*, void*, void* self) {
    return static_cast<GlAreaGpuView*>(self)->renderFrame() ? TRUE : FALSE;
}

bool GlAreaGpuView::renderFrame() {
    if (!gl_ || !pending_) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        return true;
    }
    auto completions = std::move(waiting_);
    waiting_.clear();
    bool drawn = pacing_.send([this] { return gl_->draw(*pending_); }, nullptr, completions);
    pending_.reset();
    if (!drawn) {
        for (auto& completion : completions)
            if (completion)
                completion({true, 0, 0});
    }
    return true;
}

// Without a context to ask, the frames in flight and the ones waiting for a paint are reported as
// they are.
void GlAreaGpuView::reportAll(bool failed) {
    std::vector<std::function<void(GpuFrameResult)>> completions = std::move(waiting_);
    waiting_.clear();
    for (auto& completion : completions)
        if (completion)
            completion({failed, 0, 0});
    if (!gtk_widget_get_realized(area_))
        pacing_.dropAll(failed);
}

} // namespace zenmirl::platform::linux_
