#pragma once

#include <functional>

typedef struct _GtkWidget GtkWidget;

// The application's entry in the task bar. The panel is a DOCK window, which window managers neither
// list nor iconify, so a plain window titled "Zenmirl" stands in for it: shown iconified while the
// application is "regular" (minimised, or a note opened from outside) and withdrawn while it is an
// "accessory". Restoring it from the task bar brings the panel back instead: the stand-in itself
// never stays on screen. Without a window manager nothing would iconify it, so it is never shown.
// Main thread only.
namespace zenmirl::platform::linux_ {

class LinuxStandIn {
public:
    // The one stand-in of the process, made on first use (GTK must be initialised).
    static LinuxStandIn& shared();

    // Regular (listed) or accessory (not listed).
    void setListed(bool listed);
    bool listed() const { return listed_; }

    // Sets what restoring the stand-in from the task bar does (bring the panel back); replaces the
    // previous handler.
    void setRestoreHandler(std::function<void()> handler) { restore_ = std::move(handler); }

    // Whether the stand-in is mapped now (iconified in the task bar).
    bool shown() const;

private:
    LinuxStandIn();
    void update();
    static int stateChanged(GtkWidget* widget, void* event, void* self);

    GtkWidget* window_;
    bool listed_ = false;
    std::function<void()> restore_;
};

} // namespace zenmirl::platform::linux_
