#pragma once

#include "platform/Gpu.hpp"

#include <functional>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace zenmirl::platform::linux_ {

// The frame pacing both GPU views share (GlAreaGpuView, GlxGpuWindow). While the view runs, a
// widget's frame clock asks it for a frame on each tick. A frame sent to the GPU is fenced and
// reported once its fence has passed, with its GPU time (a GL_TIME_ELAPSED query) where the context
// has timer queries; while any frame is in flight, the fences are looked at every 2 ms from the main
// loop, with the view's context made current for it. Main thread only.
class GlFramePacing {
public:
    using Completion = std::function<void(GpuFrameResult)>;

    // How the pacing reaches its view: `tick` asks for a frame; `makeCurrent` makes the view's
    // context current (false when there is none) and `release` (may be empty) lets go of it again;
    // `lost` reports what waits once the context is gone (the frames in flight through dropAll, and
    // whatever else the view holds).
    struct View {
        std::function<void()> tick;
        std::function<bool()> makeCurrent;
        std::function<void()> release;
        std::function<void()> lost;
    };

    explicit GlFramePacing(View view);
    // The view stops the ticking first, while the widget still lives.
    ~GlFramePacing();
    GlFramePacing(const GlFramePacing&) = delete;
    GlFramePacing& operator=(const GlFramePacing&) = delete;

    // Ticks on the frame clock of `widget` until stopTicking(); nothing while it ticks already.
    void startTicking(GtkWidget* widget);
    void stopTicking();

    // A context was made and is current: whether its frames can take their GPU time.
    void contextMade(bool es);

    // Sends one frame in the current context: `draw` runs with its GPU time taken; when it drew,
    // `present` (a swap; may be empty) runs and the frame waits for its fence, to be reported to
    // `completions`. Returns whether it drew; when it did not, `completions` are the caller's still.
    bool send(const std::function<bool()>& draw, const std::function<void()>& present,
              std::vector<Completion>& completions);

    // Reports the frames whose fence has passed, oldest first; with `all`, every frame at once (the
    // context is going away). Needs the context current.
    void finish(bool all);
    // Reports every frame in flight as it is, without asking the context (which is gone).
    void dropAll(bool failed);

private:
    struct Frame {
        void* fence = nullptr;
        unsigned query = 0;
        std::vector<Completion> completions;
    };

    static int poll(void* self);

    View view_;
    GtkWidget* ticking_ = nullptr;
    unsigned tickId_ = 0;
    unsigned pollId_ = 0;
    bool timerQueries_ = false;
    std::vector<Frame> frames_;
};

} // namespace zenmirl::platform::linux_
