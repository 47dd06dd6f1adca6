#pragma once

typedef struct _GtkWindow GtkWindow;

// Showing the panel with and without keyboard focus, on window managers and without one.
namespace zenmirl::platform::linux_ {

// Gives the panel keyboard focus, mapping it if needed. The request carries the later of the latest
// input the event tap saw (the double tap that asked for it) and the server's present time, since
// window managers refuse focus to requests older than the user's last input.
void showWithFocus(GtkWindow* window);

} // namespace zenmirl::platform::linux_
