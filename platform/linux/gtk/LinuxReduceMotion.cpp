#include "platform/linux/gtk/LinuxReduceMotion.hpp"

#include <gtk/gtk.h>

namespace zenmirl::platform::linux_ {

bool reduceMotionRequested() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return false;
    gboolean animations = TRUE;
    g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
    return !animations;
}

} // namespace zenmirl::platform::linux_
