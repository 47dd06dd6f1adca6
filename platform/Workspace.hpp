#pragma once

#include "platform/RunningApplication.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zenmirl::platform {

// The desktop around the application: other applications, the file manager, the trash, system
// settings and sleep. Main thread only, unless a method says otherwise.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application that has keyboard focus now; absent when none can be told.
    virtual std::shared_ptr<RunningApplication> frontmostApplication() const = 0;

    // Opens a URL with its default handler (an application's bundle URL brings that copy to the
    // front). False when nothing could open it.
    virtual bool openURL(const std::string& url) = 0;

    // Opens a folder (or file) in the file manager. False when that failed.
    virtual bool openInFileManager(const std::filesystem::path& path) = 0;

    // Shows a file manager window with the file selected. False when that failed.
    virtual bool selectInFileManager(const std::filesystem::path& file) = 0;

    // Moves the item to the user's trash. Throws std::system_error when it could not be moved; then the
    // item is where it was. May be called on any thread (the storage queue calls it).
    virtual void moveToTrash(const std::filesystem::path& item) = 0;

    // Opens the system settings where the user grants the global input permission (or explains how
    // to get it where there is nothing to grant).
    virtual void openInputMonitoringSettings() = 0;

    // Whether the desktop runs a tray (or status-notifier host) that can show a status item, now.
    virtual bool hasStatusArea() const = 0;

    // The user's reduce-motion accessibility setting, read now.
    virtual bool accessibilityDisplayShouldReduceMotion() const = 0;

    // Sets the handlers called on the main thread before the system sleeps and after it woke. Empty
    // functions remove them. Where the system offers no notice, neither is ever called.
    virtual void setSleepHandlers(std::function<void()> willSleep, std::function<void()> didWake) = 0;
};

} // namespace zenmirl::platform
