#pragma once

#include "platform/Dialogs.hpp"
#include "platform/Updater.hpp"

namespace zenmirl::platform::linux_ {

// Linux installs take their updates from the package manager, so this application neither checks
// for nor installs any. A check the user asks for says so in an alert instead of pretending to look,
// and automatic checks stay off whatever is asked: the settings page shows its switch off, which is
// what happens. Feeds and channels do not exist here.
class LinuxUpdater final : public Updater {
public:
    explicit LinuxUpdater(Dialogs& dialogs) : dialogs_(dialogs) {}

    void start() override {}
    bool automaticallyChecksForUpdates() const override { return false; }
    bool updatesFromPackageManager() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    std::optional<std::string> clearFeedURLFromUserDefaults() override { return std::nullopt; }
    void setAllowedChannels(std::function<std::set<std::string>()>) override {}

    // An alert, free-standing and kept above the panel, that names where updates come from.
    void checkForUpdates() override {
        AlertConfiguration alert;
        alert.message = "Zenmirl 的更新由系统的软件包管理器提供";
        alert.informativeText = "请用系统的软件更新工具或软件包管理器检查并安装新版本。";
        alert.buttons = {"好"};
        dialogs_.runAlert(alert, nullptr, [](std::optional<std::size_t>) {});
    }

private:
    Dialogs& dialogs_;
};

} // namespace zenmirl::platform::linux_
