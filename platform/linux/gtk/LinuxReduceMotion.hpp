#pragma once

// The desktop's reduce-motion setting: GTK's gtk-enable-animations switched off (GNOME's
// enable-animations key reaches it through XSETTINGS). Read at each call, so a change made while the
// application runs applies to the next animation; the web view follows the same setting for
// prefers-reduced-motion by itself.
namespace zenmirl::platform::linux_ {

bool reduceMotionRequested();

} // namespace zenmirl::platform::linux_
