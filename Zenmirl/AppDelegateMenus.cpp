// The menus' side of the delegate. An open menu holds the panel up (presence tracking reads
// `menuOpen`), and opening one is a moment to pick up an input permission granted meanwhile.
#include "Zenmirl/AppDelegate.hpp"
#include "Zenmirl/InputMonitor.hpp"

namespace zenmirl {

void AppDelegate::menuWillOpen(platform::Menu&) {
    menuOpen = true;
    if (smoke)
        return;
    monitor->start();
    updatePermission();
}

void AppDelegate::menuDidClose(platform::Menu&) {
    menuOpen = false;
}

} // namespace zenmirl
