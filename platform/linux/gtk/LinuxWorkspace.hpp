#pragma once

#include "platform/Dialogs.hpp"
#include "platform/Workspace.hpp"
#include "platform/linux/desktop/LinuxSleepWatch.hpp"

namespace zenmirl::platform::linux_ {

class LinuxApplication;

// The desktop: URLs open with their default handler, "the file manager" is the freedesktop.org
// FileManager1 service (else the folder opens with its default handler), the trash is the
// freedesktop.org trash, sleep and wake come from logind on the system bus.
class LinuxWorkspace final : public Workspace {
public:
    LinuxWorkspace(LinuxApplication& application, Dialogs& dialogs);

    std::shared_ptr<RunningApplication> frontmostApplication() const override;
    // This application's own URL brings its running copy to the front.
    bool openURL(const std::string& url) override;
    bool openInFileManager(const std::filesystem::path& path) override;
    bool selectInFileManager(const std::filesystem::path& file) override;
    void moveToTrash(const std::filesystem::path& item) override;
    // There is no permission to grant on X11: an alert says what the triggers need.
    void openInputMonitoringSettings() override;
    bool accessibilityDisplayShouldReduceMotion() const override;
    bool hasStatusArea() const override;
    // Without a system bus (or logind) neither handler is ever called.
    void setSleepHandlers(std::function<void()> willSleep, std::function<void()> didWake) override;

private:
    LinuxApplication& application_;
    Dialogs& dialogs_;
    LinuxSleepWatch sleepWatch_;
};

} // namespace zenmirl::platform::linux_
