#pragma once

#include <optional>
#include <string>

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace zenmirl::platform::linux_ {

// The native dialogs speak the page's language. GTK's own texts (the folder chooser's buttons and
// places, a dialog's close button) come from its message catalogue in the language gettext is asked
// for, so the process asks for Chinese, whatever the user's locale says; catalogues of GTK's own
// (libgtk-3-common) hold it, and this application ships none. gettext ignores the request in the "C"
// locale, so messages then use C.UTF-8, which every glibc has. Call before GTK is initialised.
void speakChinese();

// Gives a program launched from here (the file manager, a URL's handler) the user's own language
// back, instead of the one this process asked for.
void giveBackUserLanguage(GAppLaunchContext* context);

} // namespace zenmirl::platform::linux_
