#pragma once

namespace zenmirl::platform::linux_ {

// Whether anything on this desktop could show a status icon now: a StatusNotifierWatcher with a
// registered host (the notifier item's way), or an XEmbed system tray on the default screen (the
// fallback the indicator library takes without a watcher). Asks the session bus and the X server;
// false where neither answers.
bool trayHostPresent();

} // namespace zenmirl::platform::linux_
