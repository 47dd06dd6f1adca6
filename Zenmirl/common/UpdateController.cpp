#include "Zenmirl/common/UpdateController.hpp"

namespace zenmirl {

UpdateController::UpdateController(platform::Platform& platform) : controller(platform.makeUpdater()) {
    controller->setAllowedChannels(&UpdateController::allowedChannels);
    controller->clearFeedURLFromUserDefaults();
    controller->start();
}

} // namespace zenmirl
