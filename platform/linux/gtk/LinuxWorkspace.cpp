#include "platform/linux/gtk/LinuxWorkspace.hpp"

#include "platform/Dialogs.hpp"
#include "platform/linux/desktop/LinuxLanguage.hpp"
#include "platform/linux/gtk/LinuxApplication.hpp"
#include "platform/linux/gtk/LinuxReduceMotion.hpp"
#include "platform/linux/gtk/LinuxTrayHost.hpp"
#include "platform/linux/x11/X11Frontmost.hpp"

#include <cerrno>
#include <gtk/gtk.h>
#include <system_error>

namespace zenmirl::platform::linux_ {

namespace {

bool launchDefault(const std::string& uri) {
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
    giveBackUserLanguage(G_APP_LAUNCH_CONTEXT(context));
    GError* error = nullptr;
    bool launched = g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context), &error);
    if (error) {
        g_error_free(error);
    }
    g_object_unref(context);
    return launched;
}

std::string uriOf(const std::filesystem::path& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

int errnoOf(const GError* error) {
    if (error->domain != G_IO_ERROR) {
        return EIO;
    }
    switch (error->code) {
    case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
    case G_IO_ERROR_PERMISSION_DENIED:
        return EACCES;
    case G_IO_ERROR_NOT_SUPPORTED:
        return ENOTSUP;
    case G_IO_ERROR_NO_SPACE:
        return ENOSPC;
    default:
        return EIO;
    }
}

} // namespace

LinuxWorkspace::LinuxWorkspace(LinuxApplication& application, Dialogs& dialogs)
    : application_(application), dialogs_(dialogs) {}

std::shared_ptr<RunningApplication> LinuxWorkspace::frontmostApplication() const {
    return x11FrontmostApplication();
}

bool LinuxWorkspace::openURL(const std::string& url) {
    if (url == LinuxApplication::bundleURL()) {
        return application_.activateOtherCopy();
    }
    return launchDefault(url);
}

bool LinuxWorkspace::openInFileManager(const std::filesystem::path& path) {
    std::string uri = uriOf(path);
    return !uri.empty() && launchDefault(uri);
}

bool LinuxWorkspace::selectInFileManager(const std::filesystem::path& file) {
    std::string uri = uriOf(file);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool shown = false;
    if (bus && !uri.empty()) {
        const char* items[] = {uri.c_str(), nullptr};
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
        shown = reply != nullptr;
        if (reply) {
            g_variant_unref(reply);
        }
        if (error) {
            g_error_free(error);
        }
    }
    if (bus) {
        g_object_unref(bus);
    }
    return shown || openInFileManager(file.parent_path());
}

void LinuxWorkspace::moveToTrash(const std::filesystem::path& item) {
    GFile* file = g_file_new_for_path(item.c_str());
    GError* error = nullptr;
    bool trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!trashed) {
        int code = error ? errnoOf(error) : EIO;
        std::string message = error ? error->message : "trash";
        if (error) {
            g_error_free(error);
        }
        throw std::system_error(code, std::generic_category(), message);
    }
}

void LinuxWorkspace::openInputMonitoringSettings() {
    AlertConfiguration alert;
    // Nothing can be granted here, so the alert only says what works instead.
    alert.message = "这个桌面会话不提供边缘推动和双击修饰键";
    alert.informativeText = "在 X11 会话中它们无需额外授权。在这里，请在桌面的键盘快捷键设置中把命令 "
                            "zenmirl --toggle 绑定到一个快捷键，用它显示或隐藏便笺。";
    alert.buttons = {"好"};
    dialogs_.runAlert(alert, nullptr, [](std::optional<std::size_t>) {});
}

bool LinuxWorkspace::hasStatusArea() const {
    return trayHostPresent();
}

bool LinuxWorkspace::accessibilityDisplayShouldReduceMotion() const {
    return reduceMotionRequested();
}

void LinuxWorkspace::setSleepHandlers(std::function<void()> willSleep, std::function<void()> didWake) {
    sleepWatch_.setHandlers(std::move(willSleep), std::move(didWake));
}

} // namespace zenmirl::platform::linux_
