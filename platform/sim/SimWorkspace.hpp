#pragma once

#include "platform/Workspace.hpp"

#include <optional>
#include <system_error>
#include <vector>

namespace zenmirl::platform::sim {

class SimRunningApplication;

// The simulated desktop: a frontmost application the test sets (or that activation changes), and a
// record of every URL opened, folder shown, file selected and item trashed. Trashing really removes
// the item from its folder (its bytes are kept in the record), unless a failure is staged.
class SimWorkspace : public Workspace {
public:
    std::shared_ptr<RunningApplication> frontmostApplication() const override { return frontmost; }
    bool openURL(const std::string& url) override;
    bool openInFileManager(const std::filesystem::path& path) override;
    bool selectInFileManager(const std::filesystem::path& file) override;
    void moveToTrash(const std::filesystem::path& item) override;
    void openInputMonitoringSettings() override { ++privacySettingsOpened; }
    bool accessibilityDisplayShouldReduceMotion() const override { return reduceMotion; }
    bool hasStatusArea() const override { return statusArea; }
    void setSleepHandlers(std::function<void()> willSleep, std::function<void()> didWake) override;

    // Staging.
    std::shared_ptr<RunningApplication> frontmost;
    bool reduceMotion = false;
    bool statusArea = true;
    // When set, moveToTrash throws this error and leaves the item in place.
    std::optional<std::errc> trashFailure;
    // When false, openURL, openInFileManager and selectInFileManager report failure.
    bool opensSucceed = true;
    // Fires the sleep and wake notices.
    void sleep();
    void wake();
    // A new other application, made frontmost.
    std::shared_ptr<SimRunningApplication> launchOther(int pid, std::string bundleIdentifier);

    // Records.
    struct TrashedItem {
        std::filesystem::path path;
        std::string bytes;
    };
    std::vector<std::string> openedURLs;
    std::vector<std::filesystem::path> shownInFileManager;
    std::vector<std::filesystem::path> selectedInFileManager;
    std::vector<TrashedItem> trashed;
    int privacySettingsOpened = 0;
    bool hasSleepHandlers() const { return static_cast<bool>(willSleep_) || static_cast<bool>(didWake_); }

private:
    std::function<void()> willSleep_;
    std::function<void()> didWake_;
    std::vector<std::shared_ptr<SimRunningApplication>> others_;
};

} // namespace zenmirl::platform::sim
