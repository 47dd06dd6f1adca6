#pragma once

#include "platform/ContentView.hpp"
#include "platform/Geometry.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _GdkCursor GdkCursor;
typedef struct _GObject GObject;
typedef struct _GParamSpec GParamSpec;

// Routes the panel's native mouse events to the application's content view, as a view hierarchy
// with hit testing would: a press the view claims for itself (drag handle, grips) goes to it with its
// drags and release, and the web view below never sees it; a press on the window buttons or the paper
// goes on to those widgets; a press on the margin goes nowhere. It also reports the pointer entering
// and leaving the view's tracking areas and sets the cursors of its cursor rectangles. The routing
// sees the panel's events before GTK does, which is what makes this work above a web view that has a
// window of its own. Main thread only.
namespace zenmirl::platform::linux_ {

class LinuxContentRouting {
public:
    // `window` is the panel's toplevel; `frame` gives the panel's current frame in screen points.
    // Both must outlive the routing.
    LinuxContentRouting(GtkWidget* window, std::function<Rect()> frame);
    ~LinuxContentRouting();
    LinuxContentRouting(const LinuxContentRouting&) = delete;
    LinuxContentRouting& operator=(const LinuxContentRouting&) = delete;

    void setContentView(std::weak_ptr<ContentView> view) { view_ = std::move(view); }

    // Replaces the areas. An area that was there before with the same rectangle and region keeps its
    // inside state; a new one takes the state of the last known pointer location without an event,
    // so replacing the areas from an enter or exit handler starts no loop.
    void setTrackingAreas(std::vector<TrackingArea> areas);
    void setCursorRects(std::vector<CursorRect> rects);

    // Evaluates the tracking areas and cursor for a pointer location in screen points; motion over
    // the panel calls it, and so can anyone who learns of pointer motion another way.
    void pointerMovedTo(Point screen);

    GtkWidget* window() const { return window_; }
    // Handles one event of the panel; true when it was taken and GTK must not see it.
    bool handle(GdkEvent* event);

private:
    enum class Gesture { none, surface, swallowed };

    bool press(GdkEvent* event);
    bool release(GdkEvent* event);
    bool motion(GdkEvent* event);
    void pointerLeft();
    MouseEvent mouseEvent(GdkEvent* event, unsigned buttons) const;
    void updateCursor(Point view);
    void applyCursor();
    static void cursorReplaced(GObject* window, GParamSpec*, void* self);

    GtkWidget* window_;
    std::function<Rect()> frame_;
    std::weak_ptr<ContentView> view_;
    std::vector<TrackingArea> areas_;
    std::vector<bool> inside_;
    std::vector<CursorRect> cursorRects_;
    std::optional<Point> lastView_;
    std::optional<Cursor> shownCursor_;
    // The cursor of shownCursor_ (owned), or none.
    GdkCursor* cursor_ = nullptr;
    Gesture gesture_ = Gesture::none;
    unsigned pressedButton_ = 0;
};

} // namespace zenmirl::platform::linux_
