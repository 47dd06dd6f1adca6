#pragma once

#include "platform/Paths.hpp"

#include <filesystem>

namespace zenmirl::platform::linux_ {

// Where the application keeps its files on a freedesktop.org system. None of these creates a
// folder; each only names it.
struct LinuxPaths {
    // $XDG_DATA_HOME, default ~/.local/share: holds Zenmirl/library.json and Zenmirl/draft.txt.
    static std::filesystem::path applicationSupport();
    // $XDG_CONFIG_HOME/Zenmirl, default ~/.config/Zenmirl: holds settings.json.
    static std::filesystem::path settingsFolder();
    // "Zenmirl" in the user's documents folder (GLib's, else ~/Documents): the default sync folder.
    static std::filesystem::path defaultSyncFolder();
    // ../share/zenmirl beside the folder of the running executable; empty when that cannot be told.
    static std::filesystem::path resourcesFolder();
    // g_get_tmp_dir(): the platform's temporary folder.
    static std::filesystem::path temporaryFolder();
    // $XDG_RUNTIME_DIR/Zenmirl (GLib falls back to ~/.cache): the single-instance lock and socket.
    static std::filesystem::path runtimeFolder();
};

// The Paths service over LinuxPaths, computed once.
class LinuxPathsService final : public Paths {
public:
    LinuxPathsService();
    std::vector<std::filesystem::path> applicationSupportFolders() const override { return {support_}; }
    std::filesystem::path homeFolder() const override { return home_; }
    std::filesystem::path defaultSyncFolder() const override { return sync_; }
    std::filesystem::path temporaryFolder() const override { return temporary_; }
    // The self-test results go to /tmp, where the tests of the application look for them.
    std::filesystem::path selfTestFolder() const override { return "/tmp"; }

private:
    std::filesystem::path support_;
    std::filesystem::path home_;
    std::filesystem::path sync_;
    std::filesystem::path temporary_;
};

} // namespace zenmirl::platform::linux_
