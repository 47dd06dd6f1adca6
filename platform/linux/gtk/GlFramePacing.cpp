#include "platform/linux/gtk/GlFramePacing.hpp"

#include "platform/linux/gtk/LinuxGlDraw.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

namespace {

// How often finished frames are looked for while some are in flight, in milliseconds.
constexpr unsigned pollInterval = 2;

} // namespace

GlFramePacing::GlFramePacing(View view) : view_(std::move(view)) {}

GlFramePacing::~GlFramePacing() {
    if (pollId_)
        g_source_remove(pollId_);
}

void GlFramePacing::startTicking(GtkWidget* widget) {
    if (tickId_)
        return;
    ticking_ = widget;
    tickId_ = gtk_widget_add_tick_callback(
        widget,
        +[](GtkWidget*, GdkFrameClock*, gpointer self) -> gboolean {
            static_cast<GlFramePacing*>(self)->view_.tick();
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
}

void GlFramePacing::stopTicking() {
    if (!tickId_)
        return;
    gtk_widget_remove_tick_callback(ticking_, tickId_);
    tickId_ = 0;
    ticking_ = nullptr;
}

void GlFramePacing::contextMade(bool es) {
    timerQueries_ = LinuxGlDraw::hasTimerQuery(es);
}

bool GlFramePacing::send(const std::function<bool()>& draw, const std::function<void()>& present,
                         std::vector<Completion>& completions) {
    GLuint query = 0;
    if (timerQueries_) {
        glGenQueries(1, &query);
        glBeginQuery(GL_TIME_ELAPSED, query);
    }
    bool drawn = draw();
    if (timerQueries_)
        glEndQuery(GL_TIME_ELAPSED);
    if (!drawn) {
        if (query)
            glDeleteQueries(1, &query);
        return false;
    }
    if (present)
        present();
    Frame frame;
    frame.query = query;
    frame.completions = std::move(completions);
    frame.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    frames_.push_back(std::move(frame));
    if (!pollId_)
        pollId_ = g_timeout_add(pollInterval, &GlFramePacing::poll, this);
    return true;
}

int GlFramePacing::poll(void* self) {
    auto* pacing = static_cast<GlFramePacing*>(self);
    if (pacing->view_.makeCurrent()) {
        pacing->finish(false);
        if (pacing->view_.release)
            pacing->view_.release();
    } else {
        pacing->view_.lost();
    }
    if (!pacing->frames_.empty())
        return G_SOURCE_CONTINUE;
    pacing->pollId_ = 0;
    return G_SOURCE_REMOVE;
}

void GlFramePacing::finish(bool all) {
    while (!frames_.empty()) {
        Frame& frame = frames_.front();
        auto fence = static_cast<GLsync>(frame.fence);
        GLenum state = glClientWaitSync(fence, 0, 0);
        bool done = state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED;
        if (!done && !all && state != GL_WAIT_FAILED)
            return;
        GpuFrameResult result;
        result.failed = state == GL_WAIT_FAILED;
        if (frame.query && done) {
            GLuint64 elapsed = 0;
            glGetQueryObjectui64v(frame.query, GL_QUERY_RESULT, &elapsed);
            // llvmpipe answers the first query of a context with a time since its start; a frame that
            // took longer than a second on the GPU is no measurement.
            if (elapsed < 1'000'000'000)
                result.gpuEndTime = static_cast<double>(elapsed) / 1e9;
        }
        if (frame.query)
            glDeleteQueries(1, &frame.query);
        glDeleteSync(fence);
        auto completions = std::move(frame.completions);
        frames_.erase(frames_.begin());
        for (auto& completion : completions)
            if (completion)
                completion(result);
    }
}

void GlFramePacing::dropAll(bool failed) {
    auto frames = std::move(frames_);
    frames_.clear();
    for (auto& frame : frames)
        for (auto& completion : frame.completions)
            if (completion)
                completion({failed, 0, 0});
}

} // namespace zenmirl::platform::linux_
