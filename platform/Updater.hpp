#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace zenmirl::platform {

// The software-update framework's updater. Made not started. Main thread only. Where the platform
// has no update framework, every operation does nothing and the flag is only remembered.
class Updater {
public:
    virtual ~Updater() = default;

    // Starts checking on the framework's own schedule (when automatic checks are on).
    virtual void start() = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;

    // True where updates come from the system's package manager: this application then offers no
    // automatic checks of its own.
    virtual bool updatesFromPackageManager() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;

    // Removes a feed address stored in the user's settings and returns it (absent when none was).
    virtual std::optional<std::string> clearFeedURLFromUserDefaults() = 0;

    // A check the user asked for, with the framework's own interface.
    virtual void checkForUpdates() = 0;

    // Sets the answer to the framework's question which update channels are allowed.
    virtual void setAllowedChannels(std::function<std::set<std::string>()> provider) = 0;
};

} // namespace zenmirl::platform
