#pragma once

#include <functional>

typedef struct _GtkWidget GtkWidget;

// The application's entry in the task bar. The panel is a DOCK window, which window managers neither
// list nor iconify, so a plain window titled "Zenmirl" stands in for it: shown iconified while the
// application is "regular" (minimised, or a note opened from outside) and withdrawn while it is an
// "accessory". Restoring it from the task bar brings the panel back instead: the stand-in itself
// never stays on screen. Without a window manager nothing would iconify it, so it is never shown.
// Some window managers (mutter) map a window that asks to start iconified as a normal one: only a
// restore from a state the window manager itself reported iconic (WM_STATE) counts; before that,
// being mapped only repeats the request to iconify. Main thread only.
namespace zenmirl::platform::linux_ {

class X11StandIn {
public:
    // The one stand-in of the process, made on first use (GTK must be initialised).
    static X11StandIn& shared();

    // Regular (listed) or accessory (not listed).
    void setListed(bool listed);
    bool listed() const { return listed_; }

    // Sets what restoring the stand-in from the task bar does (bring `owner` back), replacing the
    // previous owner's handler. The application makes other panels too (the trigger marker, the
    // self-test's peers): the panel that was minimised last is the one a restore brings back.
    void setRestoreHandler(const void* owner, std::function<void()> handler) {
        restoreOwner_ = owner;
        restore_ = std::move(handler);
    }
    // Like setRestoreHandler, but only while no panel has claimed the restore yet.
    void claimRestoreHandler(const void* owner, std::function<void()> handler) {
        if (!restoreOwner_)
            setRestoreHandler(owner, std::move(handler));
    }
    // Forgets the handler if `owner` set it; a panel that goes away takes only its own handler along.
    void releaseRestoreHandler(const void* owner) {
        if (restoreOwner_ == owner)
            setRestoreHandler(nullptr, {});
    }

    // Whether the stand-in is mapped now (iconified in the task bar).
    bool shown() const;

private:
    X11StandIn();
    void update();
    static int stateChanged(GtkWidget* widget, void* event, void* self);
    static int propertyChanged(GtkWidget* widget, void* event, void* self);
    // The window manager shows the stand-in as a normal window: a restore from the task bar, or a
    // request to start iconified that it did not follow.
    void shownNormal();

    // Shows the stand-in again once the window manager has let go of the withdrawn one.
    void relistWhenWithdrawn();
    static int relistAnyway(void* self);

    // Whether the window manager has reported the shown stand-in iconic since it was last shown.
    bool iconicSeen_ = false;
    // Withdrawn after a restore and not yet released by the window manager: mapping the same window
    // again before then races its unmanaging (mutter then keeps deiconifying it, and every
    // deiconify reads as one more restore from the task bar).
    bool withdrawing_ = false;
    unsigned relistTimer_ = 0;
    GtkWidget* window_;
    bool listed_ = false;
    const void* restoreOwner_ = nullptr;
    std::function<void()> restore_;
};

} // namespace zenmirl::platform::linux_
