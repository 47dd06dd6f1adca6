#pragma once

#include "platform/Platform.hpp"

#include <memory>
#include <set>
#include <string>

namespace zenmirl {

// The application's side of the software-update framework: the updater it makes once at launch and
// the answer it gives the framework about update channels. Main thread only.
class UpdateController {
public:
    // Makes the platform's updater, removes a feed address left in the user's settings (so the feed
    // always comes from the application's own configuration) and starts the updater.
    explicit UpdateController(platform::Platform& platform);

    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    // The update channels offered besides the default one: none.
    static std::set<std::string> allowedChannels() { return {}; }

    // The updater, present for the life of the controller.
    const std::shared_ptr<platform::Updater> controller;
};

} // namespace zenmirl
