#pragma once

#include "platform/RunningApplication.hpp"

#include <memory>

// The frontmost application on X11 is the client of the active window: the root's
// _NET_ACTIVE_WINDOW where a window manager keeps it, else the window with the input focus. It is
// known by that window and the window's _NET_WM_PID. Uses GDK's X connection; main thread only.
namespace zenmirl::platform::linux_ {

// The application whose window has keyboard focus now; absent when no window has it (focus on the
// root or nowhere) or the display is not X11. Call it before our panel takes focus: some window
// managers point _NET_ACTIVE_WINDOW at the panel, others at nothing, once it has.
std::shared_ptr<RunningApplication> x11FrontmostApplication();

// The running application of one top-level window. `pid` is -1 when the window does not tell.
std::shared_ptr<RunningApplication> x11RunningApplication(unsigned long window, int pid);

// Tells that one of our windows gave up the keyboard focus by going away. X then leaves the focus on
// no window at all, where the other platform would keep this application frontmost (with no key
// window) until another one takes over; until a window has the focus again, this application is
// the frontmost one.
void noteFocusLeftWithOurWindow();

} // namespace zenmirl::platform::linux_
