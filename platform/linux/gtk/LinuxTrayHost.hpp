#pragma once

namespace zenmirl::platform::linux_ {

// Whether anything on this desktop could show a status icon now: a StatusNotifierWatcher with a
// registered host (the notifier item's way), or an XEmbed system tray on the default screen (the
// fallback the indicator library takes without a watcher). Asks the session bus and the X server;
// false where neither answers.
bool trayHostPresent();

// Whether the XEmbed tray on the default screen is dark, so that a light icon shows on it: by the
// foreground colour the tray announces (_NET_SYSTEM_TRAY_COLORS) where it announces one, else by the
// GTK theme (a dark theme, or a preference for its dark form). False without a display.
bool trayIsDark();

} // namespace zenmirl::platform::linux_
