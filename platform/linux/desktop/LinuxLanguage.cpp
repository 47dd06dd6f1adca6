#include "platform/linux/desktop/LinuxLanguage.hpp"

#include <clocale>
#include <cstring>
#include <gio/gio.h>
#include <glib.h>

namespace zenmirl::platform::linux_ {

namespace {

constexpr const char* language = "zh_CN";

// LANGUAGE as the user's session set it; absent when it was not set.
std::optional<std::string>& userLanguage() {
    static std::optional<std::string> value;
    return value;
}

bool plainC(const char* locale) {
    return !locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

} // namespace

void speakChinese() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (const char* own = g_getenv("LANGUAGE"))
        userLanguage() = own;
    g_setenv("LANGUAGE", language, TRUE);
    std::setlocale(LC_ALL, "");
    if (plainC(std::setlocale(LC_MESSAGES, nullptr)))
        std::setlocale(LC_MESSAGES, "C.UTF-8");
}

void giveBackUserLanguage(GAppLaunchContext* context) {
    if (userLanguage())
        g_app_launch_context_setenv(context, "LANGUAGE", userLanguage()->c_str());
    else
        g_app_launch_context_unsetenv(context, "LANGUAGE");
}

} // namespace zenmirl::platform::linux_
