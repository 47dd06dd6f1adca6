/*
 * Counts the requests made to an updater and answers its queries from public fields that a test
 * can set beforehand; no update check takes place.
 */
#pragma once

#include "platform/Updater.hpp"

#include <utility>

namespace zenmirl::platform::sim {

// An updater that records every request.
class SimUpdater : public Updater {
public:
    void start() override { ++starts; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    bool updatesFromPackageManager() const override { return packageManager; }
    std::optional<std::string> clearFeedURLFromUserDefaults() override {
        ++feedClears;
        // Returns the stored feed and empties it, so a second call returns nothing unless a test
        // stores another, though both calls are counted.
        return std::exchange(storedFeed, std::nullopt);
    }
    void checkForUpdates() override { ++checks; }
    void setAllowedChannels(std::function<std::set<std::string>()> provider) override {
        // The provider is kept without being called; a test calls it to see the current channels.
        allowedChannels = std::move(provider);
    }

    bool automatic = true;
    bool packageManager = false;
    std::optional<std::string> storedFeed;
    int starts = 0;
    int feedClears = 0;
    int checks = 0;
    std::function<std::set<std::string>()> allowedChannels;
};

} // namespace zenmirl::platform::sim
