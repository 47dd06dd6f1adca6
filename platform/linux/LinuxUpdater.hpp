#pragma once

#include "platform/Updater.hpp"

namespace zenmirl::platform::linux_ {

// Linux installs take their updates from the package manager: there is no update framework, so
// every operation does nothing and the automatic-check flag is only remembered for this run.
class LinuxUpdater final : public Updater {
public:
    void start() override {}
    bool automaticallyChecksForUpdates() const override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic_ = on; }
    std::optional<std::string> clearFeedURLFromUserDefaults() override { return std::nullopt; }
    void checkForUpdates() override {}
    void setAllowedChannels(std::function<std::set<std::string>()>) override {}

private:
    bool automatic_ = false;
};

} // namespace zenmirl::platform::linux_
