#include "platform/linux/desktop/LinuxPaths.hpp"

#include <glib.h>
#include <system_error>

namespace zenmirl::platform::linux_ {

std::filesystem::path LinuxPaths::applicationSupport() {
    return g_get_user_data_dir();
}

std::filesystem::path LinuxPaths::settingsFolder() {
    return std::filesystem::path(g_get_user_config_dir()) / "Zenmirl";
}

std::filesystem::path LinuxPaths::defaultSyncFolder() {
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    std::filesystem::path folder =
        documents ? std::filesystem::path(documents) : std::filesystem::path(g_get_home_dir()) / "Documents";
    return folder / "Zenmirl";
}

std::filesystem::path LinuxPaths::resourcesFolder() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return executable.parent_path().parent_path() / "share" / "zenmirl";
}

std::filesystem::path LinuxPaths::temporaryFolder() {
    return g_get_tmp_dir();
}

std::filesystem::path LinuxPaths::runtimeFolder() {
    return std::filesystem::path(g_get_user_runtime_dir()) / "Zenmirl";
}

LinuxPathsService::LinuxPathsService()
    : support_(LinuxPaths::applicationSupport()), home_(g_get_home_dir()),
      sync_(LinuxPaths::defaultSyncFolder()), temporary_(LinuxPaths::temporaryFolder()) {}

} // namespace zenmirl::platform::linux_
